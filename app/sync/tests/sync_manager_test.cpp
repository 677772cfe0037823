/*
 * Drives a sync manager through its public requests and checks which operations it makes, the
 * priority and worker count it chooses, what it asks of the kevra library and when its signals
 * end. The fixture supplies a signed-in account, a scripted factory, a recording library and a
 * working operation queue. Requests come from the test thread while operations start on the
 * queue's threads, so a test waits for ran before ending an operation, or suspends the queue to
 * look at things before they start. The later tests resolve conflicts with strategy 0 (keep both),
 * 1 (the server's copy) or 2 (the local copy), including the ways this can fail.
 */
#include "sync_fixture.h"

#include <app/library/coedit_state_storage_utils.h>
#include <app/library/preview_storage_utils.h>

#include <app/foundation/environment/path_locator.h>

#include <testing/foundation/log_capture.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/support/temp_dir.h>

#include <platform/foundation/files.h>

#include <gtest/gtest.h>

using platform::dispatch::QueuePriority;

namespace {

// User 77 differs from the owner 42 that makeDescriptor() writes, so a test can tell when a copy's
// owner has been replaced.
QVUserAccount account()
{
    auto made = QVUserAccount::modelWithDictionary({ { "userID", PropertyValue(77) }, { "email", PropertyValue("ada@example.com") },
        { "firstName", PropertyValue("Ada") }, { "lastName", PropertyValue("Lovelace") } });
    EXPECT_TRUE(made) << made.error().description();
    return *made;
}

// What a signal has told so far.
template <typename T>
struct Heard {
    // Guards both fields below, because a signal may report from a queue thread while the test is
    // reading.
    std::mutex lock;
    std::vector<T> values;
    bool completed = false;
    std::vector<T> snapshot()
    {
        std::lock_guard g(lock);
        return values;
    }
    bool isCompleted()
    {
        std::lock_guard g(lock);
        return completed;
    }
};

// The callbacks share ownership of the record, so a signal that reports after the test has let go
// of its pointer still writes to a live object.
template <typename T>
std::shared_ptr<Heard<T>> listen(const platform::reactive::Signal<T>& signal)
{
    auto heard = std::make_shared<Heard<T>>();
    signal.subscribe(
        [heard](const T& value) {
            std::lock_guard g(heard->lock);
            heard->values.push_back(value);
        },
        nullptr,
        [heard] {
            std::lock_guard g(heard->lock);
            heard->completed = true;
        });
    return heard;
}

} // namespace

class SyncManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Published before the manager is created, so the manager finds a signed-in user from the
        // start.
        login->publish(account());
        // The same factory serves as download and upload factory, so both kinds end up in one
        // list.
        manager = QVSyncManager::create(factory, factory, kevras, login, storage, queue);
        // The normal width that the workerCount() checks expect to see again once no expedited
        // download is left.
        manager->setMaxConcurrentOperationCount(3);
        DiagnosticCapture::shared()->start();
    }
    // Ends every operation the way its stages would, on this thread once it is out of the
    // queue thread's hands, until none is left, so nothing reports after the test.
    void TearDown() override
    {
        DiagnosticCapture::shared()->stop();
        // The condition does the work as well as the waiting: each pass ends whatever has become
        // ready. Passes must repeat, because an ended operation may free a worker for a waiting
        // one or make the manager queue another.
        EXPECT_TRUE(eventually([&] {
            bool allDone = true;
            for (auto& op : factory->operations()) {
                // A cancelled operation that is not executing has no stages left to drive, so
                // there is nothing to end by hand.
                if (op->isFinished() || (op->isCancelled() && !op->isExecuting()))
                    continue;
                // Reading ran first and inRun second matters: run() raises inRun before ran, so
                // this pair means its stages are over. Ending the operation sooner would mix the
                // final stage with the starting ones.
                if (op->ran && !op->inRun)
                    op->succeed();
                else
                    allDone = false;
            }
            // An operation skipped above as cancelled may still sit in the queue, so the queue's
            // own count has to reach zero too.
            return allDone && queue->operationCount() == 0;
        }));
        queue->waitUntilAllOperationsAreFinished();
    }

    // Adds a kevra with a server id and a matching server record, so requests for it are accepted:
    // "a" gets the oid "oa".
    std::shared_ptr<const QVKevra> known(const std::string& localID, unsigned onlineState = 0)
    {
        auto kevra = makeKevra(makeDescriptor(localID, "o" + localID), onlineState);
        kevras->add(kevra);
        return kevra;
    }
    // Counts the operations of this kevra alone, in the order made: 0 is the first, 1 the one that
    // followed it. The index goes down on a match and not otherwise, because && skips the
    // decrement for other ids. Gives nullptr when there are not that many.
    std::shared_ptr<ScriptedOperation> operationOf(const std::string& localID, std::size_t nth = 0)
    {
        for (auto& op : factory->operations())
            if (op->descriptor().localID() == localID && nth-- == 0)
                return op;
        return nullptr;
    }
    std::size_t operationsMadeFor(const std::string& localID)
    {
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (auto& op : factory->operations())
            n += op->descriptor().localID() == localID;
        return n;
    }
    std::vector<std::string> errorTexts()
    {
        std::vector<std::string> texts;
        for (const auto& m : DiagnosticCapture::shared()->messages())
            texts.push_back(m.text);
        return texts;
    }

    // Declared first and so destroyed last: the storage below works in a folder inside it.
    testing::support::TempDir temp;
    std::shared_ptr<ScriptedFactory> factory = std::make_shared<ScriptedFactory>();
    std::shared_ptr<FakeKevraManager> kevras = std::make_shared<FakeKevraManager>();
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    std::shared_ptr<QVKevraStorageUtils> storage
        = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(temp / "content"), QVFileManager::defaultManager());
    std::shared_ptr<platform::dispatch::OperationQueue> queue = platform::dispatch::OperationQueue::create("test.sync");
    // Declared last, so the fixture lets go of the manager before the queue, storage and factory
    // it was given.
    std::shared_ptr<QVSyncManager> manager;
};

