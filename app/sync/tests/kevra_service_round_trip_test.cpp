/*
 * Runs the download, upload and export code against a running kevra-service with its demo kevras.
 * SetUp starts the service and wires one set of shared objects into the download and upload
 * pipelines, so what one operation writes to storage the next one reads. A test lists the kevras,
 * gives one a storage ID and a folder, runs an operation to its end on the main queue, and then
 * compares local storage with the service's own state. Downloading has to come first, because the
 * upload and export tests work on the descriptor and files a download leaves behind.
 */
#include "nobody_authorizer.h"
#include "sync_fixture.h"

#include <app/sync/download_operation.h>
#include <app/sync/media_service.h>
#include <app/sync/media_uploader.h>
#include <app/sync/previews.h>
#include <app/sync/upload_operation.h>

#include <app/library/classic_kdom_xml_converter.h>
#include <app/library/descriptor_utils.h>
#include <app/library/kevra_xml_parser_factory.h>
#include <app/library/media_storage_utils.h>
#include <app/library/presentation_service.h>
#include <app/library/preview_storage_utils.h>
#include <app/library/xml_storage_utils.h>
#include <app/library/zui_xml_parser.h>

#include <app/transfer/cancellable_file_manager.h>
#include <app/transfer/kvb_bundle.h>
#include <app/transfer/kvb_exporter.h>
#include <app/transfer/kvb_utils.h>

#include <app/foundation/environment/archiver.h>
#include <app/foundation/environment/host.h>
#include <app/foundation/environment/memory_cache.h>
#include <app/foundation/net/cookie_storage.h>
#include <app/foundation/net/csrf_token_manager.h>
#include <app/foundation/net/http_session_manager.h>
#include <app/foundation/net/network_session.h>
#include <app/foundation/net/private_file_cache.h>
#include <app/foundation/services/asset_service.h>
#include <app/foundation/services/font_availability.h>
#include <app/foundation/services/token_manager.h>
#include <app/foundation/services/token_service.h>
#include <app/foundation/services/video_thumbnail_generator.h>
#include <app/foundation/services/video_thumbnail_url_provider.h>
#include <app/foundation/values/data_encoding.h>
#include <app/foundation/values/file_manager.h>

#include <core/kdom/model.h>
#include <core/kdom/xml/deserialize.h>

#include <testing/foundation/test_storage_locator.h>
#include <testing/service/kevra_service.h>
#include <testing/service/storage_routes.h>
#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

using platform::reactive::Signal;
using testing::support::runMainUntil;

namespace {

// The demo kevras name no fonts; the font manager is the editor's.
class NoFonts final : public QVFontAvailabilityProtocol {
public:
    // Sends one empty list and completes, so a download waiting for fonts goes on at once instead
    // of failing.
    Signal<std::vector<std::filesystem::path>> ensureAvailabilityOfFontFiles(const std::vector<std::string>&, bool) override
    {
        return Signal<std::vector<std::filesystem::path>>::just({});
    }
};

std::string readFile(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an
    // empty string, which then fails the caller's comparison.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The objects of a zooming document by type, and the targets of its path steps.
struct Outline {
    // Objects without a type are counted under "". Looking up a type that is not there gives 0.
    std::map<std::string, int> objectsByType;
    // Kept in document order; a step without a target adds "", so the size is still the number of
    // steps.
    std::vector<std::string> path;
};

// Reads the raw XML with tinyxml2 rather than the library's parser, so its counts are an
// independent check on the document. Only direct children of the root are looked at.
Outline outline(const std::string& xml)
{
    Outline found;
    tinyxml2::XMLDocument document;
    // Text that does not parse gives an empty outline, so the expected counts fail instead of the
    // helper crashing.
    if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS)
        return found;
    const auto* root = document.RootElement();
    for (const auto* object = root->FirstChildElement("object"); object; object = object->NextSiblingElement("object"))
        ++found.objectsByType[object->Attribute("type") ? object->Attribute("type") : ""];
    if (const auto* path = root->FirstChildElement("path"))
        for (const auto* step = path->FirstChildElement("s"); step; step = step->NextSiblingElement("s"))
            found.path.push_back(step->Attribute("obj") ? step->Attribute("obj") : "");
    return found;
}

} // namespace

