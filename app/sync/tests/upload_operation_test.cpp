#include "upload_fixture.h"

#include <app/library/kevra_conflict_checker.h>
#include <app/library/kevra_manager.h>
#include <app/library/kevra_manager_command_factory.h>

#include <testing/foundation/signal_outcome.h>
#include <testing/foundation/switched_connection.h>
#include <testing/foundation/test_login_manager.h>

// The decision compares three checksums: the server's, the local one ("local") and the last synced
// one ("synced"). A server checksum equal to the local one leaves nothing to send, one equal to
// the last synced one means the server's copy has not moved, and one that equals neither stops the
// upload.
TEST_F(UploadOperationTest, TheServersChecksumDecidesWhetherToUpload)
{
    struct Case {
        const char* what;
        // What the hash query answers in this case.
        std::optional<std::string> serverHash;
        bool forced;
        unsigned state;
        bool xmlSent;
        // The last synced checksum expected after the run. It moves to "local" even when nothing
        // is sent, because the server is then known to hold that content, and it stays at "synced"
        // after an abort.
        std::optional<std::string> lastSynced;
    };
    // The order matters to the checks after the loop: the first row sends nothing, so the earliest
    // upload comes from the second row, and the forced row must stay last for the latest upload to
    // be its own.
    const Case cases[] {
        { "the server has this content", "local", false, kQVSyncOperationStateFinished, false, "local" },
        { "the server does not know", "UNKNOWN", false, kQVSyncOperationStateFinished, true, "local" },
        { "the server has what was last synced", "synced", false, kQVSyncOperationStateFinished, true, "local" },
        { "the server's copy changed", "theirs", false, kQVSyncOperationStateAborted, false, "synced" },
        { "forced past a changed copy", "theirs", true, kQVSyncOperationStateFinished, true, "local" },
    };
    for (const auto& c : cases) {
        serverHas(c.serverHash);
        ASSERT_TRUE(xmlStore->writeXML(kDocument)); // an upload rewrites it with the media's identities
        // These three counts are taken before the run because the uploader and the desks keep
        // adding up over the cases; the checks below look at the growth alone.
        auto mediaRuns = uploader->given.size();
        auto hashQueries = requestsTo("/api/desktop/hash/json/");
        auto xmlUploads = storageDesk->uploads().size();
        auto operation = run(synced(), makeMeta("k1"), c.forced);
        EXPECT_EQ(operation->state(), c.state) << c.what;
        EXPECT_EQ(storageDesk->uploads().size() > xmlUploads, c.xmlSent) << c.what;
        EXPECT_EQ(operation->descriptor().lastSyncedChecksum(), c.lastSynced) << c.what;
        // A forced run skips the hash query altogether, so "theirs" cannot stop it.
        EXPECT_EQ(requestsTo("/api/desktop/hash/json/") - hashQueries, c.forced ? 0u : 1u) << c.what;
        if (c.state == kQVSyncOperationStateAborted) {
            EXPECT_TRUE(operation->error()->matches(kQVUploadOperationErrorDomain, -2)) << c.what;
            EXPECT_EQ(failedStage(*operation), 1) << c.what;
            // The abort comes at stage 1, before any media are handed over, so the count must not
            // have grown.
            EXPECT_EQ(uploader->given.size(), mediaRuns) << "no later stage runs";
        }
    }
    // The unforced upload carries a version, which is one more than the descriptor's current
    // version: 3 gives "4".
    auto uploads = storageDesk->uploads();
    ASSERT_FALSE(uploads.empty());
    EXPECT_FALSE(uploads.back().fields.count("version")) << "a forced upload sends no revision";
    EXPECT_EQ(uploads.front().fields.at("version"), "4") << "the next revision after the current version 3";
}

