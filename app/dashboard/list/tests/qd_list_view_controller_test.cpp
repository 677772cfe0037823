#include "support/list_fakes.h"

#include <app/dashboard/list/ui/qd_list_view_controller.h>
#include <app/dashboard/list/ui/kevra_card_cell.h>
#include <app/dashboard/list/ui/search_placeholder_cell.h>

#include <app/foundation/environment/host.h>
#include <app/foundation/ui/sheets.h>
#include <app/sharing/participants_service.h>

#include <platform/foundation/bundle.h>
#include <platform/foundation/user_defaults.h>
#include <platform/ui/button.h>
#include <platform/ui/testing.h>
#include <platform/ui/text_view.h>
#include <platform/ui/window.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

namespace ui = platform::ui;

namespace {

class RecordingKvbExports final : public QVKvbExportStarting {
public:
    void startForWindow(const std::shared_ptr<ui::Window>&, const std::shared_ptr<const QVKevra>& kevra) override
    {
        started.push_back(*kevra->descriptor()->localID());
    }
    std::vector<std::string> started;
};

// The dashboard router and the analytics logger, as one recorder of "open k1 1", "rename k1" …
class Recorder final : public QVListViewControllerEventHandler, public SilentListEvents {
public:
    using KevraPtr = std::shared_ptr<const QVKevra>;
    void didSelectOpenForKevraInMode(const KevraPtr& kevra, unsigned mode) override { add("open", kevra, std::to_string(mode)); }
    void didSelectViewAnalyticsForKevra(const KevraPtr&) override {}
    void listViewControllerDidInvokeContextMenuForKevra(const void*, const QVKevra& k) override { add("invoke", k); }
    void listViewControllerDidSelectMakeACopyForKevra(const void*, const QVKevra& k) override { add("copy", k); }
    void listViewControllerDidOpenAddToFolderDialogForKevra(const void*, const QVKevra& k) override { add("folder", k); }
    void listViewControllerDidRenameKevra(const void*, const QVKevra& k) override { add("renamed", k); }
    void add(const std::string& what, const QVKevra& kevra, const std::string& extra = {})
    {
        events.push_back(what + " " + kevra.descriptor()->localID().value_or("?") + (extra.empty() ? "" : " " + extra));
    }
    void add(const std::string& what, const KevraPtr& kevra, const std::string& extra = {}) { add(what, *kevra, extra); }
    std::vector<std::string> events;
};

class QDListViewControllerTest : public ::testing::support::VirtualClockTest {
protected:
    void SetUp() override
    {
        VirtualClockTest::SetUp();
        ui::testing::resetUI();
        auto parts = makeListViewModel(rig, dir.path(), onboarding, features, templateUpdates, urlOpener, [this] { return kind; });
        localizer = parts.localizer;
        timeFormatter = parts.timeFormatter;
        configurator = parts.configurator;
        model = parts.model;
        editModel = QVEditKevraMetaViewModel::create(rig.kevraManager);
        controller = std::make_shared<QVQDListViewController>(model, QVSearchViewModel::create(rig.loginManager), editModel, localizer,
            timeFormatter, rig.documentController, std::make_shared<NoExports>(), kvbExports, features, urlOpener);
        controller->setTermsNotice([](const std::shared_ptr<ui::Window>&) {});
        controller->setEventHandler(recorder);
        controller->setEventDelegate(recorder);
        window = ui::Window::create({ 0, 0, 1000, 700 });
        window->setContentView(controller->view());
        window->makeKeyAndOrderFront(nullptr);
        grid = controller->collectionView();
        for (const auto& name : QVListViewController::hookNames())
            controller->qv_hookAfterSelector(name, [this, name](const platform::base::HookArguments& arguments) {
                auto kevra = arguments.empty() ? nullptr : std::any_cast<std::shared_ptr<const QVKevra>>(&arguments[0]);
                std::string text = name;
                if (kevra && *kevra)
                    text += " " + (*kevra)->descriptor()->localID().value_or("?");
                if (arguments.size() > 1)
                    if (auto reason = std::any_cast<long>(&arguments[1]))
                        text += " " + std::to_string(*reason);
                hooks.push_back(text);
            });
    }
    void TearDown() override
    {
        // A sheet left up would outlive the window it belongs to.
        if (auto sheet = window->attachedSheet())
            window->endSheet(sheet);
        testing::support::drainMain();
        window.reset();
        controller.reset();
        ui::testing::resetUI();
        VirtualClockTest::TearDown();
    }
    // Until the configurator's queue and the main queue have nothing left to do. Only blocks on
    // the main queue start the queue's operations, so a drain that runs none ends it; a count of
    // thumbnail requests that held still ended it early when the operations just started had not
    // run yet.
    void settleThumbnails()
    {
        for (bool busy = true; busy;) {
            configurator->queue()->waitUntilAllOperationsAreFinished();
            busy = testing::support::drainMain() > 0 || configurator->queue()->operationCount() > 0;
        }
    }
    // Kevras k0 … k(n-1), titled "Title 0" …; a title ending in 1 makes every capability disabled.
    void publish(int count) { publishTitledKevras(rig, count); }
    QVListViewModel::ItemPtr hover(std::size_t index)
    {
        grid->willHoverItemWithIndex(static_cast<std::int64_t>(index));
        testing::support::drainMain();
        return model->hoveredItem();
    }
    std::shared_ptr<QVQDListItemCell> cardAt(std::size_t index) const
    {
        return std::dynamic_pointer_cast<QVQDListItemCell>(grid->itemAtIndex(static_cast<std::uint64_t>(index)));
    }
    // The real pointer comes to rest on a card's thumbnail: it arrives, then moves in it.
    void pointAtCard(std::size_t index)
    {
        auto cell = cardAt(index);
        ASSERT_TRUE(cell && cell->window());
        const ui::Point onThumbnail { kQVKevraCardMargin + 60, kQVKevraCardMargin + 40 };
        ui::testing::moveMouseTo(*cell, ui::Point { onThumbnail.x + 1, onThumbnail.y + 1 });
        ui::testing::moveMouseTo(*cell, onThumbnail);
        testing::support::drainMain();
        ASSERT_EQ(grid->hoveredIndex(), static_cast<std::int64_t>(index));
    }
    // A refresh of the library ends: these kevras, newest first, each changed since.
    void refreshWith(const std::vector<std::string>& order)
    {
        QVKevraSet refreshed;
        double modified = 2000000000;
        for (const auto& id : order) {
            const std::string number = id.substr(1);
            refreshed.push_back(makeKevra({ .localID = id,
                .title = "Title " + number,
                .description = "refreshed",
                .thumbnailURL = "https://127.0.0.1/t/" + number + ".png",
                .modified = modified-- }));
        }
        rig.kevraManager->total.setValue(static_cast<std::int64_t>(order.size()));
        rig.kevraManager->kevraSet.setValue(refreshed);
        testing::support::drainMain();
    }
    // The card's menu button opens the menu on it.
    void openMenuOnCard(std::size_t index)
    {
        auto menu = controller->qdKevraMenu()->menu();
        controller->listItemCellDidInvokeContextMenu(*cardAt(index));
        menu->delegate()->menuWillOpen(*menu);
    }
    // The menu's Rename is clicked and the menu closes.
    void chooseRenameInOpenMenu()
    {
        auto menu = controller->qdKevraMenu()->menu();
        menu->performActionForItemAtIndex(menu->indexOfItemWithTag(QVKevraMenuOptionRename));
        menu->delegate()->menuDidClose(*menu);
        testing::support::drainMain();
    }
    // The cards answer the pointer: the card it comes to rest on shows its hover, its buttons
    // and the rename field.
    void expectCardsAnswerThePointer(std::size_t index)
    {
        SCOPED_TRACE("the cards answer the pointer");
        EXPECT_FALSE(editModel->editedItem());
        EXPECT_TRUE(grid->isHoveringEnabled());
        pointAtCard(index);
        auto cell = cardAt(index);
        ASSERT_TRUE(cell);
        EXPECT_TRUE(cell->isHovered());
        ASSERT_TRUE(cell->thumbnailOverlay());
        EXPECT_FALSE(cell->thumbnailOverlay()->isHidden()) << "the card shows its buttons";
        EXPECT_EQ(controller->titleField()->superview(), cell) << "the card holds the rename field";
    }
    std::size_t hooksStartingWith(const std::string& prefix) const
    {
        return static_cast<std::size_t>(std::count_if(hooks.begin(), hooks.end(), [&](const std::string& h) { return h.rfind(prefix, 0) == 0; }));
    }

    // Chooses a menu item as a click on it would.
    void choose(long tag)
    {
        auto menu = controller->qdKevraMenu()->menu();
        menu->delegate()->menuWillOpen(*menu);
        menu->performActionForItemAtIndex(menu->indexOfItemWithTag(tag));
        menu->delegate()->menuDidClose(*menu);
        testing::support::drainMain();
    }

