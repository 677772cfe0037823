/*
 * Sizes windows, switches their resizing and full screen flags, and picks screens by geometry.
 * Functions that depend on the screen layout work on a list passed in, and shorter overloads
 * supply the current Screen::screens(). The first entry of a list counts as the main screen and
 * serves as the fallback when no frame matches. Fitting the dashboard computes a minimum size,
 * sets it on the window and then forces the window to that size.
 */
#include <app/foundation/ui/window_geometry.h>

#include <algorithm>

using namespace platform::ui;

namespace {

// Whole containment with closed edges: a rectangle that is its screen's frame lies on it.
bool frameContains(const Rect& frame, const Rect& rect)
{
    return rect.minX() >= frame.minX() && rect.maxX() <= frame.maxX() && rect.minY() >= frame.minY() && rect.maxY() <= frame.maxY();
}

constexpr unsigned fullScreenBehaviors = WindowCollectionBehavior::FullScreenPrimary | WindowCollectionBehavior::FullScreenAuxiliary;

std::shared_ptr<Screen> mainScreenOf(const QVScreenList& screens)
{
    return screens.empty() ? nullptr : screens.front();
}

} // namespace

bool qv_isFullScreen(const Window& window)
{
    return (window.styleMask() & WindowStyleMask::FullScreen) != 0;
}

void qv_exitFullScreen(Window& window)
{
    // The toggle works in both directions, so without this check a normal window would enter full
    // screen.
    if (qv_isFullScreen(window))
        window.toggleFullScreen();
}

// The two directions are not symmetric: enabling adds only the given behavior, while disabling
// ignores it and clears both full screen flags.
void qv_setResizableWithFullscreenBehavior(Window& window, bool resizable, unsigned behavior)
{
    if (resizable) {
        window.setStyleMask(window.styleMask() | WindowStyleMask::Resizable);
        window.setCollectionBehavior(window.collectionBehavior() | behavior);
    } else {
        window.setStyleMask(window.styleMask() & ~WindowStyleMask::Resizable);
        window.setCollectionBehavior(window.collectionBehavior() & ~fullScreenBehaviors);
    }
}

void qv_setResizable(Window& window, bool resizable)
{
    qv_setResizableWithFullscreenBehavior(window, resizable, WindowCollectionBehavior::FullScreenPrimary);
}

double qv_titlebarHeight(const Window& window)
{
    return window.frame().size.height - window.contentLayoutRect().size.height;
}

std::shared_ptr<Screen> qv_screenOfWindow(const Window& window, const QVScreenList& screens)
{
    // The centre decides, so a window straddling two screens belongs to the one holding its
    // middle. A centre on no screen gives the first in the list, or null if the list is empty.
    auto centre = window.frame().centre();
    for (auto& screen : screens)
        if (screen->frame().contains(centre))
            return screen;
    return mainScreenOf(screens);
}

void qv_setSizeForce(Window& window, Size size, bool force)
{
    qv_setSizeForce(window, size, force, Screen::screens());
}

void qv_setSizeForce(Window& window, Size size, bool force, const QVScreenList& screens)
{
    auto frame = window.frame();
    if (!force && size.height <= frame.size.height && size.width <= frame.size.width)
        return;
    frame.size.width = size.width;
    // The requested height is for the content: 550 with a title bar of 28 makes a frame of 578.
    frame.size.height = size.height + qv_titlebarHeight(window);
    auto screen = qv_screenOfWindow(window, screens);
    Rect screenFrame = screen ? screen->frame() : Rect {};
    Rect visibleFrame = screen ? screen->visibleFrame() : Rect {};
    // Only the height is limited to the visible area; the width is used as requested.
    frame.size.height = std::min(frame.size.height, visibleFrame.size.height);
    // Centred on the window's own screen, which need not sit at the global origin.
    frame.origin.x = screenFrame.origin.x + (screenFrame.size.width - frame.size.width) / 2;
    frame.origin.y = screenFrame.origin.y + (screenFrame.size.height - frame.size.height) / 2;
    window.setFrame(frame, true, true);
}

Size qv_minimumDashboardSize()
{
    return qv_minimumDashboardSize(Screen::screens());
}

Size qv_minimumDashboardSize(const QVScreenList& screens)
{
    auto main = mainScreenOf(screens);
    double visibleHeight = main ? main->visibleFrame().size.height : 0;
    // A visible height of 500 lowers the minimum to 1100 by 500, while 875 leaves it at 1100 by
    // 550.
    return { 1100, std::min(550.0, visibleHeight) };
}

void qv_setDashboardMinimumSize(Window& window)
{
    window.setMinSize(qv_minimumDashboardSize());
}

void qv_resizeToFitDashboard(Window& window)
{
    qv_resizeToFitDashboard(window, Screen::screens());
}

void qv_resizeToFitDashboard(Window& window, const QVScreenList& screens)
{
    auto size = qv_minimumDashboardSize(screens);
    window.setMinSize(size);
    // Forced, so a window larger than the minimum shrinks to it as well.
    qv_setSizeForce(window, size, true, screens);
}

bool QVScreens::hasMultipleScreens(const QVScreenList& screens)
{
    return screens.size() > 1;
}

// A rect straddling two screens lies wholly on neither, so it gives null here, while
// screenNotContainingRect returns the first screen.
std::shared_ptr<Screen> QVScreens::screenContainingRect(const Rect& rect, const QVScreenList& screens)
{
    for (auto& screen : screens)
        if (frameContains(screen->frame(), rect))
            return screen;
    return nullptr;
}

std::shared_ptr<Screen> QVScreens::screenNotContainingRect(const Rect& rect, const QVScreenList& screens)
{
    for (auto& screen : screens)
        if (!frameContains(screen->frame(), rect))
            return screen;
    return nullptr;
}

std::shared_ptr<Screen> QVScreens::anyExternalScreen(const QVScreenList& screens)
{
    // The primary screen is the one holding the global origin, so any screen without that point
    // counts as external.
    for (auto& screen : screens)
        if (!screen->frame().contains(Point { 0, 0 }))
            return screen;
    return nullptr;
}

std::shared_ptr<Screen> QVScreens::primaryScreen(const QVScreenList& screens)
{
    for (auto& screen : screens)
        if (screen->frame().contains(Point { 0, 0 }))
            return screen;
    // Reached when no listed frame holds the origin; an empty list ends at the platform's own main
    // screen.
    return mainScreenOf(screens) ? mainScreenOf(screens) : Screen::mainScreen();
}

// Centres the frame in the visible area instead of keeping its relative position, and shrinks only
// what does not fit. With a visible area of 800 by 600 at the origin, a 1000 by 300 frame becomes
// 800 by 300 at (0, 150).
Rect QVScreens::translateFrameToScreen(const Rect& frame, const Screen& screen)
{
    auto visible = screen.visibleFrame();
    double width = std::min(frame.size.width, visible.size.width);
    double height = std::min(frame.size.height, visible.size.height);
    return { visible.midX() - width / 2, visible.midY() - height / 2, width, height };
}
