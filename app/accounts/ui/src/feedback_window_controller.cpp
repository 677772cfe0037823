/*
 * Builds the feedback sheet in code and sends what the user writes to the feedback service; the
 * sheet closes on success and stays open with a message on failure. Constructing a controller
 * registers the builder, which later fills the outlets, and windowDidLoad then titles the controls
 * and creates the cancel and send commands. Edits travel from textDidChange into m_text, which
 * decides whether sending is enabled. The command callbacks hold the controller weakly, so a send
 * that ends after the controller is gone touches no views.
 */
#include <app/accounts/ui/feedback_window_controller.h>

#include "command_binding.h"
#include "interface_helpers.h"
#include <app/controls/progress_views.h>

#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/fonts.h>
#include <app/foundation/ui/palette.h>
#include <app/foundation/values/text_helpers.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/window.h>

#include <mutex>

namespace ui = platform::ui;
using qv_accounts_ui::localized;
using platform::reactive::Signal;
using platform::reactive::Unit;

namespace {

// Frames are laid out from the bottom left of a 480 by 320 content view: the text box spans y 56
// to 278, with the title above it at 286 and the buttons below it at 14.
ui::BuildResult buildFeedbackWindow(QVFeedbackWindowController& owner)
{
    using qv_accounts_ui::label;
    using qv_accounts_ui::placed;
    namespace mask = ui::AutoresizingMask;
    auto window = ui::Window::create({ 0, 0, 480, 320 }, ui::WindowStyleMask::Titled);
    auto content = std::make_shared<ui::View>(ui::Rect { 0, 0, 480, 320 });
    window->setContentView(content);
    auto& o = owner.outlets();
    o.titleLabel = placed(content, label({ 20, 286, 440, 20 }), "titleLabel");
    o.titleLabel->setFont(qv_boldUIFontOfSize(14));
    o.contentTextView = placed(content, std::make_shared<QVTextView>(ui::Rect { 20, 56, 440, 222 }), "contentTextView");
    o.contentTextView->setAutoresizingMask(mask::WidthSizable | mask::HeightSizable);
    // shared_from_this needs a shared_ptr that already owns the controller, so the window can't be
    // built from the constructor. Without this delegate textDidChange would not hear of edits.
    o.contentTextView->setDelegate(std::dynamic_pointer_cast<ui::TextViewDelegate>(owner.shared_from_this()));
    o.failureLabel = placed(content, label({ 20, 20, 240, 18 }), "failureLabel");
    o.failureLabel->setFont(qv_uiFontOfSize(11));
    o.failureLabel->setTextColor(qv_statusMessageRedTextColor());
    o.failureLabel->setHidden(true);
    o.cancelButton = placed(content, ui::Button::create({ 270, 14, 90, 30 }), "cancelButton");
    o.sendButton = placed(content, ui::Button::create({ 370, 14, 90, 30 }), "sendButton");
    // The dialog is for writing: its text box has the keyboard as soon as it shows.
    window->setInitialFirstResponder(o.contentTextView);
    return { nullptr, window, {} };
}

} // namespace

// The base runs first, so nothing it does can replace the inset set here.
void QVTextView::awakeFromBuild()
{
    ui::TextView::awakeFromBuild();
    setTextContainerInset({ 20, 20 });
}

void QVRegisterFeedbackInterfaces()
{
    static std::once_flag once;
    // The constructor calls this for each controller; the flag lets the first call register the
    // builder and turns later ones into no-ops.
    std::call_once(once, [] {
        ui::InterfaceBuilders::shared().addFor<QVFeedbackWindowController>(QVFeedbackWindowController::kInterfaceName, buildFeedbackWindow);
    });
}

std::shared_ptr<QVFeedbackWindowController> QVFeedbackWindowController::create(std::shared_ptr<QVFeedbackService> feedbackService)
{
    return std::make_shared<QVFeedbackWindowController>(std::move(feedbackService));
}

QVFeedbackWindowController::QVFeedbackWindowController(std::shared_ptr<QVFeedbackService> feedbackService)
    : ui::WindowController(kInterfaceName)
    , m_feedbackService(std::move(feedbackService))
{
    // sendMessage uses the service without a null check, so a missing one has to show here.
    KEVRA_ASSERT(m_feedbackService, "aFeedbackService");
    QVRegisterFeedbackInterfaces();
}

