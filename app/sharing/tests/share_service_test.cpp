/*
 * Exercises the sharing client against a local HTTP service: reading the sharing information,
 * removing a collaborator and setting permissions. The fixture gives access to the last recorded
 * request and its form body, so a test can check what was sent as well as what came back. Three
 * kinds of failure are kept apart: an answer the client will not accept has code -1 in the
 * service's domain, a failed request has a mapped code with the cause attached, and a request the
 * session refuses to enqueue keeps its own error.
 */
#include <app/sharing/share_service.h>

#include <app/foundation/net/service_error_code_mapper.h>

#include <platform/foundation/errors.h>
#include <testing/foundation/service_fixture.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/service/sharing_routes.h>

#include <set>
#include <sstream>

using testing::service::CannedAnswer;
using testing::service::SharingDesk;

namespace {

class ShareServiceTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        desk = std::make_shared<SharingDesk>();
        startService({ testing::service::sharingRoutes(desk) });
        client = QVShareService::create(session, *host);
    }

    testing::service::RecordedRequest last() const
    {
        // A fatal assertion cannot be used in a function that returns a value. The test is
        // therefore marked as failed and an empty record is returned, since back() on an empty
        // list is undefined.
        auto requests = service->requests();
        EXPECT_FALSE(requests.empty());
        return requests.empty() ? testing::service::RecordedRequest {} : requests.back();
    }
    // The form body as sorted "key=value" pairs.
    std::set<std::string> form() const
    {
        // The set makes comparisons independent of the order of the fields. The values stay as
        // they were sent, percent escapes included.
        std::set<std::string> pairs;
        std::stringstream in(last().body);
        std::string pair;
        while (std::getline(in, pair, '&'))
            pairs.insert(pair);
        return pairs;
    }

    // The parsed id is dereferenced at once, so the text must be one that oidWithString accepts.
    QVKevraOID oid(const std::string& text) const { return *QVKevraOID::oidWithString(text); }

    std::shared_ptr<SharingDesk> desk;
    std::shared_ptr<QVShareService> client;
};

TEST_F(ShareServiceTest, SharingInformationIsAPlainGET)
{
    auto information = SharingDesk::sharingInformation();
    // The appended object is filled through index 0, which relies on the desk's default list of
    // editors being empty.
    information["editors"].append(Json::Value(Json::objectValue));
    information["editors"][0]["email"] = "e@x.com";
    information["editors"][0]["is_editor"] = true;
    desk->putSharingInformation("k1", information);
    auto got = receive(client->getSharingInformationForKevraWithOID(oid("k1")));
    ASSERT_EQ(got.values.size(), 1u) << (got.error ? got.error->description() : "");
    EXPECT_TRUE(got.completed);
    EXPECT_EQ(got.values[0].editors().at(0).role(), 2);
    EXPECT_EQ(got.values[0].privacy(), 3u);
    auto request = last();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/api/presentations/k1/sharing_info/");
    EXPECT_EQ(request.header("X-Csrftoken"), "");

    auto broken = SharingDesk::sharingInformation();
    // One missing field is enough for the whole answer to be refused. The error then keeps the
    // answer under "response".
    broken.removeMember("copyright");
    desk->putSharingInformation("k2", broken);
    auto refused = receive(client->getSharingInformationForKevraWithOID(oid("k2")));
    ASSERT_TRUE(refused.error);
    EXPECT_TRUE(refused.error->matches(kQVShareServiceErrorDomain, -1));
    EXPECT_TRUE(refused.error->userInfo().count("response"));
}

TEST_F(ShareServiceTest, AServerIdIsOnePathSegment)
{
    desk->putSharingInformation("a/b?c", SharingDesk::sharingInformation());
    auto got = receive(client->getSharingInformationForKevraWithOID(oid("a/b?c")));
    EXPECT_EQ(got.values.size(), 1u);
    // Sent raw, the "?" would have cut the path short and the desk would not know the kevra.
    EXPECT_EQ(last().path, "/api/presentations/a/b?c/sharing_info/");
    EXPECT_EQ(last().query, "");
    // Dots need no escaping in a URL, so ".." would still mean the parent directory after the id
    // has been escaped. The call ends with the invalid URL error, and the unchanged number of
    // requests shows that nothing was sent.
    auto count = service->requests().size();
    auto dots = receive(client->getSharingInformationForKevraWithOID(oid("..")));
    ASSERT_TRUE(dots.error);
    EXPECT_TRUE(dots.error->matches(platform::foundation::kURLErrorDomain, platform::foundation::kURLErrorInvalid));
    EXPECT_EQ(service->requests().size(), count);
}

