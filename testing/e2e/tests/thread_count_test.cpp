#include "walk_fixture.h"

#include <sys/types.h>

namespace {

// How much a process's threads slept and woke and ran: each thread's voluntary context
// switches (one for each time it went to sleep, so one wake-up each) and preemptions, and its
// CPU time, from /proc.
struct IdleThread {
    std::string name;
    long long wakeUps = 0;
    long long preemptions = 0;
    double cpuMilliseconds = 0; // schedstat's nanoseconds on a processor, to the millisecond
};
struct IdleSample {
    std::map<std::string, IdleThread> byTask; // by thread id
    long long processTicks = 0;               // the process's utime + stime
    std::chrono::steady_clock::time_point taken;
};

long long idleStatusField(const std::string& status, const std::string& key)
{
    const auto at = status.find("\n" + key + ":");
    return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + key.size() + 2);
}

// utime + stime of a /proc stat line: the 14th and 15th fields, counted after the command's
// closing parenthesis (the command may hold spaces).
long long idleStatTicks(const std::string& stat)
{
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index)
        if (index >= 14)
            ticks += std::atoll(field.c_str());
    return ticks;
}

IdleSample idleSampleOf(pid_t pid)
{
    IdleSample sample;
    const fs::path process = fs::path("/proc") / std::to_string(pid);
    std::error_code error;
    for (const auto& task : fs::directory_iterator(process / "task", error)) {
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
        sample.byTask.emplace(task.path().filename().string(), thread);
    }
    sample.processTicks = idleStatTicks(readAll(process / "stat"));
    sample.taken = std::chrono::steady_clock::now();
    return sample;
}

// The application's threads follow the processors it may run on, not the number of its queues:
// at the login window and at the home screen it runs at most its queues' pool's width (the
// processors) and 16 more, Mesa's rasteriser threads aside; on four processors, 20. In the first
// run the program is also measured idle at both places, where it must sleep.
class ThreadCount : public Walk {
protected:
    ThreadCount() { m_output = kOutputs / "threads"; }

    static unsigned processorsOf(pid_t pid)
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        return sched_getaffinity(pid, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 0;
    }

    void expectAtMost(const std::string& where, std::size_t limit)
    {
        const pid_t pid = applicationProcess();
        ASSERT_NE(pid, 0) << "no process \"kevra\" of this run";
        const auto names = ownThreads(pid);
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
    // over half a minute, the whole process (Mesa's threads too, the browser's processes aside)
    // wakes at most 15 times a second. A wake-up is a voluntary context switch, a sleep that
    // something ended; preemptions are printed beside them but not counted, since they follow
    // how busy the machine is, not the program. Its CPU time is printed beside the goal of 2 ms
    // a second, which bench_first_sync measures on a quiet machine. Beside the suite's builds
    // and fuzzers the program reads about 9 wake-ups and 1.3 to 1.7 ms a second at both
    // screens, so the bounds sit where twice that fails and a loaded machine's spread passes.
    // Half a minute, since the process's clock ticks (10 ms) would weigh 1 ms a second over
    // ten seconds.
    void expectQuiet(const std::string& where)
    {
        constexpr double kMostWakeUps = 15, kCPUGoalMilliseconds = 2, kMostCPUMilliseconds = 3.5;
        const pid_t pid = applicationProcess();
        ASSERT_NE(pid, 0) << "no process \"kevra\" of this run";
        testing::e2e::pauseFor(30s);
        const IdleSample before = idleSampleOf(pid);
        testing::e2e::pauseFor(30s);
        const IdleSample after = idleSampleOf(pid);
        ASSERT_FALSE(after.byTask.empty()) << where << ": the application ended";
        const double seconds = std::chrono::duration<double>(after.taken - before.taken).count();
        const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));

        std::map<std::string, IdleThread> byName;
        long long wakeUps = 0;
        for (const auto& [task, now] : after.byTask) {
            const auto earlier = before.byTask.find(task);
            const IdleThread start = earlier != before.byTask.end() ? earlier->second : IdleThread {};
            auto& total = byName[now.name];
            total.wakeUps += now.wakeUps - start.wakeUps;
            total.preemptions += now.preemptions - start.preemptions;
            total.cpuMilliseconds += now.cpuMilliseconds - start.cpuMilliseconds;
            wakeUps += now.wakeUps - start.wakeUps;
        }
        const double wakeUpsPerSecond = double(wakeUps) / seconds;
        const double cpuPerSecond = double(after.processTicks - before.processTicks) * tick / seconds;
        std::string list;
        for (const auto& [name, total] : byName)
            if (total.wakeUps || total.preemptions || total.cpuMilliseconds >= 0.01 * seconds) {
                char line[160];
                std::snprintf(line, sizeof line, "\n    %-20s %7.1f wake-ups/s %6.1f preempted/s %6.2f ms/s", name.c_str(),
                    double(total.wakeUps) / seconds, double(total.preemptions) / seconds, total.cpuMilliseconds / seconds);
                list += line;
            }
        std::printf("[ idle ] %s: %.1f wake-ups/s (at most %.0f), %.2f ms of CPU/s (goal %.0f, at most %.1f), over %.1f s:%s\n",
            where.c_str(), wakeUpsPerSecond, kMostWakeUps, cpuPerSecond, kCPUGoalMilliseconds, kMostCPUMilliseconds, seconds, list.c_str());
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

    // Again on four processors, as `taskset -c 0-3` starts it: what this thread starts inherits
    // its affinity.
    m_run->stop();
    m_run.reset();
    cpu_set_t all, four;
    CPU_ZERO(&all);
    CPU_ZERO(&four);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    for (int cpu = 0; cpu < 4; ++cpu)
        CPU_SET(cpu, &four);
    ASSERT_EQ(sched_setaffinity(0, sizeof four, &four), 0) << "processors 0-3 are not all this process's";
    m_run = std::make_unique<ProgramRun>(KEVRA_SOURCE_DIR, m_display.Name(), m_output / "run-four-processors.log");
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    ASSERT_TRUE(m_run->started()) << m_run->failure();
    ASSERT_NO_FATAL_FAILURE(countAtLoginAndHome("taskset -c 0-3", 4 + 16));
}

// On a bare display server only: the window manager makes no threads of the application's.
INSTANTIATE_TEST_SUITE_P(, ThreadCount, ::testing::Values(false), [](const ::testing::TestParamInfo<bool>&) { return "BareServer"; });

} // namespace
