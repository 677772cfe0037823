/*
 * Checks the list view model without a view: which cards it lists and in what order, what it
 * counts, and when it refreshes, uploads and downloads. Kevras enter through the rig's fake kevra
 * manager, the model turns them into cards, and the main queue delivers the results, so publish
 * drains it. Transfers that the model asks for are recorded in the rig's log as text, and tests
 * clear that log before the step they want to see. Refresh timers and waits run on a separate test
 * scheduler and move just when a test advances it.
 */
#include "support/list_fakes.h"

#include <app/dashboard/list/list_view_model.h>

#include <app/foundation/environment/host.h>
#include <app/sharing/participants_service.h>

#include <platform/foundation/bundle.h>
#include <platform/foundation/date.h>
#include <platform/foundation/user_defaults.h>
#include <platform/reactive/notification_center.h>
#include <platform/reactive/scheduler.h>
#include <platform/ui/workspace.h>

#include <testing/foundation/signal_outcome.h>
#include <testing/support/main_queue_pump.h>

#include <json/json.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <future>

namespace {

// Starts without a status, so a test that does not mention onboarding has none. A test changes it
// by setting the property, which the model follows through the interface.
class FakeOnboarding final : public QVListOnboardingManagerProtocol {
public:
    const platform::reactive::Property<std::optional<QVOnboardingStatus>>& onboardingStatus() const override { return status; }
    platform::reactive::Property<std::optional<QVOnboardingStatus>> status;
};

class FakeTemplateUpdates final : public QVListTemplateUpdateControllerProtocol {
public:
    const platform::reactive::Property<bool>& isUpdating() const override { return updating; }
    platform::reactive::Property<bool> updating { false };
};

// Describes one kevra for listedKevra. The defaults stand for the plain case: owned by user 7,
// version 3, stored on this computer (local state 1), in step with the server (online state 2) and
// idle. A test names just what differs. Designated initialisers must follow the declared order, so
// moving a field breaks the callers that name it.
struct Listed {
    std::string localID;
    std::optional<std::string> oid;
    double modified;
    std::int64_t owner = 7;
    unsigned onlineState = 2;
    std::int32_t version = 3;
    unsigned localState = 1;
    unsigned syncState = 0;
    unsigned privacy = 0;
    bool editable = true;
    unsigned lastSyncResult = 0;
    unsigned exportState = 0;
};

KevraPtr listedKevra(const Listed& spec)
{
    // Title, storage ID and thumbnail address are derived from the local ID, so "a" gives the
    // title "Kevra a" and a thumbnail named a.png. Tests can thus recognise a kevra by its title
    // or by the thumbnail request it causes.
    PropertyDictionary fields { { "localID", spec.localID }, { "ownerUserID", spec.owner }, { "currentVersion", spec.version },
        { "xmlSchemaVersion", "0" }, { "title", "Kevra " + spec.localID }, { "storageID", "s-" + spec.localID },
        { "thumbnailURL", "https://127.0.0.1/t/" + spec.localID + ".png" },
        { "lastModifyDate", platform::foundation::Date::fromTimeIntervalSince1970(spec.modified) },
        { "privacy", static_cast<std::int64_t>(spec.privacy) }, { "isEditable", spec.editable } };
    // Without an oid the property is left out altogether instead of being set to an empty string,
    // so the kevra reads as one the server has not named yet.
    if (spec.oid)
        fields.emplace("oid", *spec.oid);
    auto kevra = kevraFrom(fields, spec.localState, spec.onlineState, spec.syncState);
    kevra->setLastSyncResult(spec.lastSyncResult);
    if (spec.exportState)
        kevra->setValueForKey("exportState", spec.exportState);
    return kevra;
}

std::vector<std::string> localIDsOf(const QVListViewModel::Items& items)
{
    // Turns a list into names that can be compared in one step. The search placeholder has no
    // kevra, so it is named by its kind, and a card without a local ID shows as "?" instead of
    // throwing.
    std::vector<std::string> ids;
    for (const auto& item : items)
        ids.push_back(item->kind() == QVListItemKindSearchPlaceholder ? "placeholder" : item->localID().value_or("?"));
    return ids;
}

class ListViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto localizer = std::make_shared<QVLocalizer>(platform::foundation::UserDefaults::create(m_dir / "defaults.json"),
            platform::foundation::Bundle::main(), std::vector<std::string> { "en" });
        configurator = QVListItemConfigurator::create(std::make_shared<QVRelativeTimeFormatter>(localizer, "UTC"), localizer,
            rig.thumbnailCache, rig.thumbnailManager, rig.storageUtils);
        participants = QVParticipantsManager::create(
            QVParticipantsService::create(rig.networkSession, *QVHost::hostWithString("https://127.0.0.1")), rig.connection);
        // The edition is passed as a function that reads the fixture's field, not as a value. A
        // test can therefore set kind between two steps and the same model answers for the other
        // edition from then on.
        model = QVListViewModel::create(rig.connection, rig.kevraManager, configurator, rig.factory, participants, onboarding, features,
            rig.syncManager, urlOpener, templateUpdates, rig.folderManager, rig.ioManager, rig.documentController, rig.uploadGuard, rig.updateManager, [this] { return kind; }, autoSync);
        rig.factory->setDelegate(model);
    }
    void publish(const QVKevraSet& kevras, std::int64_t total)
    {
        // The total is set before the set, so by the time the cards are rebuilt the count that
        // goes with them is already there. The drain at the end means that callers may read the
        // model right after publishing.
        rig.kevraManager->total.setValue(total);
        rig.kevraManager->kevraSet.setValue(kevras);
        testing::support::drainMain();
    }

    testing::support::TempDir m_dir;
    FactoryRig rig;
    std::shared_ptr<FakeOnboarding> onboarding = std::make_shared<FakeOnboarding>();
    std::shared_ptr<FakeFeatures> features = std::make_shared<FakeFeatures>();
    std::shared_ptr<FakeTemplateUpdates> templateUpdates = std::make_shared<FakeTemplateUpdates>();
    unsigned kind = 1;
    std::shared_ptr<platform::dispatch::VirtualClock> clock = platform::dispatch::VirtualClock::create();
    // Built from the clock declared just above, so the order of these two members matters. Time on
    // this scheduler stands still until a test calls advance, which is what makes checks such as
    // 399 ms against 400 ms exact.
    std::shared_ptr<platform::reactive::TestScheduler> autoSync = platform::reactive::TestScheduler::create(clock);
    std::shared_ptr<QVURLOpener> urlOpener = std::make_shared<QVURLOpener>("https://127.0.0.1");
    std::shared_ptr<QVListItemConfigurator> configurator;
    std::shared_ptr<QVParticipantsManager> participants;
    std::shared_ptr<QVListViewModel> model;
};

