/*
 * Drives whole downloads through the fixture and checks what each leaves behind when it finishes,
 * fails, is cancelled or is killed. The stages run from 0 to 10, and a failed one is run again
 * from where it stood, up to four runs. The stored document and its media are replaced only after
 * the font stage, 7, so a test that stops the download there expects the previous document
 * untouched. Three tests call the final write, writeDownloadedXML, directly: one in a child
 * process that gets killed, two on stores of their own without any service. Stage lists, event
 * lines and kevra manager calls are compared in order, since their sequence is part of what is
 * checked.
 */
#include "download_fixture.h"
#include "held_host.h"

#include <testing/support/file_size_limit.h>

namespace {

// Subscribing after the run still yields the whole list, because the signal replays its earlier
// stages to a late subscriber. The lambda refers to the local vector, so this is meant for
// operations that have already ended.
std::vector<std::int64_t> stagesOf(const QVSyncOperation& operation)
{
    std::vector<std::int64_t> stages;
    operation.stageSignal().subscribe([&](std::int64_t s) { stages.push_back(s); });
    return stages;
}

// A file that is missing or cannot be opened reads as an empty string, so a comparison with a real
// document then fails instead of throwing.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST_F(DownloadOperationTest, BringsTheDocumentItsMediaAndPreviewsAndMarksTheKevraSynced)
{
    serve(document({ "a.png", "b.png" }, "h-new"));
    auto store = storage->mediaStorageUtilsWithStorageID(storageIDForLocalID("L1"));
    // Stored beforehand and not named by the served document, so the final write has to remove it.
    ASSERT_TRUE(store->persistMediaContentsForURL(Data { 1 }, media("gone.png")));
    // Only the scheme is replaced by "http"; everything from the first colon of the base URL on
    // stays. The cache key checked below is built from this same text.
    auto pattern = "http" + service->baseURL().substr(service->baseURL().find(':')) + "/previews/k_0_0.png?a=1";

    auto operation = make(makeDescriptor("L1", "k1"), meta(pattern));
    run(operation);

    EXPECT_EQ(operation->state(), kQVSyncOperationStateFinished);
    EXPECT_EQ(stagesOf(*operation), (std::vector<std::int64_t> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    EXPECT_FLOAT_EQ(operation->progress(), 1.0f);
    EXPECT_EQ(readFile(contentFile()), document({ "a.png", "b.png" }, "h-new"));
    EXPECT_TRUE(store->mediaExistsForURL(media("a.png")));
    EXPECT_FALSE(store->mediaExistsForURL(media("gone.png"))) << "media the document no longer names go";
    // The key is the pattern with "_0_0" turned into "_3_0" and the query kept: "k_0_0.png?a=1"
    // becomes "k_3_0.png?a=1".
    auto cached = cache->objectForKey(pattern.substr(0, pattern.find("_0_0")) + "_3_0.png?a=1");
    ASSERT_TRUE(cached) << "the overview preview is cached under its URL";
    EXPECT_EQ(std::string(cached->begin(), cached->end()), "preview:k_3_0.png?a=1");

    // The order matters: "syncState=2" opens the run and "syncState=0" closes it, with the new
    // descriptor, the states and the result reported in between.
    EXPECT_EQ(kevras->callsFor("L1"),
        (std::vector<std::string> { "syncState=2", "descriptor", "localState=1", "onlineState=2", "lastSyncResult=1", "syncState=0" }));
    // at() throws when no descriptor was reported, which fails the test. The title comes from the
    // server's meta and both checksums from the hash in the document.
    auto finished = kevras->descriptors.at(0).second;
    EXPECT_EQ(finished.localID(), "L1");
    EXPECT_EQ(finished.storageID(), storageIDForLocalID("L1"));
    EXPECT_EQ(finished.title(), "Server title");
    EXPECT_EQ(finished.checksum(), "h-new");
    EXPECT_EQ(finished.lastSyncedChecksum(), "h-new");
    // The first stage of a run reports neither its start nor its end; the last one ends twice.
    EXPECT_EQ(events->lines(), (std::vector<std::string> { "execute", "start process", "start 2", "finish 2", "start 3", "finish 3", "start 4",
                                   "start media", "finish media", "finish 4", "start 5", "finish 5", "start 6", "finish 6", "start 7", "finish 7",
                                   "start 8", "finish 8", "start 9", "finish 9", "finish 9", "finish process" }));
}

TEST_F(DownloadOperationTest, RetriesTheFailedStageOnlyAndFailsForGoodAfterFourRuns)
{
    serve(document({ "a.png" }, "h1"));
    fonts->failures = 1;
    auto once = make(makeDescriptor("L1", "k1"), meta());
    run(once);
    EXPECT_EQ(once->state(), kQVSyncOperationStateFinished);
    // The 7 appears twice, with -100 and -1 between the runs, and the list then goes on with 8
    // instead of returning to 0.
    EXPECT_EQ(stagesOf(*once), (std::vector<std::int64_t> { 0, 1, 2, 3, 4, 5, 6, 7, -100, -1, 7, 8, 9, 10 }));
    EXPECT_EQ(requestsTo("/storage/k1/xml"), 1u) << "earlier stages do not run again";
    auto lines = events->lines();
    auto retry = std::find(lines.begin(), lines.end(), "retry 7");
    // Has to hold before the next lines read three entries from this position.
    ASSERT_NE(retry, lines.end());
    EXPECT_EQ(std::vector<std::string>(retry, retry + 3), (std::vector<std::string> { "retry 7", "finish 7", "start 8" }))
        << "a restarted stage reports only its end";

    // The first download wrote this file. With it gone, its absence at the end shows that the
    // failing run wrote nothing.
    std::filesystem::remove(contentFile());
    kevras->calls.clear();
    // One failure for each of the four runs; with 3 the last run would succeed.
    fonts->failures = 4;
    auto failing = make(makeDescriptor("L1", "k1"), meta());
    run(failing);
    EXPECT_EQ(failing->state(), kQVSyncOperationStateFailed);
    auto stages = stagesOf(*failing);
    EXPECT_EQ(std::count(stages.begin(), stages.end(), 7), 4);
    EXPECT_EQ(stages.back(), kQVSyncStageFailed);
    auto error = failing->error();
    ASSERT_TRUE(error);
    // The outer error belongs to the download and carries the number of the stage; what the font
    // request itself reported is kept inside it as the inner error.
    EXPECT_TRUE(error->matches(QVDownloadOperationErrorDomain, -1));
    EXPECT_EQ(std::get<std::int64_t>(*error->value(kQVSyncOperationErrorKeyFailedStage)), 7);
    auto inner = error->errorValue(kQVSyncOperationErrorKeyInnerError);
    ASSERT_TRUE(inner);
    EXPECT_TRUE(inner->matches("FontTest", 7));
    // Neither "descriptor" nor a local or online state appears: a failed run records its result
    // and ends the sync state, but leaves what is known of the kevra as it was.
    EXPECT_EQ(kevras->callsFor("L1"), (std::vector<std::string> { "syncState=2", "lastSyncResult=2", "syncState=0" }));
    EXPECT_FALSE(std::filesystem::exists(contentFile())) << "nothing is written before the last stage";
}

TEST_F(DownloadOperationTest, AFailureAtAnyStageKeepsThePreviousDocumentAndTheNextDownloadSucceeds)
{
    // Each case breaks one step and names the stage that has to report it.
    struct Case {
        const char* what;
        std::function<void()> inject;
        std::int64_t failedStage;
    };
    // The refusal is queued four times because stage 1 runs up to four times, and a shorter queue
    // would let a later run through. The broken document and the failing medium need no count,
    // since they give the same result on each run.
    const Case cases[] {
        { "the storage refuses the XML", [&] { for (int i = 0; i < 4; ++i) desk->enqueue(CannedAnswer { 500, "{}" }); }, 1 },
        { "the XML does not parse", [&] { serve("<zuikevra version=\"0\"><object"); }, 2 },
        { "a media file fails", [&] { serve(document({ "x.png?fail_origin=500" }, "h2")); }, 4 },
        { "the fonts cannot be had", [&] { fonts->failures = 4; }, 7 },
    };
    std::string previous = "<zuikevra version=\"0\"><hash>old</hash></zuikevra>";
    ASSERT_TRUE(storage->xmlStorageUtilsWithStorageID(storageIDForLocalID("L1"))->writeXML(previous));
    for (const auto& c : cases) {
        // A good document is served before each injection, so that a broken one from the previous
        // case does not decide the next.
        serve(document({ "a.png" }, "h2"));
        c.inject();
        auto operation = make(makeDescriptor("L1", "k1"), meta());
        run(operation);
        EXPECT_EQ(operation->state(), kQVSyncOperationStateFailed) << c.what;
        auto error = operation->error();
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(std::get<std::int64_t>(*error->value(kQVSyncOperationErrorKeyFailedStage)), c.failedStage) << c.what;
        // The cases share one folder, so this also confirms the starting state of the case after
        // it.
        EXPECT_EQ(readFile(contentFile()), previous) << c.what;
    }
    fonts->failures = 0;
    // The hash "h3" was not served before, so finding it in the file proves that this download
    // wrote it.
    serve(document({ "a.png" }, "h3"));
    auto next = make(makeDescriptor("L1", "k1"), meta());
    run(next);
    EXPECT_EQ(next->state(), kQVSyncOperationStateFinished);
    EXPECT_EQ(readFile(contentFile()), document({ "a.png" }, "h3"));
}

TEST_F(DownloadOperationTest, AKillDuringTheDocumentWriteLeavesAReadableDocument)
{
    auto xmlStore = storage->xmlStorageUtilsWithStorageID(storageIDForLocalID("L1"));
    auto mediaStore = storage->mediaStorageUtilsWithStorageID(storageIDForLocalID("L1"));
    std::string previous = document({ "a.png" }, "old");
    ASSERT_TRUE(xmlStore->writeXML(previous));
    // Large enough that the child is still writing when it is killed.
    std::string big = document({ "a.png" }, std::string(64 << 20, 'z'));
    // Worked out before the fork; the parent watches this folder for the file of a write under
    // way.
    auto folder = contentFile().parent_path();
    // The child sends one byte through this pipe once it is running, and the parent does not look
    // for its files before that.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        char go = 1;
        (void)!write(ready[1], &go, 1);
        // The loop has no exit, so the child does not return into the test or run the fixture's
        // teardown, which would act on the parent's folder. Writing again and again also means
        // that a write is under way for nearly all of the time until the kill.
        for (;;)
            (void)QVDownloadOperation::writeDownloadedXML(*mediaStore, *xmlStore, {}, {}, big);
    }
    // With the parent's copy of the write end closed, the read below returns 0 if the child dies
    // early, instead of waiting for ever.
    close(ready[1]);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    // Killed once a write has begun: a file beside "content.xml" holds the new text.
    auto writing = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().starts_with(".content.xml."))
                return true;
        return false;
    };
    // The result is only kept here and asserted after the child has been killed and waited for; an
    // assertion at this point could leave the test with the child still writing.
    bool began = eventually(writing);
    kill(child, SIGKILL);
    int status = 0;
    // Once this returns the child is gone, so the folder no longer changes while it is read below.
    waitpid(child, &status, 0);
    ASSERT_TRUE(began);

