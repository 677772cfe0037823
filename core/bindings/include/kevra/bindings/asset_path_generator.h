#pragma once

#include <kevra/foundation/path.h>
#include <kevra/viewer/assets/asset_path_generator.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The four fields of a media asset as the application sees them; each may be absent.
class QVMediaAsset final {
public:
    const std::optional<std::string>& assetSourceFilename() const { return m_assetSourceFilename; }
    const std::optional<std::string>& offlineAssetId() const { return m_offlineAssetId; }
    const std::optional<std::string>& onlineAssetId() const { return m_onlineAssetId; }
    const std::optional<std::string>& onlineAssetUrl() const { return m_onlineAssetUrl; }
    void setAssetSourceFilename(std::optional<std::string> value) { m_assetSourceFilename = std::move(value); }
    void setOfflineAssetId(std::optional<std::string> value) { m_offlineAssetId = std::move(value); }
    void setOnlineAssetId(std::optional<std::string> value) { m_onlineAssetId = std::move(value); }
    void setOnlineAssetUrl(std::optional<std::string> value) { m_onlineAssetUrl = std::move(value); }

    bool operator==(const QVMediaAsset&) const = default;

private:
    std::optional<std::string> m_assetSourceFilename;
    std::optional<std::string> m_offlineAssetId;
    std::optional<std::string> m_onlineAssetId;
    std::optional<std::string> m_onlineAssetUrl;
};

// Implemented by an application that keeps a viewer's assets in a layout of its own. Every
// answer is an absolute file path; no answer means the asset has no local file.
class QVAssetPathGenerator {
public:
    virtual ~QVAssetPathGenerator() = default;
    virtual std::optional<std::string> fontPathForFileName(const std::string& fileName) = 0;
    virtual std::optional<std::string> soundPathForMediaAsset(const QVMediaAsset& asset) = 0;
    virtual std::optional<std::string> imagePathForMediaAsset(const QVMediaAsset& asset) = 0;
    virtual std::optional<std::string> localVideoPathForMediaAsset(const QVMediaAsset& asset) = 0;
    virtual std::optional<std::string> videoThumbnailPathForMediaAssetType(const QVMediaAsset& asset, int64_t type) = 0;
    virtual std::optional<std::string> swfPathForMediaAsset(const QVMediaAsset& asset) = 0;
    virtual std::optional<std::string> pdfPathForMediaAssetPageNumber(const QVMediaAsset& asset, int64_t pageNumber) = 0;
};

// Lets the application's generator stand in for the viewer's own layout. Answers become
// absolute paths (root NONE); one that is not absolute, climbs with "." or "..", or lies
// outside every folder the adapter was given comes back as an empty path, as no answer does.
class QVAssetPathGeneratorImpl final : public kevra::viewer::IAssetPathGenerator {
public:
    // `folders`: the absolute folders under which the application keeps assets.
    QVAssetPathGeneratorImpl(std::shared_ptr<QVAssetPathGenerator> generator, std::vector<std::string> folders);

    kevra::Path GetFontPath(const std::string& fontFileName) const override;
    // The application's generator decides the extension; the MIME type is not passed on.
    kevra::Path GetSoundPath(const kevra::viewer::MediaAsset& asset, const std::string& mimeType) const override;
    kevra::Path GetImagePath(const kevra::viewer::MediaAsset& asset) const override;
    kevra::Path GetLocalVideoPath(const kevra::viewer::MediaAsset& asset) const override;
    kevra::Path GetVideoThumbnailPath(const kevra::viewer::MediaAsset& asset, kevra::viewer::VideoType type) const override;
    kevra::Path GetSwfPath(const kevra::viewer::MediaAsset& asset) const override;
    kevra::Path GetPdfPath(const kevra::viewer::MediaAsset& asset, int32_t page) const override;

private:
    kevra::Path Accept(const char* operation, const std::optional<std::string>& answer) const;

    std::shared_ptr<QVAssetPathGenerator> m_generator;
    std::vector<kevra::Path> m_folders;
};

QVMediaAsset QVMediaAssetFromMediaAsset(const kevra::viewer::MediaAsset& asset);
