/*
 * Checks tables and outlines through small data sources that count or record what the view asks of
 * them. A window fixture feeds one model object to a table as both data source and delegate,
 * reloads it, and the tests then change the model, click, press keys or scroll and compare rows,
 * selection and the model's counters. The outline test needs no window and looks at which
 * questions a reload and an expansion cause. The last tests use 200 rows to show that views exist
 * just around the visible part while geometry and selection cover the whole list.
 */
#include "ui_fixture.h"

#include <platform/ui/image.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/outline_view.h>
#include <platform/ui/scroll_view.h>
#include <platform/ui/text_field.h>
#include <platform/ui/window.h>

#include <set>
#include <string>

using namespace platform::ui;
namespace uit = platform::ui::testing;

namespace {

// Rows of names; cells are labels reused by identifier.
class Names final : public TableViewDataSource, public TableViewDelegate {
public:
    long numberOfRowsInTableView(TableView&) override { return static_cast<long>(names.size()); }
    std::shared_ptr<View> tableViewViewForTableColumnRow(TableView& table, TableColumn* column, long row) override
    {
        // A null result means that the pool had no view to give; the cast passes null through, so
        // both cases end in the branch below.
        auto cell = std::dynamic_pointer_cast<TextField>(table.makeViewWithIdentifier(column->identifier()));
        if (!cell) {
            cell = TextField::labelWithString("");
            // Without the identifier the cell could not be found again by makeViewWithIdentifier,
            // and each reload would make new ones.
            cell->setIdentifier(column->identifier());
            ++made;
        }
        // Set on reused cells too, since they still hold the text of the row they served before.
        cell->setStringValue(names[row]);
        return cell;
    }
    // A height of 0 leaves the row to the table's own rowHeight: row 0 is 30 high, the others 17
    // in this fixture.
    double tableViewHeightOfRow(TableView&, long row) override { return row == 0 ? 30 : 0; }
    // Goes by the text and not by the index, so the refusal follows the name wherever it stands in
    // the list.
    bool tableViewShouldSelectRow(TableView&, long row) override { return names[row] != "header"; }
    void tableViewSelectionDidChange(const Notification&) override { ++selectionChanges; }
    std::vector<std::string> names { "header", "ann", "bob", "cy" };
    int made = 0;
    int selectionChanges = 0;
};

// A one-column table in the scroll view of a 200 × 300 window, fed by one object.
struct TableInWindow {
    // The model is passed on as data source and as delegate, so its type has to implement both
    // interfaces.
    template <typename Model>
    explicit TableInWindow(const std::shared_ptr<Model>& model, double rowHeight = 17)
    {
        window = Window::create({ 0, 0, 200, 300 });
        scroll = ScrollView::create({ 0, 0, 200, 300 });
        table = TableView::create({ 0, 0, 200, 300 });
        table->addTableColumn(TableColumn::create("name", 150));
        table->setRowHeight(rowHeight);
        table->setDataSource(model);
        table->setDelegate(model);
        scroll->setDocumentView(table);
        window->contentView()->addSubview(scroll);
        window->makeKeyAndOrderFront();
        // Comes last, when columns, row height, data source and delegate are in place, because it
        // asks the model for its rows and cells.
        table->reloadData();
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<TableView> table;
};

class TableTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        // A local helper: the members below share ownership of what it built, so window, scroll
        // view and table outlive it.
        TableInWindow made(names);
        window = made.window;
        scroll = made.scroll;
        table = made.table;
    }
    // For rows that have a view: the result is dereferenced unchecked, and the cast relies on
    // Names handing out text fields.
    std::string text(long row) const { return std::static_pointer_cast<TextField>(table->viewAtColumnRow(0, row))->stringValue(); }
    std::shared_ptr<Window> window;
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<TableView> table;
    // Created with the fixture object, before SetUp runs, which is why SetUp can already pass it
    // to the table.
    std::shared_ptr<Names> names = std::make_shared<Names>();
};

TEST_F(TableTest, ReloadingReusesCellViewsByIdentifier)
{
    // Four short rows fit in the 300-point window, so each got a cell and the pool was empty at
    // the time.
    EXPECT_EQ(names->made, 4);
    auto first = table->viewAtColumnRow(0, 1);
    names->names = { "header", "dee", "eve" };
    // Three rows now draw on the four cells made so far. The later reload with five rows needs one
    // more than those four, hence 5.
    table->reloadData();
    EXPECT_EQ(names->made, 4) << "every cell came from the reuse pool";
    EXPECT_EQ(table->numberOfRows(), 3);
    EXPECT_EQ(text(1), "dee");
    names->names.push_back("fay");
    names->names.push_back("gus");
    table->reloadData();
    EXPECT_EQ(names->made, 5) << "one more cell than the pool held";
    // The way back from a view to its row has to be right for the last row too, after cells have
    // changed places.
    EXPECT_EQ(table->rowForView(*table->viewAtColumnRow(0, 4)), 4);
    (void)first;
}

