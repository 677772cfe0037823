#include "accounts_fixture.h"

#include <app/accounts/facebook_service.h>

#include <platform/system/fake_account_store.h>

using testing::service::CannedAnswer;
using LoginRoute = testing::service::LoginDesk::Route;
namespace ps = platform::system;

namespace {

constexpr const char* kGraphPath = "/v2.8/me/";
constexpr const char* kLoginPath = "/api/desktop/login_facebook/json/";

struct FacebookCase {
    const char* name;
    std::vector<std::optional<std::string>> accountTokens; // the store's accounts, in order
    ps::FakeAccountStore::Access access = {};
    std::vector<ps::FakeAccountStore::Renewal> renewals = {};
    std::optional<CannedAnswer> graphAnswer = {};
    std::optional<long> failure = {}; // none: the sign-in succeeds
    int graphChecks = 0;
    int renewalCount = 0;
    std::string sentToken = {}; // what the service is given
};

ps::FakeAccountStore::Renewal renewedTo(std::string token)
{
    return { ps::CredentialRenewResult::Renewed, std::nullopt, std::move(token) };
}

class FacebookServiceTest : public LoginStackTest {
protected:
    void SetUp() override
    {
        startLoginService();
        desk->addFacebookToken("good-token", "ada@example.com");
        desk->addFacebookToken("renewed-token", "ada@example.com");
        desk->addFacebookTokenNeedingAssociation("twin-token");
        store = std::make_shared<ps::FakeAccountStore>();
        facebook = QVFacebookService::create(session, store, *host, { "app-1234", *URL::parse(service->baseURL()) });
    }
    std::vector<testing::service::RecordedRequest> requestsTo(const std::string& path) const
    {
        std::vector<testing::service::RecordedRequest> found;
        for (auto& request : service->requests())
            if (request.path == path)
                found.push_back(request);
        return found;
    }

    std::shared_ptr<ps::FakeAccountStore> store;
    std::shared_ptr<QVFacebookService> facebook;
};

class FacebookSignInTest : public FacebookServiceTest, public ::testing::WithParamInterface<FacebookCase> {};

TEST_P(FacebookSignInTest, SignsInWithTheSystemAccount)
{
    const auto& c = GetParam();
    std::vector<std::shared_ptr<ps::SystemAccount>> accounts;
    for (std::size_t i = 0; i < c.accountTokens.size(); ++i)
        accounts.push_back(std::make_shared<ps::SystemAccount>("account-" + std::to_string(i), ps::kAccountTypeFacebook,
            ps::AccountCredential { c.accountTokens[i] }));
    store->setAccounts(accounts);
    store->setAccess(c.access);
    for (const auto& renewal : c.renewals)
        store->enqueueRenewal(renewal);
    if (c.graphAnswer)
        desk->enqueue(LoginRoute::graphMe, *c.graphAnswer);

    auto outcome = waitFor(facebook->logIn());
    if (c.failure) {
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain(), QVFacebookServiceErrorDomain);
        EXPECT_EQ(outcome.error->code(), *c.failure);
    } else {
        ASSERT_FALSE(outcome.error) << outcome.error->description();
        EXPECT_EQ(outcome.values, std::vector<bool> { true });
        EXPECT_TRUE(jarHolds("kevra-auth"));
    }
    auto checks = requestsTo(kGraphPath);
    EXPECT_EQ(static_cast<int>(checks.size()), c.graphChecks);
    for (const auto& check : checks) {
        EXPECT_EQ(check.query.find("access_token"), std::string::npos) << "the token never goes into a URL";
        EXPECT_EQ(check.header("Authorization").rfind("Bearer ", 0), 0u);
    }
    EXPECT_EQ(store->renewals(), c.renewalCount);
    auto logins = requestsTo(kLoginPath);
    if (c.sentToken.empty()) {
        EXPECT_TRUE(logins.empty());
    } else {
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].body, "access_token=" + c.sentToken);
        EXPECT_FALSE(logins[0].header("X-Csrftoken").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(FacebookService, FacebookSignInTest,
    ::testing::Values(FacebookCase { .name = "no_account", .accountTokens = {}, .failure = -6 },
        FacebookCase { .name = "access_refused", .accountTokens = { "good-token" }, .access = { false, std::nullopt }, .failure = -1 },
        FacebookCase { .name = "store_no_account",
            .accountTokens = { "good-token" },
            .access = { false, Error(ps::kAccountStoreErrorDomain, 6) },
            .failure = -5 },
        FacebookCase { .name = "store_permission_denied",
            .accountTokens = { "good-token" },
            .access = { false, Error(ps::kAccountStoreErrorDomain, 7) },
            .failure = -7 },
        FacebookCase { .name = "last_of_two", .accountTokens = { "stale-token", "good-token" }, .graphChecks = 1, .sentToken = "good-token" },
        FacebookCase { .name = "no_token_renewed",
            .accountTokens = { std::nullopt },
            .renewals = { renewedTo("renewed-token") },
            .graphChecks = 1,
            .renewalCount = 1,
            .sentToken = "renewed-token" },
        FacebookCase { .name = "invalid_token_renewed",
            .accountTokens = { "stale-token" },
            .renewals = { renewedTo("renewed-token") },
            .graphChecks = 1,
            .renewalCount = 1,
            .sentToken = "renewed-token" },
        FacebookCase { .name = "renewal_rejected",
            .accountTokens = { "stale-token" },
            .renewals = { { ps::CredentialRenewResult::Rejected, std::nullopt, std::nullopt } },
            .failure = -2,
            .graphChecks = 1,
            .renewalCount = 1 },
        FacebookCase { .name = "graph_failure",
            .accountTokens = { "good-token" },
            .graphAnswer = CannedAnswer { 500, "{}" },
            .failure = -3,
            .graphChecks = 1 },
        FacebookCase { .name = "association_required", .accountTokens = { "twin-token" }, .failure = -4, .graphChecks = 1, .sentToken = "twin-token" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FacebookServiceTest, AsksTheStoreAtOnceWithTheApplicationsOptions)
{
    auto signal = facebook->requestAccessToken();
    EXPECT_EQ(store->accessRequests(), 1) << "before anyone subscribes";
    auto options = store->lastAccessOptions();
    ASSERT_TRUE(options);
    EXPECT_EQ(options->at(ps::kFacebookAppIdKey), platform::foundation::PropertyValue("app-1234"));
    EXPECT_EQ(options->at(ps::kFacebookPermissionsKey), platform::foundation::PropertyValue(platform::foundation::PropertyArray { "email" }));
    EXPECT_TRUE(waitFor(signal).error) << "no account: the outcome still reaches a late subscriber";
}

TEST_F(FacebookServiceTest, AServiceThatRefusesFailsWithItsAnswer)
{
    desk->enqueue(LoginRoute::facebookLogin, { 200, R"({"success":false})" });
    auto outcome = waitFor(facebook->facebookLoginToKevra("good-token"));
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->matches(QVFacebookServiceErrorDomain, -3));
    ASSERT_TRUE(responseOf(*outcome.error));
    EXPECT_FALSE((*responseOf(*outcome.error))["success"].asBool());
}

} // namespace