TEST_F(SyncManagerTest, NobodySignedInRefusesEveryRequestAtOnce)
{
    // SetUp() has already signed the account in, so it is taken away again here.
    login->publish(std::nullopt);
    auto kevra = known("a");
    // All three requests are made while the list is built, before the first signal is listened to.
    // Each signal must still tell a late listener that it has completed.
    for (auto signal : { manager->downloadKevra(kevra), manager->uploadKevra(kevra), manager->downloadKevraExpedited(kevra) }) {
        auto heard = listen(signal);
        EXPECT_TRUE(heard->isCompleted());
        EXPECT_TRUE(heard->snapshot().empty());
    }
    EXPECT_TRUE(factory->operations().empty());
    EXPECT_TRUE(kevras->callsFor("a").empty());
    // The expedited request was refused too, so it must not have narrowed the queue.
    EXPECT_EQ(manager->workerCount(), 3);
}

TEST_F(SyncManagerTest, TwoDownloadsOfOneKevraShareOneOperationAndItsSignals)
{
    auto kevra = known("a");
    auto first = listen(manager->downloadKevra(kevra));
    auto second = listen(manager->downloadKevra(kevra));
    // Both requests came before the operation ended, so the second joins the first and no new
    // operation is made.
    ASSERT_EQ(operationsMadeFor("a"), 1u);
    auto op = operationOf("a");
    EXPECT_EQ(op->queuePriority(), QueuePriority::Low);
    // One line and not two: the second request does not set the sync state again.
    EXPECT_EQ(kevras->callsFor("a"), (std::vector<std::string> { "syncState=1" }));
    ASSERT_TRUE(eventually([&] { return op->ran.load(); }));
    op->stage(QVDownloadStageDownloadMediaFiles, 0.5f);
    op->succeed();
    for (auto& heard : { first, second }) {
        EXPECT_TRUE(heard->isCompleted());
        ASSERT_FALSE(heard->snapshot().empty());
        // Success brings the progress to 1 for both listeners, although the last fraction reported
        // was 0.5.
        EXPECT_FLOAT_EQ(heard->snapshot().back(), 1.0f);
    }
    // The operation has ended by now, so asking for its state gives a signal that is already
    // complete.
    auto state = listen(manager->syncStateSignalForLocalID("a"));
    EXPECT_TRUE(state->isCompleted()) << "no live operation, no entry";
}

