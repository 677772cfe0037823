/*
 * Builds input events as plain values and reads the live pointer and modifier state from the
 * backend. Each factory fills the fields that suit its kind and leaves the rest at their defaults;
 * enter, exit and scroll events start from mouseEvent(). The methods that alter an event work on a
 * copy, so the event being handled stays as it was. Tracking areas are set up here too.
 */
#include <platform/ui/backend.h>
#include <platform/ui/event.h>
#include <platform/ui/tracking_area.h>

namespace platform::ui {

Event Event::mouseEvent(EventType type, Point location, std::uint64_t modifiers, double timestamp, const std::shared_ptr<Window>& window,
    int clickCount)
{
    Event e;
    e.m_type = type;
    e.m_location = location;
    e.m_modifiers = modifiers;
    e.m_timestamp = timestamp;
    e.m_window = window;
    e.m_clickCount = clickCount;
    return e;
}

Event Event::keyEvent(EventType type, std::uint64_t modifiers, double timestamp, const std::shared_ptr<Window>& window, std::string characters,
    std::string charactersIgnoringModifiers, bool isARepeat, int keyCode)
{
    Event e;
    e.m_type = type;
    e.m_modifiers = modifiers;
    e.m_timestamp = timestamp;
    e.m_window = window;
    e.m_characters = std::move(characters);
    e.m_charactersIgnoringModifiers = std::move(charactersIgnoringModifiers);
    e.m_repeat = isARepeat;
    e.m_keyCode = keyCode;
    return e;
}

Event Event::enterExitEvent(EventType type, Point location, double timestamp, const std::shared_ptr<Window>& window,
    const std::shared_ptr<TrackingArea>& trackingArea)
{
    // The modifiers are read from the backend now rather than passed in, so they belong to the
    // moment of the call, not to the timestamp. The click count is 0 because no button is
    // involved.
    Event e = mouseEvent(type, location, currentModifierFlags(), timestamp, window, 0);
    e.m_trackingArea = trackingArea;
    return e;
}

Event Event::scrollEvent(Point location, std::uint64_t modifiers, double timestamp, const std::shared_ptr<Window>& window, double dx, double dy,
    bool precise, EventPhase phase, EventPhase momentumPhase)
{
    Event e = mouseEvent(EventType::ScrollWheel, location, modifiers, timestamp, window, 0);
    e.m_deltaX = dx;
    e.m_deltaY = dy;
    e.m_precise = precise;
    e.m_phase = phase;
    e.m_momentumPhase = momentumPhase;
    return e;
}

int Event::buttonNumber() const
{
    switch (m_type) {
    case EventType::RightMouseDown:
    case EventType::RightMouseUp:
    case EventType::RightMouseDragged: return 1;
    case EventType::OtherMouseDown:
    case EventType::OtherMouseUp:
    case EventType::OtherMouseDragged: return 2;
    // The left button and events that are not from a button both give 0, so check the type before
    // trusting a 0. All other buttons share 2.
    default: return 0;
    }
}

Event Event::withLocation(Point location) const
{
    Event e = *this;
    e.m_location = location;
    return e;
}

Event Event::withWindow(const std::shared_ptr<Window>& window) const
{
    Event e = *this;
    // The location is not converted; if the new window has other coordinates, withLocation() is
    // needed as well.
    e.m_window = window;
    return e;
}

Event Event::withType(EventType type) const
{
    Event e = *this;
    // buttonNumber() is worked out from the type, so turning LeftMouseDown into RightMouseDown
    // also changes it from 0 to 1. The click count and modifiers are kept.
    e.m_type = type;
    return e;
}

Event Event::withClickCount(int clickCount) const
{
    Event e = *this;
    e.m_clickCount = clickCount;
    return e;
}

bool Event::isMouseDown() const
{
    return m_type == EventType::LeftMouseDown || m_type == EventType::RightMouseDown || m_type == EventType::OtherMouseDown;
}

bool Event::isMouseUp() const
{
    return m_type == EventType::LeftMouseUp || m_type == EventType::RightMouseUp || m_type == EventType::OtherMouseUp;
}

bool Event::isMouseDragged() const
{
    return m_type == EventType::LeftMouseDragged || m_type == EventType::RightMouseDragged || m_type == EventType::OtherMouseDragged;
}

Point Event::mouseLocation() { return backend().mouseLocation(); }
// Gives the state at the time of the call, which can differ from the modifiers stored in an event
// that is handled late.
std::uint64_t Event::currentModifierFlags() { return backend().modifierFlags(); }

std::shared_ptr<TrackingArea> TrackingArea::create(Rect rect, unsigned options, const std::shared_ptr<Responder>& owner, std::any userInfo)
{
    return std::make_shared<TrackingArea>(rect, options, owner, std::move(userInfo));
}

// AssumeInside sets the starting value of m_inside, so an area can begin as if the pointer were
// already in it.
TrackingArea::TrackingArea(Rect rect, unsigned options, const std::shared_ptr<Responder>& owner, std::any userInfo)
    : m_rect(rect)
    , m_options(options)
    , m_owner(owner)
    , m_userInfo(std::move(userInfo))
    , m_inside((options & TrackingAreaOptions::AssumeInside) != 0)
{
}

} // namespace platform::ui
