#pragma once

#include <app/accounts/ui/view_model.h>

#include <app/accounts/login_manager.h>
#include <app/migration/migration_manager_protocol.h>
#include <app/offline/style_manager_protocol.h>
#include <app/shell/url_opener.h>

#include <platform/reactive/command.h>
#include <platform/reactive/property.h>
#include <platform/reactive/scheduler.h>
#include <platform/reactive/subject.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

// The state of the sign-in form and the two ways of signing in (e-mail and password, and the
// system's Facebook account). A sign-in is reported as successful only after the workspace
// migration has run. Outputs change on whichever thread the sign-in reaches them (often the
// view model's background scheduler); screens move to the main thread themselves.
class QVLoginViewModel final : public QVViewModel, public std::enable_shared_from_this<QVLoginViewModel> {
public:
    using SignInCommand = platform::reactive::Command<platform::reactive::Unit, bool>;
    using PageCommand = platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>;

    // Hook points of the four report methods, which analytics observes.
    static constexpr const char* kDidLogInSuccessfulyHook = "QVLoginViewModel.didLogInSuccessfuly";
    static constexpr const char* kDidFailToLogInWithErrorHook = "QVLoginViewModel.didFailToLogInWithError";
    static constexpr const char* kDidLogInWithFacebookSuccessfulyHook = "QVLoginViewModel.didLogInWithFacebookSuccessfuly";
    static constexpr const char* kDidFailToLogInWithFacebookWithErrorHook = "QVLoginViewModel.didFailToLogInWithFacebookWithError";
    // Fired as each execution of the command starts, whoever runs it.
    static constexpr const char* kLoginCommandHook = "QVLoginViewModel.loginCommand";
    static constexpr const char* kFacebookLoginCommandHook = "QVLoginViewModel.facebookLoginCommand";
    static constexpr const char* kSignUpCommandHook = "QVLoginViewModel.signUpCommand";
    static constexpr const char* kPrivacyCommandHook = "QVLoginViewModel.privacyCommand";

    // Every collaborator is required ("aLoginManager", "aMigrationManager", "aURLOpener",
    // "aStyleManager").
    static std::shared_ptr<QVLoginViewModel> create(std::shared_ptr<QVLoginManager> loginManager,
        std::shared_ptr<QVMigrationManagerProtocol> migrationManager, std::shared_ptr<QVURLOpenerProtocol> urlOpener,
        std::shared_ptr<QVStyleManagerProtocol> styleManager);
    ~QVLoginViewModel() override;

    // The failure texts by number (the mapper's table) and the settings pane by error code.
    static const std::map<unsigned long, std::string>& failureMessageKeys();
    static std::optional<std::string> preferencePaneForErrorCode(long code);

    // Inputs.
    const platform::reactive::Property<std::optional<std::string>>& username() const { return m_username; }
    void setUsername(const std::optional<std::string>& username) { m_username.setValue(username); }
    const platform::reactive::Property<std::optional<std::string>>& password() const { return m_password; }
    void setPassword(const std::optional<std::string>& password) { m_password.setValue(password); }
    const platform::reactive::Property<bool>& isUsernameFieldDirty() const { return m_isUsernameFieldDirty; }
    void setIsUsernameFieldDirty(bool dirty) { m_isUsernameFieldDirty.setValue(dirty); }
    const platform::reactive::Property<bool>& isPasswordFieldDirty() const { return m_isPasswordFieldDirty; }
    void setIsPasswordFieldDirty(bool dirty) { m_isPasswordFieldDirty.setValue(dirty); }
    const platform::reactive::Property<std::uint64_t>& loginAttemptCount() const { return m_loginAttemptCount; }
    const platform::reactive::Property<bool>& isMigrationNeeded() const { return m_isMigrationNeeded; }
    const platform::reactive::Property<bool>& migrationInProgress() const { return m_migrationInProgress; }
    const platform::reactive::Property<float>& migrationProgress() const { return m_migrationProgress; }

    const std::shared_ptr<QVLoginManager>& loginManager() const { return m_loginManager; }
    const std::shared_ptr<QVMigrationManagerProtocol>& migrationManager() const { return m_migrationManager; }
    const std::shared_ptr<QVURLOpenerProtocol>& urlOpener() const { return m_urlOpener; }
    const std::shared_ptr<QVStyleManagerProtocol>& styleManager() const { return m_styleManager; }

    // Derived outputs.
    const platform::reactive::Property<bool>& isUsernameValid() const { return m_isUsernameValid; }
    const platform::reactive::Property<bool>& isPasswordValid() const { return m_isPasswordValid; }
    const platform::reactive::Property<bool>& isFormEnabled() const { return m_isFormEnabled; }
    const platform::reactive::Property<bool>& showsAlertForUsername() const { return m_showsAlertForUsername; }
    const platform::reactive::Property<bool>& showsAlertForPassword() const { return m_showsAlertForPassword; }
    const platform::reactive::Property<std::optional<std::string>>& failureMessage() const { return m_failureMessage; }
    // A settings pane, optionally followed by "#" and an anchor index.
    const platform::reactive::Property<std::optional<std::string>>& preferencePaneID() const { return m_preferencePaneID; }
    std::optional<QVUserAccount> userAccount() const;

