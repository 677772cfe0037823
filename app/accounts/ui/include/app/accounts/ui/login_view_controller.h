#pragma once

#include <app/accounts/ui/login_animator.h>
#include <app/accounts/ui/login_view_model.h>
#include <app/accounts/ui/osx_preferences_controller.h>

#include <app/controls/button.h>
#include <app/controls/text_field.h>

#include <platform/reactive/disposable.h>
#include <platform/ui/box.h>
#include <platform/ui/image_view.h>
#include <platform/ui/progress_indicator.h>
#include <platform/ui/text_field.h>
#include <platform/ui/view_controller.h>

#include <memory>

class QVLoginViewController;

class QVLoginViewControllerDelegate {
public:
    virtual ~QVLoginViewControllerDelegate() = default;
    virtual void loginViewControllerDidLogIn(QVLoginViewController& controller) = 0;
};

// The login screen: binds the form to the login view model, signs in on Return, and after a
// sign-in grows the window to the dashboard size and then tells its delegate; Escape ends a
// sign-in under way. Its view comes
// from "QVLoginView". Main thread only.
class QVLoginViewController : public platform::ui::ViewController, public platform::ui::TextFieldDelegate {
public:
    static constexpr const char* kInterfaceName = "QVLoginView";
    // Fired around the handling of the user leaving the e-mail or the password field.
    static constexpr const char* kUsernameDidEndEditingHook = "QVLoginViewController.usernameDidEndEditing";
    static constexpr const char* kPasswordDidEndEditingHook = "QVLoginViewController.passwordDidEndEditing";

    // What the interface connects.
    struct Outlets {
        std::shared_ptr<platform::ui::ImageView> logo;
        std::shared_ptr<QVTextField> usernameField;
        std::shared_ptr<platform::ui::ImageView> usernameInvalidIcon;
        std::shared_ptr<QVSecureTextField> passwordField;
        std::shared_ptr<platform::ui::ImageView> passwordInvalidIcon;
        std::shared_ptr<QVButton> logInButton;
        std::shared_ptr<QVButton> facebookLogInButton;
        std::shared_ptr<platform::ui::TextField> failureLabel;
        std::shared_ptr<QVButton> forgotPasswordButton;
        std::shared_ptr<platform::ui::View> formContainerView;
        std::shared_ptr<platform::ui::TextField> alternativeLoginsLabel;
        std::shared_ptr<platform::ui::Box> loginSeparatorLine;
        std::shared_ptr<platform::ui::Box> bottomSeparatorLine;
        std::shared_ptr<platform::ui::ProgressIndicator> migrationProgressIndicator;
        std::shared_ptr<platform::ui::ProgressIndicator> progressIndicator;
        std::shared_ptr<platform::ui::View> backgroundView;
    };

    // Both are required ("aLoginVM", "aPrefsController").
    static std::shared_ptr<QVLoginViewController> create(std::shared_ptr<QVLoginViewModel> loginViewModel,
        std::shared_ptr<QVOSXPreferencesController> osxPreferencesController);
    QVLoginViewController(std::shared_ptr<QVLoginViewModel> loginViewModel, std::shared_ptr<QVOSXPreferencesController> osxPreferencesController);
    ~QVLoginViewController() override;

    const std::shared_ptr<QVLoginViewModel>& loginViewModel() const { return m_loginViewModel; }
    const std::shared_ptr<QVOSXPreferencesController>& osxPreferencesController() const { return m_osxPreferencesController; }
    const std::shared_ptr<QVLoginAnimator>& loginAnimator() const { return m_loginAnimator; }
    std::shared_ptr<QVLoginViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<QVLoginViewControllerDelegate>& delegate) { m_delegate = delegate; }
    Outlets& outlets() { return m_outlets; }

    // The Facebook sign-in is offered in the zooming edition only.
    virtual bool isAlternateLoginEnabled() const;
    void configureAlternateLoginFields();
    void startProgress();
    void stopProgress();

    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;

    void controlTextDidChange(const platform::ui::Notification& notification) override;
    void controlTextDidEndEditing(const platform::ui::Notification& notification) override;

private:
    void bindViewModel();
    void finishAppearance();
    void didLogIn();
    // While a sign-in runs, its window answers Escape ("cancelOperation:") by ending it.
    void setEscapeEndsSignIn(bool ends);

    std::shared_ptr<QVLoginViewModel> m_loginViewModel;
    std::shared_ptr<QVOSXPreferencesController> m_osxPreferencesController;
    std::shared_ptr<QVLoginAnimator> m_loginAnimator;
    std::weak_ptr<QVLoginViewControllerDelegate> m_delegate;
    Outlets m_outlets;
    platform::reactive::CompositeDisposable m_bindings;
    platform::reactive::SerialDisposable m_fullScreenExit;
    std::weak_ptr<platform::ui::Window> m_escapeWindow;
};

// Registers "QVLoginView" with the interface builders; done by the controller itself.
void QVRegisterLoginInterfaces();
