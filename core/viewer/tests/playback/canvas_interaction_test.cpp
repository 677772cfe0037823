/*
 * Sends mouse, wheel, touch, pinch, rotation and key input into the canvas interaction and checks
 * the navigation commands and user activity that result. The recording navigation notes commands
 * without moving the camera, so a test that needs another camera sets it itself. Time passes
 * through Update(), which makes the wheel delay and key repeat exact to the millisecond. Two
 * further groups of checks cover which links may be opened and how the viewer configuration is
 * copied into the interaction's own.
 */
#include "../scene/scene_test_support.h"
#include "recording_navigation.h"

#include <kevra/engine/event.h>
#include <kevra/engine/render_window.h>
#include <kevra/viewer/camera/canvas_camera.h>
#include <kevra/viewer/path/z_path.h>
#include <kevra/viewer/playback/canvas_interaction_base.h>
#include <kevra/viewer/playback/core/canvas_interaction.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_objects.h>
#include <kevra/viewer/viewer_config.h>

#include <gtest/gtest.h>

#include <vector>

using namespace kevra;
using namespace kevra::viewer;
using kevra::viewer::testing::ModelBuilder;
using kevra::viewer::testing::RecordingNavigation;

namespace {

// A window of fixed size with a point factor of one, so points and pixels agree. It logs each
// cursor request before passing it on, which lets a test see repeated requests as well as changes.
class TestWindow final : public platform::RenderWindow {
public:
    void OnCreate() override {}
    void OnDestroy() override {}
    void OnResize(int, int) override {}
    float GetPointFactor() const override { return 1.0f; }
    platform::Size GetPointSize() const override { return { 200, 100 }; }
    platform::Size GetPixelSize() const override { return { 200, 100 }; }
    void Draw() override {}
    void SetCursorType(platform::CursorType type) override
    {
        cursorChanges.push_back(type);
        RenderWindow::SetCursorType(type);
    }
    std::vector<platform::CursorType> cursorChanges;
};

// The focus rule is the edition's: here the test decides what a click hits.
class TestInteraction final : public CanvasInteractionBase {
public:
    using CanvasInteractionBase::CanvasInteractionBase;
    // The point is ignored; a test sets target to choose what a click hits, and null means it hits
    // nothing.
    ZObject* GetFocusTargetForPoint(const glm::dvec2&) const override { return target; }
    // The right half of the window counts as active, since world x is zero at the window's centre.
    bool HasActionOnPoint(const glm::dvec2& world) const override { return world.x > 0; }
    ZObject* target = nullptr;
};

// The default point is the centre of the 200 x 100 window, which is world (0, 0) under the
// fixture's camera. Mouse and gesture coordinates are both filled, so the same helper serves taps
// and mouse events.
platform::Event Event(int64_t type, int x = 100, int y = 50)
{
    platform::Event event;
    event.type = type;
    event.x = x;
    event.y = y;
    event.gesture_x = static_cast<float>(x);
    event.gesture_y = static_cast<float>(y);
    return event;
}

platform::Event Key(int64_t type, int64_t key)
{
    platform::Event event = Event(type);
    event.key = key;
    return event;
}

platform::Event Wheel(int delta, int x = 100, int y = 50)
{
    platform::Event event = Event(platform::kMouseWheel, x, y);
    event.wheel_y = delta;
    return event;
}

platform::Event Click(int clicks, int x = 100, int y = 50)
{
    platform::Event event = Event(platform::kMouseButtonUp, x, y);
    event.button = platform::kMouseButtonPrimary;
    event.clicks = static_cast<uint8_t>(clicks);
    return event;
}

// A 200 × 100 window showing world units one to one, the origin at its centre.
class CanvasInteractionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        builder.Add<tinykdom2::ZVideo>("video");
        document = builder.Build();
        scene.Init(*document, {});
        camera.SetViewport({ 0, 0, 200, 100 });
        camera.SetCamera(Camera({ 0, 0 }, 0, { 200, 100 }));
        navigation.Init(scene);
        tracker.SetCallback([this](UserActivityType type) { activity.push_back(type); });
    }
    // A failed ASSERT leaves this helper but not the test that called it. The tolerance absorbs
    // rounding in the conversion from window to world coordinates.
    static void ExpectPan(const NavigationCommand& command, const glm::dvec2& expected, const char* why)
    {
        const auto* pan = command.GetIf<PanCommand>();
        ASSERT_NE(pan, nullptr) << why;
        EXPECT_NEAR(pan->position.x, expected.x, 1e-4) << why;
        EXPECT_NEAR(pan->position.y, expected.y, 1e-4) << why;
    }
    static void ExpectPan(const std::vector<NavigationCommand>& commands, const glm::dvec2& expected, const char* why)
    {
        ASSERT_EQ(commands.size(), 1u) << why;
        ExpectPan(commands[0], expected, why);
    }
    // Returns the commands since the last call and empties both records, so each check sees just
    // its own step. The clear after the move matters, because a moved-from vector is not
    // guaranteed to be empty.
    std::vector<NavigationCommand> Take()
    {
        std::vector<NavigationCommand> out = std::move(navigation.received);
        navigation.received.clear();
        navigation.commands.clear();
        return out;
    }

    ModelBuilder builder;
    std::unique_ptr<Document> document;
    Scene scene;
    CanvasCamera camera;
    ZPath path;
    UserActivityTracker tracker;
    // The order of these members matters: the navigation is built on the camera, path and tracker,
    // and the interaction on nearly all of them, so each must be declared after what it uses.
    RecordingNavigation navigation { camera, path, tracker };
    TestWindow window;
    TestInteraction interaction { scene, camera, navigation, tracker, window, CanvasInteractionBase::Config {} };
    std::vector<UserActivityType> activity;
};

