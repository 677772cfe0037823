/*
 * Lays out the dashboard with the list at the bottom, the detail view over it on demand and the
 * ribbons on top, and accepts kvb files dropped on it. The root view passes drag events to the
 * controller, which checks them on entry and again on the drop before handing the paths to an open
 * function. A search or a location chosen by the user changes the shared search view model, and a
 * search in force closes the detail view. Controllers should come from create(), which registers
 * the builder for the root view first.
 */
#include <app/dashboard/shell/dashboard_view_controller.h>

#include <app/shell/kind.h>

#include <platform/base/assert.h>
#include <platform/ui/application.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/window.h>

#include <filesystem>
#include <mutex>
#include <system_error>

namespace ui = platform::ui;

namespace {

// The root view is connected as the controller's view before anything awakes.
ui::BuildResult buildDashboardView(DashboardViewController& owner)
{
    auto root = QVDashboardView::create({ 0, 0, 750, 640 });
    owner.setView(root);
    return { root, nullptr, {} };
}

// create() calls this each time, but the builder is added once per process, even with calls from
// several threads.
void registerDashboardView()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ui::InterfaceBuilders::shared().addFor<DashboardViewController>(DashboardViewController::kInterfaceName, buildDashboardView);
    });
}

// The comparison is exact and looks only at the name: "/a/deck.kvb" passes, "/a/deck.KVB" does
// not, and neither does "/a/.kvb", since a name that only starts with a dot has no extension.
bool endsWithKvb(const std::string& path)
{
    const std::filesystem::path p(path);
    return p.has_filename() && p.extension() == ".kvb";
}

// The default open function. True means that the application delegate was given the paths, not
// that the files were opened; false means that no delegate could take them.
bool openFilesThroughApplication(const std::vector<std::string>& paths)
{
    auto application = ui::Application::shared();
    auto delegate = application->delegate();
    if (!delegate || !delegate->implementsOpenFiles())
        return false;
    delegate->applicationOpenFiles(*application, paths);
    return true;
}

// The format must call the view "subview", the only name bound here.
std::vector<std::shared_ptr<ui::LayoutConstraint>> spanning(const std::string& format, const std::shared_ptr<ui::View>& view)
{
    return ui::LayoutConstraint::constraintsWithVisualFormat(format, { { "subview", view } });
}

} // namespace

// Registers for file names, the same type that the controller reads from the pasteboard on the
// drop.
void QVDashboardView::awakeFromBuild()
{
    ui::View::awakeFromBuild();
    registerForDraggedTypes({ ui::PasteboardType::Filenames });
}

// Without a delegate the view offers no operation and refuses the drag.
unsigned QVDashboardView::draggingEntered(const ui::DraggingInfo& info)
{
    auto delegate = dropSiteDelegate();
    return delegate ? delegate->dropSiteDragOperationForDragInfo(*this, info) : ui::DragOperation::None;
}

bool QVDashboardView::performDragOperation(const ui::DraggingInfo& info)
{
    auto delegate = dropSiteDelegate();
    return delegate && delegate->dropSiteShouldPerformOperationWithDragInfo(*this, info);
}

std::shared_ptr<DashboardViewController> DashboardViewController::create(std::shared_ptr<ui::ViewController> ribbonViewController,
    std::shared_ptr<ui::ViewController> listViewController, std::shared_ptr<ui::ViewController> detailViewController,
    std::shared_ptr<QVSearchViewModel> searchViewModel, KindProvider kind, OpenFiles openFiles)
{
    registerDashboardView();
    return std::make_shared<DashboardViewController>(std::move(ribbonViewController), std::move(listViewController),
        std::move(detailViewController), std::move(searchViewModel), std::move(kind), std::move(openFiles));
}

// An empty kind or openFiles argument is replaced by the application's own function, so both can
// be called later without a check. Passing others lets a caller change either behaviour.
DashboardViewController::DashboardViewController(std::shared_ptr<ui::ViewController> ribbonViewController,
    std::shared_ptr<ui::ViewController> listViewController, std::shared_ptr<ui::ViewController> detailViewController,
    std::shared_ptr<QVSearchViewModel> searchViewModel, KindProvider kind, OpenFiles openFiles)
    : ui::ViewController(kInterfaceName)
    , m_ribbonViewController(std::move(ribbonViewController))
    , m_listViewController(std::move(listViewController))
    , m_detailViewController(std::move(detailViewController))
    , m_searchViewModel(std::move(searchViewModel))
    , m_kind(kind ? std::move(kind) : KindProvider(qv_kind))
    , m_openFiles(openFiles ? std::move(openFiles) : OpenFiles(openFilesThroughApplication))
{
    KEVRA_ASSERT(m_ribbonViewController && m_listViewController && m_detailViewController && m_searchViewModel, "dashboard parts");
}

DashboardViewController::~DashboardViewController() { m_lifetime.dispose(); }

