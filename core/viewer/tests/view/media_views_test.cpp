/*
 * Checks the arithmetic that crops images and sizes video thumbnails and play buttons, then
 * follows video views through their load states. The fixture builds a scene with one online and
 * one uploaded video and hands the asset manager recorded downloads, so a test decides when a file
 * arrives or fails. A view is made on the shared canvas, Load sends its requests to the manager,
 * and finishing a recorded download moves the view on to ready or failed. The last test runs the
 * same loading through a whole scene view that is then moved.
 */
#include "../asset_test_support.h"
#include "../scene/scene_test_support.h"
#include "content_fixture.h"

#include <kevra/foundation/file_system.h>
#include <kevra/renderer/entity.h>
#include <kevra/renderer/renderer_interface.h>
#include <kevra/text/font_registry.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_objects.h>
#include <kevra/viewer/view/media_views.h>
#include <kevra/viewer/view/model_maps.h>
#include <kevra/viewer/view/scene_view.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace kevra::viewer;
using kevra::NONE;
using kevra::Path;
using kevra::Rectangle;
using kevra::viewer::testing::ModelBuilder;
using kevra::viewer::testing::RecordingDownloads;

namespace {

TEST(ImageCrops, MasksCutTheImage)
{
    struct Case {
        const char* name;
        double width, height;
        Rectangle mask;
        bool flipped;
        glm::vec2 size;
        glm::vec4 clip;
        glm::dvec2 offset;
    };
    // The clip is the visible part as fractions of the image: 20/200, 10/100, 50/200 and 40/100 in
    // the first case. A mask from 50 to 120 over an image 100 wide keeps 50 to 100, and the centre
    // moves from 85 to 75, hence the offset of -10. Flipping measures the left edge from the other
    // side: 1 - 0.1 - 0.25 = 0.65.
    const Case cases[] = {
        { "inside", 200, 100, { 20, 10, 50, 40 }, false, { 50, 40 }, { 0.1f, 0.1f, 0.25f, 0.4f }, { 0, 0 } },
        { "20 past the right edge", 100, 100, { 50, 0, 70, 100 }, false, { 50, 100 }, { 0.5f, 0, 0.5f, 1 }, { -10, 0 } },
        { "flipped", 200, 100, { 20, 10, 50, 40 }, true, { 50, 40 }, { 0.65f, 0.1f, 0.25f, 0.4f }, { 0, 0 } },
        { "no width", 0, 100, { 0, 0, 10, 10 }, false, { 0, 10 }, { 0, 0, 0, 0.1f }, { -5, 0 } },
    };
    for (const Case& c : cases) {
        ImageComponent image { tinykdom2::ZImage {} };
        image.width = c.width;
        image.height = c.height;
        image.mask = c.mask;
        image.isFlipped = c.flipped;
        ImageCrop crop = ComputeImageCrop(image);
        EXPECT_EQ(crop.size, c.size) << c.name;
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(crop.clip[i], c.clip[i]) << c.name << " clip " << i;
        EXPECT_EQ(crop.offset, c.offset) << c.name;
        // A zero width must not be divided by, since that would put NaN or infinity into the clip.
        EXPECT_TRUE(std::isfinite(crop.clip.x)) << c.name;
    }
}

TEST(VideoSizes, ThumbnailsAndPlayButton)
{
    // The box is 480 by 270. A square YouTube thumbnail keeps its aspect and is limited by the
    // height, giving 270 by 270, while the same square for Vimeo is stretched over the whole box.
    const Rectangle box(-240, -135, 480, 270);
    EXPECT_EQ(VideoView::ThumbnailSize({ 640, 360 }, box, VideoType::Local), glm::vec2(480, 270));
    EXPECT_EQ(VideoView::ThumbnailSize({ 400, 400 }, box, VideoType::YouTube), glm::vec2(270, 270));
    EXPECT_EQ(VideoView::ThumbnailSize({ 1, 1 }, box, VideoType::Local), glm::vec2(480, 270)) << "too small to judge";
    EXPECT_EQ(VideoView::ThumbnailSize({ 400, 400 }, box, VideoType::Vimeo), glm::vec2(480, 270));

    // The button is a third of the box's width, 480 / 3 = 160, and its height follows the image's
    // aspect: 160 * 48 / 96 = 80. An image of size zero has no aspect, so the box's own gives 160
    // * 270 / 480 = 90.
    EXPECT_EQ(VideoView::PlayButtonSize({ 96, 48 }, box), glm::vec2(160, 80));
    glm::vec2 failed = VideoView::PlayButtonSize({ 0, 0 }, box);
    EXPECT_FLOAT_EQ(failed.x, 160);
    EXPECT_FLOAT_EQ(failed.y, 90) << "the video box's aspect, never NaN";
}

// Videos of each kind, loaded through the asset manager over recorded downloads.
class VideoViewTest : public ContentFixture {
protected:
    // The order matters: videos go into the builder before Build, and the scene is initialised
    // from the finished document. The document is declared ahead of the scene, so it is also
    // destroyed after it.
    void SetUp() override
    {
        ContentFixture::SetUp();
        AddVideo("youtube", "youtube", "yt123");
        AddVideo("local", "video", "up456");
        document = builder.Build();
        scene.Init(*document, {});
        canvas = kevra::render::RendererInterface::Get()->CreateScene();
        assets.Init(&downloads, &fonts);
        assets.SetPathGenerator(std::make_unique<AssetPathGenerator>(Path(NONE, (dir / "doc").string()), Path(NONE, (dir / "shared").string())));
    }
    void TearDown() override
    {
        // Entities let go of their models before the models go.
        canvas.reset();
        maps.Clear();
        ContentFixture::TearDown();
    }
    void AddVideo(const char* id, const char* type, const char* onlineId)
    {
        auto& video = builder.Add<tinykdom2::ZVideo>(id);
        video.SetVideoType(type);
        video.SetOnlineAssetId(tinykdom2::String(onlineId));
        video.SetOnlineAssetUrl(tinykdom2::String(std::string("https://media.example/") + onlineId + ".mp4"));
    }
    // The cast and the dereference are unchecked, so the id must be one that SetUp added.
    ZVideo& Video(const char* id) { return static_cast<ZVideo&>(*scene.GetObjectByStringId(id)); }
    void FinishVideoDownload(bool ok)
    {
        // Looping by index with a fresh size stays valid even if a completion callback records a
        // further download.
        for (std::size_t i = 0; i < downloads.items.size(); ++i) {
            if (downloads.items[i].url.ends_with("up456.mp4"))
                downloads.Finish(i, ok);
        }
    }
    std::size_t DownloadsOf(const std::string& suffix) const
    {
        std::size_t n = 0;
        // The length test has to come first: for a URL shorter than the suffix the unsigned
        // subtraction would wrap round and compare would throw. Each match adds 1, any other URL
        // 0.
        for (const auto& item : downloads.items)
            n += item.url.size() >= suffix.size() && item.url.compare(item.url.size() - suffix.size(), suffix.size(), suffix) == 0;
        return n;
    }

