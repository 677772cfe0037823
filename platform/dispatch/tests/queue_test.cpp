#include <platform/dispatch/drain.h>
#include <platform/dispatch/pool.h>
#include <platform/dispatch/queue.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <set>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform::dispatch;
using testing::support::runMainUntil;

TEST(SerialQueue, KeepsSubmissionOrderPerThreadUnderLoad)
{
    auto queue = SerialQueue::create("test.serial");
    constexpr int threads = 8, perThread = 2000;
    std::vector<std::vector<int>> seen(threads);
    std::atomic<int> running { 0 }, maxRunning { 0 };
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                queue->async([&, t, i] {
                    int now = ++running;
                    maxRunning = std::max(maxRunning.load(), now);
                    seen[t].push_back(i); // unsynchronised on purpose: the queue is the lock
                    --running;
                });
            }
        });
    }
    for (auto& p : producers)
        p.join();
    queue->sync([] {});
    EXPECT_EQ(maxRunning.load(), 1);
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(perThread));
        for (int i = 0; i < perThread; ++i)
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST(SerialQueue, SyncOnTheCurrentQueueRunsInline)
{
    auto queue = SerialQueue::create("test.inline");
    std::vector<int> order;
    queue->sync([&] {
        EXPECT_TRUE(queue->isCurrent());
        order.push_back(1);
        queue->sync([&] { order.push_back(2); }); // would deadlock if queued
        order.push_back(3);
    });
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
    EXPECT_FALSE(queue->isCurrent());
}

TEST(SerialQueue, SubmitterQueueStaysCurrentInsideASyncBlock)
{
    auto outer = SerialQueue::create("test.outer");
    auto inner = SerialQueue::create("test.inner");
    bool innerSawOuter = false, nestedRan = false;
    outer->sync([&] {
        inner->sync([&] {
            EXPECT_TRUE(inner->isCurrent());
            innerSawOuter = outer->isCurrent();
            outer->sync([&] { nestedRan = true; }); // inline: the outer queue is held by our caller
        });
    });
    EXPECT_TRUE(innerSawOuter);
    EXPECT_TRUE(nestedRan);
}

