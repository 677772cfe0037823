/*
 * Checks how asset URLs are rewritten, which of them may be fetched, and how the host settings are
 * loaded from configuration. The rewriting tests run from a table: each row pairs a rule with an
 * input and the expected text, and one test body calls the rule with the same test hosts. Small
 * factories adapt rules that need further arguments to the table's common signature. The policy
 * rows chain several rules, so there the order in which they apply shows in the result.
 */
#include <kevra/engine/config_holder.h>
#include <kevra/viewer/assets/url_helpers.h>
#include <kevra/viewer/url_policy.h>

#include <gtest/gtest.h>

#include <functional>

using kevra::viewer::ApplyUrlPolicy;
using kevra::viewer::AssetUrlSettings;
using kevra::viewer::MediaAsset;
using kevra::viewer::UrlHelpers;
using kevra::viewer::UrlPolicy;
using kevra::viewer::VideoType;

namespace {

// Hosts of our own, so no rule can pass by matching a default.
AssetUrlSettings TestHosts()
{
    // Fields not set here, such as allowHttp, keep their defaults; the settings test at the end
    // compares whole objects and relies on that.
    AssetUrlSettings s;
    s.staticMediaDomain = "static.test";
    s.storageHost = "store.test";
    s.regionalStorageHost = "west.store.test";
    s.mediaCdnHost = "cdn.test";
    s.youtubeThumbnailHost = "yt.test";
    s.youtubeThumbnailProxyHost = "ytproxy.test";
    s.vimeoApiUrl = "https://vimeo.test";
    s.fontCdnUrl = "https://fonts.test";
    return s;
}

// The std::function lets plain function pointers and capturing lambdas share one table, as long as
// they take a URL and the settings.
struct RuleCase {
    const char* name;
    std::function<std::string(const std::string&, const AssetUrlSettings&)> rule;
    const char* url;
    const char* expected;
};

class UrlRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(UrlRuleTest, RewritesAsTheRuleSays)
{
    EXPECT_EQ(GetParam().rule(GetParam().url, TestHosts()), GetParam().expected);
}

// The text from the last full stop on is replaced, so v.mp4 becomes v.jpg; with no full stop the
// extension is appended. The lambda keeps only the pointer, so pass a string literal.
auto ReplaceExtension(const char* extension)
{
    return [extension](const std::string& url, const AssetUrlSettings&) { return UrlHelpers::GetUrlByReplacingPathExtension(url, extension); };
}
// The last four bytes are cut without looking at them and the page suffix is added: doc.pdf with
// page 12 becomes doc_pdf_page_12.swf. Exactly four bytes leave the suffix alone, and fewer give
// empty text.
auto PdfPage(int32_t page)
{
    return [page](const std::string& url, const AssetUrlSettings&) { return UrlHelpers::PdfUrlToSwfUrl(url, page); };
}
// The flags are captured by value because the lambda outlives this call.
auto Policy(bool https, bool cdn, bool proxy)
{
    return [=](const std::string& url, const AssetUrlSettings& s) { return ApplyUrlPolicy(UrlPolicy { https, cdn, proxy }, url, s); };
}
// Only the first media segment turns into converted. The labels 0101 and 0201 move to 0103, while
// 0301 stays.
const auto Converted = &UrlHelpers::GetConvertedUrl;
// Combines the conversion with the change of extension: clip.mp4 under media on 0102 becomes
// clip.jpg under converted on 0103.
const auto VideoThumbnail = &UrlHelpers::GetVideoThumbnailUrl;
// The encoded id goes into both the path and the query. Encoding leaves full stops as they are, so
// ".." would step up a path segment; it gives empty text instead.
const auto YouTube = &UrlHelpers::GetYouTubeThumbnailUrl;
const auto Vimeo = &UrlHelpers::GetVimeoDetailJsonUrl;
// Moves a bucket name from the front of the host to the front of the path and keeps the query. The
// 0104 bucket goes to the regional host. The storage host has to be in the host part, after a
// scheme, or the URL is returned unchanged.
const auto NormalizedS3 = &UrlHelpers::GetNormalizedS3Url;
// The 0501 host becomes the path form of the 0103 bucket on the storage host, while 0104, 0601 and
// labels longer than four characters stay.
const auto Rewrite = &UrlHelpers::RewriteUrl;
// Turns http into https whatever its case, and leaves ftp alone. A URL that is already https still
// has its bucket moved into the path.
const auto Https = &UrlHelpers::ForceHttps;
// Accepts a static host, the bucket as a host and the bucket in the path; all three end on the CDN
// with the same remaining path. Other buckets are kept.
const auto Cloudfront = &UrlHelpers::ForceCloudfront;
// Matches the whole host, so i.yt.test is left alone, and drops the vi segment on the way to the
// proxy.
const auto Proxy = &UrlHelpers::UseYoutubeThumbnailProxy;

// With https and CDN both on, the bucket host 0103.static.test.store.test first becomes
// store.test/0103.static.test under https, and the CDN rule must then recognise that path form to
// end on cdn.test. The CDN rule alone leaves http in place. The names become test names, so they
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(UrlHelpers, UrlRuleTest,
    ::testing::Values(
        RuleCase { "extension_appended_without_any_full_stop", ReplaceExtension(".jpg"), "abc", "abc.jpg" },
        RuleCase { "extension_replaced", ReplaceExtension(".jpg"), "https://h.test/a/v.mp4", "https://h.test/a/v.jpg" },
        RuleCase { "extension_cut_inside_the_host", ReplaceExtension(".jpg"), "https://h.test/video", "https://h.jpg" },
        RuleCase { "converted_changes_the_first_media_only", Converted, "https://0101.static.test/media/a/media/b.mp4", "https://0103.static.test/converted/a/media/b.mp4" },
        RuleCase { "converted_maps_0201", Converted, "https://0201.static.test/media/b.mp4", "https://0103.static.test/converted/b.mp4" },
        RuleCase { "converted_keeps_other_labels", Converted, "https://0301.static.test/media/b.mp4", "https://0301.static.test/converted/b.mp4" },
        RuleCase { "video_thumbnail", VideoThumbnail, "https://0102.static.test/media/u/clip.mp4", "https://0103.static.test/converted/u/clip.jpg" },
        RuleCase { "youtube_thumbnail", YouTube, "dQw4w9WgXcQ", "https://yt.test/vi/dQw4w9WgXcQ/0.jpg?dQw4w9WgXcQ" },
        RuleCase { "youtube_id_encoded", YouTube, "a/b?c", "https://yt.test/vi/a%2fb%3fc/0.jpg?a%2fb%3fc" },
        RuleCase { "youtube_id_that_climbs", YouTube, "..", "" },
        RuleCase { "vimeo_details", Vimeo, "76979871", "https://vimeo.test/api/v2/video/76979871.json" },
        RuleCase { "vimeo_id_that_climbs", Vimeo, ".", "" },
        RuleCase { "pdf_page_12", PdfPage(12), "https://h.test/d/doc.pdf", "https://h.test/d/doc_pdf_page_12.swf" },
        RuleCase { "pdf_negative_page", PdfPage(-3), "abcd", "_pdf_page_-3.swf" },
        RuleCase { "pdf_url_of_3_bytes", PdfPage(1), "a.p", "" },
        RuleCase { "s3_bucket_to_path_form", NormalizedS3, "https://bucket.store.test/a/b.png?x", "https://store.test/bucket/a/b.png?x" },
        RuleCase { "s3_regional_bucket", NormalizedS3, "http://0104.static.test.store.test/a", "http://west.store.test/0104.static.test/a" },
        RuleCase { "s3_host_only_in_the_path", NormalizedS3, "https://h.test/x.store.test/y", "https://h.test/x.store.test/y" },
        RuleCase { "s3_without_scheme", NormalizedS3, "bucket.store.test/a", "bucket.store.test/a" },
        RuleCase { "rewrite_0501", Rewrite, "https://0501.static.test/media/a.png", "https://store.test/0103.static.test/media/a.png" },
        RuleCase { "rewrite_keeps_0104", Rewrite, "https://0104.static.test/media/a.png", "https://0104.static.test/media/a.png" },
        RuleCase { "rewrite_keeps_0601", Rewrite, "https://0601.static.test/media/a.png", "https://0601.static.test/media/a.png" },
        RuleCase { "rewrite_keeps_long_labels", Rewrite, "https://x0101.static.test/a", "https://x0101.static.test/a" },
        RuleCase { "https_from_http", Https, "http://h.test/a", "https://h.test/a" },
        RuleCase { "https_from_capital_scheme", Https, "HTTP://h.test/a", "https://h.test/a" },
        RuleCase { "https_only_normalises_https", Https, "https://bucket.store.test/a", "https://store.test/bucket/a" },
        RuleCase { "https_keeps_other_schemes", Https, "ftp://h.test/a", "ftp://h.test/a" },
        RuleCase { "cdn_for_a_static_host", Cloudfront, "https://0101.static.test/media/a.png", "https://cdn.test/media/a.png" },
        RuleCase { "cdn_for_the_bucket_as_host", Cloudfront, "https://0103.static.test.store.test/media/a.png", "https://cdn.test/media/a.png" },
        RuleCase { "cdn_for_the_path_form", Cloudfront, "https://store.test/0103.static.test/media/a.png", "https://cdn.test/media/a.png" },
        RuleCase { "cdn_keeps_other_buckets", Cloudfront, "https://store.test/other/media/a.png", "https://store.test/other/media/a.png" },
        RuleCase { "proxy_drops_vi", Proxy, "https://yt.test/vi/ID/0.jpg?ID", "https://ytproxy.test/ID/0.jpg?ID" },
        RuleCase { "proxy_keeps_other_hosts", Proxy, "https://i.yt.test/vi/ID/0.jpg", "https://i.yt.test/vi/ID/0.jpg" },
        RuleCase { "policy_without_flags", Policy(false, false, false), "http://0101.static.test/media/a.png", "http://0101.static.test/media/a.png" },
        RuleCase { "policy_https_then_cdn_ends_on_the_cdn", Policy(true, true, false), "http://0103.static.test.store.test/media/x.png", "https://cdn.test/media/x.png" },
        RuleCase { "policy_proxy_after_https", Policy(true, false, true), "http://yt.test/vi/ID/0.jpg", "https://ytproxy.test/ID/0.jpg" },
        RuleCase { "policy_cdn_alone_keeps_http", Policy(false, true, false), "http://0102.static.test/media/a.png", "http://cdn.test/media/a.png" }),
    [](const auto& info) { return std::string(info.param.name); });

// YouTube uses the asset's id, here "ID", and a local video uses its URL, converted from 0101 to
// 0103. Vimeo and other types give empty text, and so does an asset without an id or URL, rather
// than an address with a gap in it. The function is found through the namespace of its arguments.
TEST(UrlHelpers, VideoThumbnailOfAnAssetFollowsItsType)
{
    AssetUrlSettings s = TestHosts();
    MediaAsset asset("", "ID", "", "https://0101.static.test/media/v.mp4");
    EXPECT_EQ(GetVideoThumbnailUrl(asset, VideoType::YouTube, s), "https://yt.test/vi/ID/0.jpg?ID");
    EXPECT_EQ(GetVideoThumbnailUrl(asset, VideoType::Local, s), "https://0103.static.test/converted/v.jpg");
    EXPECT_EQ(GetVideoThumbnailUrl(asset, VideoType::Vimeo, s), "");
    EXPECT_EQ(GetVideoThumbnailUrl(asset, VideoType::Other, s), "");
    EXPECT_EQ(GetVideoThumbnailUrl(MediaAsset(), VideoType::YouTube, s), "");
    EXPECT_EQ(GetVideoThumbnailUrl(MediaAsset(), VideoType::Local, s), "");
}

// The same URL with its two expected answers, first with default settings and then with http
// allowed.
struct FetchCase {
    const char* name;
    const char* url;
    bool fetchable;
    bool fetchableWithHttp;
};

class FetchabilityTest : public ::testing::TestWithParam<FetchCase> {};

TEST_P(FetchabilityTest, OnlyHttpsUnlessHttpIsAllowed)
{
    AssetUrlSettings s = TestHosts();
    EXPECT_EQ(UrlHelpers::IsFetchable(GetParam().url, s), GetParam().fetchable);
    // Only this switch changes between the two checks, so a differing answer comes from it alone.
    // The check before it relies on http being off by default.
    s.allowHttp = true;
    EXPECT_EQ(UrlHelpers::IsFetchable(GetParam().url, s), GetParam().fetchableWithHttp);
}

// The scheme is compared without regard to case and as a whole, so httpsx does not pass as https.
// A host is required even for an accepted scheme, and allowing http opens no other scheme.
INSTANTIATE_TEST_SUITE_P(UrlHelpers, FetchabilityTest,
    ::testing::Values(FetchCase { "https", "https://cdn.test/a.png", true, true },
        FetchCase { "https_in_capitals", "HTTPS://cdn.test/a.png", true, true },
        FetchCase { "http", "http://127.0.0.1:8080/a.png", false, true },
        FetchCase { "https_without_host", "https:///etc/passwd", false, false },
        FetchCase { "http_without_host", "http://", false, false },
        FetchCase { "file", "file:///etc/passwd", false, false },
        FetchCase { "data", "data:image/png;base64,AAAA", false, false },
        FetchCase { "ftp", "ftp://h.test/a", false, false },
        FetchCase { "no_scheme", "//cdn.test/a.png", false, false },
        FetchCase { "scheme_lookalike", "httpsx://cdn.test/a", false, false },
        FetchCase { "empty", "", false, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AssetUrlSettings, KeysOverrideTheDefaultsOnlyWithText)
{
    kevra::ConfigHolder config;
    // With no keys set, loading must give exactly the default settings.
    EXPECT_EQ(AssetUrlSettings::LoadFromConfiguration(config), AssetUrlSettings());

    ASSERT_TRUE(config.ReadConfigString(R"({
        "viewer.assets.hosts.static_media_domain": "static.test",
        "viewer.assets.hosts.storage": "store.test",
        "viewer.assets.hosts.regional_storage": "west.store.test",
        "viewer.assets.hosts.media_cdn": "cdn.test",
        "viewer.assets.hosts.youtube_thumbnail": "yt.test",
        "viewer.assets.hosts.youtube_thumbnail_proxy": "ytproxy.test",
        "viewer.assets.hosts.vimeo_api": "https://vimeo.test",
        "viewer.assets.hosts.font_cdn": "https://fonts.test"
    })"));
    // Comparing whole objects shows that each host key reaches its own field and that allowHttp
    // stays at its default.
    EXPECT_EQ(AssetUrlSettings::LoadFromConfiguration(config), TestHosts());

    // A number is not accepted as a host, so the field returns to the default instead of holding
    // "5" or the earlier cdn.test. The valid key beside it is still read.
    ASSERT_TRUE(config.ReadConfigString(R"({"viewer.assets.hosts.media_cdn": 5, "viewer.assets.allow_http": true})"));
    AssetUrlSettings loaded = AssetUrlSettings::LoadFromConfiguration(config);
    EXPECT_EQ(loaded.mediaCdnHost, AssetUrlSettings().mediaCdnHost);
    EXPECT_TRUE(loaded.allowHttp);
}

} // namespace
