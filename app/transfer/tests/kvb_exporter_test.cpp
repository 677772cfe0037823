/*
 * Exports a kevra from a temporary storage into a kvb file and reads the archive back to check its
 * entries, first through QVKvbExporter directly and later as a job of QVKevraIOManager. The base
 * fixture prepares the storage folders, a preview and a test server; a test adds the XML and the
 * media it needs and then exports. Errors come back through the Error pointer and are mapped to a
 * failure reason, which has a table test of its own. The job fixture adds what the library and the
 * export hooks were told, recorded as the job runs.
 */
#include <app/transfer/kevra_io_manager.h>
#include <app/transfer/kvb_exporter.h>

#include "transfer_fixture.h"

#include <app/library/media_storage_utils.h>
#include <app/library/preview_storage_utils.h>
#include <app/library/xml_storage_utils.h>

#include <app/foundation/values/unique_string.h>

#include <testing/foundation/http_fixture.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/foundation/test_storage_locator.h>

#include <platform/base/hooks.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

using platform::foundation::URL;
namespace pf = platform::foundation;

namespace {


// Wraps the objects in the smallest kevra XML these tests use. The hash is a fixed text and is not
// computed from the objects.
std::string document(const std::string& objects)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><zuikevra version="0">)" + objects + "<hash>0badf00d</hash></zuikevra>";
}

// An image whose source is the local media name. A resource URL adds the remote place from which a
// medium missing in the store can be fetched; without one the resource element is left out
// altogether.
std::string imageObject(const std::string& id, const std::string& localName, const std::string& resourceURL = "")
{
    std::string resource = resourceURL.empty() ? "" : "<resource><id>9</id><url>" + resourceURL + "</url></resource>";
    return R"(<object id=")" + id + R"(" type="image"><source><url>)" + localName + "</url></source>" + resource + "</object>";
}

