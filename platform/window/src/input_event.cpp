#include <platform/window/display.h>
#include <platform/window/input_event.h>

#include "connection.h"
#include "touchpad_gestures.h"
#include "wake_channel.h"

#include <platform/base/log_sink.h>

#include <SDL.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <string>

namespace platform::window {

namespace {

// The fingers down on each touch device, in SDL's normalised coordinates, and the gesture
// they make. Main thread only, like SDL's event queue.
struct TouchDevice {
    std::map<SDL_FingerID, SDL_FPoint> fingers;
    std::uint32_t windowID = 0; // a touch screen's window; 0 for a touchpad
    bool gesturing = false;
};

struct TouchState {
    std::map<SDL_TouchID, TouchDevice> devices;
    // Set once a second finger lands during a touch-emulated press, until the next press.
    bool pressHadGesture = false;
    // Events made from one SDL event beyond the first.
    std::deque<InputEvent> pending;

    bool multiTouch() const
    {
        for (const auto& [id, device] : devices)
            if (device.fingers.size() >= 2)
                return true;
        return false;
    }
};

TouchState& touchState()
{
    static TouchState state;
    return state;
}

// A touch screen's coordinates are fractions of its window; a touchpad's name no place on
// screen, so the pointer's position stands in for them.
void setTouchPosition(InputEvent& out, std::uint32_t windowID, float x, float y)
{
    out.windowID = windowID;
    if (SDL_Window* window = windowID ? SDL_GetWindowFromID(windowID) : nullptr) {
        int width = 0, height = 0;
        SDL_GetWindowSize(window, &width, &height);
        out.x = double(x) * width;
        out.y = double(y) * height;
        return;
    }
    int mx = 0, my = 0;
    SDL_GetMouseState(&mx, &my);
    out.x = mx;
    out.y = my;
}

// The fingers' mean distance from their centre.
double spread(const TouchDevice& device)
{
    if (device.fingers.empty())
        return 0;
    double cx = 0, cy = 0;
    for (const auto& [id, point] : device.fingers)
        cx += point.x, cy += point.y;
    const double n = double(device.fingers.size());
    cx /= n;
    cy /= n;
    double sum = 0;
    for (const auto& [id, point] : device.fingers)
        sum += std::hypot(point.x - cx, point.y - cy);
    return sum / n;
}

bool translateFinger(const SDL_TouchFingerEvent& in, std::uint32_t type, InputEvent& out)
{
    TouchState& state = touchState();
    TouchDevice& device = state.devices[in.touchId];
    if (in.windowID)
        device.windowID = in.windowID;
    if (type == SDL_FINGERUP)
        device.fingers.erase(in.fingerId);
    else
        device.fingers[in.fingerId] = SDL_FPoint { in.x, in.y };
    if (device.fingers.size() >= 2)
        state.pressHadGesture = true;
    out.type = type == SDL_FINGERDOWN ? InputEvent::Type::TouchDown : type == SDL_FINGERUP ? InputEvent::Type::TouchUp : InputEvent::Type::TouchMotion;
    setTouchPosition(out, device.windowID, in.x, in.y);
    out.touchID = in.touchId;
    out.fingerID = in.fingerId;
    out.fingers = static_cast<int>(device.fingers.size());
    if (type == SDL_FINGERUP && device.gesturing && device.fingers.size() < 2) {
        device.gesturing = false;
        InputEvent end = out;
        end.type = InputEvent::Type::GestureEnd;
        state.pending.push_back(end);
    }
    if (device.fingers.empty())
        state.devices.erase(in.touchId);
    return true;
}

bool translateGesture(const SDL_MultiGestureEvent& in, InputEvent& out)
{
    TouchState& state = touchState();
    auto found = state.devices.find(in.touchId);
    TouchDevice* device = found == state.devices.end() ? nullptr : &found->second;
    out.touchID = in.touchId;
    out.fingers = in.numFingers;
    setTouchPosition(out, device ? device->windowID : 0, in.x, in.y);
    // SDL gives the change of the fingers' mean distance from their centre; the step's
    // scale is the distance now over the distance before.
    const double now = device ? spread(*device) : 0;
    const double before = now - double(in.dDist);
    out.scale = now > 0 && before > 0 ? now / before : 1.0;
    // SDL measures the angle in its downward y axis: positive turns clockwise on screen.
    out.rotation = in.dTheta;
    out.type = InputEvent::Type::GestureChange;
    if (device && !device->gesturing) {
        device->gesturing = true;
        InputEvent step = out;
        state.pending.push_back(step);
        out.type = InputEvent::Type::GestureBegin;
        out.scale = 1;
        out.rotation = 0;
    }
    return true;
}

void setMouse(InputEvent& out, std::uint32_t window, double x, double y)
{
    out.windowID = window;
    out.x = x;
    out.y = y;
}

bool translate(const SDL_Event& in, InputEvent& out)
{
    out = InputEvent {};
    out.timestampMs = in.common.timestamp;
    switch (in.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        out.type = in.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Type::MouseDown : InputEvent::Type::MouseUp;
        setMouse(out, in.button.windowID, in.button.x, in.button.y);
        out.button = in.button.button == SDL_BUTTON_LEFT ? 1 : in.button.button == SDL_BUTTON_RIGHT ? 3 : 2;
        out.clicks = in.button.clicks;
        out.keyModifiers = static_cast<std::uint16_t>(SDL_GetModState());
        if (in.button.which == SDL_TOUCH_MOUSEID) {
            if (in.type == SDL_MOUSEBUTTONDOWN)
                touchState().pressHadGesture = touchState().multiTouch();
            else if (touchState().pressHadGesture)
                out.clicks = 0;
        }
        return true;
    case SDL_MOUSEMOTION:
        if (in.motion.which == SDL_TOUCH_MOUSEID && touchState().multiTouch())
            return false;
        out.type = InputEvent::Type::MouseMotion;
        setMouse(out, in.motion.windowID, in.motion.x, in.motion.y);
        out.button = (in.motion.state & SDL_BUTTON_LMASK) ? 1 : (in.motion.state & SDL_BUTTON_RMASK) ? 3 : (in.motion.state ? 2 : 0);
        out.keyModifiers = static_cast<std::uint16_t>(SDL_GetModState());
        return true;
    case SDL_MOUSEWHEEL: {
        out.type = InputEvent::Type::MouseWheel;
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        setMouse(out, in.wheel.windowID, mx, my);
        double sign = in.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
        out.wheelX = in.wheel.preciseX * sign;
        out.wheelY = in.wheel.preciseY * sign;
        out.keyModifiers = static_cast<std::uint16_t>(SDL_GetModState());
        return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out.type = in.type == SDL_KEYDOWN ? InputEvent::Type::KeyDown : InputEvent::Type::KeyUp;
        out.windowID = in.key.windowID;
        out.keycode = in.key.keysym.sym;
        out.scancode = in.key.keysym.scancode;
        out.keyModifiers = in.key.keysym.mod;
        out.repeat = in.key.repeat != 0;
        return true;
    case SDL_TEXTINPUT:
        out.type = InputEvent::Type::TextInput;
        out.windowID = in.text.windowID;
        out.text = in.text.text;
        out.keyModifiers = static_cast<std::uint16_t>(SDL_GetModState());
        return true;
    case SDL_WINDOWEVENT:
        out.windowID = in.window.windowID;
        switch (in.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out.type = InputEvent::Type::WindowResized;
            out.x = in.window.data1;
            out.y = in.window.data2;
            return true;
        case SDL_WINDOWEVENT_MOVED:
            out.type = InputEvent::Type::WindowMoved;
            out.x = in.window.data1;
            out.y = in.window.data2;
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED: out.type = InputEvent::Type::WindowFocusGained; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: out.type = InputEvent::Type::WindowFocusLost; return true;
        case SDL_WINDOWEVENT_CLOSE: out.type = InputEvent::Type::WindowCloseRequested; return true;
        case SDL_WINDOWEVENT_EXPOSED: out.type = InputEvent::Type::WindowExposed; return true;
        case SDL_WINDOWEVENT_ENTER: {
            out.type = InputEvent::Type::WindowEnter;
            // The entry carries no place, and SDL keeps no motion whose place it had just
            // taken from the crossing: the window system is asked where the pointer is.
            int gx = 0, gy = 0, wx = 0, wy = 0;
            SDL_GetGlobalMouseState(&gx, &gy);
            if (SDL_Window* window = SDL_GetWindowFromID(in.window.windowID)) {
                SDL_GetWindowPosition(window, &wx, &wy);
                out.x = gx - wx;
                out.y = gy - wy;
            } else {
                int mx = 0, my = 0;
                SDL_GetMouseState(&mx, &my);
                out.x = mx;
                out.y = my;
            }
            return true;
        }
        case SDL_WINDOWEVENT_LEAVE: out.type = InputEvent::Type::WindowLeave; return true;
        default: return false;
        }
    case SDL_DROPBEGIN:
        out.type = InputEvent::Type::DropBegin;
        out.windowID = in.drop.windowID;
        return true;
    case SDL_DROPFILE:
        out.type = InputEvent::Type::DropFile;
        out.windowID = in.drop.windowID;
        if (in.drop.file) {
            out.text = in.drop.file;
            SDL_free(in.drop.file);
        }
        return true;
    case SDL_DROPCOMPLETE:
        out.type = InputEvent::Type::DropComplete;
        out.windowID = in.drop.windowID;
        return true;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
        return translateFinger(in.tfinger, in.type, out);
    case SDL_MULTIGESTURE:
        return translateGesture(in.mgesture, out);
    case SDL_QUIT:
        out.type = InputEvent::Type::Quit;
        return true;
    default:
        return false;
    }
}

} // namespace

bool pollEvent(InputEvent& event)
{
    if (!displayAvailable())
        return false;
    if (!touchState().pending.empty()) {
        event = touchState().pending.front();
        touchState().pending.pop_front();
        return true;
    }
    // The touchpad's pinches come over a connection of their own, between SDL's events.
    takeTouchpadGestures(touchState().pending);
    if (!touchState().pending.empty()) {
        event = touchState().pending.front();
        touchState().pending.pop_front();
        return true;
    }
    SDL_Event raw;
    while (SDL_PollEvent(&raw)) {
        if (translate(raw, event))
            return true;
    }
    return false;
}

std::uint16_t currentKeyModifiers()
{
    return displayAvailable() ? static_cast<std::uint16_t>(SDL_GetModState()) : 0;
}

void startTextInput()
{
    if (displayAvailable())
        SDL_StartTextInput();
}

void stopTextInput()
{
    if (displayAvailable())
        SDL_StopTextInput();
}

namespace {

// How long a wait that no wake-up can end may last.
constexpr std::chrono::milliseconds kUnwakeableWait { 10 };

// Off X, SDL's own wait ends at an event: this one, registered with SDL as its video starts.
std::atomic<std::uint32_t> g_wakeEventType { 0 };

// The process's channel, kept for its whole life. Without one no wake-up could end a wait: the
// waits are cut short instead, so a wake-up is late, never lost, and the log says why.
const WakeChannel& wakeChannel()
{
    static const WakeChannel channel = [] {
        auto made = openWakeChannel();
        if (!made.open())
            base::logMessage(base::LogLevel::Error,
                std::string("window: no descriptor to wake the main loop with (") + std::strerror(errno) + "); its waits end every "
                    + std::to_string(kUnwakeableWait.count()) + " ms instead");
        return made;
    }();
    return channel;
}

void takeWakeUp()
{
    takeWake(wakeChannel());
}

// Milliseconds to wait for SDL: -1 for ever, rounded up so the wait does not end before it.
int millisecondsUntil(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    if (!deadline)
        return -1;
    const auto left = *deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return 0;
    return int(std::min<long long>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 1 << 30));
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

Deadline cutShort(Deadline deadline)
{
    const auto soon = std::chrono::steady_clock::now() + kUnwakeableWait;
    return deadline && *deadline < soon ? deadline : soon;
}

} // namespace

WakeChannel openWakeChannel(int (*makeEventfd)())
{
    const int fd = makeEventfd ? makeEventfd() : ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd >= 0)
        return { fd, fd };
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0)
        return { ends[0], ends[1] };
    return {};
}

