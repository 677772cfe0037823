#pragma once

#include <app/foundation/services/feedback_service.h>

#include <platform/reactive/command.h>
#include <platform/reactive/disposable.h>
#include <platform/reactive/property.h>
#include <platform/ui/button.h>
#include <platform/ui/text_field.h>
#include <platform/ui/text_view.h>
#include <platform/ui/window_controller.h>

#include <memory>
#include <string>

// A text view with 20 points of inset on every side once its interface is built.
class QVTextView final : public platform::ui::TextView {
public:
    using platform::ui::TextView::TextView;
    void awakeFromBuild() override;
};

// The sheet in which the user writes to the support team and sends it. Each opening uses a
// new controller; the opener begins its window as a sheet and closes it when the sheet ends.
// A failed send keeps the sheet open with the text and says so, so the message is not lost.
class QVFeedbackWindowController final : public platform::ui::WindowController, public platform::ui::TextViewDelegate {
public:
    static constexpr const char* kInterfaceName = "QVFeedbackWindow";
    static constexpr long kReturnCode = 1;

    struct Outlets {
        std::shared_ptr<platform::ui::TextField> titleLabel;
        std::shared_ptr<platform::ui::Button> cancelButton;
        std::shared_ptr<platform::ui::Button> sendButton;
        std::shared_ptr<QVTextView> contentTextView;
        std::shared_ptr<platform::ui::TextField> failureLabel;
    };

    // The service is required ("aFeedbackService").
    static std::shared_ptr<QVFeedbackWindowController> create(std::shared_ptr<QVFeedbackService> feedbackService);
    explicit QVFeedbackWindowController(std::shared_ptr<QVFeedbackService> feedbackService);
    ~QVFeedbackWindowController() override;

    std::string windowNibName() const { return kInterfaceName; }
    const std::shared_ptr<QVFeedbackService>& feedbackService() const { return m_feedbackService; }
    Outlets& outlets() { return m_outlets; }
    const std::shared_ptr<platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>>& sendCommand() const
    {
        return m_sendCommand;
    }

    void windowDidLoad() override;
    platform::reactive::Signal<platform::reactive::Unit> sendMessage(const std::string& text);
    // The sending look: the text not editable and dimmed, a progress pie over the sheet.
    void setProgressVisible(bool visible);
    void closeSheetWithReturnCode(long returnCode);

    void textDidChange(const platform::ui::Notification& notification) override;

private:
    void sendDidFail();

    std::shared_ptr<QVFeedbackService> m_feedbackService;
    Outlets m_outlets;
    platform::reactive::Property<std::string> m_text;
    std::shared_ptr<platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>> m_cancelCommand;
    std::shared_ptr<platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>> m_sendCommand;
    std::shared_ptr<platform::ui::View> m_progressPie;
    platform::reactive::CompositeDisposable m_bindings;
};

void QVRegisterFeedbackInterfaces();
