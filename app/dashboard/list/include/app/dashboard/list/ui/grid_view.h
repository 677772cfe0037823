#pragma once

#include <platform/reactive/reactive.h>
#include <platform/ui/event.h>
#include <platform/ui/scroll_view.h>
#include <platform/ui/tracking_area.h>
#include <platform/ui/view.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

// "No index": the largest signed 64-bit value, as the grid's callers compare it.
inline constexpr std::int64_t QVNotFound = std::numeric_limits<std::int64_t>::max();

// A click on one item of the grid: the item's index and the event that hit it.
class QVGridMouseEvent final {
public:
    static std::shared_ptr<const QVGridMouseEvent> eventWithIndexOfItem(std::int64_t index, const platform::ui::Event& event)
    {
        return std::make_shared<const QVGridMouseEvent>(index, event);
    }
    QVGridMouseEvent(std::int64_t index, platform::ui::Event event) : m_index(index), m_event(std::move(event)) {}

    std::int64_t indexOfItem() const { return m_index; }
    const platform::ui::Event& event() const { return m_event; }

private:
    const std::int64_t m_index;
    const platform::ui::Event m_event;
};
using QVGridMouseEventPtr = std::shared_ptr<const QVGridMouseEvent>;

// The base of every item view of the grid. A new item starts as if prepared for reuse.
class QVGridViewItemBase : public platform::ui::View {
public:
    explicit QVGridViewItemBase(platform::ui::Rect frame = {});

    bool isHovered() const { return m_isHovered; }
    virtual void setIsHovered(bool hovered) { m_isHovered = hovered; }
    bool isInteractionEnabled() const { return m_isInteractionEnabled; }
    // Where the pointing hand shows over the thumbnail; never in the base.
    virtual bool allowsCursorChangeOnHover() const { return false; }
    // The class name by default, so every kind of item has a queue of its own.
    virtual std::string reuseIdentifier() const;
    // The default identifier of a class of items, known without making one.
    static std::string reuseIdentifierOfType(const std::type_info& type);
    // `reuseIdentifier`, asked once: an item keeps its identifier for life.
    const std::string& keptReuseIdentifier() const;
    virtual void prepareForReuse();
    // Items are laid out from their top-left corner, like the cards they show.
    bool isFlipped() const override { return true; }

protected:
    void setIsInteractionEnabled(bool enabled) { m_isInteractionEnabled = enabled; }

private:
    bool m_isHovered = false;
    bool m_isInteractionEnabled = true;
    // Worked out on first use: every retirement asks for it.
    mutable std::string m_defaultReuseIdentifier;
    mutable std::optional<std::string> m_keptReuseIdentifier;
};

class QVGridView;

class QVGridViewDataSource {
public:
    virtual ~QVGridViewDataSource() = default;
    virtual std::uint64_t numberOfItemsInGridView(QVGridView& gridView) = 0;
    // As a rule an item dequeued by its identifier or made new, then configured.
    virtual std::shared_ptr<QVGridViewItemBase> gridViewItemAtIndex(QVGridView& gridView, std::int64_t index) = 0;
};

class QVGridViewDelegate {
public:
    virtual ~QVGridViewDelegate() = default;
    virtual void gridViewIsAtTop(QVGridView& gridView, bool isAtTop) = 0;
    virtual void firstFrameDidChangeInGridView(const platform::ui::Rect& frame, QVGridView& gridView) = 0;
    // The pointer in window coordinates; false clears the hover.
    virtual bool gridViewShouldShowHoverEffectAtPoint(QVGridView& gridView, platform::ui::Point point) = 0;
    virtual bool gridViewShouldHandleMouseEvent(QVGridView& gridView) = 0;
};

// The card grid: a flipped document view of a scroll view that lays equally sized items out
// in rows filling the visible width, makes item views for the visible rows only and recycles
// them by reuse identifier, tracks one hovered item and the cursor, and turns mouse-ups into
// click, double-click and right-click reports. Main thread only.
class QVGridView : public platform::ui::View {
public:
    explicit QVGridView(platform::ui::Rect frame = {});
    ~QVGridView() override;
    // Holds an iterator into its own reuse queues.
    QVGridView(const QVGridView&) = delete;
    QVGridView& operator=(const QVGridView&) = delete;
    static std::shared_ptr<QVGridView> create(platform::ui::Rect frame = {}) { return std::make_shared<QVGridView>(frame); }

