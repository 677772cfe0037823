/*
 * Tests an asset manager with a double in place of the download manager: a test asks for an asset,
 * looks at the items queued in the double, settles one by index with Finish, then checks what the
 * requesters heard. Callbacks append to vectors owned by the test and take numbers from one
 * counter in the fixture, so the order of answers can be compared across requesters. Files touched
 * in a temporary directory play the part of assets that are already there. The Vimeo tests add a
 * real host and a local HTTP server, and an answer from it takes effect once
 * ProcessCompletedRequests is called.
 */
#include "job_test_support.h"
#include "counting_http_service.h"
#include "asset_test_support.h"
#include "log_capture.h"
#include "scene/scene_test_support.h"

#include <kevra/engine/configuration.h>
#include <kevra/engine/download_manager.h>
#include <kevra/engine/http_service.h>
#include <kevra/engine/linux_host.h>
#include <kevra/engine/services.h>
#include <kevra/text/font_registry.h>
#include <kevra/viewer/assets/asset_manager.h>
#include <kevra/viewer/scene/components.h>
#include <kevra/viewer/scene/document.h>

#include <testing/service/service_double.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <fstream>
#include <memory>
#include <vector>

using kevra::DownloadItem;
using kevra::NONE;
using kevra::Path;
using kevra::viewer::AssetInfo;
using kevra::viewer::AssetManager;
using kevra::viewer::AssetRequest;
using kevra::viewer::ImageDownloader;
using kevra::viewer::MediaAssetComponent;

using kevra::viewer::testing::RecordingDownloads;

namespace {

// One callback as a requester received it. The order number comes from a counter shared by the
// whole fixture, so entries in different vectors can be compared.
struct Heard {
    AssetInfo info;
    bool success;
    int order;
};

class AssetManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manager gets plain addresses of two fixture members, which therefore have to outlive
        // it.
        manager.Init(&downloads, &fonts);
        manager.SetPathGenerator(std::make_unique<kevra::viewer::AssetPathGenerator>(At("doc"), At("shared")));
    }

    // The temporary directory's own path is complete, so it goes under NONE rather than one of the
    // named roots.
    Path At(const std::string& name) const { return Path(NONE, (dir / name).string()); }
    void Touch(const Path& path)
    {
        // An output stream does not create folders, so without this step the file would silently
        // not appear for paths such as doc/images/x.png.
        std::filesystem::create_directories(std::filesystem::path(path.GetString()).parent_path());
        // The stream is a temporary, closed at the end of the statement, so the file is on disk
        // when Touch returns.
        std::ofstream(path.GetString()) << "x";
    }
    std::unique_ptr<AssetRequest> Request(std::vector<Heard>& heard)
    {
        // The callback keeps a reference to the vector, so the vector must outlive the request;
        // tests declare it first for that reason. The counter is raised before it is stored, so
        // the first answer in a test has order 1.
        return std::make_unique<AssetRequest>([this, &heard](const AssetInfo& info, bool success) { heard.push_back({ info, success, ++calls }); });
    }
    static MediaAssetComponent Asset(const std::string& id, const std::string& url) { return MediaAssetComponent("a.png", id, "", url); }

    testing::support::TempDir dir;
    RecordingDownloads downloads;
    kevra::FontRegistry fonts;
    // Declared after downloads and fonts, so it is destroyed before the two objects it was given.
    AssetManager manager;
    int calls = 0;
};

