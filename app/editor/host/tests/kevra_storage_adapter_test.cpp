/*
 * Drives the persisted and the guest storage adapter through preparing, following and removing a
 * document, with scripted transfers but real folders in a temporary directory. Preparing is a
 * signal that completes when the kevra can be opened and errs with a code and the stage that
 * failed. The persisted adapter follows what the fake library shows, so its tests publish a kevra
 * before preparing it and play the library's part when a transfer ends. The guest adapter has no
 * library behind it: the downloader holds its records and keys.
 */
#include "support/guest_fakes.h"

#include <app/editor/host/kevra_storage_adapter.h>

#include <app/library/xml_storage_utils.h>

#include <testing/foundation/test_login_manager.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <fstream>

using platform::reactive::Unit;

namespace {

QVUserAccount account()
{
    auto made = QVUserAccount::modelWithDictionary({ { "userID", PropertyValue(77) }, { "email", PropertyValue("ada@example.com") } });
    EXPECT_TRUE(made) << made.error().description();
    return *made;
}

// Answers synced for every pair of descriptors, so the upload guard never meets a conflict in
// these tests.
class SyncedConflictChecker final : public QVKevraConflictCheckerProtocol {
public:
    QVKevraOnlineState updatedOnlineStateOfKevraWithLocalDescriptorComparedToRemoteDescriptor(const QVKevraDescriptor&,
        const QVKevraDescriptor&) const override
    {
        return QVKevraOnlineStateSynced;
    }
};

// Waits for the signal to end and then holds the listener's lock while it reads the error, as
// values may be delivered on another thread. An ASSERT in here only leaves this helper; the
// calling test goes on.
void expectPrepareError(const std::shared_ptr<Heard<float>>& heard, long code, unsigned stage)
{
    ASSERT_TRUE(eventually([&] { return heard->ended(); }));
    std::lock_guard g(heard->lock);
    ASSERT_TRUE(heard->error) << "completed instead of failing";
    EXPECT_TRUE(heard->error->matches(kQVKevraStorageAdapterErrorDomain, code)) << heard->error->description();
    auto* recorded = heard->error->integerValue(kQVKevraStorageAdapterErrorKeyPrepareStage);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(*recorded, std::int64_t(stage));
}

// The persisted adapter over the real sync manager, scripted operations and real files.
class PersistedAdapterTest : public ::testing::Test {
protected:
    // The sync manager is built with the members, before this runs, so the account reaches it as a
    // later publish.
    void SetUp() override { login->publish(account()); }
    void TearDown() override
    {
        // Ends whatever a test left running. Each poll passes over operations that are finished,
        // or cancelled and no longer executing, and lets the others succeed. An operation that
        // starts only because an earlier one ended is picked up by a later poll, until the queue
        // is empty.
        EXPECT_TRUE(eventually([&] {
            for (auto& op : factory->operations()) {
                if (op->isFinished() || (op->isCancelled() && !op->isExecuting()))
                    continue;
                // Not started yet, or still inside its run: the next poll tries again instead of
                // ending it halfway.
                if (!op->ran || op->inRun)
                    return false;
                op->succeed();
            }
            return queue->operationCount() == 0;
        }));
        queue->waitUntilAllOperationsAreFinished();
        // The listeners go after the queue is drained, so nothing is still sending to them, and
        // while the adapter and the library they listen to are alive.
        lifetime.dispose();
    }

    // Puts a minimal document where the storage looks for it: the local ID abc gives the storage
    // ID s-abc. The stream is a temporary, so the file is written and closed when the statement
    // ends.
    void writeContent(const std::string& localID)
    {
        auto folder = storage->documentFolderURLForStorageID("s-" + localID);
        ASSERT_TRUE(storage->createDirectoryStructureForStorageID("s-" + localID));
        QVXMLStorageUtils xml(folder, storage->fileManager());
        std::ofstream(xml.xmlURL().path()) << "<kevra/>";
    }
    // Gives the newest operation once it has run, so that a test can send stages to it. Only the
    // last one made can be reached this way, so it is called right after the prepare that starts
    // it.
    std::shared_ptr<ScriptedOperation> runningOperation()
    {
        EXPECT_TRUE(eventually([&] { return factory->last() && factory->last()->ran; }));
        return factory->last();
    }

