/*
 * Runs the list view's command factory against a rig of fakes that record calls, hold work open or
 * return a chosen error. A typical test executes a command, lets a fake finish or fail the pending
 * work, then reads the execution with receive() and checks what the fakes recorded. Work starts at
 * execute(), before anyone subscribes, so tests can look at the fakes while a command is still
 * running. Results may also come through the main queue, which the test thread runs itself with
 * drainMain() or runMainUntil(). The last test drives the sign-out question through a real window
 * and its alert sheet.
 */
#include "support/list_fakes.h"

#include <app/library/coedit_state_storage_utils.h>
#include <app/library/xml_storage_utils.h>

#include <platform/base/assert.h>
#include <platform/reactive/command.h>
#include <platform/ui/alert.h>
#include <platform/ui/button.h>
#include <platform/ui/window.h>

#include <testing/foundation/log_capture.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <app/foundation/environment/disk_cache.h>
#include <app/foundation/environment/memory_cache.h>

#include <platform/foundation/files.h>

#include <testing/support/temp_dir.h>

#include <any>
#include <map>
#include <mutex>
#include <thread>

namespace {

namespace pf = platform::foundation;
using Strings = std::vector<std::string>;

// The list view model's part that the factory talks to.
class FakeListDelegate final : public QVListCommandFactoryDelegate {
public:
    // Tests fill the list by hand. Left empty, it stands for a kevra that is no longer listed when
    // its thumbnail arrives.
    std::vector<std::shared_ptr<QVListItem>> items() const override { return shown; }
    // Notes the call and leaves the item as it is, so a test can count the updates that reach a
    // card.
    void updateItemWithKevra(const std::shared_ptr<QVListItem>& item, const KevraPtr& kevra) override { updated.push_back({ item, kevra }); }
    const platform::reactive::Property<bool>& loggingOut() const override { return signingOut; }
    bool appUpdateNeeded() const override { return false; }

    std::vector<std::shared_ptr<QVListItem>> shown;
    std::vector<std::pair<std::shared_ptr<QVListItem>, KevraPtr>> updated;
    platform::reactive::Property<bool> signingOut { false };
};

// The thumbnails' disk level, noting which thread wrote each key.
class ThreadNotingCache final : public QVCacheProtocol {
public:
    // The disk level is shared with the test, which reads the same files directly to compare their
    // bytes.
    explicit ThreadNotingCache(std::shared_ptr<QVDiskCache> disk)
        : m_disk(std::move(disk))
    {
    }
    QVCacheObject objectForKey(const std::string& key) override { return m_disk->objectForKey(key); }
    void setObjectForKey(QVCacheObject object, const std::string& key) override
    {
        {
            // The writer is noted before the disk write starts, so a test that sees the finished
            // file also finds its writer. The lock covers the map alone and is released before the
            // slow write.
            std::lock_guard guard(m_lock);
            m_writers[key] = std::this_thread::get_id();
        }
        m_disk->setObjectForKey(std::move(object), key);
    }
    void setObjectForKeyCost(QVCacheObject object, const std::string& key, std::uint64_t) override
    {
        // Goes through the method above so that writes with a cost are noted too; the cost itself
        // is dropped.
        setObjectForKey(std::move(object), key);
    }
    void removeObjectForKey(const std::string& key) override { m_disk->removeObjectForKey(key); }
    bool hasObjectForKey(const std::string& key) override { return m_disk->hasObjectForKey(key); }

