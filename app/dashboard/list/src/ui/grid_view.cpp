/*
 * Lays out equally sized cards in a scrolling grid and keeps views only for those in sight. A pass
 * computes the visible index range, retires items outside it into reuse queues, asks the data
 * source for the missing ones and finally removes the views that found no new place. Scrolling
 * runs just this pass, while a reload or resize first recomputes columns, gap and height. Pointer
 * and keyboard input is mapped to an item index and sent out through subjects. The shown items
 * stay sorted by index, which the binary searches and the pass depend on.
 */
#include <app/dashboard/list/ui/grid_view.h>

#include <app/dashboard/list/ui/card_geometry.h>
#include <app/foundation/ui/palette.h>

#include <platform/base/assert.h>
#include <platform/dispatch/clock.h>
#include <platform/dispatch/queue.h>
#include <platform/reactive/notification_center.h>
#include <platform/ui/animation.h>
#include <platform/ui/bezier_path.h>
#include <platform/ui/color.h>
#include <platform/ui/menu.h>
#include <platform/ui/cursor.h>
#include <platform/ui/layer.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/window.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <typeinfo>

#include <cxxabi.h>

namespace ui = platform::ui;
using platform::reactive::NotificationCenter;

// The qualified call names the version that runs in any case: during construction a subclass's
// override cannot be reached yet, so a subclass has to set up its own starting state.
QVGridViewItemBase::QVGridViewItemBase(ui::Rect frame) : View(frame) { QVGridViewItemBase::prepareForReuse(); }

std::string QVGridViewItemBase::reuseIdentifier() const
{
    // typeid yields the most derived class, so each subclass gets its own identifier without
    // naming itself. It is worked out on first use because in the constructor the type would still
    // be the base.
    if (m_defaultReuseIdentifier.empty())
        m_defaultReuseIdentifier = reuseIdentifierOfType(typeid(*this));
    return m_defaultReuseIdentifier;
}

const std::string& QVGridViewItemBase::keptReuseIdentifier() const
{
    // The first answer is kept, which spares building a string each time a card is retired. An
    // identifier that changes after that is not noticed.
    if (!m_keptReuseIdentifier)
        m_keptReuseIdentifier = reuseIdentifier();
    return *m_keptReuseIdentifier;
}

std::string QVGridViewItemBase::reuseIdentifierOfType(const std::type_info& type)
{
    int status = 0;
    const char* mangled = type.name();
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // When demangling fails the raw type name serves instead, as it is still usable as a key. The
    // demangled buffer is allocated with malloc and so is released with free, which accepts null.
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    return name;
}

void QVGridViewItemBase::prepareForReuse()
{
    // Through the setter, so that what a subclass draws from the hover ends with it.
    setIsHovered(false);
    m_isInteractionEnabled = true;
}

QVGridView::QVGridView(ui::Rect frame)
    : View(frame)
    , m_doubleClickInterval(ui::Event::doubleClickInterval())
    , m_willHover(platform::reactive::Subject<std::int64_t>::create())
    , m_willUnhover(platform::reactive::Subject<std::int64_t>::create())
    , m_didClick(platform::reactive::Subject<QVGridMouseEventPtr>::create())
    , m_didDoubleClick(platform::reactive::Subject<QVGridMouseEventPtr>::create())
    , m_didRightClick(platform::reactive::Subject<QVGridMouseEventPtr>::create())
    , m_didActivate(platform::reactive::Subject<std::int64_t>::create())
    , m_didRequestDelete(platform::reactive::Subject<std::int64_t>::create())
{
}

QVGridView::~QVGridView()
{
    // The handlers hold the grid weakly, so this is not about dangling calls: it keeps dead
    // registrations from piling up in the shared centre.
    auto centre = NotificationCenter::defaultCenter();
    for (auto token : m_notificationTokens)
        centre->removeObserver(token);
}

void QVGridView::awakeFromBuild()
{
    View::awakeFromBuild();
    if (m_awake)
        return;
    // Until this is set, setItemSize() only stores its value and a move to a superview subscribes
    // to nothing; the first relayout below picks up whatever was stored.
    m_awake = true;
    subscribeToScrollView();
    m_isHoveringEnabled = true;
    // The item-size observation delivers the current size at once: the first pass.
    relayout();
}

void QVGridView::viewDidMoveToSuperview()
{
    View::viewDidMoveToSuperview();
    if (m_awake)
        subscribeToScrollView();
}

