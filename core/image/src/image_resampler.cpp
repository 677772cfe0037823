/*
 * Resizes images with separable filters: a horizontal pass, then a vertical one, each a weighted
 * sum of source pixels. The fast route calls Init to build kernels for both axes, then
 * ResampleRows works through small blocks in float, holding the horizontal results in
 * m_colorBuffer. The other route, ResampleImage, works in fixed point through a whole intermediate
 * image and uses m_contributions for one axis at a time. Both weight colour by alpha in the first
 * pass and divide it out in the second. The working buffers are members, so one resampler can do
 * only one resize at a time.
 */
#include <kevra/image/image_resampler.h>

#include <kevra/image/image_ops.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kevra::render::image {

float ResamplerBoxFilter::Filter(float x) const
{
    // One end is open and the other closed, so a sample exactly between two pixels counts for one
    // of them and not both.
    return x > -0.5f && x <= 0.5f ? 1.0f : 0.0f;
}

float ResamplerBilinearFilter::Filter(float x) const
{
    float t = std::fabs(x);
    return t < 1.0f ? 1.0f - t : 0.0f;
}

float ResampleCubicFilter::Filter(float x) const
{
    // The polynomials give six times the weight, hence the division at the end. With b = 0 and c =
    // 0.5 the centre is 6 / 6 = 1; with b = 1 and c = 0 it is 4 / 6, which blurs even at the
    // original size.
    double t = std::fabs(double(x));
    double b = m_b;
    double c = m_c;
    double v;
    if (t < 1.0)
        v = (12 - 9 * b - 6 * c) * t * t * t + (-18 + 12 * b + 6 * c) * t * t + (6 - 2 * b);
    else if (t < 2.0)
        v = (-b - 6 * c) * t * t * t + (6 * b + 30 * c) * t * t + (-12 * b - 48 * c) * t + (8 * b + 24 * c);
    else
        return 0.0f;
    return float(v) / 6.0f;
}

float ResamplerBicubicFilter::Filter(float x) const
{
    // For any m_a the weight is 1 at distance 0 and 0 at distances 1 and 2, so a sample that falls
    // on a source pixel returns that pixel.
    double t = std::fabs(double(x));
    double a = m_a;
    if (t < 1.0)
        return float((a + 2) * t * t * t - (a + 3) * t * t + 1);
    if (t < 2.0)
        return float(a * t * t * t - 5 * a * t * t + 8 * a * t - 4 * a);
    return 0.0f;
}

namespace {

double Sinc(float u)
{
    // The limit at zero is 1; the formula itself would divide zero by zero.
    if (u == 0.0f)
        return 1.0;
    float pu = 3.1415927f * u;
    return std::sin(double(pu)) / double(pu);
}

} // namespace

float ResamplerLanzos3Filter::Filter(float x) const
{
    float t = std::fabs(x);
    if (t >= 3.0f)
        return 0.0f;
    return float(Sinc(t) * Sinc(t / 3.0f));
}

// A bell made of three parabolas that join at 0.5 on both sides, where each piece gives 0.5, and
// reach zero at 1.5. No weight is negative, which StorePixel depends on.
float ResamplerMagicFilter::Filter(float x) const
{
    if (x < -1.5f || x > 1.5f)
        return 0.0f;
    if (x < -0.5f)
        return float(0.5 * (double(x) + 1.5) * (double(x) + 1.5));
    if (x > 0.5f)
        return float(0.5 * (double(x) - 1.5) * (double(x) - 1.5));
    return 0.75f - x * x;
}

const ResamplerFilter& ImageResampler::GetFilter(ResamplingFilterType type)
{
    // Built once and only read afterwards, from any thread.
    static const ResamplerNearestNFilter nearest;
    static const ResamplerBoxFilter box;
    static const ResamplerBilinearFilter bilinear;
    static const ResampleCubicFilter bspline(1.0f, 0.0f);
    static const ResampleCubicFilter mitchell(1.0f / 3.0f, 1.0f / 3.0f);
    static const ResampleCubicFilter catmullRom(0.0f, 0.5f);
    static const ResamplerBicubicFilter bicubic(-0.5f);
    static const ResamplerLanzos3Filter lanczos;
    static const ResamplerMagicFilter magic;
    // Indexed by the value of ResamplingFilterType, so the order here must follow the enum. A
    // value outside the table falls back to Catmull-Rom.
    static const ResamplerFilter* const filters_[9] = { &nearest, &box, &bilinear, &bspline, &mitchell, &catmullRom,
        &bicubic, &lanczos, &magic };
    int index = int(type);
    return *filters_[index >= 0 && index < 9 ? index : int(ResamplingFilterType::CubicCatmullRom)];
}

