/*
 * Checks navigation commands as plain values and on their way through the router, plus the JSON
 * form of cameras and path positions. A command is a type with a payload that may be empty; the
 * tests pin how it prints, which payload each factory fills and when two commands are equal. The
 * printed form also serves as evidence in the router test, where handlers write the commands they
 * get into a shared log. The JSON tests write a value, read it back, and then read input with
 * missing or wrongly typed fields.
 */
#include <kevra/viewer/playback/navigation_command.h>
#include <kevra/viewer/scene/z_objects.h>

#include <gtest/gtest.h>
#include <json/reader.h>

#include <sstream>
#include <string>
#include <vector>

using namespace kevra::viewer;
using Type = NavigationCommand::Type;

namespace {

std::string Text(const NavigationCommand& command)
{
    std::ostringstream out;
    out << command;
    return out.str();
}

TEST(NavigationCommand, TextFormOfEveryPayloadKind)
{
    // The object and the camera are printed by their own formatters to build the expected strings,
    // so the table checks how a command embeds them and not their own layout.
    ZTopicContainer object("frame-1", TOPIC_PAGE);
    const Camera camera({ 1, 2 }, 30, { 400, 300 });
    std::ostringstream cameraText;
    cameraText << camera;
    struct Case {
        NavigationCommand command;
        std::string text;
    };
    // Three shapes are told apart here: a kind without payload prints bare parentheses, as in
    // ZoomIn(); a null target prints as [Overview]; and a command built from its type alone,
    // though that type takes a payload, prints <empty>.
    const Case cases[] = {
        { NavigationCommand::FlyToOverview(FlightTrigger::SnapOut), "FlyToObject([Overview], SnapOut)" },
        { NavigationCommand::FlyToObject(&object, FlightTrigger::FreeNavigation),
            "FlyToObject(" + ToString(&object, "") + ", FreeNavigation)" },
        { NavigationCommand::Step(true), "Step(next)" },
        { NavigationCommand::Step(false), "Step(previous)" },
        { NavigationCommand::GoToPath({ 3, 1 }), "GoToPath((3, 1))" },
        { NavigationCommand::Pan({ 1.5, -2 }), "Pan(1.5, -2)" },
        { NavigationCommand::Zoom({ 1, 2 }, { 30, 40 }), "Zoom(sx=30, sy=40, cx=1, cy=2)" },
        { NavigationCommand::Rotate({ 1, 2 }, 45), "Rotate(angle=45, cx=1, cy=2)" },
        { NavigationCommand::SetCamera(camera), "SetCamera(" + cameraText.str() + ")" },
        { NavigationCommand::MoveCamera(camera), "MoveCamera(" + cameraText.str() + ")" },
        { NavigationCommand::StartAutoPlay(3000), "StartAutoPlay(3000)" },
        { NavigationCommand::SeekVideo(1200), "SeekVideo(1200)" },
        { NavigationCommand::SetNavigationStateFocused({ 1, 0 }, nullptr, true, TransitionType::Instant, 2),
            "SetNavigationStateFocused(pp=(1, 0), ft=[Overview], as=true, tt=instant, sm=2)" },
        { NavigationCommand::SetNavigationStateFree({ 0, 2 }, camera, false, true),
            "SetNavigationStateFree(pp=(0, 2), ca=" + cameraText.str() + ", as=false, ac=true)" },
        { NavigationCommand::ZoomIn(), "ZoomIn()" },
        { NavigationCommand::StartAutoPlayWithVoiceover(), "StartAutoPlayWithVoiceover()" },
        { NavigationCommand(Type::Pan), "Pan(<empty>)" },
        { NavigationCommand(Type::SeekVideo), "SeekVideo(<empty>)" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.command), c.text);
    // The table compares camera text with itself, so this pins its start separately. With a start
    // position of 0, rfind can match only at the beginning and otherwise returns npos.
    EXPECT_EQ(cameraText.str().rfind("Camera(", 0), 0u);
}

TEST(NavigationCommand, FactoriesFillExactlyThePayloadKinds)
{
    const NavigationCommand fly = NavigationCommand::FlyToOverview(FlightTrigger::PathNavigation);
    // An assertion that ends the test, because the next lines dereference the pointer GetIf
    // returns.
    ASSERT_NE(fly.GetIf<FlyToObjectCommand>(), nullptr);
    EXPECT_EQ(fly.GetIf<FlyToObjectCommand>()->object, nullptr);
    EXPECT_EQ(fly.GetIf<FlyToObjectCommand>()->trigger, FlightTrigger::PathNavigation);
    for (const NavigationCommand& empty : { NavigationCommand::Up(), NavigationCommand::StopAutoPlay(),
             NavigationCommand::PauseVideo(), NavigationCommand::None() }) {
        EXPECT_TRUE(empty.GetPayload().IsEmpty()) << empty;
        EXPECT_FALSE(NavigationCommand::HasPayload(empty.GetType())) << empty;
    }
    // Pins the order of the payload kinds: Pan comes first at 0 and SeekVideo sits at 11.
    // Inserting or moving a kind before these shifts the numbers.
    EXPECT_EQ(NavigationCommand::SeekVideo(5).GetPayload().GetIndex(), 11);
    EXPECT_EQ(NavigationCommand::Pan({ 0, 0 }).GetPayload().GetIndex(), 0);
}

TEST(NavigationCommand, Equality)
{
    ZTopicContainer a("a", TOPIC_PAGE);
    ZTopicContainer b("b", TOPIC_PAGE);
    struct Case {
        NavigationCommand left, right;
        bool equal;
    };
    // Equality looks at type and payload, with two points that are easy to break. The flight
    // trigger is ignored, so SnapIn equals None for the same object, while a missing Pan payload
    // differs from a pan by zero. Numbers are compared exactly and in double precision: 2.0000001
    // would round to 2 as a float and make that pair equal. Rotations of 0 and 360 also differ,
    // since neither building nor comparing a camera normalises the angle.
    const Case cases[] = {
        { NavigationCommand::FlyToObject(&a, FlightTrigger::SnapIn), NavigationCommand::FlyToObject(&a, FlightTrigger::None), true },
        { NavigationCommand::FlyToObject(&a, FlightTrigger::SnapIn), NavigationCommand::FlyToObject(&b, FlightTrigger::SnapIn), false },
        { NavigationCommand(Type::Pan), NavigationCommand(Type::Pan), true },
        { NavigationCommand(Type::Pan), NavigationCommand::Pan({ 0, 0 }), false },
        { NavigationCommand::Pan({ 1, 2 }), NavigationCommand::Pan({ 1, 2 }), true },
        { NavigationCommand::Pan({ 1, 2 }), NavigationCommand::Pan({ 1, 2.0000001 }), false },
        { NavigationCommand::Step(true), NavigationCommand::Step(false), false },
        { NavigationCommand::ZoomIn(), NavigationCommand::ZoomOut(), false },
        { NavigationCommand::Up(), NavigationCommand::Up(), true },
        { NavigationCommand::SetCamera(Camera({ 0, 0 }, 0, { 1, 1 })), NavigationCommand::SetCamera(Camera({ 0, 0 }, 360, { 1, 1 })), false },
        { NavigationCommand::SetNavigationStateFocused({ 1, 0 }, &a, true, TransitionType::Instant, 1),
            NavigationCommand::SetNavigationStateFocused({ 1, 0 }, &a, true, TransitionType::Instant, 1.5f), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.left == c.right, c.equal) << c.left << " vs " << c.right;
}

// Holds the log by reference, so the log must be declared before the handlers and outlive them.
// Sharing one log between handlers is what makes their relative order visible; the name prefix
// tells them apart.
class RecordingHandler final : public NavigationCommandHandler {
public:
    explicit RecordingHandler(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void ExecuteDispatchedCommand(const NavigationCommand& command) override { m_log.push_back(m_name + ":" + Text(command)); }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

TEST(NavigationCommandRouter, OnlyTheRegisteredSourceReachesTheChainInOrder)
{
    std::vector<std::string> log;
    RecordingHandler first(log, "1");
    RecordingHandler second(log, "2");
    NavigationCommandSource owner, stranger;
    NavigationCommandRouter router;
    router.SetHandlers({ &first, &second });
    router.DispatchCommand(&owner, NavigationCommand::Up());
    // A null sender must not pass for the source while none is set, so both calls have to leave
    // the log empty.
    router.DispatchCommand(nullptr, NavigationCommand::Up());
    EXPECT_TRUE(log.empty()) << "no source registered yet";

    router.SetSource(&owner);
    router.DispatchCommand(&stranger, NavigationCommand::Up());
    router.DispatchCommand(nullptr, NavigationCommand::Up());
    EXPECT_TRUE(log.empty());
    router.DispatchCommand(&owner, NavigationCommand::Step(true));
    EXPECT_EQ(log, (std::vector<std::string> { "1:Step(next)", "2:Step(next)" }));

    // Both setters replace what was there. The first handler gets nothing more, and the former
    // source is now refused while the former stranger is accepted, which leaves the single entry
    // from the second handler.
    log.clear();
    router.SetHandlers({ &second });
    router.SetSource(&stranger);
    router.DispatchCommand(&owner, NavigationCommand::Up());
    router.DispatchCommand(&stranger, NavigationCommand::ZoomIn());
    EXPECT_EQ(log, std::vector<std::string> { "2:ZoomIn()" });
}

Json::Value Parse(const std::string& text)
{
    Json::Value value;
    std::istringstream in(text);
    in >> value;
    return value;
}

TEST(NavigationStateJson, CameraAndPositionRoundTrip)
{
    // These fractions are exact in binary, in float as well as double, so the round trip can be
    // compared with plain equality and no tolerance.
    const Camera camera({ -12.25, 7.5 }, 33.5f, { 640.125, 480 });
    Json::Value value;
    Serialize(value, camera);
    EXPECT_EQ(value["rotation"].asDouble(), 33.5);
    EXPECT_EQ(value["size"]["x"].asDouble(), 640.125);
    Camera back;
    DeSerialize(value, back);
    EXPECT_EQ(back, camera);

    Json::Value pp;
    Serialize(pp, PathPosition(4, 2));
    PathPosition position;
    DeSerialize(pp, position);
    EXPECT_EQ(position, PathPosition(4, 2));
}

TEST(NavigationStateJson, ReadingNormalisesAndToleratesDamage)
{
    struct Case {
        const char* json;
        Camera camera;
    };
    // Angles are brought into one turn on reading: 370 becomes 10 and -90 becomes 270. A field
    // that is missing or has the wrong JSON type reads as 0; the string "370" is not converted to
    // a number.
    const Case cases[] = {
        { R"({"position":{"x":1,"y":2},"rotation":370.0,"size":{"x":30,"y":40}})", Camera({ 1, 2 }, 10, { 30, 40 }) },
        { R"({"rotation":-90})", Camera({ 0, 0 }, 270, { 0, 0 }) },
        { R"({"position":{"x":"1","y":[2]},"rotation":"370","size":7})", Camera({ 0, 0 }, 0, { 0, 0 }) },
    };
    for (const Case& c : cases) {
        // Starts from a camera full of fives, so a field the reader skipped would show up as a
        // leftover 5 instead of the expected 0.
        Camera camera({ 5, 5 }, 5, { 5, 5 });
        DeSerialize(Parse(c.json), camera);
        EXPECT_EQ(camera, c.camera) << c.json;
    }
    PathPosition position(9, 9);
    // The step is a string and the action is far beyond the int range; both must read as 0 and
    // replace the nines.
    DeSerialize(Parse(R"({"step":"2","action":1.5e30})"), position);
    EXPECT_EQ(position, PathPosition(0, 0));
    DeSerialize(Parse(R"({"step":3})"), position);
    EXPECT_EQ(position, PathPosition(3, 0));
}

} // namespace
