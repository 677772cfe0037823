/*
 * Sizes, allocates, copies and frees image blocks, each a header followed by four-byte pixels in
 * one heap allocation. Sides are padded first, then bounded, and the resulting byte count goes to
 * malloc, so the same padding must serve both the size and the stored fields. A size of -1 means
 * the image is refused.
 */
#include <kevra/image/image_data.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace kevra::render {

// Blocks come from malloc or calloc, so they must go back through free, not delete.
void ImageDataDeleter::operator()(ImageData* image) const
{
    std::free(image);
}

namespace image {

int64_t PadImageSide(int64_t side, ImageAllocPadding padding)
{
    if (side < 0)
        return -1;
    switch (padding) {
    case ImageAllocPadding::Even:
        // Rounds up to even: 5 gives 6, 6 stays 6 and 0 stays 0.
        return (side + 1) & ~int64_t(1);
    case ImageAllocPadding::PowerOfTwo: {
        // Starts at 2, so sides 0 and 1 become 2; a side of 5 goes 2, 4, 8.
        int64_t p = 2;
        while (p < side)
            p <<= 1;
        return p;
    }
    case ImageAllocPadding::None:
    default:
        return side;
    }
}

int64_t CheckedImageDataSize(int width, int height, ImageAllocPadding padding)
{
    int64_t w = PadImageSide(width, padding);
    int64_t h = PadImageSide(height, padding);
    // The upper bound keeps the stride, allocWidth * 4, within int32_t.
    if (w < 0 || h < 0 || w > std::numeric_limits<int32_t>::max() / 4)
        return -1;
    // Checked before the product so that no pair of 32-bit sides can overflow it.
    if (w != 0 && h > kMaxImagePixels / w)
        return -1;
    return int64_t(sizeof(ImageData)) + w * h * 4;
}

int ImageDataSize(int width, int height, ImageAllocPadding padding)
{
    int64_t size = CheckedImageDataSize(width, height, padding);
    return size < 0 || size > std::numeric_limits<int>::max() ? -1 : static_cast<int>(size);
}

int CalcImageDataSize(int a, int b)
{
    // Here a is a stride in bytes and b a row count, so no factor of four is applied.
    return a * b + int(sizeof(ImageData));
}

int CalcImageDataSize(const ImageData& image)
{
    return CalcImageDataSize(image.stride, image.allocHeight);
}

UniqueImageData AllocImageData(int width, int height, ImageType type, ImageAllocPadding padding)
{
    int64_t size = CheckedImageDataSize(width, height, padding);
    if (size < 0)
        return nullptr;
    // malloc leaves the pixels uninitialised; the caller must fill them.
    auto* block = static_cast<ImageData*>(std::malloc(static_cast<std::size_t>(size)));
    if (!block)
        return nullptr;
    block->type = type;
    block->width = width;
    block->height = height;
    block->allocWidth = static_cast<int32_t>(PadImageSide(width, padding));
    block->allocHeight = static_cast<int32_t>(PadImageSide(height, padding));
    block->stride = block->allocWidth * 4;
    return UniqueImageData(block);
}

UniqueImageData CopyImage(const ImageData& image)
{
    int64_t size = int64_t(sizeof(ImageData)) + int64_t(image.stride) * image.allocHeight;
    if (image.stride < 0 || image.allocHeight < 0)
        return nullptr;
    auto* block = static_cast<ImageData*>(std::malloc(static_cast<std::size_t>(size)));
    if (!block)
        return nullptr;
    std::memcpy(block, &image, static_cast<std::size_t>(size));
    return UniqueImageData(block);
}

} // namespace image
} // namespace kevra::render
