/*
 * Drives JobSystem with a clock that the test controls. Jobs are added from the test thread and
 * run on the job thread, where StepJob records its label and moves the clock on; results wait
 * there until Frame runs their callbacks on the test thread. Because time passes only through jobs
 * and callbacks, queue choice and frame budget give the same result on a slow machine. The clock
 * and the list of labels are shared by the whole process, so SetUp clears them before each fixture
 * test.
 */
#include "job_test_support.h"

#include <kevra/engine/job_system.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

using kevra::IJobSystem;
using kevra::JobSystem;

namespace {

// The queue choice and the completion budget run on this clock; jobs move it on as they
// run, so every choice the job thread makes is fixed by the test.
std::atomic<double>& Now()
{
    static std::atomic<double> now { 0 };
    return now;
}

struct Step {
    std::string label;
    double advance = 0; // milliseconds the job takes
};

std::mutex& RanLock()
{
    static std::mutex lock;
    return lock;
}

// Hands out the bare list, so the caller must hold RanLock while using it. RanSoFar takes the lock
// itself and returns a copy.
std::vector<std::string>& Ran()
{
    static std::vector<std::string> ran;
    return ran;
}

std::vector<std::string> RanSoFar()
{
    std::lock_guard guard(RanLock());
    return Ran();
}

// Its result is its own label, so the callbacks show which job they belong to. The label is
// recorded under the lock, which is released before the clock moves.
struct StepJob final : kevra::Job<std::string, Step> {
    static std::string Execute(int, Step step)
    {
        {
            std::lock_guard guard(RanLock());
            Ran().push_back(step.label);
        }
        Now() = Now() + step.advance;
        return step.label;
    }
};

class JobSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Now() = 0;
        std::lock_guard guard(RanLock());
        Ran().clear();
    }

    // Returns the id of the new job. The callback writes to "completed" without a lock, which
    // holds as long as callbacks run inside Frame on the test thread.
    int32_t Add(IJobSystem::Priority priority, const std::string& label, double advance = 0)
    {
        return jobs.Add<StepJob>(priority, Step { label, advance }, [this](int32_t id, const std::string& result) {
            completed.push_back({ id, result });
        });
    }

    // Completes jobs until `count` callbacks ran in all.
    bool CompleteUntil(std::size_t count)
    {
        // Frame has to be called while waiting, because finished jobs get their callbacks nowhere
        // else. The budget of 1000 is ample, as these callbacks don't move the clock.
        return WaitFor([&] { return completed.size() >= count; }, [&] { jobs.Frame(1000); });
    }

    JobSystem jobs { [] { return Now().load(); } };
    std::vector<std::pair<int32_t, std::string>> completed;
};

struct ChoiceCase {
    const char* name;
    std::vector<std::pair<int, Step>> added; // queue and job, in adding order
    std::vector<std::string> order;
};

class QueueChoiceTest : public JobSystemTest, public ::testing::WithParamInterface<ChoiceCase> {};

// A lower queue gets its turn once it has waited long enough: queue 1 after 100 ms, queue 2 after
// 2000 ms, with queue 2 checked first. In the second case a0 ends at 2000, both are due, and c0
// runs before b0. In the third, 99 is too early for b0, and at 1999 b0 is due but c0 is not.
TEST_P(QueueChoiceTest, ServesLowerQueuesByAge)
{
    const ChoiceCase& c = GetParam();
    for (auto& [queue, step] : c.added)
        Add(static_cast<IJobSystem::Priority>(queue), step.label, step.advance);
    // Started after the adding, so that the job thread finds full queues at its first choice.
    // Otherwise the order would depend on timing.
    jobs.Start({});
    ASSERT_TRUE(CompleteUntil(c.order.size()));
    EXPECT_EQ(RanSoFar(), c.order);
    std::vector<std::string> completedOrder;
    for (auto& entry : completed)
        completedOrder.push_back(entry.second);
    EXPECT_EQ(completedOrder, c.order) << "callbacks come back in the order the jobs finished";
}

