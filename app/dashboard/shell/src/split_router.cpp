#include <app/dashboard/shell/split_router.h>

#include <app/foundation/ui/view_geometry.h>

#include <platform/dispatch/queue.h>

std::shared_ptr<SplitRouter> SplitRouter::create()
{
    return std::shared_ptr<SplitRouter>(new SplitRouter());
}

SplitRouter::SplitRouter()
    : m_homeView(platform::ui::View::create())
{
    m_homeView->setAccessibilityIdentifier("homeScreen");
}

std::shared_ptr<platform::ui::Window> SplitRouter::window() const
{
    std::lock_guard guard(m_lock);
    return m_window;
}

void SplitRouter::setWindow(const std::shared_ptr<platform::ui::Window>& window)
{
    std::lock_guard guard(m_lock);
    m_window = window;
}

std::shared_ptr<QVSplitRouterDelegate> SplitRouter::delegate() const
{
    std::lock_guard guard(m_lock);
    return m_delegate.lock();
}

void SplitRouter::setDelegate(const std::shared_ptr<QVSplitRouterDelegate>& delegate)
{
    std::lock_guard guard(m_lock);
    m_delegate = delegate;
}

void SplitRouter::presentHomeScreen()
{
    platform::dispatch::mainQueue()->async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->present();
    });
}

void SplitRouter::present()
{
    auto window = this->window();
    if (!window || m_homeView->window() == window)
        return;
    if (auto contentView = window->contentView())
        addSubviewWithConstraints(*contentView, m_homeView);
}

void SplitRouter::hideHomeScreen()
{
    platform::dispatch::mainQueue()->async([view = m_homeView] { view->removeFromSuperview(); });
}
