/*
 * Calls the loader and writer jobs directly and checks their images, their tile files and their
 * serialized records. The loader returns a run of levels in one block and keeps the first of them
 * as a file, while the writer cuts the levels into tile files and returns their paths. Both look
 * in the mips folder before they use the source, so many tests plant files there or take the
 * source away to show which one was read. CreateTileResults gives the expected tiles and their
 * order.
 */
#include "image_test_support.h"

#include <kevra/foundation/memory_stream.h>
#include <kevra/image/image_loader.h>
#include <kevra/image/mipmap_jobs.h>
#include "manual_job_system.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kevra::render;
using namespace imagetest;

namespace {

// Gives the tests one way to build a layout chain, so the tiles a job makes and the tiles a test
// expects come from the same layouts.
std::vector<TileLayout> Chain(int w, int h)
{
    return CreateLayoutsForMipmapping(w, h, { 4, 16, 64, 0 });
}

// Passes only the layouts up to and including the first level wanted: for first = 2 these are
// levels 0, 1 and 2. The list must hold more than first entries, or the copied range would run
// past its end.
MipmapLoaderJobData LoaderData(const Folder& folder, const std::string& source, int first, int count,
    const std::vector<TileLayout>& layouts, uint8_t options = 0)
{
    return MipmapLoaderJobData(first, count, ImageFileFormat::PNG, options, folder.PathOf(source), folder.PathOf("mips"),
        std::vector<TileLayout>(layouts.begin(), layouts.begin() + first + 1));
}

TEST(MipmapLoaderJob, AllocatesEveryLevelWithPowerOfTwoPadding)
{
    Folder folder;
    folder.Write("src.png", EncodePngPixels(300, 200, true, false, Pattern));
    // One layout is enough for three levels, because the job halves the first one to get the
    // others.
    std::vector<TileLayout> layouts = { TileLayout(300, 200, 512, 8) };
    auto result = MipmapLoaderJob::Execute(1, LoaderData(folder, "src.png", 0, 3, layouts));
    ASSERT_FALSE(result.IsFailed());
    ASSERT_EQ(result.GetNumImages(), 3);
    // Width, height, allocated width and allocated height. Each allocated side is the next power
    // of two, so 300x200 takes 512x256 and 75x50 takes 128x64.
    int sizes[3][4] = { { 300, 200, 512, 256 }, { 150, 100, 256, 128 }, { 75, 50, 128, 64 } };
    for (int i = 0; i < 3; ++i) {
        const ImageData* image = result.GetImage(i);
        EXPECT_EQ(image->width, sizes[i][0]);
        EXPECT_EQ(image->height, sizes[i][1]);
        EXPECT_EQ(image->allocWidth, sizes[i][2]);
        EXPECT_EQ(image->allocHeight, sizes[i][3]);
        EXPECT_EQ(image->stride, sizes[i][2] * 4);
        EXPECT_EQ(image->type, ImageType::RGBA);
    }
    // An index past the last level gives null.
    EXPECT_EQ(result.GetImage(3), nullptr);
    // Premultiplied, with the edge repeated into the padding.
    Pixel p = Pattern(299, 199);
    Pixel stored = PixelAt(*result.GetImage(0), 299, 199);
    // Repeats the premultiplication in float with the same factor, about 1 / 255, and truncates.
    // Rounding, or integer arithmetic, could differ by one and fail the comparison.
    EXPECT_EQ(stored[0], uint8_t(int(float(p[0]) * (float(p[3]) * 0.003921569f))));
    EXPECT_EQ(PixelAt(*result.GetImage(0), 300, 200), stored);
    EXPECT_EQ(result.GetInputFileSize(), int(folder.Read("src.png").size()));
    EXPECT_GE(result.GetTimeTaken(), 0.0);
    EXPECT_TRUE(folder.Exists("mips/0_0.png"));
}

TEST(MipmapLoaderJob, ASecondRunReadsTheCachedLevelInsteadOfTheSource)
{
    Folder folder;
    folder.Write("src.png", EncodePngPixels(200, 120, true, false, Pattern));
    auto layouts = Chain(200, 120);
    ASSERT_GE(layouts.size(), 3u);
    // Asks for levels 2 and 3. Level 2 is left on disk, and level 3 can be made from it again.
    auto first = MipmapLoaderJob::Execute(1, LoaderData(folder, "src.png", 2, 2, layouts));
    ASSERT_FALSE(first.IsFailed());
    ASSERT_TRUE(folder.Exists("mips/2_0.png"));
    // The source is gone; only the cached level can answer now.
    std::filesystem::remove(folder.OsPath("src.png"));
    auto second = MipmapLoaderJob::Execute(2, LoaderData(folder, "src.png", 2, 2, layouts));
    ASSERT_FALSE(second.IsFailed());
    // A size of 0 shows that no source file was read.
    EXPECT_EQ(second.GetInputFileSize(), 0);
    for (int i = 0; i < 2; ++i) {
        const ImageData* a = first.GetImage(i);
        const ImageData* b = second.GetImage(i);
        // Compares the headers whole, then each row over its visible pixels only, so the padding
        // does not matter.
        EXPECT_EQ(std::memcmp(a, b, sizeof(ImageData)), 0);
        for (int y = 0; y < a->height; ++y)
            EXPECT_EQ(std::memcmp(a->Row(y), b->Row(y), std::size_t(a->width) * 4), 0) << i << "/" << y;
    }
}

TEST(MipmapLoaderJob, ACorruptCacheIsMadeAgainFromTheSource)
{
    Folder folder;
    folder.Write("src.png", EncodePngPixels(64, 64, true, false, Pattern));
    std::vector<TileLayout> layouts = { TileLayout(64, 64, 512, 8) };
    // The file exists and begins like a PNG but cannot be decoded. The job has to fall back to the
    // source instead of failing.
    folder.Write("mips/0_0.png", Bytes { 0x89, 'P', 'N', 'G', 1, 2, 3 });
    auto result = MipmapLoaderJob::Execute(1, LoaderData(folder, "src.png", 0, 1, layouts));
    EXPECT_FALSE(result.IsFailed());
}

TEST(MipmapLoaderJob, FailsWithAMessageAndSkipsTheCacheWhenAsked)
{
    LogCapture log;
    Folder folder;
    std::vector<TileLayout> layouts = { TileLayout(64, 64, 512, 8) };
    auto failed = MipmapLoaderJob::Execute(1, LoaderData(folder, "missing.png", 0, 1, layouts));
    EXPECT_TRUE(failed.IsFailed());
    // A failed result still has a block, of 36 bytes, so it can be sent like a good one.
    EXPECT_EQ(failed.GetBlockSize(), 36);
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "LoadMipmapCached: couldn't generate mipmap 0 for " + folder.OsPath("missing.png")));

    folder.Write("src.png", EncodePngPixels(64, 64, true, false, Pattern));
    // Nothing may be written either when the file cache is disabled, which the missing tile file
    // shows.
    auto uncached = MipmapLoaderJob::Execute(1, LoaderData(folder, "src.png", 0, 1, layouts, MipmapLoaderJobData::FileCacheDisabled));
    EXPECT_FALSE(uncached.IsFailed());
    EXPECT_FALSE(folder.Exists("mips/0_0.png"));
}