    testing::support::TempDir dir;
    FactoryRig rig;
    unsigned kind = 1;
    std::shared_ptr<NoOnboarding> onboarding = std::make_shared<NoOnboarding>();
    std::shared_ptr<NoTemplateUpdates> templateUpdates = std::make_shared<NoTemplateUpdates>();
    std::shared_ptr<QVURLOpener> urlOpener = std::make_shared<QVURLOpener>("https://127.0.0.1");
    std::shared_ptr<FakeFeatures> features = std::make_shared<FakeFeatures>();
    std::shared_ptr<RecordingKvbExports> kvbExports = std::make_shared<RecordingKvbExports>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<QVLocalizer> localizer;
    std::shared_ptr<QVRelativeTimeFormatter> timeFormatter;
    std::shared_ptr<QVListItemConfigurator> configurator;
    std::shared_ptr<QVListViewModel> model;
    std::shared_ptr<QVEditKevraMetaViewModel> editModel;
    std::shared_ptr<QVQDListViewController> controller;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<QVGridView> grid;
    std::vector<std::string> hooks;
};

TEST_F(QDListViewControllerTest, TheMenuListsItsTenItemsAndFollowsTheHoveredCard)
{
    auto menu = controller->qdKevraMenu();
    std::vector<long> tags;
    for (const auto& item : menu->menu()->items())
        tags.push_back(item->tag());
    EXPECT_EQ(tags, (std::vector<long> { 1, 3, 4, 5, 6, 12, 13, 7, 8, 11 }));
    EXPECT_EQ(menu->menu()->title(), "context menu");
    EXPECT_FALSE(menu->menu()->autoenablesItems());
    EXPECT_EQ(menu->presentMenuItem()->title(), "Present");

    publish(2);
    struct Case {
        unsigned kind;
        std::size_t card;
        FeatureStatus rename, saveToFile, moveToLocal;
    };
    for (const auto& c : { Case { 1, 0, FeatureStatus::available, FeatureStatus::available, FeatureStatus::available },
             Case { 1, 1, FeatureStatus::disabled, FeatureStatus::disabled, FeatureStatus::disabled },
             Case { 2, 0, FeatureStatus::available, FeatureStatus::hidden, FeatureStatus::hidden } }) {
        SCOPED_TRACE(std::to_string(c.kind) + " card " + std::to_string(c.card));
        kind = c.kind;
        model->setHoveredItem(nullptr);
        hover(c.card);
        auto expect = [&](QVQDKevraMenu::Governed which, FeatureStatus status) {
            EXPECT_EQ(menu->governedItem(which)->isEnabled(), status == FeatureStatus::available) << which;
            EXPECT_EQ(menu->governedItem(which)->isHidden(), status == FeatureStatus::hidden) << which;
        };
        expect(QVQDKevraMenu::kRename, c.rename);
        expect(QVQDKevraMenu::kSaveToFile, c.saveToFile);
        expect(QVQDKevraMenu::kMoveToLocal, c.moveToLocal);
        EXPECT_TRUE(menu->presentMenuItem()->isEnabled());
        EXPECT_FALSE(menu->presentMenuItem()->isHidden());
        EXPECT_EQ(controller->titleField()->isEditable(), c.rename == FeatureStatus::available);
    }
    model->setHoveredItem(nullptr);
    testing::support::drainMain();
    EXPECT_TRUE(controller->titleField()->isEditable()) << "editable with nothing hovered";
}

TEST_F(QDListViewControllerTest, AMenuClosedWithoutAChoiceReportsItsKevraAndSwallowsTheNextGridEvent)
{
    publish(2);
    hover(0);
    auto menu = controller->qdKevraMenu()->menu();
    menu->delegate()->menuWillOpen(*menu);
    menu->delegate()->menuDidClose(*menu);
    EXPECT_EQ(hooks, std::vector<std::string> { "willShowContextMenuForKevra: k0" });
    testing::support::drainMain();
    EXPECT_EQ(hooks, (std::vector<std::string> { "willShowContextMenuForKevra: k0", "didDismissContextMenuForKevra: k0" }));
    EXPECT_EQ(recorder->events, std::vector<std::string> { "invoke k0" });
    EXPECT_FALSE(controller->gridViewShouldHandleMouseEvent(*grid));
    EXPECT_TRUE(controller->gridViewShouldHandleMouseEvent(*grid));

    // Over empty space: no hook.
    hooks.clear();
    model->setHoveredItem(nullptr);
    menu->delegate()->menuWillOpen(*menu);
    menu->delegate()->menuDidClose(*menu);
    testing::support::drainMain();
    EXPECT_TRUE(hooks.empty());
}

TEST_F(QDListViewControllerTest, MenuChoicesRunOnTheHoveredKevraOnlyWhileNoTitleIsEdited)
{
    publish(2);
    auto item = hover(1);
    choose(QVKevraMenuOptionMakeACopy);
    rig.kevraManager->finishDuplication();
    testing::support::drainMain();
    choose(QVKevraMenuOptionMakeACopy);
    EXPECT_EQ(rig.kevraManager->duplications.size(), 1u) << "the same option twice runs twice";
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "invoke k1", "copy k1", "invoke k1", "copy k1" }));
    EXPECT_FALSE(controller->isKevraMenuVisible());

    choose(QVKevraMenuOptionSaveToFile);
    choose(QVKevraMenuOptionPresent);
    EXPECT_EQ(kvbExports->started, std::vector<std::string> { "k1" });
    EXPECT_EQ(recorder->events.back(), "open k1 2");

    rig.log->calls.clear();
    editModel->setEditedItem(item);
    choose(QVKevraMenuOptionMoveToLocal);
    choose(QVKevraMenuOptionSaveToFile);
    EXPECT_TRUE(rig.log->calls.empty());
    EXPECT_EQ(kvbExports->started.size(), 1u) << "nothing runs while a title is edited";
    editModel->setEditedItem(nullptr);

    // No hovered card: nothing runs.
    rig.kevraManager->finishDuplication();
    testing::support::drainMain();
    model->setHoveredItem(nullptr);
    choose(QVKevraMenuOptionMakeACopy);
    EXPECT_TRUE(rig.kevraManager->duplications.empty());
}

// A refresh of the library that remakes the card under an open menu: the choice still acts on
// that card's kevra, as it is now; a kevra gone from the list meanwhile gets nothing.
TEST_F(QDListViewControllerTest, AMenuChoiceActsOnItsCardsKevraWhenTheCardWasRemadeUnderTheMenu)
{
    struct Case {
        const char* name;
        long option;
        bool kevraStaysListed;
        std::vector<std::string> exports, events;
        std::size_t duplications;
    };
    for (const auto& c : std::vector<Case> {
             { "make a copy", QVKevraMenuOptionMakeACopy, true, {}, { "invoke k0", "copy k0" }, 1 },
             { "save to a file", QVKevraMenuOptionSaveToFile, true, { "k0" }, { "invoke k0" }, 0 },
             { "present", QVKevraMenuOptionPresent, true, {}, { "invoke k0", "open k0 2" }, 0 },
             { "make a copy of a kevra gone meanwhile", QVKevraMenuOptionMakeACopy, false, {}, { "invoke k0" }, 0 },
         }) {
        SCOPED_TRACE(c.name);
        publish(2);
        recorder->events.clear();
        kvbExports->started.clear();
        auto before = hover(0);
        ASSERT_TRUE(before);
        auto menu = controller->qdKevraMenu()->menu();
        menu->delegate()->menuWillOpen(*menu);
        // The refresh runs while the menu is up: k0 comes back changed, so its card is made anew.
        QVKevraSet refreshed;
        if (c.kevraStaysListed)
            refreshed.push_back(makeKevra({ .localID = "k0", .title = "Title 0, refreshed" }));
        refreshed.push_back(makeKevra({ .localID = "k1", .title = "Title 1" }));
        rig.kevraManager->total.setValue(static_cast<std::int64_t>(refreshed.size()));
        rig.kevraManager->kevraSet.setValue(refreshed);
        testing::support::drainMain();
        const auto items = model->listItems().value();
        ASSERT_EQ(std::count(items.begin(), items.end(), before), 0) << "the card was not remade";
        before.reset();
        menu->delegate()->menuDidClose(*menu);
        menu->performActionForItemAtIndex(menu->indexOfItemWithTag(c.option));
        testing::support::drainMain();
        EXPECT_EQ(recorder->events, c.events);
        EXPECT_EQ(kvbExports->started, c.exports);
        ASSERT_EQ(rig.kevraManager->duplications.size(), c.duplications);
        if (c.duplications) {
            EXPECT_EQ(rig.kevraManager->duplications[0].source->descriptor()->title(), "Title 0, refreshed") << "the kevra as it is now";
            rig.kevraManager->finishDuplication();
            testing::support::drainMain();
        }
        model->setHoveredItem(nullptr);
    }
}

TEST_F(QDListViewControllerTest, ASecondDeleteWhileTheConfirmationShowsIsIgnoredAndLogged)
{
    publish(2);
    hover(0);
    auto capture = WarningCapture::shared();
    capture->messages.clear();
    capture->listening = true;
    choose(QVKevraMenuOptionDelete);
    ASSERT_TRUE(controller->deleteKevraUIFlow()->isActive());
    hover(1);
    choose(QVKevraMenuOptionDelete);
    capture->listening = false;
    EXPECT_EQ(capture->messages, std::vector<std::string> { "delete kevra UI flows cannot overlap" });
    EXPECT_EQ(controller->deleteKevraUIFlow()->kevra()->descriptor()->localID(), "k0");
    // The one confirmation still answers for its kevra.
    window->endSheet(window->attachedSheet(), 1000);
    testing::support::drainMain();
    EXPECT_FALSE(controller->deleteKevraUIFlow()->isActive());
}

// A change the server refused for good is told in words over the window, once each and one at
// a time, and never takes away a sheet the user is answering.
TEST_F(QDListViewControllerTest, AChangeRefusedForGoodIsToldOnceAndWaitsForTheSheetShowing)
{
    publish(2);
    hover(0);
    choose(QVKevraMenuOptionDelete);
    const auto confirmation = qv_activeAlert();
    ASSERT_TRUE(confirmation);
    auto refused = [](const std::string& localID, const std::string& title) { return *makeKevra({ .localID = localID, .title = title })->descriptor(); };
    rig.kevraManager->refusals->sendNext({ refused("k0", "Title 0"), true, Error("Test", 403) });
    rig.kevraManager->refusals->sendNext({ refused("k1", "New title"), false, Error("Test", 404) });
    testing::support::drainMain();
    advanceSeconds(2);
    EXPECT_EQ(qv_activeAlert(), confirmation) << "the confirmation stays until it is answered";
    window->endSheet(window->attachedSheet(), 1001);
    testing::support::drainMain();
    advanceSeconds(2);
    std::vector<std::string> told;
    while (auto sheet = window->attachedSheet()) {
        ASSERT_TRUE(qv_activeAlert());
        told.push_back(qv_activeAlert()->messageText());
        window->endSheet(sheet, 1000);
        testing::support::drainMain();
        advanceSeconds(2);
        ASSERT_LE(told.size(), 3u);
    }
    EXPECT_EQ(told, (std::vector<std::string> { "“Title 0” could not be deleted from your account", "The kevra could not be renamed “New title”" }));
    EXPECT_TRUE(rig.kevraManager->deleted.empty()) << "the confirmation was cancelled";
}

