/*
 * Runs real download operations over a content folder in the test's temporary directory, while a
 * local service answers the token, storage and media requests. SetUp starts that service, points
 * the token for "k1" at its storage route, builds the services and makes the folder of "L1", in
 * that order, as each step uses the one before. A test then puts a document on the desk, makes an
 * operation, runs it to its end and compares the stored files, the recorded lines and the calls
 * the kevra manager received. The desks, fonts, cache and recorder are shared objects, so a test
 * can change an answer or read a result between runs.
 */
#pragma once

// A download operation over real storage against the service double, with its events recorded.

#include "nobody_authorizer.h"
#include "sync_fixture.h"

#include <app/sync/download_operation.h>
#include <app/sync/media_uploader.h>
#include <app/sync/media_service.h>

#include <app/library/kevra_xml_parser_factory.h>
#include <app/library/media_storage_utils.h>
#include <app/library/xml_storage_utils.h>

#include <app/foundation/environment/memory_cache.h>
#include <app/foundation/services/asset_service.h>
#include <app/foundation/services/font_availability.h>
#include <app/foundation/services/token_manager.h>
#include <app/foundation/services/token_service.h>
#include <app/foundation/services/video_thumbnail_generator.h>
#include <app/foundation/services/video_thumbnail_url_provider.h>
#include <app/foundation/values/file_manager.h>

#include <testing/foundation/service_fixture.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/service/storage_routes.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using platform::foundation::Data;
using platform::reactive::Signal;
using testing::service::CannedAnswer;
using testing::support::runMainUntil;

// Fonts come from the editor's font manager, another module: this one fails the first
// `failures` requests and then answers with no files.
class ScriptedFonts final : public QVFontAvailabilityProtocol {
public:
    // Each call uses up one failure, so a retried stage meets the next count: with 1 the first run
    // fails and the second passes, with 4 all four runs of the stage fail. The tests look for the
    // domain "FontTest" and code 7 as the inner error of the failed download.
    Signal<std::vector<std::filesystem::path>> ensureAvailabilityOfFontFiles(const std::vector<std::string>&, bool) override
    {
        // The hook runs before the answer is chosen, so a test can cancel the operation while its
        // font stage is still under way.
        if (onCall)
            onCall();
        if (failures > 0) {
            --failures;
            return Signal<std::vector<std::filesystem::path>>::error(Error("FontTest", 7));
        }
        return Signal<std::vector<std::filesystem::path>>::just({});
    }
    // What is left of the count carries over to the next operation of the same test, so a test
    // sets it again before each run that depends on it.
    std::atomic<int> failures { 0 };
    // May be empty. A hook that captures a test's locals by reference has to be cleared before
    // they go out of scope.
    std::function<void()> onCall;
};

// Every event as a line, in order.
class EventRecorder final : public QVDownloadLogDelegate, public LineRecorder {
public:
    // The local ID and the error are dropped from the lines, so two operations recorded by one
    // test can be told apart only by their place in the list.
    void didStartDownloadProcessForKevraWithLocalID(const std::string&) override { note("start process"); }
    void didFinishDownloadProcessForKevraWithLocalID(const std::string&) override { note("finish process"); }
    void didFailDownloadProcessForKevraWithLocalIDWithError(const std::string&, const Error&) override { note("fail process"); }
    void didCancelDownloadProcessForKevraWithLocalID(const std::string&) override { note("cancel process"); }
    void didStartDownloadStageForKevraWithLocalID(std::int64_t stage, const std::string&) override { note("start " + std::to_string(stage)); }
    void didFinishDownloadStageForKevraWithLocalID(std::int64_t stage, const std::string&) override { note("finish " + std::to_string(stage)); }
    void didFailDownloadStageForKevraWithLocalIDWithError(std::int64_t stage, const std::string&, const Error&) override
    {
        note("fail " + std::to_string(stage));
    }
    void didCancelDownloadStageForKevraWithLocalID(std::int64_t stage, const std::string&) override { note("cancel " + std::to_string(stage)); }
    void willRetryDownloadStageForKevraWithLocalID(std::int64_t stage, const std::string&) override { note("retry " + std::to_string(stage)); }
    void didStartExecutionOfDownloadWithLocalID(const std::string&) override { note("execute"); }
    void didStartMediaDownloadForLocalID(const std::string&) override { note("start media"); }
    void didFinishMediaDownloadForLocalID(const std::string&) override { note("finish media"); }
    void didFailMediaDownloadForLocalIDWithError(const std::string&, const Error&) override { note("fail media"); }
};


class DownloadOperationTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        // The service starts first because its base URL is part of the token address set below.
        startService({ testing::service::tokenRoutes(tokens), testing::service::storageRoutes(desk),
            testing::service::assetRoutes(), testing::service::coreRoutes(),
            testing::service::healthCheckRoutes(health) });
        // The token for "k1" leads back to this same service, so the document is fetched from
        // "/storage/k1/xml", the path that tests pass to requestsTo.
        tokens->setTokenURLForPath("/api/v3/presentation/token/storage/k1/read/", service->baseURL() + "/storage/k1/xml");
        tokens->setTokenMethod("GET");
        makeServices(temp / "content");
        // Only "L1" gets its folder here. A test with another local ID makes one itself or clears
        // the storage ID, and then the operation takes a new one.
        ASSERT_TRUE(storage->createDirectoryStructureForStorageID(storageIDForLocalID("L1")));
    }

    // What a download uses, over the storage root given and the session's service.
    void makeServices(const std::filesystem::path& content)
    {
        // Session and host are read at the time of the call, so a test that connects anew has to
        // call makeServices again before it makes an operation.
        auto tokenManager = QVTokenManager::create(QVTokenService::create(session, *host), std::make_shared<NobodyAuthorizer>());
        tokenManager->setTokenRefreshInterval(3000.0);
        // Assigned before the uploader and the service set below, which both take this pointer; it
        // is null until here.
        storage = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(content), files);
        auto assets = QVAssetService::create(session, QVMediaAddressSettings {});
        auto parsers = std::make_shared<QVKevraXMLParserFactory>();
        auto handler = std::make_shared<QVSyncKevraXMLHandler>();
        auto thumbnails = std::make_shared<QVVideoThumbnailURLProvider>(QVVideoThumbnailSettings {});
        auto uploader = QVMediaUploader::create(QVMediaService::create(session, *host), storage, tokenManager, thumbnails, assets, files);
        // The values are matched by position, so their order has to follow the declaration of the
        // struct. Fonts, cache, files and kevras are the fixture's own objects and stay the same
        // when the services are built again.
        services = QVDownloadOperationServices { std::make_shared<QVXMLDownloader>(tokenManager, QVStorageService::create(session)), storage,
            handler, fonts, cache, assets, files, parsers, thumbnails, QVFFmpegVideoThumbnailGenerator::create(files),
            std::make_shared<QVFlashVideoMigrator>(uploader, parsers, handler), kevras };
    }

    // The name may carry a query: "x.png?fail_origin=500" becomes part of the address as it
    // stands.
    URL media(const std::string& name) const { return *URL::parse(service->baseURL() + "/media/origin/" + name); }
    // A zooming-format document naming the given media, with its checksum.
    std::string document(const std::vector<std::string>& names, const std::string& hash) const
    {
        std::vector<std::pair<std::string, URL>> named;
        for (const auto& name : names)
            named.emplace_back(name, media(name));
        return documentNaming(named, hash);
    }
    // The same naming media at the addresses given, each by its last path component.
    std::string documentWithMediaAt(const std::vector<URL>& urls, const std::string& hash) const
    {
        // An address ending in "/media/origin/background.png" is named "background.png" in the
        // document.
        std::vector<std::pair<std::string, URL>> named;
        for (const auto& url : urls)
            named.emplace_back(url.lastPathComponent(), url);
        return documentNaming(named, hash);
    }
    std::string documentNaming(const std::vector<std::pair<std::string, URL>>& named, const std::string& hash) const
    {
        // For "a.png" and "b.png" this gives the objects "i1" and "i2", whose sources refer to the
        // resources 1 and 2 by ID. Names and addresses go in unescaped, so they must hold no XML
        // markup characters. An empty list gives a root with only the hash.
        std::string xml = "<zuikevra version=\"0\">";
        int n = 0;
        for (const auto& [name, url] : named) {
            auto id = std::to_string(++n);
            xml += "<object id=\"i" + id + "\" type=\"image\"><source>" + id + "<url>" + name
                + "</url></source><resource><id>" + id + "</id><url>" + url.absoluteString()
                + "</url></resource></object>";
        }
        // The hash is whatever text the test chose, not computed from the content; a finished
        // download reports it as the descriptor's checksum.
        return xml + "<hash>" + hash + "</hash></zuikevra>";
    }
    void serve(const std::string& xml, int revision = 4)
    {
        // The revision goes into the serialized payload and to the desk alike. Its default of 4
        // equals the "current_version" that meta() reports.
        desk->putDocument("k1", [&] {
            auto data = QVKevraXMLRevision(xml, revision).serializedRepresentation();
            return std::string(data.begin(), data.end());
        }(), revision);
    }
    QVRemoteKevraMeta meta(std::optional<std::string> thumbnail = std::nullopt) const
    {
        Json::Value json(Json::objectValue);
        json["id"] = "k1";
        json["owner_id"] = 42;
        json["public"] = false;
        json["showcase_prohibited"] = false;
        json["copyright"] = 0;
        json["schema_version"] = "0";
        json["title"] = "Server title";
        json["current_version"] = 4;
        // Without a thumbnail the key is left out altogether instead of being set to an empty
        // value.
        if (thumbnail)
            json["thumb_url"] = *thumbnail;
        return *QVRemoteKevraMeta::modelFromJSONDictionary(json);
    }
    std::shared_ptr<QVDownloadOperation> make(const QVKevraDescriptor& descriptor, std::optional<QVRemoteKevraMeta> remote,
        std::optional<std::string> authKey = std::nullopt)
    {
        auto operation = QVDownloadOperation::create(descriptor, remote, authKey, services);
        // Set before the operation is handed out, so that even the first event of a run is
        // recorded.
        operation->setEventDelegate(events);
        return operation;
    }
    // Starts it on the test's thread, where the answers arrive, and waits for its end.
    void run(const std::shared_ptr<QVDownloadOperation>& operation)
    {
        operation->start();
        // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
        ASSERT_TRUE(runMainUntil([&] { return operation->isFinished(); }));
    }
    std::filesystem::path contentFile(const std::string& storageID = storageIDForLocalID("L1")) const
    {
        return storage->xmlStorageUtilsWithStorageID(storageID)->xmlURL().path();
    }
    std::size_t requestsTo(const std::string& path) const
    {
        auto all = service->requests();
        // Counts over the whole test, not for one operation, and only paths that are equal in
        // full.
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == path; }));
    }

    // These exist from the fixture's construction on, so SetUp can hand them to the routes and
    // makeServices can put them into the service set.
    std::shared_ptr<testing::service::TokenDesk> tokens = std::make_shared<testing::service::TokenDesk>();
    std::shared_ptr<testing::service::StorageDesk> desk = std::make_shared<testing::service::StorageDesk>();
    std::shared_ptr<testing::service::HealthCheck> health = std::make_shared<testing::service::HealthCheck>();
    std::shared_ptr<QVFileManager> files = std::make_shared<QVFileManager>();
    std::shared_ptr<ScriptedFonts> fonts = std::make_shared<ScriptedFonts>();
    std::shared_ptr<QVMemoryCache> cache = std::make_shared<QVMemoryCache>();
    std::shared_ptr<FakeKevraManager> kevras = std::make_shared<FakeKevraManager>();
    std::shared_ptr<EventRecorder> events = std::make_shared<EventRecorder>();
    std::shared_ptr<QVKevraStorageUtils> storage;
    QVDownloadOperationServices services;
};