void QVGridView::subscribeToScrollView()
{
    auto scrollView = enclosingScrollView();
    // Being moved within the same scroll view must not register the handlers twice. For a
    // different one the old tokens are removed first, so the grid stops reacting to the scroll
    // view it left.
    if (!scrollView || scrollView == m_observedScrollView.lock())
        return;
    auto centre = NotificationCenter::defaultCenter();
    for (auto token : m_notificationTokens)
        centre->removeObserver(token);
    m_notificationTokens.clear();
    m_observedScrollView = scrollView;
    auto clipView = scrollView->contentView();
    clipView->setPostsBoundsChangedNotifications(true);
    scrollView->setPostsFrameChangedNotifications(true);
    // sharedAs() needs the grid to be owned by a shared pointer already, which rules out
    // subscribing in the constructor. The weak copy keeps the notification centre from holding the
    // grid alive.
    std::weak_ptr<QVGridView> weak = sharedAs<QVGridView>();
    // Scrolling shows as a change of the clip view's bounds and needs only a new range. A change
    // of the scroll view's frame can alter the column count, so it takes the full relayout.
    m_notificationTokens.push_back(centre->addObserver(ui::notifications::ViewBoundsDidChange,
        std::static_pointer_cast<ui::View>(clipView), [weak](const platform::reactive::Notification&) {
            if (auto self = weak.lock())
                self->handleScroll();
        }));
    m_notificationTokens.push_back(centre->addObserver(ui::notifications::ViewFrameDidChange,
        std::static_pointer_cast<ui::View>(scrollView), [weak](const platform::reactive::Notification&) {
            if (auto self = weak.lock())
                self->relayout();
        }));
}

void QVGridView::setItemSize(ui::Size size)
{
    if (size == m_itemSize)
        return;
    m_itemSize = size;
    if (m_awake)
        relayout();
}

void QVGridView::setItemGap(double gap)
{
    // An unchanged gap tells the delegate nothing. Otherwise it receives the frame of card 0,
    // whose x is the gap itself.
    if (gap == m_itemGap)
        return;
    m_itemGap = gap;
    if (auto delegate = m_delegate.lock())
        delegate->firstFrameDidChangeInGridView(rectForItemAtIndex(0), *this);
}

void QVGridView::setBackgroundColor(const std::optional<ui::Color>& color)
{
    if (auto scrollView = enclosingScrollView())
        scrollView->setBackgroundColor(color);
}

std::shared_ptr<ui::ScrollView> QVGridView::scrollViewAround() const
{
    // The observed scroll view while the grid is still its document: no walk up the views.
    auto observed = m_observedScrollView.lock();
    if (observed && observed->contentView() && observed->contentView().get() == superview().get())
        return observed;
    return enclosingScrollView();
}

ui::Rect QVGridView::visibleBounds() const
{
    // The clip view's bounds are the part of the grid in sight, in the grid's own coordinates.
    // Without a scroll view the whole grid counts as visible, so every item in its bounds gets a
    // view.
    if (auto scrollView = scrollViewAround())
        return scrollView->contentView()->bounds();
    return bounds();
}

std::uint64_t QVGridView::columnCountFor(double visibleWidth) const
{
    // The gap plays no part here, since it is what remains after the columns are chosen. With
    // cards 320 wide, a width of 1000 gives 3 columns and a width of 200 still gives 1.
    if (m_itemSize.width <= 0)
        return 1;
    float columns = std::floor(static_cast<float>(visibleWidth) / static_cast<float>(m_itemSize.width));
    return columns < 1 ? 1 : static_cast<std::uint64_t>(columns);
}

ui::Rect QVGridView::rectForItemAtIndex(std::int64_t index) const
{
    // Never divide by a cleared column count: a relayout follows every reload at once.
    auto k = static_cast<std::int64_t>(std::max<std::uint64_t>(m_columns, 1));
    std::int64_t column = index % k;
    std::int64_t row = (index - column) / k;
    double w = m_itemSize.width, h = m_itemSize.height, g = m_itemGap;
    // The gap is horizontal only; rows touch each other. With 3 columns, cards of 320 by 200 and a
    // gap of 10, index 7 is column 1 of row 2, so its origin is (340, 400).
    return { g + static_cast<double>(column) * (w + g), static_cast<double>(row) * h, w, h };
}

QVGridView::Range QVGridView::visibleItemRange() const
{
    double h = m_itemSize.height;
    if (h <= 0)
        return {};
    ui::Rect visible = visibleBounds();
    auto k = static_cast<double>(std::max<std::uint64_t>(m_columns, 1));
    auto n = static_cast<double>(m_numberOfItems);
    // Whole rows are taken, including those partly in sight. With rows 200 high and 3 columns, a
    // view from y 250 to 750 covers rows 1 to 3: first is 3, end is 12, and the range holds 9
    // items.
    double first = std::min(n, std::floor(visible.origin.y / h) * k);
    double end = std::min(n, std::ceil((visible.origin.y + visible.size.height) / h) * k);
    // Scrolling past the top makes these values negative, which must not reach the unsigned casts
    // below. Past the bottom both are cut to the item count and the range is empty.
    first = std::max(first, 0.0);
    end = std::max(end, 0.0);
    if (end < first)
        end = first;
    return { static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(end - first) };
}

std::vector<std::int64_t> QVGridView::indexesForVisibleItems() const
{
    std::vector<std::int64_t> indexes;
    for (auto& [index, item] : m_visibleItems)
        indexes.push_back(index);
    return indexes;
}

