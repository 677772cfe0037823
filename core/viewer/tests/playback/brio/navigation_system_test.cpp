/*
 * Exercises NavigationSystem together with a real CanvasCamera, looking at outcomes such as state,
 * focus, object alpha, signals and saved JSON instead of single calls. A navigation call may start
 * a camera flight and fades at once, but time passes only when a test updates the animations or
 * the camera itself. When the camera lands, the navigation hears of it and the state machine ends
 * the flight. The fixture keeps scene, camera and path across a rebuild of the navigation, so a
 * test can start over with another configuration or restore a saved state into a new system.
 */
#include "brio_scene.h"

#include <kevra/viewer/camera/canvas_camera.h>
#include <kevra/viewer/playback/brio/navigation_system.h>
#include <kevra/viewer/playback/sound_manager.h>

#include <log_capture.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kevra;
using namespace kevra::viewer;
using namespace kevra::viewer::brio;
using kevra::viewer::testing::BrioScene;

namespace {

// The navigation over the scene's path of three steps, with a real camera stepped by hand.
class BrioNavigationSystem : public ::testing::Test, public BrioScene {
protected:
    // The viewport is set first, so that Init already shows the start position in a view of 200 by
    // 100.
    void SetUp() override
    {
        camera.SetViewport({ 0, 0, 200, 100 });
        Build(NavigationSystem::Config {});
    }
    void Build(const NavigationSystem::Config& config)
    {
        // Destroys the old system before the new one is made. Assigning alone would construct the
        // new one while the old one still exists on the same camera and tracker. References taken
        // from the former navigation must not be used after this.
        navigation.reset();
        navigation = std::make_unique<NavigationSystem>(camera, path, sounds, tracker, config);
        navigation->Init(scene);
    }
    // Within a frame the navigation is updated before the camera, so it sees the camera as the
    // previous frame left it. The step is in the same unit as the delays and fades, and one big
    // step stands for many small ones.
    void Frames(int count, float step)
    {
        for (int i = 0; i < count; ++i) {
            navigation->Update(step);
            camera.Update(step);
        }
    }
    MachineState State() const { return navigation->GetController().GetMachineState(); }