    // Gives nothing for a key that was not written through this wrapper. Writes made straight to
    // the disk cache, as a test does to seed a source file, are not noted. A second write of the
    // same key replaces the first thread.
    std::optional<std::thread::id> writerOf(const std::string& key)
    {
        std::lock_guard guard(m_lock);
        auto found = m_writers.find(key);
        return found == m_writers.end() ? std::nullopt : std::optional(found->second);
    }

private:
    std::shared_ptr<QVDiskCache> m_disk;
    std::mutex m_lock;
    std::map<std::string, std::thread::id> m_writers;
};

// Each test gets a new rig. Tests that loop over cases and count calls often declare a local rig
// that hides this one, so that one case's records don't add to the next.
class ListCommandFactoryTest : public ::testing::Test {
protected:
    FactoryRig rig;
    QVListCommandFactory& factory() { return *rig.factory; }
};

TEST_F(ListCommandFactoryTest, CommandsAreBuiltOnceAndOnlyTheFileJobsRunConcurrently)
{
    // Both calls must return the same object, because the enabled and executing state belongs to
    // the command. With a new command for each call, one view would not see that another had
    // already started the work.
    EXPECT_EQ(factory().refreshCommand(), factory().refreshCommand());
    EXPECT_EQ(factory().forkKevraCommand(), factory().forkKevraCommand());
    // A command that does not allow concurrent execution is disabled while it runs. Remove is not
    // checked here: its overlapping runs have a test of their own further down.
    EXPECT_FALSE(factory().duplicateKevraCommand()->allowsConcurrentExecution());
    EXPECT_FALSE(factory().logoutCommand()->allowsConcurrentExecution());
    EXPECT_TRUE(factory().exportKvbCommand()->allowsConcurrentExecution());
    EXPECT_TRUE(factory().exportPortableKevraCommand()->allowsConcurrentExecution());
    EXPECT_TRUE(factory().createStorageSnapshotCommand()->allowsConcurrentExecution());
    EXPECT_EQ(factory().schemaVersion(), "0");
}

TEST_F(ListCommandFactoryTest, AMissingCollaboratorIsABrokenPreconditionNamedAfterIt)
{
    try {
        // Every argument but the storage utilities is valid, so the failure can be pinned on that
        // one. The message must hold the parameter's name, which makes renaming the parameter a
        // change to this test as well.
        QVListCommandFactory::create(rig.syncManager, rig.connection, rig.kevraManager, rig.folderManager, rig.loginManager, rig.networkSession,
            nullptr, rig.thumbnailCache, rig.thumbnailManager, rig.ioManager, std::string("0"), rig.uploadGuard, rig.documentController);
        FAIL() << "created without storage utilities";
    } catch (const platform::base::AssertionFailure& failure) {
        EXPECT_NE(failure.loggedMessage().find("aKevraStorageUtils"), std::string::npos) << failure.loggedMessage();
    }
}

TEST_F(ListCommandFactoryTest, RefreshIsEnabledOnlyWhenSignedInOnlineIdleAndNotSigningOut)
{
    auto delegate = std::make_shared<FakeListDelegate>();
    struct Case {
        const char* name;
        bool withDelegate;
        bool loggingOut;
        bool authenticated;
        bool fetching;
        bool reachable;
        bool enabled;
    };
    // The first two rows must enable the command. Each later row changes exactly one flag of the
    // first row and must disable it, so a condition dropped from the check fails in its own row.
    const Case cases[] = {
        { "all clear", true, false, true, false, true, true },
        { "no delegate counts as not signing out", false, false, true, false, true, true },
        { "signing out", true, true, true, false, true, false },
        { "signed out", true, false, false, false, true, false },
        { "fetch cycle running", true, false, true, true, true, false },
        { "offline", true, false, true, false, false, false },
    };
    // The command is taken once, before the loop: the same object has to follow every later
    // change, including a delegate that is replaced or taken away.
    auto command = factory().refreshCommand();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        factory().setDelegate(c.withDelegate ? delegate : nullptr);
        delegate->signingOut.setValue(c.loggingOut);
        rig.loginManager->authenticated.setValue(c.authenticated);
        rig.kevraManager->fetching.setValue(c.fetching);
        rig.connection->reachable->sendNext(c.reachable);
        EXPECT_EQ(command->isEnabled(), c.enabled);
    }
    // Refused while disabled: nothing is fetched.
    rig.kevraManager->fetches.clear();
    // The last row left the connection unreachable, which is why the command is disabled here. A
    // row added after it must also end disabled, or this execution would go through.
    auto refused = receive(command->execute(std::any(true)));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code(), platform::reactive::kCommandErrorNotEnabled);
    EXPECT_TRUE(rig.kevraManager->fetches.empty());
}

TEST_F(ListCommandFactoryTest, RefreshPublishesChangesOnlyForATrueNumberAndFiresItsHookPoint)
{
    std::vector<std::any> hooked;
    factory().qv_hookBeforeSelector(QVListCommandFactory::kRefreshCommandSelector,
        [&](const platform::base::HookArguments& arguments) { hooked.push_back(arguments.at(0)); });
    // Only a bool or number that is not zero asks for changes to be published: true and 1 do,
    // while 0.0, false, an empty value and the string "1" don't.
    const std::pair<std::any, bool> inputs[] = { { std::any(), false }, { std::any(std::string("1")), false }, { std::any(true), true },
        { std::any(1), true }, { std::any(0.0), false }, { std::any(false), false } };
    for (const auto& [input, publish] : inputs) {
        // A fetch is made for every input; the input decides just the flag that goes with it. The
        // command completes without sending a value.
        auto outcome = receive(factory().refreshCommand()->execute(input));
        EXPECT_TRUE(outcome.completed);
        EXPECT_TRUE(outcome.values.empty());
        ASSERT_FALSE(rig.kevraManager->fetches.empty());
        EXPECT_EQ(rig.kevraManager->fetches.back(), publish);
    }
    // The hook sits in front of the refresh and runs once per execution, so six inputs give six
    // entries, whatever their type.
    EXPECT_EQ(hooked.size(), std::size(inputs));
}

TEST_F(ListCommandFactoryTest, RefreshEndsWhenTheFetchCycleEnds)
{
    // With no fetch running, the wait for the end of the cycle is over at once, so the
    // subscription below completes before it returns.
    rig.kevraManager->fetching.setValue(false);
    bool completed = false;
    auto command = factory().refreshCommand();
    auto execution = command->execute(std::any(true));
    // The cycle starts after the execution began (it was only scheduled) …
    execution.subscribeCompleted([&] { completed = true; });
    EXPECT_TRUE(completed) << "a cycle not yet started reads as ended";
    completed = false;
    // The execution has already completed, so it is the fetching flag alone that now disables the
    // command. That is what keeps a second refresh out while the cycle runs.
    rig.kevraManager->fetching.setValue(true);
    EXPECT_FALSE(command->isEnabled());
    rig.kevraManager->fetching.setValue(false);
    EXPECT_TRUE(command->isEnabled());
}