// The application's sync pipelines against kevra-service itself, as `make run` starts it:
// its own host name, certificate, demo kevras and storage.
class KevraServiceRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::service::KevraServiceSettings settings;
        settings.folder = temp / "service";
        // Has to come before the rest: the base address and the certificate file used below exist
        // only once the service has started.
        kevraService = testing::service::KevraService::start(settings);
        const auto base = kevraService->server->baseURL();
        // The same jar goes to the HTTP manager and the session, so both work with one set of
        // cookies.
        jar = QVCookieStorage::create(QVPrivateFileCache::create(temp / "cookies"));
        // The service has its own certificate, so the manager is given its host as trusted and its
        // CA file; HTTPS requests to it depend on both.
        auto httpManager = QVHTTPSessionManager::create(jar, QVCSRFTokenManager::create(), 20, 120, "Kevra/1.0 test",
            { QVTrustedHosts({ base }), kevraService->server->caFile().string() });
        session = QVNetworkSession::create(httpManager, jar, *URL::parse(base));
        host = *QVHost::hostWithString(base);

        auto tokenManager = QVTokenManager::create(QVTokenService::create(session, *host), std::make_shared<NobodyAuthorizer>());
        tokenManager->setTokenRefreshInterval(3000.0);
        // The kevras of this machine live under "content", apart from the service's data under
        // "service", so a file found here was really brought over.
        storage = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(temp / "content"), files);
        assets = QVAssetService::create(session, QVMediaAddressSettings {});
        auto parsers = std::make_shared<QVKevraXMLParserFactory>();
        auto handler = std::make_shared<QVSyncKevraXMLHandler>();
        auto thumbnails = std::make_shared<QVVideoThumbnailURLProvider>(QVVideoThumbnailSettings {});
        auto mediaService = QVMediaService::create(session, *host);
        auto mediaUploader = QVMediaUploader::create(mediaService, storage, tokenManager, thumbnails, assets, files);
        auto storageService = QVStorageService::create(session);
        presentationService = QVPresentationService::create(session, *host, *host);
        // The values are positional and must stay in the order the struct expects. The cache and
        // the kevra manager are fixture members, so tests can see what a download put into them.
        downloads = QVDownloadOperationServices { std::make_shared<QVXMLDownloader>(tokenManager, storageService), storage, handler,
            std::make_shared<NoFonts>(), cache, assets, files, parsers, thumbnails, QVFFmpegVideoThumbnailGenerator::create(files),
            std::make_shared<QVFlashVideoMigrator>(mediaUploader, parsers, handler), kevras };
        // Shares storage, parsers, handler and media uploader with the downloads above, so an
        // upload finds the documents and media that a download stored.
        uploads = QVUploadOperationServices { storage, presentationService, handler, std::make_shared<QVXMLUploader>(tokenManager, storageService),
            mediaUploader, std::make_shared<QVPreviewUploader>(tokenManager, storageService, storage), parsers,
            std::make_shared<QVMediaOnlineAvailability>(mediaService) };
    }
    // Runs while the fixture's members still exist, so work left on the main queue is done before
    // the objects it may refer to are destroyed.
    void TearDown() override { testing::support::drainMain(); }

    // The service's listing as the library reads it.
    std::vector<QVRemoteKevraMeta> listed()
    {
        // An error also sets done but leaves the list null, so the wait ends and the caller gets
        // an empty vector, which its own size check or search then reports.
        std::shared_ptr<const QVRemoteKevraListResult> list;
        bool done = false;
        presentationService->getRemoteKevraListWithSchemaVersion("0").subscribe(
            [&](const std::shared_ptr<const QVRemoteKevraListResult>& value) { list = value; }, [&](const Error&) { done = true; }, [&] { done = true; });
        EXPECT_TRUE(runMainUntil([&] { return done; }));
        return list ? list->objects() : std::vector<QVRemoteKevraMeta> {};
    }
    // A kevra listed by the service and not yet on this machine, with a storage id as the
    // library makes them (longer than a short string holds in place).
    QVKevraDescriptor descriptorFor(const QVRemoteKevraMeta& meta)
    {
        // For oid "demo1" the storage ID becomes "0123456789abcdef-demo1", so each kevra gets a
        // folder of its own. The folder is made before the descriptor is returned, ready for the
        // download to write into.
        auto descriptor = QVDescriptorUtils::descriptorFromRemoteKevraMeta(meta);
        EXPECT_TRUE(descriptor);
        auto storageID = "0123456789abcdef-" + meta.oid().value_or("");
        EXPECT_TRUE(storage->createDirectoryStructureForStorageID(storageID));
        return *descriptor->modelByUpdatingPropertiesWithDictionary({ { "storageID", PropertyValue(storageID) } });
    }
    // Serves downloads and uploads alike. The ASSERT inside leaves only this helper and not the
    // test, and a finished operation may still have failed or been aborted, so callers check
    // state() afterwards.
    template <typename Operation>
    void run(const std::shared_ptr<Operation>& operation)
    {
        operation->start();
        ASSERT_TRUE(runMainUntil([&] { return operation->isFinished(); }));
    }
    // Gives an empty string when there is no error, so it can be streamed into any failure
    // message.
    std::string errorOf(const QVSyncOperation& operation) const { return operation.error() ? operation.error()->description() : ""; }

    // Declared first and therefore destroyed last, after the service and the storage objects that
    // keep files in it.
    testing::support::TempDir temp;
    // Held by a unique_ptr so that a test can shut the service down early with reset().
    std::unique_ptr<testing::service::KevraService> kevraService;
    std::shared_ptr<QVCookieStorage> jar;
    std::shared_ptr<QVNetworkSession> session;
    std::optional<QVHost> host;
    std::shared_ptr<QVFileManager> files = std::make_shared<QVFileManager>();
    std::shared_ptr<QVMemoryCache> cache = std::make_shared<QVMemoryCache>();
    // Collects the descriptors that downloads hand over. Tests take the newest with
    // descriptors.back().second to go on with the state after the sync.
    std::shared_ptr<FakeKevraManager> kevras = std::make_shared<FakeKevraManager>();
    std::shared_ptr<QVKevraStorageUtils> storage;
    std::shared_ptr<QVPresentationService> presentationService;
    std::shared_ptr<QVAssetService> assets;
    QVDownloadOperationServices downloads;
    QVUploadOperationServices uploads;
};

