/*
 * Feeds hand-made TGA files, a header and a few body bytes, to the reader and checks single
 * pixels, header rules and log messages. Colours are stored as B, G, R and come back as R, G, B,
 * with alpha 255 where the stored pixel has none; pixels the data do not reach stay zero. The
 * later tests write files to a folder and read them back through the file and stream loaders, one
 * of them through a wrapper that counts the bytes asked for.
 */
#include "image_test_support.h"

#include <kevra/foundation/file.h>
#include <kevra/foundation/file_system.h>
#include <kevra/foundation/memory_stream.h>
#include <kevra/image/image_loader.h>
#include <kevra/image/tga_loader.h>

#include <gtest/gtest.h>

using namespace kevra::render;
using namespace imagetest;

namespace {

UniqueImageData Read(const Bytes& file, ImageFileInfo* info = nullptr)
{
    ImageFileInfo local;
    return TGA::ReadImage(file.data(), int(file.size()), false, info ? *info : local);
}

// Takes the header by value and appends to that copy, so calls can be nested to add a palette and
// then pixels.
Bytes With(Bytes header, const Bytes& body)
{
    header.insert(header.end(), body.begin(), body.end());
    return header;
}

// In the descriptor byte, bit 0x20 means top row first and bit 0x10 right to left; the low four
// bits count the alpha bits. 0x08 sets neither direction bit, so the first two stored pixels
// belong to row 1, and bytes 1, 2, 3, 4 come back as 3, 2, 1, 4 at (0, 1).
TEST(TGA, BottomUpFilesStoreTheLastRowFirst)
{
    // B, G, R, A per stored pixel.
    Bytes file = With(TgaHeader(2, 2, 2, 32, 0x08), { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 });
    ImageFileInfo info;
    auto image = Read(file, &info);
    ASSERT_TRUE(image);
    EXPECT_EQ(info, (ImageFileInfo { 2, 2, false, ImageType::RGBA, ImageFileFormat::TGA }));
    EXPECT_EQ(PixelAt(*image, 0, 1), (Pixel { 3, 2, 1, 4 }));
    EXPECT_EQ(PixelAt(*image, 1, 1), (Pixel { 7, 6, 5, 8 }));
    EXPECT_EQ(PixelAt(*image, 0, 0), (Pixel { 11, 10, 9, 12 }));
}

TEST(TGA, RightToLeftFilesFillRowsFromTheEnd)
{
    // 0x30 sets both direction bits: top row first, and each row from its right end. The first
    // stored pixel lands at x = 2.
    Bytes file = With(TgaHeader(2, 3, 1, 24, 0x30), { 1, 1, 1, 2, 2, 2, 3, 3, 3 });
    auto image = Read(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(PixelAt(*image, 2, 0), (Pixel { 1, 1, 1, 255 }));
    EXPECT_EQ(PixelAt(*image, 0, 0), (Pixel { 3, 3, 3, 255 }));
}

TEST(TGA, RunPacketsContinueAcrossRows)
{
    // The high bit of 0x87 marks a run and the low seven bits hold the count less one, so 7 + 1 =
    // 8 pixels share one colour. That fills both rows of 4, so the run must not stop at the end of
    // the first.
    Bytes file = With(TgaHeader(10, 4, 2, 24, 0x20), { 0x87, 10, 20, 30 });
    auto image = Read(file);
    ASSERT_TRUE(image);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(PixelAt(*image, x, y), (Pixel { 30, 20, 10, 255 }));
}

TEST(TGA, RawAndRunPacketsMix)
{
    // 0x01 has the high bit clear: two pixels follow one by one. 0x80 is a run of a single pixel.
    Bytes file = With(TgaHeader(11, 3, 1, 8, 0x20), { 0x01, 5, 6, 0x80, 7 });
    auto image = Read(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(PixelAt(*image, 0, 0), (Pixel { 5, 5, 5, 255 }));
    EXPECT_EQ(PixelAt(*image, 1, 0), (Pixel { 6, 6, 6, 255 }));
    EXPECT_EQ(PixelAt(*image, 2, 0), (Pixel { 7, 7, 7, 255 }));
}

struct PixelCase {
    const char* name;
    Bytes stored;
    void (*reader)(const uint8_t*, uint8_t*);
    Pixel out;
};

class TGAPixelTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(TGAPixelTest, ReadsOneStoredPixel)
{
    auto& c = GetParam();
    Pixel out {};
    c.reader(c.stored.data(), out.data());
    EXPECT_EQ(out, c.out);
}

// The 16-bit form is stored low byte first, with five bits a channel. 0x7FFF gives 31 for each,
// and 31 * 8 = 248, so white does not reach 255. 0xFC00 is full red with bit 15 set, and alpha is
// still 255.
INSTANTIATE_TEST_SUITE_P(TGA, TGAPixelTest,
    ::testing::Values(PixelCase { "grey", { 9 }, TGA::ReadPixel8, { 9, 9, 9, 255 } },
        PixelCase { "sixteen_bit_white", { 0xFF, 0x7F }, TGA::ReadPixel16, { 248, 248, 248, 255 } },
        PixelCase { "sixteen_bit_red_ignores_bit_15", { 0x00, 0xFC }, TGA::ReadPixel16, { 248, 0, 0, 255 } },
        PixelCase { "bgr", { 1, 2, 3 }, TGA::ReadPixel24, { 3, 2, 1, 255 } },
        PixelCase { "bgra", { 1, 2, 3, 4 }, TGA::ReadPixel32, { 3, 2, 1, 4 } }),
    [](auto& info) { return std::string(info.param.name); });

TEST(TGA, ColourMappedImagesLookUpTheirPalette)
{
    Bytes palette24 = { 10, 20, 30, 40, 50, 60 };
    Bytes file = With(TgaHeader(1, 3, 1, 8, 0x20, 1, 2, 24), palette24);
    // The indices of the three pixels, behind a palette of two entries. Index 1 picks the stored
    // bytes 40, 50, 60, which come back as 60, 50, 40.
    file.insert(file.end(), { 1, 0, 7 });
    ImageFileInfo info;
    auto image = Read(file, &info);
    ASSERT_TRUE(image);
    EXPECT_EQ(info.type, ImageType::RGB);
    EXPECT_EQ(PixelAt(*image, 0, 0), (Pixel { 60, 50, 40, 255 }));
    EXPECT_EQ(PixelAt(*image, 1, 0), (Pixel { 30, 20, 10, 255 }));
    // An index beyond the palette's entries.
    EXPECT_EQ(PixelAt(*image, 2, 0), (Pixel { 0, 0, 0, 0 }));

    Bytes palette32 = { 1, 2, 3, 4 };
    // Type 9 packs the indices: 0x81 repeats index 0 for two pixels. A 32-bit palette entry brings
    // its own alpha, here 4.
    auto alpha = Read(With(With(TgaHeader(9, 2, 1, 8, 0x28, 1, 1, 32), palette32), { 0x81, 0 }));
    ASSERT_TRUE(alpha);
    EXPECT_EQ(PixelAt(*alpha, 1, 0), (Pixel { 3, 2, 1, 4 }));
}

struct RejectCase {
    const char* name;
    Bytes file;
    const char* message;
};

class TGARejectTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(TGARejectTest, LogsWhyAndReturnsNothing)
{
    auto& c = GetParam();
    LogCapture log;
    EXPECT_FALSE(Read(c.file));
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, c.message)) << c.name;
}

// Ten bytes are fewer than the 18 of a header. Three of the cases carry no pixel data, since the
// header alone is reason enough to refuse. The last has sides the header can hold, but 65535 *
// 65535 * 4 bytes come to about 16 GiB.
INSTANTIATE_TEST_SUITE_P(TGA, TGARejectTest,
    ::testing::Values(RejectCase { "short", Bytes(10, 0), "TGAReadImage: not a valid TGA file" },
        RejectCase { "sixteen_bit_palette", With(TgaHeader(1, 1, 1, 8, 0, 1, 1, 16), { 0, 0, 0 }),
            "TGAReadImage: colormap entry size 16 not supported" },
        RejectCase { "wide_palette_index", TgaHeader(1, 1, 1, 16, 0, 1, 1, 24), "TGAReadImage: only 8-bit color-mapped images supported" },
        RejectCase { "wide_grey", TgaHeader(3, 1, 1, 16, 0), "TGAReadImage: only 8-bit grayscale images supported" },
        RejectCase { "larger_than_any_image", TgaHeader(2, 65535, 65535, 32, 0), "too large" }),
    [](auto& info) { return std::string(info.param.name); });

struct HeaderCase {
    const char* name;
    Bytes header;
    bool valid;
};

class TGAHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(TGAHeaderTest, AppliesTheValidityRules)
{
    auto& c = GetParam();
    TGA::Header header;
    // Parsing and judging are separate steps: ReadHeader has to accept these headers as they are,
    // and only CheckHeader applies the rules.
    ASSERT_TRUE(TGA::ReadHeader(c.header.data(), int(c.header.size()), header));
    EXPECT_EQ(TGA::CheckHeader(header), c.valid);
}

Bytes Patched(Bytes header, std::size_t at, uint8_t value)
{
    header[at] = value;
    return header;
}

// The patched cases set the low byte of a start value. Byte 3 makes the palette begin at entry 1,
// and 1 + 65535 = 65536 is one too many; byte 8 does the same to the horizontal origin and the
// width. A height of 65535 from origin 0 still passes.
INSTANTIATE_TEST_SUITE_P(TGA, TGAHeaderTest,
    ::testing::Values(HeaderCase { "true_colour", TgaHeader(2, 4, 4, 32, 0x28), true },
        HeaderCase { "interleave_bits", TgaHeader(2, 4, 4, 32, 0x48), false },
        HeaderCase { "colour_map_type_2", TgaHeader(2, 4, 4, 32, 0, 2), false },
        HeaderCase { "image_type_4", TgaHeader(4, 4, 4, 32, 0), false },
        HeaderCase { "map_depth_8", TgaHeader(1, 4, 4, 8, 0, 1, 2, 8), false },
        HeaderCase { "pixel_depth_15", TgaHeader(2, 4, 4, 15, 0), false },
        HeaderCase { "mapped_without_map", TgaHeader(1, 4, 4, 8, 0, 0, 0, 0), false },
        HeaderCase { "true_colour_with_map", TgaHeader(2, 4, 4, 24, 0, 1, 2, 24), false },
        HeaderCase { "map_past_65535", Patched(TgaHeader(9, 4, 4, 8, 0, 1, 65535, 24), 3, 1), false },
        HeaderCase { "width_past_65535", Patched(TgaHeader(2, 65535, 4, 24, 0), 8, 1), false },
        HeaderCase { "height_at_the_limit", TgaHeader(11, 4, 65535, 8, 0), true }),
    [](auto& info) { return std::string(info.param.name); });

TEST(TGA, ShortInputsNeverReadPastTheirEnd)
{
    // Each body is cut short somewhere; what the data do not reach stays transparent black.
    Bytes raw = With(TgaHeader(2, 3, 2, 24, 0x20), { 1, 2, 3, 4, 5 });
    // The image needs 18 bytes and has 5: one whole pixel and two thirds of the next. The partial
    // pixel is dropped altogether, not filled in half.
    auto image = Read(raw);
    ASSERT_TRUE(image);
    EXPECT_EQ(PixelAt(*image, 0, 0), (Pixel { 3, 2, 1, 255 }));
    EXPECT_EQ(PixelAt(*image, 1, 0), (Pixel { 0, 0, 0, 0 }));
    EXPECT_EQ(PixelAt(*image, 2, 1), (Pixel { 0, 0, 0, 0 }));

    // The packet announces 128 pixels for an image of 16, but its colour takes four bytes and only
    // two are there, so nothing is drawn.
    auto run = Read(With(TgaHeader(10, 4, 4, 32, 0x20), { 0xFF, 1, 2 }));
    ASSERT_TRUE(run);
    EXPECT_EQ(PixelAt(*run, 0, 0), (Pixel { 0, 0, 0, 0 }));

    // 0x03 announces four single pixels. Four bytes are enough for the first, which is kept.
    auto rawPacket = Read(With(TgaHeader(10, 4, 1, 24, 0x20), { 0x03, 1, 2, 3, 4 }));
    ASSERT_TRUE(rawPacket);
    EXPECT_EQ(PixelAt(*rawPacket, 0, 0), (Pixel { 3, 2, 1, 255 }));
    EXPECT_EQ(PixelAt(*rawPacket, 1, 0), (Pixel { 0, 0, 0, 0 }));

    // A palette of 200 entries of which the file holds one and a half.
    auto palette = Read(With(TgaHeader(1, 2, 1, 8, 0x20, 1, 200, 24), { 9, 8, 7, 6, 5 }));
    // The palette claims 200 * 3 = 600 bytes, so the five that exist are taken as palette and no
    // index is left for the pixels.
    ASSERT_TRUE(palette);
    EXPECT_EQ(PixelAt(*palette, 0, 0), (Pixel { 0, 0, 0, 0 }));

    // An ID field of 255 bytes is announced in a file of just 18, which puts the start of the
    // pixels beyond the end.
    auto id = Read(TgaHeader(2, 4, 4, 32, 0, 0, 0, 0, 255));
    ASSERT_TRUE(id);
    EXPECT_EQ(PixelAt(*id, 3, 3), (Pixel { 0, 0, 0, 0 }));
}

TEST(TGA, WriteThenReadGivesThePixelsBack)
{
    Folder folder;
    // Padding to a power of two makes the rows 8 pixels wide for an image of 7, so the writer has
    // to step by the stride and leave the eighth out.
    auto image = MakeImage(7, 5, ImageType::RGB, Pattern, kevra::render::ImageAllocPadding::PowerOfTwo);
    ASSERT_TRUE(image::WriteTGA(folder.PathOf("a.tga"), 7, 5, image->stride, image->Pixels()));
    Bytes file = folder.Read("a.tga");
    // 18 bytes of header and 7 * 5 * 4 = 140 of pixels: no padding, no compression and nothing
    // after them.
    EXPECT_EQ(file.size(), 18u + 7 * 5 * 4);
    EXPECT_EQ(file[16], 32);
    // Top row first, with eight alpha bits. The image was made as RGB, but the file keeps the
    // fourth byte, so it reads back as RGBA.
    EXPECT_EQ(file[17], 0x28);
    ImageFileInfo info;
    auto read = Read(file, &info);
    ASSERT_TRUE(read);
    EXPECT_EQ(info.type, ImageType::RGBA);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(PixelAt(*read, x, y), Pattern(x, y));
}

TEST(TGA, WriterRefusesSidesTheHeaderCannotHold)
{
    LogCapture log;
    Folder folder;
    uint8_t pixel[4] = {};
    // The header has 16 bits for each side, and 65536 would be stored as 0. The call has to fail
    // before a file appears.
    EXPECT_FALSE(image::WriteTGA(folder.PathOf("a.tga"), 65536, 1, 0, pixel));
    EXPECT_FALSE(folder.Exists("a.tga"));
}

// Counts what is read from a real file.
class CountingFile final : public kevra::File {
public:
    explicit CountingFile(std::unique_ptr<kevra::File> file) : m_file(std::move(file)) {}
    int Read(void* buffer, int length) override
    {
        // Counts what is asked for, not what is returned, so a request larger than the header
        // shows even if the file delivers less.
        m_requested += length;
        return m_file->Read(buffer, length);
    }
    int Write(const void* data, int length) override { return m_file->Write(data, length); }
    int64_t Length() override { return m_file->Length(); }
    int64_t Position() override { return m_file->Position(); }
    int64_t Seek(int64_t offset, int whence) override { return m_file->Seek(offset, whence); }
    void Flush() override { m_file->Flush(); }
    int64_t Requested() const { return m_requested; }

private:
    std::unique_ptr<kevra::File> m_file;
    int64_t m_requested = 0;
};

TEST(TGALoader, CheckFileReadsOnlyTheHeader)
{
    Folder folder;
    folder.Write("big.tga", With(TgaHeader(2, 512, 512, 32, 0x28), Bytes(512 * 512 * 4, 7)));
    CountingFile file(kevra::FileSystem::Get().OpenFile(folder.PathOf("big.tga"), kevra::READ));
    TGALoader loader;
    EXPECT_TRUE(loader.CheckFile(file));
    EXPECT_EQ(file.Requested(), 18);
    // The check puts the position back, so that the same file can go straight on to GetImageInfo.
    EXPECT_EQ(file.Position(), 0);
    ImageFileInfo info;
    EXPECT_TRUE(loader.GetImageInfo(file, info));
    EXPECT_EQ(info, (ImageFileInfo { 512, 512, false, ImageType::RGBA, ImageFileFormat::TGA }));
}

TEST(TGALoader, LoadsFromFilesAndStreams)
{
    Folder folder;
    // 0x21 is top row first with one alpha bit. That bit count makes the type GrayAlpha, although
    // a pixel is a single byte and its alpha reads as 255.
    Bytes file = With(TgaHeader(3, 2, 1, 8, 0x21), { 40, 50 });
    folder.Write("grey.tga", file);
    ImageFile image;
    ASSERT_TRUE(LoadImageFile(folder.PathOf("grey.tga"), true, image));
    EXPECT_EQ(image.info.type, ImageType::GrayAlpha);
    // Power-of-two padding was asked for, but a width of 2 already is one and stays.
    EXPECT_EQ(image.data->allocWidth, 2);
    EXPECT_EQ(PixelAt(*image.data, 1, 0), (Pixel { 50, 50, 50, 255 }));

    kevra::MemoryStream stream(file.data(), int(file.size()));
    TGALoader loader;
    ImageFile fromStream;
    ASSERT_TRUE(loader.LoadImage(stream, false, fromStream));
    EXPECT_EQ(PixelAt(*fromStream.data, 0, 0), (Pixel { 40, 40, 40, 255 }));

    folder.Write("empty.tga", {});
    EXPECT_FALSE(LoadImageFile(folder.PathOf("empty.tga"), false));
}

} // namespace
