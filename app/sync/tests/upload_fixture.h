/*
 * Runs real upload operations against a service double, with only the media uploader replaced by a
 * scripted one. The fixture starts the service, registers write addresses for the tokens, stores a
 * document for the local kevra and gathers the collaborators that an operation takes. A test then
 * sets the server's side, calls run() with a descriptor and inspects the result through the desks,
 * the XML store or the recorded requests. The desks and the uploader are shared pointers held by
 * the fixture, so a test can change their behaviour after setup.
 */
#pragma once

#include "nobody_authorizer.h"
#include "sync_fixture.h"

#include <app/sync/media_service.h>
#include <app/sync/upload_operation.h>

#include <app/library/kevra_xml_parser_factory.h>
#include <app/library/presentation_service.h>
#include <app/library/xml_storage_utils.h>
#include <app/library/zui_xml_parser.h>

#include <app/foundation/services/token_manager.h>
#include <app/foundation/services/token_service.h>
#include <app/foundation/values/file_manager.h>
#include <app/foundation/values/url_helpers.h>

#include <testing/foundation/service_fixture.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/service/media_routes.h>
#include <testing/service/presentation_routes.h>
#include <testing/service/route_gate.h>
#include <testing/service/storage_routes.h>

#include <gtest/gtest.h>

#include <algorithm>

// Uploads against the service double: the presentation family (behind a gate a test can arm),
// the storage for the XML and the previews, and the media availability; the kevra "L1" is k1 on
// the server.

using platform::reactive::Signal;
using testing::service::CannedAnswer;
using testing::support::runMainUntil;
using Entities = std::vector<QVKevraDOMMediaEntity>;

namespace upload_fixture {

// The media uploader with its conversions is tested on its own; here it answers each entity
// with a new identity, in the reverse order (as grouping by local name can reorder them),
// after failing as often as asked.
class ScriptedMediaUploader final : public QVMediaUploaderProtocol {
public:
    // The outcome is decided when this is called, not when the signal is subscribed to, so a retry
    // must call again to use up the next failure. With failures at 2, the first two calls return
    // an error and the third succeeds.
    Signal<Entities> uploadMediaFilesForEntities(const Entities& entities, const std::string&, double, bool, ProgressBlock progress) override
    {
        given.push_back(entities);
        // Runs after the call is recorded but before failures is read, so a hook can make this
        // very call fail.
        if (onCall)
            onCall();
        if (failures > 0) {
            --failures;
            return Signal<Entities>::error(Error("MediaTest", 5));
        }
        if (progress)
            progress(1.0f);
        Entities uploaded;
        // For i1, i2 the answer is r-i2, r-i1, so a caller that pairs results with its entities by
        // position instead of by object ID would mix up the two images.
        for (auto it = entities.rbegin(); it != entities.rend(); ++it) {
            auto copy = *it;
            copy.setResourceID("r-" + it->objectID().value_or("?"));
            uploaded.push_back(copy);
        }
        return Signal<Entities>::just(uploaded);
    }
    // One entry per call, failed calls included, so its size is the number of attempts.
    std::vector<Entities> given;
    int failures = 0;
    std::function<void()> onCall;
};

// Two images with the object IDs i1 and i2, and a hash equal to the default checksum of synced().
// Keep these in step, since tests look up the images by ID.
inline const std::string kDocument = "<zuikevra version=\"0\">"
                              "<object id=\"i1\" type=\"image\"><source>-1<url>a.png</url></source></object>"
                              "<object id=\"i2\" type=\"image\"><source>-2<url>b.png</url></source></object>"
                              "<hash>local</hash></zuikevra>";

// Text that does not parse gives an empty map, so a lookup yields an empty string and the
// comparison fails instead of crashing. Entities without an object ID share the empty key, and the
// last one wins.
inline std::map<std::string, std::string> resourceIDsByObjectID(const std::string& xml)
{
    std::map<std::string, std::string> ids;
    if (auto dom = QVKevraXMLParserFactory().zuiXMLParser()->domFromXMLString(xml))
        for (const auto& e : dom->containedMediaEntities())
            ids[e.objectID().value_or("")] = e.resourceID().value_or("");
    return ids;
}

} // namespace upload_fixture
using namespace upload_fixture;

class UploadOperationTest : public ServiceStackTest {
protected:
    // A subclass that needs more routes can override this and pass them to startUploadStack.
    void SetUp() override { startUploadStack({}); }