// The sharing and folder changes refused for good are told in the same alert, in the words of
// their kind: a kevra named by its server id by the title the library has for it, a folder by its
// name, a kevra the library does not hold as untitled.
TEST_F(QDListViewControllerTest, SharingAndFolderChangesRefusedForGoodAreToldInTheirWords)
{
    QVKevraSet kevras { makeKevra({ .localID = "L1", .oid = "o1", .title = "Trip" }) };
    rig.kevraManager->total.setValue(1);
    rig.kevraManager->kevraSet.setValue(kevras);
    testing::support::drainMain();
    auto refusal = [](QVRefusedChangeKind kind, const std::string& oid, const std::string& folder) {
        QVRefusedRemoteOperation refused;
        refused.kind = kind;
        refused.oid = oid;
        refused.folderName = folder;
        refused.error = Error("Test", 403);
        return refused;
    };
    rig.sharingRefusals->sendNext(refusal(QVRefusedChangeKind::privacy, "o1", ""));
    rig.sharingRefusals->sendNext(refusal(QVRefusedChangeKind::collaborators, "gone", ""));
    rig.folderManager->refusals->sendNext(refusal(QVRefusedChangeKind::folderRename, "", "Zeta"));
    rig.folderManager->refusals->sendNext(refusal(QVRefusedChangeKind::folderAddition, "o1", "beta"));
    testing::support::drainMain();
    advanceSeconds(2);
    std::vector<std::string> told;
    while (auto sheet = window->attachedSheet()) {
        ASSERT_TRUE(qv_activeAlert());
        told.push_back(qv_activeAlert()->messageText());
        EXPECT_FALSE(qv_activeAlert()->informativeText().empty());
        window->endSheet(sheet, 1000);
        testing::support::drainMain();
        advanceSeconds(2);
        ASSERT_LE(told.size(), 5u);
    }
    EXPECT_EQ(told, (std::vector<std::string> { "Who can see “Trip” could not be changed", "The collaborators of “Untitled” could not be changed",
                        "The folder could not be renamed “Zeta”", "“Trip” could not be added to the folder" }));
}

TEST_F(QDListViewControllerTest, CardButtonsOpenInTheirModesAndTheDownloadButtonSyncs)
{
    publish(1);
    grid->layoutSubtreeIfNeeded();
    auto cell = std::dynamic_pointer_cast<QVQDListItemCell>(controller->gridViewItemAtIndex(*grid, 0));
    ASSERT_TRUE(cell);
    controller->listItemCellDidClickEditButton(*cell);
    controller->listItemCellDidClickPresentButton(*cell);
    controller->listItemCellDidClickJoinButton(*cell);
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "open k0 1", "open k0 2", "open k0 4" }));

    rig.kevraManager->cacheMetaOf(cell->model()->kevra().value());
    auto missing = makeKevra({ .localID = "k0", .title = "Title 0", .localState = 0, .thumbnailURL = "https://127.0.0.1/t/0.png" });
    cell->model()->setKevra(missing);
    rig.log->calls.clear();
    controller->listItemCellDidClickDownloadButton(*cell);
    EXPECT_EQ(rig.log->calls.front(), "downloadKevra k0");
}

// A double click on a card's thumbnail opens its kevra, once, with the card's overlay up under
// the pointer as it is for a user; one on the title band opens nothing.
TEST_F(QDListViewControllerTest, ADoubleClickOnACardsThumbnailOpensItsKevraOnce)
{
    publish(1);
    // Event timestamps of 0 would read as "no click pending".
    advanceSeconds(1);
    window->display();
    auto cell = std::dynamic_pointer_cast<QVQDListItemCell>(grid->itemAtIndex(0));
    ASSERT_TRUE(cell);
    const ui::Point onThumbnail { kQVKevraCardMargin + 60, kQVKevraCardMargin + 40 };
    ui::testing::moveMouseTo(*cell, ui::Point { onThumbnail.x + 1, onThumbnail.y + 1 });
    ui::testing::moveMouseTo(*cell, onThumbnail);
    advanceSeconds(0.5);
    auto overlay = cell->thumbnailOverlay();
    ASSERT_TRUE(overlay && !overlay->isHidden()) << "the hovered card shows its overlay";

    ui::testing::doubleClick(*cell, onThumbnail);
    advanceSeconds(1);
    EXPECT_EQ(recorder->events, std::vector<std::string> { "open k0 0" });

    recorder->events.clear();
    ui::testing::doubleClick(*cell, ui::Point { onThumbnail.x, kQVKevraCardMargin + 240 });
    advanceSeconds(1);
    EXPECT_TRUE(recorder->events.empty()) << recorder->events.front();
}

TEST_F(QDListViewControllerTest, TheGridsOwnCellsShowTheirKevrasOnceTheWindowIsDisplayed)
{
    publish(3);
    // What a user sees: the cells the grid holds on screen, drawn by the window's display.
    auto shownCells = [&] {
        std::vector<std::shared_ptr<QVQDListItemCell>> cells;
        for (auto index : grid->indexesForVisibleItems())
            if (auto cell = std::dynamic_pointer_cast<QVQDListItemCell>(grid->itemAtIndex(static_cast<std::uint64_t>(index))))
                cells.push_back(cell);
        return cells;
    };
    // The cards ask for their images on the main queue as they change, then the window shows them.
    auto displayAndRender = [&] {
        testing::support::drainMain();
        window->display();
        for (const auto& cell : shownCells())
            cell->kevraCardRendererService()->queue()->waitUntilAllOperationsAreFinished();
        testing::support::drainMain();
    };
    auto showsItem = [](const QVQDListItemCell& cell, const QVListItem& item) {
        auto shown = cell.cardLayer()->contents();
        if (!shown || shown == QVKevraCardRenderer::defaultCardImage() || !item.kevra().value())
            return false;
        auto expected = QVKevraCardRenderer::renderCardForListItem(item, shown->scale());
        return platform::ui::testing::compareImages(*shown, *expected, 0).differingFraction == 0;
    };
    auto showsItsModel = [&](const QVQDListItemCell& cell) { return showsItem(cell, *cell.model()); };
    displayAndRender();
    ASSERT_EQ(shownCells().size(), 3u);
    for (const auto& cell : shownCells())
        EXPECT_TRUE(showsItsModel(*cell)) << cell->model()->title().value();

    // A renamed kevra arrives: the reload's new cells show the new title.
    QVKevraSet kevras = rig.kevraManager->kevraSet.value();
    kevras[0] = makeKevra({ .localID = "k0", .title = "Renamed", .thumbnailURL = "https://127.0.0.1/t/0.png" });
    rig.kevraManager->kevraSet.setValue(kevras);
    testing::support::drainMain();
    displayAndRender();
    std::set<std::string> titles;
    for (const auto& cell : shownCells()) {
        EXPECT_TRUE(showsItsModel(*cell)) << cell->model()->title().value();
        titles.insert(cell->model()->title().value());
    }
    EXPECT_TRUE(titles.contains("Renamed"));

    // A rebuild listing the same kevras keeps the cards without a reload; they follow the new
    // items, which alone the list still updates.
    auto before = shownCells();
    onboarding->status.setValue(QVOnboardingStatus { .seenDetailView = true });
    testing::support::drainMain();
    const auto items = model->listItems().value();
    ASSERT_EQ(shownCells(), before) << "no reload";
    for (const auto& cell : shownCells()) {
        auto index = static_cast<std::size_t>(std::find(before.begin(), before.end(), cell) - before.begin());
        EXPECT_EQ(cell->model(), items.at(index));
    }
    items.at(1)->setImage(ui::Image::drawn({ 356, 202 }, true, [](ui::GraphicsContext& context, const ui::Rect& rect) {
        context.setFillColor(ui::Color::fromHex(0x30C060));
        context.fillRect(rect);
    }, 1));
    displayAndRender();
    EXPECT_TRUE(showsItem(*before.at(1), *items.at(1))) << "the new item's thumbnail reaches the card";
}

TEST_F(QDListViewControllerTest, CellsAreReusedWithoutSettingTheirModelAgain)
{
    publish(1);
    // A search with matches lists the placeholder after them.
    controller->searchViewModel()->setSearchTerm(std::string("Title"));
    testing::support::drainMain();
    ASSERT_EQ(model->listItems().value().size(), 2u);
    auto placeholder = controller->configureSearchPlaceholderCellForGridView(*grid);
    auto typed = std::dynamic_pointer_cast<SearchPlaceholderListItemCell>(placeholder);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->command(), model->openOtherAppCommand());
    EXPECT_TRUE(std::dynamic_pointer_cast<SearchPlaceholderListItemCell>(controller->gridViewItemAtIndex(*grid, 1)));

    auto item = model->listItems().value().at(0);
    auto cell = std::dynamic_pointer_cast<QVQDListItemCell>(controller->gridViewItemAtIndex(*grid, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->model(), item);
    EXPECT_EQ(cell->titleField(), controller->titleField());
    EXPECT_EQ(cell->menu(), controller->qdKevraMenu()->menu());
}

TEST_F(QDListViewControllerTest, EnterRenamesAndEachRenamesEndAnswersOnlyThatRename)
{
    publish(3);
    auto item = hover(0);
    choose(QVKevraMenuOptionRename);
    EXPECT_EQ(editModel->editedItem(), item);
    EXPECT_EQ(window->firstResponder() != nullptr, true);
    auto field = controller->titleField();
    editModel->setEditedKevraNewTitle(std::string("Renamed"));
    field->setIsEditingCanceled(false);
    controller->controlTextDidEndEditing(ui::Notification { "NSControlTextDidEndEditingNotification", field, {} });
    testing::support::drainMain();
    EXPECT_EQ(rig.kevraManager->renames, (std::vector<std::pair<std::string, std::string>> { { "k0", "Renamed" } }));
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "invoke k0", "renamed k0" }));
    auto confirmed = [&] { return std::count_if(hooks.begin(), hooks.end(), [](const std::string& h) { return h.rfind("didConfirmRename", 0) == 0; }); };
    EXPECT_EQ(confirmed(), 1);
    EXPECT_NE(std::find(hooks.begin(), hooks.end(), "didConfirmRenameForKevra:withReason: k0 1"), hooks.end());

    // A later rename is not answered by the earlier Enter (k1 may not be renamed, so k2).
    hover(2);
    choose(QVKevraMenuOptionRename);
    EXPECT_EQ(confirmed(), 1);
    hooks.clear();
    // Escape cancels it with reason 1 and clears the edit.
    field->setIsEditingCanceled(true);
    controller->controlTextDidEndEditing(ui::Notification { "NSControlTextDidEndEditingNotification", field, {} });
    testing::support::drainMain();
    EXPECT_NE(std::find(hooks.begin(), hooks.end(), "didCancelRenameForKevra:withReason: k2 1"), hooks.end());
    EXPECT_EQ(std::count_if(hooks.begin(), hooks.end(), [](const std::string& h) { return h.rfind("didClearSearchField", 0) == 0; }), 0);
    EXPECT_FALSE(editModel->editedItem());
}

