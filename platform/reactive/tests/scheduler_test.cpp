/*
 * Checks when schedulers run their blocks, which scheduler counts as current meanwhile, and how a
 * block is cancelled. Tests on real queues wait on a promise or a joined thread before they look
 * at results, while the timer tests move a virtual clock and so need no real waiting. The last
 * test alone polls against real time, because it watches the worker threads of the dispatch pool.
 */
#include <platform/reactive/scheduler.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <platform/dispatch/pool.h>
#include <platform/dispatch/queue.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace platform::reactive;
using platform::dispatch::SerialQueue;
using testing::support::drainMain;

TEST(QueueScheduler, IsCurrentOnItsQueueAndInsideASyncBlockOnly)
{
    auto queue = SerialQueue::create("test.scheduler.queue");
    auto scheduler = QueueScheduler::create("TestScheduler", queue);
    EXPECT_EQ(scheduler->name(), "TestScheduler");
    EXPECT_FALSE(scheduler->isCurrent()) << "on the main thread";

    std::promise<bool> inBlock;
    // Capturing locals by reference works because get() below keeps the test here until the block
    // has set its value.
    scheduler->perform([&] { inBlock.set_value(scheduler->isCurrent()); });
    EXPECT_TRUE(inBlock.get_future().get());

    bool inSync = false;
    // The block goes to the queue directly, not through the scheduler, so isCurrent has to follow
    // from the queue being run. The join orders the write of inSync before the read.
    std::thread other([&] { queue->sync([&] { inSync = scheduler->isCurrent(); }); });
    other.join();
    EXPECT_TRUE(inSync) << "a block submitted synchronously from another thread";
}

TEST(QueueScheduler, RunsBlocksLaterEvenFromItsOwnQueue)
{
    auto scheduler = Scheduler::serial("test.scheduler.later");
    std::vector<int> order;
    std::promise<void> done;
    scheduler->perform([&] {
        // Posted before 1 is recorded. If perform ran the block inline when already on its queue,
        // the order would be 2, 1. The vector needs no lock, as both blocks run on one serial
        // queue and the future is waited for.
        scheduler->perform([&] {
            order.push_back(2);
            done.set_value();
        });
        order.push_back(1);
    });
    done.get_future().wait();
    EXPECT_EQ(order, (std::vector<int> { 1, 2 }));
}

TEST(QueueScheduler, CurrentNamesTheRunningScheduler)
{
    auto scheduler = Scheduler::serial("test.scheduler.current");
    std::promise<std::shared_ptr<Scheduler>> seen;
    scheduler->perform([&] { seen.set_value(Scheduler::current()); });
    EXPECT_EQ(seen.get_future().get(), scheduler);
    // The main thread reports its scheduler even though no scheduled block is running on it.
    EXPECT_EQ(Scheduler::current(), Scheduler::mainThread());
    // Starts out non-null, so the null checked below can only come from the plain thread.
    std::shared_ptr<Scheduler> onPlainThread = Scheduler::mainThread();
    std::thread([&] { onPlainThread = Scheduler::current(); }).join();
    EXPECT_EQ(onPlainThread, nullptr);
}

TEST(QueueScheduler, CancelledBlockDoesNotRun)
{
    bool ran = false;
    auto disposable = Scheduler::mainThread()->schedule([&] { ran = true; });
    // The test occupies the main thread, so the posted block cannot have started yet; the drain
    // then gives it its chance to run.
    disposable.dispose();
    drainMain();
    EXPECT_FALSE(ran);
}

TEST(ImmediateScheduler, RunsAtOnceOnTheCallingThread)
{
    auto immediate = Scheduler::immediate();
    bool current = false;
    immediate->perform([&] { current = immediate->isCurrent(); });
    EXPECT_TRUE(current);
    EXPECT_FALSE(immediate->isCurrent());
}

class TimedSchedulerTest : public testing::support::VirtualClockTest {};

TEST_F(TimedSchedulerTest, AfterFiresExactlyAtItsDeadline)
{
    int fired = 0;
    // The returned handle is dropped on purpose: letting go of it does not cancel the timer.
    Scheduler::mainThread()->after(seconds(2), [&] { ++fired; });
    advance(seconds(1.999));
    EXPECT_EQ(fired, 0);
    advance(seconds(0.001));
    EXPECT_EQ(fired, 1);
}

