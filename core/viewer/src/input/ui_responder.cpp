/*
 * Routes platform events to the matching virtual-style On... method and returns its verdict, and
 * separately reports kinds of user activity to a callback.
 */
#include <kevra/viewer/input/ui_responder.h>

namespace kevra::viewer {

namespace {

// Within each gesture family the code after "began" is "ended" and the next "changed".
GestureState GestureStateOf(int64_t type, int64_t family)
{
    switch (type - family) {
    case 0:
        return GestureState::Began;
    case 1:
        return GestureState::Ended;
    default:
        return GestureState::Changed;
    }
}

} // namespace

bool UIResponder::HandleEvent(const platform::Event& event)
{
    switch (event.type) {
    case platform::kKeyDown:
        return OnKeyDown(event);
    case platform::kKeyUp:
        return OnKeyUp(event);
    case platform::kMouseButtonDown:
        return OnMouseDown(event);
    case platform::kMouseButtonUp:
        return OnMouseUp(event);
    case platform::kMouseMotion:
        // Motion counts as a drag while a button is held, which the event shows by a nonzero
        // button.
        return event.button != 0 ? OnMouseDrag(event) : OnMouseMove(event);
    case platform::kMouseWheel:
        return OnMouseWheel(event);
    case platform::kTouchBegin:
        return OnTouchBegin(event);
    case platform::kTouchEnd:
        return OnTouchEnd(event);
    case platform::kTouchMove:
        return OnTouchMove(event);
    case platform::kGestureTap:
        return OnGestureTap(event);
    case platform::kGestureDoubleTap:
        return OnGestureDoubleTap(event);
    case platform::kGestureDrag:
    // The three phases of a gesture are consecutive codes, so each is listed; base + 2, for
    // instance, arrives as Changed.
    case platform::kGestureDrag + 1:
    case platform::kGestureDrag + 2:
        return OnGestureDrag(event, GestureStateOf(event.type, platform::kGestureDrag));
    case platform::kGesturePinch:
    case platform::kGesturePinch + 1:
    case platform::kGesturePinch + 2:
        return OnGesturePinch(event, GestureStateOf(event.type, platform::kGesturePinch));
    case platform::kGestureRotate:
    case platform::kGestureRotate + 1:
    case platform::kGestureRotate + 2:
        return OnGestureRotate(event, GestureStateOf(event.type, platform::kGestureRotate));
    default:
        // Unknown event types count as not handled.
        return false;
    }
}

// The type is stored before the callback runs, so a callback that calls ReportThrottled with the
// same type does not recurse.
void UserActivityTracker::Report(UserActivityType type)
{
    m_lastActivity = type;
    if (m_callback)
        m_callback(type);
}

// Suppresses repeats by type, not by time: after some other type, the sequence A, A, B, A reports
// A, B, A.
void UserActivityTracker::ReportThrottled(UserActivityType type)
{
    if (type != m_lastActivity)
        Report(type);
}

} // namespace kevra::viewer