// A card may still show the kevra as it was before its download ended: what the library holds
// now decides whether a second download, into a folder of its own, is made.
TEST_F(SyncManagerTest, ADownloadAskedWithAKevraOlderThanTheLibrarysGoesByTheLibrary)
{
    struct Case {
        const char* name;
        unsigned shown, held;
        std::size_t operations;
    };
    // In the first case the library has stored the kevra since the card was drawn, so the second
    // request makes nothing and the count stays at 1. In the last case the card already showed it
    // as stored, so the request is for a newer version and makes a second operation.
    const Case cases[] = {
        { "shown not stored, stored since", QVKevraLocalStateNotStored, QVKevraLocalStateStored, 1 },
        { "shown not stored, not stored still", QVKevraLocalStateNotStored, QVKevraLocalStateNotStored, 2 },
        { "shown stored (newer on the server), stored", QVKevraLocalStateStored, QVKevraLocalStateStored, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The index in the table gives each case an id of its own, "k0" to "k2", so operations are
        // counted per case.
        const std::string id = std::string("k") + std::to_string(&c - cases);
        auto shown = known(id);
        // makeKevra() creates the object as non-const, so the cast is defined. The library holds
        // this same object, so it has the shown state too until the copy below replaces it.
        std::const_pointer_cast<QVKevra>(shown)->setLocalState(c.shown);
        manager->downloadKevra(shown);
        auto first = operationOf(id);
        ASSERT_TRUE(first);
        ASSERT_TRUE(eventually([&] { return first->ran.load(); }));
        first->succeed();
        // A copy is changed and not the shown kevra itself, which would also change what the card
        // holds and leave nothing out of date.
        auto held = shown->copy();
        held->setLocalState(c.held);
        kevras->add(held);
        auto again = listen(manager->downloadKevra(shown));
        EXPECT_EQ(operationsMadeFor(id), c.operations);
        if (c.operations == 1) {
            // A request that is not needed completes its signal at once.
            EXPECT_TRUE(again->isCompleted());
        }
    }
}

TEST_F(SyncManagerTest, TheStateSignalMirrorsTheOperationAndEndsWithItsTerminalState)
{
    auto kevra = known("a");
    manager->downloadKevra(kevra);
    auto op = operationOf("a");
    ASSERT_TRUE(eventually([&] { return op->ran.load(); }));
    // Subscribed after the operation has started, so the first value heard is the current state,
    // executing, and not an earlier one.
    auto state = listen(manager->syncStateSignalForLocalID("a"));
    op->fail(Error("QVDownloadOperationErrorDomain", -1));
    EXPECT_EQ(state->snapshot(), (std::vector<unsigned> { kQVSyncOperationStateExecuting, kQVSyncOperationStateFailed }));
    EXPECT_TRUE(state->isCompleted());
    // A report after the end finds no entry.
    manager->syncOperationDidUpdateProgress(*op, 0.5f);
    // With the entry gone, a late report leaves a log record and nothing else.
    EXPECT_EQ(errorTexts(), (std::vector<std::string> { "Stray progress update for nonregistered sync job" }));
}

TEST_F(SyncManagerTest, RefusesAnUploadWhileTheKevraDownloads)
{
    LeveledLogCapture warnings;
    auto kevra = known("a");
    manager->downloadKevra(kevra);
    // The download need not have started: being registered is enough for the upload to be refused.
    auto refused = listen(manager->uploadKevra(kevra));
    EXPECT_TRUE(refused->isCompleted());
    EXPECT_EQ(operationsMadeFor("a"), 1u);
    // The refusal falls on the newcomer; the download already under way carries on.
    EXPECT_FALSE(operationOf("a")->isCancelled());
    auto lines = warnings.lines();
    ASSERT_TRUE(std::any_of(lines.begin(), lines.end(), [](auto& l) {
        return l.text == "upload issued for a when another operation was already taking place" && l.flag == QVLogFlagWarning;
    }));
}

TEST_F(SyncManagerTest, RefusesAKevraMissingFromTheCachedRemoteList)
{
    auto kevra = makeKevra(makeDescriptor("a", "oa"));
    // The library knows this kevra, but no server record is stored for its oid.
    kevras->add(kevra, false);
    // Puts one known oid, "ob", into the remote list, so the list attached to the error record has
    // something definite to show.
    known("b");
    EXPECT_TRUE(listen(manager->downloadKevra(kevra))->isCompleted());
    EXPECT_TRUE(listen(manager->uploadKevra(kevra))->isCompleted());
    EXPECT_TRUE(factory->operations().empty());
    auto messages = DiagnosticCapture::shared()->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "Download issued for non existent remote kevra with oid oa");
    EXPECT_EQ(messages[1].text, "upload issued for non existent remote kevra with oid oa");
    EXPECT_EQ(messages[0].tags, (std::vector<std::string> { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate }));
    // The record carries the oids that were in the cached list at the time, as a dictionary entry
    // holding an array.
    const auto& info = std::get<PropertyValue>(messages[0].userInfo.at(KevraLogUserInfoKey::additionalInfo));
    auto oids = info.dictionary()->at("AllRemoteKevraMetaOIDs");
    ASSERT_EQ(oids.array()->size(), 1u);
    EXPECT_EQ(*oids.array()->at(0).string(), "ob");
}

TEST_F(SyncManagerTest, UploadsAKevraTheServerDoesNotHaveWithoutAMeta)
{
    // Without an oid there is no server record to look for, so the upload is accepted where a
    // kevra with an unlisted oid is refused.
    auto kevra = makeKevra(makeDescriptor("new", std::nullopt, 0));
    manager->uploadKevra(kevra);
    auto op = operationOf("new");
    ASSERT_TRUE(op);
    EXPECT_EQ(op->kind(), kQVSyncOperationKindUpload);
    EXPECT_FALSE(op->remoteKevraMeta());
    // Compare the plain download, which is queued at Low.
    EXPECT_EQ(op->queuePriority(), QueuePriority::VeryHigh);
}

// A kevra is to be finished when its own record of a create is in its folder and it has no
// server id yet; a record its folder was copied with (another kevra's) counts for nothing.
TEST_F(SyncManagerTest, AKevraWithItsOwnRecordOfACreateAndNoServerIDHasAnUnfinishedCreate)
{
    struct Case {
        const char* what;
        std::optional<std::string> oid;
        std::optional<std::string> recordedFor;
        bool unfinished;
    };
    // The third case is a copied folder: the record in it names "source" while the kevra is "rec",
    // so it does not count. In the last case the record is its own, but the server id "k1" shows
    // that the create went through.
    const Case cases[] {
        { "its own record, no server id", std::nullopt, "rec", true },
        { "no record", std::nullopt, std::nullopt, false },
        { "the record of the kevra its folder was copied from", std::nullopt, "source", false },
        { "its own record beside the server id it got", "k1", "rec", false },
    };
    for (const auto& c : cases) {
        // Every case uses the local id "rec" and therefore the same folder, so the record left by
        // the case before has to be removed first.
        auto id = storageIDForLocalID("rec");
        storage->removeUnfinishedCreateForStorageID(id);
        ASSERT_TRUE(storage->createDirectoryStructureForStorageID(id));
        if (c.recordedFor) {
            // The record stores the local id it was made for, which is what tells an own record
            // from a copied one.
            ASSERT_TRUE(storage->persistUnfinishedCreateForStorageID(id, { *c.recordedFor, "token" }));
        }
        EXPECT_EQ(manager->hasUnfinishedCreateForKevra(makeKevra(makeDescriptor("rec", c.oid))), c.unfinished) << c.what;
    }
}

