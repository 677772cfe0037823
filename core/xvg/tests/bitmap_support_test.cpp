/*
 * Checks the byte-level bitmap helpers and the decoder for lossless pixels. The helpers are tested
 * on short byte strings: finding a format from its signature, removing stray JPEG marker pairs and
 * joining tables with image data. The decoder tests feed raw pixels from memory, read them as
 * packed colours or RGBA rows, and then look at the status, since a read alone does not tell a
 * complete image from a broken one. The last test puts real zlib data in front of the decoder.
 */
#include "swf_writer.h"

#include <xvg/stream/input_memory_stream.h>
#include <xvg/stream/z_stream_reader.h>
#include <xvg/swf/bitmap_stream.h>
#include <xvg/swf/bitmap_support.h>

#include <gtest/gtest.h>

using namespace xvg;
using namespace xvg::swf;
using xvg::testing::Bytes;

struct GuessCase {
    const char* name;
    Bytes bytes;
    BitmapFormat expected;
};

class GuessBitmapFormatTest : public ::testing::TestWithParam<GuessCase> {};

TEST_P(GuessBitmapFormatTest, RecognisesTheSignature)
{
    EXPECT_EQ(BitmapSupport::GuessBitmapFormat(GetParam().bytes), GetParam().expected);
}

// The second JPEG case starts with FF D9 FF D8 before the real start marker and must still be
// recognised. PNG needs all eight signature bytes, and for GIF the version digits count too.
INSTANTIATE_TEST_SUITE_P(Formats, GuessBitmapFormatTest, ::testing::Values(
    GuessCase { "jpeg", { 0xFF, 0xD8, 0xFF, 0xE0 }, kBitmapJPEG },
    GuessCase { "jpeg_after_an_erroneous_header", { 0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xE0 }, kBitmapJPEG },
    GuessCase { "png", { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A }, kBitmapPNG },
    GuessCase { "png_cut_short", { 0x89, 0x50, 0x4E, 0x47 }, kBitmapUnknown },
    GuessCase { "gif89a", { 'G', 'I', 'F', '8', '9', 'a', 0, 0 }, kBitmapGIF },
    GuessCase { "gif87a_is_not_taken", { 0x47, 0x49, 0x46, 0x38, 0x37, 0x61 }, kBitmapUnknown },
    GuessCase { "empty", {}, kBitmapUnknown },
    GuessCase { "one_byte", { 0xFF }, kBitmapUnknown }),
    [](auto& info) { return std::string(info.param.name); });

struct CleanCase {
    const char* name;
    Bytes input;
    Bytes expected;
};

class CleanJPEGDataTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanJPEGDataTest, RemovesEveryEndStartPair)
{
    Bytes data = GetParam().input;
    BitmapSupport::CleanJPEGData(data);
    EXPECT_EQ(data, GetParam().expected);
}

// A pair is FF D9 FF D8. In run_of_pairs two of them go and the FF D8 after them stays. In no_pair
// the markers come in the opposite order, so nothing is removed.
INSTANTIATE_TEST_SUITE_P(Jpeg, CleanJPEGDataTest, ::testing::Values(
    CleanCase { "leading_pair", { 0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD8, 0xFF, 0xE0 }, { 0xFF, 0xD8, 0xFF, 0xE0 } },
    CleanCase { "run_of_pairs", { 0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD8 }, { 0xFF, 0xD8 } },
    CleanCase { "pair_in_the_middle", { 1, 0xFF, 0xD9, 0xFF, 0xD8, 2 }, { 1, 2 } },
    CleanCase { "pair_at_the_end", { 1, 2, 0xFF, 0xD9, 0xFF, 0xD8 }, { 1, 2 } },
    CleanCase { "no_pair", { 0xFF, 0xD8, 0xFF, 0xD9 }, { 0xFF, 0xD8, 0xFF, 0xD9 } },
    CleanCase { "short", { 0xFF, 0xD9, 0xFF }, { 0xFF, 0xD9, 0xFF } }),
    [](auto& info) { return std::string(info.param.name); });

TEST(BitmapSupport, CleaningALongRunIsLinear)
{
    Bytes data;
    // Two million bytes of pairs. Erasing them one by one from the front would move the whole tail
    // 500000 times, while a single pass copies each kept byte once.
    for (int i = 0; i < 500000; ++i)
        data.insert(data.end(), { 0xFF, 0xD9, 0xFF, 0xD8 });
    data.push_back(7);
    BitmapSupport::CleanJPEGData(data);
    EXPECT_EQ(data, Bytes { 7 });
}