// While a card's menu is off (its kevra is syncing), a Rename chosen anyway starts no edit.
TEST_F(QDListViewControllerTest, RenameStartsNoEditWhileTheCardsMenuIsDisabled)
{
    publish(2);
    auto item = hover(0);
    ASSERT_TRUE(item);
    item->setKevra(makeKevra({ .localID = "k0", .title = "Title 0", .syncState = 1 }));
    ASSERT_FALSE(item->isContextMenuEnabled().value());
    hooks.clear();
    choose(QVKevraMenuOptionRename);
    EXPECT_FALSE(editModel->editedItem());
    EXPECT_NE(window->firstResponder(), std::static_pointer_cast<ui::Responder>(controller->titleField()));
    EXPECT_EQ(std::count_if(hooks.begin(), hooks.end(), [](const std::string& h) { return h.rfind("didSelectRename", 0) == 0; }), 0);
}

// A rename needs no content: a kevra the server lists and this computer has not downloaded
// is renamed from its card's menu as a stored one is.
TEST_F(QDListViewControllerTest, ARenameChosenFromTheMenuOfAKevraNotDownloadedOpensItsTitleField)
{
    publish(2);
    grid->layoutSubtreeIfNeeded();
    auto card = std::dynamic_pointer_cast<QVQDListItemCell>(grid->itemAtIndex(0));
    ASSERT_TRUE(card && card->window());
    auto item = hover(0);
    ASSERT_TRUE(item);
    item->setKevra(makeKevra({ .localID = "k0", .title = "Title 0", .localState = 0 }));
    testing::support::drainMain();
    card->setIsHovered(true);
    controller->listItemCellDidInvokeContextMenu(*card);
    testing::support::drainMain();
    ASSERT_EQ(controller->titleField()->window(), window) << "the hovered card holds the title field";
    choose(QVKevraMenuOptionRename);
    auto field = controller->titleField();
    ASSERT_TRUE(field->currentEditor()) << "the rename starts the field's editor";
    ui::testing::typeText("Typed title");
    ui::testing::pressKey("\r");
    testing::support::drainMain();
    EXPECT_EQ(rig.kevraManager->renames, (std::vector<std::pair<std::string, std::string>> { { "k0", "Typed title" } }));
}

TEST_F(QDListViewControllerTest, ARenameChosenFromTheMenuTakesTypedKeysUntilReturnOrEscape)
{
    publish(2);
    struct Case {
        const char* name;
        const char* endKey;
        std::vector<std::pair<std::string, std::string>> renames;
        // The main queue runs between the choice and the first key, as it does while a user's
        // hand goes from the menu to the keyboard.
        bool queueRunsFirst = false;
    };
    for (const auto& c : std::vector<Case> { { "Return commits", "\r", { { "k0", "Typed title" } } }, { "Escape cancels", "\033", {} },
             { "Return commits after the queue ran", "\r", { { "k0", "Typed title" } }, true } }) {
        SCOPED_TRACE(c.name);
        rig.kevraManager->renames.clear();
        grid->layoutSubtreeIfNeeded();
        auto card = grid->itemAtIndex(0);
        ASSERT_TRUE(card && card->window());
        hover(0);
        std::dynamic_pointer_cast<QVQDListItemCell>(card)->setIsHovered(true);
        // The menu is opened on this card, as its menu button does.
        controller->listItemCellDidInvokeContextMenu(*std::dynamic_pointer_cast<QVQDListItemCell>(card));
        testing::support::drainMain();
        ASSERT_EQ(controller->titleField()->window(), window) << "the hovered card holds the title field";
        choose(QVKevraMenuOptionRename);
        if (c.queueRunsFirst) {
            testing::support::drainMain();
            EXPECT_TRUE(std::dynamic_pointer_cast<QVQDListItemCell>(card)->isHovered()) << "the renamed card keeps its hover look";
        }
        auto field = controller->titleField();
        ASSERT_TRUE(field->currentEditor()) << "the rename starts the field's editor";
        EXPECT_EQ(window->firstResponder(), field->currentEditor());
        // The whole title is selected: typing replaces it.
        ui::testing::typeText("Typed title");
        EXPECT_EQ(field->currentEditor()->string(), "Typed title");
        ui::testing::pressKey(c.endKey);
        testing::support::drainMain();
        EXPECT_EQ(rig.kevraManager->renames, c.renames);
        EXPECT_FALSE(editModel->editedItem());
        EXPECT_FALSE(field->currentEditor());
    }
}

TEST_F(QDListViewControllerTest, TypingASearchFadesTheGridAndReportsTheQueryOnceAfterThreeSeconds)
{
    publish(2);
    auto search = controller->outlets().searchField.lock();
    ASSERT_TRUE(search);
    auto type = [&](const std::string& text) {
        search->setStringValue(text);
        controller->controlTextDidChange(ui::Notification { "NSControlTextDidChangeNotification", search, {} });
    };
    type("p");
    type("pl");
    type("pla");
    testing::support::drainMain();
    advanceSeconds(0.2);
    EXPECT_NE(controller->searchViewModel()->searchTerm().value(), std::optional<std::string>("pla"));
    advanceSeconds(0.2);
    EXPECT_EQ(controller->searchViewModel()->searchTerm().value(), std::optional<std::string>("pla"));
    advanceSeconds(3.0);
    EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "didDisplaySearchResultsForQuery:"), 1);

    hooks.clear();
    type("   ");
    advanceSeconds(4.0);
    EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "didDisplaySearchResultsForQuery:"), 0) << "spaces only";

    hooks.clear();
    auto editor = window->fieldEditor(true, search);
    controller->controlTextViewDoCommandBySelector(*search, *editor, "cancelOperation:");
    EXPECT_EQ(hooks, std::vector<std::string> { "didClearSearchFieldWithReason:" });
}

} // namespace

TEST_F(QDListViewControllerTest, ScrollingMakesCardsOnlyForTheCardsItShows)
{
    publish(300);
    auto clip = grid->enclosingScrollView()->contentView();
    const double rowHeight = grid->itemSize().height;
    ASSERT_GT(rowHeight, 0);
    const std::size_t shownAtStart = grid->indexesForVisibleItems().size();
    ASSERT_GT(shownAtStart, 0u);
    std::size_t mostShown = shownAtStart;
    const auto madeBefore = QVQDListItemCell::madeCount();
    const auto requestsBefore = grid->itemRequestCount();
    // Half a row at a time down to the end and back up: every step retires and adds cards.
    const auto rows = static_cast<int>(300 / std::max<std::uint64_t>(grid->columns(), 1));
    for (int step = 0; step <= 2 * rows; ++step) {
        clip->setBoundsOrigin({ 0, step * rowHeight / 2 });
        mostShown = std::max(mostShown, grid->indexesForVisibleItems().size());
    }
    for (int step = 2 * rows; step >= 0; --step)
        clip->setBoundsOrigin({ 0, step * rowHeight / 2 });
    testing::support::drainMain();
    EXPECT_GT(grid->itemRequestCount() - requestsBefore, 300u) << "the scroll asked for cards";
    EXPECT_LE(QVQDListItemCell::madeCount() - madeBefore, mostShown - shownAtStart) << "a card is made only for one on screen, then reused";
    for (auto index : grid->indexesForVisibleItems()) {
        auto cell = std::dynamic_pointer_cast<QVQDListItemCell>(grid->itemAtIndex(static_cast<std::uint64_t>(index)));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->model(), model->listItems().value().at(static_cast<std::size_t>(index)));
        EXPECT_EQ(cell->superview(), grid) << "every card shown is in the grid";
    }
    EXPECT_EQ(grid->subviews().size(), grid->indexesForVisibleItems().size()) << "retired cards left the grid";
}

// Cards scrolled past leave their items plain values; a card scrolled back shows its kevra as it
// is now (the connection went while it was off screen) and follows it again.
TEST_F(QDListViewControllerTest, ACardScrolledBackShowsItsKevraAsItIsNowAndFollowsItAgain)
{
    configurator->setDefersThumbnailsOfCardsNotShown(true);
    const auto madeBefore = QVQDListItemCell::madeCount();
    auto pixel = platform::ui::Image::drawn({ 8, 4 }, true, [](ui::GraphicsContext& context, const ui::Rect& rect) {
        context.setFillColor(ui::Color::fromHex(0x3060C0));
        context.fillRect(rect);
    }, 1)->pngData();
    auto png = std::make_shared<const platform::foundation::Data>(pixel.begin(), pixel.end());
    QVKevraSet kevras;
    for (int i = 0; i < 300; ++i) {
        const auto url = "https://127.0.0.1/t/" + std::to_string(i) + ".png";
        rig.thumbnailCache->setObjectForKey(png, url);
        kevras.push_back(makeKevra({ .localID = "k" + std::to_string(i), .title = "Title " + std::to_string(i), .syncState = i == 0 ? 2u : 0u,
            .thumbnailURL = url, .modified = 1000.0 - i }));
    }
    rig.kevraManager->total.setValue(300);
    rig.kevraManager->kevraSet.setValue(kevras);
    settleThumbnails();
    window->display();
    const auto items = model->listItems().value();
    ASSERT_EQ(items.size(), 300u);
    ASSERT_TRUE(cardAt(0));
    ASSERT_EQ(cardAt(0)->model(), items[0]);
    EXPECT_EQ(cardAt(0)->accessibilityIdentifier(), "syncing");
    EXPECT_TRUE(items[0]->image().value()) << "its thumbnail";

    auto clip = grid->enclosingScrollView()->contentView();
    const double rowHeight = grid->itemSize().height;
    const auto rows = static_cast<int>(300 / std::max<std::uint64_t>(grid->columns(), 1));
    auto scrollTo = [&](int from, int to) {
        for (int step = from; step != to; step += from < to ? 1 : -1)
            clip->setBoundsOrigin({ 0, step * rowHeight / 2 });
        clip->setBoundsOrigin({ 0, to * rowHeight / 2 });
    };
    scrollTo(0, 2 * rows);
    settleThumbnails();
    ASSERT_FALSE(cardAt(0)) << "scrolled out of view";
    EXPECT_FALSE(items[0]->isObservable()) << "no card follows it";
    EXPECT_FALSE(items[0]->image().value()) << "nor holds its thumbnail";
    const auto made = QVQDListItemCell::madeCount() - madeBefore;
    const auto observable = std::count_if(items.begin(), items.end(), [](const auto& item) { return item->isObservable(); });
    EXPECT_LE(static_cast<std::uint64_t>(observable), made) << "only the items of cards made";
    const auto withImages = std::count_if(items.begin(), items.end(), [](const auto& item) { return item->image().value() != nullptr; });
    EXPECT_LE(static_cast<std::uint64_t>(withImages), made) << "only the items of cards made hold thumbnails";

    rig.connection->reachable->sendNext(false);
    testing::support::drainMain();
    scrollTo(2 * rows, 0);
    ASSERT_TRUE(cardAt(0));
    EXPECT_EQ(cardAt(0)->model(), items[0]);
    EXPECT_EQ(cardAt(0)->accessibilityIdentifier(), "s-k0") << "offline, at once: no sync state to show";
    EXPECT_EQ(cardAt(0)->accessibilityLabel(), "Title 0");

    rig.connection->reachable->sendNext(true);
    settleThumbnails();
    EXPECT_EQ(cardAt(0)->accessibilityIdentifier(), "syncing") << "back on screen, the card follows its item again";
    EXPECT_TRUE(items[0]->image().value()) << "and has its thumbnail back";
}

