/*
 * Checks how the video still service fetches an image, keeps a copy in the open kevra's media and
 * falls back on it. Requests go in under the image host or the proxy host, both played by one
 * local double. A good answer is stored under the video's proxy address, and a later failure or a
 * stopped double is answered from that copy. Other image requests pass through with their status
 * and headers, and the last checks cover which hosts are routed at all.
 */
#include "support/network_window.h"
#include "support/service_call.h"
#include "support/services_fixture.h"

#include <app/editor/services/rest_youtube_service.h>

#include <app/foundation/services/video_thumbnail_url_provider.h>
#include <app/library/media_storage_utils.h>

#include <testing/foundation/service_fixture.h>

namespace {

using namespace services_test;

// The video site's image host and the proxy both on the double: "/vi/<id>/<name>.jpg" and
// "/stills/<id>/0.jpg".
class YouTubeServiceTest : public ServiceStackTest, protected LibraryFixture {
protected:
    void SetUp() override
    {
        startService({ testing::service::assetRoutes(), testing::service::coreRoutes() });
        hostAndPort = "127.0.0.1:" + std::to_string(service->port());
        QVVideoThumbnailSettings settings;
        settings.youTubeImageHost = hostAndPort;
        // The proxy host carries a path, so the proxy address of video abc is the double's host
        // followed by "/stills/abc/0.jpg". The helper kept builds the same address.
        settings.proxyHost = hostAndPort + "/stills";
        settings.youTubeStillsDomain = "ytimg.test";
        youTube = QVRESTYouTubeService::initWithKevraStorageUtils(storage, std::make_shared<QVVideoThumbnailURLProvider>(settings), fileManager);
        window->openKevra = store("Y1", std::nullopt);
        // Stills are stored among the media of the open kevra, so its folders have to be there
        // before the first request.
        ASSERT_TRUE(storage->createDirectoryStructureForStorageID("Y1"));
        window->utils = QVHTTPRequestUtils::create(session);
        youTube->setContextDelegate(window);
    }
    ServiceOutcome get(const std::string& path, QVRESTStringDictionary parameters = {}, const std::string& scheme = "https://")
    {
        // callService adds "https://"; a scheme given here wins.
        parameters["urlScheme"] = scheme;
        return callService(*youTube, QVRequestMethodGET, path, {}, {}, parameters);
    }
    std::optional<std::string> kept(const std::string& id)
    {
        auto bytes = storage->mediaStorageUtilsWithStorageID("Y1")->mediaContentsForURL(*URL::parse("https://" + hostAndPort + "/stills/" + id + "/0.jpg"));
        return bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end())) : std::nullopt;
    }

    std::shared_ptr<QVRESTYouTubeService> youTube;
    std::shared_ptr<NetworkWindow> window = std::make_shared<NetworkWindow>();
    std::string hostAndPort;
};

