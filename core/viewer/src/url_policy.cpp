/*
 * Rewrites an asset URL by the policy's flags, in the order HTTPS, CloudFront, YouTube thumbnail
 * proxy. Each step works on the previous result; with no flag set the URL is returned unchanged.
 */
#include <kevra/viewer/url_policy.h>

namespace kevra::viewer {

std::string ApplyUrlPolicy(const UrlPolicy& policy, const std::string& url, const AssetUrlSettings& settings)
{
    std::string rewritten = url;
    if (policy.forceHttps)
        rewritten = UrlHelpers::ForceHttps(rewritten, settings);
    if (policy.forceCloudfront)
        rewritten = UrlHelpers::ForceCloudfront(rewritten, settings);
    if (policy.useYoutubeThumbnailProxy)
        rewritten = UrlHelpers::UseYoutubeThumbnailProxy(rewritten, settings);
    return rewritten;
}

} // namespace kevra::viewer
