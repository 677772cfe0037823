/*
 * Shows rows and columns of views, keeping row views only for rows in or near the visible area.
 * reloadData() empties the row slots and asks the data source for a count; tile() then turns the
 * delegate's heights into m_rowTops, sizes the table and lets updateRowViews() build the rows that
 * are wanted and recycle the others. m_rowTops must hold one entry more than m_rows, and the
 * geometry code checks this before it indexes. Mouse and arrow keys change the selection through
 * applySelection(), which updates the row views and then tells the delegate and the notification
 * observers.
 */
#include <platform/ui/table_view.h>

#include <platform/ui/bezier_path.h>
#include <platform/ui/graphics_context.h>
#include <platform/ui/menu.h>
#include <platform/ui/window.h>

#include <algorithm>
#include <cmath>

namespace platform::ui {

std::shared_ptr<View> TableViewDelegate::tableViewViewForTableColumnRow(TableView&, TableColumn*, long) { return nullptr; }
// Null makes buildRow() fall back to a plain TableRowView.
std::shared_ptr<TableRowView> TableViewDelegate::tableViewRowViewForRow(TableView&, long) { return nullptr; }
// Zero means no opinion: queryHeightOfRow() then uses the table's own row height.
double TableViewDelegate::tableViewHeightOfRow(TableView&, long) { return 0; }
bool TableViewDelegate::tableViewShouldSelectRow(TableView&, long) { return true; }
bool TableViewDelegate::tableViewIsGroupRow(TableView&, long) { return false; }
void TableViewDelegate::tableViewSelectionDidChange(const Notification&) {}

// --- row view

TableRowView::TableRowView(Rect frame) : View(frame) {}

// placeRow() calls this on every layout pass, so the early return keeps an unchanged row from
// redrawing and announcing a change each time.
void TableRowView::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    willChangeValueForKey("selected");
    m_selected = selected;
    setNeedsDisplay(true);
    didChangeValueForKey("selected");
}

// Null stands for an index out of range as well as for a column without a cell, such as a hidden
// one.
std::shared_ptr<View> TableRowView::viewAtColumn(long column) const
{
    return column >= 0 && column < static_cast<long>(cellViews.size()) ? cellViews[column] : nullptr;
}

void TableRowView::drawBackgroundInRect(const Rect& dirtyRect)
{
    if (!m_background)
        return;
    m_background->setFill();
    BezierPath::fillRect(dirtyRect.intersection(bounds()));
}

void TableRowView::drawSelectionInRect(const Rect&)
{
    if (m_style == TableViewSelectionHighlightStyle::None)
        return;
    (m_emphasized ? Color::alternateSelectedControlColor() : Color::fromHex(0xDCDCDC)).setFill();
    BezierPath::fillRect(bounds());
}

// Paint order matters: background, then selection, then focus ring, each over the one before. The
// ring appears only on a selected row that sits directly in a TableView.
void TableRowView::drawRect(GraphicsContext&, const Rect& dirtyRect)
{
    drawBackgroundInRect(dirtyRect);
    if (m_selected)
        drawSelectionInRect(dirtyRect);
    auto table = std::dynamic_pointer_cast<TableView>(superview());
    if (m_selected && table && table->hasKeyboardFocus())
        drawFocusRingInRect(dirtyRect);
}

void TableRowView::drawFocusRingInRect(const Rect&)
{
    // The ring of a focused button, inside the row so the clip view around the table never cuts
    // it; a light edge within keeps it apart from a selection drawn in a blue of its own.
    auto ring = BezierPath::roundedRect(bounds().insetBy(1.5, 1.5), 4, 4);
    // Strokes are centred on their path, so an inset of 1.5 with a width of 3 covers 0 to 3 from
    // the row's edge. The light edge, inset 3.5 and 1 wide, covers 3 to 4 and so touches the ring
    // without overlapping it.
    ring.setLineWidth(3);
    Color::keyboardFocusIndicatorColor().setStroke();
    ring.stroke();
    auto edge = BezierPath::roundedRect(bounds().insetBy(3.5, 3.5), 3, 3);
    edge.setLineWidth(1);
    Color::white().withAlpha(0.8).setStroke();
    edge.stroke();
}

