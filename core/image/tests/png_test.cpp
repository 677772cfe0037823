/*
 * Checks PNG reading and writing with small files built in memory, so that the expected pixels can
 * be worked out by hand. Read tests encode a fixture or a pattern, or splice bytes into an encoded
 * file, and pass the result to the whole-image load, the header query or the row-by-row load.
 * Write tests go the other way: they write pixels to a folder or a stream, then take the bytes
 * apart to look at header, samples and row filters. Where a log message matters, a LogCapture is
 * opened ahead of the failing call and searched after it.
 */
#include "image_test_support.h"

#include <kevra/foundation/memory_stream.h>
#include <kevra/image/image_loader.h>
#include <kevra/image/png_loader.h>
#include <kevra/image/png_writer.h>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/resource.h>
#include <zlib.h>

using namespace kevra::render;
using namespace imagetest;

namespace {

// A failed load is recorded with EXPECT_TRUE, because gtest's ASSERT macros return without a value
// and so do not compile in a function that returns one. The caller gets the image as the loader
// left it.
ImageFile Decode(const Bytes& file, bool powerOfTwo = false)
{
    kevra::MemoryStream stream(file.data(), int(file.size()));
    PNGLoader loader;
    ImageFile image;
    EXPECT_TRUE(loader.LoadImage(stream, powerOfTwo, image));
    return image;
}

ImageFileInfo Info(const Bytes& file)
{
    kevra::MemoryStream stream(file.data(), int(file.size()));
    ImageFileInfo info;
    EXPECT_TRUE(PNG::GetImageInfo(stream, info));
    return info;
}

// The filter byte in front of each row, from the inflated image data.
std::vector<int> RowFilters(const Bytes& file, int rowBytes, int height)
{
    // An encoder may split the image data over several IDAT chunks. Together they hold one zlib
    // stream, so the payloads have to be joined before they can be inflated.
    Bytes compressed;
    // Starts behind the eight-byte PNG signature, at the length field of the first chunk.
    std::size_t at = 8;
    while (at + 8 <= file.size()) {
        // Chunk lengths are stored high byte first and count the payload alone.
        uint32_t length = uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
            compressed.insert(compressed.end(), file.begin() + std::ptrdiff_t(at + 8), file.begin() + std::ptrdiff_t(at + 8 + length));
        // The 12 bytes beyond the payload are the length, the type and the CRC, four bytes each.
        at += 12 + length;
    }
    // An inflated row is its filter byte followed by rowBytes of samples, so 16 rows of 128 bytes
    // take 16 * 129 = 2064. This layout holds for files that are not interlaced.
    Bytes raw(std::size_t(height) * std::size_t(rowBytes + 1));
    // Goes in as the room in raw and comes out as the bytes inflated. Data longer than the room
    // makes uncompress return something other than Z_OK.
    uLongf size = uLongf(raw.size());
    EXPECT_EQ(uncompress(raw.data(), &size, compressed.data(), uLong(compressed.size())), Z_OK);
    std::vector<int> filters;
    for (int y = 0; y < height; ++y)
        filters.push_back(raw[std::size_t(y) * std::size_t(rowBytes + 1)]);
    return filters;
}

TEST(PNGMapping, ColourTypesAndSimplifiedFormats)
{
    EXPECT_EQ(PNG::ColorTypeToImageType(0), ImageType::Gray);
    EXPECT_EQ(PNG::ColorTypeToImageType(2), ImageType::RGB);
    // The mapping sees only the colour type, so a palette counts as RGB even where the file also
    // has transparency.
    EXPECT_EQ(PNG::ColorTypeToImageType(3), ImageType::RGB);
    EXPECT_EQ(PNG::ColorTypeToImageType(4), ImageType::GrayAlpha);
    EXPECT_EQ(PNG::ColorTypeToImageType(6), ImageType::RGBA);
    EXPECT_EQ(PNG::ImageFormatToImageType(0), ImageType::Gray);
    EXPECT_EQ(PNG::ImageFormatToImageType(1), ImageType::GrayAlpha);
    EXPECT_EQ(PNG::ImageFormatToImageType(2), ImageType::RGB);
    // Bit 1 stands for alpha and bit 2 for colour; these two choose the type. Bits 4 and 8 are
    // added to show that they do not change it.
    EXPECT_EQ(PNG::ImageFormatToImageType(3 | 4 | 8), ImageType::RGBA);
}

TEST(PNGLoader, PaletteWithTransparencyLoadsAsRGBA)
{
    PngFixture fixture;
    fixture.width = 3;
    fixture.height = 1;
    fixture.colorType = 3;
    fixture.palette = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 } };
    // Shorter than the palette on purpose: PNG treats entries without a transparency value as
    // opaque, which is why index 2 is expected with alpha 255.
    fixture.transparency = { 255, 0 };
    fixture.rows = { { 0, 1, 2 } };
    Bytes file = EncodePng(fixture);
    ImageFile image = Decode(file);
    EXPECT_EQ(image.info.type, ImageType::RGBA);
    EXPECT_EQ(PixelAt(*image.data, 0, 0), (Pixel { 255, 0, 0, 255 }));
    // Only alpha is compared, so the colour under a fully transparent pixel is left open.
    EXPECT_EQ(PixelAt(*image.data, 1, 0)[3], 0);
    EXPECT_EQ(PixelAt(*image.data, 2, 0), (Pixel { 0, 0, 255, 255 }));
    // The header query answers RGB for the same file that loads as RGBA, so code that prepares a
    // buffer from the query must not take the two types to be equal.
    EXPECT_EQ(Info(file).type, ImageType::RGB);
}

