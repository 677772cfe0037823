#pragma once

#include <app/container/service_key.h>
#include <app/dashboard/shell/dashboard_context.h>
#include <app/dashboard/shell/dashboard_router.h>
#include <app/dashboard/shell/sidebar_view_controller.h>
#include <app/dashboard/shell/split_view_controller.h>
#include <app/dashboard/shell/toolbar_router.h>
#include <app/editor/host/document_controller.h>
#include <app/library/kevra_manager_protocol.h>
#include <app/shell/user_defaults_manager.h>

#include <platform/reactive/disposable.h>
#include <platform/reactive/notification_center.h>

#include <platform/ui/view.h>
#include <platform/ui/window.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QVKevra;
class QVSplitRouterProtocol;

class QVSplitRouterDelegate {
public:
    virtual ~QVSplitRouterDelegate() = default;
    virtual void splitRouterDidClickCreateKevraButton(QVSplitRouterProtocol& router) = 0;
    virtual void splitRouterWillOpenParameters(QVSplitRouterProtocol& router, const std::shared_ptr<QVKevra>& kevra,
        const QVShowCanvasParams& parameters) = 0;
};

// The home screen as the application router sees it.
class QVSplitRouterProtocol {
public:
    virtual ~QVSplitRouterProtocol() = default;
    virtual std::shared_ptr<platform::ui::Window> window() const = 0;
    virtual void setWindow(const std::shared_ptr<platform::ui::Window>& window) = 0;
    virtual std::shared_ptr<QVSplitRouterDelegate> delegate() const = 0;
    virtual void setDelegate(const std::shared_ptr<QVSplitRouterDelegate>& delegate) = 0;
    // Where a new kevra goes: the local list, or a team folder, else the synced list.
    virtual bool isCreatingAsLocalOnly() const = 0;
    virtual std::optional<std::string> selectedFolderUUID() const = 0;
    // Both return at once; the window changes on a later turn of the main queue.
    virtual void presentHomeScreen() = 0;
    virtual void hideHomeScreen() = 0;
};

// Told when the home screen has been presented.
class SplitRouterEventDelegate {
public:
    virtual ~SplitRouterEventDelegate() = default;
    virtual void didLoadDashboard() = 0;
};

// Puts the home screen into the main window and takes it out again; owns the dashboard
// context, the split view and the toolbar, passes create and open requests up to its delegate
// and keeps the window's frame while the home screen shows. Present, hide and the detail
// presentation run on later turns of the main queue, in call order.
class SplitRouter final : public QVSplitRouterProtocol,
                          public DashboardRouterDelegate,
                          public ToolbarRouterDelegate,
                          public std::enable_shared_from_this<SplitRouter> {
public:
    // The height the toolbar takes from a restored frame.
    static constexpr double dashboardToolbarHeight = 45.0;

    using ToolbarRouterFactory = std::function<std::shared_ptr<ToolbarRouter>(std::shared_ptr<ToolbarContextProtocol>)>;
    struct Dependencies {
        std::shared_ptr<QVKevraManagerProtocol> kevraManager;
        std::shared_ptr<QVUserDefaultsManagerProtocol> userDefaultsManager;
        std::shared_ptr<DashboardRouter> dashboardRouter;
        std::shared_ptr<QVSidebarViewController> sidebarViewController;
        ToolbarRouterFactory makeToolbarRouter;
    };
    // Every dependency is required.
    static std::shared_ptr<SplitRouter> create(Dependencies dependencies);
    ~SplitRouter() override;

    std::shared_ptr<platform::ui::Window> window() const override;
    void setWindow(const std::shared_ptr<platform::ui::Window>& window) override;
    std::shared_ptr<QVSplitRouterDelegate> delegate() const override;
    void setDelegate(const std::shared_ptr<QVSplitRouterDelegate>& delegate) override;
    bool isCreatingAsLocalOnly() const override;
    std::optional<std::string> selectedFolderUUID() const override;
    void presentHomeScreen() override;
    void hideHomeScreen() override;
    std::shared_ptr<SplitRouterEventDelegate> eventDelegate() const { return m_eventDelegate.lock(); }
    void setEventDelegate(const std::shared_ptr<SplitRouterEventDelegate>& delegate) { m_eventDelegate = delegate; }

    // Selects the kevra's filter and shows its detail; an id the kevra manager does not know
    // is ignored.
    void presentDetailWithKevraOID(const std::string& oid);

    void dashboardRouterDidChangeActiveView(bool localOnly, const std::optional<std::string>& folderUUID) override;
    void dashboardRouterWillOpen(DashboardRouter& router, const std::shared_ptr<const QVKevra>& kevra,
        const QVShowCanvasParams& parameters) override;
    void toolbarDidClickCreateKevraButton(ToolbarRouter& router) override;

    const DashboardContext& context() const { return m_context; }
    const std::shared_ptr<QVSplitViewController>& splitViewController() const { return m_splitViewController; }
    const std::shared_ptr<QVSidebarViewController>& sidebarViewController() const { return m_sidebarViewController; }
    const std::shared_ptr<DashboardRouter>& dashboardRouter() const { return m_dashboardRouter; }
    const std::shared_ptr<ToolbarRouter>& toolbarRouter() const { return m_toolbarRouter; }
    // The view shown as the home screen.
    std::shared_ptr<platform::ui::View> homeView() const { return m_splitViewController->view(); }

    explicit SplitRouter(Dependencies dependencies);

private:
    void present();
    void hide();
    void setUpWindowObservers(const std::shared_ptr<platform::ui::Window>& window);
    void tearDownWindowObservers();

    DashboardContext m_context;
    const std::shared_ptr<QVKevraManagerProtocol> m_kevraManager;
    const std::shared_ptr<QVUserDefaultsManagerProtocol> m_userDefaultsManager;
    const std::shared_ptr<DashboardRouter> m_dashboardRouter;
    const std::shared_ptr<ToolbarRouter> m_toolbarRouter;
    const std::shared_ptr<QVSidebarViewController> m_sidebarViewController;
    const std::shared_ptr<QVSplitViewController> m_splitViewController;
    std::optional<platform::reactive::NotificationCenter::Token> m_sizeObserver;
    std::optional<platform::reactive::NotificationCenter::Token> m_positionObserver;
    platform::reactive::CompositeDisposable m_lifetime;
    mutable std::mutex m_lock; // guards the window and the delegate, which the application router may set from any thread
    std::shared_ptr<platform::ui::Window> m_window;
    std::weak_ptr<QVSplitRouterDelegate> m_delegate;
    std::weak_ptr<SplitRouterEventDelegate> m_eventDelegate;
};

KEVRA_SERVICE_KEY(SplitRouter, "SplitRouter");
KEVRA_SERVICE_KEY(QVSplitRouterProtocol, "QVSplitRouterProtocol");
