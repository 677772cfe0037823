#pragma once

#include <kevra/image/image_loader.h>

#include <cstdint>
#include <functional>

namespace kevra {
class Stream;
}

namespace kevra::render {

using PNGHeaderCallback = std::function<bool(const ImageFileInfo&)>;
// (pass 0 to 6 for an interlaced file, else 0; row within the pass; that pass row's RGBA pixels).
using PNGRowCallback = std::function<bool(int pass, int row, const uint8_t* pixels)>;

// Feeds the file to libpng in 4096-byte pieces. A callback that returns false stops the
// decode, which then counts as a success.
bool ProgressiveLoadPNG(Stream& input, const PNGHeaderCallback& onHeader, const PNGRowCallback& onRow);

// Rewrites an interlaced PNG as a non-interlaced one, band by band: each band holds as
// many rows as `memoryBudget` bytes allow (at least one) and costs one decode of the
// input, which must be seekable.
bool DeinterlacePNG(Stream& input, Stream& output, int memoryBudget, bool fast);

} // namespace kevra::render