    // Members are initialised in the order written, and later ones take earlier ones: the storage
    // needs the folder, the sync manager needs the factory, library, login, storage and queue, and
    // the adapter needs the sync manager and the guard. Moving a user above what it uses would
    // hand it an unset pointer. The folder comes first and is therefore destroyed last.
    testing::support::TempDir temp;
    std::shared_ptr<ScriptedFactory> factory = std::make_shared<ScriptedFactory>();
    std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>();
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    std::shared_ptr<QVKevraStorageUtils> storage
        = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(temp / "content"), QVFileManager::defaultManager());
    std::shared_ptr<platform::dispatch::OperationQueue> queue = platform::dispatch::OperationQueue::create("test.adapter");
    // One factory fills both places, so last() finds downloads and uploads alike.
    std::shared_ptr<QVSyncManager> sync = QVSyncManager::create(factory, factory, library->sync, login, storage, queue);
    std::shared_ptr<QVDocumentController> controller = QVDocumentController::create();
    // The guard gets this through a lambda that reads the member when called, so a test can still
    // change it after the fixture is built.
    unsigned kind = 1;
    std::shared_ptr<QVUploadGuard> guard
        = std::make_shared<QVUploadGuard>(controller, std::make_shared<SyncedConflictChecker>(), library, [this] { return kind; });
    QVPersistedKevraStorageAdapter adapter { library, sync, storage, guard };
    platform::reactive::CompositeDisposable lifetime;
};

TEST_F(PersistedAdapterTest, AStoredKevraWithoutContentIsDownloadedFirstAndOpensOnceTheContentExists)
{
    auto stale = kevraWith({}, 1);
    library->publish({ stale });
    EXPECT_FALSE(adapter.documentExistsForKevra(stale));

    auto prepared = listen(adapter.prepareDocumentForKevra(stale), lifetime);
    // The record claims a local copy, state 1, but there is no file. The adapter's first call
    // therefore sets the library's local state back to 0, before the download is followed.
    EXPECT_EQ(library->sync->callsFor("abc").front(), "localState=0");
    auto download = runningOperation();
    EXPECT_EQ(download->kind(), kQVSyncOperationKindDownload);
    // The fake library is told of the running transfer by hand: nothing local yet, and sync state
    // 2 as long as it lasts.
    library->publish({ kevraWith({}, 0, 2, 2) });
    download->stage(QVDownloadStageDownloadXML, 0.5f);
    ASSERT_TRUE(eventually([&] { return !prepared->snapshot().empty(); }));
    EXPECT_FALSE(prepared->ended());

    writeContent("abc");
    download->succeed();
    // By now the content is on disk and the operation is gone, yet the signal still waits. The
    // publish of local state 1 below is what completes it.
    EXPECT_TRUE(eventually([&] { return sync->operationForLocalID("abc") == nullptr; }));
    EXPECT_FALSE(prepared->ended()) << "not before the library shows the local copy";
    library->publish({ kevraWith({}, 1) });
    ASSERT_TRUE(eventually([&] { return prepared->ended(); }));
    EXPECT_TRUE(prepared->completed);
    EXPECT_FALSE(prepared->error);
}

TEST_F(PersistedAdapterTest, ALocalCopyWithNothingRunningOpensAtOnce)
{
    writeContent("abc");
    auto kevra = kevraWith({}, 1);
    library->publish({ kevra });
    auto prepared = listen(adapter.prepareDocumentForKevra(kevra), lifetime);
    // Checked without waiting: with the file on disk, local state 1 and no operation, the signal
    // completes during the subscription itself.
    EXPECT_TRUE(prepared->completed);
    EXPECT_TRUE(factory->operations().empty());
    EXPECT_FALSE(adapter.authKeyForLocalID("abc"));
}

