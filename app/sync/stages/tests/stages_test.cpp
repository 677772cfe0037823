/*
 * Runs the sync stages one by one against doubles of the service, the library and the coediting
 * client, and checks what they leave behind. Data passes through a context object: a test sets the
 * properties a stage reads, drives the stage with run(), then looks at the properties it wrote and
 * at the calls the doubles recorded. The fixture's context lives as long as the test, so values
 * from one run are still there in the next; tests therefore clear or falsify a property before
 * expecting a stage to fill it. Apart from its results, a stage can report progress and ask for
 * the whole operation to be aborted, through callbacks given at the start.
 */
#include "../../tests/held_host.h"
#include "../../tests/upload_fixture.h"

#include <app/sync/stages/stages.h>

#include <app/sync/media_downloader.h>

#include <app/library/coedit_state_storage_utils.h>
#include <app/library/kevra.h>
#include <app/library/kevra_conflict_checker.h>
#include <app/library/kevra_manager.h>
#include <app/library/kevra_manager_protocol.h>
#include <app/library/kevra_pure_merger.h>
#include <app/library/media_storage_utils.h>

#include <app/foundation/environment/memory_cache.h>
#include <app/foundation/services/asset_service.h>
#include <app/foundation/services/font_availability.h>
#include <app/foundation/services/media_thumbnail_utils.h>
#include <app/foundation/services/video_thumbnail_generator.h>
#include <app/foundation/services/video_thumbnail_url_provider.h>

#include <testing/foundation/signal_outcome.h>
#include <testing/foundation/switched_connection.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/service/route_gate.h>
#include <testing/service/service_double.h>

#include <platform/base/assert.h>

#include <gmock/gmock.h>

#include <mutex>

using platform::reactive::Unit;
using testing::HasSubstr;

namespace {

// One object that can stand for every stage's context, as an operation assembling the
// stages would make.
class AllStagesContext final :
#define QV_CONTEXT_BASE(Stage, members) public Stage##Context,
#define QV_IGNORED_INPUT(name)
#define QV_IGNORED_OUTPUT(name, Name)
    QV_STAGE_CONTEXTS(QV_CONTEXT_BASE, QV_IGNORED_INPUT, QV_IGNORED_OUTPUT) public virtual QVOperationStageContext {
#undef QV_CONTEXT_BASE
#undef QV_IGNORED_INPUT
#undef QV_IGNORED_OUTPUT
public:
// For the property xml this makes xml() and setXml(). The getter returns by value, so the copy is
// finished while the lock is held and no caller keeps a reference into a field that another thread
// may be replacing.
#define QV_CONTEXT_MEMBER(name, Name, ...)                           \
    QVStagePropertyTypes::name name() const override                 \
    {                                                                \
        std::lock_guard guard(m_lock);                               \
        return m_##name;                                             \
    }                                                                \
    void set##Name(QVStagePropertyTypes::name value)                 \
    {                                                                \
        std::lock_guard guard(m_lock);                               \
        m_##name = std::move(value);                                 \
    }
    // Properties are expanded once for the whole class, not once per stage. Two stages that
    // declare the same property therefore share one field, which is how the output of one becomes
    // the input of the next.
    QV_STAGE_PROPERTIES(QV_CONTEXT_MEMBER)
#undef QV_CONTEXT_MEMBER

private:
    // Mutable because the const getters lock it too. It covers single reads and writes; two
    // getters called in a row are not a snapshot, as a setter may run between them.
    mutable std::mutex m_lock;
// The empty braces value-initialize the field, so a property that a test doesn't set reads as
// false, zero or empty instead of being indeterminate.
#define QV_CONTEXT_FIELD(name, Name, ...) QVStagePropertyTypes::name m_##name {};
    QV_STAGE_PROPERTIES(QV_CONTEXT_FIELD)
#undef QV_CONTEXT_FIELD
};

// Derives straight from the base and from no particular stage's context, so it compiles as an
// argument to each stage but fails the stage's check of the context's kind.
class NoStageContext final : public QVOperationStageContext { };

// The library as the upload stages see it: every call recorded in order; the delete command
// answers as told.
class RecordingLibrary final : public QVKevraManagerProtocol {
public:
    // The command captures this, so it must not be executed once the library is gone. The call is
    // recorded before the answer is chosen, which leaves a trace of a failing delete too: for the
    // kevra k1 and method 1 it is "delete k1 method 1". deleteFails is read at each execution, so
    // a test can change it between runs.
    RecordingLibrary()
    {
        m_delete = DeleteCommand::create([this](const DeleteInput& input) {
            record("delete " + input.first->descriptor()->oid().value_or("") + " method " + std::to_string(input.second));
            return deleteFails ? Signal<std::monostate>::error(Error("LibraryTest", 3)) : Signal<std::monostate>::just(std::monostate {});
        });
    }
    // The lookups find nothing, and the overrides with empty bodies leave no entry in calls, so a
    // stage that used one of them would not be noticed by comparing the list.
    KevraPtr kevraForOID(const std::string&) override { return nullptr; }
    KevraPtr kevraForStorageID(const std::string&) override { return nullptr; }
    KevraPtr kevraForLocalID(const std::string&) override { return nullptr; }
    void resetWithPublishingChanges(bool) override {}
    void fetchWithPublishingChanges(bool) override {}
    void removeKevraFromLocalStorageOnly(const KevraPtr&, bool) override {}
    void renameKevraToTitle(const KevraPtr&, const std::string&) override {}
    void createKevraWithDescriptor(const QVKevraDescriptor&, Completion = nullptr) override {}
    void duplicateKevra(const KevraPtr&, Completion = nullptr) override {}
    void setDescriptorForKevraWithLocalID(const QVKevraDescriptor&, const std::string&) override {}
    // Field names are joined in the order given, so the expected text depends on that order:
    // contentHash and hasLocalChanges for L1 become "fields contentHash hasLocalChanges of L1".
    // The text holds no values; the descriptor they come from is kept in fieldsFrom for tests that
    // check them.
    void updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID(const std::vector<std::string>& fields, const QVKevraDescriptor& descriptor,
        const std::string& localID) override
    {
        std::string text = "fields";
        for (const auto& f : fields)
            text += " " + f;
        record(text + " of " + localID);
        fieldsFrom.push_back(descriptor);
    }
    void updateRemoteKevraMeta(const QVRemoteKevraMeta& meta) override { record("meta " + meta.oid().value_or("")); }
    void removeRemoteKevraMetaForOID(const std::string&) override {}
    void setLocalStateForKevraWithLocalID(unsigned, const std::string&) override {}
    void setOnlineStateForKevraWithLocalID(unsigned state, const std::string& id) override { record("online " + std::to_string(state) + " " + id); }
    void setSyncStateForKevraWithLocalID(unsigned state, const std::string& id) override { record("sync " + std::to_string(state) + " " + id); }
    void setExportStateForKevraWithLocalID(unsigned, const std::string&) override {}
    void setLastSyncResultForKevraWithLocalID(unsigned result, const std::string& id) override { record("result " + std::to_string(result) + " " + id); }
    const platform::reactive::Property<QVKevraSet>& kevras() const override { return m_kevras; }
    std::map<std::string, QVRemoteKevraMeta> remoteKevraMetas() override { return {}; }
    const platform::reactive::Property<std::int64_t>& totalCount() const override { return m_count; }
    const platform::reactive::Property<bool>& fetchCycleInProgress() const override { return m_fetching; }
    const std::shared_ptr<DeleteCommand>& deleteKevraCommand() const override { return m_delete; }

