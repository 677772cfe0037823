/*
 * Implements the nodes of the view tree: geometry, parentage, drawing, layout, hit testing, focus
 * order and scrolling. Changes mark a view and ask its window for a display pass; in a pass
 * drawTree goes down the tree, painting a view before its subviews. Conversion, hit testing and
 * drawing all rest on transformToSuperview. A parent owns its subviews, which point back weakly,
 * and setWindowInternal keeps each view's raw and weak window pointers in step. Views have to be
 * held by shared_ptr, because many operations take a reference to the view itself.
 */
#include <platform/ui/view.h>

#include "display_pass.h"

#include <platform/ui/image.h>
#include <platform/ui/layer.h>
#include <platform/ui/menu.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/view_controller.h>
#include <platform/ui/window.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <regex>

namespace platform::ui {

View::View(Rect frame) : m_frame(frame), m_bounds({ 0, 0 }, frame.size) {}

// Subviews held elsewhere can outlive this view and are left without a superview.
View::~View()
{
    for (auto& sub : m_subviews)
        sub->m_superview.reset();
}

// --- geometry

void View::setFrame(const Rect& frame)
{
    // Layout that settles on the same frame stops here, with no redraw, no further layout and no
    // notification.
    if (frame == m_frame)
        return;
    Size oldSize = m_frame.size;
    bool sizeChanged = frame.size != m_frame.size;
    willChangeValueForKey("frame");
    m_frame = frame;
    bool boundsChanged = false;
    // A resize makes the bounds size equal to the frame size again and so drops a scale set
    // through setBoundsSize. The bounds origin, and with it the scroll position, is kept.
    if (sizeChanged && m_bounds.size != frame.size) {
        m_bounds.size = frame.size;
        boundsChanged = true;
    }
    if (m_layer) {
        m_layer->setBounds({ m_layer->bounds().origin, frame.size });
        Point a = m_layer->anchorPoint();
        // The layer's position is where its anchor point lies in the superview: a frame at (10,
        // 20) of size 100 by 50 with anchor (0.5, 0.5) gives (60, 45).
        m_layer->setPosition({ frame.minX() + a.x * frame.width(), frame.minY() + a.y * frame.height() });
    }
    didChangeGeometry(sizeChanged, oldSize, boundsChanged);
    didChangeValueForKey("frame");
}

void View::setFrameOrigin(Point origin) { setFrame({ origin, m_frame.size }); }
void View::setFrameSize(Size size) { setFrame({ m_frame.origin, size }); }

void View::setBounds(const Rect& bounds)
{
    if (bounds == m_bounds)
        return;
    willChangeValueForKey("bounds");
    m_bounds = bounds;
    // Passing false for the size keeps autoresizing and relayout out of it: scrolling or scaling
    // the bounds changes no subview's frame.
    didChangeGeometry(false, m_frame.size, true);
    didChangeValueForKey("bounds");
}

void View::setBoundsOrigin(Point origin) { setBounds({ origin, m_bounds.size }); }
void View::setBoundsSize(Size size) { setBounds({ m_bounds.origin, size }); }

// The common end of setFrame and setBounds, called once the new values are stored:
// resizeWithOldSuperviewSize reads the new size from the parent and needs the old one handed down.
void View::didChangeGeometry(bool sizeChanged, Size oldSize, bool boundsChanged)
{
    if (sizeChanged) {
        if (m_autoresizesSubviews)
            resizeSubviewsWithOldSize(oldSize);
        setNeedsLayout(true);
        invalidateIntrinsicContentSize();
    }
    setTrackingAreasNeedUpdate();
    if (auto* window = m_windowRaw)
        window->invalidateCursorRectsForView(*this);
    setNeedsDisplay(true);
    // A view whose frame only moved and that posts nothing takes no reference to itself (a card
    // moved in a scroll step); otherwise the reference keeps it alive through its observers.
    bool postsFrame = m_postsFrame, postsBounds = boundsChanged && m_postsBounds;
    if (!sizeChanged && !boundsChanged && !postsFrame)
        return;
    // Needs a view already owned by a shared_ptr; a resize inside a constructor would make
    // shared_from_this throw.
    auto self = std::static_pointer_cast<View>(shared_from_this());
    // The loop runs over a copy, so a subview that changes the tree in response does not
    // invalidate the iteration.
    if (sizeChanged || boundsChanged)
        for (auto& sub : std::vector<std::shared_ptr<View>>(m_subviews))
            sub->superviewGeometryDidChange();
    if (postsFrame)
        postNotification(notifications::ViewFrameDidChange, self);
    if (postsBounds)
        postNotification(notifications::ViewBoundsDidChange, self);
}

// Cuts the bounds by each clipping ancestor, with the result in this view's own coordinates. A 100
// by 400 view at the origin of a parent whose bounds are (0, 100, 100, 200) has just that
// rectangle visible.
Rect View::visibleRect() const
{
    Rect visible = m_bounds;
    const View* child = this;
    for (auto parent = superview(); parent; parent = parent->superview()) {
        if (parent->clipsToBounds()) {
            Rect parentBounds = child->convertRectFromView(parent->bounds(), parent.get());
            visible = visible.intersection(parentBounds);
        }
    }
    return visible;
}

namespace {
// A view's transform into the given superview: the walk to the window locks each superview once.
AffineTransform transformInto(const View& view, const View* super)
{
    bool superFlipped = super ? super->isFlipped() : false;
    Rect frame = view.frame();
    Rect bounds = view.bounds();
    // An empty bounds side has no ratio to the frame, so the scale is taken as 1 instead of
    // dividing by zero.
    double sx = bounds.width() != 0 ? frame.width() / bounds.width() : 1;
    double sy = bounds.height() != 0 ? frame.height() / bounds.height() : 1;
    if (view.isFlipped() == superFlipped)
        return { sx, 0, 0, sy, frame.minX() - bounds.minX() * sx, frame.minY() - bounds.minY() * sy };
    // Unlike orientations mirror y: for a frame from y 10 to 60 and bounds starting at 0, local y
    // 0 lands on 60 and local y 50 on 10.
    return { sx, 0, 0, -sy, frame.minX() - bounds.minX() * sx, frame.maxY() + bounds.minY() * sy };
}
} // namespace

AffineTransform View::transformToSuperview() const { return transformInto(*this, superview().get()); }

// Chains the steps from this view up to the root. The root's surroundings count as unflipped,
// because transformInto treats a missing superview that way.
AffineTransform View::transformToWindow() const
{
    auto super = superview();
    AffineTransform t = transformInto(*this, super.get());
    while (super) {
        auto next = super->superview();
        t = t.then(transformInto(*super, next.get()));
        super = std::move(next);
    }
    return t;
}

// Goes by way of window coordinates, so both views need a common root. A null view means the point
// is in window coordinates already; the other conversions follow the same rule.
Point View::convertPointFromView(Point point, const View* view) const
{
    Point inWindow = view ? view->transformToWindow().apply(point) : point;
    return transformToWindow().inverted().apply(inWindow);
}

Point View::convertPointToView(Point point, const View* view) const
{
    Point inWindow = transformToWindow().apply(point);
    return view ? view->transformToWindow().inverted().apply(inWindow) : inWindow;
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const
{
    AffineTransform t = view ? view->transformToWindow() : AffineTransform {};
    return t.then(transformToWindow().inverted()).applyToRect(rect);
}

Rect View::convertRectToView(const Rect& rect, const View* view) const
{
    AffineTransform t = transformToWindow();
    if (view)
        t = t.then(view->transformToWindow().inverted());
    return t.applyToRect(rect);
}

// Only scale matters here: the rectangle starts at zero and the position it gets by conversion is
// thrown away.
Size View::convertSizeFromView(Size size, const View* view) const
{
    Rect r = convertRectFromView({ {}, size }, view);
    return r.size;
}

Size View::convertSizeToView(Size size, const View* view) const
{
    Rect r = convertRectToView({ {}, size }, view);
    return r.size;
}

// --- tree

void View::addSubview(const std::shared_ptr<View>& view)
{
    addSubview(view, WindowOrderingMode::Above, nullptr);
}

// Serves both new subviews and those moved within this view. The hooks for superview and window
// run only when the parent really changes.
void View::addSubview(const std::shared_ptr<View>& view, WindowOrderingMode place, const std::shared_ptr<View>& relativeTo)
{
    if (!view || view.get() == this)
        return;
    if (view->superview().get() == this) {
        // Moving within the same superview only reorders.
        m_subviews.erase(std::find(m_subviews.begin(), m_subviews.end(), view));
    } else {
        view->removeFromSuperview();
        view->viewWillMoveToSuperview(this);
    }
    // Looked up after the erase above, which would invalidate an earlier iterator. Putting A below
    // C in A, B, C erases A first and gives B, A, C. If relativeTo is not a subview here, the view
    // goes to the end, even with Below.
    auto position = m_subviews.end();
    if (relativeTo) {
        auto it = std::find(m_subviews.begin(), m_subviews.end(), relativeTo);
        if (it != m_subviews.end())
            position = place == WindowOrderingMode::Below ? it : it + 1;
    } else if (place == WindowOrderingMode::Below) {
        position = m_subviews.begin();
    }
    willChangeValueForKey("subviews");
    m_subviews.insert(position, view);
    // A reorder has left m_superview in place, which tells it from a real move. This must be read
    // before the next line sets the pointer.
    bool moved = view->m_superview.lock().get() != this;
    view->m_superview = std::static_pointer_cast<View>(shared_from_this());
    if (moved) {
        // The subtree gets its window first, so viewDidMoveToSuperview and didAddSubview already
        // find it set.
        if (view->m_windowRaw != m_windowRaw)
            view->notifyMovedToWindow(m_windowRaw);
        view->viewDidMoveToSuperview();
        didAddSubview(*view);
    }
    didChangeValueForKey("subviews");
    view->setNeedsDisplay(true);
    setNeedsLayout(true);
    if (m_windowRaw)
        m_windowRaw->recalculateKeyViewLoop();
}

void View::removeFromSuperview()
{
    auto parent = superview();
    if (!parent)
        return;
    // Keeps the view alive after the parent's reference to it is erased below.
    auto self = std::static_pointer_cast<View>(shared_from_this());
    parent->willRemoveSubview(*this);
    viewWillMoveToSuperview(nullptr);
    // Collected while the view is still in the window but delivered at the end, so that an owner's
    // mouseExited finds the view already detached.
    std::vector<std::pair<std::shared_ptr<Responder>, Event>> exits;
    if (m_windowRaw) {
        // Focus has to leave the tree while m_windowRaw is still set; afterwards there is no way
        // from here to the window that holds it.
        if (auto first = m_windowRaw->firstResponder()) {
            if (auto firstView = std::dynamic_pointer_cast<View>(first); firstView && (firstView == self || firstView->isDescendantOf(*this)))
                m_windowRaw->makeFirstResponder(nullptr);
        }
        // Where the tree showed is drawn again without it.
        m_windowRaw->invalidatePixelsInternal(m_shownRect);
        m_windowRaw->trackingAreasWillLeaveInternal(*this, exits);
        // Has to follow the calls above, since setWindowInternal clears both m_shownRect and the
        // window pointer they use.
        notifyMovedToWindow(nullptr);
    }
    parent->willChangeValueForKey("subviews");
    auto& siblings = parent->m_subviews;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    m_superview.reset();
    parent->didChangeValueForKey("subviews");
    viewDidMoveToSuperview();
    // The pointer is over none of it now.
    for (auto& [owner, event] : exits)
        owner->mouseExited(event);
}

void View::replaceSubview(const std::shared_ptr<View>& old, const std::shared_ptr<View>& replacement)
{
    auto it = std::find(m_subviews.begin(), m_subviews.end(), old);
    if (it == m_subviews.end())
        return;
    // The place is remembered by the following sibling, because removing old invalidates the
    // iterator. With a null replacement old is simply removed, as addSubview ignores null.
    std::shared_ptr<View> next = (it + 1) != m_subviews.end() ? *(it + 1) : nullptr;
    old->removeFromSuperview();
    if (next)
        addSubview(replacement, WindowOrderingMode::Below, next);
    else
        addSubview(replacement);
}

void View::setSubviews(const std::vector<std::shared_ptr<View>>& views)
{
    // The copy is needed because removals change m_subviews during the loop.
    auto current = m_subviews;
    for (auto& v : current)
        if (std::find(views.begin(), views.end(), v) == views.end())
            v->removeFromSuperview();
    // Adding a view that is already here moves it to the end, so going through the list in turn
    // yields its order: with A and C left over and C, A wanted, the steps give A, C and then C, A.
    for (auto& v : views)
        addSubview(v);
}

// A view counts as its own descendant; setHidden relies on this when the hidden view itself has
// the focus.
bool View::isDescendantOf(const View& view) const
{
    for (const View* v = this; v; v = v->m_superview.lock().get())
        if (v == &view)
            return true;
    return false;
}

// Searches depth first and starts with the view itself, so with duplicate tags a parent is found
// before its subviews.
std::shared_ptr<View> View::viewWithTag(long tag)
{
    if (this->tag() == tag)
        return std::static_pointer_cast<View>(shared_from_this());
    for (auto& sub : m_subviews)
        if (auto found = sub->viewWithTag(tag))
            return found;
    return nullptr;
}

// Hooks nest around the subtree: viewWillMoveToWindow runs before the subviews are told,
// viewDidMoveToWindow after them, when the whole subtree has the new window. A null window means
// leaving.
void View::notifyMovedToWindow(Window* window)
{
    bool visible = window && window->isVisible();
    auto controller = viewController();
    if (controller && m_windowRaw != window)
        controller->viewWillMoveToWindow(visible);
    viewWillMoveToWindow(window);
    setWindowInternal(window);
    for (auto& sub : m_subviews)
        sub->notifyMovedToWindow(window);
    viewDidMoveToWindow();
    if (controller)
        controller->viewDidMoveToWindow(visible);
    setTrackingAreasNeedUpdate();
    if (window)
        window->invalidateCursorRectsForView(*this);
}

void View::setWindowInternal(Window* window)
{
    if (window != m_windowRaw) {
        // Nothing of the view shows in the new window yet, and the old one's list is not its.
        m_shownRect = {};
        // If the flag stayed set, setNeedsDisplay would take the view for queued and never enter
        // it in the new window's list.
        m_displayQueued = false;
    }
    m_windowRaw = window;
    m_window = window ? std::static_pointer_cast<Window>(window->shared_from_this()) : nullptr;
}

// These hooks are empty, so an override loses nothing by not calling them.
void View::viewWillMoveToSuperview(View*) {}
void View::viewDidMoveToSuperview() {}
void View::viewWillMoveToWindow(Window*) {}
void View::viewDidMoveToWindow() {}
void View::didAddSubview(View&) {}
void View::willRemoveSubview(View&) {}
void View::viewDidChangeBackingProperties() {}
void View::viewDidHide() {}
void View::viewDidUnhide() {}
void View::awakeFromBuild() {}

// Visits parents before their children. The child list is fetched after the visit, so subviews
// added by it are covered, and it is a copy, so later changes do not disturb the loop.
void forEachView(const std::shared_ptr<View>& root, const std::function<void(const std::shared_ptr<View>&)>& visit)
{
    if (!root)
        return;
    visit(root);
    auto children = root->subviews();
    for (auto& child : children)
        forEachView(child, visit);
}

// --- appearance

void View::setHidden(bool hidden)
{
    if (hidden == m_hidden)
        return;
    willChangeValueForKey("hidden");
    m_hidden = hidden;
    // Focus must not stay in a tree that no longer shows. The test covers the view itself as well
    // as what lies below it.
    if (hidden && m_windowRaw) {
        if (auto first = std::dynamic_pointer_cast<View>(m_windowRaw->firstResponder()); first && first->isDescendantOf(*this))
            m_windowRaw->makeFirstResponder(nullptr);
    }
    if (hidden)
        viewDidHide();
    else
        viewDidUnhide();
    setTrackingAreasNeedUpdate();
    // Where it showed (hidden) or shows now (shown) is drawn again, its superview with it.
    setNeedsDisplay(true);
    didChangeValueForKey("hidden");
}

// Hiding a view does not touch the flags of its subviews, so the ancestors have to be asked on
// each call.
bool View::isHiddenOrHasHiddenAncestor() const
{
    for (const View* v = this; v; v = v->m_superview.lock().get())
        if (v->m_hidden)
            return true;
    return false;
}

// The value is stored as given, without clamping. drawTree multiplies it by the layer's opacity
// and draws nothing when the product is 0 or less.
void View::setAlphaValue(double alpha)
{
    if (alpha == m_alpha)
        return;
    willChangeValueForKey("alphaValue");
    m_alpha = alpha;
    setNeedsDisplay(true);
    didChangeValueForKey("alphaValue");
}

// --- drawing

void View::setNeedsDisplay(bool needsDisplay)
{
    // The flag is kept even without a window; addSubview asks again when the view is added to a
    // superview.
    m_needsDisplay = needsDisplay;
    if (!needsDisplay || !m_windowRaw)
        return;
    // The window works out where the view is when it draws: a view that moves again before
    // then is looked up once.
    if (!m_displayQueued)
        m_displayQueued = m_windowRaw->viewNeedsDisplayInternal(weak_from_this());
    m_windowRaw->requestDisplayPassInternal();
}

void View::setNeedsDisplayInRect(const Rect& rect)
{
    m_needsDisplay = true;
    if (m_windowRaw)
        m_windowRaw->viewNeedsDisplayInRectInternal(weak_from_this(), rect);
}

void View::drawRect(GraphicsContext&, const Rect&) {}

// A view without a layer always clips its subviews. With a layer masksToBounds decides, and
// setLayer turns it on, so gaining a layer does not change the clipping by itself.
bool View::clipsToBounds() const
{
    return m_layer ? m_layer->masksToBounds() : true;
}

// Gives the area the view's tree may cover, in its own coordinates, or nothing when it is hidden
// or fully transparent. drawTree uses it to decide whether the tree can be left out of a pass.
std::optional<Rect> View::drawnExtent() const
{
    if (m_hidden || m_alpha <= 0 || (m_layer && (m_layer->isHidden() || m_layer->presentationOpacity() <= 0)))
        return std::nullopt;
    // Unclipped subviews and sublayers may draw anywhere their ancestors let them.
    if (!clipsToBounds())
        return Rect { -1e9, -1e9, 2e9, 2e9 };
    Rect extent = m_bounds;
    if (m_layer) {
        // During an animation the presentation size can differ from the view's, and both are
        // covered: bounds of 100 by 50 and a presentation of 120 by 40 give 120 by 50.
        extent = extent.unionWith({ m_bounds.origin, m_layer->presentationBounds().size });
        // The shadow is the background's shape again at the shadow's offset, blurred.
        if (m_layer->presentationValueForKeyPath("shadowOpacity").number > 0) {
            Size offset = m_layer->shadowOffset();
            const double reach = m_layer->shadowReach();
            // Negative insets grow the rectangle, on both sides alike whatever the sign of the
            // offset: offset (0, -3) with a reach of 10 adds 11 at left and right and 14 at top
            // and bottom.
            extent = extent.insetBy(-std::fabs(offset.width) - reach - 1, -std::fabs(offset.height) - reach - 1);
        }
    }
    return extent;
}

// Used for drawing only. Hit testing and conversion stay with transformToSuperview, so they see a
// view at its model place while an animation shows it elsewhere.
AffineTransform View::drawingTransformToSuperview() const
{
    AffineTransform t = transformToSuperview();
    if (!m_layer)
        return t;
    // The layer's presentation geometry moves, scales and turns the view in its superview.
    bool superFlipped = superview() ? superview()->isFlipped() : false;
    Rect presentation = m_layer->presentationBounds();
    Point position = m_layer->presentationPosition();
    Point anchor = m_layer->anchorPoint();
    Point modelOrigin { m_layer->position().x - anchor.x * m_layer->bounds().width(), m_layer->position().y - anchor.y * m_layer->bounds().height() };
    Point shownOrigin { position.x - anchor.x * presentation.width(), position.y - anchor.y * presentation.height() };
    LayerTransform lt = m_layer->presentationTransform();
    if (!(lt == LayerTransform::identity())) {
        // Scaling and rotation happen about the anchor point: the pivot is moved to the origin,
        // the changes are applied and the pivot is moved back. In a flipped superview y runs down,
        // so the angle and the vertical shift change sign to look the same on screen.
        Point pivot { m_frame.minX() + anchor.x * m_frame.width(), m_frame.minY() + anchor.y * m_frame.height() };
        t = t.then(AffineTransform::translation(-pivot.x, -pivot.y))
                .then(AffineTransform::scaling(lt.scaleX, lt.scaleY))
                .then(AffineTransform::rotation(superFlipped ? -lt.rotation : lt.rotation))
                .then(AffineTransform::translation(lt.translationX, superFlipped ? -lt.translationY : lt.translationY))
                .then(AffineTransform::translation(pivot.x, pivot.y));
    }
    // Adds how far the presentation is from the model. With anchor (0, 0), a model x of 100 and a
    // presented x of 40 the view is drawn 60 to the left; without an animation the difference is
    // zero.
    return t.then(AffineTransform::translation(shownOrigin.x - modelOrigin.x, shownOrigin.y - modelOrigin.y));
}

// Without a pass the whole tree is drawn and m_shownRect stays as it was, so rendering to an image
// does not disturb what is recorded for the window.
void View::displayIn(GraphicsContext& context) { drawTree(context, nullptr, {}); }

// The clip is in device pixels, since drawTree intersects it with extents already taken through
// the device transform.
void View::displayInPass(GraphicsContext& context, DisplayPass& pass, const Rect& clip) { drawTree(context, &pass, clip); }

namespace {
// The current user space to the context's device pixels.
AffineTransform deviceTransform(cairo_t* cr)
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return { m.xx, m.yx, m.xy, m.yy, m.x0, m.y0 };
}
} // namespace

// Sets up the coordinates, leaves out trees that the pass does not touch, and wraps drawSubtree in
// a group when opacity or a mask calls for it. A return after saveGraphicsState has to restore the
// state first, or the following siblings would be drawn in this view's space.
void View::drawTree(GraphicsContext& context, DisplayPass* pass, const Rect& clip)
{
    if (m_hidden || (m_layer && m_layer->isHidden()))
        return;
    double opacity = m_alpha * (m_layer ? m_layer->presentationOpacity() : 1.0);
    if (opacity <= 0.0) {
        m_needsDisplay = false;
        if (pass)
            m_shownRect = {};
        return;
    }
    cairo_t* cr = context.cairo();
    context.saveGraphicsState();
    context.concat(drawingTransformToSuperview());
    context.setFlipped(isFlipped());
    Rect childClip = clip;
    if (pass) {
        // What the tree covers now is what it will have drawn once this pass is on screen; a
        // tree outside the region keeps the pixels it has.
        AffineTransform toDevice = deviceTransform(cr);
        // Has to come after the concat above, because the device transform must already include
        // this view's own geometry.
        auto extent = drawnExtent();
        Rect shown = extent ? toDevice.applyToRect(*extent).intersection(clip) : Rect {};
        m_shownRect = shown.isEmpty() ? Rect {} : shown.integral();
        // m_shownRect is brought up to date before this test, so it is right even for a moved tree
        // that is not drawn again now.
        if (m_shownRect.isEmpty() || !pass->region.intersects(m_shownRect)) {
            context.restoreGraphicsState();
            updateLayersOutOfSight();
            return;
        }
        if (clipsToBounds()) {
            Rect layerBounds = m_layer ? Rect { m_bounds.origin, m_layer->presentationBounds().size } : m_bounds;
            // Descendants can show only inside a clipping view, so their clip narrows here; under
            // a view that does not clip they keep the clip of the ancestors.
            childClip = toDevice.applyToRect(layerBounds).intersection(clip);
        }
    }
    // A mask on the view's layer cuts the view's own drawing and its subviews alike.
    auto mask = m_layer ? m_layer->mask() : nullptr;
    // The group lets the tree fade as one picture. Painting each view at half opacity on its own
    // would let a parent show through its subviews.
    bool group = opacity < 1.0 || mask;
    if (group)
        cairo_push_group(cr);
    drawSubtree(context, pass, childClip);
    if (group && mask) {
        // The content and the mask are each drawn into a group of their own; cairo_mask then keeps
        // the content where the mask has alpha, and the result is painted once with the opacity.
        // Patterns from cairo_pop_group belong to the caller, hence the three destroy calls.
        cairo_pattern_t* content = cairo_pop_group(cr);
        cairo_push_group(cr);
        mask->render(context);
        cairo_pattern_t* coverage = cairo_pop_group(cr);
        cairo_push_group(cr);
        cairo_set_source(cr, content);
        cairo_mask(cr, coverage);
        cairo_pattern_t* masked = cairo_pop_group(cr);
        cairo_set_source(cr, masked);
        cairo_paint_with_alpha(cr, opacity);
        cairo_pattern_destroy(masked);
        cairo_pattern_destroy(coverage);
        cairo_pattern_destroy(content);
    } else if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, opacity);
    }
    context.restoreGraphicsState();
}