    LogCapture log;
    ZPath path = MakeStepPath();
    CanvasCamera camera;
    SoundManager sounds;
    UserActivityTracker tracker;
    std::unique_ptr<NavigationSystem> navigation;
};

// The pair is the delay before a fade starts and the length of the fade. A value outside the enum
// gives zero for both, the same as Instant.
TEST(BrioSceneAnimation, TimingTable)
{
    struct Case {
        AnimationType type;
        int delay, fade;
    };
    const Case cases[] = {
        { AnimationType::PageFade, 150, 200 },
        { AnimationType::FlyToOverview, 250, 300 },
        { AnimationType::FlyToTopic, 450, 300 },
        { AnimationType::Action, 0, 280 },
        { AnimationType::Instant, 0, 0 },
        { static_cast<AnimationType>(7), 0, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetAnimationData(c.type), std::make_pair(c.delay, c.fade)) << static_cast<int>(c.type);
}

TEST_F(BrioNavigationSystem, InitShowsTheStartTopicAtOnce)
{
    EXPECT_EQ(Visible(navigation->GetSceneState()), "stack p1 x");
    EXPECT_EQ(navigation->GetFocusObject(), Object("p1"));
    EXPECT_EQ(navigation->GetFocusObjectIdSignal().Get(), "p1");
    EXPECT_EQ(navigation->GetAnimationManager().GetAnimationsCount(), 0u);
    // Asks for the scene at a position other than the current one: the focus is p1 at this point,
    // yet the objects of solo are listed.
    EXPECT_EQ(Visible(navigation->GetSceneStateAt({ 2, 0 })), "solo w planet ring shell");
}

// The timing of a scene change is divided by the step speed. FlyToTopic waits 450 and fades for
// 300, so speed 2 gives 225 and 150. In that row alpha is still 1 at time 224, about 0.5 at 300,
// halfway through the fade, and 0 at 375. Speeds 0 and -1 run with the undivided times.
TEST_F(BrioNavigationSystem, SceneFadesWaitAndFadeByThePathStepSpeed)
{
    struct Case {
        float speed;
        float delay, fade;
    };
    for (const Case& c : { Case { 2, 225, 150 }, Case { 0, 450, 300 }, Case { -1, 450, 300 } }) {
        // The previous row ended with p1 faded out, so all objects are made visible again before
        // Build runs Init for the next row.
        for (ZObject* object : scene.GetZObjects())
            object->SetAlpha(1);
        NavigationSystem::Config config;
        config.path_step_speed = c.speed;
        Build(config);
        ZObject* hidden = Object("p1"); // not shown on solo
        navigation->AnimateSceneToCurrentState(TopicOf("solo"), { 2, 0 }, AnimationType::FlyToTopic);
        // Fetched again in each row because Build has just replaced the navigation it comes from.
        AnimationManager& animations = navigation->GetAnimationManager();
        animations.Update(c.delay - 1);
        EXPECT_FLOAT_EQ(hidden->GetAlpha(), 1) << c.speed;
        animations.Update(1 + c.fade / 2);
        EXPECT_NEAR(hidden->GetAlpha(), 0.5, 0.01) << c.speed;
        animations.Update(c.fade / 2);
        EXPECT_FLOAT_EQ(hidden->GetAlpha(), 0) << c.speed;
        EXPECT_FLOAT_EQ(Object("w")->GetAlpha(), 1) << c.speed;
        EXPECT_EQ(animations.GetAnimationsCount(), 0u) << c.speed;
    }
    // A step speed that is not positive is taken as 1, and said so.
    EXPECT_EQ(log.LevelOf("NavigationSystem: path step speed 0.000000 is not positive, using 1"), static_cast<int>(LOG_WARN));
    EXPECT_EQ(log.LevelOf("NavigationSystem: path step speed -1.000000 is not positive, using 1"), static_cast<int>(LOG_WARN));
    // The last row configured -1, so the stored configuration holds the corrected value and not
    // the one passed in.
    EXPECT_EQ(navigation->GetConfig().path_step_speed, 1);
}

TEST_F(BrioNavigationSystem, AnObjectAtItsTargetGetsNoFadeButLosesItsEarlierOne)
{
    navigation->AnimateSceneToCurrentState(TopicOf("solo"), { 2, 0 }, AnimationType::FlyToTopic);
    AnimationManager& animations = navigation->GetAnimationManager();
    EXPECT_EQ(animations.GetAnimationsCount(), 8u); // the page's three out, the five of solo in
    // The delay of FlyToTopic is 450, so after 100 all eight fades exist but have not changed an
    // alpha. Going back to p1 then finds the objects at their targets already: no new fade is
    // needed, and the eight old ones must go or they would still hide the page.
    animations.Update(100); // still waiting: every alpha is where it was
    navigation->AnimateSceneToCurrentState(TopicOf("p1"), { 0, 0 }, AnimationType::FlyToTopic);
    EXPECT_EQ(animations.GetAnimationsCount(), 0u);
    // 1000 is longer than the whole 750 of delay and fade, so a fade left behind would show in the
    // visible objects by now.
    Frames(1, 1000);
    EXPECT_EQ(Visible(navigation->GetSceneState()), "stack p1 x");

    navigation->AnimateSceneToCurrentState(TopicOf("solo"), { 2, 0 }, AnimationType::Instant);
    EXPECT_EQ(animations.GetAnimationsCount(), 0u);
    EXPECT_EQ(Visible(navigation->GetSceneState()), "solo w planet ring shell");
}

// The third press starts a timer of 1200. After 1199 quick stepping is still on, and 1 more ends
// it with the machine stopped. The long frame afterwards checks that the timer does not fire a
// second time or start another movement.
TEST_F(BrioNavigationSystem, StepsFlyAndTheSlideshowTimerEndsQuickSteppingOnce)
{
    navigation->Next();
    EXPECT_EQ(State(), MachineState::OnPathInNormalFlight);
    EXPECT_TRUE(camera.IsInTransition());
    // One short frame lets the signal pick up the new transition before it is read.
    Frames(1, 1);
    EXPECT_TRUE(navigation->GetTransitionActiveSignal().Get());
    navigation->Next();
    navigation->Next();
    EXPECT_EQ(State(), MachineState::OnPathSlideshowMode);
    EXPECT_TRUE(navigation->IsSlideshowActive());
    EXPECT_EQ(navigation->GetFocusObject(), Object("x"));
    Frames(1, 1199);
    EXPECT_EQ(State(), MachineState::OnPathSlideshowMode);
    Frames(1, 1);
    EXPECT_EQ(State(), MachineState::OnPathStopped);
    EXPECT_FALSE(navigation->IsSlideshowActive());
    Frames(1, 5000);
    EXPECT_EQ(State(), MachineState::OnPathStopped);
    EXPECT_FALSE(navigation->GetTransitionActiveSignal().Get());
}

// There is no focus object while the camera is under way. Finishing the transition ends the flight
// right there, without an Update of the navigation in between, and the focus id signal follows.
TEST_F(BrioNavigationSystem, AFlightEndsOnItsTargetWhenTheCameraLands)
{
    navigation->GoTo(1, 0);
    EXPECT_EQ(navigation->GetFocusObject(), nullptr);
    EXPECT_TRUE(navigation->IsEagleActive());
    camera.FinishTransition();
    EXPECT_EQ(State(), MachineState::OnPathStopped);
    EXPECT_EQ(navigation->GetFocusObject(), Object("p2"));
    EXPECT_EQ(navigation->GetFocusObjectIdSignal().Get(), "p2");
    EXPECT_FALSE(navigation->IsEagleActive());
}

TEST_F(BrioNavigationSystem, PreprocessorsRunOnlyWithConstraintsAndNoneStopsTheChain)
{
    // The order is part of the contract, as a stage works on what the stage before it returned.
    // The size is asserted first because the loop indexes the list.
    ASSERT_EQ(navigation->GetPreprocessors().size(), 5u);
    const char* names[] = { "RotateFilter", "ZoomInOutPreprocessor", "SmartNavigator", "CameraConstraints", "UpNavigator" };
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(navigation->GetPreprocessors()[i]->Name(), names[i]);

    navigation->Rotate({ 0, 0 }, 20); // dropped by the first stage
    EXPECT_EQ(State(), MachineState::OnPathStopped);

    // With the constraints off, commands skip the stages. The same rotation that was dropped above
    // now reaches the machine and takes it off the path.
    navigation->EnableNavigationConstraints(false);
    const Camera before = camera.GetCamera();
    navigation->ZoomIn(); // reaches the machine unchanged, which has no event for it
    EXPECT_EQ(State(), MachineState::OnPathStopped);
    EXPECT_EQ(camera.GetTargetSize(), before.GetSize());
    navigation->Rotate({ 0, 0 }, 20);
    EXPECT_EQ(State(), MachineState::OffPathFreeNavigation);
}

// A saved state describes where the navigation is heading. During a flight it holds the target p2
// and step 1, although nothing is focused yet. Off the path it holds the camera and no focus
// object, so the two members tell which kind of state to restore.
TEST_F(BrioNavigationSystem, SavedStateNamesTheFlightTargetOrTheFreeCamera)
{
    Json::Value stopped;
    navigation->SaveState(stopped);
    EXPECT_EQ(stopped["focus_object"].asString(), "p1");
    EXPECT_EQ(stopped["path"]["step"].asInt(), 0);

    navigation->GoTo(1, 0);
    Json::Value flying;
    navigation->SaveState(flying);
    EXPECT_EQ(flying["focus_object"].asString(), "p2");
    EXPECT_EQ(flying["path"]["step"].asInt(), 1);
    EXPECT_FALSE(flying.isMember("camera"));

    // Panning breaks off the flight to p2 and leaves the path, which makes this record the free
    // kind.
    navigation->Pan({ 100, 100 });
    Json::Value free;
    navigation->SaveState(free);
    EXPECT_FALSE(free.isMember("focus_object"));
    ASSERT_TRUE(free.isMember("camera"));

    // A new system starts at p1 again, so finding p2 afterwards can only come from the restored
    // record.
    Build(NavigationSystem::Config {});
    navigation->RestoreState(flying);
    EXPECT_EQ(State(), MachineState::OnPathStopped);
    EXPECT_EQ(navigation->GetFocusObject(), Object("p2"));
    EXPECT_EQ(navigation->GetPathPosition(), PathPosition(1, 0));
    EXPECT_FALSE(camera.IsInTransition()); // restored at once

    navigation->RestoreState(free);
    EXPECT_EQ(State(), MachineState::OffPathFreeNavigation);
    EXPECT_FALSE(navigation->GetController().IsOnPath());
    EXPECT_EQ(navigation->GetAnimationManager().GetAnimationsCount(), 0u);

    NavigationState state;
    DeSerialize(free, state);
    // Writing and reading once more must give an equal state. The comparison is made on the parsed
    // states and not on the JSON.
    Json::Value again;
    Serialize(again, state);
    NavigationState reread;
    DeSerialize(again, reread);
    EXPECT_EQ(reread, state);
}

TEST_F(BrioNavigationSystem, AnEmptyPathStartsAndRestoresWithoutVoiceOver)
{
    // The voice-over control only takes positions of existing steps.
    ZPath empty;
    // Runs beside the fixture's own navigation on the same camera and tracker. The record names
    // p1, but the path has no position to put it at, so focus stays null and Next has nowhere to
    // go.
    NavigationSystem bare(camera, empty, sounds, tracker, NavigationSystem::Config {});
    bare.Init(scene);
    Json::Value saved;
    saved["focus_object"] = "p1";
    bare.RestoreState(saved);
    bare.Next();
    EXPECT_EQ(bare.GetController().GetMachineState(), MachineState::OnPathStopped);
    EXPECT_EQ(bare.GetFocusObject(), nullptr);
    EXPECT_EQ(bare.GetAudioController().GetState(), AudioController::State::Silent);
}

TEST_F(BrioNavigationSystem, VoiceOverAutoplayStartsAndTheUpButtonFollowsTheFocus)
{
    navigation->StartAutoplayWithVoiceover();
    EXPECT_TRUE(navigation->IsAutoplayStarted());
    navigation->StopAutoplay();
    EXPECT_FALSE(navigation->IsAutoplayStarted());

    // A frame is run before each read of the up button signal, after the state it depends on has
    // changed.
    Frames(1, 1);
    EXPECT_TRUE(navigation->GetUpButtonEnabledSignal().Get()); // on a page
    navigation->GoToOverview();
    camera.FinishTransition();
    Frames(1, 1);
    EXPECT_EQ(State(), MachineState::OffPathFreeNavigation);
    EXPECT_TRUE(navigation->GetUpButtonEnabledSignal().Get()); // off the path
}

} // namespace
