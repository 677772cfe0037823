/*
 * Describes navigation requests as plain values and defines the roles that carry them from input
 * to execution. A factory pairs a kind with its payload struct, preprocessors may replace the
 * command or answer None, and a router passes it from its registered source to the handlers, which
 * read the payload through GetIf. Commands can be compared and printed, and their objects are
 * referred to by unowned pointers. Source and handlers must be registered with the router before a
 * dispatch can reach anything.
 */
#pragma once

#include <kevra/foundation/variant.h>
#include <kevra/viewer/scene/camera.h>
#include <kevra/viewer/scene/path_position.h>
#include <kevra/viewer/transition_type.h>

#include <glm/vec2.hpp>
#include <json/value.h>

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <vector>

namespace kevra::viewer {

class ZObject;

// Why a camera flight was started.
enum class FlightTrigger : int32_t { None = 0, FreeNavigation = 1, PathNavigation = 2, SnapOut = 3, SnapIn = 4 };
std::ostream& operator<<(std::ostream& out, FlightTrigger trigger);

struct PanCommand {
    // An absolute target and not an offset, so sending the same pan twice ends at the same place.
    // Equality is exact on doubles: positions that differ by a rounding error make different
    // commands.
    glm::dvec2 position { 0, 0 }; // the camera position to reach, world units
    bool operator==(const PanCommand&) const = default;
};
struct ZoomCommand {
    glm::dvec2 center { 0, 0 };
    // A smaller size means a closer view: going from 1000 x 500 to 500 x 250 doubles the
    // magnification.
    glm::dvec2 size { 0, 0 }; // the visible world size to reach
    bool operator==(const ZoomCommand&) const = default;
};
struct RotationCommand {
    glm::dvec2 center { 0, 0 };
    float angle = 0; // degrees
    bool operator==(const RotationCommand&) const = default;
};
// Has the same shape as SetCameraCommand but is a type of its own, so the variant can tell the two
// apart: GetIf<MoveCameraCommand>() is null on a SetCamera command.
struct MoveCameraCommand {
    Camera camera;
    bool operator==(const MoveCameraCommand&) const = default;
};
struct StepCommand {
    bool forward = true;
    bool operator==(const StepCommand&) const = default;
};
struct GoToPathCommand {
    PathPosition path_position;
    bool operator==(const GoToPathCommand&) const = default;
};
struct SetCameraCommand {
    Camera camera;
    bool operator==(const SetCameraCommand&) const = default;
};
struct FlyToObjectCommand {
    // Not owned, so a command that is stored or queued must not be used after its object is gone.
    ZObject* object = nullptr; // null: the overview
    // Left out of the comparison, so code that depends on the cause of a flight must read this
    // member and not rely on equality.
    FlightTrigger trigger = FlightTrigger::None;
    // Two flights to one place are one request, whatever started them.
    bool operator==(const FlyToObjectCommand& other) const { return object == other.object; }
};
struct StartAutoPlayCommand {
    int32_t interval = 0; // milliseconds
    bool operator==(const StartAutoPlayCommand&) const = default;
};
// Path position and focus are separate, so a state can stand at one step of the path while the
// camera shows another object. The factory fills the members by position, so their order here must
// match its list.
struct SetNavigationStateFocusedCommand {
    PathPosition path_position;
    ZObject* focus_target = nullptr; // null: the overview
    bool animate_scene = false;
    TransitionType transition_type = TransitionType::PathEagle;
    float speed = 1; // multiplies the transition's timing
    bool operator==(const SetNavigationStateFocusedCommand&) const = default;
};
// Also filled by position. The two flags are neighbours of one type, so swapping them here would
// still compile and silently exchange scene and camera animation.
struct SetNavigationStateFreeCommand {
    PathPosition path_position;
    Camera camera;
    bool animate_scene = false;
    bool animate_camera = false;
    bool operator==(const SetNavigationStateFreeCommand&) const = default;
};
struct SeekVideoCommand {
    int32_t seek_position = 0; // milliseconds
    bool operator==(const SeekVideoCommand&) const = default;
};

// These overloads sit in the namespace of their types, so argument-dependent lookup finds them
// from generic code that prints whichever payload is held. A new payload type needs one as well to
// be printed.
std::ostream& operator<<(std::ostream& out, const PanCommand& c);
std::ostream& operator<<(std::ostream& out, const ZoomCommand& c);
std::ostream& operator<<(std::ostream& out, const RotationCommand& c);
std::ostream& operator<<(std::ostream& out, const MoveCameraCommand& c);
std::ostream& operator<<(std::ostream& out, const StepCommand& c);
std::ostream& operator<<(std::ostream& out, const GoToPathCommand& c);
std::ostream& operator<<(std::ostream& out, const SetCameraCommand& c);
std::ostream& operator<<(std::ostream& out, const FlyToObjectCommand& c);
std::ostream& operator<<(std::ostream& out, const StartAutoPlayCommand& c);
std::ostream& operator<<(std::ostream& out, const SetNavigationStateFocusedCommand& c);
std::ostream& operator<<(std::ostream& out, const SetNavigationStateFreeCommand& c);
std::ostream& operator<<(std::ostream& out, const SeekVideoCommand& c);

// One navigation request: a kind and, for the kinds that need one, its payload. Built by the
// factories; the kind-only constructor leaves the payload empty whatever the kind.
class NavigationCommand final {
public:
    // The numbers are written out, so adding a kind does not shift the others. A new kind also
    // concerns HasPayload and the printing of Type and, if it carries data, needs a struct, an
    // entry in Payload and a factory.
    enum class Type : int32_t {
        None = 0,
        Step = 1,
        GoToPath = 2,
        Up = 3,
        SetCamera = 4,
        FlyToObject = 5,
        // Unlike Zoom, this and ZoomOut carry no centre or size; how far to zoom is left to
        // whoever executes them.
        ZoomIn = 6,
        ZoomOut = 7,
        // Gesture kinds bracket the continuous Pan, Zoom and Rotate commands. The camera
        // constraints use the end of a gesture to settle the view inside its hard limits, so a
        // sender that omits EndGesture gets no settling move.
        BeginGesture = 8,
        EndGesture = 9,
        Pan = 10,
        Zoom = 11,
        Rotate = 12,
        MoveCamera = 13,
        StopVideoPlay = 14,
        StartAutoPlay = 15,
        StopAutoPlay = 16,
        StartAutoPlayWithVoiceover = 17,
        SetNavigationStateFocused = 18,
        SetNavigationStateFree = 19,
        ResumeVideo = 20,
        PauseVideo = 21,
        SeekVideo = 22,
    };
    using Payload = Variant<PanCommand, ZoomCommand, RotationCommand, MoveCameraCommand, StepCommand, GoToPathCommand,
        SetCameraCommand, FlyToObjectCommand, StartAutoPlayCommand, SetNavigationStateFocusedCommand,
        SetNavigationStateFreeCommand, SeekVideoCommand>;

