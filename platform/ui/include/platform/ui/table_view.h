#pragma once

#include <platform/ui/color.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/view.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform::ui {

class TableView;

class TableColumn final : public Object {
public:
    explicit TableColumn(std::string identifier, double width = 100) : m_identifier(std::move(identifier)), m_width(width) {}
    static std::shared_ptr<TableColumn> create(std::string identifier, double width = 100)
    {
        return std::make_shared<TableColumn>(std::move(identifier), width);
    }
    const std::string& identifier() const { return m_identifier; }
    double width() const { return m_width; }
    void setWidth(double width) { m_width = width; }
    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }

private:
    std::string m_identifier;
    double m_width;
    std::string m_title;
    bool m_hidden = false;
};

enum class TableViewSelectionHighlightStyle { None = -1, Regular = 0, SourceList = 1 };

// The view of one row, behind its cell views: draws the background and the selection.
class TableRowView : public View {
public:
    explicit TableRowView(Rect frame = {});
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    bool isGroupRowStyle() const { return m_group; }
    void setGroupRowStyle(bool group) { m_group = group; setNeedsDisplay(true); }
    std::optional<Color> backgroundColor() const { return m_background; }
    void setBackgroundColor(const std::optional<Color>& color) { m_background = color; setNeedsDisplay(true); }
    TableViewSelectionHighlightStyle selectionHighlightStyle() const { return m_style; }
    void setSelectionHighlightStyle(TableViewSelectionHighlightStyle style) { m_style = style; setNeedsDisplay(true); }
    bool isEmphasized() const { return m_emphasized; }
    void setEmphasized(bool emphasized) { m_emphasized = emphasized; setNeedsDisplay(true); }
    // The cell view of a column of this row.
    std::shared_ptr<View> viewAtColumn(long column) const;

    virtual void drawBackgroundInRect(const Rect& dirtyRect);
    virtual void drawSelectionInRect(const Rect& dirtyRect);
    // Drawn over a selected row while its table has the keyboard.
    virtual void drawFocusRingInRect(const Rect& dirtyRect);
    bool isFlipped() const override { return true; }
    void drawRect(GraphicsContext& context, const Rect& dirtyRect) override;

    // Internal: the table keeps the cell views by column.
    std::vector<std::shared_ptr<View>> cellViews;

private:
    bool m_selected = false;
    bool m_group = false;
    bool m_emphasized = true;
    std::optional<Color> m_background;
    TableViewSelectionHighlightStyle m_style = TableViewSelectionHighlightStyle::Regular;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual long numberOfRowsInTableView(TableView& tableView) = 0;
};

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    virtual std::shared_ptr<View> tableViewViewForTableColumnRow(TableView& tableView, TableColumn* column, long row);
    virtual std::shared_ptr<TableRowView> tableViewRowViewForRow(TableView& tableView, long row);
    // Zero or less means the table's row height.
    virtual double tableViewHeightOfRow(TableView& tableView, long row);
    virtual bool tableViewShouldSelectRow(TableView& tableView, long row);
    virtual bool tableViewIsGroupRow(TableView& tableView, long row);
    virtual void tableViewSelectionDidChange(const Notification& notification);
};

// A view-based table: one row view per row holding one cell view per column, all made by the
// delegate. Only rows in the visible rectangle of the enclosing clip view (and a small margin)
// have views; rows that scroll out put their cell views up for reuse and rows that scroll in
// ask the delegate again. `reloadData` asks the data source again and puts every cell view up
// for reuse: `makeViewWithIdentifier` hands them back by identifier. Rows run from the top
// (flipped); row heights are asked for every row.
class TableView : public View {
public:
    explicit TableView(Rect frame = {});
    static std::shared_ptr<TableView> create(Rect frame = {}) { return std::make_shared<TableView>(frame); }