TEST_F(CanvasInteractionTest, WheelZoomsOneStepPerEventAndEndsItsGestureAfterTheDelay)
{
    const glm::dvec2 size { 200, 100 };
    ASSERT_TRUE(interaction.HandleEvent(Wheel(3)));
    // A delta of 3 still zooms by one step of 1.05. The zoom is expected ahead of the gesture's
    // begin, and the comparison depends on that order.
    EXPECT_EQ(Take(), (std::vector { NavigationCommand::Zoom({ 0, 0 }, size / 1.05), NavigationCommand::BeginGesture() }));
    interaction.Update(60);
    ASSERT_TRUE(interaction.HandleEvent(Wheel(-1, 150, 50)));
    // Window x 150 is world x 50, the new zoom centre. The size starts from 200 x 100 again,
    // because the recorder did not apply the first zoom; one step out makes it 210 x 105.
    EXPECT_EQ(Take(), std::vector { NavigationCommand::Zoom({ 50, 0 }, size / (1.0 / 1.05)) })
        << "the running gesture goes on";
    // The second notch restarted the delay. Counted from the first one, 120 ms would have passed
    // here and the gesture would already have ended.
    interaction.Update(60);
    interaction.Update(40);
    EXPECT_TRUE(Take().empty()) << "100 ms after the last notch is not yet past it";
    interaction.Update(1);
    EXPECT_EQ(Take(), std::vector { NavigationCommand::EndGesture() });
    // Two notches in one gesture report a single zoom activity.
    EXPECT_EQ(activity, std::vector<UserActivityType> { kUserActivityZoom });

    EXPECT_FALSE(interaction.HandleEvent(Wheel(0)));
    EXPECT_FALSE(interaction.HandleEvent(Wheel(1, 200, 50))) << "the right edge lies outside";
    EXPECT_TRUE(Take().empty());
}

TEST_F(CanvasInteractionTest, DragPansOnlyPastTheMinimumDistanceAndThenFollowsThePointer)
{
    ASSERT_TRUE(interaction.HandleEvent(Event(platform::kMouseButtonDown)));
    // A distance of exactly 15 is not enough to start a drag, whether the move arrives as an event
    // or through OnDragMove; 16 is.
    platform::Event drag = Event(platform::kMouseMotion, 109, 62); // 9² + 12² = 15²
    drag.button = platform::kMouseButtonPrimary;
    EXPECT_TRUE(interaction.HandleEvent(drag));
    interaction.OnDragMove(115, 50);
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(interaction.IsDragging());

    interaction.OnDragMove(116, 50);
    std::vector<NavigationCommand> start = Take();
    ASSERT_EQ(start.size(), 2u);
    EXPECT_EQ(start[0], NavigationCommand::BeginGesture());
    ExpectPan(start[1], { -16, 0 }, "the first pan covers the whole distance");
    // The pointer is now 10 left of the press and 20 below it, and the camera moves the opposite
    // way, to (10, -20).
    interaction.OnDragMove(90, 70);
    ExpectPan(Take(), { 10, -20 }, "measured from the press, not the last move");

    // Off the canvas the drag re-anchors at the pointer and the camera's position.
    camera.SetCamera(Camera({ 5, 5 }, 0, { 200, 100 }));
    EXPECT_TRUE(interaction.OnDragMove(250, 70));
    EXPECT_TRUE(Take().empty());
    // The new anchor pairs pointer (250, 70) with camera (5, 5). Moving 60 back to the left gives
    // x = 5 + 60 = 65 and leaves y at 5.
    interaction.OnDragMove(190, 70);
    ExpectPan(Take(), { 65, 5 }, "from the anchor at the exit point");

    EXPECT_TRUE(interaction.HandleEvent(Click(1)));
    EXPECT_EQ(Take(), std::vector { NavigationCommand::EndGesture() }) << "the release ends the drag, it does not click";
    EXPECT_EQ(activity, std::vector<UserActivityType> { kUserActivityPan });

    EXPECT_FALSE(interaction.HandleEvent(Event(platform::kMouseButtonDown, -1, 50)));
    EXPECT_FALSE(interaction.OnDragMove(100, 50)) << "a press outside the canvas does not drag";
}

