/*
 * Checks how an image level is cut into overlapping tiles, how the chain of ever smaller levels is
 * sized, and how mipmap pixels and tile file names come out. The layout tests read rectangles
 * through three small helpers, so a tile's full area, its owned area and the offset between them
 * can be compared whole. Many expected numbers follow from one step, the tile size less two
 * borders: 496 for 512 and 8. Tests that expect an error open a log capture before the call.
 */
#include "image_test_support.h"

#include <kevra/image/image_ops.h>
#include <kevra/image/mipmap_levels.h>
#include <kevra/image/tile_layout.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace kevra::render;
using namespace imagetest;

namespace {

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect&) const = default;
};

Rect Full(const TileLayout& l, int tile)
{
    Rect r;
    l.GetFullTileRect(tile, r.x, r.y, r.w, r.h);
    return r;
}

Rect Owned(const TileLayout& l, int tile)
{
    Rect r;
    l.GetTileRect(tile, r.x, r.y, r.w, r.h);
    return r;
}

// The position is relative to the tile's own image, not to the level: owned x 504 less full x 496
// gives 8 for tile 1 of the first test.
Rect Base(const TileLayout& l, int tile)
{
    Rect r;
    l.GetTileBaseRect(tile, r.x, r.y, r.w, r.h);
    return r;
}

TEST(TileLayout, OneColumnUpToTheTileSizeThenOverlappingTiles)
{
    EXPECT_EQ(TileLayout(512, 512, 512, 8).tilesX, 1);
    TileLayout l(513, 100, 512, 8);
    // Tile 1 is queried below, so a wrong count has to stop the test here. That tile starts at 496
    // and holds the last 17 pixels; the 16 it shares with tile 0 are split at 504, which leaves it
    // 9 to own.
    ASSERT_EQ(l.tilesX, 2);
    EXPECT_EQ(l.tilesY, 1);
    EXPECT_TRUE(l.IsTiled());
    EXPECT_EQ(Full(l, 0), (Rect { 0, 0, 512, 100 }));
    EXPECT_EQ(Full(l, 1), (Rect { 496, 0, 17, 100 }));
    EXPECT_EQ(Owned(l, 0), (Rect { 0, 0, 504, 100 }));
    EXPECT_EQ(Owned(l, 1), (Rect { 504, 0, 9, 100 }));
    EXPECT_EQ(Base(l, 1), (Rect { 8, 0, 9, 100 }));
}

TEST(TileLayout, ASinglePixelLevelIsOneTileOwnedWhole)
{
    TileLayout l(1, 1, 512, 8);
    EXPECT_EQ(l.GetNumTiles(), 1);
    EXPECT_FALSE(l.IsTiled());
    EXPECT_EQ(Full(l, 0), Owned(l, 0));
    EXPECT_EQ(Full(l, 0), (Rect { 0, 0, 1, 1 }));
}

TEST(TileLayout, OwnedRectanglesCoverTheLevelExactlyOnce)
{
    for (auto [w, h, size, border] : { std::tuple { 1000, 700, 512, 8 }, std::tuple { 2049, 513, 512, 8 },
             std::tuple { 97, 61, 20, 3 }, std::tuple { 40, 40, 12, 0 } }) {
        TileLayout l(w, h, size, border);
        // One counter per pixel, row by row. A gap leaves 0 and an overlap gives 2; either lowers
        // the number of ones below w * h.
        std::vector<int> owners(std::size_t(w * h), 0);
        for (int t = 0; t < l.GetNumTiles(); ++t) {
            Rect o = Owned(l, t);
            Rect f = Full(l, t);
            Rect b = Base(l, t);
            EXPECT_EQ(f.x + b.x, o.x);
            EXPECT_EQ(f.y + b.y, o.y);
            for (int y = o.y; y < o.y + o.h; ++y)
                for (int x = o.x; x < o.x + o.w; ++x) {
                    ++owners[std::size_t(y * w + x)];
                    // The point lookup must agree with the owned rectangles. As an assertion it
                    // ends the test at the first mismatch instead of reporting every pixel.
                    ASSERT_EQ(l.PointInTile(x, y), t) << x << "," << y;
                }
        }
        EXPECT_EQ(std::count(owners.begin(), owners.end(), 1), w * h) << w << "x" << h;
    }
}

TEST(TileLayout, PointsInTheLastBorderBelongToTheLastTile)
{
    TileLayout l(1000, 1000, 512, 8);
    // Tiles are numbered row by row over two columns, so 2 lies beneath 0.
    EXPECT_EQ(l.PointInTile(1000 - 8, 0), 1);
    EXPECT_EQ(l.PointInTile(0, 1000 - 8), 2);
    EXPECT_EQ(l.PointInTile(999, 999), 3);
    // 503 and 504 lie on either side of the ownership boundary; points outside the level go to the
    // nearest tile.
    EXPECT_EQ(l.PointToTilePosition({ 503.0f, 504.0f }), glm::ivec2(0, 1));
    EXPECT_EQ(l.PointToTilePosition({ -50.0f, 5000.0f }), glm::ivec2(0, 1));
}