// A card or an editor may still hold the kevra as it was before the library changed it: an
// upload sends the library's kevra; only a forced one, made by its caller, sends the caller's.
TEST_F(SyncManagerTest, AnUploadAskedWithAnOlderKevraSendsTheLibrarys)
{
    struct Case {
        const char* name;
        std::optional<std::string> shownOID, heldOID;
        std::int32_t shownVersion, heldVersion;
        const char* shownChecksum;
        const char* heldChecksum;
        bool forced;
        // What the operation is made with: the library's kevra, or the caller's.
        bool takesHeld;
    };
    // In the second case the caller shows version 1 with checksum "old" and the library holds
    // version 4 with "new"; the operation must carry 4 and "new". In the forced case both are
    // version 1, and the title "Shown" tells that the caller's descriptor was used.
    const Case cases[] = {
        { "shown before its first upload gave it a server id", std::nullopt, "oup0", 1, 2, "c1", "c2", false, true },
        { "shown with an older version and checksum", "oup1", "oup1", 1, 4, "old", "new", false, true },
        { "a kept-both copy, forced with its own title and owner", std::nullopt, std::nullopt, 1, 1, "UNKNOWN", "c", true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string("up") + std::to_string(&c - cases);
        auto describe = [&](const std::optional<std::string>& oid, std::int32_t version, const char* checksum, const char* title) {
            return *makeDescriptor(id, oid, version).modelByUpdatingPropertiesWithDictionary(
                { { "checksum", PropertyValue(checksum) }, { "title", PropertyValue(title) } });
        };
        // The library's and the caller's kevra share a local id and therefore a storage id; they
        // differ in the values of the case and in the title.
        auto held = makeKevra(describe(c.heldOID, c.heldVersion, c.heldChecksum, "Held"));
        kevras->add(held);
        auto shown = makeKevra(describe(c.shownOID, c.shownVersion, c.shownChecksum, "Shown"));
        if (c.forced)
            manager->uploadKevraForcedWithPriorityCompletion(shown, true, QueuePriority::VeryHigh, nullptr);
        else
            manager->uploadKevra(shown);
        auto op = operationOf(id);
        ASSERT_TRUE(op);
        const QVKevraDescriptor expected = c.takesHeld ? *held->descriptor() : *shown->descriptor();
        EXPECT_EQ(op->descriptor(), expected);
        EXPECT_EQ(op->descriptor().oid(), expected.oid());
        EXPECT_EQ(op->descriptor().currentVersion(), expected.currentVersion());
        EXPECT_EQ(op->descriptor().checksum(), expected.checksum());
        EXPECT_EQ(op->descriptor().title(), expected.title());
        // add() stores a server record just for a kevra with an oid, so in the forced case there
        // is none to pass on.
        EXPECT_EQ(op->remoteKevraMeta().has_value(), expected.oid().has_value()) << "an upload of a listed kevra goes with its server record";
    }
}

TEST_F(SyncManagerTest, AnOperationCancelledBeforeItStartsEndsItsSignals)
{
    // With the queue suspended the operation cannot start before it is cancelled.
    queue->setSuspended(true);
    auto kevra = known("a");
    auto progress = listen(manager->downloadKevra(kevra));
    auto state = listen(manager->syncStateSignalForLocalID("a"));
    manager->cancelDownloadForLocalID("a");
    // The signals must end although the queue is still suspended, so their end cannot depend on
    // the operation getting its turn.
    ASSERT_TRUE(eventually([&] { return progress->isCompleted() && state->isCompleted(); }));
    EXPECT_FALSE(operationOf("a")->ran);
    queue->setSuspended(false);
    // The kevra can be asked for again at once.
    manager->downloadKevra(kevra);
    // The cancelled operation no longer stands for this kevra, so the same request makes a new
    // one.
    EXPECT_EQ(operationsMadeFor("a"), 2u);
}

TEST_F(SyncManagerTest, TheLiveOperationIsFoundBehindACancelledOneStillWindingDown)
{
    auto kevra = known("a");
    manager->downloadKevra(kevra);
    auto first = operationOf("a");
    ASSERT_TRUE(eventually([&] { return first->ran.load(); }));
    // The qualified call skips the override that would wind the operation down. This holds it in a
    // state that otherwise passes quickly: cancelled and still executing.
    first->QVSyncOperation::cancel(); // cancelled, but not finished yet
    manager->downloadKevra(kevra);
    auto second = operationOf("a", 1);
    ASSERT_TRUE(second);
    // The lookup has to pass over the older, cancelled operation, although both are listed for the
    // same kevra.
    EXPECT_EQ(manager->downloadOperationForLocalID("a"), second);
    manager->downloadKevra(kevra);
    EXPECT_EQ(operationsMadeFor("a"), 2u) << "the newer live operation counts";
    // This is the answer a cancelled operation gets when it asks whether another has taken its
    // place.
    EXPECT_TRUE(manager->hasSuccessorOfCancelledOperation(*first));
    // Ends the first operation by hand, since the skipped wind-down left it executing.
    first->succeed();
}

TEST_F(SyncManagerTest, AnExpeditedDownloadPushesRunningBackgroundDownloadsAside)
{
    // Three downloads fill the three workers, so none is free for the expedited one.
    for (auto id : { "b", "c", "d" })
        manager->downloadKevra(known(id));
    ASSERT_TRUE(eventually([&] { return operationOf("b")->ran && operationOf("c")->ran && operationOf("d")->ran; }));
    auto kevra = known("a");
    manager->downloadKevraExpedited(kevra);
    EXPECT_EQ(manager->workerCount(), 1);
    for (auto id : { "b", "c", "d" }) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(operationOf(id)->isCancelled());
        // The replacement is queued once the cancelled operation has ended, which can happen on
        // another thread, so the test waits for it.
        ASSERT_TRUE(eventually([&] { return operationsMadeFor(id) == 2; }));
        // The replacements wait at Normal: above a plain background download at Low, below the
        // expedited one at High.
        EXPECT_EQ(operationOf(id, 1)->queuePriority(), QueuePriority::Normal);
        EXPECT_EQ(operationOf(id)->hadSuccessor, false) << "queued again only once it has ended";
    }
    auto expedited = operationOf("a");
    EXPECT_EQ(expedited->queuePriority(), QueuePriority::High);
    ASSERT_TRUE(eventually([&] { return expedited->ran.load(); }));
    EXPECT_FALSE(operationOf("b", 1)->ran) << "the one worker is the expedited download's";
    expedited->succeed();
    // When the last expedited download ends the width goes back to 3, and the three replacements
    // can run side by side.
    ASSERT_TRUE(eventually([&] { return manager->workerCount() == 3; }));
    for (auto id : { "b", "c", "d" })
        ASSERT_TRUE(eventually([&] { return operationOf(id, 1)->ran.load(); }));
}

