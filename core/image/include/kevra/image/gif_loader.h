#pragma once

#include <kevra/image/image_loader.h>

#include <functional>

namespace kevra {
class Stream;
}

namespace kevra::render {

// The first image of a GIF as a still, its palette mapped to RGBA with the transparency
// of its graphic control extension; animation is never played.
class GIFLoader final : public ImageLoader {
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

using GIFHeaderCallback = std::function<bool(const ImageFileInfo&)>;
// (image row number, `width` RGBA pixels valid during the call). Interlaced images
// deliver their rows in the order of the four passes.
using GIFRowCallback = std::function<bool(int y, const uint8_t* row)>;

bool ProgressiveLoadGIF(Stream& stream, const GIFHeaderCallback& onHeader, const GIFRowCallback& onRow);

// Rewrites the first image as a non-interlaced PNG, a band of about `memoryBudget`
// bytes at a time; each band costs one decode of the input, which must be seekable.
bool DeinterlaceGIF(Stream& input, Stream& output, int memoryBudget, bool fast);

} // namespace kevra::render