TEST_F(TimedSchedulerTest, EveryKeepsItsDeadlinesAndStopsWhenDisposed)
{
    std::vector<double> times;
    auto start = clock().now();
    // Each entry is the virtual time at which the block ran. Advancing by 3.5 in one step must
    // still stop the clock at 1, 2 and 3, not report 3.5 three times.
    auto repeating = Scheduler::mainThread()->every(seconds(1), [&] { times.push_back(platform::dispatch::toSeconds(clock().now() - start)); });
    advance(seconds(3.5));
    EXPECT_EQ(times, (std::vector<double> { 1, 2, 3 }));
    repeating.dispose();
    advance(seconds(3));
    EXPECT_EQ(times.size(), 3u);
    // Disposing takes the timer out of the clock, rather than leaving it to fire without effect.
    EXPECT_EQ(clock().pendingCount(), 0u);
}

TEST_F(TimedSchedulerTest, TestSchedulerRunsNothingUntilTheClockMoves)
{
    auto scheduler = TestScheduler::create(clockPtr());
    std::vector<std::string> events;
    scheduler->perform([&] { events.push_back(scheduler->isCurrent() ? "now on" : "now off"); });
    scheduler->after(seconds(1), [&] { events.push_back("later"); });
    // Due at the same moment as the block before it, but disposed after run() and before the clock
    // gets there.
    auto cancelled = scheduler->after(seconds(1), [&] { events.push_back("cancelled"); });
    EXPECT_TRUE(events.empty());
    // Runs what is due now without moving the clock, so both one-second blocks stay pending.
    scheduler->run();
    EXPECT_EQ(events, (std::vector<std::string> { "now on" }));
    cancelled.dispose();
    scheduler->advance(seconds(1));
    EXPECT_EQ(events, (std::vector<std::string> { "now on", "later" }));
    EXPECT_FALSE(scheduler->isCurrent());
}

// A scheduler keeps itself alive in every block it posts; when such a block holds the last
// reference, the scheduler and its queue go on that queue's worker, which must not wait for itself.
TEST(QueueScheduler, ReleasedByItsOwnLastBlockEndsWithoutParkingAWorker)
{
    // More rounds than the pool may have threads: with a bound of 8 there are 12, so losing one
    // worker per round would exhaust the pool before the last round.
    const int rounds = static_cast<int>(platform::dispatch::poolThreadBound()) + 4;
    auto released = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < rounds; ++i) {
        auto scheduler = Scheduler::serial("test.scheduler.released");
        // Counts when the block's captures are destroyed, which is later than the block merely
        // having run.
        struct Probe {
            std::shared_ptr<std::atomic<int>> count;
            ~Probe() { ++*count; }
        };
        auto probe = std::make_shared<Probe>();
        probe->count = released;
        // The block waits until the test has let go of the scheduler, so that perform's own
        // capture holds the last reference when the block ends.
        auto gate = std::make_shared<std::promise<void>>();
        // The probe is moved in, so the posted block becomes its sole owner. share() makes the
        // future copyable, and with it the lambda.
        scheduler->perform([probe = std::move(probe), opened = gate->get_future().share()] { opened.wait(); });
        // Must come before the gate opens; otherwise the test could still hold the last reference
        // and the release would happen on this thread.
        scheduler.reset();
        gate->set_value();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The time limit turns a stuck worker into a failed expectation instead of a hang.
    while (released->load() < rounds && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(released->load(), rounds);
    const auto idle = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Surplus threads need time to end, so the count is polled until it falls to the pool's width
    // or ten seconds pass.
    while (platform::dispatch::poolThreadCount() > platform::dispatch::poolWidth() && std::chrono::steady_clock::now() < idle) {
        platform::dispatch::globalQueue()->async([] {});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LE(platform::dispatch::poolThreadCount(), static_cast<std::size_t>(platform::dispatch::poolWidth()))
        << "a worker parked in a queue's destructor never ends";
}