TEST_F(ListViewModelTest, StubsShowOnlyWithoutAFilterAndTheCountsFollowTheFilter)
{
    // A stub has no oid and version 0. It is the latest of the three, 300 against 200 and 100, so
    // it leads the unfiltered list. The unsynced count of 1 comes from "new", whose online state
    // is 1; the stub does not add to it.
    auto stub = listedKevra({ .localID = "stub", .oid = std::nullopt, .modified = 300, .version = 0 });
    publish({ listedKevra({ .localID = "old", .oid = "aaaaaaaaaaaa", .modified = 100 }), stub,
                listedKevra({ .localID = "new", .oid = "bbbbbbbbbbbb", .modified = 200, .onlineState = 1 }) },
        40);
    EXPECT_EQ(localIDsOf(model->listItems().value()), (std::vector<std::string> { "stub", "new", "old" })) << "later first";
    EXPECT_EQ(model->filteredKevrasCount().value(), 40u) << "the library's total without a filter";
    EXPECT_EQ(model->numberOfUnsyncedKevras().value(), 1u);

    // The filter accepts everything, so what makes the stub disappear is that a filter is set at
    // all. The count changes from the library's total of 40 to the 2 kevras that are listed.
    model->setFilter(QVKevraFilter::filterWithKindBlock(3, [](const QVKevra&) { return true; }));
    testing::support::drainMain();
    EXPECT_EQ(localIDsOf(model->listItems().value()), (std::vector<std::string> { "new", "old" }));
    EXPECT_EQ(model->filteredKevrasCount().value(), 2u);

    auto remote = QVKevraFilter::filterWithKindBlock(4, [](const QVKevra&) { return false; });
    // With this mark the count stays the library's total even under a filter. The filter here
    // accepts nothing, so an empty list together with 40 shows that the count does not come from
    // the listed cards.
    remote->setAssumesRemoteTotalCount(true);
    model->setFilter(remote);
    testing::support::drainMain();
    EXPECT_TRUE(model->listItems().value().empty());
    EXPECT_EQ(model->filteredKevrasCount().value(), 40u);
}

TEST_F(ListViewModelTest, ThePlaceholderComesLastAfterTheOnboardingCardMovedFirst)
{
    onboarding->status.setValue(QVOnboardingStatus { .seenDetailView = false, .seenOnboardingKevra = true });
    // Search hits add the placeholder. "tour" has the earliest date, 100, and would come last of
    // the kevras by date, so finding it first shows that the onboarding card is moved after
    // sorting.
    model->setHasSearchHits(true);
    publish({ listedKevra({ .localID = "a", .oid = "aaaaaaaaaaaa", .modified = 300 }),
                listedKevra({ .localID = "tour", .oid = "cccccccccccc", .modified = 100, .owner = kQVOnboardingKevraOwnerUserID }),
                listedKevra({ .localID = "b", .oid = "bbbbbbbbbbbb", .modified = 200 }) },
        3);
    EXPECT_EQ(localIDsOf(model->listItems().value()), (std::vector<std::string> { "tour", "a", "b", "placeholder" }));
    EXPECT_EQ(model->onboardingStatus().value(), QVListOnboardingStatusSeen);

    // Set one main-queue turn after the items.
    std::vector<std::string> order;
    auto a = model->listItems().changes().subscribe([&](const QVListViewModel::Items&) { order.push_back("items"); });
    auto b = model->onboardingStatus().changes().subscribe([&](unsigned) { order.push_back("status"); });
    onboarding->status.setValue(QVOnboardingStatus { .seenDetailView = true });
    testing::support::drainMain();
    EXPECT_EQ(order, (std::vector<std::string> { "items", "status" }));
    EXPECT_EQ(model->onboardingStatus().value(), QVListOnboardingStatusNone);
    EXPECT_EQ(localIDsOf(model->listItems().value()).front(), "a");
    // Both subscriptions write into a local vector, while the model lives until the fixture goes.
    // They are ended here so that nothing can write into the vector after the test body returns.
    a.dispose();
    b.dispose();
}

TEST(ListViewModelSpinner, ShowsOnlyForAnEmptyLibraryWithEitherMatchesOrAFetch)
{
    struct Case {
        std::size_t total, filtered;
        bool fetching, hidden;
    };
    // For an empty library the spinner shows when exactly one of two things is true: there are
    // matches, or a fetch is running. So 0 and 3 without a fetch shows it, and 0 and 3 with a
    // fetch hides it. With 5 kevras in the library it is hidden whatever the rest says.
    for (const auto& c : { Case { 0, 0, true, false }, Case { 0, 3, false, false }, Case { 0, 3, true, true }, Case { 0, 0, false, true },
             Case { 5, 0, true, true }, Case { 5, 5, false, true } }) {
        EXPECT_EQ(QVListViewModel::activityIndicatorHidden(c.total, c.filtered, c.fetching), c.hidden)
            << c.total << " " << c.filtered << " " << c.fetching;
    }
}

TEST_F(ListViewModelTest, ParticipantsReachListedCardsAndPollingFollowsTheList)
{
    publish({ listedKevra({ .localID = "a", .oid = "aaaaaaaaaaaa", .modified = 2 }), listedKevra({ .localID = "b", .oid = "bbbbbbbbbbbb", .modified = 1 }) },
        2);
    // The polled IDs are updated later than the list, so the test runs the main queue until both
    // have arrived instead of draining once and hoping that they are there.
    EXPECT_TRUE(testing::support::runMainUntil([&] { return participants->pollingOids().size() == 2; }));

    auto users = [](const char* oid) {
        Json::Value json;
        json["oid"] = oid;
        json["users"] = Json::Value(Json::arrayValue);
        json["users"].append(Json::Value(Json::objectValue));
        return *QVParticipants::modelFromJSONDictionary(json);
    };
    auto post = [](QVParticipantsByOID byOID) {
        platform::reactive::NotificationCenter::defaultCenter()->post(kQVParticipantsUpdatedNotification,
            std::make_shared<const QVParticipantsByOID>(std::move(byOID)));
        testing::support::drainMain();
    };
    post({ { "aaaaaaaaaaaa", users("aaaaaaaaaaaa") }, { "bbbbbbbbbbbb", users("bbbbbbbbbbbb") } });
    const auto items = model->listItems().value();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0]->participants().value());
    EXPECT_TRUE(items[1]->participants().value());

    // An update replaces what the cards had before. The ID that is not listed is passed over, "a"
    // keeps its participants, and "b" loses them because the new map does not mention it.
    post({ { "zzzzzzzzzzzz", users("zzzzzzzzzzzz") }, { "aaaaaaaaaaaa", users("aaaaaaaaaaaa") } });
    EXPECT_TRUE(items[0]->participants().value());
    EXPECT_FALSE(items[1]->participants().value()) << "a listed kevra missing from the update loses its participants";

    publish({ listedKevra({ .localID = "a", .oid = "aaaaaaaaaaaa", .modified = 2 }) }, 1);
    EXPECT_TRUE(testing::support::runMainUntil([&] { return participants->pollingOids() == std::vector<std::string> { "aaaaaaaaaaaa" }; }));
}

