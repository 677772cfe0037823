#pragma once

#include <kevra/foundation/path.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kevra {

struct DownloadItem {
    std::string id; // the caller's key for the item
    std::string url;
    Path path { DEFAULT, "" }; // where the file is to end up
    bool failed = false;     // set when the item is handed back
    std::function<void(const DownloadItem&)> callback;
};

struct DownloadStats {
    int32_t started = 0;
    int32_t completed = 0;
    int64_t bytes = 0;
};

// Fetches files into the local cache: each download is written under a temporary name and
// moved into place once it fully arrived; finished items wait until the frame thread
// collects them and gets their callbacks, in the order in which they finished.
class DownloadManager {
public:
    DownloadManager();
    virtual ~DownloadManager() = default;
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    virtual void Init(bool useTemporaryFiles);
    virtual void DownloadFile(const DownloadItem& item);
    virtual void ProcessCompletedDownloads();
    virtual DownloadStats GetStats() const;

    // "<path>" with "_tmp" after its extension: images/a.png_tmp, images/a._tmp.
    static Path TemporaryPath(const Path& path);

private:
    // What the request thread touches. Requests in flight hold it weakly: one that finishes
    // after its manager went away is dropped instead of writing into freed memory.
    struct Finished {
        std::recursive_mutex lock;
        std::vector<DownloadItem> items;
    };
    static void OnDownloadComplete(Finished& finished, DownloadItem item, bool ok, bool useTemporaryFiles);

    std::shared_ptr<Finished> m_finished;
    bool m_useTemporaryFiles = true;
    DownloadStats m_stats;
};

} // namespace kevra