    // Explicit, so a bare Type does not turn into a command unnoticed.
    // NavigationCommand(Type::Pan) is a pan without a target: GetIf<PanCommand>() returns null on
    // it, so handlers must test the pointer even after checking the type.
    explicit NavigationCommand(Type type = Type::None) : m_type(type) {}

    static NavigationCommand None() { return NavigationCommand(Type::None); }
    static NavigationCommand Step(bool forward) { return { Type::Step, StepCommand { forward } }; }
    static NavigationCommand GoToPath(const PathPosition& position) { return { Type::GoToPath, GoToPathCommand { position } }; }
    static NavigationCommand Up() { return NavigationCommand(Type::Up); }
    static NavigationCommand SetCamera(const Camera& camera) { return { Type::SetCamera, SetCameraCommand { camera } }; }
    static NavigationCommand FlyToObject(ZObject* object, FlightTrigger trigger)
    {
        return { Type::FlyToObject, FlyToObjectCommand { object, trigger } };
    }
    // The overview is a flight to a null object and not a kind of its own, so handlers of
    // FlyToObject must accept null.
    static NavigationCommand FlyToOverview(FlightTrigger trigger) { return FlyToObject(nullptr, trigger); }
    static NavigationCommand ZoomIn() { return NavigationCommand(Type::ZoomIn); }
    static NavigationCommand ZoomOut() { return NavigationCommand(Type::ZoomOut); }
    static NavigationCommand BeginGesture() { return NavigationCommand(Type::BeginGesture); }
    static NavigationCommand EndGesture() { return NavigationCommand(Type::EndGesture); }
    static NavigationCommand Pan(const glm::dvec2& position) { return { Type::Pan, PanCommand { position } }; }
    static NavigationCommand Zoom(const glm::dvec2& center, const glm::dvec2& size)
    {
        return { Type::Zoom, ZoomCommand { center, size } };
    }
    static NavigationCommand Rotate(const glm::dvec2& center, float angle)
    {
        return { Type::Rotate, RotationCommand { center, angle } };
    }
    static NavigationCommand MoveCamera(const Camera& camera) { return { Type::MoveCamera, MoveCameraCommand { camera } }; }
    static NavigationCommand StopVideoPlay() { return NavigationCommand(Type::StopVideoPlay); }
    static NavigationCommand StartAutoPlay(int32_t interval)
    {
        return { Type::StartAutoPlay, StartAutoPlayCommand { interval } };
    }
    static NavigationCommand StopAutoPlay() { return NavigationCommand(Type::StopAutoPlay); }
    static NavigationCommand StartAutoPlayWithVoiceover() { return NavigationCommand(Type::StartAutoPlayWithVoiceover); }
    // The struct's defaults do not apply here: a caller has to pass all five values, including 1
    // for an unchanged speed.
    static NavigationCommand SetNavigationStateFocused(const PathPosition& position, ZObject* target, bool animateScene,
        TransitionType transition, float speed)
    {
        return { Type::SetNavigationStateFocused,
            SetNavigationStateFocusedCommand { position, target, animateScene, transition, speed } };
    }
    static NavigationCommand SetNavigationStateFree(const PathPosition& position, const Camera& camera,
        bool animateScene, bool animateCamera)
    {
        return { Type::SetNavigationStateFree, SetNavigationStateFreeCommand { position, camera, animateScene, animateCamera } };
    }
    static NavigationCommand ResumeVideo() { return NavigationCommand(Type::ResumeVideo); }
    static NavigationCommand PauseVideo() { return NavigationCommand(Type::PauseVideo); }
    static NavigationCommand SeekVideo(int32_t position) { return { Type::SeekVideo, SeekVideoCommand { position } }; }

