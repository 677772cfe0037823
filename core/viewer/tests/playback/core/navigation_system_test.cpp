/*
 * Drives the navigation system along a presentation path and checks position, camera, fades, sound
 * and saved state. Start hands a path to a new NavigationSystem and begins the first flight; from
 * there two clocks run apart, as Land ends a camera flight at once while Update advances fades by
 * milliseconds. Tests therefore call Land before they expect a focus object or a voice-over, and
 * Update before they expect an alpha. A path position is a step and the number of its actions
 * already run, so (0, 0) is step 0 before its first action.
 */
#include "../../scene/scene_test_support.h"

#include <kevra/viewer/camera/canvas_camera.h>
#include <kevra/viewer/path/z_path.h>
#include <kevra/viewer/playback/core/navigation_system.h>
#include <kevra/viewer/playback/sound_manager.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/viewer_config.h>

#include <log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace kevra;
using namespace kevra::viewer;
using kevra::viewer::core::NavigationState;
using kevra::viewer::core::NavigationSystem;
using kevra::viewer::testing::ModelBuilder;

namespace {

// A frame holding two squares (the left one with a dot inside), and a square far away.
class CoreNavigationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The frame spans -100 to 100, a spans -70 to -30 across with the dot at -55 to -45 inside
        // it, and b spans 30 to 70. The far square begins at 950, well outside the frame, so it
        // belongs to no group led from there.
        builder.AddBox<tinykdom2::ZRectangleFrame>("frame", 0, 0, 200, 200);
        builder.AddBox<tinykdom2::ZSquare>("a", -50, 0, 40, 40);
        builder.AddBox<tinykdom2::ZSquare>("dot", -50, 0, 10, 10);
        builder.AddBox<tinykdom2::ZSquare>("b", 50, 0, 40, 40);
        builder.AddBox<tinykdom2::ZSquare>("far", 1000, 0, 100, 100);
        document = builder.Build();
        scene.Init(*document, {});
        scene.EntityBoundsChanged();
        camera.SetViewport({ 0, 0, 200, 100 });
    }
    ZObject* Object(const std::string& id) const { return scene.GetObjectByStringId(id); }
    // An empty target gives a step without an object, which shows the overview; an empty track
    // makes the step silent. Objects are looked up in the scene, so steps can only be made after
    // SetUp.
    ZPathStep Step(const std::string& target, const std::string& track, std::vector<PathAction> actions = {}) const
    {
        ZPathStep step(target.empty() ? nullptr : Object(target), std::move(actions));
        step.trackId = track;
        return step;
    }
    // Step 0 on the frame shows a, then b; step 1 on the far square speaks; step 2 returns to the frame.
    void Start()
    {
        std::vector<ZPathStep> steps;
        steps.push_back(Step("frame", "", { PathAction(FadeAction(true, Object("a"))), PathAction(FadeAction(true, Object("b"))) }));
        steps.push_back(Step("far", "t1"));
        steps.push_back(Step("frame", ""));
        Start(std::move(steps));
    }
    // The path is filled before the navigation system is built on it, and Init must come before
    // InitializeCamera, which needs the scene. Afterwards a flight is active even if the camera is
    // already at its goal.
    void Start(std::vector<ZPathStep> steps)
    {
        path = ZPath(std::move(steps));
        navigation = std::make_unique<NavigationSystem>(camera, path, sounds, tracker, NavigationSystem::Config {});
        navigation->Init(scene);
        navigation->InitializeCamera();
    }
    // Ends the flight without waiting for its duration. Fades are not touched; they need Update.
    void Land() { camera.FinishTransition(); }
    float Alpha(const std::string& id) const { return Object(id)->GetAlpha(); }
    std::string Voiceover() const { return navigation->GetVoiceoverChannel().GetTrackId(); }
    // The mixed volume includes the ducking under a voice-over, which is what the sound test looks
    // at.
    float BackgroundVolume() const { return static_cast<SoundChannel&>(navigation->GetBackgroundChannel()).GetMixedVolume(); }

    ModelBuilder builder;
    std::unique_ptr<Document> document;
    Scene scene;
    CanvasCamera camera;
    ZPath path;
    SoundManager sounds;
    UserActivityTracker tracker;
    std::unique_ptr<NavigationSystem> navigation;
};

