/*
 * Tests the factories that build upload and download operations: what an upload does to a kevra's
 * local state, its log and its server copy, and how a download operation is set up. An upload test
 * has the factory build an operation, usually runs it to its end, and then compares what the fake
 * kevra manager was told with the lines UploadEvents noted. Both records last for the whole test,
 * so the tests that compare them turn by turn clear the first and read the second from a saved
 * length. The download test builds its operations but never starts them.
 */
#include "upload_fixture.h"

#include <app/sync/operation_factories.h>

#include <app/foundation/environment/memory_cache.h>
#include <app/foundation/services/asset_service.h>
#include <app/foundation/services/font_availability.h>
#include <app/foundation/services/video_thumbnail_generator.h>
#include <app/foundation/services/video_thumbnail_url_provider.h>

namespace {

// Every upload event as a line, in order.
class UploadEvents final : public QVUploadLogDelegate, public LineRecorder {
public:
    // Process events are plain words, while stage events end in the stage number, as in "start 5".
    // A whole run thus becomes one list of strings that a test can compare in a single step, order
    // included.
    void didStartUploadProcessForKevraWithLocalID(const std::string&) override { note("start process"); }
    void didFinishUploadProcessForKevraWithDescriptorIsFirstUpload(const QVKevraDescriptor& d, bool first) override
    {
        // A first upload of k7 reads "finish process first k7", a later one "finish process k7". A
        // descriptor without a server id shows as "-", so a missing id is visible in the line.
        note(std::string("finish process ") + (first ? "first " : "") + d.oid().value_or("-"));
    }
    void didFailUploadProcessForKevraWithLocalIDWithError(const std::string&, const Error&) override { note("fail process"); }
    void didCancelUploadProcessForKevraWithLocalID(const std::string&) override { note("cancel process"); }
    void didStartUploadStageOfOperationOfTypeForKevraWithLocalID(std::int64_t s, unsigned, const std::string&) override { note("start " + std::to_string(s)); }
    void didFinishUploadStageOfOperationOfTypeForKevraWithLocalID(std::int64_t s, unsigned, const std::string&) override { note("finish " + std::to_string(s)); }
    void didFailUploadStageOfOperationOfTypeForKevraWithLocalIDWithError(std::int64_t s, unsigned, const std::string&, const Error&) override
    {
        note("fail " + std::to_string(s));
    }
    void didCancelUploadStageOfOperationOfTypeForKevraWithLocalID(std::int64_t s, unsigned, const std::string&) override { note("cancel " + std::to_string(s)); }
    void willRetryUploadStageOfOperationOfTypeForKevraWithLocalID(std::int64_t s, unsigned, const std::string&) override { note("retry " + std::to_string(s)); }
    void didStartExecutionOfUploadWithLocalID(const std::string&) override { note("execute"); }
};

// Answers the factory from public fields. A test can change successor between two uploads, while
// the one events object collects the lines of them all.
class FactoryDelegate final : public QVUploadOperationFactoryDelegate {
public:
    bool uploadFactoryHasSuccessorOfCancelledOperation(QVUploadOperationFactory&, QVSyncOperation&) override { return successor; }
    std::shared_ptr<QVUploadLogDelegate> logDelegateForUploadFactory(QVUploadOperationFactory&) override { return events; }
    bool successor = false;
    std::shared_ptr<UploadEvents> events = std::make_shared<UploadEvents>();
};

// The state changes only, without the descriptor and server-view copies.
std::vector<std::string> states(FakeKevraManager& kevras, const std::string& localID)
{
    std::vector<std::string> out;
    // An entry of the form name=value is a state change, such as syncState=1. Call order is kept,
    // because the tests check the sequence of states and not just the last one.
    for (const auto& call : kevras.callsFor(localID))
        if (call.find('=') != std::string::npos)
            out.push_back(call);
    return out;
}

} // namespace

