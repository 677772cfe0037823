/*
 * Puts hierarchical data into a row-based table. The data source is asked for children item by
 * item, with null standing for the root, and the visible part of the tree is held as a flat list
 * of entries. The query overrides are where the table's questions about row numbers meet the
 * delegate's methods, which take items. Expansion is kept apart from that list, by object address,
 * so the list can be rebuilt without losing it.
 */
#pragma once

#include <platform/ui/table_view.h>

namespace platform::ui {

class OutlineView;

// Items are objects; null stands for the root.
using OutlineItem = std::shared_ptr<Object>;

// Expansion is tracked by object address, so the same node should be answered with the same object
// each time; a fresh object for an old node counts as a different, collapsed item.
class OutlineViewDataSource {
public:
    virtual ~OutlineViewDataSource() = default;
    virtual long outlineViewNumberOfChildrenOfItem(OutlineView& outlineView, const OutlineItem& item) = 0;
    virtual OutlineItem outlineViewChildOfItem(OutlineView& outlineView, long index, const OutlineItem& item) = 0;
    virtual bool outlineViewIsItemExpandable(OutlineView& outlineView, const OutlineItem& item) = 0;
};

class OutlineViewDelegate {
public:
    virtual ~OutlineViewDelegate() = default;
    virtual std::shared_ptr<View> outlineViewViewForTableColumnItem(OutlineView& outlineView, TableColumn* column, const OutlineItem& item);
    virtual std::shared_ptr<TableRowView> outlineViewRowViewForItem(OutlineView& outlineView, const OutlineItem& item);
    // Zero or less means the outline's row height.
    virtual double outlineViewHeightOfRowByItem(OutlineView& outlineView, const OutlineItem& item);
    virtual bool outlineViewShouldSelectItem(OutlineView& outlineView, const OutlineItem& item);
    virtual bool outlineViewIsGroupItem(OutlineView& outlineView, const OutlineItem& item);
    virtual bool outlineViewShouldExpandItem(OutlineView& outlineView, const OutlineItem& item);
    virtual bool outlineViewShouldCollapseItem(OutlineView& outlineView, const OutlineItem& item);
    virtual void outlineViewSelectionDidChange(const Notification& notification);
    virtual void outlineViewItemDidExpand(const Notification& notification);
    virtual void outlineViewItemDidCollapse(const Notification& notification);
};

// A table whose rows are a tree's visible items: the root's children, and the children of
// each expanded item under it, indented by level. Expansion is remembered by item across
// reloads. The expand and collapse notifications carry the item under "NSObject".
class OutlineView : public TableView {
public:
    explicit OutlineView(Rect frame = {});
    // Shared ownership is needed from the start, because sharedAs and weakAs rely on
    // shared_from_this, which throws for an object no shared_ptr owns.
    static std::shared_ptr<OutlineView> create(Rect frame = {}) { return std::make_shared<OutlineView>(frame); }

    // Held weakly: the owner must keep the data source alive, and this answers null once it is
    // gone.
    std::shared_ptr<OutlineViewDataSource> outlineDataSource() const { return m_dataSource.lock(); }
    void setDataSource(const std::shared_ptr<OutlineViewDataSource>& dataSource) { m_dataSource = dataSource; }
    std::shared_ptr<OutlineViewDelegate> outlineDelegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<OutlineViewDelegate>& delegate) { m_delegate = delegate; }
    double indentationPerLevel() const { return m_indentation; }
    // Indentation affects where cells sit, so the table is laid out again at once.
    void setIndentationPerLevel(double indentation) { m_indentation = indentation; tile(); }
    // The column whose cells are indented (the first unless set).
    long outlineTableColumnIndex() const { return m_outlineColumn; }
    void setOutlineTableColumnIndex(long column) { m_outlineColumn = column; }

    void reloadItem(const OutlineItem& item, bool reloadChildren = false);
    void expandItem(const OutlineItem& item, bool expandChildren = false);
    void collapseItem(const OutlineItem& item, bool collapseChildren = false);
    bool isItemExpanded(const OutlineItem& item) const;
    bool isExpandable(const OutlineItem& item);
    OutlineItem itemAtRow(long row) const;
    long rowForItem(const OutlineItem& item) const;
    long levelForRow(long row) const;
    // Goes through the row, so an item that is not showing gets whatever levelForRow answers for
    // the row rowForItem reports.
    long levelForItem(const OutlineItem& item) const { return levelForRow(rowForItem(item)); }
    OutlineItem parentForItem(const OutlineItem& item) const;

protected:
    long queryRowCount() override;
    std::shared_ptr<View> queryCellView(TableColumn* column, long row) override;
    std::shared_ptr<TableRowView> queryRowView(long row) override;
    double queryHeightOfRow(long row) override;
    bool queryShouldSelectRow(long row) override;
    bool queryIsGroupRow(long row) override;
    void notifySelectionDidChange() override;
    double indentationForCell(long column, long row) const override;

private:
    // One visible row. The parent and level are stored with the item because the data source only
    // answers downwards, from parent to child.
    struct Entry {
        OutlineItem item;
        OutlineItem parent;
        long level;
    };
    // Appends to `out` in display order: with A expanded over A1 and A2, and B after it, the rows
    // are A, A1, A2, B.
    void flatten(const OutlineItem& parent, long level, std::vector<Entry>& out);
    void reloadKeepingSelectedItems(const OutlineItem& fallback);
    void forget(Object* item);

    std::weak_ptr<OutlineViewDataSource> m_dataSource;
    std::weak_ptr<OutlineViewDelegate> m_delegate;
    std::vector<Entry> m_entries;
    // Bare addresses used for lookup only; they keep no item alive and cannot tell whether one
    // still exists.
    std::set<Object*> m_expanded;
    // Weak references can tell when an expanded item has died, which the addresses above cannot.
    std::vector<std::weak_ptr<Object>> m_expandedItems;
    double m_indentation = 16;
    long m_outlineColumn = 0;
};

} // namespace platform::ui