TEST_F(UploadOperationTest, UploadsMediaAndXMLAndPairsTheNewIdentitiesByObjectID)
{
    serverHas("synced");
    // Created and started by hand, not through run(), so that the subscription to the media
    // updates is in place before the operation starts.
    auto operation = QVUploadOperation::create(synced(), makeMeta("k1"), false, services);
    std::vector<QVMediaEntityUpdate> updates;
    operation->mediaEntityUpdateSignal().subscribe([&](const QVMediaEntityUpdate& u) { updates.push_back(u); });
    operation->start();
    ASSERT_TRUE(runMainUntil([&] { return operation->isFinished(); }));
    ASSERT_EQ(operation->state(), kQVSyncOperationStateFinished) << (operation->error() ? operation->error()->description() : "");

    // Subscribed after the end and compared at once, so this relies on the stage signal replaying
    // its whole history to a late subscriber, in order and before subscribe returns.
    std::vector<std::int64_t> stages;
    operation->stageSignal().subscribe([&](std::int64_t s) { stages.push_back(s); });
    EXPECT_EQ(stages, (std::vector<std::int64_t> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
    ASSERT_EQ(uploader->given.size(), 1u);
    EXPECT_EQ(uploader->given[0].size(), 2u) << "local media are always uploaded";
    ASSERT_EQ(updates.size(), 2u);
    // The uploader's answer names each resource after its object ID, so i1 must come back as r-i1.
    // Two media with swapped answers would pass a check by count but fail here.
    for (const auto& [old, uploaded] : updates)
        EXPECT_EQ(uploaded.resourceID(), "r-" + old.objectID().value_or("")) << "never paired by position";
    // Read back from the store, because the upload must also write the new identities into the
    // local document, not just announce them through the signal.
    auto local = resourceIDsByObjectID(xmlStore->xml().value_or(""));
    EXPECT_EQ(local["i1"], "r-i1");
    EXPECT_EQ(local["i2"], "r-i2");
    EXPECT_EQ(operation->descriptor().currentVersion(), 4) << "the revision the upload made";
    EXPECT_EQ(operation->descriptor().lastSyncedChecksum(), "local");
    EXPECT_EQ(requestsTo("/storage/k1/preview"), 1u);
}

// The media upload fails in all its runs after the create has succeeded, which forces the
// operation to undo the create. One case lets the delete through and the other refuses it, and the
// descriptor must tell the two outcomes apart.
TEST_F(UploadOperationTest, ANewKevraIsCreatedWithItsPrivacyAndRolledBackOnlyOnceTheServerDeletedIt)
{
    struct Case {
        const char* what;
        std::int64_t privacy;
        bool sendsPrivacy;
        bool deleteFails;
    };
    const Case cases[] {
        { "kept on this machine", QVKevraPrivacyLocal, false, false },
        { "private", 1, true, true },
    };
    for (const auto& c : cases) {
        auto fresh = *makeDescriptor("L1", std::nullopt).modelByUpdatingPropertiesWithDictionary({ { "privacy", PropertyValue(c.privacy) } });
        // Four failures use up the first run and its three retries; with fewer, a retry would
        // succeed and there would be no rollback.
        uploader->failures = 4;
        // The 500 answer is set once the failures left are down to 1, when the create has already
        // been answered. Set before the start, it would refuse the create too, and there would be
        // nothing to roll back.
        uploader->onCall = [&] {
            if (uploader->failures == 1 && c.deleteFails)
                presentations->setAnswer(CannedAnswer { 500, "{}" });
        };
        // Requests before this index belong to earlier cases; the search for the delete starts
        // after them.
        auto before = presentations->targets().size();
        auto operation = QVUploadOperation::create(fresh, std::nullopt, false, services);
        // Gathers the server id of every descriptor published, starting with the one the operation
        // was given, which has none. The id made by the create is therefore the second entry.
        std::vector<std::optional<std::string>> oids;
        operation->descriptorSignal().subscribe([&](const QVKevraDescriptor& d) { oids.push_back(d.oid()); });
        operation->start();
        ASSERT_TRUE(runMainUntil([&] { return operation->isFinished(); })) << c.what;
        presentations->setAnswer(std::nullopt);
        // The callback holds this round's variables by reference, so it must not stay installed
        // after the round.
        uploader->onCall = nullptr;

        EXPECT_EQ(operation->state(), kQVSyncOperationStateFailed) << c.what;
        EXPECT_EQ(failedStage(*operation), 5) << c.what;
        // The uploader's list grows over both cases, so the total is 4 after the first and 8 after
        // the second; the remainder check fits both.
        EXPECT_EQ(uploader->given.size() % 4, 0u) << "four runs in all";
        auto requests = service->requests();
        // Finds the first create in the log, which is this case's own because the log is cleared
        // at the end of each round.
        auto create = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.path == "/api/v4/presentation/create/"; });
        ASSERT_NE(create, requests.end()) << c.what;
        EXPECT_EQ(create->body.find("privacy") != std::string::npos, c.sendsPrivacy) << c.what << ": " << create->body;
        ASSERT_GE(oids.size(), 2u) << c.what;
        auto created = oids[1];
        ASSERT_TRUE(created) << "the new server id reaches the descriptor while the upload runs";
        auto targets = presentations->targets();
        EXPECT_TRUE(std::any_of(targets.begin() + static_cast<long>(before), targets.end(), [&](const auto& t) {
            return t.find("/api/v4/presentation/" + *created + "/") != std::string::npos;
        })) << c.what << ": the kevra it created is deleted";
        // After a refused delete the server's kevra still exists, so the descriptor and the remote
        // meta must go on naming it; dropping the id would leave that kevra without a link from
        // here. After a successful delete both must be gone.
        if (c.deleteFails) {
            EXPECT_EQ(operation->descriptor().oid(), created) << "kept while the server copy exists";
            EXPECT_TRUE(operation->remoteKevraMeta());
        } else {
            EXPECT_FALSE(operation->descriptor().oid());
            EXPECT_FALSE(operation->remoteKevraMeta());
            EXPECT_FALSE(presentations->kevra(*created));
        }
        presentations->setAnswer(std::nullopt);
        requests.clear();
        // Without this the next case would find the create of this one and check the wrong body
        // for "privacy".
        service->clearRequests();
    }
}

