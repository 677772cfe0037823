/*
 * Drives a grid of cards inside a window, scroll view and clip view on a virtual clock, and checks
 * its layout, hit testing, view reuse, clicks and hover. A recording data source hands out views
 * and counts the new ones; a recording delegate keeps what the grid reports and answers its
 * questions. The fixture wires these together, then a test calls load, which sets the item count
 * and reloads, and moves the view or the pointer with the helpers. The expected numbers follow
 * from cards 378 by 299 in a view 1200 by 700.
 */
#include <app/dashboard/list/ui/card_geometry.h>
#include <app/dashboard/list/ui/grid_view.h>

#include <platform/base/assert.h>
#include <platform/ui/cursor.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace ui = platform::ui;

namespace {

class CardItem : public QVGridViewItemBase {
public:
    bool allowsCursorChangeOnHover() const override { return true; }
    void prepareForReuse() override
    {
        // This override clears nothing itself, so the call to the base class has to stay: a
        // retired view is expected to come back without its hover.
        QVGridViewItemBase::prepareForReuse();
        ++prepared;
    }
    std::int64_t shownIndex = -1;
    int prepared = 0;
};

// Takes a retired view if there is one, else makes one. Only views made here raise the counter, so
// a test that finds it unchanged knows that the grid lived on reused ones.
class RecordingSource final : public QVGridViewDataSource {
public:
    std::uint64_t count = 0;
    int made = 0;
    std::uint64_t numberOfItemsInGridView(QVGridView&) override { return count; }
    std::shared_ptr<QVGridViewItemBase> gridViewItemAtIndex(QVGridView& grid, std::int64_t index) override
    {
        // The temporary CardItem is built just to ask for its identifier. The cast gives null both
        // for no view and for one of another type, so the check below covers both.
        auto item = std::dynamic_pointer_cast<CardItem>(grid.dequeueReusableItemWithIdentifier(CardItem().reuseIdentifier()));
        if (!item) {
            item = std::make_shared<CardItem>();
            ++made;
        }
        // A reused view still carries its old index, so this is set on both paths.
        item->shownIndex = index;
        return item;
    }
};

// Keeps reports in the order they came, so their number can be checked too. The two flags are its
// answers, which a test may flip between events.
class RecordingDelegate final : public QVGridViewDelegate {
public:
    std::vector<bool> atTop;
    std::vector<ui::Rect> firstFrames;
    bool showHover = true;
    bool handleMouse = true;
    void gridViewIsAtTop(QVGridView&, bool isAtTop) override { atTop.push_back(isAtTop); }
    void firstFrameDidChangeInGridView(const ui::Rect& frame, QVGridView&) override { firstFrames.push_back(frame); }
    bool gridViewShouldShowHoverEffectAtPoint(QVGridView&, ui::Point) override { return showHover; }
    bool gridViewShouldHandleMouseEvent(QVGridView&) override { return handleMouse; }
};

// A window filled by a scroll view whose document is the grid, as the list's interface makes it.
class GridViewTest : public ::testing::support::VirtualClockTest {
protected:
    // The clip view goes into the scroll view before the grid becomes the document view. The grid
    // wakes with its source, delegate and item size set but a count of 0, so no card exists until
    // load.
    void SetUp() override
    {
        VirtualClockTest::SetUp();
        ui::testing::resetUI();
        window = ui::Window::create({ 0, 0, 1200, 700 });
        window->makeKeyAndOrderFront(nullptr);
        scrollView = ui::ScrollView::create(window->contentView()->bounds());
        clipView = QVClipView::create(scrollView->bounds());
        scrollView->setContentView(clipView);
        window->contentView()->addSubview(scrollView);
        // Event timestamps of 0 would read as "no click pending".
        advanceSeconds(1);
        grid = QVGridView::create(scrollView->bounds());
        // Only the width follows the scroll view, which is how resizeTo reaches the grid. The
        // height is the grid's own, such as 100 rows of 299 points for 300 items.
        grid->setAutoresizingMask(ui::AutoresizingMask::WidthSizable);
        scrollView->setDocumentView(grid);
        grid->setDataSource(source);
        grid->setDelegate(delegate);
        grid->setItemSize(QVListItemCellGetSize());
        clipUps = clipView->mouseUpSignal().subscribe([this](auto) { ++clipMouseUps; });
        grid->awakeFromBuild();
    }
    void TearDown() override
    {
        clipUps.dispose();
        grid.reset();
        clipView.reset();
        scrollView.reset();
        window.reset();
        ui::testing::resetUI();
        VirtualClockTest::TearDown();
    }
    void load(std::uint64_t count)
    {
        source->count = count;
        grid->reloadData();
    }
    void resizeTo(double width) { scrollView->setFrameSize({ width, scrollView->frame().size.height }); }
    // A point in the grid's own (flipped) coordinates, in the window's.
    ui::Point inWindow(ui::Point gridPoint) const { return grid->convertPointToView(gridPoint, nullptr); }
    void scrollTo(double y) { clipView->setBoundsOrigin({ 0, y }); }
    // The grid reads moves, not entries: arrive next to the point first.
    void hoverAt(ui::Point gridPoint)
    {
        // The first stop is one point right and down of the target. Pick targets whose two stops
        // lie on the same card or in the same gap, as the tests here do.
        ui::testing::moveMouse(window, inWindow({ gridPoint.x + 1, gridPoint.y + 1 }));
        ui::testing::moveMouse(window, inWindow(gridPoint));
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ScrollView> scrollView;
    std::shared_ptr<QVClipView> clipView;
    std::shared_ptr<QVGridView> grid;
    std::shared_ptr<RecordingSource> source = std::make_shared<RecordingSource>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    platform::reactive::Disposable clipUps;
    int clipMouseUps = 0;
};

// The gaps, one more than the columns, share the width left over. At 1200, 3 cards take 1134 and
// the other 66 make 4 gaps of 16.5, so x runs 16.5, 16.5 + 378 + 16.5 = 411, then 805.5. One
// column stays even where it does not fit: at 300 the gap is (300 - 378) / 2 = -39, and the card
// sticks out on both sides.
TEST_F(GridViewTest, ColumnsAndGapFollowTheVisibleWidth)
{
    struct Case {
        double width;
        std::uint64_t columns;
        double gap;
        std::vector<double> xs;
    };
    // The order matters: each width gives another gap than the one before it, starting from the
    // 1200 of SetUp, because exactly one report per resize is expected.
    const Case cases[] = {
        { 700, 1, 161, { 161, 161 } },
        { 300, 1, -39, { -39 } },
        { 1200, 3, 16.5, { 16.5, 411, 805.5, 16.5 } },
        { 378, 1, 0, { 0 } },
    };
    load(10);
    for (const auto& c : cases) {
        delegate->firstFrames.clear();
        resizeTo(c.width);
        EXPECT_EQ(grid->columns(), c.columns) << c.width;
        EXPECT_DOUBLE_EQ(grid->itemGap(), c.gap) << c.width;
        for (std::size_t i = 0; i < c.xs.size(); ++i) {
            EXPECT_DOUBLE_EQ(grid->rectForItemAtIndex(static_cast<std::int64_t>(i)).origin.x, c.xs[i]) << c.width << " item " << i;
            if (auto item = grid->itemAtIndex(i)) {
                EXPECT_EQ(item->frame(), grid->rectForItemAtIndex(static_cast<std::int64_t>(i))) << c.width << " item " << i;
            }
        }
        // A new gap tells the delegate where the first item went.
        ASSERT_EQ(delegate->firstFrames.size(), 1u) << c.width;
        EXPECT_DOUBLE_EQ(delegate->firstFrames[0].origin.x, c.gap) << c.width;
    }
    // Rows follow each other without a gap, the grid flipped.
    resizeTo(1200);
    // Item 4 is in column 4 % 3 = 1 and row 4 / 3 = 1, hence x 411 and y 299.
    EXPECT_EQ(grid->rectForItemAtIndex(4), ui::Rect(411, 299, 378, 299));
}

// Across, the slots are 16.5 to 394.5, 411 to 789 and 805.5 to 1183.5. So x 402.5 falls between
// two columns, 1195 lies past the third, and y 603 is in the third row, where only the first slot
// is filled.
TEST_F(GridViewTest, HitTestFindsItemsOnlyInsideTheirSlots)
{
    load(7); // three columns: the last row holds item 6 only
    struct Case {
        const char* where;
        ui::Point point;
        std::int64_t index;
    };
    const Case cases[] = {
        { "first item", { 20, 10 }, 0 },
        { "leading gap", { 10, 10 }, QVNotFound },
        { "gap between columns", { 16.5 + 378 + 8, 10 }, QVNotFound },
        { "second column", { 420, 10 }, 1 },
        { "bottom of the first row belongs to its items", { 820, 298 }, 2 },
        { "trailing gap", { 1195, 10 }, QVNotFound },
        { "last item", { 20, 2 * 299 + 5 }, 6 },
        { "right of the last item", { 420, 2 * 299 + 5 }, QVNotFound },
        { "rows past the end", { 20, 3 * 299 + 5 }, QVNotFound },
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid->indexOfItemAtPoint(inWindow(c.point)), c.index) << c.where;
}

TEST_F(GridViewTest, AnEmptyListMakesNoItemsAndPassesClicksToTheClipView)
{
    load(0);
    EXPECT_TRUE(grid->indexesForVisibleItems().empty());
    // Without rows the grid still fills the scroll view, so the click below lands on the grid,
    // which has to hand it on.
    EXPECT_EQ(grid->frame().size.height, scrollView->bounds().size.height);
    EXPECT_EQ(grid->indexOfItemAtPoint(inWindow({ 20, 10 })), QVNotFound);
    ui::testing::clickAtWindowPoint(window, inWindow({ 20, 10 }));
    EXPECT_EQ(clipMouseUps, 1);
}

TEST_F(GridViewTest, AnItemHeightOfZeroShowsNothing)
{
    grid->setItemSize({ 378, 0 });
    load(5);
    EXPECT_EQ(grid->visibleItemRange(), QVGridView::Range {});
    EXPECT_TRUE(grid->indexesForVisibleItems().empty());
    // No view has been retired yet, so any request to the source would have made one.
    EXPECT_EQ(source->made, 0);
}

TEST_F(GridViewTest, OnlyVisibleRowsHaveItemsAndScrollingReusesThem)
{
    load(300); // 100 rows; 700 points show three rows, a fourth when scrolled between rows
    EXPECT_EQ(grid->visibleItemRange(), (QVGridView::Range { 0, 9 }));
    EXPECT_EQ(grid->indexesForVisibleItems().size(), 9u);
    EXPECT_EQ(grid->frame().size.height, 100 * 299);
    // From 150 the view reaches to 850 and touches rows 0 to 2. Each later step of 299 keeps three
    // rows in sight, so it retires one row of three views and needs three for the next.
    scrollTo(150);
    int firstScreen = source->made;
    for (int row = 1; row < 60; ++row) {
        scrollTo(row * 299.0 + 150);
        auto range = grid->visibleItemRange();
        auto visible = grid->indexesForVisibleItems();
        ASSERT_EQ(visible.size(), range.length) << row;
        EXPECT_EQ(static_cast<std::uint64_t>(visible.front()), range.location) << row;
        for (auto index : visible)
            EXPECT_EQ(std::static_pointer_cast<CardItem>(grid->itemAtIndex(static_cast<std::uint64_t>(index)))->shownIndex, index);
    }
    EXPECT_EQ(source->made, firstScreen) << "scrolling made new item views";
    EXPECT_EQ(grid->itemAtIndex(0), nullptr);
}

// Retired items taken again in the same pass stay in the grid; the rest leave it, whether a step
// moves a row, a jump moves every card, or the walk comes back to where it was.
TEST_F(GridViewTest, TheGridHoldsExactlyTheShownItemsAfterEveryScroll)
{
    load(300);
    const double row = 299;
    // The first three offsets step by one row; at 40 rows nothing shown before remains; 10 points
    // more keep the same three rows; the second 0 does not move at all. At 3 * 299 - 1 = 896 a
    // single point of row 2 still shows, which makes four rows.
    for (double y : { row / 2, row + row / 2, 2 * row + row / 2, 40 * row, 40 * row + 10, 41 * row, 0.0, 0.0, 3 * row - 1, 97 * row }) {
        scrollTo(y);
        std::set<const ui::View*> shown;
        for (auto index : grid->indexesForVisibleItems()) {
            auto item = grid->itemAtIndex(static_cast<std::uint64_t>(index));
            ASSERT_NE(item, nullptr) << y;
            EXPECT_EQ(item->frame(), grid->rectForItemAtIndex(index)) << y << " " << index;
            shown.insert(item.get());
        }
        std::set<const ui::View*> subviews;
        for (const auto& sub : grid->subviews())
            subviews.insert(sub.get());
        EXPECT_EQ(subviews, shown) << "at " << y;
        // One view standing for two indexes would count once in the set and leave it smaller than
        // the range.
        EXPECT_EQ(shown.size(), grid->visibleItemRange().length) << y;
    }
}

TEST_F(GridViewTest, ScrollingToTheTopOrBeyondTellsTheDelegate)
{
    load(30);
    scrollTo(400);
    // Neither the load nor a move that stays below the top is reported.
    EXPECT_TRUE(delegate->atTop.empty());
    scrollTo(-25); // elastic overscroll
    ASSERT_EQ(delegate->atTop.size(), 1u);
    EXPECT_TRUE(delegate->atTop[0]);
}

TEST_F(GridViewTest, ClicksAreReportedByKind)
{
    load(6);
    // Declared before the subscriptions, whose callbacks refer to them, so that the vectors are
    // destroyed after them.
    std::vector<std::int64_t> clicks, doubles, rights;
    auto a = grid->didClickItemSignal().subscribe([&](const QVGridMouseEventPtr& e) { clicks.push_back(e->indexOfItem()); });
    auto b = grid->didDoubleClickItemSignal().subscribe([&](const QVGridMouseEventPtr& e) { doubles.push_back(e->indexOfItem()); });
    auto c = grid->didRightClickItemSignal().subscribe([&](const QVGridMouseEventPtr& e) { rights.push_back(e->indexOfItem()); });

    // A single click comes one double-click interval late, and only from the thumbnail area.
    ui::testing::clickAtWindowPoint(window, inWindow({ 100, 100 }));
    advanceSeconds(0.49);
    EXPECT_TRUE(clicks.empty());
    advanceSeconds(0.02);
    EXPECT_EQ(clicks, std::vector<std::int64_t> { 0 });
    ui::testing::clickAtWindowPoint(window, inWindow({ 100, 250 }));
    advanceSeconds(0.6);
    EXPECT_EQ(clicks.size(), 1u) << "a click below the thumbnail area was reported";

    // Two clicks on two items within the interval: one double click, for the second.
    ui::testing::clickAtWindowPoint(window, inWindow({ 100, 100 }));
    advanceSeconds(0.3);
    // At y 250 this is below the thumbnail, where a single click goes unreported, so a double
    // click is not bound to that area. It also has to withdraw the click still pending for item 0,
    // or clicks would grow to 2.
    ui::testing::clickAtWindowPoint(window, inWindow({ 500, 250 }));
    advanceSeconds(0.6);
    EXPECT_EQ(doubles, std::vector<std::int64_t> { 1 });
    EXPECT_EQ(clicks.size(), 1u);

    // Control-click is a right click at once; so is the right button, without asking the delegate.
    ui::testing::clickAtWindowPoint(window, inWindow({ 900, 100 }), ui::ModifierFlags::Control);
    EXPECT_EQ(rights, std::vector<std::int64_t> { 2 });
    delegate->handleMouse = false;
    ui::testing::rightClick(*grid, ui::Point { 100, 400 });
    EXPECT_EQ(rights, (std::vector<std::int64_t> { 2, 3 }));

    // A grid told not to handle the click lets it go on to the clip view.
    ui::testing::clickAtWindowPoint(window, inWindow({ 100, 100 }));
    advanceSeconds(0.6);
    EXPECT_EQ(clicks.size(), 1u);
    // A total of 1 also shows that the grid kept the earlier left clicks to itself.
    EXPECT_EQ(clipMouseUps, 1);
    EXPECT_EQ(doubles.size(), 1u);
}

TEST_F(GridViewTest, HoverFollowsThePointerAndSetsTheCursor)
{
    load(6);
    std::vector<std::int64_t> hovers, unhovers;
    auto a = grid->willHoverItemSignal().subscribe([&](std::int64_t i) { hovers.push_back(i); });
    auto b = grid->willUnhoverItemSignal().subscribe([&](std::int64_t i) { unhovers.push_back(i); });

    hoverAt({ 100, 100 });
    EXPECT_EQ(grid->hoveredIndex(), 0);
    EXPECT_TRUE(grid->itemAtIndex(0)->isHovered());
    EXPECT_EQ(ui::Cursor::current(), ui::Cursor::pointingHand());
    hoverAt({ 100, 250 }); // same card, below its thumbnail
    // Only the cursor changes here. The hover stays, as the hovered indexes checked below hold no
    // second 0.
    EXPECT_EQ(ui::Cursor::current(), ui::Cursor::arrow());
    hoverAt({ 500, 100 });
    EXPECT_FALSE(grid->itemAtIndex(0)->isHovered());
    EXPECT_TRUE(grid->itemAtIndex(1)->isHovered());
    EXPECT_EQ(hovers, (std::vector<std::int64_t> { 0, 1 }));
    EXPECT_EQ(unhovers, std::vector<std::int64_t> { 0 });

    // A highlighted item keeps its look when the pointer leaves it.
    grid->highlightItemsAtIndexes({ 1 });
    hoverAt({ 10, 100 });
    EXPECT_EQ(grid->hoveredIndex(), QVNotFound);
    EXPECT_TRUE(grid->itemAtIndex(1)->isHovered());
    grid->removeHighlightAtIndex(1);

    // The delegate can refuse the hover.
    hoverAt({ 900, 100 });
    delegate->showHover = false;
    // The delegate is asked again on a move within the same card, so a hover once granted can be
    // withdrawn without the pointer leaving.
    hoverAt({ 900, 120 });
    EXPECT_EQ(grid->hoveredIndex(), QVNotFound);
    EXPECT_FALSE(grid->itemAtIndex(2)->isHovered());
}

// The list's header band lies above the grid in the same window: one motion from it onto a
// card, as a jump of the pointer makes, is an entry into the grid and nothing more.
TEST_F(GridViewTest, OneMotionFromAboveTheGridOntoACardHoversIt)
{
    // Window y runs upward, so a scroll view 600 high at the bottom of the 700 leaves a band from
    // 600 to 700, where both starting points lie.
    scrollView->setFrame({ { 0, 0 }, { 1200, 600 } });
    load(6);
    for (ui::Point from : { ui::Point { 100, 650 }, ui::Point { 600, 690 } }) {
        SCOPED_TRACE(std::to_string(from.x) + "," + std::to_string(from.y));
        ui::testing::moveMouse(window, from);
        ASSERT_EQ(grid->hoveredIndex(), QVNotFound);
        // A single move straight onto the card; hoverAt would make two, and the second would hide
        // that the first was missed.
        ui::testing::moveMouse(window, inWindow({ 100, 100 }));
        EXPECT_EQ(grid->hoveredIndex(), 0);
        EXPECT_TRUE(grid->itemAtIndex(0)->isHovered());
        ui::testing::moveMouse(window, from);
        EXPECT_EQ(grid->hoveredIndex(), QVNotFound);
        EXPECT_FALSE(grid->itemAtIndex(0)->isHovered());
    }
}

TEST_F(GridViewTest, HoveringSwitchedOffKeepsTheLookAndOnlyForgetsTheIndex)
{
    load(6);
    std::vector<std::int64_t> unhovers;
    auto b = grid->willUnhoverItemSignal().subscribe([&](std::int64_t i) { unhovers.push_back(i); });
    hoverAt({ 100, 100 });
    grid->setIsHoveringEnabled(false);
    hoverAt({ 500, 100 });
    EXPECT_EQ(grid->hoveredIndex(), QVNotFound);
    EXPECT_TRUE(grid->itemAtIndex(0)->isHovered());
    EXPECT_FALSE(grid->itemAtIndex(1)->isHovered());
    EXPECT_TRUE(unhovers.empty());
}

TEST_F(GridViewTest, AReloadRemakesItemsAndKeepsTheHoveredIndex)
{
    load(6);
    hoverAt({ 500, 100 });
    // Holding the old view keeps it alive, so a new one cannot get its address and pass for it in
    // the comparison below.
    auto before = grid->itemAtIndex(1);
    std::vector<std::int64_t> hovers;
    auto a = grid->willHoverItemSignal().subscribe([&](std::int64_t i) { hovers.push_back(i); });
    int made = source->made;
    load(6);
    // Observers hear that nothing is hovered while the pass runs, then of the card that still is.
    EXPECT_EQ(hovers, (std::vector<std::int64_t> { QVNotFound, 1 }));
    EXPECT_EQ(grid->hoveredIndex(), 1);
    EXPECT_NE(grid->itemAtIndex(1), before);
    EXPECT_TRUE(grid->itemAtIndex(1)->isHovered());
    // Two rows take 598 of the 700 points, so all 6 cards show and a full set of new views is 6.
    EXPECT_EQ(source->made, made + 6) << "a reload reused dropped item views";
}

// Every layout pass ends with the observers told the card that shows the hover, so that what
// they hold agrees with the grid; none when the hovered place no longer has a card.
TEST_F(GridViewTest, EveryLayoutEndsWithTheHoveredCardToldAgain)
{
    struct Case {
        const char* name;
        std::function<void()> layOut;
        std::vector<std::int64_t> heard;
        std::int64_t hovered;
    };
    // Where card 1 lands decides each case, with the pointer at x 500. At 1180 the gap is (1180 -
    // 1134) / 4 = 11.5 and the card spans 401 to 779. At 1100 the two columns leave a gap from
    // about 492.7 to 607.3. Cards 390 wide leave gaps of 7.5, and card 1 spans 405 to 795.
    for (const auto& c : std::vector<Case> {
             { "a reload", [&] { load(6); }, { QVNotFound, 1 }, 1 },
             { "a resize that keeps the card under the pointer", [&] { resizeTo(1180); }, { QVNotFound, 1 }, 1 },
             // Two columns: the pointer rests in the gap between them.
             { "a resize that moves the cards from under the pointer", [&] { resizeTo(1100); }, { QVNotFound }, QVNotFound },
             { "a new item size",
                 [&] {
                     grid->setItemSize({ 390, QVListItemCellGetSize().height });
                 },
                 { QVNotFound, 1 }, 1 },
             { "a reload that leaves no card at the hovered place", [&] { load(1); }, { QVNotFound }, QVNotFound },
         }) {
        SCOPED_TRACE(c.name);
        // Undoes the width, item size and count of the last case before the subscription is made,
        // so that these layouts are not heard.
        resizeTo(1200);
        grid->setItemSize(QVListItemCellGetSize());
        load(6);
        hoverAt({ 500, 100 });
        ASSERT_EQ(grid->hoveredIndex(), 1);
        std::vector<std::int64_t> hovers;
        auto a = grid->willHoverItemSignal().subscribe([&](std::int64_t i) { hovers.push_back(i); });
        c.layOut();
        a.dispose();
        EXPECT_EQ(hovers, c.heard);
        EXPECT_EQ(grid->hoveredIndex(), c.hovered);
        // Only the card under the pointer shows the hover.
        for (std::uint64_t i = 0; i < 6; ++i) {
            if (auto item = grid->itemAtIndex(i)) {
                EXPECT_EQ(item->isHovered(), std::int64_t(i) == c.hovered) << i;
            }
        }
        // Takes the pointer off card 1, so the next case hovers it afresh. After the 390 wide
        // cards x 10 is past the gap of 7.5 and on card 0, which serves as well.
        hoverAt({ 10, 100 });
    }
}

TEST_F(GridViewTest, NewItemsStartPreparedAndRetiredOnesArePrepared)
{
    CardItem fresh;
    EXPECT_FALSE(fresh.isHovered());
    EXPECT_TRUE(fresh.isInteractionEnabled());
    EXPECT_FALSE(QVGridViewItemBase().allowsCursorChangeOnHover());
    EXPECT_NE(fresh.reuseIdentifier(), QVGridViewItemBase().reuseIdentifier());

    load(30);
    hoverAt({ 100, 100 });
    auto hovered = std::static_pointer_cast<CardItem>(grid->itemAtIndex(0));
    ASSERT_TRUE(hovered->isHovered());
    EXPECT_EQ(hovered->prepared, 0);
    ui::testing::moveMouse(window, { 5, 5 }); // off the cards, so nothing is hovered after the scroll
    // Set by hand, as the pointer has left the cards, so that retiring the view has a hover to
    // clear.
    hovered->setIsHovered(true);
    scrollTo(5 * 299);
    EXPECT_EQ(grid->itemAtIndex(0), nullptr);
    // The view may by now serve a card of rows 5 to 7, but it is the same object, prepared once.
    EXPECT_EQ(hovered->prepared, 1);
    EXPECT_FALSE(hovered->isHovered());
}

TEST_F(GridViewTest, ReloadWithoutADataSourceIsAPreconditionFailure)
{
    grid->setDataSource(nullptr);
    try {
        grid->reloadData();
        FAIL() << "no failure";
    } catch (const platform::base::AssertionFailure& failure) {
        EXPECT_NE(failure.loggedMessage().find("self.dataSource"), std::string::npos);
    }
}

TEST_F(GridViewTest, ScrollToTopAnimatesTheClipViewHome)
{
    load(60);
    scrollTo(3000);
    grid->scrollToTop();
    advanceSeconds(1.0);
    EXPECT_EQ(clipView->bounds().origin, ui::Point(0, 0));
    // At 3000 item 0 was out of sight, so its view shows that the cards were laid out again on the
    // way.
    EXPECT_TRUE(grid->itemAtIndex(0));
}

} // namespace
