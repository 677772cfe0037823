#pragma once

#include <kevra/image/image_data.h>

namespace kevra::render::detail {

// The image a decoder fills: refused, with `decoder`'s name in the message, when its
// size is beyond what an image may allocate, before anything is allocated.
UniqueImageData AllocDecodedImage(int width, int height, ImageType type, bool powerOfTwo, const char* decoder);

// The same refusal without the allocation, for decoders that can tell the size from a
// header before their library allocates buffers of that size for itself.
bool DecodedImageFits(int width, int height, bool powerOfTwo, const char* decoder);

} // namespace kevra::render::detail