// A kevra the server never had (new, or a copy, which starts at version 1) makes the first
// revision of the server kevra its upload creates, whatever its own version says.
TEST_F(UploadOperationTest, AKevraNeverUploadedMakesTheFirstRevisionOfItsNewServerKevra)
{
    // Every round starts without a server id, so each makes a server kevra of its own. Version 5
    // is the telling case: counting on from it would send "6", but the new server kevra has no
    // revision yet and must get "1".
    for (std::int32_t version : { 0, 1, 5 }) {
        // The round before has rewritten the document with uploaded identities, so each round
        // starts again from the same text.
        ASSERT_TRUE(xmlStore->writeXML(kDocument));
        auto operation = run(makeDescriptor("L1", std::nullopt, version), std::nullopt);
        ASSERT_EQ(operation->state(), kQVSyncOperationStateFinished)
            << "version " << version << ": " << (operation->error() ? operation->error()->description() : "");
        auto uploads = storageDesk->uploads();
        // Searched from the end to get this round's document upload, as the desk still holds those
        // of earlier rounds. The field tells document uploads from other entries.
        auto xmlUpload = std::find_if(uploads.rbegin(), uploads.rend(), [](const auto& u) { return u.fields.count("b64_zipped_xml_content") > 0; });
        ASSERT_NE(xmlUpload, uploads.rend());
        // "none" stands in for an absent field, so that a missing version shows as a failed
        // comparison instead of an exception from at().
        EXPECT_EQ(xmlUpload->fields.count("version") ? xmlUpload->fields.at("version") : "none", "1") << "version " << version;
        EXPECT_EQ(operation->descriptor().currentVersion(), 1) << "version " << version;
    }
}

// The counterpart of the rollback above: the same four media failures, but the descriptor arrives
// with a server id. The undo must depend on whether this operation did the create, not on the
// failure alone.
TEST_F(UploadOperationTest, ARollbackLeavesAKevraItDidNotCreate)
{
    // An unknown checksum lets the run go past the check and on to the media, where the failures
    // are set.
    serverHas("UNKNOWN");
    auto neverSynced = *makeDescriptor("L1", "k1").modelByUpdatingPropertiesWithDictionary({ { "checksum", PropertyValue("local") } });
    uploader->failures = 4;
    auto operation = run(neverSynced, makeMeta("k1"));
    EXPECT_EQ(operation->state(), kQVSyncOperationStateFailed);
    EXPECT_EQ(operation->descriptor().oid(), "k1");
    EXPECT_TRUE(presentations->kevra("k1")) << "no delete of a server copy this upload did not make";
}

