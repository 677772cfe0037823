#pragma once

#include <kevra/foundation/path.h>
#include <kevra/viewer/assets/media_asset.h>

#include <cstdint>
#include <string>

namespace kevra::viewer {

// Where each asset of a document lives locally. An empty path means the asset has no local
// file (a missing id or URL, or a name that would leave its folder).
class IAssetPathGenerator {
public:
    virtual ~IAssetPathGenerator() = default;
    virtual Path GetFontPath(const std::string& fontFileName) const = 0;
    virtual Path GetSoundPath(const MediaAsset& asset, const std::string& mimeType) const = 0;
    virtual Path GetImagePath(const MediaAsset& asset) const = 0;
    virtual Path GetLocalVideoPath(const MediaAsset& asset) const = 0;
    virtual Path GetVideoThumbnailPath(const MediaAsset& asset, VideoType type) const = 0;
    virtual Path GetSwfPath(const MediaAsset& asset) const = 0;
    virtual Path GetPdfPath(const MediaAsset& asset, int32_t page) const = 0;
};

// The default layout: document assets under the base folder B ("images", "sounds",
// "videos", "swfs"), fonts and shared symbol movies under the shared folder S ("fonts",
// "symbols"). Names come from the asset identifier or from document text reduced by
// SafeFileName, and every path is checked to stay below its folder.
class AssetPathGenerator final : public IAssetPathGenerator {
public:
    AssetPathGenerator();
    AssetPathGenerator(Path baseDirectory, Path sharedDirectory);
    AssetPathGenerator(Path baseDirectory, Path sharedDirectory, bool enableWorkerFS);

    void SetBaseDirectory(Path directory) { m_baseDirectory = std::move(directory); }
    void SetSharedDirectory(Path directory) { m_sharedDirectory = std::move(directory); }
    // Image, SWF and PDF-page paths then live on the worker file system.
    void SetEnableWorkerFS(bool enable) { m_enableWorkerFS = enable; }

    // The identifier, then "." and the extension of the URL (or, without a URL, of the
    // source file name) when there is one.
    std::string GetLocalFileName(const MediaAsset& asset) const;

    Path GetFontPath(const std::string& fontFileName) const override;
    // "audio/mpeg" stores as mp3, "audio/mp4a-latm" as m4a; other types keep the extension.
    Path GetSoundPath(const MediaAsset& asset, const std::string& mimeType) const override;
    Path GetImagePath(const MediaAsset& asset) const override;
    Path GetLocalVideoPath(const MediaAsset& asset) const override;
    Path GetVideoThumbnailPath(const MediaAsset& asset, VideoType type) const override;
    // Known shared symbols go to S/symbols, but only when S is not B.
    Path GetSwfPath(const MediaAsset& asset) const override;
    Path GetPdfPath(const MediaAsset& asset, int32_t page) const override;

private:
    Path m_baseDirectory;
    Path m_sharedDirectory;
    bool m_enableWorkerFS;
};

// True when `path` names something strictly below `directory` (same root, no "." or ".."
// step); the one check every generated path passes.
bool IsPathBelow(const Path& path, const Path& directory);

} // namespace kevra::viewer