// Runs once the root view is set, and needs the controller to be owned by a shared pointer,
// because shared_from_this() is used for the drop delegate and the subscription.
void DashboardViewController::awakeFromBuild()
{
    ui::ViewController::awakeFromBuild();
    auto root = std::dynamic_pointer_cast<QVDashboardView>(view());
    KEVRA_ASSERT(root, "the dashboard's root view is a QVDashboardView");
    root->setDropSiteDelegate(std::static_pointer_cast<DashboardViewController>(shared_from_this()));
    addChildViewController(m_listViewController);
    addChildViewController(m_detailViewController);
    m_listViewController->loadViewIfNeeded();
    // The controller owns the subscription through m_lifetime; a strong pointer in the callback
    // would keep the controller alive through its own member.
    std::weak_ptr<DashboardViewController> weak = std::static_pointer_cast<DashboardViewController>(shared_from_this());
    // A search in force shows its results in the list, never behind the detail view.
    m_lifetime.add(m_searchViewModel->listInfoMode().signal().deliverOnMainThread().subscribe([weak](unsigned mode) {
        if (auto self = weak.lock(); self && mode != QVListInfoModeNoSearch)
            self->dismissDetailView();
    }));
}

// The order of adding views sets what covers what, and presentDetailView() relies on the ribbons
// being in the root already when it places the detail view below them.
void DashboardViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    auto root = view();
    auto list = m_listViewController->view();
    root->addSubview(list);
    root->addConstraints(spanning("H:|-0-[subview]-0-|", list));
    root->addConstraints(spanning("V:|-0-[subview]-0-|", list));
    // Added after the list so that the ribbons lie over its top.
    auto ribbons = m_ribbonViewController->view();
    root->addSubview(ribbons);
    // The ribbons are pinned at the top and both sides only, so no constraint added here stretches
    // them down over the list.
    root->addConstraints({ ui::LayoutConstraint::create(ribbons, ui::LayoutConstraint::Attribute::Top, 0, true) });
    root->addConstraints(spanning("H:|-0-[subview]-0-|", ribbons));
}

// The detail view goes directly under the ribbons, which stay visible. The list is hidden, not
// removed, so its constraints remain and dismissDetailView() only has to show it again.
void DashboardViewController::presentDetailView()
{
    auto root = view();
    auto detail = m_detailViewController->view();
    detail->setFrame(root->bounds());
    root->addSubview(detail, ui::WindowOrderingMode::Below, m_ribbonViewController->view());
    m_listViewController->view()->setHidden(true);
    // The window is asked for after the view is added, since before that the detail view may not
    // belong to one.
    if (auto window = detail->window()) {
        window->makeKeyAndOrderFront();
        window->setCollectionBehavior(ui::WindowCollectionBehavior::MoveToActiveSpace);
    }
}

// A detail view without a superview is not on screen, so repeated calls do nothing. That matters
// because both the search subscription and the sidebar route call this freely.
void DashboardViewController::dismissDetailView()
{
    auto detail = m_detailViewController->view();
    if (!detail->superview())
        return;
    m_listViewController->view()->setHidden(false);
    detail->removeFromSuperview();
}

// The filter is set in both cases. Only for a user's choice is the event delegate told and the
// search term cleared; a programmatic change keeps the running search.
void DashboardViewController::searchFilterDidChangeProgrammatically(const std::shared_ptr<QVKevraFilter>& filter, bool programmatically)
{
    m_searchViewModel->setInputFilter(filter);
    if (programmatically)
        return;
    if (m_eventDelegate)
        m_eventDelegate->didFilterPresentations(filter);
    // A location chosen in the sidebar ends the search.
    m_searchViewModel->setSearchTerm(std::string());
}

// The kind is asked for on each call and not stored, so a change of kind takes effect at the next
// drag.
bool DashboardViewController::isBrio() const { return m_kind() == QVKindBrio; }

// Answers while the drag is still hovering, so it looks only at the source's copy permission and
// the file extensions. Whether the files exist is left to the drop.
unsigned DashboardViewController::dropSiteDragOperationForDragInfo(QVDashboardView&, const ui::DraggingInfo& info)
{
    if (isBrio() || !(info.draggingSourceOperationMask() & ui::DragOperation::Copy))
        return ui::DragOperation::None;
    // One item that is not a kvb file refuses the whole drag.
    for (const auto& item : info.items()) {
        // An item without a file URL, such as dragged text, yields no path and is refused like a
        // wrong extension.
        auto url = item.stringForType(ui::PasteboardType::FileURL);
        auto path = url ? ui::pathFromFileURL(*url) : std::nullopt;
        if (!path || !endsWithKvb(*path))
            return ui::DragOperation::None;
    }
    return ui::DragOperation::Copy;
}

// Stricter than the check on entry: a folder named "x.kvb" fails because it is not a regular file.
// The error code overload turns a failed lookup into false where the other one would throw.
bool DashboardViewController::areKvbFiles(const std::vector<std::string>& paths)
{
    for (const auto& path : paths) {
        std::error_code error;
        if (!endsWithKvb(path) || !std::filesystem::is_regular_file(path, error))
            return false;
    }
    return true;
}

bool DashboardViewController::dropSiteShouldPerformOperationWithDragInfo(QVDashboardView&, const ui::DraggingInfo& info)
{
    auto paths = info.draggingPasteboard()->propertyListForType(ui::PasteboardType::Filenames);
    // The drop's own list is checked again: what was offered on entry need not be what lands.
    if (!paths || isBrio() || !areKvbFiles(*paths))
        return false;
    // The result of the open function becomes the result of the drop, so a drop that nobody takes
    // is reported as not performed.
    return m_openFiles(*paths);
}
