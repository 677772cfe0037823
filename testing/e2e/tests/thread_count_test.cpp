#include "walk_fixture.h"

namespace {

// The application's threads follow the processors it may run on, not the number of its queues:
// at the login window and at the home screen it runs at most its queues' pool's width (the
// processors) and 16 more, Mesa's rasteriser threads aside; on four processors, 20.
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

    // The login window, then the home screen after signing in, each counted once it holds still.
    void countAtLoginAndHome(const std::string& run, std::size_t limit)
    {
        ASSERT_TRUE(waitFor([&] { return mainWindow().has_value() && loginFields().size() == 2; }, kStart))
            << run << ": no login window";
        pauseUntilStill();
        ASSERT_NO_FATAL_FAILURE(expectAtMost(run + ", login window", limit));
        ASSERT_NO_FATAL_FAILURE(signIn());
        ASSERT_TRUE(waitFor([&] { return !loginFields().empty() ? false : screenChangedFrom(m_loginScreen); }, kStart))
            << run << ": the login window stayed after signing in";
        pauseUntilStill();
        m_x->press("Escape"); // the first run's terms sheet
        ASSERT_TRUE(waitFor([&] { return drawnCards().size() == 3; }, kAnswer)) << run << ": no home screen with the demo account's cards";
        pauseUntilStill();
        ASSERT_NO_FATAL_FAILURE(expectAtMost(run + ", home screen", limit));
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
    ASSERT_NO_FATAL_FAILURE(countAtLoginAndHome("every processor", width + 16));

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