void signalWake(const WakeChannel& channel)
{
    if (!channel.open())
        return;
    // Eight bytes, as an eventfd takes them; a full pipe is signalled already.
    const std::uint64_t one = 1;
    while (::write(channel.writeEnd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool takeWake(const WakeChannel& channel)
{
    if (!channel.open())
        return false;
    bool signalled = false;
    std::uint64_t count[64];
    for (;;) {
        const ssize_t n = ::read(channel.readEnd, count, channel.readEnd == channel.writeEnd ? sizeof count[0] : sizeof count);
        if (n > 0) {
            signalled = true;
            if (channel.readEnd == channel.writeEnd)
                return true; // an eventfd empties in one read
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return signalled;
    }
}

void registerWakeEvent()
{
    if (g_wakeEventType == 0)
        if (const std::uint32_t type = SDL_RegisterEvents(1); type != std::uint32_t(-1))
            g_wakeEventType = type;
}

void waitForEvents(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    if (!wakeChannel().open())
        deadline = cutShort(deadline);
    std::array<pollfd, 3> watched {};
    nfds_t count = 0;
    watched[count++] = { wakeChannel().readEnd, POLLIN, 0 };
    if (displayAvailable()) {
        if (!touchState().pending.empty())
            return;
        // What the connections hold already (read into SDL's queue or Xlib's) no poll() sees; SDL's
        // pump also sends what it has asked the server for.
        SDL_PumpEvents();
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || touchpadGesturesQueued())
            return;
        const int display = displayConnection();
        if (display < 0) {
            registerWakeEvent();
            // A wake-up signalled before the event was there to carry it is in the channel only.
            if (takeWake(wakeChannel()))
                return;
            // Without the event only the deadline, cut short, would end SDL's wait.
            if (g_wakeEventType == 0)
                deadline = cutShort(deadline);
            SDL_WaitEventTimeout(nullptr, millisecondsUntil(deadline));
            SDL_FlushEvent(g_wakeEventType);
            takeWakeUp();
            return;
        }
        watched[count++] = { display, POLLIN, 0 };
        if (const int pinches = touchpadGestureConnection(); pinches >= 0)
            watched[count++] = { pinches, POLLIN, 0 };
    }
    timespec limit {};
    timespec* timeout = nullptr;
    if (deadline) {
        const auto left = std::max(*deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        limit.tv_sec = time_t(nanoseconds / 1000000000);
        limit.tv_nsec = long(nanoseconds % 1000000000);
        timeout = &limit;
    }
    ::ppoll(watched.data(), count, timeout, nullptr);
    if (watched[0].revents & POLLIN)
        takeWakeUp();
}

void wakeEventWait()
{
    signalWake(wakeChannel());
    if (const std::uint32_t type = g_wakeEventType; type != 0) {
        SDL_Event event {};
        event.type = type;
        SDL_PushEvent(&event);
    }
}

} // namespace platform::window
