/*
 * Shows a document through a clip view whose bounds origin is the scroll offset, so scrolling
 * leaves the document's frame alone. Wheel events, scrollRectToVisible, handleScrollPoint and
 * animation ticks lead to scrollToPoint, which limits the offset with constrainBoundsOrigin and
 * has the scroll view redraw. The scroller stores no position: it works out its knob from the clip
 * view and the document when it draws. The scroll view's setters end in tile, which lays out the
 * clip view and the scroller. A shared_ptr must own the scroll view before these children can be
 * added.
 */
#include <platform/ui/scroll_view.h>

#include <platform/ui/animation.h>
#include <platform/ui/bezier_path.h>
#include <platform/ui/graphics_context.h>
#include <platform/ui/window.h>

#include <platform/dispatch/queue.h>
#include <platform/dispatch/timer.h>

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

double now() { return platform::dispatch::toSeconds(platform::dispatch::Clock::current()->now().time_since_epoch()); }

} // namespace

std::shared_ptr<ScrollView> View::enclosingScrollView() const
{
    // Starts at the superview, so a scroll view gets the one around it, not itself.
    for (auto v = superview(); v; v = v->superview())
        if (auto scroll = std::dynamic_pointer_cast<ScrollView>(v))
            return scroll;
    return nullptr;
}

// --- clip view

ClipView::ClipView(Rect frame) : View(frame) { setPostsBoundsChangedNotifications(true); }

ClipView::~ClipView() { stopScrollAnimation(); }

bool ClipView::isFlipped() const { return m_document ? m_document->isFlipped() : false; }

void ClipView::setDocumentView(const std::shared_ptr<View>& view)
{
    if (m_document)
        m_document->removeFromSuperview();
    m_document = view;
    if (m_document) {
        addSubview(m_document);
        // Starts the new document at its own origin; an offset left from the old one would mean
        // nothing here.
        setBoundsOrigin(constrainBoundsOrigin(m_document->frame().origin));
    }
    if (auto scroll = std::dynamic_pointer_cast<ScrollView>(superview()))
        scroll->reflectScrolledClipView(std::static_pointer_cast<ClipView>(shared_from_this()));
}

Rect ClipView::documentRect() const
{
    // With no document and no insets the allowed range shrinks to the current origin, so nothing
    // scrolls.
    if (!m_document)
        return bounds();
    Rect document = m_document->frame();
    // A short document still fills the clip view.
    return { document.origin, { std::max(document.width(), bounds().width()), std::max(document.height(), bounds().height()) } };
}

Rect ClipView::documentVisibleRect() const
{
    if (!m_document)
        return {};
    return m_document->convertRectFromView(bounds(), this).intersection(m_document->bounds());
}

Point ClipView::constrainBoundsOrigin(Point proposed) const
{
    Rect document = documentRect();
    Size size = bounds().size;
    double minX = document.minX() - m_insets.left, maxX = document.maxX() - size.width + m_insets.right;
    // Insets widen the range past the document's edges. The top edge is at the low y of a flipped
    // document and the high y of an unflipped one, so the two insets swap.
    double minY = document.minY() - (isFlipped() ? m_insets.top : m_insets.bottom);
    double maxY = document.maxY() - size.height + (isFlipped() ? m_insets.bottom : m_insets.top);
    // With no insets, a document 1000 high at y 0 in a clip 300 high allows 0 to 700, so 900
    // becomes 700. Negative insets could put the maximum below the minimum, a range std::clamp is
    // undefined for, hence the inner max.
    return { std::clamp(proposed.x, minX, std::max(minX, maxX)), std::clamp(proposed.y, minY, std::max(minY, maxY)) };
}

void ClipView::scrollToPoint(Point point)
{
    Point target = constrainBoundsOrigin(point);
    // Compared after the limit is applied, so pushing against an edge causes no redraw.
    if (target == bounds().origin)
        return;
    setBoundsOrigin(target);
    setNeedsDisplay(true);
    if (auto scroll = std::dynamic_pointer_cast<ScrollView>(superview()))
        scroll->reflectScrolledClipView(std::static_pointer_cast<ClipView>(shared_from_this()));
}