class UploadFactoryTest : public UploadOperationTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the factory is created with the services that come
        // from it.
        UploadOperationTest::SetUp();
        factory = QVQDUploadOperationFactory::create(services, kevras);
        factory->setDelegate(delegate);
    }
    // Builds an operation and, unless start is false, runs the main thread until it is finished,
    // for up to 30 seconds. A timeout is a non-fatal failure that names the stage, so the caller
    // still gets the operation back and may find it unfinished. The factory's forced flag is false
    // throughout.
    std::shared_ptr<QVSyncOperation> upload(const QVKevraDescriptor& descriptor, std::optional<QVRemoteKevraMeta> meta, bool start = true)
    {
        auto operation = factory->uploadOperationForKevraDescriptorRemoteKevraMetaForced(descriptor, meta, false);
        if (start) {
            operation->start();
            // Retried stages take seconds on a loaded machine.
            EXPECT_TRUE(runMainUntil([&] { return operation->isFinished(); }, platform::dispatch::seconds(30)))
                << "stuck at stage " << operation->stageState().currentStage();
        }
        return operation;
    }

    void previewsFail(bool failing)
    {
        // Redirects the preview token instead of the upload itself: with failing set, the token
        // for k1 leads to /storage/none/unknown, otherwise to /storage/k1/preview. Four ids are
        // covered because an upload may create its own kevra, whose id the test does not choose.
        // The setting stays until the next call.
        for (auto oid : { "k1", "k2", "k3", "k4" })
            tokens->setTokenURLForPath(std::string("/api/v3/presentation/token/storage/") + oid + "/write/preview/",
                service->baseURL() + (failing ? std::string("/storage/none/unknown") : std::string("/storage/") + oid + "/preview"));
    }

    std::shared_ptr<FakeKevraManager> kevras = std::make_shared<FakeKevraManager>();
    std::shared_ptr<FactoryDelegate> delegate = std::make_shared<FactoryDelegate>();
    std::shared_ptr<QVQDUploadOperationFactory> factory;
};

// Runs the same synced kevra through three endings. All of them pass through syncState 1 and 2 and
// come back to 0; lastSyncResult and onlineState tell them apart. Only the conflict sets
// onlineState to 4, and a failure after retries leaves onlineState alone.
TEST_F(UploadFactoryTest, BindsTheOutcomeToTheKevrasStates)
{
    struct Case {
        const char* what;
        std::optional<std::string> serverHash;
        int mediaFailures;
        std::vector<std::string> states;
        std::vector<std::string> lastEvents;
    };
    // Each row gives the server's hash and the number of media failures. "theirs" stops the upload
    // in stage 1 with no retry, while four media failures outlast the retries of stage 5. The
    // events listed are just the tail of the run.
    const Case cases[] {
        { "finished", "synced", 0, { "syncState=1", "syncState=2", "lastSyncResult=1", "onlineState=2", "syncState=0" },
            { "finish 8", "finish process k1" } },
        { "the server's copy changed", "theirs", 0, { "syncState=1", "syncState=2", "lastSyncResult=2", "onlineState=4", "syncState=0" },
            { "start 1", "fail 1", "fail process" } },
        { "failed after its retries", "synced", 4, { "syncState=1", "syncState=2", "lastSyncResult=2", "syncState=0" },
            { "retry 5", "fail 5", "fail process" } },
    };
    for (const auto& c : cases) {
        serverHas(c.serverHash);
        // The document is written anew for each turn, so that no case depends on what the upload
        // before it left in the store.
        ASSERT_TRUE(xmlStore->writeXML(kDocument));
        uploader->failures = c.mediaFailures;
        kevras->calls.clear();
        // The events cannot be cleared like the calls, so the length at this point marks where
        // this turn's lines begin.
        auto before = delegate->events->lines().size();
        auto operation = upload(synced(), makeMeta("k1"));
        EXPECT_EQ(states(*kevras, "L1"), c.states) << c.what;
        auto lines = delegate->events->lines();
        // Must be fatal, because the iterator arithmetic below relies on it. Each case lists at
        // least two last events, so this also guarantees the two lines read from the position in
        // before.
        ASSERT_GE(lines.size(), before + c.lastEvents.size()) << c.what;
        // Checks the tail and then the head of this turn. For the conflict the tail is "start 1",
        // "fail 1", "fail process" and the head is "execute", "start process"; the lines between
        // are left to the test of the full sequence.
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.lastEvents.size()), lines.end()), c.lastEvents) << c.what;
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.begin() + static_cast<long>(before) + 2),
            (std::vector<std::string> { "execute", "start process" }))
            << c.what;
    }
}

TEST_F(UploadFactoryTest, TranslatesStagesIntoEventsWithoutASecondStartOfARetriedStage)
{
    serverHas("synced");
    // One failure is few enough for the retry to succeed. Stage 5 then gives "start 5", "retry 5",
    // "finish 5", with no second "start 5". The full run has 20 lines: two to open, sixteen for
    // eight stages, one retry and one to close.
    uploader->failures = 1;
    upload(synced(), makeMeta("k1"));
    EXPECT_EQ(delegate->events->lines(),
        (std::vector<std::string> { "execute", "start process", "start 1", "finish 1", "start 2", "finish 2", "start 3", "finish 3", "start 4",
            "finish 4", "start 5", "retry 5", "finish 5", "start 6", "finish 6", "start 7", "finish 7", "start 8", "finish 8",
            "finish process k1" }));
}

