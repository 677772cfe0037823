/*
 * Reads and writes 7z archives through libarchive and offers them to the archiver factory under
 * the type "7zip". An archive object holds a path and the entries that load() made from the
 * headers, but no content: each read opens the archive again and walks to the entry's position.
 * updateEntries() builds a whole new archive beside the old one, drawing on files and on the old
 * archive, renames it into place and loads again. The old file therefore has to stay untouched
 * until the last entry is copied.
 */
#include "archive_class.h"

#include <platform/foundation/files.h>
#include <platform/foundation/uuid.h>

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <memory>
#include <optional>

namespace pf = platform::foundation;

namespace {

Error sevenZipError(long code, const std::string& what, const std::string& path)
{
    return Error(QVArchiverErrorDomain, code, { { platform::base::kLocalizedFailureReasonKey, what }, { "NSFilePath", path } });
}

using ReadArchive = std::unique_ptr<struct archive, int (*)(struct archive*)>;

// Gives an empty pointer when libarchive cannot open the file, so callers test the reader before
// use. The reader owns the open file and closes it when it goes out of scope.
ReadArchive openForReading(const std::filesystem::path& path)
{
    ReadArchive reader(archive_read_new(), archive_read_free);
    archive_read_support_format_7zip(reader.get());
    if (archive_read_open_filename(reader.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
        return ReadArchive(nullptr, archive_read_free);
    return reader;
}

} // namespace

// A 7z entry: one stored in an archive (read back by its position), or one made through the
// archiver, streamed from a file when the archive is written and carrying the compression
// level asked for. Stored entries carry none (counted as 0).
class QV7zArchiveEntry final : public QVArchiveEntry {
public:
    QV7zArchiveEntry(std::filesystem::path archivePath, std::size_t index, std::string name, bool directory, bool link)
        : m_name(std::move(name)), m_archive(std::move(archivePath)), m_index(index), m_directory(directory), m_link(link) {}
    // A set m_file is what marks an entry as made from a file. qv_fileArchiveEntry passes its
    // arguments in this order.
    QV7zArchiveEntry(std::string name, std::filesystem::path file, unsigned level, unsigned mode, time_t mtime)
        : m_name(std::move(name)), m_file(std::move(file)), m_level(level), m_mode(mode), m_mtime(mtime) {}

    const std::string& name() const override { return m_name; }
    bool isDirectory() const override { return m_file ? QVArchiveEntry::isDirectory() : m_directory; }
    bool isSymbolicLink() const override { return m_link; }

    // Reads the content afresh on each call and keeps no copy. A stored entry costs a walk over
    // the headers before it, so reading n of them in turn opens the archive n times.
    Expected<pf::Data> newData() const override
    {
        if (m_file)
            return pf::readFile(*m_file);
        auto reader = openForReading(m_archive);
        if (!reader)
            return sevenZipError(QVArchiverErrorRead, "the archive does not open", m_archive.string());
        struct archive_entry* entry = nullptr;
        // The position is the only link to the stored entry, so this count has to step once for
        // every header, just as load() counts. With m_index 2, headers 0 and 1 are passed over and
        // the third is read.
        for (std::size_t i = 0; archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK; ++i) {
            if (i != m_index)
                continue;
            pf::Data data;
            char buffer[64 * 1024];
            la_ssize_t n;
            while ((n = archive_read_data(reader.get(), buffer, sizeof buffer)) > 0)
                data.insert(data.end(), buffer, buffer + n);
            // libarchive returns 0 at the end of the entry and a negative number for a failure, so
            // an empty entry gives empty data and not an error.
            if (n < 0)
                return sevenZipError(QVArchiverErrorRead, archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "", m_name);
            return data;
        }
        return sevenZipError(QVArchiverErrorRead, "the entry is gone", m_name);
    }

    // The file to stream when the archive is written; none for a stored entry.
    const std::optional<std::filesystem::path>& file() const { return m_file; }
    unsigned compressionLevel() const { return m_level; }
    unsigned mode() const { return m_mode; }
    time_t mtime() const { return m_mtime; }

private:
    std::string m_name;
    // Stored in an archive:
    std::filesystem::path m_archive;
    std::size_t m_index = 0;
    bool m_directory = false;
    bool m_link = false;
    // Made from a file:
    std::optional<std::filesystem::path> m_file;
    unsigned m_level = 0;
    unsigned m_mode = 0;
    time_t m_mtime = 0;
};

// A 7z archive. Its class-level operations, archiveWithURL and archiveEntryWithName, are
// the 7z format's archiver.
class QV7zArchive final : public QVArchive {
public:
    static Expected<std::shared_ptr<QVArchive>> archiveWithURL(const URL& url, bool createIfMissing)
    {
        auto path = url.filePath();
        if (!path)
            return sevenZipError(QVArchiverErrorOpen, "not a file URL", url.absoluteString());
        // A missing file loads as an empty archive, so with createIfMissing nothing is made on
        // disk until updateEntries() runs.
        if (!pf::fileExists(*path) && !createIfMissing)
            return sevenZipError(QVArchiverErrorOpen, "no archive there", path->string());
        auto archive = std::make_shared<QV7zArchive>(*path);
        if (auto loaded = archive->load(); !loaded)
            return loaded.error();
        return std::shared_ptr<QVArchive>(archive);
    }

    // Refused at once when the file's attributes cannot be read.
    static std::shared_ptr<QVArchiveEntry> archiveEntryWithName(const std::string& name, unsigned compressionLevel, const URL& url)
    {
        return qv_fileArchiveEntry<QV7zArchiveEntry>(name, compressionLevel, url);
    }

    explicit QV7zArchive(std::filesystem::path path) : m_path(std::move(path)) {}

    // Rebuilds the list from the headers alone. Entries handed out earlier keep the positions they
    // were made with, so take entries() again after a reload.
    Expected<void> load()
    {
        m_entries.clear();
        if (!pf::fileExists(m_path))
            return {};
        auto reader = openForReading(m_path);
        if (!reader)
            return sevenZipError(QVArchiverErrorOpen, "not a 7z archive", m_path.string());
        struct archive_entry* entry = nullptr;
        std::size_t index = 0;
        int status;
        while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
            // The UTF-8 form is null when the name does not convert, and the plain form is tried
            // next. An entry with no name at all is still listed, as "", and takes its number, or
            // the positions after it would shift.
            const char* name = archive_entry_pathname_utf8(entry);
            if (!name)
                name = archive_entry_pathname(entry);
            auto type = archive_entry_filetype(entry);
            m_entries.push_back(std::make_shared<QV7zArchiveEntry>(m_path, index++, name ? name : "", type == AE_IFDIR, type == AE_IFLNK));
        }
        // The loop ends on any status but ARCHIVE_OK, a warning included; only ARCHIVE_EOF means
        // that the whole list was read.
        if (status != ARCHIVE_EOF)
            return sevenZipError(QVArchiverErrorOpen, archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "damaged", m_path.string());
        return {};
    }

    std::vector<std::shared_ptr<QVArchiveEntry>> entries() const override { return m_entries; }

    // Replaces the archive's content with the given entries, so one left out of the list is
    // dropped.
    Expected<void> updateEntries(const std::vector<std::shared_ptr<QVArchiveEntry>>& entries) override
    {
        // One level for the whole archive: 3 when any entry asked for compression, else stored.
        bool compress = false;
        for (const auto& entry : entries) {
            // Levels 0, 0 and 5 give lzma1 at level 3 for all; the 5 itself is not used. Stored
            // entries count 0, so a list of them alone is written uncompressed.
            if (auto sevenZip = std::dynamic_pointer_cast<QV7zArchiveEntry>(entry); sevenZip && sevenZip->compressionLevel() != 0)
                compress = true;
        }
        // Placed in the archive's own folder, so that the final rename stays on one file system.
        auto temporary = m_path.parent_path() / ("." + m_path.filename().string() + "." + pf::uuidString() + ".tmp");
        std::unique_ptr<struct archive, int (*)(struct archive*)> writer(archive_write_new(), archive_write_free);
        archive_write_set_format_7zip(writer.get());
        archive_write_set_format_option(writer.get(), "7zip", "compression", compress ? "lzma1" : "store");
        if (compress)
            archive_write_set_format_option(writer.get(), "7zip", "compression-level", "3");
        // Closes the writer before removing its half-made file. libarchive owns its error text,
        // but `what` is a std::string built before the call, so it outlives the reset.
        auto fail = [&](const std::string& what) {
            writer.reset();
            (void)pf::removeItem(temporary);
            return sevenZipError(QVArchiverErrorWrite, what, m_path.string());
        };
        if (archive_write_open_filename(writer.get(), temporary.c_str()) != ARCHIVE_OK)
            return fail(archive_error_string(writer.get()) ? archive_error_string(writer.get()) : "cannot make the archive");
        for (const auto& entry : entries) {
            std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> header(archive_entry_new(), archive_entry_free);
            archive_entry_set_pathname_utf8(header.get(), entry->name().c_str());
            // After these two steps `file` is set only for an entry made from a file; stored
            // entries and those of other classes go through newData().
            auto file = std::dynamic_pointer_cast<QV7zArchiveEntry>(entry);
            if (file && !file->file())
                file = nullptr; // stored: its content is read back below
            if (entry->isDirectory()) {
                archive_entry_set_filetype(header.get(), AE_IFDIR);
                archive_entry_set_perm(header.get(), 0755);
                if (archive_write_header(writer.get(), header.get()) != ARCHIVE_OK)
                    return fail(archive_error_string(writer.get()));
                continue;
            }
            archive_entry_set_filetype(header.get(), AE_IFREG);
            archive_entry_set_perm(header.get(), file ? file->mode() : 0644);
            if (file)
                archive_entry_set_mtime(header.get(), file->mtime(), 0);
            if (file) {
                // Streamed from the file while the archive is written.
                std::ifstream in(*file->file(), std::ios::binary);
                auto size = pf::attributesOfItem(*file->file());
                if (!in || !size)
                    return fail("an entry's file cannot be read: " + file->file()->string());
                archive_entry_set_size(header.get(), static_cast<la_int64_t>(size->size));
                if (archive_write_header(writer.get(), header.get()) != ARCHIVE_OK)
                    return fail(archive_error_string(writer.get()));
                char buffer[64 * 1024];
                // The last short read sets the eof and fail bits but still delivers bytes, hence
                // the test of gcount(): 100000 bytes arrive as 65536 and then 34464.
                while (in) {
                    in.read(buffer, sizeof buffer);
                    if (in.gcount() > 0 && archive_write_data(writer.get(), buffer, static_cast<std::size_t>(in.gcount())) < 0)
                        return fail(archive_error_string(writer.get()));
                }
                // Reaching the end also sets the fail bit, so only bad() tells a read error from a
                // normal end.
                if (in.bad())
                    return fail("an entry's file cannot be read: " + file->file()->string());
                continue;
            }
            auto data = entry->newData();
            if (!data)
                return fail("an entry cannot be read: " + entry->name());
            archive_entry_set_size(header.get(), static_cast<la_int64_t>(data->size()));
            if (archive_write_header(writer.get(), header.get()) != ARCHIVE_OK)
                return fail(archive_error_string(writer.get()));
            if (!data->empty() && archive_write_data(writer.get(), data->data(), data->size()) < 0)
                return fail(archive_error_string(writer.get()));
        }
        // The 7z format writes its list of entries at close, so a failure here means an incomplete
        // file and has to be known before the rename.
        if (archive_write_close(writer.get()) != ARCHIVE_OK)
            return fail(archive_error_string(writer.get()) ? archive_error_string(writer.get()) : "cannot finish the archive");
        writer.reset();
        std::error_code ec;
        std::filesystem::rename(temporary, m_path, ec);
        if (ec) {
            (void)pf::removeItem(temporary);
            return sevenZipError(QVArchiverErrorWrite, ec.message(), m_path.string());
        }
        // Positions in the new file can differ from the old ones, so the list is made again.
        return load();
    }

    bool compressedLastTime = false;

private:
    std::filesystem::path m_path;
    std::vector<std::shared_ptr<QVArchiveEntry>> m_entries;
};

namespace {

// Runs while the program loads; the comma turns the void call into a value for the constant.
const bool registered = (QVArchiverFactory::registerArchiverClassForType(qv_7zArchiver, "7zip"), true);

} // namespace

std::shared_ptr<QVArchiver> qv_7zArchiver()
{
    (void)registered;
    return std::make_shared<QVArchiveClassArchiver<QV7zArchive>>();
}
