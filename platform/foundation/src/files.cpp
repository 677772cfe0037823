/*
 * Wraps file system calls in functions that return Expected; a failed system call becomes an error
 * through fileError, errno included. Moves and replacements try a rename and, across file systems,
 * fall back to placeCopy: copy under a hidden name, flush, rename, and then the source is removed.
 * Sources that would not go are listed under g_leftSourcesLock, and each later moveItem or
 * replaceItem tries them first. Extended attributes go to the file system or to a JSON sidecar
 * beside the item. The last functions find the user's directories and keep relative paths under a
 * root.
 */
#include <platform/foundation/files.h>
#include <platform/foundation/file_replace.h>

#include <platform/foundation/base64.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/text.h>
#include <platform/foundation/uuid.h>

#include <platform/foundation/json_text.h>

#include <platform/base/log_sink.h>

#include "file_error.h"

#include <json/json.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform::foundation {

namespace fs = std::filesystem;

// The raw errno travels beside the code because several share one: EROFS and EACCES both become
// kFileErrorPermission, yet fileErrorReason can still tell them apart.
Error fileError(int errorNumber, const Path& path, long fallbackCode)
{
    long code = fallbackCode;
    switch (errorNumber) {
    case ENOENT: code = kFileErrorNoSuchFile; break;
    case EACCES:
    case EPERM:
    case EROFS: code = kFileErrorPermission; break;
    case EEXIST:
    case ENOTEMPTY: code = kFileErrorExists; break;
    case ENOTDIR:
    case EISDIR: code = kFileErrorWrongKind; break;
    case ENOSPC:
    case EDQUOT: code = kFileErrorNoSpace; break;
    case ENODATA: code = kFileErrorNoAttribute; break;
    default: break;
    }
    return Error(kFileErrorDomain, code,
        { { kFilePathErrorKey, path.string() }, { kErrnoErrorKey, static_cast<std::int64_t>(errorNumber) },
            { platform::base::kLocalizedFailureReasonKey, std::string(std::strerror(errorNumber)) } });
}

static Error fileError(const std::error_code& ec, const Path& path, long fallbackCode)
{
    return fileError(ec.value(), path, fallbackCode);
}

// stat follows links, so a link whose target is gone counts as missing, and so does a path that
// may not be searched. Where a link itself matters, the functions below use lstat.
bool fileExists(const Path& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const Path& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Expected<void> createDirectory(const Path& path, bool withIntermediateDirectories)
{
    std::error_code ec;
    if (withIntermediateDirectories) {
        fs::create_directories(path, ec);
        if (ec)
            return fileError(ec, path, kFileErrorWrite);
        if (!isDirectory(path))
            return fileError(ENOTDIR, path, kFileErrorWrongKind);
        return {};
    }
    if (::mkdir(path.c_str(), 0777) != 0)
        return fileError(errno, path, kFileErrorWrite);
    return {};
}

// A path that is already missing counts as removed. A link is removed itself, not what it points
// to.
Expected<void> removeItem(const Path& path)
{
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec && ec.value() != ENOENT)
        return fileError(ec, path, kFileErrorWrite);
    // What counts is the end state: an item still at the path is an error even if remove_all
    // reported none.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0)
        return fileError(EEXIST, path, kFileErrorWrite);
    return {};
}

Expected<void> copyItem(const Path& from, const Path& to)
{
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0)
        return fileError(EEXIST, to, kFileErrorExists);
    if (::lstat(from.c_str(), &st) != 0)
        return fileError(errno, from, kFileErrorRead);
    std::error_code ec;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    // A copy cut short is cleared away; the result of that is dropped because the copy's own error
    // is the one the caller needs.
    if (ec) {
        (void)removeItem(to);
        return fileError(ec, to, kFileErrorWrite);
    }
    return {};
}

namespace {

// Every file and folder of a copied tree on disk, the tree's own folder last.
int syncTree(const Path& path)
{
    struct stat st;
    // Returns 0 or the errno of the first failure, and stops there. Children are flushed before
    // the folder that lists them.
    if (::lstat(path.c_str(), &st) != 0)
        return errno;
    // Opening a link would flush whatever it points to, perhaps outside the tree; the link itself
    // is an entry of its folder.
    if (S_ISLNK(st.st_mode))
        return 0;
    if (S_ISDIR(st.st_mode)) {
        std::error_code ec;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            if (int failed = syncTree(it->path()))
                return failed;
        if (ec)
            return ec.value();
    }
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0)));
    if (fd.get() < 0)
        return errno;
    // A folder's flush is as far as the file system offers it.
    if (::fsync(fd.get()) != 0 && !(S_ISDIR(st.st_mode) && errno == EINVAL))
        return errno;
    return 0;
}