    // Neither list has a lock. Tests read and clear them between runs, after the stage has ended.
    std::vector<std::string> calls;
    std::vector<QVKevraDescriptor> fieldsFrom;
    bool deleteFails = false;

private:
    void record(std::string call) { calls.push_back(std::move(call)); }
    platform::reactive::Property<QVKevraSet> m_kevras { QVKevraSet {} };
    platform::reactive::Property<std::int64_t> m_count { 0 };
    platform::reactive::Property<bool> m_fetching { false };
    std::shared_ptr<DeleteCommand> m_delete;
};

// The coediting service is another module's client: here it answers as scripted.
class ScriptedCoedit final : public QVCoeditServiceProtocol {
public:
    // The policy is built from the OID, so a test can tell that the token fetched for this kevra
    // is the one handed on to the sync call: k1 gives "policy-k1".
    Signal<QVCoeditCollabToken> getCollabTokenForKevraWithOID(const std::string& oid) override
    {
        askedOID = oid;
        return Signal<QVCoeditCollabToken>::just({ "coedit.test", "policy-" + oid, "signed" });
    }
    // Keeps the arguments of the latest call and answers with result as it stands at that moment,
    // so a test sets result before it runs the stage. "(none)" keeps missing info apart from info
    // that is an empty string.
    Signal<QVCoeditSyncResult> syncKevraXML(const std::string& xml, const std::optional<std::string>& info, const QVCoeditCollabToken& token,
        std::function<void(float)>) override
    {
        sent = { xml, info.value_or("(none)"), token.policy };
        return Signal<QVCoeditSyncResult>::just(result);
    }
    QVCoeditSyncResult result;
    std::optional<std::string> askedOID;
    std::vector<std::string> sent;
};

// Succeeds with an empty list of files, so the font stage can complete without a font being
// fetched, and remembers what it was asked.
class NoFonts final : public QVFontAvailabilityProtocol {
public:
    Signal<std::vector<std::filesystem::path>> ensureAvailabilityOfFontFiles(const std::vector<std::string>& names, bool ignoringErrors) override
    {
        asked = names;
        ignored = ignoringErrors;
        return Signal<std::vector<std::filesystem::path>>::just({});
    }
    std::vector<std::string> asked;
    // Starts as true so that finding it false proves the stage made the call and passed false.
    bool ignored = true;
};

} // namespace

