// A video object playing through this platform's player, drawn by the real renderer on
// Mesa: its pictures appear at the object's place and follow the player's clock.

#include "manual_job_system.h"
#include "media_test_support.h"
#include "scene/scene_test_support.h"

#include <kevra/media/linux_media_player.h>
#include <kevra/renderer/renderer.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_objects.h>
#include <kevra/viewer/view/media_views.h>
#include <kevra/viewer/view/model_maps.h>

#include <platform/gl/context.h>
#include <testing/media/test_video.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace kevra;
using mediatest::WaitFor;

namespace {

// The picture's size in pixels; the pixel numbers in the tests' point checks are worked out from
// it, so changing it moves them all.
constexpr int kWidth = 160, kHeight = 90;

enum class Hue { Red, Green, Blue, Black, Other };

// Sorts an RGBA pixel into a hue with wide margins, since encoding and colour conversion can shift
// a pure colour: (230, 20, 15) still counts as red, while a blend such as (120, 120, 0) is Other.
// Alpha is ignored.
Hue HueOf(const uint8_t* p)
{
    int r = p[0], g = p[1], b = p[2];
    if (r > 150 && g < 80 && b < 80)
        return Hue::Red;
    if (g > 150 && r < 80 && b < 80)
        return Hue::Green;
    if (b > 150 && r < 80 && g < 80)
        return Hue::Blue;
    if (r < 30 && g < 30 && b < 30)
        return Hue::Black;
    return Hue::Other;
}

const char* Name(Hue hue)
{
    // Indexed by the enum's value, so the order here must match Hue's.
    static const char* names[] = { "red", "green", "blue", "black", "other" };
    return names[static_cast<int>(hue)];
}

// Holds one document with a single video object, its view and a player on a generated clip. A test
// calls Play() to connect the two and then Draw() over and over, since the view is updated only
// inside Draw().
class VideoViewPlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mediatest::UseDummyAudio());
        // Red for a second, then green, then blue: 30 frames at 10 fps.
        ASSERT_TRUE(testing::media::writeTestVideo(file, 30, 10, [](int i) {
            return i < 10 ? testing::media::Colour { 255, 0, 0 } : i < 20 ? testing::media::Colour { 0, 255, 0 } : testing::media::Colour { 0, 0, 255 };
        }));
        // The configuration and the renderer are shared by the whole process, so each test starts
        // again from the defaults.
        RendererConfig::Get() = RendererConfig();
        context = ::platform::gl::createHeadlessContext(kWidth, kHeight);
        ASSERT_TRUE(context) << "Mesa's EGL should give a headless context";
        renderer.SetBackendFactory(nullptr);
        renderer.Init();
        renderer.OnNewContext();
        ASSERT_TRUE(renderer.IsReady());

        // A local video at (100, 0): its fixed frame is 480 × 270.
        auto& video = builder.Add<tinykdom2::ZVideo>("clip", tinykdom2::Transform(100, 0, 1, 0));
        video.SetVideoType("video");
        document = builder.Build();
        scene.Init(*document, {});
        canvas = renderer.CreateScene();
        maps = std::make_unique<viewer::ModelMaps>(Path(NONE, (folder / "doc").string()), &renderer.GetModels());
        view = std::make_unique<viewer::VideoView>(canvas, static_cast<viewer::ZVideo&>(*scene.GetObjectByStringId("clip")), *maps);
        factory = media::InstallMediaPlayerFactory();
    }
    // The player, view, canvas and maps go while the renderer still runs, and the context goes
    // last because Shutdown() comes before it. This also runs when an assertion in SetUp() fails,
    // hence the check on the renderer.
    void TearDown() override
    {
        player.reset();
        view.reset();
        canvas.reset();
        maps.reset();
        QVCoreEngineMediaPlayer::setMediaPlayerFactory({});
        if (renderer.IsReady())
            renderer.Shutdown();
        context.reset();
    }

    // Draws a frame of the canvas, 480 × 270 world units across the whole picture, centred
    // on the video, and answers the hue at a point of the picture.
    Hue Draw(int x = kWidth / 2, int y = kHeight / 2)
    {
        view->Update();
        renderer.BeginFrame(kWidth, kHeight, 1.0f);
        renderer.ClearFramebuffer();
        render::ViewDef def;
        // 960 units over 160 pixels and 540 over 90 make 6 units a pixel both ways, with the
        // object's place (100, 0) at the picture's centre.
        def.camera.SetOrtho(100 - 480, 100 + 480, 270, -270, -1, 1);
        def.viewport = render::Viewport { 0, 0, kWidth, kHeight };
        renderer.RenderScene(canvas, def, false);
        std::vector<uint8_t> pixels(std::size_t(kWidth) * kHeight * 4);
        // Read back before EndFrame(), while the frame is still open.
        renderer.CaptureRenderToClientBuffer(def.viewport, pixels.data());
        renderer.EndFrame();
        // Queued work runs after the pixels were read, so its results can show in the next Draw()
        // at the earliest; that is one reason the tests poll.
        jobs.RunUntilIdle();
        return HueOf(&pixels[(std::size_t(y) * kWidth + std::size_t(x)) * 4]);
    }
    // Loads and shows the clip without starting it, so a test can look at the first picture before
    // it calls play().
    void Play()
    {
        player = std::shared_ptr<QVPlatformMediaPlayer>(factory->createMediaPlayerWithType(0));
        player->load(file.string());
        player->show();
        view->ShowVideo(player->videoSurface());
    }

    // Members are built in this order and destroyed in reverse: the folder comes before the file
    // path made from it, the job system before the scope that points to it, and the document
    // before the scene initialised from it.
    testing::support::TempDir folder;
    std::filesystem::path file = folder / "clip.mp4";
    render::Renderer& renderer = render::Renderer::Instance();
    std::unique_ptr<::platform::gl::Context> context;
    imagetest::ManualJobSystem jobs;
    imagetest::ScopedJobSystem scope { &jobs };
    viewer::testing::ModelBuilder builder;
    std::unique_ptr<viewer::Document> document;
    viewer::Scene scene;
    std::shared_ptr<render::Scene> canvas;
    std::unique_ptr<viewer::ModelMaps> maps;
    std::unique_ptr<viewer::VideoView> view;
    std::shared_ptr<QVMediaPlayerFactory> factory;
    std::shared_ptr<QVPlatformMediaPlayer> player;
};

} // namespace

