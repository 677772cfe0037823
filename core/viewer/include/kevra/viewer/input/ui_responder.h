#pragma once

#include <kevra/engine/event.h>

#include <functional>

namespace kevra::viewer {

// The engine hands every kind of input over as one event record; each handler reads the
// fields of its own kind.
using KeyboardEvent = platform::Event;
using MouseEvent = platform::Event;
using TouchEvent = platform::Event;
using GestureEvent = platform::Event;

enum class GestureState : int32_t { Began = 0, Changed = 1, Ended = 2 };

// The base of everything that reacts to input: HandleEvent calls the one handler of the
// event's type; the handlers ignore the event unless a subclass overrides them.
class UIResponder {
public:
    virtual ~UIResponder() = default;

    // The handler's answer, or false for an event type nobody handles.
    virtual bool HandleEvent(const platform::Event& event);

    virtual bool OnKeyDown(const KeyboardEvent&) { return false; }
    virtual bool OnKeyUp(const KeyboardEvent&) { return false; }
    virtual bool OnMouseDown(const MouseEvent&) { return false; }
    virtual bool OnMouseUp(const MouseEvent&) { return false; }
    virtual bool OnMouseMove(const MouseEvent&) { return false; }
    virtual bool OnMouseDrag(const MouseEvent&) { return false; }
    virtual bool OnMouseWheel(const MouseEvent&) { return false; }
    virtual bool OnTouchBegin(const TouchEvent&) { return false; }
    virtual bool OnTouchMove(const TouchEvent&) { return false; }
    virtual bool OnTouchEnd(const TouchEvent&) { return false; }
    virtual bool OnGestureTap(const GestureEvent&) { return false; }
    virtual bool OnGestureDoubleTap(const GestureEvent&) { return false; }
    virtual bool OnGestureDrag(const GestureEvent&, GestureState) { return false; }
    virtual bool OnGesturePinch(const GestureEvent&, GestureState) { return false; }
    virtual bool OnGestureRotate(const GestureEvent&, GestureState) { return false; }
    // The frame step in milliseconds.
    virtual void Update(float) {}
};

// The kinds of user activity the host is told of.
using UserActivityType = int32_t;
inline constexpr UserActivityType kUserActivityPan = 1;
inline constexpr UserActivityType kUserActivityZoom = 2;
inline constexpr UserActivityType kUserActivityStepForward = 3;
inline constexpr UserActivityType kUserActivityStepBackward = 4;
inline constexpr UserActivityType kUserActivityUp = 5;
inline constexpr UserActivityType kUserActivityLocalVideo = 6;
inline constexpr UserActivityType kUserActivityYouTubeVideo = 7;
inline constexpr UserActivityType kUserActivityVimeoVideo = 8;
inline constexpr UserActivityType kUserActivityClick = 9;
inline constexpr UserActivityType kUserActivitySmartNavigation = 10;

// Passes user activity on to the host. ReportThrottled drops a report that repeats the kind
// of the one just before it, so a long drag or wheel zoom reaches the host once.
class UserActivityTracker final {
public:
    // An empty function removes the callback; reports still update the last kind.
    void SetCallback(const std::function<void(UserActivityType)>& callback) { m_callback = callback; }
    void Report(UserActivityType type);
    void ReportThrottled(UserActivityType type);

private:
    UserActivityType m_lastActivity = 0;
    std::function<void(UserActivityType)> m_callback;
};

} // namespace kevra::viewer
