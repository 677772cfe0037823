/*
 * Exercises the shared navigation base class through RecordingNavigation, which writes commands
 * down instead of carrying them out. The base fixture builds a small scene and a 200 by 100
 * viewport, and its tests cover requests turning into commands, object lookup, scene visibility
 * and target cameras. The video fixture adds a host and a scripted player factory, so that player
 * calls and reported user activity can be compared as lists. Host and factory are registered
 * globally, so each video test has to take them out again at its end.
 */
#include "../scene/scene_test_support.h"
#include "recording_navigation.h"
#include "video_test_support.h"

#include <kevra/engine/host_hooks.h>
#include <kevra/engine/linux_host.h>
#include <kevra/engine/services.h>
#include <kevra/viewer/camera/canvas_camera.h>
#include <kevra/viewer/path/z_path.h>
#include <kevra/viewer/playback/navigation_system.h>
#include <kevra/viewer/scene/bounds_utils.h>
#include <kevra/viewer/scene/scene.h>

#include <log_capture.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace kevra;
using namespace kevra::viewer;
using kevra::viewer::testing::ModelBuilder;
using kevra::viewer::testing::RecordingNavigation;
using kevra::viewer::testing::ScriptedFactory;

namespace {

// Builds one step per number, holding that many placeholder actions: { 1, 0, 2 } gives three
// steps, the middle one without actions. Step and actions have null targets, so such a path suits
// counting and not flying.
ZPath PathOfActionCounts(std::initializer_list<int> counts)
{
    std::vector<ZPathStep> steps;
    for (int count : counts)
        steps.emplace_back(nullptr, std::vector<PathAction>(static_cast<std::size_t>(count), PathAction(ZoomToAction(nullptr))));
    return ZPath(std::move(steps));
}

class NavigationSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        builder.AddBox<tinykdom2::ZSquare>("square", 10, 20, 40, 40);
        // A box of width 40 and height 0: it exists in the scene but has no area a camera could be
        // fitted to.
        builder.Add<tinykdom2::ZSquare>("flat", { 10, 20, 0, 0 }).SetWidth(40);
        builder.AddBox<tinykdom2::ZSquare>("circle", 200, 20, 10, 10);
        document = builder.Build();
        scene.Init(*document, {});
        camera.SetViewport({ 0, 0, 200, 100 });
        // Comes last because navigation takes the scene that was filled just above; it also
        // connects the command router, without which no command would be recorded.
        navigation.Init(scene);
    }

    ModelBuilder builder;
    std::unique_ptr<Document> document;
    Scene scene;
    CanvasCamera camera;
    ZPath path = PathOfActionCounts({ 1, 0, 2 });
    UserActivityTracker tracker;
    // Built from the camera, path and tracker declared above it, so it has to stay below them.
    RecordingNavigation navigation { camera, path, tracker };
};

TEST_F(NavigationSystemTest, NavigatorRequestsBecomeCommandsAndOnlyNavigationStopsAutoplay)
{
    struct Case {
        // Takes the base class, so each request goes through the interface that real callers have
        // and not through members of the recording class.
        std::function<void(NavigationSystemBase&)> request;
        std::vector<std::string> commands;
        bool stopsAutoplay;
    };
    // Zooming is the one request here that sends three commands, wrapping itself in a gesture. The
    // flag in the last column marks requests that count as navigation by the user and therefore
    // end autoplay.
    const Case cases[] = {
        { [](auto& n) { n.Next(); }, { "Step(next)" }, true },
        { [](auto& n) { n.Previous(); }, { "Step(previous)" }, true },
        { [](auto& n) { n.GoTo(2, 1); }, { "GoToPath((2, 1))" }, true },
        { [](auto& n) { n.GoToOverview(); }, { "FlyToObject([Overview], FreeNavigation)" }, true },
        { [](auto& n) { n.Up(); }, { "Up()" }, true },
        { [](auto& n) { n.ZoomIn(); }, { "BeginGesture()", "ZoomIn()", "EndGesture()" }, true },
        { [](auto& n) { n.ZoomOut(); }, { "BeginGesture()", "ZoomOut()", "EndGesture()" }, true },
        { [](auto& n) { n.Pan({ 1, 2 }); }, { "Pan(1, 2)" }, true },
        { [](auto& n) { n.StopVideoPlay(); }, { "StopVideoPlay()" }, true },
        { [](auto& n) { n.BeginGesture(); }, { "BeginGesture()" }, false },
        { [](auto& n) { n.StartAutoplay(500); }, { "StartAutoPlay(500)" }, false },
        { [](auto& n) { n.PauseVideo(); }, { "PauseVideo()" }, false },
        { [](auto& n) { n.SeekVideo(700); }, { "SeekVideo(700)" }, false },
        { [](auto& n) { n.SetNavigationStateFocused({ 1, 0 }, "", false, TransitionType::Instant, 1); },
            { "SetNavigationStateFocused(pp=(1, 0), ft=[Overview], as=false, tt=instant, sm=1)" }, false },
    };
    for (const Case& c : cases) {
        // Autoplay is started afresh for each case, since the case before may have stopped it.
        navigation.GetAutoplay().Start(1000);
        ASSERT_TRUE(navigation.IsAutoplayStarted());
        navigation.commands.clear();
        c.request(navigation);
        EXPECT_EQ(navigation.commands, c.commands);
        EXPECT_EQ(navigation.IsAutoplayStarted(), !c.stopsAutoplay) << c.commands.front();
        // Stopping also sets the interval back to 0. StartAutoplay(500) still leaves 1000, because
        // the recorded command is written down and not carried out.
        EXPECT_EQ(navigation.GetAutoplayInterval(), c.stopsAutoplay ? 0 : 1000) << c.commands.front();
    }
}