namespace {

// The first shown item at or after, respectively after, an index.
template <typename Shown>
auto firstShownFrom(Shown& shown, std::int64_t key)
{
    return std::lower_bound(shown.begin(), shown.end(), key, [](const auto& entry, std::int64_t k) { return entry.first < k; });
}

template <typename Shown>
auto firstShownAfter(Shown& shown, std::int64_t key)
{
    // upper_bound passes the key first and the entry second, the reverse of lower_bound, hence the
    // swapped parameters.
    return std::upper_bound(shown.begin(), shown.end(), key, [](std::int64_t k, const auto& entry) { return k < entry.first; });
}

} // namespace

std::shared_ptr<QVGridViewItemBase> QVGridView::itemAtIndex(std::uint64_t index) const
{
    auto key = static_cast<std::int64_t>(index);
    // Only items in the current range have a view, so an index that exists in the list but is
    // scrolled away gives null. Callers have to check.
    auto found = firstShownFrom(m_visibleItems, key);
    return found == m_visibleItems.end() || found->first != key ? nullptr : found->second;
}

std::shared_ptr<QVGridViewItemBase> QVGridView::dequeueReusableItemWithIdentifier(const std::string& identifier)
{
    auto queue = reuseQueueFor(identifier, false);
    if (queue == m_reuseQueues.end() || queue->second.empty())
        return nullptr;
    // The item retired last is handed out first. Its view may still sit in the grid, because
    // retired views are removed only in endPass(), and placing it again in the same pass then
    // costs no removal and re-adding.
    auto item = queue->second.back();
    queue->second.pop_back();
    return item;
}

QVGridView::ReuseQueues::iterator QVGridView::reuseQueueFor(const std::string& identifier, bool create)
{
    // Cards usually share one identifier, so the last queue found is tried before the map. Code
    // that clears m_reuseQueues must also reset this iterator, as reloadData() does.
    if (m_lastReuseQueue != m_reuseQueues.end() && m_lastReuseQueue->first == identifier)
        return m_lastReuseQueue;
    auto queue = m_reuseQueues.find(identifier);
    if (queue == m_reuseQueues.end()) {
        if (!create)
            return queue;
        queue = m_reuseQueues.emplace(identifier, std::vector<std::shared_ptr<QVGridViewItemBase>> {}).first;
    }
    m_lastReuseQueue = queue;
    return queue;
}

// Only the indexes are recorded. A card takes up the highlight when addMissingItemsIn() places it
// or when the hover leaves it.
void QVGridView::highlightItemsAtIndexes(const std::vector<std::int64_t>& indexes) { m_highlighted.insert(indexes.begin(), indexes.end()); }

void QVGridView::removeHighlightAtIndex(std::int64_t index) { m_highlighted.erase(index); }

void QVGridView::reloadData()
{
    auto dataSource = m_dataSource.lock();
    KEVRA_ASSERT(dataSource, "self.dataSource");
    m_numberOfItems = dataSource->numberOfItemsInGridView(*this);
    // The keyboard's card stays at its place, or at the last card of a shorter list.
    if (m_selectedIndex != QVNotFound && static_cast<std::uint64_t>(m_selectedIndex) >= m_numberOfItems)
        m_selectedIndex = m_numberOfItems == 0 ? QVNotFound : static_cast<std::int64_t>(m_numberOfItems - 1);
    m_columns = 0;
    for (auto& [index, item] : m_visibleItems)
        item->removeFromSuperview();
    m_visibleItems.clear();
    // Items from before the reload are not offered for reuse, so the data source starts with empty
    // queues. The kept iterator would dangle after the clear and is reset with them.
    m_reuseQueues.clear();
    m_lastReuseQueue = m_reuseQueues.end();
    relayout();
}

void QVGridView::relayout()
{
    // Observers are told that nothing is hovered while cards move. m_hoveredIndex keeps its value,
    // and announceKeptHover() at the end decides whether it still holds.
    willHoverItemWithIndex(QVNotFound);
    ui::Rect visible = visibleBounds();
    m_columns = columnCountFor(visible.size.width);
    auto k = static_cast<double>(m_columns);
    // The width left over by the columns is shared among the spaces between and beside them. At
    // 1000 wide with 3 columns of 320, the remaining 40 is split over 4 gaps of 10. The column
    // count has to be set before this.
    setItemGap((visible.size.width - k * m_itemSize.width) / (k + 1));
    updateFrameHeight();
    Range range = visibleItemRange();
    retireItemsOutside(range);
    addMissingItemsIn(range);
    endPass();
    // Cards kept from before still have frames for the old columns and gap; a scroll leaves those
    // valid, so only this pass sets them again.
    for (auto& [index, item] : m_visibleItems)
        item->setFrame(rectForItemAtIndex(index));
    announceKeptHover();
}

void QVGridView::announceKeptHover()
{
    if (m_hoveredIndex == QVNotFound || !m_isHoveringEnabled)
        return;
    // The pass told observers that nothing is hovered, yet the card at the kept index still shows
    // the hover: they learn of it again, or the title edit and the menu would act on no card.
    if (static_cast<std::uint64_t>(m_hoveredIndex) >= m_numberOfItems) {
        // No card is left under the pointer's place after a reload with fewer items.
        m_hoveredIndex = QVNotFound;
        return;
    }
    // In a window, the card under the pointer now is the hovered one: a reload of another list
    // (another sidebar section) or a pointer that left meanwhile leaves none at the kept index.
    const std::int64_t kept = m_hoveredIndex;
    if (window())
        updateHover();
    // If the pointer turned out to be over another card, setHoveredIndex() has already announced
    // it. Only an unchanged index needs repeating.
    if (m_hoveredIndex == kept)
        willHoverItemWithIndex(kept);
}

