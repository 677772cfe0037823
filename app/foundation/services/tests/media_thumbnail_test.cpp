/*
 * Finds, makes or downloads a still picture for a media entity and checks where it ends up. The
 * fixture joins the still URL provider, the video generator and the downloading assets into one
 * utils object, and each test hands that object a repository built on a disk cache. Contained
 * videos are written straight to the path the repository gives for their URL, while external
 * stills come from the local test service. Results are then compared with the repository's
 * contents, the service's request log and what is left in the temporary folder.
 */
#include "asset_fixture.h"

#include <app/foundation/async/continuation.h>
#include <app/foundation/environment/disk_cache.h>
#include <app/foundation/services/media_thumbnail_utils.h>

#include <platform/media/video_still.h>
#include <platform/net/url_error.h>
#include <testing/media/test_video.h>

#include <sys/stat.h>

namespace pf = platform::foundation;
using Path = std::filesystem::path;
using testing::media::Colour;

using testing::support::runMainUntil;

namespace {

// A kevra's media repository over the disk cache, keyed by the media URL's text; a full one
// refuses every write.
class TestMediaStorage final : public QVMediaStorageUtilsProtocol {
public:
    explicit TestMediaStorage(const Path& root) : m_cache(QVDiskCache::create(root.string(), QVFileManager::defaultManager())) {}
    bool mediaExistsForURL(const URL& url) override { return m_cache->hasObjectForKey(url.absoluteString()); }
    // Nothing here checks that the file exists, so a test can ask for the path first and write a
    // video to it afterwards, without going through persistMediaContentsForURL.
    std::optional<URL> fileURLForMediaWithURL(const URL& url) override { return URL::fileURL(m_cache->filePathForKey(url.absoluteString())); }
    bool persistMediaContentsForURL(const pf::Data& contents, const URL& url) override
    {
        // The refusal comes before the cache is touched, so a refused write leaves no entry
        // behind.
        if (full)
            return false;
        m_cache->setObjectForKey(std::make_shared<const pf::Data>(contents), url.absoluteString());
        return true;
    }
    // Set by a test at any time. Lookups and file paths do not look at it, so a full repository
    // can still be read.
    bool full = false;
    // Turns the cache's null pointer for an absent key into nullopt and otherwise hands back a
    // copy of the bytes.
    std::optional<pf::Data> contents(const URL& url)
    {
        auto bytes = m_cache->objectForKey(url.absoluteString());
        return bytes ? std::optional(*bytes) : std::nullopt;
    }

private:
    std::shared_ptr<QVDiskCache> m_cache;
};

struct TestEntity final : QVMediaEntityProtocol {
    // With no arguments this is an image without url, name or id. The order is kind, url, name,
    // id, so a case that needs just the id passes two empty braces before it.
    explicit TestEntity(unsigned k = QVKevraDOMMediaEntityTypeImage, std::optional<std::string> u = {}, std::optional<std::string> n = {},
        std::optional<std::string> i = {})
        : kind(k), url(std::move(u)), name(std::move(n)), id(std::move(i))
    {
    }
    unsigned kind;
    std::optional<std::string> url, name, id;
    unsigned type() const override { return kind; }
    // A plain video is not external: it is looked up in the repository, by the URL text that its
    // local name carries.
    bool isExternalResource() const override { return kind == QVKevraDOMMediaEntityTypeYouTube || kind == QVKevraDOMMediaEntityTypeVimeo; }
    std::optional<std::string> resourceURLString() const override { return url; }
    std::optional<std::string> localName() const override { return name; }
    std::optional<std::string> resourceID() const override { return id; }
};

const Colour red { 255, 0, 0 }, green { 0, 255, 0 };

// Ten seconds at two frames a second, green only from 5.0 s to 6.0 s: a still taken anywhere
// but the middle comes out red.
bool writeTenSecondVideo(const Path& file)
{
    // The file may lie at a repository path whose folder has not been made yet.
    std::filesystem::create_directories(file.parent_path());
    // Frame i starts at i / 2 seconds, so frame 10 starts at 5.0 s and frame 11 at 5.5 s. Half of
    // the ten seconds lands on frame 10, the first green one.
    return testing::media::writeTestVideo(file, 20, 2, [](int i) { return i == 10 || i == 11 ? green : red; });
}

// The centre of a JPEG, decoded by the same libraries that read videos.
std::optional<Colour> centreOfJPEG(const pf::Data& jpeg, const Path& scratch)
{
    // The name is the same for every call, so one scratch folder serves one call at a time.
    auto file = scratch / "still.jpg";
    if (!pf::writeFile(file, std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size())))
        return std::nullopt;
    // To the video reader a JPEG is a single picture, so time 0 is the one to ask for.
    auto frame = platform::media::frameAt(file, 0);
    if (!frame)
        return std::nullopt;
    // Pixels are three bytes each, in rows without padding. In a 4 by 4 picture the centre is row
    // 2, column 2, at (2 * 4 + 2) * 3 = 30. The cast comes first so that the product is worked out
    // in size_t.
    std::size_t at = (static_cast<std::size_t>(frame->height / 2) * frame->width + frame->width / 2) * 3;
    return Colour { frame->rgb[at], frame->rgb[at + 1], frame->rgb[at + 2] };
}

