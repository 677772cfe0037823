/*
 * Runs the presentation client against a service double and checks both sides of each call. The
 * fixture starts the service with routes over a desk that holds two kevras; a test calls the
 * client, collects the values or the error with receive, and then looks at the request the service
 * recorded and at what changed on the desk. A canned answer set on the desk stands in for its own,
 * which is how broken bodies and failing statuses are produced.
 */
#include <testing/foundation/signal_outcome.h>

#include <app/library/presentation_service.h>

#include <app/foundation/net/service_utils.h>
#include <app/foundation/values/json_writer.h>

#include <platform/foundation/errors.h>
#include <testing/foundation/log_capture.h>
#include <testing/foundation/service_fixture.h>
#include <testing/service/presentation_routes.h>

#include <algorithm>

using testing::service::CannedAnswer;
using testing::service::PresentationDesk;

namespace {

class PresentationServiceTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        // The desk comes first because the routes are built over it. The kevras can be put there
        // after the service has started, since routes and test share the one desk. Tests rely on
        // what is put: two entries, the second hidden and without a hash.
        desk = std::make_shared<PresentationDesk>();
        startService({ testing::service::presentationRoutes(desk) });
        client = QVPresentationService::create(session, *host, *host);
        desk->put({ .oid = "a1", .title = "First", .privacy = "public", .hash = "h1" });
        desk->put({ .oid = "b2", .title = "Second", .privacy = "hidden" });
    }

    testing::service::RecordedRequest last() const
    {
        // A failed EXPECT lets the function go on, and ASSERT can't be used where a value is
        // returned, so an empty record is given back instead of calling back() on an empty list.
        auto requests = service->requests();
        EXPECT_FALSE(requests.empty());
        return requests.empty() ? testing::service::RecordedRequest {} : requests.back();
    }
    static std::vector<std::string> keysOf(const std::string& body)
    {
        // JsonCpp gives member names in sorted order, so the expected lists are alphabetical
        // whatever order the client wrote the keys in. A body that is not JSON fails the test and
        // gives no keys.
        auto json = qv_JSONObjectWithData(body);
        EXPECT_TRUE(json.hasValue()) << body;
        return json ? json->getMemberNames() : std::vector<std::string> {};
    }
    static std::vector<std::string> sortedPairs(const std::string& query)
    {
        // Sorting makes the comparison independent of the order of the parameters; percent escapes
        // stay as they were sent. For "b=2&a=1" the first turn takes "b=2" and moves start to 4,
        // the second finds no further & and takes "a=1", and the result is a=1, b=2. An empty
        // query gives no pairs, and an & at the very end adds no empty one.
        std::vector<std::string> pairs;
        std::size_t start = 0;
        while (start < query.size()) {
            auto end = query.find('&', start);
            pairs.push_back(query.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    }

    // Shared with the routes, so a test sees here what its requests changed and can set the next
    // answer.
    std::shared_ptr<PresentationDesk> desk;
    std::shared_ptr<QVPresentationService> client;
};

TEST_F(PresentationServiceTest, TheListIsOneRequestWithItsFourParameters)
{
    auto list = receive(client->getRemoteKevraListWithSchemaVersion("0"));
    ASSERT_EQ(list.values.size(), 1u) << (list.error ? list.error->description() : "");
    EXPECT_EQ(list.values[0]->meta()->totalCount(), 2);
    ASSERT_EQ(list.values[0]->objects().size(), 2u);
    EXPECT_EQ(list.values[0]->objects()[1].privacy(), QVKevraPrivacyHidden);
    auto request = last();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/api/v4/presentation/");
    // The plus in the name mine+shared must arrive as %2B, since a bare plus in a query is
    // commonly read as a space.
    EXPECT_EQ(sortedPairs(request.query),
        (std::vector<std::string> { "include_user_permissions=true", "mine%2Bshared=true", "ordering=-modified_at", "schema_version=0" }));
    EXPECT_EQ(request.header("X-Csrftoken"), "");
    EXPECT_EQ(request.body, "");

    // A bare empty array is a valid answer: one result with a count of zero, not an error and not
    // a missing value.
    desk->setAnswer(CannedAnswer { 200, "[]" });
    auto empty = receive(client->getRemoteKevraListWithSchemaVersion("2"));
    ASSERT_EQ(empty.values.size(), 1u);
    EXPECT_EQ(empty.values[0]->meta()->totalCount(), 0);
    EXPECT_TRUE(empty.values[0]->objects().empty());

    desk->setAnswer(CannedAnswer { 200, R"([{"oid":"x","owner_id":1,"public":true,"copyright":0}])" });
    auto broken = receive(client->getRemoteKevraListWithSchemaVersion("0"));
    ASSERT_TRUE(broken.error) << "one entry without a privacy word fails the whole list";
    EXPECT_TRUE(broken.error->matches(kQVServiceErrorDomain, -1));
}

TEST_F(PresentationServiceTest, OneKevraAndItsShape)
{
    auto one = receive(client->getRemoteKevraWithOID("a1"));
    ASSERT_EQ(one.values.size(), 1u) << (one.error ? one.error->description() : "");
    EXPECT_EQ(one.values[0].oid(), "a1");
    EXPECT_EQ(one.values[0].title(), "First");

    // The record inside has what a single kevra needs, so it is the array around it that gets the
    // answer refused.
    desk->setAnswer(CannedAnswer { 200, R"([{"oid":"a1","owner_id":1,"privacy":"public","public":true,"copyright":0}])" });
    auto array = receive(client->getRemoteKevraWithOID("a1"));
    ASSERT_TRUE(array.error);
    EXPECT_TRUE(array.error->matches(kQVServiceErrorDomain, -1)) << array.error->description();
    // Without this the next request would not reach the desk's own answer for an oid it doesn't
    // hold, which is what the error -3 below comes from.
    desk->setAnswer(std::nullopt);

    auto missing = receive(client->getRemoteKevraWithOID("zz"));
    ASSERT_TRUE(missing.error);
    EXPECT_TRUE(missing.error->matches(kQVServiceErrorDomain, -3));
}

// JSON between systems is UTF-8, but an answer that is not still reads: each title's bytes that
// are no UTF-8, and each escape of an unpaired surrogate, read as U+FFFD (as a browser shows
// them), in the list and in the answer of one kevra; valid texts read as they were written.
TEST_F(PresentationServiceTest, EveryTitleOfAnAnswerReadsAsUTF8)
{
    // The three UTF-8 bytes of U+FFFD.
    const std::string r = "\xEF\xBF\xBD";
    // The cases sit at the edges of the repair. In "cut \xC3" the lead byte stands right before
    // the closing quote, which must not be taken as part of the character; in "caf\xE9 cr" the
    // space after the bad byte must survive. The last title is valid throughout: its surrogate
    // pair becomes one four-byte character, and the escaped backslash before udc80 leaves plain
    // text, not an escape.
    const struct {
        std::string written; // the title as the answer spells it, quotes and all
        std::string read;
    } titles[] = {
        { "\"Raw \xFF title\"", "Raw " + r + " title" },
        { "\"cut \xC3\"", "cut " + r },
        { "\"caf\xE9 cr\xE8me\"", "caf" + r + " cr" + r + "me" },
        { R"("sur \udc80 x")", "sur " + r + " x" },
        { R"("\ud83d and on")", r + " and on" },
        { "\"\xC3\xA9t\xC3\xA9 \\u00e9 \\ud83d\\ude00 \\\\udc80\"", "\xC3\xA9t\xC3\xA9 \xC3\xA9 \xF0\x9F\x98\x80 \\udc80" },
    };
    // The title is pasted in as spelled, quotes included, because a JSON writer could change the
    // very bytes and escapes under test.
    const auto record = [](const std::string& oid, const std::string& title) {
        return R"({"oid":")" + oid + R"(","title":)" + title + R"(,"owner_id":1,"privacy":"public","public":true,"copyright":0,"schema_version":"0"})";
    };
    std::string list = "[";
    for (std::size_t i = 0; i < std::size(titles); ++i)
        list += (i ? "," : "") + record("k" + std::to_string(i), titles[i].written);
    desk->setAnswer(CannedAnswer { 200, list + "]" });
    auto listed = receive(client->getRemoteKevraListWithSchemaVersion("0"));
    ASSERT_EQ(listed.values.size(), 1u) << (listed.error ? listed.error->description() : "");
    ASSERT_EQ(listed.values[0]->objects().size(), std::size(titles));
    for (std::size_t i = 0; i < std::size(titles); ++i) {
        EXPECT_EQ(listed.values[0]->objects()[i].title(), titles[i].read) << titles[i].written;

        // The same spelling goes through the answer for one kevra too, so that both calls are held
        // to the same reading.
        desk->setAnswer(CannedAnswer { 200, record("k" + std::to_string(i), titles[i].written) });
        auto one = receive(client->getRemoteKevraWithOID("k" + std::to_string(i)));
        ASSERT_EQ(one.values.size(), 1u) << (one.error ? one.error->description() : "");
        EXPECT_EQ(one.values[0].title(), titles[i].read) << titles[i].written;
    }
}

TEST_F(PresentationServiceTest, ServerIDsStayOneSegmentOfThePath)
{
    // Each oid holds a character that would change the meaning of the URL if sent raw: a slash
    // would start a new segment, ? the query and # the fragment. Escaped as %2F, %3F and %23 they
    // stay inside the one segment before the closing slash.
    struct Case {
        const char* oid;
        const char* target;
    } cases[] = {
        { "a/b", "/api/v4/presentation/a%2Fb/" },
        { "x?y#z", "/api/v4/presentation/x%3Fy%23z/" },
        { "../create", "/api/v4/presentation/..%2Fcreate/" },
    };
    for (const auto& c : cases) {
        // Counting before and after shows that exactly one request came of the call; its outcome
        // doesn't matter here, as the desk holds none of these oids.
        auto before = desk->targets().size();
        (void)receive(client->getRemoteKevraWithOID(c.oid));
        auto targets = desk->targets();
        ASSERT_EQ(targets.size(), before + 1) << c.oid;
        EXPECT_EQ(targets.back(), c.target) << c.oid;
    }
    // A segment of one or two dots has no character to escape and would be resolved away as a path
    // step, so the client has to refuse it with an invalid URL error before anything is sent.
    for (const char* oid : { "..", "." }) {
        // Counted on the whole service and not on the desk, so that a request to some other path
        // would show as well.
        auto before = service->requests().size();
        auto refused = receive(client->deleteKevraWithOID(oid));
        ASSERT_TRUE(refused.error) << oid;
        EXPECT_TRUE(refused.error->matches(platform::foundation::kURLErrorDomain, platform::foundation::kURLErrorInvalid));
        EXPECT_EQ(service->requests().size(), before) << "nothing is sent for " << oid;
    }
    EXPECT_EQ(desk->kevras().size(), 2u);
}

TEST_F(PresentationServiceTest, CreateSendsExactlyTheKeysItHas)
{
    // An empty description and an absent privacy are left out of the body, not sent as empty or
    // null. The schema version is sent although this call doesn't name one.
    auto bare = receive(client->createNewKevra("New", "", 42, std::nullopt));
    ASSERT_EQ(bare.values.size(), 1u) << (bare.error ? bare.error->description() : "");
    // The desk numbers the kevras it creates itself, and this is its first.
    EXPECT_EQ(bare.values[0].oid(), "k1");
    EXPECT_EQ(bare.values[0].ownerUserID(), 42);
    auto request = last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/v4/presentation/create/");
    EXPECT_EQ(keysOf(request.body), (std::vector<std::string> { "owner_id", "schema_version", "title" }));
    EXPECT_FALSE(request.header("X-Csrftoken").empty());
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "application/json");

    // The privacy goes in as a number and leaves as the service's word: 2 becomes "hidden".
    auto full = receive(client->createNewKevra("Full", "About", 42, 2u, "2"));
    ASSERT_EQ(full.values.size(), 1u);
    auto body = *qv_JSONObjectWithData(last().body);
    EXPECT_EQ(keysOf(last().body), (std::vector<std::string> { "description", "owner_id", "privacy", "schema_version", "title" }));
    EXPECT_EQ(body["privacy"].asString(), "hidden");
    EXPECT_EQ(body["schema_version"].asString(), "2");
    // The owner must travel as a JSON number, not as text.
    EXPECT_TRUE(body["owner_id"].isIntegral());

    (void)receive(client->createNewKevra("Local", "", 42, 4u));
    EXPECT_EQ(keysOf(last().body), (std::vector<std::string> { "owner_id", "schema_version", "title" })) << "a local privacy has no word";
}

