/*
 * Holds the state behind the login screen and runs its sign-ins. Username and password feed
 * validity flags, which decide when the password and Facebook commands may run. Either command
 * signs in through the login manager and then migrates the user's content on a background
 * scheduler; a cancel request can end it until the account arrives. The failure message is worked
 * out from three things: whether a command is busy, the number of attempts since the last reset
 * and the latest error text.
 */
#include <app/accounts/ui/login_view_model.h>

#include <app/foundation/environment/localizer.h>
#include <app/foundation/net/service_error_code_mapper.h>
#include <app/foundation/values/validator.h>
#include <app/shell/kind.h>

#include <platform/base/assert.h>
#include <platform/base/hooks.h>
#include <platform/foundation/bundle.h>
#include <platform/reactive/operators/combine.h>

#include <mutex>
#include <optional>

using platform::reactive::Signal;
using platform::reactive::Unit;

namespace {

// The texts are registered with the error-code mapper the first time the class is used.
void registerFailureMessages()
{
    // The messages are shared by the whole process, so they are looked up once, in the language in
    // use at that time. Without a main bundle they are registered as empty strings.
    static std::once_flag once;
    std::call_once(once, [] {
        std::map<unsigned long, std::string> messages;
        auto bundle = platform::foundation::Bundle::main();
        for (const auto& [number, key] : QVLoginViewModel::failureMessageKeys())
            messages[number] = bundle ? qv_localizedStringForKey(*bundle, key, "") : std::string();
        QVServiceErrorCodeMapper::setLocalizedMessages(messages);
    });
}

} // namespace

const std::map<unsigned long, std::string>& QVLoginViewModel::failureMessageKeys()
{
    static const std::map<unsigned long, std::string> keys {
        { 0, "loginView.failureLabel.text[error=unknownError]" },
        { 1, "loginView.failureLabel.text[error=invalidCredentials]" },
        { 2, "loginView.failureLabel.text[error=badResponse]" },
        { 3, "loginView.failureLabel.text[error=notConnected]" },
        { 4, "loginView.failureLabel.text[error=accessNotGranted]" },
        { 5, "loginView.failureLabel.text[error=tokenRenewalFailed]" },
        { 6, "loginView.failureLabel.text[error=facebookLoginToKevraFailed]" },
        { 7, "loginView.failureLabel.text[error=userAlreadyExistsAssociationRequired]" },
        { 8, "loginView.failureLabel.text[error=noFacebookAccount]" },
        { 9, "loginView.failureLabel.text[error=facebookAccountDisabled]" },
        { 10, "loginView.failureLabel.text[error=permissionDenied]" },
    };
    return keys;
}