// The keyboard moves over the whole library, onto cards the grid never showed before.
TEST_F(QDListViewControllerTest, TheKeyboardReachesCardsNeverShown)
{
    publish(300);
    advanceSeconds(1);
    window->display();
    for (int tab = 0; tab < 10 && window->firstResponder() != grid; ++tab)
        ui::testing::pressKeyCode(ui::KeyCode::Tab);
    ASSERT_EQ(window->firstResponder(), grid);
    const auto columns = static_cast<std::int64_t>(grid->columns());
    ASSERT_GT(columns, 0);
    struct Move {
        int key;
        std::int64_t selected;
    };
    for (const auto& move : { Move { ui::KeyCode::End, 299 }, Move { ui::KeyCode::LeftArrow, 298 }, Move { ui::KeyCode::UpArrow, 298 - columns },
             Move { ui::KeyCode::Home, 0 }, Move { ui::KeyCode::DownArrow, columns }, Move { ui::KeyCode::End, 299 } }) {
        ui::testing::pressKeyCode(move.key);
        testing::support::drainMain();
        ASSERT_EQ(grid->selectedIndex(), move.selected) << "after key " << move.key;
        auto cell = cardAt(static_cast<std::size_t>(move.selected));
        ASSERT_TRUE(cell) << "the selected card is on screen";
        EXPECT_EQ(cell->model(), model->listItems().value().at(static_cast<std::size_t>(move.selected)));
        EXPECT_EQ(cell->accessibilityLabel(), "Title " + model->listItems().value().at(static_cast<std::size_t>(move.selected))->localID()->substr(1));
    }
    ui::testing::pressKeyCode(ui::KeyCode::Return);
    testing::support::drainMain();
    ASSERT_FALSE(recorder->events.empty());
    EXPECT_EQ(recorder->events.back(), "open " + *model->listItems().value().at(299)->localID() + " 0") << "Return opens the card reached";
}

// A library of a thousand listed at once, as the dashboard's configurator runs: the cards on
// screen ask for their thumbnails; the others wait for the list's downloads to end and are then
// fetched into the cache without being decoded, and a card scrolled into view asks for its own.
TEST_F(QDListViewControllerTest, TheCardsOnScreenFetchTheirThumbnailsFirstAndTheOthersAfterTheListsDownloads)
{
    configurator->setDefersThumbnailsOfCardsNotShown(true);
    model->setPrefetchedKevrasCount(50);
    constexpr int kLibrary = 1000;
    QVKevraSet kevras;
    auto urlOf = [](int i) { return "https://127.0.0.1/t/" + std::to_string(i) + ".png"; };
    for (int i = 0; i < kLibrary; ++i) {
        char oid[16];
        std::snprintf(oid, sizeof oid, "oid%09d", i);
        kevras.push_back(makeKevra({ .localID = "k" + std::to_string(i), .oid = std::string(oid), .title = "Title " + std::to_string(i),
            .localState = 0, .thumbnailURL = urlOf(i), .modified = 100000.0 - i }));
        rig.kevraManager->cacheMetaOf(kevras.back());
    }
    rig.kevraManager->total.setValue(kLibrary);
    rig.kevraManager->kevraSet.setValue(kevras);
    auto& requests = rig.thumbnailManager->requests;
    auto requested = [&](std::size_t from = 0) {
        std::set<std::string> urls;
        for (std::size_t i = from; i < requests.size(); ++i)
            urls.insert(requests[i].url);
        return urls;
    };
    settleThumbnails();
    std::set<std::string> onScreen;
    for (auto index : grid->indexesForVisibleItems())
        onScreen.insert(urlOf(static_cast<int>(index)));
    ASSERT_FALSE(onScreen.empty());
    ASSERT_LT(onScreen.size(), 100u);
    EXPECT_EQ(requested(), onScreen) << "the cards on screen only";
    for (const auto& request : requests)
        EXPECT_TRUE(request.force) << request.url;

    // The resume starts the first 50 downloads; the other thumbnails wait while they run.
    rig.log->calls.clear();
    model->resumeSyncing();
    ASSERT_EQ(std::count_if(rig.log->calls.begin(), rig.log->calls.end(), [](const std::string& call) { return call.starts_with("downloadKevra "); }), 50);
    rig.syncManager->pending.setValue(50);
    settleThumbnails();
    EXPECT_EQ(requested(), onScreen) << "nothing for the other cards while the kevras download";

    const auto decodes = rig.thumbnailCache->decodeCount();
    const auto released = requests.size();
    rig.syncManager->pending.setValue(0);
    settleThumbnails();
    EXPECT_EQ(requests.size() - released, std::size_t(kLibrary) - onScreen.size()) << "each of the others once";
    EXPECT_EQ(requested().size(), std::size_t(kLibrary));
    ASSERT_GT(requests.size(), released);
    EXPECT_EQ(requests[released].url, urlOf(static_cast<int>(onScreen.size()))) << "in the list's order";
    EXPECT_EQ(rig.thumbnailCache->decodeCount(), decodes) << "fetched, not decoded";
    EXPECT_EQ(configurator->deferredThumbnailCount(), std::size_t(kLibrary) - onScreen.size()) << "each still decoded when shown";

    // Scrolled into view, a card far down asks for its thumbnail as the first cards did.
    auto clip = grid->enclosingScrollView()->contentView();
    const auto row = static_cast<double>(900 / std::max<std::uint64_t>(grid->columns(), 1));
    clip->setBoundsOrigin({ 0, row * grid->itemSize().height });
    const auto before = requests.size();
    settleThumbnails();
    EXPECT_TRUE(requested(before).contains(urlOf(900))) << "the card scrolled into view";
    for (std::size_t i = before; i < requests.size(); ++i)
        EXPECT_TRUE(requests[i].force);
}

// The end of a second fetch resumes the transfers again while the first resume's downloads run
// (the library lists those kevras as syncing): it asks for no download, and the thumbnails of the
// cards not shown still wait for the downloads to end.
TEST_F(QDListViewControllerTest, ASecondResumeWhileTheDownloadsRunKeepsTheOtherThumbnailsWaiting)
{
    configurator->setDefersThumbnailsOfCardsNotShown(true);
    model->setPrefetchedKevrasCount(50);
    constexpr int kLibrary = 300;
    auto urlOf = [](int i) { return "https://127.0.0.1/t/" + std::to_string(i) + ".png"; };
    auto kevraAt = [&](int i, unsigned syncState) {
        char oid[16];
        std::snprintf(oid, sizeof oid, "oid%09d", i);
        return makeKevra({ .localID = "k" + std::to_string(i), .oid = std::string(oid), .title = "Title " + std::to_string(i),
            .localState = 0, .syncState = syncState, .thumbnailURL = urlOf(i), .modified = 100000.0 - i });
    };
    QVKevraSet kevras;
    for (int i = 0; i < kLibrary; ++i) {
        kevras.push_back(kevraAt(i, 0));
        rig.kevraManager->cacheMetaOf(kevras.back());
    }
    rig.kevraManager->total.setValue(kLibrary);
    rig.kevraManager->kevraSet.setValue(kevras);
    auto& requests = rig.thumbnailManager->requests;
    auto requested = [&] {
        std::set<std::string> urls;
        for (const auto& request : requests)
            urls.insert(request.url);
        return urls;
    };
    auto downloads = [&] {
        return std::count_if(rig.log->calls.begin(), rig.log->calls.end(), [](const std::string& call) { return call.starts_with("downloadKevra "); });
    };
    settleThumbnails();
    const auto onScreen = requested();
    ASSERT_FALSE(onScreen.empty());

    model->resumeSyncing();
    ASSERT_EQ(downloads(), 50);
    rig.syncManager->pending.setValue(50);
    for (int i = 0; i < 50; ++i)
        kevras[static_cast<std::size_t>(i)] = kevraAt(i, 1);
    rig.kevraManager->kevraSet.setValue(kevras);
    settleThumbnails();
    rig.log->calls.clear();
    model->resumeSyncing();
    settleThumbnails();
    EXPECT_EQ(downloads(), 0);
    EXPECT_EQ(requested(), onScreen) << "nothing for the other cards while the first resume's downloads run";

    rig.syncManager->pending.setValue(0);
    settleThumbnails();
    EXPECT_EQ(requested().size(), std::size_t(kLibrary)) << "the others once the downloads have ended";
}