// Takes the place of drawing for a tree left out of a pass. It does not clear m_needsDisplay, so a
// view still waiting is asked again next time.
void View::updateLayersOutOfSight()
{
    // A view that waits to be drawn is asked to update its layer on each pass, as when every
    // pass drew everything, though nothing of it is drawn now.
    if (m_hidden)
        return;
    if (m_needsDisplay && m_layer && wantsUpdateLayer())
        updateLayer();
    for (auto& sub : std::vector<std::shared_ptr<View>>(m_subviews))
        sub->updateLayersOutOfSight();
}

// Paints from back to front: layer background, the view's own contents, sublayers, subviews and
// last the layer's border. The two saved states keep the clip for the view's own drawing apart
// from the one for its children.
void View::drawSubtree(GraphicsContext& context, DisplayPass* pass, const Rect& clip)
{
    Rect layerBounds = m_layer ? Rect { m_bounds.origin, m_layer->presentationBounds().size } : m_bounds;
    drawLayerBackground(context);
    if (m_layer && wantsUpdateLayer())
        updateLayer();
    context.saveGraphicsState();
    // The view's own drawing is held to its bounds even when clipsToBounds is false and subviews
    // may reach outside.
    context.clipToRect(m_bounds);
    if (m_layer)
        m_layer->renderContents(context, m_bounds);
    {
        CurrentContextScope current(context);
        // In a pass only the invalid part of the bounds is drawn; the clip says which.
        Rect dirty = m_bounds;
        if (pass) {
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            // Cairo reports the clip in the current user space, which is this view's coordinates
            // here, so it can be intersected with m_bounds directly.
            cairo_clip_extents(context.cairo(), &x0, &y0, &x1, &y1);
            dirty = Rect { x0, y0, x1 - x0, y1 - y0 }.intersection(m_bounds);
        }
        drawRect(context, dirty);
    }
    context.restoreGraphicsState();
    m_needsDisplay = false;
    context.saveGraphicsState();
    if (clipsToBounds()) {
        // Sublayers and subviews are cut to the rounded outline, so square content does not stick
        // out at the corners.
        if (m_layer && m_layer->cornerRadius() > 0)
            BezierPath::roundedRect(layerBounds, m_layer->cornerRadius(), m_layer->cornerRadius()).addClip(context);
        else
            context.clipToRect(layerBounds);
    }
    if (m_layer)
        m_layer->renderSublayers(context);
    for (auto& sub : std::vector<std::shared_ptr<View>>(m_subviews))
        sub->drawTree(context, pass, clip);
    context.restoreGraphicsState();
    // Drawn after the restore, so the border lies over the subviews and the children's clip does
    // not cut it.
    drawLayerOverlay(context);
}