// The upload operation's service double, with the plain downloads and status pages besides.
class StagesTest : public UploadOperationTest {
protected:
    void SetUp() override
    {
        startUploadStack({ testing::service::coreRoutes(), testing::service::assetRoutes(),
            testing::service::healthCheckRoutes(health) });
        assets = QVAssetService::create(session, QVMediaAddressSettings {});
        auto urls = std::make_shared<QVVideoThumbnailURLProvider>(QVVideoThumbnailSettings {});
        thumbnails = QVMediaThumbnailUtils::create(urls, QVFFmpegVideoThumbnailGenerator::create(files), assets, files);
        // Each test gets a new context with a synced descriptor and the schema version "0". The
        // parse stage looks up its parser by that version, so tests that parse need it in place.
        context = std::make_shared<AllStagesContext>();
        context->setDescriptor(synced());
        context->setXmlSchemaVersion(std::string("0"));
    }

    // Runs one stage to its end on the context; the error, if it failed.
    std::optional<Error> run(QVOperationStage& stage, QVOperationStage::ProgressBlock progress = nullptr, std::function<void()> abort = nullptr)
    {
        // Atomic because the waiting loop polls it while a callback may set it from another
        // thread.
        std::atomic<bool> ended { false };
        std::optional<Error> failure;
        std::mutex lock;
        // The signal is cold, so the stage's work begins with this subscription. There is no
        // handler for values, since a stage's results are read from the context; what matters here
        // is whether it ends in an error or completes.
        auto subscription = stage.executeWithContext(context, std::move(progress), std::move(abort))
                                .subscribe(nullptr,
                                    [&](const Error& error) {
                                        {
                                            // The error is stored before ended is set. In the
                                            // other order the waiting side could see the end,
                                            // return an empty failure and take a failed stage for
                                            // a successful one.
                                            std::lock_guard guard(lock);
                                            failure = error;
                                        }
                                        ended = true;
                                    },
                                    [&] { ended = true; });
        EXPECT_TRUE(runMainUntil([&] { return ended.load(); }));
        std::lock_guard guard(lock);
        return failure;
    }

    // Builds one of each stage on the fixture's services and doubles. The refusal test expects
    // exactly 20 of them with 20 different contexts, so a new stage has to be added here and in
    // both counts.
    std::vector<std::shared_ptr<QVOperationStage>> everyStage()
    {
        auto handler = std::make_shared<QVSyncKevraXMLHandler>();
        auto parsers = std::make_shared<QVKevraXMLParserFactory>();
        auto downloader = std::make_shared<QVPreviewDownloader>(assets, storage, files);
        return { std::make_shared<QVLoadSyncInfoStage>(storage), std::make_shared<QVLoadXMLStage>(storage), std::make_shared<QVParseXMLStage>(parsers),
            std::make_shared<QVSaveXMLStage>(storage), std::make_shared<QVSaveSyncInfoStage>(storage),
            std::make_shared<QVCheckMediaLocalAvailabilityStage>(storage), std::make_shared<QVDownloadMediaFilesStage>(std::make_shared<QVMediaDownloader>(assets, storage)),
            std::make_shared<QVDownloadPreviewsStage>(downloader, nullptr), std::make_shared<QVDownloadFontsStage>(fonts),
            std::make_shared<QVPrepareMediaThumbnailsStage>(storage, thumbnails),
            std::make_shared<QVCheckMediaOnlineAvailabilityStage>(services.mediaOnlineAvailability),
            std::make_shared<QVUploadMediaFilesStage>(uploader), std::make_shared<QVUpdateXMLMediaEntitiesStage>(handler, parsers),
            std::make_shared<QVInitializeUploadStage>(library), std::make_shared<QVCreateRemoteKevraStage>(services.presentationService),
            std::make_shared<QVUploadStorageXMLStage>(services.xmlUploader), std::make_shared<QVUploadCoeditXMLStage>(coedit),
            std::make_shared<QVUploadPreviewsStage>(services.previewUploader), std::make_shared<QVFinalizeUploadStage>(library),
            std::make_shared<QVRollBackUploadStage>(library) };
    }

    std::shared_ptr<QVFileManager> files = std::make_shared<QVFileManager>();
    std::shared_ptr<QVAssetService> assets;
    std::shared_ptr<QVMediaThumbnailUtils> thumbnails;
    std::shared_ptr<NoFonts> fonts = std::make_shared<NoFonts>();
    std::shared_ptr<RecordingLibrary> library = std::make_shared<RecordingLibrary>();
    std::shared_ptr<ScriptedCoedit> coedit = std::make_shared<ScriptedCoedit>();
    // run() reads this member when it is called, so a test can put another context in its place to
    // drive a stage for a different kevra.
    std::shared_ptr<AllStagesContext> context;
    // The same object serves the routes set up in SetUp and the HeldHost made in a test, so both
    // work on one health check.
    std::shared_ptr<testing::service::HealthCheck> health = std::make_shared<testing::service::HealthCheck>();
};

