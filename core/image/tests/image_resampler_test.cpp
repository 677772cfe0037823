/*
 * Checks resized pixels and kernel weights of ImageResampler along its block, two-pass and nearest
 * paths. Kernel values are compared with figures worked out by hand, and pixels of the block path
 * with Reference, which sums the source pixels again one at a time. Reference takes its weights
 * from the resampler under test, so it checks the summing but not the weights; the tests that read
 * GetHorizontalKernels look at those. Init or a resize sets up the kernel lists, so one of them
 * has to run before the lists are read.
 */
#include "image_test_support.h"

#include <kevra/image/image_ops.h>
#include <kevra/image/image_resampler.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace kevra::render;
using namespace kevra::render::image;
using namespace imagetest;

namespace {

// One point on a kernel curve: the weight expected at the signed distance x, and the reach of the
// kernel. The name becomes part of the test's name, so it must be unique and hold just letters,
// digits and underscores.
struct KernelCase {
    const char* name;
    ResamplingFilterType type;
    float x;
    float weight;
    float support;
};

class KernelTest : public ::testing::TestWithParam<KernelCase> {};

TEST_P(KernelTest, WeighsTheDistance)
{
    auto& c = GetParam();
    const ResamplerFilter& filter = ImageResampler::GetFilter(c.type);
    EXPECT_NEAR(filter.Filter(c.x), c.weight, 1e-6f);
    EXPECT_EQ(filter.support, c.support);
}

// The two Box cases fix a half-open interval: 0.5 weighs 1 and -0.5 weighs 0, so a sample midway
// between two pixels is counted once. Bicubic at 1.5 is -0.5 * (1.5^3 - 5 * 1.5^2 + 8 * 1.5 - 4) =
// -0.5 * 0.125 = -0.0625.
INSTANTIATE_TEST_SUITE_P(Resampler, KernelTest,
    ::testing::Values(KernelCase { "box_inside", ResamplingFilterType::Box, 0.5f, 1.0f, 0.5f },
        KernelCase { "box_open_left", ResamplingFilterType::Box, -0.5f, 0.0f, 0.5f },
        KernelCase { "bilinear", ResamplingFilterType::Bilinear, -0.25f, 0.75f, 1.0f },
        KernelCase { "bspline_centre", ResamplingFilterType::CubicBSpline, 0.0f, 4.0f / 6.0f, 2.0f },
        KernelCase { "mitchell_one", ResamplingFilterType::CubicMitchell, 1.0f, 1.0f / 18.0f, 2.0f },
        KernelCase { "catmull_rom_half", ResamplingFilterType::CubicCatmullRom, 0.5f, 0.5625f, 2.0f },
        KernelCase { "catmull_rom_outside", ResamplingFilterType::CubicCatmullRom, 2.0f, 0.0f, 2.0f },
        KernelCase { "keys_one_and_a_half", ResamplingFilterType::Bicubic, 1.5f, -0.0625f, 2.0f },
        KernelCase { "lanczos_centre", ResamplingFilterType::Lanczos3, 0.0f, 1.0f, 3.0f },
        KernelCase { "lanczos_integer", ResamplingFilterType::Lanczos3, 2.0f, 0.0f, 3.0f },
        KernelCase { "magic_centre", ResamplingFilterType::Magic, 0.0f, 0.75f, 1.5f },
        KernelCase { "magic_one", ResamplingFilterType::Magic, -1.0f, 0.125f, 1.5f },
        KernelCase { "magic_edge", ResamplingFilterType::Magic, 1.5f, 0.0f, 1.5f }),
    [](auto& info) { return std::string(info.param.name); });

// Holds for kernels without negative lobes; a Bicubic weight of -0.0625 would fail it. Both ends
// of a tap range are inclusive, hence the + 1 in the count, and a sum of one keeps a flat image at
// its own brightness.
void ExpectNormalised(const std::vector<ImageResampler::ResampleKernel>& kernels, int srcCount)
{
    for (const auto& k : kernels) {
        EXPECT_GE(k.first, 0);
        EXPECT_LE(k.last, srcCount - 1);
        EXPECT_EQ(k.count, k.last - k.first + 1);
        float sum = 0;
        for (int t = 0; t < k.count; ++t) {
            EXPECT_GE(k.weights[t], 0.0f);
            sum += k.weights[t];
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
    }
}

TEST(ResamplerBlockPath, HalvingFiveClampsKernelsAndNormalises)
{
    ImageResampler resampler;
    ASSERT_TRUE(resampler.Init(5, 5, 3, 3));
    const auto& k = resampler.GetHorizontalKernels();
    ASSERT_EQ(k.size(), 3u);
    EXPECT_EQ(k[0].first, 0);
    EXPECT_EQ(k[2].last, 4);
    ExpectNormalised(k, 5);
    // A strong reduction, a strong enlargement, a ratio just under two and a kept size. The height
    // stays at 2 because just the horizontal lists are looked at.
    for (auto [src, dst] : { std::pair { 1000, 7 }, std::pair { 7, 1000 }, std::pair { 513, 257 }, std::pair { 3, 3 } }) {
        ImageResampler r;
        ASSERT_TRUE(r.Init(src, 2, dst, 2));
        ExpectNormalised(r.GetHorizontalKernels(), src);
    }
}

TEST(ResamplerBlockPath, EnlargingUsesThePlainDistanceWithinOneAndAHalfPixels)
{
    ImageResampler resampler;
    ASSERT_TRUE(resampler.Init(4, 4, 16, 16));
    const auto& k = resampler.GetHorizontalKernels()[6];
    // Centre (6 + 0.5) / 4 = 1.625: sources 0 to 3 at distances 1.125, 0.125, -0.875, -1.875.
    EXPECT_EQ(k.first, 0);
    EXPECT_EQ(k.last, 3);
    ResamplerMagicFilter magic;
    // Filter returns raw weights while the list holds normalised ones, so the sum is divided out
    // below. The tap at -1.875 lies beyond the support of 1.5: it stays in the range but weighs
    // nothing.
    float w[4] = { magic.Filter(1.125f), magic.Filter(0.125f), magic.Filter(-0.875f), magic.Filter(-1.875f) };
    float sum = w[0] + w[1] + w[2] + w[3];
    for (int t = 0; t < 4; ++t)
        EXPECT_NEAR(k.weights[t], w[t] / sum, 1e-6f);
}

TEST(ResamplerBlockPath, AlwaysUsesTheMagicKernel)
{
    auto src = MakeImage(40, 30, ImageType::RGBA, Pattern);
    ImageResampler lanczos(ResamplingFilterType::Lanczos3);
    ImageResampler box(ResamplingFilterType::Box);
    auto a = lanczos.ResampleImageFast(*src, 17, 13);
    auto b = box.ResampleImageFast(*src, 17, 13);
    auto c = ResampleImage(*src, 17, 13);
    ASSERT_TRUE(a && b && c);
    for (int y = 0; y < 13; ++y) {
        // Compares the 17 visible pixels of a row and leaves out the padding column, since the
        // allocation is rounded up to an even 18 by 14.
        EXPECT_EQ(std::memcmp(a->Row(y), b->Row(y), 17 * 4), 0);
        EXPECT_EQ(std::memcmp(a->Row(y), c->Row(y), 17 * 4), 0);
    }
    EXPECT_EQ(a->allocWidth, 18);
    EXPECT_EQ(a->allocHeight, 14);
}

// The same sums as the block path, taken pixel by pixel without blocks or bands.
Pixel Reference(const ImageResampler& r, const ImageData& src, int x, int y)
{
    // The kernels are those of the last resize, so r must already have resampled src to the size
    // that x and y refer to.
    const auto& kx = r.GetHorizontalKernels()[std::size_t(x)];
    const auto& ky = r.GetVerticalKernels()[std::size_t(y)];
    float acc[4] = {};
    // Each source row is summed across before its vertical weight is applied. Float addition
    // depends on order, so swapping the loops could change the last bit and break the exact
    // comparison.
    for (int j = 0; j < ky.count; ++j) {
        float row[4] = {};
        for (int i = 0; i < kx.count; ++i) {
            const uint8_t* p = src.Row(ky.first + j) + (kx.first + i) * 4;
            // The factor is about 1/255: colours are weighted by their alpha, so a transparent
            // pixel adds no colour. Alpha itself stays on the 0 to 255 scale.
            float f = float(p[3]) * 0.003921569f;
            float v[4] = { p[0] * f, p[1] * f, p[2] * f, float(p[3]) };
            for (int c = 0; c < 4; ++c)
                row[c] += kx.weights[i] * v[c];
        }
        for (int c = 0; c < 4; ++c)
            acc[c] += ky.weights[j] * row[c];
    }
    // Undoes the weighting by alpha. At zero alpha the colour sums are zero too, so the fallback
    // factor just avoids dividing by zero.
    float f = acc[3] != 0 ? 255.0f / acc[3] : 255.0f;
    Pixel out;
    // The limit is tested before the conversion because a uint8_t would wrap above 255. Adding 0.5
    // before truncating rounds to nearest, which is right because the sums are not negative.
    for (int c = 0; c < 3; ++c)
        out[std::size_t(c)] = acc[c] * f > 255.0f ? 255 : uint8_t(int(acc[c] * f + 0.5f));
    out[3] = acc[3] > 255.0f ? 255 : uint8_t(int(acc[3] + 0.5f));
    return out;
}

// A failed ASSERT in a helper leaves just the helper, so the caller's loops go on to the next
// position.
void ExpectNear(const Pixel& a, const Pixel& b, const std::string& where)
{
    for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(a[std::size_t(c)], b[std::size_t(c)], 1) << where;
}

TEST(ResamplerBlockPath, BlocksAndBandsMeetWithoutSeams)
{
    // 300 columns and rows: one block of 256 and one of 44, bands of 256 and 44 rows.
    auto src = MakeImage(600, 610, ImageType::RGBA, Pattern);
    ImageResampler r;
    auto out = r.ResampleImageFast(*src, 300, 300);
    ASSERT_TRUE(out);
    // Positions 255 and 256 lie on either side of the boundary, and 299 is the last. The width is
    // halved exactly while 610 to 300 is not a whole ratio, so the two axes run on different
    // kernels.
    for (int y : { 0, 1, 254, 255, 256, 257, 299 })
        for (int x : { 0, 128, 255, 256, 257, 299 })
            ExpectNear(PixelAt(*out, x, y), Reference(r, *src, x, y), std::to_string(x) + "," + std::to_string(y));
}

// The block path sums each sample's taps in kernel order, several samples at once; the
// result must be the very bytes the sums taken one pixel at a time give, for every shape of
// kernel: halving, odd ratios, enlarging, a kept axis, blocks that end mid-pair.
TEST(ResamplerBlockPath, EveryPixelIsTheSumsTakenOnePixelAtATime)
{
    struct Case {
        int srcWidth, srcHeight, width, height;
    };
    // A repeatable hash of the position. The top byte picks the alpha, with extra weight on both
    // extremes: 10 gives 0, 11 gives 255 and 12 stays 12.
    auto noisy = [](int x, int y) {
        uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        uint8_t alpha = (h >> 24) % 5 == 0 ? 0 : (h >> 24) % 5 == 1 ? 255 : uint8_t(h >> 24);
        return Pixel { uint8_t(h), uint8_t(h >> 8), uint8_t(h >> 16), alpha };
    };
    // Sizes are picked for the blocks of 256 columns: 513 = 2 * 256 + 1 leaves a last block of one
    // column, and 259 = 256 + 3 leaves one of three.
    for (Case c : { Case { 1026, 515, 513, 258 }, Case { 601, 37, 200, 13 }, Case { 7, 5, 20, 13 },
             Case { 300, 9, 300, 4 }, Case { 9, 300, 4, 300 }, Case { 1000, 3, 259, 1 } }) {
        auto src = MakeImage(c.srcWidth, c.srcHeight, ImageType::RGBA, noisy);
        ImageResampler r;
        auto out = r.ResampleImageFast(*src, c.width, c.height);
        ASSERT_TRUE(out);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // No tolerance here, unlike in ExpectNear. The ASSERT stands in the test body
                // itself, so the first differing pixel ends the test with one message.
                ASSERT_EQ(PixelAt(*out, x, y), Reference(r, *src, x, y))
                    << c.srcWidth << "x" << c.srcHeight << " to " << c.width << "x" << c.height << " at " << x << "," << y;
            }
        }
    }
}

