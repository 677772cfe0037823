/*
 * Runs the participants client against a local HTTP service whose answers come from a shared desk
 * object, then checks both ends of the exchange. A test first loads the desk, then calls the
 * client through receive(), which waits for the signal to end, and finally looks at the delivered
 * map and at the request the service recorded. The cases cover joining ids into one query,
 * tolerating broken elements in an answer, and wrapping a failed request in the service's own
 * error domain.
 */
#include <app/sharing/participants_service.h>

#include <app/foundation/net/service_error_code_mapper.h>

#include <testing/foundation/log_capture.h>
#include <testing/foundation/service_fixture.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/service/sharing_routes.h>

#include <json/reader.h>

#include <set>
#include <sstream>

using testing::service::CannedAnswer;
using testing::service::SharingDesk;

namespace {

// The stream operator of JsonCpp throws on malformed text, so a slip in a literal stops the test
// instead of passing on as a null value.
Json::Value users(const std::string& text)
{
    Json::Value value;
    std::istringstream in(text);
    in >> value;
    return value;
}

class ParticipantsServiceTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        desk = std::make_shared<SharingDesk>();
        startService({ testing::service::sharingRoutes(desk) });
        client = QVParticipantsService::create(session, *host);
    }

    std::shared_ptr<SharingDesk> desk;
    std::shared_ptr<QVParticipantsService> client;
};

TEST_F(ParticipantsServiceTest, DistinctIdsAreJoinedIntoOneRequest)
{
    desk->putParticipants("k1", users(R"([{"name": "A", "presenting": "true"}])"));
    desk->putParticipants("k2", users("[]"));
    // The list names k2 twice and k9, for which the desk holds nothing. The single map that
    // arrives has two entries: k2 is present with a count of 0, while k9 is absent altogether.
    auto got = receive(client->getParticipantsInKevrasWithOIDs({ "k2", "k1", "k2", "k9" }));
    ASSERT_EQ(got.values.size(), 1u) << (got.error ? got.error->description() : "");
    ASSERT_EQ(got.values[0].size(), 2u);
    EXPECT_EQ(got.values[0].at("k1").presenter()->name(), "A");
    EXPECT_EQ(got.values[0].at("k2").count(), 0u);
    std::set<std::string> asked;
    std::stringstream query(desk->participantsQueries().back());
    // The number of pieces and the set of pieces are both needed. A query "k2;k1;k2;k9" would give
    // the same set of three ids, and the count of 4 alone would betray the repeat.
    int count = 0;
    for (std::string oid; std::getline(query, oid, ';'); ++count)
        asked.insert(oid);
    EXPECT_EQ(count, 3) << "each id once";
    EXPECT_EQ(asked, (std::set<std::string> { "k1", "k2", "k9" }));
    auto request = service->requests().back();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/api/v1/follow/participants");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("X-Csrftoken"), "");

    auto empty = receive(client->getParticipantsInKevrasWithOIDs({}));
    ASSERT_EQ(empty.values.size(), 1u);
    EXPECT_TRUE(empty.values[0].empty());
    EXPECT_EQ(desk->participantsQueries().back(), "");
}

TEST_F(ParticipantsServiceTest, BrokenElementsAreSkippedAndALaterDuplicateWins)
{
    desk->putParticipants("k1", users(R"([{"name": "First"}])"));
    Json::Value noUsers(Json::objectValue);
    noUsers["oid"] = "k3";
    desk->appendParticipantsElement(noUsers);
    desk->appendParticipantsElement(Json::Value(5));
    Json::Value later(Json::objectValue);
    later["oid"] = "k1";
    later["users"] = users(R"([{"name": "Second"}, {"name": "Third"}])");
    desk->appendParticipantsElement(later);

    // Recording starts right before the call, so the messages counted below belong to this one
    // request.
    DiagnosticLogRecorder::shared().start();
    auto got = receive(client->getParticipantsInKevrasWithOIDs({ "k1" }));
    ASSERT_EQ(got.values.size(), 1u);
    ASSERT_EQ(got.values[0].size(), 1u);
    EXPECT_EQ(got.values[0].at("k1").count(), 2u);
    EXPECT_EQ(got.values[0].at("k1").allParticipants()[0].name(), "Second");
    int skipped = 0;
    // A find() result of 0 means the message starts with the text, and the comparison adds 1 or 0.
    // The element without "users" and the bare number 5 account for the expected 2.
    for (const auto& message : DiagnosticLogRecorder::shared().stop())
        skipped += message.text.find("Failed to parse participants dictionary") == 0;
    EXPECT_EQ(skipped, 2);

    // A 200 answer that is not an array of elements ends in one empty map, not in an error.
    for (const char* body : { "", "{}", R"({"oid": "k1", "users": []})" }) {
        desk->setAnswer("participants", CannedAnswer { 200, body });
        auto odd = receive(client->getParticipantsInKevrasWithOIDs({ "k1" }));
        ASSERT_EQ(odd.values.size(), 1u) << body;
        EXPECT_TRUE(odd.values[0].empty()) << body;
    }
}

TEST_F(ParticipantsServiceTest, AFailureCarriesTheMappedCode)
{
    desk->setAnswer("participants", CannedAnswer { 500, "{}" });
    auto failed = receive(client->getParticipantsInKevrasWithOIDs({ "k1" }));
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->domain(), kQVParticipantsServiceErrorDomain);
    // The outer code is derived from the wrapped error, so the expectation is computed through the
    // same mapper and no number is fixed here.
    auto underlying = failed.error->errorValue("error");
    ASSERT_TRUE(underlying);
    EXPECT_EQ(failed.error->code(), QVServiceErrorCodeMapper::serviceErrorCodeForSystemErrorCode(underlying->code()));
}

} // namespace