ImageResampler::ImageResampler()
    : ImageResampler(ResamplingFilterType::CubicCatmullRom)
{
}

ImageResampler::ImageResampler(ResamplingFilterType type)
    : m_support(GetFilter(type).support)
    , m_filter(&GetFilter(type))
{
}

// Computes, for each output position on one axis, the range of source pixels it reads and their
// weights. Kernels point straight into the weights vector, so it is sized once before they are
// filled and must not be resized while they are in use.
void ImageResampler::GenerateKernels(int srcCount, int dstCount, std::vector<ResampleKernel>& kernels,
    std::vector<float>& weights)
{
    kernels.clear();
    weights.clear();
    if (srcCount <= 0 || dstCount <= 0)
        return;
    float scale = float(dstCount) / float(srcCount);
    // Shrinking widens the filter so that every source pixel still contributes. For 100 to 50
    // pixels with support 1.5, scale is 0.5, s is 3, slots is 7 and stretch is 0.5.
    float s = scale < 1.0f ? m_support / scale : m_support;
    int slots = int(std::ceil(2.0f * s) + 1.0f);
    kernels.resize(std::size_t(dstCount));
    weights.assign(std::size_t(dstCount) * std::size_t(slots), 0.0f);
    float stretch = std::min(scale, 1.0f);
    if (srcCount == dstCount) {
        // An axis that keeps its size keeps its pixels: the full-size level of a large
        // image must stay as sharp as the source.
        for (int i = 0; i < dstCount; ++i) {
            float* w = &weights[std::size_t(i) * std::size_t(slots)];
            w[0] = 1.0f;
            kernels[std::size_t(i)] = { i, i, 1, w };
        }
        return;
    }
    for (int i = 0; i < dstCount; ++i) {
        // The centre of output pixel i in source coordinates. At scale 0.5, pixel 10 has its
        // centre at 21, and with s = 3 it reads pixels 18 to 24.
        float c = (float(i) + 0.5f) / scale;
        int first = std::clamp(int(c - s), 0, srcCount - 1);
        int last = std::clamp(int(c + s), 0, srcCount - 1);
        // Keeps rounding from giving a kernel more taps than its slots, which would write into the
        // weights of the next one.
        last = std::min(last, first + slots - 1);
        float* w = &weights[std::size_t(i) * std::size_t(slots)];
        float sum = 0.0f;
        for (int j = first; j <= last; ++j) {
            // The extra 0.5 measures to the centre of source pixel j; stretch brings the distance
            // back to the filter's own scale.
            w[j - first] = m_filter->Filter(((c - float(j)) - 0.5f) * stretch);
            sum += w[j - first];
        }
        // Weights are made to sum to 1, so brightness holds even where the range was cut at an
        // image edge. A zero sum leaves zero weights instead of dividing by it.
        float inverse = sum != 0.0f ? 1.0f / sum : 0.0f;
        for (int j = first; j <= last; ++j)
            w[j - first] *= inverse;
        kernels[std::size_t(i)] = { first, last, last - first + 1, w };
    }
}

int ImageResampler::CalcMaxSrcSpan(int dstCount, float scale) const
{
    // Estimates how many source pixels a run of dstCount outputs touches: with support 1.5 and
    // scale 0.5, 16 outputs give 3 * 2 + 32 = 38.
    float s = scale < 1.0f ? m_support / scale : m_support;
    return int(std::ceil(s) * 2.0f + std::ceil(float(dstCount) / scale));
}

