#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::window {

// A display as SDL reports it, in SDL's top-left-origin pixel coordinates of the desktop.
struct DisplayInfo {
    int index = 0;
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
    // The part not covered by panels and docks.
    int usableX = 0, usableY = 0, usableWidth = 0, usableHeight = 0;
    // Pixels per logical point; SDL gives it per window, so this is the DPI guess before one exists.
    double scale = 1.0;
};

// Whether a window system can be reached: $DISPLAY or $WAYLAND_DISPLAY is set and SDL's video
// subsystem starts. The first call starts it; every later call answers the same, until the
// connection breaks (`displayLost`).
bool displayAvailable();
std::vector<DisplayInfo> displays();
// SDL's last error text, for log lines.
std::string lastError();

// Whether the connection to the display has broken (the session ended, the X server went
// away): while a handler is set (below), looked at afresh on each call until it has (a poll of
// the connection, no request), then true for good. Once it is, every call of this module that would reach the window system
// does nothing, and answers as if no display were available.
bool displayLost();

// How the broken connection was found.
enum class DisplayLoss {
    // By a look before a call used it: the handler runs on that thread, inside the call that
    // looked, and may go on (post a quit, say); the windows stay as they are but show nothing.
    BeforeUse,
    // Inside a call of the window system, which cannot be returned to: the handler runs on that
    // thread, inside the call, and should not return: it may run the main queue from there
    // (every window call now does nothing) and end the process itself; once it returns the
    // process ends at once with status 1.
    DuringCall,
};
// What the program does when the connection breaks; called once, or once more when a call
// finds it after a look did. The line "the connection to the display was lost" is logged first.
// Without a handler only a call finds the loss, and the process ends at once with status 1.
// A later call replaces the handler.
void setDisplayLostHandler(std::function<void(DisplayLoss)> handler);

} // namespace platform::window