TEST(MipmapLoaderJob, DataAndResultRoundTripThroughStreams)
{
    MipmapLoaderJobData data(2, 3, ImageFileFormat::JPG, MipmapLoaderJobData::Progressive, kevra::Path(kevra::DOCUMENTS, "a.jpg"),
        kevra::Path(kevra::CACHE, "m"), Chain(500, 300));
    kevra::MemoryStream stream(0, 256);
    data.GetData(stream);
    stream.Rewind();
    auto back = MipmapLoaderJobData::Create(stream, int(stream.Length()));
    EXPECT_EQ(back, data);
    // Both options share one byte, so setting one must not turn on the other.
    EXPECT_TRUE(back.IsProgressive());
    EXPECT_FALSE(back.IsFileCacheDisabled());

    auto base = MakeImage(10, 6, ImageType::RGB, Pattern);
    MipmapLoaderJobResult result(*base, 2);
    result.SetTimeTaken(12.5);
    result.SetInputFileSize(777);
    kevra::MemoryStream out(0, 4096);
    result.GetData(out);
    // 8 bytes for the time, 4 for the input file size and 4 for the block size come before the
    // block itself.
    EXPECT_EQ(out.Position(), 8 + 4 + 4 + result.GetBlockSize());
    out.Rewind();
    auto read = MipmapLoaderJobResult::Create(out, int(out.Length()));
    EXPECT_FALSE(read.IsFailed());
    EXPECT_EQ(read.GetTimeTaken(), 12.5);
    EXPECT_EQ(read.GetInputFileSize(), 777);
    EXPECT_EQ(read.GetNumImages(), 2);
    // Level 1 is half of 10x6, so 5x3, and its odd height is padded to 4 rows.
    EXPECT_EQ(read.GetImage(1)->width, 5);
    EXPECT_EQ(read.GetImage(1)->allocHeight, 4);
}

