#include <testing/support/write_faults.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdio_ext.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <csignal>
#include <spawn.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

// The C library's functions are replaced by these for the whole program (the executable's
// definitions come first in the lookup); each passes to the next definition unless it is the
// write chosen to fail.
namespace {

std::atomic<bool> g_armed { false };
std::mutex g_lock;
std::string g_folder;
int g_count = 0;
int g_failAt = 0;
bool g_kill = false;
bool g_failed = false;
std::string g_failedCall;

template<typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool isUnder(const std::string& path)
{
    return !g_folder.empty() && path.size() >= g_folder.size() && path.compare(0, g_folder.size(), g_folder) == 0
        && (path.size() == g_folder.size() || path[g_folder.size()] == '/');
}

std::string pathOfDescriptor(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    auto length = ::readlink(link, target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

std::string absolutePath(int directory, const char* path)
{
    if (!path)
        return {};
    if (path[0] == '/')
        return std::filesystem::path(path).lexically_normal().string();
    std::string base;
    if (directory == AT_FDCWD) {
        char cwd[PATH_MAX];
        base = ::getcwd(cwd, sizeof cwd) ? cwd : "";
    } else {
        base = pathOfDescriptor(directory);
    }
    return (std::filesystem::path(base) / path).lexically_normal().string();
}

// Whether this call is the one to fail; counts it when it touches the folder.
bool shouldFail(const char* call, const std::string& path)
{
    if (!g_armed.load(std::memory_order_relaxed) || !isUnder(path))
        return false;
    std::lock_guard guard(g_lock);
    if (!g_armed.load())
        return false;
    ++g_count;
    if (g_count != g_failAt)
        return false;
    if (g_kill)
        ::kill(::getpid(), SIGKILL);
    g_failed = true;
    g_failedCall = std::string(call) + " " + path;
    return true;
}

bool failDescriptor(const char* call, int fd)
{
    return g_armed.load(std::memory_order_relaxed) && shouldFail(call, pathOfDescriptor(fd));
}

bool failStream(const char* call, FILE* stream)
{
    if (!g_armed.load(std::memory_order_relaxed) || !stream)
        return false;
    int fd = ::fileno(stream);
    return fd >= 0 && failDescriptor(call, fd);
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* bytes, size_t size)
{
    static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (failDescriptor("write", fd))
        return errno = ENOSPC, -1;
    return real(fd, bytes, size);
}

ssize_t pwrite(int fd, const void* bytes, size_t size, off_t offset)
{
    static auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (failDescriptor("pwrite", fd))
        return errno = ENOSPC, -1;
    return real(fd, bytes, size, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t size, off64_t offset)
{
    static auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    if (failDescriptor("pwrite64", fd))
        return errno = ENOSPC, -1;
    return real(fd, bytes, size, offset);
}

ssize_t writev(int fd, const struct iovec* vectors, int count)
{
    static auto real = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    if (failDescriptor("writev", fd))
        return errno = ENOSPC, -1;
    return real(fd, vectors, count);
}

// A folder's flush after a rename is not counted: the new file is whole and in place by then,
// and the writers rightly report success whatever the flush says.
static bool isFolder(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

int fsync(int fd)
{
    static auto real = next<int (*)(int)>("fsync");
    if (!isFolder(fd) && failDescriptor("fsync", fd))
        return errno = EIO, -1;
    return real(fd);
}

int fdatasync(int fd)
{
    static auto real = next<int (*)(int)>("fdatasync");
    if (!isFolder(fd) && failDescriptor("fdatasync", fd))
        return errno = EIO, -1;
    return real(fd);
}

ssize_t sendfile(int out, int in, off_t* offset, size_t count)
{
    static auto real = next<ssize_t (*)(int, int, off_t*, size_t)>("sendfile");
    if (failDescriptor("sendfile", out))
        return errno = ENOSPC, -1;
    return real(out, in, offset, count);
}

ssize_t sendfile64(int out, int in, off64_t* offset, size_t count)
{
    static auto real = next<ssize_t (*)(int, int, off64_t*, size_t)>("sendfile64");
    if (failDescriptor("sendfile64", out))
        return errno = ENOSPC, -1;
    return real(out, in, offset, count);
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t count, unsigned flags)
{
    static auto real = next<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned)>("copy_file_range");
    if (failDescriptor("copy_file_range", out))
        return errno = ENOSPC, -1;
    return real(in, inOffset, out, outOffset, count, flags);
}

int mkdir(const char* path, mode_t mode)
{
    static auto real = next<int (*)(const char*, mode_t)>("mkdir");
    if (g_armed.load(std::memory_order_relaxed) && shouldFail("mkdir", absolutePath(AT_FDCWD, path)))
        return errno = ENOSPC, -1;
    return real(path, mode);
}

static bool creates(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

int open(const char* path, int flags, ...)
{
    static auto real = next<int (*)(const char*, int, ...)>("open");
    mode_t mode = 0;
    if (creates(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, unsigned));
        va_end(arguments);
        if (g_armed.load(std::memory_order_relaxed) && shouldFail("open", absolutePath(AT_FDCWD, path)))
            return errno = ENOSPC, -1;
    }
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    static auto real = next<int (*)(const char*, int, ...)>("open64");
    mode_t mode = 0;
    if (creates(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, unsigned));
        va_end(arguments);
        if (g_armed.load(std::memory_order_relaxed) && shouldFail("open", absolutePath(AT_FDCWD, path)))
            return errno = ENOSPC, -1;
    }
    return real(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...)
{
    static auto real = next<int (*)(int, const char*, int, ...)>("openat");
    mode_t mode = 0;
    if (creates(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, unsigned));
        va_end(arguments);
        if (g_armed.load(std::memory_order_relaxed) && shouldFail("openat", absolutePath(directory, path)))
            return errno = ENOSPC, -1;
    }
    return real(directory, path, flags, mode);
}

int mkstemp(char* pattern)
{
    static auto real = next<int (*)(char*)>("mkstemp");
    if (g_armed.load(std::memory_order_relaxed) && shouldFail("mkstemp", absolutePath(AT_FDCWD, pattern)))
        return errno = ENOSPC, -1;
    return real(pattern);
}

int mkstemp64(char* pattern)
{
    static auto real = next<int (*)(char*)>("mkstemp64");
    if (g_armed.load(std::memory_order_relaxed) && shouldFail("mkstemp", absolutePath(AT_FDCWD, pattern)))
        return errno = ENOSPC, -1;
    return real(pattern);
}

int mkostemp(char* pattern, int flags)
{
    static auto real = next<int (*)(char*, int)>("mkostemp");
    if (g_armed.load(std::memory_order_relaxed) && shouldFail("mkostemp", absolutePath(AT_FDCWD, pattern)))
        return errno = ENOSPC, -1;
    return real(pattern, flags);
}

int mkostemp64(char* pattern, int flags)
{
    static auto real = next<int (*)(char*, int)>("mkostemp64");
    if (g_armed.load(std::memory_order_relaxed) && shouldFail("mkostemp", absolutePath(AT_FDCWD, pattern)))
        return errno = ENOSPC, -1;
    return real(pattern, flags);
}

size_t fwrite(const void* bytes, size_t size, size_t count, FILE* stream)
{
    static auto real = next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
    if (size > 0 && count > 0 && failStream("fwrite", stream)) {
        // As the library marks a stream whose write failed, so ferror() tells.
        stream->_flags |= _IO_ERR_SEEN;
        errno = ENOSPC;
        return 0;
    }
    return real(bytes, size, count, stream);
}

int fflush(FILE* stream)
{
    static auto real = next<int (*)(FILE*)>("fflush");
    if (failStream("fflush", stream)) {
        stream->_flags |= _IO_ERR_SEEN;
        return errno = ENOSPC, EOF;
    }
    return real(stream);
}

int fclose(FILE* stream)
{
    static auto real = next<int (*)(FILE*)>("fclose");
    bool fail = failStream("fclose", stream);
    // What the stream still buffers is lost, as when the last write of a full disk fails: a
    // small file is then empty.
    if (fail)
        __fpurge(stream);
    int closed = real(stream);
    if (fail)
        return errno = ENOSPC, EOF;
    return closed;
}

} // extern "C"

namespace testing::support {

WriteFaults::WriteFaults(std::filesystem::path folder)
{
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(folder, ec);
    std::lock_guard guard(g_lock);
    g_folder = (ec ? folder : canonical).lexically_normal().string();
    while (g_folder.size() > 1 && g_folder.back() == '/')
        g_folder.pop_back();
    m_folder = g_folder;
    g_count = 0;
    g_failAt = 0;
    g_failed = false;
    g_armed = true;
}

WriteFaults::~WriteFaults()
{
    std::lock_guard guard(g_lock);
    g_armed = false;
    g_folder.clear();
}

void WriteFaults::killAtWrite(int n)
{
    failWrite(n);
    std::lock_guard guard(g_lock);
    g_kill = n > 0;
}

void WriteFaults::failWrite(int n)
{
    std::lock_guard guard(g_lock);
    g_count = 0;
    g_kill = false;
    g_failAt = n;
    g_failed = false;
    g_failedCall.clear();
}

int WriteFaults::writes() const
{
    std::lock_guard guard(g_lock);
    return g_count;
}

bool WriteFaults::failed() const
{
    std::lock_guard guard(g_lock);
    return g_failed;
}

std::string WriteFaults::failedCall() const
{
    std::lock_guard guard(g_lock);
    return g_failedCall;
}

int runOncePerWrite(WriteFaults& faults, const FaultCase& operation)
{
    auto checkDone = [&] {
        if (operation.done)
            operation.done();
    };
    operation.setUp();
    faults.failWrite(0);
    bool clean = operation.run();
    int writes = faults.writes();
    EXPECT_TRUE(clean) << "the operation fails without any fault";
    EXPECT_GT(writes, 0) << "the operation makes no write under the folder";
    if (!clean)
        return writes;
    operation.whole();
    checkDone();
    for (int n = 1; n <= writes; ++n) {
        operation.setUp();
        faults.failWrite(n);
        bool succeeded = operation.run();
        bool failed = faults.failed();
        auto call = faults.failedCall();
        faults.failWrite(0);
        SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes) + " failing: " + call);
        if (!failed)
            continue; // this run made fewer writes (an order the operation is free to choose)
        operation.whole();
        if (succeeded) {
            bool flush = call.rfind("fsync ", 0) == 0 || call.rfind("fdatasync ", 0) == 0;
            EXPECT_FALSE(flush && !operation.retries) << "a failed flush was reported as success";
            if (operation.done)
                operation.done();
            else
                ADD_FAILURE() << "the failed write was reported as success";
            continue;
        }
        EXPECT_TRUE(operation.run()) << "the retry after the failure fails";
        operation.whole();
        checkDone();
    }
    return writes;
}

} // namespace testing::support

