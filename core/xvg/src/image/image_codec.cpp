/*
 * Adapts the image module's JPEG loader and PNG writer to packed RGBA buffers. JPEGs are decoded
 * whole after their announced size has been checked, and PNGs are produced either row by row into
 * a file or in one go into memory. Neither encoder changes its pixels, so a caller holding
 * premultiplied colours has to run UnpremultiplyAlpha before encoding.
 */
#include "image_codec.h"

#include <kevra/foundation/file.h>
#include <kevra/foundation/file_stream.h>
#include <kevra/foundation/memory_stream.h>
#include <kevra/image/jpeg_loader.h>
#include <kevra/image/png_writer.h>

#include <algorithm>
#include <cstring>

namespace kevra::xvg::image {

using render::ImageFileInfo;
using render::ImageType;

bool CheckJpegFile(File& file)
{
    uint8_t head[3] = {};
    file.Seek(0, 0);
    int got = file.Read(head, 3);
    file.Seek(0, 0);
    return got == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

// Reads the header first so that the size can be checked before any pixel memory is allocated,
// then rewinds and decodes. When decoding fails, `out` may already hold the new size and some of
// the rows.
bool DecodeJpeg(File& file, RGBAImage& out)
{
    int64_t length = file.Length();
    if (length <= 0 || static_cast<uint64_t>(length) > kMaxDecodedBytes)
        return false;
    render::JPEGLoader loader;
    ImageFileInfo info;
    file.Seek(0, 0);
    if (!loader.GetImageInfo(file, info))
        return false;
    // Cannot wrap: even two dimensions of 2^31 - 1 multiplied by 4 stay just below 2^64. Negative
    // dimensions count as 0 here and are refused by the next test.
    uint64_t bytes = uint64_t(std::max(info.width, 0)) * uint64_t(std::max(info.height, 0)) * 4;
    if (info.width <= 0 || info.height <= 0 || bytes > kMaxDecodedBytes)
        return false;
    out.width = info.width;
    out.height = info.height;
    out.pixels.assign(static_cast<size_t>(bytes), 0);
    const size_t stride = size_t(out.width) * 4;
    int rows = 0;
    // The buffer was sized from the first header read, so the first callback rejects a decode that
    // reports other dimensions, and the second refuses rows beyond the last one instead of writing
    // past the end.
    render::InlineImageLoaderCallbacks callbacks(
        [&](const ImageFileInfo& decoded) { return decoded.width == out.width && decoded.height == out.height; },
        [&](const uint8_t* row) {
            if (rows >= out.height)
                return false;
            std::memcpy(out.pixels.data() + stride * size_t(rows++), row, stride);
            return true;
        });
    file.Seek(0, 0);
    // A decode that succeeds but delivers too few rows is a failure too.
    return loader.ProgressiveLoadImage(file, callbacks) && rows == out.height;
}

// The writer keeps using the stream it was opened on, so the stream lives here beside it. Members
// are destroyed in reverse order, which makes the writer go first.
struct PNGRowWriter::State {
    std::unique_ptr<FileStream> stream;
    render::PNGWriter writer;
};

PNGRowWriter::PNGRowWriter()
    : m_state(std::make_unique<State>())
{
}

PNGRowWriter::~PNGRowWriter() = default;

bool PNGRowWriter::Open(File& file, int width, int height, bool alpha)
{
    if (width <= 0 || height <= 0)
        return false;
    m_state->stream = std::make_unique<FileStream>(file, 0);
    return m_state->writer.Open(m_state->stream.get(), width, height, alpha ? ImageType::RGBA : ImageType::RGB, false, 0);
}

bool PNGRowWriter::WriteImageRow(const uint8_t* rgba) { return m_state->writer.WriteImageRow(rgba); }

bool PNGRowWriter::Flush() { return m_state->writer.Flush(); }

bool PNGRowWriter::Close() { return m_state->writer.Close(); }

// `out` is replaced only on success; on failure it keeps its former contents.
bool EncodePNG(const RGBAImage& image, bool alpha, std::vector<uint8_t>& out)
{
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() < size_t(image.width) * size_t(image.height) * 4)
        return false;
    // Grows as the encoder writes; the default stream is read-only.
    MemoryStream stream(static_cast<int>(std::min<size_t>(image.pixels.size() / 4 + 1024, 1 << 20)), 1 << 16);
    render::PNGWriter writer;
    if (!writer.Open(&stream, image.width, image.height, alpha ? ImageType::RGBA : ImageType::RGB, false, 0)
        || !writer.WriteImageData(image.pixels.data(), image.width * 4) || !writer.Close())
        return false;
    if (stream.Length() <= 0)
        return false;
    out.assign(stream.Data(), stream.Data() + stream.Length());
    return true;
}

// Adding a / 2 before the division rounds to nearest. With alpha 128, a channel of 64 becomes (64
// * 255 + 64) / 128 = 128; with alpha 100, a channel of 200 gives 510 and is capped at 255.
void UnpremultiplyAlpha(uint8_t* rgba, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* p = rgba + 4 * i;
        unsigned a = p[3];
        for (int c = 0; c < 3; ++c)
            p[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
    }
}

} // namespace kevra::xvg::image
