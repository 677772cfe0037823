#pragma once

#include "backend.h"

#include <string_view>

namespace platform::browser {

// Decodes a PNG image into tightly packed RGBA; false when the data is not a PNG the
// decoder accepts or is larger than `maxPixels`.
bool decodePNG(std::string_view data, Frame& frame, std::size_t maxPixels = 64u << 20);

} // namespace platform::browser
