/*
 * Checks base64 in both directions and PNG decoding to packed RGBA. The PNG input is made in
 * memory by encodePNG, so the decoder is compared with the very pixels that went in. Refusals are
 * tested beside the successes: malformed text, cut-off data and an image over the pixel limit.
 */
#include "base64.h"
#include "png_decoder.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstring>

namespace {

using namespace platform::browser;

struct Base64Case {
    std::string bytes;
    std::string text;
};

class Base64Test : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Test, RoundTrips)
{
    EXPECT_EQ(base64Encode(GetParam().bytes), GetParam().text);
    EXPECT_EQ(base64Decode(GetParam().text), GetParam().bytes);
}

// The last case needs its explicit length, since its first byte is NUL; the bytes 00 FF FE give
// the indices 0, 15, 63, 62, so "AP/+" covers both symbols of the alphabet.
INSTANTIATE_TEST_SUITE_P(Texts, Base64Test,
    ::testing::Values(Base64Case { "", "" }, Base64Case { "f", "Zg==" }, Base64Case { "fo", "Zm8=" },
        Base64Case { "foo", "Zm9v" }, Base64Case { std::string("\0\xff\xfe", 3), "AP/+" }));

TEST(Base64, RefusesMalformedText)
{
    for (auto text : { "Zg=", "Zg=a", "Z===", "Zm9v\n", "Zm9v!A==", "=Zm9" })
        EXPECT_FALSE(base64Decode(text)) << text;
}

std::string encodePNG(int width, int height, const std::vector<unsigned char>& rgba)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer, libpng only reports the size needed; the second call writes into a string of
    // that size.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::string data(size, '\0');
    png_image_write_to_memory(&image, data.data(), &size, 0, rgba.data(), 0, nullptr);
    data.resize(size);
    return data;
}

TEST(PNGDecoder, GivesPackedRGBA)
{
    std::vector<unsigned char> pixels { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 255, 1, 2, 3, 255, 4, 5, 6, 255 };
    Frame frame;
    ASSERT_TRUE(decodePNG(encodePNG(3, 2, pixels), frame));
    EXPECT_EQ(frame.width, 3);
    EXPECT_EQ(frame.height, 2);
    EXPECT_EQ(frame.rgba, pixels);
}

TEST(PNGDecoder, RefusesBrokenAndOversizedImages)
{
    std::vector<unsigned char> pixels(4 * 4 * 4, 128);
    auto data = encodePNG(4, 4, pixels);
    Frame frame;
    EXPECT_FALSE(decodePNG(data.substr(0, data.size() / 2), frame));
    EXPECT_FALSE(decodePNG("not a png", frame));
    // The limit counts pixels and is inclusive: 4 x 4 is 16, so 15 refuses and 16 accepts.
    EXPECT_FALSE(decodePNG(data, frame, 15));
    EXPECT_TRUE(decodePNG(data, frame, 16));
}

} // namespace
