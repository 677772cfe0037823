#pragma once

#include <kevra/image/image_loader.h>

namespace kevra {
class Stream;
}

namespace kevra::render {

// PNG through libpng: whole images through its simplified interface straight into the
// image rows, rows one at a time through its push interface.
class PNGLoader final : public ImageLoader {
public:
    bool CheckExtension(const std::string& extension) override;
    bool CheckFile(File& file) override;
    bool GetImageInfo(File& file, ImageFileInfo& info) override;
    bool GetImageInfo(MemoryStream& stream, ImageFileInfo& info) override;
    bool LoadImage(File& file, bool powerOfTwo, ImageFile& image) override;
    bool LoadImage(MemoryStream& stream, bool powerOfTwo, ImageFile& image) override;
    bool ProgressiveLoadImage(File& file, ImageLoaderCallbacks& callbacks) override;
    bool ProgressiveLoadImage(MemoryStream& stream, ImageLoaderCallbacks& callbacks) override;

    // Decodes n bytes of a PNG file held in memory.
    static bool DecodeBytes(const uint8_t* bytes, int64_t n, bool powerOfTwo, ImageFile& image);
};

namespace PNG {
// 0 grey, 2 truecolour, 3 palette, 4 grey-alpha, 6 truecolour-alpha.
ImageType ColorTypeToImageType(int colorType);
// The simplified interface's format flags; colour-map and 16-bit flags are ignored.
ImageType ImageFormatToImageType(int format);
// Reads the header chunks from the stream's position.
bool GetImageInfo(Stream& stream, ImageFileInfo& info);
} // namespace PNG

} // namespace kevra::render
