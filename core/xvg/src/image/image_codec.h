#pragma once

// The only place the SWF reader meets PNG and JPEG codecs, all of them the image module's.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kevra {
class File;
}

namespace kevra::xvg::image {

// Decoded images larger than this are refused: their size comes from outside data.
inline constexpr uint64_t kMaxDecodedBytes = 512ull << 20;

// Four 8-bit channels per pixel, rows packed.
struct RGBAImage final {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// The file starts with FF D8 FF; the file is read from its start and left there.
bool CheckJpegFile(File& file);
// Decodes the whole file; false when it is not a JPEG that can be read or is too large.
bool DecodeJpeg(File& file, RGBAImage& out);

// Writes a PNG row by row into a file it does not own.
class PNGRowWriter final {
public:
    PNGRowWriter();
    ~PNGRowWriter();
    PNGRowWriter(const PNGRowWriter&) = delete;
    PNGRowWriter& operator=(const PNGRowWriter&) = delete;

    // RGB (the alpha bytes of each pixel dropped) or RGBA.
    bool Open(File& file, int width, int height, bool alpha);
    // One row of 4-byte pixels.
    bool WriteImageRow(const uint8_t* rgba);
    bool Flush();
    bool Close();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// A whole PNG file in memory.
bool EncodePNG(const RGBAImage& image, bool alpha, std::vector<uint8_t>& out);

// For every pixel with alpha a above 0, each colour channel becomes min(255 / a * c, 255),
// rounded; pixels with alpha 0 get colour 0.
void UnpremultiplyAlpha(uint8_t* rgba, size_t pixels);

} // namespace kevra::xvg::image
