/*
 * Lays out and drives the share dialog's section for copying a kevra's link and starting a remote
 * presentation. A builder registered under the controller's interface name creates the views and
 * fills the outlets, then viewDidLoad sets the texts and subscribes to the view model. From there
 * the privacy, the link address and the section's own open state decide what the controls show.
 * The start button replaces the share window with a present-link sheet on the same parent window,
 * and word that presenting began travels from that sheet through this controller to its handler.
 */
#include <app/sharing/ui/copy_link_section.h>

#include "interface_helpers.h"

#include <app/controls/command_binding.h>
#include <app/controls/plain_views.h>
#include <app/sharing/sharing_information.h>

#include <platform/base/assert.h>
#include <platform/ui/image.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/window.h>

#include <mutex>

namespace ui = platform::ui;
using qv_sharing_ui::label;
using qv_sharing_ui::localized;
using qv_sharing_ui::localizedUpper;

namespace {

// Has to fill the outlets that viewDidLoad goes on to use, since they are dereferenced there
// without a null check. The result carries a root view and no window, as the section sits inside
// another window.
ui::BuildResult buildCopyLinkView(QVCopyLinkViewController& owner)
{
    auto& o = owner.outlets();
    auto root = std::make_shared<QVFlippedView>(ui::Rect { 0, 0, 540, 200 });
    // On the header's line, beside its chevron, once the section is open.
    o.titleLabel = label(root, { 34, 22, 500, 16 }, 11, true);
    o.subtitleLabel = label(root, { 20, 62, 500, 16 }, 11);
    o.linkTextField = ui::TextField::create({ 20, 84, 400, 26 });
    root->addSubview(o.linkTextField);
    o.linkButton = qv_sharing_ui::pushButton(root, { 428, 82, 92, 30 });
    // Covers the same strip as the field and button together, x 20 to 520, so it must not be
    // visible along with them; the privacy subscription switches between the two.
    o.infoLabel = ui::Button::create({ 20, 82, 500, 30 });
    o.infoLabel->setBordered(false);
    root->addSubview(o.infoLabel);
    auto remote = std::make_shared<QVFlippedView>(ui::Rect { 0, 124, 540, 72 });
    root->addSubview(remote);
    o.presentRemotelySectionView = remote;
    o.presentRemotelyLabel = label(remote, { 20, 8, 500, 16 }, 11, true);
    o.startButton = qv_sharing_ui::pushButton(remote, { 20, 30, 120, 30 });
    return { root, nullptr, {} };
}

} // namespace

// Runs for every controller constructed, but the once flag lets only the first call add the
// builder.
void QVRegisterCopyLinkSectionInterface()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ui::InterfaceBuilders::shared().addFor<QVCopyLinkViewController>(QVCopyLinkViewController::kInterfaceName, buildCopyLinkView);
    });
}

std::shared_ptr<QVCopyLinkViewController> QVCopyLinkViewController::create(std::shared_ptr<const QVKevra> kevra,
    std::shared_ptr<QVShareViewModel> viewModel, bool presentRemotelyEnabled, std::shared_ptr<QVPresentLinkViewModelFactory> presentLinkViewModels)
{
    return std::make_shared<QVCopyLinkViewController>(std::move(kevra), std::move(viewModel), presentRemotelyEnabled, std::move(presentLinkViewModels));
}

// The kevra and the view model are required, while the factory may be null: startButtonDidPress
// then picks the overload that asks the container for one.
QVCopyLinkViewController::QVCopyLinkViewController(std::shared_ptr<const QVKevra> kevra, std::shared_ptr<QVShareViewModel> viewModel,
    bool presentRemotelyEnabled, std::shared_ptr<QVPresentLinkViewModelFactory> presentLinkViewModels)
    : QVShareSectionProtocol(kInterfaceName)
    , m_kevra(std::move(kevra))
    , m_viewModel(std::move(viewModel))
    , m_presentRemotelyEnabled(presentRemotelyEnabled)
    , m_presentLinkViewModels(std::move(presentLinkViewModels))
{
    KEVRA_ASSERT(m_kevra != nullptr, "aKevra");
    KEVRA_ASSERT(m_viewModel != nullptr, "aViewModel");
    QVRegisterCopyLinkSectionInterface();
}

