/*
 * Exercises the sidebar's outline view and its cells, sending them events or direct calls and
 * reading their state back. The outline tests share a fixture that shows a small fixed data source
 * in a window and records the rows sent by the rename and delete signals. A right click goes
 * through menuForEvent, which notes the clicked row and picks its menu; the menu's entries then
 * fire the signals. The cell tests need no window, so they reset the shared UI state themselves.
 */
#include <app/dashboard/shell/sidebar_views.h>

#include <platform/ui/event.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui = platform::ui;

namespace {

// Four flat rows; the folder rows carry a rename and delete menu.
class Rows final : public ui::OutlineViewDataSource, public ui::OutlineViewDelegate {
public:
    Rows()
    {
        for (unsigned kind : { kQVSidebarItemKindList, kQVSidebarItemKindFolder, kQVSidebarItemKindFolder, kQVSidebarItemKindFolder }) {
            auto item = QVSidebarItem::create();
            item->setKind(kind);
            if (kind == kQVSidebarItemKindFolder) {
                auto menu = ui::Menu::create();
                menu->addItem(ui::MenuItem::create("Rename", "renameMenuItem:"));
                menu->addItem(ui::MenuItem::create("Delete", "deleteMenuItem:"));
                item->setMenu(menu);
            }
            nodes.push_back(QVSidebarOutlineItem::create(item));
        }
    }
    long outlineViewNumberOfChildrenOfItem(ui::OutlineView&, const ui::OutlineItem& item) override
    {
        // A null item stands for the root, which has the four nodes; a node has no children, so
        // the outline stays flat.
        return item ? 0 : static_cast<long>(nodes.size());
    }
    ui::OutlineItem outlineViewChildOfItem(ui::OutlineView&, long index, const ui::OutlineItem&) override { return nodes[index]; }
    bool outlineViewIsItemExpandable(ui::OutlineView&, const ui::OutlineItem&) override { return false; }

    // Kept for the fixture's life, so the outline gets the same objects on each request and a test
    // can compare a row's menu by pointer.
    std::vector<std::shared_ptr<QVSidebarOutlineItem>> nodes;
};

class SidebarOutlineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::testing::resetUI();
        window = ui::Window::create({ 0, 0, 200, 300 });
        outline = QVOutlineView::create({ 0, 0, 200, 300 });
        outline->addTableColumn(ui::TableColumn::create("main", 200));
        outline->setRowHeight(30);
        outline->setDataSource(rows);
        outline->setDelegate(rows);
        window->contentView()->addSubview(outline);
        window->makeKeyAndOrderFront();
        outline->reloadData();
        window->makeFirstResponder(outline);
        // The handlers capture the fixture, so TearDown disposes of both subscriptions before the
        // members they write to are gone.
        m_subscriptions.push_back(outline->renameItemSignal().subscribe([this](long row) { renamed.push_back(row); }));
        m_subscriptions.push_back(outline->deleteItemSignal().subscribe([this](long row) { deleted.push_back(row); }));
    }
    void TearDown() override
    {
        for (auto& subscription : m_subscriptions)
            subscription.dispose();
        ui::testing::resetUI();
    }

    // A right click at the middle of a row, or 40 points below the last one.
    ui::Event rightClickAtRow(long row) const
    {
        // Row 4 does not exist, so its point is measured from row 3. Four rows of 30 leave enough
        // of the 300 point outline for a click 40 points further down to land inside it.
        ui::Rect rect = row < outline->numberOfRows() ? outline->rectOfRow(row) : outline->rectOfRow(outline->numberOfRows() - 1);
        ui::Point inOutline { rect.midX(), row < outline->numberOfRows() ? rect.midY() : rect.maxY() + 40 };
        return ui::Event::mouseEvent(ui::EventType::RightMouseDown, outline->convertPointToView(inOutline, nullptr), 0, 0, window);
    }

    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<QVOutlineView> outline;
    std::vector<long> renamed;
    std::vector<long> deleted;
    std::vector<platform::reactive::Disposable> m_subscriptions;
};

TEST_F(SidebarOutlineTest, ContextClickOffersTheRowsMenuOnlyWhenAllowed)
{
    struct Case {
        long row;
        bool shouldShowMenu;
        long expectedIndex;
        bool hasMenu;
        bool menuShown;
    };
    // The order matters: the two clicks on row 2 leave a context menu behind, so row 0 also proves
    // that a row without a menu clears it, and row 4 that empty space resets the index to -1. With
    // menus disallowed, row 2 is still noted and its menu still set; only the returned menu is
    // null.
    const Case cases[] = {
        { 2, true, 2, true, true },
        { 2, false, 2, true, false },
        { 0, true, 0, false, false },
        { 4, true, -1, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " show " << c.shouldShowMenu);
        outline->setShouldShowMenu(c.shouldShowMenu);
        auto menu = outline->menuForEvent(rightClickAtRow(c.row));
        EXPECT_EQ(outline->selectedRowIndex().value(), c.expectedIndex);
        EXPECT_EQ(outline->contextMenu() != nullptr, c.hasMenu);
        EXPECT_EQ(menu != nullptr, c.menuShown);
        if (c.menuShown) {
            EXPECT_EQ(menu, rows->nodes[c.row]->item()->menu());
        }
    }
}

