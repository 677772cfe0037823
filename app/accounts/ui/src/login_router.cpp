/*
 * Puts the login screen into a window, takes it out again and passes the news of a sign-in on to
 * its own delegate. Presenting and dismissing are queued on the main queue, so they take effect
 * later but in the order they were called. The lock covers the window and the delegate, which may
 * be set from another thread.
 */
#include <app/accounts/ui/login_router.h>

#include <app/foundation/ui/view_geometry.h>
#include <app/foundation/ui/window_geometry.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>

std::shared_ptr<QDLoginRouter> QDLoginRouter::create(std::shared_ptr<QVLoginViewController> loginViewController)
{
    KEVRA_ASSERT(loginViewController, "loginViewController");
    std::shared_ptr<QDLoginRouter> router(new QDLoginRouter(std::move(loginViewController)));
    // The controller needs a shared_ptr to its delegate, so this waits until the router is owned
    // by one.
    router->m_loginViewController->setDelegate(router);
    return router;
}

QDLoginRouter::QDLoginRouter(std::shared_ptr<QVLoginViewController> loginViewController)
    : m_loginViewController(std::move(loginViewController))
{
}

std::shared_ptr<QVQDLoginRouterDelegate> QDLoginRouter::delegate() const
{
    std::lock_guard guard(m_lock);
    return m_delegate.lock();
}

void QDLoginRouter::setDelegate(const std::shared_ptr<QVQDLoginRouterDelegate>& delegate)
{
    std::lock_guard guard(m_lock);
    m_delegate = delegate;
}

std::shared_ptr<platform::ui::Window> QDLoginRouter::window() const
{
    std::lock_guard guard(m_lock);
    return m_window;
}

void QDLoginRouter::setWindow(const std::shared_ptr<platform::ui::Window>& window)
{
    std::lock_guard guard(m_lock);
    m_window = window;
}

void QDLoginRouter::presentLoginScreen()
{
    // The window is read when the block runs, so one set after this call but before then is still
    // used. A router that has gone by then presents nothing.
    platform::dispatch::mainQueue()->async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->present();
    });
}

void QDLoginRouter::present()
{
    auto window = this->window();
    if (!window)
        return;
    qv_setSizeForce(*window, { 330, 468 }, true);
    qv_setResizable(*window, false);
    auto view = m_loginViewController->view();
    // Presenting twice forces the size again but does not add the view a second time.
    if (view->window() == window)
        return;
    auto contentView = window->contentView();
    if (!contentView)
        return;
    addSubviewWithConstraints(*contentView, view);
    // Asked directly, as the screen has put the focus in its form by now.
    view->becomeFirstResponder();
}

void QDLoginRouter::dismissLoginScreen()
{
    platform::dispatch::mainQueue()->async([controller = m_loginViewController] {
        // Asking for the view could load it, so a screen that was never shown is left alone.
        if (controller->isViewLoaded())
            controller->view()->removeFromSuperview();
    });
}

void QDLoginRouter::loginViewControllerDidLogIn(QVLoginViewController&)
{
    if (auto delegate = this->delegate())
        delegate->loginRouterDidLogIn(*this);
}