TEST(MipmapLoaderJob, RefusesBlocksWhoseOffsetsPointOutside)
{
    auto base = MakeImage(10, 6, ImageType::RGB, Pattern);
    MipmapLoaderJobResult result(*base, 2);
    // Works on a copy of the block, so that result stays intact.
    std::vector<uint8_t> block(std::size_t(result.GetBlockSize()));
    std::memcpy(block.data(), result.GetHeader(), block.size());
    int32_t far = 1 << 20;
    // The int at byte 4 becomes 1048576, far outside the block. The whole result is then refused,
    // and asking for an image gives null instead of a pointer outside the block.
    std::memcpy(block.data() + 4, &far, 4);
    MipmapLoaderJobResult wrapped(block.data(), int(block.size()));
    EXPECT_TRUE(wrapped.IsFailed());
    EXPECT_EQ(wrapped.GetImage(1), nullptr);

    kevra::MemoryStream stream(0, 64);
    stream.WriteDouble(1);
    stream.WriteInt(0);
    // Claims a block of almost 2 GB while the stream ends right after the 16 bytes of fields. This
    // has to end as a logged failure.
    stream.WriteInt(0x7FFFFFF0);
    stream.Rewind();
    LogCapture log;
    EXPECT_TRUE(MipmapLoaderJobResult::Create(stream, 16).IsFailed());
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "MipmapLoaderJobResult::Create: couldn't allocate"));
}

// Passes the whole chain, unlike LoaderData, because the writer makes the tiles of each level it
// is given.
MipmapWriterJobData WriterData(const Folder& folder, const std::string& source, const std::vector<TileLayout>& layouts,
    bool progressive = false)
{
    return MipmapWriterJobData(folder.PathOf(source), folder.PathOf("mips"), layouts, ImageFileFormat::PNG, progressive);
}

TEST(MipmapWriterJob, WritesTilesInTheOrderTheWriterMakesThem)
{
    Folder folder;
    folder.Write("src.png", EncodePngPixels(150, 100, true, false, Pattern));
    auto layouts = Chain(150, 100);
    auto result = MipmapWriterJob::Execute(1, WriterData(folder, "src.png", layouts));
    ASSERT_EQ(result.GetReturnCode(), 0);
    auto data = WriterData(folder, "src.png", layouts);
    // Compares the order as well as the paths, so the two must change together.
    EXPECT_EQ(result.GetGeneratedImagePaths(), CreateTileResults(data));
    for (int level = 0; level < int(layouts.size()); ++level)
        EXPECT_TRUE(IsMipmapCached(level, data));
    EXPECT_EQ(result.GetInputFileSize(), int(folder.Read("src.png").size()));
}

TEST(MipmapWriterJob, EveryTileCachedMeansNothingIsDecodedOrWritten)
{
    Folder folder;
    auto layouts = Chain(150, 100);
    auto data = WriterData(folder, "missing.png", layouts);
    // Plants a one-byte file for each tile. These are no images and the source is missing, so the
    // job can succeed only by checking that the files exist.
    for (auto& tile : CreateTileResults(data))
        folder.Write("mips/" + tile.path.ExtractFileName(), Bytes { 'x' });
    auto result = MipmapWriterJob::Execute(1, data);
    EXPECT_EQ(result.GetReturnCode(), 0);
    EXPECT_EQ(result.GetGeneratedImagePaths(), CreateTileResults(data));
    EXPECT_EQ(folder.Read("mips/0_0.png"), (Bytes { 'x' }));
}

