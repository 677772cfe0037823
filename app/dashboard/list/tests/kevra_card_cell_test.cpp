/*
 * Checks the view of one card in the list: its layout, hover overlay, rename field, the image a
 * service draws for it, and the clicks that reach its delegate. A test makes an item, puts a cell
 * on it with makeCell, changes the item or the hover and reads the cell. Some effects are there
 * when a setter returns, others only once the main queue is drained, and an image also needs the
 * service's queue to run in between. The cells of a test share one title field and one service, so
 * what one cell does can show in another.
 */
#include "support/list_fakes.h"

#include <app/dashboard/list/ui/kevra_card_cell.h>
#include <app/foundation/ui/palette.h>

#include <platform/base/assert.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

namespace ui = platform::ui;

namespace {

// The calls of each kind go into one list, so a check covers their order and also shows that no
// other call came in between.
class RecordingCellDelegate final : public QVQDListItemCellDelegate {
public:
    void listItemCellDidClickEditButton(QVQDListItemCell&) override { calls.push_back("edit"); }
    void listItemCellDidClickPresentButton(QVQDListItemCell&) override { calls.push_back("present"); }
    void listItemCellDidClickDownloadButton(QVQDListItemCell&) override { calls.push_back("download"); }
    void listItemCellDidClickResolveButton(QVQDListItemCell&) override { calls.push_back("resolve"); }
    void listItemCellDidClickJoinButton(QVQDListItemCell&) override { calls.push_back("join"); }
    void listItemCellDidInvokeContextMenu(QVQDListItemCell&) override { calls.push_back("menu"); }
    std::vector<std::string> calls;
};

// Makes a kevra that the cards treat as stored and idle; a syncState of 2 makes it a syncing one.
// The title is set on the item, apart from the kevra, and carries the localID, so a check can tell
// whose title it sees.
std::shared_ptr<QVListItem> storedItem(const std::string& localID, unsigned syncState = 0)
{
    auto item = QVListItem::create();
    item->setKevra(makeKevra({ .localID = localID, .syncState = syncState }));
    item->setTitle("Plan " + localID);
    item->setCanBeSynced(true);
    return item;
}

class KevraCardCellTest : public ::testing::support::VirtualClockTest {
protected:
    void SetUp() override
    {
        VirtualClockTest::SetUp();
        ui::testing::resetUI();
        titleField = QVKevraCardRenderer::titleField();
    }
    void TearDown() override
    {
        if (service) {
            // Work still queued is finished and delivered before the interface is reset under it.
            // The tests that suspend the queue resume it before they end, so this wait meets a
            // running queue.
            service->queue()->waitUntilAllOperationsAreFinished();
            testing::support::drainMain();
        }
        ui::testing::resetUI();
        VirtualClockTest::TearDown();
    }
    // The model is set last, so that the card finds its title field, service and delegate in place
    // when it takes the item on. The cell is in no window yet, and a card off screen asks for no
    // image until a test adds it to one.
    std::shared_ptr<QVQDListItemCell> makeCell(const std::shared_ptr<QVListItem>& item)
    {
        auto cell = QVQDListItemCell::init();
        cell->setTitleField(titleField);
        cell->setKevraCardRendererService(service);
        cell->setDelegate(delegate);
        cell->setModel(item);
        return cell;
    }
    // Lets the service draw what was asked and deliver it.
    void renderAll()
    {
        // The order counts: a finished drawing is handed over on the main queue, so draining first
        // would miss it.
        service->queue()->waitUntilAllOperationsAreFinished();
        testing::support::drainMain();
    }
    // Lets the cards ask for what changed, then draws and delivers it.
    void settle()
    {
        // A card asks on a later turn of the main queue, not during the change itself, so without
        // this drain there might be no request to wait for.
        testing::support::drainMain();
        renderAll();
    }
    // The requests the service has queued and not cancelled.
    std::size_t liveRequests() const
    {
        std::size_t live = 0;
        // A cancelled operation may still be in the queue's list, so the length of the list alone
        // could be too high.
        for (const auto& operation : service->queue()->operations())
            live += operation->isCancelled() ? 0 : 1;
        return live;
    }