    auto left = xmlStore->xml();
    ASSERT_TRUE(left) << "content.xml is readable";
    // The child may have completed several writes before the kill, so the large document can
    // already be in place.
    EXPECT_TRUE(*left == previous || *left == big) << "the old or the new document, never a cut one";

    // The file of the interrupted write may still lie beside the document, and the next download
    // has to succeed all the same.
    serve(document({ "a.png" }, "after"));
    auto next = make(makeDescriptor("L1", "k1"), meta());
    run(next);
    EXPECT_EQ(next->state(), kQVSyncOperationStateFinished);
    EXPECT_EQ(xmlStore->xml(), document({ "a.png" }, "after"));
}

TEST(DownloadedXMLWrite, KeepsTheDocumentsMediaAndTheirStillsOnly)
{
    testing::support::TempDir temp;
    auto files = QVFileManager::defaultManager();
    auto mediaStore = QVMediaStorageUtils::storageUtilsWithMediaStorageURL(URL::fileURL(temp / "repos", true), files);
    auto xmlStore = QVXMLStorageUtils::storageUtilsWithXMLStorageURL(URL::fileURL(temp.path(), true), files);
    // The addresses serve only as keys of the media store; nothing is fetched from them.
    auto url = [](const std::string& name) { return *URL::parse("https://m.test/" + name); };
    for (auto name : { "kept.png", "clip.mp4", "still.jpg", "stale.png" })
        ASSERT_TRUE(mediaStore->persistMediaContentsForURL(Data { 1 }, url(name)));
    // The first list holds the document's media and the second the stills. "stale.png" is in
    // neither, so it is the only one of the four to go.
    ASSERT_TRUE(QVDownloadOperation::writeDownloadedXML(*mediaStore, *xmlStore, { url("kept.png"), url("clip.mp4") }, { url("still.jpg") }, "<x/>"));
    for (auto name : { "kept.png", "clip.mp4", "still.jpg" })
        EXPECT_TRUE(mediaStore->mediaExistsForURL(url(name))) << name;
    EXPECT_FALSE(mediaStore->mediaExistsForURL(url("stale.png")));
    EXPECT_EQ(xmlStore->xml(), "<x/>");
}