TEST(SerialQueue, SyncReturnsValuesAndPropagatesExceptions)
{
    auto queue = SerialQueue::create("test.value");
    EXPECT_EQ(queue->syncValue([] { return 41 + 1; }), 42);
    EXPECT_THROW(queue->sync([] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_EQ(queue->syncValue([] { return std::string("still works"); }), "still works");
}

TEST(ConcurrentQueue, BarrierSeesEveryEarlierWriteAndRunsAlone)
{
    auto queue = ConcurrentQueue::create("test.concurrent", 8);
    std::mutex lock;
    std::vector<int> writes;
    std::atomic<int> running { 0 };
    std::atomic<bool> overlapDuringBarrier { false };
    std::atomic<size_t> seenByBarrier { 0 };
    for (int i = 0; i < 200; ++i) {
        queue->async([&, i] {
            ++running;
            std::this_thread::yield();
            {
                std::lock_guard g(lock);
                writes.push_back(i);
            }
            --running;
        });
    }
    queue->asyncBarrier([&] {
        if (running.load() != 0)
            overlapDuringBarrier = true;
        std::lock_guard g(lock);
        seenByBarrier = writes.size();
    });
    std::atomic<int> after { 0 };
    for (int i = 0; i < 50; ++i)
        queue->async([&] {
            if (seenByBarrier.load() != 200)
                overlapDuringBarrier = true;
            ++after;
        });
    queue->syncBarrier([] {});
    EXPECT_EQ(seenByBarrier.load(), 200u);
    EXPECT_EQ(after.load(), 50);
    EXPECT_FALSE(overlapDuringBarrier.load());
}

TEST(ConcurrentQueue, RunsBlocksInParallel)
{
    auto queue = ConcurrentQueue::create("test.parallel", 4);
    std::atomic<int> arrived { 0 };
    std::atomic<bool> allMet { false };
    for (int i = 0; i < 4; ++i)
        queue->async([&] {
            ++arrived;
            // Only possible when all four run at the same time.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (arrived.load() < 4 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            if (arrived.load() == 4)
                allMet = true;
        });
    queue->syncBarrier([] {});
    EXPECT_TRUE(allMet.load());
}

TEST(ConcurrentlyForRanges, RunsEveryIndexOnceInRangesOfAtMostTheGrain)
{
    struct Case {
        std::size_t count, grain;
    };
    for (const auto& c : { Case { 0, 8 }, Case { 1, 8 }, Case { 7, 8 }, Case { 8, 8 }, Case { 9, 8 }, Case { 1000, 1 }, Case { 1000, 64 },
             Case { 5, 0 } }) {
        SCOPED_TRACE(testing::Message() << c.count << " indices, grain " << c.grain);
        std::vector<std::atomic<int>> runs(c.count);
        std::atomic<bool> tooLong { false }, outside { false };
        concurrentlyForRanges(c.count, c.grain, [&](std::size_t begin, std::size_t end) {
            if (end - begin > std::max<std::size_t>(c.grain, 1))
                tooLong = true;
            if (begin >= end || end > c.count)
                outside = true;
            for (std::size_t i = begin; i < end && i < c.count; ++i)
                ++runs[i];
        });
        EXPECT_FALSE(tooLong.load());
        EXPECT_FALSE(outside.load());
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(runs[i].load(), 1) << "index " << i;
    }
}

TEST(ConcurrentlyForRanges, RangesRunOnTheWorkersBesideTheCaller)
{
    ASSERT_GE(poolWidth(), 2u);
    // The first range to start waits until a second thread has taken a range: only possible
    // when the pass runs on more than the caller.
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::atomic<bool> met { false };
    concurrentlyForRanges(2, 1, [&](std::size_t, std::size_t) {
        {
            std::lock_guard hold(lock);
            threads.insert(std::this_thread::get_id());
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            {
                std::lock_guard hold(lock);
                if (threads.size() >= 2) {
                    met = true;
                    return;
                }
            }
            if (std::chrono::steady_clock::now() > deadline)
                return;
            std::this_thread::yield();
        }
    });
    EXPECT_TRUE(met.load());
}

TEST(ConcurrentlyForRanges, EndsWhileTheOtherWorkersAreHeld)
{
    // Every worker but one held until the pass has ended, the one left running the pass as a
    // block of a serial queue: its helpers find no worker, and the caller runs the ranges.
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    std::atomic<unsigned> holding { 0 };
    const unsigned held = poolWidth() - 1;
    for (unsigned i = 0; i < held; ++i)
        globalQueue()->async([&] {
            ++holding;
            std::unique_lock hold(lock);
            released.wait(hold, [&] { return release; });
        });
    while (holding.load() < held)
        std::this_thread::yield();
    std::atomic<std::size_t> ran { 0 };
    SerialQueue::create("test.pass")->sync([&] { concurrentlyForRanges(100, 10, [&](std::size_t begin, std::size_t end) { ran += end - begin; }); });
    {
        std::lock_guard hold(lock);
        release = true;
    }
    released.notify_all();
    globalQueue()->syncBarrier([] {});
    EXPECT_EQ(ran.load(), 100u);
}

TEST(MainQueue, BlocksFromOtherThreadsRunWhenPumped)
{
    auto main = mainQueue();
    EXPECT_TRUE(isMainThread());
    auto background = SerialQueue::create("test.background");
    std::vector<int> order;
    bool done = false;
    background->async([&] {
        EXPECT_FALSE(isMainThread());
        main->async([&] { order.push_back(1); });
        main->sync([&] {
            EXPECT_TRUE(main->isCurrent());
            order.push_back(2);
        });
        main->async([&] { done = true; });
    });
    ASSERT_TRUE(runMainUntil([&] { return done; }));
    EXPECT_EQ(order, (std::vector<int> { 1, 2 }));
}

TEST(MainQueue, RunUntilTimesOutWhenNothingHappens)
{
    EXPECT_FALSE(runMainUntil([] { return false; }, std::chrono::milliseconds(20)));
}

TEST(MainQueue, RunStopsAtQuit)
{
    auto main = mainQueue();
    int ran = 0;
    main->async([&] { ++ran; });
    main->async([&] { main->quit(); });
    main->run();
    EXPECT_EQ(ran, 1);
}

TEST(MainQueue, StaysUsableFromOtherThreadsWhileTheProcessExits)
{
    // A worker that keeps posting while exit() runs the static destructors must find the main
    // queue still there (a spinner's ticker does exactly this at the end of a program).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<bool> posting { false };
            std::thread([&posting] {
                for (;;) {
                    mainQueue()->async([] {});
                    posting = true;
                }
            }).detach();
            while (!posting)
                std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// At the process's end what every queue was given runs to its end, and a queue that cannot
// finish holds the end only until the time is up.
TEST(DrainBackgroundQueues, WaitsForWhatTheQueuesWereGivenAndNoLonger)
{
    auto serial = SerialQueue::create("test.drain.serial");
    auto concurrent = ConcurrentQueue::create("test.drain.concurrent", 4);
    std::atomic<int> finished { 0 };
    for (int i = 0; i < 3; ++i) {
        serial->async([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            ++finished;
        });
        concurrent->async([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            ++finished;
        });
    }
    EXPECT_TRUE(drainBackgroundQueues(std::chrono::seconds(30)));
    EXPECT_EQ(finished.load(), 6);

    std::mutex held;
    std::unique_lock hold(held);
    auto stuck = SerialQueue::create("test.drain.stuck");
    stuck->async([&] { std::lock_guard wait(held); });
    EXPECT_FALSE(drainBackgroundQueues(std::chrono::milliseconds(50)));
    hold.unlock();
    EXPECT_TRUE(drainBackgroundQueues(std::chrono::seconds(30)));
}

namespace {
// Owns the last reference to a queue and says when it let go of it.
struct LastReference {
    std::shared_ptr<Queue> queue;
    std::shared_ptr<std::atomic<int>> released;
    ~LastReference()
    {
        if (!queue)
            return; // moved from
        queue.reset();
        ++*released;
    }
    LastReference(std::shared_ptr<Queue> q, std::shared_ptr<std::atomic<int>> r) : queue(std::move(q)), released(std::move(r)) {}
    LastReference(LastReference&& other) noexcept = default;
    LastReference(const LastReference&) = delete;
};

// The kinds of queue a block may release.
struct ReleasedQueue {
    const char* name;
    std::function<std::shared_ptr<Queue>()> make;
};
const ReleasedQueue kReleasedQueues[] = {
    { "serial", [] { return std::static_pointer_cast<Queue>(SerialQueue::create("test.release.serial")); } },
    { "concurrent", [] { return std::static_pointer_cast<Queue>(ConcurrentQueue::create("test.release.concurrent", 2)); } },
};
} // namespace

// A block whose capture owns the last reference to its own queue: the queue goes while that block
// ends, on its worker, and must not wait there for the turn that worker is running.
TEST(QueueRelease, ABlockOwningTheLastReferenceToItsQueueEndsAndLeavesNoWorkerWaiting)
{
    for (const auto& c : kReleasedQueues) {
        // More rounds than the pool has threads at its bound: one parked worker a round would stop it.
        const int rounds = static_cast<int>(poolThreadBound()) + 4;
        auto released = std::make_shared<std::atomic<int>>(0);
        for (int i = 0; i < rounds; ++i) {
            auto queue = c.make();
            auto* raw = queue.get();
            auto holder = std::make_shared<LastReference>(std::move(queue), released);
            raw->async([holder = std::move(holder)] {});
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (released->load() < rounds && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(released->load(), rounds) << c.name << ": a queue's destructor waited for its own block";
        globalQueue()->sync([] {});
        EXPECT_LE(poolThreadCount(), static_cast<std::size_t>(poolThreadBound())) << c.name;
    }
    // Threads started for waits end when idle; a parked one never would.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (poolThreadCount() > poolWidth() && std::chrono::steady_clock::now() < deadline) {
        globalQueue()->async([] {});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LE(poolThreadCount(), static_cast<std::size_t>(poolWidth()));
}

// A queue released inside its own turn leaves that turn running; a new queue made in that turn,
// even one the allocator puts where the released one lived, is not the queue running it.
TEST(QueueRelease, ANewQueueWhereAReleasedOneLivedIsNotCurrentInItsTurn)
{
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer holds freed memory back from new allocations, so no queue lands
    // where the released one lived.
    GTEST_SKIP() << "freed addresses are not reused under the address sanitizer";
#endif
    for (const auto& c : kReleasedQueues) {
        auto queue = c.make();
        const void* freed = queue.get();
        std::atomic<bool> done { false };
        bool landed = false, newIsCurrent = false;
        int made = 0;
        Queue* raw = queue.get();
        raw->async([&] {
            // The allocator's same-size blocks kept on this thread go first, so that the freed
            // queue's is kept here too and soon handed out again.
            std::vector<std::shared_ptr<Queue>> others;
            for (int i = 0; i < 32; ++i)
                others.push_back(c.make());
            queue.reset();
            for (; made < 10000 && !landed; ++made) {
                auto other = c.make();
                landed = other.get() == freed;
                newIsCurrent = landed && other->isCurrent();
                others.push_back(std::move(other));
            }
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(done) << c.name;
        ASSERT_TRUE(landed) << c.name << ": no new queue was made at the released one's address in " << made << " tries";
        EXPECT_FALSE(newIsCurrent) << c.name << ": a queue made in another's turn reports itself current";
    }
}
