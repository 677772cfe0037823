/*
 * Drives the link client against a test service and checks both what it returns and what it sends.
 * Calls go through the routes to a desk object that the fixture also holds, so a test can look at
 * the stored links as well as at the recorded requests. The tests read each call's outcome as
 * values, an error or a completion, and check for a value or an error before using it.
 */
#include <app/sharing/kevra_link_service.h>

#include <platform/net/url_error.h>

#include <testing/foundation/service_fixture.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/service/kevra_link_routes.h>

#include "support/json_text.h"

using testing::service::KevraLinkDesk;

namespace {

// Only the kevra id and the revoked flag are set here; every other entry keeps the desk's default.
Json::Value link(const std::string& id, const std::string& kevra, bool revoked)
{
    auto json = KevraLinkDesk::defaultLink(id);
    json["kevra_oid"] = kevra;
    json["revoked"] = revoked;
    return json;
}

class KevraLinkServiceTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        // The desk has to exist before the routes are built from it. Both share one object, so
        // links put in after the service has started are still served.
        desk = std::make_shared<KevraLinkDesk>();
        startService({ testing::service::kevraLinkRoutes(desk) });
        // The path and query here must not reach the Referer header: expectWriteHeaders wants
        // scheme, host and port alone.
        client = QVKevraLinkService::create(session, *host, *URL::parse("https://www.kevra.test:8443/some/page?x=1"));
        desk->putLink(link("l1", "k1", false));
        desk->putLink(link("l2", "k1", true));
        desk->putLink(link("l3", "k1", false));
        desk->putLink(link("l4", "k2", false));
    }

    // Both helpers dereference the parse result unchecked, so pass only texts that form a valid
    // id.
    static QVID id(const std::string& text) { return *QVID::idWithString(text); }
    static QVKevraOID oid(const std::string& text) { return *QVKevraOID::oidWithString(text); }

    // Looks at the latest recorded request only, so call it right after the write it is meant to
    // check.
    void expectWriteHeaders(const char* what)
    {
        auto request = service->requests().back();
        EXPECT_EQ(request.header("Content-Type"), "application/json") << what;
        EXPECT_EQ(request.header("Referer"), "https://www.kevra.test:8443") << what;
    }

    std::shared_ptr<KevraLinkDesk> desk;
    std::shared_ptr<QVKevraLinkService> client;
};

TEST_F(KevraLinkServiceTest, ListsAndReadsLeaveRevokedLinksOut)
{
    auto listed = receive(client->getAllLinksForKevraWithOID(oid("k1")));
    ASSERT_EQ(listed.values.size(), 1u) << (listed.error ? listed.error->description() : "");
    std::vector<std::string> ids;
    for (const auto& l : listed.values[0])
        ids.emplace_back(l.linkID().stringValue());
    EXPECT_EQ(ids, (std::vector<std::string> { "l1", "l3" }));
    EXPECT_EQ(service->requests().back().query, "kevra_oid=k1");

    auto read = receive(client->getLinkWithID(id("l3")));
    ASSERT_EQ(read.values.size(), 1u);
    EXPECT_EQ(read.values[0].linkID().stringValue(), "l3");

    // The desk does hold l2, but it is revoked, and the read fails in the URL error domain. An id
    // that was never stored, l9 below, fails in the service's own domain instead, so callers can
    // tell the two apart.
    auto revoked = receive(client->getLinkWithID(id("l2")));
    ASSERT_TRUE(revoked.error);
    EXPECT_EQ(revoked.error->domain(), platform::net::kURLErrorDomain);
    EXPECT_EQ(revoked.error->code(), -1008);

    auto unknown = receive(client->getLinkWithID(id("l9")));
    ASSERT_TRUE(unknown.error);
    EXPECT_EQ(unknown.error->domain(), kQVServiceErrorDomain);
}

TEST_F(KevraLinkServiceTest, CreateAndUpdateSendJSONWithTheWebSiteAsReferer)
{
    auto created = receive(client->createNewLinkToKevraWithOID(oid("k2"), "Bob", parsedJSON(R"({"name": "Carol", "visible_on_analytics": false})")));
    ASSERT_EQ(created.values.size(), 1u) << (created.error ? created.error->description() : "");
    expectWriteHeaders("create");
    auto body = parsedJSON(service->requests().back().body);
    EXPECT_EQ(body["kevra_oid"].asString(), "k2");
    EXPECT_EQ(body["name"].asString(), "Carol") << "a property replaces the given name";
    EXPECT_EQ(created.values[0].inviteeName(), "Carol");
    EXPECT_FALSE(created.values[0].isVisibleOnAnalytics());

    auto plain = receive(client->createNewLinkToKevraWithOID(oid("k2"), "Bob", std::nullopt));
    ASSERT_EQ(plain.values.size(), 1u);
    // Comparing parsed values ignores key order and spacing but still fails on an extra entry, so
    // without properties exactly these two are sent.
    EXPECT_EQ(parsedJSON(service->requests().back().body), parsedJSON(R"({"kevra_oid": "k2", "name": "Bob"})"));

    auto updated = receive(client->updateLinkWithID(id("l1"), parsedJSON(R"({"revoked": true})")));
    ASSERT_EQ(updated.values.size(), 1u) << (updated.error ? updated.error->description() : "");
    expectWriteHeaders("update");
    EXPECT_EQ(service->requests().back().method, "PUT");
    EXPECT_TRUE(updated.values[0].isRevoked());
    EXPECT_TRUE((*desk->link("l1"))["revoked"].asBool());
}

TEST_F(KevraLinkServiceTest, DeletingALinkTheServiceNoLongerKnowsCompletes)
{
    // The first pass removes l1 and the second asks for a link that is already gone; both must
    // complete without an error.
    for (const char* which : { "l1", "l1" }) {
        auto deleted = receive(client->deleteLinkWithID(id(which)));
        // The message is evaluated only when the expectation fails, which is when an error exists
        // to be dereferenced.
        EXPECT_FALSE(deleted.error) << deleted.error->description();
        EXPECT_TRUE(deleted.completed);
        expectWriteHeaders("delete");
    }
    EXPECT_FALSE(desk->link("l1"));
    // SetUp stores no link with this id, yet the call must fail: accepting links that are already
    // gone does not hide other errors.
    auto refused = receive(client->deleteLinkWithID(id("locked1")));
    ASSERT_TRUE(refused.error) << "other failures pass on";
    EXPECT_EQ(refused.error->domain(), kQVServiceErrorDomain);
}

} // namespace