TEST_F(ListCommandFactoryTest, SignOutClosesEveryDocumentThenStopsTransfersAndRequestsThenDeauthenticates)
{
    auto first = rig.openDocument("k1");
    auto second = rig.openDocument("k2");
    auto outcome = receive(factory().logoutCommand()->execute());
    EXPECT_TRUE(outcome.completed);
    // Sign-out sends a single value before it completes, however many documents it had to close.
    EXPECT_EQ(outcome.values.size(), 1u);
    EXPECT_EQ(first->action, QVShutdownActionLogout);
    EXPECT_EQ(second->action, QVShutdownActionLogout);
    EXPECT_TRUE(rig.documentController->documents().empty());
    // The fakes write to one shared log, so this compares order across the managers. An extra,
    // missing or swapped call fails, and deauthentication has to stay last.
    EXPECT_EQ(rig.log->calls, (Strings { "cancelAllDownloads", "cancelAllUploads", "cancelAllRequests", "deauthenticate" }));
}

TEST_F(ListCommandFactoryTest, ADeauthenticationErrorReachesTheCallerAfterTransfersWereCancelled)
{
    rig.loginManager->deauthenticateError = Error("QVKeychainErrorDomain", -3);
    auto outcome = receive(factory().logoutCommand()->execute());
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), "QVKeychainErrorDomain");
    // The four calls are the three cancellations and the deauthentication that failed. The error
    // does not bring the cancelled transfers back.
    EXPECT_EQ(rig.log->calls.size(), 4u);
}

TEST_F(ListCommandFactoryTest, ADocumentThatRefusesToCloseStopsTheSignOutUntilItClosesOrTheSignOutIsAborted)
{
    // The second argument opens the document with unsaved changes, so it refuses to close. The
    // other one has none.
    auto unsaved = rig.openDocument("k1", true);
    auto other = rig.openDocument("k2");
    auto refused = receive(factory().logoutCommand()->execute());
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->domain(), kQVListCommandFactoryErrorDomain);
    EXPECT_EQ(refused.error->code(), -1);
    EXPECT_TRUE(rig.log->calls.empty()) << "nothing is cancelled while a document stays open";
    // The refusing document keeps the logout action after the error. That mark is how the abort
    // below finds the documents it has to reset.
    EXPECT_EQ(unsaved->action, QVShutdownActionLogout);

    // Aborting resets only the documents waiting to sign out.
    other->action = QVShutdownActionTerminate;
    EXPECT_TRUE(receive(factory().abortLogoutCommand()->execute()).completed);
    EXPECT_EQ(unsaved->action, QVShutdownActionNone);
    EXPECT_EQ(other->action, QVShutdownActionTerminate);

    // Once saved, the document lets the sign-out continue, which the application runs again.
    unsaved->updateChangeCount(platform::ui::DocumentChange::Cleared);
    // This is a new execution and not the old one resumed: the refused run ended with its error,
    // and the abort has already cleared the document's mark.
    auto continued = receive(factory().logoutCommand()->execute());
    EXPECT_TRUE(continued.completed);
    EXPECT_EQ(rig.log->calls.back(), "deauthenticate");
}

TEST_F(ListCommandFactoryTest, RemoveCancelsTransfersWaitsUntilTheKevraIsIdleAndDeletesBoth)
{
    auto kevra = makeKevra({ .syncState = 2 });
    rig.kevraManager->kevraSet.setValue({ kevra });
    std::optional<Outcome<std::monostate>> outcome;
    // The transfers are cancelled during execute(), before anything subscribes. The delete then
    // waits, because cancelling does not make the kevra idle at once.
    auto execution = factory().removeKevraCommand()->execute(kevra);
    EXPECT_EQ(rig.log->calls, (Strings { "cancelUpload k1", "cancelDownload k1" }));
    EXPECT_TRUE(rig.kevraManager->deleted.empty()) << "still transferring";
    // The kevra passed to the command never changes. The wait watches the library's set, where a
    // new object with the same local ID takes its place: states 2 and 1 still hold the delete
    // back, and 0 lets it go.
    rig.kevraManager->kevraSet.setValue({ makeKevra({ .syncState = 1 }) });
    EXPECT_TRUE(rig.kevraManager->deleted.empty());
    rig.kevraManager->kevraSet.setValue({ makeKevra({ .syncState = 0 }) });
    EXPECT_TRUE(receive(execution).completed);
    EXPECT_EQ(rig.kevraManager->deleted, (std::vector<std::pair<std::string, unsigned>> { { "k1", 2u } }));
    EXPECT_EQ(rig.folderManager->refreshes, 1);
}