TEST_F(CoreNavigationTest, WalkingThePathFadesGroupsAndFliesBetweenSteps)
{
    Start();
    EXPECT_EQ(navigation->GetPathPosition(), PathPosition(0, 0));
    EXPECT_EQ(navigation->GetNavigationMode(), 1);
    EXPECT_EQ(camera.GetCamera(), navigation->CameraForTarget(Object("frame")));
    // The frame and the far square are at 1 because no action fades them in. The dot has no action
    // either, but it lies inside a and waits with it.
    EXPECT_EQ(std::vector<float>({ Alpha("frame"), Alpha("a"), Alpha("dot"), Alpha("b"), Alpha("far") }),
        std::vector<float>({ 1, 0, 0, 0, 1 }))
        << "every group waits for its action";
    Land();
    EXPECT_EQ(navigation->GetFocusObject(), Object("frame"));
    EXPECT_EQ(navigation->GetFocusObjectIdSignal().Get(), "frame");

    navigation->Next();
    EXPECT_EQ(navigation->GetPathPosition(), PathPosition(0, 1));
    EXPECT_EQ(Alpha("a"), 0.0f);
    // A fade-in takes 300 ms here and is linear, so 150 ms gives an alpha of 0.5 and the next 150
    // ms complete it.
    navigation->Update(150);
    EXPECT_TRUE(navigation->GetTransitionActiveSignal().Get());
    EXPECT_NEAR(Alpha("a"), 0.5f, 1e-5);
    navigation->Update(150);
    EXPECT_EQ(std::vector<float>({ Alpha("a"), Alpha("dot"), Alpha("b") }), std::vector<float>({ 1, 1, 0 }))
        << "the dot inside a shows with it";

    navigation->Next();
    navigation->Update(300);
    EXPECT_EQ(Alpha("b"), 1.0f);
    navigation->Previous();
    EXPECT_EQ(navigation->GetPathPosition(), PathPosition(0, 1));
    // One millisecond is enough: going back does not take the 300 ms of a fade-in.
    navigation->Update(1);
    EXPECT_EQ(Alpha("b"), 0.0f) << "stepping back undoes the action";
    navigation->Next();
    navigation->Update(300);

    // Both actions of step 0 have run, so the next press moves on to step 1. The focus is empty
    // during the flight and set on landing.
    navigation->Next();
    EXPECT_EQ(navigation->GetPathPosition(), PathPosition(1, 0));
    EXPECT_TRUE(navigation->IsEagleActive());
    EXPECT_EQ(navigation->GetFocusObject(), nullptr);
    Land();
    EXPECT_FALSE(navigation->IsEagleActive());
    EXPECT_EQ(navigation->GetFocusObject(), Object("far"));

    navigation->Next();
    Land();
    EXPECT_EQ(navigation->GetPathPosition(), PathPosition(2, 0));
    navigation->Next();
    EXPECT_EQ(navigation->GetPathPosition(), PathPosition(2, 0)) << "nothing past the end";
    EXPECT_FALSE(navigation->IsEagleActive());
    navigation->Update(1);
    // The signal is refreshed by Update, so a frame has to pass before it is read.
    EXPECT_FALSE(navigation->GetTransitionActiveSignal().Get());

    navigation->GoTo(0, 0);
    Land();
    navigation->Previous();
    EXPECT_EQ(navigation->GetPathPosition(), PathPosition(0, 0)) << "nothing before the start";
    EXPECT_FALSE(navigation->IsEagleActive());
}

