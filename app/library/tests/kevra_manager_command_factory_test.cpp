/*
 * Runs the commands that a QVKevraManagerCommandFactory hands out against a test service and a
 * real folder tree, checking both what a command's signal reports and what it leaves behind. The
 * fixture joins the parts: `presentations` sends requests that `desk` answers, while `store` and
 * the factory work on the same `storage` folder. `stage` keeps remote changes and sends them
 * through two blocks that call back into `presentations`. A canned answer set on `desk` stays in
 * force until it is set to nullopt, so the order of steps within a test matters.
 */
#include <testing/foundation/signal_outcome.h>
#include "storage_fixture.h"
#include <testing/foundation/switched_connection.h>

#include <app/library/descriptor_utils.h>
#include <app/library/kevra_manager_command_factory.h>

#include <app/foundation/async/continuation.h>

#include <platform/foundation/files.h>
#include <platform/reactive/subject.h>
#include <testing/foundation/service_fixture.h>
#include <testing/service/presentation_routes.h>

#include <algorithm>

using platform::reactive::Scheduler;
using platform::reactive::Signal;
using testing::service::CannedAnswer;
using testing::service::PresentationDesk;
namespace pf = platform::foundation;

namespace {

// Tells a command's own refusal to run from a failure of the work it started: a 500 from the
// service carries another domain and gives false, as does no error at all.
bool notEnabled(const std::optional<Error>& error)
{
    return error && error->matches(platform::reactive::kCommandErrorDomain, platform::reactive::kCommandErrorNotEnabled);
}

class CommandFactoryTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        desk = std::make_shared<PresentationDesk>();
        startService({ testing::service::presentationRoutes(desk) });
        presentations = QVPresentationService::create(session, *host, *host);
        desk->put({ .oid = "a1", .title = "First" });
        desk->put({ .oid = "b2", .title = "Second" });
        factory = QVKevraManagerCommandFactory::create(connection, presentations, storage);
        store = QVScatteredDiskStore::diskStoreWithKevraStorageUtils(storage);
        stage = QVRemoteOperationStage::operationStageWithPathLocator(locator, QVFileManager::defaultManager());
        // Both blocks dereference the oid unchecked, so a descriptor handed to the stage needs
        // one: `stored("s1", "a1")` will do, `stored("s1")` will not. They also capture `this`, so
        // the stage must not be used after the fixture is gone.
        stage->setCommitDeleteBlock([this](const QVKevraDescriptor& d) { return presentations->deleteKevraWithOID(*d.oid()); });
        stage->setCommitRenameBlock(
            [this](const QVKevraDescriptor& d) { return presentations->changeTitleOfKevraWithOIDToString(*d.oid(), d.title().value_or("")); });
    }

    std::filesystem::path root() const { return temp / "user" / "content"; }
    std::size_t listRequests() const
    {
        // The "?" keeps requests for a single kevra, such as "/api/v4/presentation/a1/", out of
        // the count.
        return countWithPrefix(desk->targets(), "/api/v4/presentation/?");
    }
    // A stored kevra with a document.
    QVKevraDescriptor stored(const std::string& storageID, std::optional<std::string> oid = std::nullopt)
    {
        // The local id is derived from the storage id: `stored("s1", "a1")` gives "L-s1", "s1" and
        // the server id "a1".
        PropertyDictionary fields { { "localID", "L-" + storageID }, { "storageID", storageID }, { "title", "Stored" }, { "xmlSchemaVersion", "0" },
            { "currentVersion", 1 }, { "ownerUserID", 7 } };
        if (oid)
            fields.emplace("oid", *oid);
        auto descriptor = *QVKevraDescriptor::modelWithDictionary(fields);
        EXPECT_TRUE(storage->descriptorUtils()->writeDescriptor(descriptor));
        EXPECT_TRUE(pf::writeFile(root() / storageID / "kevra" / "content.xml", "<zui-table/>"));
        // The descriptor was written through `storage`, not through `store`, which has to read the
        // folder again to hold it.
        store->reload();
        return descriptor;
    }
    std::vector<std::string> storedTitles() const
    {
        std::vector<std::string> titles;
        for (const auto& d : store->descriptors())
            titles.push_back(d.title().value_or(""));
        return titles;
    }

    std::shared_ptr<PresentationDesk> desk;
    std::shared_ptr<QVPresentationService> presentations;
    std::shared_ptr<SwitchedConnection> connection = std::make_shared<SwitchedConnection>();
    // Initialisers run in declaration order: `storage` is built from `locator`, so it has to stay
    // below it.
    std::shared_ptr<TestStorageLocator> locator = std::make_shared<TestStorageLocator>(root());
    std::shared_ptr<QVKevraStorageUtils> storage = QVKevraStorageUtils::create(locator, QVFileManager::defaultManager());
    std::shared_ptr<QVKevraManagerCommandFactory> factory;
    std::shared_ptr<QVScatteredDiskStore> store;
    std::shared_ptr<QVRemoteOperationStage> stage;
    std::shared_ptr<Scheduler> queue = Scheduler::serial("op.manage_queue");
};

