/*
 * Requests thumbnails by URL and cache key and follows the bytes from the test service through the
 * manager into a memory and disk cache. Requests for the same key share a transfer while it is
 * pending, and later ones are answered from the cache. Storing the bytes and clearing the pending
 * entry may come after the value has been delivered, so the tests poll for both before they rely
 * on them. Each answer of the service ends in a number that grows with repeated downloads, which
 * tells a cached thumbnail from a fresh one.
 */
#include "asset_fixture.h"

#include <app/foundation/environment/disk_cache.h>
#include <app/foundation/environment/memory_cache.h>
#include <app/foundation/environment/two_level_cache.h>
#include <app/foundation/services/thumbnail_manager.h>

#include <platform/net/url_error.h>

using platform::reactive::Signal;

using testing::support::runMainUntil;

namespace {

class ThumbnailManagerTest : public AssetStackTest {
protected:
    void SetUp() override
    {
        AssetStackTest::SetUp();
        // Kept under its concrete type until both levels are set, as the protocol pointer held by
        // the fixture is all that the tests need later.
        auto cache = std::make_shared<QVTwoLevelCache>();
        cache->setLevel1Cache(std::make_shared<QVMemoryCache>());
        cache->setLevel2Cache(QVDiskCache::create((temp / "thumbnails").string(), QVFileManager::defaultManager()));
        thumbnailCache = cache;
        thumbnails = QVThumbnailManager::create(assets, thumbnailCache);
    }

