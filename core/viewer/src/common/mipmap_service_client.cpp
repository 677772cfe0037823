/*
 * Fetches packaged mipmaps: a service answer becomes records with ids, and asking for a level
 * queues the package that holds it. Update starts queued downloads up to a limit; a completed
 * download goes on to an unzip job, and Finish reports the result to the waiting callbacks.
 * Records are looked up by id at each stage, because Cancel may remove one while its work is under
 * way. Init and SetMipmapDir come before the downloads, which need the manager and the target
 * paths.
 */
#include <kevra/viewer/common/mipmap_service_client.h>

#include <kevra/engine/download_manager.h>
#include <kevra/engine/file_jobs.h>
#include <kevra/engine/job_system.h>
#include <kevra/foundation/log.h>
#include <kevra/viewer/assets/url_helpers.h>
#include <kevra/viewer/common/mipmap_telemetry.h>

#include <list>
#include <unordered_map>

namespace kevra::common_viewer {

using PackageState = MipmapServiceClient::PackageState;

class MipmapServiceClient::Impl final {
public:
    struct Package {
        DownloadItem item;
        // Set while an unzip job is pending, 0 otherwise.
        int32_t jobId = 0;
        PackageState state = PackageState::Idle;
        // Several levels can share a package, so several callers may wait for the same result.
        std::vector<std::function<void(bool)>> callbacks;
    };
    struct Mipmap {
        std::vector<Package> packages;
        std::vector<int> packageOfLevel;
        Path dir { DEFAULT };
        // Set by Cancel only while Finish is running callbacks for this record; otherwise the
        // record is erased at once.
        bool cancelled = false;
        bool finishing = false;
    };
    // Holds an id and an index instead of a pointer, so an entry cannot dangle when its record is
    // erased.
    struct QueuedPackage {
        int id;
        int index;
    };

    ~Impl() { *alive = false; }

    int CreatePackagedMipmap(const PackagedMipmapData& data);
    void DownloadComplete(int id, int index, const DownloadItem& item);
    void UnzipPackage(int id, int index, const Path& archive);
    void Finish(int id, int index, bool ok);
    static Path GetPathForPackage(const Path& dir, int index) { return Join(dir, std::to_string(index) + ".zip"); }
    // The pointer survives insertions, as unordered_map does not move its elements, but not the
    // erasure of that record.
    Mipmap* Find(int id)
    {
        auto found = mipmaps.find(id);
        return found == mipmaps.end() ? nullptr : &found->second;
    }
    void Dequeue(int id)
    {
        downloadQueue.remove_if([id](const QueuedPackage& queued) { return queued.id == id; });
    }