TEST_F(CoreNavigationTest, GroupsLeaveOutWhatFadesInOnItsOwn)
{
    std::vector<ZPathStep> steps;
    // Only the first step's two actions qualify as leaders. In the second step one action fades
    // out and the other fades in two objects at once.
    steps.push_back(Step("frame", "", { PathAction(FadeAction(true, Object("frame"))), PathAction(FadeAction(true, Object("a"))) }));
    steps.push_back(Step("far", "", { PathAction(FadeAction(false, Object("b"))), PathAction(FadeAction(true, { Object("far"), Object("frame") })) }));
    Start(std::move(steps));
    // Groups are compared element by element and are kept in address order, so the expected lists
    // are sorted the same way; std::less gives a total order even for unrelated pointers.
    auto sorted = [](std::vector<ZObject*> objects) {
        std::sort(objects.begin(), objects.end(), std::less<ZObject*>());
        return objects;
    };
    const auto& groups = navigation->GetAnimationGroups();
    ASSERT_EQ(groups.size(), 2u) << "only single-object fade-ins lead groups";
    EXPECT_EQ(groups.at(Object("frame")), sorted({ Object("frame"), Object("b") }))
        << "a has its own fade, and the dot stays with it";
    EXPECT_EQ(groups.at(Object("a")), sorted({ Object("a"), Object("dot") }));
    // Position (1, 2) belongs to the fade-in of two objects, which leads no group and so has
    // nothing to list.
    EXPECT_TRUE(navigation->GetAnimatedObjects({ 1, 2 }).empty());

    // After the first action the frame's group is visible while a and its dot still wait. The far
    // square is visible throughout as it is in no group. State bits are found by each object's
    // index.
    SceneState state = navigation->GetSceneStateAt({ 0, 1 });
    auto visible = [&state, this](const std::string& id) { return bool(state[static_cast<std::size_t>(Object(id)->GetIndex())]); };
    EXPECT_EQ(std::vector<bool>({ visible("frame"), visible("b"), visible("a"), visible("dot"), visible("far") }),
        std::vector<bool>({ true, true, false, false, true }));
    // With both leaders shown, all objects of the scene are visible.
    EXPECT_EQ(navigation->GetSceneStateAt({ 0, 2 }).count(), scene.GetZObjects().size());
}

TEST_F(CoreNavigationTest, SteppingFromFreeNavigationReturnsToTheCurrentStepFirst)
{
    Start();
    navigation->GoTo(0, 2);
    EXPECT_EQ(navigation->GetPathPosition(), PathPosition(0, 2));
    EXPECT_EQ(Alpha("a"), 1.0f) << "earlier actions replay at once";
    EXPECT_EQ(Alpha("b"), 0.0f) << "the current one fades in";
    navigation->Update(300);
    Land();

    // The flight must have landed before this, because a pan during a flight would be ignored.
    navigation->Pan({ 10, 0 });
    EXPECT_EQ(navigation->GetNavigationMode(), 0);
    EXPECT_EQ(navigation->GetFocusObject(), nullptr);
    // Spoils both alphas by hand to show that returning to the step restores them: a jumps back to
    // 1 and b, the current action, fades in again from 0.
    Object("a")->SetAlpha(0);
    Object("b")->SetAlpha(0);
    navigation->Next();
    EXPECT_EQ(navigation->GetPathPosition(), PathPosition(0, 2)) << "it does not advance";
    EXPECT_EQ(navigation->GetNavigationMode(), 1);
    EXPECT_TRUE(navigation->IsEagleActive());
    EXPECT_EQ(Alpha("a"), 1.0f);
    EXPECT_EQ(Alpha("b"), 0.0f);
    navigation->Update(300);
    EXPECT_EQ(Alpha("b"), 1.0f);
    Land();
    EXPECT_EQ(navigation->GetFocusObject(), Object("frame"));
}