QVFeedbackWindowController::~QVFeedbackWindowController()
{
    m_bindings.dispose();
}

void QVFeedbackWindowController::windowDidLoad()
{
    ui::WindowController::windowDidLoad();
    auto& o = m_outlets;
    window()->contentView()->setWantsLayer(true);
    o.titleLabel->setStringValue(localized("feedbackDialog.title"));
    o.cancelButton->setTitle(localized("feedbackDialog.cancelButton.title"));
    o.sendButton->setTitle(localized("feedbackDialog.sendButton.title"));
    // Escape stands for a click on cancel, and Return for one on send.
    o.cancelButton->setKeyEquivalent("\033");
    o.sendButton->setKeyEquivalent("\r");

    std::weak_ptr<QVFeedbackWindowController> weak = weakAs<QVFeedbackWindowController>();
    // Cancelling ends the sheet with the same return code as a successful send, so the code alone
    // doesn't tell the parent which of the two happened.
    m_cancelCommand = platform::reactive::Command<Unit, Unit>::create([weak](const Unit&) {
        if (auto self = weak.lock())
            self->closeSheetWithReturnCode(kReturnCode);
        return Signal<Unit>::empty();
    });
    // Text of nothing but spaces trims to empty and keeps sending disabled, while " a " enables
    // it.
    auto hasText = m_text.signal().map([](const std::string& text) { return !qv_trim(text).empty(); });
    m_sendCommand = platform::reactive::Command<Unit, Unit>::create(hasText, [weak](const Unit&) {
        auto self = weak.lock();
        if (!self)
            return Signal<Unit>::empty();
        // Sent as written, surrounding white space included.
        auto text = self->m_outlets.contentTextView->string();
        // A retry starts from a clean state: the message of an earlier failure goes before the
        // progress shows.
        self->m_outlets.failureLabel->setHidden(true);
        self->setProgressVisible(true);
        // Both handlers touch the window, so the result is moved to the main thread before they
        // are attached.
        return self->sendMessage(text)
            .deliverOnMainThread()
            .doCompleted([weak] {
                if (auto self = weak.lock())
                    self->closeSheetWithReturnCode(kReturnCode);
            })
            .doError([weak](const Error&) {
                if (auto self = weak.lock())
                    self->sendDidFail();
            });
    });
    // The click action holds its command weakly, so the commands must stay alive as members; as
    // locals they would be gone after this method and clicks would do nothing.
    m_bindings.add(qv_bindControlToCommand<Unit>(o.cancelButton, m_cancelCommand));
    m_bindings.add(qv_bindControlToCommand<Unit>(o.sendButton, m_sendCommand));
    // textDidChange reports later edits alone, so m_text takes the box's present content here.
    m_text.setValue(o.contentTextView->string());
}

Signal<Unit> QVFeedbackWindowController::sendMessage(const std::string& text)
{
    return m_feedbackService->sendFeedback(text);
}

// Safe to repeat with the same value: the pie is made when there is none and removed when there is
// one, so two calls with true still leave a single pie.
void QVFeedbackWindowController::setProgressVisible(bool visible)
{
    auto& textView = *m_outlets.contentTextView;
    textView.setEditable(!visible);
    textView.setAlphaValue(visible ? 0.5 : 1.0);
    if (visible && !m_progressPie) {
        auto content = window()->contentView();
        m_progressPie = QVProgressPie::progressPieForView(*content);
        m_progressPie->setAccessibilityIdentifier("progressPie");
        content->addSubview(m_progressPie);
    } else if (!visible && m_progressPie) {
        m_progressPie->removeFromSuperview();
        m_progressPie.reset();
    }
}

// The text box becomes editable again with its text kept, so the user can try once more. The
// message is the same whatever the error was.
void QVFeedbackWindowController::sendDidFail()
{
    setProgressVisible(false);
    m_outlets.failureLabel->setStringValue(localized("feedbackDialog.failureLabel.text"));
    m_outlets.failureLabel->setHidden(false);
}

// Does nothing while the window is not attached to a parent as a sheet.
void QVFeedbackWindowController::closeSheetWithReturnCode(long returnCode)
{
    auto sheet = window();
    if (auto parent = sheet->sheetParent())
        parent->endSheet(sheet, returnCode);
}

void QVFeedbackWindowController::textDidChange(const ui::Notification&)
{
    m_text.setValue(m_outlets.contentTextView->string());
}
