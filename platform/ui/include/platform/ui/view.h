#pragma once

#include <platform/ui/cursor.h>
#include <platform/ui/dragging.h>
#include <platform/ui/geometry.h>
#include <platform/ui/graphics_context.h>
#include <platform/ui/responder.h>
#include <platform/ui/tracking_area.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class Layer;
class Menu;
class ScrollView;
class View;
class ViewController;
class Window;
struct DisplayPass;

// The platform's autoresizing bits; 45 = flexible margins on all four sides.
namespace AutoresizingMask {
inline constexpr unsigned NotSizable = 0, MinXMargin = 1, WidthSizable = 2, MaxXMargin = 4, MinYMargin = 8, HeightSizable = 16,
                          MaxYMargin = 32;
}

enum class WindowOrderingMode { Below = -1, Out = 0, Above = 1 };

// A pin of one view's edge or size: to a constant (width, height) or to the same edge of its
// superview plus a constant. Views apply their pins when their superview lays out; there is
// no general constraint solver. A width or height pin may be an upper bound instead
// (LessThanOrEqual): the view keeps the size it would have without it, capped at the constant.
class LayoutConstraint final : public Object {
public:
    enum class Attribute { Left = 1, Right = 2, Top = 3, Bottom = 4, Leading = 5, Trailing = 6, Width = 7, Height = 8, CenterX = 9, CenterY = 10 };
    enum class Relation { Equal, LessThanOrEqual };

    static std::shared_ptr<LayoutConstraint> create(const std::shared_ptr<View>& firstItem, Attribute attribute,
        double constant, bool toSuperview, Relation relation = Relation::Equal);
    // The forms "H:|-N-[name]-N-|", "V:|-N-[name]", "H:[name]-N-|" with one view (either side optional).
    static std::vector<std::shared_ptr<LayoutConstraint>> constraintsWithVisualFormat(const std::string& format,
        const std::map<std::string, std::shared_ptr<View>>& views);

    std::shared_ptr<View> firstItem() const { return m_first.lock(); }
    Attribute firstAttribute() const { return m_attribute; }
    Relation relation() const { return m_relation; }
    bool isToSuperview() const { return m_toSuperview; }
    double constant() const { return m_constant; }
    void setConstant(double constant);
    bool isActive() const { return m_active; }
    void setActive(bool active);

    LayoutConstraint(const std::shared_ptr<View>& first, Attribute attribute, double constant, bool toSuperview,
        Relation relation = Relation::Equal);

private:
    std::weak_ptr<View> m_first;
    Attribute m_attribute;
    double m_constant;
    bool m_toSuperview;
    Relation m_relation;
    bool m_active = false;
};

// A rectangle of a view's tree with its drawing, geometry, hit testing and events. The frame
// is in the superview's coordinates, the bounds in the view's own (the bounds origin is the
// scroll offset). A flipped view's y grows downwards. Main thread only; views live in
// shared_ptr (make them with std::make_shared).
//
// Observable keys: "frame", "bounds", "hidden", "alphaValue", "subviews".
class View : public Responder {
public:
    explicit View(Rect frame = {});
    ~View() override;
    static std::shared_ptr<View> create(Rect frame = {}) { return std::make_shared<View>(frame); }

    // Geometry.
    Rect frame() const { return m_frame; }
    virtual void setFrame(const Rect& frame);
    virtual void setFrameOrigin(Point origin);
    virtual void setFrameSize(Size size);
    Rect bounds() const { return m_bounds; }
    virtual void setBounds(const Rect& bounds);
    void setBoundsOrigin(Point origin);
    void setBoundsSize(Size size);
    virtual bool isFlipped() const { return false; }
    // The part of the bounds not clipped away by ancestors.
    Rect visibleRect() const;