TEST_F(UploadOperationTest, AMissingDocumentFailsAfterFourRunsOfItsStage)
{
    serverHas("synced");
    // Removed just before the run, so the checksum stage still passes and the failure first shows
    // at stage 3, where the document is needed.
    std::filesystem::remove(xmlStore->xmlURL().path());
    auto operation = run(synced(), makeMeta("k1"));
    EXPECT_EQ(operation->state(), kQVSyncOperationStateFailed);
    EXPECT_EQ(failedStage(*operation), 3);
    // The operation's own error tells the failed stage; the cause is wrapped inside it under this
    // key, and both must be there for a caller to tell what went wrong.
    auto inner = operation->error()->errorValue(kQVUploadErrorKeyInnerError);
    ASSERT_TRUE(inner);
    EXPECT_TRUE(inner->matches(kQVUploadOperationErrorDomain, -1));
    std::vector<std::int64_t> stages;
    // A failed operation's stage signal ends with an error, so this subscription passes an error
    // handler as well. The replay lists stage 3 once for each try, then the failure marker as its
    // last value.
    operation->stageSignal().subscribe([&](std::int64_t s) { stages.push_back(s); }, [](const Error&) {});
    EXPECT_EQ(std::count(stages.begin(), stages.end(), 3), 4);
    EXPECT_EQ(stages.back(), kQVSyncStageFailed);
}

TEST_F(UploadOperationTest, CancelledDuringTheMediaUploadItSkipsTheRestAndEndsCancelled)
{
    serverHas("synced");
    // Declared before the callback, which captures it by reference and runs only after the
    // assignment below. Cancelling from inside the uploader's call guarantees that the media stage
    // is under way at that moment.
    std::shared_ptr<QVUploadOperation> operation;
    uploader->onCall = [&] { operation->cancel(); };
    operation = QVUploadOperation::create(synced(), makeMeta("k1"), false, services);
    operation->start();
    ASSERT_TRUE(runMainUntil([&] { return operation->isFinished(); }));
    EXPECT_EQ(operation->state(), kQVSyncOperationStateCancelled);
    std::vector<std::int64_t> stages;
    operation->stageSignal().subscribe([&](std::int64_t s) { stages.push_back(s); });
    EXPECT_EQ(stages.back(), kQVSyncStageCancelled);
    // One run also shows that a cancelled stage is not tried again, unlike a failed one.
    EXPECT_EQ(uploader->given.size(), 1u) << "the running upload finished";
    EXPECT_TRUE(storageDesk->uploads().empty()) << "no later stage ran";
}

