/*
 * Checks reading a PNG row by row through callbacks, and rewriting an interlaced PNG as a plain
 * one. Load runs the reader on a byte buffer and records what it delivers, which the tests compare
 * with the pixel functions or with the whole-image decoder. A caller that stops early gets
 * success, while image data that end too soon are a failure. The deinterlacing tests also count
 * how often the source is decoded, since a small memory budget is paid for with repeated passes
 * over the input.
 */
#include "counting_stream.h"
#include "image_test_support.h"

#include <kevra/foundation/memory_stream.h>
#include <kevra/image/png_loader.h>
#include <kevra/image/png_progressive.h>

#include <gtest/gtest.h>

#include <zlib.h>

using namespace kevra::render;
using namespace imagetest;

namespace {

// The three vectors run in parallel, with one entry per row callback. The info has to be set
// before the first row, because its width decides how many bytes of each row are copied.
struct Delivered {
    int headers = 0;
    ImageFileInfo info;
    std::vector<int> passes;
    std::vector<int> rows;
    std::vector<Bytes> pixels;
};

// A negative stopAfterRows means no limit. Otherwise the callback declines on the row that reaches
// the limit, after recording it, so a limit of 2 leaves exactly two rows.
bool Load(const Bytes& file, Delivered& out, bool continueAfterHeader = true, int stopAfterRows = -1)
{
    kevra::MemoryStream stream(file.data(), int(file.size()));
    return ProgressiveLoadPNG(
        stream,
        [&](const ImageFileInfo& info) {
            ++out.headers;
            out.info = info;
            return continueAfterHeader;
        },
        [&](int pass, int row, const uint8_t* p) {
            out.passes.push_back(pass);
            out.rows.push_back(row);
            // Copied at four bytes per pixel whatever the source layout, since rows are delivered
            // as RGBA.
            out.pixels.emplace_back(p, p + out.info.width * 4);
            return stopAfterRows < 0 || int(out.rows.size()) < stopAfterRows;
        });
}

// Noise compresses badly, so a cut falls in the middle of the image data.
Pixel Noise(int x, int y)
{
    // Unsigned arithmetic wraps in a defined way, so the same coordinates give the same colour in
    // each run and a test can recompute the expected pixel. Alpha varies too, which would expose a
    // decoder that fills it with 255.
    uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    return { uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24) };
}

TEST(ProgressivePNG, DeliversTheHeaderThenEachRowAsRGBA)
{
    Delivered d;
    ASSERT_TRUE(Load(EncodePngPixels(10, 3, false, false, Pattern), d));
    EXPECT_EQ(d.headers, 1);
    EXPECT_EQ(d.info, (ImageFileInfo { 10, 3, false, ImageType::RGB, ImageFileFormat::PNG }));
    // A plain image has a single pass, numbered 0, so the row numbers alone give the order.
    EXPECT_EQ(d.passes, (std::vector<int> { 0, 0, 0 }));
    EXPECT_EQ(d.rows, (std::vector<int> { 0, 1, 2 }));
    for (int y = 0; y < 3; ++y) {
        ASSERT_EQ(d.pixels[std::size_t(y)].size(), 40u);
        for (int x = 0; x < 10; ++x) {
            Pixel p = Pattern(x, y);
            EXPECT_EQ((Bytes(d.pixels[std::size_t(y)].begin() + x * 4, d.pixels[std::size_t(y)].begin() + x * 4 + 4)),
                (Bytes { p[0], p[1], p[2], 255 }));
        }
    }
}

