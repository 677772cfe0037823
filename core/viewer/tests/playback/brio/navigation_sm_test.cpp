/*
 * Feeds events by hand to a NavigationSM over a three-step path and compares the calls it makes
 * with expected text. An event goes into ProcessEvent, the machine calls its actions interface,
 * and the recorder here turns the call into a string that Take hands to the test and clears. Since
 * no camera or clock takes part, a flight lasts until a test sends EvFlightEnded, and quick
 * stepping until a further step or EvSlidehowEnded. The first tests follow longer sequences and
 * the pure lookup functions; the table at the end starts a fresh machine per row and checks a
 * single event.
 */
#include "brio_scene.h"

#include <kevra/viewer/playback/brio/navigation_sm.h>

#include <log_capture.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace kevra;
using namespace kevra::viewer;
using namespace kevra::viewer::brio;
using kevra::viewer::testing::BrioScene;
using kevra::viewer::testing::Printed;
using Calls = std::vector<std::string>;

namespace {

// Writes every action down by the names of the objects and topics it is given.
class RecordingActions final : public INavigationSystemActions {
public:
    explicit RecordingActions(const BrioScene& scene) : m_scene(scene) {}

    void PanCamera(const glm::dvec2& p) override { Note("PanCamera", p.x, p.y); }
    void ZoomCamera(const glm::dvec2& c, const glm::dvec2& s) override { Note("ZoomCamera", c.x, c.y, s.x, s.y); }
    void RotateCamera(const glm::dvec2& c, float angle) override { Note("RotateCamera", c.x, c.y, angle); }
    // The camera argument is dropped here and in SetCamera, so an expectation can tell that the
    // call came, and in which order, but not which camera it carried.
    void MoveCamera(const Camera&) override { calls.push_back("MoveCamera"); }
    void SetCamera(const Camera&) override { calls.push_back("SetCamera"); }
    void SetCameraTo(ZObject* target) override { Note("SetCameraTo", m_scene.Name(target)); }
    void TransitionToObject(ZObject* target, TransitionType transition, float speed) override
    {
        Note("TransitionToObject", m_scene.Name(target), transition, speed);
    }
    void AnimateSceneToCurrentState(Topic* topic, const PathPosition& position, AnimationType animation) override
    {
        Note("AnimateScene", m_scene.Name(topic), position, animation);
    }
    void StartSlideshowTimer() override { calls.push_back("StartSlideshowTimer"); }

    // Moves the record out and leaves an empty one, so an expectation covers just the calls since
    // the previous Take. A test that skips a Take sees the older calls in front of the new ones.
    Calls Take() { return std::exchange(calls, {}); }
    Calls calls;

private:
    // Formats a call as its name and its streamed arguments, which is the spelling the expected
    // strings must match to the character. Every argument type needs a stream operator. Whole
    // numbers print without a fraction, so a speed of 1.0f is written as 1.
    template <class... Args>
    void Note(const char* name, const Args&... args)
    {
        std::ostringstream out;
        out << name << "(";
        // The separator is empty for the first argument and becomes a comma and a space after it.
        // The comma fold runs from left to right, so the values 1 and 2 give "PanCamera(1, 2)".
        const char* separator = "";
        ((out << separator << args, separator = ", "), ...);
        out << ")";
        calls.push_back(out.str());
    }
    // Borrowed, not copied. In the fixture the scene is a base class, so it exists before the
    // recorder is built and outlives it.
    const BrioScene& m_scene;
};

// The machine over the scene's path of three steps, driven by hand.
class BrioNavigationSM : public ::testing::Test, public BrioScene {
protected:
    // Init itself shows the start position through the actions, so those calls are thrown away
    // here and the test's first Take begins with its own event.
    void Start(const PathPosition& position)
    {
        sm.Init(position);
        actions.Take();
    }
    std::string Focus() const { return Name(sm.GetFocusObject()); }