// On a service that does not treat a create's token as once-only, the first create carried out
// late (after the upload's retry made the kevra and its record went with the answer) makes a
// second kevra with the token: the library's next list shows the stored kevra alone and has the
// second one deleted on the server, leaving the stored kevra as the upload left it.
TEST_F(UploadOperationTest, ATwinALateCreateMadeIsNoCardAndLeavesTheServerAtTheNextList)
{
    using testing::service::RouteGate;
    // With once-only tokens the late create would not add a kevra, and there would be no twin for
    // the library to clear up.
    presentations->setCreationTokensOnceOnly(false);
    auto fresh = *makeDescriptor("L1", std::nullopt, 1).modelByUpdatingPropertiesWithDictionary(
        { { "privacy", PropertyValue(std::int64_t(QVKevraPrivacyLocal)) } });
    // The gate cuts the answer to the first create and holds the request back until release(), so
    // the service acts on it after the upload's retry has already made its own kevra.
    presentationGate->arm(RouteGate::Hold::cutActingLate, [](const httplib::Request& r) { return r.path == "/api/v4/presentation/create/"; });
    auto operation = run(fresh, std::nullopt);
    ASSERT_EQ(operation->state(), kQVSyncOperationStateFinished) << (operation->error() ? operation->error()->description() : "");
    ASSERT_TRUE(operation->descriptor().oid());
    const auto stored = *operation->descriptor().oid();
    ASSERT_FALSE(storage->unfinishedCreateForStorageIDLocalID(storageIDForLocalID("L1"), "L1")) << "the record goes with the answer";
    // The library below works on the same storage, so the uploaded descriptor has to be written
    // there for it to find the kevra with its server id.
    ASSERT_TRUE(storage->descriptorUtils()->writeDescriptor(operation->descriptor()));
    // Taken after the upload, which has put the media's new identities into the document; the last
    // checks compare against this text to show that removing the twin did not touch it.
    const auto document = xmlStore->xml().value_or("");
    ASSERT_FALSE(document.empty());
    presentationGate->release();
    // Waits for the held create to be carried out, so that the count on the next line is not taken
    // too early.
    presentationGate->settle();
    ASSERT_EQ(presentations->kevras().size(), 2u) << "the late create made a second kevra with the token";

    auto login = std::make_shared<TestLoginManager>();
    auto connection = std::make_shared<SwitchedConnection>();
    auto locator = std::make_shared<TestStorageLocator>(temp / "content");
    auto library = QVKevraManager::create(login, services.presentationService, connection, storage, locator, QVFileManager::defaultManager(),
        std::make_shared<QVKevraPureMerger>(std::make_shared<QVQDConflictChecker>()), std::make_shared<QVPureKevraManager>(),
        QVKevraManagerCommandFactory::create(connection, services.presentationService, storage));
    // Work on one scheduler can queue more on another or on the main loop, so a single pass could
    // leave some behind; three rounds let such chains run out.
    auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            testing::support::drainMain();
            waitForScheduler(library->scheduler());
            waitForScheduler(library->fileOperationScheduler());
            waitForScheduler(library->kvoScheduler());
        }
    };
    // Fetches one list and waits until no fetch is running or wanted, then moves the clock past
    // the publication interval so that held-back changes come out. A fatal assertion in here only
    // leaves the lambda, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    auto listOnce = [&] {
        library->fetchWithPublishingChanges(true);
        ASSERT_TRUE(runMainUntil([&] {
            auto state = library->currentState();
            return !state.fetchInProgress() && !state.needsFetch();
        }));
        settle();
        advance(QVKevraManager::kPublicationInterval);
        settle();
    };
    // The connection and the account come before the first list, and settle() lets the library
    // take them in.
    connection->reachable->sendNext(true);
    login->publish(*QVUserAccount::modelWithDictionary({ { "userID", PropertyValue(42) }, { "email", PropertyValue("a@b.c") } }));
    settle();
    ASSERT_NO_FATAL_FAILURE(listOnce());
    // The delete runs on its own after the list, so its effect is waited for rather than read at
    // once.
    EXPECT_TRUE(runMainUntil([&] { return presentations->kevras().size() == 1; })) << "the second kevra is deleted on the server";
    // A second list, with the twin gone from the server, shows that the library stays at one card.
    ASSERT_NO_FATAL_FAILURE(listOnce());

    std::vector<std::string> cards;
    // A kevra without a server id would show up as "-", so a stray local card fails the comparison
    // too.
    for (const auto& kevra : library->kevras().value())
        cards.push_back(kevra->descriptor()->oid().value_or("-"));
    EXPECT_EQ(cards, std::vector<std::string> { stored }) << "one card";
    auto left = presentations->kevras();
    ASSERT_EQ(left.size(), 1u) << "one kevra on the server";
    EXPECT_EQ(left[0].oid, stored);
    EXPECT_EQ(storageDesk->revision(stored), 1);
    EXPECT_EQ(xmlStore->xml().value_or(""), document) << "the stored kevra's document as the upload left it";
    auto kept = library->kevraForOID(stored);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->localState(), QVKevraLocalStateStored);
    EXPECT_EQ(kept->descriptor()->storageID(), storageIDForLocalID("L1"));
    // The order matters: settle() uses the library's schedulers, so it must run before the reset,
    // and the main loop is drained once more for anything still queued there when the library
    // goes.
    settle();
    library.reset();
    testing::support::drainMain();
}