TEST(ResamplerBlockPath, RowRangesMayStartAnywhereFromTheirFirstSourceRow)
{
    auto src = MakeImage(64, 200, ImageType::RGBA, Pattern);
    ImageResampler r;
    auto whole = r.ResampleImageFast(*src, 30, 90);
    ASSERT_TRUE(whole);
    std::vector<uint8_t> part(std::size_t(30 * 4) * 20, 0);
    int first = 37;
    // The last row is inclusive: 37 to 56 makes 20 rows. The source pointer must stand at the
    // first source row that output row 37 needs, not at row 0. The kernels are those left by the
    // resize above.
    r.ResampleRows(first, first + 19, src->Row(r.GetMinSourceRow(first)), src->stride, part.data(), 30 * 4);
    for (int y = 0; y < 20; ++y)
        EXPECT_EQ(std::memcmp(part.data() + y * 120, whole->Row(first + y), 120), 0) << y;

    // A last row below the first is an empty range; the filler bytes would show a stray write.
    std::vector<uint8_t> untouched(120, 0xAB);
    r.ResampleRows(5, 4, src->Pixels(), src->stride, untouched.data(), 120);
    EXPECT_EQ(untouched, std::vector<uint8_t>(120, 0xAB));
}

TEST(ResamplerBlockPath, TransparentRegionsStayTransparentAndLowAlphaKeepsItsColour)
{
    auto src = MakeImage(16, 16, ImageType::RGBA, [](int x, int) {
        return x < 8 ? Pixel { 200, 50, 10, 0 } : Pixel { 250, 10, 100, 2 };
    });
    auto out = ResampleImage(*src, 8, 8);
    ASSERT_TRUE(out);
    EXPECT_EQ(PixelAt(*out, 0, 4), (Pixel { 0, 0, 0, 0 }));
    // Needs float sums: 250 * 2 / 255 = 1.96 turns back into 250, but rounded to 2 on the way it
    // would come out as 255, outside the tolerance.
    Pixel faint = PixelAt(*out, 7, 4);
    EXPECT_EQ(faint[3], 2);
    EXPECT_NEAR(faint[0], 250, 2);
    EXPECT_NEAR(faint[2], 100, 2);
}

