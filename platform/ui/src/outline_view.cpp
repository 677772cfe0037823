/*
 * Presents a tree of items as the flat rows of a table. queryRowCount walks the data source depth
 * first and stores each visible item with its parent and level in m_entries, and the row, level
 * and parent lookups read that cache. Expansion is held twice: raw pointers in m_expanded for
 * quick tests, and weak references in m_expandedItems to tell which objects still live. Expanding
 * or collapsing edits both, tells the delegate, posts a notification, and then reloads so that the
 * cache is rebuilt and the selection put back on its items.
 */
#include <platform/ui/outline_view.h>

#include <algorithm>

namespace platform::ui {

// These defaults let a delegate override just what it needs. A null view or a height of 0 means no
// answer, and queryHeightOfRow then uses the table's own row height.
std::shared_ptr<View> OutlineViewDelegate::outlineViewViewForTableColumnItem(OutlineView&, TableColumn*, const OutlineItem&) { return nullptr; }
std::shared_ptr<TableRowView> OutlineViewDelegate::outlineViewRowViewForItem(OutlineView&, const OutlineItem&) { return nullptr; }
double OutlineViewDelegate::outlineViewHeightOfRowByItem(OutlineView&, const OutlineItem&) { return 0; }
bool OutlineViewDelegate::outlineViewShouldSelectItem(OutlineView&, const OutlineItem&) { return true; }
bool OutlineViewDelegate::outlineViewIsGroupItem(OutlineView&, const OutlineItem&) { return false; }
bool OutlineViewDelegate::outlineViewShouldExpandItem(OutlineView&, const OutlineItem&) { return true; }
bool OutlineViewDelegate::outlineViewShouldCollapseItem(OutlineView&, const OutlineItem&) { return true; }
void OutlineViewDelegate::outlineViewSelectionDidChange(const Notification&) {}
void OutlineViewDelegate::outlineViewItemDidExpand(const Notification&) {}
void OutlineViewDelegate::outlineViewItemDidCollapse(const Notification&) {}

OutlineView::OutlineView(Rect frame) : TableView(frame) {}

void OutlineView::flatten(const OutlineItem& parent, long level, std::vector<Entry>& out)
{
    auto source = outlineDataSource();
    if (!source)
        return;
    long count = source->outlineViewNumberOfChildrenOfItem(*this, parent);
    for (long i = 0; i < count; ++i) {
        auto child = source->outlineViewChildOfItem(*this, i, parent);
        // The parent goes in before its children, so the vector order is the row order. With A
        // expanded over A1 and followed by B, the entries are A at level 0, A1 at level 1, B at
        // level 0.
        out.push_back({ child, parent, level });
        // A closed item's children are not requested from the source, so a large tree costs only
        // what is open. An item that stops being expandable keeps its mark but shows no children.
        if (child && m_expanded.count(child.get()) && source->outlineViewIsItemExpandable(*this, child))
            flatten(child, level + 1, out);
    }
}

long OutlineView::queryRowCount()
{
    // Forget expansion of items that are gone, so a new object at an old address starts closed.
    std::set<Object*> alive;
    std::vector<std::weak_ptr<Object>> kept;
    for (auto& weak : m_expandedItems)
        if (auto item = weak.lock()) {
            alive.insert(item.get());
            kept.push_back(weak);
        }
    m_expandedItems = std::move(kept);
    m_expanded = std::move(alive);
    // Item lookups use these entries until the next count, so changes in the data source stay
    // invisible to them until a reload.
    m_entries.clear();
    flatten(nullptr, 0, m_entries);
    return static_cast<long>(m_entries.size());
}

std::shared_ptr<View> OutlineView::queryCellView(TableColumn* column, long row)
{
    auto d = outlineDelegate();
    return d ? d->outlineViewViewForTableColumnItem(*this, column, itemAtRow(row)) : nullptr;
}

std::shared_ptr<TableRowView> OutlineView::queryRowView(long row)
{
    auto d = outlineDelegate();
    return d ? d->outlineViewRowViewForItem(*this, itemAtRow(row)) : nullptr;
}

double OutlineView::queryHeightOfRow(long row)
{
    auto d = outlineDelegate();
    double h = d ? d->outlineViewHeightOfRowByItem(*this, itemAtRow(row)) : 0;
    // Zero and negative heights both count as unset, so a delegate can size some rows and leave
    // the others at the default.
    return h > 0 ? h : rowHeight();
}

bool OutlineView::queryShouldSelectRow(long row)
{
    auto d = outlineDelegate();
    return !d || d->outlineViewShouldSelectItem(*this, itemAtRow(row));
}

bool OutlineView::queryIsGroupRow(long row)
{
    auto d = outlineDelegate();
    return d && d->outlineViewIsGroupItem(*this, itemAtRow(row));
}

void OutlineView::notifySelectionDidChange()
{
    Notification n { notifications::OutlineViewSelectionDidChange, shared_from_this(), {} };
    if (auto d = outlineDelegate())
        d->outlineViewSelectionDidChange(n);
    postNotification(n);
}

double OutlineView::indentationForCell(long column, long row) const
{
    // Just the outline column is indented. With an indentation of 16, a level 2 row moves 32 to
    // the right and a root row stays at 0.
    return column == m_outlineColumn ? m_indentation * static_cast<double>(levelForRow(row)) : 0;
}

OutlineItem OutlineView::itemAtRow(long row) const
{
    return row >= 0 && row < static_cast<long>(m_entries.size()) ? m_entries[row].item : nullptr;
}

long OutlineView::rowForItem(const OutlineItem& item) const
{
    // A linear search by object identity, not by content. Items inside a closed parent have no
    // entry and give -1, just like unknown items.
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].item == item)
            return static_cast<long>(i);
    return -1;
}

