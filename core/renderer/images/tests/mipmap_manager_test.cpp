/*
 * Drives the MipmapManager with scripted doubles and checks what it asks for and in which order it
 * reports levels. With a service set, a remote image is queued at registration, asked for in the
 * next Update and then either downloaded level by level or, on a miss, fetched as a source image
 * and mipmapped locally. Without a service the source fetch starts at once. Static levels are
 * delivered through jobs, so tests run the job system before looking for them. Two kinds of id
 * occur: the manager's own, counted from 0, and the item number given by the service.
 */
#include "image_test_fixture.h"
#include "mipmap_doubles.h"

#include <kevra/renderer/mipmap/mipmap_manager.h>

using namespace kevra;
using namespace kevra::render;
using namespace imagetest;

namespace {

// Scripted answers and prewritten tiles both use these parameters, so they describe the same
// levels. 1000 by 700 gives four, numbered 0 to 3, while 50 by 40 gives one.
std::vector<TileLayout> LayoutsOf(int width, int height)
{
    return CreateLayoutsForMipmapping(width, height, MipmapParams { 8, 64, 512, 0 });
}

class MipmapManagerTest : public ImageRuntimeTest {
protected:
    void SetUp() override
    {
        ImageRuntimeTest::SetUp();
        mipmaps = std::make_unique<MipmapManager>(*manager);
        // No service is set here, so the case without one can be tested too; a test that wants one
        // must set it before it registers an image.
        manager->SetImageDownloader(&downloader);
    }
    void TearDown() override
    {
        mipmaps.reset();
        ImageRuntimeTest::TearDown();
    }
    // id is the service's item number, which comes back in later calls to the service, not the id
    // that RegisterImage returns.
    IMipmapService::ItemInfo Item(int id, const std::string& url, bool pot, int width, int height)
    {
        return IMipmapService::ItemInfo { id, { url, pot }, ImageFileFormat::PNG, LayoutsOf(width, height) };
    }

