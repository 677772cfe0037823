#include "support/network_window.h"
#include "support/service_call.h"
#include "support/services_fixture.h"

#include <app/editor/services/rest_meeting_service.h>

#include <app/foundation/services/token_service.h>

#include <testing/foundation/service_fixture.h>
#include <testing/service/theme_routes.h>

namespace {

using namespace services_test;
using testing::service::CannedAnswer;

const std::string kTokenPath = "/api/v1/token/OID1/meeting/token/";

class MeetingServiceTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        startService({ testing::service::coreRoutes(), testing::service::tokenRoutes(tokens), testing::service::themeRoutes(desk) });
        tokens->setTokenURLForPath(kTokenPath, service->baseURL() + "/api/meeting/collab-policy/");
        tokenManager = QVTokenManager::create(QVTokenService::create(session, *host), std::make_shared<NobodyAuthorizer>());
        meeting = QVRESTMeetingService::initWithTokenManager(tokenManager);
        window->openKevra = makeKevra("S1", { .oid = "OID1" });
        window->utils = QVHTTPRequestUtils::create(session);
        meeting->setContextDelegate(window);
    }
    ServiceOutcome post(const std::string& path, QVRESTStringDictionary headers = {})
    {
        return callService(*meeting, QVRequestMethodPOST, path, { QVRequestBodyPart(QVRequestBodyPart::Bytes, "{\"a\":1}") }, std::move(headers));
    }
    std::vector<testing::service::RecordedRequest> policyRequests() const
    {
        std::vector<testing::service::RecordedRequest> found;
        for (const auto& r : service->requests())
            if (r.path == "/api/meeting/collab-policy/")
                found.push_back(r);
        return found;
    }

    std::shared_ptr<testing::service::TokenDesk> tokens = std::make_shared<testing::service::TokenDesk>();
    std::shared_ptr<testing::service::ThemeDesk> desk = std::make_shared<testing::service::ThemeDesk>();
    std::shared_ptr<QVTokenManager> tokenManager;
    std::shared_ptr<QVRESTMeetingService> meeting;
    std::shared_ptr<NetworkWindow> window = std::make_shared<NetworkWindow>();
};

TEST_F(MeetingServiceTest, TheTokenRouteAnswersTheOpenKevrasTokenWhateverStorageIDItNames)
{
    auto outcome = post("api/v1/token/OTHER-9/meeting/token/");
    ASSERT_TRUE(outcome.response) << outcome.error->description();
    EXPECT_EQ(outcome.json()["url"].asString(), service->baseURL() + "/api/meeting/collab-policy/");
    EXPECT_EQ(outcome.json()["header"].asString(), "Bearer token-1");
    auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, kTokenPath);
}

TEST_F(MeetingServiceTest, WrongMethodsAndLowerCaseStorageIDsAreRefused)
{
    auto get = callService(*meeting, QVRequestMethodGET, "api/v1/token/S1/meeting/token/");
    ASSERT_TRUE(get.error);
    EXPECT_EQ(innermost(*get.error).code(), QVRESTServiceErrorMethodNotAllowed);
    auto policy = callService(*meeting, QVRequestMethodGET, "api/meeting/collab-policy/");
    ASSERT_TRUE(policy.error);
    EXPECT_EQ(innermost(*policy.error).code(), QVRESTServiceErrorMethodNotAllowed);
    auto lower = post("api/v1/token/s1/meeting/token/");
    ASSERT_TRUE(lower.error);
    EXPECT_EQ(lower.error->code(), QVRESTServiceErrorNoRoute);
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(MeetingServiceTest, ALocalOnlyKevraHasNoTokenAndNoPolicy)
{
    window->openKevra = makeKevra("LOCAL");
    auto token = post("api/v1/token/LOCAL/meeting/token/");
    ASSERT_TRUE(token.response);
    EXPECT_EQ(token.response->data(), "");
    EXPECT_EQ(token.response->statusCode(), 200);
    auto policy = post("api/meeting/collab-policy/");
    ASSERT_TRUE(policy.error);
    EXPECT_EQ(innermost(*policy.error).domain(), "");
    EXPECT_EQ(innermost(*policy.error).code(), -1);
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(MeetingServiceTest, ThePolicyGoesOutWithTheTokensAuthorisationEachTime)
{
    for (int call = 1; call <= 2; ++call) {
        auto outcome = post("api/meeting/collab-policy/v2", { { "authorization", "Bearer the-editors-own" } });
        ASSERT_TRUE(outcome.response) << outcome.error->description();
        EXPECT_EQ(outcome.response->data(), "{\"policy\":\"open\"}");
        EXPECT_FALSE(outcome.response->headers());
    }
    auto policies = policyRequests();
    ASSERT_EQ(policies.size(), 2u);
    EXPECT_EQ(policies[0].header("Authorization"), "Bearer token-1");
    EXPECT_EQ(policies[1].header("Authorization"), "Bearer token-2") << "a fresh token for each call";
    EXPECT_EQ(policies[0].query.find("urlScheme"), std::string::npos);
    for (const auto& [name, value] : policies[0].headers)
        EXPECT_NE(value, "Bearer the-editors-own") << name;
}

TEST_F(MeetingServiceTest, ADummyTokenAnswersEmptyWithoutAskingThePolicy)
{
    tokens->setAnswer(CannedAnswer { 200,
        "{\"url\":\"" + service->baseURL() + "/api/meeting/collab-policy/\",\"method\":\"POST\",\"header\":\"dummy\",\"status_code\":200}" });
    auto outcome = post("api/meeting/collab-policy/");
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->data(), "");
    EXPECT_TRUE(policyRequests().empty());
}

TEST_F(MeetingServiceTest, APolicyThatFailsOrCannotBeReachedFailsTheRequest)
{
    desk->setAnswer(CannedAnswer { 503, "{}" });
    EXPECT_TRUE(post("api/meeting/collab-policy/").error);
    // A policy that takes longer than the session waits: the pass-through's made-up 408.
    tokens->setTokenURLForPath(kTokenPath, service->baseURL() + "/slow/1500");
    auto quick = QVHTTPSessionManager::create(jar, csrf, 20, 0.3, "Kevra/1.0 test", { QVTrustedHosts({ service->baseURL() }), service->caFile().string() });
    window->utils = QVHTTPRequestUtils::create(QVNetworkSession::create(quick, jar, *URL::parse(service->baseURL())));
    std::optional<Error> failure;
    bool answered = false;
    QVRESTService::restServiceHandleRequest(*meeting, QVRequestMethodPOST, "api/meeting/collab-policy/", { { "urlScheme", "https://" } }, {}, {})
        .subscribe([&](const QVRESTResponse&) { answered = true; }, [&](const Error& e) { failure = e; });
    ASSERT_TRUE(testing::support::runMainUntil([&] { return !service->requests().empty() && service->requests().back().path == "/slow/1500"; }));
    advance(1.0);
    ASSERT_TRUE(testing::support::runMainUntil([&] { return failure || answered; }));
    ASSERT_TRUE(failure) << "not answered as an empty policy";
    auto status = innermost(*failure).integerValue("statusCode");
    ASSERT_TRUE(status) << failure->description();
    EXPECT_EQ(*status, 408);
}

} // namespace
