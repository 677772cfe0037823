#include <platform/dispatch/queue.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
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
        if (stillLinked(folder.lock, lock) && std::filesystem::is_directory(folder.path))
            return folder;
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
    explicit TemporaryFolderPerTest(std::string temporary)
        : m_temporary(std::move(temporary))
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
        ::setenv("TMPDIR", m_temporary.c_str(), 1);
        removeFolder(m_folder);
    }

    const std::string m_temporary;
    LockedFolder m_folder;
};

} // namespace

// The test process's main thread is the main queue's thread, as in the application.
int main(int argc, char** argv)
{
    const std::string temporary = startingTemporaryFolder();
    ::setenv("TMPDIR", temporary.c_str(), 1);
    removeFoldersOfEndedTests(temporary);
    TemporaryHome home(temporary);
    platform::dispatch::mainQueue()->bindToCurrentThread();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TemporaryFolderPerTest(temporary));
    return RUN_ALL_TESTS();
}
