/*
 * Stands in front of the C library's calls that write, create, rename and remove files, so that a
 * test can make a chosen one under a folder fail, or kill the process there. WriteFaults sets
 * program-wide state; the replaced functions turn their argument into a path, ask that state for a
 * verdict, and either return an error or go on to the real function. Two drivers build on this:
 * each counts an operation's writes in a run without faults, then repeats the operation once for
 * each write, failing it in this process or dying at it in a child. A case is set up before the
 * counter restarts, so that its own writes are not numbered.
 */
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
#include <vector>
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

// Read without the lock first, so that calls cost little while no WriteFaults is in effect, and
// read again under it before the rest of the state is used.
std::atomic<bool> g_armed { false };
// Guards the state below, apart from the atomic flag for folder flushes. It is not recursive:
// nothing that runs while it is held may come back through a replaced function that takes it.
std::mutex g_lock;
std::string g_folder;
// Calls counted under the folder since the last failWrite. It is raised before it is compared with
// g_failAt, so writes are numbered from 1 and a g_failAt of 0 chooses none.
int g_count = 0;
int g_failAt = 0;
bool g_kill = false;
bool g_failed = false;
// Once the chosen write has failed, the counted calls after it fail too, as on a disk that stays
// full.
bool g_staysFull = false;
bool g_refusesRenamesIn = false;
// Atomic since isUncountedFolder reads it without the lock.
std::atomic<bool> g_countsFolderFlushes { false };
bool g_recordsCalls = false;
std::vector<std::string> g_calls;
// A folder apart from g_folder, with its own test in refusesRemoval; while it is empty no removal
// is refused.
std::string g_refusedRemovals;
std::string g_failedCall;
// In a killed run's process: where the write it dies at is told to its parent.
std::string g_killReport;

// Finds the definition of `name` that comes after this program's own. The callers keep the result
// in a function-local static, so the lookup is made once for each. `F` must be the function's
// exact type, since the cast checks nothing.
template<typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Whether `path` is the folder or lies in it; the caller holds g_lock. The character after the
// prefix must be a slash: for the folder /tmp/a, /tmp/a/x matches and /tmp/ab does not.
bool isUnder(const std::string& path)
{
    return !g_folder.empty() && path.size() >= g_folder.size() && path.compare(0, g_folder.size(), g_folder) == 0
        && (path.size() == g_folder.size() || path[g_folder.size()] == '/');
}

