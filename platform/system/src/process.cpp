#include <platform/system/process.h>

#include <platform/base/log_sink.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <pthread.h>

extern char** environ;

namespace platform::system {

namespace {

std::vector<std::string> readCommandLine()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

Error spawnError(const std::filesystem::path& program, int code)
{
    return Error(kProcessErrorDomain, kProcessErrorSpawn,
        { { base::kLocalizedFailureReasonKey, "cannot start " + program.string() + ": " + std::strerror(code) } });
}

} // namespace

const std::vector<std::string>& processArguments()
{
    static const std::vector<std::string> arguments = readCommandLine();
    return arguments;
}

pid_t processIdentifier()
{
    return ::getpid();
}

short clearChildSignals(posix_spawnattr_t& attributes)
{
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : { SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD })
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    return POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
}

Expected<pid_t> spawnProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
    ChildReaping reaping)
{
    if (program.empty())
        return spawnError(program, ENOENT);
    std::string path = program.string();
    std::vector<std::string> copies;
    copies.reserve(arguments.size() + 1);
    copies.push_back(path);
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, clearChildSignals(attributes));
    // The child keeps the standard streams only: a descriptor another thread opened without
    // close-on-exec (a pipe whose reader waits for its end) must not live on in it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    pid_t pid = -1;
    int failure = program.has_parent_path() ? ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ)
                                            : ::posix_spawnp(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0)
        return spawnError(program, failure);
    if (reaping == ChildReaping::background) {
        std::thread([pid] {
            pthread_setname_np(pthread_self(), "child-reaper");
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    return pid;
}

Expected<int> waitForProcess(pid_t pid)
{
    int status = 0;
    pid_t done = -1;
    while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (done < 0)
        return Error(kProcessErrorDomain, kProcessErrorWait,
            { { base::kLocalizedFailureReasonKey, std::string("cannot wait: ") + std::strerror(errno) } });
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

namespace {

// The signal handler only writes the signal's number into a pipe; a watcher thread reads
// it and calls the handler outside signal context.
struct TerminationWatch {
    std::mutex lock;
    std::function<void(int)> handler;
    int pipe[2] = { -1, -1 };
};

TerminationWatch& terminationWatch()
{
    static TerminationWatch watch;
    return watch;
}

std::atomic<int> g_signalPipe { -1 };

void onTerminationSignal(int signal)
{
    int saved = errno;
    unsigned char number = static_cast<unsigned char>(signal);
    if (int fd = g_signalPipe.load(); fd >= 0)
        (void)!::write(fd, &number, 1);
    errno = saved;
}

void watchTerminationSignals(int fd)
{
    pthread_setname_np(pthread_self(), "signal-watch");
    for (;;) {
        unsigned char number = 0;
        auto got = ::read(fd, &number, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        std::function<void(int)> handler;
        {
            std::lock_guard guard(terminationWatch().lock);
            handler = terminationWatch().handler;
        }
        if (handler)
            handler(number);
    }
}

} // namespace

void handleTerminationSignals(std::function<void(int)> handler)
{
    auto& watch = terminationWatch();
    std::lock_guard guard(watch.lock);
    watch.handler = std::move(handler);
    if (watch.pipe[0] >= 0)
        return;
    if (::pipe2(watch.pipe, O_CLOEXEC) != 0) {
        base::logMessage(base::LogLevel::Error, std::string("Termination signals not watched: ") + std::strerror(errno));
        return;
    }
    g_signalPipe.store(watch.pipe[1]);
    std::thread(watchTerminationSignals, watch.pipe[0]).detach();
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace platform::system
