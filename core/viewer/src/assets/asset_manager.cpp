/*
 * Finds or fetches the files a document needs and tells each waiting AssetRequest how it went. The
 * Get methods work out a key, a URL and a path and pass them to DownloadAsset, which keeps one
 * entry per key, so later requests for a key share its download and its outcome. An entry settles
 * at once or in DownloadComplete, and NotifyAssetUsers then empties its waiting list. Vimeo
 * thumbnails first need an answer from the request thread, which ProcessCompletedRequests picks up
 * on the main thread. Fonts run beside this, with requests kept by family and woken again for each
 * file that arrives.
 */
#include <kevra/viewer/assets/asset_manager.h>

#include <kevra/engine/download_manager.h>
#include <kevra/engine/http_service.h>
#include <kevra/foundation/file_system.h>
#include <kevra/foundation/json_request.h>
#include <kevra/foundation/log.h>
#include <kevra/text/font_registry.h>
#include <kevra/viewer/assets/url_helpers.h>
#include <kevra/viewer/playback/telemetry.h>
#include <kevra/viewer/scene/components.h>
#include <kevra/viewer/scene/document.h>

#include <json/value.h>

#include <mutex>

namespace kevra::viewer {

namespace {

// Decides what counts in m_pendingVisualAssets. DownloadAsset and DownloadComplete must both ask
// this same question, or the count would drift.
bool IsVisual(AssetType type) { return type != ASSET_VIDEO && type != ASSET_SOUND; }
bool IsStreamable(AssetType type) { return type == ASSET_VIDEO || type == ASSET_SOUND; }

AssetType ThumbnailType(VideoType type)
{
    switch (type) {
    case VideoType::YouTube:
        return ASSET_YOUTUBE_THUMBNAIL;
    case VideoType::Local:
        return ASSET_VIDEO_THUMBNAIL;
    case VideoType::Vimeo:
        return ASSET_VIMEO_THUMBNAIL;
    // Other video types get a plain image type; GetVideoThumbnail uses it only to report their
    // failure.
    default:
        return ASSET_IMAGE;
    }
}

AssetInfo MakeInfo(const std::string& key, const Path& path, const std::string& url, AssetType type)
{
    AssetInfo info;
    info.id = key;
    info.localPath = path;
    info.url = url;
    info.type = type;
    return info;
}

} // namespace

// The do-nothing completion lets Complete be called without testing for an empty function, which
// would throw.
AssetRequest::AssetRequest() : m_completion([](const AssetInfo&, bool) {}) {}

AssetRequest::AssetRequest(Completion completion) : m_completion(std::move(completion))
{
    if (!m_completion)
        m_completion = [](const AssetInfo&, bool) {};
}

// A request can be destroyed while it still waits, so it takes itself off the waiting list through
// this callback. Once it has been completed the manager replaces the callback with an empty one,
// and nothing happens here.
AssetRequest::~AssetRequest()
{
    if (m_destroyed && !m_key.empty())
        m_destroyed(m_key, this);
}

// Holds one key and one callback at a time: a later call replaces both.
void AssetRequest::SetDestroyedCallback(const std::string& key, DestroyedCallback callback)
{
    m_key = key;
    m_destroyed = std::move(callback);
}

// Vimeo answers arrive on the request thread and wait here for the main thread.
struct AssetManager::Answers {
    std::mutex lock;
    std::vector<std::function<void()>> ready;
};

AssetManager::AssetManager() : m_youTubeLogger(&SendYouTubeThumbnailDownloadLog), m_answers(std::make_shared<Answers>()) {}

AssetManager::~AssetManager()
{
    // Requests that outlive the manager must not call back into it.
    m_alive.reset();
}

// Ends in Reset, which drops the path generator and the URL policy, so both have to be set after
// Init and not before it.
void AssetManager::Init(DownloadManager* downloads, FontRegistry* fonts)
{
    m_downloads = downloads;
    m_fonts = fonts;
    Reset();
}

// Requests still waiting are forgotten without being completed. Their destroyed callbacks stay
// installed, but find no entry to clean up.
void AssetManager::Reset()
{
    m_assets.clear();
    m_fontRequests.clear();
    m_fontDownloads.clear();
    m_pathGenerator.reset();
    m_policy = UrlPolicy();
    // Completions of downloads started before now find no asset and lower nothing, so a
    // count left above zero would never come down again.
    m_pendingVisualAssets = 0;
}

void AssetManager::SetPathGenerator(std::unique_ptr<IAssetPathGenerator> generator) { m_pathGenerator = std::move(generator); }

void AssetManager::ApplyUrlPolicy(std::string& url) const { url = viewer::ApplyUrlPolicy(m_policy, url); }

// An empty URL stays empty and never meets the policy, so callers can test the result to see
// whether there is anything to fetch.
std::string AssetManager::GetAssetUrl(const MediaAssetComponent& asset) const
{
    if (asset.GetOnlineAssetUrl().empty())
        return {};
    std::string url = asset.GetOnlineAssetUrl();
    ApplyUrlPolicy(url);
    return url;
}

// The key must be the one the Get method used: the URL after the policy for most assets, the
// online id for sounds and Vimeo thumbnails.
AssetManager::Status AssetManager::GetStatus(const std::string& key) const
{
    auto found = m_assets.find(key);
    return found == m_assets.end() ? kUnknown : found->second.status;
}

bool AssetManager::FileExists(const Path& path) const { return !path.IsEmpty() && FileSystem::Get().Exists(path); }

void AssetManager::GetImage(const MediaAssetComponent& asset, AssetRequest& request)
{
    std::string url = GetAssetUrl(asset);
    Path path = m_pathGenerator ? m_pathGenerator->GetImagePath(asset) : Path(DEFAULT);
    // An image without a URL fails straight away, without a look at the disk and without an entry
    // being made for it.
    if (url.empty())
        FailAssetDownload(url, url, path, ASSET_IMAGE, request);
    else
        DownloadAsset(url, url, path, ASSET_IMAGE, request);
}

void AssetManager::GetImage(const std::string& url, const Path& path, AssetRequest& request)
{
    if (url.empty())
        FailAssetDownload(url, url, path, ASSET_IMAGE, request);
    else
        DownloadAsset(url, url, path, ASSET_IMAGE, request);
}

void AssetManager::GetSwf(const MediaAssetComponent& asset, AssetRequest& request)
{
    std::string url = GetAssetUrl(asset);
    DownloadAsset(url, url, m_pathGenerator ? m_pathGenerator->GetSwfPath(asset) : Path(DEFAULT), ASSET_SWF, request);
}

void AssetManager::GetPdfPage(const MediaAssetComponent& asset, int32_t page, AssetRequest& request)
{
    // Each page is an asset of its own: the page number goes into the URL, and the URL is the key.
    // The policy is applied after the conversion, to the address that is really fetched.
    std::string url = UrlHelpers::PdfUrlToSwfUrl(asset.GetOnlineAssetUrl(), page);
    ApplyUrlPolicy(url);
    DownloadAsset(url, url, m_pathGenerator ? m_pathGenerator->GetPdfPath(asset, page) : Path(DEFAULT), ASSET_SWF, request);
}

void AssetManager::GetLocalVideo(const MediaAssetComponent& asset, AssetRequest& request)
{
    std::string url = GetAssetUrl(asset);
    DownloadAsset(url, url, m_pathGenerator ? m_pathGenerator->GetLocalVideoPath(asset) : Path(DEFAULT), ASSET_VIDEO, request);
}

void AssetManager::GetSound(const MediaAssetComponent& asset, const std::string& mimeType, AssetRequest& request)
{
    std::string url = GetAssetUrl(asset);
    // The id is the key here, so sounds with the same id share one entry, with the URL and path of
    // whichever was asked for first.
    const std::string& key = asset.GetOnlineAssetId();
    Path path = m_pathGenerator ? m_pathGenerator->GetSoundPath(asset, mimeType) : Path(DEFAULT);
    // A sound without URL or id has nothing to fetch; its requester still hears so.
    if (url.empty() || key.empty())
        FailAssetDownload(key, url, path, ASSET_SOUND, request);
    else
        DownloadAsset(key, url, path, ASSET_SOUND, request);
}

void AssetManager::GetVideoThumbnail(const MediaAssetComponent& asset, VideoType type, AssetRequest& request)
{
    AssetType kind = ThumbnailType(type);
    Path path = m_pathGenerator ? m_pathGenerator->GetVideoThumbnailPath(asset, type) : Path(DEFAULT);
    // Without a file name there is nowhere to store the picture, so the request fails before any
    // service is asked.
    if (path.ExtractFileName().empty()) {
        FailAssetDownload(asset.GetOnlineAssetId(), asset.GetOnlineAssetUrl(), path, kind, request);
        return;
    }
    switch (type) {
    case VideoType::YouTube:
        GetYouTubeThumbnail(asset, path, request);
        break;
    case VideoType::Local:
        GetLocalVideoThumbnail(asset, path, request);
        break;
    case VideoType::Vimeo:
        GetVimeoThumbnail(asset, path, request);
        break;
    default:
        FailAssetDownload(asset.GetOnlineAssetId(), asset.GetOnlineAssetUrl(), path, kind, request);
        break;
    }
}

void AssetManager::GetYouTubeThumbnail(const MediaAssetComponent& asset, const Path& path, AssetRequest& request)
{
    // This address is built from the video's id, whereas the thumbnail of a local video is derived
    // from the URL of the video file.
    std::string url = UrlHelpers::GetYouTubeThumbnailUrl(asset.GetOnlineAssetId());
    ApplyUrlPolicy(url);
    DownloadAsset(url, url, path, ASSET_YOUTUBE_THUMBNAIL, request);
}

void AssetManager::GetLocalVideoThumbnail(const MediaAssetComponent& asset, const Path& path, AssetRequest& request)
{
    std::string url = UrlHelpers::GetVideoThumbnailUrl(asset.GetOnlineAssetUrl());
    ApplyUrlPolicy(url);
    DownloadAsset(url, url, path, ASSET_VIDEO_THUMBNAIL, request);
}

void AssetManager::GetVimeoThumbnail(const MediaAssetComponent& asset, const Path& path, AssetRequest& request)
{
    const std::string key = asset.GetOnlineAssetId();
    // The thumbnail's address is unknown until Vimeo has answered, so the disk is checked first.
    // With the file present the empty URL does no harm, since DownloadAsset settles a new entry on
    // the file before it looks at the URL.
    if (FileExists(path)) {
        DownloadAsset(key, "", path, ASSET_VIMEO_THUMBNAIL, request);
        return;
    }
    std::string detailUrl = UrlHelpers::GetVimeoDetailJsonUrl(key);
    std::shared_ptr<HTTPService> http = Services().Get<HTTPService>();
    if (!m_downloads || !http || !UrlHelpers::IsFetchable(detailUrl)) {
        FailAssetDownload(key, key, path, ASSET_VIMEO_THUMBNAIL, request);
        return;
    }
    // The answer may come after the manager or the request is gone, so both are watched weakly. No
    // entry exists for the key yet, so two requests for one id both ask for the details; the later
    // answer then joins the entry made by the first.
    std::weak_ptr<Answers> answers = m_answers;
    std::weak_ptr<const bool> requestAlive = request.GetLivenessToken();
    AssetRequest* target = &request;
    http->Request(JSONRequest(detailUrl, HTTPRequest::GET, [=, this](Json::Value value, bool ok) {
        // Request thread: read the answer here, touch the manager only on the main thread.
        std::string thumbnail;
        // Three outcomes are told apart: [{"thumbnail_large": "u"}] yields u, an empty array
        // counts as an answer without a thumbnail, and anything that is not an array counts as a
        // failed request.
        bool isArray = ok && value.isArray();
        if (isArray && !value.empty() && value[0].isObject() && value[0].isMember("thumbnail_large") && value[0]["thumbnail_large"].isString())
            thumbnail = value[0]["thumbnail_large"].asString();
        // The manager holds the queue, so a failed lock means the manager is gone and the answer
        // is dropped.
        std::shared_ptr<Answers> queue = answers.lock();
        if (!queue)
            return;
        std::lock_guard guard(queue->lock);
        // Whether the request still lives is tested when this runs on the main thread, not when it
        // is queued, because it can be destroyed in between.
        queue->ready.push_back([=, this] {
            if (!requestAlive.expired())
                OnVimeoAnswer(key, path, *target, thumbnail, isArray);
        });
    }));
}

void AssetManager::OnVimeoAnswer(const std::string& key, const Path& path, AssetRequest& request, const std::string& thumbnailUrl, bool ok)
{
    if (!ok) {
        LogWarn("Vimeo detail json request failed");
        FailAssetDownload(key, key, path, ASSET_VIMEO_THUMBNAIL, request);
    } else if (thumbnailUrl.empty()) {
        // An answer without the thumbnail would leave its requester waiting for ever.
        LogWarn("Vimeo detail json has no thumbnail: %s", key);
        FailAssetDownload(key, key, path, ASSET_VIMEO_THUMBNAIL, request);
    } else {
        DownloadAsset(key, thumbnailUrl, path, ASSET_VIMEO_THUMBNAIL, request);
    }
}

// Has to be called again and again on the main thread, or Vimeo thumbnails never get past their
// first step.
void AssetManager::ProcessCompletedRequests()
{
    std::vector<std::function<void()>> ready;
    {
        // The answers are taken out under the lock and run after it is released, because they
        // start downloads and run completions that may take long or lead to new requests. Answers
        // that arrive meanwhile wait for the next call.
        std::lock_guard guard(m_answers->lock);
        ready.swap(m_answers->ready);
    }
    for (auto& answer : ready)
        answer();
}

void AssetManager::InstallDestroyedCallback(const std::string& key, AssetRequest& request)
{
    // Requests may outlive the manager, so the callback checks the weak token before it touches
    // any member.
    std::weak_ptr<bool> alive = m_alive;
    request.SetDestroyedCallback(key, [this, alive](const std::string& assetKey, AssetRequest* gone) {
        if (alive.expired())
            return;
        auto found = m_assets.find(assetKey);
        if (found != m_assets.end())
            found->second.requests.remove(gone);
    });
}

// Joins the entry of a known key or makes a new one and settles it where it can. For a known key
// the URL, path and type passed in are ignored in favour of those of the first request. The
// completion may run before this returns, so the caller must be ready for it beforehand.
void AssetManager::DownloadAsset(const std::string& key, const std::string& url, const Path& path, AssetType type, AssetRequest& request)
{
    auto found = m_assets.find(key);
    if (found != m_assets.end()) {
        found->second.requests.push_back(&request);
        InstallDestroyedCallback(key, request);
        // A settled asset answers at once with its stored outcome. That holds for failures too: a
        // failed key is not tried again until Reset clears the entries.
        if (found->second.status != kLoading)
            NotifyAssetUsers(key);
        return;
    }
    AssetState& state = m_assets[key];
    state.info = MakeInfo(key, path, url, type);
    state.requests.push_back(&request);
    InstallDestroyedCallback(key, request);

    // The order matters: a file on disk wins over streaming and needs no URL, and streaming is
    // settled before the checks that guard a download. A streamed asset is reported as available
    // although no file was written, with the streaming flag set so that its user can tell.
    if (FileExists(path)) {
        state.status = kAvailable;
    } else if (m_streaming && IsStreamable(type)) {
        state.info.streaming = true;
        state.status = kAvailable;
    } else if (url.empty()) {
        LogError("AssetManager::DownloadAsset: empty asset URL for asset %s", path.ToPlatformString());
        state.status = kFailed;
    } else if (!m_downloads) {
        state.status = kFailed;
    } else if (!UrlHelpers::IsFetchable(url)) {
        // Document text names the URL: only web addresses are fetched, never local files.
        LogError("AssetManager::DownloadAsset: refusing asset url %s", url);
        state.status = kFailed;
    } else {
        // The count goes up before the download is handed over, so that a completion, however
        // early, finds it already raised.
        if (IsVisual(type))
            ++m_pendingVisualAssets;
        DownloadItem item;
        item.id = key;
        item.url = url;
        item.path = path;
        std::weak_ptr<bool> alive = m_alive;
        item.callback = [this, alive](const DownloadItem& done) {
            if (!alive.expired())
                DownloadComplete(done);
        };
        m_downloads->DownloadFile(item);
        return;
    }
    NotifyAssetUsers(key);
}

// Reports a failure without starting anything. For an unknown key no entry is made, so a later
// request for it starts afresh; a known entry is marked as failed, and those waiting on it are
// told as well.
void AssetManager::FailAssetDownload(const std::string& key, const std::string& url, const Path& path, AssetType type, AssetRequest& request)
{
    auto found = m_assets.find(key);
    bool known = found != m_assets.end();
    if (known)
        found->second.status = kFailed;
    else
        LogError("AssetManager::FailAssetDownload: couldn't find asset '%s'", key);
    request.Complete(MakeInfo(key, path, url, type), false);
    request.SetDestroyedCallback(key, {});
    // Whoever already waits for the key is told now, not at some later request.
    if (known)
        NotifyAssetUsers(key);
}

void AssetManager::NotifyAssetUsers(const std::string& key)
{
    auto found = m_assets.find(key);
    if (found == m_assets.end()) {
        LogError("AssetManager::NotifyAssetUsers: couldn't find asset '%s'", key);
        return;
    }
    // Read once, so everyone waiting hears the same outcome even if a completion changes the
    // entry's status.
    const bool success = found->second.status == kAvailable;
    // A completion may add requests or even reset the manager: look the key up each time.
    while (true) {
        found = m_assets.find(key);
        if (found == m_assets.end() || found->second.requests.empty())
            return;
        AssetRequest* request = found->second.requests.front();
        // Taken off the list before the call: a completion that leads back here for the same key
        // must not find this request a second time. The info is copied for a similar reason, as
        // the entry may be gone once the completion has run.
        found->second.requests.pop_front();
        AssetInfo info = found->second.info;
        request->Complete(info, success);
        request->SetDestroyedCallback(key, {});
    }
}

void AssetManager::DownloadComplete(const DownloadItem& item)
{
    // A download that began before a Reset can end after it, when its entry has already been
    // cleared; there is then nobody left to tell.
    auto found = m_assets.find(item.id);
    if (found == m_assets.end()) {
        LogError("AssetManager::DownloadComplete: couldn't find asset '%s'", item.id);
        return;
    }
    AssetState& state = found->second;
    // Thumbnail results are logged only while the policy sends them through the proxy.
    if (state.info.type == ASSET_YOUTUBE_THUMBNAIL && m_policy.useYoutubeThumbnailProxy && m_youTubeLogger)
        m_youTubeLogger(item.url, !item.failed);
    if (IsVisual(state.info.type) && m_pendingVisualAssets > 0)
        --m_pendingVisualAssets;
    state.status = item.failed ? kFailed : kAvailable;
    // The path the download reports replaces the requested one, so users open the file where it
    // was really written.
    state.info.localPath = item.path;
    NotifyAssetUsers(item.id);
}

// Tells the registry which file provides each face and returns the address of each file. It has to
// run before DownloadFonts, which takes its paths from the registry and looks up their URLs in
// this result. Without a registry the URLs are still returned.
AssetManager::FontUrls AssetManager::RegisterFonts(const Document& document)
{
    FontUrls urls;
    const AssetUrlSettings settings = AssetUrlSettings::Current();
    document.CollectFonts(
        [&](const std::string& fileName, const FontFaceId& face, const std::string& source) {
            Path path = m_pathGenerator ? m_pathGenerator->GetFontPath(fileName) : Path(DEFAULT);
            urls.emplace(path, settings.fontCdnUrl + "/fonts/keg/" + fileName);
            if (m_fonts)
                m_fonts->SetFontSource(path, face, source);
        },
        [&](const std::string& className, const FontFaceId& face) {
            if (m_fonts)
                m_fonts->SetFontClass(className, face);
        });
    return urls;
}

void AssetManager::InstallFontDestroyedCallback(const std::string& family, AssetRequest& request)
{
    std::weak_ptr<bool> alive = m_alive;
    request.SetDestroyedCallback(family, [this, alive](const std::string&, AssetRequest* gone) {
        if (alive.expired())
            return;
        // A text view may wait for several families.
        for (auto& [name, requests] : m_fontRequests)
            requests.erase(gone);
    });
}

// Takes over the waiting requests and starts a download for each source file that is not on disk
// yet. A font already there starts nothing and wakes nobody. Files without an entry in the URLs
// are skipped quietly.
void AssetManager::DownloadFonts(const FontRequests& requests, const FontUrls& urls)
{
    if (!m_downloads)
        return;
    // The manager's own map may be passed in to repeat the downloads; it then needs no copying.
    if (&requests != &m_fontRequests)
        m_fontRequests = requests;
    for (auto& [family, waiting] : m_fontRequests) {
        // A request waiting for several families gets its callback replaced each time. That is
        // enough, because the callback searches all families and not just the one it was installed
        // for.
        for (AssetRequest* request : waiting)
            InstallFontDestroyedCallback(family, *request);
    }
    if (!m_fonts)
        return;
    for (const Path& path : m_fonts->GetSourceFilePaths()) {
        if (FileExists(path))
            continue;
        auto url = urls.find(path);
        if (url == urls.end())
            continue;
        if (!UrlHelpers::IsFetchable(url->second)) {
            LogError("AssetManager: refusing font url %s", url->second);
            continue;
        }
        // Fonts are counted together with the visual assets. The URL is remembered as well, so
        // that the completion can be matched to this document.
        ++m_pendingVisualAssets;
        m_fontDownloads.insert(url->second);
        DownloadItem item;
        item.id = url->second;
        item.url = url->second;
        item.path = path;
        std::weak_ptr<bool> alive = m_alive;
        item.callback = [this, alive](const DownloadItem& done) {
            if (!alive.expired())
                FontDownloadComplete(done);
        };
        m_downloads->DownloadFile(item);
    }
}

void AssetManager::FontDownloadComplete(const DownloadItem& item)
{
    // Only downloads of this document count: one started before a Reset lowers nothing.
    if (m_fontDownloads.erase(item.id) == 0) {
        LogError("AssetManager::FontDownloadComplete: couldn't find font download '%s'", item.id);
        return;
    }
    --m_pendingVisualAssets;
    if (item.failed) {
        LogError("AssetManager: font download id: %s url: %s to path: %s FAILED", item.id, item.url, item.path.GetString());
        // The text views still hear of it, so none waits on a font that will not come.
        WakeFontRequests(item, false);
        return;
    }
    // The registry learns of the file before anyone is woken, so a view that lays out its text
    // again can find the new font.
    if (m_fonts)
        m_fonts->OnDownloadComplete(item.path);
    LogInfo("AssetManager: font %s downloaded to %s successfully", item.id, item.path.GetString());
    WakeFontRequests(item, true);
}

void AssetManager::WakeFontRequests(const DownloadItem& item, bool success)
{
    if (!m_fonts)
        return;
    // The file's own path, where the font now lies.
    AssetInfo info = MakeInfo(item.id, item.path, item.url, ASSET_FONT);
    // One file may hold several faces, so the way to the requests goes from the path to its faces
    // and on to their families. Requests stay in the map afterwards, because another file of the
    // family may still arrive and has to wake them again.
    for (const FontFaceId& face : m_fonts->GetFontsForSourcePath(item.path)) {
        auto family = m_fontRequests.find(face.GetFamily());
        if (family == m_fontRequests.end())
            continue;
        // A completion may destroy other requests of the family: call only those still there.
        std::vector<AssetRequest*> waiting(family->second.begin(), family->second.end());
        for (AssetRequest* request : waiting) {
            // Looked up again for each request, since the completion just run may have changed or
            // cleared the map.
            family = m_fontRequests.find(face.GetFamily());
            if (family == m_fontRequests.end())
                break;
            if (family->second.count(request))
                request->Complete(info, success);
        }
    }
}

ImageDownloader::~ImageDownloader() = default;

// Fetches one picture and reports through done, which may run before this returns. The downloader
// owns the request, so it keeps waiting after the caller has moved on.
void ImageDownloader::GetImage(const std::string& url, const Path& destination, std::function<void(bool)> done)
{
    if (!m_manager) {
        if (done)
            done(false);
        return;
    }
    uint64_t number = m_nextRequest++;
    auto request = std::make_unique<AssetRequest>([this, number, done](const AssetInfo&, bool success) {
        if (done)
            done(success);
        // The request is only marked here, since the manager still uses it after its completion
        // returns. Marking comes after done: if done asks for another image, the clean-up in that
        // inner call does not yet see this number and leaves the running request alone.
        m_completed.push_back(number);
    });
    AssetRequest& placed = *request;
    // Stored before the manager sees it, so that a completion running inside GetImage marks a
    // number the map already holds.
    m_requests.emplace(number, std::move(request));
    m_manager->GetImage(url, destination, placed);
    // Clears requests that finished during this call and those that finished since the last one; a
    // request completed later stays in the map until the next clean-up.
    RemoveCompletedRequests();
}

void ImageDownloader::RemoveCompletedRequests()
{
    while (!m_completed.empty()) {
        m_requests.erase(m_completed.front());
        m_completed.pop_front();
    }
}

} // namespace kevra::viewer
