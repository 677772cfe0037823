#pragma once

#include <kevra/foundation/variant.h>
#include <kevra/viewer/path/z_path.h>
#include <kevra/viewer/playback/navigation_command.h>
#include <kevra/viewer/scene/camera.h>
#include <kevra/viewer/scene/path_position.h>
#include <kevra/viewer/transition_type.h>

#include <glm/vec2.hpp>

#include <iosfwd>
#include <memory>

namespace kevra::viewer {
class Topic;
class ZObject;
} // namespace kevra::viewer

namespace kevra::viewer::brio {

// The scene animation that goes with a navigation step.
enum class AnimationType : int { PageFade = 0, FlyToOverview = 1, FlyToTopic = 2, Action = 3, Instant = 4 };
std::ostream& operator<<(std::ostream& out, AnimationType type);

// What the machine does to the world; the navigation system implements it.
class INavigationSystemActions {
public:
    virtual void PanCamera(const glm::dvec2& position) = 0;
    virtual void ZoomCamera(const glm::dvec2& center, const glm::dvec2& size) = 0;
    virtual void RotateCamera(const glm::dvec2& center, float angle) = 0;
    virtual void MoveCamera(const Camera& camera) = 0;
    virtual void SetCamera(const Camera& camera) = 0;
    // Null: the overview.
    virtual void SetCameraTo(ZObject* target) = 0;
    // Starts an eagle flight; its end is to come back as a flight-ended event.
    virtual void TransitionToObject(ZObject* target, TransitionType transition, float speed) = 0;
    virtual void AnimateSceneToCurrentState(Topic* topic, const PathPosition& position, AnimationType animation) = 0;
    // Its expiry is to come back as a slideshow-ended event.
    virtual void StartSlideshowTimer() = 0;

protected:
    ~INavigationSystemActions() = default;
};

// The events the navigation controller feeds the machine.
struct EvStep {
    bool forward = true;
};
struct EvGoToPath {
    PathPosition position;
    FlightTrigger trigger = FlightTrigger::None;
};
struct EvFlyToObject {
    ZObject* target = nullptr; // null: the overview
    FlightTrigger trigger = FlightTrigger::None;
};
struct EvFreeNavigation {
    Variant<PanCommand, RotationCommand, ZoomCommand, MoveCameraCommand> command;
};
struct EvSetNavigationStateFocused {
    PathPosition position;
    ZObject* target = nullptr;
    bool animateScene = false;
    TransitionType transition = TransitionType::PathEagle;
    float speed = 1;
};
struct EvSetNavigationStateFree {
    PathPosition position;
    Camera camera;
    bool animateScene = false;
    bool animateCamera = false;
};
struct EvFlightEnded {};
struct EvSlidehowEnded {};

// Where the machine rests: its innermost active state.
enum class MachineState {
    NotStarted,
    OnPathStopped,
    OnPathInNormalFlight,
    OnPathInJetFlight,
    OnPathSlideshowMode,
    OffPathFreeNavigation,
    OffPathInFlight,
};
std::ostream& operator<<(std::ostream& out, MachineState state);

struct NavigationMachine;

// Decides what each navigation request of a topic-organised document does: fly along the
// path or leave it, speed a flight up on a second press and jump through the path on a
// third, and which scene animation goes with it. It owns the path navigator and the
// navigation facts; it acts only through the actions. The hierarchical machine itself
// lives in the source file: its library is heavy to compile.
class NavigationSM final {
public:
    NavigationSM(INavigationSystemActions& actions, const ZPath& path);
    ~NavigationSM();
    NavigationSM(const NavigationSM&) = delete;
    NavigationSM& operator=(const NavigationSM&) = delete;

    void Init(const PathPosition& start);

    // Each runs the event and every event its reactions post before returning.
    void ProcessEvent(const EvStep& event);
    void ProcessEvent(const EvGoToPath& event);
    void ProcessEvent(const EvFlyToObject& event);
    void ProcessEvent(const EvFreeNavigation& event);
    void ProcessEvent(const EvSetNavigationStateFocused& event);
    void ProcessEvent(const EvSetNavigationStateFree& event);
    void ProcessEvent(const EvFlightEnded& event);
    void ProcessEvent(const EvSlidehowEnded& event);

    MachineState GetState() const;
    PathNavigator& GetPathNavigator() { return m_navigator; }
    const PathNavigator& GetPathNavigator() const { return m_navigator; }
    bool IsOnPath() const { return m_onPath; }
    // Not None while an eagle flight runs.
    FlightTrigger GetFlightTrigger() const { return m_flightTrigger; }
    Topic* GetCurrentTopic() const { return m_currentTopic; }
    ZObject* GetFocusObject() const { return m_focusObject; }
    ZObject* GetFlightOrigin() const { return m_flightOrigin; }
    ZObject* GetFlightTarget() const { return m_flightTarget; }

    // Where on the path the object is the focus: an earlier action of the current step, an
    // earlier step (nearest first), else a later one; invalid when none.
    PathPosition GetPathPositionForTarget(ZObject* target) const;
    PathPosition GetSuitableActionForFocusObject(PathPosition position, ZObject* target) const;
    Topic* GetCurrentTopicForTargetObject(ZObject* object) const;
    void SetFlightEndPoints(ZObject* target);
    // False when no flight was started (already there, or an instant jump).
    bool TransitionToObject(ZObject* target, FlightTrigger trigger, TransitionType transition, float speed);

private:
    friend struct NavigationMachine;
    friend struct RootState;
    friend struct OnPath;
    friend struct OnPathInFlight;
    friend struct OnPathInNormalFlight;
    friend struct OnPathInJetFlight;
    friend struct OnPathSlideshowMode;
    friend struct OffPath;
    friend struct OffPathInFlight;

    bool SetSceneStateTo(const PathPosition& position, bool animate);

    INavigationSystemActions& m_actions;
    const ZPath& m_path;
    bool m_onPath = true;
    FlightTrigger m_flightTrigger = FlightTrigger::None;
    Topic* m_currentTopic = nullptr;
    ZObject* m_focusObject = nullptr;
    ZObject* m_flightOrigin = nullptr;
    ZObject* m_flightTarget = nullptr;
    PathNavigator m_navigator;
    std::unique_ptr<NavigationMachine> m_machine;
};

// The topic of the step's target object; null for the overview.
Topic* GetCurrentTopicForPathPosition(const ZPath& path, const PathPosition& position);
// The target of the latest zoom-to action already run in the step, else the container of the
// topic holding the step's target. The position must name a step of the path.
ZObject* GetFocusObjectForPathPosition(const ZPath& path, const PathPosition& position);
// From the topics before and after a change of position; a reversal inside a flight animates
// a change within one topic as an action either way.
AnimationType GetSceneAnimationType(const Topic* previous, const Topic* next, bool forward, bool reversal = false);
TransitionType TransitionTypeForTrigger(FlightTrigger trigger);

} // namespace kevra::viewer::brio
