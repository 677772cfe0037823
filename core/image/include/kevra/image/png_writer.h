#pragma once

#include <kevra/image/image_data.h>

#include <cstdint>
#include <memory>

struct png_struct_def;
struct png_info_def;

namespace kevra {
class Path;
class Stream;
} // namespace kevra

namespace kevra::render {

// Streams rows of RGBA pixels into an 8-bit, non-interlaced PNG of the colour type that
// the image type selects. An open writer that is destroyed still finishes its file.
class PNGWriter final {
public:
    PNGWriter();
    ~PNGWriter();
    PNGWriter(const PNGWriter&) = delete;
    PNGWriter& operator=(const PNGWriter&) = delete;

    // fast: no row filters and zlib level 3; else the library's filter choice and level 6.
    // flushRows: flush the compressor every n rows (0: never).
    bool Open(Stream* output, int width, int height, ImageType type, bool fast, int flushRows);
    bool IsInitialized() const { return m_png && m_info; }
    bool WriteImageRow(const uint8_t* row);
    bool WriteImageData(const uint8_t* pixels, int stride);
    bool Flush();
    // Finishes the file; false when the writer was not open or finishing failed.
    bool Close();

private:
    Stream* m_stream = nullptr;
    png_struct_def* m_png = nullptr;
    png_info_def* m_info = nullptr;
    int m_width = 0;
    int m_height = 0;
    ImageType m_type = ImageType::RGBA;
    std::unique_ptr<uint8_t[]> m_rowBuffer;
};

namespace image {
// Encodes into memory, then writes the file at once.
bool WritePNG(const Path& path, int width, int height, int stride, const uint8_t* pixels, ImageType type, bool fast);
} // namespace image

} // namespace kevra::render