// Unlike the first test's unforced cases, which each make one hash query, schema version "2" with
// a matching last synced checksum is settled from the descriptor alone.
TEST_F(UploadOperationTest, ASecondEditionKevraInSyncEndsWithoutAskingTheServer)
{
    auto brio = *synced("same").modelByUpdatingPropertiesWithDictionary(
        { { "xmlSchemaVersion", PropertyValue("2") }, { "lastSyncedChecksum", PropertyValue("same") } });
    auto operation = run(brio, makeMeta("k1"));
    EXPECT_EQ(operation->state(), kQVSyncOperationStateFinished);
    EXPECT_EQ(requestsTo("/api/desktop/hash/json/"), 0u);
    EXPECT_TRUE(uploader->given.empty());
}

// A create the service acted on without its answer arriving leaves the kevra it made on the
// server; the next upload of the kevra, in this operation or in one after a restart, goes on
// into that kevra instead of making a second one.
TEST_F(UploadOperationTest, ACreateWhoseAnswerWasLostIsFinishedIntoTheKevraTheServiceMade)
{
    struct Case {
        const char* what;
        bool serviceActs; // the answer is lost after the service made the kevra, else refused before
        bool restart; // the first operation ends and a second one, over the same files, goes on
    };
    const Case cases[] {
        { "the answer lost, the same upload retries", true, false },
        { "the answer lost, the next start uploads", true, true },
        { "refused before the service acted, the next start uploads", false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(xmlStore->writeXML(kDocument));
        auto before = presentations->kevras();
        auto fresh = *makeDescriptor("L1", std::nullopt, 1).modelByUpdatingPropertiesWithDictionary(
            { { "privacy", PropertyValue(std::int64_t(QVKevraPrivacyLocal)) } });
        // Both ways leave the client without a usable answer, but differ in what the server holds:
        // one kevra after the cut answer, none after the 503. The upload that follows must end
        // with exactly one either way.
        if (c.serviceActs)
            presentations->cutCreateAnswers(1);
        else
            presentations->setAnswer(CannedAnswer { 503, "{}" });

        auto first = QVUploadOperation::create(fresh, std::nullopt, false, services);
        // With no retries the first failure ends the operation, which leaves the recovery to the
        // second one.
        if (c.restart)
            first->setMaxRetryCount(0);
        first->start();
        ASSERT_TRUE(runMainUntil([&] { return first->isFinished(); }));
        presentations->setAnswer(std::nullopt);
        auto operation = first;
        if (c.restart) {
            EXPECT_EQ(first->state(), kQVSyncOperationStateFailed);
            // Starts from the same descriptor as before, still without a server id, so what links
            // it to an already made kevra has to come from the storage both operations share.
            operation = run(fresh, std::nullopt);
        }

        ASSERT_EQ(operation->state(), kQVSyncOperationStateFinished) << (operation->error() ? operation->error()->description() : "");
        std::vector<testing::service::PresentationDesk::Kevra> kevras;
        // Earlier cases leave their kevras on the desk, so those seen before this round are taken
        // out by id.
        for (const auto& k : presentations->kevras())
            if (std::none_of(before.begin(), before.end(), [&](const auto& b) { return b.oid == k.oid; }))
                kevras.push_back(k);
        ASSERT_EQ(kevras.size(), 1u) << "one kevra more on the server";
        EXPECT_EQ(kevras[0].title, "Title L1");
        EXPECT_EQ(operation->descriptor().oid(), kevras[0].oid);
        ASSERT_TRUE(operation->remoteKevraMeta());
        EXPECT_EQ(operation->remoteKevraMeta()->oid(), kevras[0].oid);
        EXPECT_EQ(storageDesk->revision(kevras[0].oid), 1) << "the document is the server kevra's first revision";
        EXPECT_FALSE(storage->unfinishedCreateForStorageIDLocalID(storageIDForLocalID("L1"), "L1")) << "the record goes with the answer";
    }
}

// The service carries out a create whose answer was lost only after the upload looked for the
// kevra it makes and sent the create again, in the same upload or at the next start, or after
// the upload deleted the kevra its next try made: every try carries the token of the first, so
// the service holds one kevra, the one the upload goes on into.
TEST_F(UploadOperationTest, ACreateTheServiceCarriesOutLateIsStillTheOneKevra)
{
    using testing::service::RouteGate;
    struct Case {
        const char* what;
        bool restart; // the first operation ends failed and a second one, over the same files, goes on
        bool rolledBack; // the first one's media never go, so it deletes the kevra it made
    };
    const Case cases[] {
        { "the same upload retries before the service acts", false, false },
        { "the next start uploads before the service acts", true, false },
        { "the upload deleted the kevra it made, the service acts before the next start", true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(xmlStore->writeXML(kDocument));
        const auto before = presentations->kevras();
        // Recomputed at every call against the same snapshot, so it can follow this round's kevras
        // through the rollback, the late create and the last upload.
        auto added = [&] {
            std::vector<testing::service::PresentationDesk::Kevra> kevras;
            for (const auto& k : presentations->kevras())
                if (std::none_of(before.begin(), before.end(), [&](const auto& b) { return b.oid == k.oid; }))
                    kevras.push_back(k);
            return kevras;
        };
        auto fresh = *makeDescriptor("L1", std::nullopt, 1).modelByUpdatingPropertiesWithDictionary(
            { { "privacy", PropertyValue(std::int64_t(QVKevraPrivacyLocal)) } });
        presentationGate->arm(RouteGate::Hold::cutActingLate, [](const httplib::Request& r) { return r.path == "/api/v4/presentation/create/"; });
        // Four failures use up all the media runs, so the first operation has to delete the kevra
        // its retried create made.
        uploader->failures = c.rolledBack ? 4 : 0;

        auto first = QVUploadOperation::create(fresh, std::nullopt, false, services);
        // The rollback case keeps its retries: the first create's answer is cut, so without a
        // second try there would be no kevra to delete.
        if (c.restart && !c.rolledBack)
            first->setMaxRetryCount(0);
        first->start();
        ASSERT_TRUE(runMainUntil([&] { return first->isFinished(); }));
        // Guards the test itself: if the gate held nothing, the checks below would pass without
        // any late create.
        ASSERT_TRUE(presentationGate->isHolding()) << "the first create's answer was cut";
        auto operation = first;
        if (c.rolledBack) {
            EXPECT_TRUE(added().empty()) << "the kevra the retry made is deleted";
            // Here the late create is let through between the two operations, after the delete; in
            // the other cases it stays held until the last upload has ended.
            presentationGate->release();
            presentationGate->settle();
            uploader->failures = 0;
        }
        if (c.restart) {
            EXPECT_EQ(first->state(), kQVSyncOperationStateFailed);
            operation = run(fresh, std::nullopt);
        }
        ASSERT_EQ(operation->state(), kQVSyncOperationStateFinished) << (operation->error() ? operation->error()->description() : "");
        // The service carries out the first create now, if it has not yet.
        presentationGate->release();
        // The count below means something only once the held request has been dealt with.
        presentationGate->settle();

        auto kevras = added();
        EXPECT_EQ(kevras.size(), 1u) << "one kevra more on the server after the late create";
        ASSERT_FALSE(kevras.empty());
        EXPECT_EQ(kevras[0].title, "Title L1");
        EXPECT_EQ(operation->descriptor().oid(), kevras[0].oid);
        EXPECT_EQ(storageDesk->revision(kevras[0].oid), 1);
        EXPECT_FALSE(storage->unfinishedCreateForStorageIDLocalID(storageIDForLocalID("L1"), "L1")) << "the record goes with the answer";

        // The next start uploads the kevra as it was stored: still the one kevra.
        ASSERT_TRUE(operation->remoteKevraMeta());
        // Uses the descriptor and meta the finished upload left, as opposed to the fresh ones
        // without an id, so it must go on with the known kevra and not create another.
        auto again = run(operation->descriptor(), operation->remoteKevraMeta());
        EXPECT_EQ(again->state(), kQVSyncOperationStateFinished);
        EXPECT_EQ(added().size(), 1u) << "no kevra more after the next start";
    }
}