TEST_F(ListViewModelTest, CardsFollowTheConnectionAndTheSignOut)
{
    publish({ listedKevra({ .localID = "a", .oid = "aaaaaaaaaaaa", .modified = 2 }) }, 1);
    auto item = model->listItems().value().at(0);
    EXPECT_TRUE(item->canBeSynced().value());
    // Set up again, as after a thumbnail refresh: still one binding that follows the connection.
    model->updateItemWithKevra(item, item->kevra().value());
    rig.connection->reachable->sendNext(false);
    testing::support::drainMain();
    EXPECT_FALSE(item->canBeSynced().value());
    EXPECT_FALSE(rig.factory->refreshCommand()->isEnabled());

    // With this document open the sign-out is refused. The state loggingOut has to go back to
    // false in that case too, not just after a sign-out that goes through, or the list would look
    // as if it were still leaving.
    rig.openDocument("a", true);
    auto execution = rig.factory->logoutCommand()->execute();
    testing::support::drainMain();
    EXPECT_FALSE(model->loggingOut().value()) << "the refused sign-out has ended";
}

// The library publishes a copy of every kevra each time: the cards of unchanged kevras stay,
// with their bindings, and only changed and new kevras get new cards.
TEST_F(ListViewModelTest, APublicationMakesCardsOnlyForKevrasThatChanged)
{
    auto a = listedKevra({ .localID = "a", .oid = "aaaaaaaaaaaa", .modified = 300 });
    auto b = listedKevra({ .localID = "b", .oid = "bbbbbbbbbbbb", .modified = 200 });
    auto c = listedKevra({ .localID = "c", .oid = "cccccccccccc", .modified = 100 });
    publish({ a, b, c }, 3);
    const auto before = model->listItems().value();
    ASSERT_EQ(localIDsOf(before), (std::vector<std::string> { "a", "b", "c" }));

    auto changed = b->copy();
    changed->setSyncState(QVKevraSyncStateScheduled);
    auto d = listedKevra({ .localID = "d", .oid = "dddddddddddd", .modified = 50 });
    // "a" is handed over as a copy, a different object with the same content, so keeping its card
    // requires comparing kevras by value. "b" differs in its sync state and gets a new card, "c"
    // is gone, and "d" is new.
    publish({ a->copy(), changed, d }, 3);
    const auto after = model->listItems().value();
    ASSERT_EQ(localIDsOf(after), (std::vector<std::string> { "a", "b", "d" }));
    EXPECT_EQ(after[0], before[0]) << "an equal kevra keeps its card";
    EXPECT_NE(after[1], before[1]) << "a changed kevra gets a new card";
    EXPECT_EQ(after[1]->kevra().value()->syncState(), QVKevraSyncStateScheduled);
    EXPECT_EQ(after[1]->title().value(), "Kevra b");
    EXPECT_EQ(after[0]->subtitle().value(), before[0]->subtitle().value());

    // The kept card still follows the connection; the dropped card's binding has ended.
    std::weak_ptr<QVListItem> dropped = before[2];
    rig.connection->reachable->sendNext(false);
    testing::support::drainMain();
    EXPECT_FALSE(after[0]->canBeSynced().value());
    EXPECT_FALSE(after[2]->canBeSynced().value());
    if (auto card = dropped.lock()) {
        EXPECT_TRUE(card->canBeSynced().value()) << "a card no longer listed follows nothing";
    }
    rig.connection->reachable->sendNext(true);
    testing::support::drainMain();
    EXPECT_TRUE(after[0]->canBeSynced().value());
}

TEST_F(ListViewModelTest, AKeptCardAsksForItsThumbnailOnceAcrossRebuilds)
{
    // Each request answers bytes that decode to nothing: no card ever gets an image.
    auto requestsFor = [this](const std::string& localID) {
        // The requests are counted by thumbnail address, which contains the local ID, so each
        // card's requests can be told apart. The count runs over the whole test, and that is why
        // the expected numbers grow and are not reset between steps.
        return std::count_if(rig.thumbnailManager->requests.begin(), rig.thumbnailManager->requests.end(),
            [&](const auto& request) { return request.url == "https://127.0.0.1/t/" + localID + ".png"; });
    };
    // The cache and the stored preview are looked in on the decode queue; a request follows
    // on the main queue.
    auto settle = [this] {
        // The three steps follow the path of a thumbnail: the look-up on the decode queue, the
        // request it causes on the main queue, and the decoding of the answer back on the decode
        // queue. Leaving one out could let a count be read while work is still waiting.
        configurator->queue()->waitUntilAllOperationsAreFinished();
        testing::support::drainMain();
        configurator->queue()->waitUntilAllOperationsAreFinished();
    };
    auto a = listedKevra({ .localID = "a", .oid = "aaaaaaaaaaaa", .modified = 300 });
    auto b = listedKevra({ .localID = "b", .oid = "bbbbbbbbbbbb", .modified = 200 });
    publish({ a, b }, 2);
    settle();
    ASSERT_EQ(requestsFor("a"), 1);
    ASSERT_EQ(requestsFor("b"), 1);

    // The library hands the unchanged kevra out again: its card stays, and asks for nothing.
    auto changed = b->copy();
    changed->setLastSyncResult(QVKevraSyncResultSucceeded);
    publish({ a, changed }, 2);
    settle();
    EXPECT_EQ(model->listItems().value()[0]->kevra().value(), a);
    EXPECT_EQ(requestsFor("a"), 1) << "a card whose thumbnail did not come is not asked again at every publication";
    EXPECT_EQ(requestsFor("b"), 2) << "the changed kevra's new card";

    // Rebuilds while the decode queue is held keep what waits behind it: the card that
    // stays asks once, when its turn comes, and never from the main thread meanwhile.
    std::promise<void> release, started;
    auto held = release.get_future().share();
    // The block keeps the decode queue busy until the promise is fulfilled. Waiting for started
    // makes sure that the queue is really held before anything is published; otherwise the look-up
    // for "c" could slip in front of the block.
    configurator->queue()->addOperationWithBlock([held, &started] {
        started.set_value();
        held.wait();
    });
    started.get_future().wait();
    auto c = listedKevra({ .localID = "c", .oid = "cccccccccccc", .modified = 100 });
    publish({ a, changed, c }, 3);
    auto again = changed->copy();
    again->setLastSyncResult(QVKevraSyncResultFailed);
    publish({ a, again, c }, 3);
    EXPECT_EQ(requestsFor("c"), 0) << "still waiting on the queue";
    // This has to come before settle(), which waits for the queue to empty and would never return
    // while the block is still holding it.
    release.set_value();
    settle();
    EXPECT_EQ(requestsFor("a"), 1) << "nothing of it was waiting";
    EXPECT_EQ(requestsFor("c"), 1) << "its queued look-up was kept";
    // The count for "b" goes 1 for the first card, 2 for the changed kevra, no more when that same
    // kevra is published again together with "c", and 3 for its last copy.
    EXPECT_EQ(requestsFor("b"), 3) << "a new card";
}

