#include "decoded_image.h"

#include <kevra/foundation/log.h>

namespace kevra::render::detail {

UniqueImageData AllocDecodedImage(int width, int height, ImageType type, bool powerOfTwo, const char* decoder)
{
    ImageAllocPadding padding = powerOfTwo ? ImageAllocPadding::PowerOfTwo : ImageAllocPadding::Even;
    if (width > image::kMaxImageSide || height > image::kMaxImageSide
        || image::CheckedImageDataSize(width, height, padding) < 0) {
        LogError("%s: a %d x %d image is too large", decoder, width, height);
        return nullptr;
    }
    return image::AllocImageData(width, height, type, padding);
}

} // namespace kevra::render::detail