TEST(ResamplerTwoPass, EnlargingByFourWithBilinearUsesTheTwoNearestSamples)
{
    ImageResampler r(ResamplingFilterType::Bilinear);
    r.SetupContributionForUpsample(4.0f, 16, 4);
    const auto& lists = r.GetContributions();
    ASSERT_EQ(lists.size(), 16u);
    // Outputs 0, 1, 14 and 15 are left out because one of their two neighbours falls outside the
    // source: for 1 the centre is 0.375, and floor(0.375 - 0.5) = -1.
    for (std::size_t i = 2; i < 14; ++i) {
        std::vector<ImageResampler::Contribution> used;
        for (const auto& e : lists[i].entries) {
            if (e.weight != 0.0f)
                used.push_back(e);
        }
        ASSERT_EQ(used.size(), 2u) << i;
        // Source sample n has its centre at n + 0.5. For i = 5 the centre is 5.5 / 4 = 1.375, and
        // floor(0.875) = 0 gives samples 0 and 1.
        double c = (double(i) + 0.5) / 4.0;
        int near = int(std::floor(c - 0.5));
        EXPECT_EQ(used[0].index, near);
        EXPECT_EQ(used[1].index, near + 1);
        EXPECT_NEAR(used[0].weight + used[1].weight, 1.0f, 1e-6f);
    }
}

