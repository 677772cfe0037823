// The whole hierarchical machine stays in this file: its library is heavy to compile.
#include <kevra/viewer/playback/brio/navigation_sm.h>

#include <kevra/viewer/scene/topic.h>
#include <kevra/viewer/scene/z_object.h>
#include <kevra/viewer/scene/z_objects.h>

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/event.hpp>
#include <boost/statechart/simple_state.hpp>
#include <boost/statechart/state.hpp>
#include <boost/statechart/state_machine.hpp>

#include <algorithm>
#include <ostream>

namespace kevra::viewer::brio {

namespace sc = boost::statechart;
namespace mpl = boost::mpl;

std::ostream& operator<<(std::ostream& out, AnimationType type)
{
    switch (type) {
    case AnimationType::PageFade:
        return out << "PageFade";
    case AnimationType::FlyToOverview:
        return out << "FlyToOverview";
    case AnimationType::FlyToTopic:
        return out << "FlyToTopic";
    case AnimationType::Action:
        return out << "Action";
    case AnimationType::Instant:
        return out << "Instant";
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, MachineState state)
{
    switch (state) {
    case MachineState::NotStarted:
        return out << "NotStarted";
    case MachineState::OnPathStopped:
        return out << "OnPathStopped";
    case MachineState::OnPathInNormalFlight:
        return out << "OnPathInNormalFlight";
    case MachineState::OnPathInJetFlight:
        return out << "OnPathInJetFlight";
    case MachineState::OnPathSlideshowMode:
        return out << "OnPathSlideshowMode";
    case MachineState::OffPathFreeNavigation:
        return out << "OffPathFreeNavigation";
    case MachineState::OffPathInFlight:
        return out << "OffPathInFlight";
    }
    return out;
}

// The step index is not checked, so the path must not be empty. Init returns early for an empty
// path for this reason.
Topic* GetCurrentTopicForPathPosition(const ZPath& path, const PathPosition& position)
{
    return GetContainingTopic(path.GetSteps()[static_cast<std::size_t>(position.step)].target);
}

// Finds what the camera should show at a path position: the object of the latest zoom among the
// actions already performed, or else the container of the step's topic. The position's action is a
// count of performed actions. With the actions zoom A, something else, zoom B, a count of 0 gives
// the container, 2 gives A and 3 gives B.
ZObject* GetFocusObjectForPathPosition(const ZPath& path, const PathPosition& position)
{
    const ZPathStep& step = path.GetSteps()[static_cast<std::size_t>(position.step)];
    const int performed = std::min(position.action, static_cast<int32_t>(step.actions.size()));
    for (int i = performed - 1; i >= 0; --i) {
        if (const ZoomToAction* zoom = step.actions[static_cast<std::size_t>(i)].GetIf<ZoomToAction>())
            return zoom->object;
    }
    return GetZTopicContainerTopic(GetContainingTopic(step.target));
}

AnimationType GetSceneAnimationType(const Topic* previous, const Topic* next, bool forward, bool reversal)
{
    // Staying in one topic plays the action when going forward, but going back is instant unless
    // it reverses a running flight. Two null topics count as the same.
    if (previous == next)
        return forward || reversal ? AnimationType::Action : AnimationType::Instant;
    // Topics without a parent are not treated as siblings, so moving between them is a flight and
    // not a page fade.
    if (previous && next && previous->GetParent() && previous->GetParent() == next->GetParent())
        return AnimationType::PageFade;
    return next ? AnimationType::FlyToTopic : AnimationType::FlyToOverview;
}

TransitionType TransitionTypeForTrigger(FlightTrigger trigger)
{
    return trigger == FlightTrigger::PathNavigation ? TransitionType::PathEagle : TransitionType::FreeEagle;
}

namespace machine_events {

// The library's event around each plain event of the header.
template <class Data>
struct Ev : sc::event<Ev<Data>> {
    explicit Ev(const Data& data) : data(data) {}
    Data data;
};

// Events only the machine posts to itself.
struct StartPathFlight {
    ZObject* target;
    bool forward;
    TransitionType transition;
    FlightTrigger trigger;
    // Worked out before the event is posted, because it depends on the topic being left, which has
    // been overwritten by the time the event is handled.
    AnimationType animation;
};
struct StartOffPathFlight {
    ZObject* target;
    FlightTrigger trigger;
};
struct StartJetFly {};
struct SlideshowJump {
    bool forward;
};

using EvStepE = Ev<EvStep>;
using EvGoToPathE = Ev<EvGoToPath>;
using EvFlyToObjectE = Ev<EvFlyToObject>;
using EvFreeNavigationE = Ev<EvFreeNavigation>;
using EvFocusedE = Ev<EvSetNavigationStateFocused>;
using EvFreeE = Ev<EvSetNavigationStateFree>;
using EvFlightEndedE = Ev<EvFlightEnded>;
using EvSlideshowEndedE = Ev<EvSlidehowEnded>;
using EvStartPathFlightE = Ev<StartPathFlight>;
using EvStartOffPathFlightE = Ev<StartOffPathFlight>;
using EvStartJetFlyE = Ev<StartJetFly>;
using EvSlideshowJumpE = Ev<SlideshowJump>;

} // namespace machine_events

using namespace machine_events;

struct RootState;
struct OnPath;
struct OnPathStopped;
struct OnPathInFlight;
struct OnPathInNormalFlight;
struct OnPathInJetFlight;
struct OnPathSlideshowMode;
struct OffPath;
struct OffPathFreeNavigation;
struct OffPathInFlight;

// States are created and destroyed with each transition, so what must last is kept in NavigationSM
// and reached through this reference.
struct NavigationMachine : sc::state_machine<NavigationMachine, RootState> {
    explicit NavigationMachine(NavigationSM& sm) : sm(sm) {}
    NavigationSM& sm;
};

// Events go to the innermost active state first and move outward until one reacts. The two
// set-state events are listed here alone, so they work from any state.
struct RootState : sc::simple_state<RootState, NavigationMachine, OnPath> {
    using reactions = mpl::list<sc::custom_reaction<EvFocusedE>, sc::custom_reaction<EvFreeE>>;
    NavigationSM& Sm() { return context<NavigationMachine>().sm; }
    sc::result react(const EvFocusedE& event);
    sc::result react(const EvFreeE& event);
};

// Derives from state and not simple_state because its constructor already needs the machine, which
// a simple_state cannot reach while it is being constructed. Constructor and exit together keep
// m_onPath in line with whether this state is active.
struct OnPath : sc::state<OnPath, RootState, OnPathStopped> {
    using reactions = mpl::list<sc::custom_reaction<EvStepE>, sc::custom_reaction<EvGoToPathE>,
        sc::custom_reaction<EvFlyToObjectE>, sc::custom_reaction<EvFreeNavigationE>>;
    explicit OnPath(my_context context) : my_base(context) { Sm().m_onPath = true; }
    void exit() { Sm().m_onPath = false; }
    NavigationSM& Sm() { return context<NavigationMachine>().sm; }
    void ReactToStepEvent(const PathPosition& previous, FlightTrigger trigger);
    sc::result react(const EvStepE& event);
    sc::result react(const EvGoToPathE& event);
    sc::result react(const EvFlyToObjectE& event);
    sc::result react(const EvFreeNavigationE& event);
};

struct OnPathStopped : sc::simple_state<OnPathStopped, OnPath> {};

// Surrounds normal and jet flight, so the landing is handled once for both and the flight's
// direction survives the change from one to the other.
struct OnPathInFlight : sc::simple_state<OnPathInFlight, OnPath, OnPathInNormalFlight> {
    using reactions = mpl::list<sc::custom_reaction<EvStartPathFlightE>, sc::custom_reaction<EvFlightEndedE>>;
    NavigationSM& Sm() { return context<NavigationMachine>().sm; }
    sc::result react(const EvStartPathFlightE& event);
    sc::result react(const EvFlightEndedE& event);
    // Holds from entry until a StartPathFlight event sets the real direction. A flight begun by
    // the focused set-state event posts none and so counts as forward.
    bool forward = true;
};

// Catches a step before OnPath sees it. Other navigation events pass outward, so going to a path
// position in mid-flight works as it does at rest.
struct OnPathInNormalFlight : sc::simple_state<OnPathInNormalFlight, OnPathInFlight> {
    using reactions = mpl::list<sc::custom_reaction<EvStepE>>;
    NavigationSM& Sm() { return context<NavigationMachine>().sm; }
    sc::result react(const EvStepE& event);
};

struct OnPathInJetFlight : sc::simple_state<OnPathInJetFlight, OnPathInFlight> {
    using reactions = mpl::list<sc::custom_reaction<EvStartJetFlyE>, sc::custom_reaction<EvStepE>>;
    NavigationSM& Sm() { return context<NavigationMachine>().sm; }
    sc::result react(const EvStartJetFlyE& event);
    sc::result react(const EvStepE& event);
};

struct OnPathSlideshowMode : sc::simple_state<OnPathSlideshowMode, OnPath> {
    using reactions = mpl::list<sc::custom_reaction<EvStepE>, sc::custom_reaction<EvSlideshowJumpE>,
        sc::custom_reaction<EvSlideshowEndedE>>;
    NavigationSM& Sm() { return context<NavigationMachine>().sm; }
    sc::result react(const EvStepE& event);
    sc::result react(const EvSlideshowJumpE& event);
    sc::result react(const EvSlideshowEndedE& event);
    bool forward = true;
};

struct OffPath : sc::simple_state<OffPath, RootState, OffPathFreeNavigation> {
    using reactions = mpl::list<sc::custom_reaction<EvStepE>, sc::custom_reaction<EvGoToPathE>,
        sc::custom_reaction<EvFlyToObjectE>, sc::custom_reaction<EvFreeNavigationE>>;
    NavigationSM& Sm() { return context<NavigationMachine>().sm; }
    sc::result react(const EvStepE& event);
    sc::result react(const EvGoToPathE& event);
    sc::result react(const EvFlyToObjectE& event);
    sc::result react(const EvFreeNavigationE& event);
};

struct OffPathFreeNavigation : sc::simple_state<OffPathFreeNavigation, OffPath> {};

struct OffPathInFlight : sc::simple_state<OffPathInFlight, OffPath> {
    using reactions = mpl::list<sc::custom_reaction<EvStartOffPathFlightE>, sc::custom_reaction<EvFlightEndedE>>;
    NavigationSM& Sm() { return context<NavigationMachine>().sm; }
    sc::result react(const EvStartOffPathFlightE& event);
    sc::result react(const EvFlightEndedE& event);
};

sc::result RootState::react(const EvFocusedE& event)
{
    NavigationSM& sm = Sm();
    const EvSetNavigationStateFocused& e = event.data;
    // A position refused by the navigator ends the reaction before focus, camera or state are
    // touched.
    if (!sm.SetSceneStateTo(e.position, e.animateScene))
        return discard_event();
    // The target counts as on the path when it is the object the path itself would focus at the
    // new position, so the navigator has to be moved first.
    const bool onPath = GetFocusObjectForPathPosition(sm.m_path, sm.m_navigator.GetPosition()) == e.target;
    if (e.target && e.target == sm.m_focusObject)
        return onPath ? transit<OnPath>() : transit<OffPath>();
    if (e.transition == TransitionType::Instant) {
        sm.m_focusObject = e.target;
        sm.m_flightTrigger = FlightTrigger::None;
        sm.m_actions.SetCameraTo(e.target);
        return onPath ? transit<OnPath>() : transit<OffPath>();
    }
    // SetFlightEndPoints reads the old focus and the old trigger to find the origin, so it has to
    // run before both are overwritten.
    sm.SetFlightEndPoints(e.target);
    sm.m_focusObject = nullptr;
    sm.m_flightTrigger = FlightTrigger::FreeNavigation;
    sm.m_actions.TransitionToObject(e.target, e.transition, e.speed);
    // The flight is already under way, so the in-flight state is entered without posting a start
    // event.
    return onPath ? transit<OnPathInFlight>() : transit<OffPathInFlight>();
}

sc::result RootState::react(const EvFreeE& event)
{
    NavigationSM& sm = Sm();
    const EvSetNavigationStateFree& e = event.data;
    if (!sm.SetSceneStateTo(e.position, e.animateScene))
        return discard_event();
    sm.m_focusObject = nullptr;
    sm.m_flightTrigger = FlightTrigger::None;
    if (e.animateCamera)
        sm.m_actions.MoveCamera(e.camera);
    else
        sm.m_actions.SetCamera(e.camera);
    // A free camera is off the path even when the position is valid. The navigator keeps that
    // position, and the next step leads back to it.
    return transit<OffPath>();
}

// Expects the navigator to have moved already and compares its position with the previous one. The
// flight itself is posted as an event, because OnPathInFlight handles it and that state is entered
// only after the calling reaction returns.
void OnPath::ReactToStepEvent(const PathPosition& previous, FlightTrigger trigger)
{
    NavigationSM& sm = Sm();
    const PathPosition now = sm.m_navigator.GetPosition();
    Topic* before = sm.m_currentTopic;
    sm.m_currentTopic = GetCurrentTopicForPathPosition(sm.m_path, now);
    // Equal positions count as forward, as when a step brings the viewer back to the position it
    // had left.
    const bool forward = previous <= now;
    post_event(EvStartPathFlightE({ GetFocusObjectForPathPosition(sm.m_path, now), forward,
        TransitionTypeForTrigger(trigger), trigger, GetSceneAnimationType(before, sm.m_currentTopic, forward) }));
}

sc::result OnPath::react(const EvStepE& event)
{
    NavigationSM& sm = Sm();
    const PathPosition previous = sm.m_navigator.GetPosition();
    // When the navigator cannot step any further, the state stays as it is and no flight starts.
    if (!sm.m_navigator.Step(event.data.forward))
        return discard_event();
    ReactToStepEvent(previous, FlightTrigger::PathNavigation);
    return transit<OnPathInFlight>();
}

sc::result OnPath::react(const EvGoToPathE& event)
{
    NavigationSM& sm = Sm();
    const PathPosition previous = sm.m_navigator.GetPosition();
    if (!sm.m_navigator.SetPosition(event.data.position))
        return discard_event();
    ReactToStepEvent(previous, event.data.trigger);
    return transit<OnPathInFlight>();
}

sc::result OnPath::react(const EvFlyToObjectE& event)
{
    const PathPosition position = Sm().GetPathPositionForTarget(event.data.target);
    // A target found on the path is treated as a move to that position, with the original trigger
    // kept. Any other target is flown to off the path.
    if (position.IsValid()) {
        post_event(EvGoToPathE({ position, event.data.trigger }));
        return discard_event();
    }
    post_event(EvStartOffPathFlightE({ event.data.target, event.data.trigger }));
    return transit<OffPathInFlight>();
}

sc::result OnPath::react(const EvFreeNavigationE& event)
{
    // Posted events wait until the transition is complete, so OffPath receives this one and moves
    // the camera.
    post_event(event);
    return transit<OffPath>();
}

sc::result OnPathInFlight::react(const EvStartPathFlightE& event)
{
    NavigationSM& sm = Sm();
    const StartPathFlight& e = event.data;
    forward = e.forward;
    // The scene is animated even when the camera has no need to move, as with an action that does
    // not zoom.
    sm.m_actions.AnimateSceneToCurrentState(sm.m_currentTopic, sm.m_navigator.GetPosition(), e.animation);
    // The camera is already there, so no flight starts and no landing event is needed. A null
    // target never counts as reached.
    if (e.target && e.target == sm.m_focusObject)
        return transit<OnPathStopped>();
    if (e.transition == TransitionType::Instant) {
        sm.m_focusObject = e.target;
        sm.m_flightTrigger = FlightTrigger::None;
        sm.m_actions.SetCameraTo(e.target);
        return transit<OnPathStopped>();
    }
    sm.SetFlightEndPoints(e.target);
    sm.m_focusObject = nullptr;
    sm.m_flightTrigger = e.trigger;
    sm.m_actions.TransitionToObject(e.target, e.transition, 1.0f);
    return discard_event();
}

sc::result OnPathInFlight::react(const EvFlightEndedE&)
{
    NavigationSM& sm = Sm();
    // The focus was null since take-off. Taking the flight target here keeps a redirected flight
    // correct, since the target is updated whenever the flight is.
    sm.m_focusObject = sm.m_flightTarget;
    sm.m_flightTrigger = FlightTrigger::None;
    return transit<OnPathStopped>();
}

sc::result OnPathInNormalFlight::react(const EvStepE& event)
{
    NavigationSM& sm = Sm();
    OnPathInFlight& flight = context<OnPathInFlight>();
    // A step in the flight's own direction does not move the navigator; it speeds up the flight to
    // the same target. Flying from step 3 to 4, a forward press hurries on to 4, while a backward
    // press turns round.
    if (event.data.forward == flight.forward) {
        post_event(EvStartJetFlyE({}));
        return transit<OnPathInJetFlight>();
    }
    if (!sm.m_navigator.Step(event.data.forward))
        return discard_event();
    flight.forward = event.data.forward;
    const PathPosition now = sm.m_navigator.GetPosition();
    Topic* before = sm.m_currentTopic;
    sm.m_currentTopic = GetCurrentTopicForPathPosition(sm.m_path, now);
    // The reversal flag makes a step back within one topic play as an action, where it would
    // otherwise be instant.
    const AnimationType kind = GetSceneAnimationType(before, sm.m_currentTopic, event.data.forward, true);
    // The trigger is still set from the running flight, so turning back from B to A records B as
    // the origin.
    sm.SetFlightEndPoints(GetFocusObjectForPathPosition(sm.m_path, now));
    sm.m_focusObject = nullptr;
    sm.m_actions.AnimateSceneToCurrentState(sm.m_currentTopic, now, kind);
    post_event(EvStartJetFlyE({}));
    return transit<OnPathInJetFlight>();
}

sc::result OnPathInJetFlight::react(const EvStartJetFlyE&)
{
    NavigationSM& sm = Sm();
    if (sm.m_flightTarget && sm.m_flightTarget == sm.m_focusObject)
        return discard_event();
    ZObject* target = sm.m_flightTarget;
    sm.SetFlightEndPoints(target);
    sm.m_focusObject = nullptr;
    // Sends the camera to its target again at speed 3.0, where flights begun by a step use 1.0.
    sm.m_actions.TransitionToObject(target, TransitionType::PathEagle, 3.0f);
    return discard_event();
}

sc::result OnPathInJetFlight::react(const EvStepE& event)
{
    NavigationSM& sm = Sm();
    // In the flight's direction the navigator stays put, since it already stands at the target.
    // From step 3, the first forward press flies to 4, the second hurries, the third jumps to 4
    // and the fourth jumps to 5. A press the other way has to move the navigator first, and is
    // dropped if it cannot.
    if (event.data.forward != context<OnPathInFlight>().forward && !sm.m_navigator.Step(event.data.forward))
        return discard_event();
    post_event(EvSlideshowJumpE({ event.data.forward }));
    return transit<OnPathSlideshowMode>();
}

sc::result OnPathSlideshowMode::react(const EvSlideshowJumpE& event)
{
    NavigationSM& sm = Sm();
    const PathPosition now = sm.m_navigator.GetPosition();
    // The camera is placed directly from here on, so no flight is reported any more.
    sm.m_flightTrigger = FlightTrigger::None;
    forward = event.data.forward;
    sm.m_focusObject = GetFocusObjectForPathPosition(sm.m_path, now);
    sm.m_currentTopic = GetCurrentTopicForPathPosition(sm.m_path, now);
    sm.m_actions.SetCameraTo(sm.m_focusObject);
    sm.m_actions.AnimateSceneToCurrentState(sm.m_currentTopic, now, AnimationType::Instant);
    // Called on each jump. The mode lasts until the slideshow-ended event arrives or a step cannot
    // continue it.
    sm.m_actions.StartSlideshowTimer();
    return discard_event();
}

sc::result OnPathSlideshowMode::react(const EvStepE& event)
{
    // The navigator moves only if the direction matches, so a press the other way reaches the
    // plain step below with the position unchanged. At the end of the path the plain step fails as
    // well and nothing moves.
    if (event.data.forward == forward && Sm().m_navigator.Step(event.data.forward)) {
        post_event(EvSlideshowJumpE({ event.data.forward }));
        return discard_event();
    }
    // Leaving quick stepping: the press is handled again as a plain step.
    post_event(event);
    return transit<OnPath>();
}

// Entering OnPath leads to its initial state, OnPathStopped.
sc::result OnPathSlideshowMode::react(const EvSlideshowEndedE&) { return transit<OnPath>(); }

sc::result OffPath::react(const EvStepE&)
{
    // The direction is ignored: off the path, a step either way first returns to the position
    // where the path was left.
    post_event(EvGoToPathE({ Sm().m_navigator.GetPosition(), FlightTrigger::PathNavigation }));
    return transit<OnPathInFlight>();
}

sc::result OffPath::react(const EvGoToPathE& event)
{
    post_event(event);
    return transit<OnPath>();
}

sc::result OffPath::react(const EvFlyToObjectE& event)
{
    // OnPath looks the target up on the path. If it is not there, OnPath sends the machine back
    // off the path, into flight.
    post_event(event);
    return transit<OnPath>();
}

sc::result OffPath::react(const EvFreeNavigationE& event)
{
    NavigationSM& sm = Sm();
    // Moving the camera by hand gives up both the focus and any running flight. The topic and the
    // path position are kept.
    sm.m_focusObject = nullptr;
    sm.m_flightTrigger = FlightTrigger::None;
    const auto& command = event.data.command;
    if (const auto* pan = command.GetIf<PanCommand>())
        sm.m_actions.PanCamera(pan->position);
    else if (const auto* rotation = command.GetIf<RotationCommand>())
        sm.m_actions.RotateCamera(rotation->center, rotation->angle);
    else if (const auto* zoom = command.GetIf<ZoomCommand>())
        sm.m_actions.ZoomCamera(zoom->center, zoom->size);
    else if (const auto* move = command.GetIf<MoveCameraCommand>())
        sm.m_actions.MoveCamera(move->camera);
    return transit<OffPathFreeNavigation>();
}

sc::result OffPathInFlight::react(const EvStartOffPathFlightE& event)
{
    NavigationSM& sm = Sm();
    const StartOffPathFlight& e = event.data;
    // The topic follows the target while the navigator stays where it was, so the two may differ
    // until the path is resumed.
    sm.m_currentTopic = GetContainingTopic(e.target);
    sm.m_actions.AnimateSceneToCurrentState(sm.m_currentTopic, sm.m_navigator.GetPosition(),
        sm.m_currentTopic ? AnimationType::FlyToTopic : AnimationType::FlyToOverview);
    if (e.target && e.target == sm.m_focusObject)
        return transit<OffPathFreeNavigation>();
    sm.SetFlightEndPoints(e.target);
    sm.m_focusObject = nullptr;
    sm.m_flightTrigger = e.trigger;
    sm.m_actions.TransitionToObject(e.target, TransitionType::FreeEagle, 1.0f);
    return discard_event();
}

sc::result OffPathInFlight::react(const EvFlightEndedE&)
{
    NavigationSM& sm = Sm();
    sm.m_flightTrigger = FlightTrigger::None;
    // The target becomes the focus, but the machine stays off the path until a navigation event
    // leads back.
    sm.m_focusObject = sm.m_flightTarget;
    return transit<OffPathFreeNavigation>();
}

NavigationSM::NavigationSM(INavigationSystemActions& actions, const ZPath& path)
    : m_actions(actions)
    , m_path(path)
    , m_navigator(path)
    , m_machine(std::make_unique<NavigationMachine>(*this))
{
}

// The library's machine destructor leaves the states without running their exit actions.
NavigationSM::~NavigationSM() = default;

void NavigationSM::Init(const PathPosition& start)
{
    // Enters the initial states down to OnPathStopped. This happens for an empty path too, which
    // then gets no topic, focus or camera position here.
    m_machine->initiate();
    if (m_path.GetSteps().empty())
        return;
    m_navigator.SetPosition(start);
    // Read back and not taken from start, because the navigator may refuse the position it is
    // given.
    const PathPosition position = m_navigator.GetPosition();
    m_currentTopic = GetCurrentTopicForPathPosition(m_path, position);
    m_focusObject = GetFocusObjectForPathPosition(m_path, position);
    m_actions.AnimateSceneToCurrentState(m_currentTopic, position, AnimationType::Instant);
    m_actions.SetCameraTo(m_focusObject);
}

// Each overload wraps a plain event in the library's type. process_event also works through the
// events the states post, so the machine has settled when the call returns.
void NavigationSM::ProcessEvent(const EvStep& event) { m_machine->process_event(EvStepE(event)); }
void NavigationSM::ProcessEvent(const EvGoToPath& event) { m_machine->process_event(EvGoToPathE(event)); }
void NavigationSM::ProcessEvent(const EvFlyToObject& event) { m_machine->process_event(EvFlyToObjectE(event)); }
void NavigationSM::ProcessEvent(const EvFreeNavigation& event) { m_machine->process_event(EvFreeNavigationE(event)); }
void NavigationSM::ProcessEvent(const EvSetNavigationStateFocused& event) { m_machine->process_event(EvFocusedE(event)); }
void NavigationSM::ProcessEvent(const EvSetNavigationStateFree& event) { m_machine->process_event(EvFreeE(event)); }
void NavigationSM::ProcessEvent(const EvFlightEnded& event) { m_machine->process_event(EvFlightEndedE(event)); }
void NavigationSM::ProcessEvent(const EvSlidehowEnded& event) { m_machine->process_event(EvSlideshowEndedE(event)); }

MachineState NavigationSM::GetState() const
{
    // Also true before Init, as the machine has no active state until it is initiated.
    if (m_machine->terminated())
        return MachineState::NotStarted;
    if (m_machine->state_downcast<const OnPathStopped*>())
        return MachineState::OnPathStopped;
    if (m_machine->state_downcast<const OnPathInNormalFlight*>())
        return MachineState::OnPathInNormalFlight;
    if (m_machine->state_downcast<const OnPathInJetFlight*>())
        return MachineState::OnPathInJetFlight;
    if (m_machine->state_downcast<const OnPathSlideshowMode*>())
        return MachineState::OnPathSlideshowMode;
    if (m_machine->state_downcast<const OffPathFreeNavigation*>())
        return MachineState::OffPathFreeNavigation;
    return MachineState::OffPathInFlight;
}

PathPosition NavigationSM::GetSuitableActionForFocusObject(PathPosition position, ZObject* target) const
{
    if (position.action < 0)
        return PathPosition::Invalid();
    // Searches backwards, so the highest action count that still shows the target wins. With the
    // actions zoom A, something else, zoom B, searching for A from count 3 gives 2.
    for (int32_t action = position.action; action >= 0; --action) {
        const PathPosition candidate(position.step, action);
        if (GetFocusObjectForPathPosition(m_path, candidate) == target)
            return candidate;
    }
    return PathPosition::Invalid();
}

// Looks for the target in the current step up to the present action, then in earlier steps from
// the nearest back, then in later steps. Steps other than the current one are matched by their own
// target, not by what their actions zoom to.
PathPosition NavigationSM::GetPathPositionForTarget(ZObject* target) const
{
    const PathPosition current = m_navigator.GetPosition();
    const PathPosition here = GetSuitableActionForFocusObject(current, target);
    if (here.IsValid())
        return here;
    const auto& steps = m_path.GetSteps();
    for (int32_t step = current.step - 1; step >= 0; --step) {
        if (steps[static_cast<std::size_t>(step)].target == target) {
            // An earlier step is searched from all its actions performed, whereas a later one
            // below is entered with none performed.
            const auto actions = static_cast<int32_t>(steps[static_cast<std::size_t>(step)].actions.size());
            return GetSuitableActionForFocusObject(PathPosition(step, actions), target);
        }
    }
    for (auto step = static_cast<std::size_t>(current.step + 1); step < steps.size(); ++step) {
        if (steps[step].target == target)
            return PathPosition(static_cast<int32_t>(step), 0);
    }
    return PathPosition::Invalid();
}

Topic* NavigationSM::GetCurrentTopicForTargetObject(ZObject* object) const { return GetContainingTopic(object); }

// Must run before the focus and the trigger are changed, since it reads both. From rest, the
// origin is the present focus. A flight from A to B that is redirected to C keeps A as its origin;
// turned back to A, it gets B.
void NavigationSM::SetFlightEndPoints(ZObject* target)
{
    if (m_flightTrigger == FlightTrigger::None)
        m_flightOrigin = m_focusObject;
    else if (m_flightOrigin == target)
        m_flightOrigin = m_flightTarget; // a flight turned back keeps the previous target as its origin
    m_flightTarget = target;
}

// Returns true only if a flight was started. A target already in focus and an instant move both
// give false.
bool NavigationSM::TransitionToObject(ZObject* target, FlightTrigger trigger, TransitionType transition, float speed)
{
    if (target && target == m_focusObject)
        return false;
    if (transition == TransitionType::Instant) {
        m_focusObject = target;
        m_flightTrigger = FlightTrigger::None;
        m_actions.SetCameraTo(target);
        return false;
    }
    SetFlightEndPoints(target);
    m_focusObject = nullptr;
    m_flightTrigger = trigger;
    m_actions.TransitionToObject(target, transition, speed);
    return true;
}

bool NavigationSM::SetSceneStateTo(const PathPosition& position, bool animate)
{
    const PathPosition previous = m_navigator.GetPosition();
    if (!m_navigator.SetPosition(position))
        return false;
    const bool changed = previous != position;
    Topic* before = m_currentTopic;
    m_currentTopic = GetCurrentTopicForPathPosition(m_path, m_navigator.GetPosition());
    // Without animation the scene is set even when the position is unchanged.
    if (!animate) {
        m_actions.AnimateSceneToCurrentState(m_currentTopic, m_navigator.GetPosition(), AnimationType::Instant);
        return true;
    }
    const AnimationType kind = GetSceneAnimationType(before, m_currentTopic, previous <= position);
    // Setting the same position again within one topic yields an action animation, which is not
    // replayed.
    if (changed || kind == AnimationType::Instant)
        m_actions.AnimateSceneToCurrentState(m_currentTopic, m_navigator.GetPosition(), kind);
    return true;
}

} // namespace kevra::viewer::brio
