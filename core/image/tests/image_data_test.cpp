/*
 * Checks the memory layout of images and the operations on them: allocation, copying, border
 * filling, alpha conversion, flipping, mipmaps and writing to files. An image is one block, with a
 * 24-byte header followed by rows of 4-byte pixels, and its allocated sides may be larger than the
 * visible ones. Many tests look at this padding, because mipmaps read it and other operations must
 * leave it alone. MakeImage fills an image from a function of x and y, so expected pixels come
 * from the same function.
 */
#include "image_test_support.h"

#include <kevra/image/image_data.h>
#include <kevra/image/image_loader.h>
#include <kevra/image/image_ops.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace kevra::render;
using namespace imagetest;

namespace {

// The allocated sides and size are expected results, and size counts the whole block in bytes,
// header included.
struct AllocCase {
    const char* name;
    int width;
    int height;
    ImageAllocPadding padding;
    int allocWidth;
    int allocHeight;
    int size;
};

class AllocTest : public ::testing::TestWithParam<AllocCase> {};

TEST_P(AllocTest, PadsEachSideAndSizesTheBlock)
{
    auto& c = GetParam();
    auto image = image::AllocImageData(c.width, c.height, ImageType::RGBA, c.padding);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->allocWidth, c.allocWidth);
    EXPECT_EQ(image->allocHeight, c.allocHeight);
    // The stride follows the allocated width, not the visible one, so code that walks rows by
    // width * 4 goes wrong on padded images.
    EXPECT_EQ(image->stride, c.allocWidth * 4);
    EXPECT_EQ(image::CalcImageDataSize(*image), c.size);
    // The size worked out from bare dimensions must match the one read from an allocated image.
    EXPECT_EQ(image::ImageDataSize(c.width, c.height, c.padding), c.size);
}

// A size is 24 + allocWidth * allocHeight * 4. For 5x3 with even padding that is 24 + 6 * 4 * 4 =
// 120. Power-of-two padding has a lower bound of 2, which is why 1x1 takes 24 + 16 = 40 bytes and
// a width of 0 still becomes 2.
INSTANTIATE_TEST_SUITE_P(Image, AllocTest,
    ::testing::Values(AllocCase { "one_pixel_power_of_two", 1, 1, ImageAllocPadding::PowerOfTwo, 2, 2, 40 },
        AllocCase { "five_by_three_even", 5, 3, ImageAllocPadding::Even, 6, 4, 120 },
        AllocCase { "six_even_stays", 6, 6, ImageAllocPadding::Even, 6, 6, 24 + 144 },
        AllocCase { "power_of_two_300_by_200", 300, 200, ImageAllocPadding::PowerOfTwo, 512, 256, 24 + 512 * 256 * 4 },
        AllocCase { "power_of_two_of_1024_stays", 1024, 3, ImageAllocPadding::PowerOfTwo, 1024, 4, 24 + 1024 * 4 * 4 },
        AllocCase { "zero_power_of_two_is_two", 0, 5, ImageAllocPadding::PowerOfTwo, 2, 8, 24 + 2 * 8 * 4 },
        AllocCase { "no_padding", 7, 3, ImageAllocPadding::None, 7, 3, 24 + 7 * 3 * 4 }),
    [](auto& info) { return std::string(info.param.name); });

// Fixes the binary layout: six 32-bit integers take 24 bytes and the pixels follow in the same
// block. For this 3x2 image slot 1 holds the width 3, slot 3 the padded width 4 and slot 5 the
// stride 4 * 4 = 16, so reordering the fields breaks this test.
TEST(ImageData, HeaderIsSixIntegersBeforeThePixels)
{
    auto image = image::AllocImageData(3, 2, ImageType::GrayAlpha, ImageAllocPadding::Even);
    ASSERT_TRUE(image);
    int32_t header[6];
    std::memcpy(header, image.get(), sizeof header);
    EXPECT_EQ(header[0], 2);
    EXPECT_EQ(header[1], 3);
    EXPECT_EQ(header[2], 2);
    EXPECT_EQ(header[3], 4);
    EXPECT_EQ(header[4], 2);
    EXPECT_EQ(header[5], 16);
    EXPECT_EQ(image->Pixels(), reinterpret_cast<uint8_t*>(image.get()) + 24);
}

