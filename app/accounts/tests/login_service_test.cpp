#include "accounts_fixture.h"

#include <app/accounts/login_service.h>

using testing::service::CannedAnswer;
using LoginRoute = testing::service::LoginDesk::Route;
using platform::reactive::Unit;

namespace {

class LoginServiceTest : public LoginStackTest {
protected:
    void SetUp() override
    {
        startLoginService();
        login = QVLoginService::create(session, *host, *host);
    }
    SignalOutcome<Unit> signIn(const std::string& username, const std::string& password)
    {
        return waitFor(login->logInWithUsernamePassword(username, password));
    }

    std::shared_ptr<QVLoginService> login;
};

TEST_F(LoginServiceTest, SignInSetsTheSessionCookiesAndSendsNothing)
{
    auto outcome = signIn("ada@example.com", "s3cret");
    EXPECT_TRUE(outcome.completed);
    EXPECT_TRUE(outcome.values.empty());
    EXPECT_TRUE(jarHolds("kevra-auth") && jarHolds("auth-sessionid"));
    for (const auto& cookie : jar->cookies()) {
        if (cookie.name == "kevra-auth") {
            EXPECT_EQ(QVCookieStorage::domainKey(cookie), ".127.0.0.1") << "the service's auth cookie is a domain cookie";
        }
    }

    auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "password=s3cret&username=ada%40example.com");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_FALSE(requests[0].header("X-Csrftoken").empty());
}

TEST_F(LoginServiceTest, SignInSendsNoSessionCookies)
{
    ASSERT_TRUE(signIn("ada@example.com", "s3cret").completed);
    service->clearRequests();
    ASSERT_TRUE(signIn("ada@example.com", "s3cret").completed);
    EXPECT_EQ(service->requests().at(0).header("Cookie").find("auth-sessionid"), std::string::npos);
}

// Answers nested one level past the JSON reader's limit: unreadable, never the end of the program.
const std::string kDeepArray(1001, '[');
std::string deepObject()
{
    std::string text;
    for (int i = 0; i < 1001; ++i)
        text += R"({"a":)";
    return text;
}

struct RefusalCase {
    const char* name;
    LoginRoute route;
    std::optional<CannedAnswer> answer; // none: the double's own answer
    std::string domain;
    long code;
    bool carriesResponse;
};

class SignInRefusalTest : public LoginServiceTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SignInRefusalTest, ReportsTheRefusal)
{
    const auto& c = GetParam();
    if (c.answer)
        desk->enqueue(c.route, *c.answer);
    platform::reactive::Signal<Unit> signal;
    switch (c.route) {
    case LoginRoute::login: signal = login->logInWithUsernamePassword("ada@example.com", "wrong"); break;
    case LoginRoute::loginToken: signal = login->logInWithLoginToken("unknown-token"); break;
    default: signal = login->renewSession(); break;
    }
    auto outcome = waitFor(signal);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), c.domain);
    EXPECT_EQ(outcome.error->code(), c.code);
    EXPECT_EQ(responseOf(*outcome.error).has_value(), c.carriesResponse);
    EXPECT_EQ(outcome.error->errorValue("error") != nullptr, !c.carriesResponse);
    EXPECT_FALSE(jarHolds("kevra-auth"));
}

