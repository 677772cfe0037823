/*
 * Joins the sidebar, dashboard and toolbar into one home screen and moves it in and out of a
 * window. create builds the router and then wires the delegates; setWindow must come before the
 * home screen is presented, or nothing is shown. Showing and hiding are queued on the main queue,
 * and while the screen is up the window's frame is saved on every move or resize, to be restored
 * by the next present. Changes of the active view are kept in m_context, which answers what is
 * selected, and requests to open or create a kevra are passed up to the delegate.
 */
#include <app/dashboard/shell/split_router.h>

#include <app/controls/search_field.h>
#include <app/dashboard/list/search_view_model.h>
#include <app/foundation/ui/view_geometry.h>
#include <app/foundation/ui/window_geometry.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/screen.h>

#include <algorithm>

namespace ui = platform::ui;

// The delegates are set here and not in the constructor because they need the shared pointer to
// the finished router. The sidebar reports straight to the dashboard router, not through this
// class.
std::shared_ptr<SplitRouter> SplitRouter::create(Dependencies dependencies)
{
    auto router = std::make_shared<SplitRouter>(std::move(dependencies));
    router->m_dashboardRouter->setDelegate(router);
    router->m_toolbarRouter->setDelegate(router);
    router->m_sidebarViewController->setDelegate(router->m_dashboardRouter);
    // A search covers the whole library, whatever the sidebar chose: the sidebar shows no
    // location chosen while one is in force.
    if (const auto& search = router->m_dashboardRouter->dashboardViewController()->searchViewModel()) {
        // Held weakly so that the subscription does not keep the sidebar alive; the subscription
        // itself lasts until the destructor disposes m_lifetime.
        std::weak_ptr<QVSidebarViewController> weakSidebar = router->m_sidebarViewController;
        router->m_lifetime.add(search->listInfoMode().signal().deliverOnMainThread().subscribe([weakSidebar](unsigned mode) {
            if (auto sidebar = weakSidebar.lock())
                sidebar->setSelectionShown(mode == QVListInfoModeNoSearch);
        }));
    }
    return router;
}

namespace {

// Checks a dependency and hands it on, so the check fits inside the constructor's initialiser
// list. It serves pointers and the toolbar factory alike, as it needs just a value that can be
// tested for truth.
template <typename T>
T required(T value, const char* name)
{
    KEVRA_ASSERT(value, name);
    return value;
}

// The frame made no larger than the area and moved inside it.
ui::Rect fittedInto(ui::Rect frame, const ui::Rect& area)
{
    // An empty area cannot hold a frame, and its bounds could reach std::clamp in the wrong order.
    if (area.width() <= 0 || area.height() <= 0)
        return frame;
    // The size is cut before the origin is clamped, which keeps the upper bound from falling below
    // the lower one, as std::clamp requires. For an area from 0 to 1440, a frame at 1000 that is
    // 1600 wide becomes 1440 wide, and its origin is clamped between 0 and 0.
    frame.size.width = std::min(frame.width(), area.width());
    frame.size.height = std::min(frame.height(), area.height());
    frame.origin.x = std::clamp(frame.origin.x, area.minX(), area.maxX() - frame.width());
    frame.origin.y = std::clamp(frame.origin.y, area.minY(), area.maxY() - frame.height());
    return frame;
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here.
// m_context must therefore be declared before m_toolbarRouter, whose factory is given the toolbar
// context, and m_splitViewController after the sidebar controller and the dashboard router it
// reads.
SplitRouter::SplitRouter(Dependencies dependencies)
    : m_kevraManager(required(std::move(dependencies.kevraManager), "kevraManager"))
    , m_userDefaultsManager(required(std::move(dependencies.userDefaultsManager), "userDefaultsManager"))
    , m_dashboardRouter(required(std::move(dependencies.dashboardRouter), "dashboardRouter"))
    , m_toolbarRouter(required(required(std::move(dependencies.makeToolbarRouter), "makeToolbarRouter")(m_context.toolbarContext()), "toolbarRouter"))
    , m_sidebarViewController(required(std::move(dependencies.sidebarViewController), "sidebarViewController"))
    , m_splitViewController(QVSplitViewController::create(m_sidebarViewController, m_dashboardRouter->dashboardViewController()))
{
}

SplitRouter::~SplitRouter()
{
    m_lifetime.dispose();
    tearDownWindowObservers();
}

std::shared_ptr<ui::Window> SplitRouter::window() const
{
    // The caller gets its own strong reference, so it can go on using the window after the lock is
    // released.
    std::lock_guard guard(m_lock);
    return m_window;
}

void SplitRouter::setWindow(const std::shared_ptr<ui::Window>& window)
{
    std::lock_guard guard(m_lock);
    m_window = window;
}

std::shared_ptr<QVSplitRouterDelegate> SplitRouter::delegate() const
{
    std::lock_guard guard(m_lock);
    // The delegate is held weakly, so this is null once its owner has let go of it. Callers here
    // test the result and call the delegate with m_lock already released.
    return m_delegate.lock();
}

void SplitRouter::setDelegate(const std::shared_ptr<QVSplitRouterDelegate>& delegate)
{
    std::lock_guard guard(m_lock);
    m_delegate = delegate;
}

bool SplitRouter::isCreatingAsLocalOnly() const
{
    return m_context.viewKind().isLocalKevras();
}

std::optional<std::string> SplitRouter::selectedFolderUUID() const
{
    // Just a folder view has an identifier to give; the local and synced views answer with
    // nothing.
    if (!m_context.viewKind().isFolder())
        return std::nullopt;
    return m_context.viewKind().folderUUID();
}

void SplitRouter::presentHomeScreen()
{
    // The work runs after this call returns, and a router destroyed in the meantime is skipped.
    platform::dispatch::mainQueue()->async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->present();
    });
}

