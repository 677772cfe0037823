#pragma once

#include <app/sharing/present_link.h>
#include <app/sharing/ui/sharing_dialog.h>

#include <platform/reactive/disposable.h>
#include <platform/ui/button.h>
#include <platform/ui/progress_indicator.h>
#include <platform/ui/text_field.h>
#include <platform/ui/window_controller.h>

#include <memory>

class QVPresentLinkWindowController;

// Told when the user starts presenting from the present-remotely sheet (given as its window
// controller, so that the editor's and the share dialog's handlers share one interface).
class QVPresentLinkWindowEventHandler {
public:
    virtual ~QVPresentLinkWindowEventHandler() = default;
    virtual void presentLinkWindowDidStartPresentingKevra(platform::ui::WindowController& controller, const std::shared_ptr<const QVKevra>& kevra) = 0;
};

// The sheet shown before presenting a kevra remotely: its title, the address followers open
// (with a button that copies it) and start or cancel. It ends with code 1 on start, 0 on cancel.
class QVPresentLinkWindowController final : public platform::ui::WindowController, public QVSharingDialogController {
public:
    static constexpr const char* kInterfaceName = "QVPresentLinkWindow";
    enum ReturnCode : long { Cancelled = 0, Started = 1 };

    struct Outlets {
        std::shared_ptr<platform::ui::TextField> titleTextField, infoTextField, kevraTitleTextField, linkTextField, failureTextField;
        std::shared_ptr<platform::ui::Button> linkCopyButton, cancelButton, startButton;
        std::shared_ptr<platform::ui::ProgressIndicator> progressIndicator;
    };

    // The view model comes from the factory the service container holds.
    static std::shared_ptr<QVPresentLinkWindowController> create(std::shared_ptr<const QVKevra> kevra);
    static std::shared_ptr<QVPresentLinkWindowController> create(std::shared_ptr<const QVKevra> kevra, const QVPresentLinkViewModelFactory& factory);
    QVPresentLinkWindowController(std::shared_ptr<const QVKevra> kevra, std::shared_ptr<QVPresentLinkViewModel> viewModel);

    // The kevra as given, so that a rename shows while the sheet is up.
    const std::shared_ptr<const QVKevra>& kevra() const { return m_kevra; }
    const std::shared_ptr<QVPresentLinkViewModel>& viewModel() const { return m_viewModel; }
    std::weak_ptr<QVPresentLinkWindowEventHandler> eventHandler;
    Outlets& outlets() { return m_outlets; }

    Kind dialogKind() const override { return Kind::presentLink; }
    std::shared_ptr<const QVKevra> dialogKevra() const override { return m_kevra; }
    std::shared_ptr<platform::ui::Window> dialogWindow() override { return window(); }

    void cancelButtonDidPress();
    void startButtonDidPress();
    void windowDidLoad() override;

private:
    void endSheet(long returnCode);
    void showLink();

    std::shared_ptr<const QVKevra> m_kevra;
    std::shared_ptr<QVPresentLinkViewModel> m_viewModel;
    Outlets m_outlets;
    platform::reactive::CompositeDisposable m_bindings;
};

// Registers the sheet's builder; done by the controller itself.
void QVRegisterPresentLinkWindowInterface();
