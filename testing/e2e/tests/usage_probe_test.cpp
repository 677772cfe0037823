#include <testing/e2e/usage_probe.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing::e2e::ProcessUsage;
using testing::e2e::UsageProbe;

namespace {

// The waker program (tests/usage_probe_waker.cpp) on pipes of the test's, with the variables given.
class Waker {
public:
    explicit Waker(const std::vector<std::string>& environment)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> variables = environment;
        variables.push_back("PATH=/usr/bin:/bin");
        std::vector<char*> envp;
        for (auto& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string program = KEVRA_USAGE_PROBE_WAKER;
        char* argv[] = { program.data(), nullptr };
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_input = fdopen(in[1], "w");
        m_output = fdopen(out[0], "r");
    }
    ~Waker()
    {
        if (m_input)
            std::fclose(m_input);
        if (m_output)
            std::fclose(m_output);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }

    pid_t pid() const { return m_pid; }
    bool running() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }

    // Runs `threads` short-lived threads of `sleeps` sleeps each, and waits until they have ended.
    bool run(int threads, int sleeps)
    {
        std::fprintf(m_input, "%d %d\n", threads, sleeps);
        std::fflush(m_input);
        char line[16];
        return std::fgets(line, sizeof line, m_output) && std::string(line) == "done\n";
    }

private:
    pid_t m_pid = 0;
    FILE* m_input = nullptr;
    FILE* m_output = nullptr;
};

// What /proc shows of the voluntary switches: summed over the threads present, as the idle
// tests once counted them.
long long presentThreadsWakeUps(pid_t pid)
{
    long long sum = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:"))
                sum += std::stoll(line.substr(24));
    }
    return sum;
}

const std::string kWaker = fs::path(KEVRA_USAGE_PROBE_WAKER).filename().string();

} // namespace

// 40 threads that each sleep 10 times and spend 2 ms of CPU, then end: the probe counts their
// 400 wake-ups and 80 ms, which the threads present at the end (the main thread only) do not
// hold. Beside them the main thread waits for each thread and for the next line.
TEST(UsageProbe, CountsTheWakeUpsAndTimeOfThreadsThatEnded)
{
    constexpr int kThreads = 40, kSleeps = 10;
    const UsageProbe probe(kWaker, ::testing::TempDir());
    Waker waker(probe.environment());
    ASSERT_GT(waker.pid(), 0) << "the waker did not start";
    ASSERT_TRUE(waker.run(1, 1)) << "the waker did not answer";
    const auto asked = std::chrono::steady_clock::now();
    const auto before = probe.sample(waker.pid());
    ASSERT_TRUE(before) << "the probe did not answer in the waker";
    // Read by the waker between the request and the answer, on the test's own clock.
    EXPECT_GE(before->taken, asked);
    EXPECT_LE(before->taken, std::chrono::steady_clock::now());
    const long long presentBefore = presentThreadsWakeUps(waker.pid());
    ASSERT_TRUE(waker.run(kThreads, kSleeps));
    const auto after = probe.sample(waker.pid());
    ASSERT_TRUE(after) << "the probe did not answer a second time";
    const long long wakeUps = after->wakeUps - before->wakeUps;
    const double cpu = after->cpuMilliseconds - before->cpuMilliseconds;
    const long long present = presentThreadsWakeUps(waker.pid()) - presentBefore;
    std::printf("[ probe ] %lld wake-ups (%lld preempted), %.1f ms of CPU; the present threads show %lld wake-ups\n", wakeUps,
        after->preemptions - before->preemptions, cpu, present);
    EXPECT_GE(wakeUps, kThreads * kSleeps);
    // Each thread's end is waited for once, and the probe's signals and the lines add a few.
    EXPECT_LE(wakeUps, kThreads * (kSleeps + 2) + 20);
    EXPECT_LT(present, kThreads * kSleeps / 2) << "the waker's threads did not end";
    EXPECT_GE(cpu, kThreads * 2.0);
    EXPECT_LE(cpu, kThreads * 2.0 * 1.5 + 20);
    EXPECT_TRUE(waker.running());
}

// The probe's signal would end a process that does not handle it: a process that does not
// carry the probe, or carries it under another program's name, is not asked and goes on.
TEST(UsageProbe, AsksOnlyTheProgramItNames)
{
    struct Case {
        const char* what;
        bool carried;
        std::string program;
    };
    for (const Case& c : { Case { "carried for another program", true, "kevra" }, Case { "not carried", false, kWaker } }) {
        const UsageProbe probe(c.program, ::testing::TempDir());
        Waker waker(c.carried ? probe.environment() : std::vector<std::string> {});
        ASSERT_TRUE(waker.run(1, 1)) << c.what << ": the waker did not answer";
        EXPECT_FALSE(probe.sample(waker.pid())) << c.what;
        EXPECT_TRUE(waker.running()) << c.what;
        EXPECT_TRUE(waker.run(1, 1)) << c.what;
    }
}
