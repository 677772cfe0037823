#pragma once

#include <kevra/foundation/log.h>
#include <kevra/foundation/path.h>
#include <kevra/image/image_data.h>

#include <testing/support/temp_dir.h>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace imagetest {

using Bytes = std::vector<uint8_t>;
using Pixel = std::array<uint8_t, 4>;

// Collects what the viewer core logs while it lives; jobs log from their own thread.
class LogCapture final {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool Contains(const std::string& text) const;
    bool Contains(uint32_t level, const std::string& text) const;
    std::size_t Count() const;
    std::vector<std::string> Messages() const;
};

// A folder of its own for one test, with paths on the NONE root inside it.
class Folder final {
public:
    kevra::Path PathOf(const std::string& name) const;
    std::string OsPath(const std::string& name) const;
    void Write(const std::string& name, const Bytes& bytes) const;
    Bytes Read(const std::string& name) const;
    bool Exists(const std::string& name) const;

private:
    testing::support::TempDir m_dir;
};

// An image whose pixel (x, y) is fill(x, y); the padding is zeroed.
kevra::render::UniqueImageData MakeImage(int width, int height, kevra::render::ImageType type,
    const std::function<Pixel(int, int)>& fill, kevra::render::ImageAllocPadding padding = kevra::render::ImageAllocPadding::Even);
Pixel PixelAt(const kevra::render::ImageData& image, int x, int y);
// A pattern whose every pixel differs, for checks of where pixels went.
Pixel Pattern(int x, int y);

// PNG files written with libpng itself: rows in the file's own sample layout.
struct PngFixture {
    int width = 1;
    int height = 1;
    int colorType = 6;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<Bytes> rows;
    std::vector<std::array<uint8_t, 3>> palette;
    Bytes transparency;
    int compression = 6;
};
Bytes EncodePng(const PngFixture& fixture);
// 8-bit RGB or RGBA rows from a pixel function.
Bytes EncodePngPixels(int width, int height, bool alpha, bool interlaced, const std::function<Pixel(int, int)>& fill);

// JPEG files written with libjpeg itself; components 1 (grey), 3 (RGB) or 4 (CMYK).
Bytes EncodeJpeg(int width, int height, int components, const std::function<Pixel(int, int)>& fill, int quality = 90,
    bool progressive = false);

// GIF files written with giflib itself.
struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
    bool interlaced = false;
    std::vector<std::array<uint8_t, 3>> localColors;
    int transparentIndex = -1;
    Bytes indices;
};
struct GifFixture {
    int width = 1;
    int height = 1;
    std::vector<std::array<uint8_t, 3>> globalColors;
    std::vector<GifFrame> frames;
};
Bytes EncodeGif(const GifFixture& fixture);
// Colours of a size giflib accepts (a power of two), padded with black.
std::vector<std::array<uint8_t, 3>> PaddedColors(std::vector<std::array<uint8_t, 3>> colors);

// The 18-byte TGA header.
Bytes TgaHeader(int imageType, int width, int height, int pixelDepth, int descriptor, int colorMapType = 0,
    int colorMapLength = 0, int colorMapDepth = 0, int idLength = 0);

// A PNG that claims the given size and holds no pixel data: enough for header reads.
Bytes ForgedPngHeader(uint32_t width, uint32_t height, bool interlaced = false);
// An 8-bit RGBA file of that header whose one IDAT chunk holds imageData as they stand.
Bytes PngWithImageData(uint32_t width, uint32_t height, bool interlaced, const Bytes& imageData);

// A file's PNG colour type, bit depth and interlace method, read with libpng.
struct PngHeader {
    int width = 0;
    int height = 0;
    int colorType = -1;
    int bitDepth = 0;
    bool interlaced = false;
};
std::optional<PngHeader> ReadPngHeader(const Bytes& file);
// Rows as the file stores them (no transformations), read with libpng.
std::vector<Bytes> ReadPngRawRows(const Bytes& file);

} // namespace imagetest