// JPEG is lossy, so pure green comes back slightly off and exact equality would fail. A still that
// could not be decoded is nullopt and counts as not green, as does a red one, whose green channel
// stays low.
bool isGreen(const std::optional<Colour>& c) { return c && c->g > 150 && c->r < 100 && c->b < 100; }

// Adds the thumbnail objects to the asset stack. The generator and the repository stay reachable
// as members, because tests ask the one for its links and switch the other to full.
class MediaThumbnailTest : public AssetStackTest {
protected:
    void SetUp() override
    {
        // Has to run first: host and assets, used below, belong to the base fixture.
        AssetStackTest::SetUp();
        QVVideoThumbnailSettings stills;
        // The setting carries a path as well as a host, so the still of id vid1 is looked for at
        // /stills/vid1/0.jpg on the test service.
        stills.proxyHost = host + "/stills";
        provider = std::make_shared<QVVideoThumbnailURLProvider>(stills);
        generator = QVFFmpegVideoThumbnailGenerator::create(QVFileManager::defaultManager());
        utils = QVMediaThumbnailUtils::create(provider, generator, assets, QVFileManager::defaultManager());
        storage = std::make_shared<TestMediaStorage>(temp / "media");
        // Makes one level only and therefore needs temp to exist already.
        std::filesystem::create_directory(videos);
    }

    std::shared_ptr<QVVideoThumbnailURLProvider> provider;
    std::shared_ptr<QVFFmpegVideoThumbnailGenerator> generator;
    std::shared_ptr<QVMediaThumbnailUtils> utils;
    std::shared_ptr<TestMediaStorage> storage;
    // Initialised while the fixture is being constructed, before SetUp, so the base class must
    // have set temp by then.
    Path videos = temp / "videos";
};

TEST_F(MediaThumbnailTest, ContainedVideoGetsItsMiddleFrameStored)
{
    auto resource = *URL::parse("https://s.test/media/u1/clip.mp4");
    // The source video is found by its URL alone; no persist call announces it to the repository.
    ASSERT_TRUE(writeTenSecondVideo(*storage->fileURLForMediaWithURL(resource)->filePath()));
    TestEntity entity;
    entity.kind = QVKevraDOMMediaEntityTypeVideo;
    entity.name = resource.absoluteString();

    auto stored = receive(utils->prepareThumbnailForMediaEntityInStorage(entity, storage));
    ASSERT_EQ(stored.values.size(), 1u) << (stored.error ? stored.error->description() : "");
    // The still's address is derived from the video's: the media segment becomes converted and the
    // extension becomes jpg. The still is stored under that same address.
    EXPECT_EQ(stored.values[0].absoluteString(), "https://s.test/converted/u1/clip.jpg");
    auto jpeg = storage->contents(stored.values[0]);
    ASSERT_TRUE(jpeg);
    // Green shows that the frame came from the middle and not from the start or the end.
    EXPECT_TRUE(isGreen(centreOfJPEG(*jpeg, videos)));
    // The repository file has no extension, so it went through a link that is gone now.
    EXPECT_EQ(leftInTemporaryFolder(), std::vector<std::string> {});
    EXPECT_EQ(generator->temporaryLinkCount(), 0u);
}

