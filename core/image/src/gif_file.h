#pragma once

#include <kevra/image/image_data.h>

#include <gif_lib.h>

#include <cstdint>
#include <string>

namespace kevra {
class Stream;
}

namespace kevra::render::GIF {

// Owns one open decoder over a stream; closing releases everything it collected.
class GIFFile final {
public:
    explicit GIFFile(Stream& stream);
    ~GIFFile();
    GIFFile(const GIFFile&) = delete;
    GIFFile& operator=(const GIFFile&) = delete;

    GifFileType* Get() const { return m_gif; }
    std::string GetErrorString() const;

private:
    GifFileType* m_gif = nullptr;
};

int ReadStream(GifFileType* gif, GifByteType* buffer, int length);
std::string GetGifErrorString(int code);
bool ReadExtensionBlock(GifFileType* gif);
const ColorMapObject* GetColorMap(const GifFileType* gif, const SavedImage* image);
int GetTransparentColor(const SavedImage* image);
ImageType GetImageType(const ColorMapObject* map, int transparent);
// 256 entries of R, G, B, A: the table's colours opaque, every other index (and the
// transparent one) transparent black, so no index byte can reach past the palette.
void BuildPalette(const ColorMapObject* map, int transparent, uint8_t* palette);

} // namespace kevra::render::GIF