// With a successor the sync state stays at 1, since another operation is going to carry on from
// there; without one it goes back to 0. No result or online state is touched in either case.
TEST_F(UploadFactoryTest, CancelledBeforeItStartsOnlyTheSyncStateMovesAndBack)
{
    for (bool successor : { false, true }) {
        kevras->calls.clear();
        delegate->successor = successor;
        auto before = delegate->events->lines().size();
        auto operation = upload(synced(), makeMeta("k1"), false);
        operation->cancel();
        // Starting a cancelled operation must leave it finished without doing any work. The check
        // on the log proves it: "cancel process" is the only line, with no "execute" before it.
        operation->start();
        EXPECT_TRUE(operation->isFinished());
        auto expected = successor ? std::vector<std::string> { "syncState=1" } : std::vector<std::string> { "syncState=1", "syncState=0" };
        EXPECT_EQ(states(*kevras, "L1"), expected);
        auto lines = delegate->events->lines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()), (std::vector<std::string> { "cancel process" }));
    }
}

TEST_F(UploadFactoryTest, AFirstUploadStoresItsServerIDWhileItRunsAndTheNextUploadCreatesNoSecondKevra)
{
    auto fresh = makeDescriptor("L1", std::nullopt);
    std::optional<std::string> storedOID;
    bool oidBeforeEnd = false;
    // The hook runs inside the media upload, so whatever it finds was stored before the operation
    // ended. It takes the manager's lock while it walks the descriptors, and the last one that has
    // a server id wins.
    uploader->onCall = [&] {
        std::lock_guard g(kevras->lock);
        for (const auto& [id, d] : kevras->descriptors)
            if (d.oid())
                storedOID = d.oid();
        oidBeforeEnd = storedOID.has_value();
    };
    auto operation = upload(fresh, std::nullopt);
    ASSERT_EQ(operation->state(), kQVSyncOperationStateFinished);
    EXPECT_TRUE(oidBeforeEnd) << "the server id is stored while the upload runs";
    ASSERT_TRUE(storedOID);
    // The list is exact and ordered: the server id is the first field written, ahead of the
    // checksum and version that record a completed sync. That is what lets an interrupted upload
    // be resumed on the same kevra.
    EXPECT_EQ(kevras->updatedFields, (std::vector<std::string> { "oid", "privacy", "thumbnailURL", "lastSyncedChecksum", "currentVersion" }));
    EXPECT_EQ(kevras->remoteKevraMetas().count(*storedOID), 1u) << "the new server view is cached";
    auto lines = delegate->events->lines();
    EXPECT_EQ(lines.back(), "finish process first " + *storedOID);

    // The next upload starts from what was stored: it creates nothing more.
    auto stored = kevras->descriptors.back().second;
    auto creates = presentations->kevras().size();
    // The hook has done its work and is taken off, so that the second upload cannot change
    // storedOID, which is still needed as the key of the server view.
    uploader->onCall = nullptr;
    ASSERT_TRUE(xmlStore->writeXML(kDocument));
    auto again = upload(stored, kevras->remoteKevraMetas().at(*storedOID));
    // The second upload is given the stored descriptor with its server id, so the number of kevras
    // on the server must stay as it was.
    EXPECT_EQ(presentations->kevras().size(), creates);
}

TEST_F(UploadFactoryTest, AFailureAtAnyStageLeavesNoServerCopyBehindAndTheDocumentReadable)
{
    struct Case {
        const char* what;
        std::function<void()> inject;
    };
    // Each case breaks a different stage of a first upload, after the server kevra has been
    // created. One media failure would be retried away, so four are set, and the XML case likewise
    // queues four 500 answers. The preview case fails for as long as the token leads to the
    // unknown path.
    const Case cases[] {
        { "the media upload", [&] { uploader->failures = 4; } },
        { "the XML upload", [&] { for (int i = 0; i < 4; ++i) storageDesk->enqueue(CannedAnswer { 500, "{}" }); } },
        { "the preview upload", [&] { previewsFail(true); } },
    };
    // Each server kevra the upload creates holds no revision before its first one.
    for (const auto& c : cases) {
        ASSERT_TRUE(xmlStore->writeXML(kDocument));
        c.inject();
        // Emptied so that the last descriptor read below was stored in this turn and not in the
        // one before.
        kevras->descriptors.clear();
        auto operation = upload(makeDescriptor("L1", std::nullopt), std::nullopt);
        EXPECT_EQ(operation->state(), kQVSyncOperationStateFailed) << c.what;
        // The id has to disappear from the operation and from the stored descriptor as well as
        // from the server. An id left behind would make the next upload aim at a kevra that is
        // gone.
        EXPECT_FALSE(operation->descriptor().oid()) << c.what;
        EXPECT_TRUE(presentations->kevras().empty()) << c.what << ": the kevra it created is gone";
        // Fatal, because back() on an empty list is undefined behaviour.
        ASSERT_FALSE(kevras->descriptors.empty());
        EXPECT_FALSE(kevras->descriptors.back().second.oid()) << c.what << ": the stored descriptor has no server id left";
        EXPECT_TRUE(xmlStore->xml()) << c.what;
        // Restores the preview address after every case, including those that did not change it,
        // so the next turn starts with working tokens.
        previewsFail(false);
    }
}