// The pointer rests on a card while the list reloads under it (the library's first publications
// after signing in): the card stays hovered, and the rename its pencil starts is stored at once.
TEST_F(QDListViewControllerTest, APencilRenameOfTheCardHoveredWhileTheListReloadedIsStored)
{
    publish(3);
    advanceSeconds(1);
    window->display();
    pointAtCard(0);
    // Another card on screen changed: the grid reloads, its cards made anew.
    auto kevras = rig.kevraManager->kevraSet.value();
    kevras[2] = makeKevra(
        { .localID = "k2", .title = "Title 2", .description = "synced", .thumbnailURL = "https://127.0.0.1/t/2.png" });
    const auto before = cardAt(0);
    rig.kevraManager->kevraSet.setValue(kevras);
    testing::support::drainMain();
    auto cell = cardAt(0);
    ASSERT_TRUE(cell);
    ASSERT_NE(cell, before) << "the grid reloaded";
    ASSERT_TRUE(cell->isHovered());
    EXPECT_EQ(model->hoveredItem(), cell->model()) << "the list holds the card the grid shows hovered";
    auto field = controller->titleField();
    ASSERT_EQ(field->superview(), cell);

    ui::testing::click(*field->editIcon());
    ASSERT_TRUE(field->currentEditor()) << "the pencil starts the edit";
    // The whole title is selected: typing replaces it.
    ui::testing::typeText("Typed title");
    EXPECT_EQ(editModel->editedItem(), cell->model()) << "the first key makes the card's item the edited one";
    ui::testing::pressKey("\r");
    testing::support::drainMain();
    EXPECT_EQ(
        rig.kevraManager->renames, (std::vector<std::pair<std::string, std::string>> { { "k0", "Typed title" } }));
}

// A kevra deleted as a user deletes it: the pointer rests on the first card, its menu button
// opens the menu, Delete… is chosen and the question's confirming button clicked. The pointer
// comes back into the window where that button was, over the next card, before the library
// lists the rest: the card that takes the first place shows its own title, and still does after
// the window is resized, whichever card the pointer is over.
TEST_F(QDListViewControllerTest, TheCardTakingADeletedCardsPlaceShowsItsTitle)
{
    publish(4);
    advanceSeconds(1);
    window->display();
    pointAtCard(0);
    auto more = cardAt(0)->thumbnailOverlay()->moreButton();
    ASSERT_TRUE(more && !more->isHiddenOrHasHiddenAncestor()) << "the hovered card shows its menu button";
    auto menu = controller->qdKevraMenu()->menu();
    ui::testing::chooseNextMenuItem(menu->itemWithTag(QVKevraMenuOptionDelete)->title());
    ui::testing::moveMouseTo(*more);
    ui::testing::click(*more);
    testing::support::drainMain();
    auto sheet = window->attachedSheet();
    ASSERT_TRUE(sheet) << "Delete… asks first";
    std::shared_ptr<ui::Button> confirm;
    ui::forEachView(sheet->contentView(), [&](const std::shared_ptr<ui::View>& view) {
        if (auto button = std::dynamic_pointer_cast<ui::Button>(view); button && !confirm && button->keyEquivalent() == "\r")
            confirm = button;
    });
    ASSERT_TRUE(confirm);
    ui::testing::click(*confirm);
    testing::support::drainMain();
    ASSERT_FALSE(window->attachedSheet());
    ASSERT_EQ(rig.kevraManager->deleted.size(), 1u);
    // The question's window goes from under the pointer: the window system's entry into the
    // main window is a motion where the pointer is, over the second card.
    ui::testing::moveMouseTo(*cardAt(1), ui::Point { kQVKevraCardMargin + 60, kQVKevraCardMargin + 40 });
    testing::support::drainMain();
    ASSERT_EQ(grid->hoveredIndex(), 1);
    // The library lists the rest.
    auto kevras = rig.kevraManager->kevraSet.value();
    kevras.erase(kevras.begin());
    rig.kevraManager->total.setValue(3);
    rig.kevraManager->kevraSet.setValue(kevras);
    testing::support::drainMain();

    // A card's title is drawn on its image unless its item shows the hover with renaming
    // offered; then the rename field over it holds the title.
    auto showsItsTitle = [&](std::size_t index, const std::string& title) {
        auto cell = cardAt(index);
        ASSERT_TRUE(cell && cell->model());
        EXPECT_EQ(cell->model()->title().value(), title);
        EXPECT_EQ(cell->model()->isHovered().value(), cell->isHovered()) << "the item shows the hover its card shows";
        if (cell->model()->isHovered().value()) {
            auto field = controller->titleField();
            EXPECT_EQ(field->superview(), cell) << "the card leaves its title to the rename field";
            EXPECT_EQ(field->stringValue(), title);
        }
    };
    for (const char* when : { "once the rest is listed", "after the scroll to the top", "after a resize" }) {
        SCOPED_TRACE(when);
        if (std::string(when) == "after the scroll to the top")
            advanceSeconds(1);
        if (std::string(when) == "after a resize") {
            window->setContentSize({ 1100, 700 });
            testing::support::drainMain();
        }
        showsItsTitle(0, "Title 1");
        showsItsTitle(1, "Title 2");
        EXPECT_EQ(model->hoveredItem(), cardAt(static_cast<std::size_t>(grid->hoveredIndex()))->model());
    }
}

// The pencil's edit emptied (all selected, then deleted) and ended with Return keeps the stored
// title, and the card under the pointer shows it again in its rename field.
TEST_F(QDListViewControllerTest, AnEmptiedTitleEditKeepsTheTitleAndTheCardShowsIt)
{
    publish(3);
    advanceSeconds(1);
    window->display();
    rig.kevraManager->renames.clear();
    pointAtCard(0);
    auto field = controller->titleField();
    ASSERT_EQ(field->superview(), cardAt(0));
    ui::testing::click(*field->editIcon());
    ASSERT_TRUE(field->currentEditor());
    ui::testing::pressKey("a", ui::ModifierFlags::Control);
    ui::testing::pressKey(ui::KeyCharacters::Backspace);
    ui::testing::pressKey("\r");
    testing::support::drainMain();
    advanceSeconds(1);
    EXPECT_TRUE(rig.kevraManager->renames.empty()) << "a blank title is not stored";
    EXPECT_FALSE(field->currentEditor());
    auto cell = cardAt(0);
    ASSERT_TRUE(cell->isHovered()) << "the pointer stays over the card";
    EXPECT_EQ(field->superview(), cell);
    EXPECT_EQ(field->stringValue(), "Title 0") << "the card shows its kept title";
}

// Rename chosen from a card's menu while the list lays out again under it: the edit starts on
// the card that shows the menu's kevra now, in place or moved, and Return stores its title.
TEST_F(QDListViewControllerTest, RenameFromTheMenuEditsItsKevraWhenTheListLaysOutUnderTheMenu)
{
    struct Case {
        const char* name;
        // The refreshed library, newest first; k0 comes back changed.
        std::vector<std::string> order;
    };
    for (const auto& c : std::vector<Case> {
             { "remade in place", { "k0", "k1", "k2" } }, { "moved to another card", { "k1", "k0", "k2" } } }) {
        SCOPED_TRACE(c.name);
        publish(3);
        advanceSeconds(1);
        window->display();
        rig.kevraManager->renames.clear();
        pointAtCard(0);
        auto menu = controller->qdKevraMenu()->menu();
        controller->listItemCellDidInvokeContextMenu(*cardAt(0));
        menu->delegate()->menuWillOpen(*menu);
        // A refresh ends while the menu is up.
        QVKevraSet refreshed;
        double modified = 2000000000;
        for (const auto& id : c.order) {
            const std::string number = id.substr(1);
            refreshed.push_back(makeKevra({ .localID = id,
                .title = "Title " + number,
                .description = "refreshed",
                .thumbnailURL = "https://127.0.0.1/t/" + number + ".png",
                .modified = modified-- }));
        }
        rig.kevraManager->kevraSet.setValue(refreshed);
        testing::support::drainMain();
        menu->performActionForItemAtIndex(menu->indexOfItemWithTag(QVKevraMenuOptionRename));
        menu->delegate()->menuDidClose(*menu);
        testing::support::drainMain();

        const auto items = model->listItems().value();
        const auto at = static_cast<std::size_t>(std::find(c.order.begin(), c.order.end(), "k0") - c.order.begin());
        ASSERT_EQ(items.at(at)->localID(), "k0");
        EXPECT_EQ(editModel->editedItem(), items.at(at)) << "the edit takes the kevra's card as the list holds it now";
        auto field = controller->titleField();
        EXPECT_EQ(field->superview(), cardAt(at)) << "the field is on that card";
        ASSERT_TRUE(field->currentEditor()) << "the rename starts the field's editor";
        EXPECT_EQ(field->currentEditor()->string(), "Title 0");
        ui::testing::typeText("Typed title");
        ui::testing::pressKey("\r");
        testing::support::drainMain();
        EXPECT_EQ(
            rig.kevraManager->renames, (std::vector<std::pair<std::string, std::string>> { { "k0", "Typed title" } }));
        EXPECT_FALSE(editModel->editedItem());
        model->setHoveredItem(nullptr);
    }
}

// A rename from the menu of a card whose title lies below the grid's visible edge: the grid
// scrolls until the field shows, and the keys go to the card's kevra.
TEST_F(QDListViewControllerTest, RenameFromTheMenuBringsATitleOutOfViewIntoView)
{
    publish(24);
    advanceSeconds(1);
    window->display();
    auto clip = grid->enclosingScrollView()->contentView();
    ASSERT_TRUE(clip);
    // The grid is scrolled so that the window's bottom edge cuts a row of cards just
    // above their titles: their thumbnails show, their titles do not.
    const double height = clip->bounds().size.height;
    std::size_t index = 1;
    while (index < 24 && grid->rectForItemAtIndex(static_cast<std::int64_t>(index)).maxY() - 80 <= height)
        ++index;
    ASSERT_LT(index, 24u);
    const ui::Rect card = grid->convertRectToView(grid->rectForItemAtIndex(static_cast<std::int64_t>(index)), clip.get());
    clip->scrollToPoint({ 0, std::max(0.0, card.maxY() - 80 - height) });
    grid->enclosingScrollView()->reflectScrolledClipView(clip);
    testing::support::drainMain();
    window->display();
    ASSERT_LT(card.minY() + kQVKevraCardMargin + 60, clip->bounds().maxY()) << "the card's thumbnail shows";
    auto fieldRectInClip = [&] {
        auto field = controller->titleField();
        return field->convertRectToView(field->bounds(), clip.get());
    };
    rig.kevraManager->renames.clear();
    pointAtCard(index);
    openMenuOnCard(index);
    ASSERT_GT(fieldRectInClip().maxY(), clip->bounds().maxY()) << "the title starts out of view";
    chooseRenameInOpenMenu();
    auto field = controller->titleField();
    ASSERT_TRUE(field->currentEditor());
    const ui::Rect shown = fieldRectInClip();
    EXPECT_LE(shown.maxY(), clip->bounds().maxY() + 0.5) << "the field is in view";
    EXPECT_GE(shown.minY(), clip->bounds().minY() - 0.5);
    ui::testing::typeText("Seen title");
    ui::testing::pressKey("\r");
    testing::support::drainMain();
    EXPECT_EQ(rig.kevraManager->renames,
        (std::vector<std::pair<std::string, std::string>> { { model->listItems().value().at(index)->localID().value_or(""), "Seen title" } }));
}

