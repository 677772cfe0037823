/*
 * Encodes 8-bit images as PNG through libpng. WritePNG runs a PNGWriter over a memory stream, and
 * PNGWriter passes its two libpng structures by reference to the functions of the PNG namespace. A
 * library error jumps to the recovery point of the running function, which releases both
 * structures and clears the pointers, so that later row calls see a null and return false. The
 * order is Open, the rows from top to bottom, then Close, whose result tells whether the image was
 * completed.
 */
#include <kevra/image/png_writer.h>

#include "png_common.h"

#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/foundation/memory_stream.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace kevra::render {

namespace PNG {

void WriteImageError(png_structp png, png_const_charp message)
{
    LogError("PNG error: %s", message ? message : "");
    png_longjmp(png, 1);
}

void WriteImageWarning(png_structp, png_const_charp message)
{
    LogWarn("PNG warning: %s", message ? message : "");
}

// A short write ends the image through the error path, so that no caller takes a file
// that never reached its stream for a written one.
void WriteBuffer(png_structp png, png_bytep data, png_size_t length)
{
    auto* stream = static_cast<Stream*>(png_get_io_ptr(png));
    if (!stream || length > png_size_t(INT32_MAX) || stream->Write(data, int(length)) != int(length))
        png_error(png, "could not write to the output stream");
}

// Empty but needed: given a null flush function, libpng can fall back to its own, which treats the
// stream pointer as a FILE.
void FlushBuffer(png_structp)
{
}

bool WriteImageSetOutputBuffer(png_structp png, Stream& stream)
{
    if (!png)
        return false;
    png_set_write_fn(png, &stream, WriteBuffer, FlushBuffer);
    return true;
}

namespace {

int ColorType(ImageType type)
{
    switch (type) {
    case ImageType::Gray:
        return PNG_COLOR_TYPE_GRAY;
    case ImageType::GrayAlpha:
        return PNG_COLOR_TYPE_GRAY_ALPHA;
    case ImageType::RGB:
        return PNG_COLOR_TYPE_RGB;
    default:
        return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

void Release(png_structp& png, png_infop& info)
{
    png_destroy_write_struct(&png, &info);
    png = nullptr;
    info = nullptr;
}

} // namespace

bool WriteImageInit(png_structp& png, png_infop& info, Stream& output, int width, int height, ImageType type, bool fast,
    int flushRows)
{
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, WriteImageError, WriteImageWarning);
    if (!png) {
        LogError("PNG::WriteImageInit: couldn't allocate PNG write struct");
        return false;
    }
    info = png_create_info_struct(png);
    if (!info) {
        LogError("PNG::WriteImageInit: couldn't allocate png info struct");
        png_destroy_write_struct(&png, nullptr);
        png = nullptr;
        return false;
    }
    // Both names refer to the caller's variables, so their values still hold after a jump; a local
    // changed after setjmp might not.
    if (setjmp(png_jmpbuf(png))) {
        Release(png, info);
        return false;
    }
    WriteImageSetOutputBuffer(png, output);
    // A size of zero is refused here, and so is a negative one, as -1 turns into 4294967295; both
    // take the jump above.
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, ColorType(type), PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (fast) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_level(png, 3);
    } else {
        png_set_compression_level(png, 6);
    }
    if (flushRows != 0)
        png_set_flush(png, flushRows);
    // The library takes the colour type and row layout from the header as it is written, so the
    // filler below has to be set after this call.
    png_write_info(png, info);
    // The rows arrive with four bytes a pixel (two for grey); for the colour types without
    // alpha the library drops the last. Every other type is written with its alpha.
    if (type == ImageType::Gray || type == ImageType::RGB)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    return true;
}

bool WriteImageRow(png_structp& png, png_infop& info, const uint8_t* row)
{
    if (!png) {
        LogError("PNG::WriteImageRow: empty png structure");
        return false;
    }
    // The recovery point is set anew in each call that can fail, because the one from
    // WriteImageInit ended when that function returned.
    if (setjmp(png_jmpbuf(png))) {
        Release(png, info);
        return false;
    }
    png_write_row(png, row);
    return true;
}

bool WriteImageFinish(png_structp& png, png_infop& info)
{
    if (!png || !info) {
        LogError("PNG::WriteImageFinish: empty png structure");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        Release(png, info);
        return false;
    }
    png_write_end(png, info);
    Release(png, info);
    return true;
}

bool WriteImageFlush(png_structp& png, png_infop& info)
{
    if (!png)
        return false;
    if (setjmp(png_jmpbuf(png))) {
        Release(png, info);
        return false;
    }
    png_write_flush(png);
    return true;
}

} // namespace PNG

