#pragma once

#include <app/sharing/present_link_pattern.h>

#include <platform/ui/button.h>
#include <platform/ui/text_field.h>
#include <platform/ui/window.h>
#include <platform/ui/window_controller.h>

#include <memory>
#include <string>

class OpenPresentLinkWindowController;

// Told when the user leaves the join dialog or asks to join the presentation of a pasted link.
class OpenPresentLinkWindowEventHandler {
public:
    virtual ~OpenPresentLinkWindowEventHandler() = default;
    virtual void openPresentLinkWindowDidCancel(OpenPresentLinkWindowController& controller) = 0;
    virtual void openPresentLinkWindowWillJoinPresentationWith(OpenPresentLinkWindowController& controller, const std::string& text,
        const std::string& oid, const std::string& authKey) = 0;
};

// The dialog into which the user pastes the link of a presentation given remotely. Join is
// enabled only while the field holds a present link of the web host; closing the window is a
// cancel. Main thread.
class OpenPresentLinkWindowController final : public platform::ui::WindowController,
                                              public platform::ui::WindowDelegate,
                                              public platform::ui::TextFieldDelegate {
public:
    static constexpr const char* kInterfaceName = "OpenPresentLinkWindow";

    struct Outlets {
        std::shared_ptr<platform::ui::TextField> titleTextField, descriptionTextField, openLinkTextField;
        std::shared_ptr<platform::ui::Button> joinButton, cancelButton;
    };

    // `webHost`: the host of the service's web pages, whose links alone are accepted.
    explicit OpenPresentLinkWindowController(const std::string& webHost);

    std::weak_ptr<OpenPresentLinkWindowEventHandler> eventHandler;
    Outlets& outlets() { return m_outlets; }

    void windowDidLoad() override;
    void controlTextDidChange(const platform::ui::Notification& notification) override;
    bool windowShouldClose(platform::ui::Window& window) override;
    void joinButtonClicked();
    void cancelButtonClicked();

private:
    std::shared_ptr<OpenPresentLinkWindowController> self();

    QVPresentLinkPattern m_pattern;
    Outlets m_outlets;
};

// Registers the dialog's builder; done by the controller itself.
void QVRegisterOpenPresentLinkWindowInterface();