TEST(BitmapSupport, AssembleJPEG)
{
    Bytes tables = { 0xFF, 0xD8, 0x01, 0x02, 0xFF, 0xD9 };
    Bytes data = { 0xFF, 0xD8, 0x0A, 0x0B, 0xFF, 0xD9 };
    // The image data without its start marker is placed before the tables' end marker, so the
    // result ends with both end markers.
    EXPECT_EQ(BitmapSupport::AssembleJPEG(tables, data),
        (Bytes { 0xFF, 0xD8, 0x01, 0x02, 0x0A, 0x0B, 0xFF, 0xD9, 0xFF, 0xD9 }));
    EXPECT_EQ(BitmapSupport::AssembleJPEG({}, data), data);
    // Data that is only a start marker adds nothing, and the tables come back unchanged.
    EXPECT_EQ(BitmapSupport::AssembleJPEG(tables, { 0xFF, 0xD8 }), tables);
}

namespace {

// Keeps the bytes, their reader and the decoder together, so that a test can build all three in
// one line.
struct LosslessFixture {
    LosslessFixture(Bytes pixels, uint16_t w, uint16_t h, PixelFormat format, bool alpha, int tableSize)
        : data(std::move(pixels))
        , memory(data.data(), data.size())
        , stream(&memory, w, h, format, alpha, tableSize)
    {
    }
    // The order of these members matters: they are initialised as declared, memory points into
    // data and stream reads from memory.
    Bytes data;
    InputMemoryStream memory;
    LosslessBitmapStream stream;
};

// Stops at 0 and at a negative result alike, so callers check GetStatus to learn why the pixels
// ended.
Bytes ReadAll(IStreamReader& reader)
{
    Bytes out;
    uint8_t chunk[10000];
    int got;
    while ((got = reader.Read(chunk, sizeof chunk)) > 0)
        out.insert(out.end(), chunk, chunk + got);
    return out;
}

} // namespace

TEST(LosslessBitmapStream, SizesAndRowPadding)
{
    // Rows are padded to a multiple of 4 bytes. Three 1-byte indexes need 1 more, three 2-byte
    // pixels take 6 and need 2, and three 4-byte pixels take 12 and need none.
    LosslessFixture mapped(Bytes(6, 0), 3, 2, kPixelColorMapped, false, 2);
    EXPECT_EQ(mapped.stream.GetInputRecordSize(), 1);
    EXPECT_EQ(mapped.stream.GetInputColorSize(), 3);
    EXPECT_EQ(mapped.stream.GetOutputColorSize(), 3);
    EXPECT_EQ(mapped.stream.GetRowPadding(), 1);
    LosslessFixture rgb15(Bytes(16, 0), 3, 2, kPixelRGB15, false, 0);
    EXPECT_EQ(rgb15.stream.GetInputRecordSize(), 2);
    EXPECT_EQ(rgb15.stream.GetRowPadding(), 2);
    LosslessFixture argb(Bytes(16, 0), 3, 2, kPixelRGB32, true, 0);
    EXPECT_EQ(argb.stream.GetInputRecordSize(), 4);
    EXPECT_EQ(argb.stream.GetOutputColorSize(), 4);
    EXPECT_EQ(argb.stream.GetRowPadding(), 0);
}

TEST(LosslessBitmapStream, ColourMappedRowsSkipTheirPadding)
{
    // Table: red, green. 3 x 2 indexes with one padding byte per row.
    Bytes data = { 255, 0, 0, 0, 255, 0, 0, 1, 0, 0xEE, 1, 1, 0, 0xEE };
    LosslessFixture f(data, 3, 2, kPixelColorMapped, false, 2);
    // The indexes 0 1 0 and 1 1 0 give red, green, red and green, green, red. A padding byte 0xEE
    // taken as an index would lie far past the two table entries.
    EXPECT_EQ(ReadAll(f.stream), (Bytes { 255, 0, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 0, 255, 0, 0 }));
    EXPECT_EQ(f.stream.GetStatus(), BitmapStream::kComplete);
}

struct PixelCase {
    const char* name;
    PixelFormat format;
    bool alpha;
    Bytes source;
    Bytes rgba;
};

class LosslessPixelTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(LosslessPixelTest, DecodesOnePixel)
{
    auto& c = GetParam();
    // A single pixel is still a whole row, so the two-byte formats carry two padding bytes in
    // their source.
    LosslessFixture f(c.source, 1, 1, c.format, c.alpha, 0);
    uint8_t out[4];
    ASSERT_TRUE(f.stream.ReadRowAsRGBA(out, 4));
    EXPECT_EQ(Bytes(out, out + 4), c.rgba);
    EXPECT_EQ(f.stream.GetStatus(), BitmapStream::kComplete);
}