TEST(DownloadedXMLWrite, ADocumentThatCannotBeWrittenRemovesNoMediaOfTheOldOne)
{
    testing::support::TempDir temp;
    auto files = QVFileManager::defaultManager();
    auto mediaStore = QVMediaStorageUtils::storageUtilsWithMediaStorageURL(URL::fileURL(temp / "repos", true), files);
    auto xmlStore = QVXMLStorageUtils::storageUtilsWithXMLStorageURL(URL::fileURL(temp.path(), true), files);
    auto url = [](const std::string& name) { return *URL::parse("https://m.test/" + name); };
    // This medium is missing from the list passed below, so a clean-up that ran before the
    // document was written would delete it.
    ASSERT_TRUE(mediaStore->persistMediaContentsForURL(Data { 1 }, url("old.png")));
    ASSERT_TRUE(xmlStore->writeXML("<old/>"));
    {
        // The new text has 5 + 64 + 6 = 75 characters, well over the limit of 16. The block ends
        // the limit before the stores are read again.
        testing::support::FileSizeLimit full(16);
        // Without a limit in force the write would succeed, and the test would say nothing about
        // one that fails.
        ASSERT_TRUE(full.active());
        EXPECT_FALSE(QVDownloadOperation::writeDownloadedXML(*mediaStore, *xmlStore, { url("new.png") }, {}, "<new>" + std::string(64, 'n') + "</new>"));
    }
    EXPECT_EQ(xmlStore->xml(), "<old/>");
    EXPECT_TRUE(mediaStore->mediaExistsForURL(url("old.png"))) << "the old document still finds its media";
}

