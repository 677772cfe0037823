#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing::support {

// A test process of this program started with the arguments `arguments`, its output on a pipe.
class TestProcess final {
public:
    explicit TestProcess(std::vector<std::string> arguments)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        arguments.insert(arguments.begin(), "/proc/self/exe");
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_output = out[0];
    }
    ~TestProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            end();
        }
        if (m_output >= 0)
            ::close(m_output);
    }

    // The words after `word` on the first line of its output that says it, read within a bound;
    // empty if none came.
    std::vector<std::string> said(const std::string& word)
    {
        std::string text;
        char buffer[512];
        pollfd ready { m_output, POLLIN, 0 };
        while (text.find('\n', text.find(word + " ")) == std::string::npos && ::poll(&ready, 1, 30000) == 1) {
            const ssize_t n = ::read(m_output, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        const auto at = text.find(word + " ");
        if (at == std::string::npos || text.find('\n', at) == std::string::npos)
            return {};
        std::istringstream words(text.substr(at + word.size() + 1, text.find('\n', at) - at - word.size() - 1));
        std::vector<std::string> said;
        for (std::string each; words >> each;)
            said.push_back(each);
        return said;
    }
    void kill() { ::kill(m_pid, SIGKILL); }
    pid_t pid() const { return m_pid; }
    // Its status once it has ended.
    int end()
    {
        int status = 0;
        while (m_pid > 0 && ::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
        m_pid = 0;
        return status;
    }

private:
    pid_t m_pid = 0;
    int m_output = -1;
};

// Whether the process `pid` runs (a zombie has ended).
inline bool processRuns(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("State:", 0) == 0)
            return line.find('Z') == std::string::npos;
    return false;
}

// Whether `done` holds within a generous bound (30 s), looked at every 10 ms: for what another
// process does once a test's process has ended.
template <typename Condition>
bool comesTrue(Condition done)
{
    for (int i = 0; i < 3000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

} // namespace testing::support