void QVGridView::updateFrameHeight()
{
    // A last row that is partly filled counts in full: 10 items in 3 columns make 4 rows.
    float rows = std::ceil(static_cast<float>(m_numberOfItems) / static_cast<float>(std::max<std::uint64_t>(m_columns, 1)));
    double height = static_cast<double>(rows) * m_itemSize.height;
    if (std::abs(height - frame().size.height) <= 1.0)
        return;
    double scrollHeight = 0;
    if (auto scrollView = enclosingScrollView())
        scrollHeight = scrollView->bounds().size.height;
    // A short list is stretched to the scroll view, so the grid still covers it: 4 rows of 200 in
    // a scroll view 1000 high give 1000, not 800.
    setFrameSize({ frame().size.width, std::max(height, scrollHeight) });
}

void QVGridView::handleScroll()
{
    // An origin below zero, as when scrolling past the top, counts as the top too. Only arrival at
    // the top is reported from here, and it is repeated for each scroll event there.
    if (auto clipView = std::dynamic_pointer_cast<ui::ClipView>(superview()); clipView && clipView->bounds().origin.y <= 0) {
        if (auto delegate = m_delegate.lock())
            delegate->gridViewIsAtTop(*this, true);
    }
    Range range = visibleItemRange();
    retireItemsOutside(range);
    addMissingItemsIn(range);
    endPass();
    updateHover();
}

void QVGridView::retireItemsOutside(Range range)
{
    // The shown items are ordered by index and the range is contiguous: only the two ends leave.
    auto first = static_cast<std::int64_t>(range.location), end = static_cast<std::int64_t>(range.end());
    // Taking the member's buffer reuses its capacity from pass to pass. It also leaves m_leaving
    // empty meanwhile, so a nested pass started by an item's prepareForReuse() works on a list of
    // its own.
    auto leaving = std::move(m_leaving);
    leaving.clear();
    auto keptFrom = firstShownFrom(m_visibleItems, first);
    // Everything between the two iterators stays. If 3 to 11 are shown and the new range is 6 to
    // 14, then 3, 4 and 5 leave at the front and nothing leaves at the back.
    auto keptTo = std::max(keptFrom, firstShownFrom(m_visibleItems, end));
    std::move(m_visibleItems.begin(), keptFrom, std::back_inserter(leaving));
    std::move(keptTo, m_visibleItems.end(), std::back_inserter(leaving));
    // The back is erased first, because erasing the front shifts the entries keptTo points at.
    m_visibleItems.erase(keptTo, m_visibleItems.end());
    m_visibleItems.erase(m_visibleItems.begin(), keptFrom);
    // Out of the shown items before any of them hears of it, so that what an item does on
    // leaving sees the grid as it now is.
    for (auto& [index, item] : leaving) {
        item->prepareForReuse();
        const auto& identifier = item->keptReuseIdentifier();
        auto queue = reuseQueueFor(identifier, true);
        queue->second.push_back(item);
        // The item is now both in its queue, free for reuse, and in this list, which says that its
        // view is still in the grid. The queue gets its copy first because the move empties the
        // pointer.
        m_retiredInPass.push_back(std::move(item));
    }
    leaving.clear();
    m_leaving = std::move(leaving);
}

void QVGridView::endPass()
{
    // An item placed again in this pass left m_retiredInPass when it was placed.
    for (const auto& item : m_retiredInPass)
        item->removeFromSuperview();
    m_retiredInPass.clear();
}

void QVGridView::addMissingItemsIn(Range range)
{
    auto dataSource = m_dataSource.lock();
    if (!dataSource)
        return;
    // Walks the shown items alongside the range (both ordered by index) instead of searching each.
    auto shown = firstShownFrom(m_visibleItems, static_cast<std::int64_t>(range.location));
    // The second condition guards against the item count being lowered by a reload that the data
    // source triggers during the walk.
    for (std::uint64_t index = range.location; index < range.end() && index < m_numberOfItems; ++index) {
        auto key = static_cast<std::int64_t>(index);
        if (shown != m_visibleItems.end() && shown->first == key) {
            ++shown;
            continue;
        }
        ++m_itemRequests;
        auto item = dataSource->gridViewItemAtIndex(*this, key);
        // A refused index stays empty and is asked for again on the next pass. The walk's place is
        // searched anew, since the call may have changed the shown items.
        if (!item) {
            shown = firstShownAfter(m_visibleItems, key);
            continue;
        }
        // prepareForReuse() cleared the look of a reused item, so it is set from the index it now
        // stands for. A hovered card that was scrolled away and back regains its hover this way.
        item->setIsHovered(key == m_hoveredIndex || m_highlighted.contains(key));
        item->setFrame(rectForItemAtIndex(key));
        if (item->superview().get() != this)
            addSubview(item);
        // A reused item may have been retired earlier in this very pass; left in the list,
        // endPass() would remove the view just placed.
        if (!m_retiredInPass.empty())
            std::erase(m_retiredInPass, item);
        // The data source and the item's own changes may have changed the shown items: find the
        // walk's place again (one search per card added, none per card kept).
        auto at = firstShownAfter(m_visibleItems, key);
        // If the data source's call already led to an entry for this index, that entry is
        // replaced, so no index appears twice. Otherwise the new one goes before the first later
        // index, which keeps the order. Either way the walk goes on just after this key.
        if (at != m_visibleItems.begin() && std::prev(at)->first == key)
            std::prev(at)->second = std::move(item);
        else
            at = std::next(m_visibleItems.insert(at, { key, std::move(item) }));
        shown = at;
    }
}