TEST_F(TableTest, RowsStackFromTheTopWithTheirHeights)
{
    // Each row is its height plus the vertical spacing (2).
    EXPECT_EQ(table->rectOfRow(0), Rect(0, 0, 200, 32));
    EXPECT_EQ(table->rectOfRow(1), Rect(0, 32, 200, 19));
    // Rows begin at 0, 32, 51 and 70 and the last ends at 89. A row owns its top edge but not its
    // bottom one, so 31.9 is row 0 and 32 is row 1; 200 lies below the rows and gives −1.
    struct Case {
        double y;
        long row;
    } cases[] = { { 0, 0 }, { 31.9, 0 }, { 32, 1 }, { 70, 3 }, { 200, -1 } };
    for (auto c : cases)
        EXPECT_EQ(table->rowAtPoint({ 10, c.y }), c.row) << c.y;
}

TEST_F(TableTest, ClicksSelectRowsTheDelegateAllows)
{
    Rect row2 = table->rectOfRow(2);
    uit::click(*table, Point { 10, row2.midY() });
    EXPECT_EQ(table->selectedRow(), 2);
    EXPECT_TRUE(table->rowViewAtRow(2)->isSelected());
    EXPECT_EQ(names->selectionChanges, 1);
    uit::click(*table, Point { 10, table->rectOfRow(0).midY() });
    EXPECT_EQ(table->selectedRow(), 2) << "the header refuses selection";
    // No focus is set here: the key reaches the table because the clicks gave it the keyboard, and
    // it moves on from row 2, which the refused click left selected.
    uit::pressKey(KeyCharacters::DownArrow);
    EXPECT_EQ(table->selectedRow(), 3);
    EXPECT_FALSE(table->rowViewAtRow(2)->isSelected());
    // Leaves "header" and "ann", so the selected row 3 no longer exists.
    names->names.resize(2);
    table->reloadData();
    EXPECT_EQ(table->selectedRow(), -1) << "a row that went away is no longer selected";
    // The click on row 2, the arrow to row 3 and the reload that cleared the selection; the
    // refused click adds nothing.
    EXPECT_EQ(names->selectionChanges, 3);
}

// As a focused button shows its ring, a table that has the keyboard rings its selected row, and
// only while it has the keyboard of the key window.
TEST_F(TableTest, TheSelectedRowOfTheFocusedTableShowsTheFocus)
{
    auto other = TextField::create({ 0, 0, 10, 10 });
    window->contentView()->addSubview(other);
    table->selectRowIndexes({ 2 }, false);
    // The row's edge against its middle, right of its text: the same colour unless a ring is drawn.
    auto edgeDiffersFromMiddle = [&](long row) {
        auto image = window->renderToImage();
        // Pixels per point, taken from the window's width of 200.
        const double scale = static_cast<double>(image->pixelWidth()) / 200;
        const Rect rect = table->convertRectToView(table->rectOfRow(row), nullptr);
        // Window coordinates run up from the bottom and image rows down from the top, hence 300
        // minus y.
        auto at = [&](Point inWindow) { return image->pixelAt(int(inWindow.x * scale), int((300 - inWindow.y) * scale)); };
        const double y = rect.midY();
        // Samples x 198 and x 170. Both lie beyond the 150-point column, so a cell's text cannot
        // make them differ.
        return at({ rect.maxX() - 2, y }) != at({ rect.maxX() - 30, y });
    };
    struct Case {
        const char* name;
        std::function<void()> focus;
        bool ringed;
    };
    // The order matters, as each step builds on the one before. The third takes the key state away
    // while the table stays first responder, and the fourth gives it back without naming a first
    // responder, so the ring has to return by itself.
    const Case cases[] = {
        { "another view has the keyboard", [&] { window->makeFirstResponder(other); }, false },
        { "the table has it", [&] { window->makeFirstResponder(table); }, true },
        { "the window is no longer key", [&] { window->resignKeyWindow(); }, false },
        { "the window is key again", [&] { window->makeKeyAndOrderFront(); }, true },
    };
    for (const auto& c : cases) {
        c.focus();
        EXPECT_EQ(edgeDiffersFromMiddle(2), c.ringed) << c.name;
        EXPECT_FALSE(edgeDiffersFromMiddle(3)) << c.name << ": a row not selected shows nothing";
    }
}

// A small tree of named nodes; the data source records what it is asked.
class Node final : public Object {
public:
    explicit Node(std::string n, std::vector<std::shared_ptr<Node>> c = {}) : name(std::move(n)), children(std::move(c)) {}
    std::string name;
    std::vector<std::shared_ptr<Node>> children;
};