// A delete confirmed while the one before still waits for the service is taken too, and goes
// to the library at once; a second remove of a kevra whose remove runs joins it.
TEST_F(ListCommandFactoryTest, EveryConfirmedRemoveIsTakenWhileAnotherRuns)
{
    // Neither kevra is in the set, so there is no transfer to wait for and both removes go
    // straight to the delete.
    rig.kevraManager->kevraSet.setValue({});
    // The fake now keeps each delete open until the test completes it, which lets the three
    // executions overlap.
    rig.kevraManager->holdDeletes = true;
    auto first = makeKevra({ .localID = "k1", .oid = "o1" });
    auto second = makeKevra({ .localID = "k2", .oid = "o2" });
    std::vector<Outcome<std::monostate>> outcomes(3);
    factory().removeKevraCommand()->execute(first).subscribe(nullptr, [&](const Error& e) { outcomes[0].error = e; },
        [&] { outcomes[0].completed = true; });
    factory().removeKevraCommand()->execute(second).subscribe(nullptr, [&](const Error& e) { outcomes[1].error = e; },
        [&] { outcomes[1].completed = true; });
    factory().removeKevraCommand()->execute(first).subscribe(nullptr, [&](const Error& e) { outcomes[2].error = e; },
        [&] { outcomes[2].completed = true; });
    EXPECT_FALSE(outcomes[1].error) << "not refused while the first runs";
    EXPECT_FALSE(outcomes[2].error);
    // Three executions give two deletes: the second remove of k1 shares the one already running
    // and does not ask the library again.
    EXPECT_EQ(rig.kevraManager->deleted, (std::vector<std::pair<std::string, unsigned>> { { "k1", 2u }, { "k2", 2u } }));
    ASSERT_EQ(rig.kevraManager->heldDeletes.size(), 2u);
    // The later delete ends first, to show that the removes do not wait for each other.
    rig.kevraManager->heldDeletes[1]->sendCompleted();
    EXPECT_TRUE(outcomes[1].completed);
    EXPECT_FALSE(outcomes[0].completed);
    rig.kevraManager->heldDeletes[0]->sendCompleted();
    EXPECT_TRUE(outcomes[0].completed);
    EXPECT_TRUE(outcomes[2].completed) << "the second remove of k1 ends with the first";
    // Folders are refreshed once per delete and not once per caller, hence 2 for three executions.
    EXPECT_EQ(rig.folderManager->refreshes, 2);
}

TEST_F(ListCommandFactoryTest, RemoveRefreshesFoldersOnlyAfterASuccessfulDeleteOfAKevraTheServerHas)
{
    struct Case {
        const char* name;
        std::optional<std::string> oid;
        bool deleteFails;
        int refreshes;
    };
    for (const auto& c : { Case { "synced", "abcdefghijkl", false, 1 }, Case { "local only", std::nullopt, false, 0 },
             Case { "delete failed", "abcdefghijkl", true, 0 } }) {
        SCOPED_TRACE(c.name);
        // A new rig starts each case with no deletes and no refreshes, so the counts below belong
        // to this case alone.
        FactoryRig rig;
        // The kevra already left the list: nothing to wait for.
        rig.kevraManager->kevraSet.setValue({});
        if (c.deleteFails)
            rig.kevraManager->deleteError = Error("QVKevraManagerErrorDomain", -5);
        auto outcome = receive(rig.factory->removeKevraCommand()->execute(makeKevra({ .oid = c.oid })));
        EXPECT_EQ(outcome.error.has_value(), c.deleteFails);
        // The delete is tried in every case. A kevra without an oid is deleted too and just skips
        // the folder refresh, as the folders on the server did not change.
        EXPECT_EQ(rig.kevraManager->deleted.size(), 1u);
        EXPECT_EQ(rig.folderManager->refreshes, c.refreshes);
    }
}