// When this process began, near enough: read before main, with the system's clock rather
// than the test seam, since file times follow the system's clock.
const struct timespec g_processStart = [] {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}();

// ".<name>.<UUID>.part": the hidden copy a move across file systems makes beside its target.
bool isPartialOfMove(const std::string& name)
{
    constexpr std::size_t kUUIDLength = 36;
    constexpr std::string_view kSuffix = ".part";
    // The shortest match is 44 characters: a dot, one character of name, a dot, 36 of UUID and 5
    // of suffix. The check also keeps the subtraction below from wrapping around.
    if (name.size() < 1 + 1 + 1 + kUUIDLength + kSuffix.size() || name[0] != '.' || !name.ends_with(kSuffix))
        return false;
    auto uuidAt = name.size() - kSuffix.size() - kUUIDLength;
    if (name[uuidAt - 1] != '.')
        return false;
    for (std::size_t i = 0; i < kUUIDLength; ++i) {
        char c = name[uuidAt + i];
        // Groups of 8, 4, 4, 4 and 12 digits put hyphens at 8, 13, 18 and 23. Lower-case hex
        // digits do not match, so a file named that way is left alone.
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// Sources whose move was done but which could not be removed then: tried again at every
// later move, and only while the path still holds the very item that was moved, unchanged
// (an inode is soon reused: its status time tells), so a new item made there since is never
// touched.
struct LeftSource {
    Path path;
    dev_t device;
    ino_t inode;
    struct timespec changed;
};
std::mutex g_leftSourcesLock;
// Kept in memory alone: what is still listed when the process ends is not tried again.
std::vector<LeftSource> g_leftSources;

bool isSameItem(const LeftSource& left)
{
    struct stat st;
    return ::lstat(left.path.c_str(), &st) == 0 && st.st_dev == left.device && st.st_ino == left.inode
        && st.st_ctim.tv_sec == left.changed.tv_sec && st.st_ctim.tv_nsec == left.changed.tv_nsec;
}

void removeLeftSources()
{
    std::lock_guard guard(g_leftSourcesLock);
    // The order matters: removeItem runs only when the path still holds the recorded item. An
    // entry leaves the list when its item has changed or is gone, or once it is removed; otherwise
    // it stays for the next move.
    std::erase_if(g_leftSources, [](const LeftSource& left) { return !isSameItem(left) || removeItem(left.path); });
}

// The move is done once its target is in place; a source that cannot go is said in the log and
// tried again later.
void removeMovedSource(const Path& from, const Path& to)
{
    auto removed = removeItem(from);
    if (removed)
        return;
    struct stat source;
    // Read after the failed removal, because a partly emptied folder has a new status time; an
    // earlier reading would no longer match in isSameItem. If nothing is there any more, there is
    // nothing to retry.
    if (::lstat(from.c_str(), &source) != 0)
        return;
    platform::base::logMessage(platform::base::LogLevel::Warning,
        "moved " + from.string() + " to " + to.string() + ", but the source stays for now: "
            + removed.error().description());
    std::lock_guard guard(g_leftSourcesLock);
    g_leftSources.push_back({ from, source.st_dev, source.st_ino, source.st_ctim });
}

// Copies `from` under a hidden partial name beside `to`, flushes it and renames it to `to`:
// a copy cut short by a kill or a full disk never carries the target's name, which readers
// take as whole. `replacing` renames over an item at `to`, else one there fails the move.
Expected<void> placeCopy(const Path& from, const Path& to, bool replacing)
{
    Path folder = to.parent_path().empty() ? Path(".") : to.parent_path();
    Path partial = folder / ("." + to.filename().string() + "." + uuidString() + ".part");
    if (auto copied = copyItem(from, partial); !copied)
        return copied;
    // Contents reach the disk before the rename, so that after a crash the target's name cannot
    // stand for data that was never written.
    if (int failed = syncTree(partial)) {
        (void)removeItem(partial);
        return fileError(failed, partial, kFileErrorWrite);
    }
    int failed = 0;
    if (replacing) {
        failed = ::rename(partial.c_str(), to.c_str()) == 0 ? 0 : errno;
    } else if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        // The target may have come meanwhile: the move still never replaces it. A file system
        // without the flag: the check before the copy stands for it.
        failed = errno;
        if (failed == EINVAL)
            failed = ::rename(partial.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    if (failed != 0) {
        (void)removeItem(partial);
        return fileError(failed, to, failed == EEXIST ? kFileErrorExists : kFileErrorWrite);
    }
    // Flushing the folder makes the rename itself last. The result is not checked: the target is
    // already in place and the move counts as done.
    FileDescriptor parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() >= 0)
        ::fsync(parent.get());
    return {};
}

} // namespace

Expected<void> moveItem(const Path& from, const Path& to)
{
    removeLeftSources();
    struct stat st;
    // rename replaces a file at the target without a word, so a taken name has to be found first.
    if (::lstat(to.c_str(), &st) == 0)
        return fileError(EEXIST, to, kFileErrorExists);
    if (::rename(from.c_str(), to.c_str()) == 0)
        return {};
    // EXDEV means that the two paths lie on different file systems, the one failure a copy can get
    // round.
    if (errno != EXDEV)
        return fileError(errno, from, kFileErrorWrite);
    if (auto placed = placeCopy(from, to, false); !placed)
        return placed;
    removeMovedSource(from, to);
    return {};
}

// Tries `to`, then the name with .2, .3 and so on at its very end: notes.txt, notes.txt.2. `place`
// itself finds out whether a name is free and must say so with kFileErrorExists; another error
// ends the search. The name used is returned.
static Expected<Path> placeUnderFreeName(const Path& to, const std::function<Expected<void>(const Path&)>& place)
{
    for (unsigned n = 1;; ++n) {
        Path candidate = to;
        if (n > 1)
            candidate += "." + std::to_string(n);
        auto placed = place(candidate);
        if (placed)
            return candidate;
        if (!placed.error().matches(kFileErrorDomain, kFileErrorExists))
            return placed.error();
    }
}

Expected<Path> moveItemToFreeName(const Path& from, const Path& to)
{
    return placeUnderFreeName(to, [&](const Path& candidate) { return moveItem(from, candidate); });
}

Expected<Path> copyItemToFreeName(const Path& from, const Path& to)
{
    return placeUnderFreeName(to, [&](const Path& candidate) { return copyItem(from, candidate); });
}

Expected<void> replaceItem(const Path& from, const Path& to)
{
    removeLeftSources();
    // Within one file system this replaces the item at `to` in one step, so readers see the old or
    // the new one.
    if (::rename(from.c_str(), to.c_str()) == 0)
        return {};
    if (errno != EXDEV)
        return fileError(errno, from, kFileErrorWrite);
    if (auto placed = placeCopy(from, to, true); !placed)
        return placed;
    removeMovedSource(from, to);
    return {};
}

Expected<void> removePartialsOfEarlierMoves(const Path& folder, std::optional<Date> before)
{
    auto names = contentsOfDirectory(folder);
    if (!names)
        return names.error().matches(kFileErrorDomain, kFileErrorNoSuchFile) ? Expected<void>() : Expected<void>(names.error());
    double cutoff = before ? before->timeIntervalSince1970()
                           : static_cast<double>(g_processStart.tv_sec) + static_cast<double>(g_processStart.tv_nsec) / 1e9;
    std::optional<Error> firstFailure;
    for (const auto& name : *names) {
        if (!isPartialOfMove(name))
            continue;
        Path path = folder / name;
        // Just regular files are unlinked; a folder or link of a matching name stays.
        struct stat st;
        // The status changes with every write of a copy, so a partial of a move running now is
        // never older than this run.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (static_cast<double>(st.st_ctim.tv_sec) + static_cast<double>(st.st_ctim.tv_nsec) / 1e9 >= cutoff)
            continue;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT && !firstFailure)
            firstFailure = fileError(errno, path, kFileErrorWrite);
    }
    if (firstFailure)
        return *firstFailure;
    return {};
}