TEST_F(ListViewModelTest, TheHoveredCardsCapabilitiesFollowTheEdition)
{
    using VM = QVListViewModel;
    struct Case {
        unsigned kind;
        FeatureStatus edit, live, save, moveToSynced, moveToLocal;
    };
    // In edition 1, edit is available although the features say disabled, so it does not follow
    // them there. Edition 2 hides saving and both moves, where edition 1 shows them disabled.
    // Rename and share are checked in the loop because they read the same in both editions.
    for (const auto& c : { Case { 1, FeatureStatus::available, FeatureStatus::hidden, FeatureStatus::disabled, FeatureStatus::disabled,
                               FeatureStatus::disabled },
             Case { 2, FeatureStatus::disabled, FeatureStatus::disabled, FeatureStatus::hidden, FeatureStatus::hidden, FeatureStatus::hidden } }) {
        SCOPED_TRACE(c.kind);
        // The edition is set before the card is hovered, and each round hovers a new item. The
        // capabilities are thus worked out anew for this edition instead of being left over from
        // the round before.
        kind = c.kind;
        auto item = QVListItem::create();
        // "Kevra k1": every capability the features give reads disabled.
        item->setKevra(listedKevra({ .localID = "k" + std::to_string(c.kind) + "1", .oid = "aaaaaaaaaaaa", .modified = 1 }));
        model->setHoveredItem(item);
        testing::support::drainMain();
        EXPECT_EQ(model->capability(VM::kCanRename).value(), FeatureStatus::disabled);
        EXPECT_EQ(model->capability(VM::kCanShare).value(), FeatureStatus::disabled);
        EXPECT_EQ(model->capability(VM::kCanEdit).value(), c.edit);
        EXPECT_EQ(model->capability(VM::kCanPresentLive).value(), c.live);
        EXPECT_EQ(model->capability(VM::kCanSaveToFile).value(), c.save);
        EXPECT_EQ(model->capability(VM::kCanMoveToSynced).value(), c.moveToSynced);
        EXPECT_EQ(model->capability(VM::kCanMoveToLocal).value(), c.moveToLocal);
    }
    // Leaving every card keeps the last values.
    model->setHoveredItem(nullptr);
    testing::support::drainMain();
    EXPECT_EQ(model->capability(VM::kCanRename).value(), FeatureStatus::disabled);
    EXPECT_FALSE(model->hoveredItem());
}

TEST_F(ListViewModelTest, ACardsProgressNeverGoesBackAndItsFirstDownloadIsNoted)
{
    struct Case {
        unsigned localStateBefore;
        bool first;
    };
    for (const auto& c : { Case { 0, true }, Case { 1, false } }) {
        SCOPED_TRACE(c.localStateBefore);
        auto download = platform::reactive::Subject<float>::create();
        // The transfer is registered under its direction and local ID, "download a", before the
        // kevra is published with sync state 2. The card can then bind to its progress as soon as
        // it is made.
        rig.syncManager->transfers = { { "download a", download } };
        publish({ listedKevra({ .localID = "a", .oid = "aaaaaaaaaaaa", .modified = 2, .localState = c.localStateBefore, .syncState = 2 }) }, 1);
        auto item = model->listItems().value().at(0);
        download->sendNext(0.6f);
        download->sendNext(0.2f);
        testing::support::drainMain();
        // 0.2 arrives after 0.6 and is dropped, so a late or restarted report does not make the
        // bar jump back.
        EXPECT_FLOAT_EQ(item->progress().value(), 0.6f);

        // Done: the library's store has it stored and idle before it publishes the new set.
        rig.kevraManager->stored["a"] = listedKevra({ .localID = "a", .oid = "aaaaaaaaaaaa", .modified = 2 });
        download->sendCompleted();
        testing::support::drainMain();
        // Whether this was a first download depends on the local state the kevra had before: 0,
        // nothing stored, gives true, and 1 gives false. The stored kevra has state 1 in both
        // rounds, so the answer has to be taken from the card's kevra before it is replaced.
        EXPECT_EQ(item->firstDownloadCompleted().value(), c.first);
        EXPECT_EQ(item->kevra().value()->localState(), 1u) << "set up again with the stored kevra";
        rig.kevraManager->stored.clear();
    }
}

TEST_F(ListViewModelTest, ACardsRightsComeFromTheCapabilitySignals)
{
    // The expected rights differ between the two cards, disabled for "a1" and available for "b".
    // That shows that a status is asked for each kevra and not once for the whole list.
    publish({ listedKevra({ .localID = "a1", .oid = "aaaaaaaaaaaa", .modified = 2 }), listedKevra({ .localID = "b", .oid = "bbbbbbbbbbbb", .modified = 1 }) }, 2);
    const auto items = model->listItems().value();
    EXPECT_EQ(items.at(0)->hasEditRights().value(), FeatureStatus::disabled);
    EXPECT_EQ(items.at(0)->hasRenameRights().value(), FeatureStatus::disabled);
    EXPECT_EQ(items.at(1)->hasEditRights().value(), FeatureStatus::available);
}

