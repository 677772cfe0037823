// The end of a run: the logs' last flush before the clean mark, and a flush that hangs leaves
// the run unmarked instead of holding the process.
#include <app/application/run_end.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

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
        std::chrono::seconds(30), fileno(report));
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
        [&] { marked = true; }, std::chrono::milliseconds(200), fileno(report));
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

constexpr const char* kMarkVariable = "KEVRA_RUN_END_MARK";

// The end of a run as the program makes it, with its logs going to a standard error that takes
// nothing more: the flush blocks in the middle of a write, holding the stream's lock. Run only
// by the test below, in a process of its own, which it ends as the program does.
TEST(RunEndOnABlockedStandardError, DISABLED_Quit)
{
    const char* markFile = std::getenv(kMarkVariable);
    ASSERT_TRUE(markFile);
    const std::string lines(1 << 20, 'x');
    const bool marked = qv_flushLogsThenMarkRunClean(
        [&] {
            std::fwrite(lines.data(), 1, lines.size(), stderr);
            std::fflush(stderr);
        },
        [&] { std::ofstream(markFile) << "clean"; }, std::chrono::milliseconds(200));
    std::_Exit(marked ? 0 : 3);
}

// A quit whose standard error is a pipe nobody reads (a paused terminal, a stalled reader)
// still ends after the flush's time is up, and leaves the run unmarked.
TEST(RunEnd, AQuitEndsWhenStandardErrorIsBlocked)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    // Filled until it takes nothing more; the child's end is the blocking kind a terminal or a
    // shell's pipe is.
    const int flags = ::fcntl(pipeEnds[1], F_GETFL);
    ASSERT_EQ(::fcntl(pipeEnds[1], F_SETFL, flags | O_NONBLOCK), 0);
    const std::string filler(4096, 'f');
    while (::write(pipeEnds[1], filler.data(), filler.size()) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_EQ(::fcntl(pipeEnds[1], F_SETFL, flags), 0);

    const auto mark = std::filesystem::temp_directory_path() / "run-clean";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    environment.push_back(std::string(kMarkVariable) + "=" + mark.string());
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe", filter = "--gtest_filter=RunEndOnABlockedStandardError.DISABLED_Quit",
                disabledToo = "--gtest_also_run_disabled_tests";
    char* argv[] = { program.data(), filter.data(), disabledToo.data(), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    ASSERT_EQ(spawned, 0);

    // Far beyond the flush's 200 ms; a child still running then hangs, and is ended here.
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 6000 && !ended; ++i) {
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ::close(pipeEnds[0]);
    ASSERT_TRUE(ended) << "the quit hung on the blocked standard error";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "status " << status;
    EXPECT_FALSE(std::filesystem::exists(mark)) << "a run whose flush hung was marked clean";
}

} // namespace
