/*
 * Checks GIF decoding and the conversion of interlaced GIFs to plain PNGs. Frame fills a frame
 * with colour indices from a function of x and y, EncodeGif turns the fixture into bytes, and
 * Decode loads them, so a test can work out an expected pixel from the same formula and table.
 * Some tests alter or cut the encoded bytes before loading them. The main deinterlacing test reads
 * the PNG output back and compares its rows with the index formula.
 */
#include "counting_stream.h"
#include "image_test_support.h"

#include <kevra/foundation/memory_stream.h>
#include <kevra/image/gif_loader.h>

#include <gtest/gtest.h>

using namespace kevra::render;
using namespace imagetest;

namespace {

using Colors = std::vector<std::array<uint8_t, 3>>;

// Entry i is (16i, 255 - 16i, 7i), so entry 5 is (80, 175, 35). Red and green never match, because
// 32i cannot be 255, so no entry is grey and files with this table load as RGB or RGBA.
Colors Rainbow()
{
    Colors colors;
    for (int i = 0; i < 16; ++i)
        colors.push_back({ uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 7) });
    return colors;
}

// Calls index row by row with x running fastest, so the indices are stored top-down even for a
// frame later marked interlaced.
GifFrame Frame(int width, int height, std::function<uint8_t(int, int)> index)
{
    GifFrame frame;
    frame.width = width;
    frame.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.indices.push_back(index(x, y));
    return frame;
}

ImageFile Decode(const Bytes& file)
{
    kevra::MemoryStream stream(file.data(), int(file.size()));
    GIFLoader loader;
    ImageFile image;
    // ASSERT_TRUE does not compile in a function that returns a value, so a failed load is
    // recorded here and the test goes on.
    EXPECT_TRUE(loader.LoadImage(stream, false, image));
    return image;
}

Pixel ColorOf(const Colors& colors, int i)
{
    return { colors[std::size_t(i)][0], colors[std::size_t(i)][1], colors[std::size_t(i)][2], 255 };
}

// The 10x10 screen, the frame's offset and the second frame must not affect the result. Pixel (3,
// 2) is counted from the frame's own corner and has index 3 + 2 = 5.
TEST(GIFLoader, AnimatedFileLoadsItsFirstFrameAtThatFramesSize)
{
    GifFixture fixture;
    fixture.width = 10;
    fixture.height = 10;
    fixture.globalColors = Rainbow();
    GifFrame first = Frame(4, 3, [](int x, int y) { return uint8_t(x + y); });
    first.left = 2;
    first.top = 1;
    fixture.frames = { first, Frame(10, 10, [](int, int) { return uint8_t(9); }) };
    ImageFile image = Decode(EncodeGif(fixture));
    EXPECT_EQ(image.info, (ImageFileInfo { 4, 3, false, ImageType::RGB, ImageFileFormat::GIF }));
    EXPECT_EQ(PixelAt(*image.data, 3, 2), ColorOf(fixture.globalColors, 5));
}

// Index x + 2 reaches the transparent 5 at x = 3. The colour of entry 5 must be dropped along with
// its alpha, while x = 2 keeps entry 4 in full.
TEST(GIFLoader, TransparentIndexBecomesTransparentBlack)
{
    GifFixture fixture;
    fixture.width = 6;
    fixture.height = 1;
    fixture.globalColors = Rainbow();
    GifFrame frame = Frame(6, 1, [](int x, int) { return uint8_t(x + 2); });
    frame.transparentIndex = 5;
    fixture.frames = { frame };
    ImageFile image = Decode(EncodeGif(fixture));
    EXPECT_EQ(image.info.type, ImageType::RGBA);
    EXPECT_EQ(PixelAt(*image.data, 3, 0), (Pixel { 0, 0, 0, 0 }));
    EXPECT_EQ(PixelAt(*image.data, 2, 0), ColorOf(fixture.globalColors, 4));
}

TEST(GIFLoader, GreyTablesReportGreyTypes)
{
    Colors greys = { { 0, 0, 0 }, { 80, 80, 80 }, { 160, 160, 160 }, { 255, 255, 255 } };
    GifFixture fixture;
    fixture.width = 2;
    fixture.height = 2;
    fixture.globalColors = greys;
    fixture.frames = { Frame(2, 2, [](int x, int y) { return uint8_t(x + 2 * y); }) };
    ImageFile grey = Decode(EncodeGif(fixture));
    EXPECT_EQ(grey.info.type, ImageType::Gray);
    EXPECT_EQ(PixelAt(*grey.data, 1, 0), (Pixel { 80, 80, 80, 255 }));

    // The same grey table now has a transparent entry, so the type has to gain an alpha channel.
    fixture.frames[0].transparentIndex = 0;
    EXPECT_EQ(Decode(EncodeGif(fixture)).info.type, ImageType::GrayAlpha);
}

