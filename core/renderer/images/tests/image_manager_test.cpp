/*
 * Drives the image manager by hand through frames, uploads, decodes and evictions. The usual path
 * is that GetTexture marks an image as used in the current frame and asks for what it lacks,
 * EndFrame issues decodes and performs a limited number of uploads, and Settle lets the jobs
 * finish. The fixture supplies the manager, job system, clock and folder, so tests set frame
 * numbers freely, even backwards, to arrange recency. Texture budgets are picked to hold a known
 * number of textures. Timing records and static images are covered as well.
 */
#include "image_test_fixture.h"

#include <kevra/image/image_jobs.h>
#include <kevra/renderer/image/image.h>
#include <kevra/renderer/image/static_image.h>

#include <GL/gl.h>

#include <vector>

using namespace kevra;
using namespace kevra::render;
using namespace imagetest;

namespace {

// A texture budget in bytes and the cache capacity expected from it.
struct BudgetCase {
    int64_t budget;
    uint64_t capacity;
};

class TextureBudgetTest : public ImageRuntimeTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(TextureBudgetTest, CapacityIsNinetyFivePercentInSinglePrecision)
{
    MakeManager(0, GetParam().budget);
    EXPECT_EQ(manager->GetTextureCache()->GetCapacity(), GetParam().capacity);
}

// The expected values carry float rounding. 95% of 1024 MiB is 1020054732.8, but floats of that
// size are 64 apart, which gives 1020054720. For 128 MiB they are 8 apart, so 127506841.6 becomes
// 127506840. The same sum in double precision would miss both.
INSTANTIATE_TEST_SUITE_P(Budgets, TextureBudgetTest,
    ::testing::Values(BudgetCase { 1024 * kMiB, 1020054720u },
        BudgetCase { 128 * kMiB, 127506840u }));

TEST_F(ImageRuntimeTest, InitMakesTheDefaultAndGrayImagesAndAnEmptyImageCache)
{
    ASSERT_NE(manager->GetDefaultImage(), nullptr);
    ASSERT_NE(manager->GetGrayImage(), nullptr);
    EXPECT_EQ(manager->GetDefaultImage()->GetState(), Image::kHasTexture);
    EXPECT_EQ(manager->GetGrayImage()->GetWidth(), 16);
    ASSERT_NE(manager->GetDefaultModel(), nullptr);
    EXPECT_TRUE(manager->GetDefaultModel()->IsLoaded());
    // The fixture's manager starts with an image cache of capacity 0; tests that need one make
    // their own manager.
    ImageCacheStats stats = manager->GetImageCacheStats();
    EXPECT_EQ(stats.capacity, 0);
    EXPECT_EQ(stats.entries, 0);
    // Nothing queued and nothing requested: a frame's end does nothing.
    manager->EndFrame();
    EXPECT_TRUE(manager->GetUploadQueue().empty());
}

TEST_F(ImageRuntimeTest, OneFrameUploadsAtMostFourMostRecentlyUsedFirst)
{
    std::vector<Image*> images;
    for (int i = 0; i < 10; ++i) {
        Image* image = manager->CreateImage("queued" + std::to_string(i));
        // Frames 4, 7, 10, 3, ...: the upload order must follow recency, not arrival.
        Frame((i * 3 + 3) % 10 + 1);
        // Drawing stamps the image with the current frame before its upload is queued. Over the
        // loop each frame from 1 to 10 is used once.
        image->GetTexture();
        image->UploadImageAsync(Solid(4, 4));
        images.push_back(image);
    }
    manager->EndFrame();
    std::vector<int> uploadedFrames;
    for (Image* image : images) {
        if (image->GetState() == Image::kHasTexture)
            uploadedFrames.push_back(image->GetFrameNum());
    }
    // The list follows creation order, 7, 10, 9, 8, so it is sorted first. The check is about
    // which four went, not about their order among themselves.
    std::sort(uploadedFrames.begin(), uploadedFrames.end());
    EXPECT_EQ(uploadedFrames, (std::vector<int> { 7, 8, 9, 10 }));
    EXPECT_EQ(manager->GetUploadQueue().size(), 6u);
    EXPECT_EQ(manager->GetUploadTiming().count, 4);
}


TEST_F(ImageRuntimeTest, QueueInOrderUploadsNewestFirstUntilAnImageIsUsedAgain)
{
    std::vector<Image*> images;
    for (int i = 0; i < 12; ++i) {
        images.push_back(manager->CreateImage("ordered" + std::to_string(i)));
        images.back()->UploadImageAsync(Solid(4, 4));
    }
    auto uploaded = [&] {
        std::vector<int> indexes;
        for (int i = 0; i < int(images.size()); ++i) {
            if (images[std::size_t(i)]->GetState() == Image::kHasTexture)
                indexes.push_back(i);
        }
        return indexes;
    };
    // None of them drawn yet: the queue is in order, and the last queued go first.
    Frame(1);
    // With no draw to tell them apart, the four queued last are taken, and the rest wait for later
    // frames.
    manager->EndFrame();
    EXPECT_EQ(uploaded(), (std::vector<int> { 8, 9, 10, 11 }));
    // The first one drawn now overtakes the ones queued after it.
    Frame(2);
    images[0]->GetTexture();
    manager->EndFrame();
    // Image 0 takes one of the four places and the newest still waiting, 7, 6 and 5, take the
    // others. Images 1 to 4 are left for the third frame.
    EXPECT_EQ(uploaded(), (std::vector<int> { 0, 5, 6, 7, 8, 9, 10, 11 }));
    Frame(3);
    manager->EndFrame();
    EXPECT_EQ(uploaded().size(), 12u);
    EXPECT_TRUE(manager->GetUploadQueue().empty());
}
TEST_F(ImageRuntimeTest, UploadsStopOnceTwoMillisecondsHavePassed)
{
    // Every reading of the clock moves it 1.5 ms on.
    manager->SetClock([this] { return clock += 1.5; });
    for (int i = 0; i < 4; ++i)
        manager->CreateImage("timed" + std::to_string(i))->UploadImageAsync(Solid(4, 4));
    manager->EndFrame();
    // One clock step is 1.5 ms, still under the limit, and two are 3 ms, over it. So two of the
    // four uploads go in this frame and two in the next, although the count limit alone would let
    // all four through.
    EXPECT_EQ(manager->GetUploadQueue().size(), 2u);
    manager->EndFrame();
    EXPECT_TRUE(manager->GetUploadQueue().empty());
}

TEST_F(ImageRuntimeTest, ReuploadOfTheSameShapeKeepsTheTexture)
{
    Image* image = manager->CreateImage("again");
    image->UploadImage(*Solid(8, 8));
    TextureObject* first = image->GetTexture();
    ASSERT_NE(first, nullptr);
    auto red = MakeImage(8, 8, ImageType::RGBA, [](int, int) { return Pixel { 255, 0, 0, 255 }; }, ImageAllocPadding::None);
    image->UploadImage(*red);
    // The same object means that anyone holding the texture pointer sees the new pixels without
    // asking again.
    EXPECT_EQ(image->GetTexture(), first);
    std::vector<uint8_t> pixels(8 * 8 * 4);
    // glGetTexImage reads whichever texture is bound, so the one under test is bound first. The
    // buffer starts as zeros, so a read that did nothing would fail the check.
    first->Bind(0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(pixels[0], 255) << "the new pixels are in it";
    // A different width cannot reuse the 8 × 8 storage, so the image reports a texture of the new
    // size.
    image->UploadImage(*Solid(16, 8));
    EXPECT_EQ(image->GetTexture()->GetWidth(), 16);
}

TEST_F(ImageRuntimeTest, FreeImageDropsItsQueuedUploads)
{
    Image* gone = manager->CreateImage("gone");
    Image* kept = manager->CreateImage("kept");
    // The image to be freed is queued on both sides of the other one, so that dropping just its
    // first or last entry would leave a second one behind.
    gone->UploadImageAsync(Solid(4, 4));
    kept->UploadImageAsync(Solid(4, 4));
    gone->UploadImageAsync(Solid(4, 4));
    manager->FreeImage(gone);
    ASSERT_EQ(manager->GetUploadQueue().size(), 1u);
    EXPECT_EQ(manager->GetUploadQueue()[0].image, kept);
    EXPECT_EQ(manager->GetImage("gone"), nullptr);
    // Running the queue after the image is gone shows that what remains in it can still be
    // uploaded.
    manager->EndFrame();
    EXPECT_EQ(kept->GetState(), Image::kHasTexture);
}

TEST(TimingRecord, CountsAndAveragesFirstThreeHundredThenMoves)
{
    TimingRecord five;
    five.Update(5);
    EXPECT_EQ(five.count, 1);
    EXPECT_FLOAT_EQ(five.minimum, 5);
    EXPECT_FLOAT_EQ(five.maximum, 5);
    EXPECT_FLOAT_EQ(five.average, 5);

    // The minimum starts at 999.999, so a single slow sample raises the maximum but leaves the
    // minimum at its start value. Reset brings that value back.
    TimingRecord slow;
    slow.Update(1200);
    EXPECT_FLOAT_EQ(slow.minimum, 999.999f);
    EXPECT_FLOAT_EQ(slow.maximum, 1200);

    TimingRecord many;
    for (int i = 0; i < 300; ++i)
        many.Update(10);
    many.Update(310);
    // After 300 samples of 10 the average is 10, and the next one moves it by (310 - 10) / 300 =
    // 1, to 11. A plain mean of 301 samples would be about 10.9967, outside the tolerance.
    EXPECT_NEAR(many.average, 10 + 300.0f / 300, 1e-4);
    many.Reset();
    EXPECT_EQ(many.count, 0);
    EXPECT_FLOAT_EQ(many.minimum, 999.999f);
}

TEST_F(ImageRuntimeTest, GeneratorImageMakesItsTextureOnFirstDraw)
{
    int calls = 0;
    Image* image = manager->AddImage("made", std::make_unique<Image>(*manager, "made", [&calls](Image& self) {
        ++calls;
        self.MakeDefault();
    }));
    // The first draw returns null and the second has the texture. The counter shows that the
    // generator ran once over both.
    EXPECT_EQ(image->GetTexture(), nullptr);
    EXPECT_NE(image->GetTexture(), nullptr);
    EXPECT_EQ(calls, 1);

    // This image has neither a generator nor a file behind it, so drawing it and ending the frame
    // queue no job.
    Image* bare = manager->CreateImage("bare");
    EXPECT_EQ(bare->GetTexture(), nullptr);
    manager->EndFrame();
    EXPECT_EQ(bare->GetTexture(), nullptr);
    EXPECT_EQ(jobs.NumWaitingJobs(), 0);
    // No texture, so a rectangle has nowhere to go.
    uint8_t pixel[4] = {};
    bare->UploadSubImage(0, 0, 1, 1, pixel);
    EXPECT_EQ(bare->GetState(), Image::kNothing);
}

TEST_F(ImageRuntimeTest, DecodedFileIsPaddedToPowersOfTwo)
{
    WritePng("photo.png", 300, 200);
    Frame(1);
    Image* image = manager->ImageFromFile(folder.PathOf("photo.png"), false);
    ASSERT_NE(image, nullptr);
    // A first draw has nothing to show yet; it only puts in the request that EndFrame turns into a
    // job.
    EXPECT_EQ(image->GetTexture(), nullptr);
    manager->EndFrame(); // issues the decode
    EXPECT_EQ(image->GetState(), Image::kLoading);
    Frame(2);
    Settle();
    ASSERT_NE(image->GetTexture(), nullptr);
    // The image keeps its own size of 300 × 200, while the texture takes the next powers of two,
    // 512 and 256. Code that maps pixels to texture coordinates needs both pairs.
    EXPECT_EQ(image->GetWidth(), 300);
    EXPECT_EQ(image->GetHeight(), 200);
    EXPECT_EQ(image->GetTextureWidth(), 512);
    EXPECT_EQ(image->GetTextureHeight(), 256);
    EXPECT_EQ(manager->GetLoadTiming().count, 1);
    EXPECT_EQ(manager->GetStreamTiming().count, 1);
    EXPECT_TRUE(manager->GetLoadRequests().empty());
}

TEST_F(ImageRuntimeTest, FailedDecodeShowsTheFramedDefaultPattern)
{
    LogCapture log;
    // Three bytes are no PNG, so the file exists but its decode must fail.
    folder.Write("broken.png", Bytes { 1, 2, 3 });
    Image* image = manager->ImageFromFile(folder.PathOf("broken.png"), false);
    image->GetTexture();
    manager->EndFrame();
    jobs.RunUntilIdle();
    EXPECT_TRUE(log.Contains(4, "Image::LoadJobComplete: failed to load '" + folder.PathOf("broken.png").GetString()
        + "', making default image"));
    ASSERT_NE(image->GetTexture(), nullptr);
    EXPECT_EQ(image->GetWidth(), 16);
    EXPECT_EQ(image->GetHeight(), 16);
    EXPECT_TRUE(manager->GetLoadRequests().empty());
    // The texture's corner is the white frame, its middle the dark grey.
    std::vector<uint8_t> pixels(16 * 16 * 4);
    image->GetTexture()->Bind(0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(pixels[0], 255);
    // Row 8, column 8 of a 16 wide RGBA image starts at byte (8 × 16 + 8) × 4 = 544, and its alpha
    // is at 547.
    EXPECT_EQ(pixels[(8 * 16 + 8) * 4], 32);
    EXPECT_EQ(pixels[(8 * 16 + 8) * 4 + 3], 255);
}

TEST_F(ImageRuntimeTest, FileImagesAreNamedByRootAndText)
{
    // The same text under two roots makes two images. Asking again under the first root gives null
    // even with the other flag, and so does creating an image with a built-in one's name.
    EXPECT_NE(manager->ImageFromFile(Path(CACHE, "a.png"), true), nullptr);
    EXPECT_NE(manager->ImageFromFile(Path(TEMPORARY, "a.png"), true), nullptr);
    EXPECT_EQ(manager->ImageFromFile(Path(CACHE, "a.png"), false), nullptr);
    EXPECT_EQ(manager->CreateImage("_gray"), nullptr);
    EXPECT_EQ(manager->GetGrayImage()->GetName(), "_gray");
}

TEST_F(ImageRuntimeTest, ManagedImagesTakeRgbaPixelsOnly)
{
    LogCapture log;
    Image* image = manager->ImageFromFile(Path(CACHE, "tile.png"), true);
    // Three bytes a pixel: the upload is turned away with a log entry and leaves the image as it
    // was, so the RGBA upload that follows still works.
    std::vector<uint8_t> rgb(8 * 8 * 3, 100);
    image->UploadImage(8, 8, rgb.data(), kTextureRGB);
    EXPECT_EQ(image->GetState(), Image::kNothing);
    EXPECT_EQ(image->GetCacheEntry(), nullptr);
    EXPECT_TRUE(log.Contains(4, "takes RGBA pixels only"));
    std::vector<uint8_t> rgba(8 * 8 * 4, 100);
    image->UploadImage(8, 8, rgba.data(), kTextureRGBA);
    EXPECT_EQ(image->GetState(), Image::kHasTexture);
    EXPECT_TRUE(image->IsResident());
}

TEST_F(ImageRuntimeTest, ManagedTexturesAreEvictedLeastRecentlyUsedFirst)
{
    // Room for two 32 × 32 textures (4096 + 32 bytes each) and no more.
    MakeManager(0, int64_t(8300 / 0.95));
    std::vector<uint8_t> pixels(32 * 32 * 4, 7);
    Image* first = manager->ImageFromFile(Path(CACHE, "1.png"), true);
    Image* second = manager->ImageFromFile(Path(CACHE, "2.png"), true);
    Image* third = manager->ImageFromFile(Path(CACHE, "3.png"), true);
    first->UploadImage(32, 32, pixels.data(), kTextureRGBA);
    second->UploadImage(32, 32, pixels.data(), kTextureRGBA);
    Frame(2);
    // The first image was uploaded before the second, so without this draw it would be the one to
    // go.
    first->GetTexture(); // now the most recent
    third->UploadImage(32, 32, pixels.data(), kTextureRGBA);
    EXPECT_TRUE(first->IsResident());
    EXPECT_FALSE(second->IsResident());
    EXPECT_EQ(second->GetCacheEntry(), nullptr) << "the stale handle is dropped";
    EXPECT_TRUE(third->IsResident());
    EXPECT_EQ(manager->GetTextureCache()->GetCount(), 2u);
    EXPECT_LE(manager->GetTextureCache()->GetUsed(), manager->GetTextureCache()->GetCapacity());
}

TEST_F(ImageRuntimeTest, TextureLargerThanTheWholeCacheIsRefusedForGood)
{
    LogCapture log;
    // The capacity is 95% of 4096, about 3891 bytes, while 64 × 64 RGBA pixels alone take 16384.
    // No eviction could make room.
    MakeManager(0, 4096);
    WritePng("huge.png", 64, 64);
    Image* image = manager->ImageFromFile(folder.PathOf("huge.png"), true);
    image->GetTexture();
    manager->EndFrame();
    Settle();
    EXPECT_TRUE(image->IsRefused());
    EXPECT_EQ(image->GetCacheEntry(), nullptr);
    EXPECT_EQ(manager->GetTextureCache()->GetCount(), 0u);
    EXPECT_TRUE(log.Contains(4, "Failed to create texture for image"));
    // Drawing it again starts no new decode.
    EXPECT_EQ(image->GetTexture(), nullptr);
    manager->EndFrame();
    EXPECT_EQ(jobs.NumWaitingJobs(), 0);
    EXPECT_TRUE(manager->GetLoadRequests().empty());
}

TEST_F(ImageRuntimeTest, IssuedLoadsLeadTheirQueueLeastRecentlyUsedFirst)
{
    std::vector<Image*> images;
    // Creation order differs from recency, so images[1] is the most recent and images[2] lies
    // between the other two. No job runs in this test, so the files need not exist.
    for (int frame : { 1, 3, 2 }) {
        Image* image = manager->ImageFromFile(Path(CACHE, std::to_string(frame) + ".png"), false);
        Frame(frame);
        image->GetTexture();
        images.push_back(image);
    }
    // A job queued before them must come after them; each move puts its job in front of the
    // ones moved before it.
    int other = jobs.Add<ImageLoaderJob>(IJobSystem::kPriorityHigh, ImageLoaderJobData {},
        [](int32_t, const ImageLoaderJobResult&) {});
    // Moving the requests in the order 3, 2, 1, each to the front, leaves frame 1 first and frame
    // 3 last, with the unrelated job behind them.
    manager->EndFrame();
    EXPECT_EQ(jobs.GetQueuedJobs(0),
        (std::vector<int32_t> { images[0]->GetJobId(), images[2]->GetJobId(), images[1]->GetJobId(), other }));
}

TEST_F(ImageRuntimeTest, LoadsThatFitNoCacheAreDropped)
{
    // 4128 / 0.95 is cut to 4345, of which 95% is 4127.75, just short of one 32 × 32 texture. The
    // added 1 brings the capacity to 4128, so one such texture fills the cache exactly.
    MakeManager(0, int64_t(4128 / 0.95) + 1);
    std::vector<uint8_t> pixels(32 * 32 * 4, 7);
    Frame(5);
    Image* recent = manager->ImageFromFile(Path(CACHE, "recent.png"), true);
    recent->UploadImage(32, 32, pixels.data(), kTextureRGBA);
    recent->GetTexture();
    ASSERT_GE(manager->GetTextureCache()->GetUsed(), manager->GetTextureCache()->GetCapacity());

    Image* older = manager->ImageFromFile(Path(CACHE, "older.png"), true);
    // The frame number goes back on purpose. The cache is full with a texture used in frame 5, and
    // a request last used in frame 3 has no claim to its place.
    Frame(3);
    older->GetTexture();
    ASSERT_EQ(manager->GetLoadRequests().size(), 1u);
    manager->EndFrame();
    EXPECT_TRUE(manager->GetLoadRequests().empty());
    // Dropping a request also clears its job id and request time, so the image looks as though it
    // had not been asked for.
    EXPECT_EQ(older->GetJobId(), 0);
    EXPECT_EQ(older->GetLoadRequestTime(), 0);
}

TEST_F(ImageRuntimeTest, ImageCacheUploadsEvictedTexturesWithoutDecodingAgain)
{
    // An image cache of 1 MiB for decoded pixels beside a texture cache that holds exactly one 32
    // × 32 texture.
    MakeManager(1 << 20, int64_t(4128 / 0.95) + 1);
    WritePng("tile.png", 16, 16);
    Frame(1);
    Image* image = manager->ImageFromFile(folder.PathOf("tile.png"), true);
    image->GetTexture();
    manager->EndFrame();
    Settle();
    ASSERT_TRUE(image->IsResident());
    EXPECT_EQ(manager->GetImageCacheStats().entries, 1);

    // Another texture pushes it out.
    Frame(2);
    std::vector<uint8_t> pixels(32 * 32 * 4, 7);
    Image* other = manager->ImageFromFile(Path(CACHE, "other.png"), true);
    // Drawn in frame 2, this image is more recent than the tile from frame 1, and its 4128 bytes
    // take the whole texture cache.
    other->GetTexture();
    other->UploadImage(32, 32, pixels.data(), kTextureRGBA);
    ASSERT_FALSE(image->IsResident());

    Frame(3);
    // The texture is not back at once: the draw returns null and queues an upload. The hit in the
    // cache and the empty job queue show that the file was not decoded a second time.
    EXPECT_EQ(image->GetTexture(), nullptr);
    EXPECT_EQ(manager->GetUploadQueue().size(), 1u) << "queued from the image cache";
    EXPECT_EQ(jobs.NumWaitingJobs(), 0);
    ImageCacheStats stats = manager->GetImageCacheStats();
    EXPECT_EQ(stats.hits, 1);
    manager->ClearImageCache();
    EXPECT_EQ(manager->GetImageCacheStats().entries, 0);
}

TEST_F(ImageRuntimeTest, StaticImagesLoadOnceAndReloadWithoutCallback)
{
    WritePng("static.png", 40, 30);
    std::vector<bool> results;
    auto done = [&results](StaticImage&, bool ok) { results.push_back(ok); };
    StaticImageImpl* image = StaticImageImpl::Create(*manager, folder.PathOf("static.png"), done);
    ASSERT_NE(image, nullptr);
    // A second static image for the same file is refused while the first exists.
    EXPECT_EQ(StaticImageImpl::Create(*manager, folder.PathOf("static.png"), done), nullptr);
    Settle();
    EXPECT_EQ(results, std::vector<bool> { true });
    EXPECT_EQ(image->GetInterface().GetWidth(), 40);
    EXPECT_EQ(image->GetImage()->GetState(), Image::kHasTexture);

    // The result list still has its single entry after this, so the callback belongs to the first
    // load and a reload finishes silently.
    image->Reload();
    Settle();
    EXPECT_EQ(results, std::vector<bool> { true });
    EXPECT_EQ(image->GetImage()->GetState(), Image::kHasTexture);

    // Unloading takes the image out of the manager too, where it was registered under the file's
    // path. The static image object itself remains until Delete.
    image->Unload();
    EXPECT_EQ(image->GetImage(), nullptr);
    EXPECT_EQ(manager->GetImage(folder.PathOf("static.png").GetString()), nullptr);
    StaticImageImpl::Delete(image);
}

TEST_F(ImageRuntimeTest, StaticImageThatCannotLoadReportsFalse)
{
    LogCapture log;
    // The callback holds a reference to this list, so the list is declared before the image and
    // outlives it.
    std::vector<bool> results;
    StaticImageImpl* image = StaticImageImpl::Create(*manager, folder.PathOf("missing.png"),
        [&results](StaticImage&, bool ok) { results.push_back(ok); });
    // The file was never written, so the failure comes through the callback as a single false,
    // along with a log entry.
    Settle();
    EXPECT_EQ(results, std::vector<bool> { false });
    EXPECT_TRUE(log.Contains(4, "StaticImage: failed to load"));
    StaticImageImpl::Delete(image);
}

} // namespace
