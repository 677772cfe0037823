#include <platform/dispatch/queue.h>
#include <testing/support/test_run.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The temporary folder the program was started with: TMPDIR when it names one, else /tmp.
std::string startingTemporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

// A test's folder and the lock beside it that says its process lives: "<folder>.lock", held
// (flock) from before anything is put in the folder until the folder is removed. A test killed by
// its timeout or a crash leaves both, and the lock free for the next start to take.
struct LockedFolder {
    std::filesystem::path path;
    int lock = -1;
};

std::filesystem::path lockOf(const std::filesystem::path& folder)
{
    return folder.string() + ".lock";
}

// Whether the descriptor `fd` is still the file at `path`: a start that took the lock first
// removes the folder and unlinks its lock.
bool stillLinked(int fd, const std::filesystem::path& path)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::stat(path.c_str(), &named) == 0
        && named.st_ino == held.st_ino && named.st_dev == held.st_dev;
}

// The run's keeper's end of the pipe (see keepRun): each folder made is told to it.
int keeperPipe = -1;

void tellKeeper(const std::filesystem::path& folder)
{
    if (keeperPipe < 0)
        return;
    const std::string line = folder.string() + "\n";
    for (std::size_t sent = 0; sent < line.size();) {
        const auto wrote = ::write(keeperPipe, line.data() + sent, line.size() - sent);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        sent += static_cast<std::size_t>(wrote);
    }
}

LockedFolder makeFolder(const std::string& parent, const char* name)
{
    for (;;) {
        std::string pattern = parent + "/" + name + "-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("kevra tests: no temporary folder");
            std::exit(EXIT_FAILURE);
        }
        LockedFolder folder { pattern, -1 };
        const auto lock = lockOf(folder.path);
        folder.lock = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (folder.lock < 0) {
            const int error = errno;
            std::error_code ignored;
            std::filesystem::remove(folder.path, ignored);
            // A lock left beside a folder of the same name that is gone: another name.
            if (error == EEXIST)
                continue;
            std::perror("kevra tests: no lock for the temporary folder");
            std::exit(EXIT_FAILURE);
        }
        // Waits only while a start that found the lock before it was held removes the folder.
        int locked;
        while ((locked = ::flock(folder.lock, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            std::perror("kevra tests: the temporary folder's lock");
            std::exit(EXIT_FAILURE);
        }
        if (stillLinked(folder.lock, lock) && std::filesystem::is_directory(folder.path)) {
            tellKeeper(folder.path);
            return folder;
        }
        ::close(folder.lock);
    }
}

void removeFolder(LockedFolder& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder.path, ignored);
    std::filesystem::remove(lockOf(folder.path), ignored);
    ::close(folder.lock);
    folder = {};
}

// Removes what tests whose processes are gone left in `parent`: each folder whose lock beside
// it can be taken. A live test holds its locks, and a folder without a lock is not one of these.
void removeFoldersOfEndedTests(const std::string& parent)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
        const auto name = entry.path().filename().string();
        if (!name.starts_with("kevra-test-") || !name.ends_with(".lock") || !entry.is_regular_file(error))
            continue;
        const int lock = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (lock < 0)
            continue;
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0 && stillLinked(lock, entry.path())) {
            LockedFolder left { entry.path().parent_path() / name.substr(0, name.size() - 5), lock };
            removeFolder(left);
            continue;
        }
        ::close(lock);
    }
}

// Each test program runs in a home of its own, made for the run and removed after it, so
// nothing a test writes (crash reports under the cache folder, settings, key files) reaches
// the real home. Set before any thread starts, since the environment is not thread-safe.
class TemporaryHome final {
public:
    explicit TemporaryHome(const std::string& temporary)
        : m_home(makeFolder(temporary, "kevra-test-home"))
    {
        ::setenv("HOME", m_home.path.c_str(), 1);
        const struct {
            const char* name;
            const char* folder;
        } folders[] = {
            { "XDG_CACHE_HOME", ".cache" },
            { "XDG_CONFIG_HOME", ".config" },
            { "XDG_DATA_HOME", ".local/share" },
            { "XDG_STATE_HOME", ".local/state" },
        };
        for (const auto& folder : folders) {
            auto path = m_home.path / folder.folder;
            std::filesystem::create_directories(path);
            ::setenv(folder.name, path.c_str(), 1);
        }
    }
    ~TemporaryHome() { removeFolder(m_home); }
    std::string path() const { return m_home.path.string(); }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

private:
    LockedFolder m_home;
};