// Gives the settings pane to open for an error code, or nothing for a code not listed: -5 and -6
// lead to the same pane, while 3 gives nullopt.
std::optional<std::string> QVLoginViewModel::preferencePaneForErrorCode(long code)
{
    static const std::map<long, std::string> panes {
        { -1, "com.apple.preference.security#0" },
        { -5, "com.apple.preferences.internetaccounts" },
        { -6, "com.apple.preferences.internetaccounts" },
    };
    auto it = panes.find(code);
    return it == panes.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::shared_ptr<QVLoginViewModel> QVLoginViewModel::create(std::shared_ptr<QVLoginManager> loginManager,
    std::shared_ptr<QVMigrationManagerProtocol> migrationManager, std::shared_ptr<QVURLOpenerProtocol> urlOpener,
    std::shared_ptr<QVStyleManagerProtocol> styleManager)
{
    KEVRA_ASSERT(loginManager, "aLoginManager");
    KEVRA_ASSERT(migrationManager, "aMigrationManager");
    KEVRA_ASSERT(urlOpener, "aURLOpener");
    KEVRA_ASSERT(styleManager, "aStyleManager");
    registerFailureMessages();
    std::shared_ptr<QVLoginViewModel> model(
        new QVLoginViewModel(std::move(loginManager), std::move(migrationManager), std::move(urlOpener), std::move(styleManager)));
    // setUp takes weak_from_this, which is empty until a shared_ptr owns the model, so it cannot
    // be done in the constructor.
    model->setUp();
    return model;
}

QVLoginViewModel::QVLoginViewModel(std::shared_ptr<QVLoginManager> loginManager, std::shared_ptr<QVMigrationManagerProtocol> migrationManager,
    std::shared_ptr<QVURLOpenerProtocol> urlOpener, std::shared_ptr<QVStyleManagerProtocol> styleManager)
    : m_loginManager(std::move(loginManager))
    , m_migrationManager(std::move(migrationManager))
    , m_urlOpener(std::move(urlOpener))
    , m_styleManager(std::move(styleManager))
    , m_backgroundScheduler(platform::reactive::Scheduler::serial("loginviewmodel.background"))
{
}

QVLoginViewModel::~QVLoginViewModel()
{
    m_bindings.dispose();
}

// Builds the derived properties first and the commands after them, since the commands take their
// enabled state from m_isFormValid. The handlers capture the model weakly, as it owns the commands
// and bindings that hold them.
void QVLoginViewModel::setUp()
{
    std::weak_ptr<QVLoginViewModel> weak = weak_from_this();

    m_isUsernameValid.bind(m_username.signal().map([](const std::optional<std::string>& name) {
        return QVValidator::validateUsername(name ? QVValidator::Value(*name) : std::nullopt);
    }));
    m_isPasswordValid.bind(m_password.signal().map([](const std::optional<std::string>& password) {
        return QVValidator::validatePassword(password ? QVValidator::Value(*password) : std::nullopt);
    }));
    m_isFormValid.bind(platform::reactive::combineLatest(m_isUsernameValid.signal(), m_isPasswordValid.signal())
                           .map([](const std::tuple<bool, bool>& valid) { return std::get<0>(valid) && std::get<1>(valid); }));
    // A field is marked when it has been left and is invalid: (dirty, valid) of (true, false)
    // gives true, while an untouched empty field, (false, false), gives false.
    auto alert = [](const std::tuple<bool, bool>& dirtyAndValid) { return std::get<0>(dirtyAndValid) && !std::get<1>(dirtyAndValid); };
    m_showsAlertForUsername.bind(platform::reactive::combineLatest(m_isUsernameFieldDirty.signal(), m_isUsernameValid.signal()).map(alert));
    m_showsAlertForPassword.bind(platform::reactive::combineLatest(m_isPasswordFieldDirty.signal(), m_isPasswordValid.signal()).map(alert));
    m_migrationProgress.bind(m_migrationManager->migrationProgress().signal());

    m_loginCommand = SignInCommand::create(m_isFormValid.signal(), [weak](const Unit&) {
        platform::base::HookScope hook(kLoginCommandHook);
        auto self = weak.lock();
        return self ? self->logInWithPassword() : Signal<bool>::empty();
    });
    // Offered only while the form is not filled in, and never beside a password sign-in.
    auto facebookEnabled = platform::reactive::combineLatest(m_isFormValid.signal(), m_loginCommand->executing())
                               .map([](const std::tuple<bool, bool>& state) { return !std::get<0>(state) && !std::get<1>(state); });
    // Each state is (form valid, password sign-in running): (false, false) enables the command,
    // while (true, false) and (false, true) disable it.
    m_facebookLoginCommand = SignInCommand::create(facebookEnabled, [weak](const Unit&) {
        platform::base::HookScope hook(kFacebookLoginCommandHook);
        auto self = weak.lock();
        return self ? self->logInWithFacebook() : Signal<bool>::empty();
    });

    // Busy follows whichever command changed last.
    auto busy = m_loginCommand->executing().merge(m_facebookLoginCommand->executing());
    m_bindings.add(busy.subscribe([weak](const bool& isBusy) {
        auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard guard(self->m_failureLock);
            // Stored before the form is enabled and the message worked out, because
            // updateFailureMessage reads this flag.
            self->m_busy = isBusy;
        }
        self->m_isFormEnabled.setValue(!isBusy);
        self->updateFailureMessage();
    }));
    // The text may arrive while the command still counts as busy. It is then just kept, and shown
    // by the update that follows when busy turns false.
    auto failureText = [weak](const Error& error) {
        auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard guard(self->m_failureLock);
            self->m_latestFailureText = QVServiceErrorCodeMapper::messageForErrorCodeInDomain(error.code(), error.domain());
        }
        self->updateFailureMessage();
    };
    m_bindings.add(m_loginCommand->errors().subscribe(failureText));
    m_bindings.add(m_facebookLoginCommand->errors().subscribe([weak, failureText](const Error& error) {
        // Just the Facebook sign-in offers a settings pane. A code without one sets nullopt, which
        // clears the pane of an earlier failure.
        if (auto self = weak.lock())
            self->m_preferencePaneID.setValue(preferencePaneForErrorCode(error.code()));
        failureText(error);
    }));
    // Lets a reset, which puts the count back to 0, take the shown message away.
    m_bindings.add(m_loginAttemptCount.changes().subscribe([weak](const std::uint64_t&) {
        if (auto self = weak.lock())
            self->updateFailureMessage();
    }));

    m_signUpCommand = pageCommand(kQVKevraWebPageSignUp, kSignUpCommandHook);
    m_forgotPasswordCommand = pageCommand(kQVKevraWebPageForgotPassword, nullptr);
    m_privacyCommand = pageCommand(kQVKevraWebPagePrivacyPolicy, kPrivacyCommandHook);
}