TEST_F(CanvasInteractionTest, PinchAndRotationStartPastTheirThresholds)
{
    const glm::dvec2 size { 200, 100 };
    interaction.OnPinchStart(100, 50);
    interaction.OnPinchChanged(100, 50, 1.02f);
    interaction.OnPinchChanged(100, 50, 1.02f);
    EXPECT_TRUE(Take().empty()) << "1.0404 stays inside the 1.05 margin";
    // The third change brings the product to about 1.061, past the margin. The zoom then applies
    // just this last factor of 1.02; what was spent on reaching the threshold is not made up for.
    interaction.OnPinchChanged(100, 50, 1.02f);
    EXPECT_EQ(Take(), (std::vector { NavigationCommand::BeginGesture(), NavigationCommand::Zoom({ 0, 0 }, size / static_cast<double>(1.02f)) }));
    EXPECT_TRUE(interaction.OnPinchEnd());
    EXPECT_FALSE(interaction.OnPinchEnd());
    EXPECT_EQ(Take(), std::vector { NavigationCommand::EndGesture() });

    camera.SetCamera(Camera({ 0, 0 }, 350, size));
    interaction.OnRotationStart(100, 50);
    interaction.OnRotationChanged(100, 50, 0.17f);
    EXPECT_TRUE(Take().empty()) << "9.7 degrees stay below the 10 degree minimum";
    // The sum is now 0.18 rad, about 10.3 degrees. Unlike the pinch, the rotation applies the
    // whole sum from the starting angle: 350 + 10.3 wraps to about 0.3.
    interaction.OnRotationChanged(100, 50, 0.01f);
    std::vector<NavigationCommand> rotation = Take();
    ASSERT_EQ(rotation.size(), 2u);
    EXPECT_EQ(rotation[0], NavigationCommand::BeginGesture());
    ASSERT_NE(rotation[1].GetIf<RotationCommand>(), nullptr);
    EXPECT_NEAR(rotation[1].GetIf<RotationCommand>()->angle, 350 + 0.18 * 57.29578 - 360, 1e-3) << "kept in [0, 360)";

    EXPECT_TRUE(interaction.OnRotationEnd());
    EXPECT_EQ(Take(), std::vector { NavigationCommand::EndGesture() });

    // A pinch that starts cancels a pending drag without ending it.
    interaction.OnMouseDown(Event(platform::kMouseButtonDown));
    interaction.OnDragMove(140, 50);
    ASSERT_TRUE(interaction.IsDragging());
    Take();
    // Starting the pinch drops the drag silently: no EndGesture is sent, and further moves are
    // refused until a new press.
    interaction.OnPinchStart(100, 50);
    EXPECT_FALSE(interaction.IsDragging());
    EXPECT_FALSE(interaction.OnDragMove(160, 50));
    EXPECT_TRUE(Take().empty());
    // The rotation adds no entry of its own; the zoom comes from the first pinch and the pan from
    // the drag.
    EXPECT_EQ(activity, (std::vector<UserActivityType> { kUserActivityZoom, kUserActivityPan }));
}