// The refusal is an assertion thrown by executeWithContext itself, not an error sent through the
// signal, so it shows without a subscription.
TEST_F(StagesTest, EveryStageRefusesAContextOfAnotherKindBeforeAnyWork)
{
    auto stages = everyStage();
    ASSERT_EQ(stages.size(), 20u);
    auto foreign = std::make_shared<NoStageContext>();
    std::set<std::string> named;
    for (const auto& stage : stages) {
        try {
            stage->executeWithContext(foreign, nullptr, nullptr);
            ADD_FAILURE() << "a foreign context was taken";
        } catch (const platform::base::AssertionFailure& failure) {
            std::string text = failure.loggedMessage();
            auto at = text.find("@protocol(");
            ASSERT_NE(at, std::string::npos) << text;
            // Cuts the context's name out of the message: "@protocol(X)" is stored as
            // "@protocol(X", without the closing parenthesis. As the set drops duplicates, two
            // stages checking for the same context would bring the count below 20.
            named.insert(text.substr(at, text.find(')', at) - at));
        }
    }
    EXPECT_EQ(named.size(), 20u) << "each stage names its own context";
    EXPECT_TRUE(service->requests().empty()) << "nothing was asked of the service";
    // Without a subscription the stages don't start working, so this tests the check of the
    // context alone, although most of the properties are unset.
    for (const auto& stage : stages)
        EXPECT_NO_THROW(stage->executeWithContext(context, nullptr, nullptr)) << "a context of every kind is taken (the signal is cold)";
}

TEST_F(StagesTest, LocalStorageStagesWriteReadAndParseTheKevrasFiles)
{
    QVLoadXMLStage load(storage);
    QVSaveXMLStage save(storage);
    QVParseXMLStage parse(std::make_shared<QVKevraXMLParserFactory>());
    QVSaveSyncInfoStage saveInfo(storage);
    QVLoadSyncInfoStage loadInfo(storage);

    // L2 gets its directories but no XML yet. The first load therefore fails with the stage's own
    // error, and the save that follows has a place to write to.
    ASSERT_TRUE(storage->createDirectoryStructureForStorageID(storageIDForLocalID("L2")));
    context->setDescriptor(makeDescriptor("L2", std::nullopt));
    auto missing = run(load);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->matches(kQVLoadXMLStageErrorDomain, -1));

    context->setXml(kDocument);
    EXPECT_FALSE(run(save));
    // Cleared between saving and loading; otherwise the document set above would still be in the
    // context and the comparison would pass even if the load had written nothing.
    context->setXml(std::nullopt);
    EXPECT_FALSE(run(load));
    EXPECT_EQ(context->xml(), kDocument);
    EXPECT_FALSE(run(parse));
    ASSERT_TRUE(context->dom());
    EXPECT_EQ(context->dom()->containedMediaEntities().size(), 2u);

    // A schema version without a parser is the stage's own error, while a broken document is the
    // parser's and comes through in another domain. The version goes back to "0" before the broken
    // text is tried, or the failed lookup would hide the parser's error.
    context->setXmlSchemaVersion(std::string("no such schema"));
    auto unknown = run(parse);
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->matches(kQVParseXMLStageErrorDomain, -1));
    context->setXmlSchemaVersion(std::string("0"));
    context->setXml(std::string("<not a kevra"));
    auto broken = run(parse);
    ASSERT_TRUE(broken) << "the parser's error passes on";
    EXPECT_FALSE(broken->matches(kQVParseXMLStageErrorDomain, -1));

    context->setSyncInfo(std::string("{\"rev\":3}"));
    context->setContentHash(std::string("hash-1"));
    context->setHasLocalChanges(true);
    EXPECT_FALSE(run(saveInfo));
    // The three values are saved as one state. Each is reset to the opposite or to nothing, so
    // that finding them again shows they were read from the file.
    context->setSyncInfo(std::nullopt);
    context->setContentHash(std::nullopt);
    context->setHasLocalChanges(false);
    EXPECT_FALSE(run(loadInfo));
    EXPECT_EQ(context->syncInfo(), "{\"rev\":3}");
    EXPECT_EQ(context->contentHash(), "hash-1");
    EXPECT_TRUE(context->hasLocalChanges());

    // The sync info and the local changes flag are still set from the load above, so the missing
    // hash alone decides that the stored state is removed. Loading then passes on the storage's
    // own "no file" error.
    context->setContentHash(std::nullopt);
    EXPECT_FALSE(run(saveInfo)) << "without a content hash the state is removed";
    auto gone = run(loadInfo);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->matches(QVCoeditStateStorageErrorDomain, QVCoeditStateStorageErrorNoFile));
}

