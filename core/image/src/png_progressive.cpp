#include <kevra/image/png_progressive.h>

#include "png_common.h"

#include <kevra/image/png_loader.h>

#include <kevra/foundation/log.h>
#include <kevra/foundation/stream.h>
#include <kevra/image/png_writer.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace kevra::render {

namespace {

constexpr int kChunkSize = 4096;

// Adam7: where each pass starts and how far it steps, in rows and in columns.
constexpr int kPassRowStart[7] = { 0, 0, 4, 0, 2, 0, 1 };
constexpr int kPassRowStep[7] = { 8, 8, 8, 4, 4, 2, 2 };
constexpr int kPassColumnStart[7] = { 0, 4, 0, 2, 0, 1, 0 };
constexpr int kPassColumnStep[7] = { 8, 8, 4, 4, 2, 2, 1 };

// Every pass row a complete decode delivers: libpng ends a file whose image data stop
// early (a cut or damaged deflate stream) with a warning only, so the count of rows is
// what tells a whole image from a broken one.
int64_t ExpectedRows(int width, int height, bool interlaced)
{
    if (!interlaced)
        return height;
    int64_t rows = 0;
    for (int p = 0; p < 7; ++p) {
        if (width > kPassColumnStart[p] && height > kPassRowStart[p])
            rows += (height - kPassRowStart[p] + kPassRowStep[p] - 1) / kPassRowStep[p];
    }
    return rows;
}

struct PNGLoadSession {
    int width = 0;
    int height = 0;
    bool interlaced = false;
    int64_t rows = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    const PNGHeaderCallback* onHeader = nullptr;
    const PNGRowCallback* onRow = nullptr;
    bool done = false;
    // The callbacks asked to stop: rows may rightly be missing then.
    bool declined = false;
};

void OnLibraryError(png_structp png, png_const_charp message)
{
    LogError("libpng error: %s", message ? message : "");
    png_longjmp(png, 1);
}

void OnHeader(png_structp png, png_infop info)
{
    auto* session = static_cast<PNGLoadSession*>(png_get_progressive_ptr(png));
    int colorType = png_get_color_type(png, info);
    int bitDepth = png_get_bit_depth(png, info);
    bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Every delivered row becomes 8-bit RGBA, alpha not premultiplied.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (transparency)
        png_set_tRNS_to_alpha(png);
    if (bitDepth == 16)
        png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !transparency)
        png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
    png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    png_read_update_info(png, info);
    if (png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != 8)
        png_error(png, "rows do not convert to 8-bit RGBA");

    session->width = int(png_get_image_width(png, info));
    session->height = int(png_get_image_height(png, info));
    ImageFileInfo header;
    header.width = session->width;
    header.height = session->height;
    header.interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    session->interlaced = header.interlaced;
    header.type = PNG::ColorTypeToImageType(colorType);
    header.format = ImageFileFormat::PNG;
    if (!(*session->onHeader)(header)) {
        session->done = true;
        session->declined = true;
        png_process_data_pause(png, 0);
    }
}

void OnRow(png_structp png, png_bytep row, png_uint_32 rowNumber, int pass)
{
    auto* session = static_cast<PNGLoadSession*>(png_get_progressive_ptr(png));
    if (!row || session->done)
        return;
    ++session->rows;
    // No pause here: libpng takes the bytes it read off its count after the row callback,
    // so a pause from inside one leaves the count wrapped and the read never ends. The rest
    // of the chunk in hand is decoded and its rows dropped; no more input is fed.
    if (!(*session->onRow)(pass, int(rowNumber), row)) {
        session->done = true;
        session->declined = true;
    }
}

void OnEnd(png_structp png, png_infop)
{
    static_cast<PNGLoadSession*>(png_get_progressive_ptr(png))->done = true;
}

// Only plain values live here, so a library error may return to the recovery point.
bool Feed(png_structp png, png_infop info, png_bytep bytes, png_size_t count)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_process_data(png, info, bytes, count);
    return true;
}

bool Register(PNGLoadSession* session)
{
    if (setjmp(png_jmpbuf(session->png)))
        return false;
    PNG::SetReadLimits(session->png);
    png_set_progressive_read_fn(session->png, session, OnHeader, OnRow, OnEnd);
    return true;
}

} // namespace

