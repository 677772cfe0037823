// The end of a run: the logs' last flush before the clean mark, and a flush that hangs leaves
// the run unmarked instead of holding the process.
#include <app/application/run_end.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string contentsOf(std::FILE* file)
{
    std::rewind(file);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, file))
        text += buffer;
    return text;
}

TEST(RunEnd, TheLogsAreFlushedWholeBeforeTheRunIsMarkedClean)
{
    std::mutex lock;
    std::vector<std::string> steps;
    std::FILE* report = std::tmpfile();
    ASSERT_TRUE(report);
    const bool marked = qv_flushLogsThenMarkRunClean(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::lock_guard guard(lock);
            steps.push_back("flushed");
        },
        [&] {
            std::lock_guard guard(lock);
            steps.push_back("marked");
        },
        std::chrono::seconds(30), report);
    EXPECT_TRUE(marked);
    EXPECT_EQ(steps, (std::vector<std::string> { "flushed", "marked" }));
    EXPECT_EQ(contentsOf(report), "");
    std::fclose(report);
}

TEST(RunEnd, AFlushThatDoesNotEndInTimeIsSaidAndLeavesTheRunUnmarked)
{
    // The flush hangs until the test lets it go, after the call returned.
    struct Hold {
        std::mutex lock;
        std::condition_variable released;
        bool go = false;
        std::atomic<bool> ended { false };
    };
    auto hold = std::make_shared<Hold>();
    std::atomic<bool> marked { false };
    std::FILE* report = std::tmpfile();
    ASSERT_TRUE(report);
    const auto start = std::chrono::steady_clock::now();
    const bool result = qv_flushLogsThenMarkRunClean(
        [hold] {
            std::unique_lock guard(hold->lock);
            hold->released.wait(guard, [&] { return hold->go; });
            hold->ended = true;
        },
        [&] { marked = true; }, std::chrono::milliseconds(200), report);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(result);
    EXPECT_FALSE(marked);
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::seconds(20)) << "the call waited for the hung flush";
    EXPECT_NE(contentsOf(report).find("the last flush of the logs did not end within 200 ms; the run is not marked clean"), std::string::npos)
        << contentsOf(report);
    std::fclose(report);
    {
        std::lock_guard guard(hold->lock);
        hold->go = true;
    }
    hold->released.notify_all();
    for (int i = 0; i < 2000 && !hold->ended; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(marked) << "a flush that ended late marked the run";
}

} // namespace
