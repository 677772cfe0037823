#include "touchpad_gestures.h"

#include <platform/base/log_sink.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <map>
#include <numbers>

namespace platform::window {

void PinchTranslator::translate(const PinchStep& pinch, std::uint32_t windowID, std::deque<InputEvent>& out)
{
    InputEvent event;
    event.windowID = windowID;
    event.timestampMs = pinch.timeMs;
    event.x = pinch.x;
    event.y = pinch.y;
    event.touchID = pinch.device;
    event.fingers = pinch.fingers;
    switch (pinch.phase) {
    case PinchStep::Phase::Begin:
        // A begin that comes while a pinch is under way ends that one first.
        if (m_pinching) {
            InputEvent end = event;
            end.type = InputEvent::Type::GestureEnd;
            out.push_back(end);
        }
        m_pinching = true;
        m_lastScale = pinch.scale > 0 ? pinch.scale : 1;
        event.type = InputEvent::Type::GestureBegin;
        out.push_back(event);
        return;
    case PinchStep::Phase::Update: {
        if (!m_pinching) {
            // The begin went to another client (a grab); the pinch starts here.
            InputEvent begin = event;
            begin.type = InputEvent::Type::GestureBegin;
            out.push_back(begin);
            m_pinching = true;
            m_lastScale = 1;
        }
        // The server's scale counts from the pinch's start; a step's is against the step before.
        const double scale = pinch.scale > 0 ? pinch.scale : m_lastScale;
        event.type = InputEvent::Type::GestureChange;
        event.scale = scale / m_lastScale;
        // Degrees, positive clockwise, as the step's rotation is.
        event.rotation = pinch.angleDegrees * std::numbers::pi / 180.0;
        m_lastScale = scale;
        out.push_back(event);
        return;
    }
    case PinchStep::Phase::End:
        if (!m_pinching)
            return;
        m_pinching = false;
        m_lastScale = 1;
        event.type = InputEvent::Type::GestureEnd;
        out.push_back(event);
        return;
    }
}

namespace {

struct GestureConnection {
    Display* display = nullptr;
    int opcode = 0;
    bool tried = false;
    bool announced = false;
    PinchTranslator translator;
    // The X windows selected, with the SDL window ids their events go to.
    std::map<unsigned long, std::uint32_t> windows;
};

GestureConnection& gestures()
{
    // Never destroyed: events may be asked for while the process ends.
    static auto* state = new GestureConnection();
    return *state;
}

void announceNoGestures(const char* why)
{
    auto& g = gestures();
    if (g.announced)
        return;
    g.announced = true;
    platform::base::logMessage(platform::base::LogLevel::Info,
        std::string("touchpad pinches come through SDL's gestures only: ") + why);
}

// The connection of its own, once; null (and said) where the server has no XInput 2.4.
Display* gestureDisplay(const char* name)
{
    auto& g = gestures();
    if (g.tried)
        return g.display;
    g.tried = true;
    Display* display = XOpenDisplay(name);
    if (!display) {
        announceNoGestures("no connection of their own to the display");
        return nullptr;
    }
    int event = 0, error = 0;
    int major = 2, minor = 4;
    if (!XQueryExtension(display, "XInputExtension", &g.opcode, &event, &error) || XIQueryVersion(display, &major, &minor) != Success
        || major < 2 || (major == 2 && minor < 4)) {
        XCloseDisplay(display);
        announceNoGestures("the X server has no XInput 2.4");
        return nullptr;
    }
    g.display = display;
    return display;
}

} // namespace

bool selectTouchpadGestures(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        announceNoGestures("the window is no X window");
        return false;
    }
    Display* display = gestureDisplay(DisplayString(info.info.x11.display));
    if (!display)
        return false;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_GesturePinchBegin);
    XISetMask(bits, XI_GesturePinchUpdate);
    XISetMask(bits, XI_GesturePinchEnd);
    XIEventMask mask { XIAllMasterDevices, static_cast<int>(sizeof bits), bits };
    // This connection's selection only: SDL's own on the same window is another client's.
    XISelectEvents(display, info.info.x11.window, &mask, 1);
    XFlush(display);
    gestures().windows[info.info.x11.window] = SDL_GetWindowID(window);
    return true;
}

void takeTouchpadGestures(std::deque<InputEvent>& out)
{
    auto& g = gestures();
    if (!g.display)
        return;
    while (XPending(g.display) > 0) {
        XEvent event;
        XNextEvent(g.display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != g.opcode || !XGetEventData(g.display, cookie))
            continue;
        if (cookie->evtype >= XI_GesturePinchBegin && cookie->evtype <= XI_GesturePinchEnd) {
            const auto* pinch = static_cast<const XIGesturePinchEvent*>(cookie->data);
            auto found = g.windows.find(pinch->event);
            if (found != g.windows.end()) {
                PinchStep step;
                step.phase = cookie->evtype == XI_GesturePinchBegin ? PinchStep::Phase::Begin
                    : cookie->evtype == XI_GesturePinchEnd          ? PinchStep::Phase::End
                                                                    : PinchStep::Phase::Update;
                step.scale = pinch->scale;
                step.angleDegrees = pinch->delta_angle;
                step.x = pinch->event_x;
                step.y = pinch->event_y;
                step.fingers = pinch->detail;
                step.device = pinch->sourceid;
                step.timeMs = static_cast<std::uint32_t>(pinch->time);
                g.translator.translate(step, found->second, out);
            }
        }
        XFreeEventData(g.display, cookie);
    }
}

int touchpadGestureConnection()
{
    auto& g = gestures();
    return g.display ? ConnectionNumber(g.display) : -1;
}

bool touchpadGesturesQueued()
{
    auto& g = gestures();
    // Flushes what this connection asked and reads what has come, without waiting.
    return g.display && XPending(g.display) > 0;
}

} // namespace platform::window
