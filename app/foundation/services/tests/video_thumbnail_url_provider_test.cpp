/*
 * Checks how the provider derives the address of a video's still picture: by rewriting the path
 * for contained videos, through a proxy host for YouTube, and with an error for Vimeo. Each test
 * builds a provider from settings and compares whole URL strings, so scheme, host and path are all
 * pinned. Signals are read with first(), which yields either a value or an error.
 */
#include <app/foundation/services/video_thumbnail_url_provider.h>

#include <platform/foundation/user_defaults.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

namespace {

// Only the proxy host is set. The ytimg.com cases below therefore rest on the default stills
// domain.
QVVideoThumbnailSettings testSettings()
{
    QVVideoThumbnailSettings settings;
    settings.proxyHost = "proxy.test";
    return settings;
}

// Each media folder in the path becomes converted, not just the first, and the extension becomes
// jpg whatever it was. A path without a media folder changes only its extension.
TEST(VideoThumbnailURLProvider, ContainedVideoStillSitsBesideTheConvertedMedia)
{
    QVVideoThumbnailURLProvider provider(testSettings());
    struct Case {
        const char* video;
        const char* still;
    } cases[] = {
        { "https://s.test/media/u1/clip.mp4", "https://s.test/converted/u1/clip.jpg" },
        { "https://s.test/media/a/media/b.mov", "https://s.test/converted/a/converted/b.jpg" },
        { "https://s.test/files/clip.mp4", "https://s.test/files/clip.jpg" },
    };
    for (const auto& c : cases) {
        auto still = provider.thumbnailURLForContainedVideoWithURL(*URL::parse(c.video)).first();
        ASSERT_TRUE(still) << c.video;
        EXPECT_EQ(still->absoluteString(), c.still);
    }
}

TEST(VideoThumbnailURLProvider, YouTubeStillsGoThroughTheProxy)
{
    // The video ID is kept and the picture name is replaced, so hqdefault.jpg turns into 0.jpg.
    // The img.youtube.com form is taken only without a scheme, and the ytimg.com form needs a
    // subdomain such as i3. Another extension, a query or an empty text gives no URL.
    QVVideoThumbnailURLProvider provider(testSettings());
    struct Case {
        const char* text;
        std::optional<std::string> proxied;
    } cases[] = {
        { "img.youtube.com/vi/abc123/0.jpg", "https://proxy.test/abc123/0.jpg" },
        { "https://i3.ytimg.com/vi/xyz_9/hqdefault.jpg", "https://proxy.test/xyz_9/0.jpg" },
        { "proxy.test/q1/mq.jpg", "https://proxy.test/q1/0.jpg" },
        { "https://img.youtube.com/vi/abc123/0.jpg", std::nullopt },
        { "img.youtube.com/vi/abc123/0.png", std::nullopt },
        { "img.youtube.com/vi/abc123/0.jpg?x=1", std::nullopt },
        { "imgXyoutube.com/vi/abc123/0.jpg", std::nullopt },
        { "https://ytimg.com/vi/abc123/0.jpg", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        auto proxied = provider.proxyURLForYouTubeThumbnailURLString(c.text);
        // Both sides are compared as optional strings, so an unwanted URL fails just as a missing
        // one does.
        EXPECT_EQ(proxied ? std::optional(proxied->absoluteString()) : std::nullopt, c.proxied) << c.text;
    }
}

TEST(VideoThumbnailURLProvider, VideoIDsGiveProxyURLsAndVimeoHasNone)
{
    QVVideoThumbnailURLProvider provider(testSettings());
    auto still = provider.thumbnailURLForYouTubeVideoWithID("abc").first();
    ASSERT_TRUE(still);
    EXPECT_EQ(still->absoluteString(), "https://proxy.test/abc/0.jpg");

    // An ID that would alter the shape of the URL, through a space, a slash, dots or a query, must
    // end in an error and not in a URL to some other path.
    for (const char* id : { "a b", "../../elsewhere", "a/b", "..", "v?x=1" }) {
        SCOPED_TRACE(id);
        auto unformable = provider.thumbnailURLForYouTubeVideoWithID(id).first();
        ASSERT_FALSE(unformable);
        EXPECT_TRUE(unformable.error().matches(kQVVideoThumbnailURLProviderErrorDomain, -1));
    }

    // Code -2 sets Vimeo apart from the -1 of an unusable ID, and it comes for an empty ID as
    // well.
    for (const char* id : { "1", "76979871", "" }) {
        auto vimeo = provider.thumbnailURLForVimeoVideoWithID(id).first();
        ASSERT_FALSE(vimeo);
        EXPECT_TRUE(vimeo.error().matches(kQVVideoThumbnailURLProviderErrorDomain, -2));
    }
}

TEST(VideoThumbnailURLProvider, HostsAreSettingsTakenLiterally)
{
    // Declared before the defaults, so the directory is destroyed after them.
    testing::support::TempDir dir;
    auto defaults = platform::foundation::UserDefaults::create(dir / "defaults.json");
    // The setting may hold a port and a path prefix; it is put as it stands between the scheme and
    // the video ID.
    defaults->setObjectForKey("127.0.0.1:8443/stills", "videoThumbnailProxyHost");
    defaults->setObjectForKey("stills.test", "youTubeStillsDomain");
    QVVideoThumbnailURLProvider provider(QVVideoThumbnailSettings::fromDefaults(*defaults));
    EXPECT_EQ(provider.proxyURLForYouTubeThumbnailURLString("https://i1.stills.test/vi/v/0.jpg")->absoluteString(),
        "https://127.0.0.1:8443/stills/v/0.jpg");
    // A dot in a host is a dot, not any character.
    EXPECT_FALSE(provider.proxyURLForYouTubeThumbnailURLString("https://i1.stillsXtest/vi/v/0.jpg"));
    // The img.youtube.com form is still recognised after the stills domain has been changed.
    EXPECT_TRUE(provider.proxyURLForYouTubeThumbnailURLString("img.youtube.com/vi/v/0.jpg"));
}

} // namespace
