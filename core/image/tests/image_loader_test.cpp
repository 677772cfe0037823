/*
 * Checks how a loader is picked for a file on disk and what the file-level functions do with it.
 * The choice rests on the content, so the tests write files with misleading names into a temporary
 * folder and look at the concrete loader type or the loaded pixels. The failure cases also check
 * logging: a missing file stays silent, and unknown content is reported when loading but not when
 * asking for info. Progressive reading goes through callbacks for the info and the rows.
 */
#include "image_test_support.h"

#include <kevra/foundation/file_system.h>
#include <kevra/image/gif_loader.h>
#include <kevra/image/image_loader.h>
#include <kevra/image/jpeg_loader.h>
#include <kevra/image/png_loader.h>
#include <kevra/image/tga_loader.h>

#include <gtest/gtest.h>

using namespace kevra::render;
using namespace imagetest;

namespace {

Bytes SmallPng(int width = 4, int height = 3)
{
    return EncodePngPixels(width, height, true, false, Pattern);
}

Bytes SmallJpeg()
{
    return EncodeJpeg(8, 8, 3, Pattern);
}

TEST(ImageLoaders, ChooseByContentNotByName)
{
    Folder folder;
    folder.Write("really_png.jpg", SmallPng());
    folder.Write("jpeg_without_extension", SmallJpeg());
    // The cast reveals which concrete loader was chosen. The tests never delete the pointer they
    // get.
    EXPECT_NE(dynamic_cast<PNGLoader*>(GetLoaderForFile(folder.PathOf("really_png.jpg"))), nullptr);
    EXPECT_NE(dynamic_cast<JPEGLoader*>(GetLoaderForFile(folder.PathOf("jpeg_without_extension"))), nullptr);

    ImageFile image;
    ASSERT_TRUE(LoadImageFile(folder.PathOf("really_png.jpg"), false, image));
    EXPECT_EQ(image.info.format, ImageFileFormat::PNG);
    EXPECT_EQ(PixelAt(*image.data, 3, 2), Pattern(3, 2));
    ImageFileInfo info;
    ASSERT_TRUE(GetImageFileInfo(folder.PathOf("jpeg_without_extension"), info));
    EXPECT_EQ(info, (ImageFileInfo { 8, 8, false, ImageType::RGB, ImageFileFormat::JPG }));
}

// The comparison is case-sensitive and expects the extension without its dot.
TEST(ImageLoaders, ExtensionsCompareExactly)
{
    PNGLoader png;
    JPEGLoader jpeg;
    GIFLoader gif;
    TGALoader tga;
    EXPECT_TRUE(png.CheckExtension("png"));
    EXPECT_FALSE(png.CheckExtension("PNG"));
    EXPECT_FALSE(png.CheckExtension(".png"));
    EXPECT_TRUE(jpeg.CheckExtension("jpg"));
    EXPECT_TRUE(jpeg.CheckExtension("jpeg"));
    EXPECT_TRUE(gif.CheckExtension("gif"));
    EXPECT_TRUE(tga.CheckExtension("tga"));
    EXPECT_FALSE(tga.CheckExtension("gif"));
}

TEST(ImageLoaders, UnknownContentLogsOnlyWhenLoading)
{
    LogCapture log;
    Folder folder;
    folder.Write("notes.png", Bytes { 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n' });
    auto path = folder.PathOf("notes.png");
    ImageFileInfo info;
    EXPECT_FALSE(GetImageFileInfo(path, info));
    // Has to be checked before the load below, which adds an error to the same log.
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_FALSE(LoadImageFile(path, false));
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, path.GetString() + ": unsupported file format"));
}

// A missing file yields false or a null pointer from all four entry points and no log message, so
// a caller that wants to report it must do so itself.
TEST(ImageLoaders, MissingFileFailsSilently)
{
    LogCapture log;
    Folder folder;
    ImageFileInfo info;
    InlineImageLoaderCallbacks callbacks([](const ImageFileInfo&) { return true; }, [](const uint8_t*) { return true; });
    EXPECT_FALSE(LoadImageFile(folder.PathOf("missing.png"), true));
    EXPECT_FALSE(GetImageFileInfo(folder.PathOf("missing.png"), info));
    EXPECT_FALSE(LoadImageFileProgressive(folder.PathOf("missing.png"), callbacks));
    EXPECT_EQ(GetLoaderForFile(folder.PathOf("missing.png")), nullptr);
    EXPECT_EQ(log.Count(), 0u);
}

// The signature is complete but the file ends inside the screen descriptor. Choosing a loader
// therefore doesn't promise that the load will work.
TEST(ImageLoaders, ShortGIFIsPickedByTheGIFLoaderWhoseDecodeFails)
{
    Folder folder;
    folder.Write("cut.gif", Bytes { 'G', 'I', 'F', '8', '9', 'a', 4, 0 });
    EXPECT_NE(dynamic_cast<GIFLoader*>(GetLoaderForFile(folder.PathOf("cut.gif"))), nullptr);
    EXPECT_FALSE(LoadImageFile(folder.PathOf("cut.gif"), false));
}

// A TGA header has no signature, so a file passes on plausible header fields alone. Six bytes of
// text are just enough for 2 pixels of 3 bytes.
TEST(ImageLoaders, AnyValidTGAHeaderMakesATGACandidate)
{
    Folder folder;
    Bytes file = TgaHeader(2, 2, 1, 24, 0x20);
    Bytes body = { 'n', 'o', 't', ' ', 'a', 'n' };
    file.insert(file.end(), body.begin(), body.end());
    folder.Write("anything.bin", file);
    EXPECT_NE(dynamic_cast<TGALoader*>(GetLoaderForFile(folder.PathOf("anything.bin"))), nullptr);
    auto image = LoadImageFile(folder.PathOf("anything.bin"), false);
    ASSERT_TRUE(image);
    // TGA stores blue, green, red, so the bytes n, o, t come out as t, o, n, with alpha filled in
    // as 255.
    EXPECT_EQ(PixelAt(*image, 0, 0), (Pixel { 't', 'o', 'n', 255 }));
}

// The flag changes the allocated sides, 300 to 512 and 200 to 256, but not the visible ones.
// Without it the sides stay as they are, since both are already even.
TEST(ImageLoaders, PowerOfTwoFlagPadsTheAllocation)
{
    Folder folder;
    folder.Write("a.png", SmallPng(300, 200));
    auto pot = LoadImageFile(folder.PathOf("a.png"), true);
    auto even = LoadImageFile(folder.PathOf("a.png"), false);
    ASSERT_TRUE(pot && even);
    EXPECT_EQ(pot->width, 300);
    EXPECT_EQ(pot->height, 200);
    EXPECT_EQ(pot->allocWidth, 512);
    EXPECT_EQ(pot->allocHeight, 256);
    EXPECT_EQ(even->allocWidth, 300);
    EXPECT_EQ(even->allocHeight, 200);
}

TEST(ImageLoaders, ProgressiveEntryPointDeliversRowsTopDown)
{
    Folder folder;
    folder.Write("a.png", SmallPng(5, 4));
    std::vector<Pixel> firstPixels;
    ImageFileInfo seen;
    InlineImageLoaderCallbacks callbacks(
        [&](const ImageFileInfo& info) {
            seen = info;
            return true;
        },
        [&](const uint8_t* row) {
            // Copies the first pixel out, so the check does not depend on the row pointer staying
            // valid after the callback. Since Pattern(0, y) is compared with the y-th delivery, it
            // also proves the order.
            firstPixels.push_back({ row[0], row[1], row[2], row[3] });
            return true;
        });
    ASSERT_TRUE(LoadImageFileProgressive(folder.PathOf("a.png"), callbacks));
    EXPECT_EQ(seen, (ImageFileInfo { 5, 4, false, ImageType::RGBA, ImageFileFormat::PNG }));
    ASSERT_EQ(firstPixels.size(), 4u);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(firstPixels[std::size_t(y)], Pattern(0, y));
}

TEST(ImageLoaders, TGACannotBeReadProgressively)
{
    Folder folder;
    Bytes file = TgaHeader(2, 1, 1, 32, 0x28);
    // One pixel of 32 bits needs exactly these 4 bytes, so the file is complete and the refusal is
    // not caused by missing data. It has to come before either callback runs.
    file.insert(file.end(), { 1, 2, 3, 4 });
    folder.Write("a.tga", file);
    int calls = 0;
    InlineImageLoaderCallbacks callbacks([&](const ImageFileInfo&) { return ++calls > 0; }, [&](const uint8_t*) { return ++calls > 0; });
    EXPECT_FALSE(LoadImageFileProgressive(folder.PathOf("a.tga"), callbacks));
    EXPECT_EQ(calls, 0);
}

// Four loaders probe the same open file in turn. If one left the position moved, the next would
// look at the wrong bytes and the PNG check at the end would fail. The final position shows that a
// successful check rewinds as well. The TGA loader must also turn down a PNG, although it has no
// signature to go by.
TEST(ImageLoaders, CheckFileRewindsTheFile)
{
    Folder folder;
    folder.Write("a.png", SmallPng());
    auto file = kevra::FileSystem::Get().OpenFile(folder.PathOf("a.png"), kevra::READ);
    ASSERT_TRUE(file);
    JPEGLoader jpeg;
    GIFLoader gif;
    TGALoader tga;
    PNGLoader png;
    EXPECT_FALSE(jpeg.CheckFile(*file));
    EXPECT_FALSE(gif.CheckFile(*file));
    EXPECT_FALSE(tga.CheckFile(*file));
    EXPECT_TRUE(png.CheckFile(*file));
    EXPECT_EQ(file->Position(), 0);
}

} // namespace
