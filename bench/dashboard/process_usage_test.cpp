/*
 * Checks the usage readings against real threads and the rate arithmetic against fixed numbers.
 * The first two tests take a reading, run and join a thread, then read again, so the work they
 * look for belongs to a thread already gone. The third builds its readings by hand and never waits
 * for time to pass.
 */
#include "process_usage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

using participants_poll::perSecond;
using participants_poll::ProcessUsage;
using namespace std::chrono_literals;

namespace {

double threadCPUSeconds()
{
    timespec used {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

TEST(ProcessUsage, KeepsTheProcessorTimeOfThreadsThatEnded)
{
    const auto before = ProcessUsage::now();
    // Bounded by the thread's own processor time, which grows while it spins.
    std::thread([] {
        // A wall-clock limit could end the spin early on a busy machine, with less than 0.2 s of
        // processor time used.
        for (const double start = threadCPUSeconds(); threadCPUSeconds() - start < 0.2;) { }
    }).join();
    const auto after = ProcessUsage::now();
    EXPECT_GE(after.cpuNanoseconds - before.cpuNanoseconds, 200'000'000);
}

TEST(ProcessUsage, CountsEverySleepOfAThreadThatEndedAsAWakeUp)
{
    const auto before = ProcessUsage::now();
    std::thread([] {
        for (int i = 0; i < 20; ++i)
            std::this_thread::sleep_for(1ms);
    }).join();
    const auto after = ProcessUsage::now();
    // A lower bound, since other switches in the process, such as this thread's wait in join, may
    // add to the 20 sleeps.
    EXPECT_GE(after.voluntarySwitches - before.voluntarySwitches, 20);
}

TEST(ProcessUsage, PerSecondOfTheSpanBetweenTwoReadings)
{
    const auto start = std::chrono::steady_clock::now();
    struct Case {
        std::chrono::milliseconds span;
        std::int64_t cpuNanoseconds, switches;
        double cpuMilliseconds, wakeUps;
    } cases[] = {
        { 10s, 25'000'000, 95, 2.5, 9.5 },
        { 500ms, 1'000'000, 3, 2.0, 6.0 },
        { 0ms, 1'000'000, 3, 0.0, 0.0 }, // no span: nothing a second
    };
    for (const auto& c : cases) {
        // Nonzero starting counts make the differences matter: 40 to 135 switches over 10 s is 95
        // / 10 = 9.5.
        const ProcessUsage from { 7'000'000, 40, start };
        const ProcessUsage to { 7'000'000 + c.cpuNanoseconds, 40 + c.switches, start + c.span };
        const auto rate = perSecond(from, to);
        EXPECT_DOUBLE_EQ(rate.cpuMilliseconds, c.cpuMilliseconds) << c.span.count();
        EXPECT_DOUBLE_EQ(rate.wakeUps, c.wakeUps) << c.span.count();
    }
}

} // namespace