TEST_F(YouTubeServiceTest, AStillIsKeptUnderItsProxyAddressAndAnsweredFromThereOffline)
{
    // The image is asked for as "/vi/abc/hqdefault.jpg" but kept as "/stills/abc/0.jpg".
    auto fetched = get(hostAndPort + "/vi/abc/hqdefault.jpg", {}, "http://");
    ASSERT_TRUE(fetched.response) << fetched.error->description();
    EXPECT_EQ(fetched.response->data(), "still:abc:hqdefault.jpg");
    EXPECT_EQ(fetched.response->statusCode(), 200);
    EXPECT_EQ(kept("abc"), "still:abc:hqdefault.jpg") << "one entry per video, whatever size was asked";
    EXPECT_EQ(service->requests().back().query.find("urlScheme"), std::string::npos);

    auto proxied = get(hostAndPort + "/stills/def/0.jpg");
    ASSERT_TRUE(proxied.response);
    EXPECT_EQ(kept("def"), "still:def");

    // The status parameter makes the double fail on purpose. The size differs from the one
    // fetched, and the copy still answers because its key names only the video.
    auto failing = get(hostAndPort + "/vi/abc/mqdefault.jpg", { { "status", "500" } });
    ASSERT_TRUE(failing.response);
    EXPECT_EQ(failing.response->data(), "still:abc:hqdefault.jpg") << "a failure answers the copy";
    EXPECT_EQ(kept("abc"), "still:abc:hqdefault.jpg") << "and never replaces it";

    service->stop();
    auto offline = get(hostAndPort + "/vi/abc/default.jpg");
    ASSERT_TRUE(offline.response);
    EXPECT_EQ(offline.response->statusCode(), 200);
    EXPECT_EQ(offline.response->data(), "still:abc:hqdefault.jpg");
    // The copy consists of the image bytes alone, so an answer made from it has no headers to
    // give.
    EXPECT_EQ(offline.response->headers(), std::nullopt);

    auto never = get(hostAndPort + "/vi/xyz/default.jpg");
    // Nothing was kept for xyz. The test accepts either an error or a response with another
    // status, as long as it is not a 200.
    EXPECT_FALSE(never.response && never.response->statusCode() == 200);
    EXPECT_FALSE(kept("xyz"));
}

TEST_F(YouTubeServiceTest, AFailedStillWithoutACopyFailsUnkept)
{
    // With no copy to fall back on, the 404 becomes an error, and the error's body must not be
    // stored as a still.
    auto missing = get(hostAndPort + "/vi/nope/default.jpg", { { "status", "404" } });
    EXPECT_FALSE(missing.response);
    EXPECT_TRUE(missing.error);
    EXPECT_FALSE(kept("nope"));
}

TEST_F(YouTubeServiceTest, OtherImageRequestsPassStatusAndHeadersThrough)
{
    // The stills domain's other paths; here a stand-in request straight to the handler,
    // since no sub-domain of the test's domain resolves.
    auto request = QVRESTRequest::initWithMethod(QVRequestMethodPOST, { { "url", hostAndPort + "/echo" } }, { { "urlScheme", "http://" } },
        { { "X-Test", "yes" } }, { QVRequestBodyPart(QVRequestBodyPart::Bytes, "first") });
    std::optional<QVRESTResponse> answer;
    // The handler is called without dispatch, so the request above supplies the "url" variable
    // that a route's pattern would otherwise have captured.
    youTube->externalRequestHandler()(request).subscribe([&](const QVRESTResponse& r) { answer = r; });
    // The answer does not come within the subscribe call, so the main loop runs until it is there.
    ASSERT_TRUE(testing::support::runMainUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->statusCode(), 200);
    ASSERT_TRUE(answer->headers());
    // Header names are not case-sensitive, so both usual spellings are accepted.
    auto type = std::find_if(answer->headers()->begin(), answer->headers()->end(), [](const auto& field) {
        return field.first == "Content-Type" || field.first == "content-type";
    });
    ASSERT_NE(type, answer->headers()->end());
    EXPECT_TRUE(type->second.starts_with("application/json")) << type->second;
    auto sent = service->requests().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, "first");
    EXPECT_EQ(sent.header("X-Test"), "yes");

    QVRESTStringDictionary variables;
    // A sub-domain of the stills domain is routed for any path, not only for "/vi/". The refused
    // ones have a known host behind another host, or a letter stuck to its front, so a match must
    // begin at the start of the path.
    for (const auto& [path, routed] : std::vector<std::pair<std::string, bool>> { { "i.ytimg.test/vi/a/b.jpg", true }, { "i.ytimg.test/x/y.css", true },
             { "attacker.test/i.ytimg.test/vi/a/b.jpg", false }, { "attacker.test/" + hostAndPort + "/stills/a/0.jpg", false },
             { "x" + hostAndPort + "/vi/a/b.jpg", false } })
        EXPECT_EQ(QVRESTService::restServiceRequestHandlerForPath(*youTube, path, &variables).has_value(), routed) << path;
}

} // namespace
