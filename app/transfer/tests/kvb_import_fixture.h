/*
 * Builds kvb bundles on disk and runs them through the import operation on a job queue, so that a
 * test can check the outcome, the library and the storage folder afterwards. The free functions
 * give the pieces of document text that bundle() packs with the optional descriptor, preview and
 * media. SetUp publishes a signed-in user, makes the storage under the temporary folder, and lets
 * useLibrary wire the import's collaborators to a library. A test then calls run(), which takes
 * the file through the factory and the queue and returns when the import's signal has ended. The
 * recorded library, fonts and thumbnail cache last for the whole test, so a test with several
 * imports clears what it wants to count afresh.
 */
#pragma once

// A kvb import over real storage, with the library as jobs see it recorded.

#include <app/transfer/kevra_io_manager.h>
#include <app/transfer/kvb_import_operation.h>

#include "transfer_fixture.h"

#include <app/foundation/environment/memory_cache.h>
#include <app/foundation/values/unique_string.h>
#include <app/library/xml_storage_utils.h>

#include <testing/foundation/http_fixture.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/foundation/test_storage_locator.h>

#include <platform/foundation/files.h>

#include <gtest/gtest.h>

#include <json/json.h>

using platform::foundation::URL;
namespace pf = platform::foundation;

namespace kvb_import_fixture {

// Records the font files each import asks for, and answers at once.
class RecordingFonts final : public QVFontAvailabilityProtocol {
public:
    // An import that asks for fonts without ignoring errors fails the test here. The empty signal
    // ends without naming a font file, so an import under test has to get along with no fonts
    // found.
    platform::reactive::Signal<std::vector<std::filesystem::path>> ensureAvailabilityOfFontFiles(const std::vector<std::string>& names,
        bool ignoringErrors) override
    {
        std::lock_guard guard(lock);
        asked.push_back(names);
        EXPECT_TRUE(ignoringErrors);
        return platform::reactive::Signal<std::vector<std::filesystem::path>>::empty();
    }
    std::mutex lock;
    std::vector<std::vector<std::string>> asked;
};

// The body goes in as it is, without escaping, so callers pass well-formed elements.
inline std::string document(const std::string& body)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><zuikevra version="0">)" + body + "</zuikevra>";
}

// Without a resourceURL the whole resource element is left out, so the medium can be looked for by
// its local name alone. The resource id is the same 9 for each image that has one.
inline std::string image(const std::string& id, const std::string& localName, const std::string& resourceURL = "")
{
    std::string resource = resourceURL.empty() ? "" : "<resource><id>9</id><url>" + resourceURL + "</url></resource>";
    return R"(<object id=")" + id + R"(" type="image"><source><url>)" + localName + "</url></source>" + resource + "</object>";
}

// The oid given here is what an import without a descriptor can be matched by.
inline std::string sync(const std::string& oid, const std::string& title)
{
    return "<sync><oid>" + oid + "</oid><title>" + title + "</title></sync>";
}

class KvbImportTest : public HTTPStackTest {
protected:
    // The order matters: storage is built from the locator, and useLibrary copies storage and
    // login into the import's collaborators, so both must be ready before it runs. The user's id 7
    // and name are what the tests expect on an imported kevra.
    void SetUp() override
    {
        HTTPStackTest::SetUp();
        login->publish(*QVUserAccount::modelWithDictionary({ { "userID", 7 }, { "email", "ada@example.com" }, { "firstName", "Ada" }, { "lastName", "L" } }));
        locator = std::make_shared<TestStorageLocator>(temp / "storage");
        storage = QVKevraStorageUtils::create(locator, files);
        useLibrary(library);
    }

    // The import's factory and job manager over this library.
    void useLibrary(std::shared_ptr<QVKevraManagerProtocol> kevraManager)
    {
        // Makes the local test service count as a media host, so that addresses from remote() are
        // fetched while those on other hosts are not.
        QVMediaAddressSettings hosts;
        hosts.storageHost = "127.0.0.1";
        QVKvbImportCollaborators c;
        c.fileManager = files;
        c.kvbUtils = QVKvbUtils::create(files, archivers);
        c.xmlParserFactory = std::make_shared<QVKevraXMLParserFactory>();
        c.loginManager = login;
        c.kevraManager = std::move(kevraManager);
        c.kevraStorageUtils = storage;
        c.thumbnailCache = thumbnails;
        c.archiverFactory = archivers;
        c.fontManager = fonts;
        c.videoThumbnailURLProvider = std::make_shared<QVVideoThumbnailURLProvider>();
        c.videoThumbnailGenerator = QVFFmpegVideoThumbnailGenerator::create(files);
        c.assetService = QVAssetService::create(session, hosts);
        // Calling useLibrary again replaces the factory and the job manager, and jobs queued on
        // the former manager are not carried over. Choose the library before queueing anything.
        factory = QVKvbImportOperationFactory::create(c);
        jobs = QVKevraIOManager::create({ factory });
    }

    std::vector<testing::service::RouteTable> routeTables() const override
    {
        // The answer repeats the requested name, so a test can tell which file a stored medium
        // came from: /files/fetch.png gives "FETCHED fetch.png". The name gone.png gets a 404
        // instead.
        return { { { "GET", "/files/(.*)", [](const httplib::Request& req, httplib::Response& res) {
            if (req.matches[1] == "gone.png")
                res.status = 404;
            else
                res.set_content("FETCHED " + std::string(req.matches[1]), "image/png");
        } } } };
    }
    std::string remote(const std::string& name) const { return service->baseURL() + "/files/" + name; }