void View::drawLayerBackground(GraphicsContext& context)
{
    if (m_layer)
        m_layer->renderBackground(context, { m_bounds.origin, m_layer->presentationBounds().size });
}

void View::drawLayerOverlay(GraphicsContext& context)
{
    if (m_layer)
        m_layer->renderBorder(context, { m_bounds.origin, m_layer->presentationBounds().size });
}

std::shared_ptr<Image> View::renderToImage(double scale)
{
    auto image = Image::create(m_bounds.size, scale);
    cairo_t* cr = cairo_create(image->surface());
    cairo_scale(cr, image->scale(), image->scale());
    // The image's user space stands in for the superview: y down, the view at the origin.
    GraphicsContext context(cr, true, image->scale());
    cairo_destroy(cr);
    context.translate(-m_bounds.minX(), -m_bounds.minY());
    if (!isFlipped()) {
        context.translate(0, m_bounds.height());
        context.scale(1, -1);
    }
    // drawTree begins by applying the view's transform to its superview. The inverse cancels that,
    // so the place of the frame in its superview does not shift the picture.
    context.concat(transformToSuperview().inverted());
    displayIn(context);
    return image;
}

// --- layers

void View::setWantsLayer(bool wants)
{
    // An existing layer is kept whichever way the flag goes; turning the flag on creates a layer
    // only when there is none.
    m_wantsLayer = wants;
    if (wants && !m_layer)
        setLayer(makeBackingLayer());
}