    std::shared_ptr<QVEditableTextField> titleField;
    std::shared_ptr<QVQDKevraCardRendererService> service = std::make_shared<QVQDKevraCardRendererService>();
    std::shared_ptr<RecordingCellDelegate> delegate = std::make_shared<RecordingCellDelegate>();
};

TEST_F(KevraCardCellTest, CardsAreMadeByInitOnlyAndDrawOnlyWithAService)
{
    struct Case {
        const char* name;
        std::function<void()> body;
        const char* message;
    };
    // Each body breaks a precondition, which surfaces as an exception whose logged message holds
    // the given text.
    const Case cases[] = {
        { "initWithFrame", [] { QVQDListItemCell::initWithFrame({ 0, 0, 10, 10 }); }, "use -init" },
        { "no service", [] { QVQDListItemCell::init()->updateLayer(); }, "self.kevraCardRendererService" },
    };
    for (const auto& c : cases) {
        try {
            c.body();
            ADD_FAILURE() << c.name << ": no precondition failure";
        } catch (const platform::base::AssertionFailure& failure) {
            EXPECT_NE(failure.loggedMessage().find(c.message), std::string::npos) << c.name;
        }
    }
    auto cell = QVQDListItemCell::init();
    // A margin of 11 on each side leaves 378 - 22 = 356 by 299 - 22 = 277 for the card. The
    // thumbnail takes the top 202 points, down to y 213, and the presenter band covers the last 48
    // of them, from 213 - 48 = 165.
    EXPECT_EQ(cell->frame().size, (ui::Size { 378, 299 }));
    EXPECT_EQ(cell->cardLayer()->frame(), (ui::Rect { 11, 11, 356, 277 }));
    EXPECT_EQ(cell->thumbnailOverlay()->frame(), (ui::Rect { 11, 11, 356, 202 }));
    EXPECT_EQ(cell->presenterView()->frame(), (ui::Rect { 11, 165, 356, 48 }));
    EXPECT_EQ(cell->cardLayer()->contents(), QVKevraCardRenderer::defaultCardImage());
}

TEST_F(KevraCardCellTest, OverlayShowsWhileInteractiveHoveredAndNotEditing)
{
    struct Case {
        const char* name;
        unsigned localState;
        bool hovered;
        bool editing;
        FeatureStatus editRights;
        bool shown;
        std::uint64_t mode;
    };
    // The overlay needs the hover, a local copy and no renaming under way. Edit rights do not hide
    // it: disabled or hidden ones only change its mode from 0 to 2.
    const Case cases[] = {
        { "hovered", 1, true, false, FeatureStatus::available, true, 0 },
        { "not hovered", 1, false, false, FeatureStatus::available, false, 0 },
        { "renaming", 1, true, true, FeatureStatus::available, false, 0 },
        { "no local copy", 0, true, false, FeatureStatus::available, false, 0 },
        { "edit disabled", 1, true, false, FeatureStatus::disabled, true, 2 },
        { "edit off", 1, true, false, FeatureStatus::hidden, true, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = QVListItem::create();
        item->setKevra(makeKevra({ .localState = c.localState }));
        item->setHasEditRights(c.editRights);
        auto cell = makeCell(item);
        cell->setIsHovered(c.hovered);
        item->setIsInEditing(c.editing);
        // Nothing is drained before these checks, so the overlay and the item's hover have to be
        // right when the setters return.
        EXPECT_EQ(!cell->thumbnailOverlay()->isHidden(), c.shown);
        EXPECT_EQ(cell->thumbnailOverlay()->mode(), c.mode);
        EXPECT_EQ(item->isHovered().value(), c.hovered) << "the item follows the card's hover";
    }
}

TEST_F(KevraCardCellTest, ACardThatBecomesInteractiveUnderThePointerShowsItsWholeHover)
{
    // The pointer rests on the first card while its kevra downloads (the first sign-in, the
    // terms alert up): the rename field shows at once, the buttons once the kevra is stored.
    auto item = storedItem("d");
    item->setKevra(makeKevra({ .localID = "d", .localState = 0 }));
    auto cell = makeCell(item);
    cell->setIsHovered(true);
    testing::support::drainMain();
    auto overlay = cell->thumbnailOverlay();
    // Hidden and faded are separate states: an overlay no longer hidden but still at opacity 0
    // could not be seen, so both are checked.
    ASSERT_TRUE(overlay->isHidden());
    EXPECT_EQ(overlay->layer()->opacity(), 0.0);

    // The pointer does not move here; the change of the kevra alone has to bring in the buttons
    // and leave the rename field in place.
    item->setKevra(makeKevra({ .localID = "d" }));
    testing::support::drainMain();
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_EQ(overlay->layer()->opacity(), 1.0) << "the buttons stay faded out over the stored kevra";
    EXPECT_EQ(titleField->superview(), cell);

    // Not interactive again under the pointer (its local copy gone): the buttons fade out, and
    // come back faded in when it is stored again.
    item->setKevra(makeKevra({ .localID = "d", .localState = 0 }));
    testing::support::drainMain();
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_EQ(overlay->layer()->opacity(), 0.0);
    item->setKevra(makeKevra({ .localID = "d" }));
    testing::support::drainMain();
    EXPECT_EQ(overlay->layer()->opacity(), 1.0);

    cell->setIsHovered(false);
    testing::support::drainMain();
    EXPECT_EQ(overlay->layer()->opacity(), 0.0);
}

// The hover turns the drawn title into the rename field: the title's letters stay where they
// were, in the cell's coordinates.
TEST_F(KevraCardCellTest, TheRenameFieldShowsTheTitleWhereTheCardDrewIt)
{
    auto item = storedItem("t");
    item->setTitle("Welcome to Kevra");
    // The top-left corner of what is inked (darker than mid grey) in `area` of an image drawn at
    // scale 1, top row first.
    auto inkCorner = [](const ui::Image& image, const ui::Rect& area) {
        // Rows are read from the top, so the first inked pixel fixes y, and the later ones can
        // only move x to the left. The two may come from different letters, so the corner itself
        // need not be inked.
        std::optional<ui::Point> corner;
        for (int y = int(area.minY()); y < int(area.maxY()) && y < image.pixelHeight(); ++y)
            for (int x = int(area.minX()); x < int(area.maxX()) && x < image.pixelWidth(); ++x) {
                const auto p = image.pixelAt(x, y);
                // Ink is more than half opaque, with channels that add up to less than 3 * 128 =
                // 384: a grey of 100 gives 300 and counts, one of 130 gives 390 and does not.
                if (p.a > 128 && int(p.r) + p.g + p.b < 3 * 128) {
                    if (!corner)
                        corner = ui::Point { double(x), double(y) };
                    corner->x = std::min(corner->x, double(x));
                }
            }
        return corner;
    };
    // At scale 1 a pixel is a point, so pixel positions can be added to frame origins as they are.
    auto card = QVKevraCardRenderer::renderCardForListItem(*item, 1);
    ASSERT_TRUE(card);
    const ui::Rect title = QVKevraCardRenderer::titleRect();
    // The area starts 4 points to the left of the title's rect and 4 above it, and ends at its
    // bottom edge, so a title drawn slightly too high or too far left is still found.
    auto drawn = inkCorner(*card, { title.origin.x - 4, title.origin.y - 4, 200, title.size.height + 4 });
    ASSERT_TRUE(drawn) << "the card draws its title";

    auto field = QVKevraCardRenderer::titleField();
    field->setStringValue(item->title().value());
    auto picture = field->renderToImage(1);
    ASSERT_TRUE(picture);
    auto typed = inkCorner(*picture, { 0, 0, 200, field->frame().size.height });
    ASSERT_TRUE(typed) << "the field shows the title";
    // The card image lies a margin into the cell; the field is placed in the cell.
    EXPECT_NEAR(typed->y + field->frame().origin.y, drawn->y + kQVKevraCardMargin, 1.0) << "the title moves up or down";
    // Both corners are whole pixels, while a frame's origin need not be, hence the tolerance of
    // one point.
    EXPECT_NEAR(typed->x + field->frame().origin.x, drawn->x + kQVKevraCardMargin, 1.0) << "the title moves sideways";
}

TEST_F(KevraCardCellTest, SharedTitleFieldMovesWithTheHoverAndALateLeaveKeepsIt)
{
    auto itemA = storedItem("a");
    auto itemB = storedItem("b");
    auto syncing = storedItem("c", 2);
    auto cellA = makeCell(itemA), cellB = makeCell(itemB), cellC = makeCell(syncing);

    cellA->setIsHovered(true);
    EXPECT_EQ(titleField->superview(), cellA);
    EXPECT_EQ(titleField->stringValue(), "Plan a");

    cellB->setIsHovered(true); // B's hover begins before A's ends
    // A's leave comes after B has taken the field, so A may remove the field only if it still
    // holds it. Otherwise B would lose its field while the pointer rests on it.
    cellA->setIsHovered(false);
    EXPECT_EQ(titleField->superview(), cellB);
    EXPECT_EQ(titleField->stringValue(), "Plan b");

    cellB->setIsHovered(false);
    EXPECT_EQ(titleField->superview(), nullptr);

    cellC->setIsHovered(true);
    EXPECT_EQ(titleField->superview(), nullptr) << "a syncing kevra has no context menu, so no rename";
    // The overlay does not depend on the rename field: a syncing card shows its buttons without
    // it.
    EXPECT_FALSE(cellC->thumbnailOverlay()->isHidden());

    itemA->setHasRenameRights(FeatureStatus::disabled);
    cellA->setIsHovered(true);
    EXPECT_EQ(titleField->superview(), nullptr);
}

TEST_F(KevraCardCellTest, ACardHoveredWhileItsKevraSyncsGetsTheTitleFieldWhenRenamingIsOffered)
{
    // The pointer rests on the first card while its kevra is still on its way.
    auto item = storedItem("c", 2);
    auto cell = makeCell(item);
    cell->setIsHovered(true);
    ASSERT_EQ(titleField->superview(), nullptr);

    // Synced: the card image now leaves the title to the field, so the field must be there.
    item->setKevra(makeKevra({ .localID = "c" }));
    testing::support::drainMain();
    ASSERT_TRUE(item->isContextMenuEnabled().value());
    EXPECT_EQ(titleField->superview(), cell);
    EXPECT_EQ(titleField->stringValue(), "Plan c");

    // Renaming taken away: the field goes and the image shows the title again.
    item->setHasRenameRights(FeatureStatus::disabled);
    testing::support::drainMain();
    EXPECT_EQ(titleField->superview(), nullptr);
}

// The hovered card's field shows its kevra's title as it is now: one that arrives after the
// hover (the first hover after signing in) or changes while the field is shown.
TEST_F(KevraCardCellTest, TheHoveredCardsTitleFieldFollowsALateTitle)
{
    auto item = storedItem("d");
    item->setTitle("");
    auto cell = makeCell(item);
    cell->setIsHovered(true);
    ASSERT_EQ(titleField->superview(), cell);
    // An empty title does not keep the field away; it is placed empty and filled when the title
    // comes.
    EXPECT_EQ(titleField->stringValue(), "");

    item->setTitle("Plan d");
    testing::support::drainMain();
    EXPECT_EQ(titleField->stringValue(), "Plan d");
    item->setTitle("Plan d, renamed elsewhere");
    testing::support::drainMain();
    EXPECT_EQ(titleField->stringValue(), "Plan d, renamed elsewhere");

    // Off the card, the field is another card's and its title changes nothing there.
    cell->setIsHovered(false);
    auto other = makeCell(storedItem("e"));
    other->setIsHovered(true);
    // Both cells hold the same field, so if the first card still wrote to it, this title would
    // replace the one of the card now hovered.
    item->setTitle("Plan d again");
    testing::support::drainMain();
    EXPECT_EQ(titleField->superview(), other);
    EXPECT_EQ(titleField->stringValue(), "Plan e");
}

TEST_F(KevraCardCellTest, CardImageFollowsTheShownKevraAndDropsALateOne)
{
    auto first = storedItem("a");
    // The coloured thumbnail sets this card apart from the second one, which has none, so a late
    // image of the first could not pass for the right one.
    first->setImage(ui::Image::drawn({ 356, 202 }, true, [](ui::GraphicsContext& context, const ui::Rect& rect) {
        context.setFillColor(ui::Color::fromHex(0xC03030));
        context.fillRect(rect);
    }, 1));
    auto window = ui::Window::create({ 0, 0, 420, 380 });
    auto cell = makeCell(first);
    // Holds the first request back, so that the reuse below comes before its image. The cell was
    // in no window until now, so it had not asked yet.
    service->queue()->setSuspended(true);
    window->contentView()->addSubview(cell);
    testing::support::drainMain();
    ASSERT_EQ(liveRequests(), 1u);
    // Retired off screen and reused for another kevra before the first image came.
    cell->removeFromSuperview();
    cell->prepareForReuse();
    cell->setModel(storedItem("b"));
    service->queue()->setSuspended(false);
    settle();
    // The reuse brought the placeholder back, and the queue has run since without the first
    // kevra's image replacing it.
    EXPECT_EQ(cell->cardLayer()->contents(), QVKevraCardRenderer::defaultCardImage());
    EXPECT_EQ(liveRequests(), 0u) << "off screen, the card asks for nothing";

    window->contentView()->addSubview(cell);
    settle();
    auto shown = cell->cardLayer()->contents();
    ASSERT_NE(shown, QVKevraCardRenderer::defaultCardImage());
    ASSERT_TRUE(shown);
    // The expected image is drawn at the scale of the one shown, so both have the same pixel size
    // and can be compared with no tolerance.
    auto expected = QVKevraCardRenderer::renderCardForListItem(*cell->model(), shown->scale());
    EXPECT_EQ(platform::ui::testing::compareImages(*shown, *expected, 0).differingFraction, 0);
}

// A card on screen asks for its image when what it depicts changes, never from the window's
// display: a change then costs the one display that shows the new image.
TEST_F(KevraCardCellTest, ACardAsksForItsImageWhenItChangesNotWhenDisplayed)
{
    auto item = storedItem("a");
    auto cell = makeCell(item);
    auto window = ui::Window::create({ 0, 0, 420, 380 });
    window->contentView()->addSubview(cell);
    window->makeKeyAndOrderFront();
    // True only for a drawn image with the very pixels that drawing the item now would give, so
    // the placeholder and an image of an earlier state both fail.
    auto matchesItem = [&] {
        auto shown = cell->cardLayer()->contents();
        if (!shown || shown == QVKevraCardRenderer::defaultCardImage())
            return false;
        auto expected = QVKevraCardRenderer::renderCardForListItem(*item, shown->scale());
        return platform::ui::testing::compareImages(*shown, *expected, 0).differingFraction == 0;
    };
    settle();
    ASSERT_TRUE(matchesItem()) << "the card shows its kevra's title, not the placeholder";

    // The delivered image marks the cell for display; displays ask for no image.
    const auto shown = cell->cardLayer()->contents();
    EXPECT_TRUE(cell->needsDisplay());
    // A suspended queue keeps what the displays below might ask for, so a count of 0 means that no
    // request was made.
    service->queue()->setSuspended(true);
    for (int i = 0; i < 3; ++i) {
        cell->setNeedsDisplay(true);
        window->display();
        testing::support::drainMain();
    }
    EXPECT_EQ(liveRequests(), 0u);

    // Several changes in one main-queue turn make one request.
    item->setProgress(0.7);
    // These two changes cancel each other out, but the progress has changed, so one request is
    // still due.
    item->setCanBeSynced(false);
    item->setCanBeSynced(true);
    EXPECT_EQ(liveRequests(), 0u) << "not during the change itself";
    testing::support::drainMain();
    EXPECT_EQ(liveRequests(), 1u);
    service->queue()->setSuspended(false);
    settle();

    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        { "a new thumbnail", [&] { item->setImage(ui::Image::drawn({ 356, 202 }, true, [](ui::GraphicsContext& context, const ui::Rect& rect) {
              context.setFillColor(ui::Color::fromHex(0x3060C0));
              context.fillRect(rect);
          }, 1)); } },
        { "a renamed kevra", [&] { item->setKevra(makeKevra({ .localID = "a", .title = "Renamed" })); item->setTitle("Renamed"); } },
        // Reuse shows the default card; the same item again must not keep it.
        { "reuse for the same item", [&] { cell->prepareForReuse(); } },
    };
    for (const auto& [name, change] : changes) {
        // Images are compared as objects here, so the reuse case counts as new although its pixels
        // are the same. Holding the old image also keeps a new one from getting its address.
        auto before = cell->cardLayer()->contents();
        change();
        settle();
        EXPECT_NE(cell->cardLayer()->contents(), before) << name;
        EXPECT_TRUE(matchesItem()) << name;
    }
    EXPECT_NE(cell->cardLayer()->contents(), shown);
    cell->removeFromSuperview();
}

TEST_F(KevraCardCellTest, ThePresenterBandTakesItsColourWhenDisplayed)
{
    auto band = QVQDPresenterView::create(QVKevraCardRenderer::presenterViewFrame());
    auto window = ui::Window::create({ 0, 0, 420, 100 });
    window->contentView()->addSubview(band);
    window->makeKeyAndOrderFront();
    window->display();
    // The colour is read only after the window has displayed the band, which is when it is set.
    EXPECT_EQ(band->layer()->backgroundColor(), std::optional(qv_noticeBackgroundColor()));
}

TEST_F(KevraCardCellTest, StatesTheCardDepictsAskForANewImage)
{
    auto item = storedItem("a");
    auto cell = makeCell(item);
    auto window = ui::Window::create({ 0, 0, 420, 380 });
    window->contentView()->addSubview(cell);
    // Requests now stay in the queue to be counted. The drain lets the card make the one for
    // coming on screen, so that the loop can cancel it before the first change.
    service->queue()->setSuspended(true);
    testing::support::drainMain();
    // The changes add up. By the time of the hover the kevra is syncing, so a new image is asked
    // for even though that card gets no rename field.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        { "progress", [&] { item->setProgress(0.3); } },
        { "image", [&] { item->setImage(ui::Image::create({ 4, 4 }, 1)); } },
        { "can be synced", [&] { item->setCanBeSynced(false); } },
        { "kevra", [&] { item->setKevra(makeKevra({ .localID = "a", .syncState = 2 })); } },
        { "hover", [&] { cell->setIsHovered(true); } },
    };
    for (const auto& [name, change] : changes) {
        service->queue()->cancelAllOperations();
        ASSERT_EQ(liveRequests(), 0u) << name;
        change();
        testing::support::drainMain();
        EXPECT_EQ(liveRequests(), 1u) << name;
    }
    // Cancelled before the queue runs again, so that nothing is drawn for a card about to leave
    // the window.
    service->queue()->cancelAllOperations();
    service->queue()->setSuspended(false);
    cell->removeFromSuperview();
}

