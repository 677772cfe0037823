/*
 * Reads PNG files in three ways: the header facts alone, a whole image into an RGBA buffer, or
 * rows handed to callbacks as they are decoded. Header reads use a libpng read structure, whose
 * errors jump back to the point set in ReadHeader. Whole images are decoded from memory by
 * libpng's simplified reader, which reports errors in its own structure instead. Row delivery is
 * left to ProgressiveLoadPNG. The File and MemoryStream overloads differ in how they reach the
 * bytes and share the decoding code.
 */
#include <kevra/image/png_loader.h>

#include "decoded_image.h"
#include "png_common.h"

#include <kevra/foundation/file.h>
#include <kevra/foundation/file_stream.h>
#include <kevra/foundation/log.h>
#include <kevra/foundation/memory_stream.h>
#include <kevra/image/png_progressive.h>

#include <cstring>

namespace kevra::render {

namespace PNG {

// libpng does not allow an error handler to return, so control leaves through the jump to the
// latest recovery point.
void Error(png_structp png, png_const_charp message)
{
    LogError("PNG error: %s", message ? message : "");
    png_longjmp(png, 1);
}

void Warning(png_structp, png_const_charp message)
{
    LogWarn("PNG warning: %s", message ? message : "");
}

void ReadStream(png_structp png, png_bytep buffer, png_size_t length)
{
    auto* stream = static_cast<Stream*>(png_get_io_ptr(png));
    bool complete = false;
    // The length is passed on as an int, so a longer request is refused rather than cut by the
    // cast. A short read must become an error, because the library has no other way to learn that
    // bytes are missing.
    if (stream && length <= png_size_t(0x7fffffff))
        complete = stream->Read(buffer, int(length)) == int(length);
    if (!complete)
        png_error(png, "unexpected end of file");
}

void SetReadLimits(png_structp png)
{
    png_set_user_limits(png, image::kMaxImageSide, image::kMaxImageSide);
    png_set_chunk_cache_max(png, 1000);
    png_set_chunk_malloc_max(png, 8000000);
    // Nothing here reads these chunks, and the library would take memory for the whole of one
    // before reading it (see kBufferedChunks), so they are skipped unread.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kBufferedChunks, int(sizeof kBufferedChunks / 5));
}

const char* ChunkClaimingMoreThanTheFile(const uint8_t* bytes, int64_t n)
{
    // Skips the 8-byte signature. A chunk is 4 bytes of length, 4 of type, the data and 4 of
    // checksum, so an IHDR of 13 bytes at 8 puts the next chunk at 33. If that one claims 60 bytes
    // in a file of 100, it would end at 105, and its name is returned if it is in the list. The
    // 64-bit sums hold a full 32-bit length without wrapping.
    int64_t at = 8;
    while (at + 8 <= n) {
        const uint32_t length = uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        const uint8_t* type = bytes + at + 4;
        if (std::memcmp(type, "IEND", 4) == 0)
            return nullptr;
        if (at + 12 + int64_t(length) > n) {
            for (const png_byte* name = kBufferedChunks; name < kBufferedChunks + sizeof kBufferedChunks; name += 5)
                if (std::memcmp(type, name, 4) == 0)
                    return reinterpret_cast<const char*>(name);
            // An overrun by another type of chunk is left to the decoder to report.
            return nullptr;
        }
        at += 12 + int64_t(length);
    }
    return nullptr;
}

ImageType ColorTypeToImageType(int colorType)
{
    // Colour adds 2 and alpha adds 1 to a base of 1, so the PNG types 0, 4, 2 and 6 give 1, 2, 3
    // and 4. Palette images, type 3, also give 3. The numbering of ImageType must stay in step
    // with this.
    return ImageType(1 + (colorType & 2) + ((colorType >> 2) & 1));
}

ImageType ImageFormatToImageType(int format)
{
    // The two low bits of the format are alpha and colour, so adding 1 gives the same numbering as
    // above; the mask drops the other flags.
    return ImageType((format & 3) + 1);
}

namespace {

// Only plain values live here, so a library error may return to the recovery point.
bool ReadHeader(png_structp png, png_infop info, Stream* stream)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, stream, ReadStream);
    png_read_info(png, info);
    return true;
}

} // namespace

bool GetImageInfo(Stream& stream, ImageFileInfo& info)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Error, Warning);
    if (!png) {
        LogError("PNG::GetImageInfo: couldn't allocate PNG read struct");
        return false;
    }
    png_infop pngInfo = png_create_info_struct(png);
    if (!pngInfo) {
        LogError("PNG::GetImageInfo: couldn't allocate PNG info struct");
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    SetReadLimits(png);
    bool ok = ReadHeader(png, pngInfo, &stream);
    if (ok) {
        info.width = int32_t(png_get_image_width(png, pngInfo));
        info.height = int32_t(png_get_image_height(png, pngInfo));
        info.interlaced = png_get_interlace_type(png, pngInfo) == PNG_INTERLACE_ADAM7;
        info.type = ColorTypeToImageType(png_get_color_type(png, pngInfo));
        info.format = ImageFileFormat::PNG;
    }
    png_destroy_read_struct(&png, &pngInfo, nullptr);
    return ok;
}

} // namespace PNG