TEST(PNGLoader, SixteenBitSamplesAreReducedNotReencoded)
{
    PngFixture fixture;
    fixture.width = 2;
    fixture.height = 1;
    fixture.colorType = 6;
    fixture.bitDepth = 16;
    // Samples are two bytes, high byte first. 0x1234 becomes 0x12 and 0x8080 becomes 0x80. The
    // values in between carry the test: a gamma conversion would leave 0 and 0xFFFF where they are
    // but shift 0x4040 or 0x8080.
    fixture.rows = { { 0x80, 0x80, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x80, 0x12, 0x34, 0x40, 0x40, 0xC0, 0xC0, 0xFF, 0xFF } };
    ImageFile image = Decode(EncodePng(fixture));
    EXPECT_EQ(image.info.type, ImageType::RGBA);
    EXPECT_EQ(PixelAt(*image.data, 0, 0), (Pixel { 0x80, 0xFF, 0x00, 0x80 }));
    EXPECT_EQ(PixelAt(*image.data, 1, 0), (Pixel { 0x12, 0x40, 0xC0, 0xFF }));
}

TEST(PNGLoader, GreyLoadsIntoAllThreeChannels)
{
    PngFixture fixture;
    fixture.width = 2;
    fixture.height = 1;
    fixture.colorType = 0;
    fixture.rows = { { 7, 200 } };
    ImageFile image = Decode(EncodePng(fixture));
    EXPECT_EQ(image.info.type, ImageType::Gray);
    // Grey has one sample a pixel in the file, yet the loaded pixel has four channels: 200 is
    // repeated and alpha filled with 255.
    EXPECT_EQ(PixelAt(*image.data, 1, 0), (Pixel { 200, 200, 200, 255 }));
}

TEST(PNGLoader, InterlacedLoadsWholeAndReportsInterlace)
{
    // Neither side is a multiple of eight, the size of the tile that PNG interlacing repeats, so
    // the passes end in partial tiles at the right and bottom edges.
    Bytes file = EncodePngPixels(13, 11, true, true, Pattern);
    ImageFile image = Decode(file);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 13; ++x)
            ASSERT_EQ(PixelAt(*image.data, x, y), Pattern(x, y));
    EXPECT_TRUE(Info(file).interlaced);
    EXPECT_EQ(Info(file), (ImageFileInfo { 13, 11, true, ImageType::RGBA, ImageFileFormat::PNG }));
}

