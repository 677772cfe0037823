#include "support/shell_fixtures.h"
#include "support/sidebar_rows.h"

#include <app/dashboard/shell/dashboard_router.h>
#include <app/dashboard/shell/sidebar_view_controller.h>
#include <app/dashboard/shell/sidebar_view_model.h>
#include <app/library/permission_manager.h>
#include <app/shell/features.h>

#include <platform/base/hooks.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/text.h>
#include <platform/ui/event.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>
#include <testing/foundation/switched_connection.h>

#include <cstdlib>
#include <thread>

namespace {

using platform::reactive::Signal;
using platform::reactive::Unit;
using ItemPtr = QVSidebarItem::Ptr;

// Turns the callbacks into short strings in one ordered log, so a single vector comparison checks
// which events came, in what order and with which names. A successful rename reads "startRename
// beta Beta", then "finishRename beta Beta".
class RecordingEvents final : public QVSidebarViewModelEventDelegate {
public:
    void sidebarViewModelDidSelectFolder(const void*, const QVFolder& f) override { add("select " + name(f)); }
    void sidebarViewModelDidStartRenamingFolderToNewName(const void*, const QVFolder& f, const std::string& n) override { add("startRename " + name(f) + " " + n); }
    void sidebarViewModelDidFinishRenamingFolderToNewName(const void*, const QVFolder& f, const std::string& n) override { add("finishRename " + name(f) + " " + n); }
    // The error is left out of the text. Tests that care about it take it from the command's
    // signal through run().
    void sidebarViewModelDidFailToRenameFolderToNewNameError(const void*, const QVFolder& f, const std::string& n, const Error&) override { add("failRename " + name(f) + " " + n); }
    void sidebarViewModelDidStartDeletingFolder(const void*, const QVFolder& f) override { add("startDelete " + name(f)); }
    void sidebarViewModelDidFinishDeletingFolder(const void*, const QVFolder& f) override { add("finishDelete " + name(f)); }
    void sidebarViewModelDidFailToDeleteFolderError(const void*, const QVFolder& f, const Error&) override { add("failDelete " + name(f)); }
    void sidebarViewModelDidStartCreatingFolderWithName(const void*, const std::string& n) override { add("startCreate " + n); }
    void sidebarViewModelDidFinishCreatingFolder(const void*, const QVFolder& f) override { add("finishCreate " + name(f)); }
    void sidebarViewModelDidFailToCreateFolderWithNameError(const void*, const std::string& n, const Error&) override { add("failCreate " + n); }

    // Empties the log as it returns it, so the next check sees what happened since this call.
    // Calling it just to throw the result away is how a test drops the events of its own setup.
    std::vector<std::string> take()
    {
        std::lock_guard guard(lock);
        return std::exchange(events, {});
    }
    // Reads the count without consuming anything, which makes it usable as a condition to poll
    // while the events are still arriving.
    std::size_t size()
    {
        std::lock_guard guard(lock);
        return events.size();
    }

private:
    // The name is the one the folder object carries at the time of the callback. In a rename both
    // the start and the finish event come with the old name, which is why the tests expect
    // "finishRename beta Beta".
    static std::string name(const QVFolder& f) { return f.remoteFolder()->name().value_or("?"); }
    void add(std::string event)
    {
        std::lock_guard guard(lock);
        events.push_back(std::move(event));
    }
    // Guards the log in add(), take() and size(), so a callback may arrive on another thread while
    // the test thread polls.
    std::mutex lock;
    std::vector<std::string> events;
};

// Each node as kind/icon, its title for folders, its children in brackets.
std::string outline(const std::vector<ItemPtr>& items)
{
    // Recursive: a synced row with one folder and a local row behind it give "0/1 [1/4:Alpha]
    // 0/2". An empty list gives an empty string, and the blank goes in only between siblings, so
    // the expected strings need no trimming.
    std::string out;
    for (const auto& item : items) {
        if (!out.empty())
            out += " ";
        out += std::to_string(item->kind()) + "/" + std::to_string(item->iconID());
        // Other rows are told apart by kind and icon alone, which keeps their titles out of the
        // expected trees.
        if (item->kind() == kQVSidebarItemKindFolder)
            out += ":" + item->title();
        if (!item->children().empty())
            out += " [" + outline(item->children()) + "]";
    }
    return out;
}

// Owns the view model and its collaborators. A test calls make() for an edition and then signIn();
// until then the tree is empty.
class SidebarViewModelTest : public FolderStackTest {
protected:
    // Two folders that differ in what the tests depend on: "beta" was made by user 7, who is the
    // signed-in user, and holds k1; "Alpha" was made by user 8 and is shared. They are put in the
    // order beta, Alpha while the tree shows Alpha first, so the expected trees also pin the
    // sorting.
    void SetUp() override
    {
        FolderStackTest::SetUp();
        desk->put({ .uuid = "u1", .name = "beta", .creator = 7, .kevras = { "k1" } });
        desk->put({ .uuid = "u2", .name = "Alpha", .creator = 8, .shared = true });
        // Creating a folder needs the network, so the tests begin online and only those about
        // reachability switch it.
        connection->reachable->sendNext(true);
    }
    // Folder work still under way ends while the view model exists to receive it; the base class
    // then takes down the stack the model was built on.
    void TearDown() override
    {
        awaitFolders();
        viewModel.reset();
        FolderStackTest::TearDown();
    }
    // Builds the view model for edition 1 or 2. The features and the view model get the same
    // login, connection, permission and folder objects, so a change the test makes to one of them
    // reaches both. The edition is handed over as a function, which captures the number by value
    // and so stays valid after make() returns.
    void make(unsigned kind)
    {
        auto permissions = std::make_shared<QVQDPermissionManager>(login);
        features = QVFeatures::create(login, permissions, connection, folders, kind == 2);
        viewModel = QVSidebarViewModel::create({ folders, login, library, connection, permissions, commands, features }, [kind] { return kind; });
        viewModel->setEventDelegate(events);
        // Each change comes as a pair whose second half is the row. The first half has to be 0 for
        // every change in every test that uses this fixture. Tests clear the collected rows just
        // before the action they want to measure.
        changes = viewModel->itemsChangeSignal().subscribe([this](const QVSidebarViewModel::ItemChange& change) {
            EXPECT_EQ(change.first, 0);
            changed.push_back(change.second);
        });
        testing::support::drainMain();
    }
    ItemPtr folderRow(const std::string& name) const { return folderRowNamed(*viewModel, name); }
    // Ignores the outcome of the command. A refused selection shows only in selectedItem() or
    // filter() staying as they were, so tests compare those afterwards.
    void select(const ItemPtr& item)
    {
        viewModel->selectItemCommand()->execute(item).subscribe();
        testing::support::drainMain();
    }
    // Runs the main queue until the signal completes or fails, then waits for the folder work it
    // set off. The result is the failure, so EXPECT_FALSE(run(...)) means success and
    // EXPECT_TRUE(run(...)) means an error came back. Values the signal sends are dropped.
    template <typename Out>
    std::optional<Error> run(Signal<Out> signal)
    {
        std::optional<Error> failure;
        bool ended = false;
        signal.subscribe(nullptr, [&](const Error& e) { failure = e; ended = true; }, [&] { ended = true; });
        EXPECT_TRUE(testing::support::runMainUntil([&] { return ended; }));
        awaitFolders();
        return failure;
    }
    bool passes(const ItemPtr& item, const std::shared_ptr<const QVKevra>& kevra) const { return item->filter()->filterBlock()(*kevra); }