    std::shared_ptr<TableViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource) { m_dataSource = dataSource; }
    std::shared_ptr<TableViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TableViewDelegate>& delegate) { m_delegate = delegate; }

    void addTableColumn(const std::shared_ptr<TableColumn>& column);
    void removeTableColumn(const std::shared_ptr<TableColumn>& column);
    const std::vector<std::shared_ptr<TableColumn>>& tableColumns() const { return m_columns; }
    long columnWithIdentifier(const std::string& identifier) const;
    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height);
    Size intercellSpacing() const { return m_spacing; }
    void setIntercellSpacing(Size spacing);
    TableViewSelectionHighlightStyle selectionHighlightStyle() const { return m_style; }
    void setSelectionHighlightStyle(TableViewSelectionHighlightStyle style) { m_style = style; }
    std::optional<Color> backgroundColor() const { return m_background; }
    void setBackgroundColor(const std::optional<Color>& color) { m_background = color; setNeedsDisplay(true); }
    bool allowsMultipleSelection() const { return m_multiple; }
    void setAllowsMultipleSelection(bool allows) { m_multiple = allows; }
    bool allowsEmptySelection() const { return m_allowsEmpty; }
    void setAllowsEmptySelection(bool allows) { m_allowsEmpty = allows; }

    void reloadData();
    void reloadDataForRowIndexes(const std::set<long>& rows, const std::set<long>& columns);
    void noteHeightOfRowsWithIndexesChanged(const std::set<long>& rows);
    long numberOfRows() const { return static_cast<long>(m_rows.size()); }
    // The rows [first, end) that have views now: the visible ones and a margin around them.
    std::pair<long, long> rowsWithViews() const;
    long numberOfColumns() const { return static_cast<long>(m_columns.size()); }
    // A view put up for reuse under the identifier, or null (the caller makes one).
    std::shared_ptr<View> makeViewWithIdentifier(const std::string& identifier, const std::shared_ptr<Object>& owner = nullptr);
    // A row outside the visible rows has no views unless they are asked to be made.
    std::shared_ptr<View> viewAtColumnRow(long column, long row, bool makeIfNecessary = false);
    std::shared_ptr<TableRowView> rowViewAtRow(long row, bool makeIfNecessary = false);
    long rowForView(const View& view) const;
    Rect rectOfRow(long row) const;
    Rect rectOfColumn(long column) const;
    long rowAtPoint(Point point) const;
    long columnAtPoint(Point point) const;
    void scrollRowToVisible(long row);

    long selectedRow() const { return m_selection.empty() ? -1 : *m_selection.rbegin(); }
    const std::set<long>& selectedRowIndexes() const { return m_selection; }
    long numberOfSelectedRows() const { return static_cast<long>(m_selection.size()); }
    bool isRowSelected(long row) const { return m_selection.count(row) != 0; }
    void selectRowIndexes(const std::set<long>& rows, bool byExtendingSelection);
    void deselectRow(long row);
    void deselectAll(const std::shared_ptr<Object>& sender = nullptr);
    long clickedRow() const { return m_clickedRow; }
    void setOnDoubleAction(std::function<void(TableView&)> action) { m_doubleAction = std::move(action); }

    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() const override { return true; }
    // The first responder of the key window: its selected rows show a focus ring.
    bool hasKeyboardFocus() const;
    void mouseDown(const Event& event) override;
    void rightMouseDown(const Event& event) override;
    void keyDown(const Event& event) override;
    void drawRect(GraphicsContext& context, const Rect& dirtyRect) override;
    void viewDidMoveToSuperview() override;
    void superviewGeometryDidChange() override;
    void resizeWithOldSuperviewSize(Size oldSize) override;

protected:
    // The row model; outline views answer from their items.
    virtual long queryRowCount();
    virtual std::shared_ptr<View> queryCellView(TableColumn* column, long row);
    virtual std::shared_ptr<TableRowView> queryRowView(long row);
    virtual double queryHeightOfRow(long row);
    virtual bool queryShouldSelectRow(long row);
    virtual bool queryIsGroupRow(long row);
    virtual void notifySelectionDidChange();
    // The leading inset of a column's cell in a row (outline indentation).
    virtual double indentationForCell(long column, long row) const;
    void tile();
    void recycle(const std::shared_ptr<TableRowView>& rowView);
    std::shared_ptr<TableRowView> buildRow(long row);

private:
    void applySelection(std::set<long> rows);
    // Makes views for the rows in reach of the visible rectangle and lets the others go.
    void updateRowViews();
    // Places a row's view and its cells in the row's rectangle.
    void placeRow(long row);
    std::shared_ptr<TableRowView> realizeRow(long row);
    double tableWidth() const;
    // Rows [first, end) that meet the band from `top` to `bottom`.
    std::pair<long, long> rowsBetween(double top, double bottom) const;

    std::weak_ptr<TableViewDataSource> m_dataSource;
    std::weak_ptr<TableViewDelegate> m_delegate;
    std::vector<std::shared_ptr<TableColumn>> m_columns;
    std::vector<std::shared_ptr<TableRowView>> m_rows; // null for rows without views
    std::vector<double> m_rowTops; // one more than rows: the last is the table's height
    std::map<std::string, std::vector<std::shared_ptr<View>>> m_reusable;
    std::set<long> m_selection;
    double m_rowHeight = 17;
    Size m_spacing { 3, 2 };
    TableViewSelectionHighlightStyle m_style = TableViewSelectionHighlightStyle::Regular;
    std::optional<Color> m_background = Color::controlBackgroundColor();
    bool m_multiple = false;
    bool m_allowsEmpty = true;
    long m_clickedRow = -1;
    std::function<void(TableView&)> m_doubleAction;
};

} // namespace platform::ui