    // The tree.
    std::shared_ptr<View> superview() const { return m_superview.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    void addSubview(const std::shared_ptr<View>& view);
    void addSubview(const std::shared_ptr<View>& view, WindowOrderingMode place, const std::shared_ptr<View>& relativeTo);
    void removeFromSuperview();
    void replaceSubview(const std::shared_ptr<View>& old, const std::shared_ptr<View>& replacement);
    void setSubviews(const std::vector<std::shared_ptr<View>>& views);
    bool isDescendantOf(const View& view) const;
    std::shared_ptr<Window> window() const { return m_window.lock(); }
    std::shared_ptr<ScrollView> enclosingScrollView() const;
    std::shared_ptr<View> viewWithTag(long tag);

    // Lifecycle hooks.
    virtual void viewWillMoveToSuperview(View* superview);
    virtual void viewDidMoveToSuperview();
    // The superview's bounds or size changed (a clip view scrolled or resized), so what of
    // this view is visible may have changed.
    virtual void superviewGeometryDidChange() {}
    virtual void viewWillMoveToWindow(Window* window);
    virtual void viewDidMoveToWindow();
    virtual void didAddSubview(View& subview);
    virtual void willRemoveSubview(View& subview);
    virtual void viewDidChangeBackingProperties();
    virtual void viewDidHide();
    virtual void viewDidUnhide();
    // In place of awaking from an interface file: called once a builder has made the tree.
    virtual void awakeFromBuild();

    // Appearance.
    bool isHidden() const { return m_hidden; }
    virtual void setHidden(bool hidden);
    bool isHiddenOrHasHiddenAncestor() const;
    double alphaValue() const { return m_alpha; }
    void setAlphaValue(double alpha);
    const std::string& toolTip() const { return m_toolTip; }
    void setToolTip(std::string toolTip) { m_toolTip = std::move(toolTip); }
    virtual long tag() const { return m_tag; }
    void setTag(long tag) { m_tag = tag; }
    const std::string& identifier() const { return m_identifier; }
    void setIdentifier(std::string identifier) { m_identifier = std::move(identifier); }
    const std::string& accessibilityIdentifier() const { return m_accessibilityIdentifier; }
    void setAccessibilityIdentifier(std::string identifier) { m_accessibilityIdentifier = std::move(identifier); }
    virtual std::string accessibilityLabel() const { return m_accessibilityLabel; }
    void setAccessibilityLabel(std::string label) { m_accessibilityLabel = std::move(label); }

    // Drawing. Asking for display adds what the view covers on screen, where it was last drawn
    // and where it is now, to its window's invalid region; a display pass draws only there, and
    // `drawRect` gets the part of the bounds to draw (all of them when rendering to an image).
    void setNeedsDisplay(bool needsDisplay = true);
    void setNeedsDisplayInRect(const Rect& rect);
    bool needsDisplay() const { return m_needsDisplay; }
    virtual void drawRect(GraphicsContext& context, const Rect& dirtyRect);
    virtual bool isOpaque() const { return false; }
    // Draws this view and its subviews into `context`, whose user space is this view's
    // superview's (or the window's for a content view).
    void displayIn(GraphicsContext& context);
    // Renders just this view's tree into a new image of its bounds.
    std::shared_ptr<class Image> renderToImage(double scale = 0);
    // Subviews are clipped to the bounds unless the view's layer does not mask to its bounds.
    bool clipsToBounds() const;
    // What drawing this view's tree may cover, in its own coordinates: the bounds (with the
    // layer's presentation size and shadow); none when it draws nothing, as when hidden; a huge
    // rectangle for a view whose subviews and sublayers are not clipped to it.
    std::optional<Rect> drawnExtent() const;
    // Where the tree shows in its superview's space: frame and bounds, then the layer's
    // presentation geometry and transform.
    AffineTransform drawingTransformToSuperview() const;

    // Layers: created on request (setWantsLayer) and drawn with the view.
    bool wantsLayer() const { return m_wantsLayer; }
    virtual void setWantsLayer(bool wants);
    std::shared_ptr<Layer> layer() const { return m_layer; }
    void setLayer(const std::shared_ptr<Layer>& layer);
    virtual std::shared_ptr<Layer> makeBackingLayer();
    virtual bool wantsUpdateLayer() const { return false; }
    virtual void updateLayer() {}

    // Layout.
    virtual void layout();
    void setNeedsLayout(bool needsLayout = true);
    bool needsLayout() const { return m_needsLayout; }
    void layoutSubtreeIfNeeded();
    unsigned autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(unsigned mask) { m_autoresizingMask = mask; }
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool autoresizes) { m_autoresizesSubviews = autoresizes; }
    virtual void resizeSubviewsWithOldSize(Size oldSize);
    virtual void resizeWithOldSuperviewSize(Size oldSize);
    virtual Size intrinsicContentSize() const { return { NoIntrinsicMetric, NoIntrinsicMetric }; }
    void invalidateIntrinsicContentSize();
    bool translatesAutoresizingMaskIntoConstraints() const { return m_translatesMask; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates) { m_translatesMask = translates; }
    // Pins kept by the view they constrain.
    void addConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    void removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return m_constraints; }
    // Small helpers: pins to the superview's edges (insets) or centres in it.
    void pinToSuperviewEdges(EdgeInsets insets = {});
    void centreInSuperview();

    // Hit testing and conversion. `hitTest` takes a point in the superview's coordinates.
    virtual std::shared_ptr<View> hitTest(Point point);
    bool mouseInRect(Point point, const Rect& rect) const { return rect.contains(point); }
    // From and to another view of the same window; null means the window's base coordinates.
    Point convertPointFromView(Point point, const View* view) const;
    Point convertPointToView(Point point, const View* view) const;
    Rect convertRectFromView(const Rect& rect, const View* view) const;
    Rect convertRectToView(const Rect& rect, const View* view) const;
    Size convertSizeFromView(Size size, const View* view) const;
    Size convertSizeToView(Size size, const View* view) const;
    // The transform from this view's coordinates to the window's base coordinates.
    AffineTransform transformToWindow() const;
    AffineTransform transformToSuperview() const;
    virtual bool acceptsFirstMouse(const Event* event) const;

    // The key view loop.
    virtual bool canBecomeKeyView() const;
    std::shared_ptr<View> nextKeyView() const { return m_nextKeyView.lock(); }
    void setNextKeyView(const std::shared_ptr<View>& view);
    std::shared_ptr<View> previousKeyView() const { return m_previousKeyView.lock(); }
    std::shared_ptr<View> nextValidKeyView() const;
    std::shared_ptr<View> previousValidKeyView() const;

    // Menus.
    virtual std::shared_ptr<Menu> menuForEvent(const Event& event);
    std::shared_ptr<Menu> menu() const { return m_menu; }
    void setMenu(const std::shared_ptr<Menu>& menu) { m_menu = menu; }

    // Cursor rectangles, in the view's coordinates.
    virtual void resetCursorRects();
    void addCursorRect(const Rect& rect, const Cursor& cursor);
    void discardCursorRects();
    const std::vector<std::pair<Rect, Cursor>>& cursorRects() const { return m_cursorRects; }

    // Tracking areas.
    void addTrackingArea(const std::shared_ptr<TrackingArea>& area);
    void removeTrackingArea(const std::shared_ptr<TrackingArea>& area);
    const std::vector<std::shared_ptr<TrackingArea>>& trackingAreas() const { return m_trackingAreas; }
    virtual void updateTrackingAreas();

    // Drop destination.
    void registerForDraggedTypes(std::vector<std::string> types);
    void unregisterDraggedTypes() { m_draggedTypes.clear(); }
    const std::vector<std::string>& registeredDraggedTypes() const { return m_draggedTypes; }
    virtual unsigned draggingEntered(const DraggingInfo& info);
    virtual unsigned draggingUpdated(const DraggingInfo& info);
    virtual void draggingExited(const DraggingInfo* info);
    virtual bool prepareForDragOperation(const DraggingInfo& info);
    virtual bool performDragOperation(const DraggingInfo& info);
    virtual void concludeDragOperation(const DraggingInfo& info);

    // Frame and bounds notifications ("NSViewFrameDidChangeNotification", …).
    bool postsFrameChangedNotifications() const { return m_postsFrame; }
    void setPostsFrameChangedNotifications(bool posts) { m_postsFrame = posts; }
    bool postsBoundsChangedNotifications() const { return m_postsBounds; }
    void setPostsBoundsChangedNotifications(bool posts) { m_postsBounds = posts; }

    // Scrolling in an enclosing clip view.
    void scrollPoint(Point point);
    virtual bool scrollRectToVisible(const Rect& rect);
    // Clip views scroll so that the point (in their coordinates) is their bounds origin.
    virtual bool handleScrollPoint(Point point);

    std::shared_ptr<ViewController> viewController() const { return m_viewController.lock(); }
    std::shared_ptr<Responder> nextResponder() const override;
    void mouseDown(const Event& event) override;
    void rightMouseDown(const Event& event) override;

    // Internal: kept by windows and controllers.
    void setWindowInternal(Window* window);
    void setViewControllerInternal(const std::shared_ptr<ViewController>& controller) { m_viewController = controller; }
    bool trackingAreasNeedUpdate() const { return m_trackingNeedsUpdate; }
    void setTrackingAreasNeedUpdate();
    void clearTrackingAreasNeedUpdate() { m_trackingNeedsUpdate = false; }
    void applyConstraints();
    // A root view other than the content view (a toolbar's strip) joins or leaves a window.
    void moveToWindowInternal(Window* window) { notifyMovedToWindow(window); }
    // A window's display pass: draws this tree where it meets the pass's region, and notes
    // where each view visited now shows. `clip` is what ancestors leave visible, in pixels.
    void displayInPass(GraphicsContext& context, DisplayPass& pass, const Rect& clip);
    // Where this tree showed when last drawn on screen, in the window's pixels.
    const Rect& shownRectInternal() const { return m_shownRect; }
    void clearDisplayQueuedInternal() { m_displayQueued = false; }