TEST_F(AssetManagerTest, OneDownloadServesEveryRequesterInRequestOrder)
{
    std::vector<Heard> first, second, third;
    auto a = Request(first), b = Request(second), c = Request(third);
    auto image = Asset("img1", "https://media.example/a.png");
    manager.GetImage(image, *a);
    // The same asset is asked for while its download is running, so this request joins the waiting
    // one and the queue stays at one item.
    manager.GetImage(image, *b);
    ASSERT_EQ(downloads.items.size(), 1u);
    // Pending counts assets, not requests: two requesters wait here, yet the number is 1.
    EXPECT_EQ(manager.GetPendingVisualAssets(), 1);
    EXPECT_TRUE(first.empty());

    downloads.Finish(0, true);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // Waiting requests are answered first come, first served: the first gets order 1, the second
    // order 2.
    EXPECT_LT(first[0].order, second[0].order);
    EXPECT_TRUE(first[0].success && second[0].success);
    EXPECT_EQ(first[0].info.localPath, second[0].info.localPath);
    EXPECT_EQ(first[0].info.url, "https://media.example/a.png");
    EXPECT_EQ(manager.GetPendingVisualAssets(), 0);

    // The outcome is remembered, so this call answers before it returns and the item count stays
    // 1.
    manager.GetImage(image, *c);
    ASSERT_EQ(third.size(), 1u) << "an available asset answers at once";
    EXPECT_TRUE(third[0].success);
    EXPECT_EQ(downloads.items.size(), 1u);
}

TEST_F(AssetManagerTest, AFailedAssetStaysFailedWithoutAnotherDownload)
{
    std::vector<Heard> first, later;
    auto a = Request(first), b = Request(later);
    auto image = Asset("img1", "https://media.example/a.png");
    manager.GetImage(image, *a);
    downloads.Finish(0, false);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(first[0].success);
    // The failure is remembered like a success would be: the second request hears false inside
    // this call and no second item is queued. A retry therefore does not happen just by asking
    // again.
    manager.GetImage(image, *b);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_FALSE(later[0].success);
    EXPECT_EQ(downloads.items.size(), 1u);
}

TEST_F(AssetManagerTest, ARequestDestroyedWhileItsDownloadRunsIsNotCalled)
{
    std::vector<Heard> kept, dropped;
    auto keep = Request(kept), drop = Request(dropped);
    auto image = Asset("img1", "https://media.example/a.png");
    // The request to be dropped is registered first, so the test also shows that removing the head
    // of the waiting list leaves the one behind it in place.
    manager.GetImage(image, *drop);
    manager.GetImage(image, *keep);
    // Destroying a request withdraws its callback but not the download, which can still be
    // finished for the other requester.
    drop.reset();
    downloads.Finish(0, true);
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_TRUE(dropped.empty());
}

TEST_F(AssetManagerTest, RequestsThatCompleteAtOnce)
{
    auto image = Asset("img1", "https://media.example/a.png");
    auto video = MediaAssetComponent("v.mp4", "vid1", "", "https://media.example/v.mp4");
    // The path is taken from the manager's own generator, since the file name holds a checksum and
    // has to match what GetImage will look for.
    Touch(manager.GetPathGenerator()->GetImagePath(image));
    struct Case {
        const char* name;
        // Takes the request as an argument because a new one is made for each row inside the loop.
        std::function<void(AssetRequest&)> ask;
        bool success;
        bool streaming;
    };
    // Each row must be answered before the call returns and without a download. A present file and
    // a streamed video succeed; a missing URL, a missing sound id and the file and data schemes
    // fail. The sound without an id has a complete https URL and is still refused.
    const Case cases[] = {
        { "file already on disk", [&](AssetRequest& r) { manager.GetImage(image, r); }, true, false },
        { "streamed video without a file", [&](AssetRequest& r) { manager.GetLocalVideo(video, r); }, true, true },
        { "image without a URL", [&](AssetRequest& r) { manager.GetImage("", At("x.png"), r); }, false, false },
        { "SWF without a URL", [&](AssetRequest& r) { manager.GetSwf(Asset("s", ""), r); }, false, false },
        { "sound without a URL", [&](AssetRequest& r) { manager.GetSound(Asset("snd", ""), "audio/mpeg", r); }, false, false },
        { "sound without an id", [&](AssetRequest& r) { manager.GetSound(Asset("", "https://m.example/s.mp3"), "audio/mpeg", r); }, false, false },
        { "a local file named as URL", [&](AssetRequest& r) { manager.GetImage("file:///etc/passwd", At("p.png"), r); }, false, false },
        { "a data URL", [&](AssetRequest& r) { manager.GetImage("data:image/png;base64,AAAA", At("d.png"), r); }, false, false },
    };
    // The rows are stored functions that run in the loop below, so switching streaming on here is
    // early enough for the video row. That row succeeds although no video file was touched.
    manager.SetStreamingEnabled(true);
    for (const Case& c : cases) {
        // A new vector for each row keeps the expected count at exactly one.
        std::vector<Heard> heard;
        auto request = Request(heard);
        c.ask(*request);
        ASSERT_EQ(heard.size(), 1u) << c.name;
        EXPECT_EQ(heard[0].success, c.success) << c.name;
        EXPECT_EQ(heard[0].info.streaming, c.streaming) << c.name;
    }
    // Checked once after the loop, so it covers all the rows together, as does the pending count.
    EXPECT_TRUE(downloads.items.empty());
    EXPECT_EQ(manager.GetPendingVisualAssets(), 0);
}