    ::testing::support::TempDir dir;
    ModelBuilder builder;
    std::unique_ptr<Document> document;
    Scene scene;
    std::shared_ptr<kevra::render::Scene> canvas;
    RecordingDownloads downloads;
    kevra::FontRegistry fonts;
    AssetManager assets;
    ModelMaps maps { Path(NONE, "/nonexistent/doc"), &models };
};

TEST_F(VideoViewTest, AnOnlineVideoIsReadyAtOnceWithItsId)
{
    VideoView view(canvas, Video("youtube"), maps);
    EXPECT_FALSE(view.IsPlayButtonVisible());
    view.Load(assets);
    EXPECT_EQ(view.GetLoadStatus(), VideoView::kReady);
    // An online video is identified by its asset id, not by the download URL that AddVideo also
    // set.
    EXPECT_EQ(view.GetVideoUrl(), "yt123");
    EXPECT_TRUE(view.IsPlayButtonVisible());
    EXPECT_EQ(view.GetSpinner(), nullptr);
    ASSERT_EQ(downloads.items.size(), 1u) << "the thumbnail";
    std::size_t before = downloads.items.size();
    view.Load(assets);
    EXPECT_EQ(downloads.items.size(), before) << "a second Load does nothing";
}

TEST_F(VideoViewTest, AnUploadedVideoSpinsUntilItsFileArrives)
{
    ZVideo& video = Video("local");
    video.ShowPlayButton(false);
    VideoView view(canvas, video, maps);
    view.Load(assets);
    EXPECT_EQ(view.GetLoadStatus(), VideoView::kDownloading);
    ASSERT_NE(view.GetSpinner(), nullptr);
    EXPECT_TRUE(view.GetVideoUrl().empty());
    ASSERT_EQ(DownloadsOf("up456.mp4"), 1u);

    FinishVideoDownload(true);
    EXPECT_EQ(view.GetLoadStatus(), VideoView::kReady);
    EXPECT_EQ(view.GetSpinner(), nullptr);
    EXPECT_FALSE(view.IsPlayButtonVisible()) << "uploaded videos show it only when asked";
    EXPECT_EQ(view.GetVideoUrl(), kevra::FileSystem::Get().BuildOSPath(assets.GetPathGenerator()->GetLocalVideoPath(video)));
}

TEST_F(VideoViewTest, AStreamedVideoPlaysFromItsUrlAndAFailedOneNever)
{
    assets.SetStreamingEnabled(true);
    VideoView streamed(canvas, Video("local"), maps);
    streamed.Load(assets);
    EXPECT_EQ(streamed.GetLoadStatus(), VideoView::kReady);
    EXPECT_EQ(streamed.GetVideoUrl(), "https://media.example/up456.mp4");
    EXPECT_TRUE(streamed.IsPlayButtonVisible());

    // The same uploaded video is loaded again by a new view. Streaming has to be off before Load,
    // otherwise the view would be ready at once and there would be no download to fail.
    assets.Reset();
    assets.SetPathGenerator(std::make_unique<AssetPathGenerator>(Path(NONE, (dir / "doc").string()), Path(NONE, (dir / "shared").string())));
    assets.SetStreamingEnabled(false);
    VideoView failing(canvas, Video("local"), maps);
    failing.Load(assets);
    FinishVideoDownload(false);
    EXPECT_EQ(failing.GetLoadStatus(), VideoView::kFailed);
    EXPECT_EQ(failing.GetSpinner(), nullptr);
    EXPECT_TRUE(failing.GetVideoUrl().empty());
    EXPECT_FALSE(failing.IsPlayButtonVisible());
}

TEST_F(VideoViewTest, WithoutDownloadsAnUploadedVideoWaits)
{
    ZVideo& video = Video("local");
    video.SetVideoDownloadEnabled(false);
    VideoView view(canvas, video, maps);
    view.Load(assets);
    // With downloading disabled for the video, Load requests no file and shows no spinner, so the
    // status never leaves its starting value.
    EXPECT_EQ(view.GetLoadStatus(), VideoView::kNotStarted);
    EXPECT_EQ(view.GetSpinner(), nullptr);
    EXPECT_EQ(DownloadsOf("up456.mp4"), 0u);
}

TEST_F(VideoViewTest, AMovedSceneViewClearsItsSpinnersFirst)
{
    SceneView first;
    first.Init(&scene, &maps);
    for (const auto& view : first.GetViews())
        view->Load(assets);
    ASSERT_EQ(first.GetViews().size(), 2u);
    // Views follow the order in which the objects were added, so index 1 is the uploaded video,
    // the one that has a spinner while its download is pending.
    auto* local = dynamic_cast<VideoView*>(first.GetViews()[1].get());
    ASSERT_NE(local, nullptr);
    ASSERT_NE(local->GetSpinner(), nullptr);

    SceneView second;
    second = std::move(first);
    // This extra reference keeps the renderer's scene alive through Clear, which drops the one
    // held by the view.
    std::shared_ptr<kevra::render::Scene> canvasScene = second.GetCanvasScene();
    ASSERT_NE(canvasScene, nullptr);
    second.Clear(); // the spinner leaves the very scene it was made in
    EXPECT_EQ(second.GetCanvasScene(), nullptr);
}

} // namespace