TEST_F(VideoViewPlayback, TheFirstPictureShowsAtTheObjectsPlaceAndASecondLaterTheOneSecondPicture)
{
    // Shows that red is not there beforehand, so the red seen later comes from the player.
    EXPECT_NE(Draw(), Hue::Red) << "nothing plays yet";
    Play();
    Hue first = Hue::Other;
    ASSERT_TRUE(WaitFor([&] { return (first = Draw()) == Hue::Red; })) << "saw " << Name(first);
    EXPECT_TRUE(view->IsShowingVideo());
    // The object's 480-unit frame spans the middle half of the picture (pixels 40 to 120);
    // the 4:3 picture keeps its aspect at the frame's height, 360 units (pixels 50 to 110).
    EXPECT_NE(Draw(4, kHeight / 2), Hue::Red) << "outside the object";
    // 360 units are 60 pixels, centred on 80, so column 53 lies just inside the left edge at 50
    // and column 45 falls between the picture and the object's edge at 40.
    EXPECT_EQ(Draw(53, kHeight / 2), Hue::Red);
    EXPECT_EQ(Draw(107, 25), Hue::Red) << "near the top right corner of the picture";
    // 270 units are 45 pixels, rows 22.5 to 67.5: row 25 is still inside and row 18 is above.
    EXPECT_NE(Draw(kWidth / 2, 18), Hue::Red) << "above the object";
    EXPECT_EQ(Draw(45, kHeight / 2), Hue::Black) << "the still's black box beside the picture";
    EXPECT_FALSE(view->IsPlayButtonVisible());

    player->play();
    // Drawing while waiting keeps the view taking pictures as the clock runs. Green starts with
    // frame 10, at 1.0 s, so 1.05 is just past the change.
    ASSERT_TRUE(WaitFor([&] {
        Draw();
        return player->position() >= 1.05;
    }));
    Hue now = Draw();
    // Checked after the draw, so that picture was taken between 1.05 and 1.9 s, inside green's 1.0
    // to 2.0; a machine too slow for that fails here and not on the colour.
    ASSERT_LT(player->position(), 1.9);
    EXPECT_EQ(now, Hue::Green) << "a second of frames in, the one-second picture; saw " << Name(now);

    // Paused, the picture holds; a seek shows its moment.
    player->pause();
    // 2.5 s at 10 fps is frame 25, within the blue frames 20 to 29.
    player->seekTo(2.5);
    ASSERT_TRUE(WaitFor([&] { return Draw() == Hue::Blue; }));

    // Hidden or gone, the player leaves the still behind.
    player->hide();
    EXPECT_NE(Draw(), Hue::Blue);
    EXPECT_FALSE(view->IsShowingVideo());
    view->ShowVideo(player->videoSurface());
    player->show();
    ASSERT_TRUE(WaitFor([&] { return Draw() == Hue::Blue; }));
    // The view still has the surface from ShowVideo() when the fixture lets go of the player, and
    // must stop showing it without being told.
    player.reset();
    EXPECT_NE(Draw(), Hue::Blue);
    EXPECT_FALSE(view->IsShowingVideo());
}

TEST_F(VideoViewPlayback, ADamagedVideoLeavesTheObjectEmpty)
{
    // Replaces the clip SetUp() wrote, before Play() loads it.
    std::ofstream(file, std::ios::trunc) << "scrambled";
    // Set up ahead of Play() so that an error logged during loading is seen too.
    mediatest::Log log;
    Play();
    player->play();
    ASSERT_TRUE(WaitFor([&] { return log.Contains(kevra::LOG_ERROR, "can't play the file"); }));
    // Several frames, because work run at the end of one Draw() could only show in a later one;
    // red is what the intact clip would start with.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(Draw(), Hue::Red);
    EXPECT_FALSE(view->IsShowingVideo());
}
