#pragma once

#include <app/accounts/facebook_service.h>
#include <app/accounts/keychain_manager.h>
#include <app/accounts/login_service.h>

#include <app/foundation/services/connection_manager.h>
#include <app/foundation/net/cookie_storage_protocol.h>
#include <app/foundation/net/csrf_token_manager.h>
#include <app/foundation/environment/host.h>
#include <app/foundation/environment/login_manager_protocol.h>

#include <platform/dispatch/queue.h>
#include <platform/net/http_cookie.h>
#include <platform/reactive/disposable.h>
#include <platform/reactive/property.h>
#include <platform/reactive/scheduler.h>
#include <platform/reactive/signal.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

enum QVLoginMethod : unsigned {
    QVLoginMethodNone = 0,
    QVLoginMethodEmailAndPassword = 1,
    QVLoginMethodFacebook = 2,
    QVLoginMethodKevraAuth = 3,
};

inline constexpr const char* QVLoginManagerErrorDomain = "QVLoginManagerErrorDomain";
// The domain of a password sign-in refused for missing credentials (code 0).
inline constexpr const char* QVLoginManagerCredentialsErrorDomain = "QVLoginManager";

inline constexpr const char* kQVKevraAuthCookieName = "kevra-auth";
inline constexpr const char* kQVReauthCookieName = "auth-sessionid";

// The one authority on who is signed in. It signs in with a password, the system's
// social-network account or an auth cookie, renews the session on a timer and on demand,
// signs out, keeps the account and the way the user signed in in the keychain (never a
// password), and derives the session state from the cookie jar. Its published state
// changes only on its own queue ("loginmanager.queue" unless given); sign-in signals send
// their account from that queue once it is stored.
class QVLoginManager final : public QVLoginManagerProtocol, public std::enable_shared_from_this<QVLoginManager> {
public:
    // Hook points around the forced renewal and its two outcomes.
    static constexpr const char* kForceReauthenticationHook = "QVLoginManager.forceReauthentication";
    static constexpr const char* kReauthenticationWasSuccessfulHook = "QVLoginManager.reauthenticationWasSuccessful";
    static constexpr const char* kReauthenticationFailedWithErrorHook = "QVLoginManager.reauthenticationFailedWithError";

    // Evaluates the jar before it returns; the account and the login method are restored from
    // the keychain away from the caller's thread and the manager's queue (the keychain may wait
    // on the user: a keyring's unlock prompt), and taken on the queue unless a sign-in or a
    // sign-out came first; `hasRestoredAccount` turns true then.
    static std::shared_ptr<QVLoginManager> create(std::shared_ptr<QVKeychainManager> keychainManager,
        std::shared_ptr<QVLoginServiceProtocol> loginService, std::shared_ptr<QVCookieStorageProtocol> cookieStorage,
        std::shared_ptr<QVFacebookService> facebookService, std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
        std::shared_ptr<QVCSRFTokenManager> csrfTokenManager, double reauthInterval, QVHost authServiceHost,
        std::shared_ptr<platform::dispatch::Queue> queue = nullptr);
    ~QVLoginManager() override;

    // Fails at once, sending nothing, when either is missing ("QVLoginManager" 0).
    platform::reactive::Signal<QVUserAccount> logInWithUsernamePassword(const std::optional<std::string>& username,
        const std::optional<std::string>& password);
    platform::reactive::Signal<QVUserAccount> logInWithFacebook();
    // Puts the auth cookie made of `kevraAuthString` into the jar at once.
    platform::reactive::Signal<QVUserAccount> logInWithKevraAuth(const std::string& kevraAuthString);
    platform::reactive::Signal<platform::reactive::Unit> authenticateWithKey(const std::string& authKey);
    // Every caller while a renewal runs shares it; without a renewal cookie that counts it
    // fails at once ("QVLoginManagerErrorDomain" -1).
    platform::reactive::Signal<platform::reactive::Unit> reauthenticate();
    // Renews now and reports only through the two operations below.
    void forceReauthentication();
    void reauthenticationWasSuccessful();
    void reauthenticationFailedWithError(const Error& error);
    bool canReauthenticate() const;
    platform::reactive::Signal<QVUserAccount> refreshUserAccount();
    // Removes the keychain items, clears the account and the login method, empties the jar.
    platform::reactive::Signal<platform::reactive::Unit> deauthenticate();

    const platform::reactive::Property<std::optional<QVUserAccount>>& userAccount() const override { return m_userAccount; }
    const platform::reactive::Property<unsigned>& loginMethod() const override { return m_loginMethod; }
    const platform::reactive::Property<bool>& hasValidKevraAuth() const override { return m_hasValidKevraAuth; }
    const platform::reactive::Property<bool>& hasValidReauthSession() const override { return m_hasValidReauthSession; }
    const platform::reactive::Property<bool>& isAuthenticated() const override { return m_isAuthenticated; }
    // The keychain's account has been read (or could not be), and the published state says
    // what it holds; changes on the manager's queue.
    const platform::reactive::Property<bool>& hasRestoredAccount() const { return m_hasRestoredAccount; }