    std::shared_ptr<QVGridViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(const std::shared_ptr<QVGridViewDataSource>& dataSource) { m_dataSource = dataSource; }
    std::shared_ptr<QVGridViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<QVGridViewDelegate>& delegate) { m_delegate = delegate; }

    platform::ui::Size itemSize() const { return m_itemSize; }
    // A different size lays the grid out again.
    void setItemSize(platform::ui::Size size);
    double itemGap() const { return m_itemGap; }
    // A different value tells the delegate the new frame of the first item.
    void setItemGap(double gap);
    // 0 between a reload and the relayout that follows it.
    std::uint64_t columns() const { return m_columns; }
    std::uint64_t numberOfItems() const { return m_numberOfItems; }
    std::int64_t hoveredIndex() const { return m_hoveredIndex; }
    void setHoveredIndex(std::int64_t index);
    bool isHoveringEnabled() const { return m_isHoveringEnabled; }
    void setIsHoveringEnabled(bool enabled) { m_isHoveringEnabled = enabled; }
    const std::set<std::int64_t>& highlightedItemIndexes() const { return m_highlighted; }
    double doubleClickInterval() const { return m_doubleClickInterval; }
    // Not kept here: it is the enclosing scroll view's background.
    void setBackgroundColor(const std::optional<platform::ui::Color>& color);

    platform::reactive::Signal<std::int64_t> willHoverItemSignal() const { return m_willHover->signal(); }
    platform::reactive::Signal<std::int64_t> willUnhoverItemSignal() const { return m_willUnhover->signal(); }
    platform::reactive::Signal<QVGridMouseEventPtr> didClickItemSignal() const { return m_didClick->signal(); }
    platform::reactive::Signal<QVGridMouseEventPtr> didDoubleClickItemSignal() const { return m_didDoubleClick->signal(); }
    platform::reactive::Signal<QVGridMouseEventPtr> didRightClickItemSignal() const { return m_didRightClick->signal(); }

    // The keyboard's card, apart from the pointer's hover: arrows move it, and it is drawn with
    // a ring while the grid holds the keyboard. QVNotFound when none.
    std::int64_t selectedIndex() const { return m_selectedIndex; }
    // Kept within the items; the card is scrolled into view.
    void setSelectedIndex(std::int64_t index);
    // Return on the selected card.
    platform::reactive::Signal<std::int64_t> didActivateItemSignal() const { return m_didActivate->signal(); }
    // Delete or Backspace on the selected card.
    platform::reactive::Signal<std::int64_t> didRequestDeleteItemSignal() const { return m_didRequestDelete->signal(); }
    // Whether the grid holds the keyboard of a key window.
    bool hasKeyboardFocus() const;

    // Reads the count again and drops every item view and every idle one, then lays out.
    void reloadData();
    void scrollToTop();
    std::shared_ptr<QVGridViewItemBase> dequeueReusableItemWithIdentifier(const std::string& identifier);
    std::shared_ptr<QVGridViewItemBase> itemAtIndex(std::uint64_t index) const;
    // [location, location + length) of the items whose rows meet the visible area.
    struct Range {
        std::uint64_t location = 0;
        std::uint64_t length = 0;
        std::uint64_t end() const { return location + length; }
        bool operator==(const Range&) const = default;
    };
    Range visibleItemRange() const;
    platform::ui::Rect rectForItemAtIndex(std::int64_t index) const;
    std::vector<std::int64_t> indexesForVisibleItems() const;
    // Neither changes an existing item view before its next hover change or its next making.
    void highlightItemsAtIndexes(const std::vector<std::int64_t>& indexes);
    void removeHighlightAtIndex(std::int64_t index);
    void clearHovering() { setHoveredIndex(QVNotFound); }
    // The item under a point in window coordinates, or QVNotFound.
    std::int64_t indexOfItemAtPoint(platform::ui::Point pointInWindow) const;
    // How many item views the data source was asked for since the grid was made.
    std::uint64_t itemRequestCount() const { return m_itemRequests; }

    // Hooks fired on every call; the five signals carry their first argument.
    virtual void willHoverItemWithIndex(std::int64_t index);
    virtual void willUnhoverItemWithIndex(std::int64_t index);
    virtual void didClickItemWithMouseEvent(const QVGridMouseEventPtr& event);
    virtual void didDoubleClickItemWithMouseEvent(const QVGridMouseEventPtr& event);
    virtual void didRightClickItemWithMouseEvent(const QVGridMouseEventPtr& event);

    bool isFlipped() const override { return true; }
    bool canBecomeKeyView() const override { return true; }
    bool acceptsFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // Arrows, Home and End move the selection; Return opens its card, the menu key or
    // Shift+F10 opens its menu and Delete asks to delete it.
    void keyDown(const platform::ui::Event& event) override;
    void awakeFromBuild() override;
    void viewDidMoveToSuperview() override;
    void updateTrackingAreas() override;
    // An entry is a motion too: one move from elsewhere in the window onto a card (from the
    // list's header) is all the grid hears of it.
    void mouseEntered(const platform::ui::Event& event) override;
    void mouseMoved(const platform::ui::Event& event) override;
    void mouseExited(const platform::ui::Event& event) override;
    void mouseUp(const platform::ui::Event& event) override;
    void rightMouseUp(const platform::ui::Event& event) override;
    void drawRect(platform::ui::GraphicsContext& context, const platform::ui::Rect& dirtyRect) override;

