#include <testing/support/virtual_display.h>

#include <testing/support/tied_child.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace testing::support {

VirtualDisplay::VirtualDisplay(const std::string& screen)
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    std::vector<std::string> arguments = { "Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
        screen };
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The end of the test's process ends the server too (it removes its lock and socket on
    // the termination signal).
    m_pid = spawnTiedToTest("Xvfb", argv.data(), environ, false, true);
    close(fds[1]);
    std::string number;
    char c = 0;
    // Xvfb writes the number once it listens; the pipe ends early if it cannot start.
    while (m_pid && read(fds[0], &c, 1) == 1 && c != '\n')
        number.push_back(c);
    close(fds[0]);
    if (!number.empty())
        m_name = ":" + number;
}

VirtualDisplay::~VirtualDisplay()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

} // namespace testing::support
