/*
 * Checks how navigation commands are rewritten before they reach the state machine, and which
 * object a click on the canvas picks. A stage takes a command and returns it unchanged, replaces
 * it by another or by None; most tests call one stage directly, so its answer is seen but not
 * carried out. The stages read the current topic, focus and flight from the navigation, which is
 * why a test first moves there with FocusOn, Next or GoToOverview. The picking tests pass hits in
 * by hand first and then go through CanvasInteraction with real views.
 */
#include "../fixed_window.h"
#include "brio_scene.h"

#include <kevra/engine/render_window.h>
#include <kevra/viewer/camera/canvas_camera.h>
#include <kevra/viewer/playback/brio/canvas_interaction.h>
#include <kevra/viewer/playback/brio/navigation_system.h>
#include <kevra/viewer/playback/brio/smart_navigation.h>
#include <kevra/viewer/playback/sound_manager.h>
#include <kevra/viewer/view/entity_view.h>

#include <log_capture.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace kevra;
using namespace kevra::viewer;
using namespace kevra::viewer::brio;
using kevra::viewer::testing::BrioScene;
using kevra::viewer::testing::FixedWindow;
using kevra::viewer::testing::Printed;

namespace {

// The scene's path with a fourth step into the planet inside solo; every object has a
// plain view, which hits within the object's box.
class BrioSmartNavigation : public ::testing::Test, public BrioScene {
protected:
    void SetUp() override
    {
        // The vector owns the views, which refer to the scene's objects. It is destroyed before
        // the scene, a base of the fixture.
        for (ZObject* object : scene.GetZObjects())
            views.push_back(std::make_unique<EntityView>(*object));
        scene.RebuildQuadTree(); // what the scene view does once the views know their bounds
        camera.SetViewport({ 0, 0, 200, 100 });
        navigation = std::make_unique<NavigationSystem>(camera, path, sounds, tracker, NavigationSystem::Config {});
        navigation->Init(scene);
    }
    // The index is the stage's place in the chain: 0 drops rotations, 1 handles the zoom keys, 2
    // is the SmartNavigator, 3 the CameraConstraints and 4 the UpNavigator.
    NavCmdPreprocessor& Stage(std::size_t i) const { return *navigation->GetPreprocessors()[i]; }
    // Casting to a reference throws when the type does not match, so a changed order of stages
    // fails the test instead of testing the wrong one.
    SmartNavigator& Smart() const { return dynamic_cast<SmartNavigator&>(Stage(2)); }
    CameraConstraints& Constraints() const { return dynamic_cast<CameraConstraints&>(Stage(3)); }
    void FocusOn(const PathPosition& position, const char* id)
    {
        // Instant and without animation, so the focus is in place when the call returns and no
        // flight has to be finished.
        navigation->SetNavigationStateFocused(position, id, false, TransitionType::Instant, 1);
    }
    // "None", "Zoom", "Fly p1 SnapOut" (by object id), or the command as it prints.
    std::string Run(NavCmdPreprocessor& stage, const NavigationCommand& command)
    {
        // The result is only named and not executed, so the camera and the machine stay as they
        // were and several calls in a row start from the same situation. A zoom loses its centre
        // and size here; tests that need them read the ZoomCommand themselves.
        const NavigationCommand result = stage.ProcessCommand(command);
        if (const auto* fly = result.GetIf<FlyToObjectCommand>())
            return "Fly " + Name(fly->object) + " " + Printed(fly->trigger);
        if (result.GetType() == NavigationCommand::Type::None)
            return "None";
        if (result.GetType() == NavigationCommand::Type::Zoom)
            return "Zoom";
        return Printed(result);
    }
    glm::dvec2 Where(const char* id) const { return { Object(id)->transform.x, Object(id)->transform.y }; }
    // A null id asks for the overview's framing. The tests express their zoom heights as multiples
    // of this height, so they do not depend on the sizes of the objects.
    double CameraHeightOf(const char* id) const { return navigation->CameraForTarget(id ? Object(id) : nullptr).GetSize().y; }

