/*
 * Takes a window into and out of a borderless presentation that covers a screen, and shows a
 * loading view while an editor starts. QVCEFWindow and QVZUIKevraWindow keep separate mode flags
 * and saved state, so a presentation entered through one class's methods has to be left through
 * the same class's methods. Entering saves frame and style mask before changing them, and leaving
 * puts them back. Waiting and progress are kept in fields as well as sent to the bar, so both may
 * be set before loadingView builds it.
 */
#include <app/editor/host/cef_window.h>

#include <app/controls/plain_views.h>
#include <app/foundation/ui/window_geometry.h>

#include <platform/ui/application.h>
#include <platform/ui/image.h>
#include <platform/ui/image_view.h>

#include <cmath>
#include <functional>

namespace ui = platform::ui;

// --- QVCEFWindow

QVCEFWindow::QVCEFWindow(ui::Rect contentRect, unsigned styleMask) : ui::Window(contentRect, styleMask) { }

void QVCEFWindow::sendEvent(const ui::Event& event)
{
    // Smart magnification would zoom the page behind the editor's back.
    if (static_cast<int>(event.type()) == kSmartMagnifyEventType)
        return;
    ui::Window::sendEvent(event);
}

void QVCEFWindow::becomeKeyWindow()
{
    ui::Window::becomeKeyWindow();
    // Taken each time the window becomes key; exitFullScreenWithFramePresentationOptions puts this
    // title back.
    m_originalTitle = title();
}

void QVCEFWindow::toggleWebFullScreen()
{
    if (m_isPresentingMode)
        exitFullScreen();
    else
        enterFullScreen();
}

void QVCEFWindow::enterFullScreen()
{
    // A window that is on no screen keeps its own frame and only loses its borders.
    auto screen = this->screen();
    enterFullScreenWithFrame(screen ? screen->frame() : frame());
}

void QVCEFWindow::enterFullScreenWithFrame(const ui::Rect& frame)
{
    enterFullScreenWithFramePresentationOptions(frame, kPresentationOptions);
}

void QVCEFWindow::enterFullScreenWithFramePresentationOptions(const ui::Rect& frame, unsigned options)
{
    // Must run while the window is not yet presenting: a second entry would save the covering
    // frame and mask 0 as the originals.
    m_originalFrame = this->frame();
    m_originalStyleMask = styleMask();
    m_isPresentingMode = true;
    setFrameWithStyleMaskPresentationOptions(frame, 0, options);
}

void QVCEFWindow::exitFullScreen()
{
    // A saved frame of zero size means none was saved, so the window stays where it is.
    if (m_originalFrame.size.width == 0 && m_originalFrame.size.height == 0)
        m_originalFrame = frame();
    // If the window sits on another screen than its saved frame, the frame is carried over, so
    // leaving does not throw the window back to the old screen.
    auto own = screen();
    auto holding = QVScreens::screenContainingRect(m_originalFrame);
    if (own && holding != own)
        m_originalFrame = QVScreens::translateFrameToScreen(m_originalFrame, *own);
    exitFullScreenWithFrame(m_originalFrame);
}

void QVCEFWindow::exitFullScreenWithFrame(const ui::Rect& frame)
{
    exitFullScreenWithFramePresentationOptions(frame, 0);
}

void QVCEFWindow::exitFullScreenWithFramePresentationOptions(const ui::Rect& frame, unsigned options)
{
    // Entering sets mask 0, so a saved 0 is read as "nothing saved" and the default mask is used.
    if (m_originalStyleMask == 0)
        m_originalStyleMask = defaultStyleMask();
    setFrameWithStyleMaskPresentationOptions(frame, m_originalStyleMask, options);
    m_isPresentingMode = false;
    setTitle(m_originalTitle);
    if (isNativeFullScreen())
        toggleFullScreen();
}

