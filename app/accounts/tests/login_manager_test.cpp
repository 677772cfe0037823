#include "accounts_fixture.h"

#include <app/accounts/login_manager.h>
#include <app/accounts/user_account_coder.h>

#include <platform/base/hooks.h>
#include <platform/keychain/keychain.h>
#include <platform/system/fake_account_store.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using platform::net::HTTPCookie;
using platform::reactive::Unit;
using testing::service::CannedAnswer;
using LoginRoute = testing::service::LoginDesk::Route;
namespace pf = platform::foundation;

namespace {

constexpr const char* kRenewalPath = "/api/v2/auth/optional/";
constexpr const char* kLicensePath = "/api/desktop/license/json/";
constexpr const char* kLoginPath = "/api/v2/auth/login/";

class LoginManagerTest : public LoginStackTest {
protected:
    void SetUp() override
    {
        startLoginService();
        keychain = QVKeychainManager::create(platform::keychain::fileKeychain(temp / "keychain.json"));
        loginService = QVLoginService::create(session, *host, *host);
        facebook = QVFacebookService::create(session, std::make_shared<platform::system::FakeAccountStore>(), *host,
            { "app", *URL::parse(service->baseURL()) });
    }
    // The manager on the main queue, so the test runs its queue with the virtual clock; it is
    // handed over once it has read the keychain.
    std::shared_ptr<QVLoginManager> makeManager(std::shared_ptr<platform::dispatch::Queue> queue = platform::dispatch::mainQueue())
    {
        auto manager = makeManagerOver(keychain, std::move(queue));
        EXPECT_TRUE(testing::support::runMainUntil([&] { return manager->hasRestoredAccount().value(); }));
        return manager;
    }
    std::shared_ptr<QVLoginManager> makeManagerOver(std::shared_ptr<QVKeychainManager> keychainManager,
        std::shared_ptr<platform::dispatch::Queue> queue = platform::dispatch::mainQueue())
    {
        return QVLoginManager::create(std::move(keychainManager), loginService, jar, facebook, std::make_shared<SilentConnectionManager>(), csrf,
            2700.0, *host, std::move(queue));
    }
    HTTPCookie cookie(std::string name, std::string value, double lifetime, bool domainCookie = true) const
    {
        HTTPCookie c;
        c.name = std::move(name);
        c.value = std::move(value);
        c.domain = "127.0.0.1";
        c.hostOnly = !domainCookie;
        c.expiresDate = clock->wallNow() + std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(lifetime));
        return c;
    }
    std::string authValueInJar() const
    {
        for (const auto& c : jar->cookies())
            if (c.name == "kevra-auth")
                return c.value;
        return {};
    }
    // The account request a new auth cookie starts fails without a word on the account: the
    // service's refusal of a cookie it does not know would empty the jar, at whatever moment its
    // answer comes while the test waits for the keychain's read.
    void holdTheAccountRefreshBack() { desk->enqueue(LoginRoute::license, CannedAnswer { 503, "{}" }); }
    int requestsTo(const std::string& path) const
    {
        int count = 0;
        for (const auto& request : service->requests())
            count += request.path == path;
        return count;
    }
    // Lets the requests under way answer and the manager's queue take their outcomes.
    void settle(const std::function<bool()>& until)
    {
        EXPECT_TRUE(testing::support::runMainUntil(until));
        advance(0);
    }

    std::shared_ptr<QVKeychainManager> keychain;
    std::shared_ptr<QVLoginService> loginService;
    std::shared_ptr<QVFacebookService> facebook;
};

struct AuthCookieCase {
    const char* name;
    const char* cookieName;
    const char* value;
    bool domainCookie;
    bool valid;
};

class AuthCookieTest : public LoginManagerTest, public ::testing::WithParamInterface<AuthCookieCase> {};