PNGWriter::PNGWriter() = default;

PNGWriter::~PNGWriter()
{
    if (IsInitialized()) {
        PNG::WriteImageFlush(m_png, m_info);
        // A failed flush has already released the structures, hence the second test. Both results
        // are lost here, so a caller that needs them must call Close first. The stream must
        // outlive the writer, which may still write to it now.
        if (IsInitialized())
            PNG::WriteImageFinish(m_png, m_info);
    }
}

bool PNGWriter::Open(Stream* output, int width, int height, ImageType type, bool fast, int flushRows)
{
    if (IsInitialized())
        Close();
    m_stream = output;
    m_width = width;
    m_height = height;
    m_type = type;
    // WriteImageRow packs rows whenever this buffer exists, so one left from an earlier grey image
    // must go before a colour image is written.
    m_rowBuffer.reset();
    if (!output)
        return false;
    if (type == ImageType::Gray || type == ImageType::GrayAlpha) {
        m_rowBuffer.reset(new (std::nothrow) uint8_t[std::size_t(std::max(width, 1)) * 2]);
        if (!m_rowBuffer)
            return false;
    }
    return PNG::WriteImageInit(m_png, m_info, *output, width, height, type, fast, flushRows);
}

bool PNGWriter::WriteImageRow(const uint8_t* row)
{
    const uint8_t* out = row;
    if (m_rowBuffer && row) {
        // Grey rows go as (grey, alpha) pairs: the grey is in R, the alpha in A.
        uint8_t* packed = m_rowBuffer.get();
        for (int x = 0; x < m_width; ++x) {
            // Pixel 3 is read from bytes 12 and 15 and stored in bytes 6 and 7. The caller's row
            // stays unchanged, and for Gray the library then drops the alpha.
            packed[2 * x] = row[4 * x];
            packed[2 * x + 1] = row[4 * x + 3];
        }
        out = packed;
    }
    return PNG::WriteImageRow(m_png, m_info, out);
}

bool PNGWriter::WriteImageData(const uint8_t* pixels, int stride)
{
    if (!IsInitialized()) {
        LogError("The writer is not initialized");
        return false;
    }
    for (int y = 0; y < m_height; ++y) {
        // The offset is computed in ptrdiff_t, since 40000 rows at a stride of 160000 come to 6.4
        // billion bytes, more than an int holds. Success leaves the image open, so Close must
        // follow.
        if (!WriteImageRow(pixels + std::ptrdiff_t(y) * stride)) {
            if (IsInitialized())
                PNG::WriteImageFinish(m_png, m_info);
            return false;
        }
    }
    return true;
}

bool PNGWriter::Flush()
{
    return IsInitialized() && PNG::WriteImageFlush(m_png, m_info);
}

bool PNGWriter::Close()
{
    if (!IsInitialized())
        return false;
    // A failed flush has released the structures, which leaves nothing to finish.
    if (!PNG::WriteImageFlush(m_png, m_info))
        return false;
    return PNG::WriteImageFinish(m_png, m_info);
}

namespace image {

bool WritePNG(const Path& path, int width, int height, int stride, const uint8_t* pixels, ImageType type, bool fast)
{
    if (!pixels && width > 0 && height > 0)
        return false;
    // Room for half an RGBA image avoids most growth of the encoded stream.
    int64_t capacity = std::clamp<int64_t>(int64_t(width) * 2 * height, 0, int64_t(1) << 30);
    // An image of 1000 by 500 asks for 1000000 bytes. The clamp above keeps the value within int
    // for this cast, and turns a negative size into 0.
    MemoryStream stream(int(capacity), 16384);
    {
        PNGWriter writer;
        if (!writer.Open(&stream, width, height, type, fast, 0))
            return false;
        if (!writer.WriteImageData(pixels, stride))
            return false;
        if (!writer.Close())
            return false;
    }
    // The writer started at the beginning of the stream, so the position is the encoded size. The
    // path is first touched here, so a failed encode leaves an existing file as it was.
    int size = int(stream.Position());
    return FileSystem::Get().WriteFile(path, stream.Data(), size) == size;
}

} // namespace image
} // namespace kevra::render