TEST_F(PersistedAdapterTest, AnEndedDownloadFailsThePreparationWithItsStage)
{
    // Each case ends the same download in its own way. Both the manager and the operation are
    // passed in because a cancel goes through the manager by local ID, while a failure comes from
    // the operation.
    struct Case {
        const char* name;
        std::function<void(QVSyncManager&, ScriptedOperation&)> end;
        long code;
    };
    const Case cases[] = {
        { "cancelled", [](QVSyncManager& manager, ScriptedOperation&) { manager.cancelDownloadForLocalID("abc"); }, QVKevraStorageAdapterErrorCancelled },
        { "failed", [](QVSyncManager&, ScriptedOperation& op) { op.fail(Error("Test", -1)); }, QVKevraStorageAdapterErrorFailed },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto kevra = kevraWith({}, 0, 2);
        library->publish({ kevra });
        auto prepared = listen(adapter.prepareDocumentForKevra(kevra), lifetime);
        auto download = runningOperation();
        c.end(*sync, *download);
        expectPrepareError(prepared, c.code, QVKevraPrepareStageDownload);
        // Both cases use the local ID abc. The next one has to wait until the manager has let go
        // of this operation, or it could find the ended one in place of a new download.
        ASSERT_TRUE(eventually([&] { return sync->operationForLocalID("abc") == nullptr; }));
    }
}

TEST_F(PersistedAdapterTest, AKevraTheServerDoesNotKnowFailsWithoutContentInsteadOfWaiting)
{
    // Without a server ID there is nothing to download, and with local state 0 there is nothing to
    // open. No later event could end the wait, so the signal errs with the download stage and no
    // operation is made.
    auto kevra = kevraWith({ .oid = std::nullopt }, 0, 0);
    library->publish({ kevra });
    auto prepared = listen(adapter.prepareDocumentForKevra(kevra), lifetime);
    expectPrepareError(prepared, QVKevraStorageAdapterErrorFailed, QVKevraPrepareStageDownload);
    EXPECT_TRUE(factory->operations().empty());
}

TEST_F(PersistedAdapterTest, TheBrioEditionUploadsANewLocalCopyAndOpensASyncedOneAtOnce)
{
    kind = 2;
    writeContent("abc");
    auto synced = kevraWith({}, 1);
    library->publish({ synced });
    library->sync->metas.emplace("o-abc", makeMeta("o-abc"));
    auto atOnce = listen(adapter.prepareDocumentForKevra(synced), lifetime);
    EXPECT_TRUE(atOnce->completed);
    EXPECT_TRUE(factory->operations().empty());

    // The file from above is still on disk, but this record has no server ID. With kind 2 it must
    // be uploaded before it opens, where the synced one opened at once, and a failure then names
    // the upload stage and not the download.
    auto fresh = kevraWith({ .oid = std::nullopt, .version = 2 }, 1, 0);
    library->publish({ fresh });
    auto uploading = listen(adapter.prepareDocumentForKevra(fresh), lifetime);
    auto upload = runningOperation();
    EXPECT_EQ(upload->kind(), kQVSyncOperationKindUpload);
    upload->fail(Error("Test", -1));
    expectPrepareError(uploading, QVKevraStorageAdapterErrorFailed, QVKevraPrepareStageUpload);
}

TEST_F(PersistedAdapterTest, StateUpdatesFollowTheLibraryAndRemovalDeletesTheLocalCopyOnly)
{
    auto kevra = kevraWith({}, 1);
    library->publish({ kevra, kevraWith({ .localID = "other" }) });
    auto states = listen(adapter.getStateUpdatesForKevra(kevra), lifetime);
    library->publish({});
    auto seen = states->snapshot();
    // The first value is the current record, sent on subscription. The second is a null for the
    // empty list, and the signal goes on after it. The other kevra, published and removed
    // alongside, adds no value.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], kevra);
    EXPECT_FALSE(seen[1]) << "gone from the library";

    auto removed = listen(adapter.removeDocumentForKevra(kevra), lifetime);
    EXPECT_TRUE(removed->completed);
    EXPECT_EQ(library->deleted, (std::vector<std::pair<std::string, unsigned>> { { "abc", QVKevraDeleteMethodLocal } }));

    // When the library refuses, the adapter's own domain and code are on the outside and the
    // library's error, code -5, is kept as the underlying one.
    library->deleteFails = true;
    auto refused = listen(adapter.removeDocumentForKevra(kevra), lifetime);
    ASSERT_TRUE(refused->error);
    EXPECT_TRUE(refused->error->matches(kQVKevraStorageAdapterErrorDomain, QVKevraStorageAdapterErrorRemoveFailed));
    ASSERT_TRUE(refused->error->underlyingError());
    EXPECT_EQ(refused->error->underlyingError()->code(), -5);
}

