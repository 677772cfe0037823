// Relaunch <bundle path> <process id>: waits until that process has ended, then starts the
// bundle's application again. The application is the bundle's "CFBundleExecutable" entry, a
// path relative to the bundle folder; it starts with no arguments and this tool does not
// wait for it.
#include <platform/foundation/bundle.h>
#include <platform/system/process.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kUsage = 2;
constexpr int kFailure = 1;

bool parseProcessIdentifier(const std::string& text, pid_t& pid)
{
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    return error == std::errc() && end == text.data() + text.size() && pid > 0;
}

// Blocks until `pid` has ended; at once when it has already.
bool waitForEnd(pid_t pid)
{
    bool parent = ::getppid() == pid;
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH;
    // The application starts this tool, so it stays our parent until it ends: when it no
    // longer is, it ended before the descriptor was opened, which may name another process.
    if (parent && ::getppid() != pid) {
        ::close(fd);
        return true;
    }
    pollfd ended { fd, POLLIN, 0 };
    int ready = 0;
    while ((ready = ::poll(&ended, 1, -1)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    return ready > 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: Relaunch <bundle path> <process id>\n");
        return kUsage;
    }
    pid_t pid = 0;
    if (!parseProcessIdentifier(argv[2], pid)) {
        std::fprintf(stderr, "Relaunch: not a process id: %s\n", argv[2]);
        return kUsage;
    }
    auto bundle = platform::foundation::Bundle::create(argv[1]);
    auto executable = bundle ? bundle->objectForInfoDictionaryKey("CFBundleExecutable") : std::nullopt;
    if (!executable || !executable->string() || executable->string()->empty()) {
        std::fprintf(stderr, "Relaunch: no application in the bundle %s\n", argv[1]);
        return kFailure;
    }
    auto program = (bundle->resourcePath() / *executable->string()).lexically_normal();

    if (!waitForEnd(pid)) {
        std::fprintf(stderr, "Relaunch: cannot wait for process %d: %s\n", pid, std::strerror(errno));
        return kFailure;
    }
    auto started = platform::system::spawnProcess(program, {}, platform::system::ChildReaping::caller);
    if (!started) {
        std::fprintf(stderr, "Relaunch: %s\n", started.error().description().c_str());
        return kFailure;
    }
    return 0;
}
