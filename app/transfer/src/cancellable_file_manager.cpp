/*
 * Copies regular files with their extended attributes, permission bits and times, reporting the
 * bytes moved and stopping when the progress block asks. The public methods funnel into one path:
 * the list copy calls the single copy per pair, which opens and checks both files, then runs the
 * data loop. Inside, failures travel as plain errno values with 0 for success, and become an Error
 * only at the single-file method. A failed or cancelled copy leaves what it has written at the
 * target.
 */
#include <app/transfer/cancellable_file_manager.h>

#include <platform/base/assert.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using platform::foundation::FileDescriptor;

namespace {

constexpr std::size_t kChunkSize = 8u << 20;
constexpr std::size_t kBufferSize = 1u << 20;

// Whether copy_file_range cannot serve this pair at all, so plain reads and writes must.
bool needsFallback(int errorNumber)
{
    // These reject the call itself, such as EXDEV for two file systems, while others such as
    // ENOSPC or EIO would hit plain writes too and are reported.
    return errorNumber == EXDEV || errorNumber == ENOSYS || errorNumber == EINVAL || errorNumber == EOPNOTSUPP || errorNumber == EBADF;
}

// Writes all of `size` bytes, retrying short writes.
bool writeAll(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Runs the copy; on failure answers the errno.
int copyData(int in, int out, const QVCopyProgressBlock& progressBlock, std::uint64_t& copied)
{
    // Answers false once the block sets its stop flag. It runs before the first byte and after
    // each chunk, so a 20 MiB file moved in full chunks reports 0, 8, 16 and 20 MiB, and a stop at
    // the last report still cancels.
    auto tell = [&] {
        if (!progressBlock)
            return true;
        bool stop = false;
        progressBlock(copied, &stop);
        return !stop;
    };
    if (!tell())
        return ECANCELED;
    bool useRange = true;
    std::vector<char> buffer;
    for (;;) {
        ssize_t moved = -1;
        if (useRange) {
            moved = ::copy_file_range(in, nullptr, out, nullptr, kChunkSize, 0);
            // Switching is allowed only while nothing has moved; a later error ends the copy, even
            // one from the fallback list.
            if (moved < 0 && copied == 0 && needsFallback(errno)) {
                useRange = false;
                continue;
            }
        } else {
            if (buffer.empty())
                buffer.resize(kBufferSize);
            moved = ::read(in, buffer.data(), buffer.size());
            if (moved > 0 && !writeAll(out, buffer.data(), static_cast<std::size_t>(moved)))
                return errno;
        }
        if (moved < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (moved == 0)
            return 0;
        copied += static_cast<std::uint64_t>(moved);
        if (!tell())
            return ECANCELED;
    }
}

// The errno is kept beside the domain's code because convertErrorCode folds most values into one.
Error copyError(int errorNumber, const std::string& sourcePath, const std::string& targetPath)
{
    return Error(kQVCancellableFileManagerErrorDomain, QVCancellableFileManager::convertErrorCode(errorNumber),
        { { kQVCancellableFileManagerErrorSourcePathKey, sourcePath }, { kQVCancellableFileManagerErrorTargetPathKey, targetPath },
            { platform::foundation::kErrnoErrorKey, static_cast<std::int64_t>(errorNumber) } });
}

// The whole copy of one file; 0 or the errno of what failed.
int copyFile(const std::string& sourcePath, const std::string& targetPath, const QVCopyProgressBlock& progressBlock, std::uint64_t& copied)
{
    FileDescriptor in(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return errno;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    // Not truncated on opening: a target that is the source itself must keep its bytes.
    FileDescriptor out(::open(targetPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return errno;
    struct stat targetStat {};
    if (::fstat(out.get(), &targetStat) != 0)
        return errno;
    // Comparing device and inode also catches hard links and symbolic links to the source, which
    // differing paths would hide. It must come before the truncation, which would empty the
    // source.
    if (targetStat.st_dev == st.st_dev && targetStat.st_ino == st.st_ino)
        return EINVAL;
    // Only when there is something to cut: some file systems flush a file on closing once
    // it has been truncated.
    if (targetStat.st_size > 0 && ::ftruncate(out.get(), 0) != 0)
        return errno;
    if (int failed = copyData(in.get(), out.get(), progressBlock, copied))
        return failed;
    // Attributes go on before the mode: a source with mode 0444 would make the target read-only,
    // and setting user attributes by path needs write permission.
    if (auto attributes = platform::foundation::copyExtendedAttributes(sourcePath, targetPath); !attributes) {
        const std::int64_t* errorNumber = attributes.error().integerValue(platform::foundation::kErrnoErrorKey);
        return errorNumber ? static_cast<int>(*errorNumber) : EIO;
    }
    // A newly created target stays at 0600, readable by its owner alone, until its contents are
    // complete.
    if (::fchmod(out.get(), st.st_mode & 07777) != 0)
        return errno;
    // Set after the data, since each write would move the modification time again.
    const struct timespec times[2] = { st.st_atim, st.st_mtim };
    if (::futimens(out.get(), times) != 0)
        return errno;
    // Closed by hand because some file systems report a failed write only here.
    if (out.close() != 0)
        return errno;
    return 0;
}

} // namespace

std::shared_ptr<QVCancellableFileManager> QVCancellableFileManager::sharedInstance()
{
    static const auto shared = std::make_shared<QVCancellableFileManager>();
    return shared;
}

long QVCancellableFileManager::convertErrorCode(int errorNumber)
{
    switch (errorNumber) {
    case ECANCELED: return QVCancellableFileManagerErrorCancelled;
    case ENOENT: return QVCancellableFileManagerErrorNoSuchFile;
    case EEXIST: return QVCancellableFileManagerErrorFileExists;
    default: return QVCancellableFileManagerErrorOther;
    }
}

bool QVCancellableFileManager::copyFileAtPathToPath(const std::string& sourcePath, const std::string& targetPath,
    const QVCopyProgressBlock& progressBlock, std::uint64_t* bytesWritten, Error* error) const
{
    std::uint64_t copied = 0;
    // On failure bytesWritten is left untouched.
    if (int failed = copyFile(sourcePath, targetPath, progressBlock, copied)) {
        QVSetErrorIfNotNull(error, copyError(failed, sourcePath, targetPath));
        return false;
    }
    if (bytesWritten)
        *bytesWritten = copied;
    return true;
}

bool QVCancellableFileManager::copyFilesAtPathsToPaths(const std::vector<std::string>& sourcePaths,
    const std::vector<std::string>& targetPaths, const QVCopyProgressBlock& progressBlock, std::uint64_t* bytesWritten, Error* error) const
{
    // Paths pair up by index, so a shorter target list would be read past its end.
    KEVRA_ASSERT(sourcePaths.size() == targetPaths.size(), "sourcePaths.count == targetPaths.count");
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < sourcePaths.size(); ++i) {
        // Stays empty without a caller's block, which the copy loop takes as nothing to report.
        QVCopyProgressBlock perFile;
        if (progressBlock)
            perFile = [&](std::uint64_t copied, bool* stop) { progressBlock(total + copied, stop); };
        std::uint64_t copied = 0;
        // The first failure ends the batch; files already copied stay.
        if (!copyFileAtPathToPath(sourcePaths[i], targetPaths[i], perFile, &copied, error))
            return false;
        // Added only after a file completes, so progress runs on across files: after a 3-byte
        // file, a 5-byte one reports from 3 up to 8.
        total += copied;
    }
    if (bytesWritten)
        *bytesWritten = total;
    return true;
}

void QVSetErrorIfNotNull(Error* out, const Error& error)
{
    if (out)
        *out = error;
}