namespace testing::support {

namespace {

constexpr const char* kKilledFolderVariable = "KEVRA_KILLED_RUN_FOLDER";
constexpr const char* kKilledWriteVariable = "KEVRA_KILLED_RUN_WRITE";

// Runs this test alone in a new process of this program; its wait status.
int runChild(const std::filesystem::path& folder, int n)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "KEVRA_KILLED_RUN_", 17) != 0)
            environment.emplace_back(*entry);
    environment.push_back(std::string(kKilledFolderVariable) + "=" + folder.string());
    environment.push_back(std::string(kKilledWriteVariable) + "=" + std::to_string(n));
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string disabledToo = "--gtest_also_run_disabled_tests";
    std::vector<char*> argv { program.data(), filter.data(), disabledToo.data(), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

std::optional<std::filesystem::path> killedRunFolder()
{
    const char* folder = std::getenv(kKilledFolderVariable);
    return folder && *folder ? std::optional<std::filesystem::path>(folder) : std::nullopt;
}

int runKilledOncePerWrite(WriteFaults& faults, const FaultCase& operation)
{
    if (const char* n = std::getenv(kKilledWriteVariable); n && killedRunFolder()) {
        faults.killAtWrite(std::atoi(n));
        operation.run();
        std::fflush(nullptr);
        ::_exit(0); // the run made fewer writes
    }
    operation.setUp();
    faults.failWrite(0);
    bool clean = operation.run();
    int writes = faults.writes();
    EXPECT_TRUE(clean) << "the operation fails without any fault";
    EXPECT_GT(writes, 0) << "the operation makes no write under the folder";
    if (!clean)
        return writes;
    for (int n = 1; n <= writes; ++n) {
        operation.setUp();
        int status = runChild(faults.folder(), n);
        SCOPED_TRACE("killed at write " + std::to_string(n) + " of " + std::to_string(writes));
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            continue; // this run made fewer writes
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
            ADD_FAILURE() << "the run in a process of its own ended otherwise: status " << status;
            continue;
        }
        operation.whole();
        EXPECT_TRUE(operation.run()) << "the next run after the kill fails";
        operation.whole();
        if (operation.done)
            operation.done();
    }
    return writes;
}

} // namespace testing::support
