/*
 * Reads and writes zip archives through libzip behind the general archive interface. An archive
 * opened from a URL lists its entries, which share the open handle and read their content only
 * when asked. New entries made from files hold just a path and attributes until updateEntries()
 * writes them. That call builds a complete new archive beside the old one, renames it over the old
 * one, then reopens it and rebuilds the entry list. The archiver for the type "zip" is registered
 * during static initialization.
 */
#include "archive_class.h"

#include <platform/foundation/files.h>
#include <platform/foundation/uuid.h>

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>

namespace pf = platform::foundation;

namespace {

// The path may also be the name of an entry, when the failure concerns one entry rather than the
// file.
Error zipError(long code, const std::string& what, const std::string& path)
{
    return Error(QVArchiverErrorDomain, code, { { platform::base::kLocalizedFailureReasonKey, what }, { "NSFilePath", path } });
}

// Owns an open archive and closes it without writing changes. The archive and its stored entries
// share it, so an entry can still be read after the archive object is gone.
struct ZipHandle {
    zip_t* archive = nullptr;
    ~ZipHandle()
    {
        if (archive)
            zip_discard(archive);
    }
};

} // namespace

// A zip entry: one stored in an open archive (read back through its handle), or one made
// through the archiver, whose content is read from a file when the archive is written.
class QVZipArchiveEntry final : public QVArchiveEntry {
public:
    // The index has meaning only within this handle's archive, so the two must stay together.
    QVZipArchiveEntry(std::shared_ptr<ZipHandle> handle, zip_uint64_t index, std::string name)
        : m_name(std::move(name)), m_handle(std::move(handle)), m_index(index) {}
    // An entry made this way has no handle, and the other methods tell the two kinds apart by
    // that.
    QVZipArchiveEntry(std::string name, std::filesystem::path file, unsigned level, unsigned mode, time_t mtime)
        : m_name(std::move(name)), m_file(std::move(file)), m_level(level), m_mode(mode), m_mtime(mtime) {}

    const std::string& name() const override { return m_name; }

    Expected<pf::Data> newData() const override
    {
        // Without a handle the entry came from the file constructor, so m_file is set.
        if (!m_handle)
            return pf::readFile(*m_file);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(m_handle->archive, m_index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            return zipError(QVArchiverErrorRead, zip_strerror(m_handle->archive), m_name);
        zip_file_t* file = zip_fopen_index(m_handle->archive, m_index, 0);
        if (!file)
            return zipError(QVArchiverErrorRead, zip_strerror(m_handle->archive), m_name);
        pf::Data data(static_cast<std::size_t>(stat.size));
        zip_int64_t read = data.empty() ? 0 : zip_fread(file, data.data(), data.size());
        // Trying one more byte finds content that runs past the declared size, which the read
        // above would cut off unnoticed.
        char extra;
        bool longer = zip_fread(file, &extra, 1) > 0;
        zip_fclose(file);
        if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size || longer)
            return zipError(QVArchiverErrorRead, "the entry does not read back whole", m_name);
        return data;
    }