    // A bundle of the fixed entries given (none left out when empty) and the media.
    std::filesystem::path bundle(const std::string& name, const std::optional<Json::Value>& descriptor, const std::string& xml,
        const std::optional<std::string>& preview = std::nullopt, const std::map<std::string, std::string>& media = {})
    {
        std::vector<std::pair<std::string, std::string>> entries;
        // An absent descriptor leaves the entry out altogether, which an empty JSON value would
        // not do. The preview is treated alike, while content.xml is written in every bundle.
        if (descriptor)
            entries.emplace_back("kevra/descriptor.json", Json::writeString(Json::StreamWriterBuilder(), *descriptor));
        entries.emplace_back("kevra/content.xml", xml);
        if (preview)
            entries.emplace_back("kevra/preview.png", *preview);
        for (const auto& [key, bytes] : media)
            entries.emplace_back("kevra/repo/" + key, bytes);
        auto path = temp / name;
        auto archive = qv_zipArchiver()->archiveWithURL(URL::fileURL(path), true);
        EXPECT_TRUE(archive);
        std::vector<std::shared_ptr<QVArchiveEntry>> made;
        int n = 0;
        for (const auto& [entry, content] : entries) {
            // An archive entry takes its content from a file, so each content is first written to
            // a numbered one. For "m.kvb" with a preview and two media but no descriptor,
            // m.kvb.part1 holds the document, part2 the preview, and part3 and part4 the media in
            // the order of their keys. Numbers avoid the slashes that entry names contain.
            auto file = temp / (name + ".part" + std::to_string(++n));
            EXPECT_TRUE(pf::writeFile(file, content));
            made.push_back(qv_zipArchiver()->archiveEntryWithName(entry, 0, URL::fileURL(file)));
        }
        EXPECT_TRUE((*archive)->updateEntries(made));
        return path;
    }

    static Json::Value kvbDescriptor(const std::string& localID, const std::string& oid = "", const std::string& title = "")
    {
        Json::Value json;
        json["lid"] = localID;
        // Differs from the signed-in user's 7, so a test can see that ownership comes from the
        // account and not from the bundle.
        json["owner"] = "42";
        // An empty oid or title leaves its key out, so the import meets a missing field and not an
        // empty string.
        if (!oid.empty())
            json["oid"] = oid;
        if (!title.empty())
            json["title"] = title;
        return json;
    }

    struct Import {
        ::Outcome<float> outcome;
        // Kept so that the stage and the kevra can still be read once the import has ended.
        std::shared_ptr<QVKvbImportOperation> operation;
    };
    // The two flags stand side by side and are easy to swap: run(file, true) ignores missing
    // media, run(file, false, true) ignores conflicts. The callback gets the operation too, so it
    // can act on it, such as cancel it, in the middle of a run.
    Import run(const std::filesystem::path& file, bool ignoringMissing = false, bool ignoringConflicts = false,
        std::function<void(QVKvbImportOperation&, float)> onProgress = nullptr)
    {
        auto operation = factory->kvbImportOperationForKvbFileAtURL(URL::fileURL(file), ignoringMissing, ignoringConflicts);
        // Held until the test listens, so every progress number is seen.
        jobs->queue()->setSuspended(true);
        auto progress = jobs->enqueueOperation(operation);
        platform::reactive::Disposable watching;
        if (onProgress)
            watching = progress.subscribe([operation, onProgress](const float& value) { onProgress(*operation, value); });
        auto seen = std::make_shared<std::vector<float>>();
        auto recording = progress.subscribe([seen](const float& value) { seen->push_back(value); });
        jobs->queue()->setSuspended(false);
        auto outcome = receive(progress);
        // receive() subscribes after the queue has been let go and may come too late for the first
        // numbers. The recorder was attached before that, so its list replaces the one in the
        // outcome.
        outcome.values = *seen;
        recording.dispose();
        watching.dispose();
        return { outcome, operation };
    }

    // Puts a kevra straight into the library's list and not into created, which the tests read as
    // what imports have made. It gets a new storage id but no folder on disk.
    std::shared_ptr<QVKevra> library_add(const std::string& localID, const std::string& oid)
    {
        auto kevra = QVKevra::create();
        pf::PropertyDictionary fields { { "localID", localID }, { "storageID", QVUniqueString::uniqueString() }, { "xmlSchemaVersion", "0" },
            { "currentVersion", 1 }, { "ownerUserID", 7 } };
        if (!oid.empty())
            fields.emplace("oid", oid);
        kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary(fields));
        library->library.push_back(kevra);
        return kevra;
    }

    std::filesystem::path documentFolderOf(const QVKevraDescriptor& descriptor) const
    {
        // Must agree with the root given to the locator in SetUp. The descriptor needs a storage
        // id, as it is dereferenced unchecked.
        return temp / "storage" / *descriptor.storageID() / "kevra";
    }

    std::shared_ptr<QVFileManager> files = QVFileManager::defaultManager();
    std::shared_ptr<QVArchiverFactory> archivers = std::make_shared<QVArchiverFactory>();
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    // Stays in place when useLibrary is given another manager, but then sees nothing of the
    // imports.
    std::shared_ptr<RecordingKevraManager> library = std::make_shared<RecordingKevraManager>();
    std::shared_ptr<QVMemoryCache> thumbnails = std::make_shared<QVMemoryCache>();
    std::shared_ptr<RecordingFonts> fonts = std::make_shared<RecordingFonts>();
    // This and the members below are null until SetUp has run.
    std::shared_ptr<TestStorageLocator> locator;
    std::shared_ptr<QVKevraStorageUtils> storage;
    std::shared_ptr<QVKvbImportOperationFactory> factory;
    std::shared_ptr<QVKevraIOManager> jobs;
};

} // namespace kvb_import_fixture
