// The test's own message bus ends with the test however the test ends: its daemon is not left
// running beside the suite.
#include "test_process.h"

#include <testing/support/private_session_bus.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderVariable = "KEVRA_BUS_FOLDER";
constexpr const char* kEndVariable = "KEVRA_BUS_END";

// The running processes whose command line names `folder`, as the daemon's names its
// configuration file there. An ended one waiting to be reaped has none.
std::vector<pid_t> processesNaming(const fs::path& folder)
{
    std::vector<pid_t> found;
    // Processes come and go as the folder is read: the iteration takes no error for a failure.
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const auto name = entry->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process that ends while it is read fails the read, which only iterators would throw.
        const std::string line = testing::support::fileContents(entry->path() / "cmdline");
        if (line.find(folder.string()) != std::string::npos)
            found.push_back(static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10)));
    }
    return found;
}

// Whether no process names `folder` within a bound: the daemon's end after its test's comes
// from the kernel, not at once.
bool noneNamingWithin(const fs::path& folder)
{
    for (int i = 0; i < 3000; ++i) {
        if (processesNaming(folder).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Starts a bus in the folder it is given, says so, then ends as told: it hangs until it is
// killed, as a test at its timeout; it aborts, as a crash does; or it fails and returns. Run only
// by the test below.
TEST(PrivateSessionBusEnds, DISABLED_WithItsTest)
{
    const char* folder = std::getenv(kFolderVariable);
    const char* end = std::getenv(kEndVariable);
    ASSERT_TRUE(folder && end);
    fs::create_directories(folder);
    testing::support::PrivateSessionBus bus(folder);
    std::printf("bus %s\n", bus.running() ? "running" : "missing");
    std::fflush(stdout);
    if (std::string(end) == "abort")
        std::abort();
    if (std::string(end) == "fail")
        FAIL() << "as told";
    for (;;)
        ::pause();
}

TEST(PrivateSessionBus, ItsDaemonEndsWithTheObject)
{
    testing::support::TempDir folder;
    {
        testing::support::PrivateSessionBus bus(folder.path());
        if (!bus.running())
            GTEST_SKIP() << "dbus-daemon is not available";
        EXPECT_EQ(processesNaming(folder.path()).size(), 1u);
    }
    EXPECT_TRUE(processesNaming(folder.path()).empty());
}

struct TestEndCase {
    const char* name;
    const char* end;
};

void PrintTo(const TestEndCase& c, std::ostream* out) { *out << c.name; }

class PrivateSessionBusOfAnEndedTest : public ::testing::TestWithParam<TestEndCase> { };

TEST_P(PrivateSessionBusOfAnEndedTest, LeavesNoDaemonRunning)
{
    const auto folder = fs::temp_directory_path() / "bus";
    ::setenv(kFolderVariable, folder.c_str(), 1);
    ::setenv(kEndVariable, GetParam().end, 1);
    testing::support::TestProcess test({ "--gtest_filter=PrivateSessionBusEnds.DISABLED_WithItsTest",
        "--gtest_also_run_disabled_tests", "--gtest_brief=1" });
    ::setenv(kFolderVariable, "", 1);
    ::setenv(kEndVariable, "", 1);
    const auto said = test.said("bus");
    ASSERT_EQ(said.size(), 1u) << "the test process did not start its bus";
    if (said[0] != "running")
        GTEST_SKIP() << "dbus-daemon is not available";
    if (std::string(GetParam().end) == "hang") {
        EXPECT_EQ(processesNaming(folder).size(), 1u);
        test.kill();
    }
    test.end();
    const bool none = noneNamingWithin(folder);
    EXPECT_TRUE(none) << "the bus's daemon outlived its test";
    if (!none)
        for (pid_t left : processesNaming(folder))
            ::kill(left, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Ends, PrivateSessionBusOfAnEndedTest,
    ::testing::Values(
        TestEndCase { "Killed", "hang" }, TestEndCase { "Crashed", "abort" }, TestEndCase { "Failed", "fail" }),
    [](const ::testing::TestParamInfo<TestEndCase>& info) { return std::string(info.param.name); });

} // namespace