TEST_F(CommandFactoryTest, TheFetchRunsOnlyWhileReachableAndOneAtATime)
{
    auto fetch = factory->fetchCommand();
    EXPECT_TRUE(notEnabled(receive(fetch->execute()).error));
    EXPECT_EQ(listRequests(), 0u);

    connection->reachable->sendNext(true);
    auto running = fetch->execute();
    // The first execution has not been received yet, so this one meets a command that is still
    // busy. The single list request counted below shows that neither refused execution reached the
    // service.
    EXPECT_TRUE(notEnabled(receive(fetch->execute()).error));
    auto listed = receive(running);
    ASSERT_EQ(listed.values.size(), 1u) << (listed.error ? listed.error->description() : "");
    EXPECT_EQ(listed.values[0]->objects().size(), 2u);
    ASSERT_EQ(listRequests(), 1u);
    EXPECT_NE(desk->targets().back().find("schema_version=0"), std::string::npos) << desk->targets().back();

    desk->setAnswer(CannedAnswer { 500, "{}" });
    // The service's domain, not the command's, shows that the command was enabled again once the
    // first fetch ended.
    auto failed = receive(fetch->execute());
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->domain(), kQVServiceErrorDomain);

    // Without its factory a command delivers nothing.
    factory.reset();
    // The 500 answer is still set, so a request sent here would come back as an error instead of
    // an empty completion.
    auto orphan = receive(fetch->execute());
    EXPECT_TRUE(orphan.completed && orphan.values.empty());
}

TEST_F(CommandFactoryTest, LocalDeleteAndRenameChangeTheStoreOnTheGivenScheduler)
{
    auto kept = stored("s-keep");
    auto doomed = stored("s-doomed");
    auto renamed = *kept.modelByUpdatingPropertiesWithDictionary({ { "title", "Renamed" } });
    EXPECT_TRUE(receive(factory->localRenameCommandWithDescriptorStore(store, queue)->execute(renamed)).completed);
    EXPECT_EQ(storage->descriptorUtils()->descriptorForStorageID("s-keep")->title(), "Renamed");

    EXPECT_TRUE(receive(factory->localDeleteCommandWithDescriptorStore(store, queue)->execute(doomed)).completed);
    EXPECT_FALSE(std::filesystem::exists(root() / "s-doomed"));
    // Reading the disk again makes the titles below prove what the folder holds, not just what the
    // store remembered.
    store->reload();
    EXPECT_EQ(storedTitles(), std::vector<std::string>({ "Renamed" }));

    // A folder that cannot be deleted: the error reaches the caller, the store has let go.
    auto escaping = *kept.modelByUpdatingPropertiesWithDictionary({ { "storageID", "../s-keep" }, { "localID", "L-escape" } });
    // The storage id leads out of the root: "user/content/../s-keep" is "user/s-keep", not the
    // real "user/content/s-keep". Its own local id, "L-escape", tells it apart from the kept
    // kevra.
    store->addDescriptor(escaping);
    auto failed = receive(factory->localDeleteCommandWithDescriptorStore(store, queue)->execute(escaping));
    ASSERT_TRUE(failed.error);
    // Held in a local because both iterators must come from one vector.
    auto ids = store->descriptors();
    EXPECT_TRUE(std::none_of(ids.begin(), ids.end(), [](const QVKevraDescriptor& d) { return d.localID() == "L-escape"; }));
    EXPECT_TRUE(std::filesystem::exists(root() / "s-keep"));
}

