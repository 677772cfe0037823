#pragma once

#include <platform/ui/backend.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {

// The SDL backend, or null when SDL cannot reach a display.
std::unique_ptr<Backend> createSDLBackend();
// The SDL window that shows `window`, when the SDL backend shows it.
std::optional<std::uint32_t> sdlWindowIdOf(const Window& window);

// The platform's key code and characters of an SDL key (SDL_Keycode); -1 when unmapped.
struct KeyTranslation {
    int keyCode = -1;
    std::string characters; // empty for keys whose text arrives as text input
};
KeyTranslation translateSDLKey(std::int32_t sdlKeycode);

} // namespace platform::ui
