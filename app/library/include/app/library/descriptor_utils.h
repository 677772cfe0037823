#pragma once

#include <app/library/kevra_descriptor.h>
#include <app/library/remote_kevra.h>

#include <app/foundation/values/file_manager.h>

#include <memory>
#include <optional>
#include <string>

class QVKevraStorageUtils;

inline constexpr const char* kQVPlaceholderKevraOID = "____________";

// Builds descriptors for each way a kevra enters the library, and reads, writes and deletes
// the "descriptor.json" of one storage folder. Builders take "now" once per call, in whole
// seconds, so what they make reads back from its file unchanged.
class QVDescriptorUtils final {
public:
    static std::shared_ptr<QVDescriptorUtils> create(std::shared_ptr<QVKevraStorageUtils> kevraUtils, std::shared_ptr<QVFileManager> fileManager);

    // None (logged) when the server's view cannot make a descriptor.
    static std::optional<QVKevraDescriptor> descriptorFromRemoteKevraMeta(const QVRemoteKevraMeta& meta);
    // With the local id given, for a merge that keeps the one the kevra has.
    static std::optional<QVKevraDescriptor> descriptorFromRemoteKevraMetaWithLocalID(const QVRemoteKevraMeta& meta, std::string localID);
    // A local stub: version 0, privacy local, every right.
    static std::optional<QVKevraDescriptor> localDescriptorWithOwnerUserID(std::int64_t ownerUserID);
    // A new local kevra with the source's content facts: no server id, version 1, privacy local.
    static std::optional<QVKevraDescriptor> localDescriptorByCloningDescriptor(const QVKevraDescriptor& source);
    // Another user's kevra opened by server id, read-only.
    static std::optional<QVKevraDescriptor> descriptorForGuestKevraWithOID(const std::string& oid);
    // The server's view of a kevra the server has not described; its flags read back as the
    // descriptor's privacy wherever the flags can say it.
    static std::optional<QVRemoteKevraMeta> remoteKevraMetaPlaceholderFromDescriptor(const QVKevraDescriptor& descriptor);
    static URL defaultThumbnailURLForStorageID(const std::string& storageID);
    // The same, or none for a storage id that makes no URL.
    static std::optional<URL> thumbnailURLForStorageID(const std::string& storageID);

    URL descriptorFileURLForStorageID(const std::string& storageID) const;
    bool hasDescriptorForStorageID(const std::string& storageID);
    // None, logged, when missing, unreadable or belonging to another folder. A text of the file
    // that is not UTF-8 reads with U+FFFD for each ill-formed sequence.
    std::optional<QVKevraDescriptor> descriptorForStorageID(const std::string& storageID);
    // Creates the folders as needed; the descriptor must have a storage id. The file is always
    // UTF-8: a text that is not is written with U+FFFD for each ill-formed sequence.
    Expected<void> writeDescriptor(const QVKevraDescriptor& descriptor);
    // The descriptor as its file gives it back: each text that is not UTF-8 with U+FFFD for
    // each ill-formed sequence; the descriptor itself when every text is.
    static QVKevraDescriptor descriptorAsWritten(const QVKevraDescriptor& descriptor);
    // Deletes the whole storage folder; yes when it is gone.
    bool deleteDescriptor(const QVKevraDescriptor& descriptor);

private:
    QVDescriptorUtils(std::shared_ptr<QVKevraStorageUtils> kevraUtils, std::shared_ptr<QVFileManager> fileManager);

    const std::shared_ptr<QVKevraStorageUtils> m_kevraUtils;
    const std::shared_ptr<QVFileManager> m_fileManager;
};