bool ImageResampler::Init(int srcWidth, int srcHeight, int dstWidth, int dstHeight)
{
    // The fast route uses Magic whatever type the constructor was given. m_support has to change
    // with the filter, since GenerateKernels reads both.
    m_filter = &GetFilter(ResamplingFilterType::Magic);
    m_support = m_filter->support;
    m_dstWidth = std::max(dstWidth, 0);
    m_dstHeight = std::max(dstHeight, 0);
    m_identity = srcWidth == dstWidth && srcHeight == dstHeight;
    GenerateKernels(srcWidth, dstWidth, m_kernelsX, m_weightsX);
    GenerateKernels(srcHeight, dstHeight, m_kernelsY, m_weightsY);
    m_colorBuffer.reset();
    m_rowBuffer.reset();
    m_colorBufferRows = 0;
    m_rowBufferSize = 0;
    // An empty side is not a failure: the kernels stay empty, and ResampleImageFast checks for
    // that.
    if (m_kernelsX.empty() || m_kernelsY.empty())
        return true;

    float scaleX = float(dstWidth) / float(srcWidth);
    float scaleY = float(dstHeight) / float(srcHeight);
    int rows = CalcMaxSrcSpan(m_blockSize, scaleY);
    int columns = CalcMaxSrcSpan(m_blockSize, scaleX);
    // Never less than the blocks and bands really reach, whatever the rounding above.
    for (int b = 0; b < m_dstHeight; ++b)
        rows = std::max(rows, GetMaxSourceRow(std::min(b + m_blockSize - 1, m_dstHeight - 1)) - GetMinSourceRow(b) + 1);
    // Blocks start at column 0 and advance by m_blockSize, so only those starts are tried. The row
    // loop above tries every start, because ResampleRows may be called with any first row.
    for (int b = 0; b < m_dstWidth; b += m_blockSize) {
        int end = std::min(b + m_blockSize, m_dstWidth) - 1;
        columns = std::max(columns, m_kernelsX[std::size_t(end)].last - m_kernelsX[std::size_t(b)].first + 1);
    }
    m_colorBuffer.reset(new (std::nothrow) Color[std::size_t(rows) * std::size_t(m_blockSize)]);
    m_rowBuffer.reset(new (std::nothrow) Color[std::size_t(columns)]);
    if (!m_colorBuffer || !m_rowBuffer) {
        // Empty kernels make a later ResampleRows return at once instead of using a missing
        // buffer.
        m_kernelsX.clear();
        m_kernelsY.clear();
        return false;
    }
    m_colorBufferRows = rows;
    m_rowBufferSize = columns;
    return true;
}

int ImageResampler::GetMinSourceRow(int dstRow) const
{
    if (m_kernelsY.empty())
        return 0;
    return m_kernelsY[std::size_t(std::clamp(dstRow, 0, int(m_kernelsY.size()) - 1))].first;
}

int ImageResampler::GetMaxSourceRow(int dstRow) const
{
    // With no kernels the maximum is -1 and the minimum 0, so a loop from one to the other runs
    // zero times.
    if (m_kernelsY.empty())
        return -1;
    return m_kernelsY[std::size_t(std::clamp(dstRow, 0, int(m_kernelsY.size()) - 1))].last;
}

namespace {

// The four channels of a `Color` as one SSE register: each lane gets the very multiplies and
// adds, in the same order, that the per-channel code does, so the results are the same bits.
using Lanes = float __attribute__((vector_size(16)));
// Load and Store copy raw bytes between the two types, so they must match in size.
static_assert(sizeof(Color) == sizeof(Lanes) && std::is_trivially_copyable_v<Color>);

inline Lanes Load(const Color* c)
{
    Lanes v;
    std::memcpy(&v, c, sizeof v);
    return v;
}

inline void Store(Color* c, Lanes v)
{
    std::memcpy(static_cast<void*>(c), &v, sizeof v); // Color is trivially copyable
}

// One RGBA pixel as floats, colour times alpha / 255, alpha as it is.
inline Lanes Premultiplied(const uint8_t* p)
{
#if defined(__SSE2__)
    int32_t word;
    std::memcpy(&word, p, sizeof word);
    __m128i zero = _mm_setzero_si128();
    // Interleaving with zero twice widens the four bytes to four 32-bit integers.
    __m128i ints = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    __m128 v = _mm_cvtepi32_ps(ints);
    __m128 f = _mm_mul_ps(_mm_shuffle_ps(v, v, 0xFF), _mm_set1_ps(0.003921569f));
    __m128 colour = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    // Takes the scaled colour from the first three lanes and the untouched alpha from the fourth.
    return _mm_or_ps(_mm_and_ps(colour, _mm_mul_ps(v, f)), _mm_andnot_ps(colour, v));
#else
    float f = float(p[3]) * 0.003921569f;
    return Lanes { float(p[0]) * f, float(p[1]) * f, float(p[2]) * f, float(p[3]) };
#endif
}

} // namespace

