/*
 * Sends pixels to the writer for the chosen format, either a whole buffer or a rectangle of an
 * image.
 */
#include <kevra/image/image_ops.h>

#include <kevra/foundation/log.h>
#include <kevra/foundation/path.h>
#include <kevra/image/jpeg_loader.h>
#include <kevra/image/png_writer.h>
#include <kevra/image/tga_loader.h>

namespace kevra::render::image {

bool WriteImage(int stride, const uint8_t* pixels, ImageType type, int width, int height, const Path& path,
    ImageFileFormat format, ImageCompressionHint hint)
{
    switch (format) {
    case ImageFileFormat::TGA:
        return WriteTGA(path, width, height, stride, pixels);
    case ImageFileFormat::JPG:
        // Only this writer is given the image type; TGA and PNG output is RGBA whatever type says.
        return WriteJPEG(path, width, height, stride, pixels, type, 95);
    case ImageFileFormat::PNG:
        return WritePNG(path, width, height, stride, pixels, ImageType::RGBA, hint != ImageCompressionHint::Small);
    case ImageFileFormat::GIF:
        LogError("image::WriteImage: GIF format is not supported (%s)", path.GetString());
        return false;
    }
    return false;
}

// Passes the full image's stride with a pointer to the rectangle's first pixel, so nothing is
// copied. The caller keeps the rectangle inside the image, because x and y go straight into the
// address.
bool WriteImage(ImageData& image, int x, int y, int width, int height, const Path& path, ImageFileFormat format,
    ImageCompressionHint hint)
{
    return WriteImage(image.stride, image.Row(y) + std::ptrdiff_t(x) * 4, image.type, width, height, path, format, hint);
}

} // namespace kevra::render::image
