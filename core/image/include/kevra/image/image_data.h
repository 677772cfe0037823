#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kevra::render {

// What the source pixels carried; the storage is RGBA in every case.
enum class ImageType : int32_t {
    Unknown = 0,
    Gray = 1,
    GrayAlpha = 2,
    RGB = 3,
    RGBA = 4,
};

// How each allocated side is rounded up from the visible one.
enum class ImageAllocPadding : int32_t {
    None = 0,
    Even = 1,
    PowerOfTwo = 2,
};

enum class ImageFileFormat : int32_t {
    TGA = 0,
    JPG = 1,
    PNG = 2,
    GIF = 3,
};

enum class ImageCompressionHint : int32_t {
    Fast = 0,
    Small = 1,
};

// A decoded image as one heap block: this 24-byte header, then allocHeight rows of
// stride bytes of R, G, B, A pixels, top row first. The block crosses threads as raw
// bytes, so the header's layout is fixed.
struct ImageData final {
    ImageType type;
    int32_t width;
    int32_t height;
    int32_t allocWidth;
    int32_t allocHeight;
    int32_t stride;

    uint8_t* Pixels() { return reinterpret_cast<uint8_t*>(this) + sizeof(ImageData); }
    const uint8_t* Pixels() const { return reinterpret_cast<const uint8_t*>(this) + sizeof(ImageData); }
    uint8_t* Row(int y) { return Pixels() + static_cast<std::ptrdiff_t>(y) * stride; }
    const uint8_t* Row(int y) const { return Pixels() + static_cast<std::ptrdiff_t>(y) * stride; }
};
static_assert(sizeof(ImageData) == 24, "the image header is six 32-bit integers");

// Frees the block as a whole.
struct ImageDataDeleter final {
    void operator()(ImageData* image) const;
};
using UniqueImageData = std::unique_ptr<ImageData, ImageDataDeleter>;

namespace image {

// The largest allocation an image may have, padding included: every decoder checks a
// file's size against it before it allocates, so a forged header cannot wrap a size.
inline constexpr int64_t kMaxImagePixels = int64_t(1) << 28;
// The largest side any decoder accepts (the TGA and GIF headers cannot say more).
inline constexpr int kMaxImageSide = 65535;

// The padded side for a requested side, in 64 bits; -1 for a negative side.
int64_t PadImageSide(int64_t side, ImageAllocPadding padding);
// The block size, or -1 when the image is larger than kMaxImagePixels allows.
int64_t CheckedImageDataSize(int width, int height, ImageAllocPadding padding);

// 24 + padded width x padded height x 4; -1 when that does not fit the limits.
int ImageDataSize(int width, int height, ImageAllocPadding padding);
// a x b + 24: the block for rows of a bytes.
int CalcImageDataSize(int a, int b);
int CalcImageDataSize(const ImageData& image);

// Null when the allocation fails or the image is beyond the limits; the pixels are undefined.
UniqueImageData AllocImageData(int width, int height, ImageType type, ImageAllocPadding padding);
UniqueImageData CopyImage(const ImageData& image);

} // namespace image
} // namespace kevra::render
