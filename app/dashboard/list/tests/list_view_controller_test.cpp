/*
 * Runs the list view controller inside a window, over view models whose services are mostly fakes,
 * and checks what the user would see. SetUp builds the view models, the controller and the window
 * in that order, and the grid the tests read is the one the controller made while loading its
 * view. Data goes in through the rig's fake managers or the search and edit models, passes through
 * the list view model, and comes out as grid items, labels and recorded events. Model changes
 * mostly arrive through the main queue, so a test drains it before reading. Animations and delays
 * run on virtual time and need advanceSeconds.
 */
#include "support/list_fakes.h"

#include <app/dashboard/list/ui/list_view_controller.h>

#include <app/controls/search_field.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/environment/host.h>
#include <app/shell/kind.h>
#include <app/sharing/participants_service.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/user_defaults.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <cmath>

namespace ui = platform::ui;

namespace {

// The least an edition controller supplies: plain cells and no open actions.
class TestListViewController final : public QVListViewController {
public:
    using QVListViewController::QVListViewController;
    // The base version is a precondition failure with the text "Implement me", as a test further
    // down shows by calling it directly. A concrete controller therefore has to override it even
    // when, as here, opening a kevra should do nothing.
    void bindOpenKevra() override {}
    std::shared_ptr<QVGridViewItemBase> gridViewItemAtIndex(QVGridView& grid, std::int64_t index) override
    {
        // A throwaway cell is built just to ask for its reuse identifier, so the string is not
        // repeated here. The cast gives null both when the grid has no cell to hand back and when
        // it hands back another type, and in both cases the next step makes a new cell.
        auto cell = std::dynamic_pointer_cast<QVListItemCell>(grid.dequeueReusableItemWithIdentifier(QVListItemCell().reuseIdentifier()));
        if (!cell)
            cell = std::make_shared<QVListItemCell>();
        // This runs for recycled cells as well as new ones, since a recycled cell would otherwise
        // go on showing the item it had before. Both value() and at() are checked, so an index
        // past the listed items throws instead of reading outside the vector.
        cell->setModel(listViewModel()->listItems().value().at(static_cast<std::size_t>(index)));
        return cell;
    }
};

// Writes what the controller reports as short words in one vector, so a test can compare both the
// kinds of event and their order at once. Confirmed and cancelled deletions also carry the local
// ID, as in "confirmed k1", which shows that the report is about the right kevra. A kevra without
// a local ID gives just "confirmed " rather than an exception.
class RecordingEvents final : public SilentListEvents {
public:
    std::vector<std::string> events;
    void listViewControllerDidInvokeContextMenuForKevra(const void*, const QVKevra&) override { events.push_back("menu"); }
    void listViewControllerDidSelectMakeACopyForKevra(const void*, const QVKevra&) override { events.push_back("copy"); }
    void listViewControllerDidOpenAddToFolderDialogForKevra(const void*, const QVKevra&) override { events.push_back("folder"); }
    void listViewControllerDidRenameKevra(const void*, const QVKevra&) override { events.push_back("rename"); }
    void deleteKevraUIFlowDidShowDialogForKevra(const void*, const QVKevra&) override { events.push_back("shown"); }
    void deleteKevraUIFlowDidConfirmDeletionForKevra(const void*, const QVKevra& k) override
    {
        events.push_back("confirmed " + k.descriptor()->localID().value_or(""));
    }
    void deleteKevraUIFlowDidCancelDeletionForKevra(const void*, const QVKevra& k) override
    {
        events.push_back("cancelled " + k.descriptor()->localID().value_or(""));
    }
};

// Shared set-up for the controller tests: one loaded controller in a 1000 by 700 window that is in
// front and key. Tests that need a controller whose view is not loaded yet, or a second one to
// compare with, call makeController for it.
class ListViewControllerTest : public ::testing::support::VirtualClockTest {
protected:
    void SetUp() override
    {
        VirtualClockTest::SetUp();
        ui::testing::resetUI();
        // The localizer and the time formatter are taken from the same parts as the list model, so
        // the controller and its model format text with the same objects instead of two separate
        // sets.
        auto parts = makeListViewModel(rig, dir.path(), onboarding, features, templateUpdates, urlOpener);
        localizer = parts.localizer;
        timeFormatter = parts.timeFormatter;
        model = parts.model;
        searchModel = QVSearchViewModel::create(rig.loginManager);
        editModel = QVEditKevraMetaViewModel::create(rig.kevraManager);
        controller = makeController();
        window = ui::Window::create({ 0, 0, 1000, 700 });
        // Asking the controller for its view is what loads it, and the grid exists from then on.
        // That is why collectionView() is read at the end of the set-up: read before this line, it
        // would come before the load that creates the grid.
        window->setContentView(controller->view());
        window->makeKeyAndOrderFront(nullptr);
        grid = controller->collectionView();
    }
    void TearDown() override
    {
        // The window goes first because the controller's view is its content view. The UI is reset
        // once both are released, and the base class, which was set up first, is torn down last.
        window.reset();
        controller.reset();
        ui::testing::resetUI();
        VirtualClockTest::TearDown();
    }
    std::shared_ptr<TestListViewController> makeController()
    {
        // Every controller made here shares the fixture's models, so two of them differ just in
        // their own identity, which the hook tests rely on. The terms notice is replaced with a
        // counter. The callback captures the fixture, so a controller must not outlive it, and a
        // second controller adds to the same count.
        auto made = std::make_shared<TestListViewController>(model, searchModel, editModel, localizer, timeFormatter, rig.documentController,
            exports, features, urlOpener);
        made->setTermsNotice([this](const std::shared_ptr<ui::Window>&) { ++termsShown; });
        return made;
    }
    void publish(int count) { publishTitledKevras(rig, count); }
    // The two answers of one reload decision, kept together with a defaulted comparison so that a
    // test states both in a single expectation, such as reload without scrolling.
    struct Flags {
        bool reload, scroll;
        bool operator==(const Flags&) const = default;
    };
    Flags decide(const QVListViewController::Items& items)
    {
        // This runs just the decision step. The model's own items are not replaced, so the grid
        // keeps showing the old list and each call compares its argument with that same list. The
        // flags are worked out afresh every time: the tests expect false and false right after a
        // call that gave true and true.
        controller->willUpdateWithNewListItems(items);
        return { controller->needsReload(), controller->shouldScrollToTopOnReload() };
    }
    QVListViewController::Items copies() const
    {
        // The items are copied one by one because the tests go on to change them. Handing out the
        // model's own items would change both sides of the comparison together, and no difference
        // would be left to find.
        QVListViewController::Items items;
        for (const auto& item : model->listItems().value())
            items.push_back(item->copy());
        return items;
    }

