/*
 * Runs the coedit client against a local service double and checks both what the client returns
 * and what it sent. The fixture shares one desk between the test and the service's routes, so a
 * test can set answers while the service runs, then read the recorded requests. Tokens carry a
 * host, a base64 policy whose query names the oid, and a signature; the tests cover fetching them,
 * syncing with them and refusing bad ones. Host matching is also tested on its own, without a
 * service.
 */
#include <app/sharing/coedit_service.h>

#include <testing/foundation/service_fixture.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/service/coedit_routes.h>

#include <platform/foundation/base64.h>

#include <mutex>

#include "support/json_text.h"

using testing::service::CannedAnswer;
using testing::service::CoeditDesk;

namespace {

class CoeditServiceTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        // The order matters: the routes need the desk, and the port in domain is known only once
        // the service has started. The port is part of domain because host matching compares it
        // too.
        desk = std::make_shared<CoeditDesk>();
        startService({ testing::service::coeditRoutes(desk) });
        domain = *host->url().host() + ":" + std::to_string(service->port());
        client = QVCoeditService::create(session, *host, domain);
    }

    // Builds a token the client accepts if the query has a usable oid. The same query gives the
    // same policy, so a test can rebuild a token to compare.
    QVCoeditCollabToken token(const std::string& query) const
    {
        return { domain, platform::foundation::base64Encode(query), "sig" };
    }

    std::shared_ptr<CoeditDesk> desk;
    std::string domain;
    std::shared_ptr<QVCoeditService> client;
};

TEST_F(CoeditServiceTest, TokenIsReadFromThePolicyRouteAndIncompleteOnesFail)
{
    // The space in the identifier shows that it survives being put into a URL path.
    desk->putToken("k 1", parsedJSON(R"({"hostname": "sync.example.com", "policy": "cA==", "signature": "s"})"));
    auto got = receive(client->getCollabTokenForKevraWithOID("k 1"));
    ASSERT_EQ(got.values.size(), 1u) << (got.error ? got.error->description() : "");
    EXPECT_EQ(got.values[0].hostName, "sync.example.com");
    EXPECT_EQ(got.values[0].policy, "cA==");
    EXPECT_EQ(got.values[0].signature, "s");
    EXPECT_EQ(service->requests().back().path, "/api/v1/esr/collab-policy-auth/k 1"); // the double records decoded paths

    // The signature is left out, so a well-formed JSON answer still has to end in an error.
    desk->setAnswer("token", CannedAnswer { .body = R"({"hostname": "h", "policy": "p"})" });
    auto incomplete = receive(client->getCollabTokenForKevraWithOID("k 1"));
    ASSERT_TRUE(incomplete.error);
    EXPECT_EQ(incomplete.error->domain(), kQVServiceErrorDomain);
    EXPECT_EQ(incomplete.error->code(), -1);

    auto unknown = receive(client->getCollabTokenForKevraWithOID("nope"));
    ASSERT_TRUE(unknown.error);
    EXPECT_EQ(unknown.error->domain(), kQVServiceErrorDomain);
}

TEST_F(CoeditServiceTest, SyncPostsTheXMLToTheKevraNamedByThePolicy)
{
    struct Case {
        std::optional<std::string> syncInfo;
        Json::Value sent;
    };
    // Sync information with an ill-formed byte and an unpaired surrogate still goes as its object.
    for (const auto& [syncInfo, sent] : { Case { std::nullopt, Json::Value(Json::nullValue) }, Case { R"({"rev":3})", parsedJSON(R"({"rev":3})") },
             Case { "{\"rev\":4,\"by\":\"a\xff" "b\\ud800\"}", parsedJSON(R"({"rev":4,"by":"a\ufffdb\ufffd"})") } }) {
        service->clearRequests();
        std::mutex lock;
        std::vector<float> progress;
        // The oid sits between two other parameters, so 42 in the path and in the hash shows that
        // it was picked out by name. The callback locks because it may run on another thread.
        auto got = receive(client->syncKevraXML("<kevra/>", syncInfo, token("a=1&oid=42&b=2"), [&](float p) {
            std::lock_guard guard(lock);
            progress.push_back(p);
        }));
        ASSERT_EQ(got.values.size(), 1u) << (got.error ? got.error->description() : "");
        EXPECT_TRUE(got.values[0].success);
        EXPECT_EQ(got.values[0].xml, "<kevra/>");
        EXPECT_EQ(got.values[0].contentHash, "hash-42");
        EXPECT_EQ(got.values[0].syncInfo.has_value(), syncInfo.has_value());

        auto request = service->requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/v1/presentation/42/sync");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        auto body = parsedJSON(request.body);
        EXPECT_EQ(body["token"].asString(), token("a=1&oid=42&b=2").policy + " sig");
        EXPECT_EQ(body["kevraXml"].asString(), "<kevra/>");
        // This has to come before the lookup below: operator[] on a non-const Json::Value adds a
        // missing key as null, so an omitted syncInfo would pass as the expected null.
        ASSERT_TRUE(body.isMember("syncInfo"));
        EXPECT_EQ(body["syncInfo"], sent);

        std::lock_guard guard(lock);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), 0.0f);
        // Values above 0.5 count as download. The sequence 0, 0.5, 0.75, 0.4 fails at 0.4, while
        // exactly 0.5 is allowed at any point.
        bool downloading = false;
        for (float p : progress) {
            EXPECT_GE(p, 0.0f);
            EXPECT_LE(p, 1.0f);
            EXPECT_FALSE(downloading && p < 0.5f) << "upload progress after the download began";
            downloading = downloading || p > 0.5f;
        }
    }
}