// Filters one source row for output columns blockX up to but not including blockEnd. Source pixels
// are converted to premultiplied floats once, in m_rowBuffer, since neighbouring kernels overlap.
// The range runs from the first kernel's start to the last kernel's end, which holds because both
// move only forward along the row.
void ImageResampler::ResampleBlockX(const uint8_t* row, int blockX, int blockEnd, Color* out)
{
    int first = m_kernelsX[std::size_t(blockX)].first;
    int last = m_kernelsX[std::size_t(blockEnd - 1)].last;
    const uint8_t* p = row + std::ptrdiff_t(first) * 4;
    Color* buffer = m_rowBuffer.get();
    for (int x = first; x <= last; ++x, p += 4)
        Store(&buffer[x - first], Premultiplied(p));
    // Two samples at a time when their kernels are as long: two independent chains of adds
    // keep the adder busy, and each sample still sums its taps in order.
    int j = blockX;
    for (; j + 1 < blockEnd; j += 2) {
        const ResampleKernel& k0 = m_kernelsX[std::size_t(j)];
        const ResampleKernel& k1 = m_kernelsX[std::size_t(j + 1)];
        // Kernels cut at an image edge can be shorter. The loop below then finishes the block one
        // sample at a time, with the same results.
        if (k0.count != k1.count)
            break;
        const Color* in0 = &buffer[k0.first - first];
        const Color* in1 = &buffer[k1.first - first];
        Lanes sum0 = {};
        Lanes sum1 = {};
        for (int t = 0; t < k0.count; ++t) {
            sum0 += k0.weights[t] * Load(in0 + t);
            sum1 += k1.weights[t] * Load(in1 + t);
        }
        Store(&out[j - blockX], sum0);
        Store(&out[j + 1 - blockX], sum1);
    }
    for (; j < blockEnd; ++j) {
        const ResampleKernel& k = m_kernelsX[std::size_t(j)];
        const Color* in = &buffer[k.first - first];
        Lanes sum = {};
        for (int t = 0; t < k.count; ++t)
            sum += k.weights[t] * Load(in + t);
        Store(&out[j - blockX], sum);
    }
}

namespace {

// Undoes the premultiplication and rounds. Colour 200 at alpha 128 arrives as about 100.4 and is
// multiplied by 255 / 128 to give 200 again. Only the top is clamped: Magic has no negative
// weights, so sums cannot fall below zero. A filter with negative lobes would need a lower clamp
// as well.
void StorePixel(Lanes sum, uint8_t* o)
{
    float a = sum[3];
    float f = a != 0.0f ? 255.0f / a : 255.0f;
    float c[3] = { sum[0] * f, sum[1] * f, sum[2] * f };
    for (int i = 0; i < 3; ++i)
        o[i] = c[i] > 255.0f ? 255 : uint8_t(int(c[i] + 0.5f));
    o[3] = a > 255.0f ? 255 : uint8_t(int(a + 0.5f));
}

} // namespace