protected:
    // Draws the view's own layer look (background, border) before drawRect, and its
    // sublayers after; overridden by nothing outside this layer.
    virtual void drawLayerBackground(GraphicsContext& context);
    virtual void drawLayerOverlay(GraphicsContext& context);

private:
    void didChangeGeometry(bool sizeChanged, Size oldSize, bool boundsChanged);
    void drawTree(GraphicsContext& context, DisplayPass* pass, const Rect& clip);
    void drawSubtree(GraphicsContext& context, DisplayPass* pass, const Rect& clip);
    void updateLayersOutOfSight();
    void notifyMovedToWindow(Window* window);
    Rect m_frame;
    Rect m_bounds;
    std::weak_ptr<View> m_superview;
    std::vector<std::shared_ptr<View>> m_subviews;
    std::weak_ptr<Window> m_window;
    Window* m_windowRaw = nullptr;
    std::weak_ptr<ViewController> m_viewController;
    bool m_hidden = false;
    double m_alpha = 1.0;
    std::string m_toolTip;
    long m_tag = -1;
    std::string m_identifier;
    std::string m_accessibilityIdentifier;
    std::string m_accessibilityLabel;
    bool m_needsDisplay = true;
    // Waiting in the window's list for the next display pass.
    bool m_displayQueued = false;
    Rect m_shownRect;
    bool m_needsLayout = true;
    unsigned m_autoresizingMask = 0;
    bool m_autoresizesSubviews = true;
    bool m_translatesMask = true;
    bool m_wantsLayer = false;
    std::shared_ptr<Layer> m_layer;
    std::vector<std::shared_ptr<LayoutConstraint>> m_constraints;
    std::weak_ptr<View> m_nextKeyView;
    std::weak_ptr<View> m_previousKeyView;
    std::shared_ptr<Menu> m_menu;
    std::vector<std::pair<Rect, Cursor>> m_cursorRects;
    std::vector<std::shared_ptr<TrackingArea>> m_trackingAreas;
    std::vector<std::string> m_draggedTypes;
    bool m_postsFrame = false;
    bool m_postsBounds = false;
    bool m_trackingNeedsUpdate = true;
};

// Walks a tree depth first, parents before children.
void forEachView(const std::shared_ptr<View>& root, const std::function<void(const std::shared_ptr<View>&)>& visit);

} // namespace platform::ui