TEST_F(DownloadOperationTest, TheCoeditingStateOfABrioDocumentChangesOnlyWithItsDocument)
{
    const std::string previous = "<kevra><zObjects><array/></zObjects></kevra>";
    const std::string next = "<kevra><path><array/></path><zObjects><array/></zObjects></kevra>";
    serve(next);
    // The format is chosen by the descriptor's schema version: meta() still says "0" here, yet the
    // document is handled as version "2".
    auto brio = *makeDescriptor("L1", "k1").modelByUpdatingPropertiesWithDictionary({ { "xmlSchemaVersion", PropertyValue("2") } });
    auto coedit = storage->coeditStateStorageUtilsWithStorageID(storageIDForLocalID("L1"));
    ASSERT_TRUE(storage->xmlStorageUtilsWithStorageID(storageIDForLocalID("L1"))->writeXML(previous));
    // A recognizable state with unsynced local changes, so that the checks can tell whether it was
    // kept or replaced.
    auto mine = QVCoeditSessionState::modelWithDictionary(
        { { "contentHash", PropertyValue("mine") }, { "syncInfo", PropertyValue() }, { "hasLocalChanges", PropertyValue(true) } });
    ASSERT_TRUE(mine);
    ASSERT_TRUE(coedit->persistSessionState(*mine));

    // All four runs of the font stage fail, so the download ends after the new document has been
    // fetched and parsed but before it is stored.
    fonts->failures = 4;
    auto failing = make(brio, meta());
    run(failing);
    EXPECT_EQ(failing->state(), kQVSyncOperationStateFailed);
    EXPECT_EQ(readFile(contentFile()), previous);
    auto kept = coedit->persistedSessionState();
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->hasLocalChanges()) << "the local edits of the document still in place stay marked";
    EXPECT_EQ(kept->contentHash(), "mine");

    fonts->failures = 0;
    auto succeeding = make(brio, meta());
    run(succeeding);
    EXPECT_EQ(succeeding->state(), kQVSyncOperationStateFinished);
    EXPECT_EQ(readFile(contentFile()), next);
    auto stored = coedit->persistedSessionState();
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->hasLocalChanges());
    // A missing hash would also differ from "mine", so the next check asks in addition that there
    // is one.
    EXPECT_NE(stored->contentHash(), "mine");
    EXPECT_TRUE(stored->contentHash());
}

