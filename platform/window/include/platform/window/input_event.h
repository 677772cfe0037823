#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::window {

// One input or window event, as SDL delivered it, reduced to what the view layers use.
// Positions are in window points (SDL's logical coordinates, origin top-left).
struct InputEvent {
    enum class Type {
        None,
        MouseDown,
        MouseUp,
        MouseMotion,
        MouseWheel,
        KeyDown,
        KeyUp,
        TextInput,
        WindowResized,
        WindowMoved,
        WindowFocusGained,
        WindowFocusLost,
        WindowCloseRequested,
        WindowExposed,
        WindowEnter,
        WindowLeave,
        DropBegin,
        DropFile,
        DropComplete,
        // Fingers on a touch screen or touchpad; `fingers` counts those down after the event.
        TouchDown,
        TouchUp,
        TouchMotion,
        // Two or more fingers moving together: a begin before the first step, a step for
        // each of SDL's multi-finger gestures (`scale`, `rotation`), an end once fewer than
        // two fingers are left. Positioned at the fingers' centre.
        GestureBegin,
        GestureChange,
        GestureEnd,
        Quit,
    };

    Type type = Type::None;
    std::uint32_t windowID = 0;
    std::uint32_t timestampMs = 0;
    double x = 0, y = 0;         // mouse position (also of a window entry), or the new size / position of a window event
    double wheelX = 0, wheelY = 0;
    int button = 0;              // 1 left, 2 middle, 3 right
    int clicks = 0;
    std::int32_t keycode = 0;    // SDL_Keycode
    std::int32_t scancode = 0;   // SDL_Scancode
    std::uint16_t keyModifiers = 0; // SDL_Keymod bits
    bool repeat = false;
    std::string text;            // text input, or the dropped file's path
    std::int64_t touchID = 0;    // touch and gesture events: the device
    std::int64_t fingerID = 0;   // touch events
    int fingers = 0;
    double scale = 1;            // gesture steps: the spread of the fingers against the last step's
    double rotation = 0;         // gesture steps: radians since the last step, clockwise on screen
};

// Takes every pending event off SDL's queue, in order. Returns how many were handled.
// Touches that SDL also reports as a mouse move no pointer while two fingers or more are down,
// and their release clicks nothing once a gesture was made, so that a pinch neither pans nor
// ends in a click.
template <typename Handler>
int pollEvents(Handler&& handler);

bool pollEvent(InputEvent& event);

// Sleeps until the window system has something for pollEvent, `wakeEventWait` is called, or the
// deadline passes (none: no limit): in one poll() over the X connections (SDL's and the pinches'
// own) and a wake-up descriptor; off X, in SDL_WaitEventTimeout, which a registered event of
// ours wakes. Without a display only the wake-up or the deadline ends it. Main thread.
void waitForEvents(std::optional<std::chrono::steady_clock::time_point> deadline);
// Ends the wait under way, or else the next one, at once. Any thread.
void wakeEventWait();

template <typename Handler>
int pollEvents(Handler&& handler)
{
    int count = 0;
    InputEvent event;
    while (pollEvent(event)) {
        handler(event);
        ++count;
    }
    return count;
}

// The SDL modifier bits, named here so that callers need no SDL header.
namespace keymod {
inline constexpr std::uint16_t LeftShift = 0x0001, RightShift = 0x0002, LeftCtrl = 0x0040, RightCtrl = 0x0080,
                               LeftAlt = 0x0100, RightAlt = 0x0200, LeftGui = 0x0400, RightGui = 0x0800,
                               Num = 0x1000, Caps = 0x2000;
inline constexpr std::uint16_t Shift = LeftShift | RightShift, Ctrl = LeftCtrl | RightCtrl, Alt = LeftAlt | RightAlt,
                               Gui = LeftGui | RightGui;
} // namespace keymod

// The current keyboard modifier state (SDL_Keymod bits).
std::uint16_t currentKeyModifiers();
void startTextInput();
void stopTextInput();

} // namespace platform::window