TEST_F(AssetManagerTest, WithoutADownloadManagerNewAssetsFail)
{
    // Init runs a second time on the same manager, now with null for the download manager. The
    // path generator is set again after it, in the same order as in SetUp.
    manager.Init(nullptr, &fonts);
    manager.SetPathGenerator(std::make_unique<kevra::viewer::AssetPathGenerator>(At("doc"), At("shared")));
    std::vector<Heard> heard;
    auto request = Request(heard);
    manager.GetImage(Asset("img1", "https://media.example/a.png"), *request);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_FALSE(heard[0].success);
    // Shares the vector with the image request, so its answer is the second entry, at index 1.
    auto vimeo = Request(heard);
    manager.GetVideoThumbnail(Asset("123", "https://vimeo.example/123"), kevra::viewer::VideoType::Vimeo, *vimeo);
    ASSERT_EQ(heard.size(), 2u) << "a Vimeo thumbnail with nothing to fetch it still completes";
    EXPECT_FALSE(heard[1].success);
}

TEST_F(AssetManagerTest, FailingALoadingKeyTellsThoseAlreadyWaiting)
{
    std::vector<Heard> waiting, failing;
    auto w = Request(waiting), f = Request(failing);
    manager.DownloadAsset("k", "https://media.example/k.png", At("k.png"), kevra::viewer::ASSET_IMAGE, *w);
    // Failing a key that is already loading settles the whole entry: the new request and the one
    // waiting since the line above are both answered inside this call.
    manager.FailAssetDownload("k", "https://media.example/k.png", At("k.png"), kevra::viewer::ASSET_IMAGE, *f);
    ASSERT_EQ(failing.size(), 1u);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_FALSE(waiting[0].success);
    // The download itself was not stopped, so its success arrives late. It must neither call the
    // waiting request again nor take the pending count below 0.
    downloads.Finish(0, true);
    EXPECT_EQ(waiting.size(), 1u) << "nobody is left to call";
    EXPECT_EQ(manager.GetPendingVisualAssets(), 0);
}

TEST_F(AssetManagerTest, ACompletionAfterResetChangesNothing)
{
    LogCapture log;
    std::vector<Heard> heard;
    auto request = Request(heard);
    manager.GetImage(Asset("img1", "https://media.example/a.png"), *request);
    // This request is a temporary that dies at the end of the statement, so the asset goes on
    // loading with nobody waiting. It still counts as pending, which makes 2.
    manager.DownloadAsset("font-free", "https://media.example/b.png", At("b.png"), kevra::viewer::ASSET_SWF, *Request(heard));
    EXPECT_EQ(manager.GetPendingVisualAssets(), 2);
    manager.Reset();
    EXPECT_EQ(manager.GetPendingVisualAssets(), 0);
    // The item was queued before the reset, and the manager no longer has an asset for it. The
    // completion is logged as an error, calls nobody and leaves the count at 0 instead of -1.
    downloads.Finish(0, true);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(log.LevelOf("AssetManager::DownloadComplete: couldn't find asset 'https://media.example/a.png'"), kevra::LOG_ERROR);
    EXPECT_EQ(manager.GetPendingVisualAssets(), 0);
}

