/*
 * Sends mouse, key, drag and action input to windows and checks which views hear of it and in what
 * order. The views and handlers write to logs or counters as they are called, and most tests
 * compare the whole log, so a missing, extra or misplaced call fails. Pointer places are in window
 * points, with y growing upwards. The application object is shared between tests, so those that
 * give it a monitor or an action handler take it away again. The last test needs no window and
 * drives a KeyTextFilter directly.
 */
#include "ui_fixture.h"

#include <platform/ui/application.h>
#include <platform/ui/button.h>
#include <platform/ui/key_text_filter.h>
#include <platform/ui/view.h>
#include <platform/ui/window.h>

#include <functional>

using namespace platform::ui;
namespace uit = platform::ui::testing;

namespace {

// Keeps one tracking area over its whole bounds and logs each callback as a word. The option bits
// given at construction decide which of the callbacks come.
class Tracker final : public View {
public:
    explicit Tracker(Rect frame, unsigned options) : View(frame), m_options(options) {}
    void updateTrackingAreas() override
    {
        // The loop walks a copy of the list, so removing areas from the view cannot disturb the
        // iteration.
        for (auto& area : std::vector<std::shared_ptr<TrackingArea>>(trackingAreas()))
            removeTrackingArea(area);
        // The area is created with the bounds of this moment, so a change of size needs it made
        // again. shared_from_this works only once a shared_ptr owns the view, which rules out
        // doing this in the constructor and is why the tests use make_shared.
        addTrackingArea(TrackingArea::create(bounds(), m_options, std::static_pointer_cast<Responder>(shared_from_this())));
    }
    void mouseEntered(const Event&) override { log.push_back("entered"); }
    void mouseExited(const Event&) override { log.push_back("exited"); }
    void mouseMoved(const Event&) override { log.push_back("moved"); }
    void mouseDown(const Event&) override { log.push_back("down"); }
    std::vector<std::string> log;

private:
    unsigned m_options;
};

// One row of the table: the option bits, the state of window and application while the pointer
// moves, and the complete log expected.
struct TrackingCase {
    const char* name;
    unsigned options;
    bool windowIsKey;
    bool appActive;
    std::vector<std::string> expected;
};

class Tracking : public UITest, public ::testing::WithParamInterface<TrackingCase> {};

// The pointer moves in, moves inside, and leaves.
TEST_P(Tracking, ReportsWhatTheOptionBitsAskFor)
{
    auto& c = GetParam();
    auto window = Window::create({ 0, 0, 200, 200 });
    auto other = Window::create({ 300, 0, 100, 100 });
    auto tracker = std::make_shared<Tracker>(Rect { 50, 50, 100, 100 }, c.options);
    window->contentView()->addSubview(tracker);
    window->makeKeyAndOrderFront();
    other->orderFront();
    // The tracker's window was made key above, so it loses that state only when the other window
    // takes it.
    if (!c.windowIsKey)
        other->makeKeyWindow();
    // The state is set either way, because an earlier test may have left the shared application
    // active or inactive.
    if (c.appActive)
        Application::shared()->activateIgnoringOtherApps(true);
    else
        Application::shared()->deactivate();
    // The tracker covers 50 to 150 both ways, so the four places are outside, inside, inside and
    // outside. Crossing in at (60, 60) counts only as an entry; the move on to (70, 70) is the one
    // that gives "moved" with 0x83.
    uit::moveMouse(window, { 10, 10 });
    uit::moveMouse(window, { 60, 60 });
    uit::moveMouse(window, { 70, 70 });
    uit::moveMouse(window, { 190, 190 });
    EXPECT_EQ(tracker->log, c.expected);
}

// 0x83 is 0x81 with 0x02 added, and gains the "moved" entry. 0x21 reports only while its window is
// key, even if the application is active. 0x41 follows the application instead: it reports in an
// active one although another window is key, and stays silent in an inactive one although its own
// window is key.
INSTANTIATE_TEST_SUITE_P(Events, Tracking,
    ::testing::Values(TrackingCase { "always_0x81", 0x81, false, false, { "entered", "exited" } },
        TrackingCase { "moved_too_0x83", 0x83, false, false, { "entered", "moved", "exited" } },
        TrackingCase { "key_window_only_in_key_0x21", 0x21, true, true, { "entered", "exited" } },
        TrackingCase { "key_window_only_elsewhere_0x21", 0x21, false, true, {} },
        TrackingCase { "active_app_0x41", 0x41, false, true, { "entered", "exited" } },
        TrackingCase { "inactive_app_0x41", 0x41, true, false, {} },
        TrackingCase { "visible_rect_0x281", 0x281, false, false, { "entered", "exited" } }),
    [](auto& info) { return std::string(info.param.name); });

// No motion comes from outside a window: its leave ends the hover of the view the pointer was
// over, and the pointer is then placed just past the edge nearest where it was last seen.
TEST_F(UITest, ThePointerLeavingAWindowCrossesTheEdgeNearestItsLastPlace)
{
    struct Case {
        const char* name;
        Point last, after;
    };
    // The window is 200 points each way. The coordinate across the nearest edge goes one point
    // past it, to -1 or 201, and the other stays as it was: (195, 90) is 5 points from the right
    // edge and becomes (201, 90).
    for (const auto& c : std::vector<Case> { { "left", { 5, 100 }, { -1, 100 } }, { "right", { 195, 90 }, { 201, 90 } },
             { "bottom", { 100, 4 }, { 100, -1 } }, { "top", { 110, 197 }, { 110, 201 } } }) {
        SCOPED_TRACE(c.name);
        auto window = Window::create({ 0, 0, 200, 200 });
        // The tracker fills the window, so every last place lies over it and the leave always has
        // a hover to end.
        auto tracker = std::make_shared<Tracker>(Rect { 0, 0, 200, 200 }, 0x81);
        window->contentView()->addSubview(tracker);
        window->makeKeyAndOrderFront();
        uit::moveMouse(window, c.last);
        window->backendMouseDidLeave();
        EXPECT_EQ(tracker->log, (std::vector<std::string> { "entered", "exited" }));
        EXPECT_EQ(window->mouseLocationOutsideOfEventStream(), c.after);
        window->close();
    }
}

// The pointer arrives where no motion was seen to bring it: back from outside the window, or
// pressed at a place the window last saw it away from (a touch tap, a remote desktop's click,
// a pointer warped in). The views that follow its motion hear of a motion there, even those it
// enters, and before the press.
TEST_F(UITest, APointerArrivingUnseenIsAMotionWhereItArrives)
{
    // Sends the press and release straight to the application with no motion before them, so a
    // "moved" in the log must come from the window itself.
    auto press = [](const std::shared_ptr<Window>& window, Point p) {
        Application::shared()->sendEvent(Event::mouseEvent(EventType::LeftMouseDown, p, 0, 0, window, 1));
        Application::shared()->sendEvent(Event::mouseEvent(EventType::LeftMouseUp, p, 0, 0, window, 1));
    };
    struct Case {
        const char* name;
        std::function<void(const std::shared_ptr<Window>&)> arrive;
        std::vector<std::string> expected;
    };
    for (const auto& c : std::vector<Case> {
             { "pressed without a motion", [&](const std::shared_ptr<Window>& w) { press(w, { 60, 60 }); }, { "entered", "moved", "down" } },
             { "back from outside the window",
                 [](const std::shared_ptr<Window>& w) {
                     // The return enters the tracker from outside the window, so it logs both
                     // "entered" and "moved", where a crossing from elsewhere in the window logs
                     // only "entered".
                     w->backendMouseDidLeave();
                     uit::moveMouse(w, { 60, 60 });
                 },
                 { "entered", "moved" } },
             { "pressed where it last moved", [&](const std::shared_ptr<Window>& w) {
                  // The first move gives "entered", the second "moved". The press then comes where
                  // the window last saw the pointer, so it must not add a second "moved" before
                  // "down".
                  uit::moveMouse(w, { 60, 60 });
                  uit::moveMouse(w, { 70, 70 });
                  press(w, { 70, 70 });
              },
                 { "entered", "moved", "down" } } }) {
        SCOPED_TRACE(c.name);
        auto window = Window::create({ 0, 0, 200, 200 });
        auto tracker = std::make_shared<Tracker>(Rect { 50, 50, 100, 100 }, 0x83);
        window->contentView()->addSubview(tracker);
        window->makeKeyAndOrderFront();
        // Puts the pointer in the window but off the tracker, so the log is still empty and the
        // window has a last place that differs from the arrival.
        uit::moveMouse(window, { 10, 10 });
        c.arrive(window);
        EXPECT_EQ(tracker->log, c.expected);
        window->close();
    }
}

// The pointer rests over a view while what lies under it changes without a motion: the window
// asks again, and the view's tracking area hears of it as of a motion, or sees it go; an area
// made again under the resting pointer stays one the pointer is in.
TEST_F(UITest, APointerAtRestHearsWhatChangesUnderIt)
{
    // The frame is the tracker's place inside the scroller before the change. The expected log
    // holds only what the change brings, not the first entry.
    struct Case {
        const char* name;
        Rect frame;
        std::function<void(const std::shared_ptr<Window>&, View& scroller, Tracker&)> change;
        std::vector<std::string> expected;
    };
    auto leave = [](const std::shared_ptr<Window>& w, View&, Tracker&) { w->backendMouseDidLeave(); };
    // The pointer rests at (60, 60) throughout. Frames starting at x = 50 are under it from the
    // outset, those at 120 are not. In the scrolling case the tracker spans x 120 to 180, and a
    // bounds origin of 80 moves it to 40 to 100, under the pointer.
    for (const auto& c : std::vector<Case> {
             { "its area made again, then a leave", { 50, 50, 100, 100 },
                 [&](const std::shared_ptr<Window>& w, View& scroller, Tracker& t) {
                     // One point more in width is enough to have the area made again. The queue is
                     // drained before the leave so that the new area is in place, and it must
                     // count as already entered: "moved" and then "exited", with no second
                     // "entered".
                     t.setFrameSize({ 101, 100 });
                     ::testing::support::drainMain();
                     leave(w, scroller, t);
                 },
                 { "moved", "exited" } },
             { "its area made again, then a motion in it", { 50, 50, 100, 100 },
                 [](const std::shared_ptr<Window>& w, View&, Tracker& t) {
                     // The first "moved" comes from the area being made again, the second from the
                     // motion to (70, 70). An "entered" here would mean the new area had forgotten
                     // the pointer.
                     t.setFrameSize({ 101, 100 });
                     ::testing::support::drainMain();
                     uit::moveMouse(w, { 70, 70 });
                 },
                 { "moved", "moved" } },
             { "hidden", { 50, 50, 100, 100 }, [](const std::shared_ptr<Window>&, View&, Tracker& t) { t.setHidden(true); }, { "exited" } },
             { "removed", { 50, 50, 100, 100 }, [](const std::shared_ptr<Window>&, View&, Tracker& t) { t.removeFromSuperview(); },
                 { "exited" } },
             { "laid out away from it", { 50, 50, 100, 100 },
                 [](const std::shared_ptr<Window>&, View&, Tracker& t) { t.setFrameOrigin({ 120, 120 }); }, { "exited" } },
             { "laid out under it", { 120, 120, 60, 60 },
                 [](const std::shared_ptr<Window>&, View&, Tracker& t) { t.setFrameOrigin({ 50, 50 }); }, { "entered", "moved" } },
             { "scrolled under it", { 120, 50, 60, 100 },
                 [](const std::shared_ptr<Window>&, View& scroller, Tracker&) { scroller.setBoundsOrigin({ 80, 0 }); },
                 { "entered", "moved" } },
             { "scrolled under what covers its clip", { 50, 50, 100, 100 },
                 [](const std::shared_ptr<Window>&, View& scroller, Tracker&) {
                     // The tracker still spans x 50 to 150, but its parent now ends at 55. The
                     // pointer at x = 60 is over the part that is cut off, which must count as
                     // outside.
                     scroller.setFrame({ 0, 0, 55, 200 });
                 },
                 { "exited" } } }) {
        SCOPED_TRACE(c.name);
        auto window = Window::create({ 0, 0, 200, 200 });
        auto scroller = std::make_shared<View>(Rect { 0, 0, 200, 200 });
        window->contentView()->addSubview(scroller);
        auto tracker = std::make_shared<Tracker>(c.frame, 0x83);
        scroller->addSubview(tracker);
        window->makeKeyAndOrderFront();
        uit::moveMouse(window, { 60, 60 });
        ::testing::support::drainMain();
        // Cleared only after the queue is drained, so that nothing the first motion set off can
        // land in the log of the change.
        tracker->log.clear();
        // What the window does about the change may wait on the main queue, so that is drained
        // once more before the log is read.
        c.change(window, *scroller, *tracker);
        ::testing::support::drainMain();
        EXPECT_EQ(tracker->log, c.expected);
        window->close();
    }
}

// A link in the responder chain that logs its name when the action reaches it, or lets the action
// pass if it was built not to answer. It keeps a reference to the log, which must outlive the
// view.
class Handler final : public View {
public:
    explicit Handler(std::string name, std::vector<std::string>& log, bool answers) : View({ 0, 0, 10, 10 })
    {
        if (answers)
            setActionHandler("renameMenuItem:", [&log, name](const std::shared_ptr<Object>&) { log.push_back(name); });
    }
    // Lets the test make the innermost view first responder, the place where the search for a
    // handler starts.
    bool acceptsFirstResponder() const override { return true; }
};

TEST_F(UITest, ActionsGoToTheFirstResponderAlongTheChainThatAnswers)
{
    std::vector<std::string> log;
    auto window = Window::create({ 0, 0, 100, 100 });
    auto outer = std::make_shared<Handler>("outer", log, true);
    auto middle = std::make_shared<Handler>("middle", log, false);
    auto inner = std::make_shared<Handler>("inner", log, false);
    window->contentView()->addSubview(outer);
    outer->addSubview(middle);
    middle->addSubview(inner);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(window->makeFirstResponder(inner));
    auto app = Application::shared();
    // With no target given, the search starts at inner and climbs. Neither inner nor middle has a
    // handler, so outer gets the action, and it is logged once.
    EXPECT_TRUE(app->sendAction("renameMenuItem:", nullptr, nullptr));
    EXPECT_EQ(log, (std::vector<std::string> { "outer" }));
    // Nobody answers: nothing is sent.
    EXPECT_FALSE(app->sendAction("deleteMenuItem:", nullptr, nullptr));
    // The window's delegate and the application follow the views.
    app->setActionHandler("deleteMenuItem:", [&](const std::shared_ptr<Object>&) { log.push_back("application"); });
    EXPECT_TRUE(app->sendAction("deleteMenuItem:", nullptr, nullptr));
    EXPECT_EQ(log.back(), "application");
    // The application outlives this test, and the handler refers to the local log, so it has to be
    // removed before the test returns.
    app->setActionHandler("deleteMenuItem:", nullptr);
    // An explicit target that does not answer gets nothing.
    EXPECT_FALSE(app->sendAction("renameMenuItem:", middle, nullptr));
}

TEST_F(UITest, LocalMonitorsSeeEventsFirstAndCanSwallowThem)
{
    auto window = Window::create({ 0, 0, 100, 100 });
    auto button = Button::withTitle("Go");
    button->setFrame({ 10, 10, 60, 24 });
    int clicks = 0;
    button->setOnAction([&](auto&) { ++clicks; });
    window->contentView()->addSubview(button);
    window->makeKeyAndOrderFront();
    int seenUps = 0;
    bool swallow = false;
    // The mask covers only the release, so the button gets each press whatever the monitor does.
    // Returning the event passes it on, returning nothing ends it there.
    auto monitor = Application::shared()->addLocalMonitorForEvents(EventMask::LeftMouseUp, [&](const Event& e) -> std::optional<Event> {
        ++seenUps;
        if (swallow)
            return std::nullopt;
        return e;
    });
    uit::click(*button);
    EXPECT_EQ(clicks, 1);
    swallow = true;
    // The button is pressed but never hears of the release, so its action does not fire, while the
    // monitor still counts the event.
    uit::click(*button);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(seenUps, 2);
    Application::shared()->removeMonitor(monitor);
    // swallow is still true, so a click that works proves the monitor is gone. It also shows that
    // the release lost before did not leave the button stuck.
    uit::click(*button);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(seenUps, 2);
}

TEST_F(UITest, ClickCountFollowsTheDoubleClickIntervalOnTheClock)
{
    auto window = Window::create({ 0, 0, 100, 100 });
    struct Counter final : View {
        using View::View;
        void mouseDown(const Event& e) override { counts.push_back(e.clickCount()); }
        std::vector<int> counts;
    };
    auto view = std::make_shared<Counter>(Rect { 0, 0, 100, 100 });
    window->contentView()->addSubview(view);
    window->makeKeyAndOrderFront();
    uit::click(*view);
    // The second click comes 0.2 seconds after the first and counts as 2. The third comes just
    // past the interval, measured from the second, and starts again at 1.
    advanceSeconds(0.2);
    uit::click(*view);
    advanceSeconds(Event::doubleClickInterval() + 0.01);
    uit::click(*view);
    EXPECT_EQ(view->counts, (std::vector<int> { 1, 2, 1 }));
}

TEST_F(UITest, ButtonKeyEquivalentsNeedTheirModifiers)
{
    auto window = Window::create({ 0, 0, 200, 100 });
    int saves = 0, returns = 0;
    auto save = Button::withTitle("Save", [&](auto&) { ++saves; });
    save->setKeyEquivalent("s");
    save->setKeyEquivalentModifierMask(ModifierFlags::Command);
    auto ok = Button::withTitle("OK", [&](auto&) { ++returns; });
    ok->setKeyEquivalent(KeyCharacters::Return);
    window->contentView()->addSubview(save);
    window->contentView()->addSubview(ok);
    window->makeKeyAndOrderFront();
    // The same letter without Command must not trigger the button. Only the second press, with the
    // modifier, raises the count.
    uit::pressKey("s");
    EXPECT_EQ(saves, 0);
    uit::pressKey("s", ModifierFlags::Command);
    EXPECT_EQ(saves, 1);
    uit::pressKey(KeyCharacters::Return);
    EXPECT_EQ(returns, 1);
    // A disabled button gives up its key equivalent too, so this Return leaves the count at 1.
    ok->setEnabled(false);
    uit::pressKey(KeyCharacters::Return);
    EXPECT_EQ(returns, 1);
}

TEST_F(UITest, DroppedFilesReachTheRegisteredViewUnderThePoint)
{
    struct DropSite final : View {
        using View::View;
        // One item that is not a .kvb file refuses the whole drag; the other files are not taken
        // on their own.
        unsigned draggingEntered(const DraggingInfo& info) override
        {
            for (auto& item : info.items()) {
                auto path = pathFromFileURL(item.stringForType(PasteboardType::FileURL).value_or(""));
                if (!path || !path->ends_with(".kvb"))
                    return DragOperation::None;
            }
            return DragOperation::Copy;
        }
        bool performDragOperation(const DraggingInfo& info) override
        {
            // The check on entering reads each item's file URL, but the paths are taken from the
            // file name list, the type the view is registered for.
            dropped = info.draggingPasteboard()->propertyListForType(PasteboardType::Filenames).value_or(std::vector<std::string> {});
            return true;
        }
        std::vector<std::string> dropped;
    };
    auto window = Window::create({ 0, 0, 200, 200 });
    auto site = std::make_shared<DropSite>(Rect { 0, 0, 200, 200 });
    site->registerForDraggedTypes({ PasteboardType::Filenames });
    window->contentView()->addSubview(site);
    // notes.txt makes the view answer None, so the drop reports failure and no path is stored, not
    // even that of a.kvb.
    EXPECT_FALSE(window->dropFiles({ "/tmp/a.kvb", "/tmp/notes.txt" }, { 50, 50 }));
    EXPECT_TRUE(site->dropped.empty());
    // The space in the name must arrive as a plain space, not in the escaped form a URL gives it.
    EXPECT_TRUE(window->dropFiles({ "/tmp/a b.kvb" }, { 50, 50 }));
    EXPECT_EQ(site->dropped, (std::vector<std::string> { "/tmp/a b.kvb" }));
}

} // namespace

// Text the system adds to a key equivalent is dropped, and only that: a Control chord that
// brings no text (select all) must not swallow the next letter typed.
TEST(KeyTextFilterTest, DropsOnlyTheTextOfTheKeyEquivalentsOwnPress)
{
    struct Case {
        const char* what;
        bool equivalent;
        int textsAfterKeyDown;
        std::vector<bool> passed;
    } cases[] = {
        { "a plain letter", false, 1, { true } },
        { "an equivalent with its text", true, 1, { false } },
        { "an equivalent without text", true, 0, {} },
    };
    // One filter serves all cases in turn, so anything a case leaves behind would show in the
    // next.
    platform::ui::KeyTextFilter filter;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        filter.keyDown(c.equivalent);
        std::vector<bool> passed;
        // Each call stands for one piece of text arriving after the key press. In the last case
        // none arrives, so the filter is still waiting to drop one when the next key goes down,
        // and that key press must end the wait.
        for (int i = 0; i < c.textsAfterKeyDown; ++i)
            passed.push_back(filter.passesText());
        EXPECT_EQ(passed, c.passed);
        // The next letter, shifted or not, comes through.
        filter.keyDown(false);
        EXPECT_TRUE(filter.passesText());
    }
}