// Every demo kevra comes down whole: its document, its picture into its media repository and
// its previews, and the document holds frames, texts, shapes, a picture and a path that the
// library's parser and the document reader (through the converter) both read.
TEST_F(KevraServiceRoundTripTest, EachDemoKevraDownloadsWithItsPictureAndPreviewsAndReads)
{
    auto metas = listed();
    // An ASSERT, because with an empty listing the loop would not run and the test would pass
    // without checking anything.
    ASSERT_EQ(metas.size(), 3u);
    QVClassicKDOMXMLConverter converter;
    for (const auto& meta : metas) {
        const auto oid = meta.oid().value_or("");
        SCOPED_TRACE(oid);
        auto descriptor = descriptorFor(meta);
        // Gets both the local descriptor, which says where to store, and the service's meta, which
        // says what is being fetched.
        auto operation = QVDownloadOperation::create(descriptor, meta, std::nullopt, downloads);
        run(operation);
        ASSERT_EQ(operation->state(), kQVSyncOperationStateFinished) << errorOf(*operation);

        auto xml = storage->xmlStorageUtilsWithStorageID(*descriptor.storageID())->xml();
        ASSERT_TRUE(xml);
        auto shape = outline(*xml);
        EXPECT_EQ(shape.objectsByType["frame"], 3);
        EXPECT_EQ(shape.objectsByType["text"], 4);
        EXPECT_EQ(shape.objectsByType["shape"], 3);
        EXPECT_EQ(shape.objectsByType["image"], 1);
        EXPECT_EQ(shape.path.size(), 5u);

        auto dom = QVKevraXMLParserFactory().zuiXMLParser()->domFromXMLString(*xml);
        ASSERT_TRUE(dom);
        // The checksum is the text of the document's hash element: for demo1, "hash-demo1".
        EXPECT_EQ(dom->checksum(), "hash-" + oid);
        // Guards the front() calls below, which are undefined on an empty vector.
        ASSERT_EQ(dom->containedMediaEntities().size(), 1u);
        const auto& picture = dom->containedMediaEntities().front();
        EXPECT_EQ(picture.kind(), QVKevraDOMMediaEntityTypeImage);
        EXPECT_EQ(picture.objectID(), "picture");
        EXPECT_FALSE(picture.isLocalResource()) << "the service has it";
        ASSERT_EQ(dom->mediaURLs().size(), 1u);
        const auto media = storage->mediaStorageUtilsWithStorageID(*descriptor.storageID());
        // Looks the file up by the URL in the document rather than by a file name, so this also
        // shows that the download filed the picture under the address the document uses.
        auto bytes = media->mediaContentsForURL(dom->mediaURLs().front());
        ASSERT_TRUE(bytes) << "the picture is in the kevra's media repository";
        EXPECT_TRUE(qv_isValidPNG(*bytes));

        auto previews = storage->previewStorageUtilsWithStorageID(*descriptor.storageID());
        // Goes through the library's own list of types, so a type added there is checked here too.
        for (auto type : QVPreviewStorageUtils::previewTypes()) {
            auto preview = previews->previewContentsForType(type);
            ASSERT_TRUE(preview) << "the preview of type " << type << " is in the kevra's repository";
            EXPECT_TRUE(qv_isValidPNG(*preview));
        }
        // The cache key is the absolute preview URL, derived from the thumbnail URL with type 3.
        // It is built with the downloader's own function because any difference in the string
        // would miss the entry.
        auto overview = cache->objectForKey(QVPreviewDownloader::previewURLBySettingPreviewType(3, *meta.thumbnailURL())->absoluteString());
        ASSERT_TRUE(overview) << "the overview preview is cached";

        Error error;
        // The document reader does not take the zooming XML directly; the converter first turns it
        // into the form that Deserialize reads.
        auto converted = converter.convertXMLString(*xml, &error);
        ASSERT_TRUE(converted) << error.description();
        tinykdom2::Kevra kevra;
        // A read can avoid failing and still report something unknown, so both are checked before
        // the objects are counted.
        auto read = tinykdom2::xml::Deserialize(*converted, kevra);
        EXPECT_FALSE(read.IsFailed()) << read.Message();
        EXPECT_FALSE(read.IsUnknown());
        // Each demo kevra holds three frames, four texts, three shapes and a picture, on a path of five steps.
        EXPECT_EQ(kevra.GetZObjects().size(), 11u) << "the converter carries every object";
        EXPECT_EQ(kevra.GetPath().size(), 5u) << "and every path step";
        // Counts alone would not show that a step kept its target. This looks for the converted
        // step that refers to the object with the ID "picture".
        EXPECT_NE(converted->find("<flyToObject><target><ref value=\"picture\"/>"), std::string::npos) << *converted;
    }
}

