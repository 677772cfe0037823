/*
 * Gives navigation commands their text form, equality, routing and JSON form. A command is a type
 * plus a payload, and HasPayload decides for both comparison and printing whether that payload
 * counts. The router hands a command to its handlers only when it comes from the source currently
 * set. The Serialize and DeSerialize pairs convert cameras and path positions through the small
 * helpers at the top, which turn damaged members into zeros.
 */
#include <kevra/viewer/playback/navigation_command.h>
#include <kevra/viewer/scene/z_object.h>

#include <ostream>

namespace kevra::viewer {

namespace {

const char* BoolText(bool value) { return value ? "true" : "false"; }

Json::Value VectorToJson(const glm::dvec2& v)
{
    Json::Value value(Json::objectValue);
    value["x"] = v.x;
    value["y"] = v.y;
    return value;
}

// A saved state file may be damaged: a member of the wrong type reads as 0 as a missing one
// does, instead of throwing out of the reader.
double NumberOr0(const Json::Value& value) { return value.isNumeric() ? value.asDouble() : 0.0; }
// JsonCpp's isInt also accepts a real number that has no fraction and fits an int, so 2.0 reads as
// 2, while 2.5 and 3000000000 both read as 0.
int32_t IntOr0(const Json::Value& value) { return value.isInt() ? value.asInt() : 0; }

glm::dvec2 VectorFromJson(const Json::Value& value)
{
    // This check has to come before the lookups, because JsonCpp does not allow a lookup by name
    // on a string, number or array.
    if (!value.isObject())
        return { 0, 0 };
    return { NumberOr0(value["x"]), NumberOr0(value["y"]) };
}

} // namespace

std::ostream& operator<<(std::ostream& out, FlightTrigger trigger)
{
    // There is no default case, so a value outside the enumerators reaches the final return and
    // prints nothing.
    switch (trigger) {
    case FlightTrigger::None:
        return out << "None";
    case FlightTrigger::FreeNavigation:
        return out << "FreeNavigation";
    case FlightTrigger::PathNavigation:
        return out << "PathNavigation";
    case FlightTrigger::SnapOut:
        return out << "SnapOut";
    case FlightTrigger::SnapIn:
        return out << "SnapIn";
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const PanCommand& c) { return out << c.position.x << ", " << c.position.y; }
std::ostream& operator<<(std::ostream& out, const ZoomCommand& c)
{
    return out << "sx=" << c.size.x << ", sy=" << c.size.y << ", cx=" << c.center.x << ", cy=" << c.center.y;
}
std::ostream& operator<<(std::ostream& out, const RotationCommand& c)
{
    return out << "angle=" << c.angle << ", cx=" << c.center.x << ", cy=" << c.center.y;
}
std::ostream& operator<<(std::ostream& out, const MoveCameraCommand& c) { return out << c.camera; }
std::ostream& operator<<(std::ostream& out, const StepCommand& c) { return out << (c.forward ? "next" : "previous"); }
std::ostream& operator<<(std::ostream& out, const GoToPathCommand& c) { return out << c.path_position; }
std::ostream& operator<<(std::ostream& out, const SetCameraCommand& c) { return out << c.camera; }
std::ostream& operator<<(std::ostream& out, const FlyToObjectCommand& c)
{
    return out << ToString(c.object, "[Overview]") << ", " << c.trigger;
}
std::ostream& operator<<(std::ostream& out, const StartAutoPlayCommand& c) { return out << c.interval; }
std::ostream& operator<<(std::ostream& out, const SetNavigationStateFocusedCommand& c)
{
    return out << "pp=" << c.path_position << ", ft=" << ToString(c.focus_target, "[Overview]")
               << ", as=" << BoolText(c.animate_scene) << ", tt=" << c.transition_type << ", sm=" << c.speed;
}
std::ostream& operator<<(std::ostream& out, const SetNavigationStateFreeCommand& c)
{
    return out << "pp=" << c.path_position << ", ca=" << c.camera << ", as=" << BoolText(c.animate_scene)
               << ", ac=" << BoolText(c.animate_camera);
}
std::ostream& operator<<(std::ostream& out, const SeekVideoCommand& c) { return out << c.seek_position; }

// Lists the types whose payload carries meaning. A new type with data must be added here;
// otherwise the default makes operator== treat commands with different payloads as equal, and the
// printer leaves the payload out.
bool NavigationCommand::HasPayload(Type type)
{
    switch (type) {
    case Type::Step:
    case Type::GoToPath:
    case Type::SetCamera:
    case Type::FlyToObject:
    case Type::Pan:
    case Type::Zoom:
    case Type::Rotate:
    case Type::MoveCamera:
    case Type::StartAutoPlay:
    case Type::SetNavigationStateFocused:
    case Type::SetNavigationStateFree:
    case Type::SeekVideo:
        return true;
    default:
        return false;
    }
}

bool NavigationCommand::operator==(const NavigationCommand& other) const
{
    if (m_type != other.m_type)
        return false;
    // For a type without payload the stored one is ignored, so two Up commands are equal whatever
    // m_payload holds.
    return !HasPayload(m_type) || m_payload == other.m_payload;
}

std::ostream& operator<<(std::ostream& out, NavigationCommand::Type type)
{
    // Indexed by the numeric value of the type, so the names must follow the order of the
    // enumerators. A type inserted in the middle needs its name at the same place, or the names
    // after it shift by one.
    static const char* const kNames[] = { "None", "Step", "GoToPath", "Up", "SetCamera", "FlyToObject", "ZoomIn",
        "ZoomOut", "BeginGesture", "EndGesture", "Pan", "Zoom", "Rotate", "MoveCamera", "StopVideoPlay", "StartAutoPlay",
        "StopAutoPlay", "StartAutoPlayWithVoiceover", "SetNavigationStateFocused", "SetNavigationStateFree",
        "ResumeVideo", "PauseVideo", "SeekVideo" };
    const auto index = static_cast<int32_t>(type);
    if (index >= 0 && index < static_cast<int32_t>(std::size(kNames)))
        out << kNames[index];
    return out;
}

std::ostream& operator<<(std::ostream& out, const NavigationCommand& command)
{
    out << command.GetType() << "(";
    // The parentheses are written for each type, so ZoomIn prints as ZoomIn(). A payload type with
    // nothing stored gets a marker between them, which tells it apart from a type that takes no
    // payload.
    if (NavigationCommand::HasPayload(command.GetType())) {
        if (command.GetPayload().IsEmpty())
            out << "<empty>";
        else
            out << command.GetPayload();
    }
    return out << ")";
}

void NavigationCommandRouter::DispatchCommand(NavigationCommandSource* source, const NavigationCommand& command)
{
    // The null test is not covered by the comparison: with no source set, m_source may be null
    // too, and a null caller would then match it.
    if (!source || source != m_source)
        return;
    for (NavigationCommandHandler* handler : m_handlers)
        handler->ExecuteDispatchedCommand(command);
}

void Serialize(Json::Value& value, const Camera& camera)
{
    value["position"] = VectorToJson(camera.GetPosition());
    // Widening float to double loses nothing, and DeSerialize narrows it back to the same float.
    value["rotation"] = static_cast<double>(camera.GetRotation());
    value["size"] = VectorToJson(camera.GetSize());
}

// A value that is not an object leaves the camera as it was, but an object overwrites all three
// parts. With only position.x = 5 present, the camera ends at position (5, 0), rotation 0 and size
// (0, 0).
void DeSerialize(const Json::Value& value, Camera& camera)
{
    if (!value.isObject())
        return;
    camera.SetPosition(VectorFromJson(value["position"]));
    camera.SetRotation(static_cast<float>(NumberOr0(value["rotation"])));
    camera.SetSize(VectorFromJson(value["size"]));
}

void Serialize(Json::Value& value, const PathPosition& position)
{
    value["step"] = position.step;
    value["action"] = position.action;
}

// Follows the camera reader: a non-object changes nothing, while in an object a missing or
// mistyped member becomes 0. A step of 3 with a text action gives step 3, action 0.
void DeSerialize(const Json::Value& value, PathPosition& position)
{
    if (!value.isObject())
        return;
    position.step = IntOr0(value["step"]);
    position.action = IntOr0(value["action"]);
}

} // namespace kevra::viewer
