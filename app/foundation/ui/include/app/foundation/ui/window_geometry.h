#pragma once

#include <platform/ui/geometry.h>
#include <platform/ui/screen.h>
#include <platform/ui/window.h>

#include <memory>
#include <vector>

// Resizability, full screen, sizing and centring of windows, and finding screens. Each
// operation that reads screens has a form over an explicit list (the platform's list by
// default), in the platform's order. Main thread only.

using QVScreenList = std::vector<std::shared_ptr<platform::ui::Screen>>;

bool qv_isFullScreen(const platform::ui::Window& window);
// Leaves full screen only when the window is in it.
void qv_exitFullScreen(platform::ui::Window& window);

// On: the resizable style and the given behaviours; off: neither the resizable style nor the
// full-screen primary and auxiliary behaviours, whatever was given.
void qv_setResizableWithFullscreenBehavior(platform::ui::Window& window, bool resizable, unsigned behavior);
void qv_setResizable(platform::ui::Window& window, bool resizable);

// The frame's height above the content layout rectangle.
double qv_titlebarHeight(const platform::ui::Window& window);

// The screen holding the window frame's centre, else the main screen; none without screens.
std::shared_ptr<platform::ui::Screen> qv_screenOfWindow(const platform::ui::Window& window, const QVScreenList& screens);

// Sizes the window for a content size, title bar added and cut to its screen's visible
// height, centred on that screen; without `force` only a larger size is taken.
void qv_setSizeForce(platform::ui::Window& window, platform::ui::Size size, bool force);
void qv_setSizeForce(platform::ui::Window& window, platform::ui::Size size, bool force, const QVScreenList& screens);

// 1100 wide; 550 high or the main screen's visible height when smaller (0 without a screen).
platform::ui::Size qv_minimumDashboardSize();
platform::ui::Size qv_minimumDashboardSize(const QVScreenList& screens);
void qv_setDashboardMinimumSize(platform::ui::Window& window);
void qv_resizeToFitDashboard(platform::ui::Window& window);
void qv_resizeToFitDashboard(platform::ui::Window& window, const QVScreenList& screens);

// Screens, first match in list order.
class QVScreens final {
public:
    static bool hasMultipleScreens(const QVScreenList& screens = platform::ui::Screen::screens());
    static std::shared_ptr<platform::ui::Screen> screenContainingRect(const platform::ui::Rect& rect,
        const QVScreenList& screens = platform::ui::Screen::screens());
    static std::shared_ptr<platform::ui::Screen> screenNotContainingRect(const platform::ui::Rect& rect,
        const QVScreenList& screens = platform::ui::Screen::screens());
    // The first screen whose frame does not hold the global origin.
    static std::shared_ptr<platform::ui::Screen> anyExternalScreen(const QVScreenList& screens = platform::ui::Screen::screens());
    // The first screen whose frame holds the global origin, else the main screen.
    static std::shared_ptr<platform::ui::Screen> primaryScreen(const QVScreenList& screens = platform::ui::Screen::screens());
    // The frame's size cut to the visible frame, centred in it; the frame's origin is not used.
    static platform::ui::Rect translateFrameToScreen(const platform::ui::Rect& frame, const platform::ui::Screen& screen);
};
