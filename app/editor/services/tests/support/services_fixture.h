/*
 * Builds a small library in a temporary folder for tests of the services. LibraryFixture::store
 * puts a document on disk and registers the matching kevra with the test manager, which gives a
 * service from makeStorageService both sides to work on; call then sends that service a request
 * and returns what was delivered while subscribing. The storage helper and the service are given
 * the same FaultyFileManager, whose flags a test can flip to make chosen writes fail. TestWindow
 * plays the service's context and keeps the events it is handed.
 */
#pragma once

#include <app/editor/host/rest_service.h>
#include <app/editor/host/rest_service_event.h>
#include <app/editor/host/guest_kevra_downloader_protocol.h>
#include <app/editor/services/rest_storage_service.h>

#include "test_library.h"

#include <app/foundation/environment/memory_cache.h>
#include <app/foundation/values/file_manager.h>
#include <app/library/kevra_xml_parser_factory.h>
#include <platform/ui/image.h>

#include <app/library/kevra.h>
#include <app/library/kevra_descriptor.h>
#include <app/library/kevra_manager_protocol.h>
#include <app/library/kevra_storage_utils.h>
#include <app/library/remote_kevra.h>

#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace services_test {

namespace pf = platform::foundation;

// The parts of a descriptor that a test may vary. The two optional fields are left out of the
// dictionary when unset, which is different from passing an empty string.
struct KevraFields {
    std::string title = "Stored";
    std::int64_t currentVersion = 0;
    std::optional<std::string> oid;
    std::optional<std::string> thumbnailURL;
    bool canEdit = true;
    bool canDelete = false;
};

inline std::shared_ptr<QVKevra> makeKevra(const std::string& storageID, const KevraFields& fields = {})
{
    // The local id is derived from the storage id, so "s1" gets "L-s1". Setters that take a local
    // id can therefore be matched to the kevra a test stored.
    pf::PropertyDictionary values { { "localID", "L-" + storageID }, { "storageID", storageID }, { "title", fields.title },
        { "xmlSchemaVersion", "0" }, { "currentVersion", fields.currentVersion }, { "ownerUserID", 7 }, { "isEditable", fields.canEdit },
        { "isDeletable", fields.canDelete } };
    if (fields.oid)
        values.emplace("oid", *fields.oid);
    if (fields.thumbnailURL)
        values.emplace("thumbnailURL", *fields.thumbnailURL);
    auto descriptor = QVKevraDescriptor::modelWithDictionary(values);
    // The message is evaluated only when the check fails, so error() is not asked of a descriptor
    // that was built.
    EXPECT_TRUE(descriptor) << descriptor.error().description();
    auto kevra = QVKevra::create();
    kevra->setDescriptor(*descriptor);
    return kevra;
}

struct CallOutcome {
    std::optional<QVRESTResponse> response;
    std::optional<Error> error;
};

// One call through the dispatcher, as the router makes it.
inline CallOutcome call(QVRESTService& service, unsigned method, const std::string& path, std::optional<std::string> body = std::nullopt)
{
    std::vector<QVRequestBodyPart> parts;
    // No body sends an empty part list, while an empty string still sends one part.
    if (body)
        parts.emplace_back(1u, *body);
    CallOutcome outcome;
    // The handlers write to the local outcome, which is returned as soon as subscribe is done. No
    // queue is run here; callService is the variant that waits for answers arriving later.
    QVRESTService::restServiceHandleRequest(service, method, path, { { "urlScheme", "https://" } }, {}, parts)
        .subscribe([&](const QVRESTResponse& r) { outcome.response = r; }, [&](const Error& e) { outcome.error = e; });
    return outcome;
}

// The innermost error of a chain of "nestedError"s.
inline Error innermost(Error error)
{
    // For A holding B holding C this ends at C; an error without a nested one is returned
    // unchanged.
    while (auto nested = error.errorValue("nestedError"))
        error = *nested;
    return error;
}

// A bundle with the interface languages the tests choose from.
inline std::shared_ptr<pf::Bundle> languageBundle(const std::filesystem::path& folder)
{
    // Makes "en.lproj", "de.lproj" and so on, creating the bundle folder itself if needed. "de-AT"
    // and "pt-BR" stand beside their base languages "de" and "pt", while "fr", "ja" and "nl" have
    // no regional variant.
    for (const auto* language : { "en", "de", "de-AT", "fr", "ja", "nl", "pt", "pt-BR" })
        std::filesystem::create_directories(folder / (std::string(language) + ".lproj"));
    return pf::Bundle::create(folder);
}

// The real file manager, whose document or media writes a test can make fail.
class FaultyFileManager final : public QVFileManager {
public:
    Expected<void> qv_writeBytesToURLOptions(std::string_view bytes, const URL& url, unsigned options) override
    {
        // Matches "/repos/" anywhere in the URL and returns before the real write, so a refused
        // write leaves the disk as it was. Other byte writes go through even while the flag is
        // set.
        if (failMediaWrites && url.absoluteString().find("/repos/") != std::string::npos)
            return Error("TestFileSystem", 28);
        return QVFileManager::qv_writeBytesToURLOptions(bytes, url, options);
    }
    bool failMediaWrites = false;
    Expected<void> qv_writeStringToURL(const std::string& text, const URL& url, bool atomically, QVStringEncoding encoding) override
    {
        // The leading slash makes this match the whole file name: ".../s1/kevra/content.xml"
        // fails, ".../old-content.xml" is still written.
        if (failDocumentWrites && url.absoluteString().ends_with("/content.xml"))
            return Error("TestFileSystem", 28);
        return QVFileManager::qv_writeStringToURL(text, url, atomically, encoding);
    }
    bool failDocumentWrites = false;
};

