/*
 * Decodes PNG data through libpng's simplified API: the header is read first, so the size can be
 * refused before memory for the pixels is taken.
 */
#include "png_decoder.h"

#include <png.h>

#include <cstring>

namespace platform::browser {

bool decodePNG(std::string_view data, Frame& frame, std::size_t maxPixels)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return false;
    // Widened before multiplying: 70000 x 70000 is 4.9 billion, more than 32 bits hold.
    if (image.width == 0 || image.height == 0 || std::size_t(image.width) * image.height > maxPixels) {
        png_image_free(&image);
        return false;
    }
    // Must precede PNG_IMAGE_SIZE, which works out the buffer from the format.
    image.format = PNG_FORMAT_RGBA;
    frame.width = static_cast<int>(image.width);
    frame.height = static_cast<int>(image.height);
    frame.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, frame.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        frame = {};
        return false;
    }
    return true;
}

} // namespace platform::browser
