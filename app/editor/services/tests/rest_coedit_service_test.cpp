/*
 * Asks the coediting service for user pictures served by a local test server. The service gets
 * them through a thumbnail manager whose memory cache the fixture holds too, so the tests can see
 * when a picture has been kept. A second request must then be met without a download, and a failed
 * download must end in an error.
 */
#include "support/services_fixture.h"

#include <app/editor/services/rest_coedit_service.h>

#include <app/foundation/environment/memory_cache.h>
#include <app/foundation/services/asset_service.h>
#include <app/foundation/services/thumbnail_manager.h>

#include <testing/foundation/service_fixture.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/support/main_queue_pump.h>

namespace {

using namespace services_test;

class CoeditServiceTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        startService({ testing::service::assetRoutes() });
        thumbnails = QVThumbnailManager::create(QVAssetService::create(session), cache);
        coedit = QVRESTCoeditService::initWithThumbnailManager(thumbnails);
    }

    // A picture request as the editor host hands it over: the page URL's host and path, its
    // scheme apart.
    Outcome<QVRESTResponse> get(unsigned method, const std::string& hostAndPath)
    {
        return receive(QVRESTService::restServiceHandleRequest(*coedit, method, hostAndPath, { { "urlScheme", "https://" }, { "size", "64" } }, {}, {}));
    }

    std::shared_ptr<QVMemoryCache> cache = std::make_shared<QVMemoryCache>();
    std::shared_ptr<QVThumbnailManager> thumbnails;
    std::shared_ptr<QVRESTCoeditService> coedit;
};

TEST_F(CoeditServiceTest, APictureIsDownloadedOnceAndThenAnsweredFromTheSharedCache)
{
    // The scheme is cut off because it travels separately, as the urlScheme parameter; the service
    // puts the two together again.
    const auto hostAndPath = service->baseURL().substr(std::string("https://").size()) + "/thumbs/face.jpg";
    auto first = get(QVRequestMethodGET, hostAndPath);
    ASSERT_FALSE(first.error) << first.error->description();
    ASSERT_EQ(first.values.size(), 1u);
    EXPECT_EQ(first.values[0], QVRESTResponse("thumb:face.jpg:1", std::nullopt, 200));

    const auto key = "https://" + hostAndPath;
    // The picture may reach the cache after the answer went out, so the main queue runs until it
    // is there. Asking again too early could start a second download.
    ASSERT_TRUE(testing::support::runMainUntil([&] { return cache->objectForKey(key) != nullptr; })) << "cached under the whole URL";
    auto again = get(QVRequestMethodGET, hostAndPath);
    ASSERT_EQ(again.values.size(), 1u);
    EXPECT_EQ(again.values[0].data(), "thumb:face.jpg:1") << "not downloaded again";
    // One request on the server after two answers is the proof that the cache was used.
    EXPECT_EQ(service->requests().size(), 1u);
}

TEST_F(CoeditServiceTest, OnlyGETsAreAnsweredAndFailedDownloadsFail)
{
    const auto host = service->baseURL().substr(std::string("https://").size());
    auto posted = get(QVRequestMethodPOST, host + "/thumbs/face.jpg");
    ASSERT_TRUE(posted.error);
    // The picture exists, so -2 is about the method alone.
    EXPECT_EQ(innermost(*posted.error).code(), -2);

    // A download that fails gives an error and no value, not an empty picture.
    auto missing = get(QVRequestMethodGET, host + "/nothing/here.jpg");
    EXPECT_TRUE(missing.error);
    EXPECT_TRUE(missing.values.empty());
}

} // namespace
