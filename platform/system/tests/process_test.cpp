/*
 * Starts real child processes and signals the test process itself to check how programs are
 * spawned, waited for and told to end. Most tests go through runToExit(), which spawns, waits and
 * returns one status number; the descriptor test does these steps by hand because it has to look
 * while the child is still running.
 */
#include <platform/system/process.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <poll.h>
#include <unistd.h>

using namespace platform::system;

namespace {

std::string readAll(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The caller does the reaping here, since waitForProcess() needs the status for itself. A failed
// spawn or wait fails the test and gives -1, which no exit status from 0 to 255 can be mistaken
// for.
int runToExit(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    auto pid = spawnProcess(program, arguments, ChildReaping::caller);
    EXPECT_TRUE(pid.hasValue()) << (pid ? "" : pid.error().description());
    if (!pid)
        return -1;
    auto status = waitForProcess(*pid);
    EXPECT_TRUE(status.hasValue());
    return status ? *status : -1;
}

} // namespace

TEST(Process, KnowsItsOwnArgumentsAndIdentifier)
{
    const auto& arguments = processArguments();
    ASSERT_FALSE(arguments.empty());
    EXPECT_NE(arguments.front().find("platform_system_tests"), std::string::npos);
    // Equal addresses show that both calls return the same stored list, not a fresh copy.
    EXPECT_EQ(&arguments, &processArguments());
    EXPECT_EQ(processIdentifier(), ::getpid());
}

TEST(Process, SpawnsFromAnArgumentVectorWithoutAShell)
{
    testing::support::TempDir dir;
    auto out = dir.path() / "args";
    // Each argument arrives as one word, shell characters and all.
    EXPECT_EQ(runToExit("/bin/sh", { "-c", "printf '%s\\n' \"$#\" \"$@\" > \"$0\"", out.string(), "a b", "; rm -rf x", "$(id)" }),
        0);
    EXPECT_EQ(readAll(out), "3\na b\n; rm -rf x\n$(id)\n");

    struct Case {
        std::filesystem::path program;
        std::vector<std::string> arguments;
        int status;
    };
    for (const Case& c : std::vector<Case> {
             { "/bin/sh", { "-c", "exit 3" }, 3 },
             { "true", {}, 0 },   // found on PATH
             { "false", {}, 1 },
         })
        EXPECT_EQ(runToExit(c.program, c.arguments), c.status) << c.program;

    // A missing path, a bare name not on PATH and an empty path all have to fail in spawnProcess
    // itself, not later as a child's exit status.
    for (const std::filesystem::path& program : { std::filesystem::path("/nonexistent/program"), std::filesystem::path("no-such-program-here"), std::filesystem::path() }) {
        auto failed = spawnProcess(program, {});
        ASSERT_FALSE(failed.hasValue()) << program;
        EXPECT_TRUE(failed.error().matches(kProcessErrorDomain, kProcessErrorSpawn));
    }
}

TEST(Process, ChildrenDoNotInheritBlockedSignals)
{
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t previous;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &previous), 0);
    // A blocked mask survives fork and exec. If the child kept it, SIGTERM would stay pending and
    // the shell would reach exit 0; instead it dies of the signal, told as 128 + 15 = 143.
    int status = runToExit("/bin/sh", { "-c", "kill -TERM $$; exit 0" });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    EXPECT_EQ(status, 128 + SIGTERM);
}

TEST(Process, ChildrenKeepNoneOfTheParentsOtherDescriptors)
{
    // A pipe opened without close-on-exec, as libraries on other threads do: once the parent
    // closes its writing end, the reader must see the end at once, the child still running.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    auto pid = spawnProcess("/bin/sleep", { "30" }, ChildReaping::caller);
    ASSERT_TRUE(pid.hasValue());
    ::close(ends[1]);
    pollfd reader { ends[0], POLLIN, 0 };
    // Polled with no wait and before the child is killed, because its death would close an
    // inherited writing end too and hide the difference. A copy still open in the child would give
    // 0 here.
    const int ready = ::poll(&reader, 1, 0);
    ::close(ends[0]);
    ::kill(*pid, SIGKILL);
    EXPECT_TRUE(waitForProcess(*pid).hasValue());
    EXPECT_EQ(ready, 1) << "the child holds the pipe's writing end";
    EXPECT_TRUE(reader.revents & POLLHUP);
}

TEST(Process, TerminationSignalsReachTheHandlerInsteadOfEndingTheProcess)
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> received;
    handleTerminationSignals([&](int signal) {
        std::lock_guard guard(lock);
        received.push_back(signal);
        changed.notify_all();
    });
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    {
        std::unique_lock guard(lock);
        EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return received.size() == 2; }));
        // The two signals may arrive in either order, so they are sorted: SIGINT is 2 and SIGTERM
        // 15.
        std::sort(received.begin(), received.end());
        EXPECT_EQ(received, (std::vector<int> { SIGINT, SIGTERM }));
    }
    // The handler refers to this test's locals, so it has to be gone before they are.
    handleTerminationSignals(nullptr);
}
