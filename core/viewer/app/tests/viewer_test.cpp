/*
 * Runs a Viewer without the application around it and follows a document from opening through
 * downloads, loading status, screenshots and thumbnails to closing. HeldDownloads keeps every
 * requested download until the test finishes it, and time moves only through Frame, so the order
 * of events is the test's choice. An observer records each loading status in a list that the tests
 * compare. Answers such as finished downloads and expired deadlines are looked for after a frame,
 * because the viewer picks them up there. Nothing decodes an image unless a test runs the jobs
 * itself.
 */
#include "app_test_support.h"
#include "mipmap_test_support.h"

#include <kevra/engine/configuration.h>
#include <kevra/engine/http_service.h>
#include <kevra/engine/linux_host.h>
#include <kevra/engine/services.h>
#include <kevra/renderer/scene.h>
#include <kevra/viewer/view/media_views.h>
#include <kevra/viewer/assets/asset_path_generator.h>
#include <kevra/viewer/scene/components.h>
#include <kevra/viewer/viewer.h>

#include <log_capture.h>

#include <testing/service/service_double.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <limits>
#include <optional>
#include <vector>

using namespace kevra;
using namespace kevra::viewer;
using apptest::TestWindow;

namespace {

// Path navigation whose camera flights the test starts and ends.
class FlyingNavigation final : public PathNavigationSystem {
public:
    using PathNavigationSystem::PathNavigationSystem;
    using PathNavigationSystem::SetTransitionActive;
};

// The pointer is filled when the viewer builds its navigation, not when this function returns, so
// it stays null until then. It must outlive the returned editions, because the factory keeps a
// reference to it.
NavigationEditions Flying(FlyingNavigation*& navigation)
{
    NavigationEditions editions;
    editions.Set(1, [&navigation](const NavigationContext& context) {
        NavigationParts parts;
        auto flying = std::make_unique<FlyingNavigation>(context.camera, context.path, context.tracker);
        // Taken before the move below, which empties the unique_ptr. The parts own the navigation;
        // the test's pointer only observes it and is valid no longer than the navigator itself.
        navigation = flying.get();
        parts.navigator = std::move(flying);
        return parts;
    });
    return editions;
}

class ViewerTest : public apptest::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        auto held = std::make_unique<apptest::HeldDownloads>();
        // The viewer takes ownership in the next line, so this pointer is good only while the
        // viewer lives.
        downloads = held.get();
        viewer = std::make_unique<Viewer>(std::move(held), Flying(flying));
        viewer->Init({}, ViewerConfig(), Path(CACHE, "kevra-viewer"));
        viewer->OnWindowResized(&window);
        // Added after Init and before any open, so the list holds exactly the changes that
        // documents cause.
        viewer->GetLoadingStatusSignal().AddObserver(
            std::make_unique<DynamicObserver<int>>([this](const int& status) { statuses.push_back(status); }));
    }
    // The viewer must go before the fixture's members do. They are destroyed in reverse order,
    // which would take the status list away while the viewer and its observer still exist.
    void TearDown() override
    {
        viewer.reset();
        AppFixture::TearDown();
    }
    // Base and shared folder are the same here, so the generator has no separate place for shared
    // symbols. StageUndecodedImage relies on the same folder and layout.
    unsigned Open(const std::string& xml)
    {
        const Path assets(NONE, (dir / "assets").string());
        return viewer->OpenFromMemory(xml, "oid-1", LogoType::None, {}, tracker, std::make_unique<AssetPathGenerator>(assets, assets));
    }
    // Adds a tenth of a second, so the first frame runs at about 1.1. The deadline tests count in
    // these steps.
    void Frame()
    {
        time += 0.1;
        viewer->Update({}, time);
        viewer->Render(&renderer);
    }

    TestWindow window { 320, 240 };
    UserActivityTracker tracker;
    apptest::HeldDownloads* downloads = nullptr;
    FlyingNavigation* flying = nullptr;
    std::unique_ptr<Viewer> viewer;
    std::vector<int> statuses;
    double time = 1.0;
};

TEST_F(ViewerTest, ADocumentWithoutMediaIsLoadedInTheFirstFrame)
{
    ASSERT_EQ(Open(apptest::Squares()), 0u);
    // Status 1, seen while downloads are outstanding, is skipped when there is nothing to fetch.
    // The counters then report one of one instead of zero of zero.
    EXPECT_EQ(statuses, (std::vector<int> { 2 }));
    EXPECT_EQ(viewer->GetTotalDownloadCountSignal().Get(), 1);
    EXPECT_EQ(viewer->GetCompletedDownloadCountSignal().Get(), 1);
    Frame();
    EXPECT_EQ(statuses, (std::vector<int> { 2, 3, 4 }));

    viewer->Close();
    EXPECT_EQ(viewer->GetLoadingStatus(), 0);
    EXPECT_EQ(viewer->GetCanvasWindow().GetNavigator(), nullptr);
    EXPECT_EQ(viewer->GetTotalDownloadCountSignal().Get(), 1) << "the counts outlive a close";
}