TEST_F(ListCommandFactoryTest, ResolveConflictDeliversTheResultingKevraOnceInSyncWithItsThumbnail)
{
    auto delegate = std::make_shared<FakeListDelegate>();
    factory().setDelegate(delegate);
    auto conflicted = makeKevra({ .onlineState = 4, .thumbnailURL = "https://127.0.0.1/t/k1.png" });
    auto image = platform::ui::Image::create({ 4, 4 }, 1);
    // The image is cached under the conflicted kevra's URL only. For strategy 0 the result has
    // another URL, k9.png, so finding an image there later shows that it was copied to the new
    // key.
    rig.thumbnailCache->setObjectForKeyedSubscript(image, "https://127.0.0.1/t/k1.png");

    struct Case {
        unsigned strategy;
        std::optional<std::string> title;
        std::string expectedTitle;
    };
    // Without a title the name is derived from the kevra's own, "Plan" giving "Copy of Plan"; a
    // given title is used as it is. The title is passed on for strategy 2 as well.
    for (const auto& c : { Case { 0, std::nullopt, "Copy of Plan" }, Case { 0, std::string("Mine"), "Mine" }, Case { 2, std::nullopt, "Copy of Plan" } }) {
        auto execution = factory().resolveConflictCommand()->execute({ conflicted, c.strategy, c.title });
        ASSERT_EQ(rig.syncManager->resolutions.size(), 1u);
        // Taken as a copy, because the list is cleared on the next line and the handler is still
        // needed to end the execution.
        auto resolution = rig.syncManager->resolutions.front();
        rig.syncManager->resolutions.clear();
        EXPECT_EQ(resolution.strategy, c.strategy);
        EXPECT_EQ(resolution.title, c.expectedTitle);
        // Strategy 0 ends with a different kevra, k9, while strategy 2 ends with the conflicted
        // one itself. The command has to deliver whichever the sync manager hands back.
        auto resolved = c.strategy == 0 ? makeKevra({ .localID = "k9", .thumbnailURL = "https://127.0.0.1/t/k9.png" }) : conflicted;
        auto item = QVListItem::create();
        item->setKevra(resolved);
        // The card must show the resolved kevra before the handler runs, or the new thumbnail
        // would find no item to update.
        delegate->shown = { item };
        delegate->updated.clear();
        resolution.handler(resolved);
        auto outcome = receive(execution);
        ASSERT_EQ(outcome.values.size(), 1u);
        EXPECT_EQ(outcome.values[0], resolved);
        EXPECT_TRUE(rig.thumbnailCache->objectForKeyedSubscript(resolved->descriptor()->thumbnailURL()->absoluteString()));
        ASSERT_FALSE(rig.thumbnailManager->requests.empty());
        // A forced request, because the cache already holds an image for this URL and that image
        // may show the state before the resolution.
        EXPECT_TRUE(rig.thumbnailManager->requests.back().force);
        EXPECT_EQ(delegate->updated.size(), 1u) << "the refreshed thumbnail reaches the kevra's card";
    }
}

// A resolution the sync manager cannot end (a failed copy, download or upload) ends the
// execution with its error, so the command is free for the next resolution.
TEST_F(ListCommandFactoryTest, AResolutionThatFailsEndsWithItsErrorAndTheNextOneRuns)
{
    auto conflicted = makeKevra({ .onlineState = 4, .thumbnailURL = "https://127.0.0.1/t/k1.png" });
    struct Case {
        const char* name;
        unsigned strategy;
        Error error;
    } cases[] = {
        { "keeping both, the copy fails", 0, Error("QVKevraManagerErrorDomain", -1) },
        { "the server's copy, the download fails", 1, Error("QVDownloadOperationErrorDomain", -2) },
        { "the local copy, the upload fails", 2, Error("QVUploadOperationErrorDomain", -3) },
    };
    auto command = factory().resolveConflictCommand();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.syncManager->resolutions.clear();
        auto execution = command->execute({ conflicted, c.strategy, std::nullopt });
        ASSERT_EQ(rig.syncManager->resolutions.size(), 1u);
        // Stops the test here if no failure callback was passed, since the next line calls it.
        ASSERT_TRUE(rig.syncManager->resolutions[0].failure);
        rig.syncManager->resolutions[0].failure(c.error);
        auto outcome = receive(execution);
        EXPECT_TRUE(outcome.values.empty());
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain(), c.error.domain());
        EXPECT_EQ(outcome.error->code(), c.error.code());
        EXPECT_FALSE(command->isExecuting());

        // The list was cleared at the start of this case, so the failed resolution is entry 0 and
        // this one entry 1. A command still marked as executing would refuse here, and the sync
        // manager would see nothing.
        auto next = command->execute({ conflicted, 2, std::nullopt });
        ASSERT_EQ(rig.syncManager->resolutions.size(), 2u) << "the next resolution reaches the sync manager";
        rig.syncManager->resolutions[1].handler(conflicted);
        EXPECT_EQ(receive(next).values.size(), 1u);
    }
}

TEST_F(ListCommandFactoryTest, AThumbnailForAKevraNoLongerListedOnlyWarns)
{
    auto delegate = std::make_shared<FakeListDelegate>();
    factory().setDelegate(delegate);
    // Recording starts before the update so that the warning cannot slip past. The recorder is
    // shared by the process and has to be stopped at the end.
    DiagnosticLogRecorder::shared().start();
    factory().updateThumbnailForKevra(makeKevra({ .thumbnailURL = "https://127.0.0.1/t/k1.png" }));
    testing::support::drainMain();
    EXPECT_TRUE(delegate->updated.empty());
    // Checked repeatedly while the main queue runs, as the warning may be logged after the first
    // drain. Text and level must both match.
    auto warned = [] {
        for (const auto& message : DiagnosticLogRecorder::shared().messages())
            if (message.text == "list item disappeared before getting the new thumbnail" && message.level == Log::Level::warning)
                return true;
        return false;
    };
    EXPECT_TRUE(testing::support::runMainUntil(warned));
    DiagnosticLogRecorder::shared().stop();
}

