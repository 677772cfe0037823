#pragma once

#include <platform/ui/cursor.h>
#include <platform/ui/geometry.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class Window;
class WindowPeer;

struct ScreenInfo {
    Rect frame;
    Rect visibleFrame;
    double scale = 1;
};

// What windows need from the window system. The headless backend keeps everything in memory;
// the SDL backend shows real windows and feeds their events to the main queue.
class Backend {
public:
    virtual ~Backend() = default;
    virtual std::string name() const = 0;
    virtual std::vector<ScreenInfo> screens() const = 0;
    virtual std::unique_ptr<WindowPeer> createPeer(Window& window) = 0;
    virtual void setCursor(Cursor::Kind kind) = 0;
    virtual std::optional<std::string> clipboardText() const = 0;
    virtual bool setClipboardText(const std::string& text) = 0;
    virtual bool hasSystemClipboard() const = 0;
    virtual Point mouseLocation() const = 0; // screen coordinates
    virtual void setMouseLocation(Point location) = 0;
    virtual std::uint64_t modifierFlags() const = 0;
    virtual void setModifierFlags(std::uint64_t flags) = 0;
    // A window has something to show; the SDL backend redraws on its next frame.
    virtual void scheduleDisplay() = 0;
    virtual void beep() = 0;
    // Answers the window manager's pings to the windows and leaves every other event for the
    // main loop, so that a window shown while the main thread works outside the loop does not
    // look hung. Main thread.
    virtual void answerWindowManagerPings() {}
};

// The backend in use: chosen on first use from KEVRA_UI_BACKEND ("headless" or "sdl"), else
// SDL when a display is reachable, else headless.
Backend& backend();
// Replaces the backend with a fresh headless one (tests, tools). The screen defaults to
// 1440 × 900 points at scale 2.
void useHeadlessBackend(ScreenInfo screen = { { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 }, 2.0 });
// Replaces the backend with the SDL one, whose menus open on screen; false when no display
// can be reached (the backend stays as it was).
bool useSDLBackend();
bool isHeadless();

} // namespace platform::ui