std::int64_t QVGridView::indexOfItemAtPoint(ui::Point pointInWindow) const
{
    if (m_numberOfItems == 0)
        return QVNotFound;
    return indexOfItemAtGridPoint(convertPointFromView(pointInWindow, nullptr));
}

std::int64_t QVGridView::indexOfItemAtGridPoint(ui::Point p) const
{
    if (m_numberOfItems == 0)
        return QVNotFound;
    double w = m_itemSize.width, h = m_itemSize.height, g = m_itemGap;
    auto k = static_cast<double>(std::max<std::uint64_t>(m_columns, 1));
    if (p.x < g || p.x > k * (g + w) || h <= 0 || p.y < 0)
        return QVNotFound;
    double column = std::floor(p.x / (g + w));
    double row = std::floor(p.y / h);
    // A slot is a gap followed by its card. With a gap of 10, cards of 320 by 200 and 3 columns,
    // the point (345, 450) falls in column 1, whose card starts at 340, and in row 2, giving index
    // 7. At x 335 the point is in the gap and hits nothing.
    double slotStart = column * (w + g);
    bool inside = p.x > slotStart + g || p.x == slotStart;
    double index = row * k + column;
    // The last row may be short: with 10 items in 3 columns, the place of index 10 is inside the
    // grid but holds no card.
    if (!inside || index > static_cast<double>(m_numberOfItems - 1))
        return QVNotFound;
    return static_cast<std::int64_t>(index);
}

void QVGridView::updateTrackingAreas()
{
    // The old area goes first, or each update would add another one reporting the same movements.
    if (m_trackingArea)
        removeTrackingArea(m_trackingArea);
    m_trackingArea = ui::TrackingArea::create(frame(),
        ui::TrackingAreaOptions::MouseEnteredAndExited | ui::TrackingAreaOptions::MouseMoved | ui::TrackingAreaOptions::ActiveAlways,
        sharedAs<ui::Responder>());
    addTrackingArea(m_trackingArea);
    View::updateTrackingAreas();
}

void QVGridView::mouseEntered(const ui::Event&) { updateHover(); }

void QVGridView::mouseMoved(const ui::Event&) { updateHover(); }

void QVGridView::mouseExited(const ui::Event&) { updateHover(); }

ui::Point QVGridView::pointerInWindow() const
{
    if (auto w = window())
        return w->mouseLocationOutsideOfEventStream();
    // The origin returned without a window is also a real position, so updateHover() tests the
    // window separately before it looks for a card.
    return {};
}

void QVGridView::updateHover()
{
    // The window alone knows where the pointer is: the hover is its answer, asked again.
    auto w = window();
    ui::Point pointer = pointerInWindow();
    auto delegate = m_delegate.lock();
    if (delegate && !delegate->gridViewShouldShowHoverEffectAtPoint(*this, pointer)) {
        clearHovering();
        return;
    }
    // One conversion for the index and the cursor: each walks the view hierarchy to the window.
    ui::Point inGrid = convertPointFromView(pointer, nullptr);
    // A pointer outside the window, or over what covers the grid beyond its clip view, is
    // over no card.
    const bool over = w && w->isPointerInside() && visibleBounds().contains(inGrid);
    std::int64_t index = over ? indexOfItemAtGridPoint(inGrid) : QVNotFound;
    // The cursor can change within one card, between the thumbnail and the rest, so it is set on
    // each move there. On leaving, the old index still being set brings one last update to the
    // arrow; after that the cursor is left alone. This has to come before setHoveredIndex(), which
    // overwrites that index.
    if (index != QVNotFound || m_hoveredIndex != QVNotFound)
        updateCursor(index, inGrid);
    setHoveredIndex(index);
}

namespace {
ui::Rect thumbnailArea()
{
    ui::Rect thumbnail = QVKevraCardThumbnailRect();
    // In the item's coordinates, this is the thumbnail plus the margin on both sides and one
    // margin vertically. A thumbnail of 300 by 170 with a margin of 10 would give 320 by 180.
    return { 0, 0, thumbnail.size.width + 2 * kQVKevraCardMargin, thumbnail.size.height + kQVKevraCardMargin };
}
} // namespace

