/*
 * Puts up the share dialog, waits for the sharing information and then stacks the sections in it.
 * After create has called start, windowDidLoad hides the content behind a progress pie and listens
 * for the end of loading; loadingFinished then either builds the sections or offers a retry. From
 * there each section's opened value drives the layout: opening one closes the others and moves the
 * stack. The Close button, the dismissed alert and the loss of collaborator status all end in
 * closeSheetWithReturnCode. The controller must be owned by a shared_ptr, since its closures are
 * made from shared_from_this.
 */
#include <app/sharing/ui/share_window.h>

#include "container_keys.h"
#include "interface_helpers.h"

#include <app/container/di_container.h>
#include <app/controls/plain_views.h>
#include <app/foundation/ui/sheets.h>

#include <platform/base/assert.h>
#include <platform/reactive/scheduler.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/layer.h>
#include <platform/ui/window.h>

#include <mutex>

namespace ui = platform::ui;
using platform::reactive::Signal;
using platform::reactive::Unit;
using qv_sharing_ui::label;
using qv_sharing_ui::localized;

namespace {

// The fixed frames in the builder count on this width: the labels leave 30 on both sides of their
// 540, and the Close button sits centred with 250 + 100 + 250.
constexpr double kWidth = 600;

// The dialog's content: Ctrl+W closes the dialog as its Close button does, as it closes any
// window of ours here (File ▸ Close passes over dialogs kept on their window).
class QVShareWindowContentView final : public QVFlippedView {
public:
    using QVFlippedView::QVFlippedView;
    // Weak, so the view does not prolong the button's life. Until the builder sets it, the key
    // goes on to the base class.
    std::weak_ptr<ui::Button> closeButton;
    bool performKeyEquivalent(const ui::Event& event) override
    {
        // Masking to these four flags and then comparing for equality means exactly one modifier
        // may be held: Ctrl+W matches, Ctrl+Shift+W does not. Other flags are ignored.
        const std::uint64_t held = event.modifierFlags() & (ui::ModifierFlags::Command | ui::ModifierFlags::Control | ui::ModifierFlags::Option | ui::ModifierFlags::Shift);
        const bool closeKey = (held == ui::ModifierFlags::Command || held == ui::ModifierFlags::Control)
            && (event.charactersIgnoringModifiers() == "w" || event.charactersIgnoringModifiers() == "W" || event.keyCode() == ui::KeyCode::W);
        auto button = closeButton.lock();
        // A disabled or hidden button must not be triggered from the keyboard, so the event is
        // then passed on as if it were not ours. Otherwise the click runs the button's own action,
        // and closing has one path.
        if (closeKey && button && button->isEnabled() && !button->isHiddenOrHasHiddenAncestor()) {
            button->performClick(button);
            return true;
        }
        return QVFlippedView::performKeyEquivalent(event);
    }
};
constexpr double kHeight = 640;

ui::BuildResult buildShareWindow(QVShareWindowController& owner)
{
    auto window = ui::Window::create({ 0, 0, kWidth, kHeight }, ui::WindowStyleMask::Titled);
    // Flipped, so the sections stack downwards from the top.
    auto content = std::make_shared<QVShareWindowContentView>(ui::Rect { 0, 0, kWidth, kHeight });
    window->setContentView(content);
    auto& o = owner.outlets();
    // The zero y values here are provisional; windowDidLoad moves the labels and the button to
    // their lines and keeps the x set here.
    o.privacyAndShareLabel = label(content, { 30, 0, 540, 30 }, 22, true);
    o.privacyAndShareLabel->setAlignment(ui::TextAlignment::Center);
    o.kevraTitleLabel = label(content, { 30, 0, 540, 22 }, 15);
    o.kevraTitleLabel->setAlignment(ui::TextAlignment::Center);
    o.closeButton = qv_sharing_ui::pushButton(content, { 250, 0, 100, 30 });
    // The dialog's one way out, so Escape answers it as it would a Cancel button.
    o.closeButton->setKeyEquivalent(ui::KeyCharacters::Escape);
    content->closeButton = o.closeButton;
    // The window goes in the second place and the view stays null, the reverse of what the privacy
    // section's builder returns.
    return { nullptr, window, {} };
}

} // namespace