void View::setLayer(const std::shared_ptr<Layer>& layer)
{
    if (m_layer)
        m_layer->setOwningView(nullptr);
    m_layer = layer;
    if (m_layer) {
        m_wantsLayer = true;
        m_layer->setOwningView(std::static_pointer_cast<View>(shared_from_this()));
        // With the anchor at the corner, position equals the frame's origin, which agrees with the
        // formula in setFrame.
        m_layer->setAnchorPoint({ 0, 0 });
        m_layer->setBounds({ {}, m_frame.size });
        m_layer->setPosition(m_frame.origin);
        m_layer->setMasksToBounds(true);
        m_layer->setGeometryFlipped(isFlipped());
    }
    setNeedsDisplay(true);
}

std::shared_ptr<Layer> View::makeBackingLayer()
{
    return Layer::create();
}

// --- layout

void View::layout()
{
    // Subviews get their constrained frames here, so an override that does not call this version
    // has to place them itself.
    for (auto& sub : m_subviews)
        sub->applyConstraints();
}

void View::setNeedsLayout(bool needsLayout)
{
    m_needsLayout = needsLayout;
    if (needsLayout && m_windowRaw)
        m_windowRaw->requestDisplayPassInternal();
}

void View::layoutSubtreeIfNeeded()
{
    if (m_needsLayout) {
        // Cleared before the work, so a request made during layout survives for the next pass.
        m_needsLayout = false;
        auto controller = viewController();
        if (controller)
            controller->viewWillLayout();
        layout();
        if (controller)
            controller->viewDidLayout();
    }
    // Subviews come after the view's own layout, because a new size given to them there marks them
    // for layout, and this same walk then handles it.
    for (auto& sub : std::vector<std::shared_ptr<View>>(m_subviews))
        sub->layoutSubtreeIfNeeded();
}