INSTANTIATE_TEST_SUITE_P(LoginService, SignInRefusalTest,
    ::testing::Values(RefusalCase { "password_401", LoginRoute::login, std::nullopt, QVLoginServiceErrorDomain, -1, false },
        RefusalCase { "password_status", LoginRoute::login, CannedAnswer { 200, R"({"status":"FAILED"})" }, QVLoginServiceErrorDomain, -1, true },
        RefusalCase { "password_no_status", LoginRoute::login, CannedAnswer { 200, R"({"ok":true})" }, kQVServiceErrorDomain, -1, true },
        RefusalCase { "password_server_error", LoginRoute::login, CannedAnswer { 500, R"({})" }, kQVServiceErrorDomain, -3, false },
        RefusalCase { "token_401", LoginRoute::loginToken, std::nullopt, QVLoginServiceErrorDomain, -2, false },
        RefusalCase { "token_status", LoginRoute::loginToken, CannedAnswer { 200, R"({"status":"FAILED"})" }, QVLoginServiceErrorDomain, -2, true },
        RefusalCase { "renewal_401", LoginRoute::optional, std::nullopt, kQVServiceErrorDomain, -3, false },
        RefusalCase { "renewal_status", LoginRoute::optional, CannedAnswer { 200, R"({"status":"EXPIRED"})" }, QVLoginServiceErrorDomain, -1, true },
        RefusalCase { "password_too_deep", LoginRoute::login, CannedAnswer { 200, kDeepArray }, kQVServiceErrorDomain, -1, false },
        RefusalCase { "token_too_deep", LoginRoute::loginToken, CannedAnswer { 200, deepObject() }, kQVServiceErrorDomain, -1, false },
        RefusalCase { "renewal_too_deep", LoginRoute::optional, CannedAnswer { 200, kDeepArray }, kQVServiceErrorDomain, -1, false },
        // One level less is read: an array, so no status, with the answer kept.
        RefusalCase { "password_deepest_read", LoginRoute::login, CannedAnswer { 200, std::string(1000, '[') + std::string(1000, ']') },
            kQVServiceErrorDomain, -1, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginServiceTest, RenewalAndTokenSignInStartSessions)
{
    desk->addLoginToken("one/two three", "ada@example.com");
    EXPECT_TRUE(waitFor(login->logInWithLoginToken("one/two three")).completed);
    ASSERT_EQ(desk->loginTokenTargets().size(), 1u);
    EXPECT_EQ(desk->loginTokenTargets()[0], "/api/v2/auth/login/one%2Ftwo%20three/") << "the token is one path segment";
    for (const char* moving : { ".", ".." }) {
        auto refused = waitFor(login->logInWithLoginToken(moving));
        ASSERT_TRUE(refused.error);
        EXPECT_TRUE(refused.error->matches(QVLoginServiceErrorDomain, -2));
    }
    EXPECT_EQ(desk->loginTokenTargets().size(), 1u) << "a token that would move the path is never sent";

    int before = desk->sessionsStarted();
    EXPECT_TRUE(waitFor(login->renewSession()).completed);
    EXPECT_EQ(desk->sessionsStarted(), before + 1);
    EXPECT_FALSE(service->requests().back().header("Cookie").empty()) << "renewal carries the session cookie";
}

TEST_F(LoginServiceTest, AccountKeepsTheWholeAnswer)
{
    ASSERT_TRUE(signIn("ada@example.com", "s3cret").completed);
    service->clearRequests();
    auto plain = waitFor(login->getAccountForCurrentUser());
    ASSERT_EQ(plain.values.size(), 1u);
    EXPECT_TRUE(plain.completed);
    const auto& account = plain.values[0];
    EXPECT_EQ(account.userID(), 4711);
    EXPECT_EQ(account.firstName(), "Ada");
    ASSERT_TRUE(account.rawValue().dictionary());
    EXPECT_EQ(account.rawValue().dictionary()->at("plan"), platform::foundation::PropertyValue("edu"));

    ASSERT_EQ(waitFor(login->refreshAccountForCurrentUser()).values.size(), 1u);
    auto requests = service->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].query, "");
    EXPECT_EQ(requests[1].query, "force_refresh=1");
}

struct AccountFailureCase {
    const char* name;
    CannedAnswer answer;
    std::string domain;
    long code;
    bool emptiesJar;
};

class AccountFailureTest : public LoginServiceTest, public ::testing::WithParamInterface<AccountFailureCase> {};

TEST_P(AccountFailureTest, AnAnswerThatNamesNoAccountEndsTheSession)
{
    const auto& c = GetParam();
    ASSERT_TRUE(signIn("ada@example.com", "s3cret").completed);
    desk->enqueue(LoginRoute::license, c.answer);
    auto outcome = waitFor(login->getAccountForCurrentUser());
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), c.domain);
    EXPECT_EQ(outcome.error->code(), c.code);
    EXPECT_EQ(jar->cookies().empty(), c.emptiesJar);
}

INSTANTIATE_TEST_SUITE_P(LoginService, AccountFailureTest,
    ::testing::Values(AccountFailureCase { "error_code", { 200, R"({"error_code":403,"user_id":1,"email":"a@b.c"})" }, kQVServiceErrorDomain, -1, true },
        AccountFailureCase { "no_email", { 200, R"({"user_id":1})" }, QVValidatorErrorDomain, -1, true },
        AccountFailureCase { "server_error", { 503, R"({})" }, kQVServiceErrorDomain, -3, false },
        AccountFailureCase { "too_deep_array", { 200, kDeepArray }, kQVServiceErrorDomain, -1, false },
        AccountFailureCase { "too_deep_object", { 200, deepObject() }, kQVServiceErrorDomain, -1, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginServiceTest, ATransportFailureLeavesTheJar)
{
    ASSERT_TRUE(signIn("ada@example.com", "s3cret").completed);
    auto cookies = jar->cookies();
    // Nothing listens on port 1: the connection is refused.
    auto unreachable = QVLoginService::create(session, *host, *QVHost::hostWithString("https://127.0.0.1:1"));
    auto outcome = waitFor(unreachable->getAccountForCurrentUser());
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), kQVServiceErrorDomain);
    EXPECT_TRUE(outcome.error->errorValue("error"));
    EXPECT_EQ(jar->cookies(), cookies);
}

} // namespace