void ImageResampler::ResampleBlockY(int firstRow, int blockX, int blockEnd, int y, uint8_t* out)
{
    const ResampleKernel& k = m_kernelsY[std::size_t(y)];
    // firstRow is the source row stored at the start of m_colorBuffer. Each buffered row is
    // m_blockSize wide, so that step moves one source row down in the same column.
    const Color* column = &m_colorBuffer[std::size_t(k.first - firstRow) * std::size_t(m_blockSize)];
    int width = blockEnd - blockX;
    uint8_t* o = out + std::ptrdiff_t(blockX) * 4;
    // Every column of the row shares the kernel: four at a time, for independent chains of adds.
    int j = 0;
    for (; j + 3 < width; j += 4) {
        Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {};
        const Color* in = column + j;
        for (int t = 0; t < k.count; ++t, in += m_blockSize) {
            float w = k.weights[t];
            s0 += w * Load(in);
            s1 += w * Load(in + 1);
            s2 += w * Load(in + 2);
            s3 += w * Load(in + 3);
        }
        StorePixel(s0, o + std::ptrdiff_t(j) * 4);
        StorePixel(s1, o + std::ptrdiff_t(j + 1) * 4);
        StorePixel(s2, o + std::ptrdiff_t(j + 2) * 4);
        StorePixel(s3, o + std::ptrdiff_t(j + 3) * 4);
    }
    for (; j < width; ++j) {
        Lanes sum = {};
        const Color* in = column + j;
        for (int t = 0; t < k.count; ++t, in += m_blockSize)
            sum += k.weights[t] * Load(in);
        StorePixel(sum, o + std::ptrdiff_t(j) * 4);
    }
}

// Produces output rows firstDstRow to lastDstRow inclusive, after Init. src must point at source
// row GetMinSourceRow(firstDstRow), not at row 0, and dst at the place for firstDstRow, so a
// caller can supply just the strip it needs.
void ImageResampler::ResampleRows(int firstDstRow, int lastDstRow, const uint8_t* src, int srcStrideBytes, uint8_t* dst,
    int dstStrideBytes)
{
    if (lastDstRow < firstDstRow || m_kernelsX.empty() || m_kernelsY.empty() || !m_colorBuffer)
        return;
    firstDstRow = std::max(firstDstRow, 0);
    lastDstRow = std::min(lastDstRow, m_dstHeight - 1);
    // Strides count in whole pixels.
    std::ptrdiff_t srcStride = std::ptrdiff_t(srcStrideBytes / 4) * 4;
    std::ptrdiff_t dstStride = std::ptrdiff_t(dstStrideBytes / 4) * 4;
    // At equal size the bytes are copied, which also keeps the colour of fully transparent pixels;
    // the float passes would lose it.
    if (m_identity) {
        for (int y = firstDstRow; y <= lastDstRow; ++y)
            std::memcpy(dst + std::ptrdiff_t(y - firstDstRow) * dstStride, src + std::ptrdiff_t(y - firstDstRow) * srcStride,
                std::size_t(m_dstWidth) * 4);
        return;
    }
    int base = GetMinSourceRow(firstDstRow);
    for (int band = firstDstRow; band <= lastDstRow; band += m_blockSize) {
        int bandEnd = std::min(lastDstRow, band + m_blockSize - 1);
        int rowFirst = GetMinSourceRow(band);
        int rowLast = GetMaxSourceRow(bandEnd);
        for (int blockX = 0; blockX < m_dstWidth; blockX += m_blockSize) {
            int blockEnd = std::min(blockX + m_blockSize, m_dstWidth);
            // All source rows the band needs are filtered horizontally before any output row is
            // summed, because each output row draws on several. Rows shared with the next band are
            // computed again, as the buffer holds one block of one band.
            for (int r = rowFirst; r <= rowLast; ++r) {
                ResampleBlockX(src + std::ptrdiff_t(r - base) * srcStride, blockX, blockEnd,
                    &m_colorBuffer[std::size_t(r - rowFirst) * std::size_t(m_blockSize)]);
            }
            for (int y = band; y <= bandEnd; ++y)
                ResampleBlockY(rowFirst, blockX, blockEnd, y, dst + std::ptrdiff_t(y - firstDstRow) * dstStride);
        }
    }
}

UniqueImageData ImageResampler::ResampleImageFast(const ImageData& src, int width, int height)
{
    UniqueImageData out = AllocImageData(width, height, src.type, ImageAllocPadding::Even);
    if (!out)
        return nullptr;
    if (!Init(src.width, src.height, width, height))
        return nullptr;
    if (m_kernelsX.empty() || m_kernelsY.empty()) {
        // Nothing to sample from: the result is transparent.
        std::memset(out->Pixels(), 0, std::size_t(out->stride) * std::size_t(out->allocHeight));
        return out;
    }
    // The source pointer starts at the first row the kernels read, as ResampleRows expects.
    ResampleRows(0, height - 1, src.Row(GetMinSourceRow(0)), src.stride, out->Pixels(), out->stride);
    return out;
}

