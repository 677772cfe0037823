/*
 * Downloads files through the HTTP service and reports the results later, when
 * ProcessCompletedDownloads is called. DownloadFile sends a request whose completion settles the
 * file on disk and adds the item to a locked list; ProcessCompletedDownloads empties that list and
 * runs the callbacks on its own caller's thread. Failed items are reported too, with failed set.
 */
#include <kevra/engine/download_manager.h>

#include <kevra/engine/http_service.h>
#include <kevra/foundation/file_system.h>
#include <kevra/foundation/http_request.h>
#include <kevra/foundation/log.h>

namespace kevra {

DownloadManager::DownloadManager()
    : m_finished(std::make_shared<Finished>())
{
}

void DownloadManager::Init(bool useTemporaryFiles)
{
    m_useTemporaryFiles = useTemporaryFiles;
}

Path DownloadManager::TemporaryPath(const Path& path)
{
    Path temporary = path;
    temporary.SetFileExtension(path.ExtractFileExtension() + "_tmp");
    return temporary;
}

void DownloadManager::DownloadFile(const DownloadItem& item)
{
    bool useTemporaryFiles = m_useTemporaryFiles;
    // Weak, so a response that arrives after the manager is gone is ignored rather than touching a
    // destroyed list.
    std::weak_ptr<Finished> finished = m_finished;
    auto completion = [finished, item, useTemporaryFiles](const HTTPResponse& response) {
        if (auto target = finished.lock())
            OnDownloadComplete(*target, item, response.code == 200, useTemporaryFiles);
    };
    Path destination = useTemporaryFiles ? TemporaryPath(item.path) : item.path;
    ++m_stats.started;

    std::shared_ptr<HTTPService> http = Services().Get<HTTPService>();
    if (!http) {
        // Code 0 isn't 200, so having no service takes the same path as a failed request, and the
        // callback still comes later.
        completion(HTTPResponse(0, nullptr, 0));
        return;
    }
    http->Request(HTTPRequest(item.url, HTTPRequest::GET, {}, {}, destination, completion));
}

void DownloadManager::OnDownloadComplete(Finished& finished, DownloadItem item, bool ok, bool useTemporaryFiles)
{
    FileSystem& fs = FileSystem::Get();
    if (useTemporaryFiles) {
        Path temporary = TemporaryPath(item.path);
        // With temporary files, the final path is filled only by this move after a 200 response; a
        // failed move turns the download into a failure.
        if (ok && !fs.Move(temporary, item.path)) {
            LogError("Failed to move tmp file to %s", item.path.GetString());
            ok = false;
        }
        // Nothing half-fetched stays behind to be taken for the file later.
        if (!ok && fs.Exists(temporary))
            fs.Delete(temporary);
    } else if (!ok && fs.Exists(item.path)) {
        // Written in place: an error page or a cut body must not pass for the file later.
        fs.Delete(item.path);
    }
    item.failed = !ok;
    std::lock_guard guard(finished.lock);
    finished.items.push_back(std::move(item));
}

void DownloadManager::ProcessCompletedDownloads()
{
    std::vector<DownloadItem> items;
    {
        std::lock_guard guard(m_finished->lock);
        if (m_finished->items.empty())
            return;
        // Swapping the list out lets callbacks run without the lock, so they can start new
        // downloads; items that finish meanwhile wait for the next call.
        items.swap(m_finished->items);
    }
    FileSystem& fs = FileSystem::Get();
    for (const DownloadItem& item : items) {
        int64_t size = fs.GetFileSize(item.path);
        if (size != -1)
            m_stats.bytes += size;
        if (item.callback)
            item.callback(item);
        else
            LogError("DownloadManager: download %s has no callback", item.id);
        ++m_stats.completed;
    }
}

DownloadStats DownloadManager::GetStats() const
{
    return m_stats;
}

} // namespace kevra