class Tree final : public OutlineViewDataSource, public OutlineViewDelegate {
public:
    // A null item stands for the invisible root, here and in childrenOf.
    static std::string nameOf(const OutlineItem& item) { return item ? std::static_pointer_cast<Node>(item)->name : "root"; }
    // Returns a reference into the node or the tree, not a copy; it holds as long as the item
    // lives and the list is not changed.
    const std::vector<std::shared_ptr<Node>>& childrenOf(const OutlineItem& item) const
    {
        return item ? std::static_pointer_cast<Node>(item)->children : root;
    }
    long outlineViewNumberOfChildrenOfItem(OutlineView&, const OutlineItem& item) override
    {
        // These strings record the order of the questions as well as their number, and the outline
        // test compares the whole list.
        calls.push_back("count:" + nameOf(item));
        return static_cast<long>(childrenOf(item).size());
    }
    OutlineItem outlineViewChildOfItem(OutlineView&, long index, const OutlineItem& item) override
    {
        calls.push_back("child:" + nameOf(item) + ":" + std::to_string(index));
        return childrenOf(item)[index];
    }
    // Not recorded, so the expected lists contain just counts and children.
    bool outlineViewIsItemExpandable(OutlineView&, const OutlineItem& item) override { return !childrenOf(item).empty(); }
    std::shared_ptr<View> outlineViewViewForTableColumnItem(OutlineView&, TableColumn*, const OutlineItem& item) override
    {
        auto cell = TextField::labelWithString(nameOf(item));
        return cell;
    }
    // The any_cast needs the exact type OutlineItem and throws on another one, as at() does when
    // the key is absent.
    void outlineViewItemDidExpand(const Notification& n) override { expanded.push_back(nameOf(std::any_cast<OutlineItem>(n.userInfo.at("NSObject")))); }
    std::vector<std::shared_ptr<Node>> root;
    std::vector<std::string> calls;
    std::vector<std::string> expanded;
};

TEST_F(UITest, OutlinesAskTheirDataSourceOnReloadAndExpand)
{
    auto inner = std::make_shared<Node>("inner", std::vector<std::shared_ptr<Node>> { std::make_shared<Node>("leaf") });
    auto folders = std::make_shared<Node>("folders", std::vector<std::shared_ptr<Node>> { std::make_shared<Node>("a"), inner });
    auto tree = std::make_shared<Tree>();
    tree->root = { std::make_shared<Node>("all"), folders };
    auto outline = OutlineView::create({ 0, 0, 200, 200 });
    outline->addTableColumn(TableColumn::create("main", 200));
    outline->setDataSource(tree);
    outline->setDelegate(tree);
    outline->reloadData();
    // Two root rows and nothing about the children of "folders", which is still closed: a folder's
    // contents are not fetched ahead.
    EXPECT_EQ(tree->calls, (std::vector<std::string> { "count:root", "child:root:0", "child:root:1" }));
    EXPECT_EQ(outline->numberOfRows(), 2);

    tree->calls.clear();
    outline->selectRowIndexes({ 1 }, false);
    outline->expandItem(folders);
    // Expanding walks the tree again from the root and then into "folders". It does not ask for
    // the children of "inner", which is still closed.
    EXPECT_EQ(tree->calls, (std::vector<std::string> { "count:root", "child:root:0", "child:root:1", "count:folders", "child:folders:0",
                               "child:folders:1" }));
    EXPECT_EQ(tree->expanded, (std::vector<std::string> { "folders" }));
    EXPECT_EQ(outline->numberOfRows(), 4);
    // The rows are now all, folders, a, inner; "inner" is row 3, one level below the root's
    // children at level 0.
    EXPECT_EQ(outline->rowForItem(inner), 3);
    EXPECT_EQ(outline->levelForRow(3), 1);
    EXPECT_EQ(outline->parentForItem(inner), folders);
    // One level of indentation is 16 points, measured between the cells of "inner" and "folders".
    EXPECT_EQ(outline->viewAtColumnRow(0, 3)->frame().minX() - outline->viewAtColumnRow(0, 1)->frame().minX(), 16);
    EXPECT_EQ(outline->itemAtRow(outline->selectedRow()), folders) << "the selection stays with its item";

    outline->expandItem(inner);
    // "leaf" is row 4 here. Collapsing "folders" hides it two levels down, and the selection goes
    // to "folders" in row 1, not to the nearer "inner".
    outline->selectRowIndexes({ outline->rowForItem(inner->children[0]) }, false);
    outline->collapseItem(folders);
    EXPECT_EQ(outline->numberOfRows(), 2);
    EXPECT_EQ(outline->selectedRow(), 1) << "a hidden selection moves to the collapsed item";
    outline->expandItem(folders);
    // all, folders, a, inner, leaf: a nested folder keeps its expanded state while its parent is
    // closed.
    EXPECT_EQ(outline->numberOfRows(), 5) << "the inner folder stayed expanded";
}

} // namespace