TEST(GIFLoader, LocalTableWinsOverTheGlobalOne)
{
    GifFixture fixture;
    fixture.width = 2;
    fixture.height = 1;
    fixture.globalColors = Rainbow();
    GifFrame frame = Frame(2, 1, [](int x, int) { return uint8_t(x); });
    frame.localColors = { { 1, 2, 3 }, { 4, 5, 6 } };
    fixture.frames = { frame };
    ImageFile image = Decode(EncodeGif(fixture));
    // Index 1 is (4, 5, 6) in the local table but (16, 239, 7) in the global one, so a mix-up
    // would show.
    EXPECT_EQ(PixelAt(*image.data, 1, 0), (Pixel { 4, 5, 6, 255 }));
}

// The decoder can produce indices up to its code size, beyond a smaller colour table.
TEST(GIFLoader, IndicesBeyondTheTableAreTransparentBlack)
{
    // A table of 256 entries makes the encoder use 8-bit indices, so index 200 can be written and
    // is still in the data after the table shrinks.
    Colors big(256, { 9, 9, 9 });
    big[1] = { 200, 100, 50 };
    GifFixture fixture;
    fixture.width = 2;
    fixture.height = 1;
    fixture.globalColors = big;
    fixture.frames = { Frame(2, 1, [](int x, int) { return uint8_t(x ? 200 : 1); }) };
    Bytes file = EncodeGif(fixture);
    // Declare a two-entry global table and drop the other 254 entries.
    file[10] = uint8_t((file[10] & ~0x07) | 0x00);
    // The table starts after the 6-byte signature and the 7-byte screen descriptor. Its 256
    // entries take 768 bytes, of which the first 6 stay. The low three bits of byte 10, now 0,
    // declare 2 entries, and the two edits must agree or the decoder would look for the image in
    // the wrong place.
    file.erase(file.begin() + 13 + 6, file.begin() + 13 + 768);
    ImageFile image = Decode(file);
    EXPECT_EQ(PixelAt(*image.data, 0, 0), (Pixel { 200, 100, 50, 255 }));
    EXPECT_EQ(PixelAt(*image.data, 1, 0), (Pixel { 0, 0, 0, 0 }));
}

// Three ways to read one interlaced file: LoadImage puts the rows back in place,
// ProgressiveLoadGIF hands them out in file order with their row number, and the loader's
// ProgressiveLoadImage reports the info, delivers no rows and still succeeds.
TEST(GIFLoader, InterlacedLoadsWholeButNotProgressively)
{
    GifFixture fixture;
    fixture.width = 5;
    fixture.height = 19;
    fixture.globalColors = Rainbow();
    GifFrame frame = Frame(5, 19, [](int x, int y) { return uint8_t((x + y) % 16); });
    frame.interlaced = true;
    fixture.frames = { frame };
    Bytes file = EncodeGif(fixture);
    ImageFile image = Decode(file);
    EXPECT_TRUE(image.info.interlaced);
    for (int y = 0; y < 19; ++y)
        ASSERT_EQ(PixelAt(*image.data, 1, y), ColorOf(fixture.globalColors, (1 + y) % 16)) << y;

    std::vector<int> order;
    kevra::MemoryStream stream(file.data(), int(file.size()));
    ASSERT_TRUE(ProgressiveLoadGIF(stream, [](const ImageFileInfo&) { return true; }, [&](int y, const uint8_t*) {
        order.push_back(y);
        return true;
    }));
    // GIF stores every 8th row from 0, every 8th from 4, every 4th from 2, then the odd rows. With
    // 19 rows the passes hold 3, 2, 5 and 9 rows.
    EXPECT_EQ(order, (std::vector<int> { 0, 8, 16, 4, 12, 2, 6, 10, 14, 18, 1, 3, 5, 7, 9, 11, 13, 15, 17 }));

    // The load above has moved the stream on, so it must go back to the start before the second
    // reader uses it.
    stream.Rewind();
    GIFLoader loader;
    int infos = 0;
    int rows = 0;
    InlineImageLoaderCallbacks callbacks([&](const ImageFileInfo&) { return ++infos > 0; }, [&](const uint8_t*) { return ++rows > 0; });
    EXPECT_TRUE(loader.ProgressiveLoadImage(stream, callbacks));
    EXPECT_EQ(infos, 1);
    EXPECT_EQ(rows, 0);
}