    static std::string text(const QVCacheObject& bytes) { return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>"; }
    static std::vector<std::string> texts(const Received<QVCacheObject>& received)
    {
        std::vector<std::string> out;
        for (const auto& v : received.values)
            out.push_back(text(v));
        return out;
    }
    // Polls while the main queue runs, because the cache may be filled a little after a subscriber
    // has its value.
    bool cacheHolds(const std::string& key, const std::string& bytes)
    {
        return runMainUntil([&] { return text(thumbnailCache->objectForKey(key)) == bytes; });
    }
    // Needed before a test repeats a key, since a request made while the old one is pending would
    // join it.
    bool noLongerPending(const std::string& key)
    {
        return runMainUntil([&] { return !thumbnails->hasPendingDownloadForKey(key); });
    }

    std::shared_ptr<QVCacheProtocol> thumbnailCache;
    std::shared_ptr<QVThumbnailManager> thumbnails;
};

TEST_F(ThumbnailManagerTest, OverlappingRequestsShareOneDownload)
{
    // Both receivers exist before either is waited for, so the second request arrives while the
    // first is still under way.
    Receiver<QVCacheObject> first(thumbnails->thumbnailWithURLForKey(at("/thumbs/a.jpg"), "a"));
    Receiver<QVCacheObject> second(thumbnails->thumbnailWithURLForKey(at("/thumbs/a.jpg"), "a"));
    EXPECT_EQ(texts(first.wait()), std::vector<std::string> { "thumb:a.jpg:1" });
    EXPECT_EQ(texts(second.wait()), std::vector<std::string> { "thumb:a.jpg:1" });
    EXPECT_EQ(service->requests().size(), 1u);
    EXPECT_TRUE(cacheHolds("a", "thumb:a.jpg:1"));
    EXPECT_TRUE(noLongerPending("a"));
    // The downloaded file was only a way to the bytes.
    EXPECT_EQ(leftInTemporaryFolder(), std::vector<std::string> {});
}

// The transfer ends on the main thread; its file is read and removed on a queue of the
// manager's, where a read waiting on the disk holds nobody up.
TEST_F(ThumbnailManagerTest, DownloadedFileIsReadOffTheMainThread)
{
    // Starts at -1, so the check for 0 also fails if the mapping never ran. It is shared because
    // the closure runs on another thread.
    auto deliveredOnMain = std::make_shared<std::atomic<int>>(-1);
    auto watched = thumbnails->thumbnailWithURLForKey(at("/thumbs/m.jpg"), "m").map([deliveredOnMain](const QVCacheObject& bytes) {
        deliveredOnMain->store(platform::dispatch::isMainThread() ? 1 : 0);
        return bytes;
    });
    EXPECT_EQ(texts(receive(watched)), std::vector<std::string> { "thumb:m.jpg:1" });
    EXPECT_EQ(deliveredOnMain->load(), 0);
    EXPECT_EQ(leftInTemporaryFolder(), std::vector<std::string> {});
}

TEST_F(ThumbnailManagerTest, CachedBytesUnlessForced)
{
    auto url = at("/thumbs/b.jpg");
    ASSERT_EQ(texts(receive(thumbnails->thumbnailWithURLForKey(url, "b"))), std::vector<std::string> { "thumb:b.jpg:1" });
    // Without this wait the next ask could miss the cache and download a second time.
    ASSERT_TRUE(cacheHolds("b", "thumb:b.jpg:1"));

    EXPECT_EQ(texts(receive(thumbnails->thumbnailWithURLForKeyForceUpdate(url, "b", false))), std::vector<std::string> { "thumb:b.jpg:1" });
    EXPECT_EQ(service->requests().size(), 1u);

    // Forcing passes over the entry although it is there, and the new bytes then take its place.
    EXPECT_EQ(texts(receive(thumbnails->thumbnailWithURLForKeyForceUpdate(url, "b", true))), std::vector<std::string> { "thumb:b.jpg:2" });
    EXPECT_EQ(service->requests().size(), 2u);
    EXPECT_TRUE(cacheHolds("b", "thumb:b.jpg:2"));
}

TEST_F(ThumbnailManagerTest, PlainHTTPThumbnailIsFetchedOverHTTPS)
{
    auto received = receive(thumbnails->thumbnailWithURLForKey(*URL::parse("http://" + host + "/thumbs/c.jpg"), "c"));
    EXPECT_EQ(texts(received), std::vector<std::string> { "thumb:c.jpg:1" });
}

TEST_F(ThumbnailManagerTest, FailureReachesEveryoneAndCachesNothing)
{
    auto url = at("/thumbs/d.jpg?status=404");
    Receiver<QVCacheObject> first(thumbnails->thumbnailWithURLForKey(url, "d"));
    Receiver<QVCacheObject> second(thumbnails->thumbnailWithURLForKey(url, "d"));
    // Goes through pointers so that the two receivers themselves are used and not copied.
    for (const auto* receiver : { &first, &second }) {
        auto received = receiver->wait();
        ASSERT_TRUE(received.error);
        EXPECT_TRUE(received.error->matches(platform::net::kURLErrorDomain, platform::net::URLErrorBadServerResponse));
    }
    EXPECT_TRUE(noLongerPending("d"));
    EXPECT_FALSE(thumbnailCache->hasObjectForKey("d"));
    EXPECT_EQ(service->requests().size(), 1u);

    // A failure is not remembered: the same key asks the service again, which brings the count to
    // two.
    EXPECT_TRUE(receive(thumbnails->thumbnailWithURLForKey(url, "d")).error);
    EXPECT_EQ(service->requests().size(), 2u);
}

TEST_F(ThumbnailManagerTest, LeavingEarlyDoesNotStopTheOthers)
{
    Receiver<QVCacheObject> leaving(thumbnails->thumbnailWithURLForKey(at("/slow/300"), "e"));
    Receiver<QVCacheObject> staying(thumbnails->thumbnailWithURLForKey(at("/slow/300"), "e"));
    // Waits until the service has the request, so that one subscriber leaves a transfer that is
    // really running.
    ASSERT_TRUE(runMainUntil([&] { return !service->requests().empty(); }));
    leaving.subscription().dispose();
    EXPECT_EQ(texts(staying.wait()), std::vector<std::string> { "slow" });
    // Having left, the receiver gets neither a completion nor an error.
    EXPECT_FALSE(leaving.snapshot().ended());
    EXPECT_TRUE(noLongerPending("e"));
    EXPECT_EQ(service->requests().size(), 1u);
}

TEST_F(ThumbnailManagerTest, LastOneLeavingCancelsAndUnregisters)
{
    Receiver<QVCacheObject> only(thumbnails->thumbnailWithURLForKey(at("/slow/300"), "f"));
    ASSERT_TRUE(runMainUntil([&] { return !service->requests().empty(); }));
    only.subscription().dispose();
    // The key is unregistered by the time dispose returns, so no polling is needed here; the
    // transfer's own task may take longer to disappear.
    EXPECT_FALSE(thumbnails->hasPendingDownloadForKey("f"));
    EXPECT_TRUE(runMainUntil([&] { return manager->tasks().empty(); }));
    // A new request starts afresh rather than waiting on the stopped one.
    EXPECT_EQ(texts(receive(thumbnails->thumbnailWithURLForKey(at("/slow/10"), "f"))), std::vector<std::string> { "slow" });
    // The restarted download is cached as usual, so the earlier cancellation leaves no trace on
    // the key.
    EXPECT_TRUE(cacheHolds("f", "slow"));
}

TEST_F(ThumbnailManagerTest, VanishedEntryIsDownloadedAgain)
{
    thumbnailCache->setObjectForKey(std::make_shared<const platform::foundation::Data>(3, 'x'), "g");
    // The entry is present when the signal is made and gone when it is subscribed to. The read
    // that then finds nothing has to fall back to a download.
    auto signal = thumbnails->thumbnailWithURLForKey(at("/thumbs/g.jpg"), "g");
    thumbnailCache->removeObjectForKey("g");
    EXPECT_EQ(texts(receive(signal)), std::vector<std::string> { "thumb:g.jpg:1" });
    EXPECT_TRUE(cacheHolds("g", "thumb:g.jpg:1"));
}

TEST_F(ThumbnailManagerTest, RemovalGoesInTheBackground)
{
    thumbnailCache->setObjectForKey(std::make_shared<const platform::foundation::Data>(3, 'x'), "h");
    // Removing an unknown key must do no harm to the removal that follows it.
    thumbnails->removeThumbnailForKey("nothing-here");
    thumbnails->removeThumbnailForKey("h");
    EXPECT_TRUE(runMainUntil([&] { return !thumbnailCache->hasObjectForKey("h"); }));
}

TEST_F(ThumbnailManagerTest, CachedReadAfterManagerWentCompletesEmpty)
{
    thumbnailCache->setObjectForKey(std::make_shared<const platform::foundation::Data>(3, 'x'), "i");
    // Made while the entry is cached, so it is a cached read that outlives the manager.
    auto signal = thumbnails->thumbnailWithURLForKey(at("/thumbs/i.jpg"), "i");
    thumbnails.reset();
    // The bytes are still in the cache, yet without its manager the signal just completes, with
    // neither value nor error.
    auto received = receive(signal);
    EXPECT_TRUE(received.completed);
    EXPECT_TRUE(received.values.empty());
}

} // namespace