TEST_F(DownloadOperationTest, AGuestDownloadWritesItsOwnFolderAndChangesNoKevraState)
{
    serve(document({ "a.png" }, "g1"));
    tokens->setTokenURL(service->baseURL() + "/storage/k1/xml");
    auto guest = makeDescriptor("G1", "k1");
    // With no server meta and an auth key this is a download as a guest. The storage ID is given,
    // so the operation writes to the folder the test makes on the next line.
    auto operation = make(*guest.modelByUpdatingPropertiesWithDictionary({ { "storageID", PropertyValue(storageIDForLocalID("G1")) } }), std::nullopt, "auth-1");
    ASSERT_TRUE(storage->createDirectoryStructureForStorageID(storageIDForLocalID("G1")));
    run(operation);
    EXPECT_EQ(operation->state(), kQVSyncOperationStateFinished);
    // The manager is not called even once, not for the sync state either; the new checksum is
    // found only on the operation's own descriptor.
    EXPECT_TRUE(kevras->calls.empty());
    EXPECT_EQ(readFile(contentFile(storageIDForLocalID("G1"))), document({ "a.png" }, "g1"));
    EXPECT_EQ(operation->descriptor().checksum(), "g1");
}

TEST_F(DownloadOperationTest, AKevraKnownOnlyFromTheServerGetsAStorageFolderOfItsOwn)
{
    serve(document({}, "o1"));
    // An empty value clears the storage ID, which is how a kevra without a local copy is
    // described.
    auto online = *makeDescriptor("L2", "k1").modelByUpdatingPropertiesWithDictionary({ { "storageID", PropertyValue() } });
    auto operation = make(online, meta());
    // The ID is there as soon as the operation is made, before it starts, and the check after the
    // run expects the same one.
    auto storageID = operation->descriptor().storageID();
    ASSERT_TRUE(storageID);
    run(operation);
    // The served document names no media, so the media folder has to come from the download's
    // preparation of the storage, not from storing a file.
    EXPECT_TRUE(std::filesystem::is_directory(storage->mediaFolderURLForStorageID(*storageID).path()));
    EXPECT_EQ(operation->state(), kQVSyncOperationStateFinished);
    EXPECT_EQ(operation->descriptor().storageID(), storageID);
    EXPECT_EQ(operation->descriptor().localID(), "L2");
    EXPECT_TRUE(std::filesystem::exists(contentFile(*storageID)));
}

