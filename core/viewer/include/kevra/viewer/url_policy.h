#pragma once

#include <kevra/viewer/assets/url_helpers.h>

#include <string>

namespace kevra::viewer {

// Which rewrites every asset URL goes through before it is fetched or listed.
struct UrlPolicy final {
    bool forceHttps = false;
    bool forceCloudfront = false;
    bool useYoutubeThumbnailProxy = false;

    bool operator==(const UrlPolicy&) const = default;
};

// HTTPS first, then the media CDN, then the YouTube thumbnail proxy, each on the result of
// the one before; a policy without flags answers the URL unchanged.
std::string ApplyUrlPolicy(const UrlPolicy& policy, const std::string& url, const AssetUrlSettings& settings = AssetUrlSettings::Current());

} // namespace kevra::viewer
