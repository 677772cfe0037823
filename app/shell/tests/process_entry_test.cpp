// The program itself: it runs until it is asked to quit, then shuts down and returns 0.
#include <platform/system/process.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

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

} // namespace

class ProcessEntry : public ::testing::TestWithParam<int> {};

TEST_P(ProcessEntry, RunsUntilTheSignalThenQuitsCleanly)
{
    testing::support::TempDir home;
    // Its own home and no display: the program runs headless and touches nothing of the user's.
    std::vector<std::string> environment { "HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
        "XDG_CACHE_HOME=" + (home.path() / "cache").string(), "XDG_DATA_HOME=" + (home.path() / "data").string(),
        "KEVRA_UI_BACKEND=headless" };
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

    int errors[2];
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::string program = kKevra.string();
    char* argv[] = { program.data(), nullptr };
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errors[1]);

    std::string seen;
    ASSERT_TRUE(readUntil(errors[0], "main loop running", seen)) << seen;
    ASSERT_EQ(::kill(pid, GetParam()), 0);
    EXPECT_TRUE(readUntil(errors[0], "Kevra quit", seen)) << seen;
    auto status = platform::system::waitForProcess(pid);
    ::close(errors[0]);
    ASSERT_TRUE(status.hasValue());
    EXPECT_EQ(*status, 0) << seen;
}

INSTANTIATE_TEST_SUITE_P(Signals, ProcessEntry, ::testing::Values(SIGTERM, SIGINT));
