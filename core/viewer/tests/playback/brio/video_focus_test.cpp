/*
 * Steps the brio navigation onto an online video and back, and checks through a scripted player
 * factory when a player is made and when media counts as active. The fixture builds the document
 * first, then the scene, the view and the path, because the later ones look objects up in the
 * scene. The host registration and the player factory are set outside the fixture's own members,
 * so teardown has to take them back.
 */
#include "../../asset_test_support.h"
#include "../../scene/scene_test_support.h"
#include "../video_test_support.h"
#include "content_fixture.h"

#include <kevra/engine/host_hooks.h>
#include <kevra/engine/linux_host.h>
#include <kevra/engine/services.h>
#include <kevra/renderer/renderer_interface.h>
#include <kevra/text/font_registry.h>
#include <kevra/viewer/assets/asset_manager.h>
#include <kevra/viewer/camera/canvas_camera.h>
#include <kevra/viewer/playback/brio/navigation_system.h>
#include <kevra/viewer/playback/sound_manager.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_objects.h>
#include <kevra/viewer/view/media_views.h>
#include <kevra/viewer/view/model_maps.h>

#include <log_capture.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace kevra;
using namespace kevra::viewer;
using kevra::viewer::testing::ModelBuilder;
using kevra::viewer::testing::RecordingDownloads;
using kevra::viewer::testing::ScriptedFactory;

namespace {

// A page holding an online video; its step zooms to the video as its one action.
class BrioVideoFocus : public ContentFixture {
protected:
    void SetUp() override
    {
        ContentFixture::SetUp();
        host = std::make_shared<LinuxHost>();
        // The callback captures the fixture, so the registration must not outlive it; TearDown
        // replaces it with null.
        Services().Register<HostInterface>([this] { return host; });
        QVCoreEngineMediaPlayer::setMediaPlayerFactory(factory);

        ModelBuilder builder(tinykdom2::KevraType::kBrio);
        auto page = std::make_unique<tinykdom2::Page>();
        page->SetChildren({ "clip" });
        builder.Add<tinykdom2::ZTopicContainer>("page").SetTopic(std::move(page));
        auto& video = builder.Add<tinykdom2::ZVideo>("clip");
        video.SetVideoType("youtube");
        video.SetOnlineAssetId(tinykdom2::String("yt123"));
        document = builder.Build();
        scene.Init(*document, {});

        canvas = render::RendererInterface::Get()->CreateScene();
        assets.Init(&downloads, &fonts);
        assets.SetPathGenerator(std::make_unique<AssetPathGenerator>(Path(NONE, (dir / "doc").string()), Path(NONE, (dir / "shared").string())));
        // Clip() dereferences what the scene finds under "clip", so scene.Init has to run before
        // this line.
        view = std::make_unique<VideoView>(canvas, Clip(), maps);
        view->Load(assets);

        std::vector<ZPathStep> steps;
        // The step has a single action, which points at the scene's own video object, so one
        // Next() in the test is enough to fly to it.
        steps.emplace_back(scene.GetObjectByStringId("page"), std::vector<PathAction> { PathAction(ZoomToAction(&Clip())) });
        path = ZPath(std::move(steps));
        camera.SetViewport({ 0, 0, 160, 90 });
        navigation = std::make_unique<brio::NavigationSystem>(camera, path, sounds, tracker, brio::NavigationSystem::Config {});
        navigation->Init(scene);
    }
    void TearDown() override
    {
        // Users go before the things they were built on: the navigation first, then the view, then
        // the canvas the view was given.
        navigation.reset();
        view.reset();
        canvas.reset();
        maps.Clear();
        // The factory was installed through a static call, so without this reset it would still be
        // in place for later tests in the same process.
        QVCoreEngineMediaPlayer::setMediaPlayerFactory({});
        Services().Register<HostInterface>(nullptr);
        ContentFixture::TearDown();
    }
    ZVideo& Clip() { return static_cast<ZVideo&>(*scene.GetObjectByStringId("clip")); }

    LogCapture log;
    ::testing::support::TempDir dir;
    std::shared_ptr<LinuxHost> host;
    // The fixture keeps its own share of the factory, so the test can still read its kinds and log
    // after handing it over.
    std::shared_ptr<ScriptedFactory> factory = std::make_shared<ScriptedFactory>();
    std::unique_ptr<Document> document;
    Scene scene;
    std::shared_ptr<render::Scene> canvas;
    RecordingDownloads downloads;
    FontRegistry fonts;
    AssetManager assets;
    ModelMaps maps { Path(NONE, "/nonexistent/doc"), &models };
    std::unique_ptr<VideoView> view;
    ZPath path;
    CanvasCamera camera;
    SoundManager sounds;
    UserActivityTracker tracker;
    std::unique_ptr<brio::NavigationSystem> navigation;
};

TEST_F(BrioVideoFocus, AVideoPlaysWhileItIsTheFocusAndStopsWhenTheFocusMoves)
{
    EXPECT_FALSE(navigation->IsMediaActive());
    navigation->Next();
    EXPECT_TRUE(factory->kinds.empty()); // not while flying there
    // Ends the flight at once, without frame updates. Focus and player are expected from here on,
    // with exactly one player made.
    camera.FinishTransition();
    ASSERT_EQ(navigation->GetFocusObject(), &Clip());
    ASSERT_EQ(factory->kinds.size(), 1u);
    EXPECT_NE(std::find(factory->log.begin(), factory->log.end(), "load yt123"), factory->log.end()) << "the view's id";
    EXPECT_TRUE(navigation->IsMediaActive());

    navigation->Previous(); // the focus leaves the video
    EXPECT_FALSE(navigation->IsMediaActive());
}

} // namespace
