/*
 * Feeds in platform events and activity reports and checks what comes out. Each event row goes
 * through HandleEvent on a new recording responder, whose handlers note their names, so both the
 * chosen handler and the answer passed back can be seen. The tracker tests report activity kinds
 * in order and compare what reaches the callback; the tracker remembers the latest kind between
 * calls, so the order of reports decides what is dropped.
 */
#include <kevra/viewer/input/ui_responder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kevra::viewer;
namespace kp = kevra::platform;

namespace {

// Records which handler ran, with the gesture state where there is one; answers true so
// the dispatcher's answer shows the handler was reached.
class RecordingResponder final : public UIResponder {
public:
    std::vector<std::string> calls;

    bool OnKeyDown(const KeyboardEvent&) override { return Record("KeyDown"); }
    bool OnKeyUp(const KeyboardEvent&) override { return Record("KeyUp"); }
    bool OnMouseDown(const MouseEvent&) override { return Record("MouseDown"); }
    bool OnMouseUp(const MouseEvent&) override { return Record("MouseUp"); }
    bool OnMouseMove(const MouseEvent&) override { return Record("MouseMove"); }
    bool OnMouseDrag(const MouseEvent&) override { return Record("MouseDrag"); }
    bool OnMouseWheel(const MouseEvent&) override { return Record("MouseWheel"); }
    bool OnTouchBegin(const TouchEvent&) override { return Record("TouchBegin"); }
    bool OnTouchMove(const TouchEvent&) override { return Record("TouchMove"); }
    bool OnTouchEnd(const TouchEvent&) override { return Record("TouchEnd"); }
    bool OnGestureTap(const GestureEvent&) override { return Record("Tap"); }
    bool OnGestureDoubleTap(const GestureEvent&) override { return Record("DoubleTap"); }
    bool OnGestureDrag(const GestureEvent&, GestureState s) override { return Record("Drag", s); }
    bool OnGesturePinch(const GestureEvent&, GestureState s) override { return Record("Pinch", s); }
    bool OnGestureRotate(const GestureEvent&, GestureState s) override { return Record("Rotate", s); }

private:
    bool Record(const std::string& name) { return calls.push_back(name), true; }
    bool Record(const std::string& name, GestureState state)
    {
        // Adds the state's number to the name: "Drag2" in the table means the drag handler ran
        // with state 2.
        return Record(name + std::to_string(static_cast<int>(state)));
    }
};

TEST(UIResponder, DispatchesEachTypeCodeToItsHandler)
{
    struct Case {
        int64_t type;
        uint8_t button;
        const char* handler;
    };
    // A move event becomes a drag as soon as its button is not 0. Gesture codes do not run in the
    // order of their states: 8224, 8225 and 8226 arrive as states 0, 2 and 1, and pinch and rotate
    // do the same, so subtracting the first code does not give the state.
    const Case cases[] = {
        { 512, 0, "KeyDown" }, { 513, 0, "KeyUp" }, { 1024, 1, "MouseDown" }, { 1025, 1, "MouseUp" },
        { 1026, 0, "MouseMove" }, { 1026, 1, "MouseDrag" }, { 1026, 2, "MouseDrag" }, { 1027, 0, "MouseWheel" },
        { 4096, 0, "TouchBegin" }, { 4097, 0, "TouchEnd" }, { 4098, 0, "TouchMove" }, { 8208, 0, "Tap" },
        { 8209, 0, "DoubleTap" }, { 8224, 0, "Drag0" }, { 8225, 0, "Drag2" }, { 8226, 0, "Drag1" },
        { 8256, 0, "Pinch0" }, { 8257, 0, "Pinch2" }, { 8258, 0, "Pinch1" }, { 8320, 0, "Rotate0" },
        { 8321, 0, "Rotate2" }, { 8322, 0, "Rotate1" },
    };
    for (const Case& c : cases) {
        RecordingResponder responder;
        kp::Event event;
        event.type = c.type;
        event.button = c.button;
        EXPECT_TRUE(responder.HandleEvent(event)) << c.type;
        EXPECT_EQ(responder.calls, std::vector<std::string> { c.handler }) << c.type;
    }
}

TEST(UIResponder, UnknownCodesAndDefaultHandlersAnswerFalse)
{
    // 8227 and 8259 come right after the last drag and pinch codes; a neighbouring code must not
    // reach their handlers.
    for (int64_t type : { 0, 9999, 0x4000, 8227, 8259 }) {
        RecordingResponder recording;
        kp::Event event;
        event.type = type;
        EXPECT_FALSE(recording.HandleEvent(event)) << type;
        EXPECT_TRUE(recording.calls.empty()) << type;
    }
    // The base class can be used as it is: the event finds OnKeyDown, which answers false by
    // default.
    UIResponder plain;
    kp::Event key;
    key.type = kp::kKeyDown;
    EXPECT_FALSE(plain.HandleEvent(key));
}

TEST(UserActivityTracker, ThrottlingDropsOnlyARepeatOfTheKindJustBefore)
{
    struct Step {
        bool throttled;
        UserActivityType type;
    };
    struct Case {
        std::vector<Step> steps;
        std::vector<UserActivityType> reported;
    };
    // In the second row 9 replaces 2 as the remembered kind, so the last 2 is reported again. The
    // third shows that plain reports are never held back, the fourth that a plain report also sets
    // the kind that throttling compares with.
    const Case cases[] = {
        { { { true, 2 }, { true, 2 } }, { 2 } },
        { { { true, 2 }, { false, 9 }, { true, 2 } }, { 2, 9, 2 } },
        { { { false, 3 }, { false, 3 } }, { 3, 3 } },
        { { { false, 1 }, { true, 1 }, { true, 1 } }, { 1 } },
    };
    for (const Case& c : cases) {
        UserActivityTracker tracker;
        std::vector<UserActivityType> reported;
        tracker.SetCallback([&](UserActivityType t) { reported.push_back(t); });
        for (const Step& step : c.steps)
            step.throttled ? tracker.ReportThrottled(step.type) : tracker.Report(step.type);
        EXPECT_EQ(reported, c.reported);
    }
}

TEST(UserActivityTracker, ReportsWithoutACallbackStillCountForThrottling)
{
    UserActivityTracker tracker;
    // Nobody hears this report, but it is remembered, so the same kind is dropped once a callback
    // is there.
    tracker.ReportThrottled(2);
    std::vector<UserActivityType> reported;
    tracker.SetCallback([&](UserActivityType t) { reported.push_back(t); });
    tracker.ReportThrottled(2);
    EXPECT_TRUE(reported.empty());
    tracker.Report(5);
    tracker.SetCallback({});
    tracker.Report(6); // no callback: nothing to call, nothing breaks
    EXPECT_EQ(reported, std::vector<UserActivityType> { 5 });
}

} // namespace
