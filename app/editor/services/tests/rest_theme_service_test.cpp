/*
 * Drives the theme service through its routes while one local double plays the token, theme and
 * media services. A request enters through callService or post, the service fetches a token from
 * the token desk, and the address in that token leads back to the double's own theme or media
 * routes. Tests check both ends: the answer, and what the desks, the double's request log and the
 * recording thumbnail cache saw. SetUp has to start the double first, because its port is part of
 * the addresses and host patterns used everywhere else.
 */
#include "support/network_window.h"
#include "support/service_call.h"
#include "support/services_fixture.h"

#include <app/editor/services/media_upload.h>
#include <app/editor/services/rest_theme_service.h>

#include <app/foundation/services/token_service.h>
#include <app/foundation/values/url_helpers.h>
#include <app/library/media_storage_utils.h>

#include <platform/foundation/base64.h>

#include <testing/foundation/service_fixture.h>
#include <testing/service/media_routes.h>
#include <testing/service/theme_routes.h>

namespace {

using namespace services_test;

// The thumbnail cache as the theme service uses it: what was asked and what was evicted.
class RecordingThumbnails final : public QVThumbnailManagerProtocol {
public:
    platform::reactive::Signal<QVCacheObject> thumbnailWithURLForKeyForceUpdate(const URL& url, const std::string& key, bool) override
    {
        // One lock guards both lists, so calls arriving on different threads cannot corrupt them.
        std::lock_guard guard(lock);
        asked.emplace_back(url.absoluteString(), key);
        // The bytes are made up here and nothing is fetched, so an answer of "PNG" shows that the
        // service took it from the cache.
        return platform::reactive::Signal<QVCacheObject>::just(std::make_shared<const pf::Data>(pf::Data { 'P', 'N', 'G' }));
    }
    platform::reactive::Signal<QVCacheObject> thumbnailWithURLForKey(const URL& url, const std::string& key) override
    {
        // Forwards, so that both ways of asking end up in the same list. The force flag is not
        // recorded.
        return thumbnailWithURLForKeyForceUpdate(url, key, false);
    }
    void removeThumbnailForKey(const std::string& key) override
    {
        std::lock_guard guard(lock);
        removed.push_back(key);
    }
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> asked;
    std::vector<std::string> removed;
};

// ServiceStackTest brings the HTTP double and its session, LibraryFixture the kevra storage. The
// logo test needs both: the medium is read from storage and uploaded to the double.
class ThemeServiceTest : public ServiceStackTest, protected LibraryFixture {
protected:
    void SetUp() override
    {
        startService({ testing::service::tokenRoutes(tokens), testing::service::themeRoutes(desk), testing::service::mediaRoutes(media) });
        // Each token path is given an address on the same double, so the call made with the token
        // lands on the routes started above and shows up in the same request log.
        tokens->setTokenURLForPath("/api/token/themeservice/create/", service->baseURL() + "/api/themes/create/");
        tokens->setTokenURLForPath("/api/token/themeservice/list/", service->baseURL() + "/api/themes/list/");
        tokens->setTokenURLForPath("/backend/upload/token/desktop/", service->baseURL() + "/media/upload/init");
        // The authorizer calls deauthorize on a subscriber as soon as it is added, so the token
        // service works as if no one were signed in.
        auto tokenManager = QVTokenManager::create(QVTokenService::create(session, *host), std::make_shared<NobodyAuthorizer>());
        tokenManager->setTokenRefreshInterval(3000.0);
        // The port belongs to the host the service matches, so the deletion paths below have to
        // carry it too.
        themesHost = "127.0.0.1:" + std::to_string(service->port());
        theme = QVRESTThemeService::initWithTokenManager(tokenManager, thumbnails, std::make_shared<QVCSSParser>(),
            QVMediaService::create(session, *host), storage, { themesHost, "storage.test", "user-themes.test" });
        // The kevra must be T1, since the logo test stores its medium under that storage ID.
        window->openKevra = store("T1", std::nullopt);
        window->utils = QVHTTPRequestUtils::create(session);
        theme->setContextDelegate(window);
    }
    ServiceOutcome post(const std::string& path, const std::string& body = "")
    {
        return callService(*theme, QVRequestMethodPOST, path, { QVRequestBodyPart(QVRequestBodyPart::Bytes, body) });
    }

