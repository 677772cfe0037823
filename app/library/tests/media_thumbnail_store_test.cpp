/*
 * Checks that thumbnails made by the thumbnail helper end up in a real media repository under the
 * key the repository derives from their URL. The fixture points the helper at a local test service
 * for stills of external videos, while a video held in the repository gets its still from its own
 * file. A receive step turns each asynchronous signal into a plain outcome, which the tests
 * compare with what the repository then holds. The failure cases expect an error and no value.
 */
#include <app/library/media_storage_utils.h>

#include <app/foundation/services/asset_service.h>
#include <app/foundation/services/media_thumbnail_utils.h>

#include <platform/foundation/files.h>
#include <testing/foundation/http_fixture.h>
#include <testing/foundation/log_capture.h>
#include <testing/media/test_video.h>

namespace pf = platform::foundation;

namespace {

// A minimal external video without a resource URL or local name, which leaves the id "vid1" as the
// one thing to find its still by. The same id shows up in the bytes the test expects back.
struct YouTubeVideo final : QVMediaEntityProtocol {
    unsigned type() const override { return QVKevraDOMMediaEntityTypeYouTube; }
    bool isExternalResource() const override { return true; }
    std::optional<std::string> resourceURLString() const override { return std::nullopt; }
    std::optional<std::string> localName() const override { return std::nullopt; }
    std::optional<std::string> resourceID() const override { return "vid1"; }
};

// The media thumbnails on a kevra's real repository, with the stills served by the double.
class MediaThumbnailStoreTest : public HTTPStackTest {
protected:
    // The base class goes first, because the service's port and the session used here come from
    // it. For the same reason the helper is built here and not in a member initialiser.
    void SetUp() override
    {
        HTTPStackTest::SetUp();
        QVVideoThumbnailSettings stills;
        stills.proxyHost = "127.0.0.1:" + std::to_string(service->port()) + "/stills";
        utils = QVMediaThumbnailUtils::create(std::make_shared<QVVideoThumbnailURLProvider>(stills),
            QVFFmpegVideoThumbnailGenerator::create(QVFileManager::defaultManager()), QVAssetService::create(session), QVFileManager::defaultManager());
    }
    std::vector<testing::service::RouteTable> routeTables() const override
    {
        return { testing::service::coreRoutes(), testing::service::assetRoutes() };
    }

    // Values are collected apart from how the signal ended, so a test can tell an error without a
    // value from an error after one.
    struct Outcome {
        std::vector<URL> values;
        std::optional<Error> error;
        bool completed = false;
    };
    Outcome receive(const platform::reactive::Signal<URL>& signal)
    {
        // Shared ownership keeps the outcome valid for as long as a callback may still refer to
        // it.
        auto outcome = std::make_shared<Outcome>();
        auto subscription = signal.subscribe([outcome](const URL& url) { outcome->values.push_back(url); },
            [outcome](const Error& e) { outcome->error = e; }, [outcome] { outcome->completed = true; });
        EXPECT_TRUE(testing::support::runMainUntil([&] { return outcome->error || outcome->completed; }));
        // Work still queued on the main thread runs before the outcome is copied, so a surplus
        // value arriving after the end would show in the counts.
        testing::support::drainMain();
        return *outcome;
    }

    std::shared_ptr<QVMediaThumbnailUtils> utils;
    std::shared_ptr<QVMediaStorageUtils> media = QVMediaStorageUtils::storageUtilsWithMediaStorageURL(URL::fileURL(temp / "repos", true),
        QVFileManager::defaultManager());
};

TEST_F(MediaThumbnailStoreTest, StillsLandUnderTheirMediaKey)
{
    auto stored = receive(utils->prepareThumbnailForMediaEntityInStorage(YouTubeVideo(), media));
    ASSERT_EQ(stored.values.size(), 1u) << (stored.error ? stored.error->description() : "");
    // Reads the bytes back through the URL that the signal delivered, so that URL has to lead to
    // the stored item.
    EXPECT_EQ(media->mediaContentsForURL(stored.values[0]), (pf::Data { 's', 't', 'i', 'l', 'l', ':', 'v', 'i', 'd', '1' }));

    auto resource = *URL::parse("https://s.test/p/media/u1/clip.mp4");
    auto videoFile = *media->fileURLForMediaWithURL(resource)->filePath();
    // The repository gives a path but the video is written around it, so the test makes the folder
    // itself.
    std::filesystem::create_directories(videoFile.parent_path());
    ASSERT_TRUE(testing::media::writeTestVideo(videoFile, 4, 2, [](int) { return testing::media::Colour { 0, 0, 255 }; }));
    auto still = receive(utils->prepareThumbnailForContainedVideoWithResourceURLInStorage(resource, media));
    ASSERT_EQ(still.values.size(), 1u) << (still.error ? still.error->description() : "");
    // The video's key "media/u1/clip.mp4" becomes "converted/u1/clip.jpg" for its still. The next
    // line finds it from another host and with a query, since neither is part of the key.
    EXPECT_EQ(QVMediaStorageUtils::keyFromURL(still.values[0]), "converted/u1/clip.jpg");
    EXPECT_TRUE(media->mediaExistsForURL(*URL::parse("https://other.test/converted/u1/clip.jpg?v=2")));
}

// Two ways for a still to have no place in the repository, a blocked folder and a URL without a
// key. Both must end in the same "not stored" error and deliver no URL, since a caller would take
// one as a still it can open.
TEST_F(MediaThumbnailStoreTest, AStillThatCannotBeStoredIsNoAnswer)
{
    // A file where the still's bucket folder belongs: the repository cannot write it.
    auto stillURL = *URL::parse("https://127.0.0.1:" + std::to_string(service->port()) + "/stills/vid1/0.jpg");
    ASSERT_TRUE(pf::writeFile(media->fileURLForMediaWithURL(stillURL)->filePath()->parent_path(), "blocker"));
    auto outcome = receive(utils->prepareExternalThumbnailWithURLInStorage(stillURL, media));
    EXPECT_TRUE(outcome.values.empty());
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->matches(kQVVideoThumbnailUtilsErrorDomain, QVVideoThumbnailUtilsErrorNotStored)) << outcome.error->description();

    // A video whose URL makes no key has no file in the repository to take a still from.
    auto keyless = receive(utils->prepareThumbnailForContainedVideoWithResourceURLInStorage(*URL::parse("https://s.test/media/bad%FF.mp4"), media));
    EXPECT_TRUE(keyless.values.empty());
    ASSERT_TRUE(keyless.error);
    EXPECT_TRUE(keyless.error->matches(kQVVideoThumbnailUtilsErrorDomain, QVVideoThumbnailUtilsErrorNotStored)) << keyless.error->description();
}

} // namespace
