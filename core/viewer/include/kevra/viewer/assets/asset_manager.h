#pragma once

#include <kevra/foundation/path.h>
#include <kevra/renderer/mipmap/mipmap_service.h>
#include <kevra/viewer/assets/asset_info_extractor.h>
#include <kevra/viewer/assets/asset_path_generator.h>
#include <kevra/viewer/url_policy.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kevra {
class DownloadManager;
class FontRegistry;
struct DownloadItem;
} // namespace kevra

namespace kevra::viewer {

class Document;
struct MediaAssetComponent;

// A requester's handle for one asset. The manager keeps only its address while it waits,
// so it stays where it is until served or destroyed; destroying it first takes it off
// every list it waits on.
class AssetRequest final {
public:
    using Completion = std::function<void(const AssetInfo&, bool success)>;
    using DestroyedCallback = std::function<void(const std::string& key, AssetRequest*)>;

    AssetRequest();
    explicit AssetRequest(Completion completion);
    ~AssetRequest();
    AssetRequest(const AssetRequest&) = delete;
    AssetRequest& operator=(const AssetRequest&) = delete;

    // An empty callback clears it.
    void SetDestroyedCallback(const std::string& key, DestroyedCallback callback);
    void Complete(const AssetInfo& info, bool success) const { m_completion(info, success); }
    // Expires with the request; answers from other threads check it before touching it.
    std::weak_ptr<const bool> GetLivenessToken() const { return m_alive; }

private:
    Completion m_completion;
    std::string m_key;
    DestroyedCallback m_destroyed;
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

// Brings a document's media files onto the local disk, one download per asset however
// many ask, and tells every requester when its file is ready or has failed. Registers the
// document's fonts and fetches the missing font files. Main thread only; the one answer
// that arrives on another thread (the Vimeo detail) waits for ProcessCompletedRequests.
class AssetManager final {
public:
    enum Status : int32_t { kUnknown = -1, kLoading = 0, kAvailable = 1, kFailed = 2 };
    struct AssetState {
        AssetInfo info;
        Status status = kLoading;
        std::list<AssetRequest*> requests;
    };
    using FontRequests = std::unordered_map<std::string, std::unordered_set<AssetRequest*>>;
    using FontUrls = std::unordered_map<Path, std::string, Path::Hash>;
    // Told of every YouTube thumbnail download while the thumbnail proxy is in use; the
    // telemetry event unless replaced.
    using YouTubeThumbnailLogger = std::function<void(const std::string& url, bool success)>;

    AssetManager();
    ~AssetManager();
    AssetManager(const AssetManager&) = delete;
    AssetManager& operator=(const AssetManager&) = delete;

    // Without a download manager nothing is ever downloaded.
    void Init(DownloadManager* downloads, FontRegistry* fonts);
    // Forgets every asset and font request (waiting ones are never called), the path
    // generator and the URL policy.
    void Reset();

    void SetPathGenerator(std::unique_ptr<IAssetPathGenerator> generator);
    IAssetPathGenerator* GetPathGenerator() { return m_pathGenerator.get(); }
    const IAssetPathGenerator* GetPathGenerator() const { return m_pathGenerator.get(); }
    void SetUrlPolicy(const UrlPolicy& policy) { m_policy = policy; }
    void SetStreamingEnabled(bool enabled) { m_streaming = enabled; }
    void SetYouTubeThumbnailLogger(YouTubeThumbnailLogger logger) { m_youTubeLogger = std::move(logger); }

    void ApplyUrlPolicy(std::string& url) const;
    std::string GetAssetUrl(const MediaAssetComponent& asset) const;

    void GetImage(const MediaAssetComponent& asset, AssetRequest& request);
    void GetImage(const std::string& url, const Path& path, AssetRequest& request);
    void GetSwf(const MediaAssetComponent& asset, AssetRequest& request);
    void GetPdfPage(const MediaAssetComponent& asset, int32_t page, AssetRequest& request);
    void GetLocalVideo(const MediaAssetComponent& asset, AssetRequest& request);
    void GetSound(const MediaAssetComponent& asset, const std::string& mimeType, AssetRequest& request);
    void GetVideoThumbnail(const MediaAssetComponent& asset, VideoType type, AssetRequest& request);
    void GetYouTubeThumbnail(const MediaAssetComponent& asset, const Path& path, AssetRequest& request);
    void GetLocalVideoThumbnail(const MediaAssetComponent& asset, const Path& path, AssetRequest& request);
    void GetVimeoThumbnail(const MediaAssetComponent& asset, const Path& path, AssetRequest& request);

    void DownloadAsset(const std::string& key, const std::string& url, const Path& path, AssetType type, AssetRequest& request);
    // Fails this request at once, and with it every request already waiting for the key.
    void FailAssetDownload(const std::string& key, const std::string& url, const Path& path, AssetType type, AssetRequest& request);
    void NotifyAssetUsers(const std::string& key);
    void DownloadComplete(const DownloadItem& item);
    bool FileExists(const Path& path) const;

    // Registers the document's font faces and classes; answers where to fetch each file.
    FontUrls RegisterFonts(const Document& document);
    void DownloadFonts(const FontRequests& requests, const FontUrls& urls);
    void FontDownloadComplete(const DownloadItem& item);

    // Runs, on the calling (main) thread, the answers that arrived on the request thread.
    void ProcessCompletedRequests();

    int32_t GetPendingVisualAssets() const { return m_pendingVisualAssets; }
    // kUnknown for a key not in the table.
    Status GetStatus(const std::string& key) const;

private:
    struct Answers;

    void InstallDestroyedCallback(const std::string& key, AssetRequest& request);
    void InstallFontDestroyedCallback(const std::string& family, AssetRequest& request);
    void OnVimeoAnswer(const std::string& key, const Path& path, AssetRequest& request, const std::string& thumbnailUrl, bool ok);
    void WakeFontRequests(const DownloadItem& item, bool success);

    DownloadManager* m_downloads = nullptr;
    FontRegistry* m_fonts = nullptr;
    std::unique_ptr<IAssetPathGenerator> m_pathGenerator;
    UrlPolicy m_policy;
    bool m_streaming = false;
    std::unordered_map<std::string, AssetState> m_assets;
    FontRequests m_fontRequests;
    // Font downloads started since the last Reset: only their completions lower the count.
    std::unordered_set<std::string> m_fontDownloads;
    int32_t m_pendingVisualAssets = 0;
    YouTubeThumbnailLogger m_youTubeLogger;
    std::shared_ptr<Answers> m_answers;
    // Download completions hold this weakly, so none reaches a manager that is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The renderer's image downloads, served through the asset manager. A completed request is
// released at the end of the next GetImage, never inside its own completion.
class ImageDownloader final : public render::IImageDownloader {
public:
    ImageDownloader() = default;
    ~ImageDownloader() override;

    void GetImage(const std::string& url, const Path& destination, std::function<void(bool)> done) override;
    void RemoveCompletedRequests();
    void SetAssetManager(AssetManager* manager) { m_manager = manager; }
    std::size_t GetRequestCount() const { return m_requests.size(); }

private:
    AssetManager* m_manager = nullptr;
    std::unordered_map<uint64_t, std::unique_ptr<AssetRequest>> m_requests;
    uint64_t m_nextRequest = 0;
    std::deque<uint64_t> m_completed;
};

} // namespace kevra::viewer