TEST_F(CoeditServiceTest, UnusableTokensFailWithoutARequest)
{
    struct Case {
        const char* name;
        QVCoeditCollabToken token;
        int code;
    };
    // Each entry spoils one part and keeps the rest usable, so the expected code points to that
    // part. With "oid=.." the path /api/v1/presentation/../sync would resolve to /api/v1/sync.
    const Case cases[] = {
        { "no oid in the policy", token("a=1&b=2"), QVCoeditServiceErrorInvalidPolicy },
        { "empty oid", token("oid="), QVCoeditServiceErrorInvalidPolicy },
        { "oid that leaves its segment", token("oid=.."), QVCoeditServiceErrorInvalidPolicy },
        { "empty signature", { domain, platform::foundation::base64Encode("oid=1"), "" }, QVCoeditServiceErrorInvalidPolicy },
        { "empty policy", { domain, "", "sig" }, QVCoeditServiceErrorInvalidPolicy },
        { "foreign host", { "evil.example", platform::foundation::base64Encode("oid=1"), "sig" }, QVCoeditServiceErrorUntrustedHost },
        { "user information", { "evil.example@" + domain, platform::foundation::base64Encode("oid=1"), "sig" },
            QVCoeditServiceErrorUntrustedHost },
        { "a path after the host", { domain + "/x", platform::foundation::base64Encode("oid=1"), "sig" }, QVCoeditServiceErrorUntrustedHost },
        { "a query after the host", { domain + "?", platform::foundation::base64Encode("oid=1"), "sig" }, QVCoeditServiceErrorUntrustedHost },
    };
    for (const auto& c : cases) {
        auto got = receive(client->syncKevraXML("<kevra/>", std::nullopt, c.token, nullptr));
        ASSERT_TRUE(got.error) << c.name;
        EXPECT_EQ(got.error->domain(), kQVCoeditServiceErrorDomain) << c.name;
        EXPECT_EQ(got.error->code(), c.code) << c.name;
    }
    // Checked after the loop, so it covers every case: a refused token must be stopped before
    // anything is sent.
    EXPECT_TRUE(service->requests().empty());
}

TEST(CoeditHostTest, OnlyTheDomainAndItsSubdomainsAreAccepted)
{
    struct Case {
        const char* host;
        bool accepted;
    };
    // A plain suffix test is not enough. "evilkevra.com" ends in the domain but lacks the dot
    // before it, and "evil.net?.kevra.com" ends in ".kevra.com" although a URL parser would take
    // evil.net as the host. A leading or doubled dot leaves an empty label and is refused.
    const Case cases[] = {
        { "kevra.com", true },
        { "sync.kevra.com", true },
        { "a.sync.kevra.com", true },
        { "evilkevra.com", false },
        { "kevra.com.evil.net", false },
        { ".kevra.com", false },
        { "a..kevra.com", false },
        { "sync.kevra.com:8443", false },
        { "x@kevra.com", false },
        { "evil.net/kevra.com", false },
        { "evil.net?.kevra.com", false },
        { "evil.net#.kevra.com", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVCoeditService::isHostUnderDomain(c.host, "kevra.com"), c.accepted) << c.host;
    // A port is accepted when the domain carries the same one, which is how the fixture's domain
    // works; 9 against 8443 is refused.
    EXPECT_TRUE(QVCoeditService::isHostUnderDomain("127.0.0.1:8443", "127.0.0.1:8443"));
    EXPECT_FALSE(QVCoeditService::isHostUnderDomain("127.0.0.1:9", "127.0.0.1:8443"));
}

} // namespace