// A card set up again (a command changed its kevra) has the rights of its new kevra as soon as
// the capability signals say them: at once when they answer at once, else when they answer.
TEST_F(ListViewModelTest, ACardsRightsArriveWhenTheirSignalsAnswerAndNoSooner)
{
    struct Case {
        const char* name;
        bool later;
    };
    for (const auto& c : { Case { "answered at once", false }, Case { "answered a second later", true } }) {
        SCOPED_TRACE(c.name);
        // Puts the immediate answers back before each round, so the first card gets its rights at
        // once and the assert below can rely on them.
        features->deliver = nullptr;
        publish({ listedKevra({ .localID = "b", .oid = "bbbbbbbbbbbb", .modified = 1 }) }, 1);
        auto item = model->listItems().value().at(0);
        ASSERT_EQ(item->hasEditRights().value(), FeatureStatus::available);
        if (c.later)
            features->deliver = [this](const QVFeaturesProtocol::StatusSignal& status) { return status.delay(std::chrono::seconds(1), autoSync); };

        model->updateItemWithKevra(item, listedKevra({ .localID = "c1", .oid = "cccccccccccc", .modified = 1 }));
        // When the answer comes a second later the card keeps the rights it had, here available,
        // and is not reset to some value in between. When it comes at once the new rights are
        // there before the main queue turns, so the card is never shown with the old kevra's
        // rights.
        const auto expected = c.later ? FeatureStatus::available : FeatureStatus::disabled;
        EXPECT_EQ(item->hasEditRights().value(), expected) << "without a turn of the main queue";
        EXPECT_EQ(item->hasRenameRights().value(), expected);
        autoSync->advance(std::chrono::seconds(1));
        testing::support::drainMain();
        EXPECT_EQ(item->hasEditRights().value(), FeatureStatus::disabled) << "the new kevra's rights";
        EXPECT_EQ(item->hasRenameRights().value(), FeatureStatus::disabled);
    }
}

TEST_F(ListViewModelTest, TheRefreshControlFollowsTheConnection)
{
    testing::support::drainMain();
    EXPECT_TRUE(model->isRefreshEnabled().value());
    EXPECT_EQ(model->refreshCommandToolTip().value(), "");

    const auto offline = qv_localizedStringForKey(*platform::foundation::Bundle::main(), "listView.refreshButton.tooltip[disabled]");
    // A key that is missing from the strings table comes back as the key itself. Without this
    // check the tooltip comparison below could pass with the raw key on both sides.
    ASSERT_NE(offline, "listView.refreshButton.tooltip[disabled]") << "the text is in the strings table";
    rig.connection->reachable->sendNext(false);
    testing::support::drainMain();
    EXPECT_FALSE(model->isRefreshEnabled().value());
    EXPECT_EQ(model->refreshCommandToolTip().value(), offline);

    rig.connection->reachable->sendNext(true);
    testing::support::drainMain();
    EXPECT_TRUE(model->isRefreshEnabled().value());
    EXPECT_EQ(model->refreshCommandToolTip().value(), "");
}

// Every card, listed before or after a change, can be synced exactly while connected, and hears
// a change once however often the probe repeats it.
TEST_F(ListViewModelTest, EveryCardFollowsTheConnectionAndHearsEachChangeOnce)
{
    publish({ listedKevra({ .localID = "a", .oid = "aaaaaaaaaaaa", .modified = 100 }) }, 1);
    auto first = model->listItems().value().at(0);
    EXPECT_TRUE(first->canBeSynced().value());
    std::vector<bool> heard;
    auto recording = first->canBeSynced().changes().subscribe([&](const bool& value) { heard.push_back(value); });
    // The probe reports the same state three times, but the subscriber at the end must have heard
    // false once. The repeats have to be dropped somewhere before they reach the cards.
    for (bool reachable : { false, false, false })
        rig.connection->reachable->sendNext(reachable);
    testing::support::drainMain();
    EXPECT_FALSE(first->canBeSynced().value());

    // "a" is published again unchanged, so its card and the subscription on it stay. That is why
    // the same recording can go on to hear the return of the connection.
    publish({ listedKevra({ .localID = "a", .oid = "aaaaaaaaaaaa", .modified = 100 }),
                listedKevra({ .localID = "b", .oid = "bbbbbbbbbbbb", .modified = 200 }) },
        2);
    for (const auto& item : model->listItems().value())
        EXPECT_FALSE(item->canBeSynced().value()) << "listed while offline";
    for (bool reachable : { true, true })
        rig.connection->reachable->sendNext(reachable);
    testing::support::drainMain();
    for (const auto& item : model->listItems().value())
        EXPECT_TRUE(item->canBeSynced().value()) << "back online";
    EXPECT_EQ(heard, (std::vector<bool> { false, true }));
    recording.dispose();

    // However many cards are listed, the connection manager has the same subscribers: the
    // cards follow the model's one state, not the manager each.
    auto library = [](int count) {
        QVKevraSet kevras;
        for (int i = 0; i < count; ++i) {
            char oid[16];
            // "%09d" after "oid" gives 12 characters, such as oid000000007, the length of the
            // other IDs used here, and fits the 16-byte buffer with its end mark. The dates fall
            // by one per kevra, so the order of the list is fixed.
            std::snprintf(oid, sizeof oid, "oid%09d", i);
            kevras.push_back(listedKevra({ .localID = "k" + std::to_string(i), .oid = std::string(oid), .modified = 1000.0 - i }));
        }
        return kevras;
    };
    publish(library(1), 1);
    // The number of subscribers with one card is the measure for the rest. It must be the same
    // with 2, 10 and 300 cards, so a subscription made per card shows up at the first larger
    // library.
    const auto subscribers = rig.connection->reachable->subscriberCount();
    for (int count : { 2, 10, 300 }) {
        publish(library(count), count);
        ASSERT_EQ(model->listItems().value().size(), std::size_t(count));
        EXPECT_EQ(rig.connection->reachable->subscriberCount(), subscribers) << count << " cards";
    }
}

// The other edition cannot be launched here, so its web dashboard opens in the browser, which a
// recorder of the test's own stands in for.
TEST_F(ListViewModelTest, OpeningTheOtherEditionFallsBackToItsWebDashboard)
{
    auto opener = m_dir / "opener";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (m_dir / "opened").string() << "'\n";
    // The script must be executable to be started as the opener. It adds its first argument as one
    // line to a file, so the file shows both which page was opened and how many times.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    auto& workspace = platform::ui::Workspace::shared();
    // The workspace is shared by the whole program, so its opener is remembered here and put back
    // at the end. Waiting for the opener makes sure that the script has written its line by the
    // time the command completes.
    const auto savedOpener = workspace.openerPath();
    workspace.setOpenerPath(opener);
    workspace.setWaitsForOpener(true);

    struct Case {
        unsigned kind;
        std::string page;
    };
    for (const auto& c : { Case { 1, "https://127.0.0.1/dashboard/brio/" }, Case { 2, "https://127.0.0.1/dashboard/" } }) {
        SCOPED_TRACE(c.kind);
        kind = c.kind;
        // The script appends, so the file of the round before has to go first. Otherwise the first
        // line read would be the other edition's page.
        std::filesystem::remove(m_dir / "opened");
        ASSERT_TRUE(model->openOtherAppCommand()->isEnabled());
        auto outcome = receive(model->openOtherAppCommand()->execute());
        EXPECT_TRUE(outcome.completed);
        EXPECT_TRUE(outcome.values.empty());
        std::ifstream in(m_dir / "opened");
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        // The part from the question mark on is cut off, so the test fixes the page and leaves the
        // query open. Without a question mark find gives npos, and the whole line is compared.
        EXPECT_EQ(line.substr(0, line.find('?')), c.page);
        EXPECT_FALSE(std::getline(in, line)) << "opened once";
    }
    workspace.setOpenerPath(savedOpener);
    workspace.setWaitsForOpener(false);
}