// --- table

TableView::TableView(Rect frame) : View(frame) {}

void TableView::addTableColumn(const std::shared_ptr<TableColumn>& column)
{
    m_columns.push_back(column);
    tile();
}

void TableView::removeTableColumn(const std::shared_ptr<TableColumn>& column)
{
    m_columns.erase(std::remove(m_columns.begin(), m_columns.end(), column), m_columns.end());
    tile();
}

long TableView::columnWithIdentifier(const std::string& identifier) const
{
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i]->identifier() == identifier)
            return static_cast<long>(i);
    return -1;
}

void TableView::setRowHeight(double height)
{
    m_rowHeight = height;
    tile();
}

void TableView::setIntercellSpacing(Size spacing)
{
    m_spacing = spacing;
    tile();
}

long TableView::queryRowCount()
{
    // Negative counts become 0, because reloadData() casts the result to an unsigned size.
    auto source = dataSource();
    return source ? std::max(0L, source->numberOfRowsInTableView(*this)) : 0;
}

std::shared_ptr<View> TableView::queryCellView(TableColumn* column, long row)
{
    auto d = delegate();
    return d ? d->tableViewViewForTableColumnRow(*this, column, row) : nullptr;
}

std::shared_ptr<TableRowView> TableView::queryRowView(long row)
{
    auto d = delegate();
    return d ? d->tableViewRowViewForRow(*this, row) : nullptr;
}

double TableView::queryHeightOfRow(long row)
{
    auto d = delegate();
    double h = d ? d->tableViewHeightOfRow(*this, row) : 0;
    return h > 0 ? h : m_rowHeight;
}

bool TableView::queryShouldSelectRow(long row)
{
    auto d = delegate();
    // Without a delegate every row can be selected, whereas queryIsGroupRow() answers false in
    // that case.
    return !d || d->tableViewShouldSelectRow(*this, row);
}

bool TableView::queryIsGroupRow(long row)
{
    auto d = delegate();
    return d && d->tableViewIsGroupRow(*this, row);
}

// The delegate hears of the change before the observers do. shared_from_this() requires the table
// to be owned by a shared_ptr by the time its selection changes.
void TableView::notifySelectionDidChange()
{
    Notification n { notifications::TableViewSelectionDidChange, shared_from_this(), {} };
    if (auto d = delegate())
        d->tableViewSelectionDidChange(n);
    postNotification(n);
}

// placeRow() moves a cell right by this amount and takes the same amount off its width.
double TableView::indentationForCell(long, long) const { return 0; }

// Only cells with an identifier go to the reuse pool; other cells and the row view itself are just
// let go. The caller has to clear the slot in m_rows, or realizeRow() would take the emptied row
// for a finished one.
void TableView::recycle(const std::shared_ptr<TableRowView>& rowView)
{
    for (auto& cell : rowView->cellViews) {
        if (!cell)
            continue;
        cell->removeFromSuperview();
        if (!cell->identifier().empty())
            m_reusable[cell->identifier()].push_back(cell);
    }
    rowView->cellViews.clear();
    rowView->removeFromSuperview();
}

// Hands out the cell pooled last under this identifier, or null if there is none, and then the
// caller has to create one. Nothing is reset here, so a reused cell still carries what it showed
// for its former row.
std::shared_ptr<View> TableView::makeViewWithIdentifier(const std::string& identifier, const std::shared_ptr<Object>&)
{
    auto it = m_reusable.find(identifier);
    if (it == m_reusable.end() || it->second.empty())
        return nullptr;
    auto view = it->second.back();
    it->second.pop_back();
    return view;
}