TEST_F(KevraCardCellTest, DownloadCompleteAnimationPlaysOncePerItem)
{
    auto item = storedItem("a");
    auto cell = makeCell(item);
    const auto before = cell->cardLayer()->sublayers().size();
    item->setFirstDownloadCompleted(true);
    // The item, not the cell, remembers that the animation was played. That is why the badge stays
    // away below, both when the flag is raised again and when the item is set anew.
    EXPECT_TRUE(item->firstDownloadConsumed().value());
    EXPECT_GT(cell->cardLayer()->sublayers().size(), before) << "the badge";
    advanceSeconds(2);
    ASSERT_EQ(cell->cardLayer()->sublayers().size(), before);

    item->setFirstDownloadCompleted(false);
    item->setFirstDownloadCompleted(true);
    cell->setModel(item); // shown again after a reuse
    EXPECT_EQ(cell->cardLayer()->sublayers().size(), before);
}

TEST_F(KevraCardCellTest, PresenterBandFollowsTheLivePresenter)
{
    auto item = storedItem("a");
    auto cell = makeCell(item);
    auto band = cell->presenterView();
    EXPECT_TRUE(band->isHidden()) << "no participants record";

    Json::Value user;
    user["name"] = "Ada";
    // The record holds this value as text, not as a boolean.
    user["presenting"] = "false";
    item->setParticipants(participantsWith(user));
    EXPECT_TRUE(band->isHidden()) << "a watcher, nobody presents";

    user["presenting"] = "true";
    item->setParticipants(participantsWith(user));
    EXPECT_FALSE(band->isHidden());
    EXPECT_NE(band->textLabel()->stringValue().find("Ada"), std::string::npos);
    EXPECT_EQ(band->avatarView()->image(), ui::Image::named("default_avatar"));
    ASSERT_TRUE(band->avatarView()->image()) << "the stand-in avatar ships with the application";

    auto avatar = ui::Image::create({ 30, 30 }, 1);
    item->setPresenterAvatar(avatar);
    EXPECT_EQ(band->avatarView()->image(), avatar);

    band->joinButton()->performClick();
    // The card is not hovered, so its overlay is hidden, but performClick reaches the buttons all
    // the same.
    cell->thumbnailOverlay()->editButton()->performClick();
    cell->thumbnailOverlay()->presentButton()->performClick();
    EXPECT_EQ(delegate->calls, (std::vector<std::string> { "join", "edit", "present" }));
    // Asking for the menu is itself what tells the delegate, as the next check shows; no click is
    // needed.
    EXPECT_EQ(cell->cardMenu(), cell->menu());
    EXPECT_EQ(delegate->calls.back(), "menu");
}

} // namespace