// Every test runs with a temporary folder of its own as TMPDIR, made before its fixture and
// removed after it: whatever a test or the code under it puts in "the" temporary folder
// (std::filesystem::temp_directory_path, mkstemp patterns, the programs it starts) meets
// nothing of another test running beside it, in this process or another. TMPDIR is set in
// main before any thread starts and only ever replaced afterwards, never unset, so that the
// environment's table is not moved under a thread that reads it.
class TemporaryFolderPerTest final : public ::testing::EmptyTestEventListener {
public:
    // Each test's folder is made in `temporary`; between the tests TMPDIR is `between`.
    TemporaryFolderPerTest(std::string temporary, std::string between)
        : m_temporary(std::move(temporary))
        , m_between(std::move(between))
    {
    }

private:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        m_folder = makeFolder(m_temporary, "kevra-test");
        ::setenv("TMPDIR", m_folder.path.c_str(), 1);
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        ::setenv("TMPDIR", m_between.c_str(), 1);
        removeFolder(m_folder);
    }

    const std::string m_temporary, m_between;
    LockedFolder m_folder;
};

// Whether the process `pid` was started with the mark `run` or the mark of a run under it.
bool startedUnder(pid_t pid, const std::string& run)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    // Through the stream: a process that ends while it is read fails the read (ESRCH), which
    // the buffer's iterators would throw.
    std::stringstream read;
    read << file.rdbuf();
    const std::string variables = read.str();
    const std::string mark = std::string(testing::support::kTestRunVariable) + "=" + run;
    for (std::size_t at = 0; at < variables.size();) {
        const auto end = std::min(variables.find('\0', at), variables.size());
        const std::string_view variable(variables.data() + at, end - at);
        if (variable == mark || (variable.starts_with(mark) && variable[mark.size()] == '/'))
            return true;
        at = end + 1;
    }
    return false;
}

int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// When the process `pid` started, in clock ticks since boot (/proc's stat, its 22nd field): with
// the pid, what tells a process from a later one given the same number. 0 when it has ended,
// a zombie included (a signal to it succeeds and does nothing).
unsigned long long startOf(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    // The command, in parentheses, may hold spaces: the fields are counted after its end.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' || stat[close + 2] == 'X')
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int at = 3; at < 22 && fields >> field; ++at) {
    }
    unsigned long long start = 0;
    fields >> start;
    return start;
}

// The processes a process started, however many threads it has.
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    std::error_code error;
    const auto tasks = "/proc/" + std::to_string(pid) + "/task";
    for (std::filesystem::directory_iterator task(tasks, error), end; !error && task != end; task.increment(error)) {
        std::ifstream file(task->path() / "children");
        for (pid_t child; file >> child;)
            children.push_back(child);
    }
    return children;
}

// A process of the run, known by its number and its start so that a number given again to
// another process is never taken for it.
struct Known {
    pid_t pid;
    unsigned long long start;
    bool operator<(const Known& other) const { return pid != other.pid ? pid < other.pid : start < other.start; }
};

// Adds to `known` the processes descending from `pid`, as they stand now.
void recordDescendants(pid_t pid, std::set<Known>& known)
{
    for (pid_t child : childrenOf(pid)) {
        const auto start = startOf(child);
        if (start == 0 || !known.insert({ child, start }).second)
            continue;
        recordDescendants(child, known);
    }
}

// Whether the process `pid` holds an end of the pipe whose inode is `pipe`: a child the test
// forked without starting a program holds its write end, and carries no mark of its own.
bool holdsPipe(pid_t pid, ino_t pipe)
{
    const std::string wanted = "pipe:[" + std::to_string(pipe) + "]";
    std::error_code error;
    for (std::filesystem::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", error), end; !error && fd != end;
         fd.increment(error)) {
        char target[64];
        const auto length = ::readlink(fd->path().c_str(), target, sizeof target - 1);
        if (length > 0 && std::string_view(target, static_cast<std::size_t>(length)) == wanted)
            return true;
    }
    return false;
}

