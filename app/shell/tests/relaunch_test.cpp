/*
 * Runs the built relaunch tool as a real child process, then the application's own relaunch with a
 * shell script in the tool's place. Temporary bundles and small scripts play the application, and
 * pipes or a FIFO carry back what the children print. The test closes its own copy of a pipe end
 * once a child has it, because the end of the data shows only when the last holder lets go. The
 * later tests share one application object and one scripted document controller.
 */
#include "shell_test_support.h"

#include <app/shell/relaunch.h>

#include <platform/foundation/bundle.h>
#include <platform/reactive/disposable.h>
#include <platform/reactive/notification_center.h>
#include <platform/system/process.h>
#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
namespace pf = platform::foundation;
using shell_test::ScriptedDocumentController;

namespace {

const fs::path kRelaunchTool = KEVRA_BINARY_DIR "/resources/Relaunch";

void writeExecutable(const fs::path& file, const std::string& text)
{
    // The unnamed stream is destroyed at the end of this statement, which flushes the text and
    // closes the file. That has to come before the script is run, since Linux refuses to execute a
    // file that is still open for writing.
    std::ofstream(file) << text;
    fs::permissions(file, fs::perms::owner_all);
}

// A bundle whose Info.json names `executable` as its application.
fs::path makeBundle(const fs::path& folder, const std::string& executable)
{
    fs::create_directories(folder);
    // An empty name leaves the key out instead of storing an empty string. The name goes into the
    // JSON unescaped, so it must hold no quotes or backslashes.
    std::ofstream(folder / "Info.json") << "{\"CFBundleIdentifier\": \"com.kevra.Test\""
                                        << (executable.empty() ? "" : ", \"CFBundleExecutable\": \"" + executable + "\"") << "}";
    return folder;
}

// Everything `fd` delivers until every writer has closed it; nothing waits longer than
// the writers take.
std::string readToEnd(int fd)
{
    std::string text;
    char buffer[256];
    for (;;) {
        pollfd ready { fd, POLLIN, 0 };
        // The 30 seconds bound each wait for more data, not the whole read, and running out
        // returns what has arrived so far. Polling first matters for a non-blocking FIFO: with no
        // writer yet, read would return 0 at once and look like the end.
        if (::poll(&ready, 1, 30000) <= 0)
            break;
        auto got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// Starts `program` with its standard output on `out`.
pid_t spawnWithOutput(const fs::path& program, const std::vector<std::string>& arguments, int in, int out)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A negative descriptor leaves that stream as inherited from the test. The pipe ends are
    // close-on-exec but a dup2 copy is not, so of a pipe the child keeps just the end placed on 0
    // or 1.
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    std::vector<std::string> all { program.string() };
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

struct Pipe {
    int read = -1, write = -1;
    Pipe() { EXPECT_EQ(::pipe2(&read, O_CLOEXEC), 0); }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    void closeRead() { read >= 0 && ::close(std::exchange(read, -1)); }
    void closeWrite() { write >= 0 && ::close(std::exchange(write, -1)); }
};

} // namespace

TEST(RelaunchTool, WaitsForTheProcessToEndThenStartsTheBundlesApplicationWithoutArguments)
{
    testing::support::TempDir dir;
    auto bundle = makeBundle(dir.path() / "bundle", "../bin/app");
    fs::create_directories(dir.path() / "bin");
    writeExecutable(dir.path() / "bin" / "app", "#!/bin/sh\necho \"started $# $0\"\n");

    // The process to outlive: it ends when its input closes.
    Pipe input;
    // cat reads until its input ends, so input.write, held by the test alone, decides when it
    // exits. If the tool spawned next inherited that end, cat would never see the end of its input
    // and the tool would wait for cat forever.
    pid_t waited = spawnWithOutput("/bin/cat", {}, input.read, -1);
    input.closeRead();

    Pipe output;
    pid_t tool = spawnWithOutput(kRelaunchTool, { bundle.string(), std::to_string(waited) }, -1, output.write);
    output.closeWrite();

    pollfd early { output.read, POLLIN, 0 };
    EXPECT_EQ(::poll(&early, 1, 0), 0) << "nothing starts while the process runs";
    input.closeWrite();
    EXPECT_EQ(*platform::system::waitForProcess(waited), 0);

    // The script prints its argument count and the path it was started by. The name "../bin/app"
    // is taken relative to the bundle and normalised, so <dir>/bundle/../bin/app shows up as
    // <dir>/bin/app.
    EXPECT_EQ(readToEnd(output.read), "started 0 " + (bundle / "../bin/app").lexically_normal().string() + "\n");
    EXPECT_EQ(*platform::system::waitForProcess(tool), 0);
}

TEST(RelaunchTool, RefusesWrongArgumentsAndBundlesWithoutAnApplication)
{
    testing::support::TempDir dir;
    auto bundle = makeBundle(dir.path() / "bundle", "app");
    writeExecutable(bundle / "app", "#!/bin/sh\necho started\n");
    auto empty = makeBundle(dir.path() / "empty", "");
    const std::string ended = "999999999"; // beyond any process identifier

    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    // Status 2 goes with a wrong argument count or an identifier that is not a positive whole
    // number, status 1 with a bundle that yields no application. The rows for 1 use a well-formed
    // identifier, which the run after the loop shows to be accepted with a good bundle.
    for (const Case& c : std::vector<Case> {
             { {}, 2 },
             { { bundle.string() }, 2 },
             { { bundle.string(), ended, "extra" }, 2 },
             { { bundle.string(), "abc" }, 2 },
             { { bundle.string(), "12x" }, 2 },
             { { bundle.string(), "0" }, 2 },
             { { bundle.string(), "-5" }, 2 },
             { { bundle.string(), "" }, 2 },
             { { empty.string(), ended }, 1 },
             { { (dir.path() / "missing").string(), ended }, 1 },
         }) {
        Pipe output;
        pid_t tool = spawnWithOutput(kRelaunchTool, c.arguments, -1, output.write);
        output.closeWrite();
        EXPECT_EQ(readToEnd(output.read), "") << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(*platform::system::waitForProcess(tool), c.status) << ::testing::PrintToString(c.arguments);
    }

    // A process that has already ended is not waited for.
    Pipe output;
    pid_t tool = spawnWithOutput(kRelaunchTool, { bundle.string(), ended }, -1, output.write);
    output.closeWrite();
    EXPECT_EQ(readToEnd(output.read), "started\n");
    EXPECT_EQ(*platform::system::waitForProcess(tool), 0);
}

TEST(RelaunchTool, TheBuildsBundleHoldsTheToolAndNamesTheApplication)
{
    auto main = pf::Bundle::main();
    auto tool = main->pathForResource(kRelaunchToolName, "");
    ASSERT_TRUE(tool.has_value()) << main->resourcePath();
    EXPECT_EQ(fs::canonical(*tool), fs::canonical(kRelaunchTool));
    auto executable = main->objectForInfoDictionaryKey("CFBundleExecutable");
    ASSERT_TRUE(executable && executable->string());
    EXPECT_EQ(fs::canonical(main->resourcePath() / *executable->string()), fs::canonical(KEVRA_BINARY_DIR "/bin/kevra"));
}

TEST(Relaunch, StartsTheToolWithTheBundlePathAndProcessIdOnlyOnceTheQuitGoesThrough)
{
    auto app = shell_test::application();
    auto& documents = *ScriptedDocumentController::shared();
    testing::support::TempDir dir;
    auto folder = makeBundle(dir.path() / "bundle", "");
    // The stand-in tool reports its arguments through a FIFO in the bundle.
    ASSERT_EQ(::mkfifo((folder / "report").c_str(), 0600), 0);
    writeExecutable(folder / "Relaunch", "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$1\" \"$2\" > \"$1/report\"\n");
    // A non-blocking open for reading succeeds with no writer present. It comes before the
    // relaunch so that the script's open for writing finds a reader and does not block.
    int report = ::open((folder / "report").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(report, 0);
    auto bundle = pf::Bundle::create(folder);

    // The first close-all refuses, which holds back both the quit and the tool. The queue is then
    // empty, so the close-all of the later terminate answers true. A tool started already at the
    // refusal would add a second line to the report.
    documents.answers.push_back([] { return false; });
    app->relaunchFromBundle(bundle);
    EXPECT_EQ(documents.closeAllCount, 1);

    // The refusing document quits again once its save has finished.
    app->terminate();
    EXPECT_EQ(documents.closeAllCount, 2);
    std::string line = readToEnd(report);
    ::close(report);
    EXPECT_EQ(line, "2|" + bundle->resourcePath().string() + "|" + std::to_string(::getpid()) + "\n")
        << "one tool, started with exactly the bundle path and the process identifier";
    testing::support::drainMain();
}

TEST(Relaunch, AMissingToolStillQuits)
{
    auto app = shell_test::application();
    testing::support::TempDir dir;
    auto bundle = pf::Bundle::create(makeBundle(dir.path() / "bundle", ""));
    EXPECT_FALSE(startRelaunchTool(*bundle).hasValue());
    int willTerminate = 0;
    platform::reactive::ScopedDisposable observation = platform::reactive::NotificationCenter::defaultCenter()
                                                           ->notifications(platform::ui::notifications::ApplicationWillTerminate)
                                                           .subscribe([&](const platform::reactive::Notification&) { ++willTerminate; });
    app->relaunchFromBundle(bundle);
    // No answers are scripted, so close-all answers true within the call and the notification has
    // been posted by the time relaunchFromBundle returns.
    EXPECT_EQ(willTerminate, 1);
    testing::support::drainMain();
}