TEST_F(ViewerTest, DownloadsHoldTheStatusUntilAllComplete)
{
    // Registered before the open, so that the host is in place for the statistics event sent once
    // the downloads are complete.
    auto host = std::make_shared<mipmaptest::RecordingHost>();
    Services().Register<HostInterface>([host] { return host; });
    ASSERT_EQ(Open(apptest::Images(3)), 0u);
    ASSERT_EQ(downloads->held.size(), 3u);
    EXPECT_EQ(viewer->GetLoadingStatus(), 1);
    EXPECT_EQ(viewer->GetTotalDownloadCountSignal().Get(), 3);
    EXPECT_EQ(viewer->GetCompletedDownloadCountSignal().Get(), 0);

    downloads->FinishOne();
    // The finished download is checked after a frame. One of three leaves the status at 1.
    Frame();
    EXPECT_EQ(viewer->GetCompletedDownloadCountSignal().Get(), 1);
    EXPECT_EQ(viewer->GetLoadingStatus(), 1);
    downloads->FinishOne();
    downloads->FinishOne();
    // More bytes than the event's 32-bit field holds: clamped, not wrapped.
    downloads->bytes = int64_t(5) << 30;
    Frame();
    EXPECT_EQ(viewer->GetCompletedDownloadCountSignal().Get(), 3);
    // Not an exact value, since a single frame can carry the status further, as the document
    // without media shows by reaching 4 in its first frame.
    EXPECT_GE(viewer->GetLoadingStatus(), 2);
    ASSERT_EQ(host->Events("download_stats").size(), 1u);
    // 5 << 30 is 5368709120, above the 32-bit maximum of 2147483647. Cut to its low 32 bits it
    // would read 1073741824, a believable but wrong size.
    EXPECT_EQ(mipmaptest::RecordingHost::Int(host->Events("download_stats")[0], "download_data_size"), std::numeric_limits<int32_t>::max());
    Services().Register<HostInterface>(nullptr);
}

TEST_F(ViewerTest, UnreadableDocumentsLeaveTheViewerClosed)
{
    LogCapture log;
    // Malformed XML gives 2; well-formed XML with an element the document model does not know
    // gives 3. Neither publishes a status, so the observer's list stays empty.
    EXPECT_EQ(Open("<kevra><zObjects>"), 2u);
    EXPECT_TRUE(log.Contains("Kevra open failed: XML could not be loaded by KDOM: "));
    EXPECT_EQ(Open(apptest::Kevra("<zObjects><array><zHologram><id><string value=\"h\"/></id></zHologram></array></zObjects>")), 3u);
    EXPECT_TRUE(log.Contains("Kevra open failed: unknown element found"));
    EXPECT_EQ(viewer->GetLoadingStatus(), 0);
    EXPECT_EQ(viewer->GetCanvasWindow().GetNavigator(), nullptr);
    EXPECT_TRUE(statuses.empty());
    Frame();
    EXPECT_TRUE(statuses.empty()) << "a frame without a document does nothing";
}

// One image on disk, but decoded on jobs the test never runs: no frame is ever complete.
void StageUndecodedImage(const std::filesystem::path& folder)
{
    // Call this before Open, with the folder Open uses. The file then already lies where the
    // viewer looks for it.
    const Path assets(NONE, folder.string());
    const Path image = AssetPathGenerator(assets, assets).GetImagePath(MediaAssetComponent("", "photo0", "", "https://m.example/photo0.jpg"));
    // copy_file creates no folders, so the image's folder has to exist first.
    std::filesystem::create_directories(std::filesystem::path(FileSystem::Get().BuildOSPath(image)).parent_path());
    std::filesystem::copy_file(std::filesystem::path(KEVRA_SOURCE_DIR) / "resources/images/placeholder.png", FileSystem::Get().BuildOSPath(image));
}

