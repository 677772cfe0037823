#pragma once

#include <kevra/engine/download_manager.h>
#include <kevra/engine/event.h>
#include <kevra/foundation/path.h>
#include <kevra/foundation/signal.h>
#include <kevra/viewer/assets/asset_manager.h>
#include <kevra/viewer/canvas_window.h>
#include <kevra/viewer/common/mipmap_service_client.h>
#include <kevra/viewer/playback/sound_manager.h>
#include <kevra/viewer/playback/telemetry.h>
#include <kevra/viewer/viewer_config.h>

#include <json/value.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kevra::render {
class RendererInterface;
}

namespace kevra::viewer {

class Document;
class IAssetPathGenerator;

// 0 none or closed, 1 downloading, 2 loading, 3 processing, 4 loaded.
using LoadingStatus = int;

// What is followed of a remote presenter; nothing in this build.
struct FollowParams {};

// The hook for following a remote presenter; no implementation exists, so the viewer's
// pointer to one stays empty.
class FollowGuide {
public:
    virtual ~FollowGuide() = default;
    virtual void Update(const std::vector<platform::Event>& events, double time) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
};

// The cache directory's layout version lives in its "cache_manifest.json"; a directory of
// another version is deleted and a manifest of this one written.
void ValidatedVersionedCacheDir(const Path& cacheDirectory, int version);

// One document's open-load-show sequence: parse, build the canvas window, fetch media and
// fonts, move the loading status on until everything is ready; also screenshots and
// thumbnails of path positions.
class Viewer {
public:
    struct InitParams {
        bool follow_enabled = false;
        bool download_to_temp_disabled = false;
    };

    // A download manager of the caller's (for tests); the default fetches over HTTP.
    explicit Viewer(std::unique_ptr<DownloadManager> downloads = nullptr, NavigationEditions editions = NavigationEditions::Default());
    virtual ~Viewer();
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    void Init(const InitParams& params, const ViewerConfig& config, const Path& cacheDirectory);
    unsigned OpenFromMemory(const std::string& xml, const std::string& oid, LogoType logo, const FollowParams& follow,
        UserActivityTracker& tracker, std::unique_ptr<IAssetPathGenerator> generator);
    void Close();
    bool HasUnknownElements() const { return false; }

    void Update(const std::vector<platform::Event>& events, double time);
    void ProcessInputEvents(const std::vector<platform::Event>& events);
    void UpdateDownloadProgress(int completed, int total);
    bool Render(render::RendererInterface* renderer);
    void OnEndFrame(render::RendererInterface*) {}
    void OnWindowResized(platform::RenderWindow* window) { m_canvas.OnResize(window); }
    void Pause();
    void Resume();
    void SaveState(Json::Value& value) const;
    void LoadState(const Json::Value& value) { m_canvas.RestoreState(value); }
    void Shutdown();

    FollowGuide* GetFollowGuide() { return m_followGuide.get(); }
    Signal<int>& GetLoadingStatusSignal() { return m_loadingStatus; }
    Signal<int>& GetTotalDownloadCountSignal() { return m_totalDownloads; }
    Signal<int>& GetCompletedDownloadCountSignal() { return m_completedDownloads; }
    LoadingStatus GetLoadingStatus() const { return m_loadingStatus.Get(); }
    void SetVolume(float volume) { m_sounds.SetMasterVolume(volume); }
    float GetVolume() const { return m_sounds.GetMasterVolume(); }
    bool HasVoiceover() const;
    bool HasVoiceoverOnStep(int step) const;
    bool HasBackgroundSound() const;

    bool TakeScreenshot(const Path& file, std::function<void(bool)> done, double timeoutMs);
    virtual void GenerateThumbnail(const PathPosition& position, unsigned char* buffer, int width, int height, std::function<void(bool)> done);

    CanvasWindow& GetCanvasWindow() { return m_canvas; }
    const CanvasWindow& GetCanvasWindow() const { return m_canvas; }
    DownloadManager& GetDownloadManager() { return *m_downloads; }
    AssetManager& GetAssetManager() { return m_assets; }
    const Document* GetDocument() const { return m_document.get(); }

private:
    void DownloadFonts(const AssetManager::FontUrls& fonts);
    void FinishLoading();
    void UpdateLoadingStatus();
    void RenderThumbnail(render::RendererInterface* renderer);
    bool RenderWithScreenshot(render::RendererInterface* renderer);
    void SetStatus(LoadingStatus status, const char* message);

    ViewerConfig m_config;
    std::unique_ptr<DownloadManager> m_downloads;
    AssetManager m_assets;
    SoundManager m_sounds;
    std::unique_ptr<ImageDownloader> m_images = std::make_unique<ImageDownloader>();
    common_viewer::MipmapServiceClient m_mipmaps;
    std::unique_ptr<Document> m_document;
    CanvasWindow m_canvas;
    Signal<int> m_loadingStatus { 0 };
    std::unique_ptr<FollowGuide> m_followGuide;
    bool m_followEnabled = false;
    double m_currentTime = 0;
    bool m_hadFrame = false;
    Signal<int> m_completedDownloads { -1 };
    Signal<int> m_totalDownloads { -1 };

    struct ScreenshotRequest {
        Path file { DEFAULT, "" };
        std::function<void(bool)> done;
        double timeout = -1; // seconds; negative waits for as long as it takes
        double deadline = -1; // from the first frame's time once a frame has come
        bool pending = false;
    } m_screenshot;
    struct ThumbnailRequest {
        unsigned char* buffer = nullptr;
        int width = 0;
        int height = 0;
        PathPosition position;
        std::function<void(bool)> done;
        bool pending = false;
    } m_thumbnail;
    LoadTimeRangeLogger m_downloadTimer { "assets_download" };
    bool m_mipmapsInUse = false;
};

} // namespace kevra::viewer