// A kevra closed unsaved is removed while the library's delete command waits on a delete the
// service does not answer: that command, one execution at a time, would refuse it.
TEST_F(PersistedAdapterTest, RemovalIsNotRefusedWhileAnotherDeleteWaits)
{
    auto kevra = kevraWith({}, 1);
    library->publish({ kevra });
    library->deleteNeverEnds = true;
    auto waiting = library->deleteKevraCommand()->execute({ kevraWith({ .localID = "other" }), QVKevraDeleteMethodLocalAndRemote });
    // Makes sure the command is really busy; with an idle one the removal below would prove
    // nothing.
    ASSERT_TRUE(library->deleteKevraCommand()->isExecuting());

    auto removed = listen(adapter.removeDocumentForKevra(kevra), lifetime);
    EXPECT_TRUE(removed->completed);
    // Only abc is listed: the delete of the other kevra is still waiting, and the removal did not
    // wait for it.
    EXPECT_EQ(library->deleted, (std::vector<std::pair<std::string, unsigned>> { { "abc", QVKevraDeleteMethodLocal } }));
}

// The guest adapter over the guest downloader with scripted downloads.
class GuestAdapterTest : public GuestDownloaderTest {
protected:
    // Made on the first call and then shared. A test can therefore start a download before the
    // adapter exists and check that the adapter joins it.
    std::shared_ptr<QVGuestKevraStorageAdapter> guestAdapter()
    {
        if (!m_adapter)
            m_adapter = std::make_shared<QVGuestKevraStorageAdapter>(downloader, storage);
        return m_adapter;
    }

    testing::support::TempDir temp;
    std::shared_ptr<QVKevraStorageUtils> storage
        = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(temp / "content"), QVFileManager::defaultManager());

private:
    std::shared_ptr<QVGuestKevraStorageAdapter> m_adapter;
};

TEST_F(GuestAdapterTest, FollowsARunningDownloadAndOpensAFinishedOneAtOnce)
{
    auto localID = downloader->downloadKevraWithOIDAuthKey("o1", "key");
    auto adapter = guestAdapter();
    EXPECT_EQ(adapter->authKeyForLocalID(localID), std::optional<std::string>("key"));
    auto kevra = adapter->kevraForLocalID(localID);
    auto following = listen(adapter->prepareDocumentForKevra(kevra), lifetime);
    EXPECT_FALSE(following->ended());
    auto download = running(0);
    download->stage(QVDownloadStageDownloadXML, 0.5f);
    download->succeed();
    ASSERT_TRUE(eventually([&] { return following->ended(); }));
    EXPECT_TRUE(following->completed);
    EXPECT_EQ(factory->count(), 1u) << "the running download was not started again";

    // The record is looked up again because lookups hand out copies: the one from before still
    // shows the unfinished download.
    auto again = listen(adapter->prepareDocumentForKevra(adapter->kevraForLocalID(localID)), lifetime);
    EXPECT_TRUE(again->completed);
    EXPECT_EQ(factory->count(), 1u);
}

