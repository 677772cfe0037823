#pragma once

#include <cstdint>
#include <string>

namespace kevra::viewer {

// Where a video comes from, as the document's "videoType" names it.
enum class VideoType : int32_t {
    YouTube = 0,
    Local = 1, // uploaded to the service and stored beside the document
    Vimeo = 2,
    Other = 3,
};

// One media asset of a document. The constructor takes the online id before the offline
// id, the reverse of the member order, as the document model hands them over.
class MediaAsset {
public:
    MediaAsset() = default;
    MediaAsset(std::string assetSourceFilename, std::string onlineAssetId, std::string offlineAssetId, std::string onlineAssetUrl);

    const std::string& GetAssetSourceFilename() const { return m_assetSourceFilename; }
    const std::string& GetOfflineAssetId() const { return m_offlineAssetId; }
    const std::string& GetOnlineAssetId() const { return m_onlineAssetId; }
    const std::string& GetOnlineAssetUrl() const { return m_onlineAssetUrl; }

    bool operator==(const MediaAsset&) const = default;

private:
    std::string m_assetSourceFilename;
    std::string m_offlineAssetId;
    std::string m_onlineAssetId;
    std::string m_onlineAssetUrl;
};

// The asset's name in local storage and in the model maps: the online id (or else the
// offline id) and "-", then the CRC-64 of all four fields as 16 lowercase hex digits. The
// id part keeps only [A-Za-z0-9._-] and never holds "..", since it becomes a file name.
std::string GetMediaAssetStringId(const MediaAsset& asset);
// The identifier of one page of a PDF asset: the asset's identifier, "_page_" and the page.
std::string GetPdfMediaAssetStringId(const MediaAsset& asset, int32_t page);

// `text` reduced to a name that stays inside the folder it is joined to: only
// [A-Za-z0-9._-], with every ".." taken out; empty when nothing or only "." is left.
std::string SafeFileName(const std::string& text);

} // namespace kevra::viewer