TEST_F(DownloadOperationTest, ADownloadOfAKevraKnownOnlyFromTheServerThatDoesNotFinishLeavesNoFolder)
{
    struct Case {
        const char* what;
        std::function<void(const std::shared_ptr<QVDownloadOperation>&)> end;
    };
    // The first case ends before any stage has run, the second after stage 1 has used up its four
    // runs; the folder has to be gone in both.
    const Case cases[] {
        { "cancelled while queued", [](const auto& operation) { operation->cancel(); operation->start(); } },
        { "the storage refuses the XML", [&](const auto& operation) {
             for (int i = 0; i < 4; ++i)
                 desk->enqueue(CannedAnswer { 500, "{}" });
             run(operation);
         } },
    };
    for (const auto& c : cases) {
        serve(document({}, "o2"));
        auto online = *makeDescriptor("L3", "k1").modelByUpdatingPropertiesWithDictionary({ { "storageID", PropertyValue() } });
        auto operation = make(online, meta());
        // Read before the operation ends, so that the folder to look for is known whatever becomes
        // of the descriptor afterwards.
        auto storageID = operation->descriptor().storageID();
        ASSERT_TRUE(storageID) << c.what;
        c.end(operation);
        EXPECT_TRUE(operation->isFinished()) << c.what;
        // Checks the kevra's whole storage folder, not just the media folder inside it.
        EXPECT_FALSE(std::filesystem::exists(storage->storageFolderURLForStorageID(*storageID).path())) << c.what;
    }
}

TEST_F(DownloadOperationTest, AnUnknownSchemaVersionFailsWithAClearError)
{
    serve(document({}, "u1"));
    // Only the descriptor gets the unknown version, while meta() keeps "0". The error is expected
    // at stage 2, so the document has been fetched by then, and the inner error comes from the
    // download's own domain.
    auto odd = *makeDescriptor("L1", "k1").modelByUpdatingPropertiesWithDictionary({ { "xmlSchemaVersion", PropertyValue("7") } });
    auto operation = make(odd, meta());
    run(operation);
    EXPECT_EQ(operation->state(), kQVSyncOperationStateFailed);
    auto error = operation->error();
    ASSERT_TRUE(error);
    EXPECT_EQ(std::get<std::int64_t>(*error->value(kQVSyncOperationErrorKeyFailedStage)), 2);
    auto inner = error->errorValue(kQVSyncOperationErrorKeyInnerError);
    ASSERT_TRUE(inner);
    EXPECT_TRUE(inner->matches(QVDownloadOperationErrorDomain, QVDownloadOperationErrorUnknownSchemaVersion));
}

TEST_F(DownloadOperationTest, CancelledWhileQueuedItReportsNothingAndLeavesTheKevraIdle)
{
    auto operation = make(makeDescriptor("L1", "k1"), meta());
    operation->cancel();
    // The start is still needed: a cancelled operation that has not begun reaches its end here,
    // without sending a request.
    operation->start();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(operation->state(), kQVSyncOperationStateCancelled);
    EXPECT_TRUE(events->lines().empty());
    // The sync state is reset although it was not set to 2 before, so a kevra marked as waiting
    // does not stay that way.
    EXPECT_EQ(kevras->callsFor("L1"), (std::vector<std::string> { "syncState=0" }));
    EXPECT_EQ(requestsTo("/storage/k1/xml"), 0u);
}

// Answers the cancelled operation's question about a successor.
class SuccessorOracle final : public QVSyncOperationDelegate {
public:
    explicit SuccessorOracle(bool answer) : m_answer(answer) {}
    bool syncOperationHasSuccessorAfterCancellation(QVSyncOperation&) override { return m_answer; }
    void syncOperationDidUpdateState(QVSyncOperation&, unsigned) override {}
    void syncOperationDidUpdateProgress(QVSyncOperation&, float) override {}

private:
    bool m_answer;
};