TEST_F(StagesTest, StoredMediaNeedNoDownloadAndMediaGoneFromTheServiceDoNotFailIt)
{
    auto url = [&](const std::string& path) { return *URL::parse(service->baseURL() + path); };
    QVKevraDOM dom;
    dom.setContainedMediaEntities({ QVKevraDOMMediaEntity(QVKevraDOMMediaEntityTypeImage, "i1", "5", url("/media/origin/a.png").absoluteString(), "a.png"),
        QVKevraDOMMediaEntity(QVKevraDOMMediaEntityTypeImage, "i2", "6", url("/media/origin/b.png").absoluteString(), "b.png") });
    context->setDom(dom);
    auto media = storage->mediaStorageUtilsWithStorageID(storageIDForLocalID("L1"));
    // Stores one byte under each URL. The check looks at whether a medium is present for the URL,
    // so the contents need not be an image.
    for (const auto& u : dom.mediaURLs())
        ASSERT_TRUE(media->persistMediaContentsForURL(platform::foundation::Data { 'x' }, u));

    QVCheckMediaLocalAvailabilityStage check(storage);
    QVDownloadMediaFilesStage download(std::make_shared<QVMediaDownloader>(assets, storage));
    // A leftover URL shows that the stage replaces the list. Starting from an empty one, a stage
    // that wrote nothing would pass as well.
    context->setMediaURLsToDownload({ url("/stale") });
    EXPECT_FALSE(run(check));
    EXPECT_TRUE(context->mediaURLsToDownload().empty());
    // Counted just before the run, so that requests made earlier in the test or its setup don't
    // matter.
    auto asked = service->requests().size();
    EXPECT_FALSE(run(download));
    EXPECT_EQ(service->requests().size(), asked) << "nothing to transfer";

    // The missing medium comes first, and c.png must still be stored after it: a 404 is skipped
    // without ending the batch. A 500 below does fail the stage, and the error keeps the
    // downloader's domain.
    context->setMediaURLsToDownload({ url("/status/404"), url("/media/origin/c.png") });
    EXPECT_FALSE(run(download)) << "a medium the service no longer has is no failure";
    EXPECT_TRUE(media->mediaExistsForURL(url("/media/origin/c.png")));
    context->setMediaURLsToDownload({ url("/status/500") });
    auto fatal = run(download);
    ASSERT_TRUE(fatal);
    EXPECT_TRUE(fatal->matches(kQVMediaDownloaderErrorDomain, -1));
}

// Media fetched at a low priority wait for their host's connection behind a normal request
// that came after them. The media host has one connection, held; the first medium is on it,
// the second on the free host, whose arrival shows the first is with the session already;
// the normal request is settled in the session the same way before the connection frees.
TEST_F(StagesTest, MediaOfALowPriorityWaitBehindALaterNormalRequestToTheirHost)
{
    // With a single connection per host a second request to the same host has to queue, which
    // makes the order of priorities visible. The asset service is made anew from the session after
    // the limit is set, and not taken from SetUp.
    connectWithConnectionsPerHost(1);
    auto oneConnection = QVAssetService::create(session, QVMediaAddressSettings {});
    HeldHost mediaHost(*service, health);
    // The connection has to be occupied before the stage starts. If it were free, background.png
    // would be sent at once and its priority would have no effect on the order.
    mediaHost.take(*oneConnection);
    auto background = mediaHost.url("/media/origin/background.png");
    context->setMediaURLsToDownload({ background, *URL::parse(service->baseURL() + "/media/origin/free.png") });
    context->setPriority(static_cast<std::int64_t>(platform::dispatch::QueuePriority::Low));

    QVDownloadMediaFilesStage download(std::make_shared<QVMediaDownloader>(oneConnection, storage));
    std::atomic<bool> ended { false }, normalDone { false };
    std::optional<Error> failure;
    auto subscription = download.executeWithContext(context, nullptr, nullptr)
                            .subscribe(
                                nullptr,
                                [&](const Error& error) {
                                    failure = error;
                                    ended = true;
                                },
                                [&] { ended = true; });
    ASSERT_TRUE(runMainUntil([&] { return mediaHost.arrived("/media/origin/free.png"); }));
    // Read while the task is still queued. This checks that the priority in the context was
    // carried down to the session's task, apart from the order of arrival checked at the end.
    auto priority = HeldHost::priorityOfTask(*httpManager, "/background.png");
    ASSERT_TRUE(priority);
    EXPECT_LT(*priority, 0.0f) << "it reaches the session below the normal priority";

    ASSERT_TRUE(mediaHost.sendNormalAndRelease(*oneConnection, "/media/origin/normal.png", normalDone));
    ASSERT_TRUE(runMainUntil([&] { return ended && normalDone; }));
    EXPECT_FALSE(failure) << failure->description();
    // background.png was requested before normal.png but arrives after it. Without the low
    // priority the two would be expected in the order they were made.
    EXPECT_EQ(mediaHost.arrivals({ HeldHost::kHeldPath, "/media/origin/normal.png", "/media/origin/background.png" }),
        (std::vector<std::string> { HeldHost::kHeldPath, "/media/origin/normal.png", "/media/origin/background.png" }));
    EXPECT_TRUE(storage->mediaStorageUtilsWithStorageID(storageIDForLocalID("L1"))->mediaExistsForURL(background));
}

