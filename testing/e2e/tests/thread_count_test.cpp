#include "walk_fixture.h"

#include <testing/e2e/usage_probe.h>

#include <sys/types.h>

namespace {

// How much each present thread of a process slept and woke and ran, from /proc: its voluntary
// context switches (one for each time it went to sleep, so one wake-up each), its preemptions
// and its time on a processor. What the idle figures show thread by thread; the bounds are the
// whole process's, from testing::e2e::UsageProbe, which keeps what threads that ended spent.
struct IdleThread {
    std::string name;
    long long wakeUps = 0;
    long long preemptions = 0;
    double cpuMilliseconds = 0; // schedstat's nanoseconds on a processor, to the millisecond
};
using IdleThreads = std::map<std::string, IdleThread>; // by thread id

long long idleStatusField(const std::string& status, const std::string& key)
{
    const auto at = status.find("\n" + key + ":");
    return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + key.size() + 2);
}

IdleThreads idleThreadsOf(pid_t pid)
{
    IdleThreads threads;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error)) {
        const std::string status = readAll(task.path() / "status");
        IdleThread thread;
        const std::string comm = readAll(task.path() / "comm");
        thread.name = comm.substr(0, comm.find('\n'));
        thread.wakeUps = idleStatusField(status, "voluntary_ctxt_switches");
        thread.preemptions = idleStatusField(status, "nonvoluntary_ctxt_switches");
        std::istringstream schedstat(readAll(task.path() / "schedstat"));
        double nanoseconds = 0;
        schedstat >> nanoseconds;
        thread.cpuMilliseconds = nanoseconds / 1e6;
        threads.emplace(task.path().filename().string(), thread);
    }
    return threads;
}

// The application's threads follow the processors it may run on, not the number of its queues:
// at the login window and at the home screen it runs at most its queues' pool's width (the
// processors) and 16 more, Mesa's rasteriser threads aside; on four processors, 20. In the first
// run the program is also measured idle at both places, where it must sleep.
class ThreadCount : public Walk {
protected:
    ThreadCount() { m_output = kOutputs / "threads"; }

    // The program carries the usage probe in both runs; only the first measures it idle.
    std::vector<std::string> runEnvironment() const override { return m_usage.environment(); }

    static unsigned processorsOf(pid_t pid)
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        return sched_getaffinity(pid, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 0;
    }

    // A pool thread beyond the width, started for a worker asleep in a task (a write that waits
    // on the disk), ends once it finds nothing to do: on a loaded machine the first sync's writes
    // can outlast the still screen. So the count is the first one within the limit over the
    // next kSettle; a program whose threads grow with its queues stays over it throughout.
    void expectAtMost(const std::string& where, std::size_t limit)
    {
        constexpr auto kSettle = 15s;
        const pid_t pid = applicationProcess();
        ASSERT_NE(pid, 0) << "no process \"kevra\" of this run";
        std::vector<std::string> names;
        waitFor([&] { return (names = ownThreads(pid)).size() <= limit; }, kSettle);
        std::map<std::string, int> byName;
        for (const auto& name : names)
            ++byName[name];
        std::string list;
        for (const auto& [name, count] : byName)
            list += " " + name + " x" + std::to_string(count);
        std::printf("[ threads ] %s: %zu (at most %zu):%s\n", where.c_str(), names.size(), limit, list.c_str());
        std::fflush(stdout);
        EXPECT_LE(names.size(), limit) << where << ":" << list;
    }

