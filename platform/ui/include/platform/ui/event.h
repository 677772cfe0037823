/*
 * Carries one input event from whatever creates it to the code that handles it, along with the
 * constants that code compares against. An Event is built by one of the static factories, one each
 * for mouse, key, enter/exit and scroll input, and is then read through const accessors. It has no
 * setters: the with… methods return a changed event and leave the one they are called on as it
 * was. All kinds share one set of fields, so type() tells a reader which of them carry meaning.
 */
#pragma once

#include <platform/ui/geometry.h>

#include <cstdint>
#include <memory>
#include <string>

namespace platform::ui {

// Declarations are enough here, because the header only holds and passes smart pointers to these
// types; code that uses what window() or trackingArea() returns needs the full definitions.
class Window;
class TrackingArea;

// The platform's event type values.
enum class EventType {
    // The numbers are also bit positions in EventMask, so they must stay distinct and below 64.
    // They have gaps, so don't loop over them or use them as dense array indexes.
    LeftMouseDown = 1,
    LeftMouseUp = 2,
    RightMouseDown = 3,
    RightMouseUp = 4,
    MouseMoved = 5,
    LeftMouseDragged = 6,
    RightMouseDragged = 7,
    MouseEntered = 8,
    MouseExited = 9,
    KeyDown = 10,
    KeyUp = 11,
    FlagsChanged = 12,
    AppKitDefined = 13,
    ApplicationDefined = 15,
    CursorUpdate = 17,
    ScrollWheel = 22,
    OtherMouseDown = 25,
    OtherMouseUp = 26,
    OtherMouseDragged = 27,
};

// Modifier flag bits, as the platform numbers them. On Linux the Ctrl key acts as the command
// key of key equivalents; the SDL backend reports it as Command.
namespace ModifierFlags {
// The mask keeps bits 16 to 31 and drops the lower ones. CapsLock, NumericPad and Function survive
// it, so comparing masked flags with == Command fails while Caps Lock is on; test the single bit,
// or strip those flags too.
inline constexpr std::uint64_t CapsLock = 1 << 16, Shift = 1 << 17, Control = 1 << 18, Option = 1 << 19, Command = 1 << 20,
                               NumericPad = 1 << 21, Help = 1 << 22, Function = 1 << 23,
                               DeviceIndependentFlagsMask = 0xffff0000ull;
}

// Masks of event types for monitors: 1 << type.
namespace EventMask {
// KeyDown is 10, so its mask is 1 << 10 = 1024. The 1ull makes the shift 64 bits wide, matching
// the return type.
constexpr std::uint64_t of(EventType type) { return 1ull << static_cast<int>(type); }
// Not every type has a constant here. For the others call of(), as in of(EventType::MouseEntered),
// which gives 1 << 8 = 256; masks combine with |.
inline constexpr std::uint64_t LeftMouseDown = of(EventType::LeftMouseDown), LeftMouseUp = of(EventType::LeftMouseUp),
                               RightMouseDown = of(EventType::RightMouseDown), RightMouseUp = of(EventType::RightMouseUp),
                               MouseMoved = of(EventType::MouseMoved), LeftMouseDragged = of(EventType::LeftMouseDragged),
                               KeyDown = of(EventType::KeyDown), KeyUp = of(EventType::KeyUp),
                               FlagsChanged = of(EventType::FlagsChanged), ScrollWheel = of(EventType::ScrollWheel),
                               Any = ~0ull;
} // namespace EventMask

// Each value but None is a separate bit, yet an enum class has no built-in |, so combining phases
// takes casts.
enum class EventPhase { None = 0, Began = 1, Stationary = 2, Changed = 4, Ended = 8, Cancelled = 16, MayBegin = 32 };

// The platform's virtual key codes (ANSI layout), which the application code compares.
namespace KeyCode {
// Codes follow no alphabetic or numeric order (Five is 23, Six is 22), so range tests such as One
// to Nine don't work. A is 0, the same as an unset key code, so check isKey() before comparing.
inline constexpr int A = 0, S = 1, D = 2, F = 3, H = 4, G = 5, Z = 6, X = 7, C = 8, V = 9, B = 11, Q = 12, W = 13, E = 14,
                     R = 15, Y = 16, T = 17, One = 18, Two = 19, Three = 20, Four = 21, Six = 22, Five = 23, Equal = 24, Nine = 25,
                     Seven = 26, Minus = 27, Eight = 28, Zero = 29, RightBracket = 30, O = 31, U = 32, LeftBracket = 33, I = 34,
                     P = 35, Return = 36, L = 37, J = 38, Quote = 39, K = 40, Semicolon = 41, Backslash = 42, Comma = 43,
                     Slash = 44, N = 45, M = 46, Period = 47, Tab = 48, Space = 49, Grave = 50, Delete = 51, Escape = 53,
                     Command = 55, Shift = 56, CapsLock = 57, Option = 58, Control = 59, F5 = 96, F6 = 97, F7 = 98, F3 = 99,
                     F8 = 100, F9 = 101, F11 = 103, F10 = 109, F12 = 111, Home = 115, PageUp = 116, ForwardDelete = 117,
                     F4 = 118, End = 119, F2 = 120, PageDown = 121, F1 = 122, LeftArrow = 123, RightArrow = 124,
                     DownArrow = 125, UpArrow = 126, ContextMenu = 110;
}

// Characters of keys without text, as the platform delivers them (UTF-8 of its private-use
// function-key code points), plus the control characters of Return, Tab, Escape and Delete.
namespace KeyCharacters {
inline constexpr const char* Return = "\r";
inline constexpr const char* Tab = "\t";
inline constexpr const char* Escape = "\033";
// The character that goes with KeyCode::Delete; ForwardDelete is a different key with its own code
// and string.
inline constexpr const char* Backspace = "\x7f";
// The arrow strings are three bytes long and differ only in the last one, so compare the whole
// string, never just its first char.
inline constexpr const char* UpArrow = "\xEF\x9C\x80";
inline constexpr const char* DownArrow = "\xEF\x9C\x81";
inline constexpr const char* LeftArrow = "\xEF\x9C\x82";
inline constexpr const char* RightArrow = "\xEF\x9C\x83";
inline constexpr const char* ForwardDelete = "\xEF\x9C\xA8";
inline constexpr const char* Home = "\xEF\x9C\xA9";
inline constexpr const char* End = "\xEF\x9C\xAB";
inline constexpr const char* PageUp = "\xEF\x9C\xAC";
inline constexpr const char* PageDown = "\xEF\x9C\xAD";
inline constexpr const char* F10 = "\xEF\x9C\x8D";
// The menu key of PC keyboards.
inline constexpr const char* Menu = "\xEF\x9C\xB5";
} // namespace KeyCharacters

// One input event. Locations are in the window's base coordinates (origin at the bottom left
// of the content area, y up); timestamps are seconds on the dispatch clock.
class Event final {
public:
    // Gives an ApplicationDefined event with no window, zero clicks and empty strings, so isKey()
    // is false for it.
    Event() = default;
    static Event mouseEvent(EventType type, Point locationInWindow, std::uint64_t modifierFlags, double timestamp,
        const std::shared_ptr<Window>& window, int clickCount = 1);
    static Event keyEvent(EventType type, std::uint64_t modifierFlags, double timestamp, const std::shared_ptr<Window>& window,
        std::string characters, std::string charactersIgnoringModifiers, bool isARepeat, int keyCode);
    static Event enterExitEvent(EventType type, Point locationInWindow, double timestamp, const std::shared_ptr<Window>& window,
        const std::shared_ptr<TrackingArea>& trackingArea);
    static Event scrollEvent(Point locationInWindow, std::uint64_t modifierFlags, double timestamp, const std::shared_ptr<Window>& window,
        double deltaX, double deltaY, bool precise, EventPhase phase = EventPhase::None, EventPhase momentumPhase = EventPhase::None);

