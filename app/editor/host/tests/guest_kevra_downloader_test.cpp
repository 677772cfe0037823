/*
 * Runs the guest downloader against scripted operations: a test starts a download by server ID and
 * key, drives the operation to success, failure or removal, and then reads back the record, the
 * auth key and the signals. Operations are picked by their order of starting, so running(0)
 * belongs to the first download. The stage listeners are attached before the download starts, so
 * the start stage is part of what they hear. Endings arrive later than the call that causes them,
 * which is why the tests wait before they read a snapshot.
 */
#include "support/guest_fakes.h"

#include <gtest/gtest.h>

namespace {

using Stages = std::vector<std::int64_t>;

TEST_F(GuestDownloaderTest, RegistersAtOnceAndRecordsTheFinishedDownload)
{
    auto stages = listen(downloader->downloadStageSignalForOID("o1"), lifetime);
    auto progress = listen(downloader->downloadProgressSignalForOID("o1"), lifetime);
    std::atomic<int> finished { 0 };
    downloader->qv_hookAfterSelector(QVGuestKevraDownloader::kDidFinishDownload, [&](const auto&) { ++finished; });

    auto localID = downloader->downloadKevraWithOIDAuthKey("o1", "key-1");
    EXPECT_EQ(localID, "g1");
    auto registered = downloader->kevraForLocalID(localID);
    ASSERT_TRUE(registered);
    // The record exists before there is content: local state 0 and sync state 2 while the transfer
    // runs, then 1 and 0 once it has finished.
    EXPECT_EQ(registered->localState(), 0u);
    EXPECT_EQ(registered->syncState(), 2u);
    EXPECT_FALSE(registered->descriptor()->isEditable());
    EXPECT_EQ(downloader->authKeyForLocalID(localID), std::optional<std::string>("key-1"));
    EXPECT_EQ(factory->keys, std::vector<std::string> { "key-1" });

    auto operation = running(0);
    operation->stage(QVDownloadStageDownloadXML, 0.5f);
    operation->succeed();
    // The hook runs after the finishing selector, so a count of 1 means the record has its final
    // states. Reading it straight after succeed() could still show the transferring ones.
    ASSERT_TRUE(eventually([&] { return finished == 1; }));
    auto stored = downloader->kevraForStorageID("s-g1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->localState(), 1u);
    EXPECT_EQ(stored->syncState(), 0u);
    EXPECT_EQ(downloader->authKeyForLocalID(localID), std::optional<std::string>("key-1")) << "the key outlives the download";
    // Only the middle stage is sent by the test; start and finished are added around it.
    EXPECT_EQ(stages->snapshot(), (Stages { kQVSyncStageStart, QVDownloadStageDownloadXML, QVDownloadStageFinished }));
    EXPECT_FALSE(progress->snapshot().empty());
    EXPECT_FALSE(stages->ended()) << "the stage signal never ends";
    EXPECT_EQ(finished, 1);
}

TEST_F(GuestDownloaderTest, SignalsOfOneServerIDNeverCarryAnothersAndNeverEnd)
{
    auto first = listen(downloader->downloadStageSignalForOID("o1"), lifetime);
    auto second = listen(downloader->downloadStageSignalForOID("o2"), lifetime);
    downloader->downloadKevraWithOIDAuthKey("o1", "k");
    downloader->downloadKevraWithOIDAuthKey("o2", "k");
    running(0)->fail(Error("Test", -1));
    running(1)->stage(QVDownloadStageGetMediaList);
    running(1)->succeed();
    // A failure arrives as two ordinary values, error and then failed, so the first signal also
    // reaches three and its error slot stays empty.
    ASSERT_TRUE(eventually([&] { return first->snapshot().size() == 3 && second->snapshot().size() == 3; }));
    EXPECT_EQ(first->snapshot(), (Stages { kQVSyncStageStart, kQVSyncStageError, kQVSyncStageFailed }));
    EXPECT_EQ(second->snapshot(), (Stages { kQVSyncStageStart, QVDownloadStageGetMediaList, QVDownloadStageFinished }));
    EXPECT_FALSE(first->ended());
    EXPECT_FALSE(first->error);
    EXPECT_FALSE(second->ended());

    // The failed one keeps no content and is no longer transferring.
    auto failed = downloader->kevraForLocalID("g1");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->localState(), 0u);
    EXPECT_EQ(failed->syncState(), 0u);
}

TEST_F(GuestDownloaderTest, ARemovedRecordDropsTheLaterStages)
{
    auto stages = listen(downloader->downloadStageSignalForOID("o1"), lifetime);
    std::atomic<int> finished { 0 };
    downloader->qv_hookAfterSelector(QVGuestKevraDownloader::kDidFinishDownload, [&](const auto&) { ++finished; });
    auto localID = downloader->downloadKevraWithOIDAuthKey("o1", "k");
    auto operation = running(0);
    // The start stage must be heard before the removal, or the snapshot at the end could not be
    // told apart from one that lost it.
    ASSERT_TRUE(eventually([&] { return stages->snapshot().size() == 1; }));

    downloader->removeKevra(downloader->kevraForLocalID(localID));
    EXPECT_FALSE(downloader->kevraForLocalID(localID));
    EXPECT_FALSE(downloader->kevraForStorageID("s-g1"));
    EXPECT_FALSE(downloader->authKeyForLocalID(localID));
    operation->stage(QVDownloadStageDownloadXML);
    operation->succeed();
    // Draining the queue gives a late stage or a new record the time to appear; without it the
    // checks below could pass merely by being early.
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(stages->snapshot(), Stages { kQVSyncStageStart });
    EXPECT_FALSE(downloader->kevraForLocalID(localID)) << "no new record at the end";
    EXPECT_EQ(finished, 0);
}

TEST_F(GuestDownloaderTest, LookupsHandOutCopies)
{
    auto kevra = downloader->updateKevraWithDescriptorWithLocalStateSyncStateAuthKey(descriptorWith({ .localID = "x" }), 1, 0, std::nullopt);
    EXPECT_FALSE(downloader->authKeyForLocalID("x"));
    auto first = downloader->kevraForLocalID("x");
    auto second = downloader->kevraForLocalID("x");
    ASSERT_TRUE(first && second);
    // Two lookups give different pointers with equal contents, so records have to be compared with
    // isEqual and not by address.
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(first->isEqual(*second));
    EXPECT_TRUE(first->isEqual(*kevra));
}

} // namespace
