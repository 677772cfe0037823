#pragma once

#include "swf_writer.h"

#include <cstdint>

namespace xvg::testing {

// A DefineBitsLossless2 of 32-bit pixels, zlib-compressed; `rows` of them given, the rest missing.
inline SwfTag LosslessTag(uint16_t id, uint16_t width, uint16_t height, int rows)
{
    Bytes pixels;
    for (int i = 0; i < width * rows; ++i)
        pixels.insert(pixels.end(), { 255, 10, 20, 30 });
    BitWriter w;
    w.U16(id).U8(5).U16(width).U16(height).Raw(Deflate(pixels));
    return { 20, w.bytes(), true };
}

} // namespace xvg::testing