struct LimitCase {
    const char* name;
    int width;
    int height;
    ImageAllocPadding padding;
};

class AllocLimitTest : public ::testing::TestWithParam<LimitCase> {};

// A forged header must not wrap into a small size and a buffer too small for its rows.
TEST_P(AllocLimitTest, RefusesSizesBeyondTheLimitBeforeAllocating)
{
    auto& c = GetParam();
    EXPECT_FALSE(image::AllocImageData(c.width, c.height, ImageType::RGBA, c.padding));
    EXPECT_EQ(image::ImageDataSize(c.width, c.height, c.padding), -1);
    EXPECT_EQ(image::CheckedImageDataSize(c.width, c.height, c.padding), -1);
}

// 32768 * 32768 * 4 is 2^32, which would become 0 in 32 bits. The width 16385 is one step too
// wide: it pads to 32768, and 32768 * 16384 * 4 is 2^31. The limit therefore has to be tested on
// the padded sides, and negative sides are refused as well.
INSTANTIATE_TEST_SUITE_P(Image, AllocLimitTest,
    ::testing::Values(LimitCase { "largest_tga_header", 65535, 65535, ImageAllocPadding::None },
        LimitCase { "wraps_32_bits", 32768, 32768, ImageAllocPadding::Even },
        LimitCase { "padding_pushes_over", 16385, 16384, ImageAllocPadding::PowerOfTwo },
        LimitCase { "wide_strip", 2147483647, 1, ImageAllocPadding::None },
        LimitCase { "negative_width", -4, 4, ImageAllocPadding::None },
        LimitCase { "negative_height", 4, -1, ImageAllocPadding::Even }),
    [](auto& info) { return std::string(info.param.name); });

// 16384 * 16384 * 4 is exactly 2^30 bytes of pixels. The limit leaves the 24 header bytes out, or
// this size would be refused.
TEST(ImageData, AcceptsTheLargestAllowedImage)
{
    EXPECT_EQ(image::CheckedImageDataSize(16384, 16384, ImageAllocPadding::PowerOfTwo), 24 + (int64_t(1) << 30));
}

TEST(ImageData, CopyImageCopiesHeaderAndPadding)
{
    auto image = MakeImage(3, 3, ImageType::RGB, Pattern);
    // Row 3 lies below the three visible rows, so the comparison also proves that padding bytes
    // are copied.
    image->Row(3)[5] = 77; // padding
    auto copy = image::CopyImage(*image);
    ASSERT_TRUE(copy);
    EXPECT_EQ(std::memcmp(copy.get(), image.get(), std::size_t(image::CalcImageDataSize(*image))), 0);
}

TEST(ImageData, MakePOTCopiesVisibleRowsIntoPowerOfTwoBlock)
{
    auto image = MakeImage(5, 3, ImageType::RGBA, Pattern);
    // The source is moved in and must not be used afterwards, so the checks below compare with
    // Pattern.
    auto pot = image::MakePOT(std::move(image));
    ASSERT_TRUE(pot);
    EXPECT_EQ(pot->allocWidth, 8);
    EXPECT_EQ(pot->allocHeight, 4);
    EXPECT_EQ(pot->width, 5);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(PixelAt(*pot, x, y), Pattern(x, y));
}