bool QVGridView::isInThumbnailArea(const QVGridViewItemBase& item, ui::Point pointInWindow) const
{
    return thumbnailArea().contains(item.convertPointFromView(pointInWindow, nullptr));
}

bool QVGridView::isInThumbnailAreaAtGridPoint(const QVGridViewItemBase& item, ui::Point pointInGrid) const
{
    // The short way holds for a flipped item whose bounds are its frame's size at the origin.
    if (item.superview().get() != this || !item.isFlipped() || item.bounds() != ui::Rect { {}, item.frame().size })
        return isInThumbnailArea(item, convertPointToView(pointInGrid, nullptr));
    ui::Point origin = item.frame().origin;
    return thumbnailArea().contains({ pointInGrid.x - origin.x, pointInGrid.y - origin.y });
}

void QVGridView::updateCursor(std::int64_t index, ui::Point pointInGrid)
{
    auto item = index == QVNotFound ? nullptr : itemAtIndex(static_cast<std::uint64_t>(index));
    ui::Cursor cursor = item && item->allowsCursorChangeOnHover() && isInThumbnailAreaAtGridPoint(*item, pointInGrid) ? ui::Cursor::pointingHand()
                                                                                                          : ui::Cursor::arrow();
    cursor.set();
    if (auto scrollView = scrollViewAround())
        scrollView->setDocumentCursor(cursor);
}

void QVGridView::setHoveredIndex(std::int64_t index)
{
    // Moving the pointer within one card ends here, so observers hear only of changes.
    if (index == m_hoveredIndex)
        return;
    if (!m_isHoveringEnabled) {
        // The hovered card keeps its look; only the index is forgotten.
        m_hoveredIndex = QVNotFound;
        return;
    }
    if (m_hoveredIndex != QVNotFound) {
        std::int64_t previous = m_hoveredIndex;
        // Moving from card 4 to card 5 sends the unhover for 4 while m_hoveredIndex is still 4,
        // then the hover for 5 once it is 5. Leaving for no card sends the unhover alone.
        willUnhoverItemWithIndex(previous);
        // A highlighted card keeps the hover look when the pointer leaves it.
        if (auto item = itemAtIndex(static_cast<std::uint64_t>(previous)))
            item->setIsHovered(m_highlighted.contains(previous));
    }
    m_hoveredIndex = index;
    if (index != QVNotFound) {
        willHoverItemWithIndex(index);
        if (auto item = itemAtIndex(static_cast<std::uint64_t>(index)))
            item->setIsHovered(true);
    }
}

void QVGridView::mouseUp(const ui::Event& event)
{
    auto delegate = m_delegate.lock();
    std::int64_t index = indexOfItemAtPoint(event.locationInWindow());
    // A release on no card, or one the delegate declines, goes on to the base class instead of
    // becoming a grid event.
    if ((delegate && !delegate->gridViewShouldHandleMouseEvent(*this)) || index == QVNotFound) {
        View::mouseUp(event);
        return;
    }
    auto gridEvent = QVGridMouseEvent::eventWithIndexOfItem(index, event);
    if (event.modifierFlags() & ui::ModifierFlags::Control) {
        didRightClickItemWithMouseEvent(gridEvent);
    } else if (m_lastMouseDown == 0) {
        // Despite its name this holds the time of the first release, and 0 means that no click is
        // pending. With an interval of 0.5, releases at 10.0 and 10.3 make a double click, which
        // resets it to 0; the delayed check at 10.5 then finds nothing to do.
        m_lastMouseDown = event.timestamp();
        std::weak_ptr<QVGridView> weak = sharedAs<QVGridView>();
        platform::dispatch::mainQueue()->after(platform::dispatch::seconds(m_doubleClickInterval), [weak, gridEvent] {
            if (auto self = weak.lock())
                self->checkSingleClick(gridEvent);
        });
    } else if (event.timestamp() - m_lastMouseDown <= m_doubleClickInterval) {
        m_lastMouseDown = 0;
        didDoubleClickItemWithMouseEvent(gridEvent);
    }
}

void QVGridView::checkSingleClick(const QVGridMouseEventPtr& event)
{
    if (m_lastMouseDown == 0)
        return;
    m_lastMouseDown = 0;
    // The item is looked up again because the grid may have scrolled or reloaded during the wait.
    // A single click counts only on the thumbnail area, while double and right clicks count
    // anywhere on the card.
    auto item = itemAtIndex(static_cast<std::uint64_t>(event->indexOfItem()));
    if (item && isInThumbnailArea(*item, event->event().locationInWindow()))
        didClickItemWithMouseEvent(event);
}

void QVGridView::rightMouseUp(const ui::Event& event)
{
    std::int64_t index = indexOfItemAtPoint(event.locationInWindow());
    if (index == QVNotFound) {
        View::rightMouseUp(event);
        return;
    }
    didRightClickItemWithMouseEvent(QVGridMouseEvent::eventWithIndexOfItem(index, event));
}

