// The display server and window manager a test starts end with the test however the test
// ends: neither is left running beside the suite.
#include "test_process.h"

#include <testing/support/virtual_display.h>
#include <testing/support/window_manager.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kServerEndVariable = "KEVRA_DISPLAY_SERVER_END";

// The children of `parent` by their names (Xvfb, openbox).
std::vector<std::pair<std::string, pid_t>> childrenOf(pid_t parent)
{
    std::vector<std::pair<std::string, pid_t>> found;
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const auto name = entry->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream status(entry->path() / "status");
        std::string command;
        long ppid = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Name:", 0) == 0)
                command = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("PPid:", 0) == 0)
                ppid = std::strtol(line.c_str() + 5, nullptr, 10);
        }
        if (ppid == parent)
            found.emplace_back(command, static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10)));
    }
    return found;
}

// Starts a display server with a window manager on it, says which, then ends as told: it hangs
// until it is killed, as a test at its timeout, or it aborts, as a crash does. Run only by the
// test below.
TEST(DisplayServerEnds, DISABLED_WithItsTest)
{
    const char* end = std::getenv(kServerEndVariable);
    ASSERT_TRUE(end);
    testing::support::VirtualDisplay display;
    testing::support::WindowManager manager(display.Name());
    // Its own children, found before it ends: after that they belong to another parent.
    std::string pids;
    for (const auto& [name, pid] : childrenOf(::getpid()))
        if (name == "Xvfb" || name == "openbox")
            pids += " " + std::to_string(pid);
    std::printf("display %s %s%s\n", display.Name().empty() ? "missing" : display.Name().c_str(), manager.running() ? "managed" : "unmanaged",
        pids.c_str());
    std::fflush(stdout);
    if (std::string(end) == "abort")
        std::abort();
    for (;;)
        ::pause();
}

class DisplayServerOfAnEndedTest : public ::testing::TestWithParam<const char*> { };

TEST_P(DisplayServerOfAnEndedTest, LeavesNoServerOrWindowManagerRunning)
{
    // Set before the child starts and never unset: its value is this test's alone.
    ::setenv(kServerEndVariable, GetParam(), 1);
    testing::support::TestProcess test({ "--gtest_filter=DisplayServerEnds.DISABLED_WithItsTest", "--gtest_also_run_disabled_tests",
        "--gtest_brief=1" });
    const auto said = test.said("display");
    ASSERT_GE(said.size(), 2u) << "the test process did not start its display";
    if (said[0] == "missing" || said[1] != "managed")
        GTEST_SKIP() << "Xvfb or openbox is not available";
    std::vector<pid_t> started;
    for (std::size_t i = 2; i < said.size(); ++i)
        started.push_back(static_cast<pid_t>(std::atoi(said[i].c_str())));
    ASSERT_EQ(started.size(), 2u) << "no display server and window manager under the test process";
    if (std::string(GetParam()) == "hang")
        test.kill();
    test.end();
    const bool ended = testing::support::comesTrue([&] { return !testing::support::processRuns(started[0]) && !testing::support::processRuns(started[1]); });
    EXPECT_TRUE(ended) << "the display server or its window manager outlived its test";
    for (pid_t left : started)
        if (testing::support::processRuns(left))
            ::kill(left, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Ends, DisplayServerOfAnEndedTest, ::testing::Values("hang", "abort"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(std::string(info.param) == "hang" ? "Killed" : "Crashed"); });

} // namespace