// An edit saved on this machine goes up through the upload pipeline as the next revision,
// and the service then holds it: in its storage, its listing and its data folder.
TEST_F(KevraServiceRoundTripTest, AnEditedKevraUploadsAsTheNextRevisionAndTheServiceHoldsIt)
{
    auto metas = listed();
    // Found by oid and not by position, so the test does not depend on the order of the listing.
    auto welcome = std::find_if(metas.begin(), metas.end(), [](const auto& m) { return m.oid() == "demo1"; });
    ASSERT_NE(welcome, metas.end());
    // A copy of the listing entry as it was before the edit; both uploads below are given this
    // same meta.
    const auto meta = *welcome;
    const auto oid = *meta.oid();
    auto download = QVDownloadOperation::create(descriptorFor(meta), meta, std::nullopt, downloads);
    run(download);
    ASSERT_EQ(download->state(), kQVSyncOperationStateFinished) << errorOf(*download);
    ASSERT_FALSE(kevras->descriptors.empty());
    // The edit starts from the descriptor the download handed to the manager, which carries the
    // version now on this machine, and not from the one passed in.
    auto downloaded = kevras->descriptors.back().second;
    ASSERT_EQ(downloaded.currentVersion(), 1);

    // The edit: a new title text and a new content hash, as a save writes them.
    auto store = storage->xmlStorageUtilsWithStorageID(*downloaded.storageID());
    auto xml = *store->xml();
    // Includes the tags so that only the hash element matches, not the same text elsewhere in the
    // document.
    const std::string before = "<hash>hash-" + oid + "</hash>";
    ASSERT_NE(xml.find(before), std::string::npos);
    xml.replace(xml.find(before), before.size(), "<hash>edited-1</hash>");
    const auto title = xml.find("Welcome to Kevra</p>");
    ASSERT_NE(title, std::string::npos);
    // 16 is the length of "Welcome to Kevra", so the closing tag stays and the text becomes
    // "Edited on this machine</p>", the string looked for in the service's file below.
    xml.replace(title, 16, "Edited on this machine");
    ASSERT_TRUE(store->writeXML(xml));
    // The checksum has to equal the hash just written into the document. The version is left at 1,
    // from which the upload works out the next one.
    auto edited = *downloaded.modelByUpdatingPropertiesWithDictionary({ { "checksum", PropertyValue("edited-1") } });

    auto upload = QVUploadOperation::create(edited, meta, false, uploads);
    run(upload);
    ASSERT_EQ(upload->state(), kQVSyncOperationStateFinished) << errorOf(*upload);
    // The new state is in the operation's own descriptor; edited is a separate value and still
    // says version 1, which the refused upload below relies on.
    EXPECT_EQ(upload->descriptor().currentVersion(), 2);
    EXPECT_EQ(upload->descriptor().lastSyncedChecksum(), "edited-1");

    auto sent = kevraService->storage->uploads();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().fields.at("version"), "2") << "the current version 1 plus 1";
    // The same revision is read from three places, the storage, the listing and the data folder,
    // since an upload has to reach all of them.
    EXPECT_EQ(kevraService->storage->revision(oid), 2);
    auto listing = kevraService->presentations->kevra(oid);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->version, 2);
    EXPECT_EQ(listing->hash, "edited-1");
    const auto folder = temp / "service" / "kevras" / oid;
    // The comparison is exact, including the newline that ends the file.
    EXPECT_EQ(readFile(folder / "revision"), "2\n");
    EXPECT_NE(readFile(folder / "document.xml").find("Edited on this machine</p>"), std::string::npos);

    // A copy that believes it is still at revision 1 makes revision 2 again: refused.
    auto stale = *edited.modelByUpdatingPropertiesWithDictionary(
        { { "checksum", PropertyValue("edited-2") }, { "lastSyncedChecksum", PropertyValue("edited-1") } });
    // The copy comes from edited, so its version is still 1 and it asks for 1 + 1 = 2, which the
    // service already holds. Its checksum "edited-2" differs from the last synced "edited-1", so
    // there is a local change to send.
    auto refused = QVUploadOperation::create(stale, meta, false, uploads);
    run(refused);
    // The operation does finish, so run returns normally; only the state tells a refusal from a
    // success.
    EXPECT_EQ(refused->state(), kQVSyncOperationStateAborted) << "the server's copy moved on";
    // Still 2, so the refused upload did not move the service on.
    EXPECT_EQ(kevraService->storage->revision(oid), 2);
}

