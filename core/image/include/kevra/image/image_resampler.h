#pragma once

#include <kevra/foundation/color.h>
#include <kevra/image/image_data.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kevra::render {

enum class ResamplingFilterType : int32_t {
    NearestN = 0,
    Box = 1,
    Bilinear = 2,
    CubicBSpline = 3,
    CubicMitchell = 4,
    CubicCatmullRom = 5,
    Bicubic = 6,
    Lanczos3 = 7,
    Magic = 8,
};

namespace image {

// A kernel: its weight at signed distance x, zero beyond the support.
class ResamplerFilter {
public:
    explicit ResamplerFilter(float radius) : support(radius) {}
    virtual ~ResamplerFilter() = default;
    virtual float Filter(float x) const = 0;

    float support;
};

class ResamplerNearestNFilter final : public ResamplerFilter {
public:
    ResamplerNearestNFilter() : ResamplerFilter(0.0f) {}
    float Filter(float) const override { return 0.0f; }
};

class ResamplerBoxFilter final : public ResamplerFilter {
public:
    ResamplerBoxFilter() : ResamplerFilter(0.5f) {}
    float Filter(float x) const override;
};

class ResamplerBilinearFilter final : public ResamplerFilter {
public:
    ResamplerBilinearFilter() : ResamplerFilter(1.0f) {}
    float Filter(float x) const override;
};

// Mitchell-Netravali with parameters B and C.
class ResampleCubicFilter final : public ResamplerFilter {
public:
    ResampleCubicFilter(float b, float c) : ResamplerFilter(2.0f), m_b(b), m_c(c) {}
    float Filter(float x) const override;

private:
    float m_b;
    float m_c;
};

// Keys' cubic with parameter a.
class ResamplerBicubicFilter final : public ResamplerFilter {
public:
    explicit ResamplerBicubicFilter(float a) : ResamplerFilter(2.0f), m_a(a) {}
    float Filter(float x) const override;

private:
    float m_a;
};

class ResamplerLanzos3Filter final : public ResamplerFilter {
public:
    ResamplerLanzos3Filter() : ResamplerFilter(3.0f) {}
    float Filter(float x) const override;
};

// Piecewise quadratic, never negative: the block path's kernel.
class ResamplerMagicFilter final : public ResamplerFilter {
public:
    ResamplerMagicFilter() : ResamplerFilter(1.5f) {}
    float Filter(float x) const override;
};

// Separable resizing of RGBA images. The block path (Init, ResampleRows,
// ResampleImageFast) is the one the system uses: single precision, premultiplied alpha,
// 256 x 256 destination blocks, always the Magic kernel; an axis that keeps its size is
// left as it is. The kernel chosen at
// construction serves only the two-pass path (ResampleImage). One user at a time.
class ImageResampler final {
public:
    static constexpr int kBlockSize = 256;

    // One destination sample's source range (inclusive) and its weights.
    struct ResampleKernel {
        int first = 0;
        int last = -1;
        int count = 0;
        const float* weights = nullptr;
    };
    struct Contribution {
        int index = 0;
        float weight = 0;
    };
    struct ContributionList {
        int count = 0;
        std::vector<Contribution> entries;
    };

    ImageResampler();
    explicit ImageResampler(ResamplingFilterType type);

    static const ResamplerFilter& GetFilter(ResamplingFilterType type);

    // Prepares the block path; false when its buffers cannot be allocated.
    bool Init(int srcWidth, int srcHeight, int dstWidth, int dstHeight);
    // Destination rows first ... last (inclusive, all columns). `src` points at source
    // row GetMinSourceRow(firstDstRow), `dst` at destination row firstDstRow.
    void ResampleRows(int firstDstRow, int lastDstRow, const uint8_t* src, int srcStrideBytes, uint8_t* dst,
        int dstStrideBytes);
    int GetMinSourceRow(int dstRow) const;
    int GetMaxSourceRow(int dstRow) const;
    UniqueImageData ResampleImageFast(const ImageData& src, int width, int height);

    UniqueImageData ResampleImage(const ImageData& src, std::size_t width, std::size_t height);
    UniqueImageData ResampleImageNearest(const ImageData& src, std::size_t width, std::size_t height);

    int CalcMaxSrcSpan(int dstCount, float scale) const;
    void SetupContributionForDownsample(float scale, std::size_t dstCount, std::size_t srcCount);
    void SetupContributionForUpsample(float scale, std::size_t dstCount, std::size_t srcCount);
    void CalcContributionForSampling(float scale, std::size_t dstCount, std::size_t srcCount, float support,
        bool unscaledDistance);
    void ResampleX(ImageData* dst, const ImageData* src);
    void ResampleY(ImageData* dst, const ImageData* src);

    const std::vector<ResampleKernel>& GetHorizontalKernels() const { return m_kernelsX; }
    const std::vector<ResampleKernel>& GetVerticalKernels() const { return m_kernelsY; }
    const std::vector<ContributionList>& GetContributions() const { return m_contributions; }
private:
    void GenerateKernels(int srcCount, int dstCount, std::vector<ResampleKernel>& kernels, std::vector<float>& weights);
    void ResampleBlockX(const uint8_t* row, int blockX, int blockEnd, Color* out);
    void ResampleBlockY(int firstRow, int blockX, int blockEnd, int y, uint8_t* out);

    std::vector<ContributionList> m_contributions;
    int m_dstWidth = 0;
    int m_dstHeight = 0;
    int m_blockSize = kBlockSize;
    // Same size on both axes: rows are copied as they are.
    bool m_identity = false;
    std::vector<ResampleKernel> m_kernelsX;
    std::vector<float> m_weightsX;
    std::vector<ResampleKernel> m_kernelsY;
    std::vector<float> m_weightsY;
    std::unique_ptr<Color[]> m_colorBuffer;
    int m_colorBufferRows = 0;
    float m_support = 0;
    const ResamplerFilter* m_filter = nullptr;
    std::unique_ptr<Color[]> m_rowBuffer;
    int m_rowBufferSize = 0;
};

} // namespace image
} // namespace kevra::render