void QVGridView::scrollToTop()
{
    auto clipView = std::dynamic_pointer_cast<ui::ClipView>(superview());
    if (!clipView)
        return;
    std::weak_ptr<QVGridView> weak = sharedAs<QVGridView>();
    std::weak_ptr<ui::ClipView> weakClip = clipView;
    // The grid or its clip view can go away during the animation, so the completion holds both
    // weakly.
    clipView->animateBoundsOrigin({ 0, 0 }, ui::Transaction::animationDuration(), [weak, weakClip](bool) {
        auto self = weak.lock();
        auto clip = weakClip.lock();
        if (!self || !clip)
            return;
        clip->scrollToPoint({ 0, 0 });
        // The cards have moved under a pointer that may not have, so the hover is dropped and
        // worked out again.
        self->clearHovering();
        self->updateHover();
    });
}

void QVGridView::drawRect(ui::GraphicsContext& context, const ui::Rect& dirtyRect)
{
    context.setFillColor(qv_defaultBackgroundColor());
    context.fillRect(dirtyRect);
    View::drawRect(context, dirtyRect);
    // The selection outlives the loss of focus, but its ring is drawn only while the grid is first
    // responder in the key window.
    if (m_selectedIndex == QVNotFound || !hasKeyboardFocus())
        return;
    // The ring lies in the card's margin, around the card the cell draws.
    auto path = ui::BezierPath::roundedRect(selectionRingRect(m_selectedIndex), 5, 5);
    path.setLineWidth(3);
    ui::Color::keyboardFocusIndicatorColor().setStroke();
    path.stroke();
}

ui::Rect QVGridView::selectionRingRect(std::int64_t index) const
{
    // The ring runs 5 points outside the card proper: a margin of 12 insets it by 7. A margin
    // under 5 would push it out of the item's frame, so the inset stops at 0.
    const double inset = std::max(0.0, kQVKevraCardMargin - 5);
    return rectForItemAtIndex(index).insetBy(inset, inset);
}

bool QVGridView::hasKeyboardFocus() const
{
    auto w = window();
    return w && w->isKeyWindow() && w->firstResponder().get() == this;
}

void QVGridView::setSelectedIndex(std::int64_t index)
{
    // An index outside the list is pulled to its nearest end: with 10 items, 25 becomes 9.
    // QVNotFound passes through and clears the selection.
    if (m_numberOfItems == 0)
        index = QVNotFound;
    else if (index != QVNotFound)
        index = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(m_numberOfItems - 1));
    if (index == m_selectedIndex)
        return;
    // The ring is stroked across its rectangle's edge: redraw a little beyond it.
    if (m_selectedIndex != QVNotFound)
        setNeedsDisplayInRect(selectionRingRect(m_selectedIndex).insetBy(-3, -3));
    m_selectedIndex = index;
    if (index == QVNotFound)
        return;
    setNeedsDisplayInRect(selectionRingRect(index).insetBy(-3, -3));
    // A card out of sight is scrolled in, and the pass this sets off through handleScroll() gives
    // it a view, which showSelectedItemMenu() needs.
    scrollRectToVisible(rectForItemAtIndex(index));
}

bool QVGridView::becomeFirstResponder()
{
    // Tab onto the grid lands on a card at once, as it does on a list's row.
    if (m_selectedIndex == QVNotFound && m_numberOfItems > 0)
        setSelectedIndex(0);
    else if (m_selectedIndex != QVNotFound)
        setNeedsDisplayInRect(selectionRingRect(m_selectedIndex).insetBy(-3, -3));
    return true;
}

bool QVGridView::resignFirstResponder()
{
    // This only marks the area for redrawing. When drawRect() runs, the grid no longer has the
    // focus and leaves the ring out.
    if (m_selectedIndex != QVNotFound)
        setNeedsDisplayInRect(selectionRingRect(m_selectedIndex).insetBy(-3, -3));
    return true;
}