// Shows the latest error text when nothing runs and at least one attempt was made since the reset.
// Idle with count 1 shows it, while busy with count 1 or idle with count 0 gives none.
void QVLoginViewModel::updateFailureMessage()
{
    std::optional<std::string> message;
    {
        std::lock_guard guard(m_failureLock);
        if (!m_busy && m_loginAttemptCount.value() > 0)
            message = m_latestFailureText;
    }
    // Set after the lock is released, so that a subscriber that leads back into this model does
    // not wait on a lock its own thread holds. An unchanged message is not sent again.
    if (message != m_failureMessage.value())
        m_failureMessage.setValue(message);
}

// Makes a command that opens a web page and completes without a value. It captures the opener and
// not the model, so it works without the model. The hook name is kept as a bare pointer and must
// outlive the command; null means no hook.
std::shared_ptr<QVLoginViewModel::PageCommand> QVLoginViewModel::pageCommand(KevraWebPage page, const char* hookPoint)
{
    auto opener = m_urlOpener;
    return PageCommand::create([opener, page, hookPoint](const Unit&) {
        std::optional<platform::base::HookScope> hook;
        if (hookPoint)
            hook.emplace(hookPoint);
        opener->openKevraWebPage(page);
        return Signal<Unit>::empty();
    });
}

// Signs in, then migrates, and completes when the migration does. The bools passed on come from
// the migration. An error in either stage skips the success step and goes to doError.
Signal<bool> QVLoginViewModel::logInWithPassword()
{
    std::weak_ptr<QVLoginViewModel> weak = weak_from_this();
    m_loginAttemptCount.setValue(m_loginAttemptCount.value() + 1);
    auto accountArrived = std::make_shared<std::atomic<bool>>(false);
    auto signIn = m_loginManager->logInWithUsernamePassword(m_username.value(), m_password.value())
        .doNext([weak, accountArrived](const QVUserAccount&) {
            // Raised before anything else is done with the account: from here on a cancel request
            // is ignored, so the migration is not broken off halfway.
            accountArrived->store(true);
            auto self = weak.lock();
            if (!self)
                return;
            bool needed = self->m_migrationManager->isMigrationNeeded();
            self->m_isMigrationNeeded.setValue(needed);
            self->m_migrationInProgress.setValue(needed);
        })
        .deliverOn(m_backgroundScheduler)
        .then([weak] {
            auto self = weak.lock();
            return self ? self->migrateVO5UserContent() : Signal<bool>::empty();
        })
        .doCompleted([weak] {
            auto self = weak.lock();
            if (!self)
                return;
            self->didLogInSuccessfuly();
            // Refreshed in the background; the sign-in does not wait for it.
            if (qv_isClassic())
                self->m_styleManager->updateStyleInformationCommand()->execute(Unit {});
        })
        .doError([weak](const Error& error) {
            if (auto self = weak.lock())
                self->didFailToLogInWithError(error);
        })
        .finally([weak] {
            if (auto self = weak.lock())
                self->m_migrationInProgress.setValue(false);
        });
    return cancellable(std::move(signIn), std::move(accountArrived));
}