TEST_F(ListViewModelTest, NetworkActivityPutsSyncingBeforeTemplateUpdatesAndShowsNoEmptyLabel)
{
    struct Case {
        bool fetching;
        long pending;
        bool templates;
        unsigned activity;
    };
    publish({}, 0);
    // The expected activity is 0 for none, 1 for syncing and 2 for template updates. A fetch or a
    // positive number of waiting transfers gives 1, also while templates update, so syncing wins
    // over 2. A count of -1 is not positive and reads as none.
    for (const auto& c : { Case { false, 0, false, 0 }, Case { true, 0, false, 1 }, Case { false, 3, false, 1 }, Case { true, 2, true, 1 },
             Case { false, 0, true, 2 }, Case { false, -1, false, 0 } }) {
        SCOPED_TRACE(std::to_string(c.fetching) + " " + std::to_string(c.pending) + " " + std::to_string(c.templates));
        rig.kevraManager->fetching.setValue(c.fetching);
        rig.syncManager->pending.setValue(c.pending);
        templateUpdates->updating.setValue(c.templates);
        testing::support::drainMain();
        EXPECT_EQ(model->networkActivity().value(), c.activity);
        // Nothing listed: the empty label waits while anything runs.
        EXPECT_EQ(model->noItemsLabelHidden().value(), c.activity != 0);
    }
    // The signal gives its current value to a new subscriber, so taking one value ends at once. It
    // is false because the last case above left the template updates off.
    auto updating = receive(model->isTemplateUpdateInProgress().take(1));
    ASSERT_EQ(updating.values.size(), 1u);
    EXPECT_FALSE(updating.values.front());
}

TEST_F(ListViewModelTest, TheConnectionRefreshesOnceWhenRefreshIsAllowedAndItsLossStopsTransfers)
{
    testing::support::drainMain();
    EXPECT_EQ(rig.kevraManager->fetches, std::vector<bool> { false }) << "online at start";
    // The refresh ends with its fetch cycle.
    rig.kevraManager->fetching.setValue(true);
    rig.kevraManager->fetching.setValue(false);
    testing::support::drainMain();
    EXPECT_EQ(rig.kevraManager->fetches.size(), 1u);

    rig.log->calls.clear();
    // This fetch is left running while the connection goes and comes back. The return of the
    // connection therefore meets a refresh command that is busy, which is what the next step
    // needs.
    rig.kevraManager->fetching.setValue(true);
    rig.connection->reachable->sendNext(false);
    rig.connection->reachable->sendNext(false);
    testing::support::drainMain();
    EXPECT_EQ(rig.log->calls, (std::vector<std::string> { "cancelAllDownloads", "cancelAllUploads" })) << "once per loss";

    // Back online while a fetch runs: the refresh waits for the command, then runs once.
    rig.connection->reachable->sendNext(true);
    testing::support::drainMain();
    // Still 1, the fetch from the start: the refresh is neither run beside the busy command nor
    // dropped. It runs when fetching turns false, and the last lines show that it runs once and
    // not again after its own cycle ends.
    EXPECT_EQ(rig.kevraManager->fetches.size(), 1u);
    rig.kevraManager->fetching.setValue(false);
    testing::support::drainMain();
    EXPECT_EQ(rig.kevraManager->fetches, (std::vector<bool> { false, false }));
    rig.kevraManager->fetching.setValue(true);
    rig.kevraManager->fetching.setValue(false);
    testing::support::drainMain();
    EXPECT_EQ(rig.kevraManager->fetches.size(), 2u);
}

TEST_F(ListViewModelTest, TheListRefreshesEveryFiveMinutesUnlessRefreshIsDisabled)
{
    using std::chrono::seconds;
    testing::support::drainMain();
    // The refresh made at the start is brought to its end and then removed from the record. It
    // would otherwise keep the command busy and be counted as one of the timed ones.
    rig.kevraManager->fetching.setValue(true);
    rig.kevraManager->fetching.setValue(false);
    rig.kevraManager->fetches.clear();

    autoSync->advance(seconds(299));
    EXPECT_TRUE(rig.kevraManager->fetches.empty());
    autoSync->advance(seconds(1));
    EXPECT_EQ(rig.kevraManager->fetches, std::vector<bool> { false });

    // A tick during a fetch cycle is refused and fetches nothing.
    rig.kevraManager->fetching.setValue(true);
    // The second tick, at 600 s, finds the command busy and is lost, so the count stays at 1. It
    // is not made up for when the fetch ends: the next fetch comes with the tick at 900 s and
    // makes 2.
    autoSync->advance(seconds(300));
    EXPECT_EQ(rig.kevraManager->fetches.size(), 1u);
    rig.kevraManager->fetching.setValue(false);
    autoSync->advance(seconds(300));
    EXPECT_EQ(rig.kevraManager->fetches.size(), 2u);
}

// Transfers the list starts, from the sync manager's log.
std::vector<std::string> transfersIn(const std::vector<std::string>& calls)
{
    // rfind with position 0 tests just the beginning of the text. "downloadKevra a" and
    // "uploadKevra a" are kept, while "cancelDownload a" and "cancelAllUploads", which the same
    // log records, begin with another word and are left out.
    std::vector<std::string> kept;
    for (const auto& call : calls)
        if (call.rfind("download", 0) == 0 || call.rfind("upload", 0) == 0)
            kept.push_back(call);
    return kept;
}

// A kevra kept on this computer is not uploaded by a resume, unless its create may have reached
// the service unanswered (a move to the synced kevras cut short): then the resume finishes it,
// once, whether its section is shown or another.
TEST_F(ListViewModelTest, AResumeFinishesAnUnfinishedCreateOfAKevraKeptOnThisComputer)
{
    auto halfMade = listedKevra({ .localID = "half-made", .oid = std::nullopt, .modified = 2, .onlineState = 0, .privacy = QVKevraPrivacyLocal });
    auto kept = listedKevra({ .localID = "kept", .oid = std::nullopt, .modified = 1, .onlineState = 0, .privacy = QVKevraPrivacyLocal });
    auto synced = listedKevra({ .localID = "synced", .oid = "aaaaaaaaaaaa", .modified = 3 });
    rig.kevraManager->cacheMetaOf(synced);
    rig.syncManager->unfinishedCreates.insert("half-made");
    struct Case {
        const char* what;
        bool localShown;
    };
    for (const auto& c : { Case { "the local kevras shown", true }, Case { "the synced kevras shown", false } }) {
        // The filter compares "has no oid" with the section wanted. With the local section the two
        // kevras without an oid pass, and with the other one just "synced" does. "half-made" is
        // thus hidden in the second round and must still be uploaded.
        model->setFilter(QVKevraFilter::filterWithKindBlock(3, [local = c.localShown](const QVKevra& k) { return !k.descriptor()->oid() == local; }));
        publish({ synced, halfMade, kept }, 3);
        // Cleared after publishing, so the log holds what resumeSyncing itself starts. "kept" has
        // the same privacy and no oid either, so the entry among the unfinished creates is all
        // that sets "half-made" apart.
        rig.log->calls.clear();
        model->resumeSyncing();
        EXPECT_EQ(transfersIn(rig.log->calls), std::vector<std::string> { "uploadKevra half-made" }) << c.what;
    }
}

