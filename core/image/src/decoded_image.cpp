/*
 * Gates decoder output on size: both functions take their padding from the same helper, so the
 * size that is checked is the size that is then allocated.
 */
#include "decoded_image.h"

#include <kevra/foundation/log.h>

namespace kevra::render::detail {

namespace {

ImageAllocPadding PaddingFor(bool powerOfTwo)
{
    return powerOfTwo ? ImageAllocPadding::PowerOfTwo : ImageAllocPadding::Even;
}

} // namespace

bool DecodedImageFits(int width, int height, bool powerOfTwo, const char* decoder)
{
    // CheckedImageDataSize also gives -1 for a negative side, so that is refused here too, while a
    // zero side is not refused for being zero.
    if (width > image::kMaxImageSide || height > image::kMaxImageSide
        || image::CheckedImageDataSize(width, height, PaddingFor(powerOfTwo)) < 0) {
        LogError("%s: a %d x %d image is too large", decoder, width, height);
        return false;
    }
    return true;
}

UniqueImageData AllocDecodedImage(int width, int height, ImageType type, bool powerOfTwo, const char* decoder)
{
    if (!DecodedImageFits(width, height, powerOfTwo, decoder))
        return nullptr;
    return image::AllocImageData(width, height, type, PaddingFor(powerOfTwo));
}

} // namespace kevra::render::detail
