/*
 * Walks an open document and lists what it needs from the network: background layers, fonts,
 * sounds, the logo and the media of the scene's objects. GetAssetInfosFromDocument drives the
 * walk; the Fetch methods either append entries themselves or return one entry for the caller to
 * append. Local paths come from the path generator built in the constructor, and font and
 * thumbnail URLs draw on the settings. Nothing is downloaded here: the result is a plain list,
 * freed of duplicates as the last step.
 */
#include <kevra/viewer/assets/asset_info_extractor.h>

#include <kevra/foundation/log.h>
#include <kevra/viewer/scene/components.h>
#include <kevra/viewer/scene/document.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_objects.h>

#include <set>

namespace kevra::viewer {

namespace {

// The one place that filters: a Fetch method returns an empty AssetInfo to say there is nothing to
// fetch, and no caller has to test for it.
void Append(std::vector<AssetInfo>& out, AssetInfo info)
{
    if (!info.url.empty())
        out.push_back(std::move(info));
}

// By URL, then by the local path's text; the first entry collected wins.
struct ByUrlAndPath {
    // Id and type play no part, so entries that differ only in those count as one. One URL with
    // two local paths stays as two entries, since each names a different file.
    bool operator()(const AssetInfo& a, const AssetInfo& b) const
    {
        if (a.url != b.url)
            return a.url < b.url;
        return a.localPath.GetString() < b.localPath.GetString();
    }
};

// The set also sorts, so the result is in URL order and not in the order of collection. With equal
// paths, the URLs b, a, b give a and then the first b.
std::vector<AssetInfo> RemoveDuplicates(std::vector<AssetInfo> collected)
{
    std::set<AssetInfo, ByUrlAndPath> unique;
    for (AssetInfo& info : collected)
        unique.insert(std::move(info));
    return { unique.begin(), unique.end() };
}

std::string Text(const std::optional<tinykdom2::String>& text) { return text ? text->str() : std::string(); }

} // namespace

AssetInfoExtractor::AssetInfoExtractor(
    Document& document, const Scene& scene, Path baseDirectory, Path sharedDirectory, bool enableWorkerFS, AssetUrlSettings settings)
    : m_document(document)
    , m_scene(scene)
    , m_paths(std::move(baseDirectory), std::move(sharedDirectory), enableWorkerFS)
    , m_settings(std::move(settings))
{
}

std::vector<AssetInfo> AssetInfoExtractor::GetAssetInfosFromDocument()
{
    std::vector<AssetInfo> collected;
    FetchBackgrounds(collected);
    FetchFonts(collected);
    FetchSounds(collected);
    FetchLogo(collected);
    // The reported type decides the static_cast, so each case must name the class that goes with
    // it. A video can add two entries, its thumbnail and the movie; types not listed add nothing.
    for (const ZObject* object : m_scene.GetZObjects()) {
        switch (object->GetObjectType()) {
        case ObjectType::SwfGraphics:
            Append(collected, FetchSwf(static_cast<const ZSwfGraphics&>(*object)));
            break;
        case ObjectType::Image:
            Append(collected, FetchImage(static_cast<const ZImage&>(*object)));
            break;
        case ObjectType::Video: {
            const auto& video = static_cast<const ZVideo&>(*object);
            Append(collected, FetchVideoThumbnail(video));
            Append(collected, FetchVideo(video));
            break;
        }
        case ObjectType::Pdf: {
            // The object is passed twice because FetchPdf reads the page number from one argument
            // and the online URL from the other.
            const auto& pdf = static_cast<const ZPdf&>(*object);
            Append(collected, FetchPdf(pdf, pdf));
            break;
        }
        case ObjectType::ChartPdf: {
            const auto& pdf = static_cast<const ZChartPdf&>(*object);
            Append(collected, FetchPdf(pdf, pdf));
            break;
        }
        default:
            break;
        }
    }
    return RemoveDuplicates(std::move(collected));
}

void AssetInfoExtractor::FetchBackgrounds(std::vector<AssetInfo>& out) const
{
    const Scene::BackgroundLayerList& layers = m_scene.GetBackgroundLayers();
    for (BackgroundLayer* layer = layers.Front(); layer; layer = layers.Next(layer)) {
        switch (layer->GetBackgroundType()) {
        case BACKGROUND_IMAGE:
            Append(out, FetchImage(layer->GetMediaAsset()));
            break;
        case BACKGROUND_SWF_GRAPHICS:
            Append(out, FetchSwf(layer->GetMediaAsset()));
            break;
        // Other layer types are logged and skipped, and the walk goes on with the next layer.
        default:
            LogWarn("Unsupported background type");
            break;
        }
    }
}

void AssetInfoExtractor::FetchFonts(std::vector<AssetInfo>& out) const
{
    // The file name serves as the id and as the end of the URL: with the base B, the file f.otf
    // gives B/fonts/keg/f.otf. The second callback, for font classes, is left null because a class
    // brings no file of its own.
    m_document.CollectFonts(
        [&](const std::string& fontFile, const FontFaceId&, const std::string&) {
            Append(out, { fontFile, m_paths.GetFontPath(fontFile), m_settings.fontCdnUrl + "/fonts/keg/" + fontFile, {}, ASSET_FONT });
        },
        nullptr);
}

void AssetInfoExtractor::FetchSounds(std::vector<AssetInfo>& out) const
{
    for (const tinykdom2::Sound* sound : m_document.GetSounds()) {
        std::string mimeType = Text(sound->GetAudioType());
        MediaAssetComponent asset(*sound);
        Path local = m_paths.GetSoundPath(asset, mimeType);
        // A sound needs both a URL and an id to be listed; one lacking either is passed over
        // without a log line.
        if (sound->GetOnlineAssetUrl() && sound->GetOnlineAssetId())
            Append(out, { asset.GetOnlineAssetId(), local, asset.GetOnlineAssetUrl(), {}, ASSET_SOUND });
    }
}

void AssetInfoExtractor::FetchLogo(std::vector<AssetInfo>& out) const
{
    const auto& logo = m_document.GetTinyKevra().GetLogo();
    if (logo)
        Append(out, FetchImage(MediaAssetComponent(*logo)));
}

AssetInfo AssetInfoExtractor::FetchImage(const MediaAsset& asset) const
{
    Path local = m_paths.GetImagePath(asset);
    // Both a file name to store under and a URL are needed. Lacking either, the image is logged
    // and the empty result is dropped by Append.
    if (!local.ExtractFileName().empty() && !asset.GetOnlineAssetUrl().empty())
        return { asset.GetOnlineAssetId(), local, asset.GetOnlineAssetUrl(), {}, ASSET_IMAGE };
    LogError("Image was not found!");
    return {};
}

AssetInfo AssetInfoExtractor::FetchVideoThumbnail(const ZVideo& video) const
{
    // Only the thumbnail is given up here; the movie of the same object is still tried through
    // FetchVideo.
    if (video.videoType == VideoType::Vimeo) {
        LogError("Vimeo Thumbnails are not supported!");
        return {};
    }
    Path local = m_paths.GetVideoThumbnailPath(video, video.videoType);
    if (local.ExtractFileName().empty()) {
        LogError("Video thumbnail not found!");
        return {};
    }
    AssetType type = video.videoType == VideoType::YouTube ? ASSET_YOUTUBE_THUMBNAIL : ASSET_VIDEO_THUMBNAIL;
    return { video.GetOnlineAssetId(), local, GetVideoThumbnailUrl(video, video.videoType, m_settings), {}, type };
}

AssetInfo AssetInfoExtractor::FetchVideo(const ZVideo& video) const
{
    Path local = m_paths.GetLocalVideoPath(video);
    // Unlike images, a video without an online URL is left out silently.
    if (video.GetOnlineAssetUrl().empty())
        return {};
    return { video.GetOnlineAssetId(), local, video.GetOnlineAssetUrl(), {}, ASSET_VIDEO };
}

AssetInfo AssetInfoExtractor::FetchSwf(const MediaAsset& asset) const
{
    return { asset.GetOnlineAssetId(), m_paths.GetSwfPath(asset), asset.GetOnlineAssetUrl(), {}, ASSET_SWF };
}

AssetInfo AssetInfoExtractor::FetchPdf(const PdfComponent& pdf, const MediaAsset& asset) const
{
    // A PDF page is fetched as a movie of its own, under a URL made from the PDF's URL and the
    // page number. That URL doubles as the id, while the PDF's own URL and page travel along in
    // the entry.
    std::string swf = UrlHelpers::PdfUrlToSwfUrl(asset.GetOnlineAssetUrl(), pdf.pageNumber);
    return { swf, m_paths.GetPdfPath(asset, pdf.pageNumber), swf, { asset.GetOnlineAssetUrl(), pdf.pageNumber }, ASSET_SWF };
}

} // namespace kevra::viewer