TEST(MipmapWriterJob, OneMissingTileRunsTheWriterOverEveryLevel)
{
    Folder folder;
    folder.Write("src.png", EncodePngPixels(150, 100, true, false, Pattern));
    auto layouts = Chain(150, 100);
    // Tile 1 of level 0 is the one left out below, so level 0 must have more than one tile.
    ASSERT_GT(layouts[0].GetNumTiles(), 1);
    auto data = WriterData(folder, "src.png", layouts);
    for (auto& tile : CreateTileResults(data)) {
        if (!(tile.level == 0 && tile.tile == 1))
            folder.Write("mips/" + tile.path.ExtractFileName(), Bytes { 'x' });
    }
    auto result = MipmapWriterJob::Execute(1, data);
    ASSERT_EQ(result.GetReturnCode(), 0);
    EXPECT_EQ(result.GetGeneratedImagePaths().size(), CreateTileResults(data).size());
    // Tiles that were already there keep their content even though the writer runs. Only the
    // missing one is written, and it must load as an image.
    EXPECT_EQ(folder.Read("mips/0_0.png"), (Bytes { 'x' }));
    EXPECT_NE(folder.Read("mips/0_1.png"), (Bytes { 'x' }));
    ASSERT_TRUE(LoadImageFile(folder.PathOf("mips/0_1.png"), false));
}

TEST(MipmapWriterJob, ACancelledJobFailsWithNoTiles)
{
    ManualJobSystem jobs;
    ScopedJobSystem scope(&jobs);
    auto* manual = &jobs;
    Folder folder;
    folder.Write("src.png", EncodePngPixels(150, 100, true, false, Pattern));
    // Queues the job only to get an id that the current job system knows. Execute below is called
    // by hand with the same id and can find it cancelled there.
    int id = manual->Add<MipmapWriterJob>(kevra::IJobSystem::kPriorityLow, WriterData(folder, "src.png", Chain(150, 100)),
        [](int32_t, const MipmapWriterJobResult&) {});
    manual->Cancel(id);
    auto result = MipmapWriterJob::Execute(id, WriterData(folder, "src.png", Chain(150, 100)));
    EXPECT_EQ(result.GetReturnCode(), -1);
    EXPECT_TRUE(result.GetGeneratedImagePaths().empty());
    // The job stops before it even creates the tile folder.
    EXPECT_FALSE(folder.Exists("mips"));
    // The queued job was cancelled too, so it is dropped without running and nothing is left. This
    // must come after Execute, because dropping it also removes the id.
    EXPECT_FALSE(manual->RunNextJob());
}

TEST(MipmapWriterJob, DeletesTheProcessedSourceWhenAsked)
{
    Folder folder;
    folder.Write("src.png", EncodePngPixels(40, 40, true, false, Pattern));
    auto data = WriterData(folder, "src.png", Chain(40, 40));
    // Set by hand after construction, since WriterData does not pass it. The source may go only
    // once the tiles are written.
    data.deleteSourceAfterProcessing = true;
    ASSERT_EQ(MipmapWriterJob::Execute(1, data).GetReturnCode(), 0);
    EXPECT_FALSE(folder.Exists("src.png"));
}

TEST(MipmapWriterJob, RecordsRoundTripThroughStreams)
{
    MipmapWriterJobResult result;
    result.returnCode = 0;
    result.inputFileSize = 1234;
    // A value that binary floating point holds exactly.
    result.timeTaken = 56.25;
    result.tiles = { { 0, 1, kevra::Path(kevra::CACHE, "m/0_1.png") }, { 2, 0, kevra::Path(kevra::CACHE, "m/2_0.png") } };
    kevra::MemoryStream stream(0, 256);
    result.GetData(stream);
    stream.Rewind();
    EXPECT_EQ(MipmapWriterJobResult::Create(stream, int(stream.Length())), result);

    MipmapWriterJobData data(kevra::Path(kevra::DOCUMENTS, "a.png"), kevra::Path(kevra::CACHE, "m"), Chain(700, 300),
        ImageFileFormat::JPG, true);
    data.deleteSourceAfterProcessing = true;
    kevra::MemoryStream out(0, 256);
    data.GetData(out);
    out.Rewind();
    EXPECT_EQ(MipmapWriterJobData::Create(out, int(out.Length())), data);

    // A tile count the stream cannot hold reads as no tiles.
    kevra::MemoryStream forged(0, 64);
    // These fields take 4 + 4 + 8 + 4 = 20 bytes, the size given to Create, so not one of the
    // hundred million tiles has any data behind it.
    forged.WriteInt(0);
    forged.WriteInt(0);
    forged.WriteDouble(0);
    forged.WriteInt(100000000);
    forged.Rewind();
    EXPECT_TRUE(MipmapWriterJobResult::Create(forged, 20).tiles.empty());
}

} // namespace
