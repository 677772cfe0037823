/*
 * Runs a top-level window between its native peer, its root views, the application's key and main
 * windows, and the frame store. Frame changes from the program or the window system are laid out,
 * announced and autosaved. Events come in through sendEvent and go to the first responder or the
 * view under the pointer, with hover worked out along the way. Drawing requests pile up as dirty
 * views and rectangles until display() merges them into one region, repaints that part of the
 * backing image and presents it. Many methods call shared_from_this, so a shared pointer must own
 * the window.
 */
#include <platform/ui/window.h>

#include "display_pass.h"

#include <platform/ui/alert.h>
#include <platform/ui/application.h>
#include <platform/ui/backend.h>
#include <platform/ui/button.h>
#include <platform/ui/document.h>
#include <platform/ui/image.h>
#include <platform/ui/layer.h>
#include <platform/ui/menu_bar.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/screen.h>
#include <platform/ui/text_view.h>
#include <platform/ui/toolbar.h>
#include <platform/ui/view.h>
#include <platform/ui/view_controller.h>
#include <platform/ui/window_controller.h>

#include <platform/dispatch/queue.h>
#include <platform/dispatch/timer.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

namespace platform::ui {

namespace {

// The store used until another is set. Values last as long as this object, and an unknown key
// gives nullopt, which callers read as no saved frame.
class MemoryFrameStore final : public WindowFrameStore {
public:
    std::optional<std::string> frameString(const std::string& key) override
    {
        auto it = m_values.find(key);
        if (it == m_values.end())
            return std::nullopt;
        return it->second;
    }
    void setFrameString(const std::string& key, const std::string& value) override { m_values[key] = value; }

private:
    std::map<std::string, std::string> m_values;
};

// Returns a reference, so setFrameStore can replace the store for all windows at once. A null
// store is allowed: the methods that use it check for null and do nothing.
std::shared_ptr<WindowFrameStore>& frameStoreSlot()
{
    static std::shared_ptr<WindowFrameStore> store = std::make_shared<MemoryFrameStore>();
    return store;
}

// Time in seconds from the same dispatch clock that sets the animation's due times, so progress
// and scheduling agree.
double now()
{
    return platform::dispatch::toSeconds(platform::dispatch::Clock::current()->now().time_since_epoch());
}

// A frame animation's step interval.
constexpr platform::dispatch::Duration kFrameInterval = platform::dispatch::seconds(1.0 / 60);

// Visits a parent before its children, and a hidden view cuts off its whole subtree. The child
// list is copied, so a visit that adds or removes subviews does not break the loop.
void visitVisible(const std::shared_ptr<View>& view, const std::function<void(const std::shared_ptr<View>&)>& visit)
{
    if (!view || view->isHidden())
        return;
    visit(view);
    auto children = view->subviews();
    for (auto& child : children)
        visitVisible(child, visit);
}

} // namespace

// --- delegate defaults

bool WindowDelegate::windowShouldClose(Window&) { return true; }
void WindowDelegate::windowWillClose(Window&) {}
Size WindowDelegate::windowWillResizeToSize(Window&, Size size) { return size; }
void WindowDelegate::windowDidResize(Window&) {}
void WindowDelegate::windowDidMove(Window&) {}
void WindowDelegate::windowDidBecomeKey(Window&) {}
void WindowDelegate::windowDidResignKey(Window&) {}
void WindowDelegate::windowDidBecomeMain(Window&) {}
void WindowDelegate::windowDidResignMain(Window&) {}
void WindowDelegate::windowWillEnterFullScreen(Window&) {}
void WindowDelegate::windowDidEnterFullScreen(Window&) {}
void WindowDelegate::windowWillExitFullScreen(Window&) {}
void WindowDelegate::windowDidExitFullScreen(Window&) {}
void WindowDelegate::windowDidEndSheet(Window&) {}
// Null means the delegate has no editor of its own, and fieldEditor() then falls back to the
// window's shared one.
std::shared_ptr<TextView> WindowDelegate::windowWillReturnFieldEditor(Window&, const std::shared_ptr<Object>&) { return nullptr; }

// --- creation

std::shared_ptr<Window> Window::create(Rect contentRect, unsigned styleMask)
{
    // The content view is attached after make_shared and not in the constructor, because
    // shared_from_this cannot work until a shared pointer owns the window.
    auto window = std::make_shared<Window>(contentRect, styleMask);
    Application::shared()->addWindow(window);
    window->setContentView(View::create({ {}, contentRect.size }));
    return window;
}

Window::Window(Rect contentRect, unsigned styleMask)
    : m_frame(frameRectForContentRect(contentRect, styleMask))
    , m_styleMask(styleMask)
    , m_backgroundColor(Color::windowBackgroundColor())
    , m_number(Application::shared()->nextWindowNumber())
{
}

Window::~Window()
{
    // Weak pointers to this window no longer lock here, so queued blocks and timer callbacks that
    // captured one return early. What remains is to end the timers and the observer, and to clear
    // the back pointers held by views, toolbar and menu bar.
    stopFrameAnimation();
    if (m_frameRestTimer)
        m_frameRestTimer->invalidate();
    if (m_willTerminateObserver)
        platform::reactive::NotificationCenter::defaultCenter()->removeObserver(*m_willTerminateObserver);
    // The content view and its subviews may outlive the window (their controller keeps them),
    // and work still on its way to them must not reach the window through them.
    forEachView(m_contentView, [](const std::shared_ptr<View>& v) { v->setWindowInternal(nullptr); });
    // The toolbar may outlive the window: its views must not point at it any more.
    if (m_toolbar) {
        forEachView(m_toolbar->stripView(), [](const std::shared_ptr<View>& v) { v->setWindowInternal(nullptr); });
        m_toolbar->setWindowInternal(nullptr);
    }
    for (auto& root : m_overlays)
        forEachView(root, [](const std::shared_ptr<View>& v) { v->setWindowInternal(nullptr); });
    if (m_menuBar)
        m_menuBar->setWindowInternal(nullptr);
}

Rect Window::frameRectForContentRect(const Rect& contentRect, unsigned styleMask)
{
    // The origin is kept and the height grows, since y points up and the title bar sits above the
    // content. Content of 400 by 300 becomes a frame of 400 by 300 plus TitleBarHeight. With a
    // full-size content view or in full screen, frame and content are the same rectangle.
    Rect frame = contentRect;
    if ((styleMask & WindowStyleMask::Titled) && !(styleMask & WindowStyleMask::FullSizeContentView) && !(styleMask & WindowStyleMask::FullScreen))
        frame.size.height += TitleBarHeight;
    return frame;
}

Rect Window::contentRectForFrameRect(const Rect& frameRect, unsigned styleMask)
{
    Rect content = frameRect;
    // The same three conditions as in frameRectForContentRect, so the two undo each other. The
    // exception is a frame lower than the title bar: its content height stops at zero, and
    // converting back gives a taller frame.
    if ((styleMask & WindowStyleMask::Titled) && !(styleMask & WindowStyleMask::FullSizeContentView) && !(styleMask & WindowStyleMask::FullScreen))
        content.size.height = std::max(0.0, content.size.height - TitleBarHeight);
    return content;
}

// --- frame

namespace {

// The window whose frame is being set to what the window system reported (main thread only).
const Window*& followingWindowSystem()
{
    static const Window* window = nullptr;
    return window;
}

// The backing image's pixels along a side of this many points.
int backingPixels(double points, double scale) { return std::max(1, static_cast<int>(std::ceil(points * scale - 1e-6))); }

} // namespace

void Window::setFrame(const Rect& frame, bool display, bool animate)
{
    // Any new frame ends the running animation. The timer is cancelled, and the raised counter
    // makes a step that still gets to run see that it is out of date.
    ++m_frameAnimation;
    stopFrameAnimation();
    if (!animate || frame == m_frame) {
        applyFrame(frame, false);
        if (display)
            this->display();
        return;
    }
    Rect from = m_frame;
    // The duration is measured from the present m_frame to the target, so it has to be taken
    // before the first step moves the frame.
    double duration = animationResizeTime(frame);
    double start = now();
    scheduleFrameStep(from, frame, duration, start, platform::dispatch::Clock::current()->now() + kFrameInterval, m_frameAnimation);
}

// One step of a frame animation waits on the main queue at a time: the next is set when this
// one runs, for its turn at the frame rate or at once when that has passed. Steps slower than
// the frame rate (a window manager's round trips for each move) then never pile up ahead of
// the queue's other work, which waited behind them to the animation's end.
void Window::scheduleFrameStep(Rect from, Rect to, double duration, double start, platform::dispatch::TimePoint due, unsigned generation)
{
    std::weak_ptr<Window> weak = std::static_pointer_cast<Window>(shared_from_this());
    // A due time already past gives a wait of zero, so a late step runs as soon as the queue
    // reaches it.
    auto wait = std::max(platform::dispatch::Duration::zero(), due - platform::dispatch::Clock::current()->now());
    m_frameTimer = platform::dispatch::Timer::scheduled(platform::dispatch::mainQueue(), wait, false,
        [weak, from, to, duration, start, due, generation] {
            auto self = weak.lock();
            // Stops the chain when the window is gone or a later setFrame has raised the counter.
            // The captured weak pointer keeps a waiting step from holding the window alive.
            if (!self || self->m_frameAnimation != generation)
                return;
            // Progress follows the clock and not the number of steps, so slow steps skip positions
            // instead of stretching the animation. With a duration of 0.2 and 0.05 seconds gone, t
            // is 0.25, and a left edge going from 100 to 300 stands at 150. A duration of zero
            // jumps to the end.
            double t = duration > 0 ? std::min(1.0, (now() - start) / duration) : 1.0;
            auto mix = [t](double a, double b) { return a + (b - a) * t; };
            self->applyFrame({ mix(from.minX(), to.minX()), mix(from.minY(), to.minY()), mix(from.width(), to.width()),
                                 mix(from.height(), to.height()) },
                true);
            if (t >= 1.0) {
                // This clears m_frameTimer as well as cancelling it. The autosave wait reads a set
                // timer as an animation still in progress and would keep postponing its flush.
                self->stopFrameAnimation();
                return;
            }
            // The next due time is counted from this step's due time, not from now, so small
            // delays do not add up over the animation.
            self->scheduleFrameStep(from, to, duration, start, due + kFrameInterval, generation);
        });
}

void Window::stopFrameAnimation()
{
    if (m_frameTimer)
        m_frameTimer->invalidate();
    m_frameTimer = nullptr;
}

void Window::applyFrame(const Rect& frame, bool)
{
    // An unchanged frame ends here, with no layout, notification, autosave or redraw. This also
    // stops a delegate that sets the same frame again from looping.
    if (frame == m_frame)
        return;
    Rect old = m_frame;
    willChangeValueForKey("frame");
    // The new frame is stored before layout because contentViewFrame() and the helpers it uses
    // read m_frame.
    m_frame = frame;
    Rect content = contentRectForFrameRect(frame);
    layoutContentView();
    // A size the window system reported is not sent back to it: under a window manager the
    // echo would fight the user's drag.
    if (m_peer && followingWindowSystem() != this) {
        // The program may set a frame below the least size (the login window after the
        // dashboard): the window system's limit gives way to it first.
        m_peer->setMinimumContentSize(nativeMinimumSize());
        // The peer is given the content rectangle, without the title bar, as in ensurePeer.
        m_peer->setFrame(content);
    }
    didChangeValueForKey("frame");
    auto delegate = m_delegate.lock();
    // Origin and size are compared separately, so a change of both posts the move first and the
    // resize second. Observers of the notification hear of it before the delegate does.
    if (old.origin != frame.origin) {
        postNotification(notifications::WindowDidMove);
        if (delegate)
            delegate->windowDidMove(*this);
    }
    if (old.size != frame.size) {
        postNotification(notifications::WindowDidResize);
        if (delegate)
            delegate->windowDidResize(*this);
    }
    autosaveFrame();
    // A window that only moved shows the same pixels.
    if (old.size != frame.size)
        setViewsNeedDisplay(true);
}

void Window::setFrameOrigin(Point origin) { setFrame({ origin, m_frame.size }, false); }

void Window::setFrameTopLeftPoint(Point point)
{
    // Y points up, so the origin is the top edge less the height: a top at 900 with a height of
    // 300 puts the origin at 600.
    setFrame({ point.x, point.y - m_frame.height(), m_frame.width(), m_frame.height() }, false);
}

void Window::setContentSize(Size size)
{
    Rect content = contentRectForFrameRect(m_frame);
    // The content's origin stays where it is, so a larger height extends the window upwards and
    // its top edge moves.
    content.size = size;
    setFrame(frameRectForContentRect(content), false);
}

Size Window::contentSize() const { return contentRectForFrameRect(m_frame).size; }

Rect Window::contentLayoutRect() const
{
    // Room for the menu bar and the toolbar comes off the height while the origin stays at zero,
    // because both lie along the top. Each subtraction stops at zero in a very low window.
    Size size = contentSize();
    size.height = std::max(0.0, size.height - shownMenuBarHeight());
    if (shownToolbarStrip())
        size.height = std::max(0.0, size.height - Toolbar::Height);
    return { {}, size };
}

Rect Window::contentViewFrame() const
{
    // A full-size content view lies under the toolbar; any other stops below it. Neither lies
    // under the menu bar.
    if (m_styleMask & WindowStyleMask::FullSizeContentView) {
        Size size = contentSize();
        size.height = std::max(0.0, size.height - shownMenuBarHeight());
        return { {}, size };
    }
    return contentLayoutRect();
}

bool Window::isMenuBarShown() const
{
    // The menu bar object is kept in an untitled or full-screen window but counts as not shown. It
    // then takes no height, is not a root view and does not answer F10.
    return m_menuBar && (m_styleMask & WindowStyleMask::Titled) && !(m_styleMask & WindowStyleMask::FullScreen);
}

double Window::shownMenuBarHeight() const { return isMenuBarShown() ? MenuBarView::Height : 0.0; }

void Window::setMenuBar(const std::shared_ptr<Menu>& menu)
{
    if (m_menuBar) {
        // The member is emptied before the old bar is told to leave, so code run by that move
        // already finds the window without a menu bar.
        auto old = std::exchange(m_menuBar, nullptr);
        old->moveToWindowInternal(nullptr);
    }
    if (menu) {
        m_menuBar = MenuBarView::create(menu);
        m_menuBar->moveToWindowInternal(this);
    }
    layoutContentView();
    m_cursorRectsValid = false;
    setViewsNeedDisplay(true);
}

void Window::addOverlayView(const std::shared_ptr<View>& view)
{
    if (!view || std::find(m_overlays.begin(), m_overlays.end(), view) != m_overlays.end())
        return;
    // An overlay is a root of its own, so it must have no superview: pixelExtentOf climbs to the
    // topmost view and expects to find it among the roots.
    view->removeFromSuperview();
    m_overlays.push_back(view);
    view->setFrame({ {}, contentSize() });
    view->moveToWindowInternal(this);
    setViewsNeedDisplay(true);
}

void Window::removeOverlayView(const std::shared_ptr<View>& view)
{
    auto it = std::find(m_overlays.begin(), m_overlays.end(), view);
    if (it == m_overlays.end())
        return;
    // Taken off the list before the move, so rootViews() no longer offers the view while it is
    // leaving. The caller's reference must not be the list's own element, as the view is used
    // after the erase.
    m_overlays.erase(it);
    view->moveToWindowInternal(nullptr);
    setViewsNeedDisplay(true);
}

std::shared_ptr<View> Window::shownToolbarStrip() const
{
    return m_toolbar && m_toolbar->isVisible() ? m_toolbar->stripView() : nullptr;
}

std::vector<std::shared_ptr<View>> Window::rootViews() const
{
    // The order is back to front. drawContent paints the roots in this order, so the toolbar
    // covers a full-size content view and overlays cover everything else. Cursor rectangles follow
    // it too, with later roots overriding earlier ones.
    std::vector<std::shared_ptr<View>> roots;
    if (m_contentView)
        roots.push_back(m_contentView);
    if (auto strip = shownToolbarStrip())
        roots.push_back(strip);
    if (isMenuBarShown())
        roots.push_back(m_menuBar);
    roots.insert(roots.end(), m_overlays.begin(), m_overlays.end());
    return roots;
}

std::shared_ptr<View> Window::hitTestRoots(Point location) const
{
    // Roots are asked from the front backwards, the reverse of drawing. Overlays are not asked at
    // all, so a press on one goes to what lies beneath it, although overlays do take part in
    // tracking areas and key equivalents.
    if (isMenuBarShown())
        if (auto hit = m_menuBar->hitTest(location))
            return hit;
    // The strip lies over a full-size content view, so it is asked first.
    if (auto strip = shownToolbarStrip())
        if (auto hit = strip->hitTest(location))
            return hit;
    return m_contentView ? m_contentView->hitTest(location) : nullptr;
}

void Window::layoutContentView()
{
    // Each root is placed again from m_frame and the style mask, so this must run after either of
    // them changes, and after the menu bar or toolbar is shown, hidden or replaced.
    if (m_contentView)
        m_contentView->setFrame(contentViewFrame());
    Size size = contentSize();
    for (auto& overlay : m_overlays)
        overlay->setFrame({ {}, size });
    double bar = shownMenuBarHeight();
    if (m_menuBar) {
        m_menuBar->setHidden(!isMenuBarShown());
        // Y counts from the bottom, so the bar's origin is the content height less its own height.
        // If the bar were 24 high in content of 600, it would start at 576.
        m_menuBar->setFrame({ 0, std::max(0.0, size.height - MenuBarView::Height), size.width, MenuBarView::Height });
    }
    if (!m_toolbar)
        return;
    auto strip = m_toolbar->stripView();
    strip->setHidden(!m_toolbar->isVisible());
    // A hidden strip is laid out and placed as well, so it needs no extra step to be right once it
    // shows. The shown menu bar's height is taken off first, which puts the strip directly beneath
    // the bar.
    m_toolbar->layoutItems(size.width);
    strip->setFrameOrigin({ 0, std::max(0.0, size.height - bar - Toolbar::Height) });
}

void Window::center()
{
    auto screen = this->screen();
    Rect visible = screen ? screen->visibleFrame() : Rect { 0, 0, 1440, 875 };
    double x = visible.minX() + (visible.width() - m_frame.width()) / 2;
    // Two thirds of the spare height go below the window, so it sits above the true middle. A
    // frame of 400 by 300 in the fallback area of 1440 by 875 gets x = 1040 / 2 = 520 and y = 575
    // * 2 / 3, rounded to 383.
    double y = visible.minY() + (visible.height() - m_frame.height()) * 2 / 3;
    setFrameOrigin({ std::round(x), std::round(y) });
}

// Limits are stored as frame sizes, and the content versions convert on the way in and out with
// the current style mask. Changing the mask therefore changes the content minimum read back from
// the same stored value.
Size Window::contentMinSize() const { return contentRectForFrameRect({ {}, m_minSize }).size; }
void Window::setContentMinSize(Size size) { setMinSize(frameRectForContentRect({ {}, size }).size); }

void Window::setMinSize(Size size)
{
    m_minSize = size;
    if (m_peer)
        m_peer->setMinimumContentSize(nativeMinimumSize());
}

Size Window::nativeMinimumSize() const
{
    // The limit given to the window system is the smaller of the minimum and the present content
    // size, per side. With a minimum of 800 by 600 and content of 400 by 700, it is 400 by 600, so
    // a frame the program set smaller is not forced to grow.
    Size least = contentMinSize(), content = contentRectForFrameRect(m_frame).size;
    return { std::min(least.width, content.width), std::min(least.height, content.height) };
}
Size Window::contentMaxSize() const { return contentRectForFrameRect({ {}, m_maxSize }).size; }
void Window::setContentMaxSize(Size size) { m_maxSize = frameRectForContentRect({ {}, size }).size; }

double Window::animationResizeTime(const Rect& newFrame) const
{
    // The platform's pace: 150 pixels in 0.2 seconds, at most about half a second.
    double distance = std::max({ std::fabs(newFrame.width() - m_frame.width()), std::fabs(newFrame.height() - m_frame.height()),
        std::fabs(newFrame.minX() - m_frame.minX()), std::fabs(newFrame.minY() - m_frame.minY()) });
    // The largest change of any edge or side sets the time. A change of 300 takes 0.4 seconds, one
    // of 30 would take 0.04 and is raised to 0.05, and one of 600 would take 0.8 and is cut to
    // 0.5.
    return std::clamp(distance / 150.0 * 0.2, 0.05, 0.5);
}

// --- content

void Window::setContentView(const std::shared_ptr<View>& view)
{
    if (view == m_contentView)
        return;
    if (m_contentView) {
        auto old = m_contentView;
        // Emptied before the old view is detached, so code called during the removal does not
        // still find it as the content view. The local pointer keeps the view alive until its
        // controller has been told.
        m_contentView = nullptr;
        forEachView(old, [](const std::shared_ptr<View>& v) { (void)v; });
        old->removeFromSuperview();
        old->setWindowInternal(nullptr);
        forEachView(old, [](const std::shared_ptr<View>& v) { v->setWindowInternal(nullptr); });
        if (auto controller = old->viewController())
            controller->viewDidMoveToWindow(false);
    }
    m_contentView = view;
    if (view) {
        // The view leaves any earlier superview first, since a content view is a root. Its
        // controller then hears of the coming move while the views do not yet point at this
        // window.
        view->removeFromSuperview();
        auto controller = view->viewController();
        if (controller)
            controller->viewWillMoveToWindow(m_visible);
        view->setFrame(contentViewFrame());
        // Two passes over the tree: the window is set on all views before any of them gets
        // viewDidMoveToWindow. A view that looks at its siblings or children in that callback thus
        // finds them attached too.
        forEachView(view, [this](const std::shared_ptr<View>& v) {
            v->viewWillMoveToWindow(this);
            v->setWindowInternal(this);
        });
        forEachView(view, [](const std::shared_ptr<View>& v) {
            v->viewDidMoveToWindow();
            v->setTrackingAreasNeedUpdate();
        });
        // Controllers of nested views are told before the content view's own controller, which is
        // left out here and called last.
        forEachView(view, [this](const std::shared_ptr<View>& v) {
            if (v->viewController() && v != m_contentView)
                v->viewController()->viewDidMoveToWindow(m_visible);
        });
        if (controller)
            controller->viewDidMoveToWindow(m_visible);
        view->setNeedsLayout(true);
    }
    m_cursorRectsValid = false;
    recalculateKeyViewLoop();
    setViewsNeedDisplay(true);
}

void Window::setTitle(std::string title)
{
    willChangeValueForKey("title");
    // The change is bracketed by the will and did calls, so observers of the title can read the
    // old value before and the new one after.
    m_title = std::move(title);
    if (m_peer)
        m_peer->setTitle(m_title);
    didChangeValueForKey("title");
}

void Window::setStyleMask(unsigned styleMask)
{
    // The content rectangle is worked out with the old mask before the new one is stored. Taking
    // the title bar away from a frame with content of 400 by 300 leaves a frame of exactly 400 by
    // 300 at the same origin. m_frame is written directly, so no resize notification or autosave
    // follows.
    Rect content = contentRectForFrameRect(m_frame);
    m_styleMask = styleMask;
    // The content keeps its place; the frame follows the title bar.
    m_frame = frameRectForContentRect(content);
    if (m_peer)
        m_peer->setStyleMask(styleMask);
    // A full-size content view changes whether the content lies under the toolbar.
    layoutContentView();
    setViewsNeedDisplay(true);
}

void Window::setBackgroundColor(const Color& color)
{
    m_backgroundColor = color;
    setViewsNeedDisplay(true);
}

// --- ordering

void Window::ensurePeer()
{
    // The peer is made on first showing, and title, style, minimum and frame set before then are
    // handed over now. The minimum goes ahead of the frame, as in applyFrame. If the backend gives
    // no peer, the window carries on without one and asks again at the next orderFront.
    if (!m_peer) {
        m_peer = backend().createPeer(*this);
        if (m_peer) {
            m_peer->setTitle(m_title);
            m_peer->setStyleMask(m_styleMask);
            m_peer->setMinimumContentSize(nativeMinimumSize());
            m_peer->setFrame(contentRectForFrameRect(m_frame));
        }
    }
}

void Window::orderFront(const std::shared_ptr<Object>&)
{
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    // A closed window is kept, not released: shown again (Preferences after the window
    // manager closed them), it is one of the application's windows again, with a new peer.
    if (m_closed) {
        m_closed = false;
        Application::shared()->addWindow(self);
    }
    ensurePeer();
    // Read before anything changes: ordering a visible window to the front again raises it but
    // sends no second round of appearance callbacks.
    bool wasVisible = m_visible;
    Application::shared()->windowDidOrderFront(self);
    if (m_peer)
        m_peer->orderFront();
    if (!wasVisible) {
        willChangeValueForKey("visible");
        // Controllers get the first phase while m_visible is still false and the second once it is
        // true, so viewDidAppear runs in a window that already reports itself visible.
        forEachView(m_contentView, [](const std::shared_ptr<View>& v) {
            if (auto c = v->viewController())
                c->windowVisibilityChanged(true, false);
        });
        m_visible = true;
        forEachView(m_contentView, [](const std::shared_ptr<View>& v) {
            if (auto c = v->viewController())
                c->windowVisibilityChanged(true, true);
        });
        didChangeValueForKey("visible");
    }
    setViewsNeedDisplay(true);
}

void Window::orderOut(const std::shared_ptr<Object>&)
{
    // A window already hidden is left alone, so close() can call this without checking.
    if (!m_visible)
        return;
    willChangeValueForKey("visible");
    forEachView(m_contentView, [](const std::shared_ptr<View>& v) {
        if (auto c = v->viewController())
            c->windowVisibilityChanged(false, false);
    });
    m_visible = false;
    // The kept image is drawn whole again when the window is shown: what waits to be drawn
    // is dropped.
    m_backing.reset();
    m_invalidAll = true;
    // The list is swapped out before the loop, and a view that has since moved to another window
    // is skipped, because its queued mark may now belong to that window.
    for (auto& weak : std::exchange(m_dirtyViews, {}))
        if (auto view = std::static_pointer_cast<View>(weak.lock()); view && view->window().get() == this)
            view->clearDisplayQueuedInternal();
    m_dirtyViewRects.clear();
    m_invalidPixels.clear();
    Application::shared()->windowWillOrderOut(*this);
    if (m_peer)
        m_peer->orderOut();
    // The second phase comes after the peer has been ordered out and m_visible cleared, so
    // viewDidDisappear finds the window hidden.
    forEachView(m_contentView, [](const std::shared_ptr<View>& v) {
        if (auto c = v->viewController())
            c->windowVisibilityChanged(false, true);
    });
    didChangeValueForKey("visible");
    Application::shared()->windowDidOrderOut(*this);
}

void Window::makeKeyAndOrderFront(const std::shared_ptr<Object>& sender)
{
    // Showing comes first, so the window is on screen by the time it takes the keyboard. A window
    // that is neither titled nor a sheet is shown without becoming key or main.
    orderFront(sender);
    if (canBecomeKeyWindow())
        makeKeyWindow();
    if (canBecomeMainWindow())
        makeMainWindow();
}

void Window::makeKeyWindow()
{
    // A window that shows a sheet passes the keys on to it, so Escape and Return answer the sheet.
    if (!m_sheets.empty() && m_sheets.back()->isVisible()) {
        m_sheets.back()->makeKeyWindow();
        return;
    }
    auto app = Application::shared();
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    if (app->keyWindow() == self)
        return;
    // The old key window resigns first, and doing so sets the application's key window to null.
    // Storing the new one before that would lose it. becomeKeyWindow then runs with isKeyWindow()
    // already true for its observers.
    if (auto old = app->keyWindow())
        old->resignKeyWindow();
    app->setKeyWindowInternal(self);
    becomeKeyWindow();
    if (m_peer)
        m_peer->makeKey();
}

void Window::makeMainWindow()
{
    auto app = Application::shared();
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    if (app->mainWindow() == self)
        return;
    // The same order as for the key window: resigning clears the application's main window, so the
    // new one is stored afterwards.
    if (auto old = app->mainWindow())
        old->resignMainWindow();
    app->setMainWindowInternal(self);
    becomeMainWindow();
}

bool Window::isKeyWindow() const { return Application::shared()->keyWindow().get() == this; }
bool Window::isMainWindow() const { return Application::shared()->mainWindow().get() == this; }

bool Window::canBecomeKeyWindow() const
{
    // A sheet may take the keys even without a title bar, but canBecomeMainWindow leaves sheets
    // out, so the parent can stay main while its sheet has the keyboard.
    return (m_styleMask & WindowStyleMask::Titled) != 0 || isSheet();
}

bool Window::canBecomeMainWindow() const
{
    return (m_styleMask & WindowStyleMask::Titled) != 0 && !isSheet();
}

void Window::becomeKeyWindow()
{
    // Views may draw as their window's state says (a selection's colour, a caret).
    setViewsNeedDisplay(true);
    willChangeValueForKey("keyWindow");
    didChangeValueForKey("keyWindow");
    // Only a window whose focus lies on itself moves it to the initial view. One that had a
    // focused view before keeps that view when it becomes key again.
    if (m_firstResponderIsWindow) {
        if (auto initial = initialFirstResponder())
            makeFirstResponder(initial);
    }
    postNotification(notifications::WindowDidBecomeKey);
    if (auto delegate = m_delegate.lock())
        delegate->windowDidBecomeKey(*this);
    // Some tracking areas are active only in the key window, so the answer for the last pointer
    // place may have changed without any motion. The null cause means no mouse-moved events are
    // made from it.
    updateTrackingAt(m_lastMouse, nullptr);
}

void Window::resignKeyWindow()
{
    // Views may draw as their window's state says (a selection's colour, a caret).
    setViewsNeedDisplay(true);
    // Cleared before the notifications go out, so observers asking for the key window do not still
    // get this one.
    Application::shared()->setKeyWindowInternal(nullptr);
    willChangeValueForKey("keyWindow");
    didChangeValueForKey("keyWindow");
    postNotification(notifications::WindowDidResignKey);
    if (auto delegate = m_delegate.lock())
        delegate->windowDidResignKey(*this);
    updateTrackingAt(m_lastMouse, nullptr);
}

void Window::becomeMainWindow()
{
    // Views may draw as their window's state says (a selection's colour, a caret).
    setViewsNeedDisplay(true);
    willChangeValueForKey("mainWindow");
    didChangeValueForKey("mainWindow");
    postNotification(notifications::WindowDidBecomeMain);
    if (auto delegate = m_delegate.lock())
        delegate->windowDidBecomeMain(*this);
}

void Window::resignMainWindow()
{
    // Views may draw as their window's state says (a selection's colour, a caret).
    setViewsNeedDisplay(true);
    // As with the key window, the application forgets this window before observers and the
    // delegate hear of it.
    Application::shared()->setMainWindowInternal(nullptr);
    willChangeValueForKey("mainWindow");
    didChangeValueForKey("mainWindow");
    postNotification(notifications::WindowDidResignMain);
    if (auto delegate = m_delegate.lock())
        delegate->windowDidResignMain(*this);
}

void Window::performClose(const std::shared_ptr<Object>&)
{
    // The delegate can refuse here, but close() asks no such question, so code that calls close()
    // directly cannot be stopped this way.
    if (auto delegate = m_delegate.lock(); delegate && !delegate->windowShouldClose(*this))
        return;
    auto controller = windowController();
    auto document = controller ? controller->document() : nullptr;
    // When this window's controller is the last one of an open document, the decision passes to
    // the document, which may need to ask about unsaved work. The window is then not closed here:
    // the callback closes the document if the answer is yes. With two controllers left, only this
    // window closes.
    if (document && !document->isClosed() && document->windowControllers().size() == 1 && document->windowControllers().front() == controller) {
        document->canCloseDocumentWithDelegate([](Document& asked, bool shouldClose) {
            if (shouldClose)
                asked.close();
        });
        return;
    }
    close();
}

void Window::close()
{
    if (m_closed)
        return;
    // Handlers called below may drop the last other pointer to this window, so one is held until
    // the end.
    auto keepAlive = std::static_pointer_cast<Window>(shared_from_this());
    // Works on a copy because endSheet erases from m_sheets while this loop runs.
    for (auto& sheet : std::vector<std::shared_ptr<Window>>(m_sheets))
        endSheet(sheet, ModalResponse::Abort);
    // The delegate and the observers are told while the window is still on screen and still has
    // its peer. Hiding, the last frame flush and the release of the peer follow.
    if (auto delegate = m_delegate.lock())
        delegate->windowWillClose(*this);
    postNotification(notifications::WindowWillClose);
    orderOut();
    m_closed = true;
    stopFrameAnimation();
    flushAutosavedFrame();
    // A window closed while it is a sheet must also be detached from its parent, or the parent
    // would go on holding it and passing the keys to it. The completion then receives Abort.
    if (auto parent = sheetParent())
        parent->endSheet(keepAlive, ModalResponse::Abort);
    // Dropping the peer is what makes a later orderFront create a new one through ensurePeer.
    m_peer.reset();
    Application::shared()->removeWindow(*this);
}

// --- full screen

void Window::toggleFullScreen(const std::shared_ptr<Object>&)
{
    auto delegate = m_delegate.lock();
    std::weak_ptr<Window> weak = std::static_pointer_cast<Window>(shared_from_this());
    if (!isFullScreen()) {
        postNotification(notifications::WindowWillEnterFullScreen);
        if (delegate)
            delegate->windowWillEnterFullScreen(*this);
        // The frame is saved before the mask changes, and leaving full screen puts it back.
        m_savedFrameBeforeFullScreen = m_frame;
        // The flag is set before applyFrame, so the layout there counts no title bar and no menu
        // bar, and the content fills the screen's whole frame.
        m_styleMask |= WindowStyleMask::FullScreen;
        auto screen = this->screen();
        if (m_peer)
            m_peer->setFullScreen(true);
        applyFrame(screen ? screen->frame() : m_frame, false);
        // The did-notification waits for a later turn of the main queue, after the caller has
        // returned. The weak pointer lets the window go away in between.
        platform::dispatch::mainQueue()->async([weak] {
            if (auto self = weak.lock()) {
                self->postNotification(notifications::WindowDidEnterFullScreen);
                if (auto d = self->m_delegate.lock())
                    d->windowDidEnterFullScreen(*self);
            }
        });
    } else {
        postNotification(notifications::WindowWillExitFullScreen);
        if (delegate)
            delegate->windowWillExitFullScreen(*this);
        m_styleMask &= ~WindowStyleMask::FullScreen;
        if (m_peer)
            m_peer->setFullScreen(false);
        // Without a saved frame the present one stays, and applyFrame then does nothing as the
        // frame is equal.
        applyFrame(m_savedFrameBeforeFullScreen.value_or(m_frame), false);
        m_savedFrameBeforeFullScreen.reset();
        platform::dispatch::mainQueue()->async([weak] {
            if (auto self = weak.lock()) {
                self->postNotification(notifications::WindowDidExitFullScreen);
                if (auto d = self->m_delegate.lock())
                    d->windowDidExitFullScreen(*self);
            }
        });
    }
}

std::shared_ptr<Screen> Window::screen() const
{
    auto screens = Screen::screens();
    // The screen holding the frame's centre is taken, so a window across two screens belongs to
    // the one with its middle. If the centre is on none of them, the main screen is used.
    for (auto& s : screens)
        if (s->frame().contains(m_frame.centre()))
            return s;
    return Screen::mainScreen();
}

double Window::backingScaleFactor() const
{
    // The peer's own scale comes first. Before a peer exists, the screen's value stands in, and
    // 1.0 if there is no screen.
    if (m_peer)
        return m_peer->backingScaleFactor();
    auto s = screen();
    return s ? s->backingScaleFactor() : 1.0;
}

void Window::backendDidChangeScale()
{
    postNotification(notifications::WindowDidChangeBackingProperties);
    forEachView(m_contentView, [](const std::shared_ptr<View>& v) { v->viewDidChangeBackingProperties(); });
    // Redrawing makes display() compare the image's scale with the new one and build a new backing
    // image.
    setViewsNeedDisplay(true);
}

void Window::backendDidResize(Size size)
{
    Rect content = contentRectForFrameRect(m_frame);
    // The top edge is held, since window systems report sizes from the top left. Content from y
    // 100 with height 300 has its top at 400, so a new height of 250 moves the origin to 150.
    double top = content.maxY();
    content.size = size;
    content.origin.y = top - size.height;
    // Marks this window for the length of applyFrame, which then leaves the peer alone. The
    // earlier value is put back afterwards, so a nested report for another window does not clear
    // the outer mark.
    const Window* previous = std::exchange(followingWindowSystem(), this);
    applyFrame(frameRectForContentRect(content), false);
    followingWindowSystem() = previous;
}

void Window::backendDidMove(Point topLeft)
{
    Rect content = contentRectForFrameRect(m_frame);
    // The reported point is the content's top left corner, so the height is taken off to reach the
    // origin. The size does not change, which is why no layout or redraw is needed.
    content.origin = { topLeft.x, topLeft.y - content.height() };
    Rect frame = frameRectForContentRect(content);
    if (frame == m_frame)
        return;
    Rect old = m_frame;
    m_frame = frame;
    if (old.origin != frame.origin)
        postNotification(notifications::WindowDidMove);
    autosaveFrame();
}

// --- autosave

bool Window::setFrameAutosaveName(const std::string& name)
{
    // The name is stored first because setFrameUsingName compares against it. A frame saved under
    // the name is then restored. If there is none, the current frame becomes the first saved one.
    m_autosaveName = name;
    if (name.empty())
        return true;
    if (!setFrameUsingName(name))
        autosaveFrame();
    return true;
}

bool Window::saveFrameUsingName(const std::string& name) const
{
    auto store = frameStore();
    if (!store)
        return false;
    auto key = "NSWindow Frame " + name;
    auto value = stringWithSavedFrame();
    // False covers a missing store as well as an equal value. autosaveFrame relies on this:
    // without a new value it arms no flush.
    if (store->frameString(key) == value)
        return false;
    store->setFrameString(key, value);
    return true;
}

void Window::autosaveFrame()
{
    // The store gets the new value at once, but its flush waits until the frame has rested. Moving
    // the window therefore updates the value many times and flushes it once.
    if (m_autosaveName.empty() || !saveFrameUsingName(m_autosaveName))
        return;
    m_frameFlushPending = true;
    armFrameRest();
    // A quit right after a move keeps the frame the window has then.
    if (!m_willTerminateObserver) {
        std::weak_ptr<Window> weak = std::static_pointer_cast<Window>(shared_from_this());
        m_willTerminateObserver = platform::reactive::NotificationCenter::defaultCenter()->addObserver(
            notifications::ApplicationWillTerminate, static_cast<const void*>(nullptr),
            [weak](const platform::reactive::Notification&) {
                if (auto self = weak.lock())
                    self->flushAutosavedFrame();
            });
    }
}

void Window::armFrameRest()
{
    // Each change starts the wait again: an animation's steps and a drag's motions are flushed
    // once, after the last of them.
    if (m_frameRestTimer)
        m_frameRestTimer->invalidate();
    std::weak_ptr<Window> weak = std::static_pointer_cast<Window>(shared_from_this());
    m_frameRestTimer = platform::dispatch::Timer::scheduled(
        platform::dispatch::mainQueue(), platform::dispatch::seconds(FrameRestSeconds), false, [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            // The timer has fired, so the member is cleared before a new one may be armed. If an
            // animation or a live resize is still going on, the wait starts over instead of
            // flushing a frame in passing.
            self->m_frameRestTimer = nullptr;
            if (self->m_frameTimer || self->m_inLiveResize)
                self->armFrameRest();
            else
                self->flushAutosavedFrame();
        });
}

void Window::flushAutosavedFrame()
{
    if (m_frameRestTimer)
        m_frameRestTimer->invalidate();
    m_frameRestTimer = nullptr;
    if (m_willTerminateObserver)
        platform::reactive::NotificationCenter::defaultCenter()->removeObserver(
            *std::exchange(m_willTerminateObserver, std::nullopt));
    // Reading and clearing the flag in one step makes a second call do nothing, so close() and the
    // termination observer can both call this.
    if (!std::exchange(m_frameFlushPending, false) || m_autosaveName.empty())
        return;
    auto store = frameStore();
    if (!store)
        return;
    auto stored = store->frameString("NSWindow Frame " + m_autosaveName);
    // If the window has come back to the frame last flushed, for example after a drag out and
    // back, there is nothing new to write and the flush is skipped.
    if (stored == m_flushedFrameString)
        return;
    m_flushedFrameString = stored;
    store->flush();
}

bool Window::setFrameUsingName(const std::string& name)
{
    auto store = frameStore();
    if (!store)
        return false;
    auto text = store->frameString("NSWindow Frame " + name);
    if (!text)
        return false;
    // The text just read is what the store already holds, so it is remembered as flushed. A later
    // autosave of the same value then causes no flush.
    if (name == m_autosaveName || m_autosaveName.empty())
        m_flushedFrameString = text;
    std::string saved = m_autosaveName;
    m_autosaveName.clear(); // restoring must not write the frame back mid-way
    setFrameFromString(*text);
    m_autosaveName = saved;
    return true;
}

std::string Window::stringWithSavedFrame() const
{
    auto s = screen();
    Rect visible = s ? s->visibleFrame() : Rect {};
    char buffer[256];
    // The frame comes first and the screen's visible area after it, eight numbers in all. %g keeps
    // six significant digits, so 1234.567 is written as 1234.57. setFrameFromString reads back the
    // first four.
    std::snprintf(buffer, sizeof buffer, "%g %g %g %g %g %g %g %g", m_frame.minX(), m_frame.minY(), m_frame.width(), m_frame.height(),
        visible.minX(), visible.minY(), visible.width(), visible.height());
    return buffer;
}

void Window::setFrameFromString(const std::string& text)
{
    double v[4] = { 0, 0, 0, 0 };
    // Text with fewer than four leading numbers, or with a width or height of zero or less, is
    // ignored and the window keeps its frame.
    if (std::sscanf(text.c_str(), "%lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3]) == 4 && v[2] > 0 && v[3] > 0)
        setFrame({ v[0], v[1], v[2], v[3] }, false);
}

void Window::setFrameStore(std::shared_ptr<WindowFrameStore> store) { frameStoreSlot() = std::move(store); }
std::shared_ptr<WindowFrameStore> Window::frameStore() { return frameStoreSlot(); }

// --- toolbar

void Window::setToolbar(const std::shared_ptr<Toolbar>& toolbar)
{
    if (m_toolbar == toolbar)
        return;
    if (m_toolbar) {
        auto old = m_toolbar;
        // Emptied before the strip is moved out, so that code run by the move finds no toolbar in
        // this window.
        m_toolbar = nullptr;
        old->stripView()->moveToWindowInternal(nullptr);
        old->setWindowInternal(nullptr);
    }
    // A toolbar belongs to one window at a time.
    if (toolbar)
        if (auto previous = toolbar->window(); previous && previous.get() != this)
            previous->setToolbar(nullptr);
    m_toolbar = toolbar;
    if (m_toolbar) {
        m_toolbar->setWindowInternal(std::static_pointer_cast<Window>(shared_from_this()));
        m_toolbar->stripView()->moveToWindowInternal(this);
    }
    toolbarDidChange();
}

void Window::toggleToolbarShown(const std::shared_ptr<Object>&)
{
    if (m_toolbar)
        m_toolbar->setVisible(!m_toolbar->isVisible());
}

void Window::toolbarDidChange()
{
    // A toolbar shown, hidden or replaced changes the content view's height, which may shift
    // views. The cursor rectangles are therefore marked for rebuilding, and the whole window is
    // redrawn.
    layoutContentView();
    m_cursorRectsValid = false;
    setViewsNeedDisplay(true);
}

// --- responders

std::shared_ptr<Responder> Window::firstResponder() const
{
    // The focus is held weakly. If the focused view has been destroyed, the lock fails and the
    // window itself answers, so callers can use the result without a null check.
    if (!m_firstResponderIsWindow)
        if (auto r = m_firstResponder.lock())
            return r;
    return std::static_pointer_cast<Responder>(const_cast<Window*>(this)->shared_from_this());
}

bool Window::makeFirstResponder(const std::shared_ptr<Responder>& responder)
{
    auto self = std::static_pointer_cast<Responder>(shared_from_this());
    auto current = firstResponder();
    // Null stands for the window itself, so asking for null when the window already has the focus
    // also succeeds without any callbacks.
    if (responder == current || (!responder && current == self))
        return true;
    // A view takes this window's focus only from inside it: keys must not go to a view
    // the user cannot see here.
    if (auto view = std::dynamic_pointer_cast<View>(responder); view && view->window().get() != this)
        return false;
    // The present responder may refuse to let go, for instance during an edit, and the focus then
    // stays as it was. The window is not asked when it is itself the responder.
    if (current != self && !current->resignFirstResponder())
        return false;
    // The views losing and taking the focus show it (a caret, a selection).
    if (auto view = std::dynamic_pointer_cast<View>(current))
        view->setNeedsDisplay(true);
    if (auto view = std::dynamic_pointer_cast<View>(responder))
        view->setNeedsDisplay(true);
    willChangeValueForKey("firstResponder");
    // While the new responder is being asked, the window holds the focus. A refusal therefore
    // leaves the focus on the window and not on the old view, which has already resigned, and the
    // method returns false.
    m_firstResponderIsWindow = true;
    m_firstResponder.reset();
    // The counter shows whether a nested call changed the focus. If this call sets it to 5 and the
    // field's becomeFirstResponder calls makeFirstResponder for its editor, it becomes 6. Back
    // here 5 no longer matches, and the editor keeps the focus.
    unsigned generation = ++m_firstResponderGeneration;
    bool ok = true;
    if (responder && responder != self) {
        bool became = responder->acceptsFirstResponder() && responder->becomeFirstResponder();
        // A responder that handed the focus on while becoming first (a text field to its
        // field editor) keeps the choice it made.
        if (became && generation != m_firstResponderGeneration) {
            didChangeValueForKey("firstResponder");
            return true;
        }
        if (became) {
            m_firstResponder = responder;
            m_firstResponderIsWindow = false;
        } else {
            ok = false;
        }
    }
    didChangeValueForKey("firstResponder");
    updateTrackingAt(m_lastMouse, nullptr);
    return ok;
}

std::shared_ptr<Responder> Window::nextResponder() const
{
    if (auto explicitNext = Responder::nextResponder())
        return explicitNext;
    // The chain goes to the delegate if it is a responder, then to the window controller, and ends
    // at the application. A delegate that is no responder is passed over by the failed cast.
    if (auto delegate = std::dynamic_pointer_cast<Responder>(m_delegate.lock()))
        return delegate;
    if (auto controller = m_windowController.lock())
        return std::static_pointer_cast<Responder>(controller->shared_from_this());
    return Application::shared();
}

std::shared_ptr<View> Window::keyViewCandidate(const std::shared_ptr<View>& from, bool forward)
{
    std::vector<std::shared_ptr<View>> order;
    for (auto& root : rootViews())
        visitVisible(root, [&](const std::shared_ptr<View>& v) {
            if (v->canBecomeKeyView())
                order.push_back(v);
        });
    // Links set by hand between views count only when automatic recalculation is off. Otherwise
    // the positions below decide.
    if (from) {
        auto explicitNext = forward ? from->nextValidKeyView() : from->previousValidKeyView();
        if (explicitNext && !m_autorecalculatesKeyViewLoop)
            return explicitNext;
    }
    if (order.empty())
        return nullptr;
    // Reading order: top to bottom, then left to right, in window coordinates.
    std::stable_sort(order.begin(), order.end(), [](const std::shared_ptr<View>& a, const std::shared_ptr<View>& b) {
        Rect ra = a->convertRectToView(a->bounds(), nullptr), rb = b->convertRectToView(b->bounds(), nullptr);
        // Y points up, so the larger top edge comes first, and tops within half a point count as
        // one row. A view with its top at 100.3 and x 50 follows one with its top at 100 and x 10,
        // as the difference of 0.3 leaves the order to x.
        if (std::fabs(ra.maxY() - rb.maxY()) > 0.5)
            return ra.maxY() > rb.maxY();
        return ra.minX() < rb.minX();
    });
    // If the start is null or not in the list, the search begins at the first view going forward
    // or the last going back. At either end it wraps round, so a single candidate leads to itself
    // and the focus does not change.
    auto it = std::find(order.begin(), order.end(), from);
    if (it == order.end())
        return forward ? order.front() : order.back();
    if (forward)
        return (it + 1 == order.end()) ? order.front() : *(it + 1);
    return it == order.begin() ? order.back() : *(it - 1);
}

void Window::selectNextKeyView(const std::shared_ptr<Object>&)
{
    if (auto next = keyViewCandidate(std::dynamic_pointer_cast<View>(firstResponder()), true))
        makeFirstResponder(next);
}

void Window::selectPreviousKeyView(const std::shared_ptr<Object>&)
{
    if (auto prev = keyViewCandidate(std::dynamic_pointer_cast<View>(firstResponder()), false))
        makeFirstResponder(prev);
}

void Window::selectKeyViewFollowingView(const std::shared_ptr<View>& view)
{
    if (auto next = keyViewCandidate(view, true))
        makeFirstResponder(next);
}

void Window::selectKeyViewPrecedingView(const std::shared_ptr<View>& view)
{
    if (auto prev = keyViewCandidate(view, false))
        makeFirstResponder(prev);
}

// Nothing is stored to recalculate: keyViewCandidate gathers and sorts the views afresh on each
// call.
void Window::recalculateKeyViewLoop() {}

std::shared_ptr<TextView> Window::fieldEditor(bool create, const std::shared_ptr<Object>& client)
{
    if (auto delegate = m_delegate.lock())
        if (auto own = delegate->windowWillReturnFieldEditor(*this, client))
            return own;
    // One editor is made on demand and then shared by the window's fields. With create false the
    // result can be null, which lets a caller look without making one.
    if (!m_fieldEditor && create) {
        m_fieldEditor = TextView::create();
        m_fieldEditor->setFieldEditor(true);
    }
    return m_fieldEditor;
}

bool Window::makeFirstResponderEndingEditing()
{
    // Null moves the focus to the window, so an editor in use is asked to resign. False means it
    // refused and the edit goes on.
    return makeFirstResponder(nullptr);
}

void Window::endEditingFor(const std::shared_ptr<Object>& object)
{
    // The editor in use may be a delegate's own: it is the one that holds the focus.
    auto editor = std::dynamic_pointer_cast<TextView>(firstResponder());
    if (!editor || !editor->isFieldEditor())
        editor = m_fieldEditor;
    if (!editor)
        return;
    // The editor's delegate is the field being edited. If an object is given and it is not that
    // field, nothing happens, while null ends whichever edit is running.
    auto owner = std::dynamic_pointer_cast<Object>(editor->delegate());
    if (!owner || (object && object != owner))
        return;
    // Forced: the field learns the edit ended, whatever its delegate would answer.
    editor->endEditing(TextMovement::Other, true);
    // Checked again because ending the edit may already have moved the focus elsewhere. The editor
    // is not asked to resign, so the change cannot be refused. The raised counter tells a
    // makeFirstResponder still in progress that the focus has changed.
    if (firstResponder() == editor) {
        willChangeValueForKey("firstResponder");
        m_firstResponder.reset();
        m_firstResponderIsWindow = true;
        ++m_firstResponderGeneration;
        didChangeValueForKey("firstResponder");
    }
}

// --- events

void Window::sendEvent(const Event& event)
{
    if (m_closed)
        return;
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    // Every type other than the three keyboard ones is treated as a mouse event, scrolling
    // included.
    bool mouse = event.type() != EventType::KeyDown && event.type() != EventType::KeyUp && event.type() != EventType::FlagsChanged;
    if (mouse && m_ignoresMouse)
        return;
    if (mouse) {
        // While a sheet is attached, presses and releases on the parent only beep. Motion, drags
        // and scrolling still pass, so hover keeps working behind the sheet.
        if (!m_sheets.empty() && (event.isMouseDown() || event.isMouseUp())) {
            Application::shared()->beep();
            return;
        }
        dispatchMouse(event);
        return;
    }
    // F10 opens the menu bar, as desktop applications here do, whoever holds the keyboard.
    if (event.type() == EventType::KeyDown && event.keyCode() == KeyCode::F10 && isMenuBarShown()
        && !(event.modifierFlags() & (ModifierFlags::Command | ModifierFlags::Control | ModifierFlags::Option | ModifierFlags::Shift))) {
        m_menuBar->openMenuAtIndex(m_menuBar->adjacentIndex(-1, 1), true);
        return;
    }
    switch (event.type()) {
    case EventType::KeyDown: firstResponder()->keyDown(event); break;
    case EventType::KeyUp: firstResponder()->keyUp(event); break;
    case EventType::FlagsChanged: firstResponder()->flagsChanged(event); break;
    default: break;
    }
}

void Window::dispatchMouse(const Event& incoming)
{
    Event event = incoming;
    Point location = event.locationInWindow();
    const bool wasOutside = m_pointerOutside;
    // Both values are taken before the members below are overwritten. They tell whether the
    // pointer jumped here without a motion event.
    const bool arrived = wasOutside || location != m_lastMouse;
    m_lastMouse = location;
    m_pointerOutside = false;
    auto hitAt = [&](Point p) { return hitTestRoots(p); };
    switch (event.type()) {
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown:
    case EventType::OtherMouseDown: {
        if (arrived) {
            // No motion brought the pointer here (a touch tap, a remote desktop's click, a
            // pointer warped in): what is under it hears of a motion first, so that the hover
            // and the buttons it shows are there for the press.
            auto motion = Event::mouseEvent(EventType::MouseMoved, location, event.modifierFlags(), event.timestamp(),
                std::static_pointer_cast<Window>(shared_from_this()), 0);
            updateTrackingAt(location, &motion, true);
            if (m_acceptsMouseMoved)
                firstResponder()->mouseMoved(motion);
        }
        updateTrackingAt(location, &event);
        double t = event.timestamp();
        // A press counts on from the last one if it is soon enough and less than 5 points away. A
        // press 3 points off within the interval makes the count 2, and one 6 points off starts
        // again at 1. Each press is compared with the one before it, not with the first.
        if (t - m_lastClickTime <= Event::doubleClickInterval() && std::hypot(location.x - m_lastClickLocation.x, location.y - m_lastClickLocation.y) < 5)
            ++m_clickCount;
        else
            m_clickCount = 1;
        m_lastClickTime = t;
        m_lastClickLocation = location;
        event = event.withClickCount(m_clickCount);
        // The window comes forward before the press is delivered, so the view that handles it
        // finds its window key. A window that cannot become key gets the press where it stands.
        if (!isKeyWindow() && canBecomeKeyWindow() && isVisible())
            makeKeyAndOrderFront();
        auto hit = hitAt(location);
        if (event.type() == EventType::LeftMouseDown) {
            // A click into a field whose editor has the focus keeps the edit going.
            auto focusedView = std::dynamic_pointer_cast<View>(firstResponder());
            // If the focused view lies inside the view that was hit, the focus is left alone.
            // Moving it to the field would first make its editor resign.
            if (hit && hit->acceptsFirstResponder() && hit != firstResponder() && !(focusedView && focusedView->isDescendantOf(*hit)))
                makeFirstResponder(hit);
            m_mouseDownView = hit;
        } else {
            m_rightMouseDownView = hit;
        }
        // With no view under the pointer, the window handles the press itself as a responder.
        if (hit)
            hit->dispatchEvent(event);
        else
            dispatchEvent(event);
        break;
    }
    case EventType::LeftMouseDragged:
    case EventType::RightMouseDragged:
    case EventType::OtherMouseDragged: {
        event = event.withClickCount(m_clickCount);
        // A drag goes to the view that took the press, even when the pointer has left it. The
        // right and the other buttons share one slot. If that view has been destroyed, the drag
        // reaches no view but still updates tracking.
        auto target = (event.type() == EventType::LeftMouseDragged ? m_mouseDownView : m_rightMouseDownView).lock();
        if (target)
            target->dispatchEvent(event);
        updateTrackingAt(location, &event);
        break;
    }
    case EventType::LeftMouseUp:
    case EventType::RightMouseUp:
    case EventType::OtherMouseUp: {
        event = event.withClickCount(m_clickCount);
        // The slot is emptied before the release is delivered, so a new press begun inside the
        // handler is not wiped afterwards. If the pressed view is gone, the view now under the
        // pointer gets the release.
        auto& slot = event.type() == EventType::LeftMouseUp ? m_mouseDownView : m_rightMouseDownView;
        auto target = slot.lock();
        slot.reset();
        if (!target)
            target = hitAt(location);
        if (target)
            target->dispatchEvent(event);
        else
            dispatchEvent(event);
        updateTrackingAt(location, &event);
        break;
    }
    case EventType::MouseMoved: {
        // The pointer's return from outside is passed on as an arrival, so an area it enters also
        // gets a mouse-moved event.
        updateTrackingAt(location, &event, wasOutside);
        if (m_acceptsMouseMoved)
            firstResponder()->mouseMoved(event);
        break;
    }
    case EventType::ScrollWheel: {
        if (auto hit = hitAt(location))
            hit->scrollWheel(event);
        break;
    }
    default: break;
    }
}

void Window::updateTrackingAreasIfNeeded()
{
    for (auto& root : rootViews())
        visitVisible(root, [](const std::shared_ptr<View>& v) {
            if (v->trackingAreasNeedUpdate()) {
                v->clearTrackingAreasNeedUpdate();
                // An area made again in place of one the pointer was in starts inside: making
                // it is no event, and the leave that follows must reach its owner.
                std::vector<std::shared_ptr<TrackingArea>> before;
                for (auto& area : v->trackingAreas())
                    if (area->isInside())
                        before.push_back(area);
                v->updateTrackingAreas();
                if (before.empty())
                    return;
                const auto& now = v->trackingAreas();
                for (auto& area : now) {
                    if (std::find(before.begin(), before.end(), area) != before.end())
                        continue;
                    auto owner = area->owner();
                    // A new area counts as the successor of an old one when options and owner are
                    // the same; the rectangle may differ. It takes over the inside state, and
                    // updateTrackingAt then judges it against its new rectangle.
                    for (auto& old : before)
                        if (old->options() == area->options() && old->owner() == owner) {
                            area->setInside(true);
                            break;
                        }
                }
                for (auto& old : before)
                    if (std::find(now.begin(), now.end(), old) == now.end())
                        old->setInside(false);
            }
        });
}

void Window::setNeedsPointerUpdate()
{
    // The flag is set even when no update is posted, so whichever path runs next still sees it.
    // Further calls before the posted block runs add no second block.
    m_pointerNeedsUpdate = true;
    if (m_pointerUpdatePosted || m_closed || m_pointerOutside)
        return;
    // A window being made or destroyed has no owner to keep it: nothing lies under a pointer there.
    auto owned = std::static_pointer_cast<Window>(weak_from_this().lock());
    if (!owned)
        return;
    m_pointerUpdatePosted = true;
    std::weak_ptr<Window> weak = owned;
    platform::dispatch::mainQueue()->async([weak] {
        if (auto self = weak.lock()) {
            // Cleared before the update runs, so a change made by its handlers can post another
            // one.
            self->m_pointerUpdatePosted = false;
            self->updatePointerIfNeeded();
        }
    });
}

void Window::updatePointerIfNeeded()
{
    if (m_pointerNeedsUpdate)
        updatePointer();
}

void Window::updatePointer()
{
    // Cleared first, so a request made while handlers run is kept for the next time. The motion
    // event made here stands for views that moved under a resting pointer.
    m_pointerNeedsUpdate = false;
    if (m_pointerOutside || m_closed || !m_contentView)
        return;
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    auto motion = Event::mouseEvent(EventType::MouseMoved, m_lastMouse, 0, now(), self, 0);
    updateTrackingAt(m_lastMouse, &motion, true);
}

void Window::pointerIsAt(Point location)
{
    if (m_closed)
        return;
    m_lastMouse = location;
    m_pointerOutside = false;
    updatePointer();
}

void Window::trackingAreasWillLeaveInternal(View& root, std::vector<std::pair<std::shared_ptr<Responder>, Event>>& exits)
{
    // weak_from_this is used because this may run for a window without an owner, such as one being
    // destroyed, where shared_from_this would throw.
    auto self = std::static_pointer_cast<Window>(weak_from_this().lock());
    if (!self)
        return;
    double timestamp = now();
    forEachView(std::static_pointer_cast<View>(root.shared_from_this()), [&](const std::shared_ptr<View>& v) {
        for (auto& area : v->trackingAreas()) {
            if (!area->isInside())
                continue;
            // Areas are marked as left at once, but the exit events are only collected, so the
            // caller can deliver them when its own change is finished. The marks also keep
            // updateTrackingAt from sending the same exits again.
            area->setInside(false);
            auto owner = area->owner();
            if (owner && (area->options() & TrackingAreaOptions::MouseEnteredAndExited))
                exits.emplace_back(owner, Event::enterExitEvent(EventType::MouseExited, m_lastMouse, timestamp, self, area));
        }
    });
    // What the removed views covered lies under the pointer now.
    setNeedsPointerUpdate();
}

void Window::updateTrackingAt(Point location, const Event* cause, bool arrived)
{
    // Works in two stages. First all areas are judged and the resulting calls are listed, then
    // exits are delivered before enters and moves. Moving from area A to area B, A's owner hears
    // the exit before B's owner hears the enter, whatever their order in the tree.
    if (!m_contentView)
        return;
    // This answer is the one a pending update would have given.
    m_pointerNeedsUpdate = false;
    updateTrackingAreasIfNeeded();
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    auto app = Application::shared();
    bool key = isKeyWindow();
    bool dragging = cause && cause->isMouseDragged();
    auto first = firstResponder();
    struct Call {
        std::shared_ptr<Responder> owner;
        Event event;
    };
    // The calls hold their owners by strong pointer, so a handler that removes views neither
    // disturbs these loops nor destroys an owner still waiting for its event.
    std::vector<Call> exits, enters, moves;
    std::vector<std::shared_ptr<View>> visible;
    for (auto& root : rootViews())
        visitVisible(root, [&](const std::shared_ptr<View>& v) { visible.push_back(v); });
    double timestamp = cause ? cause->timestamp() : now();
    std::vector<InsideArea> nowInside;
    for (auto& view : visible) {
        // Copied so that changes to the view's own list cannot break the loop.
        for (auto& area : std::vector<std::shared_ptr<TrackingArea>>(view->trackingAreas())) {
            unsigned o = area->options();
            bool active = (o & TrackingAreaOptions::ActiveAlways) || ((o & TrackingAreaOptions::ActiveInActiveApp) && app->isActive())
                || ((o & TrackingAreaOptions::ActiveInKeyWindow) && key)
                || ((o & TrackingAreaOptions::ActiveWhenFirstResponder) && first == view);
            if (dragging && !(o & TrackingAreaOptions::EnabledDuringMouseDrag) && !(o & TrackingAreaOptions::ActiveAlways))
                active = active && true;
            // With InVisibleRect, the view's visible rectangle stands in for the stored one, so
            // such an area follows scrolling and resizing by itself.
            Rect rect = (o & TrackingAreaOptions::InVisibleRect) ? view->visibleRect() : area->rect();
            Point p = view->convertPointFromView(location, nullptr);
            // Only what shows can be under the pointer: a part scrolled out of its clip view
            // lies under whatever shows there instead.
            bool inside = active && rect.contains(p) && view->visibleRect().contains(p);
            auto owner = area->owner();
            if (inside)
                nowInside.push_back({ view, area });
            // Enter and exit events come from a change of this mark, so a pointer moving about
            // within one area does not enter it twice. The mark is changed even when the area has
            // no owner or wants no such events.
            if (inside != area->isInside()) {
                area->setInside(inside);
                if (owner && (o & TrackingAreaOptions::MouseEnteredAndExited)) {
                    auto e = Event::enterExitEvent(inside ? EventType::MouseEntered : EventType::MouseExited, location, timestamp, self, area);
                    (inside ? enters : exits).push_back({ owner, e });
                }
                if (owner && inside && (o & TrackingAreaOptions::CursorUpdate))
                    enters.push_back({ owner, Event::enterExitEvent(EventType::CursorUpdate, location, timestamp, self, area) });
            } else if (inside && owner && (o & TrackingAreaOptions::MouseMoved) && cause
                && (cause->type() == EventType::MouseMoved || (dragging && (o & TrackingAreaOptions::EnabledDuringMouseDrag)))) {
                moves.push_back({ owner, Event::enterExitEvent(EventType::MouseMoved, location, timestamp, self, area) });
            }
        }
    }
    // An area the pointer was in whose view no longer shows (hidden, or out of the window) sees
    // it go as well; one its owner took away is forgotten without a word.
    for (auto& was : m_insideAreas) {
        auto area = was.area.lock();
        auto view = was.view.lock();
        // Areas already marked outside, or seen inside during this pass, need nothing more. What
        // is left was entered earlier and belongs to a view this pass did not reach.
        if (!area || !area->isInside()
            || std::any_of(nowInside.begin(), nowInside.end(), [&](const InsideArea& now) { return now.area.lock() == area; }))
            continue;
        area->setInside(false);
        const auto& areas = view ? view->trackingAreas() : std::vector<std::shared_ptr<TrackingArea>> {};
        auto owner = area->owner();
        if (owner && (area->options() & TrackingAreaOptions::MouseEnteredAndExited) && std::find(areas.begin(), areas.end(), area) != areas.end())
            exits.push_back({ owner, Event::enterExitEvent(EventType::MouseExited, location, timestamp, self, area) });
    }
    // Stored before any handler runs, so a handler that causes another tracking update compares
    // against this pass and not the previous one.
    m_insideAreas = std::move(nowInside);
    for (auto& c : exits)
        c.owner->mouseExited(c.event);
    for (auto& c : enters) {
        if (c.event.type() == EventType::CursorUpdate) {
            c.owner->cursorUpdate(c.event);
            continue;
        }
        c.owner->mouseEntered(c.event);
        // The motion it stands for went unseen, inside the area as much as into it.
        if (arrived && (c.event.trackingArea()->options() & TrackingAreaOptions::MouseMoved))
            moves.push_back({ c.owner, Event::enterExitEvent(EventType::MouseMoved, location, timestamp, self, c.event.trackingArea()) });
    }
    for (auto& c : moves)
        c.owner->mouseMoved(c.event);

    // Cursor rectangles: the deepest view's rectangle under the pointer wins.
    if (!m_cursorRectsValid)
        resetCursorRects();
    std::optional<Cursor> cursor;
    // Parents come before children in this list and each match replaces the last, so the loop runs
    // to the end instead of stopping at the first hit. With no match the cursor is left as it is.
    for (auto& view : visible) {
        Point p = view->convertPointFromView(location, nullptr);
        Rect clip = view->visibleRect();
        for (auto& [rect, c] : view->cursorRects())
            if (rect.intersection(clip).contains(p))
                cursor = c;
    }
    if (cursor)
        cursor->set();
}

void Window::resetCursorRects()
{
    // Set before the rebuild, so a view that invalidates its rectangles during the rebuild causes
    // another one at the next update.
    m_cursorRectsValid = true;
    for (auto& root : rootViews())
        forEachView(root, [](const std::shared_ptr<View>& v) {
            v->discardCursorRects();
            v->resetCursorRects();
        });
}

// The flag covers the whole window, whichever view asked. The rebuild waits for the next tracking
// update, so many calls in a row cost one rebuild.
void Window::invalidateCursorRectsForView(const View&) { m_cursorRectsValid = false; }

void Window::backendMouseDidLeave()
{
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    // Local monitors see the exit first and can swallow it. The window then keeps treating the
    // pointer as inside.
    if (!Application::shared()->passThroughLocalMonitors(Event::enterExitEvent(EventType::MouseExited, m_lastMouse, now(), self, nullptr)))
        return;
    pointerDidLeave();
}

void Window::pointerDidLeave()
{
    // What changed under the pointer before it left is taken in first, so that every area it
    // was in, however it came in, sees it go.
    updatePointerIfNeeded();
    m_pointerOutside = true;
    // No motion arrives from outside the window: the pointer is taken to have crossed the edge
    // nearest its last place, just beyond it, so what asks where it is finds it outside.
    Size size = contentSize();
    double toLeft = m_lastMouse.x, toRight = size.width - m_lastMouse.x, toBottom = m_lastMouse.y,
           toTop = size.height - m_lastMouse.y;
    double nearest = std::min({ toLeft, toRight, toBottom, toTop });
    // With content of 400 by 300 and the pointer last at (390, 150), the right edge is nearest at
    // 10 points, so x becomes 401 and y stays. That lies outside the content, so areas within it
    // are left by the update below.
    if (nearest == toLeft)
        m_lastMouse.x = -1;
    else if (nearest == toRight)
        m_lastMouse.x = size.width + 1;
    else if (nearest == toBottom)
        m_lastMouse.y = -1;
    else
        m_lastMouse.y = size.height + 1;
    updateTrackingAt(m_lastMouse, nullptr);
}

Point Window::mouseLocationOutsideOfEventStream() const { return m_lastMouse; }

Point Window::convertPointToScreen(Point p) const
{
    // Window coordinates start at the content's lower left corner and the screen's y points up as
    // well, so the conversion is a plain shift. With the content at (100, 200), the point (10, 20)
    // is (110, 220) on the screen.
    Rect content = contentRectForFrameRect(m_frame);
    return { p.x + content.minX(), p.y + content.minY() };
}

Point Window::convertPointFromScreen(Point p) const
{
    Rect content = contentRectForFrameRect(m_frame);
    return { p.x - content.minX(), p.y - content.minY() };
}

Rect Window::convertRectToScreen(const Rect& r) const { return { convertPointToScreen(r.origin), r.size }; }
Rect Window::convertRectFromScreen(const Rect& r) const { return { convertPointFromScreen(r.origin), r.size }; }

namespace {

// The button Escape answers in an alert: the one whose key equivalent is Escape, else the one
// titled "Cancel", else the only button; none when the alert offers no way out.
std::shared_ptr<Button> cancelButtonOf(const Alert& alert)
{
    const auto& buttons = alert.buttons();
    for (const auto& button : buttons)
        if (button->keyEquivalent() == KeyCharacters::Escape)
            return button;
    for (const auto& button : buttons)
        if (button->title() == "Cancel")
            return button;
    return buttons.size() == 1 ? buttons.front() : nullptr;
}

// Escape answers a sheet's or an alert's cancel button, as it does on every desktop here,
// also when its caller gave the button no key equivalent: a sheet's own is its "Cancel" button.
bool answerCancelButton(Window& window)
{
    auto alert = Alert::alertForWindow(std::static_pointer_cast<Window>(window.shared_from_this()));
    if (!alert && !window.isSheet())
        return false;
    std::shared_ptr<Button> cancel = alert ? cancelButtonOf(*alert) : nullptr;
    if (!alert && window.contentView()) {
        std::function<void(const std::shared_ptr<View>&)> find = [&](const std::shared_ptr<View>& view) {
            // Takes the first button titled "Cancel" in depth-first order and skips hidden
            // subtrees. Once one is found, the remaining calls return at once.
            if (cancel || view->isHidden())
                return;
            if (auto button = std::dynamic_pointer_cast<Button>(view); button && button->title() == "Cancel")
                cancel = button;
            for (auto& child : std::vector<std::shared_ptr<View>>(view->subviews()))
                find(child);
        };
        find(window.contentView());
    }
    // A disabled or hidden button gives false, so the key counts as unanswered and goes on to the
    // other handlers.
    if (!cancel || !cancel->isEnabled() || cancel->isHiddenOrHasHiddenAncestor())
        return false;
    cancel->performClick(cancel);
    return true;
}

// Return answers an alert's one button, also when its caller made Escape that button's key:
// the alert's only answer is its default one.
bool answerOnlyButton(Window& window)
{
    auto alert = Alert::alertForWindow(std::static_pointer_cast<Window>(window.shared_from_this()));
    // With two or more buttons this does not choose between them, and the event is left unhandled.
    if (!alert || alert->buttons().size() != 1)
        return false;
    auto button = alert->buttons().front();
    if (!button->isEnabled() || button->isHiddenOrHasHiddenAncestor())
        return false;
    button->performClick(button);
    return true;
}

} // namespace

bool Window::performKeyEquivalent(const Event& event)
{
    // In a text of many lines (a message being written) Return makes a new line, as it does
    // before a window's buttons are asked; Ctrl+Return is the default button's Return there.
    const bool isReturn = event.charactersIgnoringModifiers() == KeyCharacters::Return || event.charactersIgnoringModifiers() == "\n"
        || event.charactersIgnoringModifiers() == "\x03";
    if (isReturn && !(event.modifierFlags() & (ModifierFlags::Command | ModifierFlags::Option))) {
        auto text = std::dynamic_pointer_cast<TextView>(firstResponder());
        if (text && text->isEditable() && !text->isFieldEditor()) {
            if (!(event.modifierFlags() & ModifierFlags::Control))
                return false;
            // The event is made again without Control, so a default button that looks for a plain
            // Return recognises it.
            return performButtonKeyEquivalent(Event::keyEvent(event.type(), event.modifierFlags() & ~ModifierFlags::Control, event.timestamp(),
                event.window(), KeyCharacters::Return, KeyCharacters::Return, event.isARepeat(), event.keyCode()));
        }
    }
    return performButtonKeyEquivalent(event);
}

bool Window::performButtonKeyEquivalent(const Event& event)
{
    bool handled = false;
    std::function<void(const std::shared_ptr<View>&)> visit = [&](const std::shared_ptr<View>& v) {
        // Views are asked depth first, a parent before its children, and the first to handle the
        // event ends the search. Hidden views and everything inside them are skipped. Child lists
        // are copied because a handler may change them.
        if (handled || !v || v->isHidden())
            return;
        if (v->performKeyEquivalent(event)) {
            handled = true;
            return;
        }
        for (auto& child : std::vector<std::shared_ptr<View>>(v->subviews()))
            visit(child);
    };
    for (auto& root : rootViews())
        visit(root);
    // The cancel button, and Return for a one-button alert, are tried only after all views have
    // declined, so a view's own key equivalent takes precedence.
    if (!handled && event.charactersIgnoringModifiers() == KeyCharacters::Escape
        && !(event.modifierFlags() & (ModifierFlags::Command | ModifierFlags::Control | ModifierFlags::Option)))
        handled = answerCancelButton(*this);
    if (!handled && event.charactersIgnoringModifiers() == KeyCharacters::Return
        && !(event.modifierFlags() & (ModifierFlags::Command | ModifierFlags::Control | ModifierFlags::Option)))
        handled = answerOnlyButton(*this);
    return handled;
}

void Window::keyDown(const Event& event)
{
    // Key code and character are both checked, so either one marks the event as a Tab. The focus
    // moves backwards with Shift and the event stops here.
    if (event.keyCode() == KeyCode::Tab || event.charactersIgnoringModifiers() == KeyCharacters::Tab) {
        if (event.modifierFlags() & ModifierFlags::Shift)
            selectPreviousKeyView();
        else
            selectNextKeyView();
        return;
    }
    if (event.charactersIgnoringModifiers() == KeyCharacters::Escape) {
        // If something performs the cancel action the event ends here, otherwise Escape is treated
        // like any other unhandled key.
        if (tryToPerform("cancelOperation:", shared_from_this()))
            return;
    }
    Responder::keyDown(event);
}

bool Window::dropFiles(const std::vector<std::string>& paths, Point location, unsigned mask)
{
    auto pasteboard = Pasteboard::create("Apple CFPasteboard drag");
    pasteboard->setFilePaths(paths);
    DraggingInfo info(pasteboard, location, mask, std::static_pointer_cast<Window>(shared_from_this()));
    auto hit = m_contentView ? m_contentView->hitTest(location) : nullptr;
    // Climbs from the view under the pointer to the first ancestor registered for file names or
    // file URLs. That view decides alone: if it refuses on entering or preparing, the drop fails
    // and views further up are not asked.
    for (auto v = hit; v; v = v->superview()) {
        auto& types = v->registeredDraggedTypes();
        bool accepts = std::find(types.begin(), types.end(), PasteboardType::Filenames) != types.end()
            || std::find(types.begin(), types.end(), PasteboardType::FileURL) != types.end();
        if (!accepts)
            continue;
        unsigned operation = v->draggingEntered(info);
        if (operation == DragOperation::None) {
            v->draggingExited(&info);
            return false;
        }
        if (!v->prepareForDragOperation(info))
            return false;
        // The order is entered, prepared, performed and concluded, and the last step is skipped
        // when performing fails.
        bool performed = v->performDragOperation(info);
        if (performed)
            v->concludeDragOperation(info);
        return performed;
    }
    return false;
}

// --- sheets

void Window::beginSheet(const std::shared_ptr<Window>& sheet, std::function<void(long)> completion)
{
    if (!sheet)
        return;
    if (!m_sheets.empty()) {
        // One sheet at a time: later ones wait for the current one to end.
        m_pendingSheets.push_back({ sheet, std::move(completion) });
        return;
    }
    postNotification(notifications::WindowWillBeginSheet);
    willChangeValueForKey("attachedSheet");
    // The parent is set before the sheet is shown, since canBecomeKeyWindow asks isSheet() and an
    // untitled sheet would otherwise not take the keys.
    sheet->m_sheetParent = std::static_pointer_cast<Window>(shared_from_this());
    m_sheets.push_back(sheet);
    m_sheetCompletion = std::move(completion);
    Rect content = contentRectForFrameRect(m_frame);
    Rect sheetFrame = sheet->frame();
    // The sheet is centred across the parent with its top at the content's top edge. For a parent
    // centred at x 500 with its content top at 600, a sheet of 300 by 200 goes to x 350 and y 400.
    sheet->setFrame({ std::round(m_frame.midX() - sheetFrame.width() / 2), content.maxY() - sheetFrame.height(), sheetFrame.width(),
                        sheetFrame.height() },
        false);
    didChangeValueForKey("attachedSheet");
    Application::shared()->notifyModalWindowWillShow(sheet);
    sheet->makeKeyAndOrderFront();
}

void Window::endSheet(const std::shared_ptr<Window>& sheet, long returnCode)
{
    auto it = std::find(m_sheets.begin(), m_sheets.end(), sheet);
    if (it == m_sheets.end()) {
        // A sheet that was still waiting is dropped from the queue, and its completion is not
        // called. An unknown sheet changes nothing.
        m_pendingSheets.erase(std::remove_if(m_pendingSheets.begin(), m_pendingSheets.end(), [&](auto& p) { return p.first == sheet; }),
            m_pendingSheets.end());
        return;
    }
    auto keepAlive = std::static_pointer_cast<Window>(shared_from_this());
    willChangeValueForKey("attachedSheet");
    m_sheets.erase(it);
    sheet->m_sheetParent.reset();
    // The completion is moved out before the sheet is hidden, because the completion itself may
    // begin another sheet, which stores its own in this member.
    auto completion = std::move(m_sheetCompletion);
    m_sheetCompletion = nullptr;
    didChangeValueForKey("attachedSheet");
    sheet->orderOut();
    postNotification(notifications::WindowDidEndSheet);
    if (auto delegate = m_delegate.lock())
        delegate->windowDidEndSheet(*this);
    // The keys return to this window before the completion runs. A window hidden in the meantime
    // does not take them.
    if (m_visible && canBecomeKeyWindow())
        makeKeyWindow();
    if (completion)
        completion(returnCode);
    // If the completion has begun a sheet of its own, m_sheets is not empty and the waiting ones
    // stay queued until that sheet ends.
    presentNextSheet();
}

void Window::presentNextSheet()
{
    if (!m_sheets.empty() || m_pendingSheets.empty())
        return;
    // Taken off the queue before it is shown, so code run by beginSheet finds the queue without
    // this entry.
    auto next = std::move(m_pendingSheets.front());
    m_pendingSheets.erase(m_pendingSheets.begin());
    beginSheet(next.first, std::move(next.second));
}

std::shared_ptr<Window> Window::attachedSheet() const
{
    // beginSheet adds to m_sheets only when it is empty, so the first entry is the one attached
    // sheet.
    return m_sheets.empty() ? nullptr : m_sheets.front();
}

// --- display

void Window::setViewsNeedDisplay(bool needs)
{
    // False withdraws the request for a pass but keeps the dirty lists and the whole-window mark,
    // which the next pass still takes in.
    if (!needs) {
        m_viewsNeedDisplay = false;
        return;
    }
    m_invalidAll = true;
    requestDisplayPassInternal();
}

void Window::requestDisplayPassInternal()
{
    bool was = m_viewsNeedDisplay;
    m_viewsNeedDisplay = true;
    // The backend is asked once, when the flag goes from false to true. Later requests before the
    // pass join it without another call.
    if (!was && m_visible)
        backend().scheduleDisplay();
}

// The result tells the caller whether the view was put on the list. False means it was not queued,
// so it must not be marked as waiting.
bool Window::viewNeedsDisplayInternal(std::weak_ptr<Object> view)
{
    requestDisplayPassInternal();
    // Shown again, the window is drawn whole: a hidden one keeps no list (an editor hiding the
    // dashboard would otherwise keep every card remade behind it).
    if (!m_visible)
        return false;
    m_dirtyViews.push_back(std::move(view));
    return true;
}

void Window::viewNeedsDisplayInRectInternal(std::weak_ptr<Object> view, const Rect& rect)
{
    if (!m_visible) {
        requestDisplayPassInternal();
        return;
    }
    // Many small rectangles of views are no cheaper to place than the views.
    if (m_dirtyViewRects.size() >= 64) {
        if (auto v = std::static_pointer_cast<View>(view.lock()))
            v->setNeedsDisplay(true);
        return;
    }
    m_dirtyViewRects.push_back({ std::move(view), rect });
    requestDisplayPassInternal();
}

void Window::invalidatePixelsInternal(const Rect& pixels)
{
    if (pixels.isEmpty())
        return;
    // Single rectangles are kept only for a visible window and up to 64 of them. In the other
    // cases the whole window is marked, which covers them all.
    if (!m_visible)
        m_invalidAll = true;
    else if (m_invalidPixels.size() >= 64)
        m_invalidAll = true;
    else
        m_invalidPixels.push_back(pixels);
    requestDisplayPassInternal();
}

std::optional<Rect> Window::pixelExtentOf(const View& view, const std::optional<Rect>& part) const
{
    // Nullopt means the view puts no pixels in the image now: it has no drawn extent, is clipped
    // away, or has no shown root above it. The caller then adds no rectangle for its present
    // place.
    auto extent = view.drawnExtent();
    if (!extent)
        return std::nullopt;
    Rect r = part ? part->intersection(*extent) : *extent;
    const View* v = &view;
    // Up the tree in drawing coordinates, cut by each ancestor that clips.
    for (;;) {
        if (r.isEmpty())
            return std::nullopt;
        r = v->drawingTransformToSuperview().applyToRect(r);
        auto parent = v->superview();
        if (!parent)
            break;
        if (!parent->drawnExtent())
            return std::nullopt;
        if (parent->clipsToBounds()) {
            auto layer = parent->layer();
            // While a layer is animating, its presented size can differ from the view's bounds, so
            // clipping uses the size now on screen.
            r = r.intersection(layer ? Rect { parent->bounds().origin, layer->presentationBounds().size } : parent->bounds());
        }
        v = parent.get();
    }
    // Reaching the top of the tree is not enough. A detached tree, or the strip of a hidden
    // toolbar, ends at a view that is not among the roots.
    auto roots = rootViews();
    if (std::find_if(roots.begin(), roots.end(), [v](const std::shared_ptr<View>& root) { return root.get() == v; }) == roots.end())
        return std::nullopt;
    if (!m_backing)
        return std::nullopt;
    // Base coordinates (y up, points) to the image's pixels (y down).
    Size size = contentSize();
    double kx = m_backing->pixelWidth() / std::max(size.width, 1e-9), ky = m_backing->pixelHeight() / std::max(size.height, 1e-9);
    // For content of 400 by 300 and an image of 800 by 600, both factors are 2. A rectangle at
    // (10, 20) of 100 by 50 has its top at 70, so its pixel y is (300 - 70) * 2 = 460, and the
    // result is (20, 460) with size 200 by 100.
    return Rect { r.minX() * kx, (size.height - r.maxY()) * ky, r.width() * kx, r.height() * ky };
}

void Window::layoutIfNeeded()
{
    for (auto& root : rootViews())
        root->layoutSubtreeIfNeeded();
}

void Window::displayIfNeeded()
{
    if (m_viewsNeedDisplay)
        display();
}

void Window::display()
{
    // A window's first present is readied in a pass of its own, and the next pass draws and
    // presents, so that the two costs hold the main thread apart.
    if (m_peer && m_visible) {
        const Size size = contentSize();
        const double scale = backingScaleFactor();
        // When the peer reports that it was preparing, the pass ends before the dirty lists are
        // taken, so no request is lost. The flags are set again and another pass is scheduled.
        if (m_peer->prepareToPresent(backingPixels(size.width, scale), backingPixels(size.height, scale))) {
            m_viewsNeedDisplay = true;
            m_invalidAll = true;
            backend().scheduleDisplay();
            return;
        }
    }
    // Layout runs before the lists are taken, so views that it moves or marks are drawn in this
    // same pass.
    layoutIfNeeded();
    updateTrackingAreasIfNeeded();
    m_viewsNeedDisplay = false;
    // Taken now: what asks for display while this pass draws is drawn by the next.
    auto views = std::exchange(m_dirtyViews, {});
    auto viewRects = std::exchange(m_dirtyViewRects, {});
    auto pixels = std::exchange(m_invalidPixels, {});
    // The queued marks are cleared before drawing, so a view that asks for display while it draws
    // can join the list again.
    for (auto& weak : views)
        if (auto view = std::static_pointer_cast<View>(weak.lock()); view && view->window().get() == this)
            view->clearDisplayQueuedInternal();
    if (!m_peer || !m_visible) {
        // What a hidden window showed is gone: it is drawn whole when shown again.
        m_invalidAll = true;
        return;
    }
    Size size = contentSize();
    double scale = backingScaleFactor();
    // Partial pixels round up: 101 points at scale 1.5 are 151.5 and become 152. The small
    // allowance taken off first keeps a product such as 300.0000001 from becoming 301, and an
    // empty side still gets one pixel.
    int wide = backingPixels(size.width, scale);
    int high = backingPixels(size.height, scale);
    // A new image holds nothing of the last pass, so any change of size or scale forces a full
    // redraw.
    if (!m_backing || m_backing->pixelWidth() != wide || m_backing->pixelHeight() != high || m_backing->scale() != scale) {
        m_backing = Image::create(size, scale);
        m_invalidAll = true;
    }
    const Rect all { 0, 0, double(wide), double(high) };
    InvalidRegion region;
    if (m_invalidAll) {
        region.add(all, all);
    } else {
        for (auto& rect : pixels)
            region.add(rect, all);
        auto addView = [&](const View& view, const std::optional<Rect>& part) {
            if (!part)
                region.add(view.shownRectInternal(), all);
            if (auto now = pixelExtentOf(view, part))
                region.add(*now, all);
        };
        for (auto& weak : views)
            if (auto view = std::static_pointer_cast<View>(weak.lock()); view && view->window().get() == this)
                addView(*view, std::nullopt);
        for (auto& [weak, rect] : viewRects)
            if (auto view = std::static_pointer_cast<View>(weak.lock()); view && view->window().get() == this)
                addView(*view, rect);
        // A running layer animation moves or changes its view on every pass until it ends.
        Layer::forEachAnimating([&](Layer& layer) {
            // Climbs from the animated layer to the nearest one that belongs to a view and stops
            // there. Animations run in all windows, so views of other windows are skipped.
            for (Layer* l = &layer; l; l = l->superlayer().get())
                if (auto view = l->owningView()) {
                    if (view->window().get() == this)
                        addView(*view, std::nullopt);
                    return;
                }
        });
    }
    m_invalidAll = false;
    // When nothing that shows has changed, there is no drawing and no present.
    if (region.isEmpty())
        return;
    cairo_t* cr = cairo_create(m_backing->surface());
    for (const Rect& r : region.rects())
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
    // The clip protects pixels outside the region, which still hold valid content from earlier
    // passes.
    cairo_clip(cr);
    DisplayPass pass { region };
    drawContent(cr, size, scale, wide, high, &pass);
    cairo_destroy(cr);
    cairo_surface_flush(m_backing->surface());
    m_peer->present(*m_backing, region.rects());
}

void Window::drawContent(cairo_t* cr, Size size, double scale, double pixelsWide, double pixelsHigh, DisplayPass* pass)
{
    // The factor is pixels over points, not the scale itself, because rounding up can make the
    // image slightly larger: 152 pixels for 101 points is a little over 1.5. The lower bound
    // avoids dividing by zero for an empty side.
    cairo_scale(cr, pixelsWide / std::max(size.width, 1e-9), pixelsHigh / std::max(size.height, 1e-9));
    // Painted over whatever the image held before.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, m_backgroundColor.red(), m_backgroundColor.green(), m_backgroundColor.blue(), m_opaque ? 1.0 : m_backgroundColor.alpha());
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Turns the image's downward y into the views' upward y. With a height of 300, point y 0 lands
    // at 300 from the top and point y 300 at 0.
    cairo_translate(cr, 0, size.height);
    cairo_scale(cr, 1, -1);
    GraphicsContext context(cr, false, scale);
    const Rect all { 0, 0, pixelsWide, pixelsHigh };
    for (auto& root : rootViews()) {
        // With a pass, views can skip what lies outside the region. Without one, as in
        // renderToImage, the whole tree is drawn.
        if (pass)
            root->displayInPass(context, *pass, all);
        else
            root->displayIn(context);
    }
}

std::shared_ptr<Image> Window::renderToImage(bool includeSheets)
{
    // Draws into an image of its own and leaves the backing image and the dirty lists alone, so it
    // also works for a window without a peer and does not replace a waiting display pass.
    layoutIfNeeded();
    Size size = contentSize();
    double scale = backingScaleFactor();
    auto image = Image::create(size, scale);
    cairo_t* cr = cairo_create(image->surface());
    drawContent(cr, size, scale, image->pixelWidth(), image->pixelHeight(), nullptr);
    if (includeSheets && !m_sheets.empty()) {
        // The transform set up by drawContent is still in force, so sheets are placed in the
        // window's own coordinates, y up.
        GraphicsContext context(cr, false, scale);
        for (auto& sheet : m_sheets) {
            // Each sheet renders itself with its own sheets included. Its content rectangle is
            // turned from screen to window coordinates, so it lands where it lies over this
            // window.
            auto sheetImage = sheet->renderToImage(true);
            Rect place = convertRectFromScreen(Window::contentRectForFrameRect(sheet->frame(), sheet->styleMask()));
            sheetImage->draw(context, place);
        }
    }
    cairo_destroy(cr);
    cairo_surface_flush(image->surface());
    return image;
}

void Window::postNotification(const char* name)
{
    // The window is passed as the sender by shared_from_this, which throws when no shared pointer
    // owns it, so this must not be reached from the constructor or the destructor.
    platform::ui::postNotification(name, shared_from_this());
}

} // namespace platform::ui
