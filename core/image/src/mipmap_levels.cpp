/*
 * Loads an image at a requested size and derives further levels from it, one at a time through
 * GenerateMipmap or as a premultiplied chain in images the caller supplies. In the chain each
 * level is built from the one before it, so the order matters.
 */
#include <kevra/image/mipmap_levels.h>

#include <kevra/foundation/log.h>
#include <kevra/image/image_loader.h>
#include <kevra/image/image_ops.h>

#include <algorithm>

namespace kevra::render {

UniqueImageData LoadAndResizeImage(const Path& path, int width, int height)
{
    UniqueImageData image = LoadImageFile(path, false);
    if (!image) {
        LogError("LoadAndResizeImage: couldn't load image file: %s", path.GetString());
        return nullptr;
    }
    if (image->width == width && image->height == height)
        return image;
    int loadedWidth = image->width;
    int loadedHeight = image->height;
    image = GenerateMipmap(*image, width, height);
    if (!image) {
        LogError("LoadAndResizeImage: couldn't resize image %s (%d x %d) to (%d x %d)", path.GetString(), loadedWidth,
            loadedHeight, width, height);
        return nullptr;
    }
    return image;
}

// Halving rounds up, so a 5 x 3 source takes the Mipmap path for 3 x 2 and is resampled for 2 x 1.
// The border step works on source itself, which is why it isn't const.
UniqueImageData GenerateMipmap(ImageData& source, int width, int height)
{
    if (width == (source.width + 1) / 2 && height == (source.height + 1) / 2) {
        image::ExpandBorder(source, 1);
        return image::Mipmap(source);
    }
    return image::ResampleImage(source, std::size_t(std::max(width, 0)), std::size_t(std::max(height, 0)));
}

void CreateMipmapPremultiplied(ImageData* base, std::size_t count, std::vector<ImageData*>& levels)
{
    if (!base || count == 0 || levels.size() < count)
        return;
    image::PremultiplyAlpha(*base, *levels[0]);
    image::ExpandBorder(*levels[0], 1);
    for (std::size_t i = 1; i < count; ++i) {
        image::MipmapPremultiplied(*levels[i - 1], *levels[i]);
        image::ExpandBorder(*levels[i], 1);
    }
}

} // namespace kevra::render
