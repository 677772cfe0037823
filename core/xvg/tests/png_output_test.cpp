/*
 * Tests for writing bitmaps out as PNG files. One group feeds raw pixel data through a
 * LosslessBitmapStream into SavePNGBitmapStream; the other merges a JPEG on disk with a separate
 * run of alpha bytes through SavePNGFromJpegWithAlpha. Results are decoded again with libpng and
 * compared as RGBA, so the checks do not depend on how the file was compressed. Failure tests look
 * at the return value, at leftover files and at the log.
 */
#include "log_lines.h"
#include "swf_writer.h"

#include <kevra/foundation/file_system.h>
#include <kevra/foundation/path.h>
#include <kevra/xvg/png_output.h>

#include <xvg/stream/input_memory_stream.h>
#include <xvg/swf/bitmap_stream.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <jpeglib.h>
#include <png.h>

using namespace xvg::swf;
using xvg::testing::Bytes;

namespace {

kevra::Path P(const std::filesystem::path& path)
{
    return kevra::Path(kevra::NONE, path.string());
}

// Pixels are always four bytes each, rows from the top without padding. `hasAlpha` tells what the
// file itself stores.
struct DecodedPNG {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    Bytes rgba;
};

// Reads a PNG back with libpng, as any viewer would.
bool ReadPNG(const std::filesystem::path& path, DecodedPNG& out)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.string().c_str()))
        return false;
    // Has to be read before the next line replaces the file's format with the one wanted for the
    // output.
    out.hasAlpha = image.format & PNG_FORMAT_FLAG_ALPHA;
    image.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    // The size depends on the format, so this has to follow the switch to RGBA: 3 by 2 pixels give
    // 24 bytes.
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    bool ok = png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr);
    png_image_free(&image);
    return ok;
}

// Encodes a JPEG of one flat grey with libjpeg: the fixture is made here, not stored.
void WriteGreyJPEG(const std::filesystem::path& path, int width, int height, uint8_t grey)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    FILE* file = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Top quality keeps the decoded grey close to the input, but not exact, so the tests allow a
    // difference of 2.
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Equal red, green and blue make the grey, and the same row serves for every scanline.
    Bytes row(static_cast<size_t>(width) * 3, grey);
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    // Writes out the remaining data, so it has to come before the file is closed.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

} // namespace

TEST(SavePNGBitmapStream, ColourMappedRowsBecomeAnRGBPNG)
{
    ::testing::support::TempDir dir;
    // Two RGB palette entries, red and blue, then two rows of three indices. Each row is padded to
    // 4 bytes, and the 0xEE padding must not turn into a pixel. Row one, 0 1 0, becomes red, blue,
    // red.
    Bytes data = { 255, 0, 0, 0, 0, 255, 0, 1, 0, 0xEE, 1, 1, 0, 0xEE };
    xvg::InputMemoryStream memory(data.data(), data.size());
    LosslessBitmapStream stream(&memory, 3, 2, kPixelColorMapped, false, 2);
    ASSERT_TRUE(kevra::xvg::SavePNGBitmapStream(stream, P(dir / "1.png"), 3, 2, false));
    EXPECT_EQ(stream.GetStatus(), BitmapStream::kComplete);
    DecodedPNG png;
    ASSERT_TRUE(ReadPNG(dir / "1.png", png));
    EXPECT_EQ(png.width, 3);
    EXPECT_EQ(png.height, 2);
    EXPECT_FALSE(png.hasAlpha);
    EXPECT_EQ(png.rgba, (Bytes { 255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255 }));
    // The image is written under a ".part" name, which must be gone after a successful save.
    EXPECT_FALSE(std::filesystem::exists(dir / "1.png.part"));
}

