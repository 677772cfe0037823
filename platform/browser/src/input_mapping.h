#pragma once

#include "backend.h"

#include <platform/browser/cef_browser.h>

namespace platform::browser {

// The browser's modifier bits (Alt 1, Ctrl 2, Meta 4, Shift 8). The command key is
// Meta; editing shortcuts with command or control also carry the editing command, since
// an off-screen browser runs no shortcuts of its own.
int modifiersFor(std::uint32_t eventFlags);
KeyInput keyInputFor(const CefKeyEvent& event);
MouseInput mouseClickFor(const CefMouseEvent& event, cef_mouse_button_type_t button, bool mouseUp, int clickCount);
MouseInput mouseMoveFor(const CefMouseEvent& event, bool mouseLeave);
MouseInput mouseWheelFor(const CefMouseEvent& event, int deltaX, int deltaY);

} // namespace platform::browser