TEST_F(ListViewModelTest, AFetchEndResumesFoldersAndTransfersAfterTheWaitOnlyWhileOnline)
{
    using std::chrono::milliseconds;
    model->setPrefetchedKevrasCount(50);
    // Search hits put a placeholder without a kevra into the list. The resume meets it among the
    // cards, logs one warning and goes on with the others, which is the message checked below.
    model->setHasSearchHits(true);
    auto missing = listedKevra({ .localID = "missing", .oid = "aaaaaaaaaaaa", .modified = 2, .localState = 0 });
    auto changed = listedKevra({ .localID = "changed", .oid = "bbbbbbbbbbbb", .modified = 1, .onlineState = 1 });
    rig.kevraManager->cacheMetaOf(missing);
    rig.kevraManager->cacheMetaOf(changed);
    publish({ missing, changed }, 2);
    rig.log->calls.clear();
    auto capture = WarningCapture::shared();
    capture->messages.clear();
    capture->listening = true;

    rig.kevraManager->fetching.setValue(true);
    rig.kevraManager->fetching.setValue(false);
    // The wait is 400 ms: at 399 nothing has happened and one millisecond later the folders are
    // refreshed and the transfers start. "missing" is the later kevra and stands first in the
    // list, yet the upload of "changed" comes before its download.
    autoSync->advance(milliseconds(399));
    testing::support::drainMain();
    EXPECT_EQ(rig.folderManager->refreshes, 0);
    EXPECT_TRUE(rig.log->calls.empty());
    autoSync->advance(milliseconds(1));
    testing::support::drainMain();
    EXPECT_EQ(rig.folderManager->refreshes, 1);
    EXPECT_EQ(transfersIn(rig.log->calls), (std::vector<std::string> { "uploadKevra changed", "downloadKevra missing" })) << "uploads first";
    EXPECT_EQ(capture->messages, std::vector<std::string> { "nil kevra on list item" }) << "the search placeholder, once";

    // A fetch that ends offline resumes nothing.
    rig.log->calls.clear();
    // Losing the connection itself writes cancel calls into the log. The check at the end
    // therefore looks at the started transfers and not at the whole log.
    rig.connection->reachable->sendNext(false);
    rig.kevraManager->fetching.setValue(true);
    rig.kevraManager->fetching.setValue(false);
    autoSync->advance(milliseconds(400));
    testing::support::drainMain();
    capture->listening = false;
    EXPECT_EQ(rig.folderManager->refreshes, 1);
    EXPECT_TRUE(transfersIn(rig.log->calls).empty());
}

TEST_F(ListViewModelTest, AResumeDownloadsTheFirstCandidatesThatNeedItByEdition)
{
    struct Case {
        unsigned kind;
        std::vector<std::string> transfers;
    };
    // Later first: local-only, missing, editable-and-newer, read-only-and-newer, beyond the limit.
    const std::vector<KevraPtr> kevras { listedKevra({ .localID = "local", .oid = "aaaaaaaaaaaa", .modified = 6, .localState = 0, .privacy = 4 }),
        listedKevra({ .localID = "missing", .oid = "bbbbbbbbbbbb", .modified = 5, .localState = 0 }),
        listedKevra({ .localID = "editable", .oid = "cccccccccccc", .modified = 4, .onlineState = 3 }),
        listedKevra({ .localID = "readonly", .oid = "dddddddddddd", .modified = 3, .onlineState = 3, .editable = false }),
        listedKevra({ .localID = "late", .oid = "eeeeeeeeeeee", .modified = 2, .localState = 0 }) };
    // A download is started just for kevras the manager has cached, as the test of a single card's
    // download shows. Without this step the resume would find the candidates and start nothing.
    for (const auto& kevra : kevras)
        rig.kevraManager->cacheMetaOf(kevra);
    publish(QVKevraSet(kevras.begin(), kevras.end()), 5);
    model->setPrefetchedKevrasCount(3);
    // "local" does not use up one of the 3 places, since edition 1 still gets three downloads
    // after it. In edition 2 "editable" is a candidate that is not downloaded, but it does take a
    // place: the result is two transfers, and "late" does not move up to fill the gap.
    for (const auto& c : { Case { 1, { "downloadKevra missing", "downloadKevra editable", "downloadKevra readonly" } },
             Case { 2, { "downloadKevra missing", "downloadKevra readonly" } } }) {
        SCOPED_TRACE(c.kind);
        kind = c.kind;
        rig.log->calls.clear();
        model->resumeDownloads();
        EXPECT_EQ(transfersIn(rig.log->calls), c.transfers);
    }
}

// The main thread resumes the prefetched downloads in one go: a copy of the library's whole
// cached list for each card is what held it longest in a first sync of hundreds.
TEST_F(ListViewModelTest, AResumeLooksUpEachCandidateWithoutCopyingTheWholeCachedList)
{
    std::vector<KevraPtr> kevras;
    for (int i = 0; i < 5; ++i)
        kevras.push_back(listedKevra({ .localID = "missing" + std::to_string(i),
            .oid = std::string(12, char('a' + i)),
            .modified = 10.0 - i,
            .localState = 0 }));
    for (const auto& kevra : kevras)
        rig.kevraManager->cacheMetaOf(kevra);
    publish(QVKevraSet(kevras.begin(), kevras.end()), 5);
    model->setPrefetchedKevrasCount(3);
    rig.log->calls.clear();
    // Set to zero after publishing, because building the list may copy the cached kevras. What is
    // counted from here on belongs to the resume alone, and looking up three candidates must leave
    // it at 0.
    rig.kevraManager->wholeListCopies = 0;
    model->resumeDownloads();
    EXPECT_EQ(transfersIn(rig.log->calls),
        (std::vector<std::string> { "downloadKevra missing0", "downloadKevra missing1", "downloadKevra missing2" }));
    EXPECT_EQ(rig.kevraManager->wholeListCopies, 0);
}