    EventType type() const { return m_type; }
    Point locationInWindow() const { return m_location; }
    double timestamp() const { return m_timestamp; }
    std::uint64_t modifierFlags() const { return m_modifiers; }
    int clickCount() const { return m_clickCount; }
    int buttonNumber() const;
    int keyCode() const { return m_keyCode; }
    // The reference lives only as long as the event. Copy the string when calling this on a
    // temporary, such as the result of withType().
    const std::string& characters() const { return m_characters; }
    const std::string& charactersIgnoringModifiers() const { return m_charactersIgnoringModifiers; }
    bool isARepeat() const { return m_repeat; }
    double scrollingDeltaX() const { return m_deltaX; }
    double scrollingDeltaY() const { return m_deltaY; }
    // Returns the same value as scrollingDeltaX(); hasPreciseScrollingDeltas() applies to both.
    double deltaX() const { return m_deltaX; }
    double deltaY() const { return m_deltaY; }
    bool hasPreciseScrollingDeltas() const { return m_precise; }
    EventPhase phase() const { return m_phase; }
    EventPhase momentumPhase() const { return m_momentumPhase; }
    // Null when no window was set or when it has since been destroyed, so check the result before
    // use.
    std::shared_ptr<Window> window() const { return m_window.lock(); }
    std::shared_ptr<TrackingArea> trackingArea() const { return m_trackingArea; }

    Event withLocation(Point location) const;
    Event withWindow(const std::shared_ptr<Window>& window) const;
    Event withType(EventType type) const;
    Event withClickCount(int clickCount) const;

    bool isMouseDown() const;
    bool isMouseUp() const;
    bool isMouseDragged() const;
    // FlagsChanged doesn't count as a key event here; code that follows modifier keys must test
    // for that type itself.
    bool isKey() const { return m_type == EventType::KeyDown || m_type == EventType::KeyUp; }

    // The system's settings.
    static double doubleClickInterval() { return 0.5; }
    // A fixed value, about 12 repeats a second (1 / 0.083).
    static double keyRepeatInterval() { return 0.083; }
    // The pointer on the screen (screen coordinates, y up) and the modifier keys now.
    static Point mouseLocation();
    // Can differ from an event's modifierFlags(), which keeps the value stored in that event even
    // if keys have changed before it is handled.
    static std::uint64_t currentModifierFlags();

private:
    EventType m_type = EventType::ApplicationDefined;
    Point m_location;
    double m_timestamp = 0;
    std::uint64_t m_modifiers = 0;
    int m_clickCount = 0;
    int m_keyCode = 0;
    std::string m_characters;
    std::string m_charactersIgnoringModifiers;
    bool m_repeat = false;
    double m_deltaX = 0, m_deltaY = 0;
    bool m_precise = false;
    EventPhase m_phase = EventPhase::None;
    EventPhase m_momentumPhase = EventPhase::None;
    // Weak, so a queued or stored event doesn't keep a closed window alive.
    std::weak_ptr<Window> m_window;
    // Strong, unlike the window: the tracking area lives at least as long as any event that refers
    // to it.
    std::shared_ptr<TrackingArea> m_trackingArea;
};

} // namespace platform::ui