TEST(ProgressivePNG, ConvertsEverySourceLayoutToEightBitRGBA)
{
    PngFixture grey2;
    grey2.width = 4;
    grey2.height = 1;
    grey2.colorType = 0;
    grey2.bitDepth = 2;
    // One byte packs four samples of two bits: 0, 1, 2, 3. Scaling to eight bits multiplies by 255
    // / 3 = 85, which gives 0, 85, 170 and 255.
    grey2.rows = { { 0b00011011 } };
    Delivered d;
    ASSERT_TRUE(Load(EncodePng(grey2), d));
    EXPECT_EQ(d.info.type, ImageType::Gray);
    EXPECT_EQ(d.pixels[0], (Bytes { 0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255 }));

    PngFixture palette;
    palette.width = 2;
    palette.height = 1;
    palette.colorType = 3;
    palette.palette = { { 10, 20, 30 }, { 40, 50, 60 } };
    // Only the first palette entry gets an alpha; entries beyond the list are opaque, hence 0 and
    // then 255. The info still says RGB, although the delivered rows carry the transparency.
    palette.transparency = { 0 };
    palette.rows = { { 0, 1 } };
    Delivered p;
    ASSERT_TRUE(Load(EncodePng(palette), p));
    EXPECT_EQ(p.info.type, ImageType::RGB);
    EXPECT_EQ(p.pixels[0], (Bytes { 10, 20, 30, 0, 40, 50, 60, 255 }));

    PngFixture wide;
    wide.width = 1;
    wide.height = 1;
    wide.colorType = 4;
    wide.bitDepth = 16;
    // One grey sample, 0x1234, and one alpha sample, 0x8080. At eight bits they become 0x12 and
    // 0x80, with the grey repeated in three channels.
    wide.rows = { { 0x12, 0x34, 0x80, 0x80 } };
    Delivered w;
    ASSERT_TRUE(Load(EncodePng(wide), w));
    EXPECT_EQ(w.info.type, ImageType::GrayAlpha);
    EXPECT_EQ(w.pixels[0], (Bytes { 0x12, 0x12, 0x12, 0x80 }));
}

TEST(ProgressivePNG, AgreesWithTheWholeImageDecoder)
{
    PngFixture fixture;
    fixture.width = 3;
    fixture.height = 2;
    fixture.colorType = 6;
    fixture.bitDepth = 16;
    for (int y = 0; y < 2; ++y) {
        Bytes row;
        // Three pixels of four samples make 12 samples of two bytes. The low bytes differ from the
        // high ones, so a decoder that rounds and one that cuts off could disagree here.
        for (int i = 0; i < 12; ++i)
            row.insert(row.end(), { uint8_t(i * 21 + y), uint8_t(i * 37) });
        fixture.rows.push_back(row);
    }
    Bytes file = EncodePng(fixture);
    Delivered d;
    ASSERT_TRUE(Load(file, d));
    kevra::MemoryStream stream(file.data(), int(file.size()));
    PNGLoader loader;
    ImageFile whole;
    ASSERT_TRUE(loader.LoadImage(stream, false, whole));
    // Twelve bytes are a full row: three pixels at four bytes each, after reduction to eight bits.
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(d.pixels[std::size_t(y)], (Bytes(whole.data->Row(y), whole.data->Row(y) + 12)));
}

TEST(ProgressivePNG, CallbackThatDeclinesEndsWithSuccess)
{
    Delivered header;
    // The last argument makes the header callback decline, so no row may follow, and the load
    // still reports success.
    EXPECT_TRUE(Load(EncodePngPixels(4, 4, true, false, Pattern), header, false));
    EXPECT_EQ(header.headers, 1);
    EXPECT_TRUE(header.rows.empty());

    Delivered rows;
    EXPECT_TRUE(Load(EncodePngPixels(4, 4, true, false, Pattern), rows, true, 2));
    EXPECT_EQ(rows.rows.size(), 2u);

    // Declined with image data still to come in the chunk being read, and in later ones.
    Delivered early;
    EXPECT_TRUE(Load(EncodePngPixels(512, 300, true, false, Noise), early, true, 100));
    EXPECT_EQ(early.rows.size(), 100u);
}

TEST(ProgressivePNG, InterlacedRowsComeByPassAndTheLoaderStopsAfterTheHeader)
{
    Bytes file = EncodePngPixels(9, 9, true, true, Pattern);
    Delivered d;
    ASSERT_TRUE(Load(file, d));
    EXPECT_TRUE(d.info.interlaced);
    EXPECT_EQ(d.passes.front(), 0);
    EXPECT_EQ(d.passes.back(), 6);
    // Pass 6 holds the odd rows at full width.
    ASSERT_EQ(d.pixels.back().size(), 36u);

    kevra::MemoryStream stream(file.data(), int(file.size()));
    PNGLoader loader;
    int infos = 0;
    int rows = 0;
    // Both callbacks return true, so it is the loader and not the caller that ends the load after
    // the header.
    InlineImageLoaderCallbacks callbacks([&](const ImageFileInfo&) { return ++infos > 0; }, [&](const uint8_t*) { return ++rows > 0; });
    EXPECT_TRUE(loader.ProgressiveLoadImage(stream, callbacks));
    EXPECT_EQ(infos, 1);
    EXPECT_EQ(rows, 0);
}