TEST_F(SyncManagerTest, EachExpeditedDownloadAddsAWorkerUntilTheLastEnds)
{
    // Nothing can start or end while the queue is suspended, so the first two readings depend on
    // the requests alone.
    queue->setSuspended(true);
    std::vector<int> widths;
    manager->downloadKevraExpedited(known("a"));
    widths.push_back(manager->workerCount());
    manager->downloadKevraExpedited(known("b"));
    widths.push_back(manager->workerCount());
    queue->setSuspended(false);
    auto a = operationOf("a");
    auto b = operationOf("b");
    ASSERT_TRUE(eventually([&] { return a->ran && b->ran; }));
    a->succeed();
    widths.push_back(manager->workerCount());
    b->succeed();
    widths.push_back(manager->workerCount());
    // The first expedited download narrows the queue from 3 to 1, and the second widens it to 2.
    // When "a" ends, one is left and so is one worker; when "b" ends, the normal 3 return.
    EXPECT_EQ(widths, (std::vector<int> { 1, 2, 1, 3 }));
}

TEST_F(SyncManagerTest, ARefusedExpeditedDownloadLeavesTheWidth)
{
    auto kevra = known("a");
    // The upload is still live, so the download of the same kevra is refused.
    manager->uploadKevra(kevra);
    EXPECT_TRUE(listen(manager->downloadKevraExpedited(kevra))->isCompleted());
    EXPECT_EQ(manager->workerCount(), 3);
    // Refused for another reason: this kevra has an oid, but was never given to the library and
    // has no server record.
    auto unknown = makeKevra(makeDescriptor("x", "ox"));
    manager->downloadKevraExpedited(unknown);
    EXPECT_EQ(manager->workerCount(), 3);
}

TEST_F(SyncManagerTest, AnExpeditedDownloadRaisesAWaitingOneAndKeepsItsCallersCompletion)
{
    queue->setSuspended(true);
    auto kevra = known("a");
    std::atomic<int> earlier { 0 };
    // Waits in the suspended queue at Low, with a completion that must survive the later change of
    // priority.
    manager->downloadKevraWithPriorityCompletion(kevra, QueuePriority::Low, [&] { ++earlier; });
    std::vector<std::string> hooked;
    // The hook receives the local id as its first argument each time the manager is about to
    // change a download's priority.
    manager->qv_hookBeforeSelector("willChangeDownloadPriorityForLocalID", [&](const platform::base::HookArguments& args) {
        hooked.push_back(std::any_cast<std::string>(args.at(0)));
    });
    manager->downloadKevraExpedited(kevra);
    manager->downloadKevraExpedited(kevra);
    EXPECT_EQ(operationsMadeFor("a"), 1u);
    // One entry for two expedited requests: the second finds the operation at High already and
    // changes nothing.
    EXPECT_EQ(hooked, (std::vector<std::string> { "a" }));
    auto op = operationOf("a");
    EXPECT_EQ(op->queuePriority(), QueuePriority::High);
    // Both requests concern the same operation, so they count as one expedited download and the
    // width is 1, not 2.
    EXPECT_EQ(manager->workerCount(), 1);
    queue->setSuspended(false);
    ASSERT_TRUE(eventually([&] { return op->ran.load(); }));
    op->succeed();
    // The first caller's completion ran, and ran once, although two later requests joined the
    // operation.
    EXPECT_EQ(earlier, 1);
    EXPECT_EQ(manager->workerCount(), 3);
}