TEST_F(NavigationSystemTest, ObjectIdsResolveThroughTheScene)
{
    LogCapture log;
    navigation.FlyToObjectId("");
    navigation.FlyToObjectId("nowhere");
    navigation.FlyToObjectId("square");
    // Three calls leave two commands: the unknown id sends none at all.
    EXPECT_EQ(navigation.commands, (std::vector<std::string> { "FlyToObject([Overview], FreeNavigation)",
                                       "FlyToObject(" + ToString(scene.GetObjectByStringId("square"), "") + ", FreeNavigation)" }));

    navigation.commands.clear();
    // Unlike FlyToObjectId, this request still goes out when the id is unknown. The target falls
    // back to the overview and a warning names the id.
    navigation.SetNavigationStateFocused({ 0, 0 }, "nowhere", true, TransitionType::FreeEagle, 2);
    EXPECT_EQ(navigation.commands,
        std::vector<std::string> { "SetNavigationStateFocused(pp=(0, 0), ft=[Overview], as=true, tt=freeEagle, sm=2)" });
    EXPECT_EQ(log.LevelOf("SetNavigationStateFocused: unknown object_id \"nowhere\""), static_cast<int>(LOG_WARN));

    // Init is not called on this one, so it has neither a scene nor a registered command source.
    RecordingNavigation sceneless(camera, path, tracker);
    sceneless.FlyToObjectId("");
    EXPECT_TRUE(sceneless.commands.empty());
}

TEST_F(NavigationSystemTest, ActionCountsOutsideThePathAreZero)
{
    EXPECT_EQ(navigation.GetPathLength(), 3);
    // Steps -1, 3 and 100 lie outside the path of three steps, while step 1 is inside it and
    // really has no actions. All four give 0.
    const std::pair<int, int> cases[] = { { -1, 0 }, { 0, 1 }, { 1, 0 }, { 2, 2 }, { 3, 0 }, { 100, 0 } };
    for (auto [step, count] : cases)
        EXPECT_EQ(navigation.GetActionCount(step), count) << step;
}

TEST_F(NavigationSystemTest, SceneStateReadsAnyAlphaAsVisibleAndRestoresFullAlpha)
{
    ZObject* square = scene.GetObjectByStringId("square");
    ZObject* flat = scene.GetObjectByStringId("flat");
    ZObject* circle = scene.GetObjectByStringId("circle");
    // A state keeps one bit per object, found by the object's index. Any alpha above 0 counts as
    // visible, however faint, so the exact value is lost when the state is taken.
    square->SetAlpha(0.0001f);
    flat->SetAlpha(0);
    circle->SetAlpha(0.5f);
    SceneState state = navigation.GetSceneState();
    ASSERT_EQ(state.size(), scene.GetZObjects().size());
    EXPECT_TRUE(state[static_cast<std::size_t>(square->GetIndex())]);
    EXPECT_FALSE(state[static_cast<std::size_t>(flat->GetIndex())]);

    SetVisibility(state, circle, false);
    // Bits come back as full or zero alpha: the square goes from 0.0001 to 1, and the circle from
    // 0.5 to 0 because its bit was cleared above.
    navigation.SetSceneState(state);
    EXPECT_EQ(square->GetAlpha(), 1.0f);
    EXPECT_EQ(flat->GetAlpha(), 0.0f);
    EXPECT_EQ(circle->GetAlpha(), 0.0f);

    SceneState shorter(1); // made for another scene: only the bits it has apply
    navigation.SetSceneState(shorter);
    // Setting a bit must not grow a state that is too short; its size stays 1.
    SetVisibility(shorter, circle, true);
    EXPECT_EQ(shorter.size(), 1u);
    EXPECT_TRUE(RecordingNavigation(camera, path, tracker).GetSceneState().empty());
}