void QVCEFWindow::setFrameWithStyleMaskPresentationOptions(const ui::Rect& frame, unsigned styleMask, unsigned options)
{
    // The options belong to the whole application, not to this window, so leaving has to pass 0 to
    // give back what entering took.
    ui::Application::shared()->setPresentationOptions(options);
    setStyleMask(styleMask);
    setFrame(frame, true, true);
}

void QVCEFWindow::swapScreensWithWindow(QVCEFWindow& other)
{
    // A frame's origin is its lower left corner: y 100 with height 700 has its top at 800.
    // Matching tops lines up windows of different heights.
    auto topLeft = [](const ui::Window& window) {
        auto f = window.frame();
        return ui::Point { f.origin.x, f.origin.y + f.size.height };
    };
    // Both corners are read before either window moves; otherwise the second window would be sent
    // to where it already is.
    auto mine = topLeft(*this);
    auto theirs = topLeft(other);
    setFrameTopLeftPoint(theirs);
    other.setFrameTopLeftPoint(mine);
}

void QVCEFWindow::moveToScreen(const ui::Screen& screen)
{
    // Done in presenting mode too, so that leaving it later lands on the new screen.
    m_originalFrame = QVScreens::translateFrameToScreen(m_originalFrame, screen);
    if (m_isPresentingMode)
        setFrame(screen.frame(), true, false);
    else
        setFrame(QVScreens::translateFrameToScreen(frame(), screen), false, false);
}

// --- QVZUIKevraWindow

QVZUIKevraWindow::QVZUIKevraWindow(ui::Rect contentRect) : QVCEFWindow(contentRect, kStyleMask) { }

std::shared_ptr<QVZUIKevraWindow> QVZUIKevraWindow::initWithContentRect(ui::Rect contentRect)
{
    // A factory rather than constructor work, because addWindow needs the shared pointer that owns
    // the window.
    auto window = std::make_shared<QVZUIKevraWindow>(contentRect);
    ui::Application::shared()->addWindow(window);
    window->setCollectionBehavior(window->collectionBehavior() | ui::WindowCollectionBehavior::FullScreenPrimary);
    window->setMinSize({ kMinimumWidth, kMinimumHeight });
    auto content = QVBackgroundView::create({ { 0, 0 }, contentRect.size });
    content->setAutoresizingMask(18);
    window->setContentView(content);
    // The main menu's bar runs across the top of each editor window too.
    if (auto mainMenu = ui::Application::shared()->mainMenu())
        window->setMenuBar(mainMenu);
    return window;
}

std::shared_ptr<ui::View> QVZUIKevraWindow::loadingView()
{
    // Built once and reused, so the bar keeps its state through hiding and showing.
    if (m_loadingView)
        return m_loadingView;
    constexpr double width = 300, height = 480;
    auto view = ui::View::create({ 0, 0, width, height });
    view->setAutoresizingMask(45);
    if (auto logo = ui::Image::named("classicLoginLogo")) {
        auto size = logo->size();
        // Centred and rounded down to a whole coordinate, with the top edge 100 below the view's:
        // a logo 121 by 80 goes to x 89, y 300. Without the image only the bar is shown.
        auto imageView = ui::ImageView::create({ std::floor((width - size.width) * 0.5), height - size.height - 100, size.width, size.height });
        imageView->setImage(logo);
        view->addSubview(imageView);
    }
    auto bar = ui::ProgressIndicator::create({ std::floor((width - 200) * 0.5), 100, 200, 30 });
    bar->setIndeterminate(m_waiting);
    bar->setMaxValue(1);
    bar->setStyle(ui::ProgressIndicatorStyle::Bar);
    bar->setDoubleValue(m_progress);
    bar->startAnimation();
    view->addSubview(bar);
    m_progressIndicator = bar;
    m_loadingView = view;
    return view;
}

void QVZUIKevraWindow::showLoadingView()
{
    auto view = loadingView();
    if (view->superview())
        return;
    auto content = contentView();
    if (!content)
        return;
    auto outer = content->bounds().size;
    auto inner = view->frame().size;
    // Centred for the content's present size: 1024 by 700 gives the origin 362, 110.
    view->setFrameOrigin({ (outer.width - inner.width) / 2, (outer.height - inner.height) / 2 });
    content->addSubview(view);
}