TEST_F(StagesTest, ThumbnailStageCountsItsJobsAndCollectsTheirErrors)
{
    QVPrepareMediaThumbnailsStage stage(storage, thumbnails);
    std::vector<float> progress;
    // Guards the list because the stage may report progress from a thread other than the test's.
    std::mutex lock;
    auto record = [&](float f) {
        std::lock_guard guard(lock);
        progress.push_back(f);
    };

    // An image gives the stage no job. It reports 0 and completes, without a final 1, so listeners
    // must take completion as the end and not wait for a full progress value.
    QVKevraDOM images;
    images.setContainedMediaEntities({ QVKevraDOMMediaEntity(QVKevraDOMMediaEntityTypeImage, "i1", "5", std::nullopt, "a.png") });
    context->setDom(images);
    EXPECT_FALSE(run(stage, record));
    EXPECT_EQ(progress, (std::vector<float> { 0.0f })) << "no video: done at once, after progress 0";

    progress.clear();
    QVKevraDOM videos;
    // Contained videos naming no file: each job fails, and neither stops the other.
    videos.setContainedMediaEntities({ QVKevraDOMMediaEntity(QVKevraDOMMediaEntityTypeVideo, "v1", "7", std::nullopt, std::nullopt),
        QVKevraDOMMediaEntity(QVKevraDOMMediaEntityTypeVideo, "v2", "8", std::nullopt, std::nullopt) });
    context->setDom(videos);
    auto failed = run(stage, record);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->matches(kQVPrepareMediaThumbnailsStageErrorDomain, -1));
    // The single error of the stage carries those of its jobs under this key, as a std::any. The
    // cast has to name exactly std::vector<Error>, or it throws.
    const auto* value = failed->value(kQVPrepareMediaThumbnailsStageErrorKeyErrors);
    ASSERT_TRUE(value);
    auto errors = std::any_cast<std::vector<Error>>(std::get<std::any>(*value));
    // Two errors for two videos show that the second job ran although the first had failed.
    // Progress stays at 0, as neither job finished its work.
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(progress, (std::vector<float> { 0.0f }));
}

TEST_F(StagesTest, OnlineAvailabilityUploadAndRewriteTheMediaPairedByObjectID)
{
    // The service knows resource 7 and not 8. Of the three objects below, i1 has the source -1 and
    // i8 a resource the service lacks, so these two are chosen, and i7 is left alone.
    mediaDesk->hold("7");
    const std::string xml = "<zuikevra version=\"0\">"
                            "<object id=\"i1\" type=\"image\"><source>-1<url>a.png</url></source></object>"
                            "<object id=\"i7\" type=\"image\"><source>7<url>c.png</url></source></object>"
                            "<object id=\"i8\" type=\"image\"><source>8<url>d.png</url></source></object>"
                            "<hash>local</hash></zuikevra>";
    context->setXml(xml);
    // The check works on the parsed document, so the XML has to go through the parse stage first.
    ASSERT_FALSE(run(*std::make_shared<QVParseXMLStage>(std::make_shared<QVKevraXMLParserFactory>())));

    QVCheckMediaOnlineAvailabilityStage check(services.mediaOnlineAvailability);
    EXPECT_FALSE(run(check));
    std::vector<std::string> chosen;
    for (const auto& e : context->mediaEntitiesToUpload())
        chosen.push_back(e.objectID().value_or(""));
    EXPECT_EQ(chosen, (std::vector<std::string> { "i1", "i8" })) << "the local one and the one the server lacks";

    QVUploadMediaFilesStage upload(uploader);
    EXPECT_FALSE(run(upload));
    EXPECT_EQ(context->updatedMediaEntities().size(), 2u);

    QVUpdateXMLMediaEntitiesStage rewrite(std::make_shared<QVSyncKevraXMLHandler>(), std::make_shared<QVKevraXMLParserFactory>());
    EXPECT_FALSE(run(rewrite));
    ASSERT_TRUE(context->updatedXML());
    // The uploads come back as i8, i1, while the document has i1 first. Pairing them by position
    // would give i1 the resource "r-i8"; pairing by object ID gives it "r-i1". i7 was not uploaded
    // and keeps its 7.
    auto ids = resourceIDsByObjectID(*context->updatedXML());
    EXPECT_EQ(ids["i1"], "r-i1") << "the uploader answered in reverse order";
    EXPECT_EQ(ids["i8"], "r-i8");
    EXPECT_EQ(ids["i7"], "7");
    // The rewritten document differs from the stored one, so the stage also supplies a new content
    // hash and marks the kevra as having local changes.
    EXPECT_TRUE(context->updatedContentHash());
    EXPECT_TRUE(context->updatedHasLocalChanges());
}

TEST_F(StagesTest, XMLUploadSendsTheNextRevisionUnlessForcedAndAbortsOnAVersionConflict)
{
    serverHas("synced");
    QVUploadStorageXMLStage stage(services.xmlUploader);
    context->setXml(kDocument);
    // Counted over the three runs below without a reset, so a final 1 also shows that the plain
    // and the forced upload asked for no abort.
    int aborts = 0;
    auto abort = [&] { ++aborts; };

    EXPECT_FALSE(run(stage, nullptr, abort));
    ASSERT_TRUE(context->updatedDescriptor());
    EXPECT_EQ(storageDesk->uploads().back().fields.at("version"), "4") << "the current version 3 plus 1";
    // The sent revision and the resulting one are checked apart: the first is computed from the
    // descriptor, the second is read from the answer into updatedDescriptor.
    EXPECT_EQ(context->updatedDescriptor()->currentVersion(), 4) << "the revision the server answered";
    EXPECT_FALSE(context->updatedDescriptor()->hasLocalChanges());

    context->setIsForcedUpload(true);
    EXPECT_FALSE(run(stage, nullptr, abort));
    EXPECT_FALSE(storageDesk->uploads().back().fields.count("version")) << "a forced upload sends no revision";

    context->setIsForcedUpload(false);
    // Moves the server's copy to revision 9, past the one the stage will send. The upload is
    // unforced again, so it carries a revision and the service can detect the conflict; a forced
    // one would not.
    storageDesk->putDocument("k1", "", 9);
    auto conflict = run(stage, nullptr, abort);
    ASSERT_TRUE(conflict);
    EXPECT_TRUE(conflict->matches(QVXMLUploaderErrorDomain, QVXMLUploaderErrorVersionConflict));
    EXPECT_EQ(aborts, 1) << "only the conflict aborts the operation";
}

