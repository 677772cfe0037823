/*
 * Checks timers and delayed blocks, mostly on a virtual clock that moves only when a test advances
 * it, so deadlines can be tested to the millisecond without sleeping. A due timer takes two steps:
 * the clock posts its block to the main queue, then the queue runs it. The fixture's advance
 * covers both steps, while clock().advance stops after the first. The SystemClockTimer tests use
 * real time instead and pump the main queue until a flag is set.
 */
#include <platform/dispatch/timer.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <thread>

using namespace platform::dispatch;

class TimerTest : public testing::support::VirtualClockTest {};

TEST_F(TimerTest, OneShotFiresExactlyAtItsDeadline)
{
    int fired = 0;
    auto timer = Timer::scheduled(mainQueue(), seconds(2), false, [&] { ++fired; });
    advance(seconds(1.999));
    EXPECT_EQ(fired, 0);
    advance(seconds(0.001));
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
    advance(seconds(10));
    EXPECT_EQ(fired, 1);
}

TEST_F(TimerTest, RepeatingFiresOncePerIntervalUntilInvalidated)
{
    std::vector<double> times;
    auto start = clock().now();
    std::shared_ptr<Timer> timer = Timer::scheduled(mainQueue(), seconds(1), true, [&] {
        times.push_back(toSeconds(clock().now() - start));
    });
    // The block records the time at which it runs, so 1, 2, 3 also requires the queue to run
    // between deadlines; one late drain would record 3.5 each time.
    advance(seconds(3.5));
    EXPECT_EQ(times, (std::vector<double> { 1, 2, 3 }));
    timer->invalidate();
    advance(seconds(5));
    EXPECT_EQ(times.size(), 3u);
    // Invalidating must also remove the clock's entry, not just silence the block.
    EXPECT_EQ(clock().pendingCount(), 0u);
}

TEST_F(TimerTest, InvalidatingAfterPostingDropsTheBlock)
{
    int fired = 0;
    auto timer = Timer::scheduled(mainQueue(), seconds(1), false, [&] { ++fired; });
    clock().advance(seconds(1)); // posted to the main queue, not yet run
    timer->invalidate();
    testing::support::drainMain();
    EXPECT_EQ(fired, 0);
}

TEST_F(TimerTest, AfterRunsOnTheQueueAtItsTime)
{
    std::vector<std::string> events;
    mainQueue()->after(seconds(0.5), [&] {
        events.push_back("a");
        mainQueue()->after(seconds(0.5), [&] { events.push_back("b"); });
    });
    advance(seconds(0.4));
    EXPECT_TRUE(events.empty());
    // Reaches 1.0 s: "a" runs at 0.5 and schedules "b" for 0.5 + 0.5, which falls due within this
    // same advance.
    advance(seconds(0.6));
    EXPECT_EQ(events, (std::vector<std::string> { "a", "b" }));
}

TEST_F(TimerTest, VirtualWallTimeMovesWithTheClock)
{
    auto wall = clock().wallNow();
    advance(seconds(3000));
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(clock().wallNow() - wall).count(), 3000);
}

TEST(SystemClockTimer, FiresOnARealClock)
{
    bool fired = false;
    auto timer = Timer::scheduled(mainQueue(), std::chrono::milliseconds(5), false, [&] { fired = true; }, Clock::system());
    EXPECT_TRUE(testing::support::runMainUntil([&] { return fired; }));
}

TEST(SystemClockTimer, CancellingWhileTheClockWaitsIsSafe)
{
    // The timer thread waits for the earliest deadline; cancelling that very entry must not
    // leave it waiting on freed memory (the sanitizer run checks this).
    auto clock = Clock::system();
    for (int i = 0; i < 50; ++i) {
        auto token = clock->scheduleAfter(std::chrono::seconds(30), [] {});
        // Gives the timer thread a chance to start waiting on the 30 s entry before it is
        // cancelled.
        std::this_thread::yield();
        clock->cancel(token);
    }
    bool fired = false;
    // Shows the clock still fires after 50 cancellations; the flag is set through the main queue,
    // not on the clock's thread.
    clock->scheduleAfter(std::chrono::milliseconds(1), [&] { mainQueue()->async([&] { fired = true; }); });
    EXPECT_TRUE(testing::support::runMainUntil([&] { return fired; }));
}