void QVZUIKevraWindow::hideLoadingView()
{
    // Only detached; m_loadingView keeps it for the next showLoadingView.
    if (m_loadingView && m_loadingView->superview())
        m_loadingView->removeFromSuperview();
}

void QVZUIKevraWindow::setWaiting(bool waiting)
{
    m_waiting = waiting;
    if (auto bar = progressIndicator()) {
        bar->setIndeterminate(waiting);
        bar->startAnimation();
    }
}

void QVZUIKevraWindow::setProgress(double progress)
{
    if (std::isnan(progress))
        return;
    // The bar only moves forward: 0.4 after 0.6 leaves 0.6. Comparing as float ignores steps too
    // small for that type.
    if (static_cast<float>(progress) > static_cast<float>(m_progress))
        m_progress = progress;
    if (auto bar = progressIndicator())
        bar->setDoubleValue(m_progress);
}

void QVZUIKevraWindow::togglePresentMode()
{
    if (m_inPresentMode)
        exitFullscreen();
    else
        enterFullscreen();
}

void QVZUIKevraWindow::enterFullscreen()
{
    // Uses the main screen, where QVCEFWindow::enterFullScreen uses the window's own.
    auto screen = ui::Screen::mainScreen();
    enterFullscreenToFrame(screen ? screen->frame() : frame());
}

void QVZUIKevraWindow::enterFullscreenToFrame(const ui::Rect& frame)
{
    // A repeated entry must not overwrite the saved state with the presenting one.
    if (m_inPresentMode)
        return;
    m_savedFrame = this->frame();
    m_savedStyleMask = styleMask();
    m_savedTitle = title();
    ui::Application::shared()->setPresentationOptions(kPresentationOptions);
    setStyleMask(0);
    setFrame(frame, true, true);
    m_inPresentMode = true;
}

void QVZUIKevraWindow::exitFullscreen()
{
    exitFullscreenToFrame(m_savedFrame);
}

void QVZUIKevraWindow::exitFullscreenToFrame(const ui::Rect& frame)
{
    if (!m_inPresentMode)
        return;
    ui::Application::shared()->setPresentationOptions(0);
    setStyleMask(m_savedStyleMask);
    setTitle(m_savedTitle);
    setFrame(frame, true, true);
    m_inPresentMode = false;
}

bool QVZUIKevraWindow::performKeyEquivalent(const ui::Event& event)
{
    // Only the listed Command shortcuts are offered to the views; Command+Q, for one, returns
    // false at once and is left to the caller.
    if (!isCommandKeyDownEvent(event) || shortcutsWithCommandKey().count(event.keyCode()) == 0)
        return false;
    auto content = contentView();
    if (!content)
        return false;
    // The content view answers for its tree, as the platform's views do.
    std::function<bool(const std::shared_ptr<ui::View>&)> visit = [&](const std::shared_ptr<ui::View>& view) {
        // A hidden view shuts out its whole subtree.
        if (!view || view->isHidden())
            return false;
        if (view->performKeyEquivalent(event))
            return true;
        // Walks a copy of the list, since a view may add or remove siblings while it answers.
        for (auto& child : std::vector<std::shared_ptr<ui::View>>(view->subviews()))
            if (visit(child))
                return true;
        return false;
    };
    return visit(content);
}

const std::set<int>& QVZUIKevraWindow::shortcutsWithCommandKey()
{
    namespace key = ui::KeyCode;
    static const std::set<int> codes { key::A, key::S, key::D, key::Z, key::X, key::C, key::V, key::B, key::Y, key::I, key::M };
    return codes;
}

bool QVZUIKevraWindow::isCommandKeyDownEvent(const ui::Event& event)
{
    // A bit test, so Command together with Shift also counts.
    return event.type() == ui::EventType::KeyDown && (event.modifierFlags() & ui::ModifierFlags::Command) != 0;
}