Expected<void> linkOrCopyItem(const Path& from, const Path& to)
{
    // After a link both names share one inode, so a write in place through one shows in the other;
    // after a copy they are apart.
    if (::link(from.c_str(), to.c_str()) == 0)
        return {};
    // These four say that no link can be made here, for instance across file systems or at the
    // link limit, while a copy still may work. EEXIST is charged to `to`, the path that is in the
    // way.
    if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != ENOTSUP)
        return fileError(errno, errno == EEXIST ? to : from, kFileErrorWrite);
    return copyItem(from, to);
}

Expected<std::vector<std::string>> contentsOfDirectory(const Path& path)
{
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec)
        return fileError(ec, path, kFileErrorRead);
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return fileError(ec, path, kFileErrorRead);
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

static Date dateOf(const struct timespec& t)
{
    // A double near today's 1.7 billion seconds steps by about 0.24 microseconds, so the last
    // nanosecond digits are lost.
    return Date::fromTimeIntervalSince1970(static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9);
}

Expected<FileAttributes> attributesOfItem(const Path& path)
{
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return fileError(errno, path, kFileErrorRead);
    FileAttributes attributes;
    if (S_ISREG(sx.stx_mode))
        attributes.type = FileAttributes::Type::Regular;
    else if (S_ISDIR(sx.stx_mode))
        attributes.type = FileAttributes::Type::Directory;
    else if (S_ISLNK(sx.stx_mode))
        attributes.type = FileAttributes::Type::SymbolicLink;
    attributes.size = sx.stx_size;
    attributes.posixPermissions = sx.stx_mode & 07777;
    auto toTimespec = [](const struct statx_timestamp& t) { return timespec { static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec) }; };
    attributes.modificationDate = dateOf(toTimespec(sx.stx_mtime));
    // Not every file system records a birth time; the mask tells whether it was filled in, and the
    // status change time stands in if not.
    attributes.creationDate = dateOf(toTimespec((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime));
    return attributes;
}