    // Empty for an entry made from a file, whose size is not looked up here.
    std::optional<std::uint64_t> uncompressedSize() const override
    {
        if (!m_handle)
            return std::nullopt;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(m_handle->archive, m_index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            return std::nullopt;
        return stat.size;
    }

    // Streams the content in chunks into a temporary file beside `target`, renamed into place
    // once whole: a large medium is never held in memory.
    Expected<void> writeToFile(const std::filesystem::path& target, std::uint64_t maximumBytes) const override
    {
        if (!m_handle)
            return QVArchiveEntry::writeToFile(target, maximumBytes);
        auto size = uncompressedSize();
        if (!size)
            return zipError(QVArchiverErrorRead, zip_strerror(m_handle->archive), m_name);
        // The limit is checked against the declared size before any file is made. The loop below
        // stops before it writes past that size, so the two checks together keep the output within
        // maximumBytes.
        if (*size > maximumBytes)
            return zipError(QVArchiverErrorRead, "the entry is too large", m_name);
        zip_file_t* file = zip_fopen_index(m_handle->archive, m_index, 0);
        if (!file)
            return zipError(QVArchiverErrorRead, zip_strerror(m_handle->archive), m_name);
        // The same folder means the same file system, which the rename needs to be a single step.
        // The unique part keeps two writers of one target apart: b.png is written as
        // .b.png.<uuid>.tmp.
        auto partial = target.parent_path() / ("." + target.filename().string() + "." + pf::uuidString() + ".tmp");
        std::FILE* out = std::fopen(partial.c_str(), "wb");
        if (!out) {
            zip_fclose(file);
            return Error(QVArchiverErrorDomain, QVArchiverErrorWrite, { { platform::base::kLocalizedFailureReasonKey, std::string(std::strerror(errno)) }, { "NSFilePath", target.string() } });
        }
        std::vector<char> chunk(1 << 20);
        std::uint64_t total = 0;
        bool failed = false;
        bool writeFailed = false;
        bool tooLong = false;
        while (true) {
            zip_int64_t read = zip_fread(file, chunk.data(), chunk.size());
            if (read < 0) {
                failed = true;
                break;
            }
            if (read == 0)
                break;
            // Counted before the chunk is written, so a chunk that would pass the declared size
            // never reaches the file.
            total += static_cast<std::uint64_t>(read);
            // The directory's size is outside input too: the real content may run longer.
            if (total > *size) {
                tooLong = true;
                break;
            }
            if (std::fwrite(chunk.data(), 1, static_cast<std::size_t>(read), out) != static_cast<std::size_t>(read)) {
                writeFailed = true;
                break;
            }
            // Each chunk goes to the disk while the next is read, so the flush below waits for
            // the last chunk rather than the whole file.
            if (std::fflush(out) == 0)
                (void)::sync_file_range(fileno(out), static_cast<off_t>(total) - read, read, SYNC_FILE_RANGE_WRITE);
        }
        zip_fclose(file);
        // On disk before it is renamed into place: a medium present after a power loss is whole.
        bool written = !writeFailed && std::fflush(out) == 0 && ::fsync(fileno(out)) == 0;
        // Saved now because fclose and remove may change errno before the error is built.
        int writeErrno = written ? 0 : errno;
        bool closed = std::fclose(out) == 0;
        if (!closed && written)
            writeErrno = errno;
        std::error_code ignored;
        // Short content is caught here as well: with 100 bytes declared and 90 read, total differs
        // from the size and the partial file is removed.
        if (written && (failed || tooLong || total != *size)) {
            std::filesystem::remove(partial, ignored);
            return zipError(QVArchiverErrorRead, "the entry does not read back whole", m_name);
        }
        if (!written || !closed) {
            std::filesystem::remove(partial, ignored);
            return Error(QVArchiverErrorDomain, QVArchiverErrorWrite, { { platform::base::kLocalizedFailureReasonKey, std::string(std::strerror(writeErrno)) }, { "NSFilePath", target.string() } });
        }
        std::error_code moved;
        // Replaces an existing target in one step, so readers see either the old file or the whole
        // new one.
        std::filesystem::rename(partial, target, moved);
        if (moved) {
            std::filesystem::remove(partial, ignored);
            return Error(QVArchiverErrorDomain, QVArchiverErrorWrite, { { platform::base::kLocalizedFailureReasonKey, std::string("cannot move the file into place") }, { "NSFilePath", target.string() } });
        }
        // The rename itself lasts only once the folder is flushed.
        int folder = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Failing to open the folder is not an error, since the file is already in place.
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return {};
    }

    // Archives made on Unix keep the file mode in the upper 16 bits of the attributes. For
    // 0xA1FF0000 the shift gives 0xA1FF, octal 120777, whose type bits are S_IFLNK. Attributes
    // from another system have no such meaning, hence the test of the system first.
    bool isSymbolicLink() const override
    {
        auto attributes = externalAttributes();
        return attributes && attributes->first == ZIP_OPSYS_UNIX && ((attributes->second >> 16) & S_IFMT) == S_IFLNK;
    }

    // The file to read when the archive is written; none for a stored entry.
    const std::optional<std::filesystem::path>& file() const { return m_file; }

    // Level 0 means stored and any other level deflate. A stored entry reports its own method,
    // with deflate where the archive does not tell.
    zip_uint16_t compressionMethod() const
    {
        if (!m_handle)
            return m_level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(m_handle->archive, m_index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_COMP_METHOD))
            return stat.comp_method;
        return ZIP_CM_DEFLATE;
    }

    std::optional<std::pair<zip_uint8_t, zip_uint32_t>> externalAttributes() const
    {
        // Builds the same layout that isSymbolicLink() takes apart: mode 0644 with the regular
        // file bit is 0x81A4, which becomes 0x81A40000.
        if (!m_handle)
            return std::make_pair(zip_uint8_t(ZIP_OPSYS_UNIX), zip_uint32_t((S_IFREG | m_mode) << 16));
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(m_handle->archive, m_index, 0, &system, &attributes) != 0)
            return std::nullopt;
        return std::make_pair(system, attributes);
    }

    std::optional<time_t> modificationTime() const
    {
        if (!m_handle)
            return m_mtime;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(m_handle->archive, m_index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_MTIME))
            return stat.mtime;
        // With no time known, updateEntries() sets none and leaves the choice to libzip.
        return std::nullopt;
    }