TEST_F(SidebarOutlineTest, MenuEntriesSendTheClickedRowNotTheSelectedOne)
{
    outline->setShouldShowMenu(true);
    // Row 1 is selected and row 3 clicked, so a signal that sent the selection would record 1
    // instead of 3.
    outline->selectRowIndexes({ 1 }, false);
    auto menu = outline->menuForEvent(rightClickAtRow(3));
    ASSERT_TRUE(menu);
    // Entry 1 is Delete and entry 0 Rename, as Rows adds them. The delete handler only records, so
    // row 3 is still there for the rename.
    menu->performActionForItemAtIndex(1);
    menu->performActionForItemAtIndex(0);
    EXPECT_EQ(deleted, (std::vector<long> { 3 }));
    EXPECT_EQ(renamed, (std::vector<long> { 3 }));
    EXPECT_EQ(outline->selectedRow(), 1);
}

TEST(SidebarCellTest, ClicksStopAtTheCellUnlessForwarded)
{
    ui::testing::resetUI();
    auto cell = QVFolderTableCellView::create(1);
    ui::Point onButton { cell->addNewFolderButton()->frame().midX(), cell->addNewFolderButton()->frame().midY() };
    ui::Point onTitle { cell->textField()->frame().minX() + 2, cell->textField()->frame().midY() };
    EXPECT_FALSE(cell->textField()->isEditable()) << "the title starts read-only";
    EXPECT_EQ(cell->hitTest(onButton), cell);
    EXPECT_EQ(cell->hitTest(onTitle), cell);

    // This flag lets clicks through to the button but leaves the title read-only;
    // setShouldForwardHitTest below also makes the title editable.
    cell->setAlwaysForwardHitTest(true);
    EXPECT_EQ(cell->hitTest(onButton), cell->addNewFolderButton());
    EXPECT_FALSE(cell->textField()->isEditable());

    cell->setAlwaysForwardHitTest(false);
    cell->setShouldForwardHitTest(true);
    EXPECT_TRUE(cell->textField()->isEditable());
    EXPECT_NE(cell->hitTest(onButton), cell);
    EXPECT_EQ(cell->hitTest({ -5, -5 }), nullptr) << "a point outside the cell hits nothing";

    // A rename ended (from the menu's Rename or a new folder's name): the name is a label again,
    // which Tab passes over, not a stop that takes no typing.
    for (bool fromTheMenu : { false, true }) {
        SCOPED_TRACE(fromTheMenu ? "Rename from the menu" : "a new folder's name");
        // The first pass leaves forwarding off. In the second, only the title is made editable, so
        // the later setShouldForwardHitTest(false) repeats the value already set and must still
        // make the title read-only.
        if (fromTheMenu)
            cell->textField()->setEditable(true);
        else
            cell->setShouldForwardHitTest(true);
        EXPECT_TRUE(cell->textField()->acceptsFirstResponder());
        cell->setShouldForwardHitTest(false);
        EXPECT_FALSE(cell->textField()->isEditable());
        EXPECT_FALSE(cell->textField()->acceptsFirstResponder()) << "the name stays a Tab stop";
    }
    ui::testing::resetUI();
}

TEST(SidebarCellTest, TheBadgeShowsEveryDigitBesideTheTitle)
{
    for (unsigned kind : { 1u, 2u }) {
        for (const char* number : { "3", "999", "10000", "1234567" }) {
            SCOPED_TRACE(std::to_string(kind) + " " + number);
            ui::testing::resetUI();
            auto cell = QVFolderTableCellView::create(kind);
            auto badge = cell->numberOfFoldersTextField();
            const double right = badge->frame().maxX();
            cell->setBadgeString(number);
            // Setting the same number again must not move or widen anything a second time; the
            // right edge was read before the first call for that comparison.
            cell->setBadgeString(number);
            EXPECT_EQ(badge->stringValue(), number);
            EXPECT_GE(badge->frame().width(), badge->cell()->cellSize().width) << "the number fits its field";
            EXPECT_EQ(badge->frame().maxX(), right) << "the badge keeps its right edge";
            EXPECT_LE(cell->textField()->frame().maxX(), badge->frame().minX()) << "the title stops before the badge";
            // The title gives up width on its right side only, however long the number is.
            EXPECT_EQ(cell->textField()->frame().minX(), 30);
        }
    }
    ui::testing::resetUI();
}

TEST(SidebarCellTest, HeaderShowsItsTitleInCapitalsAndKeepsItWhenCleared)
{
    ui::testing::resetUI();
    auto header = QVHeaderTableCellView::create();
    EXPECT_EQ(header->identifier(), "HeaderTableCell");
    EXPECT_FALSE(header->title());
    header->setTitle(std::string("my folders straße"));
    // Capitals can lengthen the text: the six letters of "straße" become the seven of "STRASSE".
    // title() still returns the text as it was given.
    EXPECT_EQ(header->textField()->stringValue(), "MY FOLDERS STRASSE");
    EXPECT_EQ(header->title(), "my folders straße");
    // Clearing empties the stored title only; the text field goes on showing the last capitals.
    header->setTitle(std::nullopt);
    EXPECT_FALSE(header->title());
    EXPECT_EQ(header->textField()->stringValue(), "MY FOLDERS STRASSE");
    ui::testing::resetUI();
}

} // namespace
