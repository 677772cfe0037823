/*
 * Presents a sheet that fetches a link for a remote presentation, lets the user copy it, and
 * starts or cancels presenting. The view model publishes the link and a failure flag, and a change
 * in either leads to showLink, which works out the whole display from both. Start informs the
 * handler and then ends the sheet, while Cancel only ends it. The return code tells whoever began
 * the sheet which of the two it was.
 */
#include <app/sharing/ui/present_link_window.h>

#include "container_keys.h"
#include "interface_helpers.h"

#include <app/container/di_container.h>
#include <app/controls/command_binding.h>
#include <app/foundation/ui/fonts.h>
#include <app/foundation/ui/palette.h>

#include <platform/base/assert.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/window.h>

#include <mutex>

namespace ui = platform::ui;

namespace {

using qv_sharing_ui::label;

ui::BuildResult buildPresentLinkWindow(QVPresentLinkWindowController& owner)
{
    auto window = ui::Window::create({ 0, 0, 440, 210 }, ui::WindowStyleMask::Titled);
    auto content = std::make_shared<ui::View>(ui::Rect { 0, 0, 440, 210 });
    window->setContentView(content);
    auto& o = owner.outlets();
    o.titleTextField = label(content, { 20, 172, 400, 20 }, 14, true);
    o.infoTextField = label(content, { 20, 134, 400, 34 }, 12);
    o.kevraTitleTextField = label(content, { 20, 108, 400, 18 }, 13, true);
    o.linkTextField = ui::TextField::create({ 20, 72, 300, 24 });
    o.linkTextField->setEditable(false);
    content->addSubview(o.linkTextField);
    // Lies over the link field, with the spinner in the same strip, so only one of the three may
    // show at a time. It starts hidden, and showLink keeps to that rule afterwards.
    o.failureTextField = label(content, { 20, 76, 400, 18 }, 12);
    o.failureTextField->setTextColor(qv_statusMessageRedTextColor());
    o.failureTextField->setHidden(true);
    o.linkCopyButton = qv_sharing_ui::pushButton(content, { 328, 70, 92, 28 });
    o.progressIndicator = ui::ProgressIndicator::create({ 204, 68, 32, 32 });
    o.progressIndicator->setStyle(ui::ProgressIndicatorStyle::Spinning);
    o.progressIndicator->setDisplayedWhenStopped(false);
    content->addSubview(o.progressIndicator);
    o.cancelButton = qv_sharing_ui::pushButton(content, { 230, 16, 90, 30 });
    o.cancelButton->setKeyEquivalent("\x1b");
    o.startButton = qv_sharing_ui::pushButton(content, { 330, 16, 90, 30 });
    o.startButton->setKeyEquivalent("\r");
    return { nullptr, window, {} };
}

} // namespace

// Called from each constructor, so the builder is in place before a window is loaded by name; the
// once flag keeps it from being added twice.
void QVRegisterPresentLinkWindowInterface()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ui::InterfaceBuilders::shared().addFor<QVPresentLinkWindowController>(QVPresentLinkWindowController::kInterfaceName, buildPresentLinkWindow);
    });
}

// For callers without a factory of their own. The local pointer holds the resolved factory while
// the other overload uses it by reference.
std::shared_ptr<QVPresentLinkWindowController> QVPresentLinkWindowController::create(std::shared_ptr<const QVKevra> kevra)
{
    auto factory = DIContainer::resolveObjectForType<QVPresentLinkViewModelFactory>().as<QVPresentLinkViewModelFactory>();
    KEVRA_ASSERT(factory != nullptr, "factory");
    return create(std::move(kevra), *factory);
}

std::shared_ptr<QVPresentLinkWindowController> QVPresentLinkWindowController::create(std::shared_ptr<const QVKevra> kevra,
    const QVPresentLinkViewModelFactory& factory)
{
    KEVRA_ASSERT(kevra != nullptr, "aKevra");
    // The model is made before the kevra is moved into the controller on the next line; after that
    // move the local pointer is empty.
    auto model = factory.presentLinkViewModelForKevra(kevra);
    return std::make_shared<QVPresentLinkWindowController>(std::move(kevra), std::move(model));
}

QVPresentLinkWindowController::QVPresentLinkWindowController(std::shared_ptr<const QVKevra> kevra, std::shared_ptr<QVPresentLinkViewModel> viewModel)
    : ui::WindowController(kInterfaceName)
    , m_kevra(std::move(kevra))
    , m_viewModel(std::move(viewModel))
{
    KEVRA_ASSERT(m_kevra != nullptr, "aKevra");
    KEVRA_ASSERT(m_viewModel != nullptr, "viewModel");
    QVRegisterPresentLinkWindowInterface();
}

