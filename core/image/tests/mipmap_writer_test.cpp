/*
 * Checks how a source image is turned into tiles for a chain of mipmap levels, both in the mode
 * that handles a level per step and in the progressive mode that streams rows. MakeWriter points a
 * writer at a tiles folder and records its tile callbacks, and the tests compare those records and
 * the files on disk with the layouts. ResampledChain supplies the reference pixels by resampling
 * whole images. The last tests ask the mipmap loader for a single level in both modes.
 */
#include "image_test_support.h"

#include <kevra/image/image_loader.h>
#include <kevra/image/image_resampler.h>
#include <kevra/image/mipmap_writer.h>
#include <kevra/image/png_writer.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace kevra::render;
using namespace imagetest;

namespace {

// One call of the tile callback, kept in the order of the calls. A tile that was already on disk
// is recorded too, with written set to false.
struct Reported {
    kevra::Path file { kevra::NONE };
    int level;
    int tile;
    bool written;
};

// The writer is declared after the vector that its callback fills, so it is destroyed first.
struct WriterRun {
    std::vector<Reported> tiles;
    std::unique_ptr<MipmapWriter> writer;
};

WriterRun MakeWriter(const Folder& folder, const std::string& source, const std::vector<TileLayout>& layouts, bool progressive,
    ImageFileFormat format = ImageFileFormat::PNG)
{
    WriterRun run;
    auto* tiles = &run.tiles;
    // The path callback keeps a reference to the folder, so the folder must outlive the writer.
    // Source and tiles share that folder, with the tiles below its tiles directory.
    run.writer = std::make_unique<MipmapWriter>(
        folder.PathOf(source), layouts, format, progressive, ImageCompressionHint::Fast,
        [&folder](const kevra::Path&, int level, int tile, ImageFileFormat f) {
            return GetMipmapTilePath(folder.PathOf("tiles"), level, tile, f);
        },
        [tiles](const kevra::Path& file, int level, const TileLayout&, int tile, bool written) {
            tiles->push_back({ file, level, tile, written });
        });
    return run;
}

// The settings take border, minimum, tile size in that order, which differs from the order of the
// parameters here, so calls and initializer have to be changed with care.
std::vector<TileLayout> Chain(int w, int h, int tile = 64, int border = 4, int minimum = 8)
{
    return CreateLayoutsForMipmapping(w, h, { border, minimum, tile, 0 });
}

TEST(MipmapWriter, SimpleModeTakesOneLevelAStep)
{
    Folder folder;
    folder.Write("src.png", EncodePngPixels(100, 60, true, false, Pattern));
    auto layouts = Chain(100, 60, 64, 4, 20);
    ASSERT_EQ(layouts.size(), 3u);
    WriterRun run = MakeWriter(folder, "src.png", layouts, false);
    // The return value says whether work remains, not whether the step went well. With three
    // levels the calls give true, true, false; GetResult turns true only with the last of them,
    // and one more call after the end just returns false.
    EXPECT_TRUE(run.writer->ProcessNextChunk());
    EXPECT_FALSE(run.writer->GetResult());
    EXPECT_TRUE(run.writer->ProcessNextChunk());
    EXPECT_FALSE(run.writer->ProcessNextChunk());
    EXPECT_TRUE(run.writer->IsFinished());
    EXPECT_TRUE(run.writer->GetResult());
    EXPECT_FALSE(run.writer->ProcessNextChunk());
    // The callback must fire once per tile, summed over the three levels.
    int expected = 0;
    for (auto& l : layouts)
        expected += l.GetNumTiles();
    ASSERT_EQ(int(run.tiles.size()), expected);
    for (auto& t : run.tiles) {
        EXPECT_TRUE(t.written);
        EXPECT_TRUE(folder.Exists("tiles/" + std::to_string(t.level) + "_" + std::to_string(t.tile) + ".png"));
    }
    // Tile 1 of level 0 holds the full rectangle of the source.
    auto tile = LoadImageFile(GetMipmapTilePath(folder.PathOf("tiles"), 0, 1, ImageFileFormat::PNG), false);
    ASSERT_TRUE(tile);
    int x, y, w, h;
    layouts[0].GetFullTileRect(1, x, y, w, h);
    EXPECT_EQ(tile->width, w);
    // Level 0 has the size of the source, so its pixels are untouched, and tile pixel (3, 2) is
    // the source pixel at the same offset from the tile's corner.
    EXPECT_EQ(PixelAt(*tile, 3, 2), Pattern(x + 3, y + 2));
}

TEST(MipmapWriter, ExistingTilesAreReportedNotRewritten)
{
    Folder folder;
    folder.Write("src.png", EncodePngPixels(100, 60, true, false, Pattern));
    auto layouts = Chain(100, 60, 64, 4, 20);
    for (bool progressive : { false, true }) {
        WriterRun first = MakeWriter(folder, "src.png", layouts, progressive);
        ASSERT_TRUE(first.writer->ProcessAll());
        // These three bytes are no PNG, so finding them unchanged after the second run proves that
        // the tile was neither rewritten nor repaired.
        folder.Write("tiles/0_0.png", Bytes { 'o', 'l', 'd' });
        WriterRun second = MakeWriter(folder, "src.png", layouts, progressive);
        ASSERT_TRUE(second.writer->ProcessAll());
        ASSERT_EQ(second.tiles.size(), first.tiles.size());
        // Existing tiles are still announced, so a caller that counts callbacks gets the same
        // number in both runs.
        for (auto& t : second.tiles)
            EXPECT_FALSE(t.written);
        EXPECT_EQ(folder.Read("tiles/0_0.png"), (Bytes { 'o', 'l', 'd' }));
        // Without this, the first writer of the progressive round would find the old tiles and
        // have nothing to write.
        std::filesystem::remove_all(folder.OsPath("tiles"));
    }
}

// Whole levels made with the block path, for comparing what the stream produced.
std::vector<UniqueImageData> ResampledChain(const ImageData& source, const std::vector<TileLayout>& layouts)
{
    // Each level is resampled from the one before it and not from the source, because the streamed
    // chain works that way and the bytes have to match. The pointer refers to the image that the
    // vector element owns, so it stays valid when the vector grows.
    std::vector<UniqueImageData> levels;
    const ImageData* from = &source;
    for (auto& l : layouts) {
        image::ImageResampler r;
        levels.push_back(r.ResampleImageFast(*from, l.width, l.height));
        from = levels.back().get();
    }
    return levels;
}

TEST(MipmapWriter, ProgressiveTilesAreTheResampledLevelsCutUp)
{
    Folder folder;
    auto source = MakeImage(300, 250, ImageType::RGBA, Pattern);
    ASSERT_TRUE(image::WritePNG(folder.PathOf("src.png"), 300, 250, source->stride, source->Pixels(), ImageType::RGBA, true));
    auto layouts = Chain(300, 250, 64, 4, 20);
    WriterRun run = MakeWriter(folder, "src.png", layouts, true);
    // Progressive mode handles the levels in a single step, so the first call already reports that
    // nothing is left.
    EXPECT_FALSE(run.writer->ProcessNextChunk());
    ASSERT_TRUE(run.writer->GetResult());
    auto levels = ResampledChain(*source, layouts);
    std::size_t count = 0;
    for (std::size_t level = 0; level < layouts.size(); ++level) {
        for (int t = 0; t < layouts[level].GetNumTiles(); ++t, ++count) {
            auto tile = LoadImageFile(GetMipmapTilePath(folder.PathOf("tiles"), int(level), t, ImageFileFormat::PNG), false);
            ASSERT_TRUE(tile) << level << "/" << t;
            int x, y, w, h;
            layouts[level].GetFullTileRect(t, x, y, w, h);
            ASSERT_EQ(tile->width, w);
            ASSERT_EQ(tile->height, h);
            // The tile row is compared byte for byte with the stretch of the reference level that
            // starts x pixels in, four bytes per pixel. One differing rounding in the streamed
            // path would fail here.
            for (int row = 0; row < h; ++row)
                ASSERT_EQ(std::memcmp(tile->Row(row), levels[level]->Row(y + row) + x * 4, std::size_t(w) * 4), 0)
                    << "level " << level << " tile " << t << " row " << row;
        }
    }
    EXPECT_EQ(run.tiles.size(), count);
}

TEST(MipmapWriter, ShortLastTileRowIsWrittenWhenTheLevelEnds)
{
    Folder folder;
    folder.Write("src.png", EncodePngPixels(70, 131, false, false, Pattern));
    // At 131 rows, two tile rows of 64 reach only row 128, so a third, short one is needed. It
    // never fills to a whole tile height and has to be written when the level's rows run out.
    std::vector<TileLayout> layouts = { TileLayout(70, 131, 64, 4), TileLayout(35, 66, 64, 4) };
    ASSERT_EQ(layouts[0].tilesY, 3);
    WriterRun run = MakeWriter(folder, "src.png", layouts, true);
    ASSERT_TRUE(run.writer->ProcessAll());
    int x, y, w, h;
    layouts[0].GetFullTileRect(layouts[0].GetNumTiles() - 1, x, y, w, h);
    auto last = LoadImageFile(GetMipmapTilePath(folder.PathOf("tiles"), 0, layouts[0].GetNumTiles() - 1, ImageFileFormat::PNG), false);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->height, h);
    // Guards the fixture: if the last row of tiles were full height, the test would no longer
    // cover the short case.
    EXPECT_LT(h, 64);
    EXPECT_EQ(int(run.tiles.size()), layouts[0].GetNumTiles() + layouts[1].GetNumTiles());
}

