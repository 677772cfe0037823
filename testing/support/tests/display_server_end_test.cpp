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

// The running processes whose environment or command line holds `text`. An ended one
// waiting to be reaped has neither.
std::vector<pid_t> processesHolding(const std::string& text)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const auto name = entry->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || std::atoi(name.c_str()) == ::getpid())
            continue;
        for (const char* part : { "cmdline", "environ" }) {
            std::ifstream file(entry->path() / part, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (bytes.find(text) != std::string::npos) {
                found.push_back(static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10)));
                break;
            }
        }
    }
    return found;
}

// The display server's process: the one its lock file names.
pid_t serverOf(const std::string& display)
{
    std::ifstream lock("/tmp/.X" + display.substr(1) + "-lock");
    long pid = 0;
    lock >> pid;
    return static_cast<pid_t>(pid);
}

bool alive(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("State:", 0) == 0)
            return line.find('Z') == std::string::npos;
    return false;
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
    std::printf("display %s %d %s\n", display.Name().empty() ? "missing" : display.Name().c_str(), int(serverOf(display.Name())),
        manager.running() ? "managed" : "unmanaged");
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
    ASSERT_EQ(said.size(), 3u) << "the test process did not start its display";
    if (said[0] == "missing" || said[2] != "managed")
        GTEST_SKIP() << "Xvfb or openbox is not available";
    const pid_t server = static_cast<pid_t>(std::atoi(said[1].c_str()));
    ASSERT_GT(server, 0);
    const std::vector<pid_t> managers = processesHolding("DISPLAY=" + said[0] + '\0');
    ASSERT_EQ(managers.size(), 1u) << "no one window manager on " << said[0];
    EXPECT_TRUE(alive(server));
    if (std::string(GetParam()) == "hang")
        test.kill();
    test.end();
    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i) {
        ended = !alive(server) && !alive(managers[0]);
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << "the display server or its window manager outlived its test";
    for (pid_t left : { server, managers[0] })
        if (alive(left))
            ::kill(left, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Ends, DisplayServerOfAnEndedTest, ::testing::Values("hang", "abort"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(std::string(info.param) == "hang" ? "Killed" : "Crashed"); });

} // namespace