// Kills the run's processes until none is left: those recorded as the test's descendants while
// it ran and what descends from them now, those started with the mark `run` (or under it), and
// those holding the run's pipe (`pipe` 0: none does). Each is signalled through a descriptor of
// its own, opened before it is told to be the run's, so that a number given to another process
// meanwhile is never signalled; each is waited for, so that nothing of the run still writes when
// its folders go.
void killProgramsOf(const std::string& run, std::set<Known> known, ino_t pipe)
{
    const pid_t self = ::getpid();
    for (int round = 0; round < 50; ++round) {
        std::vector<int> killed;
        auto kill = [&](pid_t pid, auto isOfTheRun) {
            if (pid == self || pid <= 1)
                return;
            const int pidfd = openPidfd(pid);
            if (pidfd < 0)
                return;
            if (isOfTheRun() && ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0) {
                killed.push_back(pidfd);
                return;
            }
            ::close(pidfd);
        };
        // What descends from the processes recorded, as it stands now.
        for (const auto& each : std::set<Known>(known))
            if (startOf(each.pid) == each.start)
                recordDescendants(each.pid, known);
        for (const auto& each : known)
            kill(each.pid, [&] { return startOf(each.pid) == each.start; });
        std::error_code error;
        for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
            const auto name = entry->path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const auto pid = static_cast<pid_t>(std::stol(name));
            kill(pid, [&] { return startedUnder(pid, run) || (pipe != 0 && holdsPipe(pid, pipe)); });
        }
        if (killed.empty())
            return;
        for (int pidfd : killed) {
            pollfd ended { pidfd, POLLIN, 0 };
            while (::poll(&ended, 1, 10000) < 0 && errno == EINTR) {
            }
            ::close(pidfd);
        }
    }
}

// Whether this test program was started by a test (a helper test its starter picks by a filter).
bool startedByATest()
{
    const char* outer = std::getenv(testing::support::kTestRunVariable);
    return outer && *outer;
}