TEST(MipmapWriter, ProgressiveModeRefusesInterlacedSources)
{
    LogCapture log;
    Folder folder;
    // The second flag makes the source interlaced. Its rows arrive pass by pass and not from top
    // to bottom, so they can't feed a resampler that works on consecutive rows. The refusal must
    // come before a tile or even the folder is created.
    folder.Write("src.png", EncodePngPixels(100, 60, true, true, Pattern));
    WriterRun run = MakeWriter(folder, "src.png", Chain(100, 60), true);
    EXPECT_FALSE(run.writer->ProcessAll());
    EXPECT_TRUE(run.writer->IsFinished());
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "Interlaced image encountered in progressive MipmapWriter"));
    EXPECT_TRUE(run.tiles.empty());
    EXPECT_FALSE(folder.Exists("tiles"));
}

TEST(MipmapWriter, FailuresNameTheSource)
{
    LogCapture log;
    Folder folder;
    WriterRun missing = MakeWriter(folder, "missing.png", Chain(100, 60), false);
    EXPECT_FALSE(missing.writer->ProcessAll());
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "MipmapWriter::WriteMipmapsSimple: couldn't load '" + folder.OsPath("missing.png") + "'"));

    Bytes cut = EncodePngPixels(128, 128, true, false, [](int x, int y) { return Pattern(x * 13, y * 7); });
    // The signature and header survive the cut, so the writer gets past opening the source and
    // fails on the image data.
    cut.resize(cut.size() / 2);
    folder.Write("cut.png", cut);
    WriterRun progressive = MakeWriter(folder, "cut.png", Chain(128, 128), true);
    EXPECT_FALSE(progressive.writer->ProcessAll());
}