TEST_F(CoreNavigationTest, FlightsToObjectsEnterThePathWhereTheyAreTargets)
{
    Start();
    // The far square is the target of step 1, so the flight also moves the path position there and
    // turns path mode on, yet the camera state is recorded as focused on the object, not as on the
    // path.
    navigation->FlyToObject(Object("far"));
    EXPECT_EQ(navigation->GetPathPosition(), PathPosition(1, 0));
    EXPECT_EQ(navigation->GetNavigationMode(), 1);
    EXPECT_EQ(navigation->GetCurrentState().camera_state.type, NavigationState::CameraState::kFocused);
    EXPECT_EQ(navigation->GetCurrentState().camera_state.object_id, "far");

    navigation->FlyToObject(Object("b"));
    EXPECT_EQ(navigation->GetPathPosition(), PathPosition(1, 0)) << "b is on no step";
    EXPECT_EQ(navigation->GetNavigationMode(), 0);
    Land();
    EXPECT_EQ(navigation->GetFocusObject(), Object("b"));

    navigation->GoToOverview();
    // The overview is recorded as a flight to no object, hence the empty id.
    EXPECT_EQ(navigation->GetCurrentState().camera_state.object_id, "");
    Land();
    EXPECT_EQ(camera.GetCamera(), navigation->CameraForOverview());
    EXPECT_EQ(navigation->GetFocusObject(), nullptr);
}

TEST_F(CoreNavigationTest, FreeCameraCommandsEndFlightsButAPanDuringOneIsIgnored)
{
    Start();
    ASSERT_TRUE(navigation->IsEagleActive());
    // The first flight goes to where the camera already stands, so an ignored pan leaves the
    // target equal to this camera. The recorded state nevertheless turns free.
    const Camera before = camera.GetCamera();
    navigation->Pan({ 10, 0 });
    EXPECT_TRUE(navigation->IsEagleActive());
    EXPECT_EQ(camera.GetTargetPosition(), before.GetPosition());
    EXPECT_EQ(navigation->GetCurrentState().camera_state.type, NavigationState::CameraState::kFree);
    EXPECT_EQ(navigation->GetCurrentState().camera_state.camera, before);

    // Puts the recorded state back on the path and starts a flight for the zoom to end.
    navigation->GoTo(0, 0);
    navigation->EnableNavigationConstraints(false);
    const glm::dvec2 size = camera.GetTargetSize();
    navigation->ZoomIn();
    EXPECT_EQ(camera.GetTargetSize(), size / 1.4);
    EXPECT_FALSE(navigation->IsEagleActive());
    EXPECT_EQ(navigation->GetCurrentState().camera_state.type, NavigationState::CameraState::kOnPath)
        << "zooming by steps does not change the recorded state";
    navigation->ZoomOut();
    // The expected sizes repeat the divisions and multiplications in the order the camera does
    // them, since doubles are compared exactly and size / 1.4 * 1.4 need not equal size.
    EXPECT_EQ(camera.GetTargetSize(), size / 1.4 * 1.4);
    navigation->ZoomIn();
    navigation->ZoomIn();
    EXPECT_EQ(camera.GetTargetSize(), size / 1.4 * 1.4 / 1.4 / 1.4) << "zoom steps before the next frame add up";
    navigation->ZoomOut();
    navigation->ZoomOut();

    // With the constraints on, the end of the zoom settles back inside the scene's limits.
    navigation->EnableNavigationConstraints(true);
    // Unlimited, eight steps would enlarge the view by about 14.8 times (1.4 to the eighth). Each
    // movement is finished in turn, so that the limits apply at its end, and the size stops at the
    // padded bounds widened to the camera's aspect.
    for (int i = 0; i < 8; ++i) {
        navigation->ZoomOut();
        camera.FinishFreeMovement();
    }
    const Rectangle bounds = scene.GetPaddedBounds();
    EXPECT_EQ(camera.GetCamera().GetSize(), StretchToTargetAspect(bounds.Size(), camera.GetCamera().GetSize()));
    EXPECT_EQ(navigation->GetCurrentState().camera_state.type, NavigationState::CameraState::kFree);
}

