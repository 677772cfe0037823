/*
 * Exercises the path of a media download: URLs go through the asset service to a local test
 * server, the files that arrive are moved into a per-storage media store, and one signal reports
 * either the list of URLs or an error that sorts failures into fatal and non-fatal. The fixture
 * owns the server, the store and a recorder of removed files, and its download helper runs one
 * batch and collects the progress values. Separate tests cover the concurrency limit, the mapping
 * of queue priorities to request priorities, and the listing of media the store lacks.
 */
#include "media_upload_fixture.h"

#include <app/sync/concurrency_limit.h>
#include <app/sync/media_downloader.h>

#include <app/library/kevra_storage_utils.h>
#include <app/library/media_storage_utils.h>

#include <app/foundation/net/request.h>
#include <app/foundation/services/asset_service.h>
#include <app/foundation/values/file_manager.h>

#include <testing/foundation/log_capture.h>
#include <testing/foundation/service_fixture.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/foundation/test_storage_locator.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <mutex>

using platform::reactive::Signal;
using platform::reactive::SubscriberPtr;

namespace {

// The list is wrapped twice, as a std::any inside the error's value variant. If either layer does
// not match, the test is marked as failed and an empty list returned, so a caller that expects an
// empty list cannot pass on a missing key.
std::vector<Error> errorsUnder(const Error& error, const char* key)
{
    const auto* value = error.value(key);
    const auto* any = value ? std::get_if<std::any>(value) : nullptr;
    const auto* errors = any ? std::any_cast<std::vector<Error>>(any) : nullptr;
    EXPECT_TRUE(errors) << key << " missing";
    return errors ? *errors : std::vector<Error> {};
}

} // namespace

TEST(ConcurrencyLimit, RunsAtMostItsMaximumAndStartsWaitersInOrder)
{
    auto limit = QVConcurrencyLimit::create(2);
    std::vector<SubscriberPtr<int>> running;
    std::vector<int> started;
    auto work = [&](int n) {
        // The work only notes its start and keeps its subscriber. It holds its slot until the test
        // completes it, fails it or disposes its subscription.
        return Signal<int>::create([&, n](SubscriberPtr<int> subscriber) {
            started.push_back(n);
            running.push_back(subscriber);
        });
    };
    std::vector<int> done;
    std::vector<platform::reactive::Disposable> subscriptions;
    // Completion records n and failure records -n, so one list shows both the outcome and the
    // order.
    for (int n = 0; n < 5; ++n)
        subscriptions.push_back(limit->limited(work(n)).subscribe(nullptr, [&done, n](const Error&) { done.push_back(-n); }, [&done, n] { done.push_back(n); }));
    EXPECT_EQ(started, (std::vector<int> { 0, 1 }));

    subscriptions[2].dispose(); // a waiter withdrawn never starts
    // Frees one slot. Work 2 has been withdrawn, so the slot passes to 3, the next in line.
    running[0]->sendCompleted();
    EXPECT_EQ(started, (std::vector<int> { 0, 1, 3 }));
    // A failure gives its slot back just as completion does, which lets 4 start.
    running[1]->sendError(Error("test", 1));
    EXPECT_EQ(started, (std::vector<int> { 0, 1, 3, 4 }));
    subscriptions[3].dispose(); // disposing a runner frees its slot too
    // Only 4 is running now and nobody waits, so 5 starts as soon as it is subscribed.
    auto extra = limit->limited(work(5)).subscribe();
    EXPECT_EQ(started, (std::vector<int> { 0, 1, 3, 4, 5 }));
    // The disposed 2 and 3 report nothing, and 4 and 5 are still running.
    EXPECT_EQ(done, (std::vector<int> { 0, -1 }));
}

class MediaDownloaderTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        startService({ testing::service::assetRoutes() });
        // Media of "localhost" live in the bucket "media" of the storage host, here this double.
        QVMediaAddressSettings addresses;
        addresses.storageHost = "127.0.0.1";
        addresses.staticMediaDomain = "localhost";
        addresses.bucket3 = "media";
        addresses.mediaDeliveryHost = "delivery.invalid";
        assets = QVAssetService::create(session, addresses);
        storage = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(temp / "content"), files);
        // The folders must exist before the media store for this storageID is requested and
        // written to. If this fails, SetUp returns early and store stays null.
        ASSERT_TRUE(storage->createDirectoryStructureForStorageID(storageID));
        store = storage->mediaStorageUtilsWithStorageID(storageID);
    }
    URL media(const std::string& rest) const { return *URL::parse(service->baseURL() + "/media/origin/" + rest); }
    Outcome<std::vector<URL>> download(const std::vector<URL>& urls, std::size_t concurrency = 4)
    {
        // Clears the values of the previous batch, so a test may call download several times and
        // compare progress for the latest one alone.
        progress.clear();
        QVMediaDownloader downloader(assets, storage, concurrency);
        return receive(downloader.downloadMediaFilesWithURLs(urls, storageID, 0, [this](float fraction) {
            // The callback may arrive on another thread, hence the lock. Tests read progress
            // without it, but only after download has returned.
            std::lock_guard guard(lock);
            progress.push_back(fraction);
        }));
    }
    // Keeps a missing file (nullopt) apart from an empty one (an empty string).
    std::optional<std::string> stored(const URL& url)
    {
        auto content = store->mediaContentsForURL(url);
        return content ? std::optional<std::string>(std::string(content->begin(), content->end())) : std::nullopt;
    }

    // Shared with the storage utilities, so a test can see which files were removed during a
    // download.
    std::shared_ptr<RemovalRecorder> files = std::make_shared<RemovalRecorder>();
    std::shared_ptr<QVAssetService> assets;
    // As the library names storage folders: too long to live inside the string object.
    const std::string storageID = QVUniqueString::uniqueString();
    std::shared_ptr<QVKevraStorageUtils> storage;
    std::shared_ptr<QVMediaStorageUtils> store;
    std::mutex lock;
    std::vector<float> progress;
};

TEST_F(MediaDownloaderTest, StoresWhatArrivesAndTellsMissingMediaFromFailures)
{
    // The fail_origin query tells the test server which status to answer with, so d.png alone
    // comes back as 404.
    std::vector<URL> urls { media("a.png"), media("b.png"), media("c.png"), media("d.png?fail_origin=404"), media("e.png") };
    DiagnosticLogRecorder::shared().start();
    // With one download at a time the progress values come in a fixed order that can be compared
    // exactly.
    auto outcome = download(urls, 1);
    auto logged = DiagnosticLogRecorder::shared().stop();
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->matches(kQVMediaDownloaderErrorDomain, -1));
    // A 404 still makes the whole batch end in an error, but it is listed as non-fatal; the 500
    // further down is listed as fatal.
    EXPECT_TRUE(errorsUnder(*outcome.error, kQVMediaDownloaderErrorKeyFatalErrors).empty());
    EXPECT_EQ(errorsUnder(*outcome.error, kQVMediaDownloaderErrorKeyNonFatalErrors).size(), 1u);
    // Five URLs make steps of 0.2. With one of them missing, the values stop at 0.8 and never
    // reach 1.
    EXPECT_EQ(progress, (std::vector<float> { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f }));
    for (auto i : { 0, 1, 2, 4 })
        EXPECT_EQ(stored(urls[i]), "origin:" + urls[i].lastPathComponent());
    EXPECT_FALSE(stored(urls[3]));
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(), [](const auto& m) { return m.text == "Error while fetching media asset"; }), 1);
    EXPECT_EQ(files->removed.size(), 4u) << "every downloaded temporary file goes once stored";
    for (const auto& file : files->removed)
        EXPECT_FALSE(std::filesystem::exists(file));

    outcome = download({ media("a.png"), media("f.png?fail_origin=500") });
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(errorsUnder(*outcome.error, kQVMediaDownloaderErrorKeyFatalErrors).size(), 1u);
    EXPECT_TRUE(errorsUnder(*outcome.error, kQVMediaDownloaderErrorKeyNonFatalErrors).empty());
}

TEST_F(MediaDownloaderTest, FetchesTheCanonicalStorageURLOverHTTPSButStoresUnderTheDocumentsURL)
{
    auto port = URL::parse(service->baseURL())->port();
    ASSERT_TRUE(port);
    // This address has no bucket in its path, /origin/x.png, while the request must reach the
    // server as /media/origin/x.png. The result list and the store still go by the address given
    // here.
    auto named = *URL::parse("http://localhost:" + std::to_string(*port) + "/origin/x.png");
    auto outcome = download({ named, media("y.png") });
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    ASSERT_EQ(outcome.values.size(), 1u);
    auto values = outcome.values[0];
    ASSERT_EQ(values.size(), 2u);
    // Several downloads run at once, so the test looks for the URL anywhere in the list and relies
    // on no order.
    EXPECT_TRUE(std::find(values.begin(), values.end(), named) != values.end());
    EXPECT_TRUE(store->mediaExistsForURL(named));
    EXPECT_EQ(stored(named), "origin:x.png");
    auto requests = service->requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.path == "/media/origin/x.png"; }));

    // An empty batch still sends one value, an empty list, and one progress value of 0, with no
    // division by the count of zero.
    outcome = download({});
    ASSERT_EQ(outcome.values.size(), 1u);
    EXPECT_TRUE(outcome.values[0].empty());
    EXPECT_EQ(progress, (std::vector<float> { 0.0f }));
}