TEST(SavePNGBitmapStream, AlphaIsUnpremultipliedInThePNG)
{
    ::testing::support::TempDir dir;
    // The bytes are alpha, red, green, blue, with red already multiplied by alpha. Undoing that
    // gives 0x40 * 255 / 0x80 = 127.5, which rounds to 0x80.
    Bytes data = { 0x80, 0x40, 0x00, 0x00 };
    xvg::InputMemoryStream memory(data.data(), data.size());
    LosslessBitmapStream stream(&memory, 1, 1, kPixelRGB32, true, 0);
    ASSERT_TRUE(kevra::xvg::SavePNGBitmapStream(stream, P(dir / "a.png"), 1, 1, true));
    DecodedPNG png;
    ASSERT_TRUE(ReadPNG(dir / "a.png", png));
    EXPECT_TRUE(png.hasAlpha);
    EXPECT_EQ(png.rgba, (Bytes { 0x80, 0x00, 0x00, 0x80 }));
}

TEST(SavePNGBitmapStream, AStreamThatEndsEarlyStillGivesTheFullSize)
{
    ::testing::support::TempDir dir;
    Bytes data(4 * 3, 0xFF); // three of eight pixels
    xvg::InputMemoryStream memory(data.data(), data.size());
    LosslessBitmapStream stream(&memory, 4, 2, kPixelRGB32, true, 0);
    // Running out of pixels still counts as success; only the stream's status tells that the
    // source ended.
    ASSERT_TRUE(kevra::xvg::SavePNGBitmapStream(stream, P(dir / "e.png"), 4, 2, true));
    EXPECT_EQ(stream.GetStatus(), BitmapStream::kSourceEnded);
    DecodedPNG png;
    ASSERT_TRUE(ReadPNG(dir / "e.png", png));
    EXPECT_EQ(png.width, 4);
    EXPECT_EQ(png.height, 2);
    EXPECT_EQ(Bytes(png.rgba.begin(), png.rgba.begin() + 4), (Bytes { 255, 255, 255, 255 }));
    // Byte 16 starts the second row, for which there was no data: it comes out fully clear.
    EXPECT_EQ(Bytes(png.rgba.begin() + 16, png.rgba.end()), Bytes(16, 0));
}

TEST(SavePNGBitmapStream, LargeImagesAreFlushedAsTheyGo)
{
    ::testing::support::TempDir dir;
    const int width = 1000, height = 400;
    Bytes data(static_cast<size_t>(width) * height * 4);
    // Alpha is 255, so the colours pass through unchanged. Red follows the pixel index modulo 251
    // and green the row number cut to 8 bits, which makes shifted or repeated rows show up.
    for (size_t i = 0; i < data.size(); i += 4) {
        data[i] = 255;
        data[i + 1] = static_cast<uint8_t>(i / 4 % 251);
        data[i + 2] = static_cast<uint8_t>(i / 4 / width);
        data[i + 3] = 7;
    }
    xvg::InputMemoryStream memory(data.data(), data.size());
    LosslessBitmapStream stream(&memory, width, height, kPixelRGB32, true, 0);
    ASSERT_TRUE(kevra::xvg::SavePNGBitmapStream(stream, P(dir / "big.png"), width, height, true));
    DecodedPNG png;
    ASSERT_TRUE(ReadPNG(dir / "big.png", png));
    // The last pixel is checked because it is lost first if the final flush is missing. Its index
    // is 399999, so red is 156, and row 399 gives green 143.
    size_t last = (static_cast<size_t>(height) * width - 1) * 4;
    EXPECT_EQ(Bytes(png.rgba.begin() + static_cast<long>(last), png.rgba.end()),
        (Bytes { data[last + 1], data[last + 2], data[last + 3], 255 }));
}

TEST(SavePNGBitmapStream, FailsWhenTheFileCannotBeWritten)
{
    ::testing::support::TempDir dir;
    std::ofstream(dir / "file") << "x";
    Bytes data(4, 0);
    xvg::InputMemoryStream memory(data.data(), data.size());
    LosslessBitmapStream stream(&memory, 1, 1, kPixelRGB32, false, 0);
    // "file" is a regular file, so nothing can be created beneath it.
    EXPECT_FALSE(kevra::xvg::SavePNGBitmapStream(stream, P(dir / "file" / "x.png"), 1, 1, false));
    // A width of 0 is refused, and no partial file may stay behind.
    EXPECT_FALSE(kevra::xvg::SavePNGBitmapStream(stream, P(dir / "zero.png"), 0, 1, false));
    EXPECT_FALSE(std::filesystem::exists(dir / "zero.png.part"));
}

