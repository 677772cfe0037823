#pragma once

#include <platform/ui/color.h>
#include <platform/ui/cursor.h>
#include <platform/ui/view.h>

#include <functional>
#include <optional>
#include <memory>

namespace platform::dispatch {
class Timer;
}

namespace platform::ui {

// The view that shows part of a document view: its bounds origin is the scroll offset, kept
// within the document's frame. Scrolling posts "NSViewBoundsDidChangeNotification" when the
// clip view posts bounds changes (scroll views turn that on).
class ClipView : public View {
public:
    explicit ClipView(Rect frame = {});
    static std::shared_ptr<ClipView> create(Rect frame = {}) { return std::make_shared<ClipView>(frame); }
    ~ClipView() override;

    std::shared_ptr<View> documentView() const { return m_document; }
    void setDocumentView(const std::shared_ptr<View>& view);
    Rect documentRect() const;
    Rect documentVisibleRect() const;
    // The nearest origin that keeps the bounds over the document.
    Point constrainBoundsOrigin(Point proposed) const;
    void scrollToPoint(Point point);
    // Moves the bounds origin there over `duration` on the dispatch clock (ease-in-out), then
    // calls the completion with whether it arrived (false when another scroll took over).
    void animateBoundsOrigin(Point point, double duration, std::function<void(bool finished)> completion = nullptr);
    bool isAnimatingScroll() const { return m_animation != 0; }
    std::optional<Color> backgroundColor() const { return m_background; }
    void setBackgroundColor(const std::optional<Color>& color);
    bool drawsBackground() const { return m_drawsBackground; }
    void setDrawsBackground(bool draws);
    std::optional<Cursor> documentCursor() const { return m_cursor; }
    void setDocumentCursor(const std::optional<Cursor>& cursor);
    EdgeInsets contentInsets() const { return m_insets; }
    void setContentInsets(EdgeInsets insets) { m_insets = insets; }

    bool isFlipped() const override;
    bool handleScrollPoint(Point point) override;
    bool scrollRectToVisible(const Rect& rect) override;
    void resetCursorRects() override;
    void drawRect(GraphicsContext& context, const Rect& dirtyRect) override;
    void setFrameSize(Size size) override;

private:
    std::shared_ptr<View> m_document;
    std::optional<Color> m_background;
    bool m_drawsBackground = true;
    std::optional<Cursor> m_cursor;
    EdgeInsets m_insets;
    unsigned m_animation = 0;
    std::function<void(bool)> m_completion;
    // The running scroll animation; stopped by the next scroll, at its end, and when the clip
    // view goes, so a clock that is never advanced does not keep it (and its clock) alive.
    std::shared_ptr<platform::dispatch::Timer> m_animationTimer;
    void stopScrollAnimation();
};

enum class ScrollerStyle { Legacy = 0, Overlay = 1 };

class ScrollView;

// A scroll view's vertical scroller: a knob over the clip view's right edge that shows where
// the view is in a document taller than it. It only shows: presses reach what lies beneath (a
// row's buttons at its right end), and the wheel scrolls.
class VerticalScroller final : public View {
public:
    static constexpr double Width = 11.0;
    explicit VerticalScroller(Rect frame = {}) : View(frame) {}
    bool isFlipped() const override { return true; }
    // In the scroller's coordinates; empty while there is nothing to scroll.
    Rect knobRect() const;
    std::shared_ptr<View> hitTest(Point) override { return nullptr; }
    void drawRect(GraphicsContext& context, const Rect& dirtyRect) override;

private:
    std::shared_ptr<ScrollView> scrollView() const;
    // The scrolled fraction, 0 at the document's top.
    double fraction() const;
};
enum class ScrollElasticity { Automatic = 0, None = 1, Allowed = 2 };

// A clip view and its scrollers. The scroll wheel moves the clip view's bounds by the event's
// deltas (lines of 10 points unless precise).
class ScrollView : public View {
public:
    static constexpr double ScrollerWidth = 15.0;

