/*
 * Lays out subviews side by side or stacked, with draggable dividers between neighbours. A press
 * on a divider is claimed by hitTest, mouseDown records its index in m_dragging, and mouseDragged
 * feeds the pointer to setPosition, which reframes the two views beside it. Changes of
 * orientation, divider style or overall size go through the layout methods instead. The subviews'
 * own frames hold the layout: divider positions are worked out from them, so there is no separate
 * list to keep in step.
 */
#include <platform/ui/split_view.h>

#include <platform/ui/graphics_context.h>

#include <algorithm>
#include <cmath>

namespace platform::ui {

// Without overrides, nothing collapses, proposed coordinates pass unchanged and subviews take part
// in resizing.
bool SplitViewDelegate::splitViewCanCollapseSubview(SplitView&, View&) { return false; }
double SplitViewDelegate::splitViewConstrainMinCoordinateOfSubviewAt(SplitView&, double proposed, long) { return proposed; }
double SplitViewDelegate::splitViewConstrainMaxCoordinateOfSubviewAt(SplitView&, double proposed, long) { return proposed; }
double SplitViewDelegate::splitViewConstrainSplitPositionOfSubviewAt(SplitView&, double proposed, long) { return proposed; }
bool SplitViewDelegate::splitViewShouldAdjustSizeOfSubview(SplitView&, View&) { return true; }
void SplitViewDelegate::splitViewDidResizeSubviews(const Notification&) {}

SplitView::SplitView(Rect frame) : View(frame) {}

void SplitView::setVertical(bool vertical)
{
    m_vertical = vertical;
    adjustSubviews();
}

void SplitView::setDividerStyle(SplitViewDividerStyle style)
{
    m_style = style;
    adjustSubviews();
}

double SplitView::dividerThickness() const { return m_style == SplitViewDividerStyle::Thin ? 1.0 : 9.0; }

void SplitView::addArrangedSubview(const std::shared_ptr<View>& view) { addSubview(view); }

void SplitView::didAddSubview(View& subview)
{
    View::didAddSubview(subview);
    // The split view sets these frames itself, and autoresizing would compete with that.
    subview.setAutoresizingMask(AutoresizingMask::NotSizable);
}

Rect SplitView::span(const Rect& r, double from, double size) const
{
    Rect b = bounds();
    (void)r;
    return m_vertical ? Rect { from, b.minY(), size, b.height() } : Rect { b.minX(), from, b.width(), size };
}

// A divider sits at the trailing edge of the view before it, and a hidden view counts as zero
// length. With three views the valid indexes are 0 and 1; others give 0.
double SplitView::positionOfDividerAtIndex(long index) const
{
    auto& views = subviews();
    if (index < 0 || index + 1 >= static_cast<long>(views.size()))
        return 0;
    Rect f = views[index]->frame();
    return start(f) + (views[index]->isHidden() ? 0 : length(f));
}

Rect SplitView::dividerRect(long index) const { return span(bounds(), positionOfDividerAtIndex(index), dividerThickness()); }

bool SplitView::isSubviewCollapsed(const View& subview) const { return subview.isHidden() || length(subview.frame()) <= 0; }

void SplitView::setPosition(double position, long index)
{
    // Working on a copy of the list keeps the indexes steady while delegate calls run.
    auto views = subviews();
    if (index < 0 || index + 1 >= static_cast<long>(views.size()))
        return;
    auto d = delegate();
    auto& before = views[index];
    auto& after = views[index + 1];
    double thickness = dividerThickness();
    // The divider can travel from the leading edge of the view before it to one thickness short of
    // the trailing edge of the view after it. Other subviews keep their frames.
    double lo = start(before->frame());
    double hi = start(after->frame()) + length(after->frame()) - thickness;
    if (after->isHidden())
        hi = start(after->frame()) - thickness;
    double min = lo, max = hi;
    if (d) {
        min = d->splitViewConstrainMinCoordinateOfSubviewAt(*this, lo, index);
        max = d->splitViewConstrainMaxCoordinateOfSubviewAt(*this, hi, index);
        position = d->splitViewConstrainSplitPositionOfSubviewAt(*this, position, index);
    }
    bool collapseBefore = false, collapseAfter = false;
    if (position < min) {
        // Collapse needs the delegate's consent and a position past the halfway mark. With lo 0
        // and min 50, position 20 is below 25 and goes to 0, while 30 springs back to 50. The far
        // side mirrors this.
        collapseBefore = d && d->splitViewCanCollapseSubview(*this, *before) && position < lo + (min - lo) / 2;
        position = collapseBefore ? lo : min;
    } else if (position > max) {
        collapseAfter = d && d->splitViewCanCollapseSubview(*this, *after) && position > max + (hi - max) / 2;
        position = collapseAfter ? hi : max;
    }
    // std::clamp requires its lower limit not to exceed the upper, hence the max when the two
    // views have less room than the divider.
    position = std::clamp(position, lo, std::max(lo, hi));
    double end = start(after->frame()) + (after->isHidden() ? 0 : length(after->frame()));
    // Both flags are rewritten on each move, so dragging back out of a collapse shows the view
    // again.
    before->setHidden(collapseBefore);
    after->setHidden(collapseAfter);
    before->setFrame(span(bounds(), lo, position - lo));
    after->setFrame(span(bounds(), position + thickness, std::max(0.0, end - position - thickness)));
    setNeedsDisplay(true);
    postResize();
}

void SplitView::adjustSubviews()
{
    auto views = subviews();
    if (views.empty())
        return;
    // Dividers take their room first. With length 609, two views of 100 and 200 and a thickness of
    // 9, 600 is left and the views become 200 and 400.
    double available = length(bounds()) - dividerThickness() * static_cast<double>(views.size() - 1);
    double total = 0;
    for (auto& v : views)
        total += v->isHidden() ? 0 : length(v->frame());
    double at = start(bounds());
    for (auto& v : views) {
        double size = v->isHidden() ? 0 : (total > 0 ? length(v->frame()) * available / total : available / static_cast<double>(views.size()));
        v->setFrame(span(bounds(), at, std::max(0.0, size)));
        at += size + dividerThickness();
    }
    setNeedsDisplay(true);
    postResize();
}

// The change in size goes to the subviews the delegate lets adjust, shared by their sizes.
void SplitView::resizeSubviewsWithOldSize(Size oldSize)
{
    auto d = delegate();
    auto views = subviews();
    if (!d || views.empty()) {
        adjustSubviews();
        return;
    }
    double delta = length(bounds()) - (m_vertical ? oldSize.width : oldSize.height);
    // The first pass must finish before any frame changes, because each share depends on the total
    // adjustable length. Growing by 60 with adjustable views of 100 and 200 adds 20 and 40.
    std::vector<bool> adjusts;
    double adjustable = 0;
    long count = 0;
    for (auto& v : views) {
        bool a = !v->isHidden() && d->splitViewShouldAdjustSizeOfSubview(*this, *v);
        adjusts.push_back(a);
        if (a) {
            adjustable += length(v->frame());
            ++count;
        }
    }
    if (count == 0) {
        adjustSubviews();
        return;
    }
    double at = start(bounds());
    for (std::size_t i = 0; i < views.size(); ++i) {
        auto& v = views[i];
        double size = v->isHidden() ? 0 : length(v->frame());
        if (adjusts[i])
            size += adjustable > 0 ? delta * size / adjustable : delta / static_cast<double>(count);
        size = std::max(0.0, size);
        v->setFrame(span(bounds(), at, size));
        at += size + dividerThickness();
    }
    setNeedsDisplay(true);
    postResize();
}

void SplitView::postResize()
{
    // shared_from_this needs the split view to be owned by a shared_ptr, so layout can't be run on
    // one with subviews that isn't. The delegate hears before other observers.
    Notification n { notifications::SplitViewDidResizeSubviews, shared_from_this(), {} };
    if (auto d = delegate())
        d->splitViewDidResizeSubviews(n);
    postNotification(n);
}

std::shared_ptr<View> SplitView::hitTest(Point point)
{
    auto hit = View::hitTest(point);
    if (!hit || hit.get() == this)
        return hit;
    // The divider wins over a subview that reaches under it.
    Point local = convertPointFromView(point, superview().get());
    // Two points of slack on each side make a thin divider 5 wide to grab. mouseDown uses the same
    // margin, so change both together.
    for (long i = 0; i + 1 < static_cast<long>(subviews().size()); ++i)
        if (dividerRect(i).insetBy(m_vertical ? -2 : 0, m_vertical ? 0 : -2).contains(local))
            return std::static_pointer_cast<View>(shared_from_this());
    return hit;
}

void SplitView::mouseDown(const Event& event)
{
    Point p = convertPointFromView(event.locationInWindow(), nullptr);
    // -1 means no drag is under way. The loop runs on after a match, so where grab areas overlap
    // the higher index wins.
    m_dragging = -1;
    for (long i = 0; i + 1 < static_cast<long>(subviews().size()); ++i)
        if (dividerRect(i).insetBy(m_vertical ? -2 : 0, m_vertical ? 0 : -2).contains(p))
            m_dragging = i;
    if (m_dragging < 0)
        View::mouseDown(event);
}

void SplitView::mouseDragged(const Event& event)
{
    if (m_dragging < 0)
        return;
    Point p = convertPointFromView(event.locationInWindow(), nullptr);
    // Half the thickness is taken off to centre the divider on the pointer: 104.5 with thickness 9
    // gives 100.
    setPosition((m_vertical ? p.x : p.y) - dividerThickness() / 2, m_dragging);
}

void SplitView::mouseUp(const Event& event)
{
    // The base class sees the release only if it was also given the press.
    if (m_dragging < 0)
        View::mouseUp(event);
    m_dragging = -1;
}

void SplitView::resetCursorRects()
{
    for (long i = 0; i + 1 < static_cast<long>(subviews().size()); ++i)
        addCursorRect(dividerRect(i), m_vertical ? Cursor::resizeLeftRight() : Cursor::resizeUpDown());
}

void SplitView::drawRect(GraphicsContext& context, const Rect&)
{
    context.setFillColor(m_dividerColor);
    // Repaints the dividers whatever area was asked for; they number one fewer than the subviews.
    for (long i = 0; i + 1 < static_cast<long>(subviews().size()); ++i)
        context.fillRect(dividerRect(i));
}

} // namespace platform::ui
