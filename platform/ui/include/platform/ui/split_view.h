#pragma once

#include <platform/ui/color.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/view.h>

namespace platform::ui {

class SplitView;

// Coordinates are along the split: x for vertical dividers, y (from the top) for horizontal.
class SplitViewDelegate {
public:
    virtual ~SplitViewDelegate() = default;
    virtual bool splitViewCanCollapseSubview(SplitView& splitView, View& subview);
    virtual double splitViewConstrainMinCoordinateOfSubviewAt(SplitView& splitView, double proposedMinimum, long dividerIndex);
    virtual double splitViewConstrainMaxCoordinateOfSubviewAt(SplitView& splitView, double proposedMaximum, long dividerIndex);
    virtual double splitViewConstrainSplitPositionOfSubviewAt(SplitView& splitView, double proposedPosition, long dividerIndex);
    // Subviews answered false keep their size when the split view is resized.
    virtual bool splitViewShouldAdjustSizeOfSubview(SplitView& splitView, View& subview);
    virtual void splitViewDidResizeSubviews(const Notification& notification);
};

enum class SplitViewDividerStyle { Thick = 1, Thin = 2, PaneSplitter = 3 };

// Subviews side by side (vertical dividers) or stacked from the top (horizontal), with a
// divider between each two. Dragging a divider or `setPosition` moves it within what the
// delegate allows; past the minimum or maximum, a subview the delegate lets collapse collapses
// once the pointer is more than half way to its edge.
class SplitView : public View {
public:
    explicit SplitView(Rect frame = {});
    static std::shared_ptr<SplitView> create(Rect frame = {}) { return std::make_shared<SplitView>(frame); }

    bool isVertical() const { return m_vertical; }
    void setVertical(bool vertical);
    SplitViewDividerStyle dividerStyle() const { return m_style; }
    void setDividerStyle(SplitViewDividerStyle style);
    virtual double dividerThickness() const;
    Color dividerColor() const { return m_dividerColor; }
    void setDividerColor(const Color& color) { m_dividerColor = color; setNeedsDisplay(true); }
    std::shared_ptr<SplitViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<SplitViewDelegate>& delegate) { m_delegate = delegate; }

    const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return subviews(); }
    void addArrangedSubview(const std::shared_ptr<View>& view);
    // Where the divider starts (its leading edge).
    double positionOfDividerAtIndex(long index) const;
    void setPosition(double position, long dividerIndex);
    Rect dividerRect(long index) const;
    bool isSubviewCollapsed(const View& subview) const;
    // Fits the subviews to the split view keeping their proportions.
    void adjustSubviews();

    bool isFlipped() const override { return true; }
    void resizeSubviewsWithOldSize(Size oldSize) override;
    void didAddSubview(View& subview) override;
    std::shared_ptr<View> hitTest(Point point) override;
    void mouseDown(const Event& event) override;
    void mouseDragged(const Event& event) override;
    void mouseUp(const Event& event) override;
    void resetCursorRects() override;
    void drawRect(GraphicsContext& context, const Rect& dirtyRect) override;

private:
    double length(const Rect& r) const { return m_vertical ? r.width() : r.height(); }
    double start(const Rect& r) const { return m_vertical ? r.minX() : r.minY(); }
    Rect span(const Rect& r, double from, double size) const;
    void postResize();

    bool m_vertical = false;
    SplitViewDividerStyle m_style = SplitViewDividerStyle::Thick;
    Color m_dividerColor = Color::separatorColor();
    std::weak_ptr<SplitViewDelegate> m_delegate;
    long m_dragging = -1;
};

} // namespace platform::ui