// The kernel's link for the descriptor gives the resolved path it was opened at. A pipe or socket
// gives a text such as "pipe:[123]", which lies under no absolute folder and so is not counted.
std::string pathOfDescriptor(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    auto length = ::readlink(link, target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// Works on the text of the path, since the file may not exist yet: "../b" seen from /tmp/a gives
// /tmp/b. A relative path starts at the working folder for AT_FDCWD, else at the folder
// `directory` has open. A null path gives an empty one, which is under nothing, and the real call
// is left to answer for it.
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

// Tells the parent which write this process dies at, with the C library's own calls.
void reportKill(int n, const std::string& what)
{
    // Set only in the child of runKilledOncePerWrite; elsewhere there is no one to tell.
    if (g_killReport.empty())
        return;
    // The caller holds g_lock, so the replaced open and write must not be entered here: they could
    // wait for that same lock for ever.
    static auto realOpen = next<int (*)(const char*, int, ...)>("open");
    static auto realWrite = next<ssize_t (*)(int, const void*, size_t)>("write");
    // Without O_CREAT: the report has to exist already, which runChild sees to by writing it empty
    // before the child starts.
    int fd = realOpen(g_killReport.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
    if (fd < 0)
        return;
    // runKilledOncePerWrite compares the start of this line, "killed <n> ", with the write it
    // asked for.
    std::string line = "killed " + std::to_string(n) + " " + what + "\n";
    (void)realWrite(fd, line.data(), line.size());
    ::close(fd);
}

// Whether this call is the one to fail; counts it when it touches the folder. The folder is
// read under the lock: a WriteFaults may end while another thread writes.
bool shouldFail(const char* call, const std::string& path)
{
    if (!g_armed.load(std::memory_order_relaxed))
        return false;
    std::lock_guard guard(g_lock);
    // Asked again under the lock, as the WriteFaults may have ended since the first look.
    if (!g_armed.load() || !isUnder(path))
        return false;
    ++g_count;
    // Recorded before the verdict, so that a call that is made to fail is in the list too.
    if (g_recordsCalls)
        g_calls.push_back(std::string(call) + " " + path);
    // With g_failAt 3 the first two calls pass and the third fails; the fourth passes again,
    // unless the disk stays full.
    bool chosen = g_count == g_failAt;
    if (!chosen && !(g_staysFull && g_failed))
        return false;
    // The kill comes before the real call is made, so write n leaves nothing behind and writes 1
    // to n-1 are what the next run finds. SIGKILL lets no handler, destructor or buffer flush tidy
    // up after it.
    if (chosen && g_kill) {
        reportKill(g_count, std::string(call) + " " + path);
        ::kill(::getpid(), SIGKILL);
    }
    // Only the chosen call is named as the failed one; those that fail after it on a full disk do
    // not replace it.
    if (chosen) {
        g_failed = true;
        g_failedCall = std::string(call) + " " + path;
    }
    return true;
}

// A rename into the folder from outside it, refused as between two file systems. Any rename
// that touches the folder is recorded when calls are.
bool refusesRename(const std::string& from, const std::string& to)
{
    if (!g_armed.load(std::memory_order_relaxed))
        return false;
    std::lock_guard guard(g_lock);
    if (!g_armed.load())
        return false;
    // Renames go into the list but do not raise g_count, so they take no number and cannot be the
    // write chosen to fail.
    if (g_recordsCalls && (isUnder(from) || isUnder(to)))
        g_calls.push_back("rename " + from + " " + to);
    // A rename within the folder, or out of it, still passes.
    return g_refusesRenamesIn && isUnder(to) && !isUnder(from);
}

// A removal under the folder whose removals are refused.
bool refusesRemoval(const std::string& path)
{
    if (!g_armed.load(std::memory_order_relaxed))
        return false;
    std::lock_guard guard(g_lock);
    // The path must be longer than the folder's, so the folder itself may be removed while what
    // lies in it may not.
    return g_armed.load() && !g_refusedRemovals.empty() && path.size() > g_refusedRemovals.size()
        && path.compare(0, g_refusedRemovals.size(), g_refusedRemovals) == 0 && path[g_refusedRemovals.size()] == '/';
}

// The flag is looked at first to spare the readlink on each write while nothing is armed.
bool failDescriptor(const char* call, int fd)
{
    return g_armed.load(std::memory_order_relaxed) && shouldFail(call, pathOfDescriptor(fd));
}

// A null stream, as in fflush(nullptr), and a stream without a descriptor, such as one over
// memory, are not counted and pass to the library.
bool failStream(const char* call, FILE* stream)
{
    if (!g_armed.load(std::memory_order_relaxed) || !stream)
        return false;
    int fd = ::fileno(stream);
    return fd >= 0 && failDescriptor(call, fd);
}

} // namespace

extern "C" {

// The comma sets errno and then yields -1, as the system call reports a full disk. The other
// replaced functions return their errors in the same way.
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

// The 64-bit names are symbols of their own that code built for large files calls, so each needs
// its own replacement here.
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

// A folder's flush after a rename is not counted unless asked for: the new file is whole and in
// place by then, and the writers rightly report success whatever the flush says.
static bool isUncountedFolder(int fd)
{
    if (g_countsFolderFlushes.load(std::memory_order_relaxed))
        return false;
    struct stat st;
    // When fstat fails the descriptor is not taken for a folder, and the real flush reports what
    // is wrong with it.
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// A chosen flush fails with EIO, the error of a device that lost data, where the writes give
// ENOSPC. The folder test comes first, so that an uncounted flush does not raise the counter.
int fsync(int fd)
{
    static auto real = next<int (*)(int)>("fsync");
    if (!isUncountedFolder(fd) && failDescriptor("fsync", fd))
        return errno = EIO, -1;
    return real(fd);
}

int fdatasync(int fd)
{
    static auto real = next<int (*)(int)>("fdatasync");
    if (!isUncountedFolder(fd) && failDescriptor("fdatasync", fd))
        return errno = EIO, -1;
    return real(fd);
}

// Only the descriptor written to is looked at; reading from a file in the folder counts as no
// write.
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

// The source comes first here, unlike in sendfile; it is again `out` that decides.
ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t count, unsigned flags)
{
    static auto real = next<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned)>("copy_file_range");
    if (failDescriptor("copy_file_range", out))
        return errno = ENOSPC, -1;
    return real(in, inOffset, out, outOffset, count, flags);
}

// The folder does not exist yet and has no descriptor, so it is known by its path.
int mkdir(const char* path, mode_t mode)
{
    static auto real = next<int (*)(const char*, mode_t)>("mkdir");
    if (g_armed.load(std::memory_order_relaxed) && shouldFail("mkdir", absolutePath(AT_FDCWD, path)))
        return errno = ENOSPC, -1;
    return real(path, mode);
}

static bool creates(int flags)
{
    // O_TMPFILE holds the bit of O_DIRECTORY as well, so the whole mask is compared; testing for
    // any common bit would take a plain opening of a folder for a creation.
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

// Counts only an open that may create a file, even when the file is there already; an open that
// reads, or truncates without O_CREAT, passes uncounted.
int open(const char* path, int flags, ...)
{
    static auto real = next<int (*)(const char*, int, ...)>("open");
    mode_t mode = 0;
    if (creates(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        // The caller passes a mode only with the creating flags, and reading an argument that was
        // not passed is undefined, so this stays inside the branch.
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

// As open, but a relative path is resolved against `directory`.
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

// The name is not chosen yet, so the call is recorded with the X's of the pattern still in it. On
// a chosen failure the pattern is left as it was.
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
    // Named as the plain call, so that the recorded text is the same whichever symbol the caller
    // was built against; fopen64 does this too.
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

// A stream opened for writing or appending creates its file (libstdc++'s file streams open
// theirs this way too); the C library's own open inside fopen is not seen above.
static bool streamCreates(const char* mode)
{
    // Modes "r" and "r+" need a file that exists and are not counted, as opens without O_CREAT are
    // not.
    return mode && (std::strchr(mode, 'w') || std::strchr(mode, 'a'));
}

FILE* fopen(const char* path, const char* mode)
{
    static auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    if (streamCreates(mode) && g_armed.load(std::memory_order_relaxed) && shouldFail("fopen", absolutePath(AT_FDCWD, path)))
        return errno = ENOSPC, nullptr;
    return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
    static auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
    if (streamCreates(mode) && g_armed.load(std::memory_order_relaxed) && shouldFail("fopen", absolutePath(AT_FDCWD, path)))
        return errno = ENOSPC, nullptr;
    return real(path, mode);
}

// EXDEV is what a rename between two file systems gives, so a caller that falls back to copying
// can be tested on one disk. The verdict needs both ends, hence the two paths.
int rename(const char* from, const char* to)
{
    static auto real = next<int (*)(const char*, const char*)>("rename");
    if (g_armed.load(std::memory_order_relaxed) && refusesRename(absolutePath(AT_FDCWD, from), absolutePath(AT_FDCWD, to)))
        return errno = EXDEV, -1;
    return real(from, to);
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to)
{
    static auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    if (g_armed.load(std::memory_order_relaxed) && refusesRename(absolutePath(fromDirectory, from), absolutePath(toDirectory, to)))
        return errno = EXDEV, -1;
    return real(fromDirectory, from, toDirectory, to);
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags)
{
    static auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    // An exchange or a no-replace rename is judged by the same two paths; the flags only matter to
    // the real call.
    if (g_armed.load(std::memory_order_relaxed) && refusesRename(absolutePath(fromDirectory, from), absolutePath(toDirectory, to)))
        return errno = EXDEV, -1;
    return real(fromDirectory, from, toDirectory, to, flags);
}

// Refused with EACCES, as where the caller may not change the folder. Removals are never counted
// as writes.
int unlink(const char* path)
{
    static auto real = next<int (*)(const char*)>("unlink");
    if (g_armed.load(std::memory_order_relaxed) && refusesRemoval(absolutePath(AT_FDCWD, path)))
        return errno = EACCES, -1;
    return real(path);
}

// With AT_REMOVEDIR this removes folders too, and they are refused alike.
int unlinkat(int directory, const char* path, int flags)
{
    static auto real = next<int (*)(int, const char*, int)>("unlinkat");
    if (g_armed.load(std::memory_order_relaxed) && refusesRemoval(absolutePath(directory, path)))
        return errno = EACCES, -1;
    return real(directory, path, flags);
}

int rmdir(const char* path)
{
    static auto real = next<int (*)(const char*)>("rmdir");
    if (g_armed.load(std::memory_order_relaxed) && refusesRemoval(absolutePath(AT_FDCWD, path)))
        return errno = EACCES, -1;
    return real(path);
}

// The library's remove reaches the system by its own inner calls and not through the unlink and
// rmdir above, so it is replaced as well.
int remove(const char* path)
{
    static auto real = next<int (*)(const char*)>("remove");
    if (g_armed.load(std::memory_order_relaxed) && refusesRemoval(absolutePath(AT_FDCWD, path)))
        return errno = EACCES, -1;
    return real(path);
}

size_t fwrite(const void* bytes, size_t size, size_t count, FILE* stream)
{
    static auto real = next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
    // A call with nothing to write is not counted. Any other counts as one write whatever its
    // size, at the time of the call, even if the library would only have buffered the bytes.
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
    // failStream is false for a null stream, so the line that marks the stream is not reached with
    // one.
    if (failStream("fflush", stream)) {
        stream->_flags |= _IO_ERR_SEEN;
        return errno = ENOSPC, EOF;
    }
    return real(stream);
}

int fclose(FILE* stream)
{
    static auto real = next<int (*)(FILE*)>("fclose");
    // Decided before the real close, while the stream still has the descriptor its path is read
    // from.
    bool fail = failStream("fclose", stream);
    // What the stream still buffers is lost, as when the last write of a full disk fails: a
    // small file is then empty.
    if (fail)
        __fpurge(stream);
    // Called even when the close is to fail, since fclose gives up the stream and its descriptor
    // whatever it returns.
    int closed = real(stream);
    if (fail)
        return errno = ENOSPC, EOF;
    return closed;
}

} // extern "C"

namespace testing::support {

// Starts counting under `folder`, with no write chosen to fail. The state belongs to the whole
// program, so only one WriteFaults can be in effect at a time.
WriteFaults::WriteFaults(std::filesystem::path folder)
{
    std::error_code ec;
    // Descriptors give resolved paths, so links in the folder's path are resolved too or the two
    // would not match. The weak form allows for a folder that does not exist yet; on an error the
    // path is used as given.
    auto canonical = std::filesystem::weakly_canonical(folder, ec);
    std::lock_guard guard(g_lock);
    g_folder = (ec ? folder : canonical).lexically_normal().string();
    // "/tmp/a/" becomes "/tmp/a": with the slash kept, isUnder would look for another one after it
    // and miss /tmp/a/x. A lone "/" stays.
    while (g_folder.size() > 1 && g_folder.back() == '/')
        g_folder.pop_back();
    m_folder = g_folder;
    g_count = 0;
    g_failAt = 0;
    g_failed = false;
    // Last, so that a thread that sees the flag set and then takes the lock finds the folder and
    // counters ready.
    g_armed = true;
}

// Disarms under the lock, so a call in another thread gets its verdict either before this or not
// at all. The options go back to their defaults for the next WriteFaults.
WriteFaults::~WriteFaults()
{
    std::lock_guard guard(g_lock);
    g_armed = false;
    g_folder.clear();
    g_staysFull = false;
    g_refusesRenamesIn = false;
    g_countsFolderFlushes = false;
    g_recordsCalls = false;
    g_calls.clear();
    g_refusedRemovals.clear();
}

void WriteFaults::setCountsFolderFlushes(bool counts)
{
    g_countsFolderFlushes = counts;
}

// Empties the list either way, so turning recording off also drops what was recorded: calls() has
// to be read first.
void WriteFaults::setRecordsCalls(bool records)
{
    std::lock_guard guard(g_lock);
    g_recordsCalls = records;
    g_calls.clear();
}

std::vector<std::string> WriteFaults::calls() const
{
    std::lock_guard guard(g_lock);
    return g_calls;
}

void WriteFaults::setStaysFull(bool staysFull)
{
    std::lock_guard guard(g_lock);
    g_staysFull = staysFull;
}

void WriteFaults::setRefusesRenamesFromOutside(bool refuses)
{
    std::lock_guard guard(g_lock);
    g_refusesRenamesIn = refuses;
}

// An empty folder lifts the refusal. Otherwise the path is resolved and trimmed as in the
// constructor, as refusesRemoval looks for the slash after it in the same way.
void WriteFaults::refuseRemovalsUnder(const std::filesystem::path& folder)
{
    std::error_code ec;
    auto canonical = folder.empty() ? folder : std::filesystem::weakly_canonical(folder, ec);
    std::lock_guard guard(g_lock);
    g_refusedRemovals = (ec ? folder : canonical).lexically_normal().string();
    while (g_refusedRemovals.size() > 1 && g_refusedRemovals.back() == '/')
        g_refusedRemovals.pop_back();
}

void WriteFaults::killAtWrite(int n)
{
    // First, as it takes the lock itself and resets g_kill; the kill is then set on top of it. An
    // `n` of 0 chooses neither a failure nor a kill.
    failWrite(n);
    std::lock_guard guard(g_lock);
    g_kill = n > 0;
}

// Restarts the count with write `n` to fail, or none for 0. It also forgets the last failure and
// the recorded calls, so these are read before it is called again. The options for a full disk,
// renames and removals stay as they are.
void WriteFaults::failWrite(int n)
{
    std::lock_guard guard(g_lock);
    g_count = 0;
    g_kill = false;
    g_failAt = n;
    g_failed = false;
    g_failedCall.clear();
    g_calls.clear();
}

int WriteFaults::writes() const
{
    std::lock_guard guard(g_lock);
    return g_count;
}

// False also when the run ended before its write n came, which is how runOncePerWrite tells such a
// run.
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

// Fails each write of the operation in turn and checks what is left. `whole` must hold after a
// failure just as after a success; `done` is asked only where the operation claims to have
// succeeded. Returns the number of writes of the run without faults, so the caller can see how
// much was covered.
int runOncePerWrite(WriteFaults& faults, const FaultCase& operation)
{
    auto checkDone = [&] {
        if (operation.done)
            operation.done();
    };
    operation.setUp();
    // After setUp, so that the writes counted are the operation's alone.
    faults.failWrite(0);
    bool clean = operation.run();
    int writes = faults.writes();
    EXPECT_TRUE(clean) << "the operation fails without any fault";
    EXPECT_GT(writes, 0) << "the operation makes no write under the folder";
    // Without a good first run the count means nothing, and failing writes one by one would only
    // repeat the same error.
    if (!clean)
        return writes;
    operation.whole();
    checkDone();
    for (int n = 1; n <= writes; ++n) {
        operation.setUp();
        faults.failWrite(n);
        bool succeeded = operation.run();
        // Both are read before the failWrite(0) below clears them. That call also lets the checks
        // and the retry run without a fault.
        bool failed = faults.failed();
        auto call = faults.failedCall();
        faults.failWrite(0);
        SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes) + " failing: " + call);
        if (!failed) {
            // Fewer writes are an order the operation is free to choose, but only in a run
            // that succeeded: a run that failed before its write n came was failed by
            // something else.
            EXPECT_TRUE(succeeded) << "the run failed before its write " << n << " came";
            if (succeeded)
                checkDone();
            continue;
        }
        operation.whole();
        if (succeeded) {
            // The space ends the name of the call, so the start of the recorded text is compared
            // with a whole name. A flush that failed may have lost data, so success after it is
            // accepted only from an operation that says it retries.
            bool flush = call.rfind("fsync ", 0) == 0 || call.rfind("fdatasync ", 0) == 0;
            EXPECT_FALSE(flush && !operation.retries) << "a failed flush was reported as success";
            // Success despite a failed write is believed only if the case can show that the result
            // is there.
            if (operation.done)
                operation.done();
            else
                ADD_FAILURE() << "the failed write was reported as success";
            continue;
        }
        // Without a setUp before it: the retry has to cope with whatever the failed run left
        // behind.
        EXPECT_TRUE(operation.run()) << "the retry after the failure fails";
        operation.whole();
        checkDone();
    }
    return writes;
}

} // namespace testing::support

namespace testing::support {

namespace {

// How runChild tells the child its task. The three share the 17 characters that runChild compares
// when it leaves out inherited ones, so a new one needs the same start.
constexpr const char* kKilledFolderVariable = "KEVRA_KILLED_RUN_FOLDER";
constexpr const char* kKilledWriteVariable = "KEVRA_KILLED_RUN_WRITE";
constexpr const char* kKilledReportVariable = "KEVRA_KILLED_RUN_REPORT";

// Plain descriptors here: this file's own fopen is no allocator the compiler pairs with fclose.
std::string readWhole(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as empty, which the caller then sees as a report that
    // does not match.
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

void writeWhole(const std::filesystem::path& path, const std::string& text)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    (void)::write(fd, text.data(), text.size());
    ::close(fd);
}

struct ChildEnd {
    // Stays -1 when no child was started; with the empty report this makes the caller record a
    // failure, not a kill.
    int status = -1;
    std::string report; // "killed <n> <call>" or "ended <writes> <succeeded>"
    std::string output; // the end of what it printed
};

// Runs this test alone in a new process of this program, told the folder, the write and where
// to report; how it ended. Its report and output live outside the folder.
ChildEnd runChild(const std::filesystem::path& folder, int n)
{
    // Needs a test to be running, since the child is told to run that test by name.
    ChildEnd end;
    std::string pattern = (std::filesystem::temp_directory_path() / "kevra-killed-run-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return end;
    std::filesystem::path side(pattern);
    auto report = side / "report";
    auto output = side / "output";
    // Made here because the dying child opens it without creating it.
    writeWhole(report, "");
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "KEVRA_KILLED_RUN_", 17) != 0)
            environment.emplace_back(*entry);
    environment.push_back(std::string(kKilledFolderVariable) + "=" + folder.string());
    environment.push_back(std::string(kKilledWriteVariable) + "=" + std::to_string(n));
    environment.push_back(std::string(kKilledReportVariable) + "=" + report.string());
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // The link leads to the running program itself, whatever name or folder it was started from.
    std::string program = "/proc/self/exe";
    // A disabled test that was started on purpose would otherwise be skipped in the child, which
    // would then end without a report.
    std::string disabledToo = "--gtest_also_run_disabled_tests";
    std::vector<char*> argv { program.data(), filter.data(), disabledToo.data(), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to the file first and standard error is then made a copy of it, so both
    // land there in the order written.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0)
        while (::waitpid(child, &end.status, 0) < 0 && errno == EINTR) {
        }
    end.report = readWhole(report);
    end.output = readWhole(output);
    if (end.output.size() > 4000)
        end.output = "…" + end.output.substr(end.output.size() - 4000);
    std::error_code ignored;
    std::filesystem::remove_all(side, ignored);
    return end;
}

} // namespace

// Has a value only in a child started by runChild: the folder its parent has set up, for the test
// to use in place of one of its own.
std::optional<std::filesystem::path> killedRunFolder()
{
    const char* folder = std::getenv(kKilledFolderVariable);
    return folder && *folder ? std::optional<std::filesystem::path>(folder) : std::nullopt;
}

// Runs on both sides. In the test's own process it starts a child for each write and checks the
// folder after the child's death; the child runs the same test, reaches this function again and
// takes the first branch, which never returns.
int runKilledOncePerWrite(WriteFaults& faults, const FaultCase& operation)
{
    if (const char* n = std::getenv(kKilledWriteVariable); n && killedRunFolder()) {
        const char* report = std::getenv(kKilledReportVariable);
        {
            // In a block of its own, as killAtWrite below takes the same lock.
            std::lock_guard guard(g_lock);
            g_killReport = report ? report : "";
        }
        faults.killAtWrite(std::atoi(n));
        // No setUp here: the parent has prepared the folder, and doing it again would add writes
        // to the count.
        bool succeeded = operation.run();
        int writes = faults.writes();
        // Not killed: the parent tells why from this.
        if (report)
            writeWhole(report, "ended " + std::to_string(writes) + (succeeded ? " succeeded\n" : " failed\n"));
        // _exit flushes no stream, so what the test printed would be missing from the output the
        // parent shows. It is used so that the rest of the test and its destructors do not run in
        // the child.
        std::fflush(nullptr);
        ::_exit(0);
    }
    // The parent's side: a run without faults in this process gives the number of writes to die
    // at.
    operation.setUp();
    faults.failWrite(0);
    bool clean = operation.run();
    int writes = faults.writes();
    EXPECT_TRUE(clean) << "the operation fails without any fault";
    EXPECT_GT(writes, 0) << "the operation makes no write under the folder";
    if (!clean)
        return writes;
    for (int n = 1; n <= writes; ++n) {
        // A run that succeeded with fewer writes met writes whose number follows the clock
        // (batched or concurrent ones): it runs again, a few times at most, until it dies at
        // write n. A run that failed is never run again.
        ChildEnd end;
        for (int attempt = 0; attempt < 4; ++attempt) {
            // Again before each attempt, since the attempt before it has changed the folder.
            operation.setUp();
            end = runChild(faults.folder(), n);
            int made = 0;
            // For n = 5, "ended 3 succeeded" is tried again; "ended 3 failed" and "killed 5 ..."
            // are not.
            bool fewer = std::sscanf(end.report.c_str(), "ended %d", &made) == 1 && end.report.find(" succeeded") != std::string::npos && made < n;
            if (!fewer)
                break;
        }
        SCOPED_TRACE("killed at write " + std::to_string(n) + " of " + std::to_string(writes) + ": " + end.report);
        bool killed = WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGKILL;
        // The signal alone could come from elsewhere, so the report must name the same write. The
        // space after the number keeps "killed 1 " from matching "killed 12 ...".
        if (!killed || end.report.rfind("killed " + std::to_string(n) + " ", 0) != 0) {
            ADD_FAILURE() << "the run in a process of its own did not die at its write " << n << " (wait status " << end.status
                          << ", report \"" << end.report << "\"); what it printed:\n"
                          << end.output;
            continue;
        }
        // Checked first as the kill left it, then again after a run on top of that state, with no
        // setUp between them.
        operation.whole();
        EXPECT_TRUE(operation.run()) << "the next run after the kill fails";
        operation.whole();
        if (operation.done)
            operation.done();
    }
    return writes;
}

} // namespace testing::support