void QVCopyLinkViewController::viewDidLoad()
{
    QVShareSectionProtocol::viewDidLoad();
    auto& o = m_outlets;
    statusIcon.setValue(ui::Image::named("greyshare"));
    statusDescription.setValue(localized("listView.shareDialog[copyLink].status"));
    o.titleLabel->setStringValue(localizedUpper("listView.shareDialog[copyLink].title"));
    o.subtitleLabel->setStringValue(localizedUpper("listView.shareDialog[copyLink].subtitle"));
    o.linkButton->setTitle(localized("listView.shareDialog[copyLink].copyLinkButton.title"));
    o.infoLabel->setTitle(localized("listView.shareDialog[copyLink].infoLabel"));
    o.presentRemotelyLabel->setStringValue(localizedUpper("listView.shareDialog[copyLink].presentRemotely.title"));
    o.startButton->setTitle(localized("listView.shareDialog[copyLink].startNowButton.title"));
    // Has to follow the titles above, because both buttons are sized to their text.
    layOutLinkControls();

    // The subscriptions live in m_bindings, a member of this controller, so capturing a strong
    // pointer in them would make the controller keep itself alive.
    std::weak_ptr<QVCopyLinkViewController> weak = std::static_pointer_cast<QVCopyLinkViewController>(shared_from_this());
    m_bindings.add(m_viewModel->privacy().signal().distinctUntilChanged().subscribe([weak](unsigned long privacy) {
        auto self = weak.lock();
        if (!self)
            return;
        // Only collaborators may open the kevra: a link would not help anybody else.
        bool collaboratorsOnly = privacy == QVSharingPrivacyMyCollaborators;
        self->m_outlets.linkTextField->setHidden(collaboratorsOnly);
        self->m_outlets.linkButton->setHidden(collaboratorsOnly);
        self->m_outlets.infoLabel->setHidden(!collaboratorsOnly);
    }));
    m_bindings.add(opened.signal().subscribe([weak](bool open) {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_outlets.linkTextField->setEnabled(open);
        // The button answers to Return only while the section is open; the empty string takes the
        // shortcut away again.
        self->m_outlets.linkButton->setKeyEquivalent(open ? "\r" : "");
    }));
    m_bindings.add(m_viewModel->shareLinkURL().signal().subscribe([weak](const std::optional<platform::foundation::URL>& url) {
        if (auto self = weak.lock())
            self->m_outlets.linkTextField->setStringValue(url ? url->absoluteString() : "");
    }));
    m_bindings.add(qv_bindCommand(*o.linkButton, m_viewModel->shareLinkCommand()));
    // Decided once, at load: the row appears only if both the view model and the flag given at
    // construction allow it.
    o.presentRemotelySectionView->setHidden(!(m_viewModel->canPresentRemotely() && m_presentRemotelyEnabled));
    o.startButton->setOnAction([weak](const std::shared_ptr<ui::Control>&) {
        if (auto self = weak.lock())
            self->startButtonDidPress();
    });
}

void QVCopyLinkViewController::layOutLinkControls()
{
    auto& o = m_outlets;
    // With a title that needs 30 points more, the button goes from x 428 to 398 and still ends at
    // 520. The field shrinks from 400 to 370 and ends at 390, which keeps the gap of 8.
    double grown = qv_sharing_ui::sizeToFitKeepingRightEdge(*o.linkButton);
    o.startButton->sizeToFit();
    // The field gives up what the button took, so the two keep their extent.
    auto field = o.linkTextField->frame();
    o.linkTextField->setFrameSize({ field.width() - grown, field.height() });
    o.linkTextField->setEditable(false);
}

// Hands over from the share window to the present-link sheet. The parent has to be looked up while
// the share window is still attached to it; without a parent no sheet is begun.
void QVCopyLinkViewController::startButtonDidPress()
{
    auto sheet = m_presentLinkViewModels ? QVPresentLinkWindowController::create(m_kevra, *m_presentLinkViewModels)
                                         : QVPresentLinkWindowController::create(m_kevra);
    m_presentLinkWindowController = sheet;
    sheet->eventHandler = std::static_pointer_cast<QVCopyLinkViewController>(shared_from_this());
    // The share window closes now and holds its handler only weakly: keep it until the sheet ends.
    auto handler = eventHandler.lock();
    auto shareWindow = view()->window();
    auto parent = shareWindow ? shareWindow->sheetParent() : nullptr;
    if (!parent)
        return;
    // The share window's sheet ends first, because the new one goes onto the same parent.
    parent->endSheet(shareWindow, 0);
    std::weak_ptr<QVCopyLinkViewController> weak = std::static_pointer_cast<QVCopyLinkViewController>(shared_from_this());
    // The closure owns the handler and the sheet while the sheet is up, and is mutable so that it
    // can release both as soon as it runs. Releasing the handler may also free this controller, so
    // the weak pointer is locked only afterwards.
    parent->beginSheet(sheet->window(), [weak, handler, sheet](long) mutable {
        handler.reset();
        sheet.reset();
        if (auto self = weak.lock())
            self->m_presentLinkWindowController.reset();
    });
}

// Passes the news on with this section as the sender. The sheet calls it before it ends, while the
// closure in startButtonDidPress still holds the handler.
void QVCopyLinkViewController::presentLinkWindowDidStartPresentingKevra(platform::ui::WindowController&, const std::shared_ptr<const QVKevra>& kevra)
{
    if (auto handler = eventHandler.lock())
        handler->copyLinkViewDidStartPresentingKevra(*this, kevra);
}