TEST_F(AssetManagerTest, ARequestOutlivingItsManagerIsHarmless)
{
    std::vector<Heard> heard;
    auto request = Request(heard);
    {
        // Declared before the manager, so at the closing brace the manager goes first and its
        // downloads after it, while the request lives on outside the block.
        RecordingDownloads local;
        AssetManager shortLived;
        shortLived.Init(&local, &fonts);
        shortLived.GetImage("https://media.example/a.png", At("a.png"), *request);
    }
    // Runs the request's destructor with the manager already gone, so that destructor must not
    // reach back into it. The download was never finished, hence nothing was heard.
    request.reset();
    EXPECT_TRUE(heard.empty());
}

TEST_F(AssetManagerTest, ImageDownloaderReleasesRequestsAfterTheirCompletion)
{
    // This class makes and owns the requests itself; the caller passes just a function taking the
    // success flag.
    ImageDownloader images;
    images.SetAssetManager(&manager);
    Touch(At("there.png"));
    std::vector<bool> done;
    // The file exists, so the function is called within GetImage and the finished request is not
    // kept: the count is 0 right afterwards.
    images.GetImage("https://media.example/there.png", At("there.png"), [&](bool ok) { done.push_back(ok); });
    EXPECT_EQ(done, std::vector<bool> { true });
    EXPECT_EQ(images.GetRequestCount(), 0u);

    images.GetImage("https://media.example/far.png", At("far.png"), [&](bool ok) { done.push_back(ok); });
    EXPECT_EQ(images.GetRequestCount(), 1u);
    // This time the answer comes later, from inside the request's own callback. Releasing the
    // request there would destroy a function while it runs, so it stays counted until
    // RemoveCompletedRequests is called.
    downloads.Finish(0, false);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(done, (std::vector<bool> { true, false }));
    EXPECT_EQ(images.GetRequestCount(), 1u) << "never released inside its own completion";
    images.RemoveCompletedRequests();
    EXPECT_EQ(images.GetRequestCount(), 0u);
}

TEST_F(AssetManagerTest, FontsAreRegisteredAndOnlyMissingFilesDownloaded)
{
    LogCapture log;
    auto document = kevra::viewer::testing::LoadFixture("path.xml");
    // The result maps each font's local path to the URL it comes from, and is handed on to
    // DownloadFonts below.
    AssetManager::FontUrls urls = manager.RegisterFonts(*document);
    Path regular = manager.GetPathGenerator()->GetFontPath("open-sans.keg");
    Path boldItalic = manager.GetPathGenerator()->GetFontPath("open-sans-bold-italic.keg");
    EXPECT_EQ(urls.at(regular), kevra::viewer::AssetUrlSettings().fontCdnUrl + "/fonts/keg/open-sans.keg");
    EXPECT_EQ(fonts.GetDefaultFontForClass("body").GetFamily(), "Open Sans");
    // Must come before DownloadFonts, which skips fonts whose file is present.
    Touch(manager.GetPathGenerator()->GetFontPath("x.keg"));

    std::vector<Heard> openSans, hostile;
    auto text = Request(openSans), other = Request(hostile);
    // Maps a family name to the requests of the texts that use it. The pointers are plain ones;
    // ownership stays with the two unique_ptrs above.
    manager.DownloadFonts({ { "Open Sans", { text.get() } }, { "Hostile", { other.get() } } }, urls);
    // Collected by path because the test does not depend on the order in which fonts are queued.
    std::set<std::string> fetched;
    for (const DownloadItem& item : downloads.items)
        fetched.insert(item.path.GetString());
    EXPECT_EQ(fetched.count(manager.GetPathGenerator()->GetFontPath("x.keg").GetString()), 0u) << "the file is there already";
    EXPECT_EQ(fetched.count(regular.GetString()), 1u);
    EXPECT_EQ(fetched.count(boldItalic.GetString()), 1u);
    EXPECT_EQ(manager.GetPendingVisualAssets(), int(downloads.items.size()));

    for (std::size_t i = 0; i < downloads.items.size(); ++i) {
        // The two Open Sans files succeed and the rest fail, so one pass covers both outcomes.
        bool isOpenSans = downloads.items[i].path == regular || downloads.items[i].path == boldItalic;
        downloads.Finish(i, isOpenSans);
    }
    // A font request is not used up by its first answer: this single request hears once for the
    // regular file and once for the bold italic one.
    ASSERT_EQ(openSans.size(), 2u) << "once per file of the family";
    EXPECT_TRUE(openSans[0].success && openSans[1].success);
    EXPECT_EQ(openSans[0].info.type, kevra::viewer::ASSET_FONT);
    ASSERT_FALSE(hostile.empty()) << "a failed font still wakes its text views";
    EXPECT_FALSE(hostile[0].success);
    EXPECT_TRUE(log.Contains("FAILED"));
    EXPECT_EQ(manager.GetPendingVisualAssets(), 0);
}