TEST_F(StagesTest, CoeditUploadGoesOnOnlyWhenNoLocalChangeIsLost)
{
    struct Case {
        bool success, hasLocalChanges, canDiscard, goesOn;
    };
    // The stage goes on if the sync succeeded, or there are no local changes, or they may be
    // discarded. The first three rows satisfy one condition each; the last satisfies none, since
    // the sync failed with local changes that must be kept.
    const Case cases[] { { true, true, false, true }, { false, false, false, true }, { false, true, true, true }, { false, true, false, false } };
    QVUploadCoeditXMLStage stage(coedit);
    context->setXml(std::string("<kevra/>"));
    context->setSyncInfo(std::string("info-0"));
    coedit->result = { false, "<merged/>", "info-1", "hash-2" };
    for (const auto& c : cases) {
        coedit->result.success = c.success;
        context->setHasLocalChanges(c.hasLocalChanges);
        context->setCanDiscardLocalChanges(c.canDiscard);
        // Set to the opposite of the expected value, so the stage has to write it in both
        // directions. In the last case it must turn true into false even though the stage itself
        // fails.
        context->setSyncDidSucceed(!c.goesOn);
        int aborts = 0;
        auto error = run(stage, nullptr, [&] { ++aborts; });
        EXPECT_EQ(!error, c.goesOn);
        // An abort goes together with the error: the failing case asks for it once, the others not
        // at all.
        EXPECT_EQ(aborts, c.goesOn ? 0 : 1);
        EXPECT_EQ(context->syncDidSucceed(), c.goesOn);
        if (error) {
            EXPECT_TRUE(error->matches(kQVUploadCoeditXMLStageErrorDomain, -1));
        }
    }
    EXPECT_EQ(coedit->askedOID, "k1");
    EXPECT_EQ(coedit->sent, (std::vector<std::string> { "<kevra/>", "info-0", "policy-k1" }));
    EXPECT_EQ(context->updatedXML(), "<merged/>");
    EXPECT_EQ(context->updatedSyncInfo(), "info-1");
    EXPECT_EQ(context->updatedDescriptor()->contentHash(), "hash-2");
    EXPECT_FALSE(context->updatedHasLocalChanges());
}

TEST_F(StagesTest, FinalizeAndRollBackSetTheKevrasStatesInOrder)
{
    context->setRemoteKevraMeta(makeMeta("k1"));
    QVInitializeUploadStage begin(library);
    QVFinalizeUploadStage finish(library);
    EXPECT_FALSE(run(begin));
    EXPECT_FALSE(run(finish));
    // The first entry comes from the initialize stage and the rest from the finalize stage. The
    // vectors are compared whole, so the order counts: the fields and the remote meta are updated
    // before the states, and the sync state returns to 0 last.
    EXPECT_EQ(library->calls, (std::vector<std::string> { "sync 2 L1",
                                  "fields oid privacy thumbnailURL lastSyncedChecksum currentVersion contentHash hasLocalChanges of L1", "meta k1",
                                  "online 2 L1", "result 1 L1", "sync 0 L1" }));

    struct Case {
        const char* what;
        bool cancelled, successor, conflicting, first, deleteFails;
        std::vector<std::string> calls;
    };
    // The flags follow the order of the struct: cancelled, successor, conflicting, first,
    // deleteFails. With a successor the states of L1 are left untouched, while a lone cancel
    // resets the sync state without recording a result. The delete appears in the two rows with a
    // first upload, cancelled or not. No row has a stored content hash, so none restores fields.
    const Case cases[] {
        { "cancelled with a successor", true, true, false, true, false, { "delete k1 method 1" } },
        { "cancelled alone", true, false, false, false, false, { "sync 0 L1" } },
        { "a conflict", false, false, true, false, false, { "online 4 L1", "result 2 L1", "sync 0 L1" } },
        { "a failed first upload whose delete fails", false, false, false, true, true, { "result 2 L1", "sync 0 L1", "delete k1 method 1" } },
    };
    QVRollBackUploadStage rollBack(library);
    for (const auto& c : cases) {
        library->calls.clear();
        // Makes the delete command answer with an error in the last row. The stage must complete
        // all the same, so the failed delete is swallowed and not passed on.
        library->deleteFails = c.deleteFails;
        context->setIsCancelled(c.cancelled);
        context->setHasSuccessor(c.successor);
        context->setIsConflicting(c.conflicting);
        context->setIsFirstUpload(c.first);
        EXPECT_FALSE(run(rollBack)) << c.what << ": a rollback always completes";
        EXPECT_EQ(library->calls, c.calls) << c.what;
    }

    library->calls.clear();
    // With a stored hash the rollback first puts back the hash and the flag from before the
    // upload. The first upload flag, still true from the last row, is cleared so that no delete is
    // mixed in.
    context->setStoredContentHash(std::string("before"));
    context->setStoredHasLocalChanges(true);
    context->setIsFirstUpload(false);
    EXPECT_FALSE(run(rollBack));
    ASSERT_FALSE(library->calls.empty());
    EXPECT_EQ(library->calls.front(), "fields contentHash hasLocalChanges of L1");
    // Checks the values as well as the names of the fields: they must be the stored ones, not
    // those of the context's current descriptor.
    EXPECT_EQ(library->fieldsFrom.back().contentHash(), "before");
    EXPECT_TRUE(library->fieldsFrom.back().hasLocalChanges());
}