// Results hold first column, first row, column count and row count. With two columns per copy, x =
// -10 is pixel 990 of copy -1, column -2 + 1 = -1, and 1010 is column 2 + 0 = 2, which makes 4
// columns.
TEST(TileLayout, AreasWithRepetitionCountAcrossCopies)
{
    TileLayout l(1000, 1000, 512, 8);
    EXPECT_EQ(l.CalcTilesForArea(kevra::TBounds2D<float>()), glm::ivec4(0));
    EXPECT_EQ(l.CalcTilesForArea({ { 10, 10 }, { 20, 20 } }), glm::ivec4(0, 0, 1, 1));
    // From the second column of copy -1 to the first column of copy 1.
    EXPECT_EQ(l.CalcTilesForArea({ { -10, 0 }, { 1010, 10 } }), glm::ivec4(-1, 0, 4, 1));
}

TEST(TileLayout, UniqueTilesForArea)
{
    TileLayout l(1000, 1000, 512, 8);
    EXPECT_EQ(l.CalcUniqueTilesForArea({ { -5, -5 }, { 2000, 2000 } }, false), glm::ivec4(0, 0, 2, 2));
    EXPECT_EQ(l.CalcUniqueTilesForArea({ { 10, 10 }, { 5, 20 } }, false), glm::ivec4(0));
    // With repetition the start is wrapped into the level and the run may pass the last column:
    // start 1, count 2 means columns 1 and 0.
    EXPECT_EQ(l.CalcUniqueTilesForArea({ { -10, 0 }, { 10, 10 } }, true), glm::ivec4(1, 0, 2, 1));
    EXPECT_EQ(l.CalcUniqueTilesForArea({ { -10, 0 }, { 10, 10 } }, false), glm::ivec4(0, 0, 1, 1));
    // 600 to 1900 spans columns 1 to 3, but the level has just two, so the count stops at 2.
    EXPECT_EQ(l.CalcUniqueTilesForArea({ { 600, 600 }, { 1900, 700 } }, true), glm::ivec4(1, 1, 2, 1));
}

struct ChainCase {
    // Becomes part of the test's name, so it must be unique and use letters, digits and
    // underscores.
    const char* name;
    int width;
    int height;
    int powerOfTwo;
    int minimum;
    std::vector<std::pair<int, int>> levels;
};

class LevelChainTest : public ::testing::TestWithParam<ChainCase> {};

// Halves round up, and the chain ends before the longer side would fall under the minimum: 125x88
// would give 63x44, under 64, so it is the last. The first level stays even when it is below the
// minimum.
TEST_P(LevelChainTest, HalvesDownToTheMinimum)
{
    auto& c = GetParam();
    auto layouts = CreateLayoutsForMipmapping(c.width, c.height, { 8, c.minimum, 512, c.powerOfTwo });
    std::vector<std::pair<int, int>> sizes;
    for (auto& l : layouts) {
        sizes.emplace_back(l.width, l.height);
        EXPECT_EQ(l.tileSize, 512);
        EXPECT_EQ(l.border, 8);
    }
    EXPECT_EQ(sizes, c.levels);
}

INSTANTIATE_TEST_SUITE_P(Mipmaps, LevelChainTest,
    ::testing::Values(ChainCase { "power_of_two", 1000, 700, 1, 64, { { 1000, 700 }, { 512, 256 }, { 256, 128 }, { 128, 64 }, { 64, 32 } } },
        ChainCase { "exact", 1000, 700, 0, 64, { { 1000, 700 }, { 500, 350 }, { 250, 175 }, { 125, 88 } } },
        ChainCase { "first_level_rounds_up", 300, 200, 1, 64, { { 512, 256 }, { 256, 128 }, { 128, 64 }, { 64, 32 } } },
        ChainCase { "below_the_minimum", 50, 30, 0, 64, { { 50, 30 } } },
        ChainCase { "down_to_two", 5, 3, 0, 2, { { 5, 3 }, { 3, 2 }, { 2, 1 } } }),
    [](auto& info) { return std::string(info.param.name); });

