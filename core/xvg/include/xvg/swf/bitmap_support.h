#pragma once

#include <cstdint>
#include <vector>

namespace xvg::swf {

enum BitmapFormat : uint8_t { kBitmapUnknown = 0, kBitmapJPEG = 1, kBitmapPNG = 2, kBitmapGIF = 3, kBitmapLossless = 4 };

// The "format" value of the lossless bitmap tags.
enum PixelFormat : uint8_t { kPixelColorMapped = 3, kPixelRGB15 = 4, kPixelRGB32 = 5 };

struct BitmapSupport final {
    // From the leading bytes: FF D8 or FF D9 FF D8 is JPEG, the PNG signature PNG, "GIF89a" GIF.
    static BitmapFormat GuessBitmapFormat(const std::vector<uint8_t>& bytes);
    // Removes every end-of-image marker directly followed by a start-of-image marker.
    static void CleanJPEGData(std::vector<uint8_t>& bytes);
    // Joins a JPEGTables tag's data and a DefineBits tag's cleaned data into one JPEG file.
    static std::vector<uint8_t> AssembleJPEG(const std::vector<uint8_t>& tables, const std::vector<uint8_t>& data);
};

} // namespace xvg::swf