void ImageResampler::SetupContributionForDownsample(float scale, std::size_t dstCount, std::size_t srcCount)
{
    if (!m_filter)
        return;
    // Shrinking widens the support by 1 / scale, and the false flag has distances multiplied by
    // scale to match. Enlarging keeps both in source pixels.
    CalcContributionForSampling(scale, dstCount, srcCount, m_support / scale, false);
}

void ImageResampler::SetupContributionForUpsample(float scale, std::size_t dstCount, std::size_t srcCount)
{
    if (!m_filter)
        return;
    CalcContributionForSampling(scale, dstCount, srcCount, m_support, true);
}

void ImageResampler::CalcContributionForSampling(float scale, std::size_t dstCount, std::size_t srcCount, float support,
    bool unscaledDistance)
{
    m_contributions.assign(dstCount, ContributionList {});
    int capacity = int(std::ceil(2.0 * double(support)) + 1.0);
    std::vector<float> weights;
    for (std::size_t i = 0; i < dstCount; ++i) {
        ContributionList& list = m_contributions[i];
        list.entries.reserve(std::size_t(std::max(capacity, 0)));
        double c = (double(i) + 0.5) / double(scale);
        int left = int(c - double(support));
        int right = int(c + double(support));
        weights.clear();
        float total = 0.0f;
        for (int j = left; j <= right; ++j) {
            // Weights are worked out for positions outside the source too, and they count towards
            // total. Such positions then get no entry, so every stored index is valid, but near an
            // edge the weights need not sum to 1.
            float d = float((c - double(j)) - 0.5);
            float w = m_filter->Filter(unscaledDistance ? d : d * scale);
            weights.push_back(w);
            total += w;
        }
        for (int j = left; j <= right; ++j) {
            if (j < 0 || std::size_t(j) >= srcCount || total == 0.0f)
                continue;
            list.entries.push_back({ j, weights[std::size_t(j - left)] / total });
        }
        list.count = int(list.entries.size());
    }
}

namespace {

uint8_t Clamp255(int64_t v)
{
    // Filters with negative lobes can overshoot in both directions, so both ends are clamped.
    return uint8_t(std::clamp<int64_t>(v, 0, 255));
}

} // namespace

void ImageResampler::ResampleX(ImageData* dst, const ImageData* src)
{
    int width = std::min(dst->width, int(m_contributions.size()));
    for (int y = 0; y < src->height && y < dst->allocHeight; ++y) {
        const uint8_t* in = src->Row(y);
        uint8_t* out = dst->Row(y);
        for (int x = 0; x < width; ++x) {
            int64_t a = 0, c[3] = { 0, 0, 0 };
            for (const Contribution& e : m_contributions[std::size_t(x)].entries) {
                const uint8_t* p = in + std::ptrdiff_t(e.index) * 4;
                // Weights are fixed point with 65536 as 1. The colour sum is scaled by alpha *
                // 256, so the stored result is premultiplied: colour 200 at alpha 255 with full
                // weight gives 13056000 / 65536 = 199. m_contributions must hold the horizontal
                // axis at this point.
                int64_t w = int64_t(e.weight * 65536.0f);
                int64_t aw = int64_t(p[3]) * w;
                a += aw;
                int64_t s = aw / 256;
                for (int k = 0; k < 3; ++k)
                    c[k] += int64_t(p[k]) * s;
            }
            uint8_t* o = out + std::ptrdiff_t(x) * 4;
            for (int k = 0; k < 3; ++k)
                o[k] = Clamp255(c[k] / 65536);
            o[3] = Clamp255(a / 65536);
        }
    }
}

