/*
 * Rewrites asset URLs between the hosts that serve them, builds thumbnail and video detail URLs,
 * and tests whether a URL may be fetched. The hosts come from an AssetUrlSettings filled from the
 * configuration and passed to the helpers that need it. Rewriters that take a host apart go
 * through MatchHostSuffix and return the URL unchanged when it does not match; builders return an
 * empty string when they lack a usable id or URL. In the examples below, D is the static media
 * domain and S the storage host.
 */
#include <kevra/viewer/assets/url_helpers.h>

#include <kevra/engine/config_holder.h>
#include <kevra/engine/configuration.h>
#include <kevra/foundation/string_utils.h>
#include <kevra/foundation/url.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace kevra::viewer {

namespace {

// Ties a configuration key to the setting it fills, so LoadFromConfiguration can loop over a
// table.
struct HostKey {
    const char* key;
    std::string AssetUrlSettings::*member;
};
constexpr std::array<HostKey, 8> HOST_KEYS { {
    { "viewer.assets.hosts.static_media_domain", &AssetUrlSettings::staticMediaDomain },
    { "viewer.assets.hosts.storage", &AssetUrlSettings::storageHost },
    { "viewer.assets.hosts.regional_storage", &AssetUrlSettings::regionalStorageHost },
    { "viewer.assets.hosts.media_cdn", &AssetUrlSettings::mediaCdnHost },
    { "viewer.assets.hosts.youtube_thumbnail", &AssetUrlSettings::youtubeThumbnailHost },
    { "viewer.assets.hosts.youtube_thumbnail_proxy", &AssetUrlSettings::youtubeThumbnailProxyHost },
    { "viewer.assets.hosts.vimeo_api", &AssetUrlSettings::vimeoApiUrl },
    { "viewer.assets.hosts.font_cdn", &AssetUrlSettings::fontCdnUrl },
} };
constexpr const char* ALLOW_HTTP_KEY = "viewer.assets.allow_http";

// Labels of the static media hosts.
constexpr std::string_view CANONICAL_LABEL = "0103"; // also the canonical storage bucket
constexpr std::string_view REGIONAL_LABEL = "0104";  // a bucket served from the regional storage host
// Hosts whose converted media live on the canonical host.
constexpr std::array<std::string_view, 3> CONVERTED_LABELS { "0101", "0102", "0201" };
// Hosts that RewriteUrl moves to the canonical bucket.
constexpr std::array<std::string_view, 7> REWRITTEN_LABELS { "0101", "0102", "0103", "0201", "0301", "0401", "0501" };

std::string StaticHost(std::string_view label, const AssetUrlSettings& settings)
{
    return std::string(label) + "." + settings.staticMediaDomain;
}

// Folds ASCII letters only, whatever the locale. The length test must come first, as std::equal
// would read past the end of a shorter text.
bool StartsWithIgnoringCase(const std::string& text, std::string_view prefix)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(), [&](char a, char b) { return lower(a) == lower(b); });
}

// The parts of "<scheme>://<host part>.<suffix>/<rest>" where the host part holds no slash.
struct HostMatch {
    std::string scheme;
    std::string hostPart;
    std::string rest;
};

std::optional<HostMatch> MatchHostSuffix(const std::string& url, const std::string& suffix)
{
    std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return std::nullopt;
    std::size_t hostStart = schemeEnd + 3;
    std::string needle = "." + suffix + "/";
    std::size_t at = url.find(needle, hostStart);
    if (at == std::string::npos)
        return std::nullopt;
    // A slash before the match puts it in the path, not in the host.
    if (url.find('/', hostStart) < at)
        return std::nullopt;
    return HostMatch { url.substr(0, schemeEnd), url.substr(hostStart, at - hostStart), url.substr(at + needle.size()) };
}

// An id spliced into a request path: "." and ".." would climb, so they give nothing.
std::optional<std::string> PathSegment(const std::string& id)
{
    if (id.empty() || id == "." || id == "..")
        return std::nullopt;
    return url::PercentEncode(id);
}

} // namespace

AssetUrlSettings AssetUrlSettings::LoadFromConfiguration(const ConfigHolder& config)
{
    AssetUrlSettings settings;
    for (const HostKey& host : HOST_KEYS)
        config.FillIf(host.key, settings.*host.member);
    config.FillIf(ALLOW_HTTP_KEY, settings.allowHttp);
    return settings;
}

AssetUrlSettings AssetUrlSettings::Current()
{
    return LoadFromConfiguration(Configuration::Get());
}

std::string UrlHelpers::GetUrlByReplacingPathExtension(const std::string& url, const std::string& extension)
{
    // Cuts at the last dot anywhere in the text, so the URL should end in its extension; without a
    // dot the new one is simply appended. The argument brings its own dot.
    std::size_t dot = url.rfind('.');
    return (dot == std::string::npos ? url : url.substr(0, dot)) + extension;
}

// Turns "0101.D/media/x.mp4" into "0103.D/converted/x.mp4"; GetVideoThumbnailUrl then makes that
// "0103.D/converted/x.jpg".
std::string UrlHelpers::GetConvertedUrl(const std::string& url, const AssetUrlSettings& settings)
{
    std::string converted = url;
    for (std::string_view label : CONVERTED_LABELS)
        Replace(StaticHost(label, settings), StaticHost(CANONICAL_LABEL, settings), converted);
    Replace("/media/", "/converted/", converted);
    return converted;
}