    explicit ScrollView(Rect frame = {});
    static std::shared_ptr<ScrollView> create(Rect frame = {}) { return std::make_shared<ScrollView>(frame); }

    std::shared_ptr<ClipView> contentView() const { installClipView(); return m_clip; }
    void setContentView(const std::shared_ptr<ClipView>& clipView);
    std::shared_ptr<View> documentView() const { return contentView()->documentView(); }
    void setDocumentView(const std::shared_ptr<View>& view);
    Rect documentVisibleRect() const { return m_clip->documentVisibleRect(); }
    Size contentSize() const { return m_clip->frame().size; }

    bool hasVerticalScroller() const { return m_vertical; }
    void setHasVerticalScroller(bool has);
    bool hasHorizontalScroller() const { return m_horizontal; }
    void setHasHorizontalScroller(bool has);
    bool autohidesScrollers() const { return m_autohides; }
    void setAutohidesScrollers(bool autohides);
    ScrollerStyle scrollerStyle() const { return m_style; }
    void setScrollerStyle(ScrollerStyle style);
    ScrollElasticity verticalScrollElasticity() const { return m_verticalElasticity; }
    void setVerticalScrollElasticity(ScrollElasticity elasticity) { m_verticalElasticity = elasticity; }
    ScrollElasticity horizontalScrollElasticity() const { return m_horizontalElasticity; }
    void setHorizontalScrollElasticity(ScrollElasticity elasticity) { m_horizontalElasticity = elasticity; }
    bool drawsBackground() const { return m_clip->drawsBackground(); }
    void setDrawsBackground(bool draws) { m_clip->setDrawsBackground(draws); }
    std::optional<Color> backgroundColor() const { return m_clip->backgroundColor(); }
    void setBackgroundColor(const std::optional<Color>& color) { m_clip->setBackgroundColor(color); }
    bool borderless() const { return m_borderless; }
    void setBorderless(bool borderless) { m_borderless = borderless; setNeedsDisplay(true); }
    std::optional<Cursor> documentCursor() const { return m_clip->documentCursor(); }
    void setDocumentCursor(const std::optional<Cursor>& cursor) { m_clip->setDocumentCursor(cursor); }
    double lineScroll() const { return m_lineScroll; }
    void setLineScroll(double points) { m_lineScroll = points; }
    // Briefly shows overlay scrollers; counts the requests (there is nothing else to see headless).
    void flashScrollers() { ++m_flashes; }
    int flashCount() const { return m_flashes; }
    const std::shared_ptr<VerticalScroller>& verticalScroller() const { return m_verticalScroller; }
    // Whether the document is taller (wider) than the clip view, so a scroller would show.
    bool isVerticalScrollerShown() const;
    bool isHorizontalScrollerShown() const;

    // Lays the clip view out after scroller changes or a resize of the document.
    void tile();
    void reflectScrolledClipView(const std::shared_ptr<ClipView>& clipView);

    void scrollWheel(const Event& event) override;
    void resizeSubviewsWithOldSize(Size oldSize) override;
    void drawRect(GraphicsContext& context, const Rect& dirtyRect) override;
    void viewDidMoveToSuperview() override;

private:
    // The clip view joins the tree once the scroll view is owned by a shared_ptr.
    void installClipView() const;
    std::shared_ptr<ClipView> m_clip;
    std::shared_ptr<VerticalScroller> m_verticalScroller = std::make_shared<VerticalScroller>();
    mutable bool m_clipInstalled = false;
    void placeScroller();
    bool m_vertical = false;
    bool m_horizontal = false;
    bool m_autohides = true;
    bool m_borderless = true;
    ScrollerStyle m_style = ScrollerStyle::Overlay;
    ScrollElasticity m_verticalElasticity = ScrollElasticity::Automatic;
    ScrollElasticity m_horizontalElasticity = ScrollElasticity::Automatic;
    double m_lineScroll = 10;
    int m_flashes = 0;
};

} // namespace platform::ui
