#include "image_codec.h"

#include <kevra/foundation/file.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace kevra::xvg::image {

// libpng and libjpeg report errors by longjmp: every function below that sets a jump point
// holds no object with a destructor, so nothing is skipped when the jump is taken.

namespace {

struct JpegContext {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegContext*>(info->client_data)->jump, 1);
}

void JpegSilence(j_common_ptr, int) {}

bool JpegStart(JpegContext* ctx, const uint8_t* data, unsigned long size)
{
    ctx->info.err = jpeg_std_error(&ctx->error);
    ctx->error.error_exit = JpegErrorExit;
    ctx->error.emit_message = JpegSilence;
    ctx->info.client_data = ctx;
    jpeg_create_decompress(&ctx->info);
    if (setjmp(ctx->jump))
        return false;
    jpeg_mem_src(&ctx->info, data, size);
    jpeg_read_header(&ctx->info, TRUE);
    ctx->info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&ctx->info);
    return true;
}

bool JpegRows(JpegContext* ctx, uint8_t* pixels, size_t stride)
{
    if (setjmp(ctx->jump))
        return false;
    while (ctx->info.output_scanline < ctx->info.output_height) {
        JSAMPROW row = pixels + stride * ctx->info.output_scanline;
        jpeg_read_scanlines(&ctx->info, &row, 1);
    }
    jpeg_finish_decompress(&ctx->info);
    return true;
}

void PngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngWriteToFile(png_structp png, png_bytep data, png_size_t length)
{
    auto* file = static_cast<File*>(png_get_io_ptr(png));
    if (file->Write(data, static_cast<int>(length)) != static_cast<int>(length))
        png_error(png, "write failed");
}

void PngWriteToVector(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void PngFlushFile(png_structp png)
{
    static_cast<File*>(png_get_io_ptr(png))->Flush();
}

void PngFlushNothing(png_structp) {}

} // namespace

bool CheckJpegFile(File& file)
{
    uint8_t head[3] = {};
    file.Seek(0, 0);
    int got = file.Read(head, 3);
    file.Seek(0, 0);
    return got == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

bool DecodeJpeg(File& file, RGBAImage& out)
{
    int64_t length = file.Length();
    if (length <= 0 || static_cast<uint64_t>(length) > kMaxDecodedBytes)
        return false;
    std::vector<uint8_t> data(static_cast<size_t>(length));
    file.Seek(0, 0);
    if (file.Read(data.data(), static_cast<int>(length)) != length)
        return false;

    auto ctx = std::make_unique<JpegContext>();
    bool ok = JpegStart(ctx.get(), data.data(), static_cast<unsigned long>(data.size()));
    if (ok) {
        uint64_t bytes = uint64_t { ctx->info.output_width } * ctx->info.output_height * 4;
        ok = ctx->info.output_width > 0 && ctx->info.output_height > 0 && bytes <= kMaxDecodedBytes
            && ctx->info.output_components == 4;
        if (ok) {
            out.width = static_cast<int>(ctx->info.output_width);
            out.height = static_cast<int>(ctx->info.output_height);
            out.pixels.assign(static_cast<size_t>(bytes), 0);
            ok = JpegRows(ctx.get(), out.pixels.data(), size_t { ctx->info.output_width } * 4);
        }
    }
    jpeg_destroy_decompress(&ctx->info);
    return ok;
}

struct PNGRowWriter::State {
    png_structp png = nullptr;
    png_infop info = nullptr;
    int width = 0;
    bool alpha = false;
    bool failed = false;
    std::vector<uint8_t> row;
};

PNGRowWriter::PNGRowWriter()
    : m_state(std::make_unique<State>())
{
}

PNGRowWriter::~PNGRowWriter()
{
    if (m_state->png)
        png_destroy_write_struct(&m_state->png, &m_state->info);
}

namespace {

bool PngHeader(png_structp png, png_infop info, int width, int height, bool alpha)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
        alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    return true;
}

bool PngRow(png_structp png, png_bytep row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_row(png, row);
    return true;
}

bool PngFlush(png_structp png)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_flush(png);
    return true;
}

bool PngEnd(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_end(png, info);
    return true;
}

} // namespace

bool PNGRowWriter::Open(File& file, int width, int height, bool alpha)
{
    if (width <= 0 || height <= 0 || m_state->png)
        return false;
    m_state->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!m_state->png)
        return false;
    m_state->info = png_create_info_struct(m_state->png);
    if (!m_state->info)
        return false;
    png_set_write_fn(m_state->png, &file, PngWriteToFile, PngFlushFile);
    m_state->width = width;
    m_state->alpha = alpha;
    m_state->row.resize(static_cast<size_t>(width) * (alpha ? 4 : 3));
    m_state->failed = !PngHeader(m_state->png, m_state->info, width, height, alpha);
    return !m_state->failed;
}

bool PNGRowWriter::WriteImageRow(const uint8_t* rgba)
{
    if (!m_state->png || m_state->failed)
        return false;
    uint8_t* row = m_state->row.data();
    if (m_state->alpha) {
        std::memcpy(row, rgba, m_state->row.size());
    } else {
        for (int x = 0; x < m_state->width; ++x)
            std::memcpy(row + 3 * x, rgba + 4 * x, 3);
    }
    m_state->failed = !PngRow(m_state->png, row);
    return !m_state->failed;
}

bool PNGRowWriter::Flush()
{
    if (!m_state->png || m_state->failed)
        return false;
    m_state->failed = !PngFlush(m_state->png);
    return !m_state->failed;
}

bool PNGRowWriter::Close()
{
    if (!m_state->png || m_state->failed)
        return false;
    m_state->failed = !PngEnd(m_state->png, m_state->info);
    return !m_state->failed;
}

namespace {

bool PngWhole(png_structp png, png_infop info, const RGBAImage& image, bool alpha, png_bytep row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
        alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    size_t stride = static_cast<size_t>(image.width) * 4;
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* src = image.pixels.data() + stride * static_cast<size_t>(y);
        if (alpha) {
            std::memcpy(row, src, stride);
        } else {
            for (int x = 0; x < image.width; ++x)
                std::memcpy(row + 3 * x, src + 4 * x, 3);
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

} // namespace

bool EncodePNG(const RGBAImage& image, bool alpha, std::vector<uint8_t>& out)
{
    if (image.width <= 0 || image.height <= 0
        || image.pixels.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * 4);
    png_set_write_fn(png, &out, PngWriteToVector, PngFlushNothing);
    bool ok = info && PngWhole(png, info, image, alpha, row.data());
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return ok;
}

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
