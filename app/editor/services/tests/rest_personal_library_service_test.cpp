#include "support/network_window.h"
#include "support/service_call.h"
#include "support/services_fixture.h"

#include <app/editor/services/rest_personal_library_service.h>

#include <app/foundation/environment/memory_cache.h>
#include <app/foundation/services/asset_service.h>
#include <app/foundation/services/thumbnail_manager.h>
#include <app/foundation/services/token_service.h>
#include <app/library/media_storage_utils.h>
#include <app/sync/media_downloader.h>

#include <testing/foundation/service_fixture.h>
#include <testing/service/object_library_routes.h>

namespace {

using namespace services_test;

// The double serves the object library, its storage bucket and the media an object names.
class PersonalLibraryServiceTest : public ServiceStackTest, protected LibraryFixture {
protected:
    void SetUp() override
    {
        startService({ testing::service::tokenRoutes(tokens), testing::service::objectLibraryRoutes(desk), testing::service::assetRoutes() });
        hostAndPort = "127.0.0.1:" + std::to_string(service->port());
        tokens->setTokenURLForPath("/api/token/objectlibraryservice/list/", service->baseURL() + "/api/objectlibrary/list/");
        auto tokenManager = QVTokenManager::create(QVTokenService::create(session, *host), std::make_shared<NobodyAuthorizer>());
        tokenManager->setTokenRefreshInterval(3000.0);
        auto assets = QVAssetService::create(session);
        thumbnails = QVThumbnailManager::create(assets, thumbnailCache);
        library = QVRESTPersonalLibraryService::initWithTokenManager(tokenManager, thumbnails,
            std::make_shared<QVMediaDownloader>(assets, storage), { hostAndPort, hostAndPort, "objects.test" });
        window->openKevra = store("O1", std::nullopt);
        ASSERT_TRUE(storage->createDirectoryStructureForStorageID("O1"));
        window->utils = QVHTTPRequestUtils::create(session);
        library->setContextDelegate(window);
    }
    std::string object(const std::vector<std::string>& media)
    {
        std::string xml = "<zuikevra version=\"0\">";
        int n = 0;
        for (const auto& name : media) {
            ++n;
            xml += "<object id=\"i" + std::to_string(n) + "\" type=\"image\"><source>-" + std::to_string(n) + "<url>" + mediaURL(name)
                + "</url></source></object>";
        }
        return xml + "<hash>local</hash></zuikevra>";
    }
    std::string mediaURL(const std::string& name) { return service->baseURL() + "/media/origin/" + name; }
    bool stored(const std::string& name) { return storage->mediaStorageUtilsWithStorageID("O1")->mediaExistsForURL(*URL::parse(mediaURL(name))); }
    ServiceOutcome getXML(const std::string& id) { return callService(*library, QVRequestMethodGET, "object-library/object_xml/" + hostAndPort + "/objects.test/object_xml-" + id); }
    std::size_t requestsTo(const std::string& prefix)
    {
        auto all = service->requests();
        return std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path.starts_with(prefix); });
    }

    std::shared_ptr<testing::service::TokenDesk> tokens = std::make_shared<testing::service::TokenDesk>();
    std::shared_ptr<testing::service::ObjectLibraryDesk> desk = std::make_shared<testing::service::ObjectLibraryDesk>();
    std::shared_ptr<QVMemoryCache> thumbnailCache = std::make_shared<QVMemoryCache>();
    std::shared_ptr<QVThumbnailManager> thumbnails;
    std::shared_ptr<QVRESTPersonalLibraryService> library;
    std::shared_ptr<NetworkWindow> window = std::make_shared<NetworkWindow>();
    std::string hostAndPort;
};