TEST_F(AssetManagerTest, ADestroyedTextViewRequestIsNotWoken)
{
    auto document = kevra::viewer::testing::LoadFixture("path.xml");
    AssetManager::FontUrls urls = manager.RegisterFonts(*document);
    std::vector<Heard> heard;
    auto text = Request(heard);
    manager.DownloadFonts({ { "Open Sans", { text.get() } } }, urls);
    // With an empty queue the loop below would do nothing and the test would pass without proving
    // anything.
    ASSERT_FALSE(downloads.items.empty());
    // DownloadFonts was given a plain pointer to this request, so destroying it has to remove it
    // from each font it waits for; otherwise the completions below would go through a dangling
    // pointer.
    text.reset();
    for (std::size_t i = 0; i < downloads.items.size(); ++i)
        downloads.Finish(i, true);
    EXPECT_TRUE(heard.empty());
}

// The Vimeo detail goes through the real host to a local stand-in of the API.
class VimeoThumbnailTest : public AssetManagerTest {
protected:
    void SetUp() override
    {
        AssetManagerTest::SetUp();
        // The counter is static and keeps its value between tests, so it is set to zero before the
        // first request.
        CountingHTTPService::Finished() = 0;
        host = std::make_shared<kevra::LinuxHostInterfaceBase>();
        // The factory hands out the one host made above on each lookup, and it captures this
        // fixture, so TearDown has to replace it.
        kevra::Services().Register<kevra::HostInterface>([this] { return host; });
        kevra::Services().Register<kevra::HTTPService>([] { return std::make_shared<CountingHTTPService>(); });
        // The id in the path picks the answer: 111 gets a record with a thumbnail, 222 an object
        // where an array is expected, and other ids an array whose record has no thumbnail_large.
        service = testing::service::ServiceDouble::start({},
            { { { "GET", R"(/api/v2/video/(\w+)\.json)", [](const httplib::Request& request, httplib::Response& response) {
                     std::string id = request.matches[1];
                     if (id == "111")
                         response.set_content(R"([{"id":111,"thumbnail_large":"https://i.vimeo.example/111.jpg"}])", "application/json");
                     else if (id == "222")
                         response.set_content(R"({"error":"not an array"})", "application/json");
                     else
                         response.set_content(R"([{"id":333}])", "application/json");
                 } } } });
        kevra::Configuration::Get().Set("viewer.assets.allow_http", true);
        kevra::Configuration::Get().Set("viewer.assets.hosts.vimeo_api", service->baseURL());
    }
    void TearDown() override
    {
        // The configuration is shared across tests, so the settings changed in SetUp are put back
        // here.
        kevra::Configuration::Get().Set("viewer.assets.allow_http", false);
        kevra::Configuration::Get().Set("viewer.assets.hosts.vimeo_api", std::string("https://vimeo.com"));
        service->stop();
        kevra::Services().Register<kevra::HTTPService>([] { return std::make_shared<kevra::HTTPService>(); });
        kevra::Services().Register<kevra::HostInterface>(nullptr);
    }
    // Waits for that many answers, then lets the main thread take them.
    bool Answered(int count)
    {
        // The counter runs on from SetUp, so count is a total and not the number of new answers: a
        // test's second request needs Answered(2).
        bool arrived = WaitFor([count] { return CountingHTTPService::Finished() >= count; });
        // Done even when the wait timed out; the returned flag tells the caller which it was.
        manager.ProcessCompletedRequests();
        return arrived;
    }

    std::shared_ptr<kevra::LinuxHostInterfaceBase> host;
    std::unique_ptr<testing::service::ServiceDouble> service;
};

TEST_F(VimeoThumbnailTest, TheDetailAnswerNamesTheThumbnailToDownload)
{
    std::vector<Heard> heard;
    auto request = Request(heard);
    manager.GetVideoThumbnail(Asset("111", "https://vimeo.example/111"), kevra::viewer::VideoType::Vimeo, *request);
    // Waits without processing, to show that an arrived answer alone does not queue a download.
    ASSERT_TRUE(WaitFor([] { return CountingHTTPService::Finished() >= 1; }));
    EXPECT_TRUE(downloads.items.empty()) << "nothing before the main thread takes the answer";
    ASSERT_TRUE(Answered(1));
    ASSERT_EQ(downloads.items.size(), 1u);
    EXPECT_EQ(downloads.items[0].url, "https://i.vimeo.example/111.jpg");
    // The item carries the id of the video, though its URL comes from the API's answer.
    EXPECT_EQ(downloads.items[0].id, "111");
    downloads.Finish(0, true);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].success);
}