TEST_F(MediaThumbnailTest, StoredStillIsDeliveredWithoutWork)
{
    auto still = *URL::parse("https://s.test/converted/u1/gone.jpg");
    // Three bytes that are no JPEG are enough, since a stored still is delivered for being there
    // and is not decoded.
    storage->persistMediaContentsForURL({ 1, 2, 3 }, still);
    // There is no video file at all: only the stored still can answer.
    auto contained = receive(utils->prepareThumbnailForContainedVideoWithResourceURLInStorage(*URL::parse("https://s.test/media/u1/gone.mp4"), storage));
    EXPECT_EQ(contained.values, std::vector<URL> { still });

    // An external still is kept under its own address, with no derived one as for contained
    // videos.
    auto external = at("/stills/v0/0.jpg");
    storage->persistMediaContentsForURL({ 4 }, external);
    EXPECT_EQ(receive(utils->prepareExternalThumbnailWithURLInStorage(external, storage)).values, std::vector<URL> { external });
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(MediaThumbnailTest, YouTubeStillIsDownloadedThroughTheProxyOnce)
{
    TestEntity entity;
    entity.kind = QVKevraDOMMediaEntityTypeYouTube;
    // The id is all the entity has; the provider builds the still's address from it and the proxy
    // setting.
    entity.id = "vid1";
    auto stored = receive(utils->prepareThumbnailForMediaEntityInStorage(entity, storage));
    ASSERT_EQ(stored.values.size(), 1u) << (stored.error ? stored.error->description() : "");
    EXPECT_EQ(stored.values[0].absoluteString(), "https://" + host + "/stills/vid1/0.jpg");
    auto bytes = storage->contents(stored.values[0]);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "still:vid1");
    EXPECT_EQ(leftInTemporaryFolder(), std::vector<std::string> {});

    // The second ask finds the still in the repository, which is why the request count below stays
    // at one.
    EXPECT_EQ(receive(utils->prepareThumbnailForMediaEntityInStorage(entity, storage)).values, stored.values);
    EXPECT_EQ(service->requests().size(), 1u);
}

TEST_F(MediaThumbnailTest, EntitiesWithoutAStillFail)
{
    // Each case stops at a different point: an image has no video still, the provider refuses
    // Vimeo and its error comes through in the provider's own domain, and the last name does not
    // parse as a URL.
    struct Case {
        const char* name;
        TestEntity entity;
        const char* domain;
        long code;
    } cases[] = {
        { "image", TestEntity(QVKevraDOMMediaEntityTypeImage, "https://s.test/media/a.png"), kQVVideoThumbnailUtilsErrorDomain, -1 },
        { "vimeo", TestEntity(QVKevraDOMMediaEntityTypeVimeo, {}, {}, "76979871"), kQVVideoThumbnailURLProviderErrorDomain, -2 },
        { "video_without_url", TestEntity(QVKevraDOMMediaEntityTypeVideo, {}, "not a url"), kQVVideoThumbnailUtilsErrorDomain, -2 },
    };
    for (const auto& c : cases) {
        auto received = receive(utils->prepareThumbnailForMediaEntityInStorage(c.entity, storage));
        ASSERT_TRUE(received.error) << c.name;
        EXPECT_TRUE(received.error->matches(c.domain, c.code)) << c.name << ": " << received.error->description();
    }
    EXPECT_TRUE(service->requests().empty());
    // is_empty throws for a path that does not exist, so this also needs the cache to have made
    // its folder.
    EXPECT_TRUE(std::filesystem::is_empty(temp / "media"));
}