TEST_F(PersonalLibraryServiceTest, TokenRoutesAnswerFetchedTokensToPOSTsAndNothingToAGuest)
{
    struct Case {
        const char* path;
        const char* endpoint;
    };
    for (const auto& c : { Case { "objectlibraryservice/token/list/", "/api/token/objectlibraryservice/list/" },
             Case { "objectlibraryservice/token/create/", "/api/token/objectlibraryservice/create/" },
             Case { "objectlibraryservice/token/delete/abc/", "/api/token/objectlibraryservice/abc/delete/" },
             Case { "objectlibraryservice/token/delete/a%2Fb/", "/api/token/objectlibraryservice/a%2Fb/delete/" },
             Case { "framerecommendation/token/", "/api/token/framerecommendation/" },
             Case { "search/snippet/token/", "/api/token/search/snippet/" } }) {
        service->clearRequests();
        auto outcome = callService(*library, QVRequestMethodPOST, c.path);
        ASSERT_TRUE(outcome.response) << c.path << ": " << outcome.error->description();
        EXPECT_TRUE(outcome.json()["header"].asString().starts_with("Bearer token-")) << c.path;
        ASSERT_EQ(service->requests().size(), 1u) << c.path;
        EXPECT_EQ(service->requests()[0].path, c.endpoint);
    }

    service->clearRequests();
    EXPECT_TRUE(callService(*library, QVRequestMethodPOST, "objectlibraryservice/token/list/").response);
    EXPECT_TRUE(service->requests().empty()) << "a token within the refresh interval is reused";
    auto get = callService(*library, QVRequestMethodGET, "objectlibraryservice/token/list/");
    ASSERT_TRUE(get.error);
    EXPECT_EQ(innermost(*get.error).code(), QVRESTServiceErrorMethodNotAllowed);

    window->guest = true;
    for (unsigned method : { QVRequestMethodGET, QVRequestMethodPOST }) {
        auto guest = callService(*library, method, "search/snippet/token/");
        ASSERT_TRUE(guest.response);
        EXPECT_EQ(guest.response->data(), "");
        EXPECT_EQ(guest.response->statusCode(), 200);
    }
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(PersonalLibraryServiceTest, AnObjectIsAnsweredOnceItsMediaAreStored)
{
    const auto xml = object({ "a.png", "b.png" });
    desk->addObject("o1", xml);
    desk->addObject("plain", object({}));
    auto outcome = getXML("o1");
    ASSERT_TRUE(outcome.response) << outcome.error->description();
    EXPECT_EQ(outcome.response->data(), xml);
    EXPECT_EQ(outcome.response->statusCode(), 200);
    EXPECT_TRUE(stored("a.png"));
    EXPECT_TRUE(stored("b.png"));

    service->clearRequests();
    ASSERT_TRUE(getXML("plain").response);
    EXPECT_EQ(service->requests().size(), 1u) << "nothing to download";
    EXPECT_EQ(service->requests()[0].query.find("urlScheme"), std::string::npos) << "the router's parameter stays here";
}

TEST_F(PersonalLibraryServiceTest, AMissingMediumOrObjectFailsTheAnswer)
{
    desk->addObject("o2", object({ "a.png", "gone.png?fail_origin=404" }));
    auto outcome = getXML("o2");
    EXPECT_FALSE(outcome.response);
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(stored("a.png")) << "what arrived stays";

    auto unknown = getXML("nope");
    EXPECT_FALSE(unknown.response) << "no 200 for an object the library does not have";
    EXPECT_TRUE(unknown.error);
}

TEST_F(PersonalLibraryServiceTest, AThumbnailIsCachedAndGoesOnlyWithADeletedObject)
{
    const std::string thumbnail = "object-library/object_thumbnail/" + hostAndPort + "/objects.test/object_thumbnail-abc";
    auto first = callService(*library, QVRequestMethodGET, thumbnail);
    ASSERT_TRUE(first.response) << first.error->description();
    EXPECT_EQ(first.response->data(), "object-thumb:abc:1");
    const auto key = QVRESTPersonalLibraryService::keyForThumbnailWithID("abc");
    EXPECT_EQ(key, "objectlibrary_serviceabc");
    ASSERT_TRUE(testing::support::runMainUntil([&] { return thumbnailCache->objectForKey(key) != nullptr; }));
    EXPECT_EQ(callService(*library, QVRequestMethodGET, thumbnail).response->data(), "object-thumb:abc:1");
    EXPECT_TRUE(callService(*library, QVRequestMethodPOST, thumbnail).error) << "GET only";

    const std::string deletion = "objectlibraryservice/object/delete/" + hostAndPort + "/object/";
    auto failed = callService(*library, QVRequestMethodPOST, deletion + "abc/delete/");
    EXPECT_FALSE(failed.response);
    EXPECT_TRUE(failed.error) << "404 is no deletion";
    testing::support::drainMain();
    EXPECT_TRUE(thumbnailCache->objectForKey(key)) << "a failed delete keeps the thumbnail";

    desk->addObject("abc", object({}));
    auto deleted = callService(*library, QVRequestMethodPOST, deletion + "abc/delete/");
    ASSERT_TRUE(deleted.response);
    EXPECT_EQ(deleted.response->data(), "{\"deleted\":\"abc\"}");
    EXPECT_TRUE(testing::support::runMainUntil([&] { return thumbnailCache->objectForKey(key) == nullptr; }));
    EXPECT_TRUE(desk->objectIDs().empty());
}

TEST_F(PersonalLibraryServiceTest, HostPatternsAreAnchored)
{
    for (const auto& path : { "objectlibraryservice/object/delete/attacker.test/" + hostAndPort + "/object/a/delete/",
             "object-library/object_xml/attacker.test/" + hostAndPort + "/objects.test/object_xml-a",
             "object-library/object_thumbnail/x" + hostAndPort + "/objects.test/object_thumbnail-a" }) {
        auto outcome = callService(*library, QVRequestMethodGET, path);
        ASSERT_TRUE(outcome.error) << path;
        EXPECT_EQ(outcome.error->code(), QVRESTServiceErrorNoRoute) << path;
    }
    EXPECT_TRUE(service->requests().empty());
}

} // namespace