// In the first case a0 and a1 end at 120, so b0 runs until 180. The wait counts from that end: at
// 240 it is 60 ms, too short, and at 300 it is 120, so b1 follows a3. c0 comes last because its
// 2000 ms are not reached before the other queues are empty.
INSTANTIATE_TEST_SUITE_P(Jobs, QueueChoiceTest,
    ::testing::Values(
        ChoiceCase { "queue_1_after_100_ms",
            { { 0, { "a0", 60 } }, { 0, { "a1", 60 } }, { 0, { "a2", 60 } }, { 0, { "a3", 60 } }, { 0, { "a4", 60 } },
                { 0, { "a5", 60 } }, { 1, { "b0", 60 } }, { 1, { "b1", 60 } }, { 2, { "c0", 60 } } },
            { "a0", "a1", "b0", "a2", "a3", "b1", "a4", "a5", "c0" } },
        ChoiceCase { "queue_2_after_2000_ms_before_both",
            { { 0, { "a0", 2000 } }, { 0, { "a1", 10 } }, { 1, { "b0", 10 } }, { 2, { "c0", 10 } } },
            { "a0", "c0", "b0", "a1" } },
        ChoiceCase { "just_short_of_the_ages",
            { { 0, { "a0", 99 } }, { 0, { "a1", 1900 } }, { 1, { "b0", 0 } }, { 2, { "c0", 0 } } },
            { "a0", "a1", "b0", "c0" } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobSystemTest, SelectsByTheTimeItIsGiven)
{
    Add(IJobSystem::kPriorityHigh, "a");
    Add(IJobSystem::kPriorityNormal, "b");
    Add(IJobSystem::kPriorityLow, "c");
    // Not started: every queue last ran at 0.
    EXPECT_EQ(jobs.SelectQueueToRun(99.9), 0);
    // Both limits are inclusive: 100 already selects queue 1, and 2000 selects queue 2.
    EXPECT_EQ(jobs.SelectQueueToRun(100), 1);
    EXPECT_EQ(jobs.SelectQueueToRun(1999), 1);
    EXPECT_EQ(jobs.SelectQueueToRun(2000), 2);
    JobSystem empty;
    // -1 means that no queue has a job, however much time has passed.
    EXPECT_EQ(empty.SelectQueueToRun(5000), -1);
}

TEST_F(JobSystemTest, IdsCountFromOneAndStartAgainAfterStop)
{
    EXPECT_EQ(Add(IJobSystem::kPriorityHigh, "a"), 1);
    EXPECT_EQ(Add(IJobSystem::kPriorityLow, "b"), 2);
    // One counter serves the three queues, so an id is unique across priorities.
    EXPECT_EQ(Add(IJobSystem::kPriorityNormal, "c"), 3);
    jobs.Start({});
    ASSERT_TRUE(CompleteUntil(3));
    jobs.Stop();
    // Stop resets the counter, so an id kept from before it may now name a different job.
    EXPECT_EQ(Add(IJobSystem::kPriorityHigh, "d"), 1);
}

TEST_F(JobSystemTest, StopDiscardsWaitingAndFinishedJobsWithoutTheirCallbacks)
{
    int32_t finished = Add(IJobSystem::kPriorityHigh, "finished");
    jobs.Start({});
    ASSERT_TRUE(WaitFor([&] { return jobs.NumToBeCompletedJobs() == 1; }));
    jobs.Stop();
    EXPECT_EQ(jobs.NumToBeCompletedJobs(), 0);
    EXPECT_FALSE(jobs.Get(finished));
    Add(IJobSystem::kPriorityHigh, "waiting");
    // The system is stopped, so the new job stays in its queue and there is nothing to complete.
    EXPECT_EQ(jobs.Frame(1000), 0);
    EXPECT_TRUE(completed.empty());
    EXPECT_EQ(jobs.NumWaitingJobs(), 1);
}

TEST_F(JobSystemTest, CancelledWaitingJobIsDiscardedAndForgotten)
{
    int32_t cancelled = Add(IJobSystem::kPriorityHigh, "cancelled");
    Add(IJobSystem::kPriorityHigh, "kept");
    jobs.Cancel(cancelled);
    EXPECT_TRUE(jobs.IsCancelled(cancelled));
    jobs.Start({});
    // Both jobs share a queue and the cancelled one is ahead, so once "kept" has completed, the
    // job thread has already dropped it.
    ASSERT_TRUE(CompleteUntil(1));
    EXPECT_EQ(completed[0].second, "kept");
    EXPECT_EQ(RanSoFar(), std::vector<std::string> { "kept" });
    EXPECT_FALSE(jobs.IsCancelled(cancelled)) << "an unknown id once the job thread dropped it";
}

TEST_F(JobSystemTest, CancelledFinishedJobCompletesWithoutItsCallback)
{
    int32_t id = Add(IJobSystem::kPriorityHigh, "done");
    jobs.Start({});
    ASSERT_TRUE(WaitFor([&] { return jobs.NumToBeCompletedJobs() == 1; }));
    jobs.Cancel(id);
    // The count covers callbacks that ran. The cancelled job adds nothing to it but is still
    // removed.
    EXPECT_EQ(jobs.Frame(1000), 0);
    EXPECT_TRUE(completed.empty());
    EXPECT_EQ(jobs.NumToBeCompletedJobs(), 0);
    EXPECT_FALSE(jobs.Get(id));
}

TEST_F(JobSystemTest, IdsBelowOneAndUnknownIdsDoNothing)
{
    int32_t id = Add(IJobSystem::kPriorityHigh, "a");
    jobs.Cancel(0);
    jobs.Cancel(-3);
    jobs.Cancel(99);
    jobs.MoveToFront(0);
    jobs.MoveToFront(99);
    EXPECT_FALSE(jobs.IsCancelled(-3));
    EXPECT_FALSE(jobs.IsCancelled(0));
    EXPECT_FALSE(jobs.IsCancelled(id));
    EXPECT_EQ(jobs.NumWaitingJobs(), 1);
    // The queues are 0 to 2, so a holder for queue 3 is refused. The -1 can't be mistaken for an
    // id, since ids start at 1.
    EXPECT_EQ(jobs.Add(std::make_unique<kevra::detail::JobHolder<StepJob>>(3, Step { "bad" }, nullptr), 0), -1);
}

TEST_F(JobSystemTest, MoveToFrontLeavesAnEmptyEntryThatStillCounts)
{
    Add(IJobSystem::kPriorityNormal, "a");
    Add(IJobSystem::kPriorityNormal, "b");
    int32_t c = Add(IJobSystem::kPriorityNormal, "c");
    // The job moves to a new entry at the front, and its old entry stays behind empty: 3 jobs, 4
    // entries. Treat NumWaitingJobs as an upper bound, not as a number of jobs.
    jobs.MoveToFront(c);
    EXPECT_EQ(jobs.NumWaitingJobs(), 4);
    jobs.MoveToFront(c);
    EXPECT_EQ(jobs.NumWaitingJobs(), 5) << "a job already at the front moves again";
    jobs.Start({});
    ASSERT_TRUE(CompleteUntil(3));
    EXPECT_EQ(RanSoFar(), (std::vector<std::string> { "c", "a", "b" }));
    // The job thread skips the empty entries without running anything, and the count falls back to
    // 0.
    ASSERT_TRUE(WaitFor([&] { return jobs.NumWaitingJobs() == 0; }));
}

TEST_F(JobSystemTest, MoveToFrontOfACancelledOrFinishedJobChangesNothing)
{
    Add(IJobSystem::kPriorityHigh, "a");
    int32_t cancelled = Add(IJobSystem::kPriorityHigh, "b");
    jobs.Cancel(cancelled);
    jobs.MoveToFront(cancelled);
    EXPECT_EQ(jobs.NumWaitingJobs(), 2);

    jobs.Start({});
    // Waits for both: "a" finished and the cancelled "b" dropped. Checking just the first could
    // still find "b" in the queue.
    ASSERT_TRUE(WaitFor([&] { return jobs.NumToBeCompletedJobs() == 1 && jobs.NumWaitingJobs() == 0; }));
    jobs.MoveToFront(1);
    EXPECT_EQ(jobs.NumWaitingJobs(), 0);
    EXPECT_EQ(jobs.NumToBeCompletedJobs(), 1);
}

TEST_F(JobSystemTest, FrameCompletesAtLeastOneAndGoesOnWhileTheBudgetLasts)
{
    for (int i = 0; i < 5; ++i)
        Add(IJobSystem::kPriorityHigh, "job" + std::to_string(i));
    jobs.Start({});
    ASSERT_TRUE(WaitFor([&] { return jobs.NumToBeCompletedJobs() == 5; }));

    // The clock stands still: only a callback could move it.
    EXPECT_EQ(jobs.Frame(0), 1);
    // Even a negative budget completes one job, so callers with no time left still make progress.
    EXPECT_EQ(jobs.Frame(-5), 1);
    EXPECT_EQ(jobs.Frame(1000), 3);
    EXPECT_EQ(completed.size(), 5u);
}

TEST_F(JobSystemTest, FrameStopsOnceTheCallbacksUsedTheBudget)
{
    std::vector<int32_t> done;
    for (int i = 0; i < 6; ++i) {
        jobs.Add<StepJob>(IJobSystem::kPriorityHigh, Step { "slow" }, [&done](int32_t id, const std::string&) {
            done.push_back(id);
            Now() = Now() + 4; // each callback takes 4 ms
        });
    }
    jobs.Start({});
    // With all six finished, no job writes the clock while the callbacks below move it.
    ASSERT_TRUE(WaitFor([&] { return jobs.NumToBeCompletedJobs() == 6; }));
    EXPECT_EQ(jobs.Frame(10), 3) << "4 and 8 ms are inside the budget, 12 is not";
    // The budget is checked after each callback: 4 and 8 are below 8.5, 12 ends the frame. The
    // third callback therefore overruns it.
    EXPECT_EQ(jobs.Frame(8.5), 3);
    EXPECT_EQ(done, (std::vector<int32_t> { 1, 2, 3, 4, 5, 6 }));
}

TEST_F(JobSystemTest, StopDiscardsTheRunningJob)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> running { false };
    // A local struct can't capture variables, so the blocking code is passed in as the job's data.
    struct Blocking final : kevra::Job<bool, std::function<void()>> {
        static bool Execute(int, std::function<void()> body)
        {
            body();
            return true;
        }
    };
    int32_t id = jobs.Add<Blocking>(IJobSystem::kPriorityHigh, [&] {
        running = true;
        released.wait();
    }, [this](int32_t job, bool) { completed.push_back({ job, "blocking" }); });
    jobs.Start({});
    ASSERT_TRUE(WaitFor([&] { return running.load(); }));
    // Stop waits for the running job, which waits for the release, so a second thread has to give
    // it. Waiting for IsCancelled first ensures that Stop has already marked the job when it
    // finishes.
    std::thread releaser([&] {
        WaitFor([&] { return jobs.IsCancelled(id); });
        release.set_value();
    });
    jobs.Stop();
    releaser.join();
    EXPECT_EQ(jobs.Frame(1000), 0);
    EXPECT_TRUE(completed.empty());
}

TEST(JobSystemAccess, SwapInstallsAnotherCurrentJobSystem)
{
    JobSystem other;
    IJobSystem* previous = kevra::SwapJobSystem(&other);
    EXPECT_EQ(previous, &JobSystem::Get());
    EXPECT_EQ(kevra::GetJobSystem(), &other);
    // Puts the previous system back before "other" goes out of scope; otherwise the current job
    // system would be a dangling pointer.
    EXPECT_EQ(kevra::SwapJobSystem(previous), &other);
    EXPECT_EQ(kevra::GetJobSystem(), &JobSystem::Get());
}

} // namespace
