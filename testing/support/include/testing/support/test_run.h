#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace testing::support {

// The mark of a test program's run, in the environment of everything it starts: when the test's
// process ends, however it ends (its timeout's kill included), each process started with the
// mark, or with the mark of a test program run under it, is killed. The test main sets it.
inline constexpr const char* kTestRunVariable = "KEVRA_TEST_RUN";

// The variables a program a test starts keeps whatever environment the test gives it: the
// run's mark, and the session bus address the test main set, one that leads nowhere, so that
// neither libdbus nor GLib starts a bus of its own for the program on the test's display (a
// bus that would outlive the test). A test that wants a bus passes its own address after these.
inline std::vector<std::string> variablesForPrograms()
{
    std::vector<std::string> kept;
    for (const char* name : { kTestRunVariable, "DBUS_SESSION_BUS_ADDRESS" })
        if (const char* value = std::getenv(name))
            kept.push_back(std::string(name) + "=" + value);
    return kept;
}

// A program a test started in a process group of its own (POSIX_SPAWN_SETPGROUP, pgid 0),
// ended with its whole group when the object ends, a failed assertion's return included: what
// the program started and left in its group goes with it. `end` reaps the program and gives its
// wait status; the group is killed all the same at the object's end.
class ProgramGroup final {
public:
    ProgramGroup() = default;
    explicit ProgramGroup(pid_t leader)
        : m_leader(leader > 0 ? leader : 0)
    {
    }
    ~ProgramGroup()
    {
        if (m_leader <= 0)
            return;
        ::kill(-m_leader, SIGKILL);
        if (!m_reaped)
            while (::waitpid(m_leader, nullptr, 0) < 0 && errno == EINTR) {
            }
    }
    ProgramGroup(ProgramGroup&& other) noexcept
        : m_leader(std::exchange(other.m_leader, 0))
        , m_reaped(other.m_reaped)
    {
    }
    ProgramGroup& operator=(ProgramGroup&& other) noexcept
    {
        if (this != &other) {
            ProgramGroup ended(std::move(*this));
            m_leader = std::exchange(other.m_leader, 0);
            m_reaped = other.m_reaped;
        }
        return *this;
    }

    pid_t pid() const { return m_leader; }
    // The program's wait status once it has ended; -1 when there is none.
    int end()
    {
        if (m_leader <= 0 || m_reaped)
            return -1;
        int status = 0;
        pid_t done;
        while ((done = ::waitpid(m_leader, &status, 0)) < 0 && errno == EINTR) {
        }
        m_reaped = true;
        return done == m_leader ? status : -1;
    }
    // Whether it has ended, reaping it if so.
    bool ended(int* status = nullptr)
    {
        if (m_leader <= 0 || m_reaped)
            return true;
        int got = 0;
        if (::waitpid(m_leader, &got, WNOHANG) != m_leader)
            return false;
        m_reaped = true;
        if (status)
            *status = got;
        return true;
    }

private:
    pid_t m_leader = 0;
    bool m_reaped = false;
};

} // namespace testing::support