void QVRegisterShareWindowInterface()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ui::InterfaceBuilders::shared().addFor<QVShareWindowController>(QVShareWindowController::kInterfaceName, buildShareWindow);
    });
}

std::shared_ptr<QVShareWindowController> QVShareWindowController::create(std::shared_ptr<const QVKevra> kevra, bool presentRemotelyEnabled, bool)
{
    auto thumbnails = DIContainer::resolveObjectForType<QVThumbnailManagerProtocol>().as<QVThumbnailManagerProtocol>();
    auto factory = DIContainer::resolveObjectForType<QVShareViewModelFactory>().as<QVShareViewModelFactory>();
    // Checked at once because the next line calls through it. The thumbnail manager and the view
    // model are checked in the constructor.
    KEVRA_ASSERT(factory != nullptr, "factory");
    return create(factory->shareViewModelForKevra(std::move(kevra)), std::move(thumbnails), presentRemotelyEnabled);
}

std::shared_ptr<QVShareWindowController> QVShareWindowController::create(std::shared_ptr<QVShareViewModel> viewModel,
    std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager, bool presentRemotelyEnabled,
    std::shared_ptr<QVPresentLinkViewModelFactory> presentLinkViewModels, bool brioEdition)
{
    auto controller = std::make_shared<QVShareWindowController>(std::move(viewModel), std::move(thumbnailManager), presentRemotelyEnabled,
        std::move(presentLinkViewModels), brioEdition);
    // Kept out of the constructor, because shared_from_this works only once a shared_ptr owns the
    // object.
    controller->start();
    return controller;
}

QVShareWindowController::QVShareWindowController(std::shared_ptr<QVShareViewModel> viewModel,
    std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager, bool presentRemotelyEnabled,
    std::shared_ptr<QVPresentLinkViewModelFactory> presentLinkViewModels, bool brioEdition)
    : ui::WindowController(kInterfaceName)
    , m_viewModel(std::move(viewModel))
    , m_thumbnails(std::move(thumbnailManager))
    , m_presentRemotelyEnabled(presentRemotelyEnabled)
    , m_presentLinkViewModels(std::move(presentLinkViewModels))
    , m_brio(brioEdition)
{
    KEVRA_ASSERT(m_viewModel != nullptr, "viewModel");
    KEVRA_ASSERT(m_thumbnails != nullptr, "thumbnailManager");
    QVRegisterShareWindowInterface();
}

// Closes the dialog the first time the user turns out to be no collaborator. The first value
// delivered is passed over, so true, true, false closes on the third, and take(1) ends the
// subscription there.
void QVShareWindowController::start()
{
    std::weak_ptr<QVShareWindowController> weak = std::static_pointer_cast<QVShareWindowController>(shared_from_this());
    // Somebody who is no collaborator any more (who left the kevra, say) has nothing to share.
    m_bindings.add(m_viewModel->isCollaborator().signal().skip(1).filter([](bool is) { return !is; }).take(1).subscribe([weak](bool) {
        if (auto self = weak.lock())
            self->closeSheetWithReturnCode(1);
    }));
}