TEST_F(ListCommandFactoryTest, ForkAndDuplicateSetTheCopysFieldsInOrderAndUploadOnlyWhatTheGuardAllows)
{
    rig.loginManager->account.setValue(*QVUserAccount::modelWithDictionary({ { "userID", 99 }, { "email", "grace@example.com" }, { "firstName", "Grace" }, { "lastName", "Hopper" } }));
    struct Case {
        const char* name;
        unsigned kind;
        bool duplicate;
        std::optional<std::string> title;
        std::string expectedTitle;
        unsigned expectedPrivacy;
        bool uploaded;
    };
    // The source has privacy 1 in each row. Kind 1 keeps it and uploads nothing; kind 2 changes it
    // to 3 and uploads the copy once.
    const Case cases[] = {
        { "duplicate, zooming edition keeps the privacy", 1, true, std::nullopt, "Copy of Plan", 1, false },
        { "duplicate, Brio edition makes it private and uploads", 2, true, std::nullopt, "Copy of Plan", 3, true },
        { "fork with a title", 1, false, std::string("Branch"), "Branch", 1, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FactoryRig rig;
        rig.kind = c.kind;
        rig.loginManager->account.setValue(*QVUserAccount::modelWithDictionary({ { "userID", 99 }, { "email", "grace@example.com" }, { "firstName", "Grace" }, { "lastName", "Hopper" } }));
        auto source = makeKevra({ .privacy = 1, .thumbnailURL = "https://127.0.0.1/t/k1.png" });
        // The fake duplication creates no storage folder, so the test makes the one for the copy.
        // Without it the copy's session state could not be stored.
        ASSERT_TRUE(rig.storageUtils->createDirectoryStructureForStorageID("s-copy-k1"));
        auto execution = c.duplicate ? rig.factory->duplicateKevraCommand()->execute(source)
                                     : rig.factory->forkKevraCommand()->execute({ source, std::nullopt, c.title });
        // The command stays open until the library reports the copy, whose local ID here is the
        // source's with "copy-" in front.
        auto copy = rig.kevraManager->finishDuplication();
        auto outcome = receive(execution);
        ASSERT_EQ(outcome.values.size(), 1u);
        const QVKevraDescriptor fork = *outcome.values[0]->descriptor();
        EXPECT_EQ(fork.localID(), copy->descriptor()->localID());
        EXPECT_EQ(fork.title(), c.expectedTitle);
        EXPECT_EQ(fork.privacy(), c.expectedPrivacy);
        // The owner comes from the signed-in account and not from the source, so a copy of someone
        // else's kevra belongs to the user who made it.
        EXPECT_EQ(fork.ownerUserID(), 99);
        EXPECT_EQ(fork.ownerLastName(), "Hopper");
        ASSERT_EQ(rig.kevraManager->updates.size(), 1u);
        // All fields go out in one update and in this order. Privacy is listed even in the rows
        // where it stays 1.
        EXPECT_EQ(rig.kevraManager->updates[0].fields, (Strings { "title", "ownerUserID", "ownerFirstName", "ownerLastName", "privacy" }));
        EXPECT_EQ(rig.kevraManager->updates[0].localID, "copy-k1");
        auto state = rig.storageUtils->coeditStateStorageUtilsWithStorageID("s-copy-k1")->persistedSessionState();
        ASSERT_TRUE(state);
        // The copy is marked as changed locally from the start, so its content counts as something
        // the server does not have yet.
        EXPECT_TRUE(state->hasLocalChanges());
        EXPECT_EQ(std::count(rig.log->calls.begin(), rig.log->calls.end(), "uploadKevra copy-k1"), c.uploaded ? 1 : 0);
    }
}

// A copy's thumbnail is the source's file as stored, copied byte for byte away from the main
// thread (this one, which runs the main queue): nothing is decoded or encoded.
TEST_F(ListCommandFactoryTest, ACopysThumbnailIsTheSourcesStoredFileCopiedOffTheMainThread)
{
    testing::support::TempDir folder;
    auto disk = QVDiskCache::create((folder.path() / "thumbnails").string(), std::make_shared<QVFileManager>());
    ASSERT_TRUE(disk);
    auto noting = std::make_shared<ThreadNotingCache>(disk);
    // An empty memory level is put in front, so the source's thumbnail can be found on disk alone.
    rig.thumbnailCache->setLevel1Cache(std::make_shared<QVMemoryCache>());
    rig.thumbnailCache->setLevel2Cache(noting);
    const std::string from = "https://127.0.0.1/t/k1.png";
    const std::string to = "https://127.0.0.1/t/copy-k1.png";
    auto png = platform::ui::Image::create({ 2, 2 }, 1)->pngData();
    ASSERT_FALSE(png.empty());
    // Written past the noting wrapper, so the seed on this thread is not mistaken for the copy's
    // write.
    disk->setObjectForKey(std::make_shared<const pf::Data>(png), from);
    // The stored file is the reference, not the PNG data, because the cache decides how an entry
    // looks on disk.
    auto stored = pf::readFile(disk->filePathForKey(from));
    ASSERT_TRUE(stored);
    ASSERT_TRUE(rig.storageUtils->createDirectoryStructureForStorageID("s-copy-k1"));

    auto execution = factory().duplicateKevraCommand()->execute(makeKevra({ .thumbnailURL = from }));
    rig.kevraManager->finishDuplication(to);
    ASSERT_EQ(receive(execution).values.size(), 1u);
    // The command delivers the copy without waiting for its thumbnail, so the file may appear
    // later and has to be polled for.
    EXPECT_TRUE(testing::support::runMainUntil([&] {
        auto copied = pf::readFile(disk->filePathForKey(to));
        return copied && *copied == *stored;
    })) << "the copy's thumbnail is not the source's file as stored";
    // Also shows that the write went through the cache's second level and not around it.
    auto writer = noting->writerOf(to);
    ASSERT_TRUE(writer);
    EXPECT_NE(*writer, std::this_thread::get_id()) << "the copy's thumbnail was written on the main thread";
    EXPECT_EQ(rig.thumbnailCache->decodeCount(), 0u);
}

TEST_F(ListCommandFactoryTest, ForkWritesTheGivenContentAndClearsTheContentHash)
{
    auto source = makeKevra({});
    ASSERT_TRUE(rig.storageUtils->createDirectoryStructureForStorageID("s-copy-k1"));
    auto execution = factory().forkKevraCommand()->execute({ source, std::string("<kevra version=\"2\"/>"), std::nullopt });
    rig.kevraManager->finishDuplication();
    auto outcome = receive(execution);
    ASSERT_EQ(outcome.values.size(), 1u);
    // Giving content adds this field after the five that a plain fork sets. A hash taken over from
    // the source would describe the old XML, so it is cleared.
    EXPECT_EQ(rig.kevraManager->updates.at(0).fields.back(), "contentHash");
    EXPECT_FALSE(outcome.values[0]->descriptor()->contentHash());
    auto stored = rig.storageUtils->xmlStorageUtilsWithStorageID("s-copy-k1")->xml();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, "<kevra version=\"2\"/>");
}

