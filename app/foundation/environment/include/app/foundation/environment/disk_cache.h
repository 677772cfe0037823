#pragma once

#include <app/foundation/environment/cache.h>
#include <app/foundation/values/file_manager.h>

#include <platform/dispatch/operation.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QVPathLocatorProtocol;

// One file per entry in a folder, bounded in bytes, least recently used files evicted
// first. The layout is a persistent format (every kevra's media repository is one):
//
//   <root>/<B>/<H>   H = the MD5 digest of the key's UTF-8 bytes, 32 upper-case
//                    hexadecimal digits; B = the first two characters of H.
//
// The file holds the stored bytes and nothing else; its modification date is its last
// use (set on every write and read, by the application's clock). This naming decides where
// every stored medium is found and must never change. Nothing in the root but folders
// named by two hexadecimal digits, and files inside them whose names begin with those
// digits, is ever listed, read or removed.
//
// An entry can always be fetched again, so writes are not flushed to disk: each file written
// here carries its length in an extended attribute, and after a crash a file that does not
// match it reads as a miss and is removed. The dates of use are kept in memory and written
// in batches; eviction works from an index of the entries made by one scan of the buckets,
// which also checks each file against its record, so that once it is complete a look at an
// entry this object has found sound (scanned, written, read or looked at) asks the disk no more.
class QVDiskCache final : public QVCacheProtocol, public std::enable_shared_from_this<QVDiskCache> {
public:
    // None when the root cannot be used (a file is there, or it cannot be made); logged.
    static std::shared_ptr<QVDiskCache> create(std::string rootDirPath, std::shared_ptr<QVFileManager> fileManager);
    ~QVDiskCache() override;

    const std::string& rootDirPath() const { return m_root; }
    std::string filePathForKey(const std::string& key) const;
    static std::string fileNameForKey(const std::string& key);

    QVCacheObject objectForKey(const std::string& key) override;
    void setObjectForKey(QVCacheObject object, const std::string& key) override;
    void setObjectForKeyCost(QVCacheObject object, const std::string& key, std::uint64_t) override { setObjectForKey(std::move(object), key); }
    void removeObjectForKey(const std::string& key) override;
    // Does not count as a use.
    bool hasObjectForKey(const std::string& key) override;
    // An entry the complete index has found sound, unless the cache is busy on another thread.
    bool hasKnownObjectForKey(const std::string& key) override;
    void removeObjectAtFilePath(const std::string& path);
    std::vector<std::string> allFilePaths();

    // 0, the initial value, means no bound. Setting it asks for an eviction pass.
    std::uint64_t maxDiskAllocationInBytes() const { return m_budget; }
    void setMaxDiskAllocationInBytes(std::uint64_t bytes);
    // Returns when no eviction pass is waiting or running.
    void waitUntilEvictionFinished();

private:
    QVDiskCache(std::string root, std::shared_ptr<QVFileManager> fileManager);
    struct Index;
    void requestEviction();
    void requestPass();
    void runPass(bool datesDue);
    void loadIndex();
    void evictLocked(std::uint64_t budget);
    void noteDateLocked(const std::string& entry);
    void scheduleTimerLocked();
    std::vector<std::pair<std::string, double>> takeDueDatesLocked();
    void writeDates(const std::vector<std::pair<std::string, double>>& dates);
    void removeFileLocked(const std::filesystem::path& path);
    // Whether a read found a sound entry; a missing one leaves the index, a damaged one goes.
    bool isSoundLocked(const std::string& path, int entryState);

    const std::string m_root;
    const std::shared_ptr<QVFileManager> m_fileManager;
    std::atomic<std::uint64_t> m_budget { 0 };
    std::shared_ptr<platform::dispatch::OperationQueue> m_calculationQueue;
    std::atomic<bool> m_passWaiting { false };
    std::recursive_mutex m_lock; // reads, writes and removals of the cache's files, and the index
    std::unique_ptr<Index> m_index;
};

// Makes the application's disk caches in the folders the path locator names. Each call
// makes a new cache object; whoever asked sets its budget.
class QVDiskCacheFactory final {
public:
    QVDiskCacheFactory(std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVPathLocatorProtocol> pathLocator);
    std::shared_ptr<QVDiskCache> diskCacheForURL(const URL& folder);
    std::shared_ptr<QVDiskCache> thumbnailCache();
    std::shared_ptr<QVDiskCache> cookieCache();
    std::shared_ptr<QVDiskCache> fontCache();

private:
    std::shared_ptr<QVFileManager> m_fileManager;
    std::shared_ptr<QVPathLocatorProtocol> m_pathLocator;
};
