#pragma once

#include <app/foundation/environment/archiver.h>

#include <platform/foundation/files.h>

#include <ctime>
#include <memory>
#include <string>

// An archive class's class-level operations (its static archiveWithURL and
// archiveEntryWithName) as the one archiver object the factory hands out.
template <typename ArchiveClass>
class QVArchiveClassArchiver final : public QVArchiver {
public:
    Expected<std::shared_ptr<QVArchive>> archiveWithURL(const URL& url, bool createIfMissing) const override
    {
        return ArchiveClass::archiveWithURL(url, createIfMissing);
    }
    std::shared_ptr<QVArchiveEntry> archiveEntryWithName(const std::string& name, unsigned compressionLevel, const URL& url) const override
    {
        return ArchiveClass::archiveEntryWithName(name, compressionLevel, url);
    }
};

// A new `Entry` whose content is the file at `url`, with the file's permission bits and
// modification time; none when the file's attributes cannot be read.
template <typename Entry>
std::shared_ptr<QVArchiveEntry> qv_fileArchiveEntry(const std::string& name, unsigned compressionLevel, const URL& url)
{
    auto path = url.filePath();
    if (!path)
        return nullptr;
    auto attributes = platform::foundation::attributesOfItem(*path);
    if (!attributes)
        return nullptr;
    return std::make_shared<Entry>(name, *path, compressionLevel, attributes->posixPermissions & 07777,
        static_cast<time_t>(attributes->modificationDate.timeIntervalSince1970()));
}