bool PNGLoader::CheckExtension(const std::string& extension)
{
    return extension == "png";
}

bool PNGLoader::CheckFile(File& file)
{
    png_byte signature[8];
    int n = file.Read(signature, 8);
    file.Seek(0, 0);
    // The count is tested first, so a file shorter than 8 bytes fails before bytes that were not
    // read are compared.
    return n == 8 && png_sig_cmp(signature, 0, 8) == 0;
}

bool PNGLoader::GetImageInfo(File& file, ImageFileInfo& info)
{
    FileStream stream(file, 1024);
    return PNG::GetImageInfo(stream, info);
}

bool PNGLoader::GetImageInfo(MemoryStream& stream, ImageFileInfo& info)
{
    return PNG::GetImageInfo(stream, info);
}

bool PNGLoader::DecodeBytes(const uint8_t* bytes, int64_t n, bool powerOfTwo, ImageFile& image)
{
    if (n < 0 || (n > 0 && !bytes)) {
        LogError("PNGLoader::LoadImage: invalid input");
        return false;
    }
    // The whole-image reader cannot be told to skip chunks; such a file fails at its end in any
    // case, so it fails here, before the library takes memory for the claim.
    if (const char* chunk = PNG::ChunkClaimingMoreThanTheFile(bytes, n)) {
        LogError("PNGLoader::LoadImage: the %s chunk runs past the end of the file", chunk);
        return false;
    }
    png_image decoder;
    std::memset(&decoder, 0, sizeof decoder);
    decoder.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&decoder, bytes, png_size_t(n))) {
        image.info.width = int32_t(decoder.width);
        image.info.height = int32_t(decoder.height);
        // The type records what the file held, so it must be taken before decoder.format is
        // overwritten with the output format.
        image.info.type = PNG::ImageFormatToImageType(int(decoder.format));
        image.info.format = ImageFileFormat::PNG;
        image.data = detail::AllocDecodedImage(image.info.width, image.info.height, image.info.type, powerOfTwo,
            "PNGLoader::LoadImage");
        if (image.data) {
            decoder.format = PNG_FORMAT_RGBA;
            // 16-bit samples are reduced as they are, like the row-by-row reader does,
            // instead of being taken for linear light and re-encoded.
            decoder.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
            // This call releases the decoder's memory whether or not it succeeds; on the path
            // without it, png_image_free has to.
            png_image_finish_read(&decoder, nullptr, image.data->Pixels(), image.data->stride, nullptr);
        } else {
            png_image_free(&decoder);
        }
    }
    // One test covers both library calls. After a failed finish image.data is already set, so
    // callers must go by the return value.
    if (decoder.warning_or_error & PNG_IMAGE_ERROR) {
        LogError("PNGLoader::LoadImage: %s", decoder.message);
        return false;
    }
    if (decoder.warning_or_error & PNG_IMAGE_WARNING)
        LogWarn("PNGLoader::LoadImage: %s", decoder.message);
    return image.data != nullptr;
}

bool PNGLoader::LoadImage(File& file, bool powerOfTwo, ImageFile& image)
{
    std::unique_ptr<uint8_t[]> bytes;
    int length = 0;
    if (!detail::ReadWholeFile(file, bytes, length))
        return false;
    return DecodeBytes(bytes.get(), length, powerOfTwo, image);
}

bool PNGLoader::LoadImage(MemoryStream& stream, bool powerOfTwo, ImageFile& image)
{
    int length = 0;
    const uint8_t* bytes = detail::RemainingBytes(stream, length);
    return DecodeBytes(bytes, length, powerOfTwo, image);
}

namespace {

// Interlaced files are declined once OnInfo has seen the header, because OnRow gets no pass or row
// number and could not tell where a row belongs. ProgressiveLoadPNG counts a declined load as a
// success, so the caller then gets true without any rows and must look at info.interlaced.
bool ProgressiveLoad(Stream& stream, ImageLoaderCallbacks& callbacks)
{
    return ProgressiveLoadPNG(
        stream, [&](const ImageFileInfo& info) { return callbacks.OnInfo(info) && !info.interlaced; },
        [&](int, int, const uint8_t* row) { return callbacks.OnRow(row); });
}

} // namespace

bool PNGLoader::ProgressiveLoadImage(File& file, ImageLoaderCallbacks& callbacks)
{
    FileStream stream(file, 65536);
    return ProgressiveLoad(stream, callbacks);
}

bool PNGLoader::ProgressiveLoadImage(MemoryStream& stream, ImageLoaderCallbacks& callbacks)
{
    return ProgressiveLoad(stream, callbacks);
}

} // namespace kevra::render
