// Idle means asleep: the main loop and the clock thread sleep until something is due, and a
// post or a deadline ends the sleep at once. Each case counts the sleeping thread's wake-ups
// over a stretch of real time in which nothing is due.
#include <platform/dispatch/clock.h>
#include <platform/dispatch/queue.h>
#include <platform/dispatch/timer.h>

#include <testing/support/thread_sleeps.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace platform::dispatch;
using namespace std::chrono_literals;
using std::chrono::steady_clock;
using testing::support::sleepsOf;

namespace {

// A stretch in which nothing is due, and the most wake-ups a sleeping thread may show in it:
// the sleep it is in and a stray one.
constexpr auto kIdleStretch = 500ms;
constexpr long long kMostIdleWakeUps = 2;
// How late a due block or timer may run on a machine busy with other tests.
constexpr auto kLateness = 150ms;

} // namespace

TEST(MainLoopSleep, APostFromAnotherThreadEndsTheSleepAtOnceAndNothingElseDoes)
{
    auto main = mainQueue();
    const pid_t mainThread = testing::support::currentThreadID();
    long long idleWakeUps = -1;
    steady_clock::time_point posted, ran;
    std::thread poster([&] {
        std::this_thread::sleep_for(100ms); // the loop has gone to sleep
        const long long before = sleepsOf(mainThread);
        std::this_thread::sleep_for(kIdleStretch);
        idleWakeUps = sleepsOf(mainThread) - before;
        posted = steady_clock::now();
        main->async([&] {
            ran = steady_clock::now();
            main->quit();
        });
    });
    main->run();
    poster.join();
    EXPECT_LE(idleWakeUps, kMostIdleWakeUps) << "the idle main loop woke";
    EXPECT_LT(ran - posted, kLateness);
}

TEST(MainLoopSleep, ATimerEndsTheSleepWhenItFallsDue)
{
    auto main = mainQueue();
    const pid_t mainThread = testing::support::currentThreadID();
    constexpr auto due = 300ms;
    const auto start = steady_clock::now();
    steady_clock::time_point fired;
    auto timer = Timer::scheduled(main, due, false, [&] {
        fired = steady_clock::now();
        main->quit();
    }, Clock::system());
    const long long before = sleepsOf(mainThread);
    main->run();
    EXPECT_LE(sleepsOf(mainThread) - before, kMostIdleWakeUps);
    EXPECT_GE(fired - start, due);
    EXPECT_LT(fired - start, due + kLateness);
}

// A nested loop (a modal session's) looks at its predicate after what it runs, not every few
// milliseconds: asleep until a block comes, which ends it at once when it makes the predicate hold.
TEST(MainLoopSleep, ANestedLoopSleepsUntilABlockMakesItsPredicateHold)
{
    auto main = mainQueue();
    const pid_t mainThread = testing::support::currentThreadID();
    const long long before = sleepsOf(mainThread);
    const auto start = steady_clock::now();
    EXPECT_FALSE(main->runNestedUntil([] { return false; }, kIdleStretch));
    EXPECT_GE(steady_clock::now() - start, kIdleStretch);
    EXPECT_LE(sleepsOf(mainThread) - before, kMostIdleWakeUps) << "the nested loop woke while nothing came";

    bool stopped = false;
    steady_clock::time_point posted;
    std::thread poster([&] {
        std::this_thread::sleep_for(200ms);
        posted = steady_clock::now();
        main->async([&] { stopped = true; });
    });
    EXPECT_TRUE(main->runNestedUntil([&] { return stopped; }, 10s));
    EXPECT_LT(steady_clock::now() - posted, kLateness);
    poster.join();
}

// The clock's thread sleeps until its earliest deadline: deadlines added behind it do not wake
// it, and it fires the earliest on time.
TEST(SystemClockSleep, TheTimerThreadSleepsUntilTheEarliestDeadline)
{
    auto clock = Clock::system();
    constexpr auto due = 400ms;
    std::atomic<bool> fired { false };
    steady_clock::time_point firedAt;
    const auto start = steady_clock::now();
    clock->scheduleAfter(due, [&] {
        firedAt = steady_clock::now();
        fired = true;
    });
    std::optional<pid_t> clockThread;
    for (int i = 0; i < 100 && !(clockThread = testing::support::threadNamed("dispatch-clock")); ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(clockThread) << "no clock thread";
    std::this_thread::sleep_for(20ms); // asleep until the deadline by now
    const long long before = sleepsOf(*clockThread);
    std::vector<ClockToken> later;
    for (int i = 0; i < 40; ++i) {
        later.push_back(clock->scheduleAfter(60s, [] {}));
        std::this_thread::sleep_for(2ms);
    }
    for (int i = 0; i < 2000 && !fired; ++i)
        std::this_thread::sleep_for(1ms);
    const long long wakeUps = sleepsOf(*clockThread) - before;
    for (auto token : later)
        clock->cancel(token);
    ASSERT_TRUE(fired);
    EXPECT_GE(firedAt - start, due);
    EXPECT_LT(firedAt - start, due + kLateness);
    // The deadline's own wake-up, and the sleep until the next one.
    EXPECT_LE(wakeUps, kMostIdleWakeUps) << "later deadlines woke the clock thread";
}
