/*
 * Basic operations on images of four bytes per pixel: copying, padding, alpha conversion, flipping
 * and halving for mipmaps. An image has a visible size and a possibly larger allocated size, and
 * rows are stepped by the allocated one. Halving an odd side reads into that padding, so
 * ExpandBorder should have filled it first. Functions that write to a caller's image check its
 * allocation, log and leave it unchanged if it is too small; those that return a new image give
 * null when allocation fails.
 */
#include <kevra/image/image_ops.h>

#include <kevra/foundation/log.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kevra::render::image {

namespace {

bool HasAlpha(ImageType type)
{
    return type == ImageType::GrayAlpha || type == ImageType::RGBA;
}

// Rounds up, so 5 becomes 3 and 1 stays 1: a side of at least one pixel never shrinks to nothing.
int Halved(int side)
{
    return (side + 1) >> 1;
}

uint32_t LoadPixel(const uint8_t* p)
{
    // memcpy reads the pixel without needing an aligned address. Byte order does not matter,
    // because the averaged word is written back the same way.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The per-byte floor of the mean of four pixels, with no carry between bytes: the
// high six bits of each byte are averaged apart from the low two.
uint32_t Average4(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    uint32_t high = ((a >> 2) & 0x3F3F3F3Fu) + ((b >> 2) & 0x3F3F3F3Fu) + ((c >> 2) & 0x3F3F3F3Fu) + ((d >> 2) & 0x3F3F3F3Fu);
    // The shift drops low bits of one byte into the top of the byte below, and the last mask
    // removes them. For bytes 255, 255, 255 and 254 the high parts give 252 and the low parts 11
    // >> 2 = 2, so the result is 254, the floor of 1019 / 4.
    uint32_t low = (((a & 0x03030303u) + (b & 0x03030303u) + (c & 0x03030303u) + (d & 0x03030303u)) >> 2) & 0x03030303u;
    return high + low;
}

// The 2 x 2 block of output pixel (x, y). An odd side's last block reaches one pixel into
// the padding; it never reaches beyond the allocation.
struct Block {
    const uint8_t* p[4];
};

Block SourceBlock(const ImageData& src, int x, int y)
{
    // With width 5 and allocWidth 6, output column 2 reads columns 4 and 5, the latter being
    // padding. With allocWidth 5 the clamp reads column 4 twice instead.
    int x0 = std::min(2 * x, src.allocWidth - 1);
    int x1 = std::min(2 * x + 1, src.allocWidth - 1);
    int y0 = std::min(2 * y, src.allocHeight - 1);
    int y1 = std::min(2 * y + 1, src.allocHeight - 1);
    const uint8_t* r0 = src.Pixels() + std::ptrdiff_t(y0) * src.allocWidth * 4;
    const uint8_t* r1 = src.Pixels() + std::ptrdiff_t(y1) * src.allocWidth * 4;
    return { { r0 + x0 * 4, r0 + x1 * 4, r1 + x0 * 4, r1 + x1 * 4 } };
}

UniqueImageData AllocHalved(const ImageData& src)
{
    int w = Halved(src.width);
    int h = Halved(src.height);
    // Even allocation, so that the result can be halved again after ExpandBorder.
    return AllocImageData(w, h, src.type, ImageAllocPadding::Even);
}

} // namespace

// Nothing is clipped: the caller must keep the rectangle inside both images. Rows are copied with
// memcpy, so source and destination bytes must not overlap.
void CopyRect(const ImageData& src, int srcX, int srcY, int w, int h, ImageData& dst, int dstX, int dstY)
{
    if (w <= 0 || h <= 0)
        return;
    for (int row = 0; row < h; ++row) {
        std::memcpy(dst.Row(dstY + row) + std::ptrdiff_t(dstX) * 4, src.Row(srcY + row) + std::ptrdiff_t(srcX) * 4,
            std::size_t(w) * 4);
    }
}

UniqueImageData MakePOT(const ImageData& image)
{
    UniqueImageData out = AllocImageData(image.width, image.height, image.type, ImageAllocPadding::PowerOfTwo);
    if (!out)
        return nullptr;
    // Only the visible rectangle is copied. The padding is not filled here, so a caller that
    // samples past the edge needs ExpandBorder afterwards.
    CopyRect(image, 0, 0, image.width, image.height, *out, 0, 0);
    return out;
}

UniqueImageData MakePOT(UniqueImageData image)
{
    if (!image)
        return nullptr;
    return MakePOT(*image);
}

// Repeats the last column and the last row into the padding, at most border pixels deep and never
// past the allocation.
void ExpandBorder(ImageData& image, int border)
{
    if (image.width <= 0 || image.height <= 0 || border <= 0)
        return;
    int columns = std::min(border, image.allocWidth - image.width);
    if (columns > 0) {
        for (int y = 0; y < image.height; ++y) {
            uint8_t* row = image.Row(y);
            const uint8_t* edge = row + std::ptrdiff_t(image.width - 1) * 4;
            for (int x = image.width; x < image.width + columns; ++x)
                std::memcpy(row + std::ptrdiff_t(x) * 4, edge, 4);
        }
    }
    // Rows come after columns: the last row is copied at full stride, so it already carries its
    // filled right edge into the corner.
    int rows = std::min(border, image.allocHeight - image.height);
    const uint8_t* last = image.Row(image.height - 1);
    for (int k = 0; k < rows; ++k)
        std::memcpy(image.Row(image.height + k), last, std::size_t(image.stride));
}

namespace {

void PremultiplyRow(const uint8_t* in, uint8_t* out, int width)
{
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        // The factor is about 1 / 255 and results are truncated: colour 200 at alpha 128 gives
        // 100.39, stored as 100. Each input byte is read before its output is written, so in and
        // out may be the same row.
        float f = float(in[3]) * 0.003921569f;
        out[0] = uint8_t(int(float(in[0]) * f));
        out[1] = uint8_t(int(float(in[1]) * f));
        out[2] = uint8_t(int(float(in[2]) * f));
        out[3] = in[3];
    }
}

} // namespace