// Two first uploads rolled back side by side: the second's server copy is deleted while the
// first's delete still waits for the service's answer, through the real library.
TEST_F(StagesTest, ARollBackDeletesTheServerCopyWhileAnotherRollBacksDeleteWaits)
{
    presentations->put({ .oid = "k1" });
    presentations->put({ .oid = "k2" });
    auto login = std::make_shared<TestLoginManager>();
    auto connection = std::make_shared<SwitchedConnection>();
    auto presentationService = services.presentationService;
    auto real = QVKevraManager::create(login, presentationService, connection, storage, std::make_shared<TestStorageLocator>(temp / "content"),
        files, std::make_shared<QVKevraPureMerger>(std::make_shared<QVQDConflictChecker>()), std::make_shared<QVPureKevraManager>(),
        QVKevraManagerCommandFactory::create(connection, presentationService, storage));
    login->publish(*QVUserAccount::modelWithDictionary({ { "userID", std::int64_t(7) }, { "email", "a@b.c" } }));
    (void)real->kevraForLocalID("L1"); // waits until the user's library is open
    QVRollBackUploadStage rollBack(real);
    // The two rollbacks overlap, and the stage takes the kevra from its context, so each needs a
    // context of its own.
    auto firstUpload = [](const QVKevraDescriptor& descriptor) {
        auto made = std::make_shared<AllStagesContext>();
        made->setDescriptor(descriptor);
        made->setIsFirstUpload(true);
        return made;
    };

    // The service carries out the delete of k1 and then holds back its answer. The match on the
    // path lets the delete of k2 through, so the first rollback is the one left waiting.
    presentationGate->arm(testing::service::RouteGate::Hold::afterActing,
        [](const httplib::Request& r) { return r.method == "DELETE" && r.path == "/api/v4/presentation/k1/"; });
    std::atomic<bool> firstEnded { false };
    auto first = rollBack.executeWithContext(firstUpload(makeDescriptor("L1", "k1")), nullptr, nullptr)
                     .subscribe(nullptr, [&](const Error&) { firstEnded = true; }, [&] { firstEnded = true; });
    // The second rollback starts after the first delete is known to have reached the service;
    // otherwise the two might not overlap and the test would show nothing.
    ASSERT_TRUE(runMainUntil([&] { return presentationGate->isHolding(); }));
    context = firstUpload(makeDescriptor("L2", "k2"));
    // If the library ran its deletes one after another, this run could not end before the gate is
    // released, and the wait inside run() would fail.
    EXPECT_FALSE(run(rollBack));
    EXPECT_FALSE(presentations->kevra("k2")) << "the second rollback left the server's copy";
    EXPECT_FALSE(firstEnded.load()) << "the first still waits";

    presentationGate->release();
    EXPECT_TRUE(runMainUntil([&] { return firstEnded.load(); }));
    EXPECT_FALSE(presentations->kevra("k1"));
    first.dispose();
    // Work finished on one scheduler may queue more on another or on the main queue, so a single
    // pass could leave some behind. Several rounds let it run out while the library and the
    // fixture still exist.
    for (int i = 0; i < 3; ++i) {
        ::testing::support::drainMain();
        waitForScheduler(real->scheduler());
        waitForScheduler(real->fileOperationScheduler());
        waitForScheduler(real->kvoScheduler());
    }
}

TEST_F(StagesTest, FontStageAsksForEveryFontAndReportsItsOwnProgress)
{
    QVDownloadFontsStage stage(fonts);
    context->setFontFileNames({ "a.ttf", "b.otf" });
    std::vector<float> progress;
    EXPECT_FALSE(run(stage, [&](float f) { progress.push_back(f); }));
    EXPECT_EQ(fonts->asked, (std::vector<std::string> { "a.ttf", "b.otf" }));
    EXPECT_FALSE(fonts->ignored) << "errors are never ignored";
    // The font service's interface takes no progress callback, so both values come from the stage:
    // 0 before it asks and 1 after the answer.
    EXPECT_EQ(progress, (std::vector<float> { 0.0f, 1.0f }));
}
