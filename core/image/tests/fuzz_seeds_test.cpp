/*
 * Builds small PNG, JPEG, GIF and TGA files in memory and stores them in one seed folder per
 * format. The writing test is disabled, so a normal run leaves the source tree alone. Between them
 * the files cover interlaced, palette, run-length, progressive and two-frame data. Fixtures and
 * encoders produce the PNG, JPEG and GIF files, while the TGA bodies are written out by hand
 * behind a generated header.
 */
#include "image_test_support.h"

#include <kevra/image/image_data.h>
#include <kevra/image/image_ops.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace kevra::render;
using namespace imagetest;

namespace {

// Writes the fuzz targets' seed files into the source tree. Run it by hand after a
// change to the formats:
//   kevra_core_image_tests --gtest_also_run_disabled_tests --gtest_filter='FuzzSeeds.*'
void Save(const std::string& format, const std::string& name, const Bytes& bytes)
{
    std::filesystem::path dir = std::filesystem::path(KEVRA_SOURCE_DIR) / "core/image/fuzz/seeds" / format;
    // Creates missing parent folders too and accepts an existing one, so a repeated run overwrites
    // the old seeds.
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes Join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(FuzzSeeds, DISABLED_Write)
{
    Save("png", "rgba.png", EncodePngPixels(8, 8, true, false, Pattern));
    Save("png", "interlaced.png", EncodePngPixels(9, 7, false, true, Pattern));
    PngFixture palette;
    palette.width = 4;
    palette.height = 2;
    palette.colorType = 3;
    palette.palette = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 } };
    palette.transparency = { 128 };
    palette.rows = { { 0, 1, 2, 1 }, { 2, 1, 0, 0 } };
    Save("png", "palette.png", EncodePng(palette));
    PngFixture grey;
    grey.width = 3;
    grey.height = 2;
    grey.colorType = 4;
    grey.bitDepth = 16;
    grey.interlaced = true;
    // Grey with alpha at 16 bits takes 4 bytes a pixel, so 3 pixels fill a row of 12 bytes.
    grey.rows = { Bytes(12, 0x40), Bytes(12, 0xC0) };
    Save("png", "grey16.png", EncodePng(grey));

    Save("jpeg", "rgb.jpg", EncodeJpeg(16, 16, 3, Pattern, 50));
    Save("jpeg", "grey.jpg", EncodeJpeg(8, 8, 1, Pattern, 50));
    Save("jpeg", "progressive.jpg", EncodeJpeg(16, 8, 3, Pattern, 50, true));

    GifFixture gif;
    gif.width = 6;
    gif.height = 5;
    gif.globalColors = PaddedColors({ { 0, 0, 0 }, { 255, 0, 0 }, { 0, 255, 0 } });
    GifFrame frame;
    frame.width = 6;
    frame.height = 5;
    frame.transparentIndex = 2;
    frame.indices.assign(30, 1);
    frame.indices[7] = 2;
    gif.frames = { frame };
    Save("gif", "transparent.gif", EncodeGif(gif));
    gif.frames[0].interlaced = true;
    gif.frames[0].localColors = PaddedColors({ { 9, 9, 9 }, { 200, 200, 200 } });
    // Copied from the local frame, not from gif.frames[0], so the interlacing and local table set
    // above stay with the first frame.
    GifFrame second = frame;
    second.width = 2;
    second.height = 2;
    second.indices.assign(4, 0);
    gif.frames.push_back(second);
    Save("gif", "interlaced_animated.gif", EncodeGif(gif));

    Save("tga", "rgba.tga", Join(TgaHeader(2, 2, 2, 32, 0x28), Bytes { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 }));
    // 0x82 repeats one 3-byte pixel 3 times and 0x02 introduces 3 literal pixels, which gives the
    // 6 pixels of a 3x2 image.
    Save("tga", "rle.tga", Join(TgaHeader(10, 3, 2, 24, 0x00), Bytes { 0x82, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 1, 1, 1 }));
    // Two 4-byte map entries come first, then 0x83 repeats index 1 for the 4 pixels.
    Save("tga", "mapped.tga", Join(TgaHeader(9, 4, 1, 8, 0x10, 1, 2, 32), Bytes { 1, 2, 3, 4, 5, 6, 7, 8, 0x83, 1 }));
    Save("tga", "grey16.tga", Join(TgaHeader(2, 2, 1, 16, 0x20), Bytes { 0xFF, 0x7F, 0x1F, 0x00 }));
}

} // namespace
