/*
 * Tests the colour helpers: unpacking integers into float channels, packing them back into bytes,
 * mixing, and transforms that multiply and then add. Packing and applying a transform clamp to
 * 0..1, while a plain Color may hold values beyond it. Results that can round are compared through
 * ExpectNear.
 */
#include <kevra/foundation/color.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace kevra;

namespace {
void ExpectNear(const Color& actual, const Color& expected)
{
    EXPECT_NEAR(actual.r, expected.r, 1e-6);
    EXPECT_NEAR(actual.g, expected.g, 1e-6);
    EXPECT_NEAR(actual.b, expected.b, 1e-6);
    EXPECT_NEAR(actual.a, expected.a, 1e-6);
}
} // namespace

TEST(Color, UnpacksBytesTimesTheNearestFloatToOne255th)
{
    ExpectNear(GetColor(0xFF000080u), { 1, 0, 0, 128.0f / 255 });
    // With an alpha argument the low 24 bits are RGB and the top byte, here 0x12, is ignored;
    // without one the lowest byte is alpha. The given alpha is clamped for an integer, but not for
    // a Color.
    ExpectNear(GetColor(0x12FF8000u, 2.0f), { 1, 128.0f / 255, 0, 1 });
    ExpectNear(GetColor(0x00FF8000u, -1.0f), { 1, 128.0f / 255, 0, 0 });
    EXPECT_EQ(GetColor(Color { 0.1f, 0.2f, 0.3f, 0.4f }, 2.5).a, 2.5f);
    EXPECT_EQ(GetColor(glm::vec4(1, 2, 3, 4)), (Color { 1, 2, 3, 4 }));
}

TEST(Color, PacksInBothByteOrders)
{
    Color c { 1, 0.5f, 0, 1 };
    // Packing truncates, so 0.5 * 255 = 127.5 becomes 0x7F. PackColor puts red in the lowest byte,
    // PackUInt32 in the highest.
    EXPECT_EQ(PackColor(c), 0xFF007FFFu);
    EXPECT_EQ(PackUInt32(c), 0xFF7F00FFu);
    EXPECT_EQ(PackVec4(c), glm::vec4(1, 0.5f, 0, 1));
}

TEST(Color, PackingRoundTripsEveryByte)
{
    for (unsigned b = 0; b < 256; ++b) {
        unsigned value = (b << 24) | ((255 - b) << 16) | (b << 8) | (b ^ 0x5A);
        // Because packing truncates, an unpacked byte times 255 must not land just below that
        // byte.
        ASSERT_EQ(PackUInt32(GetColor(value)), value) << b;
    }
}

TEST(Color, PackingClampsChannelsOutsideTheRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(PackUInt32({ 2.0f, -1.0f, 1.0f, 0.0f }), 0xFF00FF00u);
    EXPECT_EQ(PackColor({ 1.5f, 0, -0.5f, 7 }), 0xFF0000FFu);
    EXPECT_EQ(PackUInt32({ nan, 1, 1, 1 }), 0x00FFFFFFu);
}

TEST(Color, MixAndTransforms)
{
    Color a { 0, 0.2f, 1, 1 }, b { 1, 0.4f, 0, 0 };
    EXPECT_EQ(Mix(0, a, b), a);
    EXPECT_EQ(Mix(1, a, b), b);
    ExpectNear(Mix(0.5f, a, b), { 0.5f, 0.3f, 0.5f, 0.5f });

    ColorTransform t { { 2, 2, 2, 1 }, { 0.5f, 0, -1, 0 } };
    Color c { 0.4f, 0.4f, 0.4f, 1 };
    // Red is 0.4 * 2 + 0.5 = 1.3, clamped to 1; blue is 0.4 * 2 - 1 = -0.2, clamped to 0.
    ExpectNear(GetTransformedColor(c, t), { 1, 0.8f, 0, 1 });
    EXPECT_EQ(c, (Color { 0.4f, 0.4f, 0.4f, 1 }));
    ApplyColorTransform(c, t);
    ExpectNear(c, { 1, 0.8f, 0, 1 });
}

TEST(Color, ComposedTransformsApplyTheFirstThenTheSecond)
{
    ColorTransform first { { 0.5f, 1, 0.8f, 1 }, { 0.1f, -0.2f, 0, 0.05f } };
    ColorTransform second { { 1.2f, 0.5f, 1, 0.9f }, { 0, 0.1f, 0.05f, 0 } };
    Color c { 0.3f, 0.6f, 0.5f, 0.7f };
    // Red goes 0.3 * 0.5 + 0.1 = 0.25, then * 1.2 = 0.3. No intermediate channel leaves 0..1,
    // where clamping between the two steps would spoil the match.
    ExpectNear(GetTransformedColor(c, MultiplyColorTransform(first, second)), GetTransformedColor(GetTransformedColor(c, first), second));
}

TEST(Color, EqualityIsExactAndNotANumberIsNeverEqual)
{
    Color c { 0.1f, 0.2f, 0.3f, 0.4f };
    EXPECT_EQ(c, c);
    EXPECT_NE(c, (Color { 0.1f, 0.2f, 0.3f, 0.41f }));
    Color nan { std::nanf(""), 0, 0, 0 };
    EXPECT_NE(nan, nan);
    EXPECT_EQ((ColorPack { 1, 2, 3, 4 }), (ColorPack { 1, 2, 3, 4 }));
    EXPECT_NE((ColorPack { 1, 2, 3, 4 }), (ColorPack { 1, 2, 3, 5 }));
}

TEST(Color, PrintsTheIdentityTransform)
{
    std::ostringstream out;
    out << ColorTransform {};
    EXPECT_EQ(out.str(), "Cxform(mul=Color(1, 1, 1, 1),add=Color(0, 0, 0, 0))");
}
