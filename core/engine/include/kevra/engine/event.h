#pragma once

#include <cstdint>

namespace kevra::platform {

class RenderWindow;

// Event type numbers; they are fixed, and the engine forwards or acts on them by number.
enum EventType : int64_t {
    kApplicationEvent = 0x100,
    kKeyDown = 0x200,
    kKeyUp = 0x201,
    kMouseButtonDown = 0x400,
    kMouseButtonUp = 0x401,
    kMouseMotion = 0x402,
    kMouseWheel = 0x403,
    kTouchBegin = 0x1000,
    kTouchEnd = 0x1001,
    kTouchMove = 0x1002,
    kGestureTap = 0x2010,
    kGestureDoubleTap = 0x2011,
    kGestureDrag = 0x2020,
    kGesturePinch = 0x2040,
    kGestureRotate = 0x2080,
    kWindowCreated = 0x4000,
    kWindowDestroyed = 0x4001,
    kWindowResized = 0x4003,
    kWindowFocusGained = 0x4006,
    kWindowFocusLost = 0x4007,
    kQuit = 0x8000,
};

// Key codes are SDL 2 key codes; these are the ones the viewer reads.
enum KeyCode : int64_t {
    kKeyUnknown = 0,
    kKeyBackspace = 8,
    kKeyEscape = 27,
    kKeyPageUp = 0x4000004B,
    kKeyPageDown = 0x4000004E,
    kKeyArrowRight = 0x4000004F,
    kKeyArrowLeft = 0x40000050,
    kKeyArrowDown = 0x40000051,
    kKeyArrowUp = 0x40000052,
};

// SDL 2 modifier values; left and right are always set together.
enum KeyModifier : int64_t {
    kModShift = 0x0003,
    kModControl = 0x00C0,
    kModAlt = 0x0300,
    kModCommand = 0x0C00,
    kModNumericPad = 0x1000,
    kModCapsLock = 0x2000,
};

enum MouseButton : uint8_t { kMouseButtonPrimary = 1, kMouseButtonSecondary = 2 };

// One input or window event, copied by value. A producer fills a zeroed record; a consumer
// reads only the fields of the event's kind.
struct Event {
    int64_t type = 0;
    RenderWindow* window = nullptr; // window events only; not owned
    int64_t key = 0;
    int64_t modifiers = 0;
    int32_t x = 0; // view points, origin at the top left
    int32_t y = 0;
    int32_t xrel = 0;
    int32_t yrel = 0;
    int32_t wheel_x = 0;
    int32_t wheel_y = 0;
    uint8_t button = 0;
    uint8_t clicks = 0;
    int32_t width = 0;
    int32_t height = 0;
    float gesture_x = 0;
    float gesture_y = 0;
    float rotation = 0; // radians
    float scale = 0;    // 1 means unchanged
};

// The one process-wide event queue: the platform's views fill it, the engine drains it
// once per frame, in push order.
void PushEvent(const Event& event);
bool PollEvent(Event& event);
// Drops queued events about a window that is going away, so nobody is told of it later.
void RemoveEventsForWindow(const RenderWindow* window);

// The last mouse position (view points) and the set of pressed buttons (bit 1 primary, bit 2 secondary).
int32_t GetMouseState(int& x, int& y);
void SetMouseState(int x, int y, int32_t buttons);
// Keys are not tracked.
int32_t GetKeyState(int key);
int32_t GetModifierState();

// Key and modifier numbers of the window layer (SDL 2) to the viewer core's: key codes are
// the same numbers; each side's modifier bit stands for both sides.
int64_t ConvertKeyCode(int64_t sdlKey);
int64_t ConvertKeyModifiers(uint32_t sdlModifiers);

inline constexpr const char* kPlatformOSX = "OSX";
inline constexpr const char* kPlatformLinux = "Linux";
inline constexpr const char* kPlatformWindows = "Windows";
inline constexpr const char* kPlatformIOS = "iOS";
inline constexpr const char* kPlatformAndroid = "Android";
inline constexpr const char* kEmscripten = "Emscripten";
inline constexpr const char* kPlatformUnknown = "Unknown";

const char* GetPlatformName();
bool IsPlatformMobile(const char* name);

} // namespace kevra::platform
