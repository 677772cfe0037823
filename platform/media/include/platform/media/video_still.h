#pragma once

#include <platform/base/expected.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::media {

inline constexpr const char* kMediaErrorDomain = "MediaErrorDomain";
enum MediaErrorCode : long { MediaErrorCannotOpen = -1, MediaErrorNoVideo = -2, MediaErrorDecode = -3, MediaErrorEncode = -4 };

struct VideoInfo {
    double durationSeconds = 0;
    int width = 0;
    int height = 0;
};

// An 8-bit RGB picture, rows top first, no padding.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

Expected<VideoInfo> probeVideo(const std::filesystem::path& file);
// The first frame shown at or after `seconds` (clamped to the video), scaled to fit within
// maxDimension (0: full size), keeping the aspect ratio.
Expected<Frame> frameAt(const std::filesystem::path& file, double seconds, int maxDimension = 0);
Expected<std::string> encodeJPEG(const Frame& frame, int quality = 85);

} // namespace platform::media
