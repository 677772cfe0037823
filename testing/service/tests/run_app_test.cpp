// scripts/run-app's wait for kevra-service, run against stand-ins of both programs in a tree of
// the script's own. Its pauses go through a `sleep` of the test's that returns at once and
// counts them, so a wait of minutes by the script's clock takes a moment.
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace run_app_test {

std::string contentsOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeProgram(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

struct Run {
    int status = -1;
    std::string output;
    std::string applicationSaw; // the service address the application was given
    std::string applicationArguments; // the arguments it was given, a line each
    std::string handOvers; // a line for each start that could only hand its request on
};

// run-app in a tree of its own, its service a stand-in that prints its lines once run-app has
// paused `pausesBeforeListening` times, or ends after that many without a word; started from
// `from` (made when missing) with `arguments`. The stand-in application, started to hand its
// request on only, ends with `handOverStatus` (0: taken; 75: no Kevra ran by the end of its
// wait); started as the program, it notes what it was given.
Run runApp(const fs::path& root, int pausesBeforeListening, bool listens, const std::vector<std::string>& arguments = {}, fs::path from = {},
    int handOverStatus = 0)
{
    const fs::path tree = root / "tree";
    fs::create_directories(tree / "scripts");
    fs::copy_file(fs::path(KEVRA_SOURCE_DIR) / "scripts" / "run-app", tree / "scripts" / "run-app");
    const std::string pauses = (root / "pauses").string();
    writeProgram(root / "bin" / "sleep", "#!/bin/sh\necho >>'" + pauses + "'\n");
    const std::string started = listens ? "echo 'kevra-service: https://kevra.localhost:1234'\n"
                                          "echo 'kevra-service: certificate /nowhere/certificate.pem'\n"
                                          "echo 'kevra-service: demo account demo@kevra.localhost, password kevra-demo'\n"
                                          "exec /bin/sleep 60\n"
                                        : "exit 3\n";
    writeProgram(tree / "build" / "dev" / "bin" / "kevra-service",
        "#!/bin/sh\ntouch '" + pauses + "'\nwhile [ \"$(wc -l <'" + pauses + "')\" -lt " + std::to_string(pausesBeforeListening)
            + " ]; do /bin/sleep 0.005; done\n" + started);
    writeProgram(tree / "build" / "dev" / "bin" / "kevra",
        "#!/bin/sh\nif [ \"$KEVRA_HAND_OVER_ONLY\" = 1 ]; then\n    printf '%s\\n' \"$*\" >>'" + (root / "handovers").string() + "'\n"
            + (handOverStatus == 0 ? "    printf '%s\\n' \"$@\" >'" + (root / "arguments").string() + "'\n" : std::string())
            + "    exit " + std::to_string(handOverStatus) + "\nfi\necho \"$KEVRA_KEVRA_COM_HOST\" >'" + (root / "saw").string()
            + "'\nprintf '%s\\n' \"$@\" >'" + (root / "arguments").string() + "'\n");
    if (from.empty())
        from = root;
    fs::create_directories(from);
    std::string quoted;
    for (const auto& argument : arguments)
        quoted += " '" + argument + "'";
    const std::string command = "cd '" + from.string() + "' && env -u KEVRA_KEVRA_COM_HOST -u DISPLAY -u WAYLAND_DISPLAY HOME='" + (root / "home").string()
        + "' XDG_DATA_HOME='" + (root / "data").string() + "' PATH='" + (root / "bin").string() + ":/usr/bin:/bin' '"
        + (tree / "scripts" / "run-app").string() + "'" + quoted + " >'" + (root / "output").string() + "' 2>&1";
    Run run;
    run.status = std::system(command.c_str());
    run.output = contentsOf(root / "output");
    run.applicationSaw = contentsOf(root / "saw");
    run.applicationArguments = contentsOf(root / "arguments");
    run.handOvers = contentsOf(root / "handovers");
    return run;
}

} // namespace run_app_test

using run_app_test::runApp;

// A service drawing a library of thousands took longer than run-app waited: it gave up while
// the service was still starting. It now waits while the service runs, and says so now and then.
TEST(RunApp, WaitsForAServiceThatIsStillStartingAndTellsOfTheWait)
{
    testing::support::TempDir temp;
    // 500 pauses of a tenth of a second: 50 s by the script's clock.
    const auto run = runApp(temp.path(), 500, true);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_EQ(run.applicationSaw, "https://kevra.localhost:1234\n") << run.output;
    EXPECT_NE(run.output.find("run-app: kevra-service is still starting (40 s)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("run-app: the service is https://kevra.localhost:1234"), std::string::npos) << run.output;
}

// Waiting without end is for a service that runs: one that ends before it listens ends the wait.
TEST(RunApp, AServiceThatEndsBeforeListeningEndsTheRun)
{
    testing::support::TempDir temp;
    const auto run = runApp(temp.path(), 5, false);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
    EXPECT_NE(run.output.find("run-app: kevra-service did not start"), std::string::npos) << run.output;
    EXPECT_TRUE(run.applicationSaw.empty()) << "the application never started";
}

// The files a user names are the ones in the folder the user is in, not in the tree the script
// moves to: relative paths reach the application absolute, whether it starts or hands them to a
// Kevra that runs; links, absolute paths and options go on as given.
TEST(RunApp, RelativePathsAreTheCallersFolders)
{
    const std::vector<std::string> arguments { "talk.kvb", "sub/b c.kvb", "/elsewhere/x.kvb", "https://kevra.com/abc/", "-Option", "value" };
    for (const bool runs : { false, true }) {
        SCOPED_TRACE(runs ? "a Kevra runs on the home" : "none runs");
        testing::support::TempDir temp;
        const fs::path caller = temp.path() / "the caller folder";
        int lock = -1;
        if (runs) {
            fs::create_directories(temp.path() / "data" / "com.kevra.Kevra");
            lock = ::open((temp.path() / "data" / "com.kevra.Kevra" / "kevra.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        }
        const auto run = runApp(temp.path(), 0, true, arguments, caller);
        if (lock >= 0)
            ::close(lock);
        ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
        EXPECT_EQ(run.applicationArguments,
            (caller / "talk.kvb").string() + "\n" + (caller / "sub/b c.kvb").string() + "\n/elsewhere/x.kvb\nhttps://kevra.com/abc/\n-Option\nvalue\n")
            << run.output;
        // A running Kevra is handed the arguments; no service starts beside its own.
        EXPECT_EQ(run.applicationSaw, runs ? "" : "https://kevra.localhost:1234\n") << run.output;
        EXPECT_EQ(run.handOvers.empty(), !runs) << run.output;
    }
}

// A start at the moment the running Kevra quits (its lock still held) finds no program to hand
// its request to, once the program's start has waited for the quit to end: it then starts the
// service and the application as a start of its own would, rather than the application alone.
TEST(RunApp, AStartWhileTheRunningKevraQuitsStartsWithItsOwnService)
{
    testing::support::TempDir temp;
    fs::create_directories(temp.path() / "data" / "com.kevra.Kevra");
    const int lock = ::open((temp.path() / "data" / "com.kevra.Kevra" / "kevra.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const auto run = runApp(temp.path(), 0, true, { "/a/talk.kvb" }, {}, 75);
    ::close(lock);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_EQ(run.handOvers, "/a/talk.kvb\n") << "the running Kevra was not asked first";
    EXPECT_EQ(run.applicationSaw, "https://kevra.localhost:1234\n") << "the application started without the service\n" << run.output;
    EXPECT_EQ(run.applicationArguments, "/a/talk.kvb\n") << run.output;
    EXPECT_NE(run.output.find("run-app: the service is https://kevra.localhost:1234"), std::string::npos) << run.output;
}