private:
    std::shared_ptr<platform::ui::ScrollView> scrollViewAround() const;
    platform::ui::Rect visibleBounds() const;
    std::uint64_t columnCountFor(double visibleWidth) const;
    void relayout();
    // After a layout pass, the hovered card is told again to those who heard it was none.
    void announceKeptHover();
    void handleScroll();
    // Retired items stay subviews until the pass ends, so those taken again at once are not
    // removed and added back; `endPass` removes the rest.
    void retireItemsOutside(Range range);
    void addMissingItemsIn(Range range);
    void endPass();
    void updateFrameHeight();
    void updateHover();
    void updateCursor(std::int64_t index, platform::ui::Point pointInGrid);
    platform::ui::Point pointerInWindow() const;
    bool isInThumbnailArea(const QVGridViewItemBase& item, platform::ui::Point pointInWindow) const;
    // The same for a point in the grid's own coordinates: items are its direct subviews.
    bool isInThumbnailAreaAtGridPoint(const QVGridViewItemBase& item, platform::ui::Point pointInGrid) const;
    std::int64_t indexOfItemAtGridPoint(platform::ui::Point pointInGrid) const;
    void checkSingleClick(const QVGridMouseEventPtr& event);
    void subscribeToScrollView();
    platform::ui::Rect selectionRingRect(std::int64_t index) const;
    void showSelectedItemMenu();

    std::weak_ptr<QVGridViewDataSource> m_dataSource;
    std::weak_ptr<QVGridViewDelegate> m_delegate;
    platform::ui::Size m_itemSize;
    double m_itemGap = 0;
    std::uint64_t m_columns = 0;
    std::uint64_t m_numberOfItems = 0;
    std::int64_t m_hoveredIndex = QVNotFound;
    std::int64_t m_selectedIndex = QVNotFound;
    bool m_isHoveringEnabled = false;
    std::set<std::int64_t> m_highlighted;
    // The shown items in index order: a few rows, of which a scroll step drops one at one end and
    // adds one at the other, so a sorted vector instead of a tree node per card.
    using ShownItems = std::vector<std::pair<std::int64_t, std::shared_ptr<QVGridViewItemBase>>>;
    ShownItems m_visibleItems;
    ShownItems m_leaving; // what a retiring pass takes out, kept for its room
    using ReuseQueues = std::map<std::string, std::vector<std::shared_ptr<QVGridViewItemBase>>>;
    ReuseQueues m_reuseQueues;
    // The queue last used: a list mostly has one kind of item, so most look-ups are one comparison.
    ReuseQueues::iterator m_lastReuseQueue = m_reuseQueues.end();
    ReuseQueues::iterator reuseQueueFor(const std::string& identifier, bool create);
    std::vector<std::shared_ptr<QVGridViewItemBase>> m_retiredInPass;
    std::shared_ptr<platform::ui::TrackingArea> m_trackingArea;
    double m_lastMouseDown = 0;
    double m_doubleClickInterval;
    std::uint64_t m_itemRequests = 0;
    bool m_awake = false;
    std::weak_ptr<platform::ui::ScrollView> m_observedScrollView;
    std::vector<std::uint64_t> m_notificationTokens;
    std::shared_ptr<platform::reactive::Subject<std::int64_t>> m_willHover;
    std::shared_ptr<platform::reactive::Subject<std::int64_t>> m_willUnhover;
    std::shared_ptr<platform::reactive::Subject<QVGridMouseEventPtr>> m_didClick;
    std::shared_ptr<platform::reactive::Subject<QVGridMouseEventPtr>> m_didDoubleClick;
    std::shared_ptr<platform::reactive::Subject<QVGridMouseEventPtr>> m_didRightClick;
    std::shared_ptr<platform::reactive::Subject<std::int64_t>> m_didActivate;
    std::shared_ptr<platform::reactive::Subject<std::int64_t>> m_didRequestDelete;
};

// The grid's clip view: paints the list background and swallows clicks on empty space,
// which the list controller learns of through `mouseUpSignal`.
class QVClipView : public platform::ui::ClipView {
public:
    explicit QVClipView(platform::ui::Rect frame = {});
    static std::shared_ptr<QVClipView> create(platform::ui::Rect frame = {}) { return std::make_shared<QVClipView>(frame); }
    void awakeFromBuild() override;
    void drawRect(platform::ui::GraphicsContext& context, const platform::ui::Rect& dirtyRect) override;
    void mouseUp(const platform::ui::Event& event) override;
    platform::reactive::Signal<platform::reactive::Unit> mouseUpSignal() const { return m_mouseUp->signal(); }

private:
    std::shared_ptr<platform::reactive::Subject<platform::reactive::Unit>> m_mouseUp;
};

// A scroll view with a plain layer in the list background colour.
class QVScrollView : public platform::ui::ScrollView {
public:
    explicit QVScrollView(platform::ui::Rect frame = {}) : ScrollView(frame) {}
    static std::shared_ptr<QVScrollView> create(platform::ui::Rect frame = {}) { return std::make_shared<QVScrollView>(frame); }
    void awakeFromBuild() override;
};