// The source is padded to 8 pixels, a stride of 32 bytes, while the target has 3 pixels and a
// stride of 12. Using one stride for both would put the second row in the wrong place. Source (2,
// 1) lands on (1, 0) and (3, 2) on (2, 1).
TEST(ImageData, CopyRectStepsEachImageByItsOwnStride)
{
    auto src = MakeImage(6, 5, ImageType::RGBA, Pattern, ImageAllocPadding::PowerOfTwo);
    auto dst = MakeImage(3, 3, ImageType::RGBA, [](int, int) { return Pixel { 0, 0, 0, 0 }; }, ImageAllocPadding::None);
    image::CopyRect(*src, 2, 1, 2, 2, *dst, 1, 0);
    EXPECT_EQ(PixelAt(*dst, 1, 0), Pattern(2, 1));
    EXPECT_EQ(PixelAt(*dst, 2, 1), Pattern(3, 2));
    EXPECT_EQ(PixelAt(*dst, 0, 0), (Pixel { 0, 0, 0, 0 }));
    EXPECT_EQ(PixelAt(*dst, 1, 2), (Pixel { 0, 0, 0, 0 }));
}

TEST(ExpandBorder, FillsOnlyThePaddingThatExistsUpToTheBorder)
{
    auto image = MakeImage(6, 6, ImageType::RGBA, Pattern, ImageAllocPadding::PowerOfTwo);
    ASSERT_EQ(image->allocWidth, 8);
    std::vector<uint8_t> before(image->Pixels(), image->Pixels() + image->stride * image->allocHeight);
    // A border of 8 is asked for but just 2 padding columns and rows exist, so the fill has to
    // stop at the allocated edge. Pixel (7, 2) takes its colour from (5, 2), and the corner (7, 7)
    // from (5, 5).
    image::ExpandBorder(*image, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            int sx = std::min(x, 5);
            int sy = std::min(y, 5);
            EXPECT_EQ(PixelAt(*image, x, y), Pattern(sx, sy)) << x << "," << y;
        }
    }
}

// A 4x3 image with even padding is allocated as 4x4, so there is a spare row below but no spare
// column. Writing a border column here would run into the next row.
TEST(ExpandBorder, LeavesSidesWithoutPaddingAndEmptyImagesAlone)
{
    auto image = MakeImage(4, 3, ImageType::RGBA, Pattern, ImageAllocPadding::Even);
    image::ExpandBorder(*image, 1);
    EXPECT_EQ(PixelAt(*image, 3, 3), Pattern(3, 2));
    EXPECT_EQ(image->allocWidth, 4);

    auto empty = image::AllocImageData(0, 0, ImageType::RGBA, ImageAllocPadding::PowerOfTwo);
    // Both sides pad from 0 to 2, so the block has 2 * 2 * 4 = 16 pixel bytes. An empty image has
    // no edge pixel to spread, so the marker bytes must survive.
    std::memset(empty->Pixels(), 9, 16);
    image::ExpandBorder(*empty, 2);
    EXPECT_EQ(empty->Pixels()[0], 9);
}

struct AlphaCase {
    const char* name;
    Pixel in;
    Pixel out;
};

class PremultiplyTest : public ::testing::TestWithParam<AlphaCase> {};
class UnpremultiplyTest : public ::testing::TestWithParam<AlphaCase> {};

// 200 * 128 / 255 is 100.4 and gives 100, and 10 * 254 / 255 is 9.96 and gives 9. Rounding to
// nearest would fail the nearly_opaque case. Alpha itself stays as it was.
TEST_P(PremultiplyTest, TruncatesEachChannelTimesAlpha)
{
    auto& c = GetParam();
    auto image = MakeImage(1, 1, ImageType::RGBA, [&](int, int) { return c.in; });
    image::PremultiplyAlpha(*image);
    EXPECT_EQ(PixelAt(*image, 0, 0), c.out);
}

TEST_P(UnpremultiplyTest, DividesByAlphaAndRounds)
{
    auto& c = GetParam();
    // The image is RGB, so UnpremultiplyAlpha works on the fourth byte whatever the type, unlike
    // PremultiplyAlpha, which skips RGB.
    auto image = MakeImage(1, 1, ImageType::RGB, [&](int, int) { return c.in; });
    image::UnpremultiplyAlpha(*image);
    EXPECT_EQ(PixelAt(*image, 0, 0), c.out);
}

