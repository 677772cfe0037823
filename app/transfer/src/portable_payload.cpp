/*
 * Builds a stored 7z by copying another 7z entry by entry and then appending loose files, all
 * streamed through one buffer to a descriptor the caller opened. writeStoredPayload drives it:
 * copyPlayer and then copyFile feed the libarchive writer, whose output comes back through
 * PackageOutput::write, while one Meter counts the content bytes and carries the caller's wish to
 * stop. An empty result means the archive was closed successfully. After a failure or a stop, the
 * bytes already written stay in the descriptor, which is neither truncated nor closed here.
 * playerArchiveContentSize stands apart from that path and only adds up entry sizes.
 */
#include "portable_payload.h"

#include <app/foundation/environment/archiver.h>
#include <app/transfer/cancellable_file_manager.h>

#include <platform/dispatch/queue.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace pf = platform::foundation;

namespace kevra::transfer {

namespace {

// 1,048,576 bytes: the most that is copied between two progress calls, and so the longest stretch
// before a stop request is noticed.
constexpr std::size_t kChunkSize = 1u << 20;

using Reader = std::unique_ptr<struct archive, int (*)(struct archive*)>;
using Writer = std::unique_ptr<struct archive, int (*)(struct archive*)>;
using Header = std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)>;

// A null archive is allowed and yields the fallback text. Callers use that after openPlayer fails,
// since the reader that held libarchive's own message has been freed by then.
Error archiveError(struct archive* a, const std::string& fallback, const std::filesystem::path& path)
{
    const char* what = a ? archive_error_string(a) : nullptr;
    return Error(QVArchiverErrorDomain, QVArchiverErrorWrite,
        { { platform::base::kLocalizedFailureReasonKey, std::string(what ? what : fallback.c_str()) }, { pf::kFilePathErrorKey, path.string() } });
}

// The fallback code is used only when fileErrorReason has no reason for the errno. The raw number
// is kept in the error either way.
Error fileError(int number, long fallback, const std::filesystem::path& path)
{
    return Error(pf::kFileErrorDomain, pf::fileErrorReason(number).value_or(fallback),
        { { pf::kErrnoErrorKey, static_cast<std::int64_t>(number) }, { pf::kFilePathErrorKey, path.string() } });
}

// Returns an empty Reader on failure, so each caller must test it before use. Only the 7z format
// is enabled.
Reader openPlayer(const std::filesystem::path& path)
{
    Reader reader(archive_read_new(), archive_read_free);
    archive_read_support_format_7zip(reader.get());
    if (archive_read_open_filename(reader.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
        return Reader(nullptr, archive_read_free);
    return reader;
}

// libarchive returns null when it cannot give the name as UTF-8; the raw name is tried then, and
// an empty string comes last. The pointer belongs to the entry, so it must be copied before the
// next header is read, as copyPlayer does by setting it on its own header.
const char* entryName(struct archive_entry* entry)
{
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name)
        name = archive_entry_pathname(entry);
    return name ? name : "";
}

// Counts stored bytes and asks the progress block after every chunk.
class Meter {
public:
    explicit Meter(const PayloadProgress& progress) : m_progress(progress) {}
    // False when the block asked to stop.
    bool add(std::uint64_t bytes)
    {
        // The count rises before the block is asked, so it includes the chunk just stored. A stop
        // requested on the very last chunk still counts as a stop.
        m_stored += bytes;
        if (!m_progress)
            return true;
        bool stop = false;
        m_progress(m_stored, &stop);
        return !stop;
    }

private:
    // Held by reference: the progress function must outlive the meter, as it does in
    // writeStoredPayload.
    const PayloadProgress& m_progress;
    std::uint64_t m_stored = 0;
};

PayloadError cancelled()
{
    return { PayloadFailure::cancelled, Error(kQVCancellableFileManagerErrorDomain, QVCancellableFileManagerErrorCancelled) };
}

// Names, sizes and the split between folders and files carry over from the source entries.
// Permissions are replaced by fixed ones, and no times are set.
std::optional<PayloadError> copyPlayer(struct archive* writer, const std::filesystem::path& path, std::vector<char>& buffer, Meter& meter)
{
    auto reader = openPlayer(path);
    if (!reader)
        return PayloadError { PayloadFailure::write, archiveError(nullptr, "the player archive does not open", path) };
    struct archive_entry* entry = nullptr;
    int status;
    // Any status but ARCHIVE_OK ends the loop, a warning included. The check after the loop
    // accepts only ARCHIVE_EOF, so a warning fails the copy just as a damaged archive does.
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        Header header(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname_utf8(header.get(), entryName(entry));
        // The player's own entries are rewritten as plain folders and files, as an archive rewrite keeps them.
        bool directory = archive_entry_filetype(entry) == AE_IFDIR;
        archive_entry_set_filetype(header.get(), directory ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(header.get(), directory ? 0755 : 0644);
        if (!directory)
            archive_entry_set_size(header.get(), archive_entry_size(entry));
        if (archive_write_header(writer, header.get()) != ARCHIVE_OK)
            return PayloadError { PayloadFailure::write, archiveError(writer, "cannot write an entry", path) };
        if (directory)
            continue;
        la_ssize_t n;
        // An entry of 2.5 MiB gives chunks of 1, 1 and 0.5 MiB, hence three progress calls, and
        // then 0, which ends the loop. A negative result ends it too and is told apart below.
        while ((n = archive_read_data(reader.get(), buffer.data(), buffer.size())) > 0) {
            if (archive_write_data(writer, buffer.data(), static_cast<std::size_t>(n)) < 0)
                return PayloadError { PayloadFailure::write, archiveError(writer, "cannot write an entry", path) };
            if (!meter.add(static_cast<std::uint64_t>(n)))
                return cancelled();
        }
        if (n < 0)
            return PayloadError { PayloadFailure::write, archiveError(reader.get(), "the player archive is damaged", path) };
    }
    if (status != ARCHIVE_EOF)
        return PayloadError { PayloadFailure::write, archiveError(reader.get(), "the player archive is damaged", path) };
    return std::nullopt;
}

// The announced size comes from fstat, not from PayloadFile::size, so a file that changed since it
// was listed still gets a matching header. One that grows later is cut at the announced size, and
// one that shrinks fails the payload. An empty file gets a header and no progress call.
std::optional<PayloadError> copyFile(struct archive* writer, const PayloadFile& file, std::vector<char>& buffer, Meter& meter)
{
    int fd = ::open(file.source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return PayloadError { PayloadFailure::read, fileError(errno, pf::kFileErrorNoSuchFile, file.source) };
    // Closes the descriptor on every return below, early failures and stops included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The size as the file stands now: the entry must announce exactly the bytes that follow.
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return PayloadError { PayloadFailure::read, fileError(errno, pf::kFileErrorRead, file.source) };
    Header header(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname_utf8(header.get(), file.name.c_str());
    archive_entry_set_filetype(header.get(), AE_IFREG);
    archive_entry_set_perm(header.get(), file.mode);
    archive_entry_set_mtime(header.get(), file.mtime, 0);
    archive_entry_set_size(header.get(), static_cast<la_int64_t>(status.st_size));
    if (archive_write_header(writer, header.get()) != ARCHIVE_OK)
        return PayloadError { PayloadFailure::write, archiveError(writer, "cannot write an entry", file.source) };
    auto left = static_cast<std::uint64_t>(status.st_size);
    while (left > 0) {
        // The request never exceeds what is left, which keeps bytes appended meanwhile out of the
        // entry. With 1,500,000 bytes announced, the requests are for 1,048,576 and, if that one
        // is filled, 451,424.
        ssize_t n = ::read(fd, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return PayloadError { PayloadFailure::read, fileError(errno, pf::kFileErrorRead, file.source) };
        if (n == 0) // shrank while being read: the entry would be short
            return PayloadError { PayloadFailure::read, fileError(EIO, pf::kFileErrorRead, file.source) };
        if (archive_write_data(writer, buffer.data(), static_cast<std::size_t>(n)) < 0)
            return PayloadError { PayloadFailure::write, archiveError(writer, "cannot write an entry", file.source) };
        left -= static_cast<std::uint64_t>(n);
        if (!meter.add(static_cast<std::uint64_t>(n)))
            return cancelled();
    }
    return std::nullopt;
}

// The archive's bytes to the package's descriptor, handed to the disk every few megabytes as
// they come, on a queue of their own so the writing does not wait for the submission: the
// package is flushed before it is renamed into place, and that flush then waits for the last
// few megabytes instead of the whole package.
class PackageOutput {
public:
    explicit PackageOutput(int fd)
        : m_fd(fd)
    {
    }
    // The descriptor stays open until every submission has ended.
    ~PackageOutput() { m_writeback->sync([] {}); }

    // Called by libarchive with the PackageOutput that was given to archive_write_open2. A short
    // write is no failure: the count is returned and libarchive offers the rest again.
    static la_ssize_t write(struct archive* a, void* self, const void* bytes, std::size_t length)
    {
        auto& out = *static_cast<PackageOutput*>(self);
        ssize_t n;
        do
            n = ::write(out.m_fd, bytes, length);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            // Leaves the system's message in the archive, where archiveError picks it up once the
            // libarchive call has failed.
            archive_set_error(a, errno, "%s", std::strerror(errno));
            return -1;
        }
        out.m_unsent += static_cast<std::size_t>(n);
        // The counter restarts even when a submission is already waiting. Nothing is missed by
        // that, because each submission covers the file from offset 0 to its end.
        if (out.m_unsent >= kWritebackStep) {
            out.m_unsent = 0;
            // exchange returns the former value, so only the call that turns the flag from false
            // to true queues a task, and no more than one waits at a time.
            if (!out.m_pending->exchange(true))
                out.m_writeback->async([fd = out.m_fd, pending = out.m_pending] {
                    // Cleared before the submission, so that a step reached while it runs can
                    // queue another. Clearing it afterwards would drop that step and leave its
                    // bytes until the next one.
                    pending->store(false);
                    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
                });
        }
        return n;
    }

private:
    static constexpr std::size_t kWritebackStep = 8u << 20;
    int m_fd;
    std::size_t m_unsent = 0;
    // Shared with the queued task, which holds its own reference and the descriptor number, not
    // the PackageOutput itself.
    std::shared_ptr<std::atomic<bool>> m_pending = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<platform::dispatch::SerialQueue> m_writeback = platform::dispatch::SerialQueue::create("kevra.transfer.package-writeback");
};

} // namespace

// Folders are left out because copyPlayer writes no data for them. A folder beside entries of 0,
// 300 and 200 bytes gives 500.
Expected<std::uint64_t> playerArchiveContentSize(const std::filesystem::path& playerArchive)
{
    auto reader = openPlayer(playerArchive);
    if (!reader)
        return archiveError(nullptr, "the player archive does not open", playerArchive);
    std::uint64_t total = 0;
    struct archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK)
        if (archive_entry_filetype(entry) != AE_IFDIR && archive_entry_size(entry) > 0)
            total += static_cast<std::uint64_t>(archive_entry_size(entry));
    if (status != ARCHIVE_EOF)
        return archiveError(reader.get(), "the player archive is damaged", playerArchive);
    return total;
}

// An empty file list is allowed and gives an archive of the player's entries alone. The first
// failure ends the write, and no later file is opened.
std::optional<PayloadError> writeStoredPayload(int fd, const std::filesystem::path& playerArchive, const std::vector<PayloadFile>& files,
    const PayloadProgress& progress)
{
    // Made before the writer, which may still write through it as it is freed.
    PackageOutput output(fd);
    Writer writer(archive_write_new(), archive_write_free);
    archive_write_set_format_7zip(writer.get());
    archive_write_set_format_option(writer.get(), "7zip", "compression", "store");
    // The archive ends where its last byte does: the descriptor is a file, not a tape.
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    if (archive_write_open2(writer.get(), &output, nullptr, &PackageOutput::write, nullptr, nullptr) != ARCHIVE_OK)
        return PayloadError { PayloadFailure::write, archiveError(writer.get(), "cannot make the archive", playerArchive) };
    std::vector<char> buffer(kChunkSize);
    // One meter serves both stages, so the count runs on: after a player holding 300 bytes, a file
    // of 200 is reported as 500.
    Meter meter(progress);
    if (auto failed = copyPlayer(writer.get(), playerArchive, buffer, meter))
        return failed;
    for (const auto& file : files)
        if (auto failed = copyFile(writer.get(), file, buffer, meter))
            return failed;
    // Closed explicitly so that a failure while finishing the archive reaches the caller; the
    // deleter's result would be discarded.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return PayloadError { PayloadFailure::write, archiveError(writer.get(), "cannot finish the archive", playerArchive) };
    return std::nullopt;
}

} // namespace kevra::transfer
