#pragma once

#include <app/library/coedit_state_storage_utils.h>
#include <app/library/media_storage_utils.h>
#include <app/library/preview_storage_utils.h>
#include <app/library/remote_kevra.h>
#include <app/library/xml_storage_utils.h>

#include <app/foundation/values/file_manager.h>
#include <app/foundation/environment/path_locator.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QVDescriptorUtils;

// A create of the kevra's server copy that may have reached the service without its answer
// reaching us: the kevra it is for and the token the create carried, which the service lists
// back with the kevra it made.
struct QVUnfinishedCreate {
    std::string localID;
    std::string creationToken;
};

// The current user's storage root and every kevra's folders under it:
//   root/<storage id>/kevra/{descriptor.json, content.xml, syncinfo.json, preview_N.png, repos/,
//                            unfinished_create.json}
//   root/remote_list.plist
// The user is decided at each call by the path locator; the accessors it makes keep the
// folder they were made for. Storage ids come back from files, so an operation that creates,
// copies or deletes a storage folder takes only an id that is one path component.
class QVKevraStorageUtils final : public std::enable_shared_from_this<QVKevraStorageUtils> {
public:
    static std::shared_ptr<QVKevraStorageUtils> create(std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<QVFileManager> fileManager);

    const std::shared_ptr<QVPathLocatorProtocol>& pathLocator() const { return m_pathLocator; }
    const std::shared_ptr<QVFileManager>& fileManager() const { return m_fileManager; }

    URL storageRootFolderURL() const;
    URL storageFolderURLForStorageID(const std::string& storageID) const;
    URL documentFolderURLForStorageID(const std::string& storageID) const;
    URL mediaFolderURLForStorageID(const std::string& storageID) const;
    URL previewsFolderURLForStorageID(const std::string& storageID) const { return documentFolderURLForStorageID(storageID); }
    URL coeditStateFolderURLForStorageID(const std::string& storageID) const { return documentFolderURLForStorageID(storageID); }
    URL remoteKevraListURL() const;

    // The storage folder of an id that is one path component and stays under the root;
    // kFileErrorOutsideRoot for any other.
    Expected<URL> checkedStorageFolderURLForStorageID(const std::string& storageID) const;

    // With all missing parents; logged on failure.
    Expected<void> createDirectoryAtURL(const URL& folder);
    // The media folder and so the storage and document folders.
    Expected<void> createDirectoryStructureForStorageID(const std::string& storageID);
    // Yes when the storage folder is gone afterwards.
    Expected<void> deleteDirectoryStructureForStorageID(const std::string& storageID);
    // The whole storage folder copied to a new one; the destination must not exist.
    Expected<void> cloneDirectoryStructureFromStorageIDToStorageID(const std::string& from, const std::string& to);

    // "remote_list.plist": server id to the server's view of the kevra. Write failures are
    // ignored; a missing or unreadable file reads as none.
    void persistRemoteKevraMetas(const std::map<std::string, QVRemoteKevraMeta>& metas);
    std::optional<std::map<std::string, QVRemoteKevraMeta>> persistedRemoteKevraMetas();

    // "unfinished_create.json" of the kevra's folder, written atomically before the create's
    // first byte leaves; none when there is none, it does not read, or it is another kevra's
    // (a copied folder carries its source's).
    Expected<void> persistUnfinishedCreateForStorageID(const std::string& storageID, const QVUnfinishedCreate& create);
    std::optional<QVUnfinishedCreate> unfinishedCreateForStorageIDLocalID(const std::string& storageID, const std::string& localID);
    void removeUnfinishedCreateForStorageID(const std::string& storageID);

    // Removes anything that is not a folder standing at the root's path (answering no).
    bool storageRootFolderExists();
    struct Entry {
        std::string name;
        bool isDirectory = false;
    };
    // Every entry directly in the root, hidden ones too; none (logged) on failure.
    std::optional<std::vector<Entry>> contentsOfStorageRootFolder();

    std::shared_ptr<QVXMLStorageUtils> xmlStorageUtilsWithStorageID(const std::string& storageID) const;
    std::shared_ptr<QVMediaStorageUtils> mediaStorageUtilsWithStorageID(const std::string& storageID) const;
    std::shared_ptr<QVPreviewStorageUtils> previewStorageUtilsWithStorageID(const std::string& storageID) const;
    std::shared_ptr<QVCoeditStateStorageUtils> coeditStateStorageUtilsWithStorageID(const std::string& storageID) const;
    // Made afresh on each call.
    std::shared_ptr<QVDescriptorUtils> descriptorUtils();

private:
    QVKevraStorageUtils(std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<QVFileManager> fileManager);

    const std::shared_ptr<QVPathLocatorProtocol> m_pathLocator;
    const std::shared_ptr<QVFileManager> m_fileManager;
};

namespace qv_storage_detail {
// The server list's records from the text of "remote_list.plist": straight from the text where
// every record is in the writer's own form (none otherwise), and through the archive's values,
// as any text is read when that declines (none when the text or a record does not read).
std::optional<std::map<std::string, QVRemoteKevraMeta>> quicklyReadRemoteKevraMetas(std::string_view text);
std::optional<std::map<std::string, QVRemoteKevraMeta>> remoteKevraMetasThroughValues(std::string_view text);
} // namespace qv_storage_detail