    // Idle, a desktop program sleeps until something happens: after half a minute untouched,
    // over half a minute, the whole process (Mesa's threads and threads that ended within the
    // span too, the browser's processes aside) wakes at most kMostWakeUps times a second. A
    // wake-up is a voluntary context switch, a sleep that something ended; preemptions are
    // printed beside them but not counted, since they follow how busy the machine is, not the
    // program. Its CPU time is printed beside the goal of 2 ms a second, which
    // bench_first_sync measures on a quiet machine. Beside other builds and walks (load average
    // 25 to 50), with and without twelve busy loops more, five runs read 8.4 to 8.7 wake-ups and
    // 1.1 to 1.2 ms a second at the login window and 9.4 to 9.6 and 1.2 to 1.5 at the home
    // screen, once 11.6 and 2.8 there, when a pool worker still had work. With a thread added
    // that wakes five times a second it read 13.6 and 14.4, and 14.3 and 15.2 when the five
    // wake-ups were those of threads that each lived a second's fraction (the threads present at
    // the end showed 9.3 and 10.2): so the bound sits at 13, over a loaded machine's spread and
    // under five wake-ups a second more. That wake-up costs next to no CPU time, whose bound
    // stays where a loaded machine passes. Half a minute holds three of the home screen's
    // participant polls (one every 10 s) whatever the phase.
    void expectQuiet(const std::string& where)
    {
        constexpr double kMostWakeUps = 13, kCPUGoalMilliseconds = 2, kMostCPUMilliseconds = 3.5;
        const pid_t pid = applicationProcess();
        ASSERT_NE(pid, 0) << "no process \"kevra\" of this run";
        testing::e2e::pauseFor(30s);
        const IdleThreads threadsBefore = idleThreadsOf(pid);
        const auto before = m_usage.sample(pid);
        ASSERT_TRUE(before) << where << ": the usage probe did not answer in the application";
        testing::e2e::pauseFor(30s);
        const IdleThreads threadsAfter = idleThreadsOf(pid);
        const auto after = m_usage.sample(pid);
        ASSERT_TRUE(after) << where << ": the usage probe did not answer in the application (has it ended?)";
        const double seconds = std::chrono::duration<double>(after->taken - before->taken).count();

        std::map<std::string, IdleThread> byName;
        long long presentWakeUps = 0;
        for (const auto& [task, now] : threadsAfter) {
            const auto earlier = threadsBefore.find(task);
            const IdleThread start = earlier != threadsBefore.end() ? earlier->second : IdleThread {};
            auto& total = byName[now.name];
            total.wakeUps += now.wakeUps - start.wakeUps;
            total.preemptions += now.preemptions - start.preemptions;
            total.cpuMilliseconds += now.cpuMilliseconds - start.cpuMilliseconds;
            presentWakeUps += now.wakeUps - start.wakeUps;
        }
        int ended = 0;
        for (const auto& [task, thread] : threadsBefore)
            ended += threadsAfter.count(task) ? 0 : 1;
        const double wakeUpsPerSecond = double(after->wakeUps - before->wakeUps) / seconds;
        const double preemptionsPerSecond = double(after->preemptions - before->preemptions) / seconds;
        const double cpuPerSecond = (after->cpuMilliseconds - before->cpuMilliseconds) / seconds;
        std::string list;
        for (const auto& [name, total] : byName)
            if (total.wakeUps || total.preemptions || total.cpuMilliseconds >= 0.01 * seconds) {
                char line[160];
                std::snprintf(line, sizeof line, "\n    %-20s %7.1f wake-ups/s %6.1f preempted/s %6.2f ms/s", name.c_str(),
                    double(total.wakeUps) / seconds, double(total.preemptions) / seconds, total.cpuMilliseconds / seconds);
                list += line;
            }
        std::printf("[ idle ] %s: %.1f wake-ups/s (at most %.1f; %.1f in the threads present at the end, %d of those at the start ended), "
                    "%.1f preempted/s, %.2f ms of CPU/s (goal %.0f, at most %.1f), over %.1f s:%s\n",
            where.c_str(), wakeUpsPerSecond, kMostWakeUps, double(presentWakeUps) / seconds, ended, preemptionsPerSecond, cpuPerSecond,
            kCPUGoalMilliseconds, kMostCPUMilliseconds, seconds, list.c_str());
        std::fflush(stdout);
        EXPECT_LE(wakeUpsPerSecond, kMostWakeUps) << where << ":" << list;
        EXPECT_LE(cpuPerSecond, kMostCPUMilliseconds) << where << ":" << list;
    }

    // The login window, then the home screen after signing in, each counted once it holds still,
    // and when `idle` is set, each measured idle after its count.
    void countAtLoginAndHome(const std::string& run, std::size_t limit, bool idle = false)
    {
        ASSERT_TRUE(waitFor([&] { return mainWindow().has_value() && loginFields().size() == 2; }, kStart))
            << run << ": no login window";
        pauseUntilStill();
        ASSERT_NO_FATAL_FAILURE(expectAtMost(run + ", login window", limit));
        if (idle)
            expectQuiet(run + ", login window");
        ASSERT_NO_FATAL_FAILURE(signIn());
        ASSERT_TRUE(waitFor([&] { return !loginFields().empty() ? false : screenChangedFrom(m_loginScreen); }, kStart))
            << run << ": the login window stayed after signing in";
        pauseUntilStill();
        m_x->press("Escape"); // the first run's terms sheet
        ASSERT_TRUE(waitFor([&] { return drawnCards().size() == 3; }, kAnswer)) << run << ": no home screen with the demo account's cards";
        pauseUntilStill();
        ASSERT_NO_FATAL_FAILURE(expectAtMost(run + ", home screen", limit));
        if (idle)
            expectQuiet(run + ", home screen");
    }

    testing::e2e::UsageProbe m_usage { "kevra", kOutputs / "threads" };
};

TEST_P(ThreadCount, IsBoundedByTheProcessorsAtTheLoginWindowAndTheHomeScreen)
{
    const pid_t first = [&] {
        pid_t pid = 0;
        waitFor([&] { return (pid = applicationProcess()) != 0; }, kStart);
        return pid;
    }();
    ASSERT_NE(first, 0) << "no process \"kevra\" of this run";
    const unsigned width = std::max(2u, processorsOf(first));
    ASSERT_NO_FATAL_FAILURE(countAtLoginAndHome("every processor", width + 16, true));

    // Again on four processors, as `taskset -c` with four of them starts it: what this thread
    // starts inherits its affinity. The first four this test may use, so that a run that keeps
    // processors 0-3 for another walk keeps them.
    m_run->stop();
    m_run.reset();
    cpu_set_t all, four;
    CPU_ZERO(&all);
    CPU_ZERO(&four);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 4; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &four);
            ++taken;
        }
    ASSERT_EQ(CPU_COUNT(&four), 4) << "this test may use fewer than four processors";
    ASSERT_EQ(sched_setaffinity(0, sizeof four, &four), 0);
    m_run = std::make_unique<ProgramRun>(KEVRA_SOURCE_DIR, m_display.Name(), m_output / "run-four-processors.log", fs::path(), runEnvironment());
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    ASSERT_TRUE(m_run->started()) << m_run->failure();
    ASSERT_NO_FATAL_FAILURE(countAtLoginAndHome("four processors", 4 + 16));
}

// On a bare display server only: the window manager makes no threads of the application's.
INSTANTIATE_TEST_SUITE_P(, ThreadCount, ::testing::Values(false), [](const ::testing::TestParamInfo<bool>&) { return "BareServer"; });

} // namespace