TEST_F(GuestAdapterTest, AfterAFailedDownloadPreparingDownloadsAgainAndOpensTheNewRecord)
{
    auto localID = downloader->downloadKevraWithOIDAuthKey("o1", "key");
    auto adapter = guestAdapter();
    auto kevra = adapter->kevraForLocalID(localID);
    auto first = listen(adapter->prepareDocumentForKevra(kevra), lifetime);
    running(0)->fail(Error("Test", -1));
    expectPrepareError(first, QVKevraStorageAdapterErrorFailed, QVKevraPrepareStageDownload);

    // The same old copy is prepared again. Its download has failed, so the adapter starts a second
    // one with the key still kept for it, and that download gets a new record.
    auto retry = listen(adapter->prepareDocumentForKevra(kevra), lifetime);
    EXPECT_FALSE(retry->ended()) << "an empty kevra does not open";
    ASSERT_EQ(factory->count(), 2u);
    EXPECT_EQ(factory->keys[1], "key");
    running(1)->succeed();
    ASSERT_TRUE(eventually([&] { return retry->ended(); }));
    EXPECT_TRUE(retry->completed);
    // Asked with the old kevra, the adapter answers with the record of the second download:
    // storage ID s-g2 instead of s-g1, and local state 1.
    auto states = listen(adapter->getStateUpdatesForKevra(kevra), lifetime);
    ASSERT_EQ(states->snapshot().size(), 1u);
    EXPECT_EQ(states->snapshot()[0]->descriptor()->storageID(), std::optional<std::string>("s-g2"));
    EXPECT_EQ(states->snapshot()[0]->localState(), 1u);
}

TEST_F(GuestAdapterTest, ACancelledDownloadFailsThePreparationWithCodeMinusOne)
{
    auto localID = downloader->downloadKevraWithOIDAuthKey("o1", "key");
    auto adapter = guestAdapter();
    auto prepared = listen(adapter->prepareDocumentForKevra(adapter->kevraForLocalID(localID)), lifetime);
    // The operation is cancelled directly, not through the downloader, and the adapter still tells
    // this apart from a failure.
    running(0)->cancel();
    expectPrepareError(prepared, QVKevraStorageAdapterErrorCancelled, QVKevraPrepareStageDownload);
}

TEST_F(GuestAdapterTest, StateUpdatesSendOneValueAndRemovalWaitsForItsSubscriber)
{
    // The record is put in directly with local state 1, so no operation is involved in this test.
    auto kevra = downloader->updateKevraWithDescriptorWithLocalStateSyncStateAuthKey(descriptorWith({ .localID = "g9", .editable = false }), 1, 0, "k");
    auto adapter = guestAdapter();
    auto states = listen(adapter->getStateUpdatesForKevra(kevra), lifetime);
    // This compares pointers: the value sent is the very object passed in, and the signal stays
    // open after it.
    EXPECT_EQ(states->snapshot(), std::vector<QVGuestKevraDownloader::KevraPtr> { kevra });
    EXPECT_FALSE(states->ended());
    // For this guest kevra the media signal neither sends nor ends, so a caller must not wait for
    // a first value.
    auto media = listen(adapter->getMediaEntityUpdatesForKevra(kevra), lifetime);
    EXPECT_TRUE(media->snapshot().empty());
    EXPECT_FALSE(media->ended());

    ASSERT_TRUE(storage->createDirectoryStructureForStorageID("s-g9"));
    auto folder = storage->storageFolderURLForStorageID("s-g9").path();
    auto removal = adapter->removeDocumentForKevra(kevra);
    EXPECT_TRUE(downloader->kevraForLocalID("g9")) << "nothing happens before a subscription";
    EXPECT_TRUE(std::filesystem::exists(folder));
    // Subscribing does the work, and both parts go together: the downloader's record and the
    // folder on disk.
    auto removed = listen(removal, lifetime);
    EXPECT_TRUE(removed->completed);
    EXPECT_FALSE(downloader->kevraForLocalID("g9"));
    EXPECT_FALSE(std::filesystem::exists(folder));

    // Without a storage ID there is no folder to delete, and this kevra was never given to the
    // downloader either. Removing it still completes.
    auto withoutStorage = kevraWith({ .localID = "g10", .storage = false });
    EXPECT_TRUE(listen(adapter->removeDocumentForKevra(withoutStorage), lifetime)->completed);
}

} // namespace
