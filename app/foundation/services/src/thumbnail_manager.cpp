#include <app/foundation/services/thumbnail_manager.h>
#include <app/foundation/async/continuation.h>
#include <app/foundation/values/file_manager.h>

#include <platform/base/assert.h>

using platform::reactive::CompositeDisposable;
using platform::reactive::Disposable;
using platform::reactive::ObserverPtr;
using platform::reactive::Signal;

// One download in flight for a key, shared by everyone who asks meanwhile. Guarded by the
// manager's lock.
struct QVThumbnailManager::PendingDownload {
    Signal<QVCacheObject> source;
    std::shared_ptr<platform::reactive::ReplaySubject<QVCacheObject>> outcome = platform::reactive::ReplaySubject<QVCacheObject>::create();
    Disposable connection;
    int subscribers = 0;
    bool started = false;
};

std::shared_ptr<QVThumbnailManager> QVThumbnailManager::create(std::shared_ptr<QVAssetService> assetService,
    std::shared_ptr<QVCacheProtocol> thumbnailCache)
{
    KEVRA_ASSERT(assetService, "aAssetService");
    KEVRA_ASSERT(thumbnailCache, "aThumbnailCache");
    return std::shared_ptr<QVThumbnailManager>(new QVThumbnailManager(std::move(assetService), std::move(thumbnailCache)));
}

QVThumbnailManager::QVThumbnailManager(std::shared_ptr<QVAssetService> assetService, std::shared_ptr<QVCacheProtocol> thumbnailCache)
    : m_assetService(std::move(assetService))
    , m_thumbnailCache(std::move(thumbnailCache))
    , m_cacheQueue(platform::dispatch::globalQueue())
    , m_fileScheduler(platform::reactive::Scheduler::serial("thumbnail_manager.downloaded_files"))
{
}

Signal<QVCacheObject> QVThumbnailManager::thumbnailWithURLForKey(const URL& url, const std::string& key)
{
    return thumbnailWithURLForKeyForceUpdate(url, key, false);
}

Signal<QVCacheObject> QVThumbnailManager::thumbnailWithURLForKeyForceUpdate(const URL& url, const std::string& key, bool forceUpdate)
{
    if (forceUpdate || !m_thumbnailCache->hasObjectForKey(key))
        return downloadAndCacheThumbnailWithURLForKey(url, key);
    std::weak_ptr<QVThumbnailManager> weak = weak_from_this();
    return Signal<QVCacheObject>([weak, url, key](const ObserverPtr<QVCacheObject>& observer, const CompositeDisposable& lifetime) {
        auto self = weak.lock();
        if (!self) {
            observer->completed();
            return;
        }
        self->m_cacheQueue->async([weak, url, key, observer, lifetime] {
            if (lifetime.isDisposed())
                return;
            auto self = weak.lock();
            if (!self) {
                observer->completed();
                return;
            }
            if (auto bytes = self->m_thumbnailCache->objectForKey(key)) {
                observer->next(bytes);
                observer->completed();
                return;
            }
            // The entry went away after it was seen: a miss, so the bytes come from the network.
            self->downloadAndCacheThumbnailWithURLForKey(url, key).subscribeWith(observer, lifetime);
        });
    });
}

void QVThumbnailManager::removeThumbnailForKey(const std::string& key)
{
    std::weak_ptr<QVCacheProtocol> cache = m_thumbnailCache;
    m_cacheQueue->async([cache, key] {
        if (auto strong = cache.lock())
            strong->removeObjectForKey(key);
    });
}

bool QVThumbnailManager::hasPendingDownloadForKey(const std::string& key) const
{
    std::lock_guard guard(m_pendingDownloadMCCsMutex);
    return m_pendingDownloadMCCs.contains(key);
}