TEST(PNGLoader, TruncatedFileFailsWithTheLibrarysReason)
{
    LogCapture log;
    Bytes file = EncodePngPixels(64, 64, false, false, Pattern);
    file.resize(file.size() / 2);
    kevra::MemoryStream stream(file.data(), int(file.size()));
    PNGLoader loader;
    ImageFile image;
    EXPECT_FALSE(loader.LoadImage(stream, false, image));
    // Only the prefix is fixed here; the reason that follows it is the library's own wording.
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "PNGLoader::LoadImage: "));
}

TEST(PNGLoader, HeaderCutShortIsAnUnexpectedEnd)
{
    LogCapture log;
    Bytes file = EncodePngPixels(4, 4, false, false, Pattern);
    // Twenty bytes are the signature, the length and type of the header chunk, and the first 4 of
    // its 13 data bytes: the width is there, the height is not.
    file.resize(20);
    kevra::MemoryStream stream(file.data(), int(file.size()));
    ImageFileInfo info;
    EXPECT_FALSE(PNG::GetImageInfo(stream, info));
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "PNG error: unexpected end of file"));
}

TEST(PNGLoader, ForgedSizesAreRefusedBeforeAllocation)
{
    LogCapture log;
    struct Case {
        uint32_t width;
        uint32_t height;
    };
    // The first case has one side of 65536 and hardly any pixels. The second keeps both sides
    // below that but would need 60000 * 60000 * 4 bytes, over 14 GB. The third uses the largest
    // side PNG permits, where a product in 32 bits would overflow.
    for (Case c : { Case { 65536, 1 }, Case { 60000, 60000 }, Case { 0x7FFFFFFF, 0x7FFFFFFF } }) {
        Bytes file = ForgedPngHeader(c.width, c.height);
        kevra::MemoryStream stream(file.data(), int(file.size()));
        PNGLoader loader;
        ImageFile image;
        EXPECT_FALSE(loader.LoadImage(stream, true, image)) << c.width;
        EXPECT_FALSE(image.data);
    }
    Bytes wide = ForgedPngHeader(65536, 1);
    kevra::MemoryStream stream(wide.data(), int(wide.size()));
    ImageFileInfo info;
    EXPECT_FALSE(PNG::GetImageInfo(stream, info));
    EXPECT_TRUE(log.Contains("too large"));
}

// The most this process has held in memory, in KiB.
long PeakResidentKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives this in KiB; other systems may count in another unit.
    return usage.ru_maxrss;
}

