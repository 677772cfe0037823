/*
 * Passes text to and from SDL's clipboard, but only after displayAvailable() has confirmed a live
 * display.
 */
#include <platform/window/clipboard.h>
#include <platform/window/display.h>

#include <SDL.h>

namespace platform::window {

bool setClipboardText(const std::string& text)
{
    // SDL reads up to the first NUL, so "a\0b" is set as "a".
    return displayAvailable() && SDL_SetClipboardText(text.c_str()) == 0;
}

std::optional<std::string> clipboardText()
{
    if (!displayAvailable() || !SDL_HasClipboardText())
        return std::nullopt;
    char* raw = SDL_GetClipboardText();
    if (!raw)
        return std::nullopt;
    std::string text(raw);
    // SDL allocated the buffer, so SDL_free releases it, once the copy is made.
    SDL_free(raw);
    return text;
}

} // namespace platform::window
