/*
 * Sets the mouse pointer's system shape and visibility through SDL, doing nothing while no display
 * is available.
 */
#include <platform/window/display.h>
#include <platform/window/system_cursor.h>

#include <SDL.h>

#include <array>

namespace platform::window {

void setSystemCursor(SystemCursor cursor)
{
    if (!displayAvailable())
        return;
    static std::array<SDL_Cursor*, 11> cursors {};
    auto index = static_cast<std::size_t>(cursor);
    if (!cursors[index]) {
        // Indexed by SystemCursor's numeric value, so the order must match that enum: value 1
        // gives the I-beam.
        static constexpr SDL_SystemCursor kinds[] = { SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_IBEAM, SDL_SYSTEM_CURSOR_WAIT,
            SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZEWE,
            SDL_SYSTEM_CURSOR_SIZENS, SDL_SYSTEM_CURSOR_SIZEALL, SDL_SYSTEM_CURSOR_NO, SDL_SYSTEM_CURSOR_HAND };
        cursors[index] = SDL_CreateSystemCursor(kinds[index]);
    }
    // A shape SDL failed to create stays null: the pointer keeps its look, and the next request
    // tries again.
    if (cursors[index])
        SDL_SetCursor(cursors[index]);
}

void showCursor(bool shown)
{
    if (displayAvailable())
        SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

} // namespace platform::window
