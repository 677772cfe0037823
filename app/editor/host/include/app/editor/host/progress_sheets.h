#pragma once

#include <platform/ui/button.h>
#include <platform/ui/panel.h>
#include <platform/ui/progress_indicator.h>
#include <platform/ui/text_field.h>
#include <platform/ui/window_controller.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// What the expandable sheet shows; the button appears only with a title.
struct ExpandableModalProgressSheetData {
    std::string title;
    std::string message;
    std::optional<std::string> dismissButtonTitle;
    std::function<void()> dismissAction;
};

// One pin of the sheet's layout with its priority; the sheet's own layout reads which of its
// two pins wins.
class QVSheetLayoutPin final {
public:
    static constexpr double kLow = 250;
    static constexpr double kHigh = 750;

    double priority() const { return m_priority; }
    void setPriority(double priority) { m_priority = priority; }

private:
    double m_priority = kLow;
};

// The saving sheet: a title, a message and an animated bar, expanding to show one button
// whose action the data supplies. Its window comes from the "ExpandableModalProgressSheet"
// interface with the controller as owner. Main thread only.
class ExpandableModalProgressSheetController final : public platform::ui::WindowController {
public:
    static constexpr const char* kInterfaceName = "ExpandableModalProgressSheet";
    static constexpr double kWidth = 400;
    static constexpr double kCompactHeight = 96;
    static constexpr double kExpandedHeight = 136;

    struct Outlets {
        std::weak_ptr<platform::ui::TextField> titleLabel;
        std::weak_ptr<platform::ui::TextField> messageLabel;
        std::weak_ptr<platform::ui::Button> dismissButton;
        std::weak_ptr<platform::ui::ProgressIndicator> progressIndicator;
        std::shared_ptr<QVSheetLayoutPin> progressIndicatorToBottomConstraint;
        std::shared_ptr<QVSheetLayoutPin> progressIndicatorToDismissButtonConstraint;
    };

    explicit ExpandableModalProgressSheetController(ExpandableModalProgressSheetData data);

    Outlets& outlets() { return m_outlets; }
    const std::optional<ExpandableModalProgressSheetData>& data() const { return m_data; }
    // Refreshes the views at once when the window is loaded.
    void setData(std::optional<ExpandableModalProgressSheetData> data);

    void windowDidLoad() override;
    void updateUI();
    // Runs the action of the data present now; ending the sheet is the action's business.
    void dismiss();

private:
    std::optional<ExpandableModalProgressSheetData> m_data;
    Outlets m_outlets;
};

// A self-built progress panel: message, bar, progress message and an optional cancel button
// that Escape presses.
class QVModalProgressSheet final : public platform::ui::Panel {
public:
    static constexpr double kWidth = 420;
    static constexpr double kHeight = 100;
    static constexpr double kHeightWithCancelButton = 152;

    static std::shared_ptr<QVModalProgressSheet> create(const std::string& message, bool isIndeterminate = true,
        std::optional<std::string> cancelButtonTitle = std::nullopt, bool isTitleBold = false);
    QVModalProgressSheet(const std::string& message, bool isIndeterminate, std::optional<std::string> cancelButtonTitle, bool isTitleBold);

    const std::string& message() const { return m_message; }
    void setMessage(const std::string& message);
    const std::string& progressMessage() const { return m_progressMessage; }
    void setProgressMessage(const std::string& message);
    const std::optional<std::string>& cancelButtonTitle() const { return m_cancelButtonTitle; }
    void setCancelButtonTitle(const std::string& title);
    void setOnSheetCancelled(std::function<void()> block) { m_onSheetCancelled = std::move(block); }

    double progress() const;
    void setProgress(double progress);
    bool isIndeterminate() const;
    void setIsIndeterminate(bool indeterminate);
    double padding() const { return m_padding; }

    std::shared_ptr<platform::ui::ProgressIndicator> progressIndicator() const { return m_progressIndicator.lock(); }
    std::shared_ptr<platform::ui::TextField> progressLabel() const { return m_progressLabel.lock(); }
    std::shared_ptr<platform::ui::TextField> progressMessageLabel() const { return m_progressMessageLabel.lock(); }
    std::shared_ptr<platform::ui::Button> cancelButton() const { return m_cancelButton.lock(); }

    void didPressCancel();
    bool canBecomeKeyWindow() const override { return true; }

private:
    void build(bool isIndeterminate, bool isTitleBold);
    void adjustCancelButtonFrame();

    std::string m_message;
    std::string m_progressMessage;
    std::optional<std::string> m_cancelButtonTitle;
    std::function<void()> m_onSheetCancelled;
    double m_padding = 20;
    std::weak_ptr<platform::ui::ProgressIndicator> m_progressIndicator;
    std::weak_ptr<platform::ui::TextField> m_progressLabel;
    std::weak_ptr<platform::ui::TextField> m_progressMessageLabel;
    std::weak_ptr<platform::ui::Button> m_cancelButton;
};

// Registers the "ExpandableModalProgressSheet" interface; `main` and tests call it once
// before a sheet loads.
void QVRegisterProgressSheetInterfaces();