TEST_F(CoreNavigationTest, VoiceoverWaitsForTheFirstFlightAndDucksTheBackground)
{
    Start();
    Land();
    // Step 0 has no track, so landing on it leaves the channel empty.
    EXPECT_EQ(Voiceover(), "");
    navigation->GoTo(1, 0);
    Land();
    EXPECT_EQ(Voiceover(), "t1");
    // The background drops to 0.6 while a voice-over holds its channel and returns to 1 once a
    // silent step frees it.
    EXPECT_FLOAT_EQ(BackgroundVolume(), 0.6f);
    EXPECT_EQ(navigation->GetVoiceoverDuration({ 0, 0 }), 0);
    navigation->Next();
    Land();
    EXPECT_EQ(Voiceover(), "") << "a silent step releases the voice-over";
    EXPECT_FLOAT_EQ(BackgroundVolume(), 1.0f);
}

TEST_F(CoreNavigationTest, AnOverviewFirstStepStartsAtTheOverviewAndSpeaksLater)
{
    std::vector<ZPathStep> steps;
    // A step without a target: the camera starts on the overview, and the recorded state is on the
    // path even though no object is named.
    steps.push_back(Step("", "intro"));
    steps.push_back(Step("far", "t1"));
    Start(std::move(steps));
    EXPECT_EQ(camera.GetCamera(), navigation->CameraForOverview());
    EXPECT_EQ(navigation->GetCurrentState().camera_state.type, NavigationState::CameraState::kOnPath);
    EXPECT_EQ(navigation->GetCurrentState().camera_state.camera, camera.GetCamera());
    Land();
    // Landing from the initial flight does not start the intro. It is heard only when the step is
    // reached again, here by going back from step 1.
    EXPECT_EQ(Voiceover(), "");
    navigation->Next();
    Land();
    EXPECT_EQ(Voiceover(), "t1");
    navigation->Previous();
    Land();
    EXPECT_EQ(Voiceover(), "intro");
}

TEST_F(CoreNavigationTest, AnEmptyPathShowsTheOverviewZoomedOut)
{
    Start(std::vector<ZPathStep> {});
    Camera overview = navigation->CameraForOverview();
    // With no step to show, the camera starts a little further out than the overview, and
    // navigation is in free mode from the beginning.
    overview.Zoom(0.9f);
    EXPECT_EQ(camera.GetCamera(), overview);
    EXPECT_EQ(navigation->GetNavigationMode(), 0);
    navigation->Next();
    EXPECT_FALSE(navigation->IsEagleActive());
}

TEST_F(CoreNavigationTest, StepsOutsideThePathAreLoggedAndIgnored)
{
    Start();
    navigation->GoTo(0, 1);
    // Valid steps are 0 to 2, so these are the first values past either end.
    for (int step : { 3, -1 }) {
        // A new capture for each value keeps the first message from satisfying the second check.
        LogCapture log;
        navigation->GoTo(step, 0);
        EXPECT_EQ(log.LevelOf("NavigationSystem::StepOntoPath: path step " + std::to_string(step) + " is out of range"),
            static_cast<int>(LOG_ERROR));
        EXPECT_EQ(navigation->GetPathPosition(), PathPosition(0, 1));
    }
}