TEST_P(AuthCookieTest, OnlyTheServicesOwnUnexpiredAuthCookieCounts)
{
    const auto& c = GetParam();
    jar->setCookie(cookie(c.cookieName, c.value, 3600, c.domainCookie));
    holdTheAccountRefreshBack();
    auto manager = makeManager();
    EXPECT_EQ(manager->hasValidKevraAuth().value(), c.valid);
    EXPECT_EQ(manager->validKevraAuthCookie(jar->cookies(), clock->wallNow()).has_value(), c.valid);
    EXPECT_FALSE(manager->validKevraAuthCookie(jar->cookies(), clock->wallNow() + std::chrono::hours(2))) << "nor once it has expired";
}

INSTANTIATE_TEST_SUITE_P(LoginManager, AuthCookieTest,
    ::testing::Values(AuthCookieCase { "domain_cookie", "kevra-auth", "a1", true, true }, AuthCookieCase { "dash_value", "kevra-auth", "-", true, false },
        AuthCookieCase { "empty_value", "kevra-auth", "", true, false }, AuthCookieCase { "host_only", "kevra-auth", "a1", false, false },
        AuthCookieCase { "other_name", "kevra-aut", "a1", true, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginManagerTest, TheManagersOwnAuthCookieIsHostOnlyForADay)
{
    auto manager = makeManager();
    auto own = manager->kevraAuthCookieWithString("from-a-link");
    EXPECT_TRUE(own.hostOnly);
    EXPECT_TRUE(own.secure);
    EXPECT_EQ(own.domain, "127.0.0.1");
    EXPECT_EQ(*own.expiresDate - clock->wallNow(), std::chrono::seconds(86400));
    EXPECT_FALSE(manager->validKevraAuthCookie({ own }, clock->wallNow()));
}

TEST_F(LoginManagerTest, TheAuthFlagFallsAtExpiryAndTheRenewalFlagAtTheNextJarChange)
{
    jar->setCookie(cookie("kevra-auth", "a1", 100));
    jar->setCookie(cookie("auth-sessionid", "s1", 50, false));
    holdTheAccountRefreshBack();
    auto manager = makeManager();
    EXPECT_TRUE(manager->hasValidKevraAuth().value());
    EXPECT_TRUE(manager->hasValidReauthSession().value());
    advance(60);
    EXPECT_TRUE(manager->hasValidReauthSession().value()) << "it counts as of the last jar change";
    EXPECT_TRUE(manager->canReauthenticate());
    advance(50);
    EXPECT_FALSE(manager->hasValidKevraAuth().value()) << "expired without any change of the jar";
    jar->setCookie(cookie("unrelated", "x", 3600));
    advance(0);
    EXPECT_FALSE(manager->hasValidReauthSession().value());
    EXPECT_FALSE(manager->isAuthenticated().value());
}

TEST_F(LoginManagerTest, EveryJarChangeRestartsTheRenewalPeriod)
{
    std::atomic<int> failures = 0;
    auto hook = platform::base::hooks().after(QVLoginManager::kReauthenticationFailedWithErrorHook, [&](const auto&) { ++failures; });
    jar->setCookie(cookie("auth-sessionid", "unknown-to-the-service", 30 * 86400, false));
    auto manager = makeManager();
    advance(2000);
    jar->setCookie(cookie("unrelated", "x", 30 * 86400));
    advance(2600);
    EXPECT_EQ(requestsTo(kRenewalPath), 0) << "the period began again at the change";
    advance(100);
    settle([&] { return failures == 1; });
    EXPECT_EQ(requestsTo(kRenewalPath), 1);
    advance(2700);
    settle([&] { return failures == 2; });
    EXPECT_EQ(requestsTo(kRenewalPath), 2) << "once per period while nothing changes";
    platform::base::hooks().remove(hook);
}

TEST_F(LoginManagerTest, RenewalsInFlightAreShared)
{
    auto manager = makeManager();
    auto refused = waitFor(manager->reauthenticate());
    ASSERT_TRUE(refused.error);
    EXPECT_TRUE(refused.error->matches(QVLoginManagerErrorDomain, -1));
    EXPECT_EQ(requestsTo(kRenewalPath), 0) << "nothing is sent without a renewal cookie";

    ASSERT_TRUE(waitFor(loginService->logInWithUsernamePassword("ada@example.com", "s3cret")).completed);
    advance(0);
    ASSERT_TRUE(manager->canReauthenticate());
    auto first = manager->reauthenticate();
    auto second = manager->reauthenticate();
    EXPECT_TRUE(first == second);
    auto a = waitFor(first);
    auto b = waitFor(second);
    EXPECT_TRUE(a.completed && b.completed);
    EXPECT_EQ(requestsTo(kRenewalPath), 1);
    advance(0);
    EXPECT_TRUE(waitFor(manager->reauthenticate()).completed);
    EXPECT_EQ(requestsTo(kRenewalPath), 2) << "a call after the renewal ended starts another";
}

struct CredentialsCase {
    const char* name;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::string description;
};

class EmptyCredentialsTest : public LoginManagerTest, public ::testing::WithParamInterface<CredentialsCase> {};

TEST_P(EmptyCredentialsTest, FailsAtOnceAndSendsNothing)
{
    const auto& c = GetParam();
    auto manager = makeManager();
    auto outcome = waitFor(manager->logInWithUsernamePassword(c.username, c.password));
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->matches("QVLoginManager", 0));
    EXPECT_EQ(outcome.error->localizedDescription(), "Race condition during reauth! Empty credentials while trying to log in." + c.description);
    EXPECT_TRUE(service->requests().empty());
}

INSTANTIATE_TEST_SUITE_P(LoginManager, EmptyCredentialsTest,
    ::testing::Values(CredentialsCase { "both", std::nullopt, std::nullopt, " Supplied username is empty! Supplied password is empty!" },
        CredentialsCase { "password", "ada@example.com", std::nullopt, " Supplied password is empty!" },
        CredentialsCase { "username", std::nullopt, "s3cret", " Supplied username is empty!" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginManagerTest, SignInStoresTheAccountAndALaterLaunchRestoresIt)
{
    auto manager = makeManager();
    csrf->setCurrentCSRFToken("stale-token");
    auto outcome = waitFor(manager->logInWithUsernamePassword("ada@example.com", "s3cret"));
    ASSERT_EQ(outcome.values.size(), 1u) << (outcome.error ? outcome.error->description() : "");
    advance(0);
    for (const auto& request : service->requests()) {
        if (request.path == kLoginPath) {
            EXPECT_NE(request.header("X-Csrftoken"), "stale-token") << "each sign-in starts with a new CSRF token";
        }
    }
    EXPECT_EQ(manager->userAccount().value(), outcome.values[0]);
    EXPECT_EQ(manager->loginMethod().value(), QVLoginMethodEmailAndPassword);
    EXPECT_TRUE(manager->isAuthenticated().value());
    auto stored = keychain->objectForKeyedSubscript("accountDetails");
    ASSERT_TRUE(stored && stored->data());
    EXPECT_EQ(QVUserAccountCoder::decodeUserAccount(*stored->data()), outcome.values[0]);
    EXPECT_EQ(keychain->objectForKeyedSubscript("loginMethod"), pf::PropertyValue(1));
    for (const char* key : { "username", "password" })
        EXPECT_FALSE(keychain->objectForKeyedSubscript(key)) << "no credential is ever stored";

    settle([&] { return requestsTo(kLicensePath) >= 2; }); // the new auth cookie's own account refresh
    auto relaunched = makeManager();
    EXPECT_TRUE(relaunched->isAuthenticated().value()) << "from the keychain and the jar";
    EXPECT_EQ(relaunched->userAccount().value()->userID(), 4711);
    EXPECT_EQ(relaunched->loginMethod().value(), QVLoginMethodEmailAndPassword);
}

TEST_F(LoginManagerTest, ARenewalCookieAloneAuthenticatesAStoredAccount)
{
    auto account = QVUserAccount::modelWithDictionary({ { "userID", 5 }, { "email", "a@b.c" } });
    keychain->setObjectForKeyedSubscript(QVUserAccountCoder::encodeUserAccount(*account), "accountDetails");
    jar->setCookie(cookie("auth-sessionid", "s1", 3600, false));
    auto manager = makeManager();
    EXPECT_FALSE(manager->hasValidKevraAuth().value());
    EXPECT_TRUE(manager->isAuthenticated().value());
}

TEST_F(LoginManagerTest, AFailedAccountRequestLeavesTheStoredAccount)
{
    auto manager = makeManager();
    desk->enqueue(LoginRoute::license, CannedAnswer { 503, "{}" });
    desk->enqueue(LoginRoute::license, CannedAnswer { 503, "{}" });
    auto outcome = waitFor(manager->logInWithUsernamePassword("ada@example.com", "s3cret"));
    ASSERT_TRUE(outcome.error);
    settle([&] { return requestsTo(kLicensePath) == 2; });
    EXPECT_FALSE(manager->userAccount().value());
    EXPECT_FALSE(keychain->objectForKeyedSubscript("accountDetails"));
}

// The automatic refresh outlives a failed request: the next auth cookie still fetches the account.
TEST_F(LoginManagerTest, TheAccountRefreshSurvivesAFailedRequest)
{
    auto manager = makeManager();
    desk->enqueue(LoginRoute::license, CannedAnswer { 503, "{}" });
    ASSERT_TRUE(waitFor(loginService->logInWithUsernamePassword("ada@example.com", "s3cret")).completed);
    settle([&] { return requestsTo(kLicensePath) == 1; });
    EXPECT_FALSE(manager->userAccount().value());
    ASSERT_TRUE(waitFor(loginService->logInWithUsernamePassword("ada@example.com", "s3cret")).completed);
    advance(0);
    settle([&] { return manager->userAccount().value().has_value(); });
    EXPECT_EQ(manager->userAccount().value()->userID(), 4711);
    EXPECT_TRUE(manager->isAuthenticated().value());
}

TEST_F(LoginManagerTest, SignOutClearsTheKeychainTheMethodAndTheJar)
{
    auto manager = makeManager();
    ASSERT_EQ(waitFor(manager->logInWithUsernamePassword("ada@example.com", "s3cret")).values.size(), 1u);
    settle([&] { return requestsTo(kLicensePath) >= 2; });
    keychain->setObjectForKeyedSubscript("old-name", "username");
    keychain->setObjectForKeyedSubscript("old-secret", "password");
    EXPECT_TRUE(waitFor(manager->deauthenticate()).completed);
    advance(0);
    for (const char* key : { "username", "password", "accountDetails", "loginMethod" })
        EXPECT_FALSE(keychain->objectForKeyedSubscript(key)) << key;
    EXPECT_EQ(manager->loginMethod().value(), QVLoginMethodNone);
    EXPECT_FALSE(manager->userAccount().value());
    EXPECT_TRUE(jar->cookies().empty());
    EXPECT_FALSE(manager->hasValidKevraAuth().value() || manager->hasValidReauthSession().value() || manager->isAuthenticated().value());
}

// The file keychain, whose reads wait until the test lets them go on: a keyring that waits on
// the user's answer to its unlock prompt.
class HeldKeychain final : public platform::keychain::Keychain {
public:
    explicit HeldKeychain(std::filesystem::path file) : m_file(platform::keychain::fileKeychain(std::move(file))) {}
    Expected<void> set(const std::string& key, const std::string& value) override { return m_file->set(key, value); }
    Expected<void> remove(const std::string& key) override { return m_file->remove(key); }
    Expected<std::optional<std::string>> get(const std::string& key) override
    {
        std::unique_lock guard(m_lock);
        ++m_waiting;
        m_changed.notify_all();
        // Bounded, so that a manager that waits for the read fails the test instead of holding it.
        if (!m_changed.wait_for(guard, std::chrono::seconds(20), [&] { return m_released; }))
            m_gaveUp = m_released = true;
        guard.unlock();
        return m_file->get(key);
    }
    std::string backendName() const override { return "held"; }
    bool reading() const
    {
        std::lock_guard guard(m_lock);
        return m_waiting > 0;
    }
    // A read was let go because nobody released it.
    bool gaveUp() const
    {
        std::lock_guard guard(m_lock);
        return m_gaveUp;
    }
    void release()
    {
        std::lock_guard guard(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::shared_ptr<platform::keychain::Keychain> m_file;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_released = false;
    bool m_gaveUp = false;
};

struct PendingReadCase {
    const char* name;
    bool signsIn; // else signs out
};

void PrintTo(const PendingReadCase& c, std::ostream* out) { *out << c.name; }

class KeychainReadPendingTest : public LoginManagerTest, public ::testing::WithParamInterface<PendingReadCase> {};

// The keychain answers only after the user unlocks it: the manager is made at once (the login
// window shows meanwhile), a sign-in or sign-out goes through, and the keychain's older account
// that comes last does not undo it.
TEST_P(KeychainReadPendingTest, TheManagerDoesNotWaitForTheKeychainAndWhatTheUserDidWins)
{
    auto older = QVUserAccount::modelWithDictionary({ { "userID", 5 }, { "email", "old@example.com" } });
    keychain->setObjectForKeyedSubscript(QVUserAccountCoder::encodeUserAccount(*older), "accountDetails");
    keychain->setObjectForKeyedSubscript(std::int64_t(QVLoginMethodFacebook), "loginMethod");
    jar->setCookie(cookie("auth-sessionid", "s1", 3600, false));
    auto held = std::make_shared<HeldKeychain>(temp / "keychain.json");
    auto heldManager = QVKeychainManager::create(held);

    auto manager = makeManagerOver(heldManager);
    EXPECT_FALSE(held->gaveUp()) << "the manager was made only once the keychain answered";
    EXPECT_TRUE(testing::support::runMainUntil([&] { return held->reading(); }));
    EXPECT_FALSE(manager->hasRestoredAccount().value());
    EXPECT_FALSE(manager->isAuthenticated().value());

    if (GetParam().signsIn) {
        auto outcome = waitFor(manager->logInWithUsernamePassword("ada@example.com", "s3cret"));
        ASSERT_EQ(outcome.values.size(), 1u) << (outcome.error ? outcome.error->description() : "");
    } else {
        EXPECT_TRUE(waitFor(manager->deauthenticate()).completed);
    }
    advance(0);
    held->release();
    EXPECT_TRUE(testing::support::runMainUntil([&] { return manager->hasRestoredAccount().value(); }));
    advance(0);
    if (GetParam().signsIn) {
        ASSERT_TRUE(manager->userAccount().value());
        EXPECT_EQ(manager->userAccount().value()->userID(), 4711);
        EXPECT_EQ(manager->loginMethod().value(), QVLoginMethodEmailAndPassword);
    } else {
        EXPECT_FALSE(manager->userAccount().value());
        EXPECT_EQ(manager->loginMethod().value(), QVLoginMethodNone);
        EXPECT_FALSE(manager->isAuthenticated().value());
    }
}

INSTANTIATE_TEST_SUITE_P(LoginManager, KeychainReadPendingTest,
    ::testing::Values(PendingReadCase { "SignInMeanwhile", true }, PendingReadCase { "SignOutMeanwhile", false }),
    [](const auto& info) { return std::string(info.param.name); });

class LateRenewalTest : public LoginManagerTest {
protected:
    void SetUp() override
    {
        heldRenewal = std::make_shared<HeldRenewal>();
        LoginManagerTest::SetUp();
    }
};

// The 2,700-second renewal is under way when the user signs out; its answer, with fresh
// session cookies, lands afterwards and must not sign anyone back in.
TEST_F(LateRenewalTest, ARenewalAnsweredAfterSignOutSignsNobodyBackIn)
{
    auto manager = makeManager();
    ASSERT_EQ(waitFor(manager->logInWithUsernamePassword("ada@example.com", "s3cret")).values.size(), 1u);
    settle([&] { return requestsTo(kLicensePath) >= 2; });
    heldRenewal->setCookies(setCookieHeadersOfJar());
    auto accountRequests = requestsTo(kLicensePath);

    advance(2700);
    ASSERT_TRUE(testing::support::runMainUntil([&] { return heldRenewal->arrived(); }));
    EXPECT_TRUE(waitFor(manager->deauthenticate()).completed);
    advance(0);
    heldRenewal->release();
    EXPECT_TRUE(testing::support::runMainUntil([&] { return httpManager->tasks().empty(); }));
    advance(0);

    EXPECT_FALSE(jarHolds("kevra-auth"));
    EXPECT_FALSE(jarHolds("auth-sessionid"));
    EXPECT_EQ(requestsTo(kLicensePath), accountRequests) << "no account request for the ended session";
    EXPECT_FALSE(manager->userAccount().value());
    EXPECT_FALSE(keychain->objectForKeyedSubscript("accountDetails"));
    EXPECT_FALSE(manager->isAuthenticated().value());
    advance(2700);
    EXPECT_EQ(requestsTo(kRenewalPath), 1) << "renewal does not start again";
}

TEST_F(LoginManagerTest, AnAuthCookieSignInStoresItsMethod)
{
    ASSERT_TRUE(waitFor(loginService->logInWithUsernamePassword("ada@example.com", "s3cret")).completed);
    auto auth = authValueInJar();
    jar->deleteCookies();
    auto manager = makeManager();
    auto outcome = waitFor(manager->logInWithKevraAuth(auth));
    ASSERT_EQ(outcome.values.size(), 1u);
    advance(0);
    EXPECT_EQ(manager->loginMethod().value(), QVLoginMethodKevraAuth);
    EXPECT_FALSE(manager->hasValidKevraAuth().value()) << "the manager's own cookie is host-only";
}

// Whatever thread causes a change (the main queue's request completions, the timers, the
// callers), the published state changes on the manager's queue only.
TEST_F(LoginManagerTest, StateChangesOnTheManagersQueueOnly)
{
    auto queue = platform::dispatch::SerialQueue::create("loginmanager.test");
    auto manager = makeManager(queue);
    std::atomic<int> changes = 0;
    std::atomic<int> elsewhere = 0;
    auto watch = [&](auto& property) {
        return property.changes().subscribe([&](const auto&) {
            ++changes;
            if (!queue->isCurrent())
                ++elsewhere;
        });
    };
    std::vector<platform::reactive::Disposable> watching { watch(manager->userAccount()), watch(manager->loginMethod()),
        watch(manager->hasValidKevraAuth()), watch(manager->hasValidReauthSession()), watch(manager->isAuthenticated()) };
    ASSERT_EQ(waitFor(manager->logInWithUsernamePassword("ada@example.com", "s3cret")).values.size(), 1u);
    EXPECT_TRUE(waitFor(manager->reauthenticate()).completed);
    EXPECT_TRUE(waitFor(manager->deauthenticate()).completed);
    EXPECT_TRUE(testing::support::runMainUntil([&] { return !manager->hasValidReauthSession().value(); }));
    queue->sync([] {});
    EXPECT_GT(changes.load(), 5);
    EXPECT_EQ(elsewhere.load(), 0);
    for (auto& d : watching)
        d.dispose();
}

} // namespace
