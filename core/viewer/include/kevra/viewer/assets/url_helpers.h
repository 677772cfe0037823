#pragma once

#include <kevra/viewer/assets/media_asset.h>

#include <cstdint>
#include <string>

namespace kevra {
class ConfigHolder;
}

namespace kevra::viewer {

// The hosts the URL rules name and whether assets may come over plain HTTP. Each is a key
// of the viewer core's configuration with the default shown beside it.
struct AssetUrlSettings final {
    // Each static media host is a four-character label, ".", then this domain.
    std::string staticMediaDomain = "kevrastatic.com";               // viewer.assets.hosts.static_media_domain
    std::string storageHost = "s3.amazonaws.com";                   // viewer.assets.hosts.storage
    std::string regionalStorageHost = "s3-us-west-2.amazonaws.com"; // viewer.assets.hosts.regional_storage
    std::string mediaCdnHost = "media-cdn.kevra.com";               // viewer.assets.hosts.media_cdn
    std::string youtubeThumbnailHost = "img.youtube.com";           // viewer.assets.hosts.youtube_thumbnail
    std::string youtubeThumbnailProxyHost = "video-thumbnails.kevra.com"; // viewer.assets.hosts.youtube_thumbnail_proxy
    std::string vimeoApiUrl = "https://vimeo.com";                  // viewer.assets.hosts.vimeo_api
    std::string fontCdnUrl = "https://font-cdn.kevra.com";          // viewer.assets.hosts.font_cdn
    // Only for a local stand-in of the service; every real host answers over HTTPS.
    bool allowHttp = false;                                         // viewer.assets.allow_http

    // The defaults, overwritten by every key present with a value of the right type.
    static AssetUrlSettings LoadFromConfiguration(const ConfigHolder& config);
    // The settings of the process-wide configuration as it stands.
    static AssetUrlSettings Current();

    bool operator==(const AssetUrlSettings&) const = default;
};

// The string rules that turn the media URLs of documents into the URLs the viewer fetches.
// Pure: text that matches no rule comes back unchanged. Host comparisons are exact.
struct UrlHelpers final {
    // Cuts at the last "." anywhere in the URL (the host too) and appends `extension`.
    static std::string GetUrlByReplacingPathExtension(const std::string& url, const std::string& extension);
    static std::string GetConvertedUrl(const std::string& url, const AssetUrlSettings& settings = AssetUrlSettings::Current());
    static std::string GetVideoThumbnailUrl(const std::string& url, const AssetUrlSettings& settings = AssetUrlSettings::Current());
    // Empty for the ids "", "." and ".."; other ids enter the URL percent-encoded.
    static std::string GetYouTubeThumbnailUrl(const std::string& videoId, const AssetUrlSettings& settings = AssetUrlSettings::Current());
    static std::string GetVimeoDetailJsonUrl(const std::string& videoId, const AssetUrlSettings& settings = AssetUrlSettings::Current());
    // Empty for a URL of fewer than 4 bytes.
    static std::string PdfUrlToSwfUrl(const std::string& url, int32_t page);
    // Bucket-as-host storage URLs to the path form.
    static std::string GetNormalizedS3Url(const std::string& url, const AssetUrlSettings& settings = AssetUrlSettings::Current());
    // Static media hosts with a known label to the canonical bucket on the storage host.
    static std::string RewriteUrl(const std::string& url, const AssetUrlSettings& settings = AssetUrlSettings::Current());
    // Normalises storage URLs, then moves "http://" (in any case) to "https://".
    static std::string ForceHttps(const std::string& url, const AssetUrlSettings& settings = AssetUrlSettings::Current());
    static std::string ForceCloudfront(const std::string& url, const AssetUrlSettings& settings = AssetUrlSettings::Current());
    static std::string UseYoutubeThumbnailProxy(const std::string& url, const AssetUrlSettings& settings = AssetUrlSettings::Current());

    // Whether an asset may be downloaded from `url`: HTTPS with a host, or HTTP with a host
    // when the settings allow it; never any other scheme (file:, data: ...). Every download
    // of a document's asset asks this first.
    static bool IsFetchable(const std::string& url, const AssetUrlSettings& settings = AssetUrlSettings::Current());
};

// The thumbnail URL of a video asset: YouTube's still for a YouTube id, the converted still
// beside a stored video; empty otherwise (Vimeo thumbnails come from its API).
std::string GetVideoThumbnailUrl(const MediaAsset& asset, VideoType type, const AssetUrlSettings& settings = AssetUrlSettings::Current());

} // namespace kevra::viewer
