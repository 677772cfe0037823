// What a test program's run leaves behind: nothing it started, however its process ends, no
// session bus started for a program on a test's display, and no pass for a test of its own
// program that a filter did not pick.
#include "test_process.h"

#include <testing/support/temp_dir.h>
#include <testing/support/test_run.h>
#include <testing/support/virtual_display.h>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Starts `argv` with the test's environment and `extra`, in a session of its own as a daemon
// is, out of the reach of its starter's process group. Its process id, or 0.
pid_t startDetached(std::vector<std::string> argv, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::vector<char*> arguments, variables;
    for (auto& each : argv)
        arguments.push_back(each.data());
    arguments.push_back(nullptr);
    for (auto& each : environment)
        variables.push_back(each.data());
    variables.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, arguments[0], &actions, &attributes, arguments.data(), variables.data()) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// The processes started with DISPLAY=`display` whose name is `name`.
std::vector<pid_t> processesOn(const std::string& display, const std::string& name)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const auto pid = entry->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream comm(entry->path() / "comm");
        std::string command;
        std::getline(comm, command);
        // A process that ends while it is read fails the read, which only iterators would throw.
        const std::string variables = testing::support::fileContents(entry->path() / "environ");
        if (command == name && variables.find(std::string("\0DISPLAY=", 9) + display + '\0') != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stoi(pid)));
    }
    return found;
}