TEST_F(MediaThumbnailTest, DownloadAndGeneratorFailuresStoreNothing)
{
    auto missing = at("/status/404");
    auto download = receive(utils->prepareExternalThumbnailWithURLInStorage(missing, storage));
    ASSERT_TRUE(download.error);
    // The transfer itself worked; it is the 404 status that turns the answer into an error, so the
    // error page's body is not stored as a still.
    EXPECT_TRUE(download.error->matches(platform::net::kURLErrorDomain, platform::net::URLErrorBadServerResponse));
    EXPECT_FALSE(storage->mediaExistsForURL(missing));

    auto resource = *URL::parse("https://s.test/media/u1/broken.mp4");
    auto videoFile = *storage->fileURLForMediaWithURL(resource)->filePath();
    std::filesystem::create_directories(videoFile.parent_path());
    // The file exists and is readable, so the failure comes from decoding it and carries the media
    // domain.
    ASSERT_TRUE(pf::writeFile(videoFile, "not a video"));
    auto generated = receive(utils->prepareThumbnailForContainedVideoWithResourceURLInStorage(resource, storage));
    ASSERT_TRUE(generated.error);
    EXPECT_EQ(generated.error->domain(), platform::media::kMediaErrorDomain);
    // Checks the derived address, where a still would have gone had one been made.
    EXPECT_FALSE(storage->mediaExistsForURL(*URL::parse("https://s.test/converted/u1/broken.jpg")));
    EXPECT_EQ(leftInTemporaryFolder(), std::vector<std::string> {});
}

TEST_F(MediaThumbnailTest, AStillTheRepositoryDidNotStoreIsNoAnswer)
{
    // The download and the frame extraction below still succeed. Only the final write is refused,
    // and that must give an error rather than the address of a still nobody can read.
    storage->full = true;
    auto external = receive(utils->prepareExternalThumbnailWithURLInStorage(at("/stills/v1/0.jpg"), storage));
    EXPECT_TRUE(external.values.empty());
    ASSERT_TRUE(external.error);
    EXPECT_TRUE(external.error->matches(kQVVideoThumbnailUtilsErrorDomain, QVVideoThumbnailUtilsErrorNotStored)) << external.error->description();

    auto resource = *URL::parse("https://s.test/media/u1/full.mp4");
    // Written directly to the file, so the full switch does not get in the way of the source
    // video.
    ASSERT_TRUE(writeTenSecondVideo(*storage->fileURLForMediaWithURL(resource)->filePath()));
    auto contained = receive(utils->prepareThumbnailForContainedVideoWithResourceURLInStorage(resource, storage));
    EXPECT_TRUE(contained.values.empty());
    ASSERT_TRUE(contained.error);
    EXPECT_TRUE(contained.error->matches(kQVVideoThumbnailUtilsErrorDomain, QVVideoThumbnailUtilsErrorNotStored));
    EXPECT_EQ(leftInTemporaryFolder(), std::vector<std::string> {});
}