    ScriptedService service;
    ScriptedDownloader downloader;
    std::unique_ptr<MipmapManager> mipmaps;
};

TEST_F(MipmapManagerTest, RemoteImagesOfOneFrameShareOneQuery)
{
    mipmaps->SetMipmapService(&service);
    RecordingCallbacks a, b, c;
    mipmaps->RegisterImage("https://cdn.example/a.png", folder.PathOf("a.png"), folder.PathOf("a"), false, &a);
    mipmaps->RegisterImage("https://cdn.example/b.png", folder.PathOf("b.png"), folder.PathOf("b"), true, &b);
    mipmaps->RegisterImage("https://cdn.example/c.png", folder.PathOf("c.png"), folder.PathOf("c"), false, &c);
    EXPECT_TRUE(service.queries.empty());
    mipmaps->Update();
    ASSERT_EQ(service.queries.size(), 1u);
    EXPECT_EQ(service.queries[0].size(), 3u);
    EXPECT_EQ(service.queries[0][1], (IMipmapService::Request { "https://cdn.example/b.png", true }));
    mipmaps->Update();
    EXPECT_EQ(service.queries.size(), 1u) << "nothing new to ask";
    EXPECT_TRUE(downloader.fetches.empty());
}

TEST_F(MipmapManagerTest, OneImageRegisteredTwiceIsAskedOnceAndAnswersBoth)
{
    mipmaps->SetMipmapService(&service);
    RecordingCallbacks first(3), second(3), other(3);
    mipmaps->RegisterImage("https://cdn.example/a.png", folder.PathOf("a.png"), folder.PathOf("a1"), false, &first);
    mipmaps->RegisterImage("https://cdn.example/a.png", folder.PathOf("a.png"), folder.PathOf("a2"), false, &second);
    mipmaps->RegisterImage("https://cdn.example/a.png", folder.PathOf("a.png"), folder.PathOf("a3"), true, &other);
    mipmaps->Update();
    ASSERT_EQ(service.queries.at(0).size(), 2u) << "another flag is another request";
    IMipmapService::Response response;
    // The hit goes to both registrations with the flag off, while the miss concerns only the
    // third. In the event text, 1000x700 is the image size and 4 the number of levels.
    response.items.push_back(Item(7, "https://cdn.example/a.png", false, 1000, 700));
    response.misses.push_back({ "https://cdn.example/a.png", true });
    service.Answer(std::move(response));
    EXPECT_EQ(first.Count("layout 1000x700 4"), 1);
    EXPECT_EQ(second.Count("layout 1000x700 4"), 1);
    EXPECT_EQ(downloader.fetches.size(), 1u) << "the other flag was not found: its source is fetched";
}

TEST_F(MipmapManagerTest, UnregisteringDuringTheQueryDropsItsAnswerSilently)
{
    LogCapture log;
    mipmaps->SetMipmapService(&service);
    RecordingCallbacks callbacks;
    int id = mipmaps->RegisterImage("https://cdn.example/a.png", folder.PathOf("a.png"), folder.PathOf("a"), false, &callbacks);
    mipmaps->Update();
    // The query is already out, so its answer arrives for an image that is no longer registered.
    // That is an expected case and must not be logged, unlike the stray request below.
    mipmaps->UnregisterImage(id);
    IMipmapService::Response response;
    response.items.push_back(Item(1, "https://cdn.example/a.png", false, 1000, 700));
    service.Answer(std::move(response));
    EXPECT_TRUE(callbacks.events.empty());
    EXPECT_TRUE(service.downloads.empty());
    EXPECT_FALSE(log.Contains("Cannot find id"));

    // An answer nobody asked for is logged and ignored.
    mipmaps->RegisterImage("https://cdn.example/b.png", folder.PathOf("b.png"), folder.PathOf("b"), false, &callbacks);
    mipmaps->Update();
    IMipmapService::Response stray;
    stray.misses.push_back({ "https://cdn.example/zzz.png", true });
    // The known request in the same answer must still be handled: its miss starts the one fetch
    // expected below.
    stray.misses.push_back({ "https://cdn.example/b.png", false });
    service.Answer(std::move(stray));
    EXPECT_TRUE(log.Contains(4, "MipmapManager::HandleServiceResponse: Cannot find id for request: https://cdn.example/zzz.png, 1"));
    EXPECT_EQ(downloader.fetches.size(), 1u);
}

TEST_F(MipmapManagerTest, WithoutServiceTheSourceDownloadStartsAtRegistration)
{
    RecordingCallbacks callbacks;
    EXPECT_EQ(mipmaps->RegisterImage("https://cdn.example/a.png", folder.PathOf("a.png"), folder.PathOf("a"), false, &callbacks), 0);
    ASSERT_EQ(downloader.fetches.size(), 1u);
    EXPECT_EQ(downloader.fetches[0].url, "https://cdn.example/a.png");
    EXPECT_EQ(downloader.fetches[0].destination, folder.PathOf("a.png"));
    // RegisterImage was given no size, so the 100 by 80 in the layout event has to come from the
    // file written here.
    downloader.Finish(true, 100, 80);
    jobs.RunUntilIdle();
    EXPECT_EQ(callbacks.events.front(), "layout 100x80 1");
    EXPECT_EQ(callbacks.events.back(), "finished");
}

TEST_F(MipmapManagerTest, IdsCountFromZeroAndAreNeverReused)
{
    RecordingCallbacks callbacks;
    mipmaps->SetMipmapService(&service);
    EXPECT_EQ(mipmaps->RegisterImage("https://x/a", folder.PathOf("a"), folder.PathOf("d"), false, &callbacks), 0);
    EXPECT_EQ(mipmaps->RegisterImage("https://x/b", folder.PathOf("b"), folder.PathOf("d"), false, &callbacks), 1);
    mipmaps->UnregisterImage(1);
    EXPECT_FALSE(mipmaps->IsImageRegistered(1));
    // Id 1 is no longer registered, yet the next id is 2, so a late answer meant for the old image
    // cannot be taken for the new one.
    EXPECT_EQ(mipmaps->RegisterImage("https://x/c", folder.PathOf("c"), folder.PathOf("d"), false, &callbacks), 2);
    mipmaps->UnregisterAllImages();
    EXPECT_FALSE(mipmaps->IsImageRegistered(0));
}

TEST_F(MipmapManagerTest, FailedSourceDownloadFailsTheImage)
{
    LogCapture log;
    RecordingCallbacks callbacks;
    int id = mipmaps->RegisterImage("https://cdn.example/a.png", folder.PathOf("a.png"), folder.PathOf("a"), false, &callbacks);
    downloader.Finish(false);
    EXPECT_TRUE(log.Contains(4, "MipmapManager: Failed to download image with id: " + std::to_string(id)));
    EXPECT_EQ(callbacks.events, std::vector<std::string> { "failed" });

    // No image downloader at all counts as a failed download.
    manager->SetImageDownloader(nullptr);
    RecordingCallbacks alone;
    mipmaps->RegisterImage("https://cdn.example/b.png", folder.PathOf("b.png"), folder.PathOf("b"), false, &alone);
    EXPECT_EQ(alone.events, std::vector<std::string> { "failed" });
}

class MipmapDownloaderTest : public MipmapManagerTest {
protected:
    void SetUp() override
    {
        MipmapManagerTest::SetUp();
        mipmaps->SetMipmapService(&service);
    }
    // Registers one remote image and answers that the service holds it.
    int Found(RecordingCallbacks& callbacks, int width, int height)
    {
        int id = mipmaps->RegisterImage(url, folder.PathOf("source.png"), folder.PathOf("levels"), false, &callbacks);
        mipmaps->Update();
        IMipmapService::Response response;
        response.items.push_back(Item(42, url, false, width, height));
        // Dynamic levels already on disk are reported inside this call, so a callback can run
        // before the caller has received the id.
        service.Answer(std::move(response));
        return id;
    }
    std::vector<int> DownloadedLevels() const
    {
        std::vector<int> levels;
        for (const auto& download : service.downloads)
            levels.push_back(download.level);
        return levels;
    }