std::shared_ptr<TableRowView> TableView::buildRow(long row)
{
    auto rowView = queryRowView(row);
    if (!rowView)
        rowView = std::make_shared<TableRowView>();
    rowView->setSelectionHighlightStyle(m_style);
    rowView->setGroupRowStyle(queryIsGroupRow(row));
    // A hidden column still gets a null entry, so that positions in cellViews match positions in
    // m_columns.
    for (auto& column : m_columns)
        rowView->cellViews.push_back(column->isHidden() ? nullptr : queryCellView(column.get(), row));
    return rowView;
}

// Every row view is recycled first, so the delegate can reuse the cells while tile() rebuilds the
// visible rows. m_rowTops describes the old rows until then.
void TableView::reloadData()
{
    for (auto& rowView : m_rows)
        if (rowView)
            recycle(rowView);
    m_rows.clear();
    long count = queryRowCount();
    m_rows.assign(static_cast<std::size_t>(count), nullptr);
    // Selected rows that no longer exist are dropped.
    std::set<long> kept;
    for (long row : m_selection)
        if (row < count)
            kept.insert(row);
    // With 5 rows left, a selection of {2, 7} becomes {2} and counts as changed. m_selection is
    // set before tile(), since placeRow() reads it, and the notification waits until the new rows
    // are in place.
    bool changed = kept != m_selection;
    m_selection = kept;
    tile();
    if (changed)
        notifySelectionDidChange();
}

void TableView::reloadDataForRowIndexes(const std::set<long>& rowIndexes, const std::set<long>& columns)
{
    for (long row : rowIndexes) {
        // A row without views asks the delegate afresh when it comes into view.
        if (row < 0 || row >= numberOfRows() || !m_rows[row])
            continue;
        auto& rowView = m_rows[row];
        for (long column : columns) {
            if (column < 0 || column >= numberOfColumns() || m_columns[column]->isHidden())
                continue;
            auto& cell = rowView->cellViews[column];
            if (cell) {
                cell->removeFromSuperview();
                // The old cell is pooled before the delegate is asked, so makeViewWithIdentifier()
                // can hand the same view straight back. The new cell has no frame or superview
                // until tile() below reaches placeRow().
                if (!cell->identifier().empty())
                    m_reusable[cell->identifier()].push_back(cell);
            }
            cell = queryCellView(m_columns[column].get(), row);
        }
    }
    tile();
}

// The indexes are ignored: tile() asks for the height of every row again.
void TableView::noteHeightOfRowsWithIndexesChanged(const std::set<long>&) { tile(); }

// Each visible column counts with its spacing: widths 100 and 50 with a spacing of 3 give 156. In
// a superview 200 wide the result is 200.
double TableView::tableWidth() const
{
    double width = 0;
    for (auto& column : m_columns)
        if (!column->isHidden())
            width += column->width() + m_spacing.width;
    if (auto parent = superview())
        width = std::max(width, parent->bounds().width());
    return width;
}

// Rows from the top, each as high as asked; the table is as tall as its rows and as wide as
// its superview or columns.
void TableView::tile()
{
    // The extra last entry holds the total height, so a row's extent is always the next top minus
    // its own. Heights 20 and 30 with a spacing of 2 give tops 0, 22 and 54.
    m_rowTops.assign(m_rows.size() + 1, 0);
    double y = 0;
    for (long row = 0; row < numberOfRows(); ++row) {
        m_rowTops[row] = y;
        y += queryHeightOfRow(row) + m_spacing.height;
    }
    m_rowTops[m_rows.size()] = y;
    Size size { tableWidth(), y };
    // Stretching to the superview's height makes the empty area below the last row part of the
    // table, so it gets the background and its clicks.
    if (auto parent = superview())
        size.height = std::max(y, parent->bounds().height());
    if (size != frame().size)
        setFrameSize(size);
    updateRowViews();
    setNeedsDisplay(true);
}