void SplitRouter::hideHomeScreen()
{
    platform::dispatch::mainQueue()->async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->hide();
    });
}

void SplitRouter::present()
{
    auto window = this->window();
    if (!window)
        return;
    qv_setResizableWithFullscreenBehavior(*window, true, ui::WindowCollectionBehavior::FullScreenNone);
    window->setTitleVisibility(ui::WindowTitleVisibility::Visible);
    // Without the full-size flag the content stops below the title bar instead of running under
    // it.
    window->setStyleMask(window->styleMask() & ~ui::WindowStyleMask::FullSizeContentView);
    // Presented again in the same window: pinned once.
    if (auto contentView = window->contentView(); contentView && m_splitViewController->view()->superview() != contentView)
        addSubviewWithConstraints(*contentView, m_splitViewController->view());
    // The observers ignore a window that has no toolbar, so on a first showing the frame set below
    // is not saved in its shortened, toolbar-less form.
    setUpWindowObservers(window);

    // A frame saved on another screen, or of a window that was maximised, is brought within the
    // work area: no part of the window may lie off the screen or under its panels.
    auto screen = window->screen();
    const auto saved = screen ? fittedInto(m_userDefaultsManager->dashboardWindowFrame(), screen->visibleFrame())
                              : m_userDefaultsManager->dashboardWindowFrame();
    const auto minimum = qv_minimumDashboardSize();
    // The test is made on the fitted frame, so a frame that was large enough when saved can fail
    // after being cut to a smaller screen. Supposing a minimum of 800 by 600, a frame of 900 by
    // 580 fails on its height. A frame with no size fails too, and the window then gets the
    // dashboard's default fit.
    const bool restores = !(saved.size.width <= 0 || saved.size.height <= 0 || minimum.width > saved.size.width || minimum.height > saved.size.height);
    if (!restores) {
        qv_resizeToFitDashboard(*window);
    } else {
        // The toolbar comes on top, so the saved top edge stays where it was.
        auto frame = saved;
        // The vertical axis points up, so raising the origin and cutting the height by the same
        // amount leaves the top edge alone. With a toolbar 40 high, a saved frame at 100 and 700
        // high becomes one at 140 and 660 high; both have their top at 800.
        frame.origin.y += dashboardToolbarHeight;
        frame.size.height -= dashboardToolbarHeight;
        window->setFrame(frame, true, true);
        qv_setDashboardMinimumSize(*window);
    }

    // Read just before the toolbar goes up, to tell afterwards whether attaching it grew the
    // window.
    const auto beforeToolbar = window->frame();
    m_toolbarRouter->showToolbar(window);
    // Where attaching the toolbar does not grow the window, the frame set below it would leave
    // the window the toolbar's height short each time the home screen comes back.
    if (restores && window->frame() == beforeToolbar)
        window->setFrame(saved, true, true);

    auto field = m_toolbarRouter->viewController()->searchField();
    m_dashboardRouter->setSearchField(field);
    m_dashboardRouter->list()->setSearchField(field);
    if (const auto& searchViewModel = m_dashboardRouter->dashboardViewController()->searchViewModel())
        searchViewModel->setSearchTerm(std::string());
    // Told last, when the view, frame, toolbar and search field are all in place.
    if (auto eventDelegate = this->eventDelegate())
        eventDelegate->didLoadDashboard();
}