std::string UrlHelpers::GetVideoThumbnailUrl(const std::string& url, const AssetUrlSettings& settings)
{
    return GetUrlByReplacingPathExtension(GetConvertedUrl(url, settings), ".jpg");
}

std::string UrlHelpers::GetYouTubeThumbnailUrl(const std::string& videoId, const AssetUrlSettings& settings)
{
    std::optional<std::string> id = PathSegment(videoId);
    if (!id)
        return {};
    return "https://" + settings.youtubeThumbnailHost + "/vi/" + *id + "/0.jpg?" + *id;
}

std::string UrlHelpers::GetVimeoDetailJsonUrl(const std::string& videoId, const AssetUrlSettings& settings)
{
    std::optional<std::string> id = PathSegment(videoId);
    if (!id)
        return {};
    // Unlike the YouTube host, this setting must bring its own scheme, since none is added here.
    return settings.vimeoApiUrl + "/api/v2/video/" + *id + ".json";
}

// Takes four characters off as the extension without looking at them: "a.pdf" and page 3 give
// "a_pdf_page_3.swf". Shorter text gives an empty string.
std::string UrlHelpers::PdfUrlToSwfUrl(const std::string& url, int32_t page)
{
    if (url.size() < 4)
        return {};
    return url.substr(0, url.size() - 4) + "_pdf_page_" + std::to_string(page) + ".swf";
}

// Moves the bucket from the host to the path: "b.S/k" becomes "S/b/k".
std::string UrlHelpers::GetNormalizedS3Url(const std::string& url, const AssetUrlSettings& settings)
{
    std::optional<HostMatch> match = MatchHostSuffix(url, settings.storageHost);
    if (!match)
        return url;
    const std::string& bucket = match->hostPart;
    // Only the bucket "0104.D" is served from the regional host, so the full host part is
    // compared, not just the label.
    const std::string& host = bucket == StaticHost(REGIONAL_LABEL, settings) ? settings.regionalStorageHost : settings.storageHost;
    return match->scheme + "://" + host + "/" + bucket + "/" + match->rest;
}

std::string UrlHelpers::RewriteUrl(const std::string& url, const AssetUrlSettings& settings)
{
    std::optional<HostMatch> match = MatchHostSuffix(url, settings.staticMediaDomain);
    // The host part must be exactly one listed label: "0201.D/k" becomes "S/0103.D/k". "0104" is
    // not listed, so URLs of the regional bucket come back unchanged.
    if (!match || std::find(REWRITTEN_LABELS.begin(), REWRITTEN_LABELS.end(), match->hostPart) == REWRITTEN_LABELS.end())
        return url;
    return match->scheme + "://" + settings.storageHost + "/" + StaticHost(CANONICAL_LABEL, settings) + "/" + match->rest;
}

std::string UrlHelpers::ForceHttps(const std::string& url, const AssetUrlSettings& settings)
{
    std::string normalized = GetNormalizedS3Url(url, settings);
    // Normalising keeps the scheme where it was, so the result starts as the URL did.
    if (StartsWithIgnoringCase(url, "http://"))
        normalized.replace(0, 7, "https://");
    return normalized;
}

std::string UrlHelpers::ForceCloudfront(const std::string& url, const AssetUrlSettings& settings)
{
    // Rewriting first turns the listed static hosts into storage URLs, which the second
    // replacement then catches; the first handles the bucket written as part of the host. Both
    // drop the bucket name, so "S/0103.D/k" becomes the CDN host followed by "/k".
    std::string rewritten = RewriteUrl(url, settings);
    std::string canonical = StaticHost(CANONICAL_LABEL, settings);
    std::string cdn = "//" + settings.mediaCdnHost + "/";
    Replace("//" + canonical + "." + settings.storageHost + "/", cdn, rewritten);
    Replace("//" + settings.storageHost + "/" + canonical + "/", cdn, rewritten);
    return rewritten;
}

std::string UrlHelpers::UseYoutubeThumbnailProxy(const std::string& url, const AssetUrlSettings& settings)
{
    std::string proxied = url;
    Replace("//" + settings.youtubeThumbnailHost + "/vi/", "//" + settings.youtubeThumbnailProxyHost + "/", proxied);
    return proxied;
}

bool UrlHelpers::IsFetchable(const std::string& url, const AssetUrlSettings& settings)
{
    std::size_t hostStart;
    if (StartsWithIgnoringCase(url, "https://"))
        hostStart = 8;
    else if (settings.allowHttp && StartsWithIgnoringCase(url, "http://"))
        hostStart = 7;
    else
        return false;
    return hostStart < url.size() && url.find_first_of("/?#", hostStart) != hostStart;
}

// Gives an empty string for Vimeo and Other, and when the field the type needs is missing: the id
// for YouTube, the URL for Local.
std::string GetVideoThumbnailUrl(const MediaAsset& asset, VideoType type, const AssetUrlSettings& settings)
{
    if (type == VideoType::YouTube && !asset.GetOnlineAssetId().empty())
        return UrlHelpers::GetYouTubeThumbnailUrl(asset.GetOnlineAssetId(), settings);
    if (type == VideoType::Local && !asset.GetOnlineAssetUrl().empty())
        return UrlHelpers::GetVideoThumbnailUrl(asset.GetOnlineAssetUrl(), settings);
    return {};
}

} // namespace kevra::viewer