TEST(ResamplerTwoPass, ResizesWithTheConstructedKernel)
{
    // A flat image keeps its colour under any kernel whose weights sum to one. The resize enlarges
    // the width and reduces the height, so both directions are run.
    auto flat = MakeImage(10, 10, ImageType::RGBA, [](int, int) { return Pixel { 90, 120, 200, 255 }; });
    for (auto type : { ResamplingFilterType::Box, ResamplingFilterType::Bilinear, ResamplingFilterType::CubicMitchell,
             ResamplingFilterType::Lanczos3 }) {
        ImageResampler r(type);
        auto up = r.ResampleImage(*flat, 23, 7);
        ASSERT_TRUE(up);
        EXPECT_EQ(up->width, 23);
        EXPECT_EQ(up->height, 7);
        Pixel p = PixelAt(*up, 11, 3);
        EXPECT_NEAR(p[0], 90, 2);
        EXPECT_NEAR(p[2], 200, 2);
        EXPECT_NEAR(p[3], 255, 2);
    }
}

TEST(ResamplerNearest, PicksTheSourcePixelByFixedPointSteps)
{
    // Red holds the source column, so an output pixel tells where it was read from.
    auto src = MakeImage(3, 1, ImageType::RGBA, [](int x, int) { return Pixel { uint8_t(x), 0, 0, 255 }; });
    ImageResampler r(ResamplingFilterType::NearestN);
    auto out = r.ResampleImage(*src, 6, 1);
    ASSERT_TRUE(out);
    std::vector<int> columns;
    for (int x = 0; x < 6; ++x)
        columns.push_back(PixelAt(*out, x, 0)[0]);
    EXPECT_EQ(columns, (std::vector<int> { 0, 0, 1, 1, 2, 2 }));
}

TEST(ResamplerNearest, NeverStepsOutsideTheSource)
{
    auto src = MakeImage(1, 1, ImageType::RGBA, [](int, int) { return Pixel { 7, 8, 9, 10 }; });
    ImageResampler r(ResamplingFilterType::NearestN);
    // One output pixel advances 1/100000 of a source pixel. Rounding in the step adds up along the
    // row, so the last pixel is the one most likely to leave column 0.
    auto out = r.ResampleImageNearest(*src, 100000, 1);
    ASSERT_TRUE(out);
    EXPECT_EQ(PixelAt(*out, 99999, 0), (Pixel { 7, 8, 9, 10 }));
}

} // namespace