TEST_F(SyncManagerTest, TellsTheEnqueueTriggerThroughItsHookPoint)
{
    queue->setSuspended(true);
    std::vector<unsigned> triggers;
    manager->qv_hookBeforeSelector("didEnqueueDownloadForLocalIDTrigger", [&](const platform::base::HookArguments& args) {
        // The trigger is the second argument; the first is the local id.
        triggers.push_back(std::any_cast<unsigned>(args.at(1)));
    });
    manager->downloadKevra(known("a"));
    manager->downloadKevraExpedited(known("b"));
    manager->downloadKevraExpedited(known("c", kQVKevraOnlineStateConflict));
    // A plain download gives 1, an expedited one 0, and an expedited one for a kevra in conflict
    // 2. The priority alone would not tell the last two apart.
    EXPECT_EQ(triggers, (std::vector<unsigned> { 1, 0, 2 }));
    queue->setSuspended(false);
}

TEST_F(SyncManagerTest, CountsPendingOperationsAndFollowsTheLiveOperationsMediaUpdates)
{
    // Suspended so that both operations are pending at once; otherwise the first might end before
    // the second is made and the count would never show 2.
    queue->setSuspended(true);
    auto count = listen(manager->pendingOperationCount().signal());
    auto kevra = known("a");
    // Asked for before any operation exists. The signal has to pick up the upload when it appears
    // later.
    auto updates = listen(manager->mediaEntityUpdateSignalForLocalID("a"));
    manager->uploadKevra(kevra);
    manager->downloadKevra(known("b"));
    queue->setSuspended(false);
    auto upload = operationOf("a");
    ASSERT_TRUE(eventually([&] { return upload->ran.load(); }));
    QVKevraDOMMediaEntity before;
    // The contents of the update do not matter here; the test counts how many arrive.
    upload->publish({ before, before });
    upload->succeed();
    // Ended only once it runs: an operation ended before its turn would still run afterwards and
    // report to a manager that has forgotten it, perhaps after the test.
    auto download = operationOf("b");
    ASSERT_TRUE(eventually([&] { return download->ran.load(); }));
    download->succeed();
    ASSERT_TRUE(eventually([&] { return manager->pendingOperationCount().value() == 0; }));
    EXPECT_EQ(updates->snapshot().size(), 1u);
    // The signal belongs to the kevra and not to one operation, so it stays open after the upload
    // has ended.
    EXPECT_FALSE(updates->isCompleted());
    auto counts = count->snapshot();
    // The count is listened to before the requests, so its first value is the 0 of an empty queue.
    EXPECT_EQ(counts.front(), 0);
    EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), 2);
}

TEST_F(SyncManagerTest, KeepingTheLocalCopyUploadsItForced)
{
    auto kevra = known("a", kQVKevraOnlineStateConflict);
    std::vector<std::string> handled;
    manager->resolveConflictForKevraWithStrategyNewTitleNewKevraHandler(kevra, 2, std::nullopt,
        [&](const std::shared_ptr<const QVKevra>& k) { handled.push_back(*k->descriptor()->localID()); });
    // The online state changes first, which takes the kevra out of conflict, and the upload is
    // registered after that.
    EXPECT_EQ(kevras->callsFor("a"), (std::vector<std::string> { "onlineState=1", "syncState=1" }));
    auto op = operationOf("a");
    ASSERT_TRUE(op);
    EXPECT_EQ(op->kind(), kQVSyncOperationKindUpload);
    EXPECT_EQ(factory->forcedFlags, (std::vector<bool> { true }));
    EXPECT_EQ(op->queuePriority(), QueuePriority::VeryHigh);
    auto changed = makeKevra(*kevra->descriptor(), QVKevraOnlineStateLocalChanges);
    // Getting out of conflict is not enough: with local changes left to send, the handler is not
    // called.
    kevras->published.setValue({ changed });
    EXPECT_TRUE(handled.empty());
    // The handler follows what the library publishes, not the operation, which has not been ended
    // at this point. Publishing the synced kevra twice shows that the handler is called a single
    // time.
    kevras->published.setValue({ makeKevra(*kevra->descriptor(), QVKevraOnlineStateSynced) });
    kevras->published.setValue({ makeKevra(*kevra->descriptor(), QVKevraOnlineStateSynced) });
    EXPECT_EQ(handled, (std::vector<std::string> { "a" }));
}

TEST_F(SyncManagerTest, TakingTheServersCopyDownloadsItExpedited)
{
    auto kevra = known("a", kQVKevraOnlineStateConflict);
    manager->resolveConflictForKevraWithStrategyNewTitleNewKevraHandler(kevra, 1, std::nullopt, nullptr);
    // Here the online state becomes 3, where keeping the local copy gives 1, and the expedited
    // download follows.
    EXPECT_EQ(kevras->callsFor("a"), (std::vector<std::string> { "onlineState=3", "syncState=1" }));
    ASSERT_TRUE(operationOf("a"));
    EXPECT_EQ(operationOf("a")->kind(), kQVSyncOperationKindDownload);
    EXPECT_EQ(operationOf("a")->queuePriority(), QueuePriority::High);
}

TEST_F(SyncManagerTest, AnUnknownStrategyDoesNothing)
{
    auto kevra = known("a", kQVKevraOnlineStateConflict);
    manager->resolveConflictForKevraWithStrategyNewTitleNewKevraHandler(kevra, 5, std::nullopt, nullptr);
    // Nothing is written to the library, not even a change of online state, when the strategy is
    // not recognised.
    EXPECT_TRUE(kevras->callsFor("a").empty());
    EXPECT_TRUE(factory->operations().empty());
    EXPECT_FALSE(kevras->duplicateCompletion);
}

