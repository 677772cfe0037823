/*
 * Checks how sync operations move through stages and states, and how one stage's subscription
 * gives way to the next. The state objects are driven directly, and their overall progress and
 * previous stage are read back after the changes. The operation tests push a scripted operation
 * through start, stages and an ending by hand, then compare what reached a recording delegate or a
 * late subscriber to the stage signal. The last tests put stages that never end into one slot and
 * watch disposal flags to see which subscription is still live.
 */
#include "sync_fixture.h"

#include <app/sync/stage_helpers.h>

#include <platform/dispatch/operation.h>

#include <gtest/gtest.h>

namespace {

// Keeps the callbacks in order of arrival, so a test can compare whole sequences and notice an
// extra or missing report. The vectors are written under the lock, so a test takes it before
// reading them.
class RecordingDelegate final : public QVSyncOperationDelegate {
public:
    bool syncOperationHasSuccessorAfterCancellation(QVSyncOperation&) override { return false; }
    void syncOperationDidUpdateState(QVSyncOperation&, unsigned state) override
    {
        std::lock_guard g(lock);
        states.push_back(state);
    }
    void syncOperationDidUpdateProgress(QVSyncOperation&, float progress) override
    {
        std::lock_guard g(lock);
        progresses.push_back(progress);
    }
    std::mutex lock;
    std::vector<unsigned> states;
    std::vector<float> progresses;
};

} // namespace

TEST(SyncStageState, EnteringAStageAndItsFractionMoveTheOverallProgress)
{
    QVDownloadState download;
    EXPECT_EQ(download.currentStage(), 0);
    EXPECT_EQ(download.previousStage(), 0);
    EXPECT_EQ(download.progress(), 0.0f);
    download.setCurrentStage(QVDownloadStageDownloadMediaFiles);
    EXPECT_FLOAT_EQ(download.progress(), 0.15f);
    download.setStageProgress(0.5f);
    // The stage starts at 0.15 and the next one at 0.8, so it covers 0.65 of the whole: 0.15 + 0.5
    // * 0.65 = 0.475.
    EXPECT_FLOAT_EQ(download.progress(), 0.475f);
    download.setCurrentStage(QVDownloadStageConvertMediaFiles);
    // Entering a stage moves to that stage's own start, whatever fraction the one before had
    // reached: 0.475 jumps to 0.8.
    EXPECT_FLOAT_EQ(download.progress(), 0.8f);
    EXPECT_EQ(download.previousStage(), QVDownloadStageDownloadMediaFiles);
    download.setCurrentStage(QVDownloadStageFinished);
    EXPECT_FLOAT_EQ(download.progress(), 1.0f);

    QVUploadState upload;
    upload.setCurrentStage(QVUploadStageUploadMediaFiles);
    EXPECT_FLOAT_EQ(upload.progress(), 0.2f);
    upload.setStageProgress(1.0f);
    EXPECT_FLOAT_EQ(upload.progress(), 0.85f);
}

TEST(SyncStageState, ASentinelKeepsTheProgressAndRemembersTheFailedStage)
{
    QVDownloadState state;
    state.setCurrentStage(QVDownloadStageCheckMediaAvailability);
    state.setStageProgress(0.4f);
    float before = state.progress();
    state.setCurrentStage(kQVSyncStageError);
    // Compared exactly, not within a tolerance: a sentinel must leave the stored value alone
    // rather than compute it again.
    EXPECT_EQ(state.progress(), before);
    EXPECT_EQ(state.previousStage(), QVDownloadStageCheckMediaAvailability);
    state.setCurrentStage(kQVSyncStageRestarting);
    // The previous stage is just the last value replaced, so a second sentinel pushes the failed
    // stage out. Code that wants the failed stage must read it before the next change.
    EXPECT_EQ(state.previousStage(), kQVSyncStageError);
    EXPECT_EQ(state.progress(), before);
}