void QVPresentLinkWindowController::windowDidLoad()
{
    ui::WindowController::windowDidLoad();
    auto& o = m_outlets;
    o.titleTextField->setStringValue(qv_sharing_ui::bundleText("presentRemotelyDialog.title"));
    o.infoTextField->setStringValue(qv_sharing_ui::bundleText("presentRemotelyDialog.infoLabel"));
    o.cancelButton->setTitle(qv_sharing_ui::bundleText("presentRemotelyDialog.cancelButton.title"));
    o.startButton->setTitle(qv_sharing_ui::bundleText("presentRemotelyDialog.startButton.title"));
    o.linkCopyButton->setTitle(qv_sharing_ui::bundleText("presentRemotelyDialog.copyLinkButton.title"));
    o.failureTextField->setStringValue(qv_sharing_ui::bundleText("presentRemotelyDialog.linkFailedLabel"));

    std::weak_ptr<QVPresentLinkWindowController> weak = std::static_pointer_cast<QVPresentLinkWindowController>(shared_from_this());
    // Both this subscription and the next ignore the value they receive, since showLink reads link
    // and failure from the model itself. The order in which the two arrive therefore does not
    // matter.
    m_bindings.add(m_viewModel->presentLink().signal().subscribe([weak](const std::optional<platform::foundation::URL>&) {
        if (auto self = weak.lock())
            self->showLink();
    }));
    // A fetch that failed will not bring an address: stop waiting and say so.
    m_bindings.add(m_viewModel->presentLinkFailed().signal().subscribe([weak](bool) {
        if (auto self = weak.lock())
            self->showLink();
    }));
    // Keeps the title in step with the kevra while the sheet is open; a missing descriptor or
    // title shows as empty text.
    m_bindings.add(m_kevra->observe<std::optional<QVKevraDescriptor>>("descriptor").subscribe([weak](const std::optional<QVKevraDescriptor>& descriptor) {
        if (auto self = weak.lock())
            self->m_outlets.kevraTitleTextField->setStringValue(descriptor ? descriptor->title().value_or("") : "");
    }));
    m_bindings.add(qv_bindCommand(*o.linkCopyButton, m_viewModel->shareLinkCommand()));
    o.cancelButton->setOnAction([weak](const std::shared_ptr<ui::Control>&) {
        if (auto self = weak.lock())
            self->cancelButtonDidPress();
    });
    o.startButton->setOnAction([weak](const std::shared_ptr<ui::Control>&) {
        if (auto self = weak.lock())
            self->startButtonDidPress();
    });
}

// Picks one of three states. With no link and no failure, loading is true and only the spinner
// shows. If the failure flag is then set, failed becomes true, the spinner stops and the failure
// text appears. A link outranks the flag: once there is one, failed and loading are both false,
// and the field and copy button show.
void QVPresentLinkWindowController::showLink()
{
    auto& o = m_outlets;
    const auto& link = m_viewModel->presentLink().value();
    bool failed = !link && m_viewModel->presentLinkFailed().value();
    bool loading = !link && !failed;
    o.linkTextField->setStringValue(link ? link->absoluteString() : "");
    o.progressIndicator->setHidden(!loading);
    if (loading)
        o.progressIndicator->startAnimation();
    else
        o.progressIndicator->stopAnimation();
    o.linkCopyButton->setHidden(!link);
    o.linkTextField->setHidden(!link);
    o.failureTextField->setHidden(!failed);
}

// The handler is not called here; a cancelled sheet is known only by its return code.
void QVPresentLinkWindowController::cancelButtonDidPress() { endSheet(Cancelled); }

void QVPresentLinkWindowController::startButtonDidPress()
{
    // Keep this controller alive through the handler's work and the sheet's end.
    auto self = std::static_pointer_cast<QVPresentLinkWindowController>(shared_from_this());
    // Told before the sheet ends, because the closure that runs at the end may release the objects
    // that pass this news on.
    if (auto handler = eventHandler.lock())
        handler->presentLinkWindowDidStartPresentingKevra(*this, m_kevra);
    endSheet(Started);
}

// Does nothing if the window is not attached to a parent as a sheet. Otherwise the code goes to
// the parent along with the window.
void QVPresentLinkWindowController::endSheet(long returnCode)
{
    auto sheet = window();
    if (auto parent = sheet->sheetParent())
        parent->endSheet(sheet, returnCode);
}
