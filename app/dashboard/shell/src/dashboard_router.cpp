/*
 * Connects the dashboard's sidebar, list and detail parts and passes requests to open a kevra, or
 * a change of the active view, to an outer delegate. Sidebar events change the search filter and
 * the folder title; list events reach the router through an adapter and its forwarder. The folder
 * title field in the list is shared state: the sidebar writes it, and presenting a kevra reads it
 * back.
 */
#include <app/dashboard/shell/dashboard_router.h>

#include <app/controls/search_field.h>
#include <app/dashboard/list/ui/list_view_controller.h>

#include <platform/base/assert.h>

// The list and the detail router must be given a shared pointer to the router, which exists only
// after construction. A router made without this method would get no events from either.
std::shared_ptr<DashboardRouter> DashboardRouter::create(std::shared_ptr<DashboardViewController> dashboardViewController,
    std::shared_ptr<DashboardRouterList> list, std::shared_ptr<DetailRouterProtocol> detailRouter)
{
    auto router = std::make_shared<DashboardRouter>(std::move(dashboardViewController), std::move(list), std::move(detailRouter));
    router->m_list->setRouter(router);
    router->m_detailRouter->setDelegate(router);
    return router;
}

DashboardRouter::DashboardRouter(std::shared_ptr<DashboardViewController> dashboardViewController, std::shared_ptr<DashboardRouterList> list,
    std::shared_ptr<DetailRouterProtocol> detailRouter)
    : m_dashboardViewController(std::move(dashboardViewController))
    , m_list(std::move(list))
    , m_detailRouter(std::move(detailRouter))
{
    KEVRA_ASSERT(m_dashboardViewController && m_list && m_detailRouter, "dashboard router parts");
}

// The filter is passed on in both cases, but only a choice made by the user closes the detail
// view. A programmatic change leaves an open kevra on screen.
void DashboardRouter::sidebarViewControllerDidSelectFilter(QVSidebarViewController&, const std::shared_ptr<QVKevraFilter>& filter,
    bool programmatically)
{
    m_dashboardViewController->searchFilterDidChangeProgrammatically(filter, programmatically);
    if (!programmatically)
        m_dashboardViewController->dismissDetailView();
}

void DashboardRouter::sidebarViewControllerDidSelectItemWithTitle(QVSidebarViewController&, const std::string& title)
{
    if (auto field = m_list->currentFolderField())
        field->setStringValue(title);
}

// The folder UUID stays empty when there is no additional info or the key is absent, so the
// delegate can tell a view without a folder from one with a folder.
void DashboardRouter::sidebarViewControllerDidUpdateSelectedViewKind(QVSidebarViewController&, unsigned viewKind,
    const AdditionalInfo& additionalInfo)
{
    auto delegate = m_delegate.lock();
    if (!delegate)
        return;
    std::optional<std::string> folderUUID;
    if (additionalInfo) {
        if (auto found = additionalInfo->find(kQVSidebarSelectedViewKindAdditionalInfoKeyFolderUUID); found != additionalInfo->end())
            folderUUID = found->second;
    }
    delegate->dashboardRouterDidChangeActiveView(viewKind == kQVSidebarSelectedViewKindLocalKevras, folderUUID);
}

// The detail view is put on screen before its router is given the kevra. The folder title comes
// from the list's field, or is an empty string when that field is gone.
void DashboardRouter::presentDetailViewForKevra(const std::shared_ptr<const QVKevra>& kevra)
{
    m_dashboardViewController->presentDetailView();
    auto field = m_list->currentFolderField();
    m_detailRouter->presentKevra(kevra, field ? field->stringValue() : std::string());
}

void DashboardRouter::didSelectViewAnalyticsForKevra(const std::shared_ptr<const QVKevra>& kevra) { presentDetailViewForKevra(kevra); }

void DashboardRouter::didSelectOpenForKevraInMode(const std::shared_ptr<const QVKevra>& kevra, unsigned mode)
{
    if (auto delegate = m_delegate.lock())
        delegate->dashboardRouterWillOpen(*this, kevra, QVShowCanvasParams::paramsForOpeningKevraInMode(mode));
}

// Stands between the list and the router. It holds the router weakly, so a list that outlives the
// router does not keep it alive, and later events are simply dropped.
class DashboardRouterListAdapter::Forwarder final : public QVListViewPresenter, public QVListViewControllerEventHandler {
public:
    void presentDetailViewForKevra(const std::shared_ptr<const QVKevra>& kevra) override
    {
        if (auto router = this->router.lock())
            router->presentDetailViewForKevra(kevra);
    }
    void didSelectOpenForKevraInMode(const std::shared_ptr<const QVKevra>& kevra, unsigned mode) override
    {
        if (auto router = this->router.lock())
            router->didSelectOpenForKevraInMode(kevra, mode);
    }
    void didSelectViewAnalyticsForKevra(const std::shared_ptr<const QVKevra>& kevra) override
    {
        if (auto router = this->router.lock())
            router->didSelectViewAnalyticsForKevra(kevra);
    }
    std::weak_ptr<DashboardRouter> router;
};

DashboardRouterListAdapter::DashboardRouterListAdapter(std::shared_ptr<QVListViewController> list)
    : m_list(std::move(list))
    , m_forwarder(std::make_shared<Forwarder>())
{
    KEVRA_ASSERT(m_list, "listViewController");
}

// The router is set before the forwarder is attached, so the first event already has a target. One
// forwarder serves both as presenter and as event handler.
void DashboardRouterListAdapter::setRouter(const std::shared_ptr<DashboardRouter>& router)
{
    m_forwarder->router = router;
    m_list->setPresenter(m_forwarder);
    m_list->setEventHandler(m_forwarder);
}

// The outlet is weak, so callers must expect null once the field is gone.
std::shared_ptr<platform::ui::TextField> DashboardRouterListAdapter::currentFolderField() const
{
    return m_list->outlets().currentFolderField.lock();
}

void DashboardRouterListAdapter::setSearchField(const std::shared_ptr<QVSearchField>& field)
{
    m_list->setSearchField(field);
}
