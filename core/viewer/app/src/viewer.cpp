/*
 * Loads one document at a time: it parses the XML, registers fonts and sounds, opens the canvas,
 * then follows downloads and model loading until the document counts as loaded. Update takes
 * input, moves the canvas, collects finished downloads and advances the loading status. Render
 * draws the frame and serves a waiting thumbnail or screenshot. Init has to run before the first
 * open, since it binds cache directory, downloader and renderer services, and each open begins
 * with Close. A free function ties a cache directory to a version number through a manifest file.
 */
#include <kevra/viewer/viewer.h>

#include "json_text.h"

#include <core/kdom/xml/deserialize.h>
#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/renderer_interface.h>
#include <kevra/viewer/assets/asset_path_generator.h>
#include <kevra/viewer/path/z_path.h>
#include <kevra/viewer/scene/document.h>
#include <kevra/viewer/scene/z_object.h>
#include <kevra/viewer/view/text_view.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <sstream>
#include <system_error>

namespace kevra::viewer {

namespace {

// Every doubt counts as outdated: a missing, unreadable or malformed manifest gives false. Only an
// equal version passes, so a cache from a higher version is rejected as well.
bool IsCacheUpToDate(const Path& manifest, int version)
{
    FileSystem& files = FileSystem::Get();
    if (!files.Exists(manifest))
        return false;
    int size = 0;
    std::unique_ptr<unsigned char[]> data = files.LoadFile(manifest, size);
    if (!data) {
        LogError("IsCacheUpToDate: couldn't load manifest file %s", ToString(manifest).c_str());
        return false;
    }
    std::optional<Json::Value> root = detail::ParseJson(std::string(reinterpret_cast<const char*>(data.get()), std::size_t(size)));
    if (!root) {
        LogError("IsCacheUpToDate: failed to parse manifest file");
        return false;
    }
    // A root of another kind has no members to look up, so it is taken as null and reported like a
    // missing version.
    const Json::Value& stored = root->isObject() ? (*root)["version"] : Json::Value::nullSingleton();
    if (stored.isNull()) {
        LogError("IsCacheUpToDate: could not read version from manifest file");
        return false;
    }
    // A stored 5.0 counts as integral and matches 5, while the text "5" does not.
    return stored.isIntegral() && stored.asLargestInt() == version;
}

// The byte count is 64-bit; the event's field is a 32-bit int and must not wrap.
int ClampToInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

// A null result means there are no models to wait for, and UpdateLoadingStatus then passes over
// the stages that depend on them.
render::ModelManager* Models(render::RendererInterface* renderer) { return renderer ? renderer->GetModelManager() : nullptr; }

} // namespace

// Leaves a matching cache alone; otherwise it removes the whole directory and starts again with
// just a manifest. It must therefore run before anything is stored there that has to be kept.
void ValidatedVersionedCacheDir(const Path& cacheDirectory, int version)
{
    LogInfo("Validating cache %s (version %s)", ToString(cacheDirectory).c_str(), std::to_string(version).c_str());
    const Path manifest = Join(cacheDirectory, "cache_manifest.json");
    if (IsCacheUpToDate(manifest, version))
        return;
    FileSystem& files = FileSystem::Get();
    if (files.Exists(cacheDirectory)) {
        LogInfo("Cache directory is outdated, deleting it");
        std::error_code error;
        std::filesystem::remove_all(files.BuildOSPath(cacheDirectory), error);
    }
    Json::Value root(Json::objectValue);
    root["version"] = version;
    const std::string text = detail::StyledJson(root);
    LogInfo("Creating cache manifest file %s", ToString(manifest).c_str());
    files.CreateDirectoryPath(cacheDirectory);
    // The count is compared with the full length, so a partly written manifest is logged as an
    // error too.
    if (files.WriteFile(manifest, text.data(), static_cast<int>(text.size())) < static_cast<int>(text.size()))
        LogError("WriteCacheManifest: couldn't write the manifest file %s", ToString(manifest).c_str());
}

// Without a download manager from the caller a default one is made, because later methods use
// m_downloads without a null check.
Viewer::Viewer(std::unique_ptr<DownloadManager> downloads, NavigationEditions editions)
    : m_downloads(downloads ? std::move(downloads) : std::make_unique<DownloadManager>()), m_canvas(std::move(editions))
{
}

Viewer::~Viewer()
{
    Close();
    if (render::RendererInterface* renderer = render::RendererInterface::Get()) {
        // Close leaves the renderer pointing at the new m_images, which dies with this object, so
        // the pointer is taken back. The mipmap service below is a member too and needs the same.
        renderer->SetImageDownloader(nullptr);
        if (m_mipmapsInUse)
            renderer->UseExternalMipmaps(nullptr);
    }
}

void Viewer::Init(const InitParams& params, const ViewerConfig& config, const Path& cacheDirectory)
{
    m_config = config;
    m_canvas.Init(cacheDirectory);
    m_followEnabled = false;
    render::RendererInterface* renderer = render::RendererInterface::Get();
    // A null downloader turns downloads off for the asset manager. The download manager itself
    // stays, since its statistics and completed work are still asked for.
    m_assets.Init(m_config.disable_download ? nullptr : m_downloads.get(), renderer ? renderer->GetFontRegistry() : nullptr);
    m_downloads->Init(!params.download_to_temp_disabled);
    if (renderer)
        renderer->SetImageDownloader(m_images.get());
    if (m_config.use_mipmap_service) {
        LogInfo("Using mipmap service on: %s", m_config.mipmap_service_url.c_str());
        m_mipmaps.Init(*m_downloads, m_config.mipmap_service_url);
        if (renderer)
            renderer->UseExternalMipmaps(&m_mipmaps);
        m_mipmapsInUse = true;
    }
}

// The earlier document is closed before the new XML is parsed, so a failed open leaves the viewer
// empty instead of keeping the old document.
unsigned Viewer::OpenFromMemory(const std::string& xml, const std::string& oid, LogoType logo, const FollowParams&,
    UserActivityTracker& tracker, std::unique_ptr<IAssetPathGenerator> generator)
{
    Close();
    m_assets.Reset();
    // Generator, URL policy and streaming must be in place before fonts, sounds and media ask for
    // assets further down.
    m_assets.SetPathGenerator(std::move(generator));
    m_assets.SetUrlPolicy(m_config.GetUrlPolicy());
    m_assets.SetStreamingEnabled(m_config.enable_streaming);
    // Close has just replaced m_images with a downloader bound to nothing; this connects it to the
    // assets of the new document.
    m_images->SetAssetManager(&m_assets);

    LoadTimeRangeLogger kdomTimer("document_load_kdom");
    LoadTimeRangeLogger loadTimer("document_load");
    kdomTimer.Start();
    tinykdom2::Kevra model;
    tinykdom2::xml::DeserializeResult result = tinykdom2::xml::Deserialize(xml, model);
    // Tested before the general failure so that an unknown name keeps its own result code.
    if (result.IsUnknown()) {
        LogWarn("Kevra open failed: unknown element found: %s", result.Message().c_str());
        return 3;
    }
    if (result.IsFailed()) {
        LogError("Kevra open failed: XML could not be loaded by KDOM: %s", result.Message().c_str());
        return 2;
    }
    kdomTimer.Complete();
    loadTimer.Start();

    m_document = std::make_unique<Document>(std::move(model));
    AssetManager::FontUrls fonts = m_assets.RegisterFonts(*m_document);
    m_sounds.RegisterSounds(m_document->GetSounds(), m_assets);
    m_canvas.Open(oid, *m_document, tracker, m_config, logo, &m_sounds, &m_assets);
    loadTimer.Complete();
    // The font requests sit in the text views, which exist only once the canvas is open.
    // FinishLoading comes last so that its counts include the downloads started here.
    DownloadFonts(fonts);
    FinishLoading();
    return 0;
}

// Turns the views round into a map from font family to the requests waiting for it: two text views
// that use one family give a single entry with two requests. The map holds the addresses of the
// views' own requests, not copies.
void Viewer::DownloadFonts(const AssetManager::FontUrls& fonts)
{
    AssetManager::FontRequests families;
    for (const std::unique_ptr<EntityView>& view : m_canvas.GetSceneView().GetViews()) {
        if (view->GetZObject().GetObjectType() != ObjectType::Text)
            continue;
        auto* text = dynamic_cast<TextView*>(view.get());
        if (!text)
            continue;
        for (const std::string& family : text->GetFontFamilies())
            families[family].insert(&text->GetFontRequest());
    }
    m_assets.DownloadFonts(families, fonts);
}

void Viewer::SetStatus(LoadingStatus status, const char* message)
{
    m_loadingStatus.Set(status);
    LogInfo("%s", message);
}

void Viewer::FinishLoading()
{
    const DownloadStats stats = m_downloads->GetStats();
    // With nothing to download, stage 1 is skipped and the download timer is not started.
    if (stats.started < 1) {
        m_loadingStatus.Set(2);
        m_totalDownloads.Set(1);
        m_completedDownloads.Set(1);
        LogInfo("Loading status: loading assets");
        return;
    }
    m_loadingStatus.Set(1);
    m_totalDownloads.Set(stats.started);
    m_completedDownloads.Set(stats.completed);
    m_downloadTimer.Start();
    LogInfo("Loading status: downloading assets (%s assets)", std::to_string(m_totalDownloads.Get()).c_str());
}

// The stages are tested one after another, not as alternatives, so a single call can go from 1 to
// 4 when nothing is pending. No stage is skipped backwards: each test looks for the exact status
// the one before it sets.
void Viewer::UpdateLoadingStatus()
{
    if (m_loadingStatus.Get() == 1) {
        const DownloadStats stats = m_downloads->GetStats();
        // Progress is published before the counts are compared, so listeners get the final numbers
        // ahead of the change of status.
        UpdateDownloadProgress(stats.completed, stats.started);
        if (stats.completed == stats.started) {
            m_loadingStatus.Set(2);
            m_downloadTimer.Complete();
            LogInfo("Loading status: loading assets");
            // A total of 3000000000 bytes is sent as 2147483647.
            SendDownloadStats(ClampToInt(stats.bytes), m_downloadTimer.GetElapsedTime());
        }
    }
    render::ModelManager* models = Models(render::RendererInterface::Get());
    if (m_loadingStatus.Get() == 2 && (!models || models->GetNumLoadingModels() == 0)) {
        m_loadingStatus.Set(3);
        LogInfo("Loading status: processing assets");
    }
    if (m_loadingStatus.Get() == 3 && (!models || models->GetNumProcessingModels() == 0)) {
        m_loadingStatus.Set(4);
        LogInfo("Loading status: loaded");
    }
}

void Viewer::UpdateDownloadProgress(int completed, int total)
{
    m_totalDownloads.Set(total);
    m_completedDownloads.Set(completed);
}

void Viewer::Update(const std::vector<platform::Event>& events, double time)
{
    m_currentTime = time;
    // A screenshot asked for before any frame counts its time from this one.
    if (!m_hadFrame && m_screenshot.pending && m_screenshot.timeout >= 0)
        m_screenshot.deadline = time + m_screenshot.timeout;
    m_hadFrame = true;
    // Time and the frame flag are recorded above this return, so a screenshot's time limit still
    // runs out when there is no navigator.
    if (!m_canvas.GetNavigator())
        return;
    if (m_followGuide)
        m_followGuide->Update(events, time);
    // Input goes in before the canvas is updated, so it can take effect in the same frame.
    ProcessInputEvents(events);
    m_canvas.Update(m_currentTime);
    LoadingSpinner::UpdateAll(m_currentTime);
    // Finished downloads are taken in before the status is worked out at the end, so that the
    // counts include them.
    m_downloads->ProcessCompletedDownloads();
    // Answers of the asset manager's own requests (Vimeo details) are taken on this thread.
    m_assets.ProcessCompletedRequests();
    if (m_mipmapsInUse)
        m_mipmaps.Update();
    UpdateLoadingStatus();
}

void Viewer::ProcessInputEvents(const std::vector<platform::Event>& events)
{
    for (const platform::Event& event : events)
        m_canvas.OnEvent(event);
}

bool Viewer::Render(render::RendererInterface* renderer)
{
    // The thumbnail is drawn into the same framebuffer as the frame, so it goes first; the draw
    // that follows clears it away again.
    if (m_thumbnail.pending)
        RenderThumbnail(renderer);
    if (m_screenshot.pending)
        return RenderWithScreenshot(renderer);
    return m_canvas.Draw(renderer, false);
}

void Viewer::RenderThumbnail(render::RendererInterface* renderer)
{
    NavigationSystemBase* navigator = m_canvas.GetNavigator();
    // The request stays pending and is tried again at the next Render. During a transition the
    // scene state is changing, and DrawThumbnail has to save that state and put it back.
    if (!navigator || navigator->GetTransitionActiveSignal().Get())
        return;
    renderer->ClearFramebuffer();
    const bool drawn = m_canvas.DrawThumbnail(renderer, m_thumbnail.position, m_thumbnail.width, m_thumbnail.height);
    // With a null buffer the picture is drawn but not copied, and the callback still receives
    // true.
    if (drawn && m_thumbnail.buffer) {
        render::Viewport area;
        area.width = m_thumbnail.width;
        area.height = m_thumbnail.height;
        renderer->CaptureRenderToClientBuffer(area, m_thumbnail.buffer);
    }
    // The request ends before its callback, which may ask for the next one.
    std::function<void(bool)> done = std::move(m_thumbnail.done);
    m_thumbnail.pending = false;
    m_thumbnail.done = nullptr;
    if (done)
        done(drawn);
}

// A complete frame is captured and answered with true, even if the deadline has passed. An
// incomplete one leaves the request waiting until the deadline, when the answer is false.
bool Viewer::RenderWithScreenshot(render::RendererInterface* renderer)
{
    const bool complete = m_canvas.Draw(renderer, true);
    std::function<void(bool)> done;
    bool success = false;
    if (complete) {
        const std::pair<int, int> size = m_canvas.GetDrawableSize();
        render::Viewport area;
        area.width = size.first;
        area.height = size.second;
        renderer->CaptureRenderToFile(area, m_screenshot.file);
        done = std::move(m_screenshot.done);
        m_screenshot.pending = false;
        success = true;
    } else if (m_screenshot.timeout >= 0 && m_hadFrame && m_screenshot.deadline < m_currentTime) {
        done = std::move(m_screenshot.done);
        m_screenshot.pending = false;
    }
    // The callback was moved into a local and the request ended before this point, so the callback
    // can ask for another screenshot without being refused.
    if (!m_screenshot.pending) {
        m_screenshot.done = nullptr;
        if (done)
            done(success);
    }
    return complete;
}

bool Viewer::TakeScreenshot(const Path& file, std::function<void(bool)> done, double timeoutMs)
{
    if (m_screenshot.pending)
        return false;
    m_screenshot.file = file;
    m_screenshot.done = std::move(done);
    // Update counts in seconds, so 1500 becomes 1.5. Any negative value is stored as -1, meaning
    // no limit.
    m_screenshot.timeout = timeoutMs >= 0 ? timeoutMs / 1000.0 : -1;
    // Before the first Update there is no current time to count from, so the deadline is left at
    // -1 and Update fills it in.
    m_screenshot.deadline = m_screenshot.timeout >= 0 && m_hadFrame ? m_currentTime + m_screenshot.timeout : -1;
    m_screenshot.pending = true;
    return true;
}

void Viewer::GenerateThumbnail(const PathPosition& position, unsigned char* buffer, int width, int height, std::function<void(bool)> done)
{
    m_thumbnail.buffer = buffer;
    m_thumbnail.width = width;
    m_thumbnail.height = height;
    // The path belongs to the open document, so positions are checked against it at the time of
    // the request.
    if (!CheckPathPosition(m_canvas.GetPath(), position)) {
        std::ostringstream text;
        text << position;
        LogError("Viewer::GenerateThumbnailToClientBuffer: path position %s is invalid", text.str().c_str());
        // A caller waits for its answer: a position off the path is a failed thumbnail.
        if (done)
            done(false);
        return;
    }
    // One thumbnail can wait at a time and the newer wins. The older callback receives false, so
    // its caller is not left waiting.
    if (m_thumbnail.pending && m_thumbnail.done) {
        std::function<void(bool)> older = std::move(m_thumbnail.done);
        m_thumbnail.done = nullptr;
        older(false);
    }
    m_thumbnail.position = position;
    m_thumbnail.done = std::move(done);
    m_thumbnail.pending = true;
}

void Viewer::Close()
{
    // The canvas holds a pointer to the document and goes first; after it the document can be
    // destroyed.
    m_canvas.Clear();
    m_document.reset();
    m_loadingStatus.Set(0);
    // A fresh downloader bound to no asset manager: queued image requests are dropped.
    auto fresh = std::make_unique<ImageDownloader>();
    // The renderer gets the new downloader before the assignment below destroys the old one, so it
    // is not left with a dangling pointer in between.
    if (render::RendererInterface* renderer = render::RendererInterface::Get())
        renderer->SetImageDownloader(fresh.get());
    m_images = std::move(fresh);
    // Sounds were registered with the asset manager, so they are released before it is reset.
    m_sounds.Reset();
    m_assets.Reset();
}

void Viewer::Pause()
{
    m_sounds.Pause();
    if (m_followGuide)
        m_followGuide->Pause();
}

void Viewer::Resume()
{
    m_sounds.Resume();
    if (m_followGuide)
        m_followGuide->Resume();
}

// Without a navigator the value is left as the caller passed it.
void Viewer::SaveState(Json::Value& value) const
{
    if (m_canvas.GetNavigator())
        m_canvas.SaveState(value);
}

// Goes further than Close, which every open also calls: the download timer and the follow guide
// are dropped only here.
void Viewer::Shutdown()
{
    Close();
    m_downloadTimer.Reset();
    m_followGuide.reset();
}

bool Viewer::HasVoiceover() const { return m_document && !m_document->GetVoiceoverSounds().empty(); }

bool Viewer::HasVoiceoverOnStep(int step) const { return m_document && m_document->GetVoiceOverSoundOnStep(step) != nullptr; }

bool Viewer::HasBackgroundSound() const { return m_document && m_document->GetBackgroundSound() != nullptr; }

} // namespace kevra::viewer