TEST(NavigationStateTest, JsonRoundTripsAndKeepsTheTypeOnUnknownValues)
{
    NavigationState state;
    state.path = { 2, 1 };
    state.camera_state.type = NavigationState::CameraState::kFocused;
    state.camera_state.camera = Camera({ 1.5, -2 }, 30, { 300, 150 });
    state.camera_state.object_id = "far";
    Json::Value json;
    core::Serialize(json, state);
    EXPECT_EQ(json["camera_state"]["focus"]["object_id"].asString(), "far");
    // The type is saved as a number, 1 for focused, so renumbering the enum would change the
    // meaning of states already saved.
    EXPECT_EQ(json["camera_state"]["type"].asInt(), 1);
    EXPECT_EQ(json["path"]["step"].asInt(), 2);
    EXPECT_EQ(json["path"]["action"].asInt(), 1);
    NavigationState read;
    core::DeSerialize(json, read);
    EXPECT_EQ(read, state);

    // The rest of the JSON stays valid, so only the type is refused, and the reader keeps the
    // value it had before.
    for (int type : { 3, -1 }) {
        json["camera_state"]["type"] = type;
        NavigationState kept;
        kept.camera_state.type = NavigationState::CameraState::kOnPath;
        core::DeSerialize(json, kept);
        EXPECT_EQ(kept.camera_state.type, NavigationState::CameraState::kOnPath) << type;
    }
}

TEST_F(CoreNavigationTest, SavedStateRestoresThePathPositionAndTheCamera)
{
    Start();
    navigation->GoTo(0, 2);
    Land();
    navigation->Update(300);
    // With the constraints on, the camera set next could be moved to fit the scene, and the exact
    // comparison after restoring would fail.
    navigation->EnableNavigationConstraints(false);
    navigation->ExecuteCommand(NavigationCommand::SetCamera(Camera({ 30, 20 }, 0, { 120, 60 })));
    Json::Value saved;
    navigation->SaveState(saved);
    ASSERT_TRUE(saved.isMember("presentation_state"));

    navigation->GoTo(1, 0);
    Land();
    // Restoring goes to the saved step first and then applies the free camera, which takes effect
    // at once: no landing is needed before the check.
    navigation->RestoreState(saved);
    EXPECT_EQ(navigation->GetPathPosition(), PathPosition(0, 2));
    EXPECT_EQ(camera.GetCamera(), Camera({ 30, 20 }, 0, { 120, 60 }));
    EXPECT_FALSE(navigation->IsEagleActive()) << "a free camera cancels the flight to the step";

    navigation->FlyToObject(Object("b"));
    Land();
    // This time the state is focused on b, so it is saved as an object id and restored as a
    // flight, which has to land before b has the focus.
    navigation->SaveState(saved);
    navigation->GoTo(1, 0);
    navigation->RestoreState(saved);
    Land();
    EXPECT_EQ(navigation->GetFocusObject(), Object("b"));

    Json::Value other;
    // Without the "presentation_state" member the restore does nothing, so state saved by other
    // parts can be passed in.
    other["sound"] = 1;
    navigation->RestoreState(other);
    EXPECT_EQ(navigation->GetFocusObject(), Object("b")) << "no navigation state, nothing moves";
}

TEST(NavigationSystemConfigTest, TheViewerConfigurationFillsEveryField)
{
    // Sets each source field by hand and compares all nine results as one list, so both lists must
    // keep the same order. The core_overview_zoom setting arrives as overview_zoom; the other
    // names are the same on both sides.
    ViewerConfig viewer;
    viewer.pan_spring_factor = 0.3f;
    viewer.zoom_min_spring_factor = 0.5f;
    viewer.zoom_max_spring_factor = 2;
    viewer.rotate_snap_threshold = 4;
    viewer.fade_in_duration = 50;
    viewer.fade_out_duration = 60;
    viewer.fly_to_speed = 2;
    viewer.path_step_speed = 3;
    viewer.core_overview_zoom = 0.5f;
    NavigationSystem::Config c = core::CreateNavigationSystemConfig(viewer);
    EXPECT_EQ(std::vector<float>({ c.pan_spring_factor, c.zoom_min_spring_factor, c.zoom_max_spring_factor,
                  c.rotate_snap_threshold, c.fade_in_duration, c.fade_out_duration, c.fly_to_speed, c.path_step_speed,
                  c.overview_zoom }),
        std::vector<float>({ 0.3f, 0.5f, 2, 4, 50, 60, 2, 3, 0.5f }));
}

} // namespace