    std::shared_ptr<PublishedLibrary> library = std::make_shared<PublishedLibrary>();
    std::shared_ptr<SwitchedConnection> connection = std::make_shared<SwitchedConnection>();
    std::shared_ptr<ListCommands> commands = std::make_shared<ListCommands>();
    std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
    std::shared_ptr<QVFeatures> features;
    std::shared_ptr<QVSidebarViewModel> viewModel;
    platform::reactive::Disposable changes;
    std::vector<ItemPtr> changed;
};

// In edition 1 the synced row is a root that carries the folders, the new-folder row, a separator
// and the two ownership rows, with the local row as second root. In edition 2 two headers are the
// roots: the first holds the synced and ownership rows, the second holds the new-folder row in
// front of the folders. The same synced row is therefore at path {0} in one and {0, 0} in the
// other.
TEST_F(SidebarViewModelTest, EachEditionBuildsItsTreeForTheSignedInUser)
{
    struct Case {
        unsigned kind;
        std::string tree;
        QVIndexPath selection;
    };
    const Case cases[] = {
        { 1, "0/1 [1/4:Alpha 1/3:beta 3/7 4/0 0/5 0/6] 0/2", { 0 } },
        { 2, "5/0 [0/1 0/5 0/6] 5/0 [3/7 1/4:Alpha 1/3:beta]", { 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        make(c.kind);
        EXPECT_TRUE(viewModel->items().value().empty()) << "nobody signed in";
        // The selection already names the synced row while no tree exists to show it in.
        EXPECT_EQ(viewModel->selectedItem().value(), viewModel->syncedKevrasItem());
        signIn();
        EXPECT_EQ(outline(viewModel->items().value()), c.tree);
        EXPECT_EQ(viewModel->selectedIndexPath().value(), c.selection);
        // Walks the path back down the tree, so the path and the rows are shown to agree instead
        // of being compared with constants only.
        EXPECT_EQ(qv_nodeAtIndexPath(viewModel->items().value(), std::optional<QVIndexPath>(c.selection),
                      [](const ItemPtr& i) -> const std::vector<ItemPtr>& { return i->children(); }),
            viewModel->syncedKevrasItem());

        // Comparing the lists compares row pointers: after signing out and in again the model has
        // to present the same objects, not equal copies, or whoever holds on to a row would lose
        // it.
        auto before = viewModel->items().value();
        login->publish(std::nullopt);
        settleFolders();
        EXPECT_TRUE(viewModel->items().value().empty());
        signIn();
        EXPECT_EQ(viewModel->items().value(), before) << "the same rows again";
        // Leaves the login signed out, because the next round starts by expecting an empty tree.
        login->publish(std::nullopt);
        settleFolders();
        viewModel.reset();
    }
}

// Only the folder part of the row list may change when folders come or go; fixed rows and the
// placeholder keep their objects. With the placeholder open the run reads Alpha, beta,
// placeholder, and after the deletion beta, placeholder.
TEST_F(SidebarViewModelTest, TheFolderRowsAreSplicedInPlaceAsTheFolderListChanges)
{
    for (unsigned kind : { 1u, 2u }) {
        SCOPED_TRACE(kind);
        desk->put({ .uuid = "u1", .name = "beta", .creator = 7, .kevras = { "k1" } });
        make(kind);
        signIn();
        // Edition 2 keeps folders under their own header, where the new-folder row takes index 0,
        // so the folders start at 1. Edition 1 keeps them directly under the synced row from index
        // 0.
        auto parent = kind == 2 ? viewModel->foldersItem() : viewModel->syncedKevrasItem();
        const std::size_t start = kind == 2 ? 1 : 0;
        ASSERT_TRUE(run(viewModel->beginCreateFolderItemCommand()->execute()) == std::nullopt);
        auto placeholder = viewModel->folderPlaceholderItem().value();
        ASSERT_TRUE(placeholder);
        EXPECT_EQ(parent->children().at(start + 2), placeholder) << "behind the folders";
        auto count = parent->children().size();

        desk->put({ .uuid = "u1", .name = "beta", .creator = 7, .kevras = { "k1" } });
        // The folder at index 0 is Alpha. The delete below goes straight to the folder manager's
        // command, since the view model would refuse to delete a folder that belongs to another
        // user.
        auto list = folders->folders().value().value();
        // One folder fewer: exactly one row fewer, the others in place.
        folders->deleteFolderCommand()->execute(list.at(0)).subscribe();
        awaitFolders();
        EXPECT_EQ(parent->children().size(), count - 1);
        EXPECT_EQ(parent->children().at(start)->title(), "beta");
        EXPECT_EQ(parent->children().at(start + 1), placeholder);
        // These counts describe the run of rows as last spliced: one folder, then one placeholder.
        // They tell the next update how many rows belong to the folder part.
        EXPECT_EQ(viewModel->lastFolderItemsCount(), 1u);
        EXPECT_EQ(viewModel->lastFolderPlaceholderItemsCount(), 1u);
        login->publish(std::nullopt);
        settleFolders();
        viewModel.reset();
        // Puts back the folder this round deleted, so edition 2 starts with two folders as well.
        desk->put({ .uuid = "u2", .name = "Alpha", .creator = 8, .shared = true });
    }
}

// Four kevras cover the combinations that matter. The arguments after the name are the server id,
// the privacy and the owner.
TEST_F(SidebarViewModelTest, TheRowsFiltersSortKevrasByPrivacyOwnerAndFolder)
{
    make(1);
    signIn();
    auto local = shellKevra("a", std::nullopt, 4, 7);
    auto mine = shellKevra("b", "k1", 3, 7);
    auto theirs = shellKevra("c", "k9", 0, 8);
    // Has no server id yet, but its privacy is 3 and not 4. It has to land under the synced row,
    // which shows that the privacy decides between local and synced and the id does not.
    auto unsent = shellKevra("d", std::nullopt, 3, 7);
    // In edition 1 the children are Alpha, beta, the new-folder row, the separator, the user's own
    // kevras and those shared with the user, at 0 to 5. Indexes 4 and 5 below are the last two.
    auto& synced = viewModel->syncedKevrasItem()->children();
    struct Case {
        ItemPtr row;
        unsigned filterKind;
        std::vector<bool> passes; // local, mine, theirs, unsent
    };
    const Case cases[] = {
        { viewModel->localKevrasItem(), 0, { true, false, false, false } },
        { viewModel->syncedKevrasItem(), 2, { false, true, true, true } },
        { synced.at(4), 3, { false, true, false, true } },
        { synced.at(5), 4, { false, false, true, false } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filterKind);
        EXPECT_EQ(c.row->filter()->kind(), c.filterKind);
        EXPECT_EQ((std::vector<bool> { passes(c.row, local), passes(c.row, mine), passes(c.row, theirs), passes(c.row, unsent) }), c.passes);
    }

    // A folder passes the server ids it holds, never a kevra without one.
    select(folderRow("beta"));
    EXPECT_EQ(events->take(), std::vector<std::string>({ "select beta" }));
    auto filter = viewModel->filter().value();
    EXPECT_EQ(filter->kind(), 1u);
    EXPECT_TRUE(filter->filterBlock()(*mine));
    EXPECT_FALSE(filter->filterBlock()(*theirs));
    EXPECT_FALSE(filter->filterBlock()(*unsent));

    // It follows the folder's contents, also while it stays selected.
    desk->put({ .uuid = "u1", .name = "beta", .creator = 7, .kevras = { "k1", "k9" } });
    refreshFolders();
    // Pointers are compared: a new filter object is the only sign that the rows have to be
    // filtered afresh, as the row and its title are unchanged.
    EXPECT_NE(viewModel->filter().value(), filter) << "the list is told to filter again";
    EXPECT_TRUE(viewModel->filter().value()->filterBlock()(*theirs));
    // The filter handed out earlier reads the folder's current contents too, so a holder of the
    // old object gets the same answers as one that has picked up the new one.
    EXPECT_TRUE(filter->filterBlock()(*theirs));
}

// A folder can hold kevras of both editions, told apart by their xmlSchemaVersion: "0" counts for
// edition 1 and "2" for edition 2. Kind 0 gets the same answer as edition 1. The ids come back in
// the order the folder holds them.
TEST(SidebarFolders, AFolderHoldsOnlyKevrasOfTheEditionsFormat)
{
    PropertyDictionary remote { { "uuid", "u5" }, { "name", "Mixed" }, { "creatorUserID", 7 }, { "isDeleted", false },
        { "createDate", platform::foundation::Date::now() } };
    // Supplies the fields of one entry and varies only the id and the schema version. The result
    // is dereferenced at once, so a dictionary the model rejects would break the test here and not
    // in the expectations.
    auto meta = [](const std::string& oid, const std::string& schema) {
        return *QVRemoteKevraMeta::modelWithDictionary({ { "oid", oid }, { "xmlSchemaVersion", schema }, { "ownerUserID", 7 }, { "isPublic", false }, { "isShowcaseProhibited", false }, { "copyright", 0 } });
    };
    auto folder = QVFolder::folderWithRemoteFolder(*QVRemoteFolder::modelWithDictionary(remote), { meta("z1", "0"), meta("b1", "2"), meta("b2", "2") });
    EXPECT_EQ(QVSidebarViewModel::oidsOfFolderForKind(folder, 1), std::vector<std::string>({ "z1" }));
    EXPECT_EQ(QVSidebarViewModel::oidsOfFolderForKind(folder, 2), std::vector<std::string>({ "b1", "b2" }));
    EXPECT_EQ(QVSidebarViewModel::oidsOfFolderForKind(folder, 0), std::vector<std::string>({ "z1" }));
}

// Follows the numbers beside the rows through three library contents and counts the change notices
// each of them causes.
TEST_F(SidebarViewModelTest, BadgesFollowTheCountsAndAnnounceOnlyChanges)
{
    make(1);
    signIn();
    testing::support::drainMain();
    // Signing in fills the tree and may announce changes of its own; they must not count towards
    // the first publication.
    changed.clear();
    auto local = viewModel->localKevrasItem();
    auto synced = viewModel->syncedKevrasItem();
    // One kevra with privacy 4 and one with privacy 3 that belongs to the user. Local, synced and
    // own each go to 1, while the shared row stays at 0 and so announces nothing. beta holds k1
    // but is not among the three either, so its number did not move with the library.
    library->publish({ shellKevra("a", std::nullopt, 4), shellKevra("b", "k1", 3) });
    testing::support::drainMain();
    EXPECT_EQ(local->badgeNumber().value(), 1);
    EXPECT_EQ(synced->badgeNumber().value(), 1);
    EXPECT_EQ(synced->children().at(4)->badgeNumber().value(), 1) << "created by me";
    EXPECT_EQ(synced->children().at(5)->badgeNumber().value(), 0) << "shared with me";
    EXPECT_EQ(changed.size(), 3u) << "local, synced and created-by-me changed";

    changed.clear();
    // A different local kevra takes the place of the first, so the list changes while every count
    // stays the same.
    library->publish({ shellKevra("a2", std::nullopt, 4), shellKevra("b", "k1", 3) });
    testing::support::drainMain();
    EXPECT_TRUE(changed.empty()) << "the same counts";
    // The local kevra goes and one owned by user 8 arrives: local falls from 1 to 0, synced rises
    // from 1 to 2 and shared from 0 to 1. The own row stays at 1 and must be missing from the
    // changes.
    library->publish({ shellKevra("b", "k1", 3), shellKevra("c", "k9", 3, 8) });
    testing::support::drainMain();
    EXPECT_EQ(local->badgeNumber().value(), 0);
    EXPECT_EQ(synced->badgeNumber().value(), 2);
    // Compared as sets, so the order in which the rows are announced is left open.
    EXPECT_EQ(std::set<ItemPtr>(changed.begin(), changed.end()), (std::set<ItemPtr> { local, synced, synced->children().at(5) }));
    EXPECT_EQ(folderRow("beta")->badgeNumber().value(), 1);
    // No value is different from 0: a row that counts nothing has an empty badge, while an empty
    // category has the number 0.
    EXPECT_EQ(synced->children().at(2)->badgeNumber().value(), std::nullopt) << "the new-folder row has none";
}

// Selecting a row also calls a named hook point, so other code can observe the choice. The test
// hooks all three points and then tries rows that cannot be chosen.
TEST_F(SidebarViewModelTest, SelectingReportsTheRowAndRefusesRowsThatAreNoSelection)
{
    make(1);
    signIn();
    std::vector<std::string> hooked;
    for (const auto* point : { QVSidebarViewModel::kDidSelectLocalKevrasItem, QVSidebarViewModel::kDidSelectSyncedKevrasItem,
             QVSidebarViewModel::kDidSelectKevraFilterWithKind })
        viewModel->qv_hookAfterSelector(point, [&hooked, point](const platform::base::HookArguments& arguments) {
            // The third point passes one argument, the other two none. The argument has to be an
            // unsigned, since any_cast throws on any other type.
            hooked.push_back(std::string(point) + (arguments.empty() ? "" : " " + std::to_string(std::any_cast<unsigned>(arguments[0]))));
        });
    auto& synced = viewModel->syncedKevrasItem()->children();
    select(synced.at(5));
    EXPECT_EQ(viewModel->selectedIndexPath().value(), (QVIndexPath { 0, 5 }));
    select(viewModel->localKevrasItem());
    select(viewModel->syncedKevrasItem());
    // The number passed for the shared row is 6, not the 4 that its filter's kind() returns. Code
    // hooked to this point must not compare it with filter kinds.
    EXPECT_EQ(hooked, std::vector<std::string>({ "didSelectKevraFilterWithKind 6", "didSelectLocalKevrasItem", "didSelectSyncedKevrasItem" }));

    auto filter = viewModel->filter().value();
    // The new-folder row and the separator. The command may be executed with them, but neither the
    // filter object nor the selection may move.
    for (const auto& row : { synced.at(2), synced.at(3) }) {
        select(row);
        EXPECT_EQ(viewModel->filter().value(), filter);
        EXPECT_EQ(viewModel->selectedItem().value(), viewModel->syncedKevrasItem());
    }
}

// The kevra list's commands pull the sidebar along to where the kevra went: moving to local and
// duplicating lead to the local row, moving to synced leads to the synced row. A target that is
// not in the edition's tree leaves the selection alone.
TEST_F(SidebarViewModelTest, ListCommandsMoveTheSelectionOnlyToRowsInTheTree)
{
    for (unsigned kind : { 1u, 2u }) {
        SCOPED_TRACE(kind);
        make(kind);
        signIn();
        auto kevra = shellKevra("a", "k1");
        // A known starting point, so a selection that stays put can be told from one that has
        // moved.
        select(viewModel->syncedKevrasItem());
        commands->moveToLocal->execute(kevra).subscribe();
        testing::support::drainMain();
        // The Brio edition has no local location in its tree: the selection stays.
        EXPECT_EQ(viewModel->selectedItem().value(), kind == 2 ? viewModel->syncedKevrasItem() : viewModel->localKevrasItem());
        commands->moveToSynced->execute(kevra).subscribe();
        testing::support::drainMain();
        EXPECT_EQ(viewModel->selectedItem().value(), viewModel->syncedKevrasItem());
        commands->duplicate->execute(kevra).subscribe();
        testing::support::drainMain();
        EXPECT_EQ(viewModel->selectedItem().value(), kind == 2 ? viewModel->syncedKevrasItem() : viewModel->localKevrasItem());
        login->publish(std::nullopt);
        settleFolders();
        viewModel.reset();
    }
}

// Counts the requests that reach the service besides the events, because a rename that is skipped
// and one that succeeds both end without an error.
TEST_F(SidebarViewModelTest, RenamingRunsOnlyForANewNameAndReportsBothEnds)
{
    make(1);
    signIn();
    auto renames = [&] { return requestsWithPrefix("PUT /api/v1/group/u1/"); };
    // The same name ends as a success with no request and no event, so a caller cannot tell from
    // the result alone that nothing was sent.
    EXPECT_FALSE(run(viewModel->renameFolderItemCommand()->execute({ folderRow("beta"), "beta" })));
    EXPECT_EQ(renames(), 0u);
    EXPECT_TRUE(events->take().empty());
    EXPECT_FALSE(run(viewModel->renameFolderItemCommand()->execute({ folderRow("beta"), "Beta" })));
    EXPECT_EQ(renames(), 1u) << "other capitals are another name";
    EXPECT_EQ(events->take(), std::vector<std::string>({ "startRename beta Beta", "finishRename beta Beta" }));
    EXPECT_TRUE(folderRow("Beta"));

    // A 500 may come after the service acted: the rename stays noted and shown as made, and the
    // next refresh sends it again, once.
    desk->setAnswer(testing::service::CannedAnswer { .status = 500, .body = "{}" });
    EXPECT_TRUE(run(viewModel->renameFolderItemCommand()->execute({ folderRow("Beta"), "Gamma" })));
    EXPECT_EQ(events->take(), std::vector<std::string>({ "startRename Beta Gamma", "failRename Beta Gamma" }));
    EXPECT_TRUE(folderRow("Gamma"));
    // Without a canned answer the service handles requests itself again, so the retry on the next
    // refresh can succeed.
    desk->setAnswer(std::nullopt);
    // Taken after the failed attempt, so the difference counts only what the refreshes send.
    const auto before = renames();
    refreshFolders();
    EXPECT_EQ(renames(), before + 1);
    EXPECT_TRUE(folderRow("Gamma"));
    refreshFolders();
    EXPECT_EQ(renames(), before + 1) << "finished once";
}

// Three deletions in a row: one refused for lack of the right, one that fails at the service, and
// one that succeeds.
TEST_F(SidebarViewModelTest, DeletingChecksTheRightMovesTheSelectionAndRestoresARowOnFailure)
{
    make(1);
    signIn();
    auto theirs = folderRow("Alpha");
    select(theirs);
    auto refused = run(viewModel->deleteFolderItemCommand()->execute(theirs));
    ASSERT_TRUE(refused);
    // The refusal has the application's own error domain, not the one the reactive library uses
    // for its commands. A caller can therefore tell a missing right from a command that could not
    // run.
    EXPECT_TRUE(refused->matches(kQVCommandErrorDomain, -1));
    EXPECT_NE(refused->domain(), platform::reactive::kCommandErrorDomain);
    EXPECT_EQ(theirs->state(), kQVSidebarItemStateNormal);
    EXPECT_EQ(viewModel->selectedItem().value(), theirs);
    // The log holds only the selection: a refused deletion must not announce a start.
    EXPECT_EQ(events->take(), std::vector<std::string>({ "select Alpha" }));

    auto mine = folderRow("beta");
    select(mine);
    // Drops the "select beta" entry, which is not part of the deletion.
    events->take();
    changed.clear();
    desk->setAnswer(testing::service::CannedAnswer { .status = 500, .body = "{}" });
    auto failed = viewModel->deleteFolderItemCommand()->execute(mine);
    // The row is busy before anything subscribes to the returned signal, so execute() itself
    // begins the work and the subscription only listens.
    EXPECT_EQ(mine->state(), kQVSidebarItemStateBusy);
    EXPECT_EQ(viewModel->selectedItem().value(), viewModel->syncedKevrasItem()) << "the list leaves the folder first";
    EXPECT_TRUE(run(failed));
    EXPECT_EQ(mine->state(), kQVSidebarItemStateNormal);
    // One notice when the row turns busy and one when it returns to normal. Without the second the
    // row would go on looking busy on screen.
    EXPECT_EQ(std::count(changed.begin(), changed.end(), mine), 2);
    EXPECT_EQ(events->take(), std::vector<std::string>({ "startDelete beta", "failDelete beta" }));

    desk->setAnswer(std::nullopt);
    EXPECT_FALSE(run(viewModel->deleteFolderItemCommand()->execute(mine)));
    EXPECT_EQ(events->take(), std::vector<std::string>({ "startDelete beta", "finishDelete beta" }));
    EXPECT_EQ(outline(viewModel->items().value()), "0/1 [1/4:Alpha 3/7 4/0 0/5 0/6] 0/2");
}

// The connection manager publishes every probe's result, equal or not, from its own queue.
TEST_F(SidebarViewModelTest, ReachabilityFromTheProbesQueueReachesTheMainThreadOnlyWhenItChanges)
{
    // Shows two things at once: repeated results are filtered out before anything is posted to the
    // main queue, and the command's enabled state changes only once the main queue has run.
    make(1);
    signIn();
    auto main = platform::dispatch::mainQueue();
    // Sends from a new thread and joins it, so the send is over when the call returns. The main
    // queue does not run meanwhile, which makes its pending count exactly what the send has
    // posted.
    auto fromProbesQueue = [&](bool reachable) { std::thread([&] { connection->reachable->sendNext(reachable); }).join(); };
    auto& begin = *viewModel->beginCreateFolderItemCommand();
    // Empties the queue first; work left from signing in would spoil the counts below.
    testing::support::drainMain();
    for (int i = 0; i < 5; ++i)
        fromProbesQueue(true);
    EXPECT_EQ(main->pendingCount(), 0u);
    EXPECT_TRUE(begin.isEnabled());
    fromProbesQueue(false);
    fromProbesQueue(false);
    // Two equal results in a row leave one pending block: the first is a change, the second is
    // not.
    EXPECT_EQ(main->pendingCount(), 1u);
    testing::support::drainMain();
    EXPECT_FALSE(begin.isEnabled());
    fromProbesQueue(true);
    testing::support::drainMain();
    EXPECT_TRUE(begin.isEnabled());
}

// Creating a folder takes two commands: the first opens a placeholder row, the second names it and
// sends the request. The first stays disabled while offline and while a placeholder exists.
TEST_F(SidebarViewModelTest, CreatingNeedsTheNetworkAndOnePlaceholderAtATime)
{
    make(1);
    signIn();
    auto& begin = *viewModel->beginCreateFolderItemCommand();
    connection->reachable->sendNext(false);
    testing::support::drainMain();
    EXPECT_FALSE(begin.isEnabled());
    connection->reachable->sendNext(true);
    testing::support::drainMain();
    EXPECT_TRUE(begin.isEnabled());
    EXPECT_FALSE(run(begin.execute()));
    auto placeholder = viewModel->folderPlaceholderItem().value();
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->kind(), kQVSidebarItemKindFolderPlaceholder);
    EXPECT_FALSE(begin.isEnabled()) << "one placeholder at a time";

    desk->setAnswer(testing::service::CannedAnswer { .status = 500, .body = "{}" });
    auto ended = viewModel->endCreateFolderItemCommand()->execute({ placeholder, "Plans" });
    // The placeholder is busy and bears the new name as soon as the command is executed, before
    // the service has answered.
    EXPECT_EQ(placeholder->state(), kQVSidebarItemStateBusy);
    EXPECT_EQ(placeholder->title(), "Plans");
    EXPECT_TRUE(run(ended));
    EXPECT_FALSE(viewModel->folderPlaceholderItem().value()) << "a failed create removes the placeholder";
    EXPECT_EQ(events->take(), std::vector<std::string>({ "startCreate Plans", "failCreate Plans" }));
    // With the placeholder gone the first command is available again, so a failed attempt does not
    // block the next one.
    EXPECT_TRUE(begin.isEnabled());

    desk->setAnswer(std::nullopt);
    EXPECT_FALSE(run(begin.execute()));
    EXPECT_FALSE(run(viewModel->endCreateFolderItemCommand()->execute({ viewModel->folderPlaceholderItem().value(), "Plans" })));
    EXPECT_EQ(events->take(), std::vector<std::string>({ "startCreate Plans", "finishCreate Plans" }));
    // The new folder takes its sorted place behind beta, with the same icon as the user's other
    // folder, and no placeholder is left in the tree.
    EXPECT_EQ(outline(viewModel->items().value()), "0/1 [1/4:Alpha 1/3:beta 1/3:Plans 3/7 4/0 0/5 0/6] 0/2");
}

// beta belongs to the user and Alpha does not. Where the right is missing, the entries stay
// visible and are disabled, so the menu has the same two entries for both folders.
TEST_F(SidebarViewModelTest, TheFolderMenuFollowsTheRightToEditTheFolder)
{
    make(1);
    signIn();
    struct Case {
        std::string folder;
        bool enabled;
    };
    for (const auto& c : { Case { "beta", true }, Case { "Alpha", false } }) {
        SCOPED_TRACE(c.folder);
        auto menu = folderRow(c.folder)->menu();
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->numberOfItems(), 2);
        EXPECT_EQ(menu->itemAtIndex(0)->action(), "renameMenuItem:");
        EXPECT_EQ(menu->itemAtIndex(1)->action(), "deleteMenuItem:");
        for (const auto& entry : menu->items()) {
            EXPECT_EQ(entry->isEnabled(), c.enabled);
            EXPECT_FALSE(entry->isHidden());
            // The entries carry only the name of an action and no target, so renaming one of these
            // actions also means renaming it wherever it is handled.
            EXPECT_FALSE(entry->target());
        }
    }
}

// Covers the row object by itself: which kinds can be selected, how a row is found in a tree, and
// the text it prints about itself.
TEST(SidebarItem, IsANodeOfItsOwnAndSaysWhatItIs)
{
    // Kinds 0, 1 and 2 can be selected, 3, 4 and 5 cannot. The rule is a plain limit, so a new
    // kind's number decides on which side it falls.
    for (unsigned kind = 0; kind <= 5; ++kind)
        EXPECT_EQ(QVSidebarItemKindIsSelectable(kind), kind < 3) << kind;
    auto a = QVSidebarItem::create();
    auto b = QVSidebarItem::create();
    auto parent = QVSidebarItem::create();
    parent->setChildren({ a, b });
    auto childrenOf = [](const ItemPtr& i) -> const std::vector<ItemPtr>& { return i->children(); };
    // Both children still have their initial fields here. A search by value would stop at the
    // first and give {0, 0}; the expected {0, 1} needs a search by identity.
    EXPECT_EQ(qv_indexPathOfNode(std::vector<ItemPtr> { parent }, std::optional<ItemPtr>(b), childrenOf), (QVIndexPath { 0, 1 }))
        << "equal fields, yet only the object itself is found";
    b->setTitle("Plans");
    b->setBadgeNumber(3);
    b->setKind(kQVSidebarItemKindFolder);
    b->setIconID(kQVSidebarIconSharedFolder);
    auto text = b->description();
    // The text holds the object's address, which differs from run to run, so the part before it
    // and the part after it are checked separately. A result of 0 from rfind with start 0 means
    // that the text begins with the prefix.
    EXPECT_EQ(text.rfind("<QVSidebarItem:0x", 0), 0u) << text;
    EXPECT_NE(text.find("> Plans (badge:3, kind:1, icon:4, state:0)"), std::string::npos) << text;
}

// A missing image is a valid answer: an edition that has no picture for an icon returns null, and
// code that draws a row has to cope with that. The local icon exists for edition 1 only, the own
// and shared ones for edition 2 only.
TEST(IconLoader, GivesEachEditionItsOwnImages)
{
    struct Case {
        unsigned icon;
        bool zooming;
        bool brio;
    };
    const Case cases[] = {
        { kQVSidebarIconSyncedKevras, true, true },
        { kQVSidebarIconLocalKevras, true, false },
        { kQVSidebarIconStandardFolder, true, true },
        { kQVSidebarIconSharedFolder, true, true },
        { kQVSidebarIconOwnKevras, false, true },
        { kQVSidebarIconSharedKevras, false, true },
        { kQVSidebarIconCreateFolder, true, true },
        { kQVSidebarIconNone, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon);
        EXPECT_EQ(QVIconLoader::iconForID(c.icon, 1) != nullptr, c.zooming);
        EXPECT_EQ(QVIconLoader::iconForID(c.icon, 2) != nullptr, c.brio);
    }
    EXPECT_EQ(QVIconLoader::localKevrasIcon(0)->size(), (platform::ui::Size { 16, 16 }));
    // Compares the image objects: both editions have a folder icon, but not the same one.
    EXPECT_NE(QVIconLoader::standardFolderIcon(1), QVIconLoader::standardFolderIcon(2));
}

// The selections the dashboard router would hear.
class RecordingSidebarDelegate final : public QVSidebarViewControllerDelegate {
public:
    // Keeps the filter objects themselves, so a test can tell whether the router was given the
    // view model's current filter or merely a similar one.
    void sidebarViewControllerDidSelectFilter(QVSidebarViewController&, const std::shared_ptr<QVKevraFilter>& filter, bool) override
    {
        filters.push_back(filter);
    }
    void sidebarViewControllerDidSelectItemWithTitle(QVSidebarViewController&, const std::string& title) override { titles.push_back(title); }
    void sidebarViewControllerDidUpdateSelectedViewKind(QVSidebarViewController&, unsigned kind, const AdditionalInfo& info) override
    {
        viewKind = kind;
        additionalInfo = info;
    }
    std::vector<std::shared_ptr<QVKevraFilter>> filters;
    std::vector<std::string> titles;
    // The tests expect 0 or 1, so a value of 99 shows that no update has arrived, which an initial
    // 0 would hide.
    unsigned viewKind = 99;
    AdditionalInfo additionalInfo;
};

// What the event logger would hear of folder editing.
class RecordingEditEvents final : public QVSidebarViewControllerEventDelegate {
public:
    void sidebarViewControllerDidStartEditingNameForFolder(const void*, const QVFolder& f) override { heard.push_back("start " + name(f)); }
    // The reason is logged as a number: 1 when Return ended the edit and 0 when the field lost the
    // focus. The quotes keep blanks around the name visible.
    void sidebarViewControllerDidCommitEditingNameForFolderWithReason(const void*, const std::string& n, const QVFolder& f, long reason) override
    {
        heard.push_back("commit " + name(f) + " '" + n + "' " + std::to_string(reason));
    }
    void sidebarViewControllerDidCancelEditingNameForFolder(const void*, const QVFolder& f) override { heard.push_back("cancel " + name(f)); }
    void sidebarViewControllerDidClickCreateFolder(const void*) override { heard.push_back("create"); }
    void sidebarViewControllerDidChooseToDeleteFolder(const void*, const QVFolder& f) override { heard.push_back("delete " + name(f)); }
    std::vector<std::string> take() { return std::exchange(heard, {}); }

private:
    static std::string name(const QVFolder& f) { return f.remoteFolder()->name().value_or("?"); }
    // Has no lock, unlike the log of the view-model events, so the callbacks and take() have to
    // run on the same thread.
    std::vector<std::string> heard;
};

// Adds the controller, its window and two more logs to the view-model fixture. Tests call show()
// in place of make() and signIn().
class SidebarViewControllerTest : public SidebarViewModelTest {
protected:
    // Goes from the outside in: the counting subscription and the controller use the view model,
    // so they go before the base class resets it. The UI state is cleared last, when no window of
    // the test is left.
    void TearDown() override
    {
        deletions.dispose();
        controller.reset();
        window.reset();
        SidebarViewModelTest::TearDown();
        platform::ui::testing::resetUI();
    }
    // Signs in before the controller is created, so the first layout already has the rows that the
    // tests look up. The UI reset at the start removes what an earlier round left in the shared
    // test UI.
    void show(unsigned kind)
    {
        platform::ui::testing::resetUI();
        make(kind);
        signIn();
        controller = QVSidebarViewController::create(viewModel, [kind] { return kind; });
        controller->setDelegate(delegate);
        controller->setEventDelegate(editEvents);
        window = platform::ui::Window::create({ 0, 0, 220, 600 });
        window->setContentView(controller->view());
        window->makeKeyAndOrderFront();
        // Counts executions as they start, whatever comes of them. It tells whether an alert led
        // to a deletion without waiting for the service.
        deletions = viewModel->deleteFolderItemCommand()->executionSignals().subscribe([this](const auto&) { ++deleteRuns; });
        testing::support::drainMain();
    }
    std::shared_ptr<platform::ui::View> cellAt(long row) const { return controller->outlineView()->viewAtColumnRow(0, row, true); }