TEST(SyncStageState, TerminalTests)
{
    struct Case {
        std::int64_t stage;
        bool download;
        bool upload;
    };
    // The finishing stage differs by direction: 9 ends an upload but is an ordinary stage of a
    // download, which ends at 10. Of the negative values, -998 to -1000 are terminal for both,
    // while -1 and -100 are not.
    for (auto c : { Case { 9, false, true }, Case { 10, true, false }, Case { -998, true, true }, Case { -999, true, true },
             Case { -1000, true, true }, Case { 0, false, false }, Case { -1, false, false }, Case { -100, false, false } }) {
        SCOPED_TRACE(c.stage);
        EXPECT_EQ(QVDownloadStageIsTerminal(c.stage), c.download);
        EXPECT_EQ(QVUploadStageIsTerminal(c.stage), c.upload);
    }
    // The range runs one past the last terminal state, so 7 shows that the test has an upper bound
    // as well as a lower one.
    for (unsigned state = 0; state <= 7; ++state)
        EXPECT_EQ(QVSyncOperationStateIsTerminal(state), state >= 3 && state <= 6) << state;
}

TEST(SyncOperation, ReportsTheStatesFromExecutingOnAndEveryProgress)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    auto operation = std::make_shared<ScriptedOperation>(kQVSyncOperationKindDownload, makeDescriptor("a", "oa"), makeMeta("oa"));
    // Set before start(), or the report of the executing state would be missed. The ready state is
    // never reported; it can only be read from the operation.
    operation->setDelegate(delegate);
    EXPECT_EQ(operation->state(), kQVSyncOperationStateReady);
    operation->start();
    EXPECT_EQ(operation->state(), kQVSyncOperationStateExecuting);
    operation->stage(QVDownloadStageDownloadMediaFiles, 0.5f);
    operation->succeed();
    EXPECT_EQ(operation->state(), kQVSyncOperationStateFinished);
    std::lock_guard g(delegate->lock);
    // Nothing in between: the two flags of the end change as one.
    EXPECT_EQ(delegate->states, (std::vector<unsigned> { kQVSyncOperationStateExecuting, kQVSyncOperationStateFinished }));
    // Entering the media stage and setting its fraction are two reports, 0.15 and then 0.475.
    // Success goes straight to 1.0 without passing through the stages left out. The two leading
    // zeros are both expected, so equal values are not merged.
    EXPECT_EQ(delegate->progresses, (std::vector<float> { 0.0f, 0.0f, 0.15f, 0.475f, 1.0f }));
}

TEST(SyncOperation, CancelledWhileExecutingIsCancelledAtOnce)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    auto operation = std::make_shared<ScriptedOperation>(kQVSyncOperationKindUpload, makeDescriptor("a", "oa"), makeMeta("oa"));
    operation->setDelegate(delegate);
    operation->start();
    // The qualified name calls the base class's cancel() directly, bypassing virtual dispatch to
    // any override.
    operation->QVSyncOperation::cancel();
    // The operation still counts as executing while its state already says cancelled, so
    // cancellation takes precedence when the state is worked out.
    EXPECT_TRUE(operation->isExecuting());
    EXPECT_EQ(operation->state(), kQVSyncOperationStateCancelled);
    std::lock_guard g(delegate->lock);
    EXPECT_EQ(delegate->states.back(), kQVSyncOperationStateCancelled);
}

