#include <kevra/engine/platform.h>

#include <platform/window/display.h>

namespace kevra::platform {

DisplayMetrics DesktopDisplayMetrics()
{
    std::vector<::platform::window::DisplayInfo> screens = ::platform::window::displays();
    if (screens.empty())
        return {};
    const ::platform::window::DisplayInfo& main = screens.front();
    // The window layer measures the desktop in points and knows no physical size, so no dots per inch.
    return { main.width, main.height, 0, static_cast<float>(main.scale) };
}

} // namespace kevra::platform