// The pointer leaves the window from a hovered card: the card's hover and overlay go with it.
TEST_F(QDListViewControllerTest, ThePointerLeavingTheWindowTakesTheHoverOffItsCard)
{
    publish(2);
    advanceSeconds(1);
    window->display();
    pointAtCard(0);
    auto cell = cardAt(0);
    auto overlay = cell->thumbnailOverlay();
    ASSERT_TRUE(overlay && !overlay->isHidden()) << "the hovered card shows its overlay";

    window->backendMouseDidLeave();
    testing::support::drainMain();
    EXPECT_EQ(grid->hoveredIndex(), QVNotFound);
    EXPECT_FALSE(cell->isHovered());
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_NE(controller->titleField()->superview(), cell) << "nor does it keep the rename field";

    // Coming back hovers the card again.
    pointAtCard(0);
    EXPECT_TRUE(cell->isHovered());
    EXPECT_FALSE(overlay->isHidden());
}

// The pointer leaves through the window's bottom edge, over a row of cards that goes on below
// it: no card is hovered, neither the one it was over nor the one beyond the edge.
TEST_F(QDListViewControllerTest, ThePointerLeavingPastTheGridsEdgeHoversNoCardBeyondIt)
{
    publish(12);
    advanceSeconds(1);
    window->display();
    const ui::Point nearTheBottom { cardAt(0)->convertPointToView({ kQVKevraCardMargin + 60, 0 }, nullptr).x, 2 };
    ui::testing::moveMouse(window, { nearTheBottom.x + 1, nearTheBottom.y + 1 });
    ui::testing::moveMouse(window, nearTheBottom);
    testing::support::drainMain();
    const auto hovered = grid->hoveredIndex();
    ASSERT_NE(hovered, QVNotFound) << "the pointer is over a card";
    window->backendMouseDidLeave();
    testing::support::drainMain();
    EXPECT_EQ(grid->hoveredIndex(), QVNotFound);
    EXPECT_EQ(model->hoveredItem(), nullptr);
    for (auto index : grid->indexesForVisibleItems())
        EXPECT_FALSE(cardAt(static_cast<std::size_t>(index))->isHovered()) << "card " << index;
}

// Rename chosen from a card's menu after the hover under the menu went: the pointer left the
// window while the menu was up, or a refresh shortened the list under the menu on the last
// card. The menu's card takes the hover and the field, the edit ends as the key says, and the
// cards answer the pointer again afterwards.
TEST_F(QDListViewControllerTest, RenameFromTheMenuStartsOnItsCardWhenTheHoverWentUnderTheMenu)
{
    struct Case {
        const char* name;
        std::size_t menuCard;
        // What happens while the menu is up.
        std::function<void()> underTheMenu;
        // Where the menu's kevra is shown once it closed.
        std::size_t editedCard;
        const char* endKey;
        std::vector<std::pair<std::string, std::string>> renames;
    };
    const auto leave = [this] { window->backendMouseDidLeave(); };
    const auto shorten = [this] { refreshWith({ "k0", "k2" }); };
    for (const auto& c : std::vector<Case> { { "the pointer left, Return", 0, leave, 0, "\r", { { "k0", "Typed title" } } },
             { "the pointer left, Escape", 0, leave, 0, "\033", {} },
             { "the list shortened under the last card", 2, shorten, 1, "\r", { { "k2", "Typed title" } } } }) {
        SCOPED_TRACE(c.name);
        publish(3);
        advanceSeconds(1);
        window->display();
        rig.kevraManager->renames.clear();
        hooks.clear();
        pointAtCard(c.menuCard);
        const auto localID = cardAt(c.menuCard)->model()->localID();
        openMenuOnCard(c.menuCard);
        c.underTheMenu();
        chooseRenameInOpenMenu();

        auto card = cardAt(c.editedCard);
        ASSERT_TRUE(card && card->model());
        ASSERT_EQ(card->model()->localID(), localID);
        EXPECT_EQ(editModel->editedItem(), card->model());
        auto field = controller->titleField();
        EXPECT_EQ(field->superview(), card) << "the menu's card holds the field";
        ASSERT_TRUE(field->currentEditor()) << "the rename starts the field's editor";
        EXPECT_EQ(hooksStartingWith("didSelectRename"), 1u);
        ui::testing::typeText("Typed title");
        ui::testing::pressKey(c.endKey);
        testing::support::drainMain();
        EXPECT_EQ(rig.kevraManager->renames, c.renames);
        EXPECT_FALSE(field->currentEditor());
        // Not k1's card, which offers no rename.
        expectCardsAnswerThePointer(c.editedCard == 0 ? 2 : 0);
        model->setHoveredItem(nullptr);
    }
}

// Rename chosen from the menu cannot start: the menu's kevra is on no card shown (a refresh
// moved it to the end of a long list), or the field takes no editor. No edit starts, the focus
// stays where it was, and nothing of the edit is left to keep the cards from answering the
// pointer, to Escape, or to a rename started afresh with a card's pencil.
TEST_F(QDListViewControllerTest, ARenameThatCannotStartLeavesNothingBehind)
{
    struct Case {
        const char* name;
        // What happens while the menu is up.
        std::function<void()> underTheMenu;
        // The card whose pencil starts the rename afresh.
        std::size_t pencilCard;
    };
    const auto moveToTheEnd = [this] {
        std::vector<std::string> order;
        for (int i = 1; i < 30; ++i)
            order.push_back("k" + std::to_string(i));
        order.push_back("k0");
        refreshWith(order);
        ASSERT_FALSE(grid->itemAtIndex(29)) << "the kevra's card is not shown";
    };
    const auto refuseEditors = [this] { controller->titleField()->setEnabled(false); };
    for (const auto& c : std::vector<Case> { { "the field takes no editor", refuseEditors, 2 }, { "no card shows the kevra", moveToTheEnd, 1 } }) {
        SCOPED_TRACE(c.name);
        publish(30);
        advanceSeconds(1);
        window->display();
        rig.kevraManager->renames.clear();
        pointAtCard(0);
        openMenuOnCard(0);
        c.underTheMenu();
        window->makeFirstResponder(grid);
        const auto focused = window->firstResponder();
        int focusMoves = 0;
        auto watching = window->observe("firstResponder", [&](const std::string&) { ++focusMoves; });
        hooks.clear();
        chooseRenameInOpenMenu();
        watching.reset();

        EXPECT_FALSE(editModel->editedItem());
        EXPECT_FALSE(controller->titleField()->currentEditor());
        EXPECT_EQ(window->firstResponder(), focused) << "the focus stays where it was";
        EXPECT_EQ(focusMoves, 0) << "the focus is not moved off and back";
        EXPECT_EQ(hooksStartingWith("didSelectRename"), 0u);
        controller->titleField()->setEnabled(true);
        ui::testing::pressKey("\033");
        testing::support::drainMain();
        expectCardsAnswerThePointer(c.pencilCard);

        const auto renamed = cardAt(c.pencilCard)->model()->localID().value_or("?");
        auto field = controller->titleField();
        ui::testing::click(*field->editIcon());
        ASSERT_TRUE(field->currentEditor()) << "the pencil starts an edit";
        ui::testing::typeText("Typed title");
        ui::testing::pressKey("\r");
        testing::support::drainMain();
        EXPECT_EQ(rig.kevraManager->renames, (std::vector<std::pair<std::string, std::string>> { { renamed, "Typed title" } }));
        expectCardsAnswerThePointer(c.pencilCard);
        model->setHoveredItem(nullptr);
    }
}

// However a title edit ends while its editor is live, it is committed once: the title is
// stored once, the rename reported once, and the confirmation given once with its reason.
// Beside the list, as the sidebar is: a view that keeps its clicks, and takes the focus or not.
class BesideTheList final : public ui::View {
public:
    BesideTheList(ui::Rect frame, bool takesFocus) : View(frame), m_takesFocus(takesFocus) {}
    bool acceptsFirstResponder() const override { return m_takesFocus; }
    void mouseDown(const ui::Event&) override {}
    void mouseUp(const ui::Event&) override {}

private:
    bool m_takesFocus;
};