TEST_F(NavigationSystemTest, TargetCameras)
{
    // An unusual camera, so that getting it back for the flat object shows that the current view
    // was kept instead of one being computed.
    camera.SetCamera(Camera({ 5, 5 }, 0, { 300, 150 }));
    EXPECT_EQ(navigation.CameraForTarget(scene.GetObjectByStringId("flat")), camera.GetCamera());
    // The view keeps the viewport's 2:1 shape. The 40 by 40 square is limited by height, so the
    // camera is 40 high and 80 wide.
    EXPECT_EQ(navigation.CameraForTarget(scene.GetObjectByStringId("square")), Camera({ 10, 20 }, 0, { 80, 40 }));
    const render::IntRect viewport { 0, 0, 200, 100 };
    EXPECT_EQ(navigation.CameraForTarget(nullptr), CameraForWorldBounds(ZoomBoundsForOverview(scene), viewport));
    EXPECT_EQ(navigation.GetCameraAt({ 0, 0 }, viewport), navigation.CameraForOverview());
    EXPECT_EQ(RecordingNavigation(camera, path, tracker).CameraForOverview(), Camera());
}

class VideoPlaybackTest : public NavigationSystemTest {
protected:
    void SetUp() override
    {
        NavigationSystemTest::SetUp();
        host = std::make_shared<LinuxHost>();
        // The registered function captures this fixture, so TearDown must unregister it before the
        // fixture is gone.
        Services().Register<HostInterface>([this] { return host; });
        factory = std::make_shared<ScriptedFactory>();
        QVCoreEngineMediaPlayer::setMediaPlayerFactory(factory);
        tracker.SetCallback([this](UserActivityType t) { activity.push_back(t); });
    }
    void TearDown() override
    {
        // The video is stopped first, while the player factory and host are still in place.
        navigation.StopVideo();
        QVCoreEngineMediaPlayer::setMediaPlayerFactory({});
        Services().Register<HostInterface>(nullptr);
    }

    std::shared_ptr<LinuxHost> host;
    std::shared_ptr<ScriptedFactory> factory;
    std::vector<UserActivityType> activity;
};

TEST_F(VideoPlaybackTest, EachVideoKindGetsItsPlayerAndActivity)
{
    std::vector<MediaPlayer::Type> kinds;
    for (VideoType type : { VideoType::YouTube, VideoType::Local, VideoType::Vimeo, VideoType::Other }) {
        navigation.PlayVideo(type, "https://media.example/v");
        ASSERT_NE(navigation.GetMediaPlayer(), nullptr);
        kinds.push_back(navigation.GetMediaPlayer()->GetType());
    }
    // The last kind, Other, gets the same player type as a local file. Below, four plays report
    // three activities, so not each play adds one.
    EXPECT_EQ(kinds, (std::vector<MediaPlayer::Type> { 0, 2, 1, 2 }));
    EXPECT_EQ(factory->kinds.size(), 4u);
    EXPECT_EQ(activity, (std::vector<UserActivityType> { 7, 6, 8 }));
    EXPECT_TRUE(navigation.IsVideoActive());

    // Drops the entries from starting the videos, leaving just those of StopVideo. Playback has to
    // stop before the player is hidden.
    factory->log.clear();
    navigation.StopVideo();
    EXPECT_EQ(factory->log, (std::vector<std::string> { "stop", "hide" }));
    EXPECT_FALSE(navigation.IsVideoActive());
}

TEST_F(VideoPlaybackTest, WithoutVideoAutoplayThePlayerIsShownButNotStarted)
{
    navigation.EnableVideoAutoplay(false);
    navigation.PlayVideo(VideoType::Local, "file:///clip.mp4");
    EXPECT_EQ(factory->log, (std::vector<std::string> { "load file:///clip.mp4", "show" }));
    // A video counts as active once its player is shown, even if it was not started.
    EXPECT_TRUE(navigation.IsVideoActive());
    navigation.EnableVideoAutoplay(true);
    navigation.PlayVideo(VideoType::Local, "file:///clip.mp4");
    EXPECT_EQ(factory->log.back(), "play");
}

TEST_F(VideoPlaybackTest, AHostWithoutPlayersLogsAndDropsTheOldPlayer)
{
    navigation.PlayVideo(VideoType::Local, "file:///first.mp4");
    ASSERT_TRUE(navigation.IsVideoActive());
    host.reset(); // the registry holds hosts weakly: it asks the new factory
    // The lambda holds its own shared pointer, which keeps this host alive for as long as it stays
    // registered.
    auto plain = std::make_shared<LinuxHostInterfaceBase>();
    Services().Register<HostInterface>([plain] { return plain; });
    LogCapture log;
    activity.clear();
    navigation.PlayVideo(VideoType::YouTube, "https://media.example/second");
    EXPECT_EQ(log.LevelOf("NavigationSystemBase::PlayVideo: couldn't create media player for https://media.example/second"),
        static_cast<int>(LOG_ERROR));
    // The failed request still ends the first video, so no old player remains behind the new
    // address, and no activity is reported for a video that could not play.
    EXPECT_FALSE(navigation.IsVideoActive());
    EXPECT_TRUE(activity.empty());
}

} // namespace