namespace {

// A long list whose delegate notes every row it is asked for.
class LongList final : public TableViewDataSource, public TableViewDelegate {
public:
    long numberOfRowsInTableView(TableView&) override { return 200; }
    std::shared_ptr<View> tableViewViewForTableColumnRow(TableView& table, TableColumn*, long row) override
    {
        // The set is sorted, so its first and last entries are the lowest and highest row asked
        // for.
        asked.insert(row);
        auto cell = std::dynamic_pointer_cast<TextField>(table.makeViewWithIdentifier("cell"));
        if (!cell) {
            cell = TextField::labelWithString("");
            cell->setIdentifier("cell");
            ++made;
        }
        cell->setStringValue("row " + std::to_string(row));
        return cell;
    }
    std::set<long> asked;
    int made = 0;
};

class LongTableTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        TableInWindow made(list, 18); // 20 a row with the spacing
        window = made.window;
        scroll = made.scroll;
        table = made.table;
    }
    // Gives an empty string for a row without a view, which is normal in this long table, so a
    // failed check reports text instead of dereferencing null.
    std::string text(long row) const
    {
        auto cell = std::dynamic_pointer_cast<TextField>(table->viewAtColumnRow(0, row));
        return cell ? cell->stringValue() : "";
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<TableView> table;
    std::shared_ptr<LongList> list = std::make_shared<LongList>();
};

TEST_F(LongTableTest, OnlyRowsInViewHaveViews)
{
    // 300 points show 15 rows; the margin adds two rows' height below.
    auto [first, end] = table->rowsWithViews();
    EXPECT_EQ(first, 0);
    EXPECT_GE(end, 15);
    // 15 rows in view and 2 of margin make 17; the bounds leave some play around that.
    EXPECT_LE(end, 20);
    // The range is half open: end is one past the last row that has views.
    EXPECT_EQ(*list->asked.rbegin(), end - 1) << "rows out of view are not asked of the delegate";
    EXPECT_EQ(table->numberOfRows(), 200);
    EXPECT_EQ(table->frame().height(), 200 * 20);
    EXPECT_EQ(text(3), "row 3");
    EXPECT_EQ(table->viewAtColumnRow(0, 120), nullptr);
    // Geometry is known for every row, with views or without.
    EXPECT_EQ(table->rectOfRow(150), (Rect { 0, 3000, 200, 20 }));
    EXPECT_EQ(table->rowAtPoint({ 10, 3010 }), 150);
    // The 200 rows of 20 end at 4000, and the bottom edge itself belongs to no row.
    EXPECT_EQ(table->rowAtPoint({ 10, 4000 }), -1);
}

TEST_F(LongTableTest, ScrollingReusesViewsForTheRowsComingIn)
{
    int madeAtFirst = list->made;
    // Forgets the rows of the first load, so that the set holds just what the scrolling asks for.
    list->asked.clear();
    // 2000 / 20 puts row 100 at the top and row 114 at the bottom, so end is at least 115, while
    // first may lie up to three rows higher for the margin.
    scroll->contentView()->scrollToPoint({ 0, 2000 });
    auto [first, end] = table->rowsWithViews();
    EXPECT_LE(first, 100);
    EXPECT_GE(first, 97);
    EXPECT_GE(end, 115);
    EXPECT_EQ(text(100), "row 100");
    EXPECT_EQ(table->viewAtColumnRow(0, 3), nullptr) << "rows that scrolled out let their views go";
    EXPECT_EQ(*list->asked.begin(), first);
    EXPECT_EQ(*list->asked.rbegin(), end - 1);
    // In mid-list there can be margin above as well as below, so a few more cells than at the top
    // are allowed, but far fewer than one for each row coming in.
    EXPECT_LE(list->made, madeAtFirst + 4) << "the rows coming in take the views of the rows going out";

    // A row can still be asked to make its views, and selection reaches rows without views.
    EXPECT_EQ(std::dynamic_pointer_cast<TextField>(table->viewAtColumnRow(0, 190, true))->stringValue(), "row 190");
    // Row 5 is out of view and has no row view to mark. The table has to remember the selection
    // and apply it to the row view made on scrolling back.
    table->selectRowIndexes({ 5 }, false);
    scroll->contentView()->scrollToPoint({ 0, 0 });
    ASSERT_TRUE(table->rowViewAtRow(5));
    EXPECT_TRUE(table->rowViewAtRow(5)->isSelected());
    // Row 180 spans y 3600 to 3620, far below the visible part, so its text can be read just
    // because the scroll also made its views.
    table->scrollRowToVisible(180);
    EXPECT_EQ(text(180), "row 180");
}

} // namespace
