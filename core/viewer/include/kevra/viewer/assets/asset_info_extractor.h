#pragma once

#include <kevra/foundation/path.h>
#include <kevra/viewer/assets/asset_path_generator.h>
#include <kevra/viewer/assets/media_asset.h>
#include <kevra/viewer/assets/url_helpers.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kevra::viewer {

class Document;
class Scene;
class ZVideo;
struct PdfComponent;

enum AssetType : int32_t {
    ASSET_IMAGE = 0,
    ASSET_VIDEO = 1,
    ASSET_VIDEO_THUMBNAIL = 2,
    ASSET_YOUTUBE_THUMBNAIL = 3,
    ASSET_VIMEO_THUMBNAIL = 4,
    ASSET_SWF = 5, // also one page of a PDF, converted
    ASSET_SOUND = 6,
    ASSET_FONT = 7,
};

// What a derived asset comes from: a PDF page names its PDF and the page.
struct AssetSource {
    std::string url;
    int32_t page = 0;
    bool operator==(const AssetSource&) const = default;
};

struct AssetInfo {
    std::string id;
    Path localPath { DEFAULT };
    std::string url;
    AssetSource source;
    AssetType type = ASSET_IMAGE;
    bool streaming = false;
};

// Lists every media asset a document needs, each with the local path where its file
// belongs and the URL to fetch it from; one entry per URL and path, sorted by URL and then
// by path. Lives for one listing and must not outlive the document and the scene.
class AssetInfoExtractor final {
public:
    AssetInfoExtractor(Document& document, const Scene& scene, Path baseDirectory, Path sharedDirectory, bool enableWorkerFS,
        AssetUrlSettings settings = AssetUrlSettings::Current());

    std::vector<AssetInfo> GetAssetInfosFromDocument();

private:
    void FetchBackgrounds(std::vector<AssetInfo>& out) const;
    void FetchFonts(std::vector<AssetInfo>& out) const;
    void FetchSounds(std::vector<AssetInfo>& out) const;
    void FetchLogo(std::vector<AssetInfo>& out) const;
    AssetInfo FetchImage(const MediaAsset& asset) const;
    AssetInfo FetchVideoThumbnail(const ZVideo& video) const;
    AssetInfo FetchVideo(const ZVideo& video) const;
    AssetInfo FetchSwf(const MediaAsset& asset) const;
    AssetInfo FetchPdf(const PdfComponent& pdf, const MediaAsset& asset) const;

    Document& m_document;
    const Scene& m_scene;
    AssetPathGenerator m_paths;
    AssetUrlSettings m_settings;
};

} // namespace kevra::viewer