// Starts a program that would outlive it, says where its home and temporary folder are and
// which program it started, then hangs until it is killed, as a test at its timeout. Run only
// by the test below.
TEST(TestRunHolders, DISABLED_StartsAProgramAndHolds)
{
    const pid_t started = startDetached({ "sleep", "100000" });
    ASSERT_GT(started, 0);
    std::printf("holding %s %s %d\n", std::getenv("HOME"), fs::temp_directory_path().c_str(), started);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// Forks a child that starts no program, so that it holds what the test's process holds and
// carries no mark of the run in its environment, says where its home and temporary folder are
// and which child it forked, then hangs until it is killed, as a test at its timeout. Run only
// by the test below.
TEST(TestRunHolders, DISABLED_ForksAChildAndHolds)
{
    const pid_t forked = ::fork();
    ASSERT_GE(forked, 0);
    if (forked == 0)
        for (;;)
            ::pause();
    std::printf("forked %s %s %d\n", std::getenv("HOME"), fs::temp_directory_path().c_str(), forked);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

TEST(TestRunHolders, DISABLED_Passes) { }

// Says where its home and temporary folder are, and writes into both again as the process
// exits, after the run has removed them, as a queue's last write does. Run only by the test
// below.
TEST(TestRunHolders, DISABLED_WritesAfterItsFoldersWent)
{
    static std::string late[2];
    late[0] = std::string(std::getenv("HOME")) + "/.config/late";
    late[1] = fs::temp_directory_path().string() + "/late";
    std::printf("writing %s %s\n", std::getenv("HOME"), fs::temp_directory_path().c_str());
    std::fflush(stdout);
    std::atexit([] {
        std::error_code ignored;
        for (const auto& folder : late)
            fs::create_directories(folder, ignored);
    });
}

// A test process killed in the middle of a test takes with it what it started, even a program
// of another session, and its home and test folder are removed.
TEST(TestRun, AKilledTestsProgramsAndFoldersGoWithIt)
{
    testing::support::TestProcess killed({ "--gtest_filter=TestRunHolders.DISABLED_StartsAProgramAndHolds", "--gtest_also_run_disabled_tests",
        "--gtest_brief=1" });
    const auto said = killed.said("holding");
    ASSERT_EQ(said.size(), 3u);
    const pid_t started = static_cast<pid_t>(std::stoi(said[2]));
    ASSERT_TRUE(testing::support::processRuns(started));
    killed.kill();
    killed.end();
    const bool ended = testing::support::comesTrue([&] { return !testing::support::processRuns(started); });
    if (!ended)
        ::kill(started, SIGKILL);
    EXPECT_TRUE(ended) << "the program the killed test started is still running";
    for (const fs::path folder : { said[0], said[1] })
        EXPECT_TRUE(testing::support::comesTrue([&] { return !fs::exists(folder) && !fs::exists(folder.string() + ".lock"); }))
            << folder << " stayed after its test was killed";
}

// The processes of a test's process: its keeper among them.
std::vector<pid_t> processesStartedBy(pid_t pid)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (fs::directory_iterator task("/proc/" + std::to_string(pid) + "/task", error), end; !error && task != end; task.increment(error)) {
        std::ifstream file(task->path() / "children");
        for (pid_t child; file >> child;)
            children.push_back(child);
    }
    return children;
}

// A test killed while a child it forked without starting a program runs: the child holds all
// the test's process held, the keeper's pipe included, and has no mark of the run. The keeper
// still ends, and takes the child and the run's folders with it.
TEST(TestRun, AKilledTestsForkedChildGoesWithItAndItsKeeperEnds)
{
    testing::support::TestProcess killed({ "--gtest_filter=TestRunHolders.DISABLED_ForksAChildAndHolds", "--gtest_also_run_disabled_tests",
        "--gtest_brief=1" });
    const auto said = killed.said("forked");
    ASSERT_EQ(said.size(), 3u);
    const pid_t forked = static_cast<pid_t>(std::stoi(said[2]));
    auto children = processesStartedBy(killed.pid());
    ASSERT_EQ(children.size(), 2u) << "the keeper and the forked child";
    std::erase(children, forked);
    ASSERT_EQ(children.size(), 1u);
    const pid_t keeper = children.front();
    ASSERT_TRUE(testing::support::processRuns(forked));
    killed.kill();
    killed.end();
    const bool childEnded = testing::support::comesTrue([&] { return !testing::support::processRuns(forked); });
    const bool keeperEnded = testing::support::comesTrue([&] { return !testing::support::processRuns(keeper); });
    if (!childEnded)
        ::kill(forked, SIGKILL);
    EXPECT_TRUE(childEnded) << "the child the killed test forked is still running";
    EXPECT_TRUE(keeperEnded) << "the killed test's keeper did not end";
    for (const fs::path folder : { said[0], said[1] })
        EXPECT_TRUE(testing::support::comesTrue([&] { return !fs::exists(folder) && !fs::exists(folder.string() + ".lock"); }))
            << folder << " stayed after its test was killed";
}

// A run's folders are gone once its process is, even when the process wrote into them again
// on its way out, after removing them.
TEST(TestRun, FoldersWrittenAfterTheirRemovalGoWithTheRun)
{
    testing::support::TestProcess writer({ "--gtest_filter=TestRunHolders.DISABLED_WritesAfterItsFoldersWent", "--gtest_also_run_disabled_tests",
        "--gtest_brief=1" });
    const auto said = writer.said("writing");
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(writer.end(), 0);
    for (const fs::path folder : { said[0], said[1] })
        EXPECT_TRUE(testing::support::comesTrue([&] { return !fs::exists(folder); })) << folder << " stayed after its run ended";
}

// A program a test starts on its display finds no session bus there, as on a machine without
// one, and no bus is started for it: libdbus starts one for a program on an X display that is
// given no address, where dbus-launch is installed, and that bus would outlive the test.
TEST(TestRun, AProgramOnATestsDisplayFindsNoSessionBusAndStartsNone)
{
    testing::support::VirtualDisplay display;
    if (display.Name().empty())
        GTEST_SKIP() << "Xvfb is not available";
    // A bus another run left on a display of this number is none of this test's.
    const auto before = processesOn(display.Name(), "dbus-daemon");
    const pid_t asked = startDetached({ "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.ListNames" },
        { "DISPLAY=" + display.Name() });
    ASSERT_GT(asked, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(asked, &status, 0), asked);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 127) << "dbus-send is not installed";
    EXPECT_NE(WEXITSTATUS(status), 0) << "the program reached a session bus";
    auto buses = processesOn(display.Name(), "dbus-daemon");
    std::erase_if(buses, [&](pid_t each) { return std::find(before.begin(), before.end(), each) != before.end(); });
    for (pid_t each : processesOn(display.Name(), "dbus-launch"))
        ::kill(each, SIGKILL);
    for (pid_t each : buses)
        ::kill(each, SIGKILL);
    EXPECT_TRUE(buses.empty()) << "a session bus was started for the program on the test's display";
}

// A test of its own program that a filter picks passes or fails as that test does; a filter
// that picks none fails.
TEST(TestRun, AChildRunPassesOnlyForATestItRan)
{
    const struct {
        const char* filter;
        bool passes;
    } cases[] = {
        { "--gtest_filter=TestRunHolders.DISABLED_Passes", true },
        { "--gtest_filter=TestRunHolders.DISABLED_Pases", false },
        { "--gtest_filter=TestRunHolder.DISABLED_Passes", false },
    };
    for (const auto& c : cases) {
        testing::support::TestProcess run({ c.filter, "--gtest_also_run_disabled_tests", "--gtest_brief=1" });
        const int status = run.end();
        EXPECT_EQ(WIFEXITED(status) && WEXITSTATUS(status) == 0, c.passes) << c.filter << ": status " << status;
    }
}

} // namespace