TEST_F(ShareServiceTest, UnsubscribeSucceedsOnlyOnExactlyOK)
{
    // A negative user id is passed on with its sign, as "user=-42".
    auto removed = receive(client->removeCollaborator(-42, oid("k1")));
    ASSERT_EQ(removed.values, std::vector<bool> { true }) << (removed.error ? removed.error->description() : "");
    auto request = last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/presentations/share/unsubscribe/");
    EXPECT_NE(request.header("X-Csrftoken"), "");
    EXPECT_EQ(form(), (std::set<std::string> { "id=k1", "user=-42" }));

    // Status 200 is not enough for success. A different case or a trailing line break in the body
    // already counts as a refusal.
    for (const char* answer : { "ok", "OK\n", "" }) {
        desk->setAnswer("unsubscribe", CannedAnswer { 200, answer, "text/plain" });
        auto refused = receive(client->removeCollaborator(7, oid("k1")));
        ASSERT_TRUE(refused.error) << answer;
        EXPECT_TRUE(refused.error->matches(kQVShareServiceErrorDomain, -1)) << answer;
    }
}

TEST_F(ShareServiceTest, SetPermissionSendsTheListAndInvitesOnlyWhenAsked)
{
    // The two lowest bits of the flags travel as separate slots of "list": 1 gives "1,0", 2 gives
    // "0,2" and 3 gives "1,2". When no invitation is wanted, the "send_invitation" field is left
    // out and not sent as false.
    struct Case {
        unsigned long flags;
        bool invite;
        std::set<std::string> form;
    } cases[] = {
        { 1, false, { "id=k1", "list=1%2C0", "target_user_email=b%40x.com" } },
        { 2, true, { "id=k1", "list=0%2C2", "target_user_email=b%40x.com", "send_invitation=true" } },
        { 3, false, { "id=k1", "list=1%2C2", "target_user_email=b%40x.com" } },
    };
    for (const auto& c : cases) {
        auto result = receive(client->setPermissions(c.flags, "b@x.com", oid("k1"), c.invite));
        ASSERT_EQ(result.values.size(), 1u) << (result.error ? result.error->description() : "");
        EXPECT_EQ(result.values[0].collaborator()->email(), "b@x.com");
        EXPECT_EQ(last().path, "/api/presentations/setpermission/");
        EXPECT_NE(last().header("X-Csrftoken"), "");
        auto sent = form();
        // Commas and "@" may travel escaped or not.
        std::set<std::string> unescaped;
        // The pair is taken by value because elements of a set cannot be changed in place.
        for (auto pair : sent) {
            // Both spellings are brought to the escaped one: "list=1,0" becomes "list=1%2C0", and
            // a pair that was already escaped passes through unchanged. The inner loop ends
            // because the replacement does not contain the character it replaces.
            for (auto [from, to] : { std::pair<std::string, std::string> { ",", "%2C" }, { "@", "%40" } }) {
                for (auto at = pair.find(from); at != std::string::npos; at = pair.find(from))
                    pair.replace(at, 1, to);
            }
            unescaped.insert(pair);
        }
        EXPECT_EQ(unescaped, c.form) << c.flags;
    }
    // The body decides here, not the status: "success" is false, so the call fails although the
    // answer is a 200 and names the user.
    desk->setAnswer("setpermission", CannedAnswer { 200, R"({"success": false, "user": {"email": "b@x.com"}})" });
    auto refused = receive(client->setPermissions(1, "b@x.com", oid("k1"), false));
    ASSERT_TRUE(refused.error);
    EXPECT_TRUE(refused.error->matches(kQVShareServiceErrorDomain, -1));
    EXPECT_TRUE(refused.error->userInfo().count("response"));
}

TEST_F(ShareServiceTest, AFailedRequestCarriesTheMappedCodeAndItsError)
{
    desk->setAnswer("setpermission", CannedAnswer { 500, "{}" });
    auto failed = receive(client->setPermissions(1, "b@x.com", oid("k1"), false));
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->domain(), kQVShareServiceErrorDomain);
    auto underlying = failed.error->errorValue("error");
    ASSERT_TRUE(underlying);
    // The code comes from the wrapped error through the mapper. It must differ from -1, which
    // stands for an answer that arrived but was refused, so a caller can tell the two apart.
    EXPECT_EQ(failed.error->code(), QVServiceErrorCodeMapper::serviceErrorCodeForSystemErrorCode(underlying->code()));
    EXPECT_NE(failed.error->code(), -1);
}

// The seam of a session that will not take the request.
class RefusingSession final : public QVNetworkSessionProtocol {
public:
    std::vector<platform::net::HTTPCookie> httpCookies() const override { return {}; }
    // Refuses by returning false with the error filled in and does not keep the request. No answer
    // can follow, so the client has to report the failure from this return value.
    bool enqueueRequest(const std::shared_ptr<QVRequest>&, Error* error) override
    {
        *error = Error("QVNetworkSessionErrorDomain", -9);
        return false;
    }
    void cancelAllRequestsWithTag(const std::string&) override {}
    void cancelAllRequests() override {}
    void removeSessionCookies() override {}
};

TEST_F(ShareServiceTest, ARefusedEnqueueArrivesUnwrapped)
{
    // The error reaches the subscriber with the session's domain and code -9, not wrapped in the
    // share service's domain as a failed request is.
    auto refusing = QVShareService::create(std::make_shared<RefusingSession>(), *host);
    auto refused = receive(refusing->removeCollaborator(1, oid("k1")));
    ASSERT_TRUE(refused.error);
    EXPECT_TRUE(refused.error->matches("QVNetworkSessionErrorDomain", -9));
}

} // namespace