// The token a create carries comes back with the kevra it made, in the create's answer and in
// the list: what finds a kevra whose create's answer was lost.
TEST_F(PresentationServiceTest, ACreationTokenIsSentAndReadBackWithTheKevra)
{
    // The schema version is spelled out here because the token is the argument after it.
    auto created = receive(client->createNewKevra("New", "", 42, std::nullopt, "0", std::string("token-1")));
    ASSERT_EQ(created.values.size(), 1u) << (created.error ? created.error->description() : "");
    EXPECT_EQ(keysOf(last().body), (std::vector<std::string> { "creation_token", "owner_id", "schema_version", "title" }));
    EXPECT_EQ(created.values[0].creationToken(), "token-1");
    auto list = receive(client->getRemoteKevraListWithSchemaVersion("0"));
    ASSERT_EQ(list.values.size(), 1u);
    // Keyed by oid, so the check doesn't depend on where in the list the new kevra stands.
    std::map<std::string, std::optional<std::string>> tokens;
    for (const auto& meta : list.values[0]->objects())
        tokens[*meta.oid()] = meta.creationToken();
    EXPECT_EQ(tokens[*created.values[0].oid()], "token-1");
    EXPECT_EQ(tokens["a1"], std::nullopt) << "a kevra made otherwise has none";
}