void QVShareWindowController::windowDidLoad()
{
    ui::WindowController::windowDidLoad();
    auto content = window()->contentView();
    content->setWantsLayer(true);
    // Has to exist before showContent is called below, which sets its hidden state.
    m_progressPie = QVProgressPie::progressPieForView(*content);
    content->addSubview(m_progressPie);
    auto& o = m_outlets;
    o.privacyAndShareLabel->setFrameOrigin({ o.privacyAndShareLabel->frame().origin.x, 45 });
    o.kevraTitleLabel->setFrameOrigin({ o.kevraTitleLabel->frame().origin.x, 89 });
    o.closeButton->setFrameOrigin({ o.closeButton->frame().origin.x, 592 });
    o.privacyAndShareLabel->setStringValue(localized("listView.shareDialog.title"));
    o.closeButton->setTitle(localized("listView.shareDialog.closeButton.title"));
    auto descriptor = kevra()->descriptor();
    // A kevra without a descriptor, or a descriptor without a title, gives an empty line.
    o.kevraTitleLabel->setStringValue(descriptor ? descriptor->title().value_or("") : "");
    showContent(false);

    std::weak_ptr<QVShareWindowController> weak = std::static_pointer_cast<QVShareWindowController>(shared_from_this());
    o.closeButton->setOnAction([weak](const std::shared_ptr<ui::Control>&) {
        if (auto self = weak.lock())
            self->closeSheetWithReturnCode(1);
    });
    // The subscription stays after the first finished load, so a load that finishes after a retry
    // arrives at loadingFinished as well. The delay also brings the call to the main thread, where
    // the views are changed.
    m_bindings.add(m_viewModel->didFinishLoading()
                       .signal()
                       .filter([](bool finished) { return finished; })
                       .delay(platform::dispatch::seconds(kSectionsDelaySeconds), platform::reactive::Scheduler::mainThread())
                       .subscribe([weak](bool) {
                           if (auto self = weak.lock())
                               self->loadingFinished();
                       }));
}

// Can run more than once, so it must tolerate repeats: a later load without information leaves the
// sections as they are, and a later one with information does not build them a second time.
void QVShareWindowController::loadingFinished()
{
    if (!m_viewModel->sharingInfo().value()) {
        // Only the first load can leave the dialog without anything to show.
        if (!m_didSetUpViews)
            showFailureAlert();
        return;
    }
    if (m_sections.empty()) {
        buildSections();
        showContent(true);
    }
}

void QVShareWindowController::showFailureAlert()
{
    auto alert = ui::Alert::create();
    alert->setMessageText(localized("shareDialog.sharingInfoNotAvailableAlert.title"));
    alert->setInformativeText(localized("shareDialog.sharingInfoNotAvailableAlert.message"));
    alert->addButtonWithTitle(localized("shareDialog.sharingInfoNotAvailableAlert.retryButton.title"));
    // The escape character makes Escape answer this button, which closes the dialog.
    alert->addButtonWithTitle(localized("shareDialog.sharingInfoNotAvailableAlert.dismissButton.title"))->setKeyEquivalent("\x1b");
    std::weak_ptr<QVShareWindowController> weak = std::static_pointer_cast<QVShareWindowController>(shared_from_this());
    qv_showForWindow(alert, window(), [weak](long response) {
        auto self = weak.lock();
        if (!self)
            return;
        // A retry leaves the dialog open with its progress pie still showing; any other answer
        // closes it.
        if (response == ui::ModalResponse::AlertFirstButton)
            self->m_viewModel->refreshSharingInfoCommand()->execute(Unit {});
        else
            self->closeSheetWithReturnCode(1);
    });
}