private:
    std::string m_name;
    // Stored in an archive:
    std::shared_ptr<ZipHandle> m_handle;
    zip_uint64_t m_index = 0;
    // Made from a file:
    std::optional<std::filesystem::path> m_file;
    unsigned m_level = 0;
    unsigned m_mode = 0;
    time_t m_mtime = 0;
};

// A zip archive. Its class-level operations, archiveWithURL and archiveEntryWithName, are
// the zip format's archiver.
class QVZipArchive final : public QVArchive {
public:
    // With createIfMissing, a path where no file exists gives an archive without handle or
    // entries, and the file appears only at the first updateEntries(). A file that exists but does
    // not open is an error even then, so a damaged archive is not mistaken for a new one.
    static Expected<std::shared_ptr<QVArchive>> archiveWithURL(const URL& url, bool createIfMissing)
    {
        auto path = url.filePath();
        if (!path)
            return zipError(QVArchiverErrorOpen, "not a file URL", url.absoluteString());
        int error = 0;
        auto handle = std::make_shared<ZipHandle>();
        handle->archive = zip_open(path->c_str(), ZIP_RDONLY, &error);
        if (!handle->archive) {
            zip_error_t zerror;
            zip_error_init_with_code(&zerror, error);
            // Copied into a string before zip_error_fini, which may free the text.
            std::string what = zip_error_strerror(&zerror);
            zip_error_fini(&zerror);
            if (!createIfMissing || pf::fileExists(*path))
                return zipError(QVArchiverErrorOpen, what, path->string());
            return std::shared_ptr<QVArchive>(std::make_shared<QVZipArchive>(*path, nullptr));
        }
        return std::shared_ptr<QVArchive>(std::make_shared<QVZipArchive>(*path, std::move(handle)));
    }

    // Refused at once when the file's attributes cannot be read.
    static std::shared_ptr<QVArchiveEntry> archiveEntryWithName(const std::string& name, unsigned compressionLevel, const URL& url)
    {
        return qv_fileArchiveEntry<QVZipArchiveEntry>(name, compressionLevel, url);
    }

    // load() reads m_handle, so it runs in the body, after the members are set.
    QVZipArchive(std::filesystem::path path, std::shared_ptr<ZipHandle> handle) : m_path(std::move(path)), m_handle(std::move(handle)) { load(); }

    std::vector<std::shared_ptr<QVArchiveEntry>> entries() const override { return m_entries; }