INSTANTIATE_TEST_SUITE_P(Image, PremultiplyTest,
    ::testing::Values(AlphaCase { "half", { 200, 100, 50, 128 }, { 100, 50, 25, 128 } },
        AlphaCase { "nearly_opaque", { 10, 20, 30, 254 }, { 9, 19, 29, 254 } },
        AlphaCase { "opaque", { 10, 20, 255, 255 }, { 10, 20, 255, 255 } },
        AlphaCase { "transparent", { 10, 20, 255, 0 }, { 0, 0, 0, 0 } }),
    [](auto& info) { return std::string(info.param.name); });

// In the half case 50 * 255 / 128 is 99.6 and rounds to 100. Alpha 0 can't be divided by, so such
// a pixel becomes black.
INSTANTIATE_TEST_SUITE_P(Image, UnpremultiplyTest,
    ::testing::Values(AlphaCase { "half", { 100, 50, 25, 128 }, { 199, 100, 50, 128 } },
        AlphaCase { "tiny_alpha_clamps", { 1, 0, 0, 1 }, { 255, 0, 0, 1 } },
        AlphaCase { "opaque", { 1, 2, 3, 255 }, { 1, 2, 3, 255 } },
        AlphaCase { "transparent_is_black", { 40, 50, 60, 0 }, { 0, 0, 0, 0 } }),
    [](auto& info) { return std::string(info.param.name); });

TEST(Premultiply, LeavesTypesWithoutAlphaAndThePaddingAlone)
{
    auto rgb = MakeImage(1, 1, ImageType::RGB, [](int, int) { return Pixel { 200, 100, 50, 0 }; });
    image::PremultiplyAlpha(*rgb);
    EXPECT_EQ(PixelAt(*rgb, 0, 0), (Pixel { 200, 100, 50, 0 }));

    auto rgba = MakeImage(1, 1, ImageType::RGBA, [](int, int) { return Pixel { 200, 100, 50, 128 }; });
    // Pixel 1 is padding in an image one pixel wide. It gets the same bytes as the visible pixel,
    // which would turn into 100, 50, 25 if the loop ran over the allocated width.
    std::memcpy(rgba->Row(0) + 4, "\xC8\x64\x32\x80", 4);
    image::PremultiplyAlpha(*rgba);
    EXPECT_EQ(PixelAt(*rgba, 1, 0), (Pixel { 200, 100, 50, 128 }));
}

TEST(Premultiply, IntoAnotherImageRefusesASmallerOne)
{
    LogCapture log;
    auto src = MakeImage(4, 4, ImageType::GrayAlpha, [](int, int) { return Pixel { 200, 200, 200, 128 }; });
    auto small = MakeImage(2, 2, ImageType::RGB, [](int, int) { return Pixel { 1, 2, 3, 4 }; });
    // A refused call logs an error and leaves the target's size and pixels as they were.
    image::PremultiplyAlpha(*src, *small);
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "image::PremultiplyAlpha: output size is smaller than input size."));
    EXPECT_EQ(small->width, 2);
    EXPECT_EQ(PixelAt(*small, 0, 0), (Pixel { 1, 2, 3, 4 }));

    // A larger target is accepted and takes over the source's size and type, but keeps its own
    // stride of 8 * 4 = 32. Later row access depends on that, since the memory is still laid out
    // for 8 pixels.
    auto dst = image::AllocImageData(8, 8, ImageType::RGB, ImageAllocPadding::None);
    image::PremultiplyAlpha(*src, *dst);
    EXPECT_EQ(dst->width, 4);
    EXPECT_EQ(dst->type, ImageType::GrayAlpha);
    EXPECT_EQ(dst->stride, 32);
    EXPECT_EQ(PixelAt(*dst, 3, 3), (Pixel { 100, 100, 100, 128 }));
}

TEST(VerticalFlip, SwapsRowsAndKeepsTheMiddleOne)
{
    std::vector<uint8_t> rows = { 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3 };
    // Works in place on bare rows of 4-byte pixels, here 1 pixel wide and 3 high. With an odd
    // height the middle row has no partner.
    image::VerticalFlip(rows.data(), 1, 3);
    EXPECT_EQ(rows, (std::vector<uint8_t> { 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1 }));
}