TEST_F(QDListViewControllerTest, ATitleEditEndsInOneCommit)
{
    auto besideTheList = [this](bool takesFocus) {
        auto view = std::make_shared<BesideTheList>(ui::Rect { 0, 0, 40, 40 }, takesFocus);
        window->contentView()->addSubview(view);
        ui::testing::click(*view);
        view->removeFromSuperview();
    };
    struct Case {
        const char* name;
        std::function<void()> end;
        std::optional<long> reason;
    };
    const std::vector<Case> cases {
        { "Return", [] { ui::testing::pressKey("\r"); }, 1 },
        { "a click on another card",
            [this] { ui::testing::click(*cardAt(1), ui::Point { kQVKevraCardMargin + 60, kQVKevraCardMargin + 40 }); }, 0 },
        { "a click on the list's background",
            [this] {
                controller->outlets().listContentView.lock()->mouseUp(
                    ui::Event::mouseEvent(ui::EventType::LeftMouseUp, { 1, 1 }, 0, 0, window, 1));
            },
            std::nullopt },
        { "a click beside the list on a view that takes the focus", [&] { besideTheList(true); }, std::nullopt },
        { "a click beside the list on a view that takes no focus", [&] { besideTheList(false); }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish(3);
        advanceSeconds(1);
        window->display();
        rig.kevraManager->renames.clear();
        recorder->events.clear();
        hooks.clear();
        pointAtCard(0);
        openMenuOnCard(0);
        chooseRenameInOpenMenu();
        auto field = controller->titleField();
        ASSERT_TRUE(field->currentEditor());
        ui::testing::typeText("Typed title");
        c.end();
        testing::support::drainMain();
        advanceSeconds(1);
        EXPECT_EQ(rig.kevraManager->renames, (std::vector<std::pair<std::string, std::string>> { { "k0", "Typed title" } }));
        EXPECT_EQ(std::count(recorder->events.begin(), recorder->events.end(), "renamed k0"), 1);
        EXPECT_EQ(hooksStartingWith("didConfirmRename"), 1u);
        if (c.reason) {
            EXPECT_EQ(hooksStartingWith("didConfirmRenameForKevra:withReason: k0 " + std::to_string(*c.reason)), 1u);
        }
        EXPECT_FALSE(field->currentEditor());
        EXPECT_FALSE(editModel->editedItem());
        model->setHoveredItem(nullptr);
    }
}

// The cards answer the keyboard as a desktop's icon views do: Tab lands on the grid's first
// card, which shows a ring; arrows, Home and End move it; Return opens its kevra; the menu key
// and Shift+F10 open its menu; Delete asks to delete it where its menu offers Delete.
TEST_F(QDListViewControllerTest, TheKeyboardSelectsOpensAndDeletesCards)
{
    publish(4);
    advanceSeconds(1);
    window->display();
    ASSERT_EQ(grid->columns(), 2u);
    for (int tab = 0; tab < 10 && window->firstResponder() != grid; ++tab)
        ui::testing::pressKeyCode(ui::KeyCode::Tab);
    ASSERT_EQ(window->firstResponder(), grid) << "Tab reaches the grid";
    EXPECT_EQ(grid->selectedIndex(), 0);

    // The ring shows on the selected card's margin and on no other.
    auto ringPixel = [&](std::size_t index) {
        auto image = window->renderToImage();
        const ui::Rect card = grid->rectForItemAtIndex(static_cast<std::int64_t>(index));
        const ui::Point atRing = grid->convertPointToView({ card.origin.x + kQVKevraCardMargin - 5, card.origin.y + card.size.height / 2 }, nullptr);
        const double scale = static_cast<double>(image->pixelWidth()) / window->contentView()->bounds().size.width;
        const double top = window->contentView()->bounds().size.height - atRing.y;
        return image->pixelAt(static_cast<int>(atRing.x * scale), static_cast<int>(top * scale));
    };
    EXPECT_NE(ringPixel(0), ringPixel(1)) << "the selected card is marked";

    struct Move {
        int key;
        std::int64_t selected;
    };
    for (const auto& move : { Move { ui::KeyCode::RightArrow, 1 }, Move { ui::KeyCode::DownArrow, 3 }, Move { ui::KeyCode::RightArrow, 3 },
             Move { ui::KeyCode::LeftArrow, 2 }, Move { ui::KeyCode::UpArrow, 0 }, Move { ui::KeyCode::UpArrow, 0 },
             Move { ui::KeyCode::End, 3 }, Move { ui::KeyCode::Home, 0 }, Move { ui::KeyCode::LeftArrow, 0 } }) {
        ui::testing::pressKeyCode(move.key);
        EXPECT_EQ(grid->selectedIndex(), move.selected) << "after key " << move.key;
    }

    ui::testing::pressKeyCode(ui::KeyCode::RightArrow);
    ui::testing::pressKeyCode(ui::KeyCode::Return);
    testing::support::drainMain();
    EXPECT_EQ(recorder->events, std::vector<std::string> { "open k1 0" });

    auto menu = controller->qdKevraMenu()->menu();
    struct MenuKey {
        int key;
        std::uint64_t modifiers;
    };
    for (const auto& way : { MenuKey { ui::KeyCode::ContextMenu, 0 }, MenuKey { ui::KeyCode::F10, ui::ModifierFlags::Shift } }) {
        SCOPED_TRACE(way.key);
        recorder->events.clear();
        ui::testing::pressKeyCode(ui::KeyCode::End);
        ui::testing::chooseNextMenuItem(controller->qdKevraMenu()->presentMenuItem()->title());
        ui::testing::pressKeyCode(way.key, way.modifiers);
        testing::support::drainMain();
        EXPECT_EQ(recorder->events, (std::vector<std::string> { "invoke k3", "open k3 2" })) << "the menu acts on the selected card";
    }

    struct DeleteCase {
        int key;
        std::int64_t card;
        const char* asked; // the kevra the confirmation asks about, or none
    };
    for (const auto& c : { DeleteCase { ui::KeyCode::Delete, 2, "k2" }, DeleteCase { ui::KeyCode::ForwardDelete, 0, "k0" },
             DeleteCase { ui::KeyCode::Delete, 1, nullptr } }) {
        SCOPED_TRACE(c.card);
        grid->setSelectedIndex(c.card);
        ui::testing::pressKeyCode(c.key);
        testing::support::drainMain();
        auto sheet = window->attachedSheet();
        if (!c.asked) {
            EXPECT_FALSE(sheet) << "no Delete where the menu offers none";
            continue;
        }
        ASSERT_TRUE(sheet) << "Delete asks first";
        EXPECT_EQ(controller->deleteKevraUIFlow()->kevra()->descriptor()->localID(), c.asked);
        window->endSheet(sheet, 1001);
        testing::support::drainMain();
    }
    EXPECT_TRUE(rig.kevraManager->deleted.empty()) << "every question was cancelled";
}

// A card deleted from the keyboard or from its menu leaves the keyboard in the grid, on the card
// that takes its place, or on the one before it when it was the last.
TEST_F(QDListViewControllerTest, AfterADeleteTheKeyboardStaysOnTheNeighbouringCard)
{
    struct Case {
        const char* name;
        bool fromTheMenu;
        std::int64_t card;
        std::int64_t selected;
        const char* selectedKevra;
    };
    const Case cases[] = {
        { "the last card, from the keyboard", false, 3, 2, "k2" },
        { "a middle card, from the keyboard", false, 2, 2, "k3" },
        { "the first card, from the keyboard", false, 0, 0, "k1" },
        { "the last card, from its menu", true, 3, 2, "k2" },
        { "the first card, from its menu", true, 0, 0, "k1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish(4);
        advanceSeconds(1);
        window->display();
        rig.kevraManager->deleted.clear();
        if (c.fromTheMenu) {
            window->makeFirstResponder(nullptr);
            pointAtCard(static_cast<std::size_t>(c.card));
            auto more = cardAt(static_cast<std::size_t>(c.card))->thumbnailOverlay()->moreButton();
            ASSERT_TRUE(more && !more->isHiddenOrHasHiddenAncestor());
            ui::testing::chooseNextMenuItem(controller->qdKevraMenu()->menu()->itemWithTag(QVKevraMenuOptionDelete)->title());
            ui::testing::moveMouseTo(*more);
            ui::testing::click(*more);
        } else {
            for (int tab = 0; tab < 10 && window->firstResponder() != grid; ++tab)
                ui::testing::pressKeyCode(ui::KeyCode::Tab);
            ASSERT_EQ(window->firstResponder(), grid);
            grid->setSelectedIndex(c.card);
            ui::testing::pressKeyCode(ui::KeyCode::Delete);
        }
        testing::support::drainMain();
        ASSERT_TRUE(window->attachedSheet()) << "Delete asks first";
        ui::testing::pressKeyCode(ui::KeyCode::Return);
        testing::support::drainMain();
        ASSERT_FALSE(window->attachedSheet());
        ASSERT_EQ(rig.kevraManager->deleted.size(), 1u);
        // The library lists the rest.
        auto kevras = rig.kevraManager->kevraSet.value();
        kevras.erase(kevras.begin() + c.card);
        rig.kevraManager->total.setValue(3);
        rig.kevraManager->kevraSet.setValue(kevras);
        testing::support::drainMain();
        advanceSeconds(1);
        window->display();

        EXPECT_EQ(window->firstResponder(), grid) << "the keyboard left the grid";
        EXPECT_TRUE(grid->hasKeyboardFocus());
        ASSERT_EQ(grid->selectedIndex(), c.selected);
        EXPECT_EQ(model->listItems().value().at(static_cast<std::size_t>(c.selected))->localID(), c.selectedKevra);
    }
}

// "Modified … ago" goes on counting while the grid stays open, with no new list from the library.
TEST_F(QDListViewControllerTest, TheCardsRelativeTimesAdvanceWhileTheGridStaysOpen)
{
    const double now = platform::foundation::Date::now().timeIntervalSince1970();
    rig.kevraManager->total.setValue(2);
    rig.kevraManager->kevraSet.setValue({ makeKevra({ .localID = "k0", .title = "Title 0", .thumbnailURL = "https://127.0.0.1/t/0.png", .modified = now - 20 }),
        makeKevra({ .localID = "k1", .title = "Title 1", .thumbnailURL = "https://127.0.0.1/t/1.png", .modified = now - 3 * 3600 }) });
    testing::support::drainMain();
    const auto items = model->listItems().value();
    ASSERT_GE(items.size(), 2u);
    std::vector<std::string> before;
    for (std::size_t i = 0; i < 2; ++i)
        before.push_back(items[i]->subtitle().value());
    EXPECT_NE(before[0].find("JUST NOW"), std::string::npos) << before[0];

    advanceSeconds(5 * 60);
    EXPECT_NE(items[0]->subtitle().value().find("5 MINUTES AGO"), std::string::npos) << items[0]->subtitle().value();
    EXPECT_EQ(items[1]->subtitle().value(), before[1]) << "three hours ago is still three hours ago";
    advanceSeconds(60 * 60);
    EXPECT_NE(items[0]->subtitle().value().find("1 HOUR AGO"), std::string::npos) << items[0]->subtitle().value();
    EXPECT_NE(items[1]->subtitle().value().find("4 HOURS AGO"), std::string::npos) << items[1]->subtitle().value();

    // The card on screen shows the new text: its image is drawn again.
    window->display();
    auto cell = cardAt(0);
    ASSERT_TRUE(cell && cell->model() == items[0]);
    auto rendered = [&] {
        cell->kevraCardRendererService()->queue()->waitUntilAllOperationsAreFinished();
        testing::support::drainMain();
        return cell->cardLayer()->contents();
    };
    auto shown = rendered();
    ASSERT_TRUE(shown);
    advanceSeconds(60 * 60);
    window->display();
    auto later = rendered();
    ASSERT_TRUE(later);
    auto expected = QVKevraCardRenderer::renderCardForListItem(*items[0], later->scale());
    EXPECT_EQ(ui::testing::compareImages(*later, *expected, 0).differingFraction, 0) << "the card shows " << items[0]->subtitle().value();
    EXPECT_GT(ui::testing::compareImages(*later, *shown, 0).differingFraction, 0) << "two hours ago is drawn anew";
}