TEST_F(CanvasInteractionTest, HeldStepKeysRepeatAfterTheDelayThenAtTheInterval)
{
    EXPECT_TRUE(interaction.HandleEvent(Key(platform::kKeyDown, platform::kKeyArrowRight)));
    EXPECT_TRUE(interaction.HandleEvent(Key(platform::kKeyDown, platform::kKeyPageDown))) << "swallowed while repeating";
    EXPECT_EQ(navigation.commands, std::vector<std::string> { "Step(next)" });
    // Both waits must be exceeded, not just reached: the first repeat comes at 401 ms and the next
    // one 301 ms after it.
    interaction.Update(400);
    EXPECT_EQ(navigation.commands.size(), 1u);
    interaction.Update(1);
    interaction.Update(300);
    EXPECT_EQ(navigation.commands.size(), 2u);
    interaction.Update(1);
    EXPECT_EQ(navigation.commands.size(), 3u);
    EXPECT_TRUE(interaction.HandleEvent(Key(platform::kKeyUp, platform::kKeyArrowLeft)));
    EXPECT_TRUE(interaction.IsStepRepeatActive()) << "releasing the other direction keeps the repeat";
    // The repeat belongs to the direction, not to the key that began it: Page Down's release stops
    // what the right arrow started.
    EXPECT_TRUE(interaction.HandleEvent(Key(platform::kKeyUp, platform::kKeyPageDown)));
    interaction.Update(1000);
    EXPECT_EQ(navigation.commands.size(), 3u);

    EXPECT_TRUE(interaction.HandleEvent(Key(platform::kKeyDown, platform::kKeyPageUp)));
    EXPECT_TRUE(interaction.HandleEvent(Key(platform::kKeyDown, platform::kKeyBackspace)));
    EXPECT_FALSE(interaction.HandleEvent(Key(platform::kKeyDown, 'a')));
    EXPECT_FALSE(interaction.HandleEvent(Key(platform::kKeyUp, 'a')));
    EXPECT_EQ(navigation.commands.back(), "Up()");
    // Repeated steps report activity like pressed ones: the first three entries are the press and
    // its two repeats, then come Page Up and Backspace. The unhandled key adds none.
    EXPECT_EQ(activity, (std::vector<UserActivityType> { 3, 3, 3, 4, 5 }));
}

TEST_F(CanvasInteractionTest, ClicksFlyOnlyWhenAskedAndVideosPlayOnceFocused)
{
    auto* video = static_cast<ZVideo*>(scene.GetObjectByStringId("video"));
    interaction.HandleEvent(Click(1));
    EXPECT_TRUE(Take().empty()) << "a single click on nothing active does nothing";
    interaction.HandleEvent(Click(2));
    EXPECT_EQ(Take(), std::vector { NavigationCommand::FlyToOverview(FlightTrigger::FreeNavigation) });
    // The bottom edge at y = 100 lies outside the canvas, just as the right edge does for the
    // wheel.
    EXPECT_FALSE(interaction.HandleEvent(Click(2, 100, 100)));
    platform::Event secondary = Click(1);
    secondary.button = platform::kMouseButtonSecondary;
    EXPECT_FALSE(interaction.HandleEvent(secondary));

    interaction.target = video;
    interaction.HandleEvent(Click(1));
    EXPECT_EQ(Take(), std::vector { NavigationCommand::FlyToObject(video, FlightTrigger::FreeNavigation) });
    EXPECT_TRUE(navigation.playedVideos.empty());
    // With the video in focus, the same click plays it and sends no flight.
    navigation.SetFocus(video);
    interaction.HandleEvent(Click(1));
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(navigation.playedVideos, std::vector<ZVideo*> { video });
    // Four primary clicks landed on the canvas, but just two of them are reported as activity.
    EXPECT_EQ(activity, (std::vector<UserActivityType> { kUserActivityClick, kUserActivityClick }));

    // A second interaction on the same navigation, with flying on a single tap switched on. Its
    // own target is still null, so the tap goes to the overview although the video has the focus.
    TestInteraction flying(scene, camera, navigation, tracker, window, { 15, 10, 0.05f, 100, true });
    flying.HandleEvent(Event(platform::kGestureTap));
    EXPECT_EQ(Take(), std::vector { NavigationCommand::FlyToOverview(FlightTrigger::FreeNavigation) });
}