TEST_F(SyncManagerTest, KeepingBothRedownloadsTheConflictedKevraAndUploadsTheCopyAsNew)
{
    // These values must not reach the redownload as they stand: version 9 becomes 0, and the
    // checksum "local" gives way to the last synced one, "synced".
    auto conflictedDescriptor = *makeDescriptor("a", "oa", 9).modelByUpdatingPropertiesWithDictionary(
        { { "checksum", PropertyValue("local") }, { "lastSyncedChecksum", PropertyValue("synced") }, { "privacy", PropertyValue(3) } });
    auto conflicted = makeKevra(conflictedDescriptor, kQVKevraOnlineStateConflict);
    kevras->add(conflicted);
    // The folder has to exist before previews can be put in it; the copy's folder is needed below
    // for its session state.
    ASSERT_TRUE(storage->createDirectoryStructureForStorageID(storageIDForLocalID("a")));
    auto previews = storage->previewStorageUtilsWithStorageID(storageIDForLocalID("a"));
    // Two previews of different types are written so that the check below can prove both are
    // removed.
    previews->setPreviewContentsForType(platform::foundation::Data { 1, 2 }, 0);
    previews->setPreviewContentsForType(platform::foundation::Data { 3 }, 2);
    ASSERT_TRUE(storage->createDirectoryStructureForStorageID(storageIDForLocalID("copy")));

    std::vector<std::string> handled;
    manager->resolveConflictForKevraWithStrategyNewTitleNewKevraHandler(conflicted, 0, std::nullopt,
        [&](const std::shared_ptr<const QVKevra>& k) { handled.push_back(*k->descriptor()->localID()); });
    // The manager has asked for a copy and waits. The rest of the resolution starts when the test
    // delivers the copy.
    ASSERT_TRUE(kevras->duplicateCompletion);
    auto copyDescriptor = *makeDescriptor("copy", std::nullopt, 0).modelByUpdatingPropertiesWithDictionary(
        { { "storageID", PropertyValue(storageIDForLocalID("copy")) }, { "title", PropertyValue("Copy title") }, { "contentHash", PropertyValue("h1") } });
    kevras->duplicateCompletion(makeKevra(copyDescriptor));

    for (auto type : QVPreviewStorageUtils::previewTypes())
        EXPECT_FALSE(previews->previewContentsForType(type)) << type;
    auto session = storage->coeditStateStorageUtilsWithStorageID(storageIDForLocalID("copy"))->persistedSessionState();
    // The copy starts with a stored editing session that says it has local changes and carries its
    // own content hash, "h1".
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->hasLocalChanges());
    EXPECT_EQ(session->contentHash(), "h1");

    EXPECT_EQ(kevras->callsFor("a"), (std::vector<std::string> { "descriptor", "onlineState=3", "syncState=1" }));
    auto redownload = operationOf("a");
    ASSERT_TRUE(redownload);
    EXPECT_EQ(redownload->kind(), kQVSyncOperationKindDownload);
    // The redownload goes out with version 0 and the last synced checksum, so it no longer claims
    // the conflicted local content.
    EXPECT_EQ(redownload->descriptor().currentVersion(), 0);
    EXPECT_EQ(redownload->descriptor().checksum(), "synced");

    auto upload = operationOf("copy");
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->kind(), kQVSyncOperationKindUpload);
    EXPECT_EQ(factory->forcedFlags, (std::vector<bool> { true }));
    auto uploaded = upload->descriptor();
    EXPECT_EQ(uploaded.title(), "Copy title") << "no new title: the copy keeps its own";
    // The copy was described with owner 42, so 77 shows that the signed-in user has become its
    // owner.
    EXPECT_EQ(uploaded.ownerUserID(), 77);
    EXPECT_EQ(uploaded.ownerFirstName(), "Ada");
    EXPECT_EQ(uploaded.ownerLastName(), "Lovelace");
    EXPECT_EQ(uploaded.privacy(), QVKevraPrivacyPrivate);
    // The checksum is replaced as well, so the copy does not pass for content that was already
    // synced.
    EXPECT_EQ(uploaded.checksum(), "UNKNOWN");
    auto fields = kevras->updatedFields;
    // Sorted because the test cares which fields are updated, not in what order they are named.
    std::sort(fields.begin(), fields.end());
    EXPECT_EQ(fields, (std::vector<std::string> { "checksum", "ownerFirstName", "ownerLastName", "ownerUserID", "privacy", "title" }));

    // It is the copy, not the kevra that was in conflict, whose sync ends the resolution and is
    // handed to the handler.
    kevras->published.setValue({ makeKevra(uploaded, QVKevraOnlineStateSynced) });
    EXPECT_EQ(handled, (std::vector<std::string> { "copy" }));
}