void QVGridView::keyDown(const ui::Event& event)
{
    const std::string& key = event.charactersIgnoringModifiers();
    const int code = event.keyCode();
    const std::uint64_t modifiers = event.modifierFlags();
    // Shift is deliberately not among these, since Shift with F10 opens the menu.
    const bool plain = !(modifiers & (ui::ModifierFlags::Command | ui::ModifierFlags::Control | ui::ModifierFlags::Option));
    const auto columns = static_cast<std::int64_t>(std::max<std::uint64_t>(m_columns, 1));
    const std::int64_t last = static_cast<std::int64_t>(m_numberOfItems) - 1;
    const bool menuKey = code == ui::KeyCode::ContextMenu || key == ui::KeyCharacters::Menu
        || ((code == ui::KeyCode::F10 || key == ui::KeyCharacters::F10) && (modifiers & ui::ModifierFlags::Shift));
    // Leaving here with no items also keeps last from being -1 below, where the clamp needs an
    // upper bound of at least 0.
    if (!plain || m_numberOfItems == 0) {
        View::keyDown(event);
        return;
    }
    auto moveTo = [&](std::int64_t target) {
        // With nothing selected, any movement key selects the first card, End included.
        if (m_selectedIndex == QVNotFound)
            target = 0;
        setSelectedIndex(std::clamp<std::int64_t>(target, 0, last));
    };
    const std::int64_t at = m_selectedIndex;
    // The order of the tests matters: movement comes first, then keys pressed without a selection
    // go to the base class, so the later branches can rely on a valid index. Left and Right cross
    // row ends. With 10 items in 3 columns, Up from 1 stays, Down from 7 goes to 9, and Down from
    // 9 stays. Space with a selection is swallowed.
    if (key == ui::KeyCharacters::LeftArrow || code == ui::KeyCode::LeftArrow)
        moveTo(at - 1);
    else if (key == ui::KeyCharacters::RightArrow || code == ui::KeyCode::RightArrow)
        moveTo(at + 1);
    else if (key == ui::KeyCharacters::UpArrow || code == ui::KeyCode::UpArrow)
        moveTo(at - columns < 0 ? at : at - columns);
    else if (key == ui::KeyCharacters::DownArrow || code == ui::KeyCode::DownArrow)
        // Down from a row above a shorter last row goes to the last card.
        moveTo(at / columns < last / columns ? std::min(at + columns, last) : at);
    else if (key == ui::KeyCharacters::Home || code == ui::KeyCode::Home)
        moveTo(0);
    else if (key == ui::KeyCharacters::End || code == ui::KeyCode::End)
        moveTo(last);
    else if (code == ui::KeyCode::Space && m_selectedIndex == QVNotFound)
        moveTo(0);
    else if (m_selectedIndex == QVNotFound)
        View::keyDown(event);
    else if (key == ui::KeyCharacters::Return || code == ui::KeyCode::Return)
        m_didActivate->sendNext(m_selectedIndex);
    else if (menuKey)
        showSelectedItemMenu();
    else if (key == ui::KeyCharacters::ForwardDelete || key == ui::KeyCharacters::Backspace || code == ui::KeyCode::ForwardDelete
        || code == ui::KeyCode::Delete)
        m_didRequestDelete->sendNext(m_selectedIndex);
    else if (code != ui::KeyCode::Space)
        View::keyDown(event);
}

void QVGridView::showSelectedItemMenu()
{
    auto item = itemAtIndex(static_cast<std::uint64_t>(m_selectedIndex));
    auto w = window();
    // The menu comes from the card's view, so a selected card that is scrolled out of sight opens
    // none.
    if (!item || !w)
        return;
    // The menu opens on the card as a right click there would open it, so the card's menu acts
    // on that card.
    const ui::Rect card = rectForItemAtIndex(m_selectedIndex);
    const ui::Point inGrid { card.origin.x + card.size.width / 2, card.origin.y + card.size.height / 2 };
    const ui::Point inWindow = convertPointToView(inGrid, nullptr);
    auto event = ui::Event::mouseEvent(ui::EventType::RightMouseUp, inWindow, 0, platform::dispatch::toSeconds(platform::dispatch::Clock::current()->now().time_since_epoch()), w);
    // As with the mouse, observers learn which card is meant before its menu is requested. The
    // event carries window coordinates, while the popup is positioned in the grid's own.
    didRightClickItemWithMouseEvent(QVGridMouseEvent::eventWithIndexOfItem(m_selectedIndex, event));
    if (auto menu = item->menuForEvent(event))
        menu->popUpMenuPositioningItem(nullptr, inGrid, sharedAs<ui::View>());
}

// Observers can receive QVNotFound here, from relayout(), and have to read it as no hovered card.
void QVGridView::willHoverItemWithIndex(std::int64_t index) { m_willHover->sendNext(index); }
void QVGridView::willUnhoverItemWithIndex(std::int64_t index) { m_willUnhover->sendNext(index); }
void QVGridView::didClickItemWithMouseEvent(const QVGridMouseEventPtr& event) { m_didClick->sendNext(event); }
void QVGridView::didDoubleClickItemWithMouseEvent(const QVGridMouseEventPtr& event) { m_didDoubleClick->sendNext(event); }
void QVGridView::didRightClickItemWithMouseEvent(const QVGridMouseEventPtr& event) { m_didRightClick->sendNext(event); }

QVClipView::QVClipView(ui::Rect frame) : ClipView(frame), m_mouseUp(platform::reactive::Subject<platform::reactive::Unit>::create()) {}

void QVClipView::awakeFromBuild()
{
    ClipView::awakeFromBuild();
    setWantsLayer(true);
}

void QVClipView::drawRect(ui::GraphicsContext& context, const ui::Rect&)
{
    context.setFillColor(qv_defaultBackgroundColor());
    context.fillRect(bounds());
}

// Only the fact of a click is passed on, without its position, and the event ends here because the
// base class is not called.
void QVClipView::mouseUp(const ui::Event&) { m_mouseUp->sendNext({}); }

void QVScrollView::awakeFromBuild()
{
    ScrollView::awakeFromBuild();
    // The last line uses layer() without a check, so a layer has to be set before it.
    setLayer(ui::Layer::create());
    setWantsLayer(true);
    layer()->setBackgroundColor(qv_defaultBackgroundColor());
}