    // The auth cookie the manager makes itself: host-only, so it never counts as the
    // service's own until the service replaces it.
    platform::net::HTTPCookie kevraAuthCookieWithString(const std::string& value) const;
    // The jar's valid auth cookie: named "kevra-auth", for "." + the service's host, with a
    // value that is neither empty nor "-", not yet expired at `now`.
    std::optional<platform::net::HTTPCookie> validKevraAuthCookie(const std::vector<platform::net::HTTPCookie>& cookies,
        std::chrono::system_clock::time_point now) const;

private:
    QVLoginManager(std::shared_ptr<QVKeychainManager> keychainManager, std::shared_ptr<QVLoginServiceProtocol> loginService,
        std::shared_ptr<QVCookieStorageProtocol> cookieStorage, std::shared_ptr<QVFacebookService> facebookService,
        std::shared_ptr<QVConnectionManagerProtocol> connectionManager, std::shared_ptr<QVCSRFTokenManager> csrfTokenManager,
        double reauthInterval, QVHost authServiceHost, std::shared_ptr<platform::dispatch::Queue> queue);

    // The rest run on the manager's queue only.
    void setUp();
    void restoreFromKeychain();
    void accountRestored(const std::optional<QVUserAccount>& account, std::optional<unsigned> loginMethod, std::uint64_t accountChanges);
    void cookiesDidChange(const std::vector<platform::net::HTTPCookie>& cookies);
    void authCookieDidChange(const std::optional<platform::net::HTTPCookie>& cookie);
    void setHasValidKevraAuth(bool valid);
    void setHasValidReauthSession(bool valid);
    void setUserAccount(const std::optional<QVUserAccount>& account);
    void updateIsAuthenticated();
    void storeUserAccountAndLoginMethod(const QVUserAccount& account, unsigned loginMethod);
    void refreshAccountForAuthCookie();
    void dropAccountRefresh();
    void reauthTimerDidFire();

    // A new CSRF token, `signIn`, the account request, then the account stored with `loginMethod`.
    platform::reactive::Signal<QVUserAccount> signInAndStoreAccount(
        std::function<platform::reactive::Signal<platform::reactive::Unit>(QVLoginManager&)> signIn, unsigned loginMethod);
    // Stores the account on the queue, then sends it from there.
    // Stores nothing and sends no account when a sign-out came after `sessionGeneration`.
    platform::reactive::Signal<QVUserAccount> storeAndSend(const QVUserAccount& account, std::optional<unsigned> loginMethod,
        std::uint64_t sessionGeneration);
    std::chrono::system_clock::time_point now() const;
    void putKevraAuthCookie(const std::string& value);

    std::shared_ptr<QVKeychainManager> m_keychainManager;
    std::shared_ptr<QVLoginServiceProtocol> m_loginService;
    std::shared_ptr<QVCookieStorageProtocol> m_cookieStorage;
    std::shared_ptr<QVFacebookService> m_facebookService;
    std::shared_ptr<QVConnectionManagerProtocol> m_connectionManager;
    std::shared_ptr<QVCSRFTokenManager> m_csrfTokenManager;
    const double m_reauthInterval;
    const QVHost m_authServiceHost;
    const std::string m_authHostName;
    std::shared_ptr<platform::dispatch::Queue> m_queue;
    std::shared_ptr<platform::reactive::Scheduler> m_scheduler;

    platform::reactive::Property<std::optional<QVUserAccount>> m_userAccount;
    platform::reactive::Property<unsigned> m_loginMethod { QVLoginMethodNone };
    platform::reactive::Property<bool> m_hasValidKevraAuth { false };
    platform::reactive::Property<bool> m_hasValidReauthSession { false };
    platform::reactive::Property<bool> m_isAuthenticated { false };
    platform::reactive::Property<bool> m_hasRestoredAccount { false };

    std::atomic<bool> m_settingUp = false; // read by the jar's deliveries on any thread
    // Only on the queue.
    std::optional<std::vector<platform::net::HTTPCookie>> m_lastCookies;
    std::optional<std::optional<platform::net::HTTPCookie>> m_lastAuthCookie;
    platform::reactive::SerialDisposable m_authExpiry;
    platform::reactive::SerialDisposable m_accountRefresh;
    platform::reactive::SerialDisposable m_reauthTimer;
    platform::reactive::Disposable m_cookiesObservation;
    // Grows at each store of an account and each sign-out: the keychain's account, read
    // before, is older.
    std::uint64_t m_accountChanges = 0;
    // What the account refresh brought while the keychain was read: stored once it is, with the
    // login method kept there.
    std::optional<QVUserAccount> m_refreshedWhileRestoring;

    // Grows at each sign-out: what a request of an earlier session brings back is not stored.
    std::atomic<std::uint64_t> m_sessionGeneration = 0;
    platform::reactive::SerialDisposable m_renewal;
    std::mutex m_reauthSignalLock; // guards the two below
    std::optional<platform::reactive::Signal<platform::reactive::Unit>> m_reauthenticationSignal;
    std::uint64_t m_reauthGeneration = 0;
    std::uint64_t m_refreshGeneration = 0; // only on the queue
};