// A metadata chunk that claims nearly 2 GiB in a file of a few hundred bytes: every read fails
// at the file's end, as a cut file does, without first taking memory for the claim. One
// process a chunk type, since the peak it measures only grows.
class PNGClaimTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PNGClaimTest, AMetadataChunkLongerThanTheFileTakesNoMemoryForItsClaim)
{
    LogCapture log;
    const char* type = GetParam();
    const Bytes valid = EncodePngPixels(4, 4, false, false, Pattern);
    // 8 bytes of signature and 12 + 13 of header chunk make 33. The claim goes in here, so a
    // reader meets it after a good header and before any image data.
    Bytes file(valid.begin(), valid.begin() + 33); // the signature and the header chunk
    // The length 0x73737373 is 1,936,946,035 bytes. That is below the 2^31 - 1 that PNG allows, so
    // the length field is legal in itself. No payload or CRC of its own follows: the chunk would
    // swallow the rest of the valid file and still be far from its end.
    const Bytes claim = { 0x73, 0x73, 0x73, 0x73, uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]), uint8_t(type[3]) };
    file.insert(file.end(), claim.begin(), claim.end());
    file.insert(file.end(), valid.begin() + 33, valid.end());
    // Taken once the fixture exists, so that building it is not counted against the reader.
    const long before = PeakResidentKiB();

    kevra::MemoryStream stream(file.data(), int(file.size()));
    ImageFileInfo info;
    EXPECT_FALSE(PNG::GetImageInfo(stream, info));
    // 64 MiB leaves room for ordinary allocations and stays far below the claim. The three checks
    // share one baseline and the peak never falls, so if the first goes over the limit the later
    // two fail with it, and the first message names the cause.
    EXPECT_LT(PeakResidentKiB() - before, 64 * 1024) << "the header read took memory for the claim";
    // The failed read has moved the position; the next reader has to start at the signature again.
    stream.Rewind();
    PNGLoader loader;
    ImageFile image;
    EXPECT_FALSE(loader.LoadImage(stream, false, image));
    EXPECT_LT(PeakResidentKiB() - before, 64 * 1024) << "the whole-image read took memory for the claim";
    stream.Rewind();
    int rows = 0;
    // The row callback counts and always accepts, so a count of zero means that no row was
    // delivered, not that the sink stopped the load.
    InlineImageLoaderCallbacks callbacks([](const ImageFileInfo&) { return true; }, [&](const uint8_t*) { return ++rows > 0; });
    EXPECT_FALSE(loader.ProgressiveLoadImage(stream, callbacks));
    EXPECT_EQ(rows, 0);
    EXPECT_LT(PeakResidentKiB() - before, 64 * 1024) << "the row-by-row read took memory for the claim";
}

// The types begin with a lower-case letter, PNG's mark for a chunk that a reader may pass over;
// abCd is not one the standard defines. Each string also serves as the test's name, which gtest
// limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(PNG, PNGClaimTest, ::testing::Values("sPLT", "tEXt", "zTXt", "iTXt", "eXIf", "pCAL", "sCAL", "iCCP", "abCd"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The chunks skipped unread are metadata only: a file that has them whole reads as without.
TEST(PNGLoader, SkippedMetadataChunksLeaveTheImageAsItIs)
{
    LogCapture log;
    const Bytes plain = EncodePngPixels(5, 3, true, false, Pattern);
    Bytes file(plain.begin(), plain.begin() + 33);
    for (const char* type : { "tEXt", "sPLT", "zTXt" }) {
        // The length 8 covers the body alone: the five letters of the word, a zero, an x and
        // another zero.
        Bytes chunk = { 0, 0, 0, 8, uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]), uint8_t(type[3]), 'T', 'i', 't', 'l', 'e', 0, 'x', 0 };
        // The CRC runs over type and body, 4 + 8 = 12 bytes, and leaves out the length. It is a
        // correct one, so the chunk gives no cause for a checksum error.
        const uint32_t crc = uint32_t(crc32(0, chunk.data() + 4, 12));
        chunk.insert(chunk.end(), { uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc) });
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    file.insert(file.end(), plain.begin() + 33, plain.end());

    EXPECT_EQ(Info(file), Info(plain));
    ImageFile image = Decode(file), expected = Decode(plain);
    ASSERT_TRUE(image.data && expected.data);
    // Compares the 5 * 4 bytes of pixels in a row and not the stride, since bytes past the width
    // are not part of the image.
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(image.data->Row(y), expected.data->Row(y), 5 * 4), 0) << "row " << y;
    kevra::MemoryStream stream(file.data(), int(file.size()));
    int rows = 0;
    InlineImageLoaderCallbacks callbacks([](const ImageFileInfo&) { return true; }, [&](const uint8_t*) { return ++rows > 0; });
    EXPECT_TRUE(PNGLoader().ProgressiveLoadImage(stream, callbacks));
    EXPECT_EQ(rows, 3);
}

// The colour type and the bytes per pixel describe the file, not the image in memory, which keeps
// four bytes a pixel for all types.
struct WriteCase {
    const char* name;
    ImageType type;
    int colorType;
    int bytesPerPixel;
};

class PNGWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(PNGWriteTest, MapsTheTypeToItsColourType)
{
    auto& c = GetParam();
    Folder folder;
    auto image = MakeImage(3, 2, c.type, Pattern);
    ASSERT_TRUE(image::WritePNG(folder.PathOf("a.png"), 3, 2, image->stride, image->Pixels(), c.type, true));
    Bytes file = folder.Read("a.png");
    auto header = ReadPngHeader(file);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->colorType, c.colorType);
    EXPECT_EQ(header->bitDepth, 8);
    EXPECT_FALSE(header->interlaced);
    auto rows = ReadPngRawRows(file);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[1].size(), std::size_t(3 * c.bytesPerPixel));
    // The last pixel of the 3 by 2 image, so a wrong stride or pixel size on the way shows up
    // here. For RGB it starts at byte 2 * 3 = 6 of a 9-byte row.
    Pixel p = Pattern(2, 1);
    const uint8_t* stored = &rows[1][std::size_t(2 * c.bytesPerPixel)];
    switch (c.type) {
    // Grey is expected to equal the pattern's first channel, not a weighted mix of the three.
    case ImageType::Gray:
        EXPECT_EQ(stored[0], p[0]);
        break;
    case ImageType::GrayAlpha:
        EXPECT_EQ(stored[0], p[0]);
        EXPECT_EQ(stored[1], p[3]);
        break;
    case ImageType::RGB:
        EXPECT_EQ((Bytes(stored, stored + 3)), (Bytes { p[0], p[1], p[2] }));
        break;
    // Takes in Unknown as well as RGBA: both are stored with colour type 6 and four bytes a pixel.
    default:
        EXPECT_EQ((Bytes(stored, stored + 4)), (Bytes(p.begin(), p.end())));
    }
}

INSTANTIATE_TEST_SUITE_P(PNG, PNGWriteTest,
    ::testing::Values(WriteCase { "gray", ImageType::Gray, 0, 1 }, WriteCase { "gray_alpha", ImageType::GrayAlpha, 4, 2 },
        WriteCase { "rgb", ImageType::RGB, 2, 3 }, WriteCase { "rgba", ImageType::RGBA, 6, 4 },
        WriteCase { "unknown", ImageType::Unknown, 6, 4 }),
    [](auto& info) { return std::string(info.param.name); });

TEST(PNGWriter, FastWritingUsesNoRowFilters)
{
    Folder folder;
    // A smooth ramp, which row filters turn into small repeating differences. The largest values,
    // 31 * 8 = 248 and 15 * 16 = 240, stay within a byte, so the ramp never wraps.
    auto image = MakeImage(32, 16, ImageType::RGBA, [](int x, int y) { return Pixel { uint8_t(x * 8), uint8_t(y * 16), uint8_t(x + y), 255 }; });
    ASSERT_TRUE(image::WritePNG(folder.PathOf("fast.png"), 32, 16, image->stride, image->Pixels(), ImageType::RGBA, true));
    ASSERT_TRUE(image::WritePNG(folder.PathOf("small.png"), 32, 16, image->stride, image->Pixels(), ImageType::RGBA, false));
    // The row size is passed without the filter byte, which RowFilters adds itself.
    auto fast = RowFilters(folder.Read("fast.png"), 32 * 4, 16);
    auto small = RowFilters(folder.Read("small.png"), 32 * 4, 16);
    // Filter 0 stores a row unchanged and is demanded of all 16 rows. The smaller file needs just
    // one row with another filter to pass.
    EXPECT_EQ(fast, std::vector<int>(16, 0));
    EXPECT_NE(small, std::vector<int>(16, 0));
}

