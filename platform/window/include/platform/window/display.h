#pragma once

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
// subsystem starts. The first call starts it; every later call answers the same.
bool displayAvailable();
std::vector<DisplayInfo> displays();
// SDL's last error text, for log lines.
std::string lastError();

} // namespace platform::window