    // The routes an upload meets, and any others a test needs besides.
    void startUploadStack(std::vector<testing::service::RouteTable> more)
    {
        std::vector<testing::service::RouteTable> routes { testing::service::tokenRoutes(tokens), testing::service::storageRoutes(storageDesk),
            testing::service::RouteGate::gated(testing::service::presentationRoutes(presentations), presentationGate),
            testing::service::mediaRoutes(mediaDesk) };
        routes.insert(routes.end(), more.begin(), more.end());
        // Must come before the loop below, which builds the token addresses from the running
        // service's base URL.
        startService(routes);
        for (auto oid : { "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8" }) {
            // For k1 the write token path ends in /token/storage/k1/write/ and leads to
            // /storage/k1/xml on the double; the preview path leads to /storage/k1/preview. An ID
            // outside this list has no address registered here.
            auto base = std::string("/api/v3/presentation/token/storage/") + oid;
            tokens->setTokenURLForPath(base + "/write/", service->baseURL() + "/storage/" + oid + "/xml");
            tokens->setTokenURLForPath(base + "/write/preview/", service->baseURL() + "/storage/" + oid + "/preview");
        }
        tokens->setTokenMethod("POST");
        auto tokenManager = QVTokenManager::create(QVTokenService::create(session, *host), std::make_shared<NobodyAuthorizer>());
        tokenManager->setTokenRefreshInterval(3000.0);
        storage = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(temp / "content"), std::make_shared<QVFileManager>());
        // The assertions return from this function only, leaving services unfilled, but a fatal
        // failure during SetUp makes the test framework skip the test body.
        ASSERT_TRUE(storage->createDirectoryStructureForStorageID(storageIDForLocalID("L1")));
        xmlStore = storage->xmlStorageUtilsWithStorageID(storageIDForLocalID("L1"));
        ASSERT_TRUE(xmlStore->writeXML(kDocument));
        auto storageService = QVStorageService::create(session);
        // Filled by position, so the order must follow the members of the struct. The XML and
        // preview uploaders share one token manager and one storage service.
        services = QVUploadOperationServices { storage, QVPresentationService::create(session, *host, *host),
            std::make_shared<QVSyncKevraXMLHandler>(), std::make_shared<QVXMLUploader>(tokenManager, storageService), uploader,
            std::make_shared<QVPreviewUploader>(tokenManager, storageService, storage), std::make_shared<QVKevraXMLParserFactory>(),
            std::make_shared<QVMediaOnlineAvailability>(QVMediaService::create(session, *host)) };
    }

    // A kevra the server has as k1 at revision 3, the descriptor's current version, last in sync at "synced".
    QVKevraDescriptor synced(const std::string& checksum = "local") const
    {
        // The default leaves the checksum at "local" against "synced", a kevra changed since its
        // last sync. Passing "synced" makes the two equal.
        return *makeDescriptor("L1", "k1").modelByUpdatingPropertiesWithDictionary(
            { { "checksum", PropertyValue(checksum) }, { "lastSyncedChecksum", PropertyValue("synced") } });
    }
    // The presentation record and the stored document must carry the same version, 3, which is
    // also the descriptor's. Pass std::nullopt for a record without a hash.
    void serverHas(const std::optional<std::string>& hash)
    {
        presentations->put({ .oid = "k1", .version = 3, .hash = hash });
        storageDesk->putDocument("k1", "", 3);
    }
    std::shared_ptr<QVUploadOperation> run(const QVKevraDescriptor& descriptor, std::optional<QVRemoteKevraMeta> meta, bool forced = false)
    {
        auto operation = QVUploadOperation::create(descriptor, meta, forced, services);
        operation->start();
        // Pumps the main loop while waiting. This is a non-fatal check, so if the wait gives up,
        // the caller still receives the operation, unfinished.
        EXPECT_TRUE(runMainUntil([&] { return operation->isFinished(); }));
        return operation;
    }
    std::size_t requestsTo(const std::string& path) const
    {
        auto all = service->requests();
        // Matches the whole path exactly, whatever the request method, and counts repeated
        // requests separately.
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == path; }));
    }
    std::int64_t failedStage(const QVSyncOperation& operation) const
    {
        auto error = operation.error();
        EXPECT_TRUE(error);
        // Without an error this records a failure and returns 0. An error that is present must
        // carry the failed stage as a 64-bit integer, since the value is dereferenced and unpacked
        // unchecked.
        return error ? std::get<std::int64_t>(*error->value(kQVUploadErrorKeyFailedStage)) : 0;
    }

    // The test framework builds a new fixture object for each test, so the desks, gate and
    // uploader start fresh and no state carries over.
    std::shared_ptr<testing::service::TokenDesk> tokens = std::make_shared<testing::service::TokenDesk>();
    std::shared_ptr<testing::service::StorageDesk> storageDesk = std::make_shared<testing::service::StorageDesk>();
    std::shared_ptr<testing::service::PresentationDesk> presentations = std::make_shared<testing::service::PresentationDesk>();
    // Passes every request of the presentation family until a test arms it.
    std::shared_ptr<testing::service::RouteGate> presentationGate = std::make_shared<testing::service::RouteGate>();
    std::shared_ptr<testing::service::MediaDesk> mediaDesk = std::make_shared<testing::service::MediaDesk>();
    std::shared_ptr<ScriptedMediaUploader> uploader = std::make_shared<ScriptedMediaUploader>();
    // This and the two members below stay empty until startUploadStack fills them.
    std::shared_ptr<QVKevraStorageUtils> storage;
    std::shared_ptr<QVXMLStorageUtils> xmlStore;
    QVUploadOperationServices services;
};