Expected<void> setModificationDate(const Path& path, Date date)
{
    double seconds = date.timeIntervalSince1970();
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    // floor, not truncation, keeps the nanoseconds from going negative before 1970: -1.25 becomes
    // -2 seconds and 750,000,000 nanoseconds.
    times[1].tv_sec = static_cast<time_t>(std::floor(seconds));
    times[1].tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        return fileError(errno, path, kFileErrorWrite);
    return {};
}

namespace {

bool writeAll(int fd, std::string_view bytes)
{
    // write may take fewer bytes than offered, so the rest is offered again until none is left; a
    // signal's EINTR just repeats the call. On false, errno still holds the cause for the caller.
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The umask call can read the mask only by setting it, which would touch files other threads
// create at that moment; Linux also lists it in /proc. The number is octal, and 022 stands in when
// the line cannot be read.
mode_t processUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 022;
}

} // namespace

Expected<Data> readFile(const Path& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return fileError(errno, path, kFileErrorRead);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return fileError(errno, path, kFileErrorRead);
    // A directory opens for reading without complaint, so it has to be refused here by kind.
    if (S_ISDIR(st.st_mode))
        return fileError(EISDIR, path, kFileErrorWrongKind);
    // Straight into the result, the size fstat gives at once: a large file is one read, not one
    // per buffer. A file that grows meanwhile, or tells no size, is read on to its end.
    Data bytes(static_cast<size_t>(st.st_size) + 1);
    // The buffer has one byte to spare: with a 10-byte file the first read fills 10 of 11, and the
    // next meets the end in the last byte without growing the buffer.
    size_t filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() + 65536);
        ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fileError(errno, path, kFileErrorRead);
        }
        if (n == 0)
            break;
        filled += static_cast<size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

Expected<std::string> readTextFile(const Path& path)
{
    auto bytes = readFile(path);
    if (!bytes)
        return bytes.error();
    std::string text(bytes->begin(), bytes->end());
    if (!isValidUTF8(text))
        return Error(kFileErrorDomain, kFileErrorNotUTF8, { { kFilePathErrorKey, path.string() } });
    return text;
}

Expected<void> writeFileAtomically(const Path& path, std::string_view bytes)
{
    Path folder = path.parent_path().empty() ? Path(".") : path.parent_path();
    // The temporary file is in the target's own folder because rename works only within one file
    // system.
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return fileError(errno, path, kFileErrorWrite);
    // errno is passed as an argument, hence read before unlink can change it.
    auto fail = [&](int errorNumber) {
        ::unlink(pattern.c_str());
        return fileError(errorNumber, path, kFileErrorWrite);
    };
    struct stat existing;
    // mkostemp makes the file 0600. An existing target hands on its permissions; a new one gets
    // what open would give, 0666 & ~022 = 0644 under a umask of 022.
    mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~processUmask());
    if (::fchmod(fd.get(), mode) != 0 || !writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0)
        return fail(errno);
    // Closed by hand so that an error from close is seen before the rename; release() keeps the
    // destructor from closing the number again.
    if (::close(fd.release()) != 0)
        return fail(errno);
    if (::rename(pattern.c_str(), path.c_str()) != 0)
        return fail(errno);
    // The rename itself is durable only once the folder is flushed.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
    return {};
}

