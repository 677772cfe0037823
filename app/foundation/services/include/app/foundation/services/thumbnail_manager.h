#pragma once

#include <app/foundation/environment/cache.h>
#include <app/foundation/services/asset_service.h>

#include <platform/dispatch/queue.h>
#include <platform/reactive/signal.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

class QVThumbnailManagerProtocol {
public:
    virtual ~QVThumbnailManagerProtocol() = default;
    virtual platform::reactive::Signal<QVCacheObject> thumbnailWithURLForKeyForceUpdate(const URL& url, const std::string& key,
        bool forceUpdate) = 0;
    virtual platform::reactive::Signal<QVCacheObject> thumbnailWithURLForKey(const URL& url, const std::string& key) = 0;
    virtual void removeThumbnailForKey(const std::string& key) = 0;
};

// Thumbnail bytes by URL, kept in the thumbnail cache under the caller's key. Overlapping
// requests for one key share one download; a subscriber that leaves early does not stop
// it for the others, and the last one leaving cancels it. Cache reads, writes and removals
// run on a background queue, so a read right after a download may still miss the write.
class QVThumbnailManager final : public QVThumbnailManagerProtocol, public std::enable_shared_from_this<QVThumbnailManager> {
public:
    static std::shared_ptr<QVThumbnailManager> create(std::shared_ptr<QVAssetService> assetService,
        std::shared_ptr<QVCacheProtocol> thumbnailCache);

    // The cached bytes (unless forced), else a download. Values arrive on a background queue: the
    // cache's, or the one that reads the downloaded file.
    platform::reactive::Signal<QVCacheObject> thumbnailWithURLForKeyForceUpdate(const URL& url, const std::string& key,
        bool forceUpdate) override;
    platform::reactive::Signal<QVCacheObject> thumbnailWithURLForKey(const URL& url, const std::string& key) override;
    // Returns at once; the entry goes on the background queue.
    void removeThumbnailForKey(const std::string& key) override;
    // The shared download for the key, joined (or started) when subscribed.
    platform::reactive::Signal<QVCacheObject> downloadAndCacheThumbnailWithURLForKey(const URL& url, const std::string& key);

    bool hasPendingDownloadForKey(const std::string& key) const;

private:
    QVThumbnailManager(std::shared_ptr<QVAssetService> assetService, std::shared_ptr<QVCacheProtocol> thumbnailCache);
    struct PendingDownload;
    platform::reactive::Signal<QVCacheObject> downloadOfURLForKey(const URL& url, const std::string& key);
    void leave(const std::string& key, const std::shared_ptr<PendingDownload>& pending);
    void finish(const std::string& key, const std::shared_ptr<PendingDownload>& pending);

    std::shared_ptr<QVAssetService> m_assetService;
    std::shared_ptr<QVCacheProtocol> m_thumbnailCache;
    std::shared_ptr<platform::dispatch::ConcurrentQueue> m_cacheQueue;
    // Downloads end on the main thread; their files are read and removed here instead, since a
    // read or an unlink can wait on the disk behind other threads' flushes.
    std::shared_ptr<platform::reactive::Scheduler> m_fileScheduler;
    std::map<std::string, std::shared_ptr<PendingDownload>> m_pendingDownloadMCCs;
    mutable std::recursive_mutex m_pendingDownloadMCCsMutex;
};
