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
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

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
bool startedUnder(const std::string& pid, const std::string& run)
{
    std::ifstream file("/proc/" + pid + "/environ", std::ios::binary);
    const std::string variables((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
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

// Kills every process started with the mark `run` (or under it) until none is left: a
// program forking as it goes is caught on a later round.
void killProgramsOf(const std::string& run)
{
    const std::string self = std::to_string(::getpid());
    for (int round = 0; round < 50; ++round) {
        bool found = false;
        std::error_code error;
        for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
            const auto pid = entry->path().filename().string();
            if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos || !startedUnder(pid, run))
                continue;
            found = ::kill(std::stoi(pid), SIGKILL) == 0 || found;
        }
        if (!found)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Whether this test program was started by a test (a helper test its starter picks by a filter).
bool startedByATest()
{
    const char* outer = std::getenv(testing::support::kTestRunVariable);
    return outer && *outer;
}

// Marks the run in the environment, and starts its keeper: a process that waits for the test's
// process to end, however it ends (its timeout's kill too, after which nothing of the test's
// process runs), then kills what the run started and is still running, and removes the folders
// of the run. Before any thread starts: the keeper is a fork of this process.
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
    const pid_t keeper = ::fork();
    if (keeper < 0) {
        std::perror("kevra tests: no keeper for the run");
        std::exit(EXIT_FAILURE);
    }
    if (keeper > 0) {
        // Held until the process ends: the keeper's end of file.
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
    // The folders the run makes, one a line, until its process ends.
    std::string told;
    for (char buffer[4096];;) {
        const auto got = ::read(ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        told.append(buffer, static_cast<std::size_t>(got));
    }
    killProgramsOf(run);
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
