#pragma once

#include <kevra/image/image_data.h>

#include <cstddef>
#include <cstdint>

namespace kevra {
class Path;
}

// Plain functions on caller-owned images; they keep no state and run on any thread.
// They do not check geometry: rectangles and borders must fit the allocations.
namespace kevra::render::image {

// Copies h rows of w pixels between positions, each image stepped by its own stride.
void CopyRect(const ImageData& src, int srcX, int srcY, int w, int h, ImageData& dst, int dstX, int dstY);

// A block of the same size and type with power-of-two padding; the padding stays undefined.
UniqueImageData MakePOT(UniqueImageData image);
UniqueImageData MakePOT(const ImageData& image);

// Repeats the last column and the last row up to `border` pixels into the padding.
void ExpandBorder(ImageData& image, int border);

void PremultiplyAlpha(ImageData& image);
// Writes src premultiplied into dst's own allocation; refuses a dst smaller than src.
void PremultiplyAlpha(const ImageData& src, ImageData& dst);
void UnpremultiplyAlpha(ImageData& image);

// Flips `height` tightly packed rows of `width` RGBA pixels upside down.
void VerticalFlip(uint8_t* pixels, int width, int height);

// Resizes through the resampler's block path, which always filters with its own
// smooth kernel; the result has even padding.
UniqueImageData ResampleImage(const ImageData& image, std::size_t width, std::size_t height);

// Halving, (n + 1) >> 1 per side. The source of an odd side must have its edge repeated
// one pixel into the padding (ExpandBorder(image, 1)) first.
void MipmapSimple(const ImageData& src, ImageData& dst);
UniqueImageData MipmapSimple(const ImageData& src);
UniqueImageData MipmapSimpleAlpha(const ImageData& src);
// The plain average for RGB, the alpha-weighted one for every other type.
UniqueImageData Mipmap(const ImageData& src);
// On premultiplied pixels the plain average is the alpha-correct one.
UniqueImageData MipmapPremultiplied(const ImageData& src);
void MipmapPremultiplied(const ImageData& src, ImageData& dst);

bool WriteImage(int stride, const uint8_t* pixels, ImageType type, int width, int height, const Path& path,
    ImageFileFormat format, ImageCompressionHint hint);
// Writes the width x height rectangle whose top-left pixel is (x, y).
bool WriteImage(ImageData& image, int x, int y, int width, int height, const Path& path, ImageFileFormat format,
    ImageCompressionHint hint);

} // namespace kevra::render::image
