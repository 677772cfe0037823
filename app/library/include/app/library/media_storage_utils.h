#pragma once

#include <app/foundation/environment/disk_cache.h>
#include <app/foundation/values/file_manager.h>
#include <app/foundation/services/media_storage.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A kevra's media repository, "repos" in its document folder: one file per media item, named
// through the disk cache from the item's storage key, so every URL form of one item (another
// host, scheme or query, escaped or not) reaches one file. Nothing is ever evicted. A
// repository whose folder cannot be made stores nothing.
class QVMediaStorageUtils final : public QVMediaStorageUtilsProtocol {
public:
    QVMediaStorageUtils(const URL& folder, std::shared_ptr<QVFileManager> fileManager);
    static std::shared_ptr<QVMediaStorageUtils> storageUtilsWithMediaStorageURL(const URL& folder, std::shared_ptr<QVFileManager> fileManager);

    // The key a media URL is stored under; none for a URL with a bad percent escape.
    static std::optional<std::string> keyFromURL(const URL& url);

    // False (logged, nothing stored) when no key can be made or the write fails.
    bool persistMediaContentsForURL(const Data& contents, const URL& url) override;
    // The same store of bytes held elsewhere, such as a file's range of an upload's body.
    bool persistMediaBytesForURL(std::string_view contents, const URL& url);
    bool mediaExistsForURL(const URL& url) override;
    std::optional<Data> mediaContentsForURL(const URL& url);
    // Where the key's file is or would be; none without a key or a repository.
    std::optional<URL> fileURLForMediaWithURL(const URL& url) override;
    void removeMediaForURL(const URL& url);
    void removeMediaForFileURL(const URL& fileURL);
    // Moves the bytes stored for `from` to `to`'s key; no, changing nothing, when there are none.
    bool movePersistedMediaFromURLToURL(const URL& from, const URL& to);
    std::vector<URL> allFileURLs();

    // Made, with its folder, at the first use: a repository is often made on the main thread
    // for work that touches it later elsewhere, if at all.
    const std::shared_ptr<QVDiskCache>& diskCache() const;

private:
    std::shared_ptr<QVFileManager> m_fileManager;
    std::string m_folderPath;
    mutable std::once_flag m_diskCacheMade;
    mutable std::shared_ptr<QVDiskCache> m_diskCache;
};