    LogCapture log;
    // The order of these members matters: the machine is built from the recorder and the path, so
    // both must be declared before it. Destruction runs the other way round and takes the machine
    // down first.
    ZPath path = MakeStepPath();
    RecordingActions actions { *this };
    NavigationSM sm { actions, path };
};

// The scene is set before the camera, and both at once, because there is nothing to fly from.
// Position (0, 1) is the second action of the first step, which focuses x while the topic stays
// p1.
TEST_F(BrioNavigationSM, InitShowsTheStartAtOnceAndAnEmptyPathDoesNothing)
{
    sm.Init({ 0, 1 });
    EXPECT_EQ(actions.Take(), (Calls { "AnimateScene(p1, (0, 1), Instant)", "SetCameraTo(x)" }));
    EXPECT_EQ(sm.GetState(), MachineState::OnPathStopped);
    EXPECT_EQ(Focus(), "x");
    EXPECT_EQ(Name(sm.GetCurrentTopic()), "p1");
    EXPECT_TRUE(sm.IsOnPath());

    // A recorder of its own keeps the calls of this machine apart from those of the fixture's.
    // Init still moves the state from NotStarted to OnPathStopped although there is no position to
    // show, so focus and topic stay null.
    ZPath empty;
    RecordingActions quiet(*this);
    NavigationSM idle(quiet, empty);
    EXPECT_EQ(idle.GetState(), MachineState::NotStarted);
    idle.Init({ 0, 0 });
    EXPECT_EQ(idle.GetState(), MachineState::OnPathStopped);
    EXPECT_EQ(quiet.calls, Calls {});
    EXPECT_EQ(idle.GetFocusObject(), nullptr);
    EXPECT_EQ(idle.GetCurrentTopic(), nullptr);
}

// The same key walks the machine through three states: normal flight at speed 1, jet flight at
// speed 3, then slideshow mode, where the camera is put on its target without flying. The
// navigator advances on the first press but not on the next two, which only hurry the arrival at
// (0, 1).
TEST_F(BrioNavigationSM, RepeatedPressesSpeedTheFlightUpAndThenJumpThroughThePath)
{
    Start({ 0, 0 });
    sm.ProcessEvent(EvStep { true });
    EXPECT_EQ(actions.Take(), (Calls { "AnimateScene(p1, (0, 1), Action)", "TransitionToObject(x, pathEagle, 1)" }));
    EXPECT_EQ(sm.GetState(), MachineState::OnPathInNormalFlight);
    EXPECT_EQ(sm.GetFlightTrigger(), FlightTrigger::PathNavigation);
    EXPECT_EQ(Name(sm.GetFlightOrigin()), "p1");

    // Only the transition is issued again, for the same target at speed 3. There is no second
    // AnimateScene, as the scene is already on its way to (0, 1).
    sm.ProcessEvent(EvStep { true });
    EXPECT_EQ(actions.Take(), (Calls { "TransitionToObject(x, pathEagle, 3)" }));
    EXPECT_EQ(sm.GetState(), MachineState::OnPathInJetFlight);
    EXPECT_EQ(sm.GetPathNavigator().GetPosition(), PathPosition(0, 1)); // advanced once

    // The flight is cut short: camera and scene are set to its target at once and the timer
    // starts. The position is still (0, 1), so this press lands on x and does not skip to p2.
    sm.ProcessEvent(EvStep { true });
    EXPECT_EQ(actions.Take(), (Calls { "SetCameraTo(x)", "AnimateScene(p1, (0, 1), Instant)", "StartSlideshowTimer" }));
    EXPECT_EQ(sm.GetState(), MachineState::OnPathSlideshowMode);
    EXPECT_EQ(sm.GetPathNavigator().GetPosition(), PathPosition(0, 1));
    EXPECT_EQ(sm.GetFlightTrigger(), FlightTrigger::None);

    sm.ProcessEvent(EvStep { true }); // each further press jumps one position
    EXPECT_EQ(actions.Take(), (Calls { "SetCameraTo(p2)", "AnimateScene(p2, (1, 0), Instant)", "StartSlideshowTimer" }));

    sm.ProcessEvent(EvStep { false }); // the other way leaves quick stepping as a plain step
    EXPECT_EQ(actions.Take(), (Calls { "AnimateScene(p1, (0, 1), PageFade)", "TransitionToObject(x, pathEagle, 1)" }));
    EXPECT_EQ(sm.GetState(), MachineState::OnPathInNormalFlight);
    // Quick stepping had put the camera on p2, so p2 is the origin of the flight back to (0, 1).
    EXPECT_EQ(Name(sm.GetFlightOrigin()), "p2");
}

// Turning back counts as a second press during a flight, so the new flight runs at speed 3 even
// though its direction changed. The origin becomes p2, the target that was being approached and
// not reached, and the target becomes x, where the first flight had started.
TEST_F(BrioNavigationSM, AFlightTurnedBackKeepsThePreviousTargetAsOrigin)
{
    Start({ 0, 1 });
    sm.ProcessEvent(EvStep { true });
    EXPECT_EQ(actions.Take(), (Calls { "AnimateScene(p2, (1, 0), PageFade)", "TransitionToObject(p2, pathEagle, 1)" }));
    EXPECT_EQ(Name(sm.GetFlightOrigin()), "x");
    sm.ProcessEvent(EvStep { false });
    EXPECT_EQ(actions.Take(), (Calls { "AnimateScene(p1, (0, 1), PageFade)", "TransitionToObject(x, pathEagle, 3)" }));
    EXPECT_EQ(Name(sm.GetFlightOrigin()), "p2");
    EXPECT_EQ(Name(sm.GetFlightTarget()), "x");
    EXPECT_EQ(sm.GetState(), MachineState::OnPathInJetFlight);

    // Landing makes the flight's target the focus and clears the trigger. It calls no action,
    // since the scene was animated when the flight began.
    sm.ProcessEvent(EvFlightEnded {});
    EXPECT_EQ(sm.GetState(), MachineState::OnPathStopped);
    EXPECT_EQ(Focus(), "x");
    EXPECT_EQ(sm.GetFlightTrigger(), FlightTrigger::None);
    EXPECT_EQ(actions.Take(), Calls {});
}

// The pan ends the flight without a landing: trigger and focus are cleared, the machine goes off
// the path, and the one call recorded is the pan itself. The step had already moved the navigator
// to (0, 1) when the flight began, and leaving the path does not take that back. This is why the
// later step returns to x instead of going on to (1, 0).
TEST_F(BrioNavigationSM, APanDuringAFlightIsAppliedAfterLeavingThePath)
{
    Start({ 0, 0 });
    sm.ProcessEvent(EvStep { true });
    actions.Take();
    sm.ProcessEvent(EvFreeNavigation { PanCommand { { 1, 2 } } });
    EXPECT_EQ(actions.Take(), (Calls { "PanCamera(1, 2)" }));
    EXPECT_EQ(sm.GetState(), MachineState::OffPathFreeNavigation);
    EXPECT_FALSE(sm.IsOnPath());
    EXPECT_EQ(sm.GetFocusObject(), nullptr);
    EXPECT_EQ(sm.GetFlightTrigger(), FlightTrigger::None);
    EXPECT_EQ(sm.GetPathNavigator().GetPosition(), PathPosition(0, 1)); // the navigator keeps its place

    // A step off the path flies back to the unchanged position's focus.
    sm.ProcessEvent(EvStep { true });
    EXPECT_EQ(actions.Take(), (Calls { "AnimateScene(p1, (0, 1), Action)", "TransitionToObject(x, pathEagle, 1)" }));
    EXPECT_EQ(sm.GetState(), MachineState::OnPathInNormalFlight);
    EXPECT_TRUE(sm.IsOnPath());
}

// A null target stands for the overview, which has no position on the path. The scene call
// therefore names the overview as topic but keeps the navigator's (0, 0). The transition is
// freeEagle because the trigger is FreeNavigation; the steps in the tests above fly with
// pathEagle.
TEST_F(BrioNavigationSM, FlyingToAnObjectOffThePathLeavesIt)
{
    Start({ 0, 0 });
    sm.ProcessEvent(EvFlyToObject { nullptr, FlightTrigger::FreeNavigation });
    EXPECT_EQ(actions.Take(), (Calls { "AnimateScene(overview, (0, 0), FlyToOverview)", "TransitionToObject(overview, freeEagle, 1)" }));
    EXPECT_EQ(sm.GetState(), MachineState::OffPathInFlight);
    EXPECT_FALSE(sm.IsOnPath());
    EXPECT_EQ(Name(sm.GetFlightOrigin()), "p1");

    sm.ProcessEvent(EvFlightEnded {});
    EXPECT_EQ(sm.GetState(), MachineState::OffPathFreeNavigation);
    // Landing off the path leaves no focus object, unlike a landing on it, where the target
    // becomes the focus.
    EXPECT_EQ(sm.GetFocusObject(), nullptr);
    EXPECT_EQ(sm.GetFlightTrigger(), FlightTrigger::None);

    // From off the path a flight to an object of the path rejoins it; it comes from the overview.
    sm.ProcessEvent(EvFlyToObject { Object("p2"), FlightTrigger::FreeNavigation });
    EXPECT_EQ(actions.Take(), (Calls { "AnimateScene(p2, (1, 0), FlyToTopic)", "TransitionToObject(p2, freeEagle, 1)" }));
    EXPECT_EQ(sm.GetState(), MachineState::OnPathInNormalFlight);
    EXPECT_EQ(sm.GetFlightTrigger(), FlightTrigger::FreeNavigation);
}

// Step 0 has two actions: 0 focuses p1 and 1 focuses x. From (0, 1) a search for p1 therefore goes
// back to action 0, and after the move to (1, 0) it still finds (0, 0), while x gives an invalid
// position from there. An invalid position is the answer for "not on the path", so callers have to
// test IsValid before using one.
TEST_F(BrioNavigationSM, PathPositionsForTargetsSearchTheStepThenEarlierThenLaterSteps)
{
    Start({ 0, 1 });
    EXPECT_EQ(sm.GetPathPositionForTarget(Object("x")), PathPosition(0, 1));
    EXPECT_EQ(sm.GetPathPositionForTarget(Object("p1")), PathPosition(0, 0)); // an earlier action of the step
    sm.ProcessEvent(EvGoToPath { { 1, 0 }, FlightTrigger::PathNavigation });
    EXPECT_EQ(sm.GetPathPositionForTarget(Object("p1")), PathPosition(0, 0)); // an earlier step, at its latest fitting action
    EXPECT_FALSE(sm.GetPathPositionForTarget(Object("x")).IsValid()); // a zoom is found only within the current step
    EXPECT_EQ(sm.GetPathPositionForTarget(Object("p2")), PathPosition(1, 0));
    EXPECT_EQ(sm.GetPathPositionForTarget(Object("w")), PathPosition(2, 0)); // a later step's target
    EXPECT_FALSE(sm.GetPathPositionForTarget(Object("loose")).IsValid());
    // Null, the overview, has no position either, which agrees with a flight to it leaving the
    // path.
    EXPECT_FALSE(sm.GetPathPositionForTarget(nullptr).IsValid());
    // Action -1 lies before the first action of the step, so there is nothing to search and the
    // result is invalid even though p1 belongs to step 0.
    EXPECT_FALSE(sm.GetSuitableActionForFocusObject({ 0, -1 }, Object("p1")).IsValid());
    EXPECT_EQ(GetFocusObjectForPathPosition(path, { 2, 0 }), Object("solo")); // a step's focus is its topic
}

// Within one topic the direction decides: forwards is Action, backwards is Instant, and backwards
// as a reversal is Action again. Between topics the relation of the two decides. The p1 to p2 row
// goes backwards and gives PageFade, the same kind the forward step from x to p2 produces in an
// earlier test.
TEST_F(BrioNavigationSM, TheSceneAnimationFollowsTheTopicChange)
{
    // A null name stands for the overview and is passed on as a null topic. Both null is the case
    // of staying on the overview.
    struct Case {
        const char* previous;
        const char* next;
        bool forward, reversal;
        AnimationType kind;
    };
    const Case cases[] = {
        { "p1", "p1", true, false, AnimationType::Action },
        { "p1", "p1", false, false, AnimationType::Instant },
        { "p1", "p1", false, true, AnimationType::Action },
        { "p1", "p2", false, false, AnimationType::PageFade }, // pages of one chapter
        { "p2", "solo", true, false, AnimationType::FlyToTopic },
        { "solo", "planet", true, false, AnimationType::FlyToTopic }, // no parent of the previous topic
        { "p1", nullptr, true, false, AnimationType::FlyToOverview },
        { nullptr, nullptr, true, false, AnimationType::Action },
    };
    for (const Case& c : cases) {
        const Topic* previous = c.previous ? TopicOf(c.previous) : nullptr;
        const Topic* next = c.next ? TopicOf(c.next) : nullptr;
        EXPECT_EQ(GetSceneAnimationType(previous, next, c.forward, c.reversal), c.kind)
            << (c.previous ? c.previous : "overview") << " → " << (c.next ? c.next : "overview");
    }
    EXPECT_EQ(Printed(AnimationType::FlyToOverview), "FlyToOverview");
    // A value without a name prints as an empty string, so a stray number cast to the enum shows
    // up as a blank in a recorded call.
    EXPECT_EQ(Printed(static_cast<AnimationType>(9)), "");
}

// Every reaction from a resting configuration: what it calls and where the machine ends.
TEST_F(BrioNavigationSM, ReactionTable)
{
    using Setup = std::function<void(NavigationSM&)>;
    // The setups bring a freshly initialised machine into the state a row starts from, using
    // events alone. Their effect depends on the row's start position, because they step relative
    // to it.
    const Setup stopped = [](NavigationSM&) {};
    // From (0, 0) this leaves a flight to x with the navigator already at (0, 1). A row that
    // reverses or refocuses starts from there and not from (0, 0).
    const Setup inFlight = [](NavigationSM& m) { m.ProcessEvent(EvStep { true }); };
    const Setup inJetFlight = [](NavigationSM& m) {
        m.ProcessEvent(EvStep { true });
        m.ProcessEvent(EvStep { true });
    };
    // The first press advances and the other two only speed up, so the machine rests one position
    // after the start. From (1, 0) that is (2, 0), the last position, which is why a further step
    // in that row has nowhere to go.
    const Setup inSlideshow = [](NavigationSM& m) {
        for (int i = 0; i < 3; ++i)
            m.ProcessEvent(EvStep { true });
    };
    const Setup offPath = [](NavigationSM& m) { m.ProcessEvent(EvFreeNavigation { PanCommand { { 5, 5 } } }); };
    // The object "loose" is on no step of the path, so this flight ends up in OffPathInFlight
    // instead of rejoining the path.
    const Setup offPathInFlight = [this](NavigationSM& m) { m.ProcessEvent(EvFlyToObject { Object("loose"), FlightTrigger::FreeNavigation }); };
    // A forward flight to the first position: off the path, a step flies back.
    const Setup backToStart = [&](NavigationSM& m) {
        // The pan leaves the navigator at the start, and the step then flies back to that same
        // position. The result is an on-path flight whose target is (0, 0), a state that a plain
        // step from the start cannot give, as it would advance to (0, 1).
        offPath(m);
        m.ProcessEvent(EvStep { true });
    };

    // The calls are those the event alone causes, without the ones from Init or the setup. An
    // empty list asserts that the event calls nothing, not that the row leaves it open.
    struct Case {
        const char* name;
        PathPosition start;
        Setup setup;
        std::function<void(NavigationSM&)> event;
        Calls calls;
        MachineState state;
    };
    // The events are of different types, so each is wrapped into a function of one common type to
    // fit in the table. The event is captured by value, which keeps it alive after the temporary
    // in the row is gone.
    auto ev = [](auto event) { return [event](NavigationSM& m) { m.ProcessEvent(event); }; };
    // A default camera is enough, since the recorder does not write camera values down.
    Camera camera;
    // Rows with a refused position ask for a step or action that the path does not have, such as
    // (7, 0), and expect no call and no change of state. Compare the two rows that focus p1 at (0,
    // 0): at rest p1 is already the focus, so only the scene is shown again, but during the flight
    // to x the focus is not there yet and a transition back to p1 is issued. When the requested
    // object is not the focus of the requested position, the machine ends off the path.
    const Case cases[] = {
        { "focused, refused position", { 0, 0 }, stopped, ev(EvSetNavigationStateFocused { { 7, 0 }, Object("p2"), false, TransitionType::Instant, 1 }),
            {}, MachineState::OnPathStopped },
        { "focused on the focus already", { 0, 0 }, stopped, ev(EvSetNavigationStateFocused { { 0, 0 }, Object("p1"), false, TransitionType::PathEagle, 1 }),
            { "AnimateScene(p1, (0, 0), Instant)" }, MachineState::OnPathStopped },
        { "focused during a flight", { 0, 0 }, inFlight, ev(EvSetNavigationStateFocused { { 0, 0 }, Object("p1"), false, TransitionType::PathEagle, 1 }),
            { "AnimateScene(p1, (0, 0), Instant)", "TransitionToObject(p1, pathEagle, 1)" }, MachineState::OnPathInNormalFlight },
        { "focused, instant", { 0, 0 }, stopped, ev(EvSetNavigationStateFocused { { 1, 0 }, Object("p2"), false, TransitionType::Instant, 1 }),
            { "AnimateScene(p2, (1, 0), Instant)", "SetCameraTo(p2)" }, MachineState::OnPathStopped },
        { "focused, instant, off the position's focus", { 0, 0 }, stopped, ev(EvSetNavigationStateFocused { { 1, 0 }, Object("loose"), false, TransitionType::Instant, 1 }),
            { "AnimateScene(p2, (1, 0), Instant)", "SetCameraTo(loose)" }, MachineState::OffPathFreeNavigation },
        { "focused, flight", { 0, 0 }, stopped, ev(EvSetNavigationStateFocused { { 1, 0 }, Object("p2"), true, TransitionType::PathEagle, 2 }),
            { "AnimateScene(p2, (1, 0), PageFade)", "TransitionToObject(p2, pathEagle, 2)" }, MachineState::OnPathInNormalFlight },
        { "focused, flight off the position's focus", { 0, 0 }, stopped, ev(EvSetNavigationStateFocused { { 0, 0 }, Object("loose"), true, TransitionType::FreeEagle, 1 }),
            { "TransitionToObject(loose, freeEagle, 1)" }, MachineState::OffPathInFlight },
        { "free, refused position", { 0, 0 }, stopped, ev(EvSetNavigationStateFree { { 0, 5 }, camera, false, false }),
            {}, MachineState::OnPathStopped },
        { "free, animated camera", { 0, 0 }, inFlight, ev(EvSetNavigationStateFree { { 1, 0 }, camera, false, true }),
            { "AnimateScene(p2, (1, 0), Instant)", "MoveCamera" }, MachineState::OffPathFreeNavigation },
        { "free, camera at once", { 0, 0 }, stopped, ev(EvSetNavigationStateFree { { 0, 0 }, camera, true, false }),
            { "SetCamera" }, MachineState::OffPathFreeNavigation },
        { "step at the end", { 2, 0 }, stopped, ev(EvStep { true }), {}, MachineState::OnPathStopped },
        { "step at the start", { 0, 0 }, stopped, ev(EvStep { false }), {}, MachineState::OnPathStopped },
        { "step into another topic", { 1, 0 }, stopped, ev(EvStep { true }),
            { "AnimateScene(solo, (2, 0), FlyToTopic)", "TransitionToObject(solo, pathEagle, 1)" }, MachineState::OnPathInNormalFlight },
        { "go to the same position", { 1, 0 }, stopped, ev(EvGoToPath { { 1, 0 }, FlightTrigger::FreeNavigation }),
            { "AnimateScene(p2, (1, 0), Action)" }, MachineState::OnPathStopped },
        { "go to a refused position", { 1, 0 }, stopped, ev(EvGoToPath { { 4, 0 }, FlightTrigger::FreeNavigation }),
            {}, MachineState::OnPathStopped },
        { "go backwards, snapping out", { 2, 0 }, stopped, ev(EvGoToPath { { 0, 0 }, FlightTrigger::SnapOut }),
            { "AnimateScene(p1, (0, 0), FlyToTopic)", "TransitionToObject(p1, freeEagle, 1)" }, MachineState::OnPathInNormalFlight },
        { "fly to an earlier step's target", { 1, 0 }, stopped, ev(EvFlyToObject { Object("p1"), FlightTrigger::SnapIn }),
            { "AnimateScene(p1, (0, 0), PageFade)", "TransitionToObject(p1, freeEagle, 1)" }, MachineState::OnPathInNormalFlight },
        { "fly to an object off the path", { 0, 0 }, stopped, ev(EvFlyToObject { Object("moon"), FlightTrigger::FreeNavigation }),
            { "AnimateScene(planet, (0, 0), FlyToTopic)", "TransitionToObject(moon, freeEagle, 1)" }, MachineState::OffPathInFlight },
        { "rotate on the path", { 0, 0 }, stopped, ev(EvFreeNavigation { RotationCommand { { 1, 1 }, 30 } }),
            { "RotateCamera(1, 1, 30)" }, MachineState::OffPathFreeNavigation },
        { "zoom off the path", { 0, 0 }, offPath, ev(EvFreeNavigation { ZoomCommand { { 1, 1 }, { 4, 3 } } }),
            { "ZoomCamera(1, 1, 4, 3)" }, MachineState::OffPathFreeNavigation },
        { "move off the path", { 0, 0 }, offPath, ev(EvFreeNavigation { MoveCameraCommand { camera } }),
            { "MoveCamera" }, MachineState::OffPathFreeNavigation },
        { "go to the path from off it", { 0, 0 }, offPath, ev(EvGoToPath { { 1, 0 }, FlightTrigger::FreeNavigation }),
            { "AnimateScene(p2, (1, 0), PageFade)", "TransitionToObject(p2, freeEagle, 1)" }, MachineState::OnPathInNormalFlight },
        { "flight ended while stopped", { 0, 0 }, stopped, ev(EvFlightEnded {}), {}, MachineState::OnPathStopped },
        { "flight ended", { 0, 0 }, inFlight, ev(EvFlightEnded {}), {}, MachineState::OnPathStopped },
        { "flight ended off the path", { 0, 0 }, offPathInFlight, ev(EvFlightEnded {}), {}, MachineState::OffPathFreeNavigation },
        { "slideshow ended outside it", { 0, 0 }, inJetFlight, ev(EvSlidehowEnded {}), {}, MachineState::OnPathInJetFlight },
        { "slideshow ended", { 0, 0 }, inSlideshow, ev(EvSlidehowEnded {}), {}, MachineState::OnPathStopped },
        { "slideshow step at the end", { 1, 0 }, inSlideshow, ev(EvStep { true }),
            {}, MachineState::OnPathStopped }, // left quick stepping; the plain step finds no next position
        { "reverse during a flight at the start", { 0, 0 }, backToStart, ev(EvStep { false }), {}, MachineState::OnPathInNormalFlight },
        { "reverse during a jet flight", { 0, 0 }, inJetFlight, ev(EvStep { false }),
            { "SetCameraTo(p1)", "AnimateScene(p1, (0, 0), Instant)", "StartSlideshowTimer" }, MachineState::OnPathSlideshowMode },
        { "reverse at the start of a jet flight", { 0, 0 }, [&](NavigationSM& m) {
             // Flying towards (0, 0) and pressing once more gives a jet flight whose target is the
             // first position. The reverse step finds nothing before it, so the flight goes on
             // unchanged.
             backToStart(m);
             m.ProcessEvent(EvStep { true });
         },
            ev(EvStep { false }), {}, MachineState::OnPathInJetFlight },
    };
    // Rows share no machine and no recorder, so their order does not matter and a failing row
    // cannot upset the next one.
    for (const Case& c : cases) {
        RecordingActions recorder(*this);
        NavigationSM machine(recorder, path);
        machine.Init(c.start);
        c.setup(machine);
        // Drops what Init and the setup have called; without this the comparison below would
        // include their calls.
        recorder.Take();
        c.event(machine);
        EXPECT_EQ(recorder.Take(), c.calls) << c.name;
        EXPECT_EQ(machine.GetState(), c.state) << c.name;
        // The expected flag is derived from the expected state, so IsOnPath is checked against the
        // state in every row: the two OffPath states give false and the others true.
        const bool onPath = c.state != MachineState::OffPathFreeNavigation && c.state != MachineState::OffPathInFlight;
        EXPECT_EQ(machine.IsOnPath(), onPath) << c.name;
    }
}

} // namespace
