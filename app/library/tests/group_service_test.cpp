/*
 * Drives the folder calls of the group client against a test service, checking both the answers
 * and the requests sent. The fixture starts a service whose routes share a desk of folders with
 * the test, then creates the client and puts in folder u1 holding k1. Tests collect a call's
 * values, error and completion with `receive`, then look at the last recorded request or at the
 * desk itself. Where a reply has to be malformed or empty, a canned answer is set on the desk
 * first.
 */
#include <testing/foundation/signal_outcome.h>

#include <app/library/group_service.h>

#include <app/foundation/net/service_utils.h>
#include <app/foundation/values/json_writer.h>

#include <platform/foundation/errors.h>
#include <testing/foundation/service_fixture.h>
#include <testing/service/group_routes.h>

#include <algorithm>

using testing::service::CannedAnswer;
using testing::service::GroupDesk;

namespace {

class GroupServiceTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        desk = std::make_shared<GroupDesk>();
        // The routes hold the same desk as the test, so folders and answers put in after the start
        // still reach the service.
        startService({ testing::service::groupRoutes(desk) });
        client = QVGroupService::create(session, *host, *host);
        desk->put({ .uuid = "u1", .name = "First", .creator = 7, .kevras = { "k1" } });
    }

    testing::service::RecordedRequest last() const
    {
        auto requests = service->requests();
        EXPECT_FALSE(requests.empty());
        // The expectation above does not stop the test, and back() on an empty vector is
        // undefined, so an empty request is returned instead.
        return requests.empty() ? testing::service::RecordedRequest {} : requests.back();
    }

    std::shared_ptr<GroupDesk> desk;
    std::shared_ptr<QVGroupService> client;
};

TEST_F(GroupServiceTest, TheFolderListAsksForEverythingAtOnce)
{
    auto list = receive(client->getFolderList());
    ASSERT_EQ(list.values.size(), 1u) << (list.error ? list.error->description() : "");
    ASSERT_EQ(list.values[0].objects().size(), 1u);
    EXPECT_EQ(list.values[0].objects()[0].creatorUserID(), 7u);
    auto request = last();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/api/v1/group/");
    // Either parameter order passes, so the test does not depend on how the query is assembled.
    EXPECT_TRUE(request.query == "add_team_folder=1&limit=0" || request.query == "limit=0&add_team_folder=1") << request.query;
    EXPECT_EQ(request.body, "");
    EXPECT_EQ(request.header("Accept"), "application/json");

    // The list model refuses this same text with a validator error; through the client the failure
    // arrives in the service domain, still with code -1.
    desk->setAnswer(CannedAnswer { 200, R"({"objects":[]})" });
    auto broken = receive(client->getFolderList());
    ASSERT_TRUE(broken.error);
    EXPECT_TRUE(broken.error->matches(kQVServiceErrorDomain, -1));
}

TEST_F(GroupServiceTest, CreateRenameAndDeleteAFolder)
{
    auto made = receive(client->createNewFolderWithName("New"));
    ASSERT_EQ(made.values.size(), 1u) << (made.error ? made.error->description() : "");
    EXPECT_EQ(made.values[0].name(), "New");
    EXPECT_EQ(last().header("Content-Type"), "application/json");
    EXPECT_EQ(qv_JSONObjectWithData(last().body).value()["name"], "New");

    auto renamed = receive(client->renameFolderWithUUID("u1", "First"));
    ASSERT_EQ(renamed.values.size(), 1u);
    EXPECT_EQ(last().method, "PUT");
    EXPECT_EQ(last().path, "/api/v1/group/u1/");
    EXPECT_EQ(qv_JSONObjectWithData(last().body).value()["name"], "First");

    EXPECT_TRUE(receive(client->deleteFolderWithUUID("u1")).completed);
    EXPECT_FALSE(desk->folder("u1"));
    // The first delete must have emptied the desk of u1, so this second one gets an error from the
    // service.
    auto gone = receive(client->deleteFolderWithUUID("u1"));
    ASSERT_TRUE(gone.error);
    EXPECT_EQ(gone.error->domain(), kQVServiceErrorDomain);
}

TEST_F(GroupServiceTest, KevrasJoinAndLeaveAFolderOnOnePath)
{
    EXPECT_TRUE(receive(client->addKevraWithOID("k2", "u1")).completed);
    EXPECT_EQ(last().method, "POST");
    EXPECT_EQ(last().path, "/api/v1/group/u1/kevras/k2/");
    auto contents = receive(client->getKevrasInFolderWithUUID("u1"));
    ASSERT_EQ(contents.values.size(), 1u) << (contents.error ? contents.error->description() : "");
    ASSERT_TRUE(contents.values[0]);
    // k1 from SetUp and k2 added above make two. Contents are read from a v2 path, while adding
    // and removing use v1.
    EXPECT_EQ(contents.values[0]->objects().size(), 2u);
    EXPECT_EQ(last().path, "/api/v2/group/u1/kevras/");

    EXPECT_TRUE(receive(client->removeKevraWithOID("k2", "u1")).completed);
    EXPECT_EQ(last().method, "DELETE");
    EXPECT_EQ(last().path, "/api/v1/group/u1/kevras/k2/");
    EXPECT_EQ(desk->folder("u1")->kevras, std::vector<std::string> { "k1" });
}

TEST_F(GroupServiceTest, FolderContentsAnswers)
{
    // An empty body with status 200 counts as success and delivers one value that is itself empty,
    // unlike the array below, which is an error.
    desk->setAnswer(CannedAnswer { 200, "", "application/json" });
    auto nothing = receive(client->getKevrasInFolderWithUUID("u1"));
    EXPECT_TRUE(nothing.completed) << (nothing.error ? nothing.error->description() : "");
    ASSERT_EQ(nothing.values.size(), 1u);
    EXPECT_FALSE(nothing.values[0]);

    desk->setAnswer(CannedAnswer { 200, "[]" });
    auto array = receive(client->getKevrasInFolderWithUUID("u1"));
    ASSERT_TRUE(array.error);
    EXPECT_TRUE(array.error->matches(kQVServiceErrorDomain, -1));
}

TEST_F(GroupServiceTest, IdsEnterPathsAsOneEncodedSegment)
{
    EXPECT_TRUE(receive(client->addKevraWithOID("a/../b", "u1?x")).error);
    ASSERT_FALSE(desk->requests().empty());
    // "/" becomes %2F and "?" becomes %3F, so an id can neither add a path segment nor begin a
    // query. The dots stay as they are.
    EXPECT_EQ(desk->requests().back(), "POST /api/v1/group/u1%3Fx/kevras/a%2F..%2Fb/");
    // Encoding leaves dots alone, so ".." would still mean the parent path; it is refused as an
    // invalid URL instead.
    auto refused = receive(client->deleteFolderWithUUID(".."));
    ASSERT_TRUE(refused.error);
    EXPECT_TRUE(refused.error->matches(platform::foundation::kURLErrorDomain, platform::foundation::kURLErrorInvalid));
}

} // namespace
