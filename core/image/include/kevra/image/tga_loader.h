#pragma once

#include <kevra/image/image_loader.h>

#include <cstdint>

namespace kevra {
class Stream;
}

namespace kevra::render {

// TGA files of the common kinds, uncompressed or run-length encoded. TGA has no magic
// number: a file is taken for one when its header passes the validity rules.
class TGALoader final : public ImageLoader {
public:
    bool CheckExtension(const std::string& extension) override;
    bool CheckFile(File& file) override;
    bool GetImageInfo(File& file, ImageFileInfo& info) override;
    bool GetImageInfo(MemoryStream& stream, ImageFileInfo& info) override;
    bool LoadImage(File& file, bool powerOfTwo, ImageFile& image) override;
    bool LoadImage(MemoryStream& stream, bool powerOfTwo, ImageFile& image) override;
    // TGA files cannot be read row by row: false at once, nothing called.
    bool ProgressiveLoadImage(File& file, ImageLoaderCallbacks& callbacks) override;
    bool ProgressiveLoadImage(MemoryStream& stream, ImageLoaderCallbacks& callbacks) override;
};

namespace TGA {

inline constexpr int kHeaderSize = 18;

struct Header final {
    uint8_t idLength = 0;
    uint8_t colorMapType = 0;
    uint8_t imageType = 0;
    uint16_t colorMapOrigin = 0;
    uint16_t colorMapLength = 0;
    uint8_t colorMapDepth = 0;
    uint16_t xOrigin = 0;
    uint16_t yOrigin = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t pixelDepth = 0;
    // Bits 0-3 alpha bits, bit 4 right-to-left, bit 5 top-to-bottom, bits 6-7 interleave.
    uint8_t imageDescriptor = 0;
};

bool ReadHeader(const uint8_t* bytes, int length, Header& header);
bool CheckHeader(const Header& header);
bool LoadHeader(Stream& stream, Header& header);
ImageType GetImageType(const Header& header);
void GetImageInfoFromHeader(const Header& header, ImageFileInfo& info);

void ReadPixel8(const uint8_t* in, uint8_t* out);
void ReadPixel16(const uint8_t* in, uint8_t* out);
void ReadPixel24(const uint8_t* in, uint8_t* out);
void ReadPixel32(const uint8_t* in, uint8_t* out);
// An index into `entries` stored entries of the palette; one beyond them is transparent black.
void ReadPixelPal24(const uint8_t* in, uint8_t* out, const uint8_t* palette, int entries);
void ReadPixelPal32(const uint8_t* in, uint8_t* out, const uint8_t* palette, int entries);

// Never reads beyond `length` bytes: pixels the data do not reach stay transparent black.
UniqueImageData ReadImage(const uint8_t* bytes, int length, bool powerOfTwo, ImageFileInfo& info);

} // namespace TGA

namespace image {
// A 32-bit top-to-bottom true-colour file; refuses sides the 16-bit header cannot hold.
bool WriteTGA(const Path& path, int width, int height, int stride, const uint8_t* pixels);
} // namespace image

} // namespace kevra::render