    const std::shared_ptr<SignInCommand>& loginCommand() const { return m_loginCommand; }
    const std::shared_ptr<SignInCommand>& facebookLoginCommand() const { return m_facebookLoginCommand; }
    const std::shared_ptr<PageCommand>& signUpCommand() const { return m_signUpCommand; }
    const std::shared_ptr<PageCommand>& forgotPasswordCommand() const { return m_forgotPasswordCommand; }
    const std::shared_ptr<PageCommand>& privacyCommand() const { return m_privacyCommand; }

    // Ends the sign-in under way while the service has not yet sent the account (Escape on
    // the login screen): its request is cancelled, the form is enabled again and no failure
    // text shows, this attempt having failed at nothing. Once the account is in, the sign-in
    // goes on to its end. Without a sign-in under way it does nothing.
    void cancelLogIn();
    // Attempts 0, fields empty and clean, active.
    void reset();
    // Signs out; the outcome is not looked at.
    void logOut();
    platform::reactive::Signal<bool> migrateVO5UserContent();

    // Report points; they do nothing but fire their hooks.
    void didLogInSuccessfuly();
    void didFailToLogInWithError(const Error& error);
    void didLogInWithFacebookSuccessfuly();
    void didFailToLogInWithFacebookWithError(const Error& error);

private:
    QVLoginViewModel(std::shared_ptr<QVLoginManager> loginManager, std::shared_ptr<QVMigrationManagerProtocol> migrationManager,
        std::shared_ptr<QVURLOpenerProtocol> urlOpener, std::shared_ptr<QVStyleManagerProtocol> styleManager);
    void setUp();
    platform::reactive::Signal<bool> logInWithPassword();
    platform::reactive::Signal<bool> logInWithFacebook();
    std::shared_ptr<PageCommand> pageCommand(KevraWebPage page, const char* hookPoint);
    // The sign-in, ended by `cancelLogIn` until `accountArrived` is set.
    platform::reactive::Signal<bool> cancellable(platform::reactive::Signal<bool> signIn, std::shared_ptr<std::atomic<bool>> accountArrived);
    void updateFailureMessage();

    const std::shared_ptr<QVLoginManager> m_loginManager;
    const std::shared_ptr<QVMigrationManagerProtocol> m_migrationManager;
    const std::shared_ptr<QVURLOpenerProtocol> m_urlOpener;
    const std::shared_ptr<QVStyleManagerProtocol> m_styleManager;
    // Both sign-in flows continue here after the sign-in.
    const std::shared_ptr<platform::reactive::Scheduler> m_backgroundScheduler;

    platform::reactive::Property<std::optional<std::string>> m_username;
    platform::reactive::Property<std::optional<std::string>> m_password;
    platform::reactive::Property<bool> m_isUsernameFieldDirty { false };
    platform::reactive::Property<bool> m_isPasswordFieldDirty { false };
    platform::reactive::Property<std::uint64_t> m_loginAttemptCount { 0 };
    platform::reactive::Property<bool> m_isMigrationNeeded { false };
    platform::reactive::Property<bool> m_migrationInProgress { false };
    platform::reactive::Property<float> m_migrationProgress { 0.0f };

    platform::reactive::Property<bool> m_isUsernameValid { false };
    platform::reactive::Property<bool> m_isPasswordValid { false };
    platform::reactive::Property<bool> m_isFormValid { false };
    platform::reactive::Property<bool> m_isFormEnabled { true };
    platform::reactive::Property<bool> m_showsAlertForUsername { false };
    platform::reactive::Property<bool> m_showsAlertForPassword { false };
    platform::reactive::Property<std::optional<std::string>> m_failureMessage;
    platform::reactive::Property<std::optional<std::string>> m_preferencePaneID;

    std::shared_ptr<SignInCommand> m_loginCommand;
    std::shared_ptr<SignInCommand> m_facebookLoginCommand;
    std::shared_ptr<PageCommand> m_signUpCommand;
    std::shared_ptr<PageCommand> m_forgotPasswordCommand;
    std::shared_ptr<PageCommand> m_privacyCommand;
    const std::shared_ptr<platform::reactive::Subject<platform::reactive::Unit>> m_cancelRequests =
        platform::reactive::Subject<platform::reactive::Unit>::create();

    // The inputs of the failure text; changed from several threads.
    std::mutex m_failureLock;
    std::optional<std::string> m_latestFailureText;
    bool m_busy = false;
    platform::reactive::CompositeDisposable m_bindings;
};
