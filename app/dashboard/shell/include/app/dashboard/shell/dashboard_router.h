#pragma once

#include <app/container/service_key.h>
#include <app/dashboard/shell/dashboard_view_controller.h>
#include <app/dashboard/shell/detail_view_controller.h>
#include <app/dashboard/shell/sidebar_view_controller.h>
#include <app/editor/host/document_controller.h>

#include <platform/ui/text_field.h>

#include <memory>
#include <optional>
#include <string>

class DashboardRouter;
class QVSearchField;

class DashboardRouterDelegate {
public:
    virtual ~DashboardRouterDelegate() = default;
    virtual void dashboardRouterDidChangeActiveView(bool localOnly, const std::optional<std::string>& folderUUID) = 0;
    virtual void dashboardRouterWillOpen(DashboardRouter& router, const std::shared_ptr<const QVKevra>& kevra,
        const QVShowCanvasParams& parameters) = 0;
};

// What the router needs of the kevra list: it becomes the list's presenter and event handler.
class DashboardRouterList {
public:
    virtual ~DashboardRouterList() = default;
    virtual void setRouter(const std::shared_ptr<DashboardRouter>& router) = 0;
    virtual std::shared_ptr<platform::ui::TextField> currentFolderField() const = 0;
    // The list's search follows this field (the toolbar's) from now on.
    virtual void setSearchField(const std::shared_ptr<QVSearchField>&) {}
};

// Connects the sidebar, the kevra list and the dashboard pane, and passes requests to open a
// kevra up to the split router. Keeps no selection of its own. Main thread.
class DashboardRouter final : public QVSidebarViewControllerDelegate,
                              public DetailRouterDelegate,
                              public std::enable_shared_from_this<DashboardRouter> {
public:
    // Becomes the list's presenter and event handler and the detail router's delegate.
    static std::shared_ptr<DashboardRouter> create(std::shared_ptr<DashboardViewController> dashboardViewController,
        std::shared_ptr<DashboardRouterList> list, std::shared_ptr<DetailRouterProtocol> detailRouter);

    const std::shared_ptr<DashboardViewController>& dashboardViewController() const { return m_dashboardViewController; }
    const std::shared_ptr<DetailRouterProtocol>& detailRouter() const { return m_detailRouter; }
    const std::shared_ptr<DashboardRouterList>& list() const { return m_list; }
    std::shared_ptr<DashboardRouterDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<DashboardRouterDelegate>& delegate) { m_delegate = delegate; }
    std::shared_ptr<platform::ui::TextField> searchField() const { return m_searchField.lock(); }
    void setSearchField(const std::shared_ptr<platform::ui::TextField>& field) { m_searchField = field; }

    void sidebarViewControllerDidSelectFilter(QVSidebarViewController& controller, const std::shared_ptr<QVKevraFilter>& filter,
        bool programmatically) override;
    void sidebarViewControllerDidSelectItemWithTitle(QVSidebarViewController& controller, const std::string& title) override;
    void sidebarViewControllerDidUpdateSelectedViewKind(QVSidebarViewController& controller, unsigned viewKind,
        const AdditionalInfo& additionalInfo) override;

    // The list's presenter and event handler.
    void presentDetailViewForKevra(const std::shared_ptr<const QVKevra>& kevra);
    void didSelectViewAnalyticsForKevra(const std::shared_ptr<const QVKevra>& kevra);
    void didSelectOpenForKevraInMode(const std::shared_ptr<const QVKevra>& kevra, unsigned mode);

    DashboardRouter(std::shared_ptr<DashboardViewController> dashboardViewController, std::shared_ptr<DashboardRouterList> list,
        std::shared_ptr<DetailRouterProtocol> detailRouter);

private:
    const std::shared_ptr<DashboardViewController> m_dashboardViewController;
    const std::shared_ptr<DashboardRouterList> m_list;
    const std::shared_ptr<DetailRouterProtocol> m_detailRouter;
    std::weak_ptr<platform::ui::TextField> m_searchField;
    std::weak_ptr<DashboardRouterDelegate> m_delegate;
};

class QVListViewController;

// The edition's list controller as the router's list: the router becomes its presenter and
// event handler (through a forwarder the adapter keeps, since the list holds both weakly), and
// the toolbar's field becomes its search field.
class DashboardRouterListAdapter final : public DashboardRouterList {
public:
    explicit DashboardRouterListAdapter(std::shared_ptr<QVListViewController> list);
    void setRouter(const std::shared_ptr<DashboardRouter>& router) override;
    std::shared_ptr<platform::ui::TextField> currentFolderField() const override;
    void setSearchField(const std::shared_ptr<QVSearchField>& field) override;
    const std::shared_ptr<QVListViewController>& list() const { return m_list; }

private:
    class Forwarder;
    const std::shared_ptr<QVListViewController> m_list;
    const std::shared_ptr<Forwarder> m_forwarder;
};

KEVRA_SERVICE_KEY(DashboardRouter, "DashboardRouter");
