#include "support/shell_fixtures.h"

#include <app/dashboard/shell/deferred_folder_operation_manager.h>

namespace {

using Map = std::map<std::string, std::set<std::string>>;

class DeferredFolderOperationsTest : public FolderStackTest {
protected:
    void SetUp() override
    {
        FolderStackTest::SetUp();
        desk->put({ .uuid = "u1", .name = "One" });
        desk->put({ .uuid = "u2", .name = "Two" });
        signIn();
        manager = QVDeferredFolderOperationManager::create(library, folders);
    }
    void TearDown() override
    {
        manager.reset();
        FolderStackTest::TearDown();
    }
    // A publication of the library, then every addition it started has ended.
    void publish(QVKevraSet kevras)
    {
        library->publish(std::move(kevras));
        testing::support::drainMain();
        awaitFolders();
    }
    std::size_t additions(const std::string& uuid) const { return requestsWithPrefix("POST /api/v1/group/" + uuid + "/kevras/"); }

    std::shared_ptr<PublishedLibrary> library = std::make_shared<PublishedLibrary>();
    std::shared_ptr<QVDeferredFolderOperationManager> manager;
};

TEST_F(DeferredFolderOperationsTest, AddsAKevraToEachOfItsFoldersOnceItHasAServerID)
{
    manager->registerKevraWithLocalID("L1", "u1");
    manager->registerKevraWithLocalID("L1", "u2");
    manager->registerKevraWithLocalID("L1", "u2");
    EXPECT_EQ(manager->localIDFolderIDMap(), (Map { { "L1", { "u1", "u2" } } }));

    publish({ shellKevra("L1", std::nullopt) });
    EXPECT_EQ(additions("u1") + additions("u2"), 0u) << "not before its upload";

    publish({ shellKevra("L1", "oid1") });
    // The folder manager adds one kevra at a time: the second addition follows the first.
    ASSERT_TRUE(testing::support::runMainUntil([&] { awaitFolders(); return manager->localIDFolderIDMap().empty(); }));
    EXPECT_EQ(additions("u1"), 1u);
    EXPECT_EQ(additions("u2"), 1u);
    EXPECT_EQ(desk->folder("u1")->kevras, std::vector<std::string>({ "oid1" }));
    EXPECT_EQ(desk->folder("u2")->kevras, std::vector<std::string>({ "oid1" }));

    publish({ shellKevra("L1", "oid1") });
    EXPECT_EQ(additions("u1") + additions("u2"), 2u) << "done once";
}

TEST_F(DeferredFolderOperationsTest, AFolderNotYetListedWaitsForTheList)
{
    manager->registerKevraWithLocalID("L1", "u9");
    publish({});
    publish({ shellKevra("L1", "oid1") });
    EXPECT_EQ(manager->localIDFolderIDMap(), (Map { { "L1", { "u9" } } }));
    EXPECT_EQ(additions("u9"), 0u);

    desk->put({ .uuid = "u9", .name = "Nine" });
    refreshFolders();
    publish({ shellKevra("L1", "oid1") });
    EXPECT_EQ(additions("u9"), 1u);
    EXPECT_TRUE(manager->localIDFolderIDMap().empty());
}

TEST_F(DeferredFolderOperationsTest, ARefusedAdditionBacksOffInsteadOfRetryingOnEveryPublication)
{
    manager->registerKevraWithLocalID("L1", "u1");
    // A refusal that tells the service did not act on it (a 500 would leave the addition's fate
    // untold, and its retry would look for it first rather than ask again).
    desk->setAnswer(testing::service::CannedAnswer { .status = 503, .body = "{}" });
    publish({ shellKevra("L1", "oid1") });
    EXPECT_EQ(additions("u1"), 1u);
    for (int i = 0; i < 3; ++i)
        publish({ shellKevra("L1", "oid1") });
    EXPECT_EQ(additions("u1"), 1u) << "publications within the back-off start nothing";

    // 2 s, then 4 s: the retries come from the back-off even with no publication.
    advance(2.0);
    awaitFolders();
    EXPECT_EQ(additions("u1"), 2u);
    advance(2.0);
    awaitFolders();
    EXPECT_EQ(additions("u1"), 2u);
    desk->setAnswer(std::nullopt);
    advance(2.0);
    awaitFolders();
    EXPECT_EQ(additions("u1"), 3u);
    EXPECT_TRUE(manager->localIDFolderIDMap().empty());
    EXPECT_EQ(desk->folder("u1")->kevras, std::vector<std::string>({ "oid1" }));
}

// An addition the service refuses for good ends its registration: it is not tried again (nor
// told again each time), whatever the back-off.
TEST_F(DeferredFolderOperationsTest, AnAdditionRefusedForGoodIsNotTriedAgain)
{
    manager->registerKevraWithLocalID("L1", "u1");
    desk->setAnswer(testing::service::CannedAnswer { .status = 403, .body = "{}" });
    publish({ shellKevra("L1", "oid1") });
    EXPECT_EQ(additions("u1"), 1u);
    EXPECT_TRUE(manager->localIDFolderIDMap().empty());
    desk->setAnswer(std::nullopt);
    advance(2.0);
    awaitFolders();
    publish({ shellKevra("L1", "oid1") });
    EXPECT_EQ(additions("u1"), 1u);
}

TEST_F(DeferredFolderOperationsTest, DeregisteringDropsOnlyWhatItNames)
{
    manager->registerKevraWithLocalID("L1", "u1");
    manager->registerKevraWithLocalID("L1", "u2");
    manager->deregisterKevraAfterAddingToFolder("L2", "u1");
    manager->deregisterKevraAfterAddingToFolder("L1", "u3");
    manager->deregisterKevraAfterAddingToFolder("L1", "u1");
    EXPECT_EQ(manager->localIDFolderIDMap(), (Map { { "L1", { "u2" } } }));
    manager->deregisterKevraAfterAddingToFolder("L1", "u2");
    EXPECT_TRUE(manager->localIDFolderIDMap().empty());
    EXPECT_FALSE(manager->processOneLocalID("L1"));
    EXPECT_FALSE(manager->folderForUUID("u9"));
    EXPECT_EQ(manager->folderForUUID("u2")->remoteFolder()->name(), "Two");
}

// A kevra made in a folder joins it even when the program ends before its first upload.
TEST_F(DeferredFolderOperationsTest, ARegistrationOutlivesTheProgramUntilTheAdditionCompleted)
{
    manager->registerKevraWithLocalID("L1", "u1");
    manager->registerKevraWithLocalID("L2", "u2");
    auto record = root().parent_path() / "pending" / "folder_assignments.json";
    EXPECT_TRUE(std::filesystem::exists(record));

    // The next start, the kevras uploaded meanwhile.
    manager.reset();
    manager = QVDeferredFolderOperationManager::create(library, folders);
    EXPECT_EQ(manager->localIDFolderIDMap(), (Map { { "L1", { "u1" } }, { "L2", { "u2" } } }));
    publish({ shellKevra("L1", "oid1"), shellKevra("L2", std::nullopt) });
    ASSERT_TRUE(testing::support::runMainUntil([&] { awaitFolders(); return manager->localIDFolderIDMap().size() == 1; }));
    EXPECT_EQ(desk->folder("u1")->kevras, std::vector<std::string>({ "oid1" }));

    // Only what is still to do is read back.
    manager.reset();
    manager = QVDeferredFolderOperationManager::create(library, folders);
    EXPECT_EQ(manager->localIDFolderIDMap(), (Map { { "L2", { "u2" } } }));
    publish({ shellKevra("L1", "oid1"), shellKevra("L2", "oid2") });
    ASSERT_TRUE(testing::support::runMainUntil([&] { awaitFolders(); return manager->localIDFolderIDMap().empty(); }));
    EXPECT_EQ(additions("u1"), 1u);
    EXPECT_EQ(additions("u2"), 1u);
    EXPECT_FALSE(std::filesystem::exists(record));
}

} // namespace
