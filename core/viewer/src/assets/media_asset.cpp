/*
 * Makes file names for media assets out of ids that may hold any character. GetMediaAssetStringId
 * joins an id filtered by SafeFileName to a checksum of all four asset fields, and the PDF variant
 * adds the page to that.
 */
#include <kevra/viewer/assets/media_asset.h>

#include <kevra/foundation/crc64.h>

#include <fmt/format.h>

namespace kevra::viewer {

MediaAsset::MediaAsset(std::string assetSourceFilename, std::string onlineAssetId, std::string offlineAssetId, std::string onlineAssetUrl)
    : m_assetSourceFilename(std::move(assetSourceFilename))
    , m_offlineAssetId(std::move(offlineAssetId))
    , m_onlineAssetId(std::move(onlineAssetId))
    , m_onlineAssetUrl(std::move(onlineAssetUrl))
{
}

namespace {
bool IsNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}
} // namespace

// Drops unwanted characters rather than replacing them, so "a/../b c" becomes "a..bc" and then
// "abc"; the result can be empty.
std::string SafeFileName(const std::string& text)
{
    std::string name;
    name.reserve(text.size());
    for (char c : text) {
        if (IsNameCharacter(c))
            name.push_back(c);
    }
    // Taking one ".." out can join two dots into a new one, so repeat until none is left.
    for (std::size_t at = name.find(".."); at != std::string::npos; at = name.find(".."))
        name.erase(at, 2);
    // A name of three dots shrinks to a single one, which would mean the current directory.
    if (name == ".")
        name.clear();
    return name;
}

std::string GetMediaAssetStringId(const MediaAsset& asset)
{
    const std::string& online = asset.GetOnlineAssetId();
    const std::string& offline = asset.GetOfflineAssetId();
    std::string prefix;
    // The online id wins when both are set; with neither, the name is the checksum alone.
    if (!online.empty())
        prefix = SafeFileName(online) + "-";
    else if (!offline.empty())
        prefix = SafeFileName(offline) + "-";

    // The checksum covers the fields as given, so ids that filter alike still differ.
    std::string key = online + "|" + offline + "|" + asset.GetOnlineAssetUrl() + "|" + asset.GetAssetSourceFilename();
    uint64_t checksum = CRC64(key.data(), static_cast<uint32_t>(key.size()));
    return prefix + fmt::format("{:016x}", checksum);
}

std::string GetPdfMediaAssetStringId(const MediaAsset& asset, int32_t page)
{
    return GetMediaAssetStringId(asset) + "_page_" + std::to_string(page);
}

} // namespace kevra::viewer
