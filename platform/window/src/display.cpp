#include <platform/window/display.h>

#include <SDL.h>

#include <cstdlib>
#include <mutex>

namespace platform::window {

bool displayAvailable()
{
    static bool available = [] {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((!x11 || !*x11) && (!wayland || !*wayland))
            return false;
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }();
    return available;
}

std::vector<DisplayInfo> displays()
{
    std::vector<DisplayInfo> result;
    if (!displayAvailable())
        return result;
    int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        DisplayInfo info;
        info.index = i;
        if (const char* name = SDL_GetDisplayName(i))
            info.name = name;
        SDL_Rect bounds {};
        if (SDL_GetDisplayBounds(i, &bounds) == 0) {
            info.x = bounds.x;
            info.y = bounds.y;
            info.width = bounds.w;
            info.height = bounds.h;
        }
        SDL_Rect usable = bounds;
        SDL_GetDisplayUsableBounds(i, &usable);
        info.usableX = usable.x;
        info.usableY = usable.y;
        info.usableWidth = usable.w;
        info.usableHeight = usable.h;
        float ddpi = 0;
        if (SDL_GetDisplayDPI(i, &ddpi, nullptr, nullptr) == 0 && ddpi > 144.0f)
            info.scale = 2.0;
        result.push_back(info);
    }
    return result;
}

std::string lastError()
{
    const char* error = SDL_GetError();
    return error ? error : "";
}

} // namespace platform::window