    std::unordered_map<int, Mipmap> mipmaps;
    std::list<QueuedPackage> downloadQueue; // first to be downloaded first
    DownloadManager* downloadManager = nullptr;
    // Counts downloads started in Update and not yet reported to DownloadComplete, including those
    // whose record has been cancelled since.
    int activeDownloads = 0;
    // Ids are not reused, so a late completion for an erased record cannot reach a newer one.
    int nextId = 1;
    MipmapServiceProtocol protocol;
    // Download and job completions hold this weakly, so none runs against a client that is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

int MipmapServiceClient::Impl::CreatePackagedMipmap(const PackagedMipmapData& data)
{
    int id = nextId++;
    Mipmap& record = mipmaps[id];
    record.packageOfLevel = data.package_of_level;
    std::weak_ptr<bool> token = alive;
    for (std::size_t index = 0; index < data.packages.size(); ++index) {
        Package package;
        package.item.id = data.packages[index].url;
        package.item.url = data.packages[index].url;
        package.item.path = Path(DEFAULT);
        package.item.callback = [this, token, id, index = int(index)](const DownloadItem& item) {
            if (!token.expired())
                DownloadComplete(id, index, item);
        };
        // Archives come from the service's answer: only addresses assets may come from are fetched.
        if (!viewer::UrlHelpers::IsFetchable(package.item.url)) {
            LogWarn("MipmapServiceClient: refusing package url: %s", package.item.url);
            package.state = PackageState::Failed;
        }
        // A refused package is added as well, as packageOfLevel refers to packages by position.
        // Being Failed from the start, it is never queued and its levels are answered with false.
        record.packages.push_back(std::move(package));
    }
    return id;
}

void MipmapServiceClient::Impl::DownloadComplete(int id, int index, const DownloadItem& item)
{
    // Comes before the record is looked up, so a download whose record was cancelled still frees
    // its place for the next one.
    --activeDownloads;
    if (item.failed)
        Finish(id, index, false);
    else
        UnzipPackage(id, index, item.path);
}

void MipmapServiceClient::Impl::UnzipPackage(int id, int index, const Path& archive)
{
    std::weak_ptr<bool> token = alive;
    Mipmap* record = Find(id);
    // Cancel does not stop a running download, so an archive may arrive for a record that is gone.
    // It is deleted instead of unpacked; the log callback uses nothing of the client and so needs
    // no token.
    if (!record) {
        GetJobSystem()->Add<FileDeleteJob>(IJobSystem::kPriorityLow, FileDeleteJobData(archive),
            [archive](int32_t, const bool& deleted) {
                if (!deleted)
                    LogWarn("Couldn't delete package: %s", archive.ToPlatformString());
            });
        return;
    }
    Package& package = record->packages[std::size_t(index)];
    package.state = PackageState::Unzipping;
    package.jobId = GetJobSystem()->Add<UnzipJob>(IJobSystem::kPriorityNormal, UnzipJobData(archive, record->dir, true),
        [this, token, id, index](int32_t, const bool& ok) {
            if (!token.expired())
                Finish(id, index, ok);
        });
}

void MipmapServiceClient::Impl::Finish(int id, int index, bool ok)
{
    Mipmap* record = Find(id);
    if (!record)
        return;
    record->packages[std::size_t(index)].jobId = 0;
    record->finishing = true;
    // Callbacks may add callbacks to this package, or cancel the record: index, never hold.
    for (std::size_t i = 0; i < record->packages[std::size_t(index)].callbacks.size(); ++i) {
        if (record->cancelled)
            break;
        // Called through a copy: the callback may ask for another level of this package, and the
        // push_back could move the vector's elements under a running function. The state is not
        // final yet, so such a request is appended and answered by this same loop.
        std::function<void(bool)> callback = record->packages[std::size_t(index)].callbacks[i];
        callback(ok);
        record = Find(id);
    }
    Package& package = record->packages[std::size_t(index)];
    if (!ok && !record->cancelled) {
        // The state still names the stage that failed, because it is changed only at the end.
        const char* kind = package.state == PackageState::Downloading ? "download"
            : package.state == PackageState::Unzipping                ? "unzip"
                                                                      : "unknown";
        SendMipmapPackageFailureLog(package.item.url, kind);
    }
    // Carries out the erasure that Cancel put off while the callbacks were running.
    if (record->cancelled) {
        mipmaps.erase(id);
        return;
    }
    record->finishing = false;
    package.callbacks.clear();
    package.state = ok ? PackageState::Ready : PackageState::Failed;
}

MipmapServiceClient::MipmapServiceClient()
    : m_impl(std::make_unique<Impl>())
{
}

MipmapServiceClient::~MipmapServiceClient() = default;

void MipmapServiceClient::Init(DownloadManager& manager, const std::string& serviceURL)
{
    // The manager is kept by address and not owned, so it must outlive its use here.
    m_impl->downloadManager = &manager;
    m_impl->protocol.SetServiceURL(serviceURL);
}

MipmapServiceProtocol& MipmapServiceClient::GetProtocol()
{
    return m_impl->protocol;
}

void MipmapServiceClient::GetCacheInfoAsync(const std::vector<Request>& requests, std::function<void(Response, bool)> done)
{
    Impl* impl = m_impl.get();
    std::weak_ptr<bool> token = impl->alive;
    impl->protocol.GetCacheInfoAsync(requests, [impl, token, done](PackagedMipmapCacheResponse response, bool success) {
        // If the client is gone by then, done is not called at all.
        if (token.expired())
            return;
        // The misses must be counted before they are moved into the answer below.
        SendMipmapServiceStats(int(response.mipmaps.size()), int(response.misses.size()));
        Response answer;
        for (const PackagedMipmapData& data : response.mipmaps) {
            ItemInfo item;
            item.id = impl->CreatePackagedMipmap(data);
            item.request = { data.url, data.make_pot };
            item.format = data.format;
            item.layouts = data.layouts;
            answer.items.push_back(std::move(item));
        }
        answer.misses = std::move(response.misses);
        done(std::move(answer), success);
    });
}

void MipmapServiceClient::SetMipmapDir(int id, const Path& dir)
{
    Impl::Mipmap* record = m_impl->Find(id);
    if (!record || record->cancelled)
        return;
    record->dir = dir;
    // Archives are named by package index, so package 3 goes to "3.zip" in the directory it is
    // later unpacked into. Update hands over the path as it is when the download starts.
    for (std::size_t i = 0; i < record->packages.size(); ++i)
        record->packages[i].item.path = Impl::GetPathForPackage(dir, int(i));
}

void MipmapServiceClient::DownloadMiplevel(int id, int level, std::function<void(bool)> done)
{
    Impl::Mipmap* record = m_impl->Find(id);
    // For an unknown or cancelled id the callback is dropped without being called.
    if (!record || record->cancelled)
        return;
    int index = record->packageOfLevel[std::size_t(level)];
    Impl::Package& package = record->packages[std::size_t(index)];
    // A settled package answers at once, before this method returns. Failed is final: asking again
    // does not start another download.
    if (package.state == PackageState::Ready) {
        done(true);
        return;
    }
    if (package.state == PackageState::Failed) {
        done(false);
        return;
    }
    package.callbacks.push_back(std::move(done));
    // Only the first request queues the package. If levels 3, 4 and 5 share one, three calls leave
    // three callbacks and a single queue entry.
    if (package.state == PackageState::Idle) {
        m_impl->downloadQueue.push_back({ id, index });
        package.state = PackageState::Queued;
    }
}

void MipmapServiceClient::PrioritizeMiplevel(int id, int level)
{
    Impl::Mipmap* record = m_impl->Find(id);
    if (!record || record->cancelled)
        return;
    int index = record->packageOfLevel[std::size_t(level)];
    Impl::Package& package = record->packages[std::size_t(index)];
    GetJobSystem()->MoveToFront(package.jobId);
    if (package.state != PackageState::Queued)
        return;
    auto& queue = m_impl->downloadQueue;
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (it->id == id && it->index == index) {
            // Relinks the node at the front without copying it. When several packages are
            // prioritised, the latest call is served first.
            queue.splice(queue.begin(), queue, it);
            break;
        }
    }
}

void MipmapServiceClient::Cancel(int id)
{
    Impl::Mipmap* record = m_impl->Find(id);
    if (!record)
        return;
    for (Impl::Package& package : record->packages)
        GetJobSystem()->Cancel(package.jobId);
    // Queued packages go with the record, and callbacks still waiting are dropped without being
    // called.
    m_impl->Dequeue(id);
    if (record->finishing)
        record->cancelled = true;
    else
        m_impl->mipmaps.erase(id);
}

void MipmapServiceClient::Update()
{
    // Answers are handled first, so packages requested from their callbacks can start downloading
    // in this same Update.
    m_impl->protocol.ProcessCompletedRequests();
    auto& queue = m_impl->downloadQueue;
    while (!queue.empty() && m_impl->activeDownloads < kMaxActiveDownloads) {
        Impl::QueuedPackage next = queue.front();
        queue.pop_front();
        Impl::Mipmap* record = m_impl->Find(next.id);
        if (!record)
            continue;
        Impl::Package& package = record->packages[std::size_t(next.index)];
        package.state = PackageState::Downloading;
        // Counted before the download is handed over, so the count is already right if the
        // completion comes back during that call.
        ++m_impl->activeDownloads;
        if (m_impl->downloadManager)
            m_impl->downloadManager->DownloadFile(package.item);
    }
}

std::optional<PackageState> MipmapServiceClient::GetPackageState(int id, int index) const
{
    // An unknown id or an index out of range gives nullopt, which keeps it apart from a package
    // that is merely Idle.
    auto found = m_impl->mipmaps.find(id);
    if (found == m_impl->mipmaps.end() || index < 0 || std::size_t(index) >= found->second.packages.size())
        return std::nullopt;
    return found->second.packages[std::size_t(index)].state;
}

int MipmapServiceClient::GetActiveDownloads() const
{
    return m_impl->activeDownloads;
}

} // namespace kevra::common_viewer