bool ProgressiveLoadPNG(Stream& input, const PNGHeaderCallback& onHeader, const PNGRowCallback& onRow)
{
    png_byte buffer[kChunkSize];
    int n = input.Read(buffer, kChunkSize);
    if (n < 8 || png_sig_cmp(buffer, 0, 8) != 0) {
        LogError("Not a PNG file: incorrect signature.");
        return false;
    }
    PNGLoadSession session;
    session.onHeader = &onHeader;
    session.onRow = &onRow;
    session.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &session, OnLibraryError, PNG::Warning);
    if (!session.png)
        return false;
    session.info = png_create_info_struct(session.png);
    if (!session.info) {
        png_destroy_read_struct(&session.png, nullptr, nullptr);
        return false;
    }
    bool result = Register(&session);
    while (result) {
        if (n < 0) {
            LogError("Error while reading PNG image file");
            result = false;
            break;
        }
        if (!Feed(session.png, session.info, buffer, png_size_t(n))) {
            result = false;
            break;
        }
        if (session.done)
            break;
        if (n < kChunkSize) {
            LogError("End of file reached (unexpectedly) while reading PNG image file");
            result = false;
            break;
        }
        n = input.Read(buffer, kChunkSize);
    }
    int64_t expected = ExpectedRows(session.width, session.height, session.interlaced);
    if (result && !session.declined && session.rows < expected) {
        LogError("PNG image data end after %lld of %lld rows", static_cast<long long>(session.rows),
            static_cast<long long>(expected));
        result = false;
    }
    png_destroy_read_struct(&session.png, &session.info, nullptr);
    return result;
}

namespace {

struct DeinterlaceState {
    int width = 0;
    int height = 0;
    ImageType type = ImageType::RGBA;
    bool interlaced = false;
    int bandHeight = 0;
    std::unique_ptr<uint8_t[]> band;
    int bandStart = 0;
    PNGWriter writer;
    bool failed = false;
};

} // namespace

bool DeinterlacePNG(Stream& input, Stream& output, int memoryBudget, bool fast)
{
    DeinterlaceState state;
    int64_t start = input.Position();
    auto onHeader = [&](const ImageFileInfo& info) {
        if (state.band)
            return true;
        state.width = info.width;
        state.height = info.height;
        state.type = info.type;
        state.interlaced = info.interlaced;
        int64_t rowBytes = int64_t(state.width) * 4;
        int64_t rows = rowBytes > 0 ? std::max(memoryBudget, 0) / rowBytes : state.height;
        state.bandHeight = int(std::max<int64_t>(std::min<int64_t>(rows, state.height), 1));
        state.band.reset(new (std::nothrow) uint8_t[std::size_t(std::max<int64_t>(rowBytes, 1) * state.bandHeight)]());
        if (!state.band || !state.writer.Open(&output, state.width, state.height, state.type, fast, 0)) {
            state.failed = true;
            return false;
        }
        return true;
    };
    auto onRow = [&](int pass, int row, const uint8_t* pixels) {
        // A source that is not interlaced maps straight through.
        int p = state.interlaced ? std::clamp(pass, 0, 6) : 6;
        int rowStep = state.interlaced ? kPassRowStep[p] : 1;
        int rowStart = state.interlaced ? kPassRowStart[p] : 0;
        int y = row * rowStep + rowStart;
        if (y < state.bandStart || y >= state.bandStart + state.bandHeight || y >= state.height)
            return true;
        uint8_t* out = state.band.get() + std::size_t(y - state.bandStart) * std::size_t(state.width) * 4;
        int step = state.interlaced ? kPassColumnStep[p] : 1;
        for (int x = state.interlaced ? kPassColumnStart[p] : 0; x < state.width; x += step, pixels += 4)
            std::memcpy(out + std::size_t(x) * 4, pixels, 4);
        return true;
    };
    bool result = false;
    for (;;) {
        // A decode whose image data end early fails, so a band is only written whole.
        bool loaded = ProgressiveLoadPNG(input, onHeader, onRow);
        if (!loaded || state.failed)
            break;
        int count = std::min(state.height - state.bandStart, state.bandHeight);
        bool written = true;
        for (int i = 0; i < count && written; ++i)
            written = state.writer.WriteImageRow(state.band.get() + std::size_t(i) * std::size_t(state.width) * 4);
        if (!written)
            break;
        state.bandStart += count;
        if (input.Seek(start, 0) != start)
            break;
        if (state.bandStart >= state.height) {
            result = true;
            break;
        }
    }
    if (state.writer.IsInitialized() && !state.writer.Close())
        result = false;
    return result;
}

} // namespace kevra::render