TEST_F(CanvasInteractionTest, TheCursorShowsWhereAClickWouldAct)
{
    // Window x 150 is world x 50, in the active half. The second Update must not ask for the hand
    // again, because the window would log that request too.
    interaction.HandleEvent(Event(platform::kMouseMotion, 150, 50));
    interaction.Update(1);
    interaction.Update(1);
    // The point lies to the right, where HasActionOnPoint would say yes, so the arrow proves that
    // the canvas bounds are checked as well.
    interaction.HandleEvent(Event(platform::kMouseMotion, 250, 50));
    interaction.Update(1);
    EXPECT_EQ(window.cursorChanges, (std::vector<platform::CursorType> { platform::kCursorPointingHand, platform::kCursorArrow }))
        << "set on change only, and never off the canvas";
}

TEST_F(CanvasInteractionTest, TouchesBracketOneGesture)
{
    // Touches are counted: the first begin opens the gesture, the second adds nothing, and the
    // gesture ends when the last finger is lifted. Moves are left unhandled.
    interaction.HandleEvent(Event(platform::kTouchBegin));
    interaction.HandleEvent(Event(platform::kTouchBegin));
    EXPECT_FALSE(interaction.HandleEvent(Event(platform::kTouchMove)));
    interaction.HandleEvent(Event(platform::kTouchEnd));
    EXPECT_EQ(Take(), std::vector { NavigationCommand::BeginGesture() });
    interaction.HandleEvent(Event(platform::kTouchEnd));
    EXPECT_EQ(Take(), std::vector { NavigationCommand::EndGesture() });
}

TEST_F(CanvasInteractionTest, AnEndWithoutItsBeginLeavesTheNextTouchWhole)
{
    // The count of touches must not drop below zero. If these two ends were counted, the begin
    // that follows would no longer be seen as the first touch.
    interaction.HandleEvent(Event(platform::kTouchEnd));
    interaction.HandleEvent(Event(platform::kTouchEnd));
    EXPECT_EQ(Take(), std::vector<NavigationCommand> {}) << "no gesture ran, so none ends";
    interaction.HandleEvent(Event(platform::kTouchBegin));
    interaction.HandleEvent(Event(platform::kTouchEnd));
    EXPECT_EQ(Take(), (std::vector { NavigationCommand::BeginGesture(), NavigationCommand::EndGesture() }));
}

TEST(OpenableLinkTest, OnlyWebAddressesLeaveTheViewer)
{
    // An accepted address keeps its spelling, capitals included. Blanks are trimmed at the ends
    // but not tolerated inside, and a leading // gets the secure scheme too. A colon followed by a
    // port does not make the host a scheme, while kevra:open is read as one and turned down.
    const std::pair<const char*, const char*> cases[] = {
        { "https://kevra.example/a?b=c", "https://kevra.example/a?b=c" },
        { "http://kevra.example/", "http://kevra.example/" },
        { "HTTPS://Kevra.Example/Path", "HTTPS://Kevra.Example/Path" },
        { "kevra.example/page", "https://kevra.example/page" }, // a bare host gets the secure scheme
        { "  kevra.example  ", "https://kevra.example" },
        { "kevra.example:8080/x", "https://kevra.example:8080/x" },
        { "//kevra.example/x", "https://kevra.example/x" },
        { "httpx://kevra.example/", "" },
        { "http-evil:kevra.example", "" },
        { "javascript:alert(1)", "" },
        { "file:///etc/passwd", "" },
        { "kevra:open?id=1", "" },
        { "mailto:someone@kevra.example", "" },
        { "https://", "" },
        { "https://kevra.example/a b", "" },
        { "", "" },
    };
    for (auto [link, expected] : cases)
        EXPECT_EQ(MakeOpenableLink(link), expected) << link;
}

TEST(CanvasInteractionConfigTest, TheViewerConfigurationFillsEveryField)
{
    // Each number differs from the others and from the values the interaction tests above rely on,
    // so a swapped or forgotten field shows up as a mismatch.
    ViewerConfig viewer;
    viewer.drag_minimum_distance = 7;
    viewer.rotate_minimum_angle = 3;
    viewer.pinch_minimum_distance = 0.5f;
    viewer.scroll_end_delay = 250;
    viewer.fly_on_single_tap = true;
    CanvasInteractionBase::Config config = core::CreateCanvasInteractionConfig(viewer);
    EXPECT_EQ(config.drag_minimum_distance, 7.0f);
    EXPECT_EQ(config.rotate_minimum_angle, 3.0f);
    EXPECT_EQ(config.pinch_minimum_distance, 0.5f);
    EXPECT_EQ(config.scroll_end_delay, 250.0f);
    EXPECT_TRUE(config.fly_on_single_tap);
}

} // namespace