// Returns a half-open range of rows. With tops 0, 22 and 54, the span 22 to 23 gives { 1, 2 }: row
// 0 ends exactly at 22 and is left out. A span below all rows gives an empty range.
std::pair<long, long> TableView::rowsBetween(double top, double bottom) const
{
    if (m_rows.empty() || m_rowTops.size() != m_rows.size() + 1 || bottom <= top)
        return { 0, 0 };
    // The first row whose bottom lies below `top`, up to the first whose top reaches `bottom`.
    auto begin = std::upper_bound(m_rowTops.begin() + 1, m_rowTops.end(), top);
    auto end = std::lower_bound(m_rowTops.begin(), m_rowTops.end() - 1, bottom);
    // The search ran over row bottoms, and the bottom of row i is stored at i + 1, hence the minus
    // one.
    long first = static_cast<long>(begin - m_rowTops.begin()) - 1;
    long last = static_cast<long>(end - m_rowTops.begin());
    first = std::clamp(first, 0L, numberOfRows());
    last = std::clamp(last, first, numberOfRows());
    return { first, last };
}

std::pair<long, long> TableView::rowsWithViews() const
{
    // Without an enclosing clip view everything is visible.
    if (!superview())
        return { 0, numberOfRows() };
    // Two default row heights above and below are included, so rows just outside the visible area
    // already have views when scrolling starts.
    const double margin = 2 * m_rowHeight;
    Rect visible = visibleRect();
    return rowsBetween(visible.minY() - margin, visible.maxY() + margin);
}

void TableView::updateRowViews()
{
    // superviewGeometryDidChange() gets here without a tile() before it, so the tops may not fit
    // the rows yet.
    if (m_rowTops.size() != m_rows.size() + 1)
        return;
    auto [first, end] = rowsWithViews();
    for (long row = 0; row < numberOfRows(); ++row) {
        bool wanted = row >= first && row < end;
        if (!wanted && m_rows[row]) {
            recycle(m_rows[row]);
            m_rows[row] = nullptr;
        } else if (wanted) {
            // Rows that already have a view pass through here too, which refreshes their frame,
            // cells and selected state.
            realizeRow(row);
        }
    }
}

// The row must exist and m_rowTops must be current, as placeRow() indexes both unchecked. Both
// callers test this first.
std::shared_ptr<TableRowView> TableView::realizeRow(long row)
{
    if (!m_rows[row])
        m_rows[row] = buildRow(row);
    placeRow(row);
    return m_rows[row];
}

// Can be repeated on the same row: views are added only if they are not yet in the right parent,
// while frames and selection are set anew.
void TableView::placeRow(long row)
{
    auto& rowView = m_rows[row];
    double width = tableWidth();
    double h = m_rowTops[row + 1] - m_rowTops[row];
    rowView->setFrame({ 0, m_rowTops[row], width, h });
    rowView->setSelected(isRowSelected(row));
    if (rowView->superview().get() != this)
        addSubview(rowView);
    double x = 0;
    for (long column = 0; column < numberOfColumns(); ++column) {
        auto& col = m_columns[column];
        if (col->isHidden())
            continue;
        double cw = col->width() + m_spacing.width;
        // A single column, or the last one, takes what is left.
        if (column == numberOfColumns() - 1)
            cw = std::max(cw, width - x);
        if (auto& cell = rowView->cellViews[column]) {
            double indent = indentationForCell(column, row);
            // Half the spacing lies on each side of the cell. For tableWidth 200, columns 100 and
            // 50 and a spacing of 3, the last column starts at 103 and takes 97, which leaves its
            // cell 94 wide without an indent. The lower limit of 0 stops a deep indent from making
            // the width negative.
            cell->setFrame({ x + m_spacing.width / 2 + indent, m_spacing.height / 2, std::max(0.0, cw - m_spacing.width - indent), h - m_spacing.height });
            if (cell->superview() != rowView)
                rowView->addSubview(cell);
        }
        x += cw;
    }
}