TEST_F(ListCommandFactoryTest, AFailedContentWriteEndsTheForkAndLeavesTheCopyUntouched)
{
    // No storage folder for the copy: the write fails.
    auto execution = factory().forkKevraCommand()->execute({ makeKevra({}), std::string("<kevra/>"), std::string("Branch") });
    rig.kevraManager->finishDuplication();
    auto outcome = receive(execution);
    ASSERT_TRUE(outcome.error);
    // The content is written before the fields are updated. With the steps the other way round, a
    // failed write would leave a copy titled "Branch" that still holds the source's content.
    EXPECT_TRUE(rig.kevraManager->updates.empty()) << "owner and title stay as copied";
    EXPECT_TRUE(factory().forkKevraCommand()->isEnabled());
}

TEST_F(ListCommandFactoryTest, AFailedDuplicationEndsForkAndDuplicateWithItsError)
{
    auto execution = factory().duplicateKevraCommand()->execute(makeKevra({}));
    EXPECT_FALSE(factory().duplicateKevraCommand()->isEnabled());
    rig.kevraManager->failDuplication(Error("PlatformFileErrorDomain", -6));
    auto outcome = receive(execution);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), -6);
    EXPECT_TRUE(factory().duplicateKevraCommand()->isEnabled());
    // Both commands must be free again after the failure, not just the one that ran.
    EXPECT_TRUE(factory().forkKevraCommand()->isEnabled());

    // Another kevra's failure does not end this fork.
    auto pending = factory().forkKevraCommand()->execute({ makeKevra({}), std::nullopt, std::nullopt });
    // Fires the library's failure hook by hand for a kevra with another local ID. Every running
    // fork or duplicate can see this hook, so each has to compare the ID before it ends.
    platform::base::HookScope(QVKevraManager::kDidFailDuplicatingHook, { *makeKevra({ .localID = "other" })->descriptor(), Error("X", -1) });
    testing::support::drainMain();
    EXPECT_TRUE(factory().forkKevraCommand()->isExecuting());
    rig.kevraManager->finishDuplication();
    EXPECT_EQ(receive(pending).values.size(), 1u);
}

TEST_F(ListCommandFactoryTest, MoveToSyncedUploadsUnlessTheBrioGuardRefuses)
{
    struct Case {
        const char* name;
        unsigned kind;
        KevraSpec spec;
        bool uploaded;
    };
    // Kind 1 uploads even a kevra without storage, as the guard applies to kind 2 alone. There,
    // the third row differs from the second just in its local state of 0, and that stops the
    // upload.
    for (const auto& c : { Case { "zooming edition", 1, { .privacy = 4, .storage = false }, true },
             Case { "Brio edition, eligible", 2, { .oid = std::nullopt, .privacy = 4 }, true },
             Case { "Brio edition, not stored", 2, { .oid = std::nullopt, .privacy = 4, .localState = 0 }, false } }) {
        SCOPED_TRACE(c.name);
        FactoryRig rig;
        rig.kind = c.kind;
        auto outcome = receive(rig.factory->moveToSyncedCommand()->execute(makeKevra(c.spec)));
        // A refused upload is not an error: the command completes either way, and just the log
        // shows whether anything was sent.
        EXPECT_TRUE(outcome.completed);
        EXPECT_EQ(rig.log->calls.size(), c.uploaded ? 1u : 0u);
    }
}