    // Members are destroyed in reverse order of declaration, so the temporary directory, declared
    // first, is still there while the rig and the models that were given its path go away.
    testing::support::TempDir dir;
    FactoryRig rig;
    std::shared_ptr<NoOnboarding> onboarding = std::make_shared<NoOnboarding>();
    std::shared_ptr<NoTemplateUpdates> templateUpdates = std::make_shared<NoTemplateUpdates>();
    std::shared_ptr<QVURLOpener> urlOpener = std::make_shared<QVURLOpener>("https://127.0.0.1");
    std::shared_ptr<FakeFeatures> features = std::make_shared<FakeFeatures>();
    std::shared_ptr<NoExports> exports = std::make_shared<NoExports>();
    std::shared_ptr<QVLocalizer> localizer;
    std::shared_ptr<QVRelativeTimeFormatter> timeFormatter;
    std::shared_ptr<QVListViewModel> model;
    std::shared_ptr<QVSearchViewModel> searchModel;
    std::shared_ptr<QVEditKevraMetaViewModel> editModel;
    std::shared_ptr<TestListViewController> controller;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<QVGridView> grid;
    int termsShown = 0;
};

TEST_F(ListViewControllerTest, LoadingTheViewConnectsTheGridAndItsScrollView)
{
    EXPECT_EQ(grid->dataSource(), controller);
    EXPECT_EQ(grid->delegate(), controller);
    EXPECT_TRUE(ui::testing::findByIdentifier(window, "kevraList"));
    EXPECT_TRUE(ui::testing::findByIdentifier(window, "refreshButton"));
    EXPECT_EQ(grid->itemSize(), QVListItemCellGetSize());
    EXPECT_TRUE(grid->isHoveringEnabled());
    // The alert controller is made while the view loads, which happens before the view is put into
    // the window. The expectation after this one therefore shows that it finds the right window
    // although there was none at the time it was made. The assert stops the test before a null
    // pointer is used.
    ASSERT_TRUE(controller->listAlertController());
    EXPECT_EQ(controller->listAlertController()->window(), window);
    publish(20);
    EXPECT_EQ(grid->numberOfItems(), 20u);
    EXPECT_FALSE(grid->indexesForVisibleItems().empty());
}

// The sync-status control counts what waits to be sent in the section shown: the kevras with
// changes the server lacks and the renames and deletes not accepted yet, never a kevra kept on this
// computer only; online and idle it says so rather than that everything is synced.
TEST_F(ListViewControllerTest, TheHeaderCountsWhatWaitsToBeSentInTheSectionShown)
{
    auto refresh = std::dynamic_pointer_cast<QVRefreshButton>(ui::testing::findByIdentifier(window, "refreshButton"));
    ASSERT_TRUE(refresh);
    // What the header shows once its animations are over, top line first.
    auto header = [&] {
        std::string text;
        // A label can be faded out without being hidden, so its opacity counts too, and 0.5
        // separates faded in from faded out. Visible labels are joined with " / ": an offline
        // label and an unsynced label give "You are offline / 2 kevras not synced", while a single
        // visible label gives its text alone.
        for (const auto& label : { refresh->offlineLabel(), refresh->statusLabel(), refresh->unsyncedLabel() })
            if (!label->isHidden() && label->layer()->opacity() > 0.5)
                text += (text.empty() ? "" : " / ") + label->stringValue();
        return text;
    };
    // The sidebar's sections: privacy 4 is kept on this computer only.
    auto synced = QVKevraFilter::filterWithKindBlock(2, [](const QVKevra& k) { return k.descriptor()->privacy() != QVKevraPrivacyLocal; });
    auto local = QVKevraFilter::filterWithKindBlock(0, [](const QVKevra& k) { return k.descriptor()->privacy() == QVKevraPrivacyLocal; });
    // The second ID belongs to a kevra that appears just as a waiting delete and not in the
    // library. The section's filter must therefore be applied to the descriptors of deleted kevras
    // as well, or the folder case would count 0 instead of 1.
    auto folder = QVKevraFilter::filterWithKindBlock(1, [](const QVKevra& k) {
        auto oid = k.descriptor()->oid().value_or("");
        return oid == "in-folder" || oid == "gone-from-folder";
    });
    // The online states follow the case names below: 0 with no oid for a kevra not uploaded yet, 1
    // for local changes, 2 for one in step with the server, 3 for a newer server copy and 4 for a
    // conflict. Of these, 0, 1 and 4 count as unsynced in the synced section.
    auto kevra = [](const std::string& localID, std::optional<std::string> oid, unsigned privacy, unsigned onlineState) {
        return makeKevra({ .localID = localID, .oid = std::move(oid), .title = localID, .privacy = privacy, .onlineState = onlineState });
    };
    auto descriptorOf = [&](const std::string& localID, const std::string& oid) { return *kevra(localID, oid, 0, 2)->descriptor(); };
    // Its online state is the one of a kevra in step with the server, so it counts as unsynced
    // just because of the rename waiting for it. In the first case that is one rename plus one
    // delete, hence 2, and the kevra named "same" adds nothing.
    const auto renamed = kevra("renamed", "renamed-oid", 0, 2);
    struct Case {
        const char* name;
        bool online;
        std::shared_ptr<QVKevraFilter> section;
        QVKevraSet kevras;
        QVPendingRemoteOperations pending;
        std::string header;
    };
    // The count is of distinct kevras and not of waiting operations. In the second case two
    // deletes of one kevra and two renames of another make four entries but still give 2. In the
    // third, the waiting delete belongs to a synced kevra, so the local section leaves it out and
    // shows 0. The singular form is covered by the cases that count 1.
    const Case cases[] = {
        { "offline, a rename and a delete wait", false, synced, { renamed, kevra("same", "same-oid", 0, 2) },
            { .deletes = { descriptorOf("deleted", "deleted-oid") }, .renames = { *renamed->descriptor() } },
            "You are offline / 2 kevras not synced" },
        { "offline, each sent again after a refusal counts once", false, synced, { renamed },
            { .deletes = { descriptorOf("deleted", "deleted-oid"), descriptorOf("deleted", "deleted-oid") },
                .renames = { *renamed->descriptor(), *renamed->descriptor() } },
            "You are offline / 2 kevras not synced" },
        { "offline, kevras kept on this computer never sync", false, local,
            { kevra("mine", std::nullopt, QVKevraPrivacyLocal, 0), kevra("also mine", std::nullopt, QVKevraPrivacyLocal, 0) },
            { .deletes = { descriptorOf("deleted", "deleted-oid") } }, "You are offline / 0 kevras not synced" },
        { "offline, local changes and a conflict wait, a newer server copy does not", false, synced,
            { kevra("edited", "edited-oid", 0, 1), kevra("conflict", "conflict-oid", 0, 4), kevra("outdated", "outdated-oid", 0, 3) }, {},
            "You are offline / 2 kevras not synced" },
        { "offline, a folder counts its own deletes", false, folder, { kevra("in folder", "in-folder", 0, 2) },
            { .deletes = { descriptorOf("gone", "gone-from-folder"), descriptorOf("elsewhere", "elsewhere-oid") } },
            "You are offline / 1 kevra not synced" },
        { "online and idle, a kevra moved to the synced ones still has changes", true, synced,
            { kevra("moved", "moved-oid", 0, 1), kevra("same", "same-oid", 0, 2) }, {}, "1 kevra not synced" },
        { "online and idle, a kevra not uploaded yet", true, synced, { kevra("new", std::nullopt, 0, 0) }, {}, "1 kevra not synced" },
        { "online and idle, everything sent", true, synced, { kevra("same", "same-oid", 0, 2) }, {}, "Synced just now" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one model, so each round sets the connection, the section, the waiting
        // operations, the total and the set, and leaves nothing over from the round before. The
        // set goes in last, when the values it is to be counted with are already in place.
        rig.connection->reachable->sendNext(c.online);
        model->setFilter(c.section);
        rig.kevraManager->pending.setValue(c.pending);
        rig.kevraManager->total.setValue(static_cast<std::int64_t>(c.kevras.size()));
        rig.kevraManager->kevraSet.setValue(c.kevras);
        // A sync ends: its transfers are over.
        rig.syncManager->pending.setValue(1);
        // The queue is drained between 1 and 0 so that the model gets to see a sync that is
        // running. Without this drain both changes would be waiting together, and the end of a
        // sync might never show as a change.
        testing::support::drainMain();
        rig.syncManager->pending.setValue(0);
        testing::support::drainMain();
        // Five virtual seconds let the header's fades finish. Its text is read through label
        // opacities, so reading earlier could catch a label halfway.
        advanceSeconds(5);
        EXPECT_EQ(header(), c.header);
    }
}

TEST_F(ListViewControllerTest, ReloadDecisionComparesOnlyTheVisibleCards)
{
    publish(20);
    auto range = grid->visibleItemRange();
    // These asserts guard the indexes used below: 0 and 1 must be visible for the sync-state and
    // swap steps, and range.end() must be a listed but invisible item for the off-screen step. A
    // change of window or card size that broke this stops the test here.
    ASSERT_EQ(range.location, 0u);
    ASSERT_GE(range.length, 2u);
    ASSERT_LT(range.end(), 20u);

    auto differentCount = copies();
    differentCount.pop_back();
    EXPECT_EQ(decide(differentCount), (Flags { true, true })) << "count differs";

    EXPECT_EQ(decide(copies()), (Flags { false, false })) << "unchanged";

    auto invisible = copies();
    // range.end() is the first index after the visible ones, so this is the nearest change that
    // must not cause a reload. The replacement differs in local ID, title and sync state, and the
    // answer is still no reload.
    invisible[range.end()]->setKevra(makeKevra({ .localID = "other", .title = "Elsewhere", .syncState = 2 }));
    EXPECT_EQ(decide(invisible), (Flags { false, false })) << "a change off screen";

    auto syncing = copies();
    // The kevra is copied before its state is set, so the one the item held is left as it was and
    // the comparison still has the old state to differ from. The card keeps its title and place,
    // which is why a reload is wanted but no scroll to the top.
    auto kevra = syncing[0]->kevra().value()->copy();
    kevra->setSyncState(2);
    syncing[0]->setKevra(kevra);
    EXPECT_EQ(decide(syncing), (Flags { true, false })) << "a visible sync state changed";

    // The same kevras in another order count as a different list, so the grid reloads and also
    // scrolls to the top. It matches the rule that kevrasDifferFromOtherKevras shows further down
    // for two titles exchanged.
    auto swapped = copies();
    std::swap(swapped[0], swapped[1]);
    EXPECT_EQ(decide(swapped), (Flags { true, true })) << "two visible cards swapped";

    // With a card height of 0 no card is visible, so there is nothing to compare. The decision
    // then falls to reloading and scrolling even though the items are unchanged.
    grid->setItemSize({ 378, 0 }); // nothing visible
    EXPECT_EQ(decide(copies()), (Flags { true, true })) << "no visible card";
}

TEST_F(ListViewControllerTest, AFilterThatKeepsNoKevraTakesThePreviousCardsAway)
{
    publish(4);
    ASSERT_FALSE(grid->indexesForVisibleItems().empty());
    auto noItems = ui::testing::findByIdentifier(window, "noItemsLabel");
    ASSERT_TRUE(noItems);
    EXPECT_TRUE(noItems->isHidden());

    // A sidebar entry whose kevras are none of these, as local kevras are for a synced list.
    model->setFilter(QVKevraFilter::filterWithKindBlock(1, [](const QVKevra&) { return false; }));
    testing::support::drainMain();
    ASSERT_TRUE(model->listItems().value().empty());
    EXPECT_FALSE(noItems->isHidden());
    // The item count alone would not prove that the cards are gone, since it comes from the data
    // source. The visible indexes and the grid's subviews are checked too, because a cell left in
    // the view would still be drawn under the label.
    EXPECT_EQ(grid->numberOfItems(), 0u);
    EXPECT_TRUE(grid->indexesForVisibleItems().empty()) << "no card is left under the no-items label";
    EXPECT_TRUE(grid->subviews().empty());

    model->setFilter(nullptr);
    testing::support::drainMain();
    EXPECT_EQ(grid->numberOfItems(), 4u);
    EXPECT_FALSE(grid->indexesForVisibleItems().empty());
}

TEST_F(ListViewControllerTest, TitlesDecideWhetherTheGridScrollsToTheTop)
{
    // The first and the last kevra are built with the same default local ID, so the expectation
    // that they differ rests on the title: "A" against none. The other cases cover order, length
    // and two empty lists, which count as equal.
    auto a = makeKevra({ .title = "A" }), b = makeKevra({ .localID = "k2", .title = "B" }), untitled = makeKevra({ .title = std::nullopt });
    EXPECT_FALSE(QVListViewController::kevrasDifferFromOtherKevras({ a, b }, { a, b }));
    EXPECT_TRUE(QVListViewController::kevrasDifferFromOtherKevras({ a, b }, { b, a }));
    EXPECT_TRUE(QVListViewController::kevrasDifferFromOtherKevras({ a }, { a, b }));
    EXPECT_TRUE(QVListViewController::kevrasDifferFromOtherKevras({ a }, { untitled }));
    EXPECT_FALSE(QVListViewController::kevrasDifferFromOtherKevras({}, {}));
}

TEST_F(ListViewControllerTest, AHoverPastTheItemsIsLoggedAndClearsTheHoveredItem)
{
    publish(5);
    // The capture is shared by the whole test program, so old messages are cleared first and it
    // listens just around the two hovers. Switching it off before the expectations keeps later
    // warnings out of the exact comparison.
    auto capture = WarningCapture::shared();
    capture->messages.clear();
    capture->listening = true;
    // A valid hover comes first so that there is a hovered item to clear. Index 7 with 5 items
    // then gives the message "7 > 5" and leaves no hovered item.
    grid->willHoverItemWithIndex(1);
    EXPECT_EQ(model->hoveredItem(), model->listItems().value()[1]);
    grid->willHoverItemWithIndex(7);
    capture->listening = false;
    EXPECT_EQ(model->hoveredItem(), nullptr);
    EXPECT_EQ(capture->messages, std::vector<std::string> { "items array index out of bounds: 7 > 5" });
    grid->willHoverItemWithIndex(2);
    // QVNotFound is how the grid says that the pointer is over no item. It must clear the hovered
    // item as well, so item 2 is hovered just before to make the clearing visible.
    grid->willHoverItemWithIndex(QVNotFound);
    EXPECT_EQ(model->hoveredItem(), nullptr);
}

TEST_F(ListViewControllerTest, ASearchWithoutMatchesShowsItsViewAndHidesTheGridLater)
{
    publish(4);
    auto empty = ui::testing::findByIdentifier(window, "emptySearchResultsView");
    auto noItems = ui::testing::findByIdentifier(window, "noItemsLabel");
    auto scrollView = grid->enclosingScrollView();
    ASSERT_TRUE(empty && noItems);
    EXPECT_TRUE(empty->isHidden());
    // Lets whatever loading and publishing started run out, so that the times measured below begin
    // with the search itself.
    advanceSeconds(1);

    // The count is set before the term, so the term arrives when there are already no matches. The
    // mode is 1 at once, without a turn of the main queue, but the views follow after the drain.
    searchModel->setFilteredKevrasCount(0);
    searchModel->setSearchTerm(std::string("zebra"));
    ASSERT_EQ(searchModel->listInfoMode().value(), 1u);
    testing::support::drainMain();
    EXPECT_FALSE(empty->isHidden());
    EXPECT_TRUE(noItems->isHidden());
    EXPECT_FALSE(model->hasSearchHits().value());
    // The message shows at once while the grid leaves later. It is still there 0.5 s after the
    // search and hidden at 0.7 s, so the delay lies between the two, and the test does not fix its
    // exact length.
    advanceSeconds(0.5);
    EXPECT_FALSE(scrollView->isHidden());
    advanceSeconds(0.2);
    EXPECT_TRUE(scrollView->isHidden());

    // The grid fades back in once the mode has stood still for 0.4 s.
    controller->listAnimator()->animateCollectionViewToVisible(false);
    // An empty term ends the search and starts the 0.4 s wait. At 0.3 s the grid is still fully
    // transparent, and at 0.3 + 0.2 = 0.5 s it is fully opaque. The scroll view is checked 0.6 s
    // after that, once the rest of the animation has had time to finish.
    searchModel->setSearchTerm(std::string());
    advanceSeconds(0.3);
    EXPECT_EQ(grid->layer()->opacity(), 0.0);
    advanceSeconds(0.2);
    EXPECT_EQ(grid->layer()->opacity(), 1.0);
    EXPECT_TRUE(empty->isHidden());
    advanceSeconds(0.6);
    EXPECT_FALSE(scrollView->isHidden());
}

TEST_F(ListViewControllerTest, TheSearchFollowsAHandedOverFieldAndKeepsItsClearButtonsOwnAnswer)
{
    publish(4);
    // A field outside the list's own view, as the toolbar's is, with its own clear handling.
    auto field = QVSearchField::create({ 600, 670, 220, 22 });
    window->contentView()->addSubview(field);
    int ownClears = 0;
    field->setOnCancel([&](const std::shared_ptr<ui::Object>&) { ++ownClears; });
    // Held weakly so that the test does not keep the list's own field alive. After the hand-over
    // the field may be destroyed or merely taken out of the view, and the check below accepts
    // both.
    std::weak_ptr<QVSearchField> listsOwn = controller->outlets().searchField;
    ASSERT_FALSE(listsOwn.expired());
    controller->setSearchField(field);
    // Only the field the search follows shows: the list's own leaves its view.
    auto own = listsOwn.lock();
    EXPECT_TRUE(!own || !own->isDescendantOf(*controller->view()));
    own.reset();
    EXPECT_TRUE(field->isDescendantOf(*window->contentView()));

    window->makeFirstResponder(field);
    ui::testing::typeText("zeb");
    // Typing reaches the search model with a delay, and half a virtual second is enough to cover
    // it. Reading the term straight after typeText could find the old value.
    advanceSeconds(0.5);
    EXPECT_EQ(searchModel->searchTerm().value(), std::optional<std::string>("zeb"));

    // The view model's term is written back into the field being followed, not the old one.
    searchModel->setSearchTerm(std::string("zebra"));
    testing::support::drainMain();
    EXPECT_EQ(field->stringValue(), "zebra");
    // A search ended from outside the field (a location chosen) takes its text away.
    searchModel->setSearchTerm(std::string());
    testing::support::drainMain();
    EXPECT_EQ(field->stringValue(), "");

    // Following a field must not replace the handler its owner gave it, so cancelling still runs
    // that handler. The count of exactly 1 also shows that ending the search through the model, a
    // few lines up, emptied the field without running it.
    field->cancelSearch();
    EXPECT_EQ(ownClears, 1);
}

TEST_F(ListViewControllerTest, TheClearButtonTakesTheSearchAwayAsEscapeDoes)
{
    publish(4);
    auto empty = ui::testing::findByIdentifier(window, "emptySearchResultsView");
    ASSERT_TRUE(empty);
    // The list's own field, then one handed over whose clear button is intercepted on its way,
    // as the toolbar's is.
    for (bool handedOver : { false, true }) {
        SCOPED_TRACE(handedOver ? "handed-over field" : "the list's own field");
        // On the first pass the outlet still holds the list's own field. The handed-over field has
        // to come second, because after setSearchField the controller follows that field for the
        // rest of the test.
        auto field = controller->outlets().searchField.lock();
        int intercepted = 0;
        if (handedOver) {
            field = QVSearchField::create({ 600, 670, 220, 22 });
            window->contentView()->addSubview(field);
            field->interceptAction([&] { ++intercepted; });
            controller->setSearchField(field);
        }
        ASSERT_TRUE(field);
        ASSERT_TRUE(window->makeFirstResponder(field));
        ui::testing::typeText("zebra");
        advanceSeconds(0.5);
        ASSERT_EQ(searchModel->searchTerm().value(), std::optional<std::string>("zebra"));
        ASSERT_EQ(searchModel->listInfoMode().value(), 1u) << "nothing matches";
        ASSERT_FALSE(empty->isHidden());

        // The rectangle comes from the field's own cell and the click goes to its middle, so the
        // real path of a mouse click is tested, including the interception, rather than a direct
        // call that cancels the search.
        auto cancel = field->searchFieldCell()->cancelButtonRectForBounds(field->bounds());
        ui::testing::click(*field, ui::Point { cancel.midX(), cancel.midY() });
        advanceSeconds(0.5);
        EXPECT_EQ(field->stringValue(), "");
        // The fallback "-" separates no term from an empty one. After clearing, the term must be
        // present and empty; a missing term would read "-" and fail.
        EXPECT_EQ(searchModel->searchTerm().value().value_or("-"), "");
        EXPECT_EQ(searchModel->listInfoMode().value(), 0u) << "no search any more";
        EXPECT_TRUE(empty->isHidden());
        EXPECT_EQ(model->listItems().value().size(), 4u) << "the list is whole again";
        EXPECT_EQ(grid->numberOfItems(), 4u);
        EXPECT_EQ(intercepted, handedOver ? 1 : 0);
    }
}

TEST_F(ListViewControllerTest, TheEmptySearchMessageSplitsAroundTheCompanionName)
{
    using Split = QVListViewController::SplitMessage;
    struct Case {
        const char* message;
        const char* name;
        Split split;
    };
    // The text is split at the companion's name and the white space around the cut is dropped,
    // including the line break in the third case. When the name is not found the whole message is
    // the prefix, the link is absent and the suffix empty. An empty name counts as not found,
    // although an empty string could be found at position 0.
    const Case cases[] = {
        { "Look in Other App instead.", "Other App", { "Look in", "Other App", "instead." } },
        { "Nothing here.", "Other App", { "Nothing here.", std::nullopt, "" } },
        { "Other App\n first", "Other App", { "", "Other App", "first" } },
        { "Anything", "", { "Anything", std::nullopt, "" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVListViewController::splitEmptySearchMessage(c.message, c.name), c.split) << c.message;

    // The shipped message names the companion: the link and the suffix take their room.
    auto& outlets = controller->outlets();
    // 1000 is an upper bound that lets both parts be as wide as their text needs. The layout test
    // that follows checks that the real width is the text's own and not this number.
    EXPECT_EQ(outlets.emptySearchResultsMessageLinkButtonMaxWidth.lock()->constant(), 1000);
    EXPECT_EQ(outlets.emptySearchResultsMessageSuffixMaxWidth.lock()->constant(), 1000);
    EXPECT_EQ(outlets.emptySearchResultsMessageLinkButton.lock()->attributedTitle().string(), qv_otherApplicationName());
}

// The row under the empty-search title: each part as wide as its text, side by side inside the
// message view, and the link's title drawn where the link is.
TEST_F(ListViewControllerTest, TheEmptySearchMessageLaysItsPartsOutSideBySideWithinItsView)
{
    auto& outlets = controller->outlets();
    auto message = outlets.emptySearchResultsMessageView.lock();
    auto prefix = outlets.emptySearchResultsMessagePrefix.lock();
    auto link = outlets.emptySearchResultsMessageLinkButton.lock();
    auto suffix = outlets.emptySearchResultsMessageSuffix.lock();
    ASSERT_TRUE(message && prefix && link && suffix);
    const ui::Rect inside = message->bounds();
    // Text widths can be fractional while the frames are expected in whole points, so the width is
    // rounded up: a text of 41.2 needs a frame of 42. Rounding down would cut off the end of the
    // text.
    auto textWidth = [](const ui::View& view) { return std::ceil(view.intrinsicContentSize().width); };
    const std::string name = qv_otherApplicationName();
    using Split = QVListViewController::SplitMessage;
    const Split withLink { "Nothing here matches your search. Look in", name, "instead." };
    const Split withoutLink { "Nothing here matches your search. Try another word, or look in another folder.",
        std::nullopt, "" };

    auto expectLinkedRow = [&](const char* when) {
        SCOPED_TRACE(when);
        // Showing a message changes constraints, and frames follow at the next layout. Forcing it
        // here makes the frames read below belong to the message just shown.
        window->layoutIfNeeded();
        EXPECT_EQ(link->frame().width(), textWidth(*link)) << "the title's own width, not the bound";
        EXPECT_GT(link->frame().width(), 0);
        EXPECT_EQ(suffix->frame().width(), textWidth(*suffix));
        EXPECT_EQ(prefix->frame().width(), textWidth(*prefix));
        // The texts stand one space apart, as in the sentence: the controls' own margins around
        // their texts add no gap.
        auto textIn = [&](const ui::Control& control) {
            return control.convertRectToView(control.cell()->titleRectForBounds(control.bounds()), message.get());
        };
        auto textWidthOf = [](const ui::Control& control) { return control.attributedStringValue().size().width; };
        ui::TextAttributes attributes;
        attributes.font = prefix->font();
        // The width of a space is measured as the difference between "x x" and "xx" in the
        // prefix's font. If these were 18 and 14 points wide, the space would be 4. This leaves
        // out whatever else goes into the width of a measured string.
        const double space = ui::AttributedString("x x", attributes).size().width - ui::AttributedString("xx", attributes).size().width;
        ASSERT_GT(space, 0);
        const double prefixTextEnd = textIn(*prefix).maxX();
        const ui::Rect linkText = textIn(*link);
        // The title is taken to be centred in its rectangle, so its real start and end are half
        // its text width either side of the middle. The rectangle's own edges may be wider than
        // the text and would make the gap look too small.
        const double linkTextStart = linkText.midX() - link->attributedTitle().size().width / 2;
        const double linkTextEnd = linkText.midX() + link->attributedTitle().size().width / 2;
        const double suffixTextStart = textIn(*suffix).minX();
        EXPECT_NEAR(linkTextStart - prefixTextEnd, space, 1.0) << "one space before the link";
        EXPECT_NEAR(suffixTextStart - linkTextEnd, space, 1.5) << "one space after it";
        EXPECT_LE(textIn(*prefix).minX() + textWidthOf(*prefix), prefixTextEnd + 0.5);
        EXPECT_LT(prefix->frame().minX(), link->frame().minX());
        EXPECT_LT(link->frame().minX(), suffix->frame().minX()) << "the suffix follows the link";
        for (const auto& part : { prefix->frame(), link->frame(), suffix->frame() })
            EXPECT_TRUE(inside.contains(part)) << ui::stringFromRect(part);
        // The title lies whole within the link, and the link's drawing shows in the drawn
        // message: what changes when the link is left out, all of it where the link is.
        auto title = link->convertRectToView(link->buttonCell()->titleRectForBounds(link->bounds()), message.get());
        EXPECT_TRUE(inside.contains(title)) << ui::stringFromRect(title);
        EXPECT_GE(title.width(), link->attributedTitle().size().width);
        // The message is drawn with and without the link, and the pixels that differ are those the
        // link paints. There is no layout between the two drawings, so the other parts stay where
        // they are. Drawing at scale 1 lets a pixel column be compared directly with the link's
        // frame.
        auto drawn = message->renderToImage(1);
        link->setHidden(true);
        auto withoutLink = message->renderToImage(1);
        link->setHidden(false);
        ASSERT_TRUE(drawn && withoutLink);
        int changed = 0, outsideLink = 0;
        for (int y = 0; y < drawn->pixelHeight(); ++y)
            for (int x = 0; x < drawn->pixelWidth(); ++x)
                if (!(drawn->pixelAt(x, y) == withoutLink->pixelAt(x, y))) {
                    ++changed;
                    outsideLink += x < link->frame().minX() || x >= link->frame().maxX();
                }
        EXPECT_GT(changed, 0) << "the link's title is drawn inside the view";
        EXPECT_EQ(outsideLink, 0);
    };
    expectLinkedRow("as loaded");
    controller->showEmptySearchMessage(withLink);
    EXPECT_EQ(suffix->stringValue(), "instead.");
    expectLinkedRow("with a link");

    // Without a link the whole message is the prefix, as wide as its text; link and suffix
    // take no room.
    controller->showEmptySearchMessage(withoutLink);
    window->layoutIfNeeded();
    EXPECT_EQ(prefix->stringValue(), withoutLink.prefix);
    EXPECT_EQ(prefix->frame().width(), textWidth(*prefix)) << "not the cramped frame it had beside the link";
    EXPECT_TRUE(inside.contains(prefix->frame())) << ui::stringFromRect(prefix->frame());
    EXPECT_EQ(link->frame().width(), 0);
    EXPECT_EQ(suffix->frame().width(), 0);

    // Goes back from no link to a link, because the step before shrank link and suffix to width 0.
    // They have to get their full width again, which a test of the first showing alone would not
    // prove.
    controller->showEmptySearchMessage(withLink);
    expectLinkedRow("with a link again");
}

TEST_F(ListViewControllerTest, TheFirstGridMouseEventAfterAnUnchosenMenuIsIgnored)
{
    EXPECT_TRUE(controller->gridViewShouldHandleMouseEvent(*grid));
    // Asking is what uses the mark up: the first question after the menu answers false and clears
    // it, and the second answers true. Code that asks once more than needed would therefore
    // swallow the answer meant for the real event.
    controller->setIsKevraMenuVisible(true);
    EXPECT_FALSE(controller->gridViewShouldHandleMouseEvent(*grid));
    EXPECT_TRUE(controller->gridViewShouldHandleMouseEvent(*grid));
}

TEST_F(ListViewControllerTest, EditingATitleSwitchesHoveringOff)
{
    publish(3);
    auto item = model->listItems().value()[0];
    editModel->setEditedItem(item);
    testing::support::drainMain();
    EXPECT_FALSE(grid->isHoveringEnabled());
    editModel->setEditedItem(nullptr);
    testing::support::drainMain();
    EXPECT_TRUE(grid->isHoveringEnabled());
}

TEST_F(ListViewControllerTest, HookPointsFireOnTheirOwnControllerWithTheirArguments)
{
    // The second controller has the same class and the same models, so just the object itself
    // tells the two apart. Hooks must be kept per object, or the call on this one would be heard
    // by the listener on the first.
    auto other = makeController();
    auto kevra = makeKevra({});
    struct Case {
        const char* selector;
        std::function<void(QVListViewController&)> call;
        std::size_t arguments;
    };
    const Case cases[] = {
        { "didSelectDeleteForKevra:", [&](QVListViewController& c) { c.didSelectDeleteForKevra(kevra); }, 1 },
        { "didConfirmRenameForKevra:withReason:", [&](QVListViewController& c) { c.didConfirmRenameForKevraWithReason(kevra, 1); }, 2 },
        { "didClearSearchFieldWithReason:", [&](QVListViewController& c) { c.didClearSearchFieldWithReason(0); }, 1 },
        { "didFocusSearchField", [&](QVListViewController& c) { c.didFocusSearchField(); }, 0 },
        { "didSelectMoveToLocalForKevra:", [&](QVListViewController& c) { c.didSelectMoveToLocalForKevra(kevra); }, 1 },
    };
    for (const auto& c : cases) {
        std::vector<platform::base::HookArguments> heard;
        // The listener writes into a vector that lives for one round, so a selector hooked here
        // must not fire again in a later round. The five cases use five different selectors.
        controller->qv_hookAfterSelector(c.selector, [&](const platform::base::HookArguments& arguments) { heard.push_back(arguments); });
        c.call(*other);
        EXPECT_TRUE(heard.empty()) << c.selector << " reached another controller's listener";
        c.call(*controller);
        ASSERT_EQ(heard.size(), 1u) << c.selector;
        EXPECT_EQ(heard[0].size(), c.arguments) << c.selector;
    }
    // The number ties this test to the list of hook points: adding or removing one has to be done
    // here as well.
    EXPECT_EQ(QVListViewController::hookNames().size(), 19u);
}

TEST_F(ListViewControllerTest, LoadingTheViewReportsTheAlertControllerItMade)
{
    // The fixture's controller loaded its view in SetUp, before a listener could be added. A fresh
    // controller gives the test time to hook the selector before loadViewIfNeeded fires it.
    auto other = makeController();
    std::vector<std::shared_ptr<QVHookable>> made;
    other->qv_hookAfterSelector("didMakeListAlertController:", [&](const platform::base::HookArguments& arguments) {
        // any_cast needs the exact type that was stored, so the hook has to pass a shared pointer
        // to QVHookable. A pointer to the concrete alert controller type would throw here, and
        // that is also why the comparison below casts upwards.
        made.push_back(std::any_cast<std::shared_ptr<QVHookable>>(arguments.at(0)));
    });
    other->loadViewIfNeeded();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], std::static_pointer_cast<QVHookable>(other->listAlertController()));
}

TEST_F(ListViewControllerTest, MissingCollaboratorsAndAbstractOperationsArePreconditionFailures)
{
    // Gives back the logged text of the failure, or an empty string when the body did not fail.
    // Searching the empty string for a name finds nothing, so a missing precondition fails the
    // test without a check of its own.
    auto failure = [](const std::function<void()>& body) -> std::string {
        try {
            body();
        } catch (const platform::base::AssertionFailure& failure) {
            return failure.loggedMessage();
        }
        return {};
    };
    auto make = [&](int missing) {
        return std::make_shared<TestListViewController>(missing == 0 ? nullptr : model, missing == 1 ? nullptr : searchModel,
            missing == 2 ? nullptr : editModel, missing == 3 ? nullptr : localizer, missing == 4 ? nullptr : timeFormatter,
            missing == 5 ? nullptr : rig.documentController, missing == 6 ? nullptr : exports, missing == 7 ? nullptr : features,
            missing == 8 ? nullptr : urlOpener);
    };
    // The names stand in the order of the constructor's arguments, so index i both picks the
    // argument passed as null and the name its message must contain. A new argument has to be
    // added at the same place in both lists.
    const char* names[] = { "aListVM", "aSearchVM", "aEditVM", "aLocalizer", "aTimeFormatter", "aDocumentController",
        "aPortableExportController", "aFeatures", "urlOpener" };
    for (int i = 0; i < 9; ++i)
        EXPECT_NE(failure([&] { make(i); }).find(names[i]), std::string::npos) << names[i];
    // The class name in the call turns off virtual dispatch. Without it the test class's own
    // overrides would run and nothing would fail.
    EXPECT_NE(failure([&] { controller->QVListViewController::bindOpenKevra(); }).find("Implement me"), std::string::npos);
    EXPECT_NE(failure([&] { controller->QVListViewController::gridViewItemAtIndex(*grid, 0); }).find("'gridView:itemAtIndex:' must be implemented."),
        std::string::npos);
}

TEST_F(ListViewControllerTest, AConfirmedDeleteRemovesTheKevraAndACancelledOneOnlyReports)
{
    auto events = std::make_shared<RecordingEvents>();
    controller->setEventDelegate(events);
    auto flow = controller->deleteKevraUIFlow();
    ASSERT_TRUE(flow);
    flow->startForWindow(window, makeKevra({ .localID = "gone" }), nullptr);
    // The sheet's answer decides the path: 1001 cancels and 1000, used below, confirms. After the
    // cancel the log must still be empty, which is checked before the second flow starts, as
    // otherwise its calls would mix in.
    window->endSheet(window->attachedSheet(), 1001);
    EXPECT_TRUE(rig.log->calls.empty());
    flow->startForWindow(window, makeKevra({ .localID = "k1" }), nullptr);
    window->endSheet(window->attachedSheet(), 1000);
    testing::support::drainMain();
    EXPECT_EQ(events->events, (std::vector<std::string> { "cancelled gone", "confirmed k1" }));
    // The first visible effect of a removal is that both transfers of the kevra are stopped, the
    // upload before the download. The test needs no more than this start to know that the
    // confirmed kevra, and not the cancelled one, is being removed.
    EXPECT_EQ(rig.log->calls, (std::vector<std::string> { "cancelUpload k1", "cancelDownload k1" })) << "the removal did not start";
}

TEST_F(ListViewControllerTest, AppearingTakesTheWindowOutOfFullScreen)
{
    window->toggleFullScreen();
    advanceSeconds(1);
    ASSERT_TRUE(window->isFullScreen());
    // The count is compared with its value just before the call, because showing the window in
    // SetUp may already have raised it. The second of virtual time on either side gives the
    // full-screen change time to finish.
    int shown = termsShown;
    controller->viewDidAppear();
    advanceSeconds(1);
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(termsShown, shown + 1);
}

} // namespace