void TableView::viewDidMoveToSuperview()
{
    View::viewDidMoveToSuperview();
    // Width and minimum height come from the superview, so layout is due on attaching but not on
    // removal.
    if (superview())
        tile();
}

// Scrolling changes which rows are visible but not their heights, so the delegate isn't asked for
// those again.
void TableView::superviewGeometryDidChange() { updateRowViews(); }

void TableView::resizeWithOldSuperviewSize(Size oldSize)
{
    View::resizeWithOldSuperviewSize(oldSize);
    tile();
}

std::shared_ptr<View> TableView::viewAtColumnRow(long column, long row, bool makeIfNecessary)
{
    auto rowView = rowViewAtRow(row, makeIfNecessary);
    return rowView ? rowView->viewAtColumn(column) : nullptr;
}

std::shared_ptr<TableRowView> TableView::rowViewAtRow(long row, bool makeIfNecessary)
{
    if (row < 0 || row >= numberOfRows())
        return nullptr;
    // A row made here outside the visible range is temporary: the next updateRowViews() recycles
    // it.
    if (!m_rows[row] && makeIfNecessary && m_rowTops.size() == m_rows.size() + 1)
        realizeRow(row);
    return m_rows[row];
}

// Tests for descent, so a control deep inside a cell finds its row too. Rows without views can't
// match.
long TableView::rowForView(const View& view) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i] && view.isDescendantOf(*m_rows[i]))
            return static_cast<long>(i);
    return -1;
}

Rect TableView::rectOfRow(long row) const
{
    if (row < 0 || row >= numberOfRows() || m_rowTops.size() != m_rows.size() + 1)
        return {};
    return { 0, m_rowTops[row], tableWidth(), m_rowTops[row + 1] - m_rowTops[row] };
}

// Widens the last column just as placeRow() does. A hidden or unknown column gives an empty
// rectangle.
Rect TableView::rectOfColumn(long column) const
{
    double x = 0;
    for (long i = 0; i < numberOfColumns(); ++i) {
        if (m_columns[i]->isHidden())
            continue;
        double w = m_columns[i]->width() + m_spacing.width;
        if (i == column)
            return { x, 0, i == numberOfColumns() - 1 ? std::max(w, bounds().width() - x) : w, bounds().height() };
        x += w;
    }
    return {};
}

long TableView::rowAtPoint(Point point) const
{
    // rowsBetween() treats an empty span as no rows, so the point is widened to the next
    // representable number. With tops 0, 22 and 54, y = 22 gives row 1 and y = 54 gives -1. The x
    // position plays no part.
    auto [first, end] = rowsBetween(point.y, std::nextafter(point.y, point.y + 1));
    if (first >= end || point.y < 0)
        return -1;
    return first;
}

long TableView::columnAtPoint(Point point) const
{
    for (long i = 0; i < numberOfColumns(); ++i)
        if (rectOfColumn(i).contains(point))
            return i;
    return -1;
}

void TableView::scrollRowToVisible(long row)
{
    if (row >= 0 && row < numberOfRows())
        scrollRectToVisible(rectOfRow(row));
}

void TableView::applySelection(std::set<long> rows)
{
    // When an empty selection isn't allowed, clearing is silently refused and the present rows
    // stay selected.
    if (rows.empty() && !m_allowsEmpty && !m_selection.empty())
        return;
    if (rows == m_selection)
        return;
    willChangeValueForKey("selectedRowIndexes");
    m_selection = std::move(rows);
    // Rows without views need nothing here, since placeRow() sets their state once they are built.
    for (long row = 0; row < numberOfRows(); ++row)
        if (m_rows[row])
            m_rows[row]->setSelected(isRowSelected(row));
    didChangeValueForKey("selectedRowIndexes");
    notifySelectionDidChange();
}