TEST_F(VimeoThumbnailTest, AnswersWithoutAThumbnailFail)
{
    LogCapture log;
    // Raised across the loop because the answer counter is a running total: 1 for id 222, 2 for id
    // 333.
    int sent = 0;
    for (const char* id : { "222", "333" }) {
        std::vector<Heard> heard;
        auto request = Request(heard);
        manager.GetVideoThumbnail(Asset(id, std::string("https://vimeo.example/") + id), kevra::viewer::VideoType::Vimeo, *request);
        ASSERT_TRUE(Answered(++sent)) << id;
        ASSERT_EQ(heard.size(), 1u) << id;
        EXPECT_FALSE(heard[0].success) << id;
    }
    EXPECT_EQ(log.LevelOf("Vimeo detail json request failed"), kevra::LOG_WARN);
    EXPECT_TRUE(downloads.items.empty());
}

TEST_F(VimeoThumbnailTest, AFileOnDiskNeedsNoDetailAndADroppedRequestIsNotAnswered)
{
    auto onDisk = Asset("111", "https://vimeo.example/111");
    // With the thumbnail in place the request is answered at once, with no call to the API.
    Touch(manager.GetPathGenerator()->GetVideoThumbnailPath(onDisk, kevra::viewer::VideoType::Vimeo));
    std::vector<Heard> heard;
    auto request = Request(heard);
    manager.GetVideoThumbnail(onDisk, kevra::viewer::VideoType::Vimeo, *request);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].success);

    std::vector<Heard> dropped;
    auto gone = Request(dropped);
    manager.GetVideoThumbnail(Asset("333", "https://vimeo.example/333"), kevra::viewer::VideoType::Vimeo, *gone);
    // Destroyed while the HTTP call may still be under way. Its answer is still taken by Answered
    // below, but the callback must not run.
    gone.reset();
    ASSERT_TRUE(Answered(1));
    EXPECT_TRUE(dropped.empty());
    EXPECT_TRUE(downloads.items.empty());
}

} // namespace
