/*
 * Reads TGA images into four-byte RGBA pixels and writes RGBA pixels back as uncompressed 32-bit
 * TGA. Loading parses the fixed header, rejects unsupported field combinations, picks one pixel
 * reader for the whole image, and then walks either raw pixels or run-length packets. The file and
 * memory overloads differ in how they obtain the bytes and share ReadImage for the decoding. Pixel
 * data that ends early still yields an image, with the pixels not reached left at zero.
 */
#include <kevra/image/tga_loader.h>

#include "decoded_image.h"

#include <kevra/foundation/file.h>
#include <kevra/foundation/file_stream.h>
#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/foundation/memory_stream.h>

#include <cstring>
#include <limits>
#include <new>

namespace kevra::render {

namespace TGA {

namespace {

uint16_t LE16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

bool IsColorMapped(uint8_t imageType)
{
    return imageType == 1 || imageType == 9;
}

enum class PixelReader { Pixel8, Pixel16, Pixel24, Pixel32, Pal24, Pal32 };

} // namespace

// Picks the fields out byte by byte, because the 16-bit values are little-endian and some sit at
// odd offsets, such as the colour map origin at byte 3. It checks only that enough bytes exist;
// CheckHeader judges the values.
bool ReadHeader(const uint8_t* bytes, int length, Header& header)
{
    if (!bytes || length < kHeaderSize)
        return false;
    header.idLength = bytes[0];
    header.colorMapType = bytes[1];
    header.imageType = bytes[2];
    header.colorMapOrigin = LE16(bytes + 3);
    header.colorMapLength = LE16(bytes + 5);
    header.colorMapDepth = bytes[7];
    header.xOrigin = LE16(bytes + 8);
    header.yOrigin = LE16(bytes + 10);
    header.width = LE16(bytes + 12);
    header.height = LE16(bytes + 14);
    header.pixelDepth = bytes[16];
    header.imageDescriptor = bytes[17];
    return true;
}

// TGA has no signature at its start, so a file is recognised by whether all its header fields are
// plausible together. ReadImage relies on this having passed, for instance for a pixel depth that
// is a whole number of bytes.
bool CheckHeader(const Header& h)
{
    if (h.colorMapType > 1)
        return false;
    switch (h.imageType) {
    case 1: case 2: case 3: case 9: case 10: case 11:
        break;
    default:
        return false;
    }
    switch (h.colorMapDepth) {
    case 0: case 15: case 16: case 24: case 32:
        break;
    default:
        return false;
    }
    switch (h.pixelDepth) {
    case 8: case 16: case 24: case 32:
        break;
    default:
        return false;
    }
    // The two top descriptor bits must be clear; the lower six hold the alpha bit count and the
    // two origin flags.
    if (h.imageDescriptor >= 64)
        return false;
    // A colour map must be present exactly when the image type uses one, so a true-colour file
    // that carries a palette is refused.
    if (IsColorMapped(h.imageType)) {
        if (h.colorMapType != 1 || h.colorMapDepth == 0)
            return false;
    } else if (h.colorMapType != 0 || h.colorMapDepth != 0) {
        return false;
    }
    return int(h.colorMapOrigin) + h.colorMapLength <= 65535 && int(h.xOrigin) + h.width <= 65535
        && int(h.yOrigin) + h.height <= 65535;
}

bool LoadHeader(Stream& stream, Header& header)
{
    uint8_t bytes[kHeaderSize];
    if (stream.Read(bytes, kHeaderSize) != kHeaderSize)
        return false;
    return ReadHeader(bytes, kHeaderSize, header) && CheckHeader(header);
}

// The alpha bit count in the low four descriptor bits decides, not the pixel depth. The default
// case is not reached for a header that passed CheckHeader.
ImageType GetImageType(const Header& header)
{
    bool alpha = (header.imageDescriptor & 0x0F) != 0;
    switch (header.imageType) {
    case 1: case 2: case 9: case 10:
        return alpha ? ImageType::RGBA : ImageType::RGB;
    case 3: case 11:
        return alpha ? ImageType::GrayAlpha : ImageType::Gray;
    default:
        return ImageType::RGBA;
    }
}

void GetImageInfoFromHeader(const Header& header, ImageFileInfo& info)
{
    info.width = header.width;
    info.height = header.height;
    info.interlaced = false;
    info.type = GetImageType(header);
    info.format = ImageFileFormat::TGA;
}

void ReadPixel8(const uint8_t* in, uint8_t* out)
{
    out[0] = out[1] = out[2] = in[0];
    out[3] = 255;
}

// Five bits a channel, red highest, and the top bit is ignored. The shift leaves the low three
// bits zero, so full intensity 31 becomes 248, not 255.
void ReadPixel16(const uint8_t* in, uint8_t* out)
{
    uint16_t p = LE16(in);
    out[0] = uint8_t(((p >> 10) & 0x1F) << 3);
    out[1] = uint8_t(((p >> 5) & 0x1F) << 3);
    out[2] = uint8_t((p & 0x1F) << 3);
    out[3] = 255;
}

void ReadPixel24(const uint8_t* in, uint8_t* out)
{
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = 255;
}

void ReadPixel32(const uint8_t* in, uint8_t* out)
{
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = in[3];
}

// An index past the entries held in full gives transparent black. The test also covers a null
// palette, because entries is then 0 and no index passes.
void ReadPixelPal24(const uint8_t* in, uint8_t* out, const uint8_t* palette, int entries)
{
    if (in[0] >= entries) {
        std::memset(out, 0, 4);
        return;
    }
    ReadPixel24(palette + std::size_t(in[0]) * 3, out);
}

void ReadPixelPal32(const uint8_t* in, uint8_t* out, const uint8_t* palette, int entries)
{
    if (in[0] >= entries) {
        std::memset(out, 0, 4);
        return;
    }
    ReadPixel32(palette + std::size_t(in[0]) * 4, out);
}

// Returns null for a rejected header, an unsupported depth or a failed allocation. info is written
// only after the format checks, so it stays untouched when one of those fails.
UniqueImageData ReadImage(const uint8_t* bytes, int length, bool powerOfTwo, ImageFileInfo& info)
{
    Header h;
    if (!ReadHeader(bytes, length, h) || !CheckHeader(h)) {
        LogError("TGAReadImage: not a valid TGA file");
        return nullptr;
    }
    int64_t dataStart = kHeaderSize + int64_t(h.idLength);
    int64_t pixelStart = dataStart;
    const uint8_t* palette = nullptr;
    int entries = 0;
    if (h.colorMapType == 1) {
        int64_t entryBytes = h.colorMapDepth / 8;
        pixelStart = dataStart + int64_t(h.colorMapLength) * h.colorMapDepth / 8;
        // Only the entries the input holds in full can be looked up.
        if (entryBytes > 0 && dataStart < length) {
            palette = bytes + dataStart;
            // With 100 bytes left and 24-bit entries, 33 entries count as usable even if the
            // header claims 256.
            entries = int(std::min<int64_t>(h.colorMapLength, (length - dataStart) / entryBytes));
        }
    }
    PixelReader reader;
    if (IsColorMapped(h.imageType)) {
        if (h.pixelDepth != 8) {
            LogError("TGAReadImage: only 8-bit color-mapped images supported");
            return nullptr;
        }
        if (h.colorMapDepth == 24) {
            reader = PixelReader::Pal24;
        } else if (h.colorMapDepth == 32) {
            reader = PixelReader::Pal32;
        } else {
            LogError("TGAReadImage: colormap entry size %d not supported", int(h.colorMapDepth));
            return nullptr;
        }
    } else if (h.imageType == 2 || h.imageType == 10) {
        reader = h.pixelDepth == 8 ? PixelReader::Pixel8
            : h.pixelDepth == 16   ? PixelReader::Pixel16
            : h.pixelDepth == 24   ? PixelReader::Pixel24
                                   : PixelReader::Pixel32;
    } else {
        if (h.pixelDepth != 8) {
            LogError("TGAReadImage: only 8-bit grayscale images supported");
            return nullptr;
        }
        reader = PixelReader::Pixel8;
    }
    GetImageInfoFromHeader(h, info);
    UniqueImageData image = detail::AllocDecodedImage(h.width, h.height, info.type, powerOfTwo, "TGAReadImage");
    if (!image)
        return nullptr;
    // Clears the whole allocation, including rows beyond the image height, so pixels missing from
    // the input come out as transparent black.
    std::memset(image->Pixels(), 0, std::size_t(image->stride) * std::size_t(image->allocHeight));

    const int width = h.width;
    const int height = h.height;
    const int64_t total = int64_t(width) * height;
    const int bpp = h.pixelDepth / 8;
    const bool topDown = (h.imageDescriptor & 0x20) != 0;
    const bool rightToLeft = (h.imageDescriptor & 0x10) != 0;
    // Maps the k-th pixel in file order to its place in the image. Rows run from the bottom unless
    // bit 0x20 is set: at 10 x 4, pixel 12 is row 1, column 2 of the file and lands at y 2, x 2,
    // or at x 7 if bit 0x10 is set. Callers keep k below total, so width is not zero in the
    // divisions.
    auto target = [&](int64_t k) {
        int r = int(k / width);
        int c = int(k % width);
        int y = topDown ? r : height - 1 - r;
        int x = rightToLeft ? width - 1 - c : c;
        return image->Row(y) + std::ptrdiff_t(x) * 4;
    };
    auto read = [&](const uint8_t* in, uint8_t* out) {
        switch (reader) {
        case PixelReader::Pixel8: ReadPixel8(in, out); break;
        case PixelReader::Pixel16: ReadPixel16(in, out); break;
        case PixelReader::Pixel24: ReadPixel24(in, out); break;
        case PixelReader::Pixel32: ReadPixel32(in, out); break;
        case PixelReader::Pal24: ReadPixelPal24(in, out, palette, entries); break;
        case PixelReader::Pal32: ReadPixelPal32(in, out, palette, entries); break;
        }
    };

    int64_t pos = pixelStart;
    // Types 1 to 3 store plain pixels; 9 to 11 are their run-length encoded counterparts.
    if (h.imageType < 9) {
        for (int64_t k = 0; k < total && pos + bpp <= length; ++k, pos += bpp)
            read(bytes + pos, target(k));
        return image;
    }
    int64_t k = 0;
    while (k < total && pos < length) {
        uint8_t packet = bytes[pos++];
        // The low seven bits hold the count less one and the high bit marks a run: 0x83 repeats
        // one pixel four times, 0x02 precedes three separate pixels.
        int count = (packet & 0x7F) + 1;
        if (packet & 0x80) {
            if (pos + bpp > length)
                break;
            uint8_t pixel[4];
            read(bytes + pos, pixel);
            pos += bpp;
            // Counting in k rather than by row lets a packet cross a row end; whatever exceeds the
            // image is dropped.
            for (int i = 0; i < count && k < total; ++i, ++k)
                std::memcpy(target(k), pixel, 4);
        } else {
            for (int i = 0; i < count && k < total; ++i, ++k, pos += bpp) {
                if (pos + bpp > length)
                    return image;
                read(bytes + pos, target(k));
            }
        }
    }
    return image;
}

} // namespace TGA

bool TGALoader::CheckExtension(const std::string& extension)
{
    return extension == "tga";
}

bool TGALoader::CheckFile(File& file)
{
    // Only the header is read, whatever the file's size.
    uint8_t bytes[TGA::kHeaderSize];
    int n = file.Read(bytes, TGA::kHeaderSize);
    // Rewinds, so that whoever uses the file next starts at the header again.
    file.Seek(0, 0);
    TGA::Header header;
    return n == TGA::kHeaderSize && TGA::ReadHeader(bytes, n, header) && TGA::CheckHeader(header);
}

bool TGALoader::GetImageInfo(File& file, ImageFileInfo& info)
{
    FileStream stream(file, 4096);
    TGA::Header header;
    if (!TGA::LoadHeader(stream, header))
        return false;
    TGA::GetImageInfoFromHeader(header, info);
    return true;
}

bool TGALoader::GetImageInfo(MemoryStream& stream, ImageFileInfo& info)
{
    TGA::Header header;
    if (!TGA::LoadHeader(stream, header))
        return false;
    TGA::GetImageInfoFromHeader(header, info);
    return true;
}

// Without the file's bytes, image is left as it was. A decode that fails sets image.data to null.
bool TGALoader::LoadImage(File& file, bool powerOfTwo, ImageFile& image)
{
    std::unique_ptr<uint8_t[]> bytes;
    int length = 0;
    if (!detail::ReadWholeFile(file, bytes, length))
        return false;
    image.data = TGA::ReadImage(bytes.get(), length, powerOfTwo, image.info);
    return image.data != nullptr;
}

bool TGALoader::LoadImage(MemoryStream& stream, bool powerOfTwo, ImageFile& image)
{
    int length = 0;
    const uint8_t* bytes = detail::RemainingBytes(stream, length);
    image.data = TGA::ReadImage(bytes, length, powerOfTwo, image.info);
    return image.data != nullptr;
}

// Progressive decoding is not offered: the call returns false without touching the file or the
// callbacks.
bool TGALoader::ProgressiveLoadImage(File&, ImageLoaderCallbacks&)
{
    return false;
}

bool TGALoader::ProgressiveLoadImage(MemoryStream&, ImageLoaderCallbacks&)
{
    return false;
}

namespace image {

// Expects four bytes a pixel in RGBA order, with stride in bytes. Sides are limited to what the
// 16-bit header fields hold; an image with a zero side produces a file of just the header.
bool WriteTGA(const Path& path, int width, int height, int stride, const uint8_t* pixels)
{
    if (width < 0 || height < 0 || width > 65535 || height > 65535 || (!pixels && width > 0 && height > 0)) {
        LogError("WriteTGA: a %d x %d image cannot be written as TGA", width, height);
        return false;
    }
    // Computed in 64 bits, since the sides alone allow about 17 GB. A 23170 x 23170 image still
    // fits the int length, while 23171 x 23171 does not.
    int64_t size = int64_t(width) * height * 4 + TGA::kHeaderSize;
    if (size > std::numeric_limits<int>::max())
        return false;
    // The trailing parentheses zero the buffer, so the header fields not set below, such as the ID
    // length and the colour map, read as absent.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[std::size_t(size)]());
    if (!buffer)
        return false;
    uint8_t* h = buffer.get();
    h[2] = 2;
    h[12] = uint8_t(width & 0xFF);
    h[13] = uint8_t((width >> 8) & 0xFF);
    h[14] = uint8_t(height & 0xFF);
    h[15] = uint8_t((height >> 8) & 0xFF);
    h[16] = 32;
    h[17] = 0x28; // 8 alpha bits, rows from the top
    uint8_t* out = buffer.get() + TGA::kHeaderSize;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = pixels + std::ptrdiff_t(y) * stride;
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    }
    return FileSystem::Get().WriteFile(path, buffer.get(), int(size)) == int(size);
}

} // namespace image
} // namespace kevra::render