// Each way a resolution can fail ends it with an error, and only once; the kevra handler is
// never called. A later resolution of the same kevra then runs to its end.
TEST_F(SyncManagerTest, AResolutionThatCannotEndFailsWithAnError)
{
    struct Case {
        const char* name;
        unsigned strategy;
        // Makes the resolution fail; the error the failure handler is to hear, by its code.
        std::function<void()> failIt;
        // The codes 11 to 14 are passed on unchanged from the error that the test injects; -1 and
        // -4 come from the manager itself. The lambdas capture the fixture, so they use the
        // factory and library that are current when they are called, which are replaced for each
        // case.
        long code;
    } cases[] = {
        { "keeping both, the copy fails", 0, [this] { kevras->duplicateFailure(Error("QVKevraManagerErrorDomain", 11)); },
            11 },
        { "keeping both, the copy's upload fails", 0,
            [this] {
                // Once the copy is delivered, two operations exist: the download of "a" and the
                // upload of "copy".
                auto copy = makeDescriptor("copy", std::nullopt, 0);
                kevras->duplicateCompletion(makeKevra(copy));
                // The conflicted kevra's own download goes first (it is expedited) and ends, so
                // the next resolution may start.
                auto redownload = operationOf("a");
                // An ASSERT inside a lambda leaves the lambda and not the test, so the loop goes
                // on after a failure here.
                ASSERT_TRUE(redownload);
                ASSERT_TRUE(eventually([&] { return redownload->ran.load(); }));
                // While the expedited download lives the queue has one worker, so the copy's
                // upload cannot run until this has ended.
                redownload->succeed();
                auto upload = operationOf("copy");
                ASSERT_TRUE(upload);
                ASSERT_TRUE(eventually([&] { return upload->ran.load(); }));
                upload->fail(Error("QVUploadOperationErrorDomain", 12));
            },
            12 },
        { "the server's copy, the download fails", 1,
            [this] {
                auto download = operationOf("a");
                ASSERT_TRUE(download);
                ASSERT_TRUE(eventually([&] { return download->ran.load(); }));
                download->fail(Error("QVDownloadOperationErrorDomain", 13));
            },
            13 },
        { "the local copy, the upload fails", 2,
            [this] {
                auto upload = operationOf("a");
                ASSERT_TRUE(upload);
                ASSERT_TRUE(eventually([&] { return upload->ran.load(); }));
                upload->fail(Error("QVUploadOperationErrorDomain", 14));
            },
            14 },
        { "the local copy, nobody signed in", 2, [this] { login->publish(std::nullopt); }, -1 },
        { "an unknown strategy", 7, [] {}, -4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new factory, library and manager, with the old operations ended first,
        // so operation counts start from zero. The login, storage and queue are shared by all
        // cases.
        TearDown();
        factory = std::make_shared<ScriptedFactory>();
        kevras = std::make_shared<FakeKevraManager>();
        SetUp();
        auto kevra = known("a", kQVKevraOnlineStateConflict);
        // Signing out has to come before the request, while the other failures act on work that
        // the request has started.
        if (std::string(c.name) == "the local copy, nobody signed in")
            c.failIt();
        // The handlers may be called on a queue thread, so both lists are guarded.
        std::mutex lock;
        std::vector<long> failures;
        std::vector<std::string> resolved;
        manager->resolveConflictForKevraWithStrategyNewTitleNewKevraHandler(
            kevra, c.strategy, std::nullopt,
            [&](const std::shared_ptr<const QVKevra>& k) {
                std::lock_guard g(lock);
                resolved.push_back(*k->descriptor()->localID());
            },
            [&](const Error& error) {
                std::lock_guard g(lock);
                failures.push_back(error.code());
            });
        if (std::string(c.name) != "the local copy, nobody signed in")
            c.failIt();
        // For the unknown strategy failIt does nothing, and the error comes from the request
        // itself.
        ASSERT_TRUE(eventually([&] {
            std::lock_guard g(lock);
            return !failures.empty();
        }));
        // What comes after the failure is not heard: the kevra getting in sync some other way.
        kevras->published.setValue({ makeKevra(*kevra->descriptor(), QVKevraOnlineStateSynced) });
        {
            std::lock_guard g(lock);
            // Comparing the whole list checks the code and also that the failure was reported
            // once.
            EXPECT_EQ(failures, std::vector<long> { c.code });
            EXPECT_TRUE(resolved.empty());
        }
        // Without signing in again the next resolution would fail in the same way.
        if (std::string(c.name) == "the local copy, nobody signed in")
            login->publish(account());

        // The next resolution, keeping the local copy, ends with the kevra in sync.
        auto again = known("a", kQVKevraOnlineStateConflict);
        std::vector<std::string> handled;
        manager->resolveConflictForKevraWithStrategyNewTitleNewKevraHandler(
            again, 2, std::nullopt, [&](const std::shared_ptr<const QVKevra>& k) { handled.push_back(*k->descriptor()->localID()); },
            [&](const Error& error) { ADD_FAILURE() << error.description(); });
        // Takes the newest operation of "a", since the failed attempt may have left earlier ones:
        // after a failed upload it is number 1, not 0. If there were none, the unsigned index
        // would wrap round and operationOf() would give nullptr, which the next line catches.
        auto upload = operationOf("a", operationsMadeFor("a") - 1);
        ASSERT_TRUE(upload);
        ASSERT_TRUE(eventually([&] { return upload->ran.load(); }));
        // The end of the upload does not call the handler by itself; the synced kevra published
        // below does.
        upload->succeed();
        kevras->published.setValue({ makeKevra(*again->descriptor(), QVKevraOnlineStateLocalChanges) });
        kevras->published.setValue({ makeKevra(*again->descriptor(), QVKevraOnlineStateSynced) });
        // One entry shows that the earlier failure left nothing behind that blocks this resolution
        // or answers it twice.
        EXPECT_EQ(handled, std::vector<std::string> { "a" });
    }
}