// A header and table without a frame is not an error for ProgressiveLoadGIF, so its callers cannot
// take success as proof that they received rows.
TEST(GIFLoader, FileWithoutAnImageSucceedsWithoutCallbacks)
{
    GifFixture fixture;
    fixture.width = 4;
    fixture.height = 4;
    fixture.globalColors = Rainbow();
    Bytes file = EncodeGif(fixture);
    kevra::MemoryStream stream(file.data(), int(file.size()));
    int calls = 0;
    EXPECT_TRUE(ProgressiveLoadGIF(stream, [&](const ImageFileInfo&) { return ++calls > 0; }, [&](int, const uint8_t*) {
        return ++calls > 0;
    }));
    EXPECT_EQ(calls, 0);
}

TEST(GIFLoader, BrokenFilesFail)
{
    LogCapture log;
    GifFixture fixture;
    fixture.width = 32;
    fixture.height = 32;
    fixture.globalColors = Rainbow();
    fixture.frames = { Frame(32, 32, [](int x, int y) { return uint8_t((x * y) % 16); }) };
    Bytes file = EncodeGif(fixture);
    Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(file.size() / 2));
    kevra::MemoryStream stream(cut.data(), int(cut.size()));
    GIFLoader loader;
    ImageFile image;
    EXPECT_FALSE(loader.LoadImage(stream, false, image));

    // The third signature letter is wrong, so the failure comes from opening the file, not from
    // its pixel data.
    Bytes notGif = { 'G', 'I', 'X', '8', '9', 'a' };
    kevra::MemoryStream bad(notGif.data(), int(notGif.size()));
    ImageFileInfo info;
    EXPECT_FALSE(loader.GetImageInfo(bad, info));
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "DGifOpen failed "));
}

TEST(DeinterlaceGIF, WritesBandsInOrderAndStopsEachDecodeEarly)
{
    GifFixture fixture;
    fixture.width = 100;
    fixture.height = 50;
    fixture.globalColors = Rainbow();
    GifFrame frame = Frame(100, 50, [](int x, int y) { return uint8_t((x / 3 + y) % 16); });
    frame.interlaced = true;
    frame.transparentIndex = 15;
    fixture.frames = { frame };
    Bytes source = EncodeGif(fixture);
    CountingStream input(source);
    kevra::MemoryStream output(0, 4096);
    // One row takes 100 * 4 = 400 bytes, so the 4000-byte limit holds bands of 10 rows. The 50
    // rows need 5 bands, and the file is decoded once for each.
    ASSERT_TRUE(DeinterlaceGIF(input, output, 4000, true));
    EXPECT_EQ(input.Decodes(), 5);

    // The position after writing marks the end of the PNG, and the stream's capacity may be
    // larger.
    Bytes result(output.Data(), output.Data() + output.Position());
    auto header = ReadPngHeader(result);
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->interlaced);
    EXPECT_EQ(header->colorType, 6);
    auto rows = ReadPngRawRows(result);
    ASSERT_EQ(rows.size(), 50u);
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 100; x += 7) {
            // Stepping x by 7 samples every row in 15 places. Index 15 is the transparent one, as
            // at x = 0, y = 15.
            int index = (x / 3 + y) % 16;
            Pixel want = index == 15 ? Pixel { 0, 0, 0, 0 } : ColorOf(fixture.globalColors, index);
            ASSERT_EQ((Bytes(rows[std::size_t(y)].begin() + x * 4, rows[std::size_t(y)].begin() + x * 4 + 4)),
                (Bytes(want.begin(), want.end())))
                << x << "," << y;
        }
    }
}

TEST(DeinterlaceGIF, FailsWithoutEndlessBandsWhenRowsAreMissing)
{
    GifFixture fixture;
    fixture.width = 4;
    fixture.height = 4;
    fixture.globalColors = Rainbow();
    Bytes noImage = EncodeGif(fixture);
    kevra::MemoryStream input(noImage.data(), int(noImage.size()));
    kevra::MemoryStream output(0, 4096);
    EXPECT_FALSE(DeinterlaceGIF(input, output, 4000, true));

    fixture.frames = { Frame(40, 40, [](int x, int y) { return uint8_t((x ^ y) % 16); }) };
    fixture.frames[0].interlaced = true;
    Bytes cut = EncodeGif(fixture);
    cut.resize(cut.size() * 2 / 3);
    kevra::MemoryStream cutInput(cut.data(), int(cut.size()));
    // The limit holds 5 rows of 40 pixels at 4 bytes each. The cut data can't supply all 40 rows,
    // so the conversion must give up instead of decoding again for rows that never arrive.
    EXPECT_FALSE(DeinterlaceGIF(cutInput, output, 40 * 4 * 5, true));
}

} // namespace
