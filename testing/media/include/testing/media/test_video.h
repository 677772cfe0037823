#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace testing::media {

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0;
};

// Writes an MPEG-4 video of 64×48 in an MP4 container (whatever the file's name says):
// `frames` frames at `fps`, frame i filled with `colourOfFrame(i)`. False when it cannot.
bool writeTestVideo(const std::filesystem::path& file, int frames, int fps, const std::function<Colour(int)>& colourOfFrame);

} // namespace testing::media