// 0x7C1F has red and blue at 31, which become 255. In 0x0200 green is 16 of 31, about 131.6 of
// 255, and comes out as 132. The 32-bit formats store a leading byte that is ignored without
// alpha. With alpha it moves to the end, and the colour 0x40 stays as it is.
INSTANTIATE_TEST_SUITE_P(Pixels, LosslessPixelTest, ::testing::Values(
    PixelCase { "rgb15_magenta", kPixelRGB15, false, { 0x1F, 0x7C, 0, 0 }, { 255, 0, 255, 255 } },
    PixelCase { "rgb15_mid_green", kPixelRGB15, false, { 0x00, 0x02, 0, 0 }, { 0, 132, 0, 255 } },
    PixelCase { "rgb32_pad_r_g_b", kPixelRGB32, false, { 0x99, 1, 2, 3 }, { 1, 2, 3, 255 } },
    PixelCase { "argb_with_alpha", kPixelRGB32, true, { 0x80, 0x40, 0, 0 }, { 0x40, 0, 0, 0x80 } }),
    [](auto& info) { return std::string(info.param.name); });

TEST(LosslessBitmapStream, FaultsAreKeptInTheStatus)
{
    {
        // An index equal to the number of entries is past the table.
        LosslessFixture f(Bytes { 1, 2, 3, 4, 5, 6, 2, 0, 0, 0 }, 1, 1, kPixelColorMapped, false, 2);
        uint8_t out[4];
        EXPECT_FALSE(f.stream.ReadPixel(out));
        EXPECT_EQ(f.stream.GetStatus(), BitmapStream::kBadColorIndex);
    }
    {
        // The colour table itself is cut short.
        LosslessFixture f(Bytes { 1, 2, 3 }, 1, 1, kPixelColorMapped, false, 2);
        // The table needs 6 bytes and gets 3. The status is set by the constructor, before any
        // pixel is asked for.
        EXPECT_EQ(f.stream.GetStatus(), BitmapStream::kSourceEnded);
        EXPECT_TRUE(ReadAll(f.stream).empty());
    }
    {
        // Pixels end early: what came is delivered.
        LosslessFixture f(Bytes(4 * 5, 0x10), 4, 2, kPixelRGB32, true, 0);
        EXPECT_EQ(ReadAll(f.stream).size(), 4u * 5);
        EXPECT_EQ(f.stream.GetStatus(), BitmapStream::kSourceEnded);
    }
}

TEST(LosslessBitmapStream, RefillsHoldWholePixels)
{
    Bytes data(100 * 100 * 4, 0x7F);
    LosslessFixture f(data, 100, 100, kPixelRGB32, false, 0);
    // 8190 bytes are 2730 pixels of 3 bytes, so no pixel is split between two refills.
    EXPECT_EQ(f.stream.FillBuffer(), 8190);
    EXPECT_EQ(f.stream.FillBuffer(), 8190);
    // The whole output is 30000 bytes. The second FillBuffer replaced the 8190 bytes of the first,
    // which leaves 21810 to read.
    EXPECT_EQ(ReadAll(f.stream).size(), 100u * 100 * 3 - 8190); // the second refill is still unread
    EXPECT_EQ(f.stream.GetStatus(), BitmapStream::kComplete);
}

TEST(LosslessBitmapStream, DecodesInflatedTagData)
{
    // A 2 x 2 ARGB bitmap as a DefineBitsLossless2 tag stores it: zlib over the pixels.
    Bytes pixels = { 255, 1, 2, 3, 128, 4, 5, 6, 0, 0, 0, 0, 64, 7, 8, 9 };
    Bytes packed = xvg::testing::Deflate(pixels);
    // Each reader holds a pointer to the one before it, so they are declared from the source
    // outwards and destroyed in reverse.
    InputMemoryStream memory(packed.data(), packed.size());
    BufferedStreamReader buffered(&memory);
    ZStreamReader inflated(&buffered);
    LosslessBitmapStream stream(&inflated, 2, 2, kPixelRGB32, true, 0);
    uint8_t row[8];
    ASSERT_TRUE(stream.ReadRowAsRGBA(row, 8));
    // Alpha is first in the source and last in the output: 255 1 2 3 becomes 1 2 3 255.
    EXPECT_EQ(Bytes(row, row + 8), (Bytes { 1, 2, 3, 255, 4, 5, 6, 128 }));
    ASSERT_TRUE(stream.ReadRowAsRGBA(row, 8));
    EXPECT_EQ(Bytes(row, row + 8), (Bytes { 0, 0, 0, 0, 7, 8, 9, 64 }));
    EXPECT_EQ(stream.GetStatus(), BitmapStream::kComplete);
}