TEST_F(PresentationServiceTest, TitleAndDelete)
{
    auto renamed = receive(client->changeTitleOfKevraWithOIDToString("a1", "Renamed"));
    // Success is a single true; a failure would give an error and leave the values empty, so this
    // comparison covers both.
    EXPECT_EQ(renamed.values, std::vector<bool> { true });
    EXPECT_EQ(desk->kevra("a1")->title, "Renamed");
    EXPECT_EQ(last().method, "PUT");
    EXPECT_EQ(keysOf(last().body), std::vector<std::string> { "title" });
    EXPECT_FALSE(last().header("X-Csrftoken").empty());

    EXPECT_EQ(receive(client->deleteKevraWithOID("a1")).values, std::vector<bool> { true });
    EXPECT_FALSE(desk->kevra("a1"));
    EXPECT_EQ(last().method, "DELETE");
    // The first call has removed a1, so the desk no longer knows it. Counting that as success lets
    // a delete be repeated when its first answer was lost.
    EXPECT_EQ(receive(client->deleteKevraWithOID("a1")).values, std::vector<bool> { true }) << "404 counts as deleted";

    // b2 is still on the desk, so the failure comes from the canned status alone. The client
    // reports it in its own domain and keeps the cause and the response with it for the caller.
    desk->setAnswer(CannedAnswer { 500, "{}" });
    auto failed = receive(client->deleteKevraWithOID("b2"));
    ASSERT_TRUE(failed.error);
    EXPECT_TRUE(failed.error->matches(QVPresentationServiceErrorDomain, -3)) << failed.error->description();
    EXPECT_TRUE(failed.error->underlyingError());
    EXPECT_TRUE(failed.error->value(kQVServiceErrorUserInfoResponseKey));
}