    LogCapture log;
    std::vector<std::unique_ptr<EntityView>> views;
    ZPath path = MakeStepPath({ "moon" });
    CanvasCamera camera;
    SoundManager sounds;
    UserActivityTracker tracker;
    // Declared after the path, camera, sounds and tracker it is built from, so it is destroyed
    // before them.
    std::unique_ptr<NavigationSystem> navigation;
    // Far from all the objects, for a zoom or click that should hit nothing.
    const glm::dvec2 nowhere { 1e5, 1e5 };
};

// One key press changes the size by a factor of 1.4 around the camera's own centre. From 1400 by
// 1000, zooming in gives 1000 by 714.29 and zooming out gives 1960 by 1400. A step is not a
// rotation, so the first stage hands it on as it is.
TEST_F(BrioSmartNavigation, RotationsAreDroppedAndZoomKeysZoomByOneStep)
{
    camera.SetViewport({ 0, 0, 140, 100 });
    camera.SetCamera(Camera({ 5, 6 }, 0, { 1400, 1000 }));
    EXPECT_EQ(Run(Stage(0), NavigationCommand::Rotate({ 0, 0 }, 15)), "None");
    EXPECT_EQ(Run(Stage(0), NavigationCommand::Step(true)), "Step(next)");
    const NavigationCommand in = Stage(1).ProcessCommand(NavigationCommand::ZoomIn());
    ASSERT_NE(in.GetIf<ZoomCommand>(), nullptr);
    EXPECT_EQ(in.GetIf<ZoomCommand>()->center, glm::dvec2(5, 6));
    EXPECT_DOUBLE_EQ(in.GetIf<ZoomCommand>()->size.x, 1000);
    EXPECT_NEAR(in.GetIf<ZoomCommand>()->size.y, 714.29, 0.005);
    const NavigationCommand out = Stage(1).ProcessCommand(NavigationCommand::ZoomOut());
    ASSERT_NE(out.GetIf<ZoomCommand>(), nullptr);
    EXPECT_DOUBLE_EQ(out.GetIf<ZoomCommand>()->size.x, 1960);
    EXPECT_DOUBLE_EQ(out.GetIf<ZoomCommand>()->size.y, 1400);
}

// With H as the height of p1's own framing, the limits lie at H / 1.6 and at H. A zoom to 0.5625 H
// stays free, 0.9 H lies between the limits and snaps to p1, and 1.1 H is beyond the page and goes
// to the parent. The camera stays at H / 20 throughout, since the results are not executed.
TEST_F(BrioSmartNavigation, ZoomingOutOfATopicIsFreeThenSnapsToItThenToItsParent)
{
    FocusOn({ 0, 1 }, "x");
    ASSERT_EQ(navigation->GetCurrentTopic(), TopicOf("p1"));
    const double page = CameraHeightOf("p1");
    camera.SetCamera(Camera({ 90, 100 }, 0, { page / 10, page / 20 }));
    // The width is twice the height, matching the viewport of 200 by 100.
    auto zoomOut = [&](double height) { return Run(Smart(), NavigationCommand::Zoom(nowhere, { height * 2, height })); };

    EXPECT_EQ(zoomOut(page / 20), "None"); // no change of height
    EXPECT_EQ(zoomOut(page / 1.6 * 0.9), "Zoom");
    EXPECT_EQ(zoomOut(page * 0.9), "Fly p1 SnapOut");
    EXPECT_EQ(zoomOut(page * 1.1), "Fly overview SnapOut"); // a stack chapter is no stop of its own

    navigation->GoToOverview();
    camera.FinishTransition();
    ASSERT_EQ(navigation->GetCurrentTopic(), nullptr);
    const double overview = CameraHeightOf(nullptr);
    camera.SetCamera(Camera({ 0, 0 }, 0, { overview / 5, overview / 10 }));
    EXPECT_EQ(zoomOut(overview * 1.2), "Zoom"); // nothing above the overview
}

TEST_F(BrioSmartNavigation, ASnapOutFlightIsNotInterruptedByZoomingOut)
{
    navigation->ExecuteDispatchedCommand(NavigationCommand::FlyToObject(Object("p2"), FlightTrigger::SnapOut));
    ASSERT_EQ(navigation->GetController().GetFlightTrigger(), FlightTrigger::SnapOut);
    // Heights are measured against the size the flight is heading for, not the size the camera has
    // at the moment. Twice that height is a zoom out and is swallowed; half of it is a zoom in and
    // passes.
    const double height = camera.GetTargetSize().y;
    EXPECT_EQ(Run(Smart(), NavigationCommand::Zoom(nowhere, { height * 4, height * 2 })), "None");
    EXPECT_EQ(Run(Smart(), NavigationCommand::Zoom(nowhere, { height, height / 2 })), "Zoom");
}

TEST_F(BrioSmartNavigation, ZoomingOutFromATopicsOwnFramingSnapsToItsParent)
{
    FocusOn({ 3, 0 }, "planet");
    ASSERT_EQ(navigation->GetFocusObject(), Object("planet"));
    ASSERT_EQ(navigation->GetCurrentTopic(), TopicOf("planet"));
    // An empty optional means that there is nothing to snap to. That is different from an optional
    // holding a null pointer, as null stands for the overview.
    EXPECT_EQ(Smart().GetSnapTarget(nowhere, false), std::optional<ZObject*>(Object("solo")));
    EXPECT_EQ(Smart().GetSnapTarget(nowhere, true), std::nullopt); // nothing there to zoom into
    // Zooming in over a subtopic's object snaps onto the subtopic.
    FocusOn({ 2, 0 }, "solo");
    EXPECT_EQ(Smart().GetSnapTarget(Where("ring"), true), std::optional<ZObject*>(Object("planet")));
}

TEST_F(BrioSmartNavigation, UpUndoesAZoomInFlightOrFliesToTheParent)
{
    UpNavigator& up = dynamic_cast<UpNavigator&>(Stage(4));
    EXPECT_EQ(Run(up, NavigationCommand::Step(true)), "Step(next)");
    EXPECT_EQ(Run(up, NavigationCommand::Up()), "Fly overview FreeNavigation"); // from p1, past its stack chapter
    // During the flight Up leads back to the flight's origin p1; after landing it leads to the
    // parent of x. Both give p1 here, but the first answer comes from the flight and the second
    // from the scene.
    navigation->Next(); // flies from p1 into x
    EXPECT_EQ(Run(up, NavigationCommand::Up()), "Fly p1 FreeNavigation");
    camera.FinishTransition();
    EXPECT_EQ(Run(up, NavigationCommand::Up()), "Fly p1 FreeNavigation"); // x's parent
    navigation->GoToOverview();
    camera.FinishTransition();
    EXPECT_EQ(Run(up, NavigationCommand::Up()), "Fly overview FreeNavigation");
}

TEST_F(BrioSmartNavigation, ConstraintsFollowTheViewportButNeverAFlight)
{
    const glm::dvec2 extent = Constraints().GetPanExtent();
    camera.SetViewport({ 0, 0, 400, 100 });
    // A pan by nothing is enough: the bounds are computed again when the next command passes
    // through, not when the viewport is set.
    Constraints().ProcessCommand(NavigationCommand::Pan({ 0, 0 }));
    EXPECT_NE(Constraints().GetPanExtent(), extent); // resized: bounds computed again
    const glm::dvec2 resized = Constraints().GetPanExtent();

    // While the camera flies, the stage hands even a huge pan on unchanged and keeps the old
    // bounds, although the viewport has changed again.
    navigation->Next();
    camera.SetViewport({ 0, 0, 200, 100 });
    const NavigationCommand far = NavigationCommand::Pan({ 1e6, 1e6 });
    EXPECT_EQ(Constraints().ProcessCommand(far), far);
    EXPECT_EQ(Constraints().GetPanExtent(), resized);
}

// The reference is the object focused so far and the topic limits what may be picked. Parent
// selection matters when the click meets nothing or the reference itself: with x focused, a click
// on empty canvas gives p1 with it and x without it. An object of a subtopic gives the subtopic,
// as moon gives planet from solo.
TEST_F(BrioSmartNavigation, PickingFollowsTheTopicRule)
{
    struct Case {
        const char* name;
        std::vector<const char*> hits; // front-most first
        const char* reference;
        const char* topic;
        bool parentSelection;
        const char* chosen;
    };
    const Case cases[] = {
        { "empty canvas, parent selection", {}, "x", "p1", true, "p1" },
        { "empty canvas", {}, "x", "p1", false, "x" },
        { "an object of the topic", { "x" }, "p1", "p1", false, "x" },
        { "the reference again", { "x" }, "x", "p1", true, "p1" },
        { "a stack chapter's own cover", { "cover" }, "stack", "stack", false, "p1" },
        { "a page inside a stack chapter", { "x" }, "stack", "stack", false, "stack" },
        { "a subtopic's object", { "moon" }, "solo", "solo", false, "planet" },
        { "an object of a top-level page from the overview", { "w" }, nullptr, nullptr, false, "solo" },
        { "outside the topic", { "loose" }, "p1", "p1", false, "p1" },
    };
    // The start position leaves objects of other pages invisible, and those cannot be picked, so
    // all are made visible for the table.
    for (ZObject* object : scene.GetZObjects())
        object->SetAlpha(1);
    for (const Case& c : cases) {
        std::vector<ZObject*> objects;
        for (const char* id : c.hits)
            objects.push_back(Object(id));
        const glm::dvec2 point = objects.empty() ? nowhere : glm::dvec2(objects.front()->transform.x, objects.front()->transform.y);
        ZObject* chosen = SelectFocusTargetAtPoint(point, scene, objects, camera.GetCamera(),
            c.reference ? Object(c.reference) : nullptr, c.topic ? TopicOf(c.topic) : nullptr, c.parentSelection);
        EXPECT_EQ(Name(chosen), c.chosen ? c.chosen : "overview") << c.name;
    }
    Object("x")->SetAlpha(0); // invisible objects are not picked
    EXPECT_EQ(SelectFocusTargetAtPoint({ 90, 100 }, scene, { Object("x") }, camera.GetCamera(), Object("p1"), TopicOf("p1"), false),
        Object("p1"));
}

// Having a focus target and having an action are separate answers. Within solo a click on the ring
// would focus planet, yet no action is reported. From the overview w belongs to the page solo, so
// the click leads into another topic and counts as one.
TEST_F(BrioSmartNavigation, AClickHasAnActionOnADoorIntoAnotherTopic)
{
    FixedWindow window;
    CanvasInteraction::Config config;
    config.enable_parent_selection = true;
    CanvasInteraction interaction(scene, camera, *navigation, tracker, window, config);
    for (ZObject* object : scene.GetZObjects())
        object->SetAlpha(1);

    FocusOn({ 2, 0 }, "solo");
    EXPECT_EQ(interaction.GetFocusTargetForPoint(Where("ring")), Object("planet"));
    EXPECT_FALSE(interaction.HasActionOnPoint(Where("ring"))); // a page leads nowhere by a click
    EXPECT_EQ(interaction.GetFocusTargetForPoint(nowhere), nullptr); // the parent of solo: the overview

    FocusOn({ 3, 0 }, "planet");
    EXPECT_EQ(interaction.GetFocusTargetForPoint(Where("moon")), Object("moon"));
    EXPECT_FALSE(interaction.HasActionOnPoint(Where("moon"))); // a plain square
    EXPECT_EQ(interaction.GetFocusTargetForPoint(nowhere), Object("solo"));
    EXPECT_FALSE(interaction.HasActionOnPoint(nowhere)); // back up to the page around the planet

    navigation->GoToOverview();
    camera.FinishTransition();
    EXPECT_EQ(interaction.GetFocusTargetForPoint(Where("w")), Object("solo"));
    EXPECT_TRUE(interaction.HasActionOnPoint(Where("w")));
    EXPECT_FALSE(interaction.HasActionOnPoint(nowhere)); // nothing to focus
}

} // namespace