TEST_F(DownloadOperationTest, CancelledWhileRunningTheRunningStageEndsAndNoLaterStageRuns)
{
    // Both answers are tried, since only the kevra's closing sync state depends on them.
    for (bool successor : { false, true }) {
        std::string previous = "<zuikevra version=\"0\"><hash>old</hash></zuikevra>";
        ASSERT_TRUE(storage->xmlStorageUtilsWithStorageID(storageIDForLocalID("L1"))->writeXML(previous));
        serve(document({ "a.png" }, "c1"));
        kevras->calls.clear();
        auto operation = make(makeDescriptor("L1", "k1"), meta());
        auto oracle = std::make_shared<SuccessorOracle>(successor);
        operation->setDelegate(oracle);
        // Cancels from inside stage 7, while its font request is being made. The stage still gets
        // its answer and ends, which is why "finish 7" comes before "cancel 7".
        fonts->onCall = [&] { operation->cancel(); };
        run(operation);
        // The hook refers to this round's operation, so it is removed before that goes out of
        // scope.
        fonts->onCall = nullptr;
        EXPECT_EQ(operation->state(), kQVSyncOperationStateCancelled);
        auto stages = stagesOf(*operation);
        EXPECT_EQ(std::vector<std::int64_t>(stages.end() - 2, stages.end()), (std::vector<std::int64_t> { 7, kQVSyncStageCancelled }));
        auto lines = events->lines();
        // The recorder still holds the lines of the previous round, so only the last three are
        // compared.
        EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), (std::vector<std::string> { "finish 7", "cancel 7", "cancel process" }));
        EXPECT_EQ(readFile(contentFile()), previous);
        // With a successor the closing "syncState=0" is left out, so the kevra stays marked as
        // syncing while the next operation takes over; without one the cancelled operation resets
        // it.
        auto expected = successor ? std::vector<std::string> { "syncState=2" } : std::vector<std::string> { "syncState=2", "syncState=0" };
        EXPECT_EQ(kevras->callsFor("L1"), expected) << "successor " << successor;
    }
}

// A background download's media wait for their host's connection behind a normal request that
// came after them. The media host has one connection, held; the document names a medium there
// and then one on the free host, whose arrival shows the first is with the session already;
// the normal request is settled in the session the same way before the connection frees.
TEST_F(DownloadOperationTest, ABackgroundDownloadsMediaWaitBehindALaterNormalRequestToTheirHost)
{
    connectWithConnectionsPerHost(1);
    // The services built in SetUp still hold the earlier session, so they are made again after
    // connecting. The content folder is the same, and with it the folder of "L1".
    makeServices(temp / "content");
    HeldHost mediaHost(*service, health);
    // Takes up the media host's single connection before the download starts, so that its medium
    // has to queue there.
    mediaHost.take(*services.assetService);
    auto background = mediaHost.url("/media/origin/background.png");
    // The order in the document matters: the held medium comes first, so the arrival of "free.png"
    // means that the held one has been requested too.
    serve(documentWithMediaAt({ background, media("free.png") }, "h-low"));

    auto operation = make(makeDescriptor("L1", "k1"), meta());
    // Set before the start, so that the media requests are made with the low priority from the
    // beginning.
    operation->setQueuePriority(platform::dispatch::QueuePriority::Low);
    operation->start();
    ASSERT_TRUE(runMainUntil([&] { return mediaHost.arrived("/media/origin/free.png"); }));
    auto priority = HeldHost::priorityOfTask(*httpManager, "/background.png");
    ASSERT_TRUE(priority);
    EXPECT_LT(*priority, 0.0f) << "it reaches the session below the normal priority";

    std::atomic<bool> normalDone { false };
    // The normal request is sent while the background medium is already waiting, and only then is
    // the connection let go.
    ASSERT_TRUE(mediaHost.sendNormalAndRelease(*services.assetService, "/media/origin/normal.png", normalDone));
    ASSERT_TRUE(runMainUntil([&] { return operation->isFinished() && normalDone; }));
    EXPECT_EQ(operation->state(), kQVSyncOperationStateFinished);
    // The background medium was asked for before the normal one but arrives after it; in plain
    // order of request the last two would be the other way round.
    EXPECT_EQ(mediaHost.arrivals({ HeldHost::kHeldPath, "/media/origin/normal.png", "/media/origin/background.png" }),
        (std::vector<std::string> { HeldHost::kHeldPath, "/media/origin/normal.png", "/media/origin/background.png" }));
    EXPECT_TRUE(storage->mediaStorageUtilsWithStorageID(storageIDForLocalID("L1"))->mediaExistsForURL(background));
}