TEST(ProgressivePNG, CutFileDeliversWhatItCanThenFails)
{
    LogCapture log;
    Bytes file = EncodePngPixels(256, 64, true, false, Noise);
    file.resize(file.size() / 2);
    Delivered d;
    EXPECT_FALSE(Load(file, d));
    // Noise takes up nearly its raw size, so half the file holds roughly half of the 64 rows. The
    // bounds are loose on purpose, as the exact row depends on the compressor.
    EXPECT_GT(d.rows.size(), 10u);
    EXPECT_LT(d.rows.size(), 64u);
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "End of file reached (unexpectedly) while reading PNG image file"));
}

TEST(ProgressivePNG, RefusesInputWithoutTheSignature)
{
    LogCapture log;
    Delivered d;
    EXPECT_FALSE(Load(Bytes {}, d));
    // Nine bytes are enough for the eight-byte signature, and the first four are right, so this is
    // refused for its content and not for its length.
    EXPECT_FALSE(Load(Bytes { 0x89, 'P', 'N', 'G', 0, 0, 0, 0, 0 }, d));
    EXPECT_EQ(d.headers, 0);
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "Not a PNG file: incorrect signature."));
}

TEST(ProgressivePNG, CorruptDataIsALibraryError)
{
    LogCapture log;
    Bytes file = EncodePngPixels(16, 16, false, false, Pattern);
    // The signature and the IHDR chunk take 8 + 25 = 33 bytes, so the header stays intact and the
    // error arises in what follows. XOR with a nonzero value changes each byte it touches.
    for (std::size_t i = 60; i < file.size() - 20; ++i)
        file[i] ^= 0x5A;
    Delivered d;
    EXPECT_FALSE(Load(file, d));
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "libpng error: "));
}

// libpng reports these with a warning only, and the decode would otherwise end as a
// success with no rows. The zlib stream of a 16 x 16 RGBA image of noise, rows unfiltered.
Bytes NoiseImageData()
{
    Bytes raw;
    for (int y = 0; y < 16; ++y) {
        // A filter type of 0 before each row means unfiltered. Each row adds 1 + 16 * 4 = 65
        // bytes, 1040 in total.
        raw.push_back(0);
        for (int x = 0; x < 16; ++x) {
            Pixel p = Noise(x, y);
            raw.insert(raw.end(), p.begin(), p.end());
        }
    }
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9), Z_OK);
    // compress2 replaces the upper bound in size with the real length, so the unused tail has to
    // be cut off.
    out.resize(size);
    return out;
}

TEST(ProgressivePNG, ImageDataThatEndBeforeTheLastRowAreAFailure)
{
    Bytes whole = NoiseImageData();
    Bytes badBlock = whole;
    // The first two bytes are the zlib header, so this is the start of the first block. Its low
    // three bits are all set: one for the final block and two for type 3, which deflate reserves.
    badBlock[2] = 0x07; // a final block of the reserved type
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        { "an empty stream", ForgedPngHeader(16, 16) },
        { "a damaged stream", PngWithImageData(16, 16, false, badBlock) },
        { "an interlaced damaged stream", PngWithImageData(16, 16, true, badBlock) },
    };
    for (const Case& c : cases) {
        LogCapture log;
        Delivered d;
        EXPECT_FALSE(Load(c.file, d)) << c.name;
        // The header must still arrive once, since the damage lies behind it; a caller therefore
        // can't take the header callback as a sign that the rows will follow.
        EXPECT_EQ(d.headers, 1) << c.name;
        EXPECT_LT(d.rows.size(), 16u) << c.name;
        EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "PNG image data end after ")) << c.name;
    }
    // The whole stream loads, and a caller that stops early still succeeds.
    Delivered all;
    // The same stream without the changed byte loads fully, so the failures above come from the
    // damage and not from the way the file is put together.
    EXPECT_TRUE(Load(PngWithImageData(16, 16, false, whole), all));
    EXPECT_EQ(all.rows.size(), 16u);
    Delivered some;
    EXPECT_TRUE(Load(PngWithImageData(16, 16, false, whole), some, true, 3));
    EXPECT_EQ(some.rows.size(), 3u);
}

// The budget is in bytes and limits how many RGBA rows are held at once. decodes is the height
// divided by the rows per band, rounded up, because each band needs another pass over the source.
struct DeinterlaceCase {
    const char* name;
    int width;
    int height;
    int budget;
    int decodes;
};

class DeinterlacePNGTest : public ::testing::TestWithParam<DeinterlaceCase> {};

