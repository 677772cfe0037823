#include <app/accounts/login_manager.h>

#include <app/accounts/user_account_coder.h>

#include <app/foundation/net/cookie_storage.h>
#include <app/foundation/diagnostics/diagnostic_log.h>

#include <platform/base/assert.h>
#include <platform/base/hooks.h>
#include <platform/base/log_sink.h>

#include <algorithm>

namespace pf = platform::foundation;
namespace pb = platform::base;
using platform::net::HTTPCookie;
using platform::reactive::Disposable;
using platform::reactive::Signal;
using platform::reactive::SubscriberPtr;
using platform::reactive::Unit;

namespace {

constexpr const char* kAccountDetailsKey = "accountDetails";
constexpr const char* kLoginMethodKey = "loginMethod";
// Written by earlier versions; only ever removed.
constexpr const char* kLegacyUsernameKey = "username";
constexpr const char* kLegacyPasswordKey = "password";
constexpr double kOwnAuthCookieLifetime = 86400;

void logVerbose(std::string_view message)
{
    platform::base::logMessage(pb::LogLevel::Debug, message);
}

std::string lowered(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::shared_ptr<QVLoginManager> QVLoginManager::create(std::shared_ptr<QVKeychainManager> keychainManager,
    std::shared_ptr<QVLoginServiceProtocol> loginService, std::shared_ptr<QVCookieStorageProtocol> cookieStorage,
    std::shared_ptr<QVFacebookService> facebookService, std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
    std::shared_ptr<QVCSRFTokenManager> csrfTokenManager, double reauthInterval, QVHost authServiceHost,
    std::shared_ptr<platform::dispatch::Queue> queue)
{
    KEVRA_ASSERT(keychainManager, "keychainManager");
    KEVRA_ASSERT(loginService, "loginService");
    KEVRA_ASSERT(cookieStorage, "cookieStorage");
    KEVRA_ASSERT(facebookService, "facebookService");
    KEVRA_ASSERT(connectionManager, "connectionManager");
    KEVRA_ASSERT(csrfTokenManager, "csrfTokenManager");
    KEVRA_ASSERT(reauthInterval >= 0.0f, "reauthInterval >= 0.0f");
    KEVRA_ASSERT(authServiceHost.url().host(), "authServiceHost");
    if (!queue)
        queue = platform::dispatch::SerialQueue::create("loginmanager.queue");
    std::shared_ptr<QVLoginManager> manager(new QVLoginManager(std::move(keychainManager), std::move(loginService), std::move(cookieStorage),
        std::move(facebookService), std::move(connectionManager), std::move(csrfTokenManager), reauthInterval, std::move(authServiceHost),
        std::move(queue)));
    manager->m_queue->sync([&] { manager->setUp(); });
    return manager;
}

QVLoginManager::QVLoginManager(std::shared_ptr<QVKeychainManager> keychainManager, std::shared_ptr<QVLoginServiceProtocol> loginService,
    std::shared_ptr<QVCookieStorageProtocol> cookieStorage, std::shared_ptr<QVFacebookService> facebookService,
    std::shared_ptr<QVConnectionManagerProtocol> connectionManager, std::shared_ptr<QVCSRFTokenManager> csrfTokenManager,
    double reauthInterval, QVHost authServiceHost, std::shared_ptr<platform::dispatch::Queue> queue)
    : m_keychainManager(std::move(keychainManager))
    , m_loginService(std::move(loginService))
    , m_cookieStorage(std::move(cookieStorage))
    , m_facebookService(std::move(facebookService))
    , m_connectionManager(std::move(connectionManager))
    , m_csrfTokenManager(std::move(csrfTokenManager))
    , m_reauthInterval(reauthInterval)
    , m_authServiceHost(std::move(authServiceHost))
    , m_authHostName(lowered(m_authServiceHost.url().host().value_or(std::string())))
    , m_queue(std::move(queue))
    , m_scheduler(platform::reactive::QueueScheduler::create(m_queue->label(), m_queue))
{
}

QVLoginManager::~QVLoginManager()
{
    m_cookiesObservation.dispose();
    m_authExpiry.dispose();
    m_accountRefresh.dispose();
    m_reauthTimer.dispose();
    m_renewal.dispose();
}

std::chrono::system_clock::time_point QVLoginManager::now() const
{
    return m_scheduler->clock()->wallNow();
}

// --- state, on the queue

void QVLoginManager::setUp()
{
    // The present list arrives at once, while setting up, and is taken here; every later
    // list goes through the queue in the order the jar changed.
    std::weak_ptr<QVLoginManager> weak = weak_from_this();
    m_settingUp = true;
    m_cookiesObservation = m_cookieStorage->cookiesSignal().subscribe([weak](const std::vector<HTTPCookie>& cookies) {
        auto self = weak.lock();
        if (!self)
            return;
        if (self->m_settingUp && self->m_queue->isCurrent()) {
            self->cookiesDidChange(cookies);
            return;
        }
        self->m_queue->async([weak, cookies] {
            if (auto self = weak.lock())
                self->cookiesDidChange(cookies);
        });
    });
    m_settingUp = false;
    updateIsAuthenticated();
    restoreFromKeychain();
}

// The keychain may wait on the user for minutes (a keyring's unlock prompt behind other
// windows): the manager is made on the main thread, whose windows must show meanwhile, and its
// queue must stay free for a sign-in.
void QVLoginManager::restoreFromKeychain()
{
    std::weak_ptr<QVLoginManager> weak = weak_from_this();
    platform::dispatch::globalQueue()->async([weak, keychain = m_keychainManager, changes = m_accountChanges] {
        std::optional<QVUserAccount> account;
        std::optional<unsigned> loginMethod;
        if (auto stored = keychain->objectForKeyedSubscript(kAccountDetailsKey); stored && stored->data())
            account = QVUserAccountCoder::decodeUserAccount(*stored->data());
        if (auto stored = keychain->objectForKeyedSubscript(kLoginMethodKey); stored && stored->integer())
            loginMethod = static_cast<unsigned>(*stored->integer());
        auto self = weak.lock();
        if (!self)
            return;
        self->m_queue->async([weak, account, loginMethod, changes] {
            if (auto self = weak.lock())
                self->accountRestored(account, loginMethod, changes);
        });
    });
}

void QVLoginManager::accountRestored(const std::optional<QVUserAccount>& account, std::optional<unsigned> loginMethod,
    std::uint64_t accountChanges)
{
    if (m_accountChanges == accountChanges) {
        if (account)
            setUserAccount(account);
        if (loginMethod)
            m_loginMethod.setValue(*loginMethod);
    }
    m_hasRestoredAccount.setValue(true);
    if (auto refreshed = std::exchange(m_refreshedWhileRestoring, std::nullopt))
        storeUserAccountAndLoginMethod(*refreshed, m_loginMethod.value());
}

void QVLoginManager::cookiesDidChange(const std::vector<HTTPCookie>& cookies)
{
    if (m_lastCookies && *m_lastCookies == cookies)
        return;
    m_lastCookies = cookies;

    auto moment = now();
    auto authCookie = validKevraAuthCookie(cookies, moment);
    if (!m_lastAuthCookie || *m_lastAuthCookie != authCookie) {
        m_lastAuthCookie = authCookie;
        authCookieDidChange(authCookie);
    }

    auto renewal = std::find_if(cookies.begin(), cookies.end(), [](const HTTPCookie& c) { return c.name == kQVReauthCookieName; });
    setHasValidReauthSession(renewal != cookies.end() && renewal->expiresDate && *renewal->expiresDate > moment);
}

void QVLoginManager::authCookieDidChange(const std::optional<HTTPCookie>& cookie)
{
    m_authExpiry.set(Disposable());
    if (!cookie) {
        dropAccountRefresh();
        setHasValidKevraAuth(false);
        return;
    }
    setHasValidKevraAuth(true);
    auto remaining = std::chrono::duration_cast<platform::dispatch::Duration>(*cookie->expiresDate - now());
    std::weak_ptr<QVLoginManager> weak = weak_from_this();
    m_authExpiry.set(m_scheduler->after(remaining, [weak] {
        if (auto self = weak.lock())
            self->setHasValidKevraAuth(false);
    }));
    refreshAccountForAuthCookie();
}

// An answer for a cookie that is gone must not store its account again (a sign-out would
// come undone when a refresh under way answered after it).
void QVLoginManager::dropAccountRefresh()
{
    ++m_refreshGeneration;
    m_accountRefresh.set(Disposable());
}

void QVLoginManager::refreshAccountForAuthCookie()
{
    // A newer cookie replaces the request under way; a failed request stores nothing and
    // leaves the refresh ready for the next cookie.
    auto generation = ++m_refreshGeneration;
    std::weak_ptr<QVLoginManager> weak = weak_from_this();
    m_accountRefresh.set(m_loginService->getAccountForCurrentUser().subscribe(
        [weak, generation](const QVUserAccount& account) {
            auto self = weak.lock();
            if (!self)
                return;
            self->m_queue->async([weak, generation, account] {
                auto self = weak.lock();
                if (!self || self->m_refreshGeneration != generation)
                    return;
                if (!self->m_hasRestoredAccount.value())
                    self->m_refreshedWhileRestoring = account;
                else
                    self->storeUserAccountAndLoginMethod(account, self->m_loginMethod.value());
            });
        },
        [](const Error& error) {
            logVerbose("The account request for a new auth cookie failed: " + error.domain() + " " + std::to_string(error.code()));
        }));
}

void QVLoginManager::setHasValidKevraAuth(bool valid)
{
    m_hasValidKevraAuth.setValue(valid);
    updateIsAuthenticated();
}

void QVLoginManager::setHasValidReauthSession(bool valid)
{
    m_hasValidReauthSession.setValue(valid);
    updateIsAuthenticated();
    // Set for every new cookie list, so every change of the jar restarts the period.
    if (!valid || m_reauthInterval <= 0) {
        m_reauthTimer.set(Disposable());
        return;
    }
    std::weak_ptr<QVLoginManager> weak = weak_from_this();
    m_reauthTimer.set(m_scheduler->every(platform::dispatch::seconds(m_reauthInterval), [weak] {
        if (auto self = weak.lock())
            self->reauthTimerDidFire();
    }));
}

void QVLoginManager::reauthTimerDidFire()
{
    logVerbose("Fire delayed reauthenticationSignal");
    if (canReauthenticate())
        forceReauthentication();
}

void QVLoginManager::setUserAccount(const std::optional<QVUserAccount>& account)
{
    m_userAccount.setValue(account);
    updateIsAuthenticated();
}

void QVLoginManager::updateIsAuthenticated()
{
    m_isAuthenticated.setValue(m_userAccount.value().has_value() && (m_hasValidKevraAuth.value() || m_hasValidReauthSession.value()));
}

void QVLoginManager::storeUserAccountAndLoginMethod(const QVUserAccount& account, unsigned loginMethod)
{
    ++m_accountChanges;
    setUserAccount(account);
    m_loginMethod.setValue(loginMethod);
    m_keychainManager->setObjectForKeyedSubscript(QVUserAccountCoder::encodeUserAccount(account), kAccountDetailsKey);
    m_keychainManager->setObjectForKeyedSubscript(std::int64_t(loginMethod), kLoginMethodKey);
}

// --- cookies

HTTPCookie QVLoginManager::kevraAuthCookieWithString(const std::string& value) const
{
    HTTPCookie cookie;
    cookie.name = kQVKevraAuthCookieName;
    cookie.value = value;
    cookie.domain = m_authHostName;
    cookie.hostOnly = true;
    cookie.path = "/";
    cookie.secure = true;
    cookie.expiresDate = now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(kOwnAuthCookieLifetime));
    return cookie;
}

std::optional<HTTPCookie> QVLoginManager::validKevraAuthCookie(const std::vector<HTTPCookie>& cookies,
    std::chrono::system_clock::time_point moment) const
{
    for (const auto& cookie : cookies) {
        if (cookie.name == kQVKevraAuthCookieName && QVCookieStorage::domainKey(cookie) == "." + m_authHostName && !cookie.value.empty()
            && cookie.value != "-" && cookie.expiresDate && *cookie.expiresDate > moment)
            return cookie;
    }
    return std::nullopt;
}

void QVLoginManager::putKevraAuthCookie(const std::string& value)
{
    m_cookieStorage->setCookie(kevraAuthCookieWithString(value));
    m_cookieStorage->save();
}

// --- operations

Signal<QVUserAccount> QVLoginManager::storeAndSend(const QVUserAccount& account, std::optional<unsigned> loginMethod,
    std::uint64_t sessionGeneration)
{
    std::weak_ptr<QVLoginManager> weak = weak_from_this();
    return Signal<QVUserAccount>::create([weak, account, loginMethod, sessionGeneration](const SubscriberPtr<QVUserAccount>& subscriber) {
        auto self = weak.lock();
        if (!self) {
            subscriber->sendCompleted();
            return Disposable();
        }
        self->m_queue->async([weak, subscriber, account, loginMethod, sessionGeneration] {
            auto self = weak.lock();
            // Checked on the queue that signs out, so a sign-out is either before or after this.
            if (self && self->m_sessionGeneration != sessionGeneration) {
                logVerbose("An account of a session that was signed out is not stored");
                subscriber->sendCompleted();
                return;
            }
            if (self)
                self->storeUserAccountAndLoginMethod(account, loginMethod.value_or(self->m_loginMethod.value()));
            subscriber->sendNext(account);
            subscriber->sendCompleted();
        });
        return Disposable();
    });
}

Signal<QVUserAccount> QVLoginManager::logInWithUsernamePassword(const std::optional<std::string>& username,
    const std::optional<std::string>& password)
{
    if (!username || !password) {
        std::string message = "Race condition during reauth! Empty credentials while trying to log in.";
        if (!username)
            message += " Supplied username is empty!";
        if (!password)
            message += " Supplied password is empty!";
        logError(message, { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate });
        return Signal<QVUserAccount>::error(
            Error(QVLoginManagerCredentialsErrorDomain, 0, { { platform::base::kLocalizedDescriptionKey, message } }));
    }
    return signInAndStoreAccount(
        [username = *username, password = *password](QVLoginManager& self) {
            return self.m_loginService->logInWithUsernamePassword(username, password);
        },
        QVLoginMethodEmailAndPassword);
}

Signal<QVUserAccount> QVLoginManager::logInWithFacebook()
{
    return signInAndStoreAccount([](QVLoginManager& self) { return self.m_facebookService->logIn().ignoreValues().mapReplace(Unit {}); },
        QVLoginMethodFacebook);
}

Signal<QVUserAccount> QVLoginManager::logInWithKevraAuth(const std::string& kevraAuthString)
{
    putKevraAuthCookie(kevraAuthString);
    return signInAndStoreAccount([](QVLoginManager&) { return Signal<Unit>::empty(); }, QVLoginMethodKevraAuth);
}

Signal<QVUserAccount> QVLoginManager::signInAndStoreAccount(std::function<Signal<Unit>(QVLoginManager&)> signIn, unsigned loginMethod)
{
    std::weak_ptr<QVLoginManager> weak = weak_from_this();
    return Signal<QVUserAccount>::defer([weak, signIn = std::move(signIn), loginMethod] {
        auto self = weak.lock();
        if (!self)
            return Signal<QVUserAccount>::empty();
        std::uint64_t generation = self->m_sessionGeneration;
        self->m_csrfTokenManager->refreshCSRFToken();
        return signIn(*self)
            .then([weak] {
                auto self = weak.lock();
                return self ? self->m_loginService->getAccountForCurrentUser() : Signal<QVUserAccount>::empty();
            })
            .flattenMap([weak, loginMethod, generation](const QVUserAccount& account) {
                auto self = weak.lock();
                return self ? self->storeAndSend(account, loginMethod, generation) : Signal<QVUserAccount>::empty();
            });
    });
}

Signal<Unit> QVLoginManager::authenticateWithKey(const std::string& authKey)
{
    std::weak_ptr<QVLoginManager> weak = weak_from_this();
    return Signal<Unit>::create([weak, authKey](const SubscriberPtr<Unit>& subscriber) {
        if (auto self = weak.lock())
            self->putKevraAuthCookie(authKey);
        subscriber->sendCompleted();
        return Disposable();
    });
}

bool QVLoginManager::canReauthenticate() const
{
    return m_hasValidReauthSession.value();
}

Signal<Unit> QVLoginManager::reauthenticate()
{
    std::lock_guard guard(m_reauthSignalLock);
    if (m_reauthenticationSignal)
        return *m_reauthenticationSignal;
    if (!canReauthenticate())
        return Signal<Unit>::error(Error(QVLoginManagerErrorDomain, -1));
    auto generation = ++m_reauthGeneration;
    std::weak_ptr<QVLoginManager> weak = weak_from_this();
    auto renewal = m_loginService->renewSession()
                       .finally([weak, generation] {
                           auto self = weak.lock();
                           if (!self)
                               return;
                           std::lock_guard guard(self->m_reauthSignalLock);
                           if (self->m_reauthGeneration == generation)
                               self->m_reauthenticationSignal.reset();
                       })
                       .replayLazily();
    m_reauthenticationSignal = renewal;
    return renewal;
}

void QVLoginManager::forceReauthentication()
{
    platform::base::HookScope hook(kForceReauthenticationHook);
    std::weak_ptr<QVLoginManager> weak = weak_from_this();
    std::uint64_t generation = m_sessionGeneration;
    // A renewal that ends after a sign-out reports nothing: its session is gone.
    m_renewal.set(reauthenticate().subscribe(nullptr,
        [weak, generation](const Error& error) {
            if (auto self = weak.lock(); self && self->m_sessionGeneration == generation)
                self->reauthenticationFailedWithError(error);
        },
        [weak, generation] {
            if (auto self = weak.lock(); self && self->m_sessionGeneration == generation)
                self->reauthenticationWasSuccessful();
        }));
}

void QVLoginManager::reauthenticationWasSuccessful()
{
    platform::base::HookScope hook(kReauthenticationWasSuccessfulHook);
    logVerbose("Reauthentication completed");
}

void QVLoginManager::reauthenticationFailedWithError(const Error& error)
{
    platform::base::HookScope hook(kReauthenticationFailedWithErrorHook, { error });
    platform::base::logMessage(pb::LogLevel::Error, "Reauthentication failed with error: " + error.description());
}

Signal<QVUserAccount> QVLoginManager::refreshUserAccount()
{
    std::weak_ptr<QVLoginManager> weak = weak_from_this();
    std::uint64_t generation = m_sessionGeneration;
    return m_loginService->refreshAccountForCurrentUser().flattenMap([weak, generation](const QVUserAccount& account) {
        auto self = weak.lock();
        return self ? self->storeAndSend(account, std::nullopt, generation) : Signal<QVUserAccount>::empty();
    });
}

Signal<Unit> QVLoginManager::deauthenticate()
{
    std::weak_ptr<QVLoginManager> weak = weak_from_this();
    return Signal<Unit>::create([weak](const SubscriberPtr<Unit>& subscriber) {
        auto self = weak.lock();
        if (!self) {
            subscriber->sendCompleted();
            return Disposable();
        }
        self->m_queue->async([weak, subscriber] {
            if (auto self = weak.lock()) {
                // Every request of the ended session is let go of; what any of them still
                // brings back is fenced off (the jar takes no cookies of theirs either).
                ++self->m_sessionGeneration;
                self->m_renewal.set(Disposable());
                {
                    std::lock_guard guard(self->m_reauthSignalLock);
                    self->m_reauthenticationSignal.reset();
                    ++self->m_reauthGeneration;
                }
                self->dropAccountRefresh();
                ++self->m_accountChanges;
                self->m_refreshedWhileRestoring.reset();
                for (const char* key : { kLegacyUsernameKey, kLegacyPasswordKey, kAccountDetailsKey, kLoginMethodKey })
                    self->m_keychainManager->removeObjectForKey(key);
                self->m_loginMethod.setValue(QVLoginMethodNone);
                self->setUserAccount(std::nullopt);
                self->m_cookieStorage->deleteCookies();
            }
            subscriber->sendCompleted();
        });
        return Disposable();
    });
}
