#pragma once

#include <platform/base/expected.h>
#include <platform/foundation/property_value.h>
#include <platform/foundation/url.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using platform::foundation::URL;

inline constexpr const char* QVArchiverErrorDomain = "QVArchiverErrorDomain";
enum QVArchiverErrorCode : long {
    QVArchiverErrorOpen = -1,     // no archive at the URL, or not one of this format
    QVArchiverErrorRead = -2,     // an entry's content cannot be read
    QVArchiverErrorWrite = -3,    // the archive cannot be written
    QVArchiverErrorUnsafeEntry = -4, // an entry name that would leave the extraction folder
};

// One entry: its path inside the archive as stored ("/" between folders) and its content.
class QVArchiveEntry {
public:
    virtual ~QVArchiveEntry() = default;
    virtual const std::string& name() const = 0;
    // The whole uncompressed content.
    virtual Expected<platform::foundation::Data> newData() const = 0;
    virtual bool isDirectory() const { return !name().empty() && name().back() == '/'; }
    virtual bool isSymbolicLink() const { return false; }
    // The content's length as the archive states it, read without unpacking; none when the
    // format does not say. An archive is outside input: the real content may differ, which
    // reading finds.
    virtual std::optional<std::uint64_t> uncompressedSize() const { return std::nullopt; }
    // Writes the content to `file` (atomically), failing with QVArchiverErrorRead and writing
    // nothing when it is longer than `maximumBytes`. Formats that can, stream it.
    virtual Expected<void> writeToFile(const std::filesystem::path& file, std::uint64_t maximumBytes) const;
};

// An open archive, used by one thread at a time.
class QVArchive {
public:
    virtual ~QVArchive() = default;
    virtual std::vector<std::shared_ptr<QVArchiveEntry>> entries() const = 0;
    // Rewrites the archive to hold exactly these entries, in this order (pass the present
    // entries first to add to it). The file is replaced atomically.
    virtual Expected<void> updateEntries(const std::vector<std::shared_ptr<QVArchiveEntry>>& entries) = 0;
};

// The operations of one archive format.
class QVArchiver {
public:
    virtual ~QVArchiver() = default;
    // With `createIfMissing`, a missing file gives a new empty archive written at the first update.
    virtual Expected<std::shared_ptr<QVArchive>> archiveWithURL(const URL& url, bool createIfMissing) const = 0;
    // An entry whose content is the file at `url`, read when the archive is written; none
    // when the file's attributes cannot be read. Level 0 stores without compression.
    virtual std::shared_ptr<QVArchiveEntry> archiveEntryWithName(const std::string& name, unsigned compressionLevel, const URL& url) const = 0;
};

// The archive formats by type name ("zip", "7zip"), one registry for the process. The
// built-in formats register themselves when the program loads.
class QVArchiverFactory final {
public:
    using Maker = std::function<std::shared_ptr<QVArchiver>()>;
    // Replaces an earlier registration of the type.
    static void registerArchiverClassForType(Maker maker, const std::string& type);
    static std::shared_ptr<QVArchiver> archiverClassForType(const std::optional<std::string>& type);
};

std::shared_ptr<QVArchiver> qv_zipArchiver();
std::shared_ptr<QVArchiver> qv_7zArchiver();

// Writes every entry of the archive under `folder`. Entry names are outside input, so the
// archive is refused (QVArchiverErrorUnsafeEntry, nothing written) when any name is
// absolute, has a ".." part, is a link, or would pass through a link already in the
// folder. Folders are made as needed; files are written atomically.
Expected<void> qv_extractArchive(const QVArchive& archive, const std::filesystem::path& folder);