TEST_P(DeinterlacePNGTest, WritesRowsInOrderBandByBand)
{
    auto& c = GetParam();
    Bytes source = EncodePngPixels(c.width, c.height, true, true, Noise);
    CountingStream input(source);
    kevra::MemoryStream output(0, 65536);
    ASSERT_TRUE(DeinterlacePNG(input, output, c.budget, true));
    EXPECT_EQ(input.Decodes(), c.decodes);

    // The position marks how many bytes were written; the buffer starts at 65536 bytes and may be
    // larger than the file.
    Bytes result(output.Data(), output.Data() + output.Position());
    auto header = ReadPngHeader(result);
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->interlaced);
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
    auto rows = ReadPngRawRows(result);
    ASSERT_EQ(rows.size(), std::size_t(c.height));
    for (int y = 0; y < c.height; ++y) {
        Bytes expected;
        for (int x = 0; x < c.width; ++x) {
            Pixel p = Noise(x, y);
            expected.insert(expected.end(), p.begin(), p.end());
        }
        ASSERT_EQ(rows[std::size_t(y)], expected) << "row " << y;
    }
}

// At 1000 pixels a row takes 4000 bytes, so 400000 holds 100 rows and 1000 rows need 10 decodes. A
// budget of 100 is below one row, yet the work goes on with one row at a time, 4 decodes. 37 x 23
// needs 3404 bytes and fits at once. The last case has bands of 10, 10 and 5 rows.
INSTANTIATE_TEST_SUITE_P(PNG, DeinterlacePNGTest,
    ::testing::Values(DeinterlaceCase { "bands_of_100_rows", 1000, 1000, 400000, 10 },
        DeinterlaceCase { "budget_below_one_row", 1000, 4, 100, 4 },
        DeinterlaceCase { "one_band", 37, 23, 67108864, 1 }, DeinterlaceCase { "last_band_short", 20, 25, 20 * 4 * 10, 3 }),
    [](auto& info) { return std::string(info.param.name); });

TEST(DeinterlacePNG, KeepsGreyAndTurnsPaletteIntoRGB)
{
    PngFixture grey;
    grey.width = 3;
    grey.height = 3;
    grey.colorType = 0;
    grey.interlaced = true;
    grey.rows = { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } };
    PngFixture palette = grey;
    palette.colorType = 3;
    // The grey samples 1 to 9 now serve as palette indices, so ten entries are needed to keep
    // index 9 in range.
    palette.palette = std::vector<std::array<uint8_t, 3>>(10, { 9, 8, 7 });
    // Colour type 0, grey, is kept, while type 3, palette, comes out as type 2, plain RGB.
    for (auto [fixture, colorType] : { std::pair { grey, 0 }, std::pair { palette, 2 } }) {
        Bytes source = EncodePng(fixture);
        kevra::MemoryStream input(source.data(), int(source.size()));
        kevra::MemoryStream output(0, 4096);
        ASSERT_TRUE(DeinterlacePNG(input, output, 1000, false));
        Bytes result(output.Data(), output.Data() + output.Position());
        auto header = ReadPngHeader(result);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->colorType, colorType);
        if (colorType == 0) {
            EXPECT_EQ(ReadPngRawRows(result)[2], (Bytes { 7, 8, 9 }));
        }
    }
}

TEST(DeinterlacePNG, FailsOnABrokenSource)
{
    LogCapture log;
    Bytes source = EncodePngPixels(64, 64, true, true, Noise);
    // A third of the file still has its header, so the failure happens while rows are being
    // decoded. The budget below allows 8 of the 64 rows per band.
    source.resize(source.size() / 3);
    kevra::MemoryStream input(source.data(), int(source.size()));
    kevra::MemoryStream output(0, 4096);
    EXPECT_FALSE(DeinterlacePNG(input, output, 64 * 4 * 8, true));
}

} // namespace

namespace {

TEST(DeinterlacePNG, ImageDataThatEndEarlyAreAFailureNotAnEmptyImage)
{
    LogCapture log;
    // The header promises 20 x 20 pixels, but the image data deliver no rows. The result must be a
    // failure; otherwise the output would be an image of pixels that were never read.
    Bytes source = ForgedPngHeader(20, 20, true);
    kevra::MemoryStream input(source.data(), int(source.size()));
    kevra::MemoryStream output(0, 4096);
    EXPECT_FALSE(DeinterlacePNG(input, output, 1 << 20, true));
}

} // namespace