// Marks the run in the environment, and starts its keeper: a process that watches the test's
// process and, once it has ended however it ended (its timeout's kill too, after which nothing
// of the test's process runs), kills what the run started and is still running, and removes
// the folders of the run. The keeper learns of the end from the process itself (a descriptor of
// it, which a child of the test cannot hold open as it can a pipe's end), and of the folders from
// a pipe. While the test runs, it records the test's descendants every so often, so that a
// process the test started is found by descent after the test's end, when it has no parent of
// the run left. Before any thread starts: the keeper is a fork of this process.
void keepRun(const std::string& temporary)
{
    const char* outer = startedByATest() ? std::getenv(testing::support::kTestRunVariable) : nullptr;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string run = (outer ? std::string(outer) + "/" : std::string()) + std::to_string(::getpid()) + "-" + std::to_string(now);
    ::setenv(testing::support::kTestRunVariable, run.c_str(), 1);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        std::perror("kevra tests: no pipe for the run's keeper");
        std::exit(EXIT_FAILURE);
    }
    const pid_t test = ::getpid();
    const pid_t keeper = ::fork();
    if (keeper < 0) {
        std::perror("kevra tests: no keeper for the run");
        std::exit(EXIT_FAILURE);
    }
    if (keeper > 0) {
        ::close(ends[0]);
        keeperPipe = ends[1];
        return;
    }
    ::close(ends[1]);
    // Out of the test's process group and its terminal: an interrupt from the terminal reaches
    // the test, and the keeper still does its work after it. Its output is none of the test's.
    ::setpgid(0, 0);
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    const int quiet = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3 && quiet >= 0; ++fd)
        ::dup2(quiet, fd);
    struct stat pipeStat {};
    ::fstat(ends[0], &pipeStat);
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    // The test, opened before it is known to be this process's parent still: if it ended
    // before, the keeper was handed on to another parent.
    int watched = openPidfd(test);
    const bool alive = ::getppid() == test;
    if (!alive && watched >= 0) {
        ::close(watched);
        watched = -1;
    }
    // The folders the run makes, one a line, and the test's descendants, until its process ends.
    std::string told;
    std::set<Known> known;
    auto readTold = [&] {
        for (char buffer[4096];;) {
            const auto got = ::read(ends[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return got == 0; // the end of file: no writer is left
            told.append(buffer, static_cast<std::size_t>(got));
        }
    };
    bool writing = true; // a writer of the pipe is left
    std::size_t forgetAt = 64;
    for (bool ended = !alive; !ended;) {
        pollfd ready[2] { { watched, POLLIN, 0 }, { writing ? ends[0] : -1, POLLIN, 0 } };
        // Without a descriptor of the test (a kernel without them), its end is its keeper's new
        // parent, looked at on each round.
        if (::poll(ready, 2, 200) < 0 && errno != EINTR)
            break;
        if (ready[1].revents && readTold())
            writing = false;
        ended = watched >= 0 ? ready[0].revents != 0 : ::getppid() != test;
        if (ended)
            break;
        recordDescendants(test, known);
        // Those that have ended are let go each time the record has doubled.
        if (known.size() >= forgetAt) {
            std::erase_if(known, [](const Known& each) { return startOf(each.pid) != each.start; });
            forgetAt = std::max<std::size_t>(64, 2 * known.size());
        }
    }
    // A writer left once the test has ended is a process of the run that holds the pipe.
    if (writing)
        writing = !readTold();
    if (watched >= 0)
        ::close(watched);
    killProgramsOf(run, std::move(known), writing ? pipeStat.st_ino : 0);
    readTold();
    // A folder of the run is gone with it, even where something of the run wrote into it again
    // after the run removed it (a late write makes the folder anew, without its lock); a folder
    // whose lock another live process holds is that process's.
    for (std::size_t at = 0, end; (end = told.find('\n', at)) != std::string::npos; at = end + 1) {
        LockedFolder folder { told.substr(at, end - at), -1 };
        folder.lock = ::open(lockOf(folder.path).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (folder.lock >= 0 && ::flock(folder.lock, LOCK_EX | LOCK_NB) != 0) {
            ::close(folder.lock);
            continue;
        }
        removeFolder(folder);
    }
    removeFoldersOfEndedTests(temporary);
    ::_exit(0);
}

// The session bus address of every program the tests start, unless a test gives its own: a
// socket that is not there, so that what looks for a bus finds none, as on a machine without
// one, and nothing starts one (libdbus and GLib start a bus of their own for a program on an X
// display when no address is set, and that bus outlives the test). The user's own bus is none
// of a test's business either.
void setNoSessionBus(const std::string& home)
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home + "/no-session-bus").c_str(), 1);
}

} // namespace

// The test process's main thread is the main queue's thread, as in the application.
int main(int argc, char** argv)
{
    const std::string temporary = startingTemporaryFolder();
    ::setenv("TMPDIR", temporary.c_str(), 1);
    const bool started = startedByATest();
    keepRun(temporary);
    removeFoldersOfEndedTests(temporary);
    TemporaryHome home(temporary);
    setNoSessionBus(home.path());
    // Between the tests and after the last one, a folder of the run's home: what outlives its
    // test (a download that lands after it, a file written at exit) goes with the run, never
    // into the folder the program was started with.
    const std::string between = home.path() + "/tmp";
    std::filesystem::create_directories(between);
    ::setenv("TMPDIR", between.c_str(), 1);
    platform::dispatch::mainQueue()->bindToCurrentThread();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TemporaryFolderPerTest(temporary, between));
    const int status = RUN_ALL_TESTS();
    // A test that runs a test of its own program counts on that test's verdict: a filter that
    // picks no test (misspelt, or the test renamed) must not pass for one.
    if (started && ::testing::UnitTest::GetInstance()->test_to_run_count() == 0 && !GTEST_FLAG_GET(list_tests)) {
        std::fprintf(stderr, "kevra tests: started by a test, and no test matches the filter \"%s\"\n", GTEST_FLAG_GET(filter).c_str());
        return EXIT_FAILURE;
    }
    return status;
}