TEST(SavePNGFromJpegWithAlpha, TakesOneAlphaBytePerPixel)
{
    ::testing::support::TempDir dir;
    WriteGreyJPEG(dir / "2.jpg", 8, 4, 100);
    // Left half opaque, right half clear, the last row cut short: it keeps the JPEG's alpha.
    Bytes alpha;
    for (int y = 0; y < 3; ++y) {
        alpha.insert(alpha.end(), 4, 255);
        alpha.insert(alpha.end(), 4, 0);
    }
    // The last row gets 2 of its 8 bytes, so x = 0 and 1 become clear and x = 2 to 7 stay opaque.
    // That is why the checks on row 3 use x = 1 and x = 5.
    alpha.insert(alpha.end(), 2, 0);
    xvg::InputMemoryStream reader(alpha.data(), alpha.size());
    ASSERT_TRUE(kevra::xvg::SavePNGFromJpegWithAlpha(P(dir / "2.jpg"), P(dir / "2.png"), &reader));
    DecodedPNG png;
    ASSERT_TRUE(ReadPNG(dir / "2.png", png));
    ASSERT_EQ(png.width, 8);
    ASSERT_EQ(png.height, 4);
    auto pixel = [&](int x, int y) { return png.rgba.data() + (static_cast<size_t>(y) * 8 + static_cast<size_t>(x)) * 4; };
    // Only colours have a tolerance, since JPEG is lossy; alpha values are copied and must match
    // exactly.
    EXPECT_NEAR(pixel(1, 1)[0], 100, 2);
    EXPECT_EQ(pixel(1, 1)[3], 255);
    EXPECT_EQ(pixel(6, 1)[0], 0); // colour of clear pixels is 0
    EXPECT_EQ(pixel(6, 1)[3], 0);
    EXPECT_EQ(pixel(1, 3)[3], 0);
    EXPECT_EQ(pixel(5, 3)[3], 255);
    EXPECT_NEAR(pixel(5, 3)[1], 100, 2);
}

TEST(SavePNGFromJpegWithAlpha, ReportsMissingAndInvalidJPEGs)
{
    ::testing::support::TempDir dir;
    // Stays alive through all four calls, so the messages add up in order.
    LogLines log;
    std::string missing = (dir / "none.jpg").string();
    EXPECT_FALSE(kevra::xvg::SavePNGFromJpegWithAlpha(P(dir / "none.jpg"), P(dir / "x.png"), nullptr));
    std::ofstream(dir / "fake.jpg") << "GIF89a....";
    EXPECT_FALSE(kevra::xvg::SavePNGFromJpegWithAlpha(P(dir / "fake.jpg"), P(dir / "x.png"), nullptr));
    // Passes the marker check and still cannot be decoded.
    std::ofstream(dir / "broken.jpg") << "\xFF\xD8\xFF\xE0garbage";
    EXPECT_FALSE(kevra::xvg::SavePNGFromJpegWithAlpha(P(dir / "broken.jpg"), P(dir / "x.png"), nullptr));
    // The image module's decoder adds libjpeg's own complaints ("JPEG: ..."); ours are these.
    std::vector<std::string> ours;
    for (const std::string& message : log.Messages())
        if (message.rfind("JPEG: ", 0) != 0)
            ours.push_back(message);
    // The broken file adds no line of its own here, only the decoder's, so two messages remain for
    // three failures.
    EXPECT_EQ(ours, (std::vector<std::string> { "SavePNGFromJpegWithAlpha: Could not open " + missing,
        "SavePNGFromJpegWithAlpha: Invalid JPEG " + (dir / "fake.jpg").string() }));
    EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));

    WriteGreyJPEG(dir / "ok.jpg", 2, 2, 50);
    // The JPEG is good this time and only the target fails, because "fake.jpg" is a file and
    // cannot serve as a directory.
    EXPECT_FALSE(kevra::xvg::SavePNGFromJpegWithAlpha(P(dir / "ok.jpg"), P(dir / "fake.jpg" / "x.png"), nullptr));
    EXPECT_EQ(log.Messages().back(), "SavePNGFromJpegWithAlpha: Could not save " + (dir / "fake.jpg" / "x.png").string());
}