class DownloadFactoryTest : public ServiceStackTest {};

TEST_F(DownloadFactoryTest, AGuestDownloadGetsAFreshFolderAndTheEventLogger)
{
    // No routes are needed: the operations are built and inspected but not started.
    startService({});
    auto files = std::make_shared<QVFileManager>();
    auto storage = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(temp / "content"), files);
    auto session = this->session;
    auto tokenManager = QVTokenManager::create(QVTokenService::create(session, *host), std::make_shared<NobodyAuthorizer>());
    auto assets = QVAssetService::create(session, QVMediaAddressSettings {});
    auto parsers = std::make_shared<QVKevraXMLParserFactory>();
    auto handler = std::make_shared<QVSyncKevraXMLHandler>();
    auto thumbnails = std::make_shared<QVVideoThumbnailURLProvider>(QVVideoThumbnailSettings {});
    // Answers at once with an empty list of files, which fills the factory's font dependency
    // without any lookup.
    struct NoFonts final : QVFontAvailabilityProtocol {
        Signal<std::vector<std::filesystem::path>> ensureAvailabilityOfFontFiles(const std::vector<std::string>&, bool) override
        {
            return Signal<std::vector<std::filesystem::path>>::just({});
        }
    };
    QVQDDownloadOperationFactory factory({ std::make_shared<QVXMLDownloader>(tokenManager, QVStorageService::create(session)), storage, handler,
        std::make_shared<NoFonts>(), std::make_shared<QVMemoryCache>(), assets, files, parsers, thumbnails, QVFFmpegVideoThumbnailGenerator::create(files),
        std::make_shared<QVFlashVideoMigrator>(std::make_shared<ScriptedMediaUploader>(), parsers, handler), std::make_shared<FakeKevraManager>() });
    // Does nothing in any callback. The test needs just the object's identity, to see that the
    // factory passes its logger on to both operations.
    struct Silent final : QVDownloadLogDelegate {
        void didStartDownloadProcessForKevraWithLocalID(const std::string&) override {}
        void didFinishDownloadProcessForKevraWithLocalID(const std::string&) override {}
        void didFailDownloadProcessForKevraWithLocalIDWithError(const std::string&, const Error&) override {}
        void didCancelDownloadProcessForKevraWithLocalID(const std::string&) override {}
        void didStartDownloadStageForKevraWithLocalID(std::int64_t, const std::string&) override {}
        void didFinishDownloadStageForKevraWithLocalID(std::int64_t, const std::string&) override {}
        void didFailDownloadStageForKevraWithLocalIDWithError(std::int64_t, const std::string&, const Error&) override {}
        void didCancelDownloadStageForKevraWithLocalID(std::int64_t, const std::string&) override {}
        void willRetryDownloadStageForKevraWithLocalID(std::int64_t, const std::string&) override {}
        void didStartExecutionOfDownloadWithLocalID(const std::string&) override {}
        void didStartMediaDownloadForLocalID(const std::string&) override {}
        void didFinishMediaDownloadForLocalID(const std::string&) override {}
        void didFailMediaDownloadForLocalIDWithError(const std::string&, const Error&) override {}
    };
    // Held here for the whole test, because the operations refer to their event delegate weakly
    // and lock() would give null once the last owner is gone.
    auto events = std::make_shared<Silent>();
    factory.setEventLogger(events);

    auto guest = std::dynamic_pointer_cast<QVDownloadOperation>(factory.downloadOperationForGuestKevraWithOIDAuthKey("k9", "key"));
    ASSERT_TRUE(guest);
    EXPECT_TRUE(guest->isGuestKevra());
    EXPECT_EQ(guest->descriptor().oid(), "k9");
    EXPECT_FALSE(guest->descriptor().isEditable());
    // The folder must exist as soon as the factory returns, before the operation has been started.
    EXPECT_TRUE(std::filesystem::is_directory(storage->documentFolderURLForStorageID(*guest->descriptor().storageID()).path()));
    EXPECT_EQ(guest->eventDelegate().lock(), events);

    // For a kevra of the user's own, the operation carries the server view it was given and is not
    // marked as a guest's.
    auto own = std::dynamic_pointer_cast<QVDownloadOperation>(factory.downloadOperationForKevraDescriptorRemoteKevraMeta(makeDescriptor("L5", "k5"), makeMeta("k5")));
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->isGuestKevra());
    EXPECT_EQ(own->remoteKevraMeta()->oid(), "k5");
    EXPECT_EQ(own->eventDelegate().lock(), events);
}
