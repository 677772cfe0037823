#pragma once

#include <string>
#include <vector>

namespace platform::browser {

// A key as the page receives it (the DevTools protocol's fields).
struct KeyInput {
    std::string type; // "keyDown", "rawKeyDown", "keyUp", "char"
    int modifiers = 0; // Alt 1, Ctrl 2, Meta 4, Shift 8
    std::string key;
    std::string code;
    std::string text;
    std::string unmodifiedText;
    int windowsVirtualKeyCode = 0;
    int nativeVirtualKeyCode = 0;
    bool isSystemKey = false;
    bool isKeypad = false;
    std::vector<std::string> commands;
    bool operator==(const KeyInput&) const = default;
};

// A mouse event as the page receives it.
struct MouseInput {
    std::string type; // "mousePressed", "mouseReleased", "mouseMoved", "mouseWheel"
    int x = 0;
    int y = 0;
    int modifiers = 0;
    std::string button = "none";
    int buttons = 0;
    int clickCount = 0;
    double deltaX = 0;
    double deltaY = 0;
    bool operator==(const MouseInput&) const = default;
};

} // namespace platform::browser