    // Null when the row has a different type of cell. The new-folder row and the placeholder use
    // this cell as well, so it serves for them too.
    std::shared_ptr<QVFolderTableCellView> folderCellAt(long row) const { return std::dynamic_pointer_cast<QVFolderTableCellView>(cellAt(row)); }
    // The expected texts are looked up by key like this, so the tests do not tie themselves to the
    // wording of one language.
    static std::string localized(const std::string& key) { return platform::foundation::Bundle::main()->localizedString(key, ""); }
    // A folder's context menu entry, as the user picks it.
    void chooseFromMenuOf(const ItemPtr& folder, const std::string& entryKey)
    {
        // The choice has to be set before the right click, because the click opens the menu and
        // the choice is then made within it.
        platform::ui::testing::chooseNextMenuItem(localized(entryKey));
        platform::ui::testing::rightClick(*cellAt(controller->rowForItem(folder)));
        testing::support::drainMain();
    }

    std::shared_ptr<RecordingSidebarDelegate> delegate = std::make_shared<RecordingSidebarDelegate>();
    std::shared_ptr<RecordingEditEvents> editEvents = std::make_shared<RecordingEditEvents>();
    std::shared_ptr<QVSidebarViewController> controller;
    std::shared_ptr<platform::ui::Window> window;
    platform::reactive::Disposable deletions;
    int deleteRuns = 0;
};

// Expected rows from top to bottom. beta is row 2 in edition 1 (synced, Alpha, beta) and row 7 in
// edition 2 (header, synced, two ownership rows, header, new-folder row, Alpha, beta).
TEST_F(SidebarViewControllerTest, RowsShowTheTreeWithTheirCellsHeightsAndSelectability)
{
    struct Row {
        std::string identifier;
        double height;
        bool selectable;
    };
    struct Case {
        unsigned kind;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        { 1, { { "LocationCell", 30, true }, { "FolderCell", 30, true }, { "FolderCell", 30, true }, { "NewFolderCell", 30, false },
                 { "SeparatorCell", 30, false }, { "OwnershipCell", 30, true }, { "OwnershipCell", 30, true }, { "LocationCell", 30, true } } },
        { 2, { { "HeaderTableCell", 38, false }, { "LocationCell", 30, true }, { "BrioOwnershipCell", 30, true }, { "BrioOwnershipCell", 30, true },
                 { "HeaderTableCell", 38, false }, { "NewFolderCell", 30, false }, { "FolderCell", 30, true }, { "FolderCell", 30, true } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        show(c.kind);
        auto outline = controller->outlineView();
        // Has to stop the test on a mismatch, since the loop uses the row number as an index into
        // the expected rows.
        ASSERT_EQ(outline->numberOfRows(), static_cast<long>(c.rows.size()));
        for (long row = 0; row < outline->numberOfRows(); ++row) {
            SCOPED_TRACE(row);
            EXPECT_EQ(cellAt(row)->identifier(), c.rows[row].identifier);
            EXPECT_EQ(controller->outlineViewHeightOfRowByItem(*outline, outline->itemAtRow(row)), c.rows[row].height);
            EXPECT_EQ(controller->outlineViewShouldSelectItem(*outline, outline->itemAtRow(row)), c.rows[row].selectable);
        }
        if (c.kind == 2) {
            auto header = std::dynamic_pointer_cast<QVHeaderTableCellView>(cellAt(0));
            ASSERT_TRUE(header);
            // The capitals are made for display only; the item keeps its title as it is.
            EXPECT_EQ(header->textField()->stringValue(), platform::foundation::uppercased(controller->itemAtRow(0)->title()));
        }
        auto beta = controller->rowForItem(folderRow("beta"));
        // Sets the number and asks the controller for a cell directly, so the result reflects the
        // new number without waiting for the outline view to reload the row.
        auto badgeOf = [&](long count) {
            folderRow("beta")->setBadgeNumber(count);
            auto cell = controller->outlineViewViewForTableColumnItem(*outline, nullptr, outline->itemAtRow(beta));
            return std::dynamic_pointer_cast<QVFolderTableCellView>(cell)->numberOfFoldersTextField();
        };
        EXPECT_FALSE(badgeOf(3)->isHidden());
        EXPECT_EQ(badgeOf(3)->stringValue(), "3");
        EXPECT_TRUE(badgeOf(0)->isHidden()) << "no badge at 0";

        folderRow("beta")->setState(kQVSidebarItemStateBusy);
        // The kind alone would allow the selection. The row's state is a second condition, which
        // keeps a folder from being opened while it is being changed.
        EXPECT_FALSE(controller->outlineViewShouldSelectItem(*outline, outline->itemAtRow(beta))) << "a busy folder";
        login->publish(std::nullopt);
        settleFolders();
        // The controller goes before the view model it was built on, and both go before show()
        // builds the next edition.
        controller.reset();
        viewModel.reset();
    }
}

// The split router's side of the dashboard router.
class RecordingDashboardRouterDelegate final : public DashboardRouterDelegate {
public:
    void dashboardRouterDidChangeActiveView(bool localOnly, const std::optional<std::string>& folderUUID) override
    {
        // Keeps every call in order, so a test can compare the latest view and also see whether
        // there was one at all.
        views.emplace_back(localOnly, folderUUID);
    }
    void dashboardRouterWillOpen(DashboardRouter&, const std::shared_ptr<const QVKevra>& kevra, const QVShowCanvasParams& parameters) override
    {
        opened.emplace_back(kevra, parameters);
    }
    std::vector<std::pair<bool, std::optional<std::string>>> views;
    std::vector<std::pair<std::shared_ptr<const QVKevra>, QVShowCanvasParams>> opened;
};

class RouterList final : public DashboardRouterList {
public:
    void setRouter(const std::shared_ptr<DashboardRouter>& r) override { router = r; }
    std::shared_ptr<platform::ui::TextField> currentFolderField() const override { return field; }
    // Weak, because the router is given this list when it is created; a strong pointer back could
    // keep both alive for good.
    std::weak_ptr<DashboardRouter> router;
    // Null unless a test sets it, which stands for a list that has no field for the folder name.
    std::shared_ptr<platform::ui::TextField> field;
};

// Wires a real router between the sidebar, the search model, the dashboard and a recording
// delegate, then follows one click through all of them.
TEST_F(SidebarViewControllerTest, TheDashboardRouterTurnsSidebarChoicesIntoTheSplitRoutersViewAndTheListsFilter)
{
    show(1);
    auto search = QVSearchViewModel::create(login);
    auto pane = std::make_shared<platform::ui::ViewController>();
    pane->setView(platform::ui::View::create());
    auto detail = std::make_shared<DetailViewController>();
    auto dashboard = DashboardViewController::create(pane, std::make_shared<platform::ui::ViewController>(), detail, search);
    dashboard->listViewController()->setView(platform::ui::View::create());
    dashboard->loadViewIfNeeded();
    auto list = std::make_shared<RouterList>();
    auto detailRouter = std::make_shared<QD6DetailRouter>();
    auto router = DashboardRouter::create(dashboard, list, detailRouter);
    // Creating the router already connects both sides: the list learns its router and the detail
    // router gets it as delegate, with no further call.
    EXPECT_EQ(list->router.lock(), router);
    EXPECT_EQ(detailRouter->delegate(), router);

    // Before the split router is there, nothing is told and nothing breaks.
    controller->setDelegate(router);
    platform::ui::testing::click(*cellAt(controller->rowForItem(folderRow("Alpha"))));
    testing::support::drainMain();

    auto splitRouter = std::make_shared<RecordingDashboardRouterDelegate>();
    router->setDelegate(splitRouter);
    struct Case {
        ItemPtr item;
        bool localOnly;
        std::optional<std::string> folderUUID;
        bool hasField;
    };
    // Alpha is selected when the loop begins and each case names a row other than the one before
    // it, so each click really changes the selection.
    const Case cases[] = {
        { viewModel->localKevrasItem(), true, std::nullopt, true },
        { folderRow("beta"), false, "u1", true },
        { viewModel->syncedKevrasItem(), false, std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item->title());
        list->field = c.hasField ? platform::ui::TextField::create() : nullptr;
        // A search term and an open detail view are set up before each click, because their
        // removal could not be seen otherwise.
        search->setSearchTerm(std::string("plan"));
        testing::support::drainMain();
        dashboard->presentDetailView();
        platform::ui::testing::click(*cellAt(controller->rowForItem(c.item)));
        testing::support::drainMain();
        ASSERT_FALSE(splitRouter->views.empty());
        EXPECT_EQ(splitRouter->views.back(), std::make_pair(c.localOnly, c.folderUUID));
        // The same filter object as in the view model, so the search and the sidebar cannot
        // disagree about what the chosen row contains.
        EXPECT_EQ(search->inputFilter().value(), viewModel->filter().value());
        EXPECT_EQ(search->searchTerm().value(), std::optional<std::string>("")) << "the user's choice ends the search";
        EXPECT_EQ(detail->view()->superview(), nullptr) << "and brings the list back";
        if (c.hasField) {
            EXPECT_EQ(list->field->stringValue(), c.item->title());
        }
    }

    // An open request becomes canvas parameters for the split router.
    auto kevra = shellKevra("a", "oid-a");
    router->didSelectOpenForKevraInMode(kevra, 1);
    ASSERT_EQ(splitRouter->opened.size(), 1u);
    EXPECT_EQ(splitRouter->opened[0].first, kevra);
    EXPECT_EQ(splitRouter->opened[0].second, QVShowCanvasParams(1, false, std::nullopt));

    // A detail request shows the (empty) detail view in place of the list.
    router->presentDetailViewForKevra(kevra);
    // A superview is the sign that the detail is on screen. The list's view is hidden in the
    // meantime, not removed.
    EXPECT_NE(detail->view()->superview(), nullptr);
    EXPECT_TRUE(dashboard->listViewController()->view()->isHidden());
    // The router is a local variable and ends with the test, while the controller lives on until
    // TearDown. Unhooking it here keeps later changes in the controller away from it.
    controller->setDelegate(nullptr);
}

// The controller's view kind is 1 for the local row and 0 for the others, so a folder and the
// whole synced row share one kind and only the additional info tells them apart.
TEST_F(SidebarViewControllerTest, SelectingARowTellsTheRouterItsViewKindAndFolder)
{
    show(1);
    auto outline = controller->outlineView();
    struct Case {
        ItemPtr item;
        unsigned viewKind;
        std::optional<std::string> folderUUID;
    };
    const Case cases[] = {
        { viewModel->localKevrasItem(), 1, std::nullopt },
        { folderRow("beta"), 0, "u1" },
        { viewModel->syncedKevrasItem(), 0, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item->title());
        platform::ui::testing::click(*cellAt(controller->rowForItem(c.item)));
        testing::support::drainMain();
        // One click has to reach the view model, the controller's own idea of the selection and
        // the outline view's row; the checks compare all three with the clicked item.
        EXPECT_EQ(viewModel->selectedItem().value(), c.item);
        EXPECT_EQ(controller->selectedSidebarItem(), c.item);
        EXPECT_EQ(outline->selectedRow(), controller->rowForItem(c.item));
        EXPECT_EQ(delegate->titles.back(), c.item->title());
        EXPECT_EQ(delegate->viewKind, c.viewKind);
        if (c.folderUUID)
            EXPECT_EQ(delegate->additionalInfo, (std::map<std::string, std::string> { { "folderUUID", *c.folderUUID } }));
        else
            EXPECT_FALSE(delegate->additionalInfo);
        EXPECT_EQ(delegate->filters.back(), viewModel->filter().value());
    }

    // A kevra the synced row shows keeps the selection; a local one falls back to the default row.
    platform::ui::testing::click(*cellAt(controller->rowForItem(viewModel->localKevrasItem())));
    testing::support::drainMain();
    // Privacy 4 passes the filter of the local row, which is the one selected, so nothing moves.
    controller->selectFilterContainingKevra(*shellKevra("a", std::nullopt, 4, 7));
    testing::support::drainMain();
    EXPECT_EQ(viewModel->selectedItem().value(), viewModel->localKevrasItem());
    // Privacy 3 does not pass the local filter, so the selection goes to the synced row, where
    // this kevra can be seen.
    controller->selectFilterContainingKevra(*shellKevra("b", "k1", 3, 7));
    testing::support::drainMain();
    EXPECT_EQ(viewModel->selectedItem().value(), viewModel->syncedKevrasItem());
}

// The section shown stays selected whatever has the keyboard (the search field, another
// window): drawn in the selection's unfocused colour, never not at all.
TEST_F(SidebarViewControllerTest, TheSelectionLooksActiveOnlyWhileTheWindowIsMainInTheActiveApplication)
{
    show(1);
    namespace names = platform::ui::notifications;
    // Serves only as the sender of a notification. It shows that another window becoming main does
    // not make this sidebar look active.
    auto other = platform::ui::Window::create({ 0, 0, 100, 100 });
    struct Step {
        const char* name;
        std::shared_ptr<platform::ui::Window> window;
        bool active;
    };
    // Each step starts from the state the previous one left, so the order matters: the third has
    // to find the sidebar inactive and the fifth has to find it active, or they would prove
    // nothing.
    const Step steps[] = {
        { names::WindowDidBecomeMain, window, true },
        { names::WindowDidResignMain, window, false },
        { names::WindowDidBecomeMain, other, false },
        { names::WindowDidBecomeMain, window, true },
        { names::ApplicationDidResignActive, nullptr, false },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        platform::ui::postNotification(step.name, step.window);
        EXPECT_EQ(controller->isWindowActive(), step.active);
        auto row = controller->outlineView()->rowViewAtRow(controller->rowForItem(controller->selectedSidebarItem()));
        ASSERT_TRUE(row);
        // Selected and emphasized are separate: losing the main window takes away the emphasis and
        // must leave the selection.
        EXPECT_TRUE(row->isSelected());
        EXPECT_EQ(row->isEmphasized(), step.active);
        // What the row draws: the selection's colour, the focused or the unfocused one.
        auto picture = window->renderToImage();
        ASSERT_TRUE(picture);
        // A point 4 units in from the right edge at half height, clear of the title, so that the
        // background is measured. Converting to a null view gives window coordinates.
        auto centre = row->convertPointToView({ row->bounds().maxX() - 4, row->bounds().midY() }, nullptr);
        // Window coordinates count up from the bottom and image rows count down from the top, so y
        // is turned over before scaling. In a window 600 high at scale 2, the point (216, 500) is
        // pixel (432, 200).
        auto pixel = picture->pixelAt(int(centre.x * picture->scale()), int((window->contentSize().height - centre.y) * picture->scale()));
        // Without focus the expected value is 220 in each channel. The tolerance of 6 accepts 214
        // to 226, which leaves room for rounding when the colour is drawn.
        auto expected = step.active ? platform::ui::Color::alternateSelectedControlColor() : platform::ui::Color::fromHex(0xDCDCDC);
        EXPECT_NEAR(pixel.r, expected.red() * 255, 6);
        EXPECT_NEAR(pixel.g, expected.green() * 255, 6);
        EXPECT_NEAR(pixel.b, expected.blue() * 255, 6);
    }
}

// A queued alert answer works as a probe here: it stays pending for as long as no alert has
// appeared and is used up by the first one that does.
TEST_F(SidebarViewControllerTest, CommandDeleteAsksBeforeDeletingTheSelectedFolderOnly)
{
    show(1);
    const long beta = controller->rowForItem(folderRow("beta"));
    auto outline = controller->outlineView();

    platform::ui::testing::click(*cellAt(controller->rowForItem(viewModel->localKevrasItem())));
    testing::support::drainMain();
    // Key presses go to the first responder, so the outline view has to have the focus or the
    // shortcut would never reach it.
    window->makeFirstResponder(outline);
    platform::ui::testing::answerNextAlert(1000);
    // The character is DEL, which the Delete key produces. The local row is selected, so the
    // shortcut has nothing to delete and must not ask.
    platform::ui::testing::pressKey("\x7f", platform::ui::ModifierFlags::Command);
    EXPECT_EQ(platform::ui::testing::pendingAnswers(), 1u) << "no folder is selected";

    platform::ui::testing::click(*cellAt(beta));
    testing::support::drainMain();
    ASSERT_EQ(outline->selectedRow(), beta);
    window->makeFirstResponder(outline);
    platform::ui::testing::pressKey("\x7f");
    EXPECT_EQ(platform::ui::testing::pendingAnswers(), 1u) << "Delete alone asks nothing";
    EXPECT_EQ(deleteRuns, 0);
    // The third press is the first with both a folder selected and Command held. The alert takes
    // the queued 1000, its confirm button, and one deletion runs.
    platform::ui::testing::pressKey("\x7f", platform::ui::ModifierFlags::Command);
    testing::support::drainMain();
    EXPECT_EQ(platform::ui::testing::pendingAnswers(), 0u);
    EXPECT_EQ(deleteRuns, 1);
    awaitFolders();
}

// Each round renames the folder that the previous one left: beta becomes "Plans", then the
// untitled name, then " Q3 ". A name of blanks only is replaced, while blanks around real text are
// kept.
TEST_F(SidebarViewControllerTest, RenamingAFolderCommitsTheTypedNameOrUntitledAndSaysHowEditingEnded)
{
    show(1);
    const std::string untitled = localized("sidebar.untitledFolder.title");
    ASSERT_FALSE(untitled.empty());
    struct Case {
        std::string typed;
        bool byReturn;
        std::string committed;
    };
    const Case cases[] = {
        { "Plans", true, "Plans" },
        { "   ", false, untitled },
        { " Q3 ", true, " Q3 " },
    };
    std::string current = "beta";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        chooseFromMenuOf(folderRow(current), "sidebar.sidebarItem.rightClickMenu.item[rename].title");
        auto field = folderCellAt(controller->rowForItem(folderRow(current)))->textField();
        ASSERT_TRUE(field->currentEditor()) << "the rename entry opens the name field";
        // The typed text replaces the old name and is not added to it, so "Plans" is committed and
        // not "betaPlans".
        platform::ui::testing::typeText(c.typed);
        if (c.byReturn)
            platform::ui::testing::pressKey("\r");
        else
            window->makeFirstResponder(nullptr);
        // The controller holds the committed name while the rename is under way. For the input of
        // three blanks it is already the replacement.
        EXPECT_EQ(controller->temporaryFolderName(), c.committed);
        EXPECT_EQ(editEvents->take(), (std::vector<std::string> { "start " + current, "commit " + current + " '" + c.committed + "' " + (c.byReturn ? "1" : "0") }));
        // The rename may reach the folder manager on a later turn.
        EXPECT_TRUE(testing::support::runMainUntil([&] { return events->size() >= 2; }));
        awaitFolders();
        EXPECT_EQ(events->take(), (std::vector<std::string> { "startRename " + current + " " + c.committed, "finishRename " + current + " " + c.committed }))
            << "the name goes to the view model as typed";
        // Looked up again: a name that sorts elsewhere moves its folder, and the field that was
        // edited may show another folder by then.
        EXPECT_EQ(folderCellAt(controller->rowForItem(folderRow(c.committed)))->textField()->stringValue(), c.committed);
        current = c.committed;
        testing::support::drainMain();
    }

    // Escape gives the rename up: the field closes on the name the folder had, and nothing typed
    // is stored when the focus moves on later.
    chooseFromMenuOf(folderRow(current), "sidebar.sidebarItem.rightClickMenu.item[rename].title");
    // Fetched before typing and kept, since the checks after Escape have to look at the very field
    // that was being edited.
    auto field = folderCellAt(controller->rowForItem(folderRow(current)))->textField();
    platform::ui::testing::typeText("Other");
    platform::ui::testing::pressKey("\033");
    EXPECT_FALSE(field->currentEditor()) << "Escape ends the edit";
    EXPECT_EQ(field->stringValue(), current);
    // Taking the focus away commits an edit that is still open. Doing it after Escape shows that
    // the abandoned text is not picked up late.
    window->makeFirstResponder(nullptr);
    testing::support::drainMain();
    awaitFolders();
    // Only the start is heard: for a folder that already exists, Escape reports neither a commit
    // nor a cancel.
    EXPECT_EQ(editEvents->take(), (std::vector<std::string> { "start " + current }));
    EXPECT_TRUE(events->take().empty()) << "no rename reaches the view model";
    EXPECT_TRUE(folderRow(current));
}

// The reverse of renaming: Escape on a placeholder still ends in a created folder, under the typed
// text, or under the untitled name when nothing was typed.
TEST_F(SidebarViewControllerTest, EscapeOnANewFoldersNameStillCreatesItUnderTheTextSoFar)
{
    show(1);
    const std::string untitled = localized("sidebar.untitledFolder.title");
    const struct {
        std::string typed;
        std::string created;
    } cases[] = { { "", untitled }, { "Drafts", "Drafts" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.created);
        const auto& rows = viewModel->items().value().front()->children();
        // Found by its kind, since its index grows with each folder created before it. The
        // iterator and the list it points into are used only before the click, which changes the
        // rows.
        auto newFolderItem = std::find_if(rows.begin(), rows.end(), [](const ItemPtr& row) { return row->kind() == kQVSidebarItemKindNewFolder; });
        ASSERT_NE(newFolderItem, rows.end());
        auto newFolder = folderCellAt(controller->rowForItem(*newFolderItem));
        auto button = newFolder->addNewFolderButton();
        ASSERT_FALSE(button->isHidden());
        platform::ui::testing::click(*button);
        awaitFolders();
        auto placeholder = viewModel->folderPlaceholderItem().value();
        ASSERT_TRUE(placeholder);
        auto field = folderCellAt(controller->rowForItem(placeholder))->textField();
        ASSERT_TRUE(field->currentEditor()) << "the new folder's name field opens by itself";
        // The untitled name is already in the field, so leaving it untouched creates the folder
        // under that name.
        EXPECT_EQ(field->stringValue(), untitled);
        if (!c.typed.empty())
            platform::ui::testing::typeText(c.typed);
        platform::ui::testing::pressKey("\033");
        EXPECT_TRUE(testing::support::runMainUntil([&] { return events->size() >= 2; }));
        awaitFolders();
        // A new folder logs the click and nothing else; no start or commit of an edit is reported
        // for it.
        EXPECT_EQ(editEvents->take(), std::vector<std::string> { "create" });
        EXPECT_EQ(events->take(), (std::vector<std::string> { "startCreate " + c.created, "finishCreate " + c.created }));
        EXPECT_TRUE(folderRow(c.created));
        // Leaves the field and clears both logs. Old entries would fail the next round's
        // comparisons, and two of them would meet its wait for two events before anything had
        // happened.
        window->makeFirstResponder(nullptr);
        awaitFolders();
        events->take();
        editEvents->take();
    }
}

// Three ways out of the alert: the answer 1001 declines, Escape does the same, and the answer 1000
// deletes. The run counter separates them.
TEST_F(SidebarViewControllerTest, TheDeleteAlertDeletesOnlyOnItsConfirmButton)
{
    show(1);
    auto beta = folderRow("beta");
    const char* deleteEntry = "sidebar.sidebarItem.rightClickMenu.item[delete].title";
    platform::ui::testing::answerNextAlert(1001);
    chooseFromMenuOf(beta, deleteEntry);
    EXPECT_EQ(platform::ui::testing::pendingAnswers(), 0u) << "the delete entry asks first";
    // The event reports the choice in the menu and comes before the answer, so it is logged for a
    // deletion that is then declined.
    EXPECT_EQ(editEvents->take(), std::vector<std::string> { "delete beta" });
    EXPECT_EQ(deleteRuns, 0);

    chooseFromMenuOf(beta, deleteEntry);
    // No answer is queued this time, so the alert stays open as a sheet on the window and can be
    // given a real key press.
    auto sheet = window->attachedSheet();
    ASSERT_TRUE(sheet);
    // The sheet has to be the key window to receive Escape; afterwards the sidebar's window is
    // made key again for the last attempt.
    sheet->makeKeyAndOrderFront();
    platform::ui::testing::pressKey("\033");
    testing::support::drainMain();
    EXPECT_FALSE(window->attachedSheet()) << "Escape is the cancel button";
    EXPECT_EQ(deleteRuns, 0);
    window->makeKeyAndOrderFront();

    platform::ui::testing::answerNextAlert(1000);
    chooseFromMenuOf(beta, deleteEntry);
    EXPECT_EQ(platform::ui::testing::pendingAnswers(), 0u);
    EXPECT_EQ(deleteRuns, 1);
    awaitFolders();
    EXPECT_EQ(events->take(), (std::vector<std::string> { "startDelete beta", "finishDelete beta" }));
}

// Both editions' sidebars as a person sees them, with a folder clicked in the main window (so the
// sidebar has the keyboard and its selected row its ring): a regression in any cell's look shows here. KEVRA_UPDATE_REFERENCE_IMAGES
// rewrites the references.
TEST_F(SidebarViewControllerTest, EachEditionsSidebarMatchesItsReferencePicture)
{
    for (unsigned kind : { 1u, 2u }) {
        SCOPED_TRACE(kind);
        show(kind);
        // Gives the selection its focused colour; without it the picture would show the unfocused
        // one.
        platform::ui::postNotification(platform::ui::notifications::WindowDidBecomeMain, window);
        platform::ui::testing::click(*cellAt(controller->rowForItem(folderRow("beta"))));
        testing::support::drainMain();

        auto image = window->renderToImage();
        ASSERT_TRUE(image);
        std::string reference = std::string(KEVRA_TEST_DATA_DIR) + "/sidebar-" + std::to_string(kind) + ".png";
        // It is enough for the variable to be set, even to an empty value. The comparison below
        // then runs against the picture just written, so such a run says nothing about changes in
        // appearance.
        if (std::getenv("KEVRA_UPDATE_REFERENCE_IMAGES")) {
            ASSERT_TRUE(image->writePNG(reference));
        }
        auto expected = platform::ui::Image::fromFile(reference);
        ASSERT_TRUE(expected) << "missing " << reference;
        auto difference = platform::ui::testing::compareImages(*image, **expected);
        // A difference in size is checked separately from the share of differing pixels, so a
        // changed layout or scale is reported as what it is.
        EXPECT_TRUE(difference.sizesMatch);
        // Fewer than one pixel in a hundred may differ. At scale 1 the window has 220 by 600, or
        // 132000 pixels, so the limit is 1320. The largest channel difference is printed as a hint
        // only and does not decide the result.
        EXPECT_LT(difference.differingFraction, 0.01) << "max channel delta " << difference.maxChannelDelta;

        // Signs out and waits before the objects go, so the second edition starts from the same
        // state as the first.
        login->publish(std::nullopt);
        settleFolders();
        controller.reset();
        viewModel.reset();
    }
}

} // namespace