void PremultiplyAlpha(ImageData& image)
{
    if (!HasAlpha(image.type))
        return;
    for (int y = 0; y < image.height; ++y)
        PremultiplyRow(image.Row(y), image.Row(y), image.width);
}

void PremultiplyAlpha(const ImageData& src, ImageData& dst)
{
    if (dst.allocWidth < src.width || dst.allocHeight < src.height) {
        LogError("image::PremultiplyAlpha: output size is smaller than input size.");
        return;
    }
    // The output takes over the visible size and type of the source but keeps its own allocation
    // and stride.
    dst.width = src.width;
    dst.height = src.height;
    dst.type = src.type;
    for (int y = 0; y < src.height; ++y) {
        if (HasAlpha(src.type))
            PremultiplyRow(src.Row(y), dst.Row(y), src.width);
        else
            std::memcpy(dst.Row(y), src.Row(y), std::size_t(src.width) * 4);
    }
}

void UnpremultiplyAlpha(ImageData& image)
{
    for (int y = 0; y < image.height; ++y) {
        uint8_t* p = image.Row(y);
        for (int x = 0; x < image.width; ++x, p += 4) {
            // Alpha 0 has no inverse, and its colour cannot be recovered, so it is set to black.
            if (p[3] == 0) {
                p[0] = p[1] = p[2] = 0;
                continue;
            }
            float f = 255.0f / float(p[3]);
            // The cap comes before the rounding, so the largest value is 255.5, which still
            // truncates to 255. Colour 100 at alpha 128 gives 199.2, stored as 199.
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(int(std::min(float(p[c]) * f, 255.0f) + 0.5f));
        }
    }
}

// Expects rows packed at exactly width * 4 bytes, so an image with padding on the right needs its
// allocated width here. The middle row of an odd height stays in place.
void VerticalFlip(uint8_t* pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 1)
        return;
    std::size_t rowBytes = std::size_t(width) * 4;
    std::vector<uint8_t> temp(rowBytes);
    for (int i = 0; i < height / 2; ++i) {
        uint8_t* a = pixels + std::size_t(i) * rowBytes;
        uint8_t* b = pixels + std::size_t(height - 1 - i) * rowBytes;
        std::memcpy(temp.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, temp.data(), rowBytes);
    }
}

void MipmapSimple(const ImageData& src, ImageData& dst)
{
    int w = Halved(src.width);
    int h = Halved(src.height);
    if (dst.allocWidth < w || dst.allocHeight < h) {
        LogError("image::MipmapSimple: output size is too small.");
        return;
    }
    dst.width = w;
    dst.height = h;
    dst.type = src.type;
    for (int y = 0; y < h; ++y) {
        uint8_t* out = dst.Pixels() + std::ptrdiff_t(y) * dst.allocWidth * 4;
        for (int x = 0; x < w; ++x) {
            Block b = SourceBlock(src, x, y);
            uint32_t v = Average4(LoadPixel(b.p[0]), LoadPixel(b.p[1]), LoadPixel(b.p[2]), LoadPixel(b.p[3]));
            std::memcpy(out + std::ptrdiff_t(x) * 4, &v, 4);
        }
    }
}

UniqueImageData MipmapSimple(const ImageData& src)
{
    UniqueImageData out = AllocHalved(src);
    if (out)
        MipmapSimple(src, *out);
    return out;
}

UniqueImageData MipmapSimpleAlpha(const ImageData& src)
{
    UniqueImageData out = AllocHalved(src);
    if (!out)
        return nullptr;
    for (int y = 0; y < out->height; ++y) {
        uint8_t* row = out->Pixels() + std::ptrdiff_t(y) * out->allocWidth * 4;
        for (int x = 0; x < out->width; ++x) {
            Block b = SourceBlock(src, x, y);
            // Colour is weighted by alpha so that transparent pixels do not tint the result. One
            // opaque pixel with red 255 beside three clear ones gives red 255 and alpha 255 >> 2 =
            // 63, where a plain average would give red 63. If all four are clear, inverse is 0 and
            // the pixel becomes transparent black.
            int sum = b.p[0][3] + b.p[1][3] + b.p[2][3] + b.p[3][3];
            float inverse = sum == 0 ? 0.0f : 1.0f / float(sum);
            uint8_t* o = row + std::ptrdiff_t(x) * 4;
            for (int c = 0; c < 3; ++c) {
                int weighted = 0;
                for (const uint8_t* p : b.p)
                    weighted += p[c] * p[3];
                float v = float(weighted) * inverse;
                o[c] = v > 255.0f ? 255 : uint8_t(int(v + 0.5f));
            }
            o[3] = uint8_t(sum >> 2);
        }
    }
    return out;
}

UniqueImageData Mipmap(const ImageData& src)
{
    return src.type == ImageType::RGB ? MipmapSimple(src) : MipmapSimpleAlpha(src);
}

UniqueImageData MipmapPremultiplied(const ImageData& src)
{
    // Premultiplied colour already carries its alpha weight, so the plain average is the correct
    // one.
    return MipmapSimple(src);
}

void MipmapPremultiplied(const ImageData& src, ImageData& dst)
{
    MipmapSimple(src, dst);
}

} // namespace kevra::render::image
