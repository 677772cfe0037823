#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace testing::media {

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0;
};

struct VideoShape {
    int width = 64;
    int height = 48;
    // A moving grain over the colour, so that the encoder and decoder have real work.
    bool textured = false;
    int keyFrameInterval = 1; // 1: every frame seeks exactly
};

// Writes an MPEG-4 video in an MP4 container (whatever the file's name says): `frames`
// frames at `fps`, frame i filled with `colourOfFrame(i)`. False when it cannot.
bool writeTestVideo(const std::filesystem::path& file, int frames, int fps, const std::function<Colour(int)>& colourOfFrame,
    const VideoShape& shape = {});

// Writes a WAV file of 16-bit PCM: a tone of `hertz` for `seconds`, mono at 22,050 Hz.
bool writeTestSound(const std::filesystem::path& file, double seconds, double hertz = 440);

} // namespace testing::media