void View::resizeSubviewsWithOldSize(Size oldSize)
{
    for (auto& sub : std::vector<std::shared_ptr<View>>(m_subviews))
        sub->resizeWithOldSuperviewSize(oldSize);
}

void View::resizeWithOldSuperviewSize(Size oldSize)
{
    auto parent = superview();
    if (!parent || m_autoresizingMask == AutoresizingMask::NotSizable)
        return;
    Size newSize = parent->bounds().size;
    Rect f = m_frame;
    // Along each axis the change is shared evenly by the flexible parts.
    auto distribute = [](double delta, bool minFlexible, bool sizeFlexible, bool maxFlexible, double& origin, double& length) {
        // Width and right margin flexible with a delta of 30 make two parts of 15: the width grows
        // by 15 and the origin stays. The far margin needs no assignment, as it is whatever
        // remains.
        int parts = int(minFlexible) + int(sizeFlexible) + int(maxFlexible);
        if (parts == 0 || delta == 0)
            return;
        double share = delta / parts;
        if (minFlexible)
            origin += share;
        if (sizeFlexible)
            length = std::max(0.0, length + share);
    };
    unsigned m = m_autoresizingMask;
    distribute(newSize.width - oldSize.width, m & AutoresizingMask::MinXMargin, m & AutoresizingMask::WidthSizable,
        m & AutoresizingMask::MaxXMargin, f.origin.x, f.size.width);
    distribute(newSize.height - oldSize.height, m & AutoresizingMask::MinYMargin, m & AutoresizingMask::HeightSizable,
        m & AutoresizingMask::MaxYMargin, f.origin.y, f.size.height);
    setFrame(f);
}

