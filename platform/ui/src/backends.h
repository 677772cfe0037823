#pragma once

#include <platform/ui/backend.h>

#include <memory>

namespace platform::ui {

// The SDL backend, or null when SDL cannot reach a display.
std::unique_ptr<Backend> createSDLBackend();

// The platform's key code and characters of an SDL key (SDL_Keycode); -1 when unmapped.
struct KeyTranslation {
    int keyCode = -1;
    std::string characters; // empty for keys whose text arrives as text input
};
KeyTranslation translateSDLKey(std::int32_t sdlKeycode);

} // namespace platform::ui