TEST_F(ListCommandFactoryTest, MoveToLocalCompletesAtOnceAndDeletesTheSyncedKevraOnlyAfterTheCopyExists)
{
    auto kevra = makeKevra({});
    // The command completes while the duplication is still open, so its completion does not mean
    // that the move is done.
    EXPECT_TRUE(receive(factory().moveToLocalCommand()->execute(kevra)).completed);
    EXPECT_TRUE(rig.kevraManager->deleted.empty());
    rig.kevraManager->finishDuplication();
    // The synced kevra goes after the copy is reported. Deleting it earlier would lose the content
    // if the duplication failed.
    EXPECT_EQ(rig.kevraManager->deleted, (std::vector<std::pair<std::string, unsigned>> { { "k1", 2u } }));
}

} // namespace

// Signing out while kevras hold changes the server lacks first says how many and that they are
// kept on this computer: Cancel keeps the user signed in, "Sign Out" goes on. With nothing
// waiting (kevras kept on this computer only never wait) it signs out at once.
TEST_F(ListCommandFactoryTest, SigningOutWithChangesNotSentSaysHowManyWaitFirst)
{
    namespace ui = platform::ui;
    // The window is shared by all rows, so each row has to close its sheet before the next one
    // asks.
    auto window = ui::Window::create({ 0, 0, 800, 600 });
    window->makeKeyAndOrderFront();
    struct Case {
        const char* name;
        std::vector<KevraSpec> kevras;
        bool renamePending;
        std::optional<std::string> title;
    };
    // A changed kevra and a pending rename both count as waiting: k1 has changes and k2 a rename,
    // which makes 2 in the last row. The third row has one and checks the singular "kevra".
    const Case cases[] {
        { "all_synced", { { .localID = "k1" }, { .localID = "k2", .oid = "bbbbbbbbbbbb" } }, false, std::nullopt },
        { "local_only_kevra", { { .localID = "k1", .oid = std::nullopt, .privacy = QVKevraPrivacyLocal, .onlineState = 0 } }, false, std::nullopt },
        { "one_changed", { { .localID = "k1", .onlineState = 1 }, { .localID = "k2", .oid = "bbbbbbbbbbbb" } }, false,
            "Changes to 1 kevra are not sent yet" },
        { "changed_and_renamed", { { .localID = "k1", .onlineState = 1 }, { .localID = "k2", .oid = "bbbbbbbbbbbb" } }, true,
            "Changes to 2 kevras are not sent yet" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVKevraSet kevras;
        for (const auto& spec : c.kevras)
            kevras.push_back(makeKevra(spec));
        rig.kevraManager->kevraSet.setValue(kevras);
        QVPendingRemoteOperations pending;
        // The rename goes to the last kevra, k2, which has no other change. On k1 it would not
        // show that renames are counted in their own right.
        if (c.renamePending)
            pending.renames.push_back(*kevras.back()->descriptor());
        // Set in every row, even when empty, so that a rename from an earlier row does not stay
        // behind.
        rig.kevraManager->pending.setValue(pending);
        rig.log->calls.clear();

        QVSignOutAskingFirst(rig.factory, window);
        // The question and the sign-out both depend on work in the main queue, so it is drained
        // after each call and each click before anything is checked.
        testing::support::drainMain();
        auto alert = ui::Alert::alertForWindow(window->attachedSheet());
        if (!c.title) {
            EXPECT_FALSE(alert) << "nothing waits, yet the sign-out asked";
            EXPECT_EQ(rig.log->calls.back(), "deauthenticate");
            continue;
        }
        ASSERT_TRUE(alert) << "the sign-out did not say that changes wait";
        EXPECT_EQ(alert->messageText(), *c.title);
        EXPECT_EQ(alert->informativeText(), "They are kept on this computer and sent when you sign in to this account again.");
        EXPECT_TRUE(rig.log->calls.empty()) << "nothing happens while the question is open";
        ASSERT_EQ(alert->buttons().size(), 2u);
        // Button 1 is Cancel and button 0 is "Sign Out". The clicks below go by position, so
        // changing the order of the buttons changes what this test does.
        alert->buttons()[1]->performClick();
        testing::support::drainMain();
        EXPECT_TRUE(rig.log->calls.empty()) << "Cancel signed out";

        // Cancelling ended the first attempt, so the question is asked anew and the alert is
        // looked up again from the new sheet.
        QVSignOutAskingFirst(rig.factory, window);
        testing::support::drainMain();
        alert = ui::Alert::alertForWindow(window->attachedSheet());
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->buttons()[0]->title(), "Sign Out");
        alert->buttons()[0]->performClick();
        testing::support::drainMain();
        ASSERT_FALSE(rig.log->calls.empty());
        EXPECT_EQ(rig.log->calls.back(), "deauthenticate");
    }
}
