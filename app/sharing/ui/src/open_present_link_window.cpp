/*
 * Shows a dialog in which the user enters a presentation link, and tells the handler whether to
 * join or cancel. Each edit is matched against a pattern built from the web host, and the join
 * button is enabled only while the text matches. Joining matches the text once more and passes on
 * the parts found in it. The controller leaves closing the dialog to its handler, except when the
 * window itself is asked to close.
 */
#include <app/sharing/ui/open_present_link_window.h>

#include "interface_helpers.h"

#include <platform/ui/interface_builder.h>

#include <mutex>

namespace ui = platform::ui;

namespace {

// Returns a window and no separate view. The outlets set here are the ones windowDidLoad and the
// text and button callbacks rely on.
ui::BuildResult buildOpenPresentLinkWindow(OpenPresentLinkWindowController& owner)
{
    auto window = ui::Window::create({ 0, 0, 460, 190 }, ui::WindowStyleMask::Titled | ui::WindowStyleMask::Closable);
    auto content = std::make_shared<ui::View>(ui::Rect { 0, 0, 460, 190 });
    window->setContentView(content);
    auto& o = owner.outlets();
    o.titleTextField = qv_sharing_ui::label(content, { 20, 150, 420, 20 }, 14, true);
    o.descriptionTextField = qv_sharing_ui::label(content, { 20, 106, 420, 38 }, 12);
    o.openLinkTextField = ui::TextField::create({ 20, 68, 420, 24 });
    o.openLinkTextField->setIdentifier("openLinkTextField");
    content->addSubview(o.openLinkTextField);
    o.cancelButton = qv_sharing_ui::pushButton(content, { 250, 16, 90, 30 });
    // Escape cancels, and Return further down joins.
    o.cancelButton->setKeyEquivalent("\x1b");
    o.joinButton = qv_sharing_ui::pushButton(content, { 350, 16, 90, 30 });
    o.joinButton->setKeyEquivalent("\r");
    window->setInitialFirstResponder(o.openLinkTextField);
    return { nullptr, window, {} };
}

} // namespace

void QVRegisterOpenPresentLinkWindowInterface()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ui::InterfaceBuilders::shared().addFor<OpenPresentLinkWindowController>(OpenPresentLinkWindowController::kInterfaceName,
            buildOpenPresentLinkWindow);
    });
}

OpenPresentLinkWindowController::OpenPresentLinkWindowController(const std::string& webHost)
    : ui::WindowController(kInterfaceName)
    , m_pattern(webHost)
{
    QVRegisterOpenPresentLinkWindowInterface();
}

// Works only once a shared_ptr owns the controller: shared_from_this throws inside the
// constructor, which is why delegates and actions are connected in windowDidLoad.
std::shared_ptr<OpenPresentLinkWindowController> OpenPresentLinkWindowController::self()
{
    return std::static_pointer_cast<OpenPresentLinkWindowController>(shared_from_this());
}

void OpenPresentLinkWindowController::windowDidLoad()
{
    ui::WindowController::windowDidLoad();
    auto& o = m_outlets;
    auto title = qv_sharing_ui::bundleText("openPresentLinkDialog.title");
    window()->setTitle(title);
    o.titleTextField->setStringValue(title);
    o.descriptionTextField->setStringValue(qv_sharing_ui::bundleText("openPresentLinkDialog.infoLabel"));
    o.joinButton->setTitle(qv_sharing_ui::bundleText("openPresentLinkDialog.joinButton.title"));
    o.cancelButton->setTitle(qv_sharing_ui::bundleText("openPresentLinkDialog.cancelButton.title"));
    // The field starts out empty, so joining stays off until controlTextDidChange sees a match.
    o.joinButton->setEnabled(false);

    auto me = self();
    window()->setDelegate(me);
    o.openLinkTextField->setDelegate(me);
    std::weak_ptr<OpenPresentLinkWindowController> weak = me;
    // The controller holds the buttons through its outlets, so a strong capture in their actions
    // would form a cycle.
    o.joinButton->setOnAction([weak](const std::shared_ptr<ui::Control>&) {
        if (auto controller = weak.lock())
            controller->joinButtonClicked();
    });
    o.cancelButton->setOnAction([weak](const std::shared_ptr<ui::Control>&) {
        if (auto controller = weak.lock())
            controller->cancelButtonClicked();
    });
}

// Notifications from other controls are ignored, as are those that come before the outlet is set.
void OpenPresentLinkWindowController::controlTextDidChange(const ui::Notification& notification)
{
    if (!m_outlets.openLinkTextField || notification.object != m_outlets.openLinkTextField)
        return;
    m_outlets.joinButton->setEnabled(m_pattern.match(m_outlets.openLinkTextField->stringValue()).has_value());
}

void OpenPresentLinkWindowController::joinButtonClicked()
{
    auto text = m_outlets.openLinkTextField->stringValue();
    // Matched afresh instead of keeping the result of the last edit, so the oid and authKey handed
    // over belong to exactly the text sent with them.
    auto match = m_pattern.match(text);
    if (!match)
        return;
    // The handler may drop its reference to this dialog.
    auto keepAlive = self();
    if (auto handler = eventHandler.lock())
        handler->openPresentLinkWindowWillJoinPresentationWith(*this, text, match->oid, match->authKey);
}

void OpenPresentLinkWindowController::cancelButtonClicked()
{
    auto keepAlive = self();
    if (auto handler = eventHandler.lock())
        handler->openPresentLinkWindowDidCancel(*this);
}

// Closing the window counts as cancelling: the handler hears of it first, then the window is
// allowed to close.
bool OpenPresentLinkWindowController::windowShouldClose(ui::Window&)
{
    cancelButtonClicked();
    return true;
}
