#pragma once

#include <app/accounts/ui/login_view_controller.h>

#include <platform/ui/window.h>

#include <memory>
#include <mutex>

class QVQDLoginRouterProtocol;

class QVQDLoginRouterDelegate {
public:
    virtual ~QVQDLoginRouterDelegate() = default;
    virtual void loginRouterDidLogIn(QVQDLoginRouterProtocol& router) = 0;
};

// The login router as the application router sees it.
class QVQDLoginRouterProtocol {
public:
    virtual ~QVQDLoginRouterProtocol() = default;
    virtual std::shared_ptr<QVQDLoginRouterDelegate> delegate() const = 0;
    virtual void setDelegate(const std::shared_ptr<QVQDLoginRouterDelegate>& delegate) = 0;
    virtual std::shared_ptr<platform::ui::Window> window() const = 0;
    virtual void setWindow(const std::shared_ptr<platform::ui::Window>& window) = 0;
    // Both return at once; the work runs on a later turn of the main queue.
    virtual void presentLoginScreen() = 0;
    virtual void dismissLoginScreen() = 0;
};

// Puts the login screen into the main window and takes it out again, and passes the screen's
// sign-in report on to its delegate. Callable from any thread.
class QDLoginRouter final : public QVQDLoginRouterProtocol,
                            public QVLoginViewControllerDelegate,
                            public std::enable_shared_from_this<QDLoginRouter> {
public:
    // Becomes the controller's delegate.
    static std::shared_ptr<QDLoginRouter> create(std::shared_ptr<QVLoginViewController> loginViewController);

    std::shared_ptr<QVQDLoginRouterDelegate> delegate() const override;
    void setDelegate(const std::shared_ptr<QVQDLoginRouterDelegate>& delegate) override;
    std::shared_ptr<platform::ui::Window> window() const override;
    void setWindow(const std::shared_ptr<platform::ui::Window>& window) override;
    void presentLoginScreen() override;
    void dismissLoginScreen() override;

    void loginViewControllerDidLogIn(QVLoginViewController& controller) override;

    // The login screen this router shows.
    const std::shared_ptr<QVLoginViewController>& loginViewController() const { return m_loginViewController; }

private:
    explicit QDLoginRouter(std::shared_ptr<QVLoginViewController> loginViewController);
    void present();

    const std::shared_ptr<QVLoginViewController> m_loginViewController;
    mutable std::mutex m_lock; // guards the two below
    std::shared_ptr<platform::ui::Window> m_window;
    std::weak_ptr<QVQDLoginRouterDelegate> m_delegate;
};

using QVQDLoginRouter = QDLoginRouter;