    std::string url = "https://cdn.example/big.png";
};

TEST_F(MipmapDownloaderTest, AsksTheFirstStaticLevelFirstThenTheLargerOnes)
{
    RecordingCallbacks callbacks(2);
    Found(callbacks, 1000, 700);
    ASSERT_EQ(service.directories.size(), 1u);
    EXPECT_EQ(service.directories[0], std::make_pair(42, folder.PathOf("levels")));
    // The first static level goes first, then the larger dynamic ones down to 0. Level 3 is not
    // requested at all.
    EXPECT_EQ(DownloadedLevels(), (std::vector<int> { 2, 1, 0 }));
    std::vector<TileLayout> layouts = LayoutsOf(1000, 700);
    service.Finish(true, layouts); // level 2
    jobs.RunUntilIdle();
    EXPECT_EQ(callbacks.Count("data 2_0"), 1);
    // The double wrote no file for level 3, so its data has to be made from level 2.
    EXPECT_EQ(callbacks.Count("data 3_0"), 1);
    service.Finish(true, layouts); // level 1
    service.Finish(true, layouts); // level 0
    // Tiles count from 0, so this is the last tile of level 0. Dynamic levels arrive as files,
    // without a job being run.
    EXPECT_EQ(callbacks.Count("file 0_" + std::to_string(layouts[0].GetNumTiles() - 1)), 1);
    EXPECT_EQ(callbacks.events.back(), "finished");
    EXPECT_TRUE(service.cancelled.empty());
}

TEST_F(MipmapDownloaderTest, LevelsAlreadyOnDiskAreNotDownloaded)
{
    std::vector<TileLayout> layouts = LayoutsOf(1000, 700);
    for (int level = 0; level < int(layouts.size()); ++level)
        WriteLevelTiles(folder.PathOf("levels"), layouts, level);
    RecordingCallbacks callbacks(2);
    Found(callbacks, 1000, 700);
    EXPECT_TRUE(service.downloads.empty());
    // The dynamic levels arrive at once, smallest first; the static ones with the job.
    EXPECT_EQ(callbacks.Count("level 1"), 1);
    EXPECT_EQ(callbacks.Count("level 0"), 1);
    EXPECT_EQ(callbacks.Count("level 2"), 0);
    jobs.RunUntilIdle();
    EXPECT_EQ(callbacks.Count("level 2"), 1);
    EXPECT_EQ(callbacks.Count("level 3"), 1);
    EXPECT_EQ(callbacks.events.back(), "finished");
}

TEST_F(MipmapDownloaderTest, ACallbackThatUnregistersTheImageStopsTheDelivery)
{
    std::vector<TileLayout> layouts = LayoutsOf(1000, 700);
    for (int level = 0; level < int(layouts.size()); ++level)
        WriteLevelTiles(folder.PathOf("levels"), layouts, level);
    RecordingCallbacks callbacks(2);
    int id = 0; // the first registration; the levels arrive before Found returns
    callbacks.after = [&](const std::string& event) {
        // This unregisters the image in the middle of the delivery. Level 1 comes before level 0,
        // so without the stop level 0 would follow.
        if (event == "level 1")
            mipmaps->UnregisterImage(id);
    };
    EXPECT_EQ(Found(callbacks, 1000, 700), id);
    EXPECT_EQ(callbacks.events.back(), "level 1");
    EXPECT_FALSE(mipmaps->IsImageRegistered(id));
    // Static work that was already queued must stay unheard as well.
    jobs.RunUntilIdle();
    EXPECT_EQ(callbacks.events.back(), "level 1");
}

TEST_F(MipmapDownloaderTest, OneLevelImageIsOneDownloadAndOneJob)
{
    RecordingCallbacks callbacks(0);
    Found(callbacks, 50, 40);
    EXPECT_EQ(DownloadedLevels(), std::vector<int> { 0 });
    service.Finish(true, LayoutsOf(50, 40));
    jobs.RunUntilIdle();
    // The only level is static here, so it arrives as data once the job has run, and the whole
    // event list can be compared.
    EXPECT_EQ(callbacks.events, (std::vector<std::string> { "layout 50x40 1", "data 0_0", "level 0", "finished" }));
}

TEST_F(MipmapDownloaderTest, FailureHandsOverToLocalGenerationWithoutRepeats)
{
    RecordingCallbacks callbacks(2);
    Found(callbacks, 1000, 700);
    std::vector<TileLayout> layouts = LayoutsOf(1000, 700);
    service.Finish(true, layouts); // level 2
    jobs.RunUntilIdle();
    ASSERT_EQ(callbacks.Count("level 3"), 1);
    // One failed level gives up the service for the whole image: the item is cancelled and the
    // source image is fetched instead.
    service.Finish(false, layouts); // level 1 fails
    EXPECT_EQ(service.cancelled, std::vector<int> { 42 });
    ASSERT_EQ(downloader.fetches.size(), 1u);
    EXPECT_EQ(downloader.fetches[0].url, url);
    downloader.Finish(true, 1000, 700);
    jobs.RunUntilIdle();
    // Levels 2 and 3 were reported before the failure, and 0 and 1 can come only from local
    // generation, so a count of one each means that nothing was repeated or lost.
    for (const char* once : { "level 0", "level 1", "level 2", "level 3", "data 2_0", "finished" })
        EXPECT_EQ(callbacks.Count(once), 1) << once;
    EXPECT_EQ(callbacks.Count("layout 1000x700 4"), 1);
    // The late answer of the cancelled level changes nothing.
    EXPECT_EQ(service.downloads.size(), 1u);
}

TEST_F(MipmapDownloaderTest, RequestsHurryOnlyWhatIsStillMissing)
{
    RecordingCallbacks callbacks(2);
    int id = Found(callbacks, 1000, 700);
    // The static levels are hurried with a single request for level 2, the only static level that
    // is downloaded.
    mipmaps->RequestStaticLevels(id);
    mipmaps->RequestMiplevel(id, 0);
    EXPECT_EQ(service.prioritised, (std::vector<std::pair<int, int>> { { 42, 2 }, { 42, 0 } }));
    service.Finish(true, LayoutsOf(1000, 700));
    jobs.RunUntilIdle();
    service.prioritised.clear();
    // Levels 2 and 3 have arrived, so the first two requests have nothing to hurry; level 1 has
    // not, and it alone reaches the service.
    mipmaps->RequestStaticLevels(id);
    mipmaps->RequestMiplevel(id, 3);
    mipmaps->RequestMiplevel(id, 1);
    EXPECT_EQ(service.prioritised, (std::vector<std::pair<int, int>> { { 42, 1 } }));
}

TEST_F(MipmapDownloaderTest, UnregisteringCancelsTheServiceWork)
{
    RecordingCallbacks callbacks(2);
    int id = Found(callbacks, 1000, 700);
    mipmaps->UnregisterImage(id);
    // The service must be told its own item number, 42, and not the manager's id.
    EXPECT_EQ(service.cancelled, std::vector<int> { 42 });
}

} // namespace
