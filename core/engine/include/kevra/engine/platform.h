#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace kevra {
class HostInterface;
}

namespace kevra::platform {

struct SystemInfo {
    int32_t video_memory_mb = 0; // 0: unknown; the renderer estimates it from the screen
    int32_t screen_width = 0;    // pixels
    int32_t screen_height = 0;
};

// The main screen: size in points, points per inch, pixels per point. All 0 without a screen.
struct DisplayMetrics {
    int32_t width = 0;
    int32_t height = 0;
    int32_t dpi = 0;
    float scale = 0;
};

// Starts the platform layer: a new host, registered as the HostInterface service, and the
// screen metrics kept as system information.
void Init();
void Reset();
// Lets go of the platform's host; holders keep theirs.
void Shutdown();

std::shared_ptr<HostInterface> GetHost();
SystemInfo GetSystemInfo();
// Takes the video memory size from the current OpenGL context where its driver tells it;
// otherwise it stays unknown.
void ReadVideoMemory();
DisplayMetrics GetDisplayMetrics();
// Where display metrics come from: the window layer installs its screen's; none means no screen.
void SetDisplayMetricsSource(std::function<DisplayMetrics()> source);
// The main screen as the desktop's window layer sees it, for SetDisplayMetricsSource; all 0
// without a display.
DisplayMetrics DesktopDisplayMetrics();

} // namespace kevra::platform