namespace {

TEST_F(KevraCardCellTest, SyncStripFollowsTheShownItemAndTellsTheDelegate)
{
    auto notDownloaded = QVListItem::create();
    notDownloaded->setKevra(makeKevra({ .localID = "a", .localState = 0 }));
    notDownloaded->setCanBeSynced(true);
    auto cell = makeCell(notDownloaded);
    advanceSeconds(0.2);
    // Taken once and read again for the later items, since the same strip view serves whichever
    // item the cell shows.
    auto strip = cell->infoViewController()->infoView();
    ASSERT_EQ(strip->frame(), (ui::Rect { 11, 11, 356, 48 }));
    auto download = cell->infoViewController()->downloadButton();
    EXPECT_EQ(download->superview(), strip) << "a kevra without a local copy offers its download";

    EXPECT_FALSE(strip->isHidden());
    // The strip's buttons belong to its controller, yet their clicks end at the cell's delegate
    // like those of the overlay.
    download->performClick();
    cell->infoViewController()->resolveButton()->performClick();
    EXPECT_EQ(delegate->calls, (std::vector<std::string> { "download", "resolve" }));

    // The second item comes by way of prepareForReuse and the third is set without it; the strip
    // has to follow in both cases, after 0.2 seconds of virtual time.
    cell->prepareForReuse();
    cell->setModel(storedItem("b"));
    advanceSeconds(0.2);
    EXPECT_TRUE(strip->isHidden()) << "a stored, idle kevra has no strip";

    auto another = QVListItem::create();
    another->setKevra(makeKevra({ .localID = "c", .localState = 0 }));
    another->setCanBeSynced(true);
    cell->setModel(another);
    advanceSeconds(0.2);
    EXPECT_FALSE(strip->isHidden()) << "the strip follows the item the card shows";
}

} // namespace