void ClipView::animateBoundsOrigin(Point point, double duration, std::function<void(bool)> completion)
{
    stopScrollAnimation();
    if (m_completion) {
        // Taken out of the member before it runs, so that a call back into this method can't run
        // it twice. False tells the old caller that its animation was replaced.
        auto replaced = std::move(m_completion);
        m_completion = nullptr;
        replaced(false);
    }
    // A tick scrolls only while its id equals m_animation; ids count up from 1, so setting 0
    // silences the ticks.
    unsigned id = ++m_animation;
    Point from = bounds().origin, to = constrainBoundsOrigin(point);
    if (duration <= 0) {
        // Jumps at once and completes before returning, which also keeps a zero duration out of
        // the division in the tick.
        m_animation = 0;
        scrollToPoint(to);
        if (completion)
            completion(true);
        return;
    }
    m_completion = std::move(completion);
    double start = now();
    auto timing = TimingFunction::named(TimingFunction::Name::EaseInEaseOut);
    // The view owns the timer, so a strong pointer in its callback would keep both alive in a
    // cycle.
    std::weak_ptr<ClipView> weak = std::static_pointer_cast<ClipView>(shared_from_this());
    m_animationTimer = platform::dispatch::Timer::scheduled(platform::dispatch::mainQueue(), platform::dispatch::seconds(1.0 / 60), true,
        [weak, id, from, to, start, duration, timing] {
            auto self = weak.lock();
            if (!self || self->m_animation != id)
                return;
            // Progress comes from elapsed time, not from counting ticks, so late ticks don't
            // stretch the animation. With a duration of 0.5, a tick at 0.6 seconds gives 1.0 and
            // is the last.
            double t = std::min(1.0, (now() - start) / duration);
            double k = timing.apply(t);
            self->scrollToPoint({ from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k });
            if (t < 1.0)
                return;
            // All animation state is cleared before the completion runs, so it can start another
            // animation without this one wiping it afterwards.
            self->m_animation = 0;
            self->stopScrollAnimation();
            if (auto done = std::move(self->m_completion)) {
                self->m_completion = nullptr;
                done(true);
            }
        });
}

void ClipView::stopScrollAnimation()
{
    // Ends only the timer; m_animation and m_completion stay as they are.
    if (m_animationTimer)
        m_animationTimer->invalidate();
    m_animationTimer = nullptr;
}

bool ClipView::handleScrollPoint(Point point)
{
    // Cleared so that a tick which still arrives can't pull the view away from the requested
    // point.
    m_animation = 0;
    stopScrollAnimation();
    scrollToPoint(point);
    return true;
}

bool ClipView::scrollRectToVisible(const Rect& rect)
{
    Rect visible = bounds();
    Point origin = visible.origin;
    // Moves as little as needed: with 100 to 400 visible, a rectangle from 450 to 500 gives an
    // origin of 200. One larger than the visible area is aligned at its low edge.
    if (rect.minX() < visible.minX() || rect.width() > visible.width())
        origin.x = rect.minX();
    else if (rect.maxX() > visible.maxX())
        origin.x = rect.maxX() - visible.width();
    if (rect.minY() < visible.minY() || rect.height() > visible.height())
        origin.y = rect.minY();
    else if (rect.maxY() > visible.maxY())
        origin.y = rect.maxY() - visible.height();
    if (origin == visible.origin)
        return false;
    scrollToPoint(origin);
    return true;
}

void ClipView::setDocumentCursor(const std::optional<Cursor>& cursor)
{
    if (cursor == m_cursor)
        return;
    m_cursor = cursor;
    // The rectangle the window keeps shows the cursor it was made with.
    if (auto w = window())
        w->invalidateCursorRectsForView(*this);
}

void ClipView::resetCursorRects()
{
    if (m_cursor)
        addCursorRect(bounds(), *m_cursor);
}

void ClipView::setBackgroundColor(const std::optional<Color>& color)
{
    m_background = color;
    setNeedsDisplay(true);
}