TEST(Mipmap, HalvesSidesRoundingUp)
{
    auto image = MakeImage(5, 3, ImageType::RGB, Pattern);
    // The third output column averages source columns 4 and 5, and column 5 is padding. Filling
    // the border first gives it defined colours.
    image::ExpandBorder(*image, 1);
    auto half = image::MipmapSimple(*image);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->width, 3);
    EXPECT_EQ(half->height, 2);
    EXPECT_EQ(half->allocWidth, 4);
    EXPECT_EQ(half->allocHeight, 2);
    EXPECT_EQ(half->type, ImageType::RGB);
}

TEST(Mipmap, AveragesEachByteWithTheFloor)
{
    // The sums are 7, 1019, 1 and 11. Divided by 4 and cut off they give 1, 254, 0 and 2, and the
    // fourth byte is averaged like the others.
    std::vector<Pixel> block = { { 1, 255, 0, 3 }, { 2, 255, 0, 3 }, { 2, 254, 0, 3 }, { 2, 255, 1, 2 } };
    auto image = MakeImage(2, 2, ImageType::RGB, [&](int x, int y) { return block[std::size_t(y * 2 + x)]; });
    auto half = image::MipmapSimple(*image);
    EXPECT_EQ(PixelAt(*half, 0, 0), (Pixel { 1, 254, 0, 2 }));
}

TEST(Mipmap, OnePixelAfterExpandBorderKeepsThePixel)
{
    auto image = MakeImage(1, 1, ImageType::RGBA, [](int, int) { return Pixel { 10, 20, 30, 40 }; });
    // A 1x1 image is averaged over a 2x2 block with three padding pixels. Once they are copies of
    // the real one, both the plain and the weighted average return it unchanged.
    image::ExpandBorder(*image, 1);
    auto plain = image::MipmapSimple(*image);
    auto weighted = image::MipmapSimpleAlpha(*image);
    EXPECT_EQ(plain->width, 1);
    EXPECT_EQ(PixelAt(*plain, 0, 0), (Pixel { 10, 20, 30, 40 }));
    EXPECT_EQ(PixelAt(*weighted, 0, 0), (Pixel { 10, 20, 30, 40 }));
}

struct AlphaBlockCase {
    const char* name;
    std::array<Pixel, 4> block;
    Pixel out;
};

class MipmapAlphaTest : public ::testing::TestWithParam<AlphaBlockCase> {};

TEST_P(MipmapAlphaTest, WeightsColoursByAlpha)
{
    auto& c = GetParam();
    // The block lists its pixels as top left, top right, bottom left, bottom right.
    auto image = MakeImage(2, 2, ImageType::RGBA, [&](int x, int y) { return c.block[std::size_t(y * 2 + x)]; });
    auto half = image::Mipmap(*image);
    EXPECT_EQ(PixelAt(*half, 0, 0), c.out);
}

// Colours count by their alpha, so the transparent blue and green leave the red at 255, while
// alpha is the floor of 510 / 4 = 127. Four opaque pixels give 255 / 4 = 63.75, rounded to 64, so
// colours round and alpha does not. With a total alpha of 0 there is nothing to divide by and the
// result is 0.
INSTANTIATE_TEST_SUITE_P(Image, MipmapAlphaTest,
    ::testing::Values(
        AlphaBlockCase { "red_beside_transparent", { { { 255, 0, 0, 255 }, { 255, 0, 0, 255 }, { 0, 0, 255, 0 }, { 0, 255, 0, 0 } } }, { 255, 0, 0, 127 } },
        AlphaBlockCase { "four_opaque", { { { 255, 0, 0, 255 }, { 0, 0, 255, 255 }, { 0, 255, 0, 255 }, { 0, 0, 0, 255 } } }, { 64, 64, 64, 255 } },
        AlphaBlockCase { "all_transparent", { { { 255, 0, 0, 0 }, { 0, 0, 255, 0 }, { 9, 9, 9, 0 }, { 0, 0, 0, 0 } } }, { 0, 0, 0, 0 } }),
    [](auto& info) { return std::string(info.param.name); });