    // The entries given become the whole content: whatever is left out is gone afterwards. Entries
    // of this same archive may be among them, because the old file and its handle stay untouched
    // until the new archive is complete.
    Expected<void> updateEntries(const std::vector<std::shared_ptr<QVArchiveEntry>>& entries) override
    {
        auto temporary = m_path.parent_path() / ("." + m_path.filename().string() + "." + pf::uuidString() + ".tmp");
        int error = 0;
        zip_t* out = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!out)
            return zipError(QVArchiverErrorWrite, "cannot make the archive", temporary.string());
        // Usable only while out is open. The message is already a string of its own when
        // zip_discard frees the archive that zip_strerror's text belongs to.
        auto fail = [&](const std::string& what) {
            zip_discard(out);
            (void)pf::removeItem(temporary);
            return zipError(QVArchiverErrorWrite, what, m_path.string());
        };
        for (const auto& entry : entries) {
            zip_source_t* source = nullptr;
            zip_uint16_t method = ZIP_CM_DEFLATE;
            std::optional<std::pair<zip_uint8_t, zip_uint32_t>> attributes;
            std::optional<time_t> mtime;
            auto zipEntry = std::dynamic_pointer_cast<QVZipArchiveEntry>(entry);
            if (zipEntry && zipEntry->file()) {
                // Read when the archive is written, as the entry promised.
                source = zip_source_file(out, zipEntry->file()->c_str(), 0, -1);
                method = zipEntry->compressionMethod();
                attributes = zipEntry->externalAttributes();
                mtime = zipEntry->modificationTime();
            } else {
                auto data = entry->newData();
                if (!data)
                    return fail("an entry cannot be read: " + entry->name());
                // At least one byte, because malloc(0) may return null and would look like a lack
                // of memory. It must be malloc, as libzip releases the buffer with free.
                void* copy = std::malloc(std::max<std::size_t>(data->size(), 1));
                if (!copy)
                    return fail("out of memory");
                std::memcpy(copy, data->data(), data->size());
                source = zip_source_buffer(out, copy, data->size(), 1);
                // libzip takes over the buffer only when the source is made, so on failure it is
                // still ours to free.
                if (!source)
                    std::free(copy);
                // A stored entry keeps its method, attributes and time in the new archive; an
                // entry of another class gets deflate and libzip's defaults.
                if (zipEntry) {
                    method = zipEntry->compressionMethod();
                    attributes = zipEntry->externalAttributes();
                    mtime = zipEntry->modificationTime();
                }
            }
            if (!source)
                return fail(zip_strerror(out));
            // With the overwrite flag, a later file entry of the same name replaces the earlier
            // one instead of failing.
            zip_int64_t index = entry->isDirectory() ? zip_dir_add(out, entry->name().c_str(), ZIP_FL_ENC_UTF_8)
                                                     : zip_file_add(out, entry->name().c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            // zip_file_add owns the source once it succeeds. After a failure, or for a folder,
            // which takes no source, it has to be freed here.
            if (index < 0 || entry->isDirectory()) {
                zip_source_free(source);
                if (index < 0)
                    return fail(zip_strerror(out));
            }
            auto i = static_cast<zip_uint64_t>(index);
            // Methods other than store become deflate; an entry held as bzip2, for example, was
            // unpacked by newData() and is packed again here.
            if (!entry->isDirectory())
                zip_set_file_compression(out, i, method == ZIP_CM_STORE ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
            if (attributes)
                zip_file_set_external_attributes(out, i, 0, attributes->first, attributes->second);
            if (mtime)
                zip_file_set_mtime(out, i, *mtime, 0);
        }
        if (entries.empty()) {
            // Nothing to write makes no file at all: an empty archive is its end record alone.
            zip_discard(out);
            // The bytes not listed are zero. The explicit length passes on all 22 of them, where a
            // plain C string would end at the first zero.
            static const char endRecord[22] = { 'P', 'K', 5, 6 };
            if (auto written = pf::writeFileAtomically(m_path, std::string_view(endRecord, sizeof endRecord)); !written)
                return written.error();
        } else {
            // The file sources are read and the archive is written here, so an unreadable file
            // shows up at this point. After a failure the archive is still open, which fail()
            // relies on.
            if (zip_close(out) != 0) {
                std::string what = zip_strerror(out);
                return fail(what);
            }
            std::error_code ec;
            std::filesystem::rename(temporary, m_path, ec);
            // zip_close has already freed out, so fail() must not be used from here on.
            if (ec) {
                (void)pf::removeItem(temporary);
                return zipError(QVArchiverErrorWrite, ec.message(), m_path.string());
            }
        }
        auto reopened = std::make_shared<ZipHandle>();
        reopened->archive = zip_open(m_path.c_str(), ZIP_RDONLY, &error);
        if (!reopened->archive)
            return zipError(QVArchiverErrorOpen, "the written archive does not open", m_path.string());
        // Replaced only after the new file has opened. Entries handed out earlier hold the old
        // handle themselves and keep it open.
        m_handle = std::move(reopened);
        load();
        return {};
    }

private:
    void load()
    {
        m_entries.clear();
        if (!m_handle || !m_handle->archive)
            return;
        zip_int64_t count = zip_get_num_entries(m_handle->archive, 0);
        // The index stored is the one in the archive, not the position in m_entries: if the second
        // of three entries has no name, the list holds indexes 0 and 2.
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(m_handle->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
            if (name)
                m_entries.push_back(std::make_shared<QVZipArchiveEntry>(m_handle, static_cast<zip_uint64_t>(i), name));
        }
    }

    std::filesystem::path m_path;
    std::shared_ptr<ZipHandle> m_handle;
    std::vector<std::shared_ptr<QVArchiveEntry>> m_entries;
};

namespace {

// The comma expression runs the registration for its effect and yields true to initialize the
// constant.
const bool registered = (QVArchiverFactory::registerArchiverClassForType(qv_zipArchiver, "zip"), true);

} // namespace

std::shared_ptr<QVArchiver> qv_zipArchiver()
{
    (void)registered;
    return std::make_shared<QVArchiveClassArchiver<QVZipArchive>>();
}