TEST(VideoThumbnailGenerator, LinkNamesKeepTheWholeFileName)
{
    // An empty link means the file can be opened under its own name. The comparison minds case, so
    // clip.MP4 needs a link while clip.mp4 does not. The suffix is added to the whole name instead
    // of replacing the extension.
    struct Case {
        const char* file;
        std::optional<std::string> link;
    } cases[] = {
        { "clip.mov", "clip.mov.mp4" },
        { "clip.MP4", "clip.MP4.mp4" },
        { "6F1ED002AB5595859014EBF0951522D9", "6F1ED002AB5595859014EBF0951522D9.mp4" },
        { "clip.m4v", std::nullopt },
        { "clip.mp4", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVFFmpegVideoThumbnailGenerator::temporaryLinkNameForFileName(c.file), c.link) << c.file;
}

TEST(VideoThumbnailGenerator, StillIsTakenAtHalfTheDurationOnTimescale600)
{
    // Half the duration is cut down to whole ticks of 1/600 s. A third of a second gives 1/6 s,
    // exactly 100 ticks; 0.0001 s gives 0.03 of a tick, which becomes 0.
    struct Case {
        double duration, at;
    } cases[] = { { 10, 5 }, { 0, 0 }, { 1.0 / 3, 100.0 / 600 }, { 0.0001, 0 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(QVFFmpegVideoThumbnailGenerator::thumbnailTimeForDuration(c.duration), c.at) << c.duration;
}

TEST_F(MediaThumbnailTest, GeneratorTakesTheMiddleFrameWhateverTheName)
{
    // The first two names are read through a link and the third directly, so both routes must find
    // the same frame.
    for (const char* name : { "clip.mov", "clip.MP4", "clip.m4v" }) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(writeTenSecondVideo(videos / name));
        auto jpeg = generator->thumbnailDataForVideoFileAtURL(URL::fileURL(videos / name)).first();
        ASSERT_TRUE(jpeg) << jpeg.error().description();
        EXPECT_TRUE(isGreen(centreOfJPEG(*jpeg, videos)));
        EXPECT_EQ(leftInTemporaryFolder(), std::vector<std::string> {});
    }
}

TEST_F(MediaThumbnailTest, GeneratorFailuresLeaveNoLink)
{
    // The .mov name needs a link, so this checks that the link goes away when decoding fails, not
    // just on success.
    ASSERT_TRUE(pf::writeFile(videos / "notes.mov", "plain text"));
    auto unreadable = generator->thumbnailDataForVideoFileAtURL(URL::fileURL(videos / "notes.mov")).first();
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().domain(), platform::media::kMediaErrorDomain);

    auto missing = generator->thumbnailDataForVideoFileAtURL(URL::fileURL(videos / "missing.mov")).first();
    ASSERT_FALSE(missing);
    // A file that is not there fails differently from one that cannot be decoded: the cause
    // arrives wrapped, nested inside a continuation error.
    EXPECT_EQ(missing.error().domain(), QVContinuationErrorDomain);
    EXPECT_TRUE(missing.error().value(QVContinuationErrorNestedErrorKey));

    EXPECT_EQ(leftInTemporaryFolder(), std::vector<std::string> {});
    EXPECT_EQ(generator->temporaryLinkCount(), 0u);
}

TEST_F(MediaThumbnailTest, VideoOnAnotherFileSystemIsCopied)
{
    // Hard links cannot cross file systems. The test means something only if the two folders lie
    // on different devices, so it is skipped when either cannot be examined or both share one.
    struct stat shm {}, tmp {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(temporaryFolder.c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "no second file system to link across";
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/dev/shm/kevra-video.XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    Path elsewhere = pattern;
    // A .mov name, because one that needs no link would never reach the copying.
    ASSERT_TRUE(writeTenSecondVideo(elsewhere / "clip.mov"));
    auto jpeg = generator->thumbnailDataForVideoFileAtURL(URL::fileURL(elsewhere / "clip.mov")).first();
    // Cleaned up before the assertions, since a failing ASSERT returns from the test at once. The
    // JPEG is already in memory.
    std::filesystem::remove_all(elsewhere);
    ASSERT_TRUE(jpeg) << jpeg.error().description();
    EXPECT_TRUE(isGreen(centreOfJPEG(*jpeg, videos)));
    EXPECT_EQ(leftInTemporaryFolder(), std::vector<std::string> {});
}

} // namespace