Signal<QVCacheObject> QVThumbnailManager::downloadAndCacheThumbnailWithURLForKey(const URL& url, const std::string& key)
{
    std::weak_ptr<QVThumbnailManager> weak = weak_from_this();
    // Looked up when subscribed, so a signal kept for later never joins a download that already stopped.
    return Signal<QVCacheObject>([weak, url, key](const ObserverPtr<QVCacheObject>& observer, const CompositeDisposable& lifetime) {
        auto self = weak.lock();
        if (!self) {
            observer->completed();
            return;
        }
        std::shared_ptr<PendingDownload> pending;
        bool starts = false;
        {
            std::lock_guard guard(self->m_pendingDownloadMCCsMutex);
            auto& entry = self->m_pendingDownloadMCCs[key];
            if (!entry) {
                entry = std::make_shared<PendingDownload>();
                entry->source = self->downloadOfURLForKey(url, key);
            }
            pending = entry;
            ++pending->subscribers;
            starts = !std::exchange(pending->started, true);
        }
        lifetime.add(Disposable::create([weak, key, pending] {
            if (auto self = weak.lock())
                self->leave(key, pending);
        }));
        pending->outcome->signal().subscribeWith(observer, lifetime);
        if (starts) {
            auto connection = pending->outcome->subscribeTo(pending->source.finally([weak, key, pending] {
                if (auto self = weak.lock())
                    self->finish(key, pending);
            }));
            std::lock_guard guard(self->m_pendingDownloadMCCsMutex);
            pending->connection = connection;
            // Everyone may have left while the download was being started.
            if (pending->subscribers == 0)
                connection.dispose();
        }
    });
}

void QVThumbnailManager::leave(const std::string& key, const std::shared_ptr<PendingDownload>& pending)
{
    Disposable connection;
    {
        std::lock_guard guard(m_pendingDownloadMCCsMutex);
        if (--pending->subscribers > 0)
            return;
        connection = pending->connection;
        auto it = m_pendingDownloadMCCs.find(key);
        if (it != m_pendingDownloadMCCs.end() && it->second == pending)
            m_pendingDownloadMCCs.erase(it);
    }
    // Nobody waits for the bytes any more; a download already ended makes this a no-op.
    connection.dispose();
}

void QVThumbnailManager::finish(const std::string& key, const std::shared_ptr<PendingDownload>& pending)
{
    std::lock_guard guard(m_pendingDownloadMCCsMutex);
    auto it = m_pendingDownloadMCCs.find(key);
    if (it != m_pendingDownloadMCCs.end() && it->second == pending)
        m_pendingDownloadMCCs.erase(it);
}

Signal<QVCacheObject> QVThumbnailManager::downloadOfURLForKey(const URL& url, const std::string& key)
{
    std::weak_ptr<QVThumbnailManager> weak = weak_from_this();
    auto read = qv_readingDownloadedFile(QVFileManager::defaultManager(), QVDataReadingMappedIfSafe);
    auto files = m_fileScheduler;
    return m_assetService->downloadBinaryForURLWithPriority(qv_secureURL(url), 4)
        .flattenMap([read, files](const std::filesystem::path& path) {
            return Signal<QVCacheObject>([read, files, path](const ObserverPtr<QVCacheObject>& observer, const CompositeDisposable& lifetime) {
                // Read even when everyone has left meanwhile: the read removes the temporary file.
                files->perform([read, path, observer, lifetime] {
                    auto value = read(std::any(path)).first();
                    if (lifetime.isDisposed())
                        return;
                    if (!value) {
                        observer->error(value.error());
                        return;
                    }
                    observer->next(std::any_cast<QVCacheObject>(*value));
                    observer->completed();
                });
            });
        })
        .map([weak, key](const QVCacheObject& bytes) {
            if (auto self = weak.lock()) {
                std::weak_ptr<QVCacheProtocol> cache = self->m_thumbnailCache;
                self->m_cacheQueue->async([cache, bytes, key] {
                    if (auto strong = cache.lock())
                        strong->setObjectForKey(bytes, key);
                });
            }
            return bytes;
        });
}
