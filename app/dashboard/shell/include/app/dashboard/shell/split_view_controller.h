/*
 * Holds the home screen's split view together: one controller owns the two pane controllers and,
 * as the split view's delegate, answers its questions about collapsing, divider position and
 * resizing. The pane controllers are fixed at construction, while the views are reached through
 * weak outlets that stay empty until they are set.
 */
#pragma once

#include <app/container/service_key.h>

#include <platform/ui/split_view.h>
#include <platform/ui/view_controller.h>

#include <memory>

// A split view whose panes touch: no divider is drawn and none can be grabbed.
class NoDividerSplitView final : public platform::ui::SplitView {
public:
    using platform::ui::SplitView::SplitView;
    static std::shared_ptr<NoDividerSplitView> create(platform::ui::Rect frame = {}) { return std::make_shared<NoDividerSplitView>(frame); }
    // With no thickness the pane widths add up to the whole: a view 1000 points wide gives 250 to
    // the sidebar and exactly 750 to the dashboard.
    double dividerThickness() const override { return 0; }
};

// The home screen's two panes: the sidebar at a fixed 250 points on the left and the dashboard
// taking the rest; the boundary neither moves nor collapses.
class QVSplitViewController final : public platform::ui::ViewController, public platform::ui::SplitViewDelegate {
public:
    static constexpr const char* kInterfaceName = "QVSplitView";
    static constexpr double kSidebarWidth = 250;

    static std::shared_ptr<QVSplitViewController> create(std::shared_ptr<platform::ui::ViewController> sidebarViewController,
        std::shared_ptr<platform::ui::ViewController> contentViewController);
    QVSplitViewController(std::shared_ptr<platform::ui::ViewController> sidebarViewController,
        std::shared_ptr<platform::ui::ViewController> contentViewController);

    // Null before the outlet is set and after the view is destroyed, so check the result; holding
    // it keeps the view alive. The next two accessors behave alike.
    std::shared_ptr<NoDividerSplitView> splitView() const { return m_splitView.lock(); }
    std::shared_ptr<platform::ui::View> leftView() const { return m_leftView.lock(); }
    std::shared_ptr<platform::ui::View> contentView() const { return m_contentView.lock(); }
    const std::shared_ptr<platform::ui::ViewController>& sidebarViewController() const { return m_sidebarViewController; }
    const std::shared_ptr<platform::ui::ViewController>& contentViewController() const { return m_contentViewController; }

    bool splitViewCanCollapseSubview(platform::ui::SplitView& splitView, platform::ui::View& subview) override;
    // Two panes have a single divider, so the index here and in the next method is 0.
    double splitViewConstrainMaxCoordinateOfSubviewAt(platform::ui::SplitView& splitView, double proposedMaximum, long dividerIndex) override;
    double splitViewConstrainSplitPositionOfSubviewAt(platform::ui::SplitView& splitView, double proposedPosition, long dividerIndex) override;
    bool splitViewShouldAdjustSizeOfSubview(platform::ui::SplitView& splitView, platform::ui::View& subview) override;

    void awakeFromBuild() override;

    // Outlets the interface sets.
    std::weak_ptr<NoDividerSplitView> m_splitView;
    std::weak_ptr<platform::ui::View> m_leftView;
    std::weak_ptr<platform::ui::View> m_contentView;

private:
    // Const shared pointers: neither pane controller can be swapped, and both live at least as
    // long as this controller.
    const std::shared_ptr<platform::ui::ViewController> m_sidebarViewController;
    const std::shared_ptr<platform::ui::ViewController> m_contentViewController;
};

KEVRA_SERVICE_KEY(QVSplitViewController, "QVSplitViewController");