Expected<void> writeFileAtomically(const Path& path, const Data& bytes)
{
    return writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Expected<void> writeFile(const Path& path, std::string_view bytes, bool atomically)
{
    if (atomically)
        return writeFileAtomically(path, bytes);
    // Writes into the existing file: its inode and permissions stay, but readers can see it half
    // written, and a failed write leaves it incomplete. Nothing is flushed.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0 || !writeAll(fd.get(), bytes))
        return fileError(errno, path, kFileErrorWrite);
    return {};
}

Expected<MappedFile> MappedFile::open(const Path& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return fileError(errno, path, kFileErrorRead);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return fileError(errno, path, kFileErrorRead);
    if (!S_ISREG(st.st_mode))
        return fileError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path, kFileErrorWrongKind);
    MappedFile file;
    // mmap refuses a length of 0, so an empty file gives a MappedFile without a mapping.
    if (st.st_size == 0)
        return file;
    void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (p == MAP_FAILED)
        return fileError(errno, path, kFileErrorRead);
    // The mapping outlives the descriptor, which closes on return; from here the destructor owes
    // the munmap.
    file.m_data = static_cast<const std::uint8_t*>(p);
    file.m_size = static_cast<size_t>(st.st_size);
    return file;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    // On self-assignment the mapping would be unmapped and its stale address kept.
    if (this != &other) {
        if (m_data)
            ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

MappedFile::~MappedFile()
{
    if (m_data)
        ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
}

namespace {

Path sidecarPath(const Path& path)
{
    // /a/b.txt has its sidecar at /a/.b.txt.xattrs.
    return path.parent_path() / ("." + path.filename().string() + ".xattrs");
}

bool noAttributeSupport(int errorNumber)
{
    return errorNumber == ENOTSUP || errorNumber == EOPNOTSUPP;
}

// The sidecar is a JSON object: attribute name to its value in Base64.
Expected<Json::Value> readSidecar(const Path& item)
{
    if (!fileExists(item))
        return fileError(ENOENT, item, kFileErrorNoSuchFile);
    auto path = sidecarPath(item);
    if (!fileExists(path))
        return Json::Value(Json::objectValue);
    auto text = readTextFile(path);
    if (!text)
        return text.error();
    Json::Value root;
    if (!readJSONText(*text, root) || !root.isObject())
        return Error(kFileErrorDomain, kFileErrorRead, { { kFilePathErrorKey, path.string() } });
    return root;
}

Expected<void> writeSidecar(const Path& item, const Json::Value& root)
{
    auto path = sidecarPath(item);
    if (root.empty())
        return removeItem(path);
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return writeFileAtomically(path, Json::writeString(builder, root));
}

} // namespace

Expected<void> setExtendedAttribute(const Path& path, const std::string& name, const Data& value, AttributeStore store)
{
    if (store == AttributeStore::Automatic) {
        // Linux lets ordinary programs set attributes in the user namespace; the sidecar stores
        // the name without that prefix. Just a lack of support leads on to the sidecar: other
        // failures, such as a full disk, are returned.
        std::string full = "user." + name;
        if (::setxattr(path.c_str(), full.c_str(), value.data(), value.size(), 0) == 0)
            return {};
        if (!noAttributeSupport(errno))
            return fileError(errno, path, kFileErrorWrite);
    }
    auto root = readSidecar(path);
    if (!root)
        return root.error();
    (*root)[name] = base64Encode(value);
    return writeSidecar(path, *root);
}

Expected<Data> extendedAttribute(const Path& path, const std::string& name, AttributeStore store)
{
    if (store == AttributeStore::Automatic) {
        std::string full = "user." + name;
        for (;;) {
            ssize_t size = ::getxattr(path.c_str(), full.c_str(), nullptr, 0);
            if (size < 0)
                break;
            Data value(static_cast<size_t>(size));
            ssize_t read = ::getxattr(path.c_str(), full.c_str(), value.data(), value.size());
            if (read >= 0) {
                value.resize(static_cast<size_t>(read));
                return value;
            }
            if (errno != ERANGE) // grown since the size was asked: ask again
                break;
        }
        // ENODATA goes on as well, since the attribute may have been stored in the sidecar.
        if (!noAttributeSupport(errno) && errno != ENODATA)
            return fileError(errno, path, kFileErrorRead);
    }
    auto root = readSidecar(path);
    if (!root)
        return root.error();
    const Json::Value& entry = (*root)[name];
    if (!entry.isString())
        return fileError(ENODATA, path, kFileErrorNoAttribute);
    auto value = base64Decode(entry.asString());
    if (!value)
        return Error(kFileErrorDomain, kFileErrorRead, { { kFilePathErrorKey, sidecarPath(path).string() } });
    return value;
}

Expected<void> removeExtendedAttribute(const Path& path, const std::string& name, AttributeStore store)
{
    if (store == AttributeStore::Automatic) {
        std::string full = "user." + name;
        if (::removexattr(path.c_str(), full.c_str()) == 0)
            return {};
        if (!noAttributeSupport(errno) && errno != ENODATA)
            return fileError(errno, path, kFileErrorWrite);
    }
    auto root = readSidecar(path);
    if (!root)
        return root.error();
    if (!root->isMember(name))
        return fileError(ENODATA, path, kFileErrorNoAttribute);
    root->removeMember(name);
    return writeSidecar(path, *root);
}

Expected<void> copyExtendedAttributes(const Path& from, const Path& to)
{
    std::vector<char> names;
    for (;;) {
        ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
        if (size < 0) {
            if (noAttributeSupport(errno))
                break;
            return fileError(errno, from, kFileErrorRead);
        }
        names.resize(static_cast<size_t>(size));
        ssize_t listed = ::listxattr(from.c_str(), names.data(), names.size());
        if (listed >= 0) {
            names.resize(static_cast<size_t>(listed));
            break;
        }
        if (errno != ERANGE)
            return fileError(errno, from, kFileErrorRead);
    }
    // The list is names that each end in a zero byte: user.a starts at 0, and adding 6 + 1 gives
    // 7, where the next begins.
    for (size_t at = 0; at < names.size();) {
        std::string name(names.data() + at);
        at += name.size() + 1;
        std::vector<char> value;
        ssize_t size = ::getxattr(from.c_str(), name.c_str(), nullptr, 0);
        if (size < 0)
            continue; // removed since it was listed
        value.resize(static_cast<size_t>(size));
        ssize_t read = ::getxattr(from.c_str(), name.c_str(), value.data(), value.size());
        if (read < 0)
            continue;
        if (::setxattr(to.c_str(), name.c_str(), value.data(), static_cast<size_t>(read), 0) != 0) {
            // ACLs and other namespaces need rights or support that the target may lack.
            if (noAttributeSupport(errno) || errno == EPERM || errno == EACCES)
                continue;
            return fileError(errno, to, kFileErrorWrite);
        }
    }
    // The sidecar is copied by entry, not as a file, so that setExtendedAttribute decides where
    // each value lands for the target.
    if (fileExists(sidecarPath(from))) {
        auto root = readSidecar(from);
        if (!root)
            return root.error();
        for (const auto& name : root->getMemberNames()) {
            const Json::Value& entry = (*root)[name];
            auto value = entry.isString() ? base64Decode(entry.asString()) : Expected<Data>(Error(kFileErrorDomain, kFileErrorRead));
            // An entry that is not a string or not Base64 is skipped and the others are still
            // copied.
            if (!value)
                continue;
            if (auto set = setExtendedAttribute(to, name, *value); !set)
                return set.error();
        }
    }
    return {};
}

std::optional<long> fileErrorReason(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT: return kFileErrorReasonNoSuchFile;
    case EACCES:
    case EPERM: return kFileErrorReasonNoPermission;
    case ENOSPC:
    case EDQUOT: return kFileErrorReasonOutOfSpace;
    case EROFS: return kFileErrorReasonReadOnlyVolume;
    default: return std::nullopt;
    }
}

std::optional<long> fileErrorReason(const Error& error)
{
    const std::int64_t* errorNumber = error.integerValue(kErrnoErrorKey);
    if (!errorNumber)
        return std::nullopt;
    return fileErrorReason(static_cast<int>(*errorNumber));
}

Path homeDirectory()
{
    // An empty or relative HOME is passed over, then the password database is asked, and / is the
    // last resort.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    if (auto* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

namespace {

// XDG variables count only when they hold an absolute path.
std::optional<Path> absoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return Path(value);
    return std::nullopt;
}

// XDG_DESKTOP_DIR="$HOME/Desktop" lines of user-dirs.dirs.
std::optional<Path> userDirsEntry(const std::string& key)
{
    // This calls back into userDirectory, which ends because the Configuration case does not read
    // user-dirs.dirs.
    std::ifstream in(userDirectory(UserDirectory::Configuration) / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        // The equals sign belongs to the match, so a longer key does not pass, nor does a line
        // that starts with #.
        if (line.rfind(key + "=", 0) != 0)
            continue;
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // The 5 characters of $HOME go and the rest is appended: $HOME/Desktop becomes
        // /home/u/Desktop. They are joined as strings because Path's own / would take /Desktop as
        // absolute and drop the home directory.
        if (value.rfind("$HOME", 0) == 0)
            return Path(homeDirectory().string() + value.substr(5));
        if (!value.empty() && value[0] == '/')
            return Path(value);
    }
    return std::nullopt;
}

} // namespace

// The environment comes first, then user-dirs.dirs for Documents and Desktop, then the usual
// default under the home directory. The path is only computed: it may not exist yet.
Path userDirectory(UserDirectory which)
{
    auto home = homeDirectory();
    switch (which) {
    case UserDirectory::Caches: return absoluteEnv("XDG_CACHE_HOME").value_or(home / ".cache");
    case UserDirectory::ApplicationSupport: return absoluteEnv("XDG_DATA_HOME").value_or(home / ".local" / "share");
    case UserDirectory::Logs: return absoluteEnv("XDG_STATE_HOME").value_or(home / ".local" / "state");
    case UserDirectory::Configuration: return absoluteEnv("XDG_CONFIG_HOME").value_or(home / ".config");
    case UserDirectory::Documents:
        if (auto env = absoluteEnv("XDG_DOCUMENTS_DIR"))
            return *env;
        return userDirsEntry("XDG_DOCUMENTS_DIR").value_or(home / "Documents");
    case UserDirectory::Desktop:
        if (auto env = absoluteEnv("XDG_DESKTOP_DIR"))
            return *env;
        return userDirsEntry("XDG_DESKTOP_DIR").value_or(home / "Desktop");
    }
    return home;
}

Expected<Path> createTemporaryDirectory(std::string_view prefix)
{
    Path base = absoluteEnv("TMPDIR").value_or("/tmp");
    std::string name(prefix);
    // A slash would move the directory into some other folder, so such a prefix gives way to a
    // fixed one.
    if (name.empty() || name.find('/') != std::string::npos)
        name = "kevra";
    // mkdtemp replaces the six X in this buffer, so `pattern` holds the real name afterwards. The
    // caller owns the directory and has to remove it.
    std::string pattern = (base / (name + ".XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return fileError(errno, base, kFileErrorWrite);
    return Path(pattern);
}

Expected<Path> pathUnderRoot(const Path& root, std::string_view relative)
{
    auto outside = [&] {
        return Error(kFileErrorDomain, kFileErrorOutsideRoot, { { kFilePathErrorKey, root.string() }, { kInputErrorKey, std::string(relative) } });
    };
    // System calls stop at a zero byte, so the path they use would be shorter than the one checked
    // here.
    if (relative.find('\0') != std::string_view::npos)
        return outside();
    Path rel(relative);
    if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory())
        return outside();
    // Inner .. steps are resolved before the check: a/../b becomes b and passes, a/../../b becomes
    // ../b and is refused.
    Path normal = rel.lexically_normal();
    for (auto& part : normal)
        if (part == "..")
            return outside();
    Path joined = root / normal;
    // A symbolic link inside the root must not lead out of it either.
    std::error_code ec;
    // weakly_canonical resolves links in the part that exists, so the item itself need not exist
    // yet.
    auto realRoot = fs::weakly_canonical(root, ec);
    auto realJoined = ec ? Path() : fs::weakly_canonical(joined, ec);
    if (!ec) {
        // Compared part by part, not as text: seen from /data, /database/x is ../database/x and is
        // refused.
        auto relativeToRoot = realJoined.lexically_relative(realRoot);
        if (relativeToRoot.empty() || *relativeToRoot.begin() == "..")
            return outside();
    }
    return joined;
}

} // namespace platform::foundation