// Makes the sections, stacks them and links them. Ownership is read once here, so a later change
// of owner neither adds nor removes the privacy section.
void QVShareWindowController::buildSections()
{
    auto self = std::static_pointer_cast<QVShareWindowController>(shared_from_this());
    std::shared_ptr<QVWhoCanSeeThisKevraViewController> privacy;
    bool owner = m_viewModel->isOwner().value();
    if (owner)
        privacy = QVWhoCanSeeThisKevraViewController::create(m_viewModel);
    auto copyLink = QVCopyLinkViewController::create(kevra(), m_viewModel, m_presentRemotelyEnabled, m_presentLinkViewModels);
    copyLink->eventHandler = std::static_pointer_cast<QVCopyLinkViewEventHandler>(self);
    auto collaborators = QVCollaboratorsViewController::create(m_thumbnails, m_viewModel, m_brio);
    // Each section learns whether the one below it is open and then fades out its bottom line. The
    // collaborators come last and have nothing below to follow.
    if (privacy)
        m_bindings.add(privacy->belowOpened.bind(copyLink->opened.signal()));
    m_bindings.add(copyLink->belowOpened.bind(collaborators->opened.signal()));

    double width = window()->frame().width() - 2 * kSectionsInset;
    double y = kSectionsTop;
    // Places a section at y and moves y on by its current height. The view's frame would be the
    // wrong measure, as it keeps the open height even when the section is closed.
    auto place = [&](const std::shared_ptr<QVShareSectionProtocol>& content, bool opened) {
        auto section = QVShareSectionViewController::create({ kSectionsInset, y }, width, opened, content);
        m_sections.push_back(section);
        y += section->currentHeight();
    };
    if (privacy)
        place(privacy, true);
    // Exactly one section starts open: privacy for the owner, the link for anybody else.
    place(copyLink, !owner);
    place(collaborators, false);

    auto contentView = window()->contentView();
    std::weak_ptr<QVShareWindowController> weak = self;
    // Runs after all sections have been placed, so a handler that closes the others finds the
    // complete list.
    for (const auto& section : m_sections) {
        contentView->addSubview(section->view());
        section->viewDidAppear();
        std::weak_ptr<QVShareSectionViewController> weakSection = section;
        m_bindings.add(section->opened.changes().subscribe([weak, weakSection](bool open) {
            auto self = weak.lock();
            auto opened = weakSection.lock();
            if (!self || !opened)
                return;
            // One section open at a time.
            if (open)
                for (const auto& other : self->m_sections)
                    if (other != opened)
                        other->close();
            self->moveSections();
        }));
    }
    // From now on a failed load no longer brings up the alert.
    m_didSetUpViews = true;
}

// Works out each place from the sections' current heights, not from where the views are at the
// moment, so a call during a running animation still aims at the right layout.
void QVShareWindowController::moveSections()
{
    double y = kSectionsTop;
    for (const auto& section : m_sections) {
        auto view = section->view();
        std::weak_ptr<ui::View> weakView = view;
        view->setWantsLayer(true);
        // A layer's position is that of its anchor point, not its top edge. With y at 100, an
        // anchor of 0.5 and a height of 232, the target is 100 + 116 = 216.
        double position = y + view->layer()->anchorPoint().y * view->frame().height();
        // The spring moves the layer; the completion then puts the view's frame at the same place.
        // It holds the view weakly, as the view may be gone by then.
        qv_sharing_ui::springAnimate(*view, "position.y", position, "move", 0, [weakView, y](bool) {
            if (auto moved = weakView.lock())
                moved->setFrameOrigin({ moved->frame().origin.x, y });
        });
        y += section->currentHeight();
    }
}

// The pie and the content take turns. The Close button is left alone, so the dialog can be closed
// while it is still loading. Before the sections are built the loop has nothing to do.
void QVShareWindowController::showContent(bool shown)
{
    for (const auto& section : m_sections)
        section->view()->setHidden(!shown);
    m_outlets.privacyAndShareLabel->setHidden(!shown);
    m_outlets.kevraTitleLabel->setHidden(!shown);
    m_progressPie->setHidden(shown);
}

// Does nothing if the window was never loaded or is not attached to a parent as a sheet. The code
// is handed on to the parent, and the callers here pass 1.
void QVShareWindowController::closeSheetWithReturnCode(long returnCode)
{
    if (!isWindowLoaded())
        return;
    auto sheet = window();
    if (auto parent = sheet->sheetParent())
        parent->endSheet(sheet, returnCode);
}

// Hands the copy link section's event on to the dialog's own handler, with the dialog as sender.
// If that handler is gone, the event is dropped.
void QVShareWindowController::copyLinkViewDidStartPresentingKevra(QVCopyLinkViewController&, const std::shared_ptr<const QVKevra>& kevra)
{
    if (auto handler = eventHandler.lock())
        handler->shareWindowDidStartPresentingKevra(*this, kevra);
}