void ImageResampler::ResampleY(ImageData* dst, const ImageData* src)
{
    int height = std::min(dst->height, int(m_contributions.size()));
    int width = std::min(dst->width, src->width);
    for (int y = 0; y < height; ++y) {
        const ContributionList& list = m_contributions[std::size_t(y)];
        uint8_t* out = dst->Row(y);
        for (int x = 0; x < width; ++x) {
            int64_t a = 0, c[3] = { 0, 0, 0 };
            for (const Contribution& e : list.entries) {
                const uint8_t* p = src->Row(e.index) + std::ptrdiff_t(x) * 4;
                int64_t w = int64_t(e.weight * 65536.0f);
                for (int k = 0; k < 3; ++k)
                    c[k] += w * p[k];
                a += w * p[3];
            }
            // A sum of zero or less becomes 256, which gives divisor 1 and an output alpha of 0,
            // and avoids dividing by zero.
            if (a <= 0 || list.entries.empty())
                a = 256;
            // Dividing by the alpha sum removes the premultiplication. Colour 199 at alpha 255
            // with full weight gives 13041664 / 65280 = 199.
            int64_t divisor = a > 256 ? a / 256 : 1;
            uint8_t* o = out + std::ptrdiff_t(x) * 4;
            for (int k = 0; k < 3; ++k)
                o[k] = Clamp255(c[k] / divisor);
            o[3] = Clamp255(a / 65536);
        }
    }
}

UniqueImageData ImageResampler::ResampleImage(const ImageData& src, std::size_t width, std::size_t height)
{
    // Comparing addresses works because GetFilter returns the same static object for a type on
    // every call.
    if (m_filter == &GetFilter(ResamplingFilterType::NearestN))
        return ResampleImageNearest(src, width, height);
    if (src.width <= 0 || src.height <= 0)
        return nullptr;
    // The intermediate image has the new width and the old height. ResampleX must finish before
    // the vertical setup, which overwrites m_contributions.
    UniqueImageData middle = AllocImageData(int(width), src.height, src.type, ImageAllocPadding::Even);
    if (!middle)
        return nullptr;
    float sx = float(width) / float(src.width);
    if (sx < 1.0f)
        SetupContributionForDownsample(sx, width, std::size_t(src.width));
    else
        SetupContributionForUpsample(sx, width, std::size_t(src.width));
    ResampleX(middle.get(), &src);
    UniqueImageData out = AllocImageData(int(width), int(height), src.type, ImageAllocPadding::Even);
    if (!out)
        return nullptr;
    float sy = float(height) / float(src.height);
    if (sy < 1.0f)
        SetupContributionForDownsample(sy, height, std::size_t(src.height));
    else
        SetupContributionForUpsample(sy, height, std::size_t(src.height));
    ResampleY(out.get(), middle.get());
    return out;
}

UniqueImageData ImageResampler::ResampleImageNearest(const ImageData& src, std::size_t width, std::size_t height)
{
    UniqueImageData out = AllocImageData(int(width), int(height), src.type, ImageAllocPadding::Even);
    // Returns before the divisions below when either size is zero; the pixels are not written in
    // that case.
    if (!out || width == 0 || height == 0 || src.width <= 0 || src.height <= 0)
        return out;
    // Source steps in 16.16 fixed point. The added 1 makes up for the truncated division: from 2
    // to 6 pixels the step is 21846, so x = 3 gives 65538 >> 16 = 1, where 21845 would give 0. The
    // clamp below absorbs any excess this builds up.
    uint64_t stepX = (uint64_t(src.width) * 65536) / width + 1;
    uint64_t stepY = (uint64_t(src.height) * 65536) / height + 1;
    for (std::size_t y = 0; y < height; ++y) {
        // 64-bit products and a clamp, so that no size can step outside the source.
        int row = int(std::min<uint64_t>((y * stepY) >> 16, uint64_t(src.height - 1)));
        const uint8_t* in = src.Row(row);
        uint8_t* o = out->Row(int(y));
        for (std::size_t x = 0; x < width; ++x) {
            int column = int(std::min<uint64_t>((x * stepX) >> 16, uint64_t(src.width - 1)));
            std::memcpy(o + x * 4, in + std::ptrdiff_t(column) * 4, 4);
        }
    }
    return out;
}

UniqueImageData ResampleImage(const ImageData& image, std::size_t width, std::size_t height)
{
    // A new resampler for each call means that calls share no working buffers.
    ImageResampler resampler;
    return resampler.ResampleImageFast(image, int(width), int(height));
}

} // namespace kevra::render::image