TEST_F(ViewerTest, AScreenshotAskedForBeforeTheFirstFrameCountsFromThatFrame)
{
    StageUndecodedImage(dir / "assets");
    ASSERT_EQ(Open(apptest::Images(1)), 0u);
    std::vector<bool> answers;
    ASSERT_TRUE(viewer->TakeScreenshot(Path(NONE, (dir / "shot.png").string()), [&](bool ok) { answers.push_back(ok); }, 500));
    // The first frame at about 1.1 puts the deadline at 1.6, and the fifth runs at 1.5. The two
    // frames after the check reach 1.6 and 1.7, so rounding in the summed clock cannot decide the
    // result.
    for (int frame = 0; frame < 5; ++frame)
        Frame();
    EXPECT_TRUE(answers.empty()) << "the deadline is half a second after the first frame";
    Frame();
    Frame();
    EXPECT_EQ(answers, (std::vector<bool> { false }));
}

TEST_F(ViewerTest, ScreenshotsWaitForACompleteFrameUntilTheirDeadline)
{
    StageUndecodedImage(dir / "assets");
    ASSERT_EQ(Open(apptest::Images(1)), 0u);
    Frame(); // deadlines count from the latest frame's time
    std::vector<bool> answers;
    const Path shot(NONE, (dir / "shot.png").string());
    ASSERT_TRUE(viewer->TakeScreenshot(shot, [&](bool ok) { answers.push_back(ok); }, 500));
    // The refusal is the return value alone. This second callback is never called, which is why
    // the list below holds a single answer.
    EXPECT_FALSE(viewer->TakeScreenshot(shot, [&](bool ok) { answers.push_back(ok); }, 500)) << "one at a time";
    // The request counts from the frame at 1.1, so its deadline is 1.6. These four frames end at
    // 1.5, and the next two pass it.
    Frame();
    Frame();
    Frame();
    Frame();
    EXPECT_TRUE(answers.empty()) << "the image is still loading, the deadline not passed";
    Frame();
    Frame();
    EXPECT_EQ(answers, (std::vector<bool> { false }));
    // With no callback, nothing still pending refers to the local answers list, which is gone
    // before TearDown destroys the viewer.
    EXPECT_TRUE(viewer->TakeScreenshot(shot, nullptr, -1)) << "the old request is gone";
}

TEST_F(ViewerTest, ThumbnailsAnswerEveryRequest)
{
    ASSERT_EQ(Open(apptest::Squares()), 0u);
    std::vector<std::pair<int, bool>> answers;
    // Four bytes per pixel, 12288 in all. The viewer gets a bare pointer, so the buffer has to
    // stay alive until the request is answered.
    std::vector<unsigned char> pixels(64 * 48 * 4);
    LogCapture log;
    viewer->GenerateThumbnail(PathPosition(7, 0), pixels.data(), 64, 48, [&](bool ok) { answers.push_back({ 0, ok }); });
    EXPECT_EQ(answers, (std::vector<std::pair<int, bool>> { { 0, false } })) << "a position off the path fails at once";
    EXPECT_EQ(log.LevelOf("Viewer::GenerateThumbnailToClientBuffer: path position (7, 0) is invalid"), static_cast<int>(LOG_ERROR));

    viewer->GenerateThumbnail(PathPosition(0, 0), pixels.data(), 64, 48, [&](bool ok) { answers.push_back({ 1, ok }); });
    // Only one request waits at a time. This call answers the earlier one with false before any
    // frame runs, so no caller is left without an answer.
    viewer->GenerateThumbnail(PathPosition(1, 1), pixels.data(), 64, 48, [&](bool ok) { answers.push_back({ 2, ok }); });
    EXPECT_EQ(answers.back(), (std::pair<int, bool> { 1, false })) << "a newer request replaces the older";
    ASSERT_NE(flying, nullptr);
    // A flight holds the waiting request back without failing it: the count stays at two, and the
    // first frame after the flight delivers the third answer.
    flying->SetTransitionActive(true);
    Frame();
    EXPECT_EQ(answers.size(), 2u) << "no thumbnail during a flight";
    flying->SetTransitionActive(false);
    Frame();
    EXPECT_EQ(answers.back(), (std::pair<int, bool> { 2, true }));
    EXPECT_EQ(answers.size(), 3u);
}

TEST_F(ViewerTest, TheCacheManifestKeepsOnlyItsOwnVersion)
{
    struct Case {
        const char* manifest;
        bool kept;
    } cases[] = { { "{\"version\": 9}", false }, { "not json", false }, { "{}", false }, { "{\"version\": 10}", true } };
    const std::filesystem::path cache = dir / "cache" / "check";
    // Anything but exactly version 10 loses the cached file: another number, unreadable text or no
    // version at all. In each row the manifest must afterwards name version 10, so the next check
    // would keep the folder.
    for (const Case& c : cases) {
        // Each row sets up folder, manifest and model file anew, so it does not depend on what the
        // previous check deleted.
        std::filesystem::create_directories(cache);
        std::ofstream(cache / "cache_manifest.json") << c.manifest;
        std::ofstream(cache / "model.bin") << "data";
        ValidatedVersionedCacheDir(Path(CACHE, "check"), 10);
        EXPECT_EQ(std::filesystem::exists(cache / "model.bin"), c.kept) << c.manifest;
        Json::Value written;
        std::ifstream(cache / "cache_manifest.json") >> written;
        EXPECT_EQ(written["version"].asInt(), 10) << c.manifest;
    }
    std::filesystem::remove_all(cache);
    ValidatedVersionedCacheDir(Path(CACHE, "check"), 10);
    EXPECT_TRUE(std::filesystem::exists(cache / "cache_manifest.json")) << "a missing cache gets a manifest";
}