TEST_F(ListViewModelTest, ACardsDownloadSkipsUncachedOpenAndRunningKevrasAndChecksForUpdatesAfterAnAbort)
{
    auto uncached = listedKevra({ .localID = "uncached", .oid = "aaaaaaaaaaaa", .modified = 4, .localState = 0 });
    auto open = listedKevra({ .localID = "open", .oid = "bbbbbbbbbbbb", .modified = 3, .localState = 0 });
    auto running = listedKevra({ .localID = "running", .oid = "cccccccccccc", .modified = 2, .localState = 0, .syncState = 2 });
    auto aborted = listedKevra({ .localID = "aborted", .oid = "dddddddddddd", .modified = 1, .localState = 0, .lastSyncResult = 3 });
    // "uncached" is left out on purpose, which is the first reason for a download to be skipped.
    // "open" is skipped because its document is open and "running" because its sync state says
    // that a transfer is under way, so "aborted" is the one that starts.
    for (const auto& kevra : { open, running, aborted })
        rig.kevraManager->cacheMetaOf(kevra);
    publish({ uncached, open, running, aborted }, 4);
    rig.openDocument("open");
    auto download = platform::reactive::Subject<float>::create();
    rig.syncManager->transfers = { { "download running", download } };
    rig.log->calls.clear();
    const auto items = model->listItems().value();
    ASSERT_EQ(items.size(), 4u);
    for (const auto& item : items)
        model->downloadKevraForListItemExpedited(item, true);
    EXPECT_EQ(transfersIn(rig.log->calls), std::vector<std::string> { "downloadKevraExpedited aborted" });
    // The one check for updates comes from the card whose last sync result is 3, an abort. The
    // other three cards start no download and add no check.
    EXPECT_EQ(rig.updateManager->checks, std::vector<bool> { true });
    download->sendNext(0.3f);
    testing::support::drainMain();
    EXPECT_FLOAT_EQ(items[2]->progress().value(), 0.3f) << "a running transfer only gets its progress bound";

    // The manual sync clears the aborted result first, so it checks for no update.
    rig.log->calls.clear();
    model->syncListItem(items[3]);
    // The result is set to 0 before the download starts, and the order matters. Had the card still
    // read 3, the download would have counted as one after an abort and the number of checks would
    // have gone up to 2.
    EXPECT_EQ(rig.kevraManager->lastSyncResults, (std::vector<std::pair<std::string, unsigned>> { { "aborted", 0 } }));
    EXPECT_EQ(transfersIn(rig.log->calls), std::vector<std::string> { "downloadKevra aborted" });
    EXPECT_EQ(rig.updateManager->checks.size(), 1u);
}

TEST_F(ListViewModelTest, FolderChangesFetchAndAnExportsProgressReachesItsCard)
{
    testing::support::drainMain();
    rig.kevraManager->fetches.clear();
    rig.folderManager->membershipChanges->sendNext(Unit {});
    // There is no drain before this check, so the change of membership has to ask for the fetch
    // directly. The fetch cycle just below then ends the command, so that it is not busy for the
    // rest of the test.
    EXPECT_EQ(rig.kevraManager->fetches, std::vector<bool> { false }) << "fetched without publishing";

    rig.kevraManager->fetching.setValue(true);
    rig.kevraManager->fetching.setValue(false);
    // A replay subject gives its earlier values to subscribers that come later. The job is
    // registered under the local ID before the kevra is published with export state 2, and the
    // card shows 0.5 once it has bound to the job.
    auto job = platform::reactive::ReplaySubject<float>::create();
    rig.ioManager->exports["a"] = job;
    publish({ listedKevra({ .localID = "a", .oid = "aaaaaaaaaaaa", .modified = 1, .exportState = 2 }) }, 1);
    job->sendNext(0.5f);
    testing::support::drainMain();
    EXPECT_FLOAT_EQ(model->listItems().value().at(0)->progress().value(), 0.5f);
}

} // namespace


// Closing a kevra's window starts the upload of what it saved, when the guard admits it, with
// the library's kevra (the card may not show the last save yet): not for a kevra in step with the
// server, nor while offline, nor for a quit or a sign-out.
TEST_F(ListViewModelTest, ClosingAKevrasWindowStartsItsUpload)
{
    struct Case {
        const char* what;
        unsigned shownOnlineState; // the card's
        unsigned savedOnlineState; // the library's, after the window's last save
        unsigned action;
        bool online;
        bool uploads;
    };
    // The second case holds the reason for two online states: the card says 2, in step, but the
    // library says 1, and the upload must start. The third has 2 in both and starts none. The quit
    // and sign-out cases have changes to send, so there it is the document's shutdown action that
    // keeps the upload from starting.
    const Case cases[] {
        { "edited, its window closed", 1, 1, QVShutdownActionCloseWindow, true, true },
        { "saved after the list was last published", 2, 1, QVShutdownActionNone, true, true },
        { "in step with the server", 2, 2, QVShutdownActionCloseWindow, true, false },
        { "closed for a quit", 1, 1, QVShutdownActionTerminate, true, false },
        { "closed for a sign-out", 1, 1, QVShutdownActionLogout, true, false },
        { "offline", 1, 1, QVShutdownActionCloseWindow, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto shown = listedKevra({ .localID = "edited", .oid = "aaaaaaaaaaaa", .modified = 1, .onlineState = c.shownOnlineState });
        rig.kevraManager->cacheMetaOf(shown);
        // The library's kevra is a separate object with a later date and its own online state, as
        // after a save that has not been published. Code that asked the card instead would see the
        // older state.
        rig.kevraManager->stored["edited"] = listedKevra({ .localID = "edited", .oid = "aaaaaaaaaaaa", .modified = 2, .onlineState = c.savedOnlineState });
        publish({ shown }, 1);
        auto document = rig.openDocument("edited");
        document->action = c.action;
        rig.connection->reachable->sendNext(c.online);
        testing::support::drainMain();
        rig.log->calls.clear();
        // Calling the resume while the window is open shows that the guard holds the kevra back,
        // and that the upload seen after close() is started by the closing and not left over from
        // this call.
        model->resumeUploads();
        EXPECT_TRUE(transfersIn(rig.log->calls).empty()) << "held back while its window is open";

        document->close();
        testing::support::drainMain();
        EXPECT_EQ(transfersIn(rig.log->calls), c.uploads ? std::vector<std::string> { "uploadKevra edited" } : std::vector<std::string> {});
        // The cases share one model and one connection, so the offline case has to bring the
        // connection back. The drain lets whatever this starts happen before the next round clears
        // the log.
        rig.connection->reachable->sendNext(true);
        testing::support::drainMain();
    }
}
