#pragma once

#include <app/container/service_key.h>
#include <app/dashboard/list/search_view_model.h>

#include <platform/reactive/disposable.h>
#include <platform/ui/dragging.h>
#include <platform/ui/view.h>
#include <platform/ui/view_controller.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QVDashboardView;

// Decides about drags over and drops on a drop site.
class QVDropSiteDelegate {
public:
    virtual ~QVDropSiteDelegate() = default;
    virtual unsigned dropSiteDragOperationForDragInfo(QVDashboardView& dropSite, const platform::ui::DraggingInfo& info) = 0;
    virtual bool dropSiteShouldPerformOperationWithDragInfo(QVDashboardView& dropSite, const platform::ui::DraggingInfo& info) = 0;
};

// The dashboard's root view: takes dragged file names and leaves every decision to its delegate.
class QVDashboardView final : public platform::ui::View {
public:
    using platform::ui::View::View;
    static std::shared_ptr<QVDashboardView> create(platform::ui::Rect frame = {}) { return std::make_shared<QVDashboardView>(frame); }

    std::shared_ptr<QVDropSiteDelegate> dropSiteDelegate() const { return m_dropSiteDelegate.lock(); }
    void setDropSiteDelegate(const std::shared_ptr<QVDropSiteDelegate>& delegate) { m_dropSiteDelegate = delegate; }

    void awakeFromBuild() override;
    unsigned draggingEntered(const platform::ui::DraggingInfo& info) override;
    bool performDragOperation(const platform::ui::DraggingInfo& info) override;

private:
    std::weak_ptr<QVDropSiteDelegate> m_dropSiteDelegate;
};

class DashboardEventDelegate {
public:
    virtual ~DashboardEventDelegate() = default;
    virtual void didFilterPresentations(const std::shared_ptr<QVKevraFilter>& filter) = 0;
};

// The home screen's right-hand pane: the ribbons over the kevra list, a detail view that can take
// the list's place, and the drop site for kvb files dragged in from the desktop. Main thread.
class DashboardViewController final : public platform::ui::ViewController, public QVDropSiteDelegate {
public:
    static constexpr const char* kInterfaceName = "QVDashboardView";
    // The running edition (2 is Brio); asked on every drag.
    using KindProvider = std::function<unsigned()>;
    // Hands dropped paths on; false when nobody takes them. The default asks the application's delegate.
    using OpenFiles = std::function<bool(const std::vector<std::string>& paths)>;

    static std::shared_ptr<DashboardViewController> create(std::shared_ptr<platform::ui::ViewController> ribbonViewController,
        std::shared_ptr<platform::ui::ViewController> listViewController, std::shared_ptr<platform::ui::ViewController> detailViewController,
        std::shared_ptr<QVSearchViewModel> searchViewModel, KindProvider kind = {}, OpenFiles openFiles = {});
    DashboardViewController(std::shared_ptr<platform::ui::ViewController> ribbonViewController,
        std::shared_ptr<platform::ui::ViewController> listViewController, std::shared_ptr<platform::ui::ViewController> detailViewController,
        std::shared_ptr<QVSearchViewModel> searchViewModel, KindProvider kind, OpenFiles openFiles);
    ~DashboardViewController() override;

    const std::shared_ptr<platform::ui::ViewController>& ribbonViewController() const { return m_ribbonViewController; }
    const std::shared_ptr<platform::ui::ViewController>& listViewController() const { return m_listViewController; }
    const std::shared_ptr<platform::ui::ViewController>& detailViewController() const { return m_detailViewController; }
    const std::shared_ptr<QVSearchViewModel>& searchViewModel() const { return m_searchViewModel; }
    std::shared_ptr<DashboardEventDelegate> eventDelegate() const { return m_eventDelegate; }
    void setEventDelegate(std::shared_ptr<DashboardEventDelegate> delegate) { m_eventDelegate = std::move(delegate); }

    void presentDetailView();
    void dismissDetailView();
    void searchFilterDidChangeProgrammatically(const std::shared_ptr<QVKevraFilter>& filter, bool programmatically);

    unsigned dropSiteDragOperationForDragInfo(QVDashboardView& dropSite, const platform::ui::DraggingInfo& info) override;
    bool dropSiteShouldPerformOperationWithDragInfo(QVDashboardView& dropSite, const platform::ui::DraggingInfo& info) override;

    void awakeFromBuild() override;
    void viewDidLoad() override;

    // Whether every path is a regular file named "*.kvb" (case counts).
    static bool areKvbFiles(const std::vector<std::string>& paths);

private:
    bool isBrio() const;

    const std::shared_ptr<platform::ui::ViewController> m_ribbonViewController;
    const std::shared_ptr<platform::ui::ViewController> m_listViewController;
    const std::shared_ptr<platform::ui::ViewController> m_detailViewController;
    const std::shared_ptr<QVSearchViewModel> m_searchViewModel;
    std::shared_ptr<DashboardEventDelegate> m_eventDelegate;
    KindProvider m_kind;
    OpenFiles m_openFiles;
    platform::reactive::CompositeDisposable m_lifetime;
};

KEVRA_SERVICE_KEY(DashboardViewController, "DashboardViewController");