void SplitRouter::hide()
{
    // The observers go first, so that no frame change made while the screen is taken down is
    // saved.
    tearDownWindowObservers();
    // Asking an unloaded controller for its view would load it merely to unhide it, hence the
    // check.
    if (const auto& list = m_dashboardRouter->dashboardViewController()->listViewController(); list && list->isViewLoaded())
        list->view()->setHidden(false);
    m_dashboardRouter->detailRouter()->removeViewIfNeeded();
    m_splitViewController->view()->removeFromSuperview();
    m_toolbarRouter->hideToolbar();
}

void SplitRouter::setUpWindowObservers(const std::shared_ptr<ui::Window>& window)
{
    // Presenting again would otherwise leave a second pair of observers, with the tokens of the
    // first pair overwritten.
    tearDownWindowObservers();
    auto centre = platform::reactive::NotificationCenter::defaultCenter();
    // The frame is kept only while the dashboard's toolbar is attached, so moves under the
    // login screen leave it alone.
    auto save = [weak = weak_from_this()](const platform::reactive::Notification& notification) {
        auto window = std::dynamic_pointer_cast<ui::Window>(ui::notificationFromCentre(notification).object);
        auto self = weak.lock();
        if (!window || !window->toolbar() || !self)
            return;
        // This frame includes the toolbar, which is why present takes the toolbar's height off
        // before attaching it again.
        self->m_userDefaultsManager->setDashboardWindowFrame(window->frame());
    };
    m_sizeObserver = centre->addObserver(ui::notifications::WindowDidResize, window, save);
    m_positionObserver = centre->addObserver(ui::notifications::WindowDidMove, window, save);
}

// Can be called with nothing registered and any number of times: an empty token is skipped, and
// each token is cleared once handled. setUpWindowObservers, hide and the destructor rely on that.
void SplitRouter::tearDownWindowObservers()
{
    auto centre = platform::reactive::NotificationCenter::defaultCenter();
    for (auto* token : { &m_sizeObserver, &m_positionObserver }) {
        if (*token)
            centre->removeObserver(**token);
        token->reset();
    }
}

void SplitRouter::presentDetailWithKevraOID(const std::string& oid)
{
    // The lookup happens at once on the caller's thread, and an unknown identifier ends here
    // without a change of view. The block holds the kevra strongly, so it is still there when the
    // main queue gets to it.
    auto kevra = m_kevraManager->kevraForOID(oid);
    if (!kevra)
        return;
    platform::dispatch::mainQueue()->async([weak = weak_from_this(), kevra] {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_sidebarViewController->selectFilterContainingKevra(*kevra);
        self->m_dashboardRouter->presentDetailViewForKevra(kevra);
    });
}

void SplitRouter::dashboardRouterDidChangeActiveView(bool localOnly, const std::optional<std::string>& folderUUID)
{
    // Local wins over a folder: a call with localOnly set and a folder identifier still gives the
    // local view. Neither of them means the synced view.
    if (localOnly)
        m_context.setViewKind(DashboardContext::ViewKind::localKevras());
    else if (!folderUUID)
        m_context.setViewKind(DashboardContext::ViewKind::syncedKevras());
    else
        m_context.setViewKind(DashboardContext::ViewKind::folder(*folderUUID));
    // The toolbar reads its own context, so it has to be told on every change of view.
    m_context.toolbarContext()->setIsLocalViewActive(m_context.viewKind().isLocalKevras());
}

void SplitRouter::dashboardRouterWillOpen(DashboardRouter&, const std::shared_ptr<const QVKevra>& kevra, const QVShowCanvasParams& parameters)
{
    // The application router takes the listed kevra as its own to open.
    if (auto delegate = this->delegate())
        delegate->splitRouterWillOpenParameters(*this, std::const_pointer_cast<QVKevra>(kevra), parameters);
}

// Creating is left to the delegate; without one the click has no effect.
void SplitRouter::toolbarDidClickCreateKevraButton(ToolbarRouter&)
{
    if (auto delegate = this->delegate())
        delegate->splitRouterDidClickCreateKevraButton(*this);
}