// Red is 200 in the left column and 0 in the transparent right one. The plain average is 100 and
// the weighted one 200. Mipmap takes the plain way for RGB and the weighted way for Gray, while
// MipmapPremultiplied averages plainly even for Gray.
TEST(Mipmap, RGBAveragesPlainlyOtherTypesByAlpha)
{
    auto fill = [](int x, int) { return x == 0 ? Pixel { 200, 0, 0, 255 } : Pixel { 0, 0, 0, 0 }; };
    auto rgb = MakeImage(2, 2, ImageType::RGB, fill);
    auto grey = MakeImage(2, 2, ImageType::Gray, fill);
    EXPECT_EQ(PixelAt(*image::Mipmap(*rgb), 0, 0), (Pixel { 100, 0, 0, 127 }));
    EXPECT_EQ(PixelAt(*image::Mipmap(*grey), 0, 0), (Pixel { 200, 0, 0, 127 }));
    EXPECT_EQ(PixelAt(*image::MipmapPremultiplied(*grey), 0, 0), (Pixel { 100, 0, 0, 127 }));
}

TEST(Mipmap, RefusesATooSmallDestination)
{
    LogCapture log;
    auto src = MakeImage(8, 8, ImageType::RGB, Pattern);
    // Half of 8x8 needs 4x4, so 3x3 is too small and must keep its own type and width.
    auto dst = image::AllocImageData(3, 3, ImageType::Gray, ImageAllocPadding::None);
    image::MipmapSimple(*src, *dst);
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "image::MipmapSimple: output size is too small."));
    EXPECT_EQ(dst->type, ImageType::Gray);
    EXPECT_EQ(dst->width, 3);
}

class WriteImageTest : public ::testing::TestWithParam<ImageFileFormat> {};

TEST_P(WriteImageTest, WritesTheRectangleAtItsPosition)
{
    Folder folder;
    // A smooth gradient keeps the JPEG error small, and full alpha lets the alpha check hold for a
    // format that stores none.
    auto image = MakeImage(12, 10, ImageType::RGBA, [](int x, int y) {
        return Pixel { uint8_t(x * 6), uint8_t(y * 6), 128, 255 };
    });
    // The name has no extension, so reading the file back relies on its content.
    auto path = folder.PathOf("out");
    ASSERT_TRUE(image::WriteImage(*image, 4, 2, 8, 8, path, GetParam(), ImageCompressionHint::Fast));
    auto read = LoadImageFile(path, false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 8);
    EXPECT_EQ(read->height, 8);
    // JPEG is lossy, so its channels may differ by up to 12. TGA and PNG must match exactly.
    int tolerance = GetParam() == ImageFileFormat::JPG ? 12 : 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            Pixel want = PixelAt(*image, x + 4, y + 2);
            Pixel got = PixelAt(*read, x, y);
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(got[std::size_t(c)], want[std::size_t(c)], tolerance) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Image, WriteImageTest,
    ::testing::Values(ImageFileFormat::TGA, ImageFileFormat::JPG, ImageFileFormat::PNG),
    [](auto& info) { return std::to_string(int(info.param)); });

TEST(WriteImage, RefusesGIFAndNamesThePath)
{
    LogCapture log;
    Folder folder;
    auto image = MakeImage(2, 2, ImageType::RGBA, Pattern);
    auto path = folder.PathOf("a.gif");
    EXPECT_FALSE(image::WriteImage(*image, 0, 0, 2, 2, path, ImageFileFormat::GIF, ImageCompressionHint::Small));
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "image::WriteImage: GIF format is not supported (" + path.GetString() + ")"));
    // The refusal must come before the file is created, so no empty file is left behind.
    EXPECT_FALSE(folder.Exists("a.gif"));
    EXPECT_FALSE(image::WriteImage(*image, 0, 0, 2, 2, path, ImageFileFormat(7), ImageCompressionHint::Small));
}

} // namespace
