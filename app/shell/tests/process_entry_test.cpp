// The program itself: it runs until it is asked to quit, then shuts down and returns 0.
#include <platform/system/process.h>
#include <testing/e2e/x_session.h>
#include <testing/support/file_size_limit.h>
#include <testing/support/temp_dir.h>
#include <testing/support/test_run.h>
#include <testing/support/virtual_display.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

extern char** environ;

namespace {

const std::filesystem::path kKevra = KEVRA_BINARY_DIR "/bin/kevra";

// Reads `fd` until `text` has arrived or the writers have closed it.
bool readUntil(int fd, const std::string& text, std::string& seen)
{
    char buffer[512];
    while (seen.find(text) == std::string::npos) {
        pollfd ready { fd, POLLIN, 0 };
        if (::poll(&ready, 1, 60000) <= 0)
            return false;
        auto got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// The program, started with its own home and the given variables, in a process group of its
// own that ends with the returned object; its standard error comes out of `errors`.
testing::support::ProgramGroup startKevra(const testing::support::TempDir& home, const std::vector<std::string>& variables, int& errors)
{
    // Its own home: the program touches nothing of the user's.
    std::vector<std::string> environment { "HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
        "XDG_CACHE_HOME=" + (home.path() / "cache").string(), "XDG_DATA_HOME=" + (home.path() / "data").string() };
    environment.insert(environment.end(), variables.begin(), variables.end());
    const auto kept = testing::support::variablesForPrograms();
    environment.insert(environment.end(), kept.begin(), kept.end());
    for (char** variable = environ; *variable; ++variable) {
        std::string entry = *variable;
        for (const char* kept : { "PATH=", "ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS=", "KEVRA_CHROMIUM=" })
            if (entry.rfind(kept, 0) == 0)
                environment.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::string program = kKevra.string();
    char* argv[] = { program.data(), nullptr };
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data()) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    errors = pipe[0];
    return testing::support::ProgramGroup(pid);
}

} // namespace

class ProcessEntry : public ::testing::TestWithParam<int> {};

TEST_P(ProcessEntry, RunsUntilTheSignalThenQuitsCleanly)
{
    testing::support::TempDir home;
    // No display: the program runs headless.
    int errors = -1;
    auto program = startKevra(home, { "KEVRA_UI_BACKEND=headless" }, errors);
    const pid_t pid = program.pid();
    ASSERT_GT(pid, 0);

    std::string seen;
    ASSERT_TRUE(readUntil(errors, "main loop running", seen)) << seen;
    ASSERT_EQ(::kill(pid, GetParam()), 0);
    EXPECT_TRUE(readUntil(errors, "Kevra quit", seen)) << seen;
    auto status = platform::system::waitForProcess(pid);
    ::close(errors);
    ASSERT_TRUE(status.hasValue());
    EXPECT_EQ(*status, 0) << seen;
}

INSTANTIATE_TEST_SUITE_P(Signals, ProcessEntry, ::testing::Values(SIGTERM, SIGINT));

// Settings that cannot be written at the quit are lost: the quit says so in the log.
TEST(ProcessEntryWithoutRoom, AQuitThatCannotWriteTheSettingsSaysSo)
{
    testing::support::TempDir home;
    int errors = -1;
    testing::support::ProgramGroup program;
    {
        // The program inherits the limit and the ignored signal: every file write past the
        // limit fails as on a full disk.
        testing::support::FileSizeLimit full(16);
        ASSERT_TRUE(full.active());
        program = startKevra(home, { "KEVRA_UI_BACKEND=headless" }, errors);
    }
    const pid_t pid = program.pid();
    ASSERT_GT(pid, 0);
    std::string seen;
    ASSERT_TRUE(readUntil(errors, "main loop running", seen)) << seen;
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_TRUE(readUntil(errors, "Kevra quit without writing its settings", seen)) << seen;
    auto status = platform::system::waitForProcess(pid);
    ::close(errors);
    ASSERT_TRUE(status.hasValue());
}

// The display going away under the running windows (the session ended) ends the program
// through its quit, with an error status and a line saying why, never with a crash in
// Xlib's exit.
TEST(ProcessEntryWithDisplay, QuitsWithAnErrorWhenItsDisplayGoesAway)
{
    testing::support::TempDir home;
    int errors = -1;
    testing::support::ProgramGroup program;
    std::string seen;
    {
        testing::support::VirtualDisplay display("1280x800x24");
        if (display.Name().empty())
            GTEST_SKIP() << "Xvfb is not available";
        program = startKevra(home, { "DISPLAY=" + display.Name(), "KEVRA_UI_BACKEND=sdl" }, errors);
        ASSERT_GT(program.pid(), 0);
        // The login window is up once the main loop runs.
        ASSERT_TRUE(readUntil(errors, "main loop running", seen)) << seen;
    }
    // The line comes before the quit's own.
    EXPECT_TRUE(readUntil(errors, "Kevra quit", seen)) << seen;
    auto status = platform::system::waitForProcess(program.pid());
    ::close(errors);
    ASSERT_TRUE(status.hasValue());
    EXPECT_EQ(*status, 1) << seen;
    EXPECT_NE(seen.find("the connection to the display was lost"), std::string::npos) << seen;
}

// A termination signal while a menu is open: the menu's loop ends, the quit goes on as the
// quit item's does, and the settings are written before the process ends with status 0.
TEST(ProcessEntryWithDisplay, QuitsOnTheSignalWhileAMenuIsOpen)
{
    using namespace std::chrono_literals;
    testing::support::TempDir home;
    testing::support::VirtualDisplay display("1280x800x24");
    if (display.Name().empty())
        GTEST_SKIP() << "Xvfb is not available";
    testing::e2e::XSession x(display.Name());
    ASSERT_TRUE(x.connected());
    int errors = -1;
    auto program = startKevra(home, { "DISPLAY=" + display.Name(), "KEVRA_UI_BACKEND=sdl" }, errors);
    const pid_t pid = program.pid();
    ASSERT_GT(pid, 0);
    std::string seen;
    ASSERT_TRUE(readUntil(errors, "main loop running", seen)) << seen;

    // The login window, drawn and holding still.
    std::optional<testing::e2e::TopWindow> login;
    ASSERT_TRUE(testing::e2e::waitFor(
        [&] {
            for (const auto& window : x.windows())
                if (window.title.rfind("Kevra", 0) == 0 && window.frame.width > 100)
                    login = window;
            return login.has_value();
        },
        60s));
    testing::e2e::Picture before = x.shot(login->frame);
    ASSERT_TRUE(testing::e2e::waitFor(
        [&] {
            testing::e2e::pauseFor(400ms);
            auto now = x.shot(login->frame);
            const bool still = now.differingShare(before, login->frame, 0) == 0;
            before = std::move(now);
            return still;
        },
        30s));
    // F10 opens the main menu's first menu over the window.
    x.focus(login->id);
    x.press("F10");
    ASSERT_TRUE(testing::e2e::waitFor([&] { return x.shot(login->frame).differingShare(before, login->frame) > 0.002; }, 30s))
        << "F10 opened no menu";
    testing::e2e::pauseFor(300ms);

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = -1;
    const bool ended = testing::e2e::waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10s);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    // What the program wrote on its way out.
    for (char buffer[512];;) {
        pollfd ready { errors, POLLIN, 0 };
        if (::poll(&ready, 1, 200) <= 0)
            break;
        auto got = ::read(errors, buffer, sizeof buffer);
        if (got <= 0)
            break;
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(errors);
    ASSERT_TRUE(ended) << "the program still ran 10 s after the signal with its menu open: " << seen;
    ASSERT_TRUE(WIFEXITED(status)) << seen;
    EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
    EXPECT_NE(seen.find("Kevra quit"), std::string::npos) << seen;
    const auto settings = home.path() / "config" / KEVRA_BUNDLE_IDENTIFIER / "defaults.json";
    EXPECT_TRUE(std::filesystem::exists(settings)) << "no settings were written at " << settings;
    EXPECT_NE(testing::support::fileContents(settings).find('{'), std::string::npos);
}