long OutlineView::levelForRow(long row) const
{
    return row >= 0 && row < static_cast<long>(m_entries.size()) ? m_entries[row].level : -1;
}

OutlineItem OutlineView::parentForItem(const OutlineItem& item) const
{
    long row = rowForItem(item);
    return row < 0 ? nullptr : m_entries[row].parent;
}

void OutlineView::forget(Object* item)
{
    m_expanded.erase(item);
    // An entry whose object has died locks to null, so it does not match a live item and stays
    // until queryRowCount drops it.
    m_expandedItems.erase(std::remove_if(m_expandedItems.begin(), m_expandedItems.end(),
                              [&](const std::weak_ptr<Object>& weak) { return weak.lock().get() == item; }),
        m_expandedItems.end());
}

bool OutlineView::isItemExpanded(const OutlineItem& item) const { return item && m_expanded.count(item.get()) != 0; }

bool OutlineView::isExpandable(const OutlineItem& item)
{
    auto source = outlineDataSource();
    return item && source && source->outlineViewIsItemExpandable(*this, item);
}

void OutlineView::expandItem(const OutlineItem& item, bool expandChildren)
{
    auto d = outlineDelegate();
    auto source = outlineDataSource();
    if (!source)
        return;
    // Null expands the root's children.
    std::vector<OutlineItem> targets;
    if (item) {
        targets.push_back(item);
    } else {
        long count = source->outlineViewNumberOfChildrenOfItem(*this, nullptr);
        for (long i = 0; i < count; ++i)
            targets.push_back(source->outlineViewChildOfItem(*this, i, nullptr));
    }
    bool changed = false;
    for (auto& target : targets) {
        if (!isExpandable(target))
            continue;
        if (!isItemExpanded(target)) {
            // A refusal also skips the target's children, even when expandChildren is set.
            if (d && !d->outlineViewShouldExpandItem(*this, target))
                continue;
            // Both containers must change together: queryRowCount rebuilds m_expanded from
            // m_expandedItems, so a pointer missing there would close again at the next reload.
            m_expanded.insert(target.get());
            m_expandedItems.push_back(target);
            changed = true;
            Notification n { notifications::OutlineViewItemDidExpand, shared_from_this(), { { "NSObject", target } } };
            if (d)
                d->outlineViewItemDidExpand(n);
            postNotification(n);
        }
        // This runs for targets that were already open too, so closed items deeper down are still
        // reached. The children come from the source because m_entries does not list them yet.
        if (expandChildren) {
            long count = source->outlineViewNumberOfChildrenOfItem(*this, target);
            for (long i = 0; i < count; ++i)
                expandItem(source->outlineViewChildOfItem(*this, i, target), true);
        }
    }
    if (changed || expandChildren)
        reloadKeepingSelectedItems({});
}

// Rows move when items open and close; the selection stays with its items.
void OutlineView::reloadKeepingSelectedItems(const OutlineItem& fallback)
{
    // Rows must be turned into items before reloadData, because the old row numbers mean nothing
    // once m_entries is rebuilt.
    std::vector<OutlineItem> selected;
    for (long r : selectedRowIndexes())
        selected.push_back(itemAtRow(r));
    reloadData();
    std::set<long> rows;
    for (auto& s : selected)
        if (long r = rowForItem(s); r >= 0)
            rows.insert(r);
    // A smaller set means that some selected items lost their row. If three were selected and one
    // is now hidden, the fallback's row joins the two that remain.
    if (fallback && rows.size() < selected.size())
        rows.insert(rowForItem(fallback));
    selectRowIndexes(rows, false);
}

void OutlineView::collapseItem(const OutlineItem& item, bool collapseChildren)
{
    auto d = outlineDelegate();
    if (!item || !isItemExpanded(item))
        return;
    if (d && !d->outlineViewShouldCollapseItem(*this, item))
        return;
    // Without this flag the descendants keep their expansion marks and show open again when the
    // item is next expanded.
    if (collapseChildren) {
        long row = rowForItem(item);
        long level = levelForRow(row);
        // Descendants are the unbroken run of deeper rows after the item. For levels 0, 1, 2, 1, 0
        // with the item first, the loop covers the next three rows and stops at the second 0. The
        // entries stay put meanwhile, as forget touches only the expansion records.
        for (long r = row + 1; r < numberOfRows() && levelForRow(r) > level; ++r)
            forget(itemAtRow(r).get());
    }
    forget(item.get());
    Notification n { notifications::OutlineViewItemDidCollapse, shared_from_this(), { { "NSObject", item } } };
    if (d)
        d->outlineViewItemDidCollapse(n);
    postNotification(n);
    // The selection of rows that disappear moves to the collapsed item.
    reloadKeepingSelectedItems(item);
}

void OutlineView::reloadItem(const OutlineItem& item, bool reloadChildren)
{
    // New children can change the number of rows, which takes a full reload. Otherwise the item's
    // own row is refreshed across its columns, and an item without a row needs nothing.
    if (!item || reloadChildren) {
        reloadKeepingSelectedItems({});
        return;
    }
    long row = rowForItem(item);
    if (row < 0)
        return;
    std::set<long> columns;
    for (long c = 0; c < numberOfColumns(); ++c)
        columns.insert(c);
    reloadDataForRowIndexes({ row }, columns);
}

} // namespace platform::ui