TEST(MipmapWriter, JPEGSourcesWriteJPEGTiles)
{
    Folder folder;
    folder.Write("src.jpg", EncodeJpeg(90, 90, 3, Pattern));
    WriterRun run = MakeWriter(folder, "src.jpg", Chain(90, 90, 64, 4, 40), true, ImageFileFormat::JPG);
    ASSERT_TRUE(run.writer->ProcessAll());
    ASSERT_FALSE(run.tiles.empty());
    EXPECT_EQ(run.tiles[0].file.ExtractFileExtension(), "jpg");
    ImageFileInfo info;
    // The extension follows from the path callback, so the format read back from the file is what
    // shows which encoder ran.
    ASSERT_TRUE(GetImageFileInfo(run.tiles[0].file, info));
    EXPECT_EQ(info.format, ImageFileFormat::JPG);
}

TEST(MipmapLoader, ProgressiveLoaderReturnsTheLastLevel)
{
    Folder folder;
    auto source = MakeImage(2048, 2048, ImageType::RGB, [](int x, int y) { return Pixel { uint8_t(x), uint8_t(y), 9, 255 }; });
    ASSERT_TRUE(image::WritePNG(folder.PathOf("src.png"), 2048, 2048, source->stride, source->Pixels(), ImageType::RGB, true));
    std::vector<TileLayout> layouts = { TileLayout(2048, 2048, 512, 8), TileLayout(1024, 1024, 512, 8), TileLayout(512, 512, 512, 8) };
    MipmapLoader loader;
    // Level 2 is the third layout, so 2048 is halved twice to 512. The image comes back as RGB,
    // yet its rows still take four bytes per pixel, as the comparison below relies on.
    auto level = loader.LoadMipmap(folder.PathOf("src.png"), 2, layouts, true);
    ASSERT_TRUE(level);
    EXPECT_EQ(level->width, 512);
    EXPECT_EQ(level->height, 512);
    EXPECT_EQ(level->type, ImageType::RGB);
    auto expected = ResampledChain(*source, layouts);
    // Samples rows 0, 37 and so on up to 481, which is 14 of the 512.
    for (int y = 0; y < 512; y += 37)
        EXPECT_EQ(std::memcmp(level->Row(y), expected[2]->Row(y), 512 * 4), 0) << y;

    MipmapLoader simple;
    auto simpleLevel = simple.LoadMipmap(folder.PathOf("src.png"), 2, layouts, false);
    ASSERT_TRUE(simpleLevel);
    EXPECT_EQ(simpleLevel->width, 512);
}

TEST(MipmapLoader, FailsOnInterlacedAndMissingSources)
{
    LogCapture log;
    Folder folder;
    folder.Write("i.png", EncodePngPixels(64, 64, true, true, Pattern));
    std::vector<TileLayout> layouts = { TileLayout(64, 64, 512, 8), TileLayout(32, 32, 512, 8) };
    MipmapLoader loader;
    // The two sources fail at different points: this one once its header shows interlacing, the
    // missing one when the base image is loaded. Each has its own message.
    EXPECT_FALSE(loader.LoadMipmap(folder.PathOf("i.png"), 1, layouts, true));
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "Interlaced image encountered in progressive MipmapLoader"));
    MipmapLoader simple;
    EXPECT_FALSE(simple.LoadMipmap(folder.PathOf("none.png"), 1, layouts, false));
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "MipmapLoader: couldn't load base image: " + folder.OsPath("none.png")));
}

} // namespace