void View::invalidateIntrinsicContentSize()
{
    // The superview is marked, not this view, because a view's constraints are applied in its
    // superview's layout.
    if (auto parent = superview())
        parent->setNeedsLayout(true);
}

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& constraint)
{
    if (!constraint)
        return;
    auto first = constraint->firstItem();
    // A constraint is kept by the view it places, since applyConstraints reads m_constraints as
    // being about its own view. It may therefore be added through another view, such as the
    // superview.
    if (first && first.get() != this) {
        first->addConstraint(constraint);
        return;
    }
    m_constraints.push_back(constraint);
    constraint->setActive(true);
    m_translatesMask = false;
    if (auto parent = superview())
        parent->setNeedsLayout(true);
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints)
{
    for (auto& c : constraints)
        addConstraint(c);
}

// Searches this view's own list only, so it has to be called on the constraint's first item, where
// addConstraint stored it. The frame is left as it is.
void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint)
{
    m_constraints.erase(std::remove(m_constraints.begin(), m_constraints.end(), constraint), m_constraints.end());
}

// Works directly rather than with a general solver: active constants are sorted into slots, then
// size and finally position follow from them. Of several constraints on one attribute the last one
// counts, while for upper bounds the smallest does.
void View::applyConstraints()
{
    if (m_constraints.empty())
        return;
    auto parent = superview();
    Rect f = m_frame;
    // Without a superview the view's own size stands in for it.
    Size superSize = parent ? parent->bounds().size : f.size;
    bool flipped = parent && parent->isFlipped();
    std::optional<double> left, right, top, bottom, width, height, centerX, centerY, maxWidth, maxHeight;
    for (auto& c : m_constraints) {
        if (!c->isActive())
            continue;
        using A = LayoutConstraint::Attribute;
        double k = c->constant();
        // Upper bounds work for width and height; on other attributes such a constraint is passed
        // over.
        if (c->relation() == LayoutConstraint::Relation::LessThanOrEqual) {
            if (c->firstAttribute() == A::Width)
                maxWidth = std::min(k, maxWidth.value_or(k));
            else if (c->firstAttribute() == A::Height)
                maxHeight = std::min(k, maxHeight.value_or(k));
            continue;
        }
        switch (c->firstAttribute()) {
        case A::Width: width = k; break;
        case A::Height: height = k; break;
        case A::Left:
        case A::Leading: left = k; break;
        case A::Right:
        case A::Trailing: right = k; break;
        case A::Top: top = k; break;
        case A::Bottom: bottom = k; break;
        case A::CenterX: centerX = k; break;
        case A::CenterY: centerY = k; break;
        }
    }
    Size intrinsic = intrinsicContentSize();
    // A fixed width comes first, then the intrinsic one unless both edges are pinned; failing
    // these the current width stays. Height follows the same order.
    if (width)
        f.size.width = *width;
    else if (!(left && right) && intrinsic.width != NoIntrinsicMetric)
        f.size.width = intrinsic.width;
    if (height)
        f.size.height = *height;
    else if (!(top && bottom) && intrinsic.height != NoIntrinsicMetric)
        f.size.height = intrinsic.height;
    // An upper bound caps the size the view would take without it.
    auto capped = [](double size, const std::optional<double>& bound) {
        return bound ? std::max(0.0, std::min(size, *bound)) : size;
    };
    f.size.width = capped(f.size.width, maxWidth);
    f.size.height = capped(f.size.height, maxHeight);
    // In a superview 300 wide, left 20 and right 30 give x 20 and width 250, or 200 if that is the
    // maximum. With a fixed width as well, the next branch is taken and right has no effect.
    if (left && right && !width) {
        f.origin.x = *left;
        f.size.width = capped(std::max(0.0, superSize.width - *left - *right), maxWidth);
    } else if (left) {
        f.origin.x = *left;
    } else if (right) {
        // The width has to be final by now, because the origin is counted back from the right
        // edge.
        f.origin.x = superSize.width - *right - f.size.width;
    } else if (centerX) {
        f.origin.x = (superSize.width - f.size.width) / 2 + *centerX;
    }
    // Top and bottom are visual: in an unflipped superview the top edge is at its max y.
    auto place = [&](double fromTop) { return flipped ? fromTop : superSize.height - fromTop - f.size.height; };
    if (top && bottom && !height) {
        // Set before place is called, since place reads the height to find the origin in an
        // unflipped superview.
        f.size.height = capped(std::max(0.0, superSize.height - *top - *bottom), maxHeight);
        f.origin.y = place(*top);
    } else if (top) {
        f.origin.y = place(*top);
    } else if (bottom) {
        f.origin.y = flipped ? superSize.height - *bottom - f.size.height : *bottom;
    } else if (centerY) {
        // A positive constant moves the view down on screen in either orientation.
        f.origin.y = (superSize.height - f.size.height) / 2 + (flipped ? *centerY : -*centerY);
    }
    setFrame(f);
}