TEST_F(PresentationServiceTest, ChecksumAnswersItsThreeOutcomes)
{
    // Known, unknown and gone all arrive as one value without an error: a checksum with the hash,
    // a checksum that says it is unknown, and an empty value. A caller has to test the value
    // before it reads the checksum.
    auto known = receive(client->getChecksumForKevraWithOID("a1"));
    ASSERT_EQ(known.values.size(), 1u) << (known.error ? known.error->description() : "");
    EXPECT_EQ(known.values[0]->checksum(), "h1");
    auto request = last();
    EXPECT_EQ(request.path, "/api/desktop/hash/json/");
    EXPECT_EQ(request.body, "oid=a1") << "a form body";
    EXPECT_EQ(request.header("Content-Type"), "application/json") << "under the header the service expects";

    auto unknown = receive(client->getChecksumForKevraWithOID("b2"));
    ASSERT_EQ(unknown.values.size(), 1u);
    EXPECT_TRUE(unknown.values[0]->isUnknown());

    auto gone = receive(client->getChecksumForKevraWithOID("zz"));
    ASSERT_EQ(gone.values.size(), 1u);
    EXPECT_FALSE(gone.values[0]) << "the server has no such kevra";

    // An answer of 200 without a hash is an error and not an unknown checksum, and a 503 is an
    // error and not a missing kevra; the codes -1 and -3 tell the two apart.
    desk->setAnswer(CannedAnswer { 200, "{}" });
    auto unreadable = receive(client->getChecksumForKevraWithOID("a1"));
    ASSERT_TRUE(unreadable.error);
    EXPECT_TRUE(unreadable.error->matches(QVPresentationServiceErrorDomain, -1));
    desk->setAnswer(CannedAnswer { 503, "{}" });
    auto failed = receive(client->getChecksumForKevraWithOID("a1"));
    ASSERT_TRUE(failed.error);
    EXPECT_TRUE(failed.error->matches(QVPresentationServiceErrorDomain, -3));
}

TEST_F(PresentationServiceTest, BothPrivacyCalls)
{
    // The number 3 is sent as the word private, in a form body where the oid goes under the key
    // id.
    EXPECT_EQ(receive(client->setPrivacyCopyrightForKevraWithOID(3, 0, "a1")).values, std::vector<bool> { true });
    auto request = last();
    EXPECT_EQ(request.path, "/api/presentations/privacy/");
    EXPECT_EQ(sortedPairs(request.body), (std::vector<std::string> { "copyright=0", "id=a1", "privacy=private" }));
    EXPECT_FALSE(request.header("X-Csrftoken").empty());
    EXPECT_EQ(desk->kevra("a1")->privacy, "private");

    EXPECT_EQ(receive(client->setBrioPrivacyForKevraWithOID(true, "b2")).values, std::vector<bool> { true });
    // last() gives a copy of the record, so it has to be fetched again after the second call.
    request = last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/v4/presentation/");
    // This call sends a JSON array even for one kevra, and true becomes the word public.
    EXPECT_EQ(request.body, R"([{"oid":"b2","privacy":"public"}])");
    EXPECT_EQ(request.header("Referer"), host->url().absoluteString());
    EXPECT_EQ(desk->kevra("b2")->privacy, "public");
}

} // namespace