void ClipView::setDrawsBackground(bool draws)
{
    m_drawsBackground = draws;
    setNeedsDisplay(true);
}

void ClipView::drawRect(GraphicsContext& context, const Rect&)
{
    if (m_drawsBackground && m_background) {
        context.setFillColor(*m_background);
        context.fillRect(bounds());
    }
}

void ClipView::setFrameSize(Size size)
{
    View::setFrameSize(size);
    // An offset that was valid for the old size may now lie past the end: at 700 in a document
    // 1000 high, growing the clip from 300 to 500 pulls it back to 500.
    setBoundsOrigin(constrainBoundsOrigin(bounds().origin));
}

// --- scroll view

ScrollView::ScrollView(Rect frame) : View(frame), m_clip(std::make_shared<ClipView>(Rect { {}, frame.size }))
{
    m_clip->setBackgroundColor(Color::controlBackgroundColor());
}

void ScrollView::installClipView() const
{
    // No shared_ptr owns the view during construction, so adding the children waits for a later
    // call. The flag is set before they are added, so a nested call returns here.
    if (m_clipInstalled || weak_from_this().expired())
        return;
    m_clipInstalled = true;
    auto self = const_cast<ScrollView*>(this);
    self->addSubview(m_clip);
    // Over the clip view, so the knob shows above the document and takes its own presses.
    self->addSubview(m_verticalScroller);
    self->placeScroller();
}

void ScrollView::placeScroller()
{
    const Rect b = bounds();
    m_verticalScroller->setFrame({ b.maxX() - VerticalScroller::Width, b.minY(), VerticalScroller::Width, b.height() });
    m_verticalScroller->setNeedsDisplay(true);
}

std::shared_ptr<ScrollView> VerticalScroller::scrollView() const { return std::dynamic_pointer_cast<ScrollView>(superview()); }

double VerticalScroller::fraction() const
{
    auto scroll = scrollView();
    auto document = scroll ? scroll->documentView() : nullptr;
    if (!document)
        return 0;
    auto clip = scroll->contentView();
    const double range = document->frame().height() - clip->bounds().height();
    if (range <= 0)
        return 0;
    // The clamp matters because insets let the offset go beyond the document's ends.
    const double offset = clip->bounds().origin.y - document->frame().minY();
    const double f = std::clamp(offset / range, 0.0, 1.0);
    // Zero stands for the document's top. With a range of 700, an offset of 175 gives 0.25 when
    // flipped and 0.75 when not.
    return clip->isFlipped() ? f : 1 - f;
}

Rect VerticalScroller::knobRect() const
{
    auto scroll = scrollView();
    auto document = scroll ? scroll->documentView() : nullptr;
    if (!scroll || !document || !scroll->hasVerticalScroller())
        return {};
    const double visible = scroll->contentView()->bounds().height(), whole = document->frame().height();
    // The half unit keeps rounding differences from showing a knob for a document that just fits.
    if (whole <= visible + 0.5 || visible <= 0)
        return {};
    const Rect track = bounds().insetBy(2, 2);
    // A track of 296 with 300 of 1000 visible gives a knob of 88.8; with 300 of 10000 it would be
    // 8.88 and is raised to 24. The track's height caps it, so the travel left for the knob is
    // never negative.
    const double knob = std::min(track.height(), std::max(24.0, track.height() * visible / whole));
    return { track.minX(), track.minY() + (track.height() - knob) * fraction(), track.width(), knob };
}

void VerticalScroller::drawRect(GraphicsContext&, const Rect&)
{
    const Rect knob = knobRect();
    if (knob.isEmpty())
        return;
    Color::fromHex(0x8A8A8A, 0.55).setFill();
    BezierPath::roundedRect(knob.insetBy(1.5, 0), 3, 3).fill();
}

void ScrollView::viewDidMoveToSuperview()
{
    installClipView();
    View::viewDidMoveToSuperview();
}