    Type GetType() const { return m_type; }
    const Payload& GetPayload() const { return m_payload; }
    // The payload as T, or null when the command holds none of that kind.
    template <typename T>
    const T* GetIf() const
    {
        // The pointer leads into this command's own payload, so it must not outlive the command;
        // taken from a temporary such as Step(true), it dangles after the full expression.
        return m_payload.GetIf<T>();
    }

    // Answers for the kind and not for a given command, so a true result does not prove that a
    // payload is present.
    static bool HasPayload(Type type);

    bool operator==(const NavigationCommand& other) const;
    // Built on operator==, so the flight rule carries over: flights to one object do not become
    // unequal because their triggers differ.
    bool operator!=(const NavigationCommand& other) const { return !(*this == other); }

private:
    // Private, so outside code cannot pair a kind with the wrong payload. It must stay
    // non-explicit, because the factories return braced lists, which an explicit constructor would
    // reject.
    NavigationCommand(Type type, Payload payload) : m_type(type), m_payload(std::move(payload)) {}

    Type m_type;
    // There is no setter for kind or payload, so the two change together, by assigning a whole
    // command.
    Payload m_payload;
};

std::ostream& operator<<(std::ostream& out, NavigationCommand::Type type);
// "Kind(payload)"; an empty payload of a payload kind prints "<empty>".
std::ostream& operator<<(std::ostream& out, const NavigationCommand& command);

// Marks an object that may feed a router.
class NavigationCommandSource {
public:
    // Has no operations: a source matters only by its address, which is passed along with each
    // dispatch.
    virtual ~NavigationCommandSource() = default;
};

class NavigationCommandHandler {
public:
    virtual ~NavigationCommandHandler() = default;
    // The command comes by reference and may be a temporary of the sender, so a handler that needs
    // it later must copy it.
    virtual void ExecuteDispatchedCommand(const NavigationCommand& command) = 0;
};

// A stage that may rewrite a command before it is dispatched: it answers the command to
// pass on, a replacement, or None when nothing is to be done.
class NavCmdPreprocessor {
public:
    virtual ~NavCmdPreprocessor() = default;
    // The input is const, so a change travels only in the returned value. A stage with nothing to
    // change must return the command itself; a default-constructed result is None and would drop
    // the request.
    virtual NavigationCommand ProcessCommand(const NavigationCommand& command) = 0;
    virtual std::string Name() const = 0;
};

// Hands commands of its one registered source to its handlers, in chain order; commands of
// anyone else are dropped. Neither the source nor the handlers are owned.
class NavigationCommandRouter final {
public:
    // Replaces the earlier source, so one sender at a time is heard.
    void SetSource(NavigationCommandSource* source) { m_source = source; }
    // Replaces the whole list and does not add to it; the order of the arguments is the order of
    // the chain.
    void SetHandlers(std::initializer_list<NavigationCommandHandler*> handlers) { m_handlers = handlers; }
    void DispatchCommand(NavigationCommandSource* source, const NavigationCommand& command);

private:
    // Plain pointers, so clear or replace a registration before the object behind it is destroyed.
    NavigationCommandSource* m_source = nullptr;
    std::vector<NavigationCommandHandler*> m_handlers;
};

// The JSON forms of a camera and a path position in saved navigation state. Missing members
// read as 0.
void Serialize(Json::Value& value, const Camera& camera);
// Differs from reading a NavigationState, where a missing member keeps the value already there:
// here it reads as 0, so defaults set beforehand do not survive.
void DeSerialize(const Json::Value& value, Camera& camera);
void Serialize(Json::Value& value, const PathPosition& position);
void DeSerialize(const Json::Value& value, PathPosition& position);

} // namespace kevra::viewer