// Follows the same course as the password sign-in, but starts the migration from the account value
// and turns each result into true. The migration flags are not touched here, so the progress bar
// keeps its state.
Signal<bool> QVLoginViewModel::logInWithFacebook()
{
    std::weak_ptr<QVLoginViewModel> weak = weak_from_this();
    m_loginAttemptCount.setValue(m_loginAttemptCount.value() + 1);
    auto accountArrived = std::make_shared<std::atomic<bool>>(false);
    auto signIn = m_loginManager->logInWithFacebook()
        .doNext([accountArrived](const QVUserAccount&) { accountArrived->store(true); })
        .deliverOn(m_backgroundScheduler)
        .flattenMap([weak](const QVUserAccount&) {
            auto self = weak.lock();
            return self ? self->migrateVO5UserContent() : Signal<bool>::empty();
        })
        .map([](const bool&) { return true; })
        .doCompleted([weak] {
            if (auto self = weak.lock())
                self->didLogInWithFacebookSuccessfuly();
        })
        .doError([weak](const Error& error) {
            if (auto self = weak.lock())
                self->didFailToLogInWithFacebookWithError(error);
        });
    return cancellable(std::move(signIn), std::move(accountArrived));
}

// Wraps one attempt so that a cancel request ends it, as long as its account has not arrived. The
// flag belongs to that attempt alone, so an earlier success does not block a later cancel.
Signal<bool> QVLoginViewModel::cancellable(Signal<bool> signIn, std::shared_ptr<std::atomic<bool>> accountArrived)
{
    std::weak_ptr<QVLoginViewModel> weak = weak_from_this();
    // Ending the subscription cancels the request under way. The failure text of an earlier
    // attempt goes first: the form comes back with nothing shown.
    auto cancelled = m_cancelRequests->signal()
                         .filter([accountArrived](const Unit&) { return !accountArrived->load(); })
                         .doNext([weak](const Unit&) {
                             if (auto self = weak.lock()) {
                                 std::lock_guard guard(self->m_failureLock);
                                 self->m_latestFailureText.reset();
                             }
                         });
    // takeUntil stands outside the attempt's doCompleted and doError steps, so a cancelled sign-in
    // runs neither: it ends with no account, no error and no message.
    return signIn.takeUntil(std::move(cancelled));
}

// Just sends the request. The running attempt decides in cancellable whether to end or, with its
// account already there, to go on.
void QVLoginViewModel::cancelLogIn()
{
    m_cancelRequests->sendNext(Unit {});
}

std::optional<QVUserAccount> QVLoginViewModel::userAccount() const
{
    return m_loginManager->userAccount().value();
}

// Prepares the model for a fresh showing of the screen. The dirty flags are cleared along with the
// texts, or the emptied fields could show their warning icons at once.
void QVLoginViewModel::reset()
{
    m_loginAttemptCount.setValue(0);
    m_username.setValue(std::nullopt);
    m_password.setValue(std::nullopt);
    m_isUsernameFieldDirty.setValue(false);
    m_isPasswordFieldDirty.setValue(false);
    setActive(true);
}

void QVLoginViewModel::logOut()
{
    // Neither the result nor an error is handled here; whoever needs the outcome must watch the
    // login manager's account.
    m_loginManager->deauthenticate().subscribe();
}

Signal<bool> QVLoginViewModel::migrateVO5UserContent()
{
    return m_migrationManager->migrateUserContent();
}

// This and the three methods below have no effect on the model's state. Each opens a named hook
// scope at one outcome of a sign-in, and the two for failures pass the error along.
void QVLoginViewModel::didLogInSuccessfuly()
{
    platform::base::HookScope hook(kDidLogInSuccessfulyHook);
}

void QVLoginViewModel::didFailToLogInWithError(const Error& error)
{
    platform::base::HookScope hook(kDidFailToLogInWithErrorHook, { error });
}

void QVLoginViewModel::didLogInWithFacebookSuccessfuly()
{
    platform::base::HookScope hook(kDidLogInWithFacebookSuccessfulyHook);
}

void QVLoginViewModel::didFailToLogInWithFacebookWithError(const Error& error)
{
    platform::base::HookScope hook(kDidFailToLogInWithFacebookWithErrorHook, { error });
}