class KvbExporterTest : public HTTPStackTest {
protected:
    void SetUp() override
    {
        HTTPStackTest::SetUp();
        locator = std::make_shared<TestStorageLocator>(temp / "storage");
        storage = QVKevraStorageUtils::create(locator, files);
        // The folders come first, since the preview below and the media of the tests are written
        // into them.
        ASSERT_TRUE(storage->createDirectoryStructureForStorageID(storageID));
        // Of the previews it is this one, type 3, whose bytes are expected later as
        // kevra/preview.png.
        ASSERT_TRUE(pf::writeFile(*storage->previewStorageUtilsWithStorageID(storageID)->previewFileURLForType(3).filePath(), "PNG3"));
        kvbUtils = QVKvbUtils::create(files, std::make_shared<QVArchiverFactory>());
        assets = QVAssetService::create(session);
        kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary({ { "localID", "L1" }, { "storageID", storageID }, { "title", "Talk" },
            { "xmlSchemaVersion", "0" }, { "currentVersion", 3 }, { "ownerUserID", 7 } }));
    }

    std::vector<testing::service::RouteTable> routeTables() const override
    {
        // remote.png has content to download, while gone.png answers 404, so a medium that points
        // to it can neither be found in the store nor fetched.
        return { { { "GET", "/files/remote.png", [](const httplib::Request&, httplib::Response& res) { res.set_content("REMOTE", "image/png"); } },
            { "GET", "/files/gone.png", [](const httplib::Request&, httplib::Response& res) { res.status = 404; } } } };
    }

    std::string remote(const std::string& name) const { return service->baseURL() + "/files/" + name; }

    // The ASSERT leaves this helper, not the test that calls it; gtest allows it here because the
    // function returns void.
    void storeXML(const std::string& xml) { ASSERT_TRUE(storage->xmlStorageUtilsWithStorageID(storageID)->writeXML(xml)); }
    void storeMedia(const std::string& localName, const std::string& bytes)
    {
        // The key is the local name parsed as a URL, the same text the XML gives as the image's
        // source. A different spelling would make the exporter miss the medium.
        ASSERT_TRUE(storage->mediaStorageUtilsWithStorageID(storageID)->persistMediaContentsForURL(pf::Data(bytes.begin(), bytes.end()),
            *URL::parse(localName)));
    }

    // Exports run on a job thread in the application, and downloads may answer on the main
    // queue: run the export off the main thread and keep the main queue turning meanwhile.
    bool exportOffMain(QVKvbExporter& one, const std::filesystem::path& target, bool ignoring, QVKevraExportProgressBlock progress, Error* error)
    {
        std::atomic<bool> finished { false };
        bool result = false;
        std::thread job([&] {
            result = one.exportKevraToURL(*kevra, URL::fileURL(target), ignoring, std::move(progress), error);
            // This is the thread's last step. The result and the error are plain variables, and
            // the test reads them only after the join below.
            finished = true;
        });
        // Joining without pumping first could wait for ever on an answer that is queued for this
        // very thread.
        EXPECT_TRUE(testing::support::runMainUntil([&] { return finished.load(); }));
        job.join();
        return result;
    }

    std::shared_ptr<QVKvbExporter> exporter()
    {
        return std::make_shared<QVKvbExporter>(storage, parsers, files, QVCancellableFileManager::sharedInstance(), kvbUtils, assets);
    }

    // Entry name to content of a written bundle.
    std::map<std::string, std::string> entriesOf(const std::filesystem::path& kvb)
    {
        std::map<std::string, std::string> entries;
        auto archive = qv_zipArchiver()->archiveWithURL(URL::fileURL(kvb), false);
        EXPECT_TRUE(archive);
        if (archive)
            for (const auto& entry : (*archive)->entries()) {
                // An entry that cannot be read keeps its place in the map with a marker text, so
                // it still counts towards the size and does not pass for empty content.
                auto data = entry->newData();
                entries[entry->name()] = data ? std::string(data->begin(), data->end()) : "<unreadable>";
            }
        return entries;
    }

    std::shared_ptr<QVFileManager> files = QVFileManager::defaultManager();
    std::shared_ptr<TestStorageLocator> locator;
    std::shared_ptr<QVKevraStorageUtils> storage;
    std::shared_ptr<QVKevraXMLParserFactory> parsers = std::make_shared<QVKevraXMLParserFactory>();
    std::shared_ptr<QVKvbUtils> kvbUtils;
    std::shared_ptr<QVAssetService> assets;
    std::shared_ptr<QVKevra> kevra = QVKevra::create();
    // As the library names storage folders: too long to live inside the string object.
    const std::string storageID = QVUniqueString::uniqueString();
};

TEST_F(KvbExporterTest, TargetsGetTheKvbExtensionAndAKevraWithoutMediaGivesThreeEntriesAndNoProgress)
{
    storeXML(document(""));
    // The extension is compared with its case: talk.KVB does not count as having it and becomes
    // talk.KVB.kvb. The first two names lead to the same talk.kvb, so the second export also has
    // to replace an existing file.
    const std::pair<const char*, const char*> names[] = { { "talk", "talk.kvb" }, { "talk.kvb", "talk.kvb" }, { "talk.KVB", "talk.KVB.kvb" } };
    for (const auto& [given, written] : names) {
        auto one = exporter();
        int progressCalls = 0;
        Error error;
        // This kevra has no media and so nothing to download, which lets the export run directly
        // on the main thread.
        ASSERT_TRUE(one->exportKevraToURL(*kevra, URL::fileURL(temp / given), false, [&](double, bool*) { ++progressCalls; }, &error))
            << error.description();
        EXPECT_EQ(one->kvbURL()->filePath(), temp / written);
        auto entries = entriesOf(temp / written);
        // The size is checked before any lookup, because indexing the map with a missing name adds
        // that name and would change the count.
        EXPECT_EQ(entries.size(), 3u) << given;
        EXPECT_EQ(entries["kevra/preview.png"], "PNG3");
        // Without media the progress block is not called at all, so a caller cannot count on a
        // closing 1.0 here, as it can in the next test.
        EXPECT_EQ(progressCalls, 0);
        EXPECT_FALSE(pf::fileExists(*one->bundleURL()->filePath())) << "the staging folder is removed";
    }
}

