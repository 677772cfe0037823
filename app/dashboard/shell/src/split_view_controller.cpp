/*
 * Shows a sidebar and a content controller side by side, with the sidebar held at a fixed width.
 * create registers the builder, makes the controller and loads its view; loading runs
 * buildSplitView, and awakeFromBuild then puts the two controllers' views into the panes. The
 * delegate methods at the end keep the divider where it is while the window changes size.
 */
#include <app/dashboard/shell/split_view_controller.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/ui/interface_builder.h>

#include <mutex>

namespace ui = platform::ui;

namespace {

ui::BuildResult buildSplitView(QVSplitViewController& owner)
{
    auto split = NoDividerSplitView::create({ 0, 0, 1000, 640 });
    split->setVertical(true);
    auto left = ui::View::create({ 0, 0, QVSplitViewController::kSidebarWidth, 640 });
    // The two panes add up to the starting width of 1000: with a sidebar of 200, this one starts
    // at 200 and is 800 wide.
    auto right = ui::View::create({ QVSplitViewController::kSidebarWidth, 0, 1000 - QVSplitViewController::kSidebarWidth, 640 });
    split->addArrangedSubview(left);
    split->addArrangedSubview(right);
    // shared_from_this needs an owner that a shared pointer already holds, so the view must not be
    // loaded from the constructor.
    split->setDelegate(std::static_pointer_cast<QVSplitViewController>(owner.shared_from_this()));
    owner.m_splitView = split;
    owner.m_leftView = left;
    owner.m_contentView = right;
    return { split, nullptr, {} };
}

// The constructor passes on just the interface name, so the builder must be registered under it
// before a view is loaded. The once flag lets create call this every time.
void registerSplitView()
{
    static std::once_flag once;
    std::call_once(once, [] { ui::InterfaceBuilders::shared().addFor<QVSplitViewController>(QVSplitViewController::kInterfaceName, buildSplitView); });
}

void fill(const std::shared_ptr<ui::View>& container, const std::shared_ptr<ui::View>& view)
{
    // The mask keeps the margins the view has at this moment, so the view must fill the container
    // before it is set.
    view->setFrame(container->bounds());
    view->setAutoresizingMask(ui::AutoresizingMask::WidthSizable | ui::AutoresizingMask::HeightSizable);
    container->addSubview(view);
}

} // namespace

std::shared_ptr<QVSplitViewController> QVSplitViewController::create(std::shared_ptr<ui::ViewController> sidebarViewController,
    std::shared_ptr<ui::ViewController> contentViewController)
{
    registerSplitView();
    auto controller = std::make_shared<QVSplitViewController>(std::move(sidebarViewController), std::move(contentViewController));
    controller->loadViewIfNeeded();
    return controller;
}

QVSplitViewController::QVSplitViewController(std::shared_ptr<ui::ViewController> sidebarViewController,
    std::shared_ptr<ui::ViewController> contentViewController)
    : ui::ViewController(kInterfaceName)
    , m_sidebarViewController(std::move(sidebarViewController))
    , m_contentViewController(std::move(contentViewController))
{
}

void QVSplitViewController::awakeFromBuild()
{
    ui::ViewController::awakeFromBuild();
    auto split = splitView();
    KEVRA_ASSERT(split, "splitView");
    if (auto left = leftView(); left && m_sidebarViewController)
        fill(left, m_sidebarViewController->view());
    if (auto right = contentView(); right && m_contentViewController)
        fill(right, m_contentViewController->view());
    split->setPosition(kSidebarWidth, 0);
    std::weak_ptr<NoDividerSplitView> weak = split;
    // Once the window has placed the panes, fit them to it.
    platform::dispatch::mainQueue()->async([weak] {
        auto split = weak.lock();
        KEVRA_ASSERT(split, "splitView");
        split->adjustSubviews();
    });
}

bool QVSplitViewController::splitViewCanCollapseSubview(ui::SplitView&, ui::View&) { return false; }

// The proposed position is ignored here and in the next method, so a drag cannot move the divider.
double QVSplitViewController::splitViewConstrainMaxCoordinateOfSubviewAt(ui::SplitView&, double, long) { return kSidebarWidth; }

double QVSplitViewController::splitViewConstrainSplitPositionOfSubviewAt(ui::SplitView&, double, long) { return kSidebarWidth; }

// The sidebar refuses resizing, so the content pane takes the whole change: a window going from
// 1000 to 1200 gives it all 200.
bool QVSplitViewController::splitViewShouldAdjustSizeOfSubview(ui::SplitView&, ui::View& subview)
{
    auto left = leftView();
    return !left || left.get() != &subview;
}
