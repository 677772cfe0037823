#pragma once

#include <platform/ui/observation.h>
#include <platform/ui/window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class Button;
class Image;
class Panel;
class View;

enum class AlertStyle { Warning = 0, Informational = 1, Critical = 2 };

// A message with buttons, shown modally (in a nested run loop) or as a sheet. The first button
// answers 1000, the second 1001 and so on; the first has Return as key equivalent, others
// take the key equivalents their callers set (Escape: "\033").
class Alert final : public Object {
public:
    static std::shared_ptr<Alert> create();
    Alert();
    ~Alert() override;

    const std::string& messageText() const { return m_messageText; }
    void setMessageText(std::string text) { m_messageText = std::move(text); m_needsLayout = true; }
    const std::string& informativeText() const { return m_informativeText; }
    void setInformativeText(std::string text) { m_informativeText = std::move(text); m_needsLayout = true; }
    AlertStyle alertStyle() const { return m_style; }
    void setAlertStyle(AlertStyle style) { m_style = style; }
    std::shared_ptr<Image> icon() const { return m_icon; }
    void setIcon(const std::shared_ptr<Image>& icon) { m_icon = icon; m_needsLayout = true; }
    std::shared_ptr<View> accessoryView() const { return m_accessoryView; }
    void setAccessoryView(const std::shared_ptr<View>& view) { m_accessoryView = view; m_needsLayout = true; }

    std::shared_ptr<Button> addButtonWithTitle(const std::string& title);
    const std::vector<std::shared_ptr<Button>>& buttons() const { return m_buttons; }

    // The panel the alert shows in, laid out for the current texts and buttons.
    std::shared_ptr<Panel> window();
    void layout();

    long runModal();
    void beginSheetModalForWindow(const std::shared_ptr<Window>& window, std::function<void(long returnCode)> completion);

    // Marks windows that show an alert, so ui::testing can find the alert behind a window.
    static std::shared_ptr<Alert> alertForWindow(const std::shared_ptr<Window>& window);

private:
    void buttonClicked(std::size_t index);
    std::string m_messageText;
    std::string m_informativeText;
    AlertStyle m_style = AlertStyle::Warning;
    std::shared_ptr<Image> m_icon;
    std::shared_ptr<View> m_accessoryView;
    std::vector<std::shared_ptr<Button>> m_buttons;
    std::shared_ptr<Panel> m_window;
    bool m_needsLayout = true;
    bool m_modal = false;
    std::weak_ptr<Window> m_sheetParent;
};

} // namespace platform::ui