// A synced kevra goes to a kvb file from what this machine holds: with the service gone, the
// export still finds the picture the sync brought into the kevra's media repository, under
// the name the document gives it, and the bundle holds it. The editor's router answers the
// page from the same repository when it holds the URL the page asks for, so each address by
// which the document names the picture is found there too.
TEST_F(KevraServiceRoundTripTest, ASyncedDemoKevraExportsAsKvbWithItsPictureOnceTheServiceIsGone)
{
    auto metas = listed();
    ASSERT_EQ(metas.size(), 3u);
    std::vector<QVKevraDescriptor> synced;
    for (const auto& meta : metas) {
        SCOPED_TRACE(meta.oid().value_or(""));
        auto download = QVDownloadOperation::create(descriptorFor(meta), meta, std::nullopt, downloads);
        run(download);
        ASSERT_EQ(download->state(), kQVSyncOperationStateFinished) << errorOf(*download);
        ASSERT_FALSE(kevras->descriptors.empty());
        // Taken right after each download, while the last descriptor recorded is the one for this
        // kevra.
        synced.push_back(kevras->descriptors.back().second);
    }
    // Must come after every download. From here on there is no server to answer, so what the
    // export packs has to come from local storage.
    kevraService.reset();

    auto kvbUtils = QVKvbUtils::create(files, std::make_shared<QVArchiverFactory>());
    for (const auto& descriptor : synced) {
        const auto oid = descriptor.oid().value_or("");
        SCOPED_TRACE(oid);
        const auto& storageID = *descriptor.storageID();
        auto xml = storage->xmlStorageUtilsWithStorageID(storageID)->xml();
        ASSERT_TRUE(xml);
        auto dom = QVKevraXMLParserFactory().zuiXMLParser()->domFromXMLString(*xml);
        ASSERT_TRUE(dom);
        ASSERT_EQ(dom->containedMediaEntities().size(), 1u);
        const auto& picture = dom->containedMediaEntities().front();
        auto media = storage->mediaStorageUtilsWithStorageID(storageID);
        // The document names the picture both by its source name and by its resource URL, and the
        // repository has to find it under either.
        for (const auto& name : { picture.localName().value_or(""), picture.resourceURLString().value_or("") }) {
            auto url = URL::parse(name);
            ASSERT_TRUE(url) << name;
            EXPECT_TRUE(media->mediaExistsForURL(*url)) << "the repository holds the picture under " << name;
        }
        // Kept as the reference that the bytes unpacked from the bundle are compared with.
        auto stored = media->mediaContentsForURL(*URL::parse(picture.resourceURLString().value_or("")));
        ASSERT_TRUE(stored);

        auto kevra = QVKevra::create();
        kevra->setDescriptor(descriptor);
        QVKvbExporter exporter(storage, std::make_shared<QVKevraXMLParserFactory>(), files, QVCancellableFileManager::sharedInstance(),
            kvbUtils, assets);
        const auto target = temp / (oid + ".kvb");
        // As the application runs it, on a job thread; a download it might try answers on
        // the main queue, which keeps turning meanwhile.
        std::atomic<bool> finished { false };
        // Neither this flag nor the error is atomic. The job writes them before it sets finished,
        // and this thread reads them only after join.
        bool exported = false;
        Error error;
        std::thread job([&] {
            exported = exporter.exportKevraToURL(*kevra, URL::fileURL(target), false, nullptr, &error);
            finished = true;
        });
        // An EXPECT on purpose: an ASSERT would return with the thread still joinable, and
        // destroying such a std::thread ends the whole program.
        EXPECT_TRUE(runMainUntil([&] { return finished.load(); }));
        job.join();
        ASSERT_TRUE(exported) << error.description();

        // Reads the file back from disk with a new archiver factory, so the checks below depend on
        // what was written and not on the exporter's state.
        auto bundle = QVKvbBundle::bundleFromKvbFileAtURL(URL::fileURL(target), std::make_shared<QVArchiverFactory>());
        ASSERT_TRUE(bundle);
        ASSERT_EQ(bundle->mediaEntries().size(), 1u);
        const auto& key = bundle->mediaEntries().begin()->first;
        // The entry's key has two uses: it fetches the packed bytes here, and it has to appear as
        // a url in the bundle's document below.
        auto packed = bundle->contentsForMediaWithKey(key);
        ASSERT_TRUE(packed);
        // Compared inside EXPECT_TRUE so that a mismatch does not print the whole picture into the
        // log.
        EXPECT_TRUE(*packed == *stored) << "the bundle holds the synced picture";
        auto bundleXML = bundle->xml();
        ASSERT_TRUE(bundleXML);
        EXPECT_NE(bundleXML->find("<url>" + key + "</url>"), std::string::npos) << "the bundle's document names its file: " << *bundleXML;
    }
}
