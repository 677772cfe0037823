#pragma once

#include <kevra/image/image_loader.h>

namespace kevra::render {

// JPEG through libjpeg-turbo. Three-component files report RGB, every other count Gray;
// rows always arrive as RGBA with opaque alpha.
class JPEGLoader final : public ImageLoader {
public:
    bool CheckExtension(const std::string& extension) override;
    bool CheckFile(File& file) override;
    bool GetImageInfo(File& file, ImageFileInfo& info) override;
    bool GetImageInfo(MemoryStream& stream, ImageFileInfo& info) override;
    bool LoadImage(File& file, bool powerOfTwo, ImageFile& image) override;
    bool LoadImage(MemoryStream& stream, bool powerOfTwo, ImageFile& image) override;
    bool ProgressiveLoadImage(File& file, ImageLoaderCallbacks& callbacks) override;
    bool ProgressiveLoadImage(MemoryStream& stream, ImageLoaderCallbacks& callbacks) override;
};

namespace image {
// Writes R, G, B of each 4-byte pixel (alpha is dropped, not applied); `type` is not used.
bool WriteJPEG(const Path& path, int width, int height, int stride, const uint8_t* pixels, ImageType type, int quality);
} // namespace image

} // namespace kevra::render