TEST_F(MediaDownloaderTest, AFileTheStoreRefusesIsAFailureNotADownload)
{
    auto refused = media("r.png");
    occupyMediaFile(*store, refused);
    // Running one at a time puts s.png into the store before the refused file fails, and the
    // failure must not undo it.
    auto outcome = download({ media("s.png"), refused }, 1);
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->matches(kQVMediaDownloaderErrorDomain, -1));
    auto fatal = errorsUnder(*outcome.error, kQVMediaDownloaderErrorKeyFatalErrors);
    ASSERT_EQ(fatal.size(), 1u);
    // The batch error has the downloader's own domain, while the store's write error is kept
    // unchanged in the fatal list.
    EXPECT_TRUE(fatal[0].matches(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorWrite));
    EXPECT_TRUE(errorsUnder(*outcome.error, kQVMediaDownloaderErrorKeyNonFatalErrors).empty());
    EXPECT_EQ(stored(media("s.png")), "origin:s.png") << "the other media stay stored";
    EXPECT_FALSE(stored(refused));
}

TEST_F(MediaDownloaderTest, NothingIsStoredAfterDisposal)
{
    // Lives until the end of the test, so it is the disposal, and not the end of the downloader,
    // that must keep the files out.
    QVMediaDownloader downloader(assets, storage);
    std::vector<URL> urls { media("p.png"), media("q.png"), media("r.png") };
    downloader.downloadMediaFilesWithURLs(urls, storageID, 0).subscribe().dispose();
    // A later download on the same connections has come and gone before the check.
    auto outcome = download({ media("z.png") });
    ASSERT_FALSE(outcome.error);
    for (const auto& url : urls)
        EXPECT_FALSE(store->mediaExistsForURL(url)) << url.absoluteString();
}

// Media of a background download wait behind everything of normal priority (documents and
// lists at the request default 0, thumbnails at 4), and an expedited one's go with the high ones.
TEST(MediaDownloadPriority, EachQueuePriorityMapsToARequestPriorityInTheSameOrder)
{
    using platform::dispatch::QueuePriority;
    const struct {
        QueuePriority queue;
        int request;
    } table[] = {
        { QueuePriority::VeryLow, -8 },
        { QueuePriority::Low, -4 },
        { QueuePriority::Normal, 0 },
        { QueuePriority::High, 4 },
        { QueuePriority::VeryHigh, 8 },
    };
    for (const auto& row : table)
        EXPECT_EQ(QVRequestPriorityForQueuePriority(row.queue), row.request) << static_cast<int>(row.queue);
    // Compares with the actual default of a request, so changing that default to -4 or lower would
    // fail here even if the table still held.
    EXPECT_LT(QVRequestPriorityForQueuePriority(QueuePriority::Low), QVRequest().priority);
}

TEST(MediaLocalAvailability, ListsWhatTheStoreLacksInOrder)
{
    testing::support::TempDir temp;
    auto store = QVMediaStorageUtils::storageUtilsWithMediaStorageURL(URL::fileURL(temp / "repos", true), QVFileManager::defaultManager());
    std::vector<URL> urls { *URL::parse("https://m.example/media/1.png"), *URL::parse("https://m.example/media/2.png"),
        *URL::parse("https://m.example/media/3.png") };
    // Stores only the middle URL, so the expected result shows both that it is left out and that
    // the other two keep their order.
    ASSERT_TRUE(store->persistMediaContentsForURL(Data { 1 }, urls[1]));
    auto missing = receive(QVMediaLocalAvailability(store).getNotAvailableMediaURLsFromList(urls));
    ASSERT_EQ(missing.values.size(), 1u);
    EXPECT_EQ(missing.values[0], (std::vector<URL> { urls[0], urls[2] }));
}