// Rows out of range are dropped. The delegate's veto isn't consulted here, only for mouse and
// keyboard input.
void TableView::selectRowIndexes(const std::set<long>& rows, bool extend)
{
    std::set<long> next = extend ? m_selection : std::set<long> {};
    for (long row : rows)
        if (row >= 0 && row < numberOfRows())
            next.insert(row);
    // Without multiple selection the new row replaces the old one: {2} extended by {5} becomes
    // {5}.
    if (!m_multiple && next.size() > 1)
        next = { *rows.rbegin() };
    applySelection(std::move(next));
}

void TableView::deselectRow(long row)
{
    auto next = m_selection;
    next.erase(row);
    applySelection(std::move(next));
}

void TableView::deselectAll(const std::shared_ptr<Object>&) { applySelection({}); }

void TableView::mouseDown(const Event& event)
{
    Point p = convertPointFromView(event.locationInWindow(), nullptr);
    long row = rowAtPoint(p);
    // Stored before any callback runs, so the double-click action can read it. It is -1 for a
    // click below the rows.
    m_clickedRow = row;
    // Clicks that reach the table through its cells still give it the keyboard.
    if (auto window = this->window()) {
        auto focused = std::dynamic_pointer_cast<View>(window->firstResponder());
        // Focus that is already on the table or on a view inside it stays there, so a click
        // doesn't take it from a cell's control.
        if (!focused || !focused->isDescendantOf(*this))
            window->makeFirstResponder(std::static_pointer_cast<Responder>(shared_from_this()));
    }
    if (row < 0) {
        deselectAll();
        return;
    }
    if (queryShouldSelectRow(row)) {
        // Shift works like Command and Control: it toggles the one clicked row and selects no
        // range.
        bool extend = m_multiple && (event.modifierFlags() & (ModifierFlags::Command | ModifierFlags::Control | ModifierFlags::Shift));
        if (extend && isRowSelected(row))
            deselectRow(row);
        else
            selectRowIndexes({ row }, extend);
    }
    // Runs even if the delegate refused the selection, but not for clicks on empty space, which
    // returned above.
    if (event.clickCount() == 2 && m_doubleAction)
        m_doubleAction(*this);
}

void TableView::rightMouseDown(const Event& event)
{
    // Only the clicked row is recorded, before the base class handles the event; the selection
    // stays as it was.
    m_clickedRow = rowAtPoint(convertPointFromView(event.locationInWindow(), nullptr));
    View::rightMouseDown(event);
}

void TableView::keyDown(const Event& event)
{
    const std::string& key = event.charactersIgnoringModifiers();
    long step = key == KeyCharacters::DownArrow ? 1 : key == KeyCharacters::UpArrow ? -1 : 0;
    if (step == 0 || numberOfRows() == 0) {
        View::keyDown(event);
        return;
    }
    // With nothing selected, Down starts at the first row and Up at the last.
    long row = selectedRow() < 0 ? (step > 0 ? 0 : numberOfRows() - 1) : selectedRow() + step;
    // Skips rows the delegate refuses: from row 3, Down goes to row 5 if row 4 can't be selected.
    // If no row is left in that direction, the selection stays and the key still counts as
    // handled.
    while (row >= 0 && row < numberOfRows() && !queryShouldSelectRow(row))
        row += step;
    if (row < 0 || row >= numberOfRows())
        return;
    selectRowIndexes({ row }, false);
    scrollRowToVisible(row);
}

bool TableView::hasKeyboardFocus() const
{
    auto window = this->window();
    // The table itself must be first responder; focus in one of its cells doesn't count.
    return window && window->isKeyWindow() && window->firstResponder().get() == this;
}

void TableView::drawRect(GraphicsContext& context, const Rect& dirtyRect)
{
    if (m_background) {
        context.setFillColor(*m_background);
        context.fillRect(dirtyRect.intersection(bounds()));
    }
}

} // namespace platform::ui