// The editor window as the services see it: the events it was handed.
class TestWindow final : public QVRESTServiceContextDelegate {
public:
    std::shared_ptr<QVRESTService> restServiceForName(const std::string&) override { return nullptr; }
    std::optional<std::string> authKeyForServiceTokens() override { return std::nullopt; }
    bool isGuestKevra() override { return false; }
    bool isInCoeditModeForCurrentKevra() override { return false; }
    void handleServiceEvent(std::shared_ptr<const QVRESTServiceEvent> event) override
    {
        // Events may be handed over from another thread, so a test that reads the list while work
        // is still running should hold this lock as well.
        std::lock_guard guard(lock);
        events.push_back(std::move(event));
    }
    std::shared_ptr<QVHTTPRequestUtils> httpRequestUtils() override { return nullptr; }
    std::shared_ptr<QVKevra> kevra() override { return openKevra; }

    // Null until a test sets it, in which case the services are told that no kevra is open.
    std::shared_ptr<QVKevra> openKevra;
    std::mutex lock;
    std::vector<std::shared_ptr<const QVRESTServiceEvent>> events;
};

inline std::shared_ptr<QVThumbnailCache> makeThumbnailCache()
{
    // The first function turns an image into bytes for storing and the second turns bytes back
    // into an image. Each reports failure as an absent result: empty PNG data becomes no value,
    // undecodable bytes become a null image.
    auto cache = std::make_shared<QVThumbnailCache>(
        [](const platform::ui::Image& image) -> std::optional<pf::Data> {
            auto png = image.pngData();
            return png.empty() ? std::nullopt : std::optional<pf::Data>(png);
        },
        [](const pf::Data& bytes) -> std::shared_ptr<platform::ui::Image> {
            auto image = platform::ui::Image::fromPNGData(bytes);
            return image ? *image : nullptr;
        });
    // Each level gets its own new cache object, so two fixtures do not share them.
    cache->setLevel1Cache(std::make_shared<QVMemoryCache>());
    cache->setLevel2Cache(std::make_shared<QVMemoryCache>());
    return cache;
}

inline const std::filesystem::path& assetPackageFolder()
{
    // Built on the first call and kept until the program ends, which keeps the returned reference
    // valid. KEVRA_SOURCE_DIR has to be a string literal, because it is joined to the path at
    // compile time.
    static const std::filesystem::path folder = KEVRA_SOURCE_DIR "/resources/dezavuradez-flash-assets.bundle/Contents/Resources";
    return folder;
}

// A temporary library: real storage folders, the test's kevra manager and guest downloader.
struct LibraryFixture {
    // Must name the same folder as the locator given to `storage` below, or documents written by
    // store would lie where the services do not look.
    std::filesystem::path root() const { return libraryFolder.path() / "content"; }
    std::filesystem::path documentFolder(const std::string& storageID) const { return root() / storageID / "kevra"; }
    // A kevra of the library with its "content.xml" on disk (none when `xml` is absent).
    std::shared_ptr<QVKevra> store(const std::string& storageID, std::optional<std::string> xml, const KevraFields& fields = {})
    {
        // Created even when `xml` is absent, so that case is an existing folder without a
        // document. Storing the same id again without `xml` leaves an earlier "content.xml" in
        // place.
        std::filesystem::create_directories(documentFolder(storageID));
        if (xml) {
            EXPECT_TRUE(pf::writeFileAtomically(documentFolder(storageID) / "content.xml", std::string_view(*xml)));
        }
        auto kevra = makeKevra(storageID, fields);
        kevraManager->add(kevra);
        return kevra;
    }

    std::shared_ptr<QVRESTStorageService> makeStorageService()
    {
        // Every service made here shares the fixture's collaborators, so a second one works on the
        // same library, as after a restart of the service alone.
        return QVRESTStorageService::initWithKevraManager(kevraManager, storage, thumbnails, parsers, fileManager, guests, assetPackageFolder());
    }

    // Declared first because the initializer of `storage` needs its path, and members are
    // destroyed in reverse order, so the folder outlives the fixture's own references to the
    // objects below. `fileManager` has to precede `storage` for the same reason.
    testing::support::TempDir libraryFolder;
    std::shared_ptr<FaultyFileManager> fileManager = std::make_shared<FaultyFileManager>();
    std::shared_ptr<QVKevraStorageUtils> storage
        = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(libraryFolder.path() / "content"), fileManager);
    std::shared_ptr<QVThumbnailCache> thumbnails = makeThumbnailCache();
    std::shared_ptr<QVKevraXMLParserFactory> parsers = std::make_shared<QVKevraXMLParserFactory>();
    std::shared_ptr<TestKevraManager> kevraManager = std::make_shared<TestKevraManager>();
    std::shared_ptr<TestGuestKevraDownloader> guests = std::make_shared<TestGuestKevraDownloader>();
};

// The test framework constructs a new object for each test, so every test starts with its own
// folder, an empty manager and both failure flags off.
class ServicesTest : public ::testing::Test, protected LibraryFixture {};

} // namespace services_test