// The Vimeo detail goes through the real host to a local stand-in of the API; the viewer's
// frames alone carry its answer to the download and the thumbnail to the video's view.
TEST_F(ViewerTest, AVimeoThumbnailReachesItsVideoView)
{
    auto host = std::make_shared<LinuxHostInterfaceBase>();
    Services().Register<HostInterface>([host] { return host; });
    Services().Register<HTTPService>([] { return std::make_shared<HTTPService>(); });
    auto service = testing::service::ServiceDouble::start({},
        { { { "GET", R"(/api/v2/video/111\.json)", [](const httplib::Request&, httplib::Response& response) {
                 response.set_content(R"([{"id":111,"thumbnail_large":"https://i.vimeo.example/111.jpg"}])", "application/json");
             } } } });
    // Both settings are made before the open, so the request for the video's detail goes to the
    // local service from the start.
    Configuration::Get().Set("viewer.assets.allow_http", true);
    Configuration::Get().Set("viewer.assets.hosts.vimeo_api", service->baseURL());

    ASSERT_EQ(Open(apptest::Kevra(R"(<zObjects><array><zVideo><id><string value="clip"/></id>
        <videoType><string value="vimeo"/></videoType><onlineAssetId><string value="111"/></onlineAssetId>
        <onlineAssetUrl><string value="https://vimeo.example/111"/></onlineAssetUrl></zVideo></array></zObjects>)")), 0u);
    VideoView* video = nullptr;
    for (const auto& view : viewer->GetCanvasWindow().GetSceneView().GetViews())
        if (auto* found = dynamic_cast<VideoView*>(view.get()))
            video = found;
    ASSERT_NE(video, nullptr);
    // Kept only to compare addresses: a different entity later means the view has replaced its
    // picture.
    render::Entity* placeholder = video->GetRenderEntity();

    // Nothing but frames takes the detail's answer off the request thread.
    auto thumbnailDownload = [this]() -> const DownloadItem* {
        for (const DownloadItem& item : downloads->held)
            if (item.url == "https://i.vimeo.example/111.jpg")
                return &item;
        return nullptr;
    };
    // The answer comes from a real request on another thread, so this loop waits in real time: up
    // to 200 sleeps of 10 ms, about two seconds, ending as soon as the download appears.
    for (int frame = 0; frame < 200 && !thumbnailDownload(); ++frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Frame();
    }
    const DownloadItem* download = thumbnailDownload();
    ASSERT_NE(download, nullptr) << "the detail's thumbnail was never asked for";

    // A copy, because the pointer leads into the held list that the next line empties.
    DownloadItem item = *download;
    downloads->held.clear();
    // The file is put in place before the download is reported finished, as completion tells the
    // view that it can be read.
    const std::filesystem::path file = FileSystem::Get().BuildOSPath(item.path);
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::copy_file(std::filesystem::path(KEVRA_SOURCE_DIR) / "resources/images/placeholder.png", file);
    downloads->finished.push_back(item);
    // The frame hands over the finished download and the jobs then do the decoding, whose result a
    // later frame can show. Hence several rounds, at most ten.
    for (int frame = 0; frame < 10 && video->GetRenderEntity() == placeholder; ++frame) {
        Frame();
        jobs.RunUntilIdle();
    }
    auto* thumbnail = dynamic_cast<render::ImageEntity*>(video->GetRenderEntity());
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_NE(video->GetRenderEntity(), placeholder);
    EXPECT_EQ(thumbnail->GetImageResolution(), glm::ivec2(64, 64)) << "the downloaded still";

    // The configuration and the service registry are shared beyond this test, so the local address
    // is replaced before the service behind it stops.
    Configuration::Get().Set("viewer.assets.allow_http", false);
    Configuration::Get().Set("viewer.assets.hosts.vimeo_api", std::string("https://vimeo.com"));
    service->stop();
    Services().Register<HTTPService>([] { return std::make_shared<HTTPService>(); });
    Services().Register<HostInterface>(nullptr);
}

} // namespace