void ScrollView::setContentView(const std::shared_ptr<ClipView>& clipView)
{
    installClipView();
    auto document = m_clip->documentView();
    m_clip->removeFromSuperview();
    m_clip = clipView;
    addSubview(m_clip);
    // Removed and added again to stay above the new clip view.
    m_verticalScroller->removeFromSuperview();
    addSubview(m_verticalScroller);
    // The old document moves over only if the new clip view brings none of its own.
    if (document && !m_clip->documentView())
        m_clip->setDocumentView(document);
    tile();
}

void ScrollView::setDocumentView(const std::shared_ptr<View>& view)
{
    installClipView();
    m_clip->setDocumentView(view);
    tile();
}

void ScrollView::setHasVerticalScroller(bool has)
{
    m_vertical = has;
    tile();
}

void ScrollView::setHasHorizontalScroller(bool has)
{
    m_horizontal = has;
    tile();
}

void ScrollView::setAutohidesScrollers(bool autohides)
{
    m_autohides = autohides;
    tile();
}

void ScrollView::setScrollerStyle(ScrollerStyle style)
{
    m_style = style;
    tile();
}

bool ScrollView::isVerticalScrollerShown() const
{
    if (!m_vertical)
        return false;
    auto document = documentView();
    // Without autohiding the scroller counts as shown even when there is no document.
    return !m_autohides || (document && document->frame().height() > m_clip->bounds().height());
}

bool ScrollView::isHorizontalScrollerShown() const
{
    if (!m_horizontal)
        return false;
    auto document = documentView();
    return !m_autohides || (document && document->frame().width() > m_clip->bounds().width());
}

// Legacy scrollers take room from the clip view; overlay ones float over it.
void ScrollView::tile()
{
    installClipView();
    Rect content = bounds().insetBy(m_borderless ? 0 : 1, m_borderless ? 0 : 1);
    if (m_style == ScrollerStyle::Legacy) {
        // Gives the clip view the full room first, because both checks below measure the document
        // against its bounds. A document that fits without scrollers then loses no room to
        // autohiding ones.
        m_clip->setFrame(content);
        if (isVerticalScrollerShown())
            content.size.width -= ScrollerWidth;
        if (isHorizontalScrollerShown()) {
            content.size.height -= ScrollerWidth;
            content.origin.y += ScrollerWidth;
        }
    }
    m_clip->setFrame(content);
    placeScroller();
    setNeedsDisplay(true);
}

void ScrollView::reflectScrolledClipView(const std::shared_ptr<ClipView>&)
{
    // The knob is computed while drawing, so a redraw is enough to move it.
    setNeedsDisplay(true);
    m_verticalScroller->setNeedsDisplay(true);
}

void ScrollView::resizeSubviewsWithOldSize(Size oldSize)
{
    View::resizeSubviewsWithOldSize(oldSize);
    // Runs after the base class so that the frames set here are the ones that stay.
    tile();
}

void ScrollView::scrollWheel(const Event& event)
{
    double dx = event.scrollingDeltaX(), dy = event.scrollingDeltaY();
    if (!event.hasPreciseScrollingDeltas()) {
        // Deltas that aren't precise count lines: with a line scroll of 10, a delta of -3 becomes
        // -30 and moves a flipped document's offset from 100 to 130.
        dx *= m_lineScroll;
        dy *= m_lineScroll;
    }
    if (!m_horizontal)
        dx = 0;
    Point origin = m_clip->bounds().origin;
    // Positive deltas move the content down (towards its top): the offset falls in a flipped
    // document and rises in an unflipped one.
    double vertical = m_clip->isFlipped() ? -dy : dy;
    Point target { origin.x - dx, origin.y + vertical };
    // Nothing would move, as at an edge or for a sideways turn with no horizontal scroller, so the
    // event goes to the base class instead of being swallowed.
    if (m_clip->constrainBoundsOrigin(target) == origin) {
        View::scrollWheel(event);
        return;
    }
    m_clip->scrollToPoint(target);
}

void ScrollView::drawRect(GraphicsContext& context, const Rect&)
{
    if (!m_borderless) {
        context.setStrokeColor(Color::separatorColor());
        // Half a unit in, the line runs along the middle of the 1-unit edge that tile leaves free.
        context.strokeRect(bounds().insetBy(0.5, 0.5));
    }
}

} // namespace platform::ui