TEST_F(CommandFactoryTest, AFailedRemoteOperationIsStagedAndStillReported)
{
    auto kevra = stored("s1", "a1");
    auto rename = factory->remoteRenameCommandWithRemoteOperationStage(stage);
    auto remove = factory->remoteDeleteCommandWithRemoteOperationStage(stage);

    auto retitled = *kevra.modelByUpdatingPropertiesWithDictionary({ { "title", "New title" } });
    EXPECT_TRUE(receive(rename->execute(retitled)).completed);
    EXPECT_EQ(desk->kevra("a1")->title, "New title");
    EXPECT_TRUE(stage->renamedDescriptors().empty());

    desk->setAnswer(CannedAnswer { 500, "{}" });
    auto failedRename = receive(rename->execute(retitled));
    ASSERT_TRUE(failedRename.error);
    EXPECT_EQ(failedRename.error->domain(), kQVServiceErrorDomain);
    EXPECT_EQ(stage->renamedDescriptors(), std::vector<QVKevraDescriptor>({ retitled }));

    // The 500 is still in force. The failed rename left this kevra among the staged renames; the
    // failed delete takes its place there, so only the delete remains staged.
    auto failedDelete = receive(remove->execute(kevra));
    ASSERT_TRUE(failedDelete.error);
    EXPECT_EQ(stage->deletedDescriptors(), std::vector<QVKevraDescriptor>({ kevra }));
    EXPECT_TRUE(stage->renamedDescriptors().empty());

    // With nullopt the desk acts on requests again, so the repeated delete removes "a1" and clears
    // its staged entry.
    desk->setAnswer(std::nullopt);
    EXPECT_TRUE(receive(remove->execute(kevra)).completed);
    EXPECT_FALSE(desk->kevra("a1"));
    EXPECT_TRUE(stage->deletedDescriptors().empty()) << "accepted, the delete leaves the outbox";
}

TEST_F(CommandFactoryTest, ADuplicateCopiesTheFoldersOrReportsTheNewDescriptor)
{
    auto original = stored("s-orig", "a1");
    auto copied = receive(factory->duplicateCommand()->execute(original));
    ASSERT_EQ(copied.values.size(), 1u) << (copied.error ? copied.error->description() : "");
    const auto& duplicate = copied.values[0];
    // The original has the server id "a1"; a copy that kept it would stand for the same server
    // kevra.
    EXPECT_FALSE(duplicate.oid());
    ASSERT_TRUE(duplicate.storageID());
    EXPECT_NE(duplicate.storageID(), original.storageID());
    EXPECT_EQ(pf::readTextFile(root() / *duplicate.storageID() / "kevra" / "content.xml").valueOr(""), "<zui-table/>");

    // With the source folder gone there is nothing to copy, which forces the failure.
    std::filesystem::remove_all(root() / "s-orig");
    auto failed = receive(factory->duplicateCommand()->execute(original));
    ASSERT_TRUE(failed.error);
    EXPECT_TRUE(failed.error->matches(QVContinuationErrorDomain, -1));
    // The new descriptor is unwrapped in three steps: the error's value, the std::any in it, then
    // the descriptor in that. A missing key or a wrong type at any step ends in null, so the one
    // assertion on `made` covers them all.
    const auto* input = failed.error->value(QVContinuationErrorInputKey);
    const auto* held = input ? std::get_if<std::any>(input) : nullptr;
    const auto* made = held ? std::any_cast<QVKevraDescriptor>(held) : nullptr;
    ASSERT_TRUE(made);
    EXPECT_FALSE(made->oid());
    EXPECT_NE(made->storageID(), original.storageID());
    EXPECT_TRUE(failed.error->errorValue(QVContinuationErrorNestedErrorKey));
}

} // namespace