TEST(LevelChain, RefusesParametersThatWouldNeverEnd)
{
    LogCapture log;
    // A side of 1 halves, rounded up, to 1 again, so a minimum below 2 would never be passed.
    EXPECT_TRUE(CreateLayoutsForMipmapping(1000, 1000, { 8, 1, 512, 0 }).empty());
    EXPECT_TRUE(CreateLayoutsForMipmapping(1000, 1000, { 8, 0, 512, 1 }).empty());
    // Two borders of 8 use up a 16 pixel tile, which leaves a step of 0.
    EXPECT_TRUE(CreateLayoutsForMipmapping(1000, 1000, { 8, 64, 16, 0 }).empty());
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "CreateLayoutsForMipmapping: "));
    TileLayout noStep(100, 100, 16, 8);
    EXPECT_EQ(noStep.GetNumTiles(), 0);
    EXPECT_EQ(noStep.PointInTile(5, 5), 0);
    EXPECT_EQ(noStep.CalcTilesForArea({ { 0, 0 }, { 10, 10 } }), glm::ivec4(0));
}

TEST(TileFiles, AreNamedByLevelAndTile)
{
    kevra::Path dir(kevra::CACHE, "mipmaps/abc");
    EXPECT_EQ(GetMipmapTilePath(dir, 2, 0, ImageFileFormat::JPG).GetString(), "mipmaps/abc/2_0.jpg");
    EXPECT_EQ(GetMipmapTilePath(dir, 0, 3, ImageFileFormat::PNG).ExtractFileName(), "0_3.png");
    EXPECT_EQ(GetMipmapTilePath(dir, 1, 12, ImageFileFormat::TGA).ExtractFileName(), "1_12.tga");
    EXPECT_EQ(GetMipmapTilePath(dir, 1, 1, ImageFileFormat::GIF).GetBasePath(), kevra::CACHE);
}

TEST(MipmapLevels, GenerateMipmapHalvesExactlyOrResamples)
{
    auto src = MakeImage(5, 3, ImageType::RGB, Pattern);
    auto half = GenerateMipmap(*src, 3, 2);
    ASSERT_TRUE(half);
    // The edge was repeated first, so the last column averages with itself.
    Pixel a = Pattern(4, 0), b = Pattern(4, 1);
    EXPECT_EQ(PixelAt(*half, 2, 0)[1], uint8_t((2 * a[1] + 2 * b[1]) / 4));
    auto resized = GenerateMipmap(*src, 10, 7);
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->width, 10);
    EXPECT_EQ(resized->height, 7);
}

TEST(MipmapLevels, LoadAndResizeNamesWhatFailed)
{
    LogCapture log;
    Folder folder;
    EXPECT_FALSE(LoadAndResizeImage(folder.PathOf("missing.png"), 4, 4));
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "LoadAndResizeImage: couldn't load image file: " + folder.OsPath("missing.png")));
    folder.Write("a.png", EncodePngPixels(9, 9, true, false, Pattern));
    auto same = LoadAndResizeImage(folder.PathOf("a.png"), 9, 9);
    ASSERT_TRUE(same);
    EXPECT_EQ(PixelAt(*same, 8, 8), Pattern(8, 8));
    auto smaller = LoadAndResizeImage(folder.PathOf("a.png"), 5, 5);
    ASSERT_TRUE(smaller);
    EXPECT_EQ(smaller->width, 5);
}

TEST(MipmapLevels, PremultipliedChainHalvesIntoGivenLevels)
{
    // Alpha 128 scales 200, 100 and 50 to 100, 50 and 25. The block averaged into pixel 0,0 of the
    // second level lies wholly in these left columns, so its value stays the same.
    auto base = MakeImage(6, 3, ImageType::RGBA, [](int x, int) { return Pixel { 200, 100, 50, uint8_t(x < 3 ? 128 : 255) }; });
    std::vector<UniqueImageData> owned;
    std::vector<ImageData*> levels;
    for (auto [w, h] : { std::pair { 6, 3 }, std::pair { 3, 2 }, std::pair { 2, 1 } }) {
        // The padding makes room for 8x4 pixels around the 6x3 level, so reading pixel 6,3 below
        // stays inside the allocation. The levels list only borrows pointers from the owning one.
        owned.push_back(image::AllocImageData(w, h, ImageType::RGBA, ImageAllocPadding::PowerOfTwo));
        levels.push_back(owned.back().get());
    }
    CreateMipmapPremultiplied(base.get(), 3, levels);
    EXPECT_EQ(PixelAt(*levels[0], 0, 0), (Pixel { 100, 50, 25, 128 }));
    // Edge repeated into the padding.
    EXPECT_EQ(PixelAt(*levels[0], 6, 3), PixelAt(*levels[0], 5, 2));
    EXPECT_EQ(levels[2]->width, 2);
    EXPECT_EQ(levels[2]->height, 1);
    EXPECT_EQ(PixelAt(*levels[1], 0, 0), (Pixel { 100, 50, 25, 128 }));
}

} // namespace