    std::shared_ptr<testing::service::TokenDesk> tokens = std::make_shared<testing::service::TokenDesk>();
    std::shared_ptr<testing::service::ThemeDesk> desk = std::make_shared<testing::service::ThemeDesk>();
    std::shared_ptr<testing::service::MediaDesk> media = std::make_shared<testing::service::MediaDesk>();
    std::shared_ptr<RecordingThumbnails> thumbnails = std::make_shared<RecordingThumbnails>();
    std::shared_ptr<QVRESTThemeService> theme;
    std::shared_ptr<NetworkWindow> window = std::make_shared<NetworkWindow>();
    std::string themesHost;
};

TEST_F(ThemeServiceTest, AGuestKevraGetsAnEmptyAnswerFromEveryTokenRoute)
{
    window->guest = true;
    for (const auto* path : { "theme/token/create/", "theme/token/list/", "theme/token/delete/t1/" })
        for (unsigned method : { QVRequestMethodGET, QVRequestMethodPOST }) {
            // A guest gets the empty 200 for GET as well, although the list route refuses GET to
            // others, as the next test shows. The guest check therefore comes before the method
            // check.
            auto outcome = callService(*theme, method, path);
            ASSERT_TRUE(outcome.response) << path;
            EXPECT_EQ(outcome.response->data(), "") << path;
            EXPECT_EQ(outcome.response->statusCode(), 200);
        }
    // Not even a token was fetched for the guest.
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(ThemeServiceTest, TheCreateTokenPointsBackHereAndTheOthersComeFromTheService)
{
    auto create = post("theme/token/create/");
    ASSERT_TRUE(create.response);
    // The address is the service's own createproxy route. The page's creation request thus comes
    // back through the service, which can upload local logos before the theme goes out.
    EXPECT_EQ(create.json()["url"].asString(), "//theme_service/theme/token/createproxy/");
    EXPECT_EQ(create.json()["method"].asString(), "POST");
    // Only a placeholder for the page. The real bearer header is put on when the proxy route sends
    // the theme, as the next test checks.
    EXPECT_EQ(create.json()["header"].asString(), "dummy");
    EXPECT_TRUE(service->requests().empty()) << "made here";

    auto list = post("theme/token/list/");
    ASSERT_TRUE(list.response) << list.error->description();
    EXPECT_EQ(list.json()["url"].asString(), service->baseURL() + "/api/themes/list/");
    // Decoded too early, the ID "t/1" would become two path segments and name a different route.
    auto remove = post("theme/token/delete/t%2F1/");
    ASSERT_TRUE(remove.response);
    EXPECT_EQ(service->requests().back().path, "/api/token/themeservice/t%2F1/delete/") << "the id stays one path segment";

    auto get = callService(*theme, QVRequestMethodGET, "theme/token/list/");
    ASSERT_TRUE(get.error);
    // The handler's error reaches the caller wrapped in others, so the code is read from the
    // innermost one.
    EXPECT_EQ(innermost(*get.error).code(), QVRESTServiceErrorMethodNotAllowed);
}

TEST_F(ThemeServiceTest, ACreatedThemeCarriesItsUploadedLocalLogoAndKeepsRemoteOnes)
{
    // The local prefix marks an address that exists only in the kevra's storage. The bytes are
    // stored first so that the upload has something to send.
    const std::string local = qv_localMediaNamePrefix() + "LOGO1.png";
    ASSERT_TRUE(storage->mediaStorageUtilsWithStorageID("T1")->persistMediaContentsForURL(pf::Data { 'L', 'O', 'G', 'O' }, *URL::parse(local)));
    // Three Logo rules around one that names no logo: local, remote, and the same local one again.
    // Only the two local addresses may change, and the order of the rules must hold.
    const std::string css = "Logo{src:url(" + local + ")} .a{} Logo{src:url(https://cdn.test/remote.png)} Logo{src:url(" + local + ")}";
    // Base64 may contain "+", "/" and "=", which have their own meaning in a form body, so the
    // encoded CSS is percent-encoded on top.
    auto outcome = post("theme/token/createproxy/",
        "title=Mine&theme_asset_content=" + QVEncodedURIComponentStringFromString(pf::base64Encode(std::string_view(css))));
    ASSERT_TRUE(outcome.response) << outcome.error->description();
    EXPECT_EQ(outcome.response->data(), "{\"id\":\"t1\"}");

    auto themes = desk->themes();
    ASSERT_EQ(themes.size(), 1u);
    auto form = qv_parameterDictionaryFromQuery(std::string_view(themes.begin()->second));
    EXPECT_EQ(form["title"], "Mine");
    auto sent = pf::base64Decode(form["theme_asset_content"]);
    ASSERT_TRUE(sent);
    // Both local rules end up with this one address, even though the logo is sent twice.
    const std::string uploaded = service->baseURL() + "/media/files/41.mp4";
    EXPECT_EQ(std::string(sent->begin(), sent->end()),
        "Logo{src:url(" + uploaded + ")} .a{} Logo{src:url(https://cdn.test/remote.png)} Logo{src:url(" + uploaded + ")}");
    auto parts = media->bucketUploads();
    ASSERT_EQ(parts.size(), 2u) << "the logo named twice is uploaded twice";

    auto all = service->requests();
    // The log also holds the token fetches and the uploads, so the creation is looked up by its
    // path.
    auto create = std::find_if(all.begin(), all.end(), [](const auto& r) { return r.path == "/api/themes/create/"; });
    ASSERT_NE(create, all.end());
    EXPECT_TRUE(create->header("Authorization").starts_with("Bearer token-"));
    // urlScheme is a parameter callService adds for the service itself and must not travel on to
    // the theme service.
    EXPECT_EQ(create->query.find("urlScheme"), std::string::npos);
}

TEST_F(ThemeServiceTest, ACreationWithoutItsCSSFailsWithNothingSent)
{
    // The first form has no CSS field, the second has one whose content cannot be used. Both must
    // fail before the first request, so no token is fetched and no logo uploaded.
    EXPECT_TRUE(post("theme/token/createproxy/", "title=Mine").error);
    EXPECT_TRUE(post("theme/token/createproxy/", "theme_asset_content=%2F%2F4%3D").error);
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(ThemeServiceTest, AThumbnailIsEvictedOnlyWhenTheServiceDeletedTheTheme)
{
    const std::string css = "Logo{src:url(https://cdn.test/remote.png)}";
    // Creates t1 on the desk, so that one of the two deletions below has a theme to delete.
    ASSERT_TRUE(post("theme/token/createproxy/", "theme_asset_content=" + QVEncodedURIComponentStringFromString(pf::base64Encode(std::string_view(css)))).response);
    const std::string deletion = "theme/theme_thumbnail/delete/" + themesHost + "/theme/";

    // No t9 was ever created, so the double answers 404. That has to surface as an error and must
    // leave the cache alone.
    auto unknown = post(deletion + "t9/delete/");
    ASSERT_TRUE(unknown.error) << "404 is no deletion";
    auto deleted = post(deletion + "t1/delete/");
    ASSERT_TRUE(deleted.response) << deleted.error->description();
    EXPECT_EQ(deleted.response->data(), "{\"deleted\":\"t1\"}");
    // The cache key is "theme_service" followed by the theme's ID, here "t1". A single entry also
    // proves that the 404 for t9 evicted nothing.
    EXPECT_EQ(thumbnails->removed, std::vector<std::string> { "theme_servicet1" });

    service->stop();
    EXPECT_TRUE(post(deletion + "t2/delete/").error) << "offline is no deletion either";
    EXPECT_EQ(thumbnails->removed.size(), 1u);
}

TEST_F(ThemeServiceTest, HostPatternsAreAnchored)
{
    QVRESTStringDictionary variables;
    // A sub-domain in front of the configured host is accepted, and the ID is taken from the
    // segment after "theme/".
    EXPECT_TRUE(QVRESTService::restServiceRequestHandlerForPath(*theme, "theme/theme_thumbnail/delete/eu." + themesHost + "/theme/a/delete/", &variables));
    EXPECT_EQ(variables["themeID"], "a");
    // The configured host stands in the path, but behind another host. A pattern that matched
    // anywhere in the path would accept it.
    auto elsewhere = post("theme/theme_thumbnail/delete/attacker.test/" + themesHost + "/theme/a/delete/");
    ASSERT_TRUE(elsewhere.error);
    EXPECT_EQ(elsewhere.error->code(), QVRESTServiceErrorNoRoute);
    // "xstorage.test" ends like "storage.test" but has no dot before it, so it is a different host
    // and not a sub-domain.
    auto lookalike = callService(*theme, QVRequestMethodGET, "theme/theme_thumbnail/xstorage.test/user-themes.test/theme_thumbnail-a");
    ASSERT_TRUE(lookalike.error);
    EXPECT_EQ(lookalike.error->code(), QVRESTServiceErrorNoRoute);
}

TEST_F(ThemeServiceTest, AThemeThumbnailComesThroughTheCacheUnderItsKey)
{
    auto outcome = callService(*theme, QVRequestMethodGET, "theme/theme_thumbnail/storage.test/user-themes.test/theme_thumbnail-abc");
    ASSERT_TRUE(outcome.response) << outcome.error->description();
    EXPECT_EQ(outcome.response->data(), "PNG");
    ASSERT_EQ(thumbnails->asked.size(), 1u);
    EXPECT_EQ(thumbnails->asked[0].first, "https://storage.test/user-themes.test/theme_thumbnail-abc");
    // The part after "theme_thumbnail-" is the ID, so "abc" gives "theme_serviceabc". Deletion
    // builds its key the same way; if the two differed, evictions would miss the cached image.
    EXPECT_EQ(thumbnails->asked[0].second, "theme_serviceabc");
}

} // namespace