TEST_F(KvbExporterTest, StoredAndDownloadedMediaLandInTheBundleUnderTheirStoredNames)
{
    // photo.jpg will be in the store and has no remote address; fetched.png exists on the server
    // alone.
    storeXML(document(imageObject("a", "photo.jpg") + imageObject("b", "fetched.png", remote("remote.png"))));
    storeMedia("photo.jpg", std::string(300000, 'J'));
    std::vector<double> fractions;
    Error error;
    auto one = exporter();
    ASSERT_TRUE(exportOffMain(*one, temp / "talk", false, [&](double f, bool*) { fractions.push_back(f); }, &error)) << error.description();

    auto media = storage->mediaStorageUtilsWithStorageID(storageID);
    EXPECT_TRUE(media->mediaExistsForURL(*URL::parse("fetched.png"))) << "the download is kept in the kevra's media store";
    // A medium's name in the bundle is the name of its file in the store followed by the extension
    // of its local name, so the test builds the expected names in the same way.
    auto photoFile = media->fileURLForMediaWithURL(*URL::parse("photo.jpg"))->filePath()->filename().string() + ".jpg";
    auto fetchedFile = media->fileURLForMediaWithURL(*URL::parse("fetched.png"))->filePath()->filename().string() + ".png";
    auto entries = entriesOf(temp / "talk.kvb");
    EXPECT_EQ(entries["kevra/repo/" + photoFile], std::string(300000, 'J'));
    EXPECT_EQ(entries["kevra/repo/" + fetchedFile], "REMOTE");
    // Media in a bundle are looked up by their name below kevra/repo/, so the exported XML has to
    // carry those names and not the ones it was stored with.
    EXPECT_NE(entries["kevra/content.xml"].find(photoFile), std::string::npos) << "the XML names the bundle files";
    EXPECT_NE(entries["kevra/content.xml"].find(fetchedFile), std::string::npos);
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

TEST_F(KvbExporterTest, AMissingMediumThatCannotBeFetchedFailsUnlessIgnored)
{
    storeXML(document(imageObject("a", "lost.png", remote("gone.png"))));
    Error error;
    // A null progress block is accepted, here and in the second export below.
    EXPECT_FALSE(exportOffMain(*exporter(), temp / "talk", false, nullptr, &error));
    EXPECT_TRUE(error.matches(kQVKevraExporterErrorDomain, QVKevraExporterErrorMedia)) << error.description();
    EXPECT_EQ(QVKevraExportFailureReasonFromError(error), QVKevraExportFailureReasonMissingAssets);
    // A failed export leaves no file under the target's name.
    EXPECT_FALSE(pf::fileExists(temp / "talk.kvb"));

    // The same kevra now passes, because the missing medium is ignored.
    ASSERT_TRUE(exporter()->exportKevraToURL(*kevra, URL::fileURL(temp / "talk"), true, nullptr, &error)) << error.description();
    auto entries = entriesOf(temp / "talk.kvb");
    // The lost medium adds no entry, so the count is the same as for a kevra without media.
    EXPECT_EQ(entries.size(), 3u);
    // The store gives a file name for a medium it does not hold, which is how the expected name
    // can be worked out here.
    auto lostFile = storage->mediaStorageUtilsWithStorageID(storageID)->fileURLForMediaWithURL(*URL::parse("lost.png"))->filePath()->filename().string();
    EXPECT_NE(entries["kevra/content.xml"].find(lostFile + ".png"), std::string::npos) << "the XML still names the missing file";
}

TEST(KvbExportFailureReason, ReadsTheFailingStepsErrorThenTheExportCode)
{
    // Builds an export error that carries the failing step's error as its underlying error.
    auto withUnderlying = [](long code, const Error& underlying) {
        return Error(kQVKevraExporterErrorDomain, code, { { platform::base::kUnderlyingErrorKey, std::make_shared<const Error>(underlying) } });
    };
    // The domain and the code stay the same for every number, so the errno in the user info is the
    // only clue to the cause.
    auto errnoError = [](int number) { return Error(kQVCancellableFileManagerErrorDomain, -4, { { pf::kErrnoErrorKey, std::int64_t(number) } }); };
    // The same missing file below gives missing assets under -6 but an unknown error under -9,
    // while a full disk decides under both -10 and -6. EROFS counts as denied permission. The read
    // error under -13 says nothing useful, so the export code itself decides; the same -13 from
    // another domain is unknown.
    const std::pair<Error, unsigned> cases[] = {
        { withUnderlying(-6, Error(pf::kFileErrorDomain, pf::kFileErrorNoSuchFile)), QVKevraExportFailureReasonMissingAssets },
        { withUnderlying(-9, Error(pf::kFileErrorDomain, pf::kFileErrorNoSuchFile)), QVKevraExportFailureReasonUnknownError },
        { withUnderlying(-10, Error(pf::kFileErrorDomain, pf::kFileErrorNoSpace)), QVKevraExportFailureReasonNotEnoughDiskSpace },
        { withUnderlying(-6, errnoError(ENOSPC)), QVKevraExportFailureReasonNotEnoughDiskSpace },
        { withUnderlying(-6, Error(pf::kFileErrorDomain, pf::kFileErrorPermission)), QVKevraExportFailureReasonPermissionDenied },
        { withUnderlying(-2, errnoError(EROFS)), QVKevraExportFailureReasonPermissionDenied },
        { withUnderlying(-13, Error(pf::kFileErrorDomain, pf::kFileErrorRead)), QVKevraExportFailureReasonUnsupportedXML },
        { Error(kQVKevraExporterErrorDomain, -15), QVKevraExportFailureReasonMissingAssets },
        { Error(kQVKevraExporterErrorDomain, -16), QVKevraExportFailureReasonMissingAssets },
        { Error(kQVKevraExporterErrorDomain, -1), QVKevraExportFailureReasonUnknownError },
        { Error("OtherDomain", -13), QVKevraExportFailureReasonUnknownError },
    };
    for (const auto& [error, reason] : cases)
        EXPECT_EQ(QVKevraExportFailureReasonFromError(error), reason) << error.description();
}

// Runs exports as jobs. The hooks write their events into a list, and the recording library keeps
// the export states it was told.
class KvbExportJobTest : public KvbExporterTest {
protected:
    void SetUp() override
    {
        KvbExporterTest::SetUp();
        factory = QVKvbExportOperationFactory::create(storage, parsers, files, QVCancellableFileManager::sharedInstance(), kvbUtils, library, assets);
        jobs = QVKevraIOManager::create({ factory });
        for (const char* point : { QVKvbExportOperationFactory::kDidStartHook, QVKvbExportOperationFactory::kDidFinishHook,
                 QVKvbExportOperationFactory::kDidFailHook, QVKvbExportOperationFactory::kDidCancelHook })
            tokens.push_back(platform::base::hooks().after(point, [this, point](const platform::base::HookArguments& arguments) {
                // A hook may be called on the job's thread while the test reads the list on the
                // main thread.
                std::lock_guard guard(lock);
                // Keeps what follows the first dot of the hook's name and adds " forced" when the
                // second argument is true, giving lines such as "didStartExportingKevraToKvb
                // forced".
                events.push_back(std::string(point).substr(std::string(point).find('.') + 1) + (std::any_cast<bool>(arguments.at(1)) ? " forced" : ""));
            }));
    }
    void TearDown() override
    {
        // The hooks capture this fixture, so they are taken out before it goes away; one left
        // behind would be called with a dangling pointer by the next export.
        for (auto token : tokens)
            platform::base::hooks().remove(token);
        KvbExporterTest::TearDown();
    }
    std::vector<std::string> seenEvents()
    {
        // A copy is returned, so the caller can compare it after the lock is released.
        std::lock_guard guard(lock);
        return events;
    }

    std::shared_ptr<RecordingKevraManager> library = std::make_shared<RecordingKevraManager>();
    std::shared_ptr<QVKvbExportOperationFactory> factory;
    std::shared_ptr<QVKevraIOManager> jobs;
    std::vector<platform::base::HookToken> tokens;
    std::mutex lock;
    std::vector<std::string> events;
};

TEST_F(KvbExportJobTest, AJobSetsTheExportStateWhileItRunsAndReportsItsEnd)
{
    storeXML(document(imageObject("a", "photo.jpg")));
    storeMedia("photo.jpg", "JPEG");
    auto outcome = receive(jobs->exportKevraAsKvb(*kevra, true, URL::fileURL(temp / "job.kvb")));
    EXPECT_TRUE(outcome.completed);
    EXPECT_FALSE(outcome.error);
    // The job's signal ends when the job reports; the operation is marked finished just after.
    EXPECT_TRUE(testing::support::runMainUntil([&] { return library->recordedExportStates().size() == 2 && seenEvents().size() == 2; }));
    // The job sets the state to 2 as it starts and back to 0 at its end, both under the kevra's
    // local id.
    EXPECT_EQ(library->recordedExportStates(), (std::vector<std::pair<std::string, unsigned>> { { "L1", 2 }, { "L1", 0 } }));
    EXPECT_EQ(seenEvents(), (std::vector<std::string> { "didStartExportingKevraToKvb forced", "didFinishExportingKevraToKvb forced" }));
    // The three entries of an export without media, plus the photo.
    EXPECT_EQ(entriesOf(temp / "job.kvb").size(), 4u);
}

TEST_F(KvbExportJobTest, CancellingDuringTheMediaCopyEndsWithMinusOneAndTheCancelEvent)
{
    storeXML(document(imageObject("a", "big.jpg")));
    // At 24 MiB the copy has room to report progress before it is done, and that report is what
    // triggers the cancellation.
    storeMedia("big.jpg", std::string(24 << 20, 'B'));
    // The operation is made through the factory and enqueued by hand, because the test needs the
    // object itself to cancel it.
    auto operation = factory->kvbExportOperationForKevra(*kevra, false, URL::fileURL(temp / "job.kvb"));
    auto progress = jobs->enqueueOperation(operation);
    // The block runs for each progress value, so cancel() may well be called more than once on the
    // same operation.
    auto cancelling = progress.subscribe([operation](const float&) { operation->cancel(); });
    auto outcome = receive(progress);
    EXPECT_TRUE(testing::support::runMainUntil([&] { return seenEvents().size() == 2; }));
    ASSERT_TRUE(outcome.error);
    // A cancelled job ends its signal with an error, not with a completion, and the code tells it
    // apart from a real failure.
    EXPECT_TRUE(outcome.error->matches(kQVKevraExporterErrorDomain, QVKevraExporterErrorCancelled)) << outcome.error->description();
    EXPECT_EQ(seenEvents(), (std::vector<std::string> { "didStartExportingKevraToKvb", "didCancelExportingKevraToKvb" }));
    // The state has to return to 0 after a cancellation too; otherwise the library would go on
    // treating the kevra as being exported.
    EXPECT_EQ(library->recordedExportStates().back(), (std::pair<std::string, unsigned>("L1", 0)));
    EXPECT_FALSE(pf::fileExists(temp / "job.kvb"));
    // Ends the extra subscription, whose block holds a reference to the operation.
    cancelling.dispose();
}

} // namespace