TEST(PNGWriter, DestroyingAnOpenWriterStillFinishesTheFile)
{
    kevra::MemoryStream stream(0, 4096);
    auto image = MakeImage(5, 3, ImageType::RGB, Pattern);
    {
        // Close is not called. The end of this scope destroys the writer, which has to write the
        // closing part of the file, so the stream may be read only after the brace.
        PNGWriter writer;
        ASSERT_TRUE(writer.Open(&stream, 5, 3, ImageType::RGB, false, 1));
        ASSERT_TRUE(writer.WriteImageData(image->Pixels(), image->stride));
    }
    // The writes began at position 0, so the position is also the number of bytes written; the
    // buffer may be larger.
    Bytes file(stream.Data(), stream.Data() + stream.Position());
    ImageFile decoded = Decode(file);
    EXPECT_EQ(decoded.info.type, ImageType::RGB);
    Pixel p = Pattern(4, 2);
    EXPECT_EQ(PixelAt(*decoded.data, 4, 2), (Pixel { p[0], p[1], p[2], 255 }));
}

TEST(PNGWriter, RefusesWorkWhenNotOpen)
{
    LogCapture log;
    PNGWriter writer;
    uint8_t row[8] = {};
    EXPECT_FALSE(writer.IsInitialized());
    // WriteImageData and WriteImageRow log different messages, so each has its own check for a
    // closed writer.
    EXPECT_FALSE(writer.WriteImageData(row, 8));
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "The writer is not initialized"));
    EXPECT_FALSE(writer.WriteImageRow(row));
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "PNG::WriteImageRow: empty png structure"));
    EXPECT_FALSE(writer.Flush());
    // Closing a writer that is not open counts as a failure, not as a success with nothing to do.
    EXPECT_FALSE(writer.Close());
}

TEST(PNGWriter, LibraryErrorsReportFalseAndCloseTheWriter)
{
    LogCapture log;
    kevra::MemoryStream stream(0, 4096);
    PNGWriter writer;
    // PNG does not allow a width of zero. The header is refused during Open, which returns false
    // and leaves the writer closed without a call to Close.
    EXPECT_FALSE(writer.Open(&stream, 0, 3, ImageType::RGBA, true, 0));
    EXPECT_FALSE(writer.IsInitialized());
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "PNG error: "));
    Folder folder;
    EXPECT_FALSE(image::WritePNG(folder.PathOf("zero.png"), 0, 0, 0, nullptr, ImageType::RGBA, true));
    // A failed write must not leave an empty or partial file under the name.
    EXPECT_FALSE(folder.Exists("zero.png"));
}

// Takes the first `room` bytes, then refuses every write.
class RefusingStream final : public kevra::Stream {
public:
    explicit RefusingStream(int room) : m_room(room) {}
    int Read(void*, int) override { return -1; }
    int Write(const void*, int length) override
    {
        // A write that would cross the limit is refused whole. With room for 40, the 33 bytes of
        // signature and header fit and 7 remain. The count stays as it was, so a shorter write
        // that still fits is taken afterwards.
        if (m_written + length > m_room)
            return -1;
        m_written += length;
        return length;
    }
    int64_t Capacity() override { return m_room; }
    int64_t Length() override { return m_written; }
    int64_t Position() override { return m_written; }
    int64_t Seek(int64_t, int) override { return -1; }

private:
    int m_room;
    int m_written = 0;
};

TEST(PNGWriter, AStreamThatRefusesWritesIsAFailure)
{
    auto image = MakeImage(64, 64, ImageType::RGBA, Pattern);
    // Refused from the signature on, after the header, and in the image data.
    for (int room : { 0, 40, 200 }) {
        SCOPED_TRACE(room);
        LogCapture log;
        RefusingStream stream(room);
        PNGWriter writer;
        // Stops at the first step that fails. Which one it is depends on how much is held back
        // before it reaches the stream, so the test asks only that the chain as a whole is false.
        bool written = writer.Open(&stream, 64, 64, ImageType::RGBA, true, 0) && writer.WriteImageData(image->Pixels(), image->stride)
            && writer.Close();
        EXPECT_FALSE(written);
        EXPECT_FALSE(writer.IsInitialized());
        EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "PNG error: could not write to the output stream"));
    }
}

} // namespace