TEST(SyncOperation, StageSignalReplaysEveryStageAndEndsWithTheOutcome)
{
    auto operation = std::make_shared<ScriptedOperation>(kQVSyncOperationKindDownload, makeDescriptor("a", "oa"), makeMeta("oa"));
    operation->start();
    operation->stage(1);
    operation->stage(1);
    operation->fail(Error("QVDownloadOperationErrorDomain", -1));
    std::vector<std::int64_t> stages;
    std::optional<Error> ended;
    // Subscribed only after the failure, so what arrives is history. The checks follow directly,
    // which requires the replay to be delivered inside subscribe().
    operation->stageSignal().subscribe([&](std::int64_t s) { stages.push_back(s); }, [&](const Error& e) { ended = e; });
    // The repeated 1 is kept. The failure adds two values, -100 for the error and then the
    // terminal -1000, which is why the previous stage below is the error sentinel and not 1.
    EXPECT_EQ(stages, (std::vector<std::int64_t> { 0, 1, 1, -100, -1000 }));
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->matches("QVDownloadOperationErrorDomain", -1));
    EXPECT_EQ(operation->state(), kQVSyncOperationStateFailed);
    EXPECT_EQ(operation->stageState().previousStage(), kQVSyncStageError);

    auto upload = std::make_shared<ScriptedOperation>(kQVSyncOperationKindUpload, makeDescriptor("b", std::nullopt), std::nullopt);
    upload->start();
    upload->succeed();
    bool completed = false;
    // A success ends the same signal by completion instead of an error, and a late subscriber
    // receives that too.
    upload->stageSignal().subscribeCompleted([&] { completed = true; });
    EXPECT_TRUE(completed);
}

namespace {

using platform::reactive::Disposable;
using platform::reactive::SerialDisposable;
using platform::reactive::Signal;
using platform::reactive::Unit;

// A stage that never ends by itself and says whether its subscription was disposed.
Signal<Unit> endlessStage(std::shared_ptr<std::atomic<bool>> disposed)
{
    // The subscriber is dropped without being sent anything, so only disposal can set the flag.
    // The flag is held through a shared pointer, which keeps it valid for as long as the
    // subscription exists.
    return Signal<Unit>::create([disposed](platform::reactive::SubscriberPtr<Unit>) { return Disposable::create([disposed] { *disposed = true; }); });
}

} // namespace

// A first stage that ends inside subscribe() (at once here; on the scheduler's thread while
// the caller is still inside the call in a real run) starts the next stage from its callback:
// the next stage's subscription must stay in the slot and stay live, not be disposed by the
// first stage's spent subscription landing after it.
TEST(SyncStageSubscription, AStageThatEndsBeforeItsSubscribeReturnsLeavesTheNextStageRunning)
{
    struct Case {
        const char* what;
        Signal<Unit> first;
        bool failsFirst;
    };
    const Case cases[] {
        { "ends", Signal<Unit>::empty(), false },
        { "fails, and is run again as the next stage", Signal<Unit>::error(Error("StageTest", 1)), true },
    };
    for (const auto& c : cases) {
        SerialDisposable slot;
        auto nextDisposed = std::make_shared<std::atomic<bool>>(false);
        int nextStarted = 0;
        // Uses the same slot as the outer call that is still on the stack, so the inner
        // subscription is stored before the outer subscribeStage returns.
        auto startNext = [&] {
            ++nextStarted;
            sync_stages::subscribeStage(slot, endlessStage(nextDisposed), nullptr, nullptr);
        };
        // Both endings lead to startNext, so one check covers completion and failure; a count of 1
        // below also shows that a single ending does not fire both callbacks.
        sync_stages::subscribeStage(
            slot, c.first, [&](const Error&) { startNext(); }, [&] { startNext(); });
        EXPECT_EQ(nextStarted, 1) << c.what;
        EXPECT_FALSE(*nextDisposed) << c.what << ": the next stage's request would have been cancelled";
        // The operation's end still stops whatever stage is running.
        slot.dispose();
        EXPECT_TRUE(*nextDisposed) << c.what;
    }
}

TEST(SyncStageSubscription, ALaterStageReplacesAndStopsTheOneStillRunning)
{
    SerialDisposable slot;
    auto firstDisposed = std::make_shared<std::atomic<bool>>(false);
    auto secondDisposed = std::make_shared<std::atomic<bool>>(false);
    sync_stages::subscribeStage(slot, endlessStage(firstDisposed), nullptr, nullptr);
    EXPECT_FALSE(*firstDisposed);
    // The first stage cannot end by itself, so its flag can only be set by this call displacing it
    // from the slot.
    sync_stages::subscribeStage(slot, endlessStage(secondDisposed), nullptr, nullptr);
    EXPECT_TRUE(*firstDisposed);
    EXPECT_FALSE(*secondDisposed);
}