// The view should be in its superview already, as the frame is worked out at once from the
// superview's size. A second call adds four more constraints, whose constants win because they
// come later.
void View::pinToSuperviewEdges(EdgeInsets insets)
{
    auto self = std::static_pointer_cast<View>(shared_from_this());
    using A = LayoutConstraint::Attribute;
    addConstraint(LayoutConstraint::create(self, A::Left, insets.left, true));
    addConstraint(LayoutConstraint::create(self, A::Right, insets.right, true));
    addConstraint(LayoutConstraint::create(self, A::Top, insets.top, true));
    addConstraint(LayoutConstraint::create(self, A::Bottom, insets.bottom, true));
    applyConstraints();
}

void View::centreInSuperview()
{
    auto self = std::static_pointer_cast<View>(shared_from_this());
    using A = LayoutConstraint::Attribute;
    addConstraint(LayoutConstraint::create(self, A::CenterX, 0, true));
    addConstraint(LayoutConstraint::create(self, A::CenterY, 0, true));
    applyConstraints();
}

LayoutConstraint::LayoutConstraint(
    const std::shared_ptr<View>& first, Attribute attribute, double constant, bool toSuperview, Relation relation)
    : m_first(first)
    , m_attribute(attribute)
    , m_constant(constant)
    , m_toSuperview(toSuperview)
    , m_relation(relation)
{
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::create(
    const std::shared_ptr<View>& firstItem, Attribute attribute, double constant, bool toSuperview, Relation relation)
{
    return std::make_shared<LayoutConstraint>(firstItem, attribute, constant, toSuperview, relation);
}

// The frame follows at once through applyConstraints, without waiting for the layout that is also
// requested.
void LayoutConstraint::setConstant(double constant)
{
    if (constant == m_constant)
        return;
    m_constant = constant;
    if (auto view = firstItem()) {
        if (auto parent = view->superview())
            parent->setNeedsLayout(true);
        view->applyConstraints();
    }
}

// Sets only the flag; the frame changes when the view's constraints are next applied.
void LayoutConstraint::setActive(bool active)
{
    m_active = active;
}

// Understands a single view with optional edges and size. For H:|-10-[box(==80)]| it gives leading
// 10, width 80 and trailing 0; with V the same parts mean top, height and bottom. Text that does
// not match or a name not in views gives an empty list. The constraints still have to be added to
// a view.
std::vector<std::shared_ptr<LayoutConstraint>> LayoutConstraint::constraintsWithVisualFormat(const std::string& format,
    const std::map<std::string, std::shared_ptr<View>>& views)
{
    static const std::regex pattern(R"(^([HV]):(\|(?:-(\d+(?:\.\d+)?)-)?)?\[(\w+)(?:\(==(\d+(?:\.\d+)?)\))?\]((?:-(\d+(?:\.\d+)?)-)?\|)?$)");
    std::smatch m;
    std::vector<std::shared_ptr<LayoutConstraint>> result;
    std::string compact;
    for (char ch : format)
        if (ch != ' ')
            compact += ch;
    if (!std::regex_match(compact, m, pattern))
        return result;
    auto it = views.find(m[4].str());
    if (it == views.end())
        return result;
    bool horizontal = m[1].str() == "H";
    if (m[2].matched)
        result.push_back(create(it->second, horizontal ? Attribute::Leading : Attribute::Top, m[3].matched ? std::stod(m[3].str()) : 0, true));
    if (m[5].matched)
        result.push_back(create(it->second, horizontal ? Attribute::Width : Attribute::Height, std::stod(m[5].str()), false));
    if (m[6].matched)
        result.push_back(create(it->second, horizontal ? Attribute::Trailing : Attribute::Bottom, m[7].matched ? std::stod(m[7].str()) : 0, true));
    return result;
}

// --- hit testing and events

std::shared_ptr<View> View::hitTest(Point point)
{
    if (m_hidden)
        return nullptr;
    // The point is in the superview's coordinates, like the frame. Subviews are asked only after
    // this test, so one that reaches outside its parent's frame cannot be hit there.
    if (!m_frame.contains(point))
        return nullptr;
    Point local = transformToSuperview().inverted().apply(point);
    // Goes backwards because later subviews are drawn on top, and the topmost one should get the
    // hit.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it)
        if (auto hit = (*it)->hitTest(local))
            return hit;
    return std::static_pointer_cast<View>(shared_from_this());
}

bool View::acceptsFirstMouse(const Event*) const { return false; }

// A responder set explicitly comes first, then the view's controller, so that the controller is
// asked before the superview.
std::shared_ptr<Responder> View::nextResponder() const
{
    if (auto explicitNext = Responder::nextResponder())
        return explicitNext;
    if (auto controller = viewController())
        return controller;
    if (auto parent = superview())
        return parent;
    // Roots of a window's trees (the content view, a toolbar's strip) pass on to the window.
    if (m_windowRaw)
        return m_window.lock();
    return nullptr;
}

void View::mouseDown(const Event& event) { Responder::mouseDown(event); }

void View::rightMouseDown(const Event& event)
{
    if (auto m = menuForEvent(event)) {
        Menu::popUpContextMenu(m, event, std::static_pointer_cast<View>(shared_from_this()));
        return;
    }
    Responder::rightMouseDown(event);
}

std::shared_ptr<Menu> View::menuForEvent(const Event&) { return m_menu; }

bool View::canBecomeKeyView() const
{
    return acceptsFirstResponder() && !isHiddenOrHasHiddenAncestor();
}

// Links both directions, so previousValidKeyView can walk back along the same chain.
void View::setNextKeyView(const std::shared_ptr<View>& view)
{
    m_nextKeyView = view;
    if (view)
        view->m_previousKeyView = std::static_pointer_cast<View>(const_cast<View*>(this)->shared_from_this());
}

std::shared_ptr<View> View::nextValidKeyView() const
{
    auto v = nextKeyView();
    // The chain may run into a loop that does not contain this view, such as A, B, A; the limit
    // ends the walk then. Coming back to this view means that no other view can take the focus.
    for (int guard = 0; v && guard < 10000; ++guard) {
        if (v.get() == this)
            return nullptr;
        if (v->canBecomeKeyView())
            return v;
        v = v->nextKeyView();
    }
    return nullptr;
}

std::shared_ptr<View> View::previousValidKeyView() const
{
    auto v = previousKeyView();
    for (int guard = 0; v && guard < 10000; ++guard) {
        if (v.get() == this)
            return nullptr;
        if (v->canBecomeKeyView())
            return v;
        v = v->previousKeyView();
    }
    return nullptr;
}

// --- cursor rects and tracking areas

void View::resetCursorRects() {}

void View::addCursorRect(const Rect& rect, const Cursor& cursor) { m_cursorRects.push_back({ rect, cursor }); }
void View::discardCursorRects() { m_cursorRects.clear(); }

// Null and an area already present are ignored, so repeated calls do not register an area twice.
void View::addTrackingArea(const std::shared_ptr<TrackingArea>& area)
{
    if (area && std::find(m_trackingAreas.begin(), m_trackingAreas.end(), area) == m_trackingAreas.end())
        m_trackingAreas.push_back(area);
}

void View::removeTrackingArea(const std::shared_ptr<TrackingArea>& area)
{
    m_trackingAreas.erase(std::remove(m_trackingAreas.begin(), m_trackingAreas.end(), area), m_trackingAreas.end());
}

void View::updateTrackingAreas() {}

void View::setTrackingAreasNeedUpdate()
{
    m_trackingNeedsUpdate = true;
    // Subviews move along in the window with this view, so their areas are out of date as well.
    for (auto& sub : m_subviews)
        sub->setTrackingAreasNeedUpdate();
    // What lies under a pointer at rest may be another view now.
    if (m_windowRaw)
        m_windowRaw->setNeedsPointerUpdate();
}

// --- drops

void View::registerForDraggedTypes(std::vector<std::string> types)
{
    // Types add up over several calls, without duplicates.
    for (auto& t : types)
        if (std::find(m_draggedTypes.begin(), m_draggedTypes.end(), t) == m_draggedTypes.end())
            m_draggedTypes.push_back(t);
}

unsigned View::draggingEntered(const DraggingInfo&) { return DragOperation::None; }
// A view that overrides only draggingEntered keeps giving the same answer while the drag moves
// over it.
unsigned View::draggingUpdated(const DraggingInfo& info) { return draggingEntered(info); }
void View::draggingExited(const DraggingInfo*) {}
bool View::prepareForDragOperation(const DraggingInfo&) { return true; }
// Preparation agrees by default but the drop itself is refused, so a view that takes drops has to
// override this.
bool View::performDragOperation(const DraggingInfo&) { return false; }
void View::concludeDragOperation(const DraggingInfo&) {}

// --- scrolling

void View::scrollPoint(Point point)
{
    // Offers the point to one ancestor after another until one handles it. It is converted afresh
    // from this view's coordinates each time, as point itself is never changed.
    for (const View* v = this; v; v = v->m_superview.lock().get()) {
        auto parent = v->superview();
        if (!parent)
            return;
        if (parent->handleScrollPoint(convertPointToView(point, parent.get())))
            return;
    }
}

bool View::handleScrollPoint(Point) { return false; }

// Passes the request upwards in the parent's coordinates until an override handles it; at the root
// the answer is false.
bool View::scrollRectToVisible(const Rect& rect)
{
    auto parent = superview();
    if (!parent)
        return false;
    return parent->scrollRectToVisible(convertRectToView(rect, parent.get()));
}

} // namespace platform::ui
