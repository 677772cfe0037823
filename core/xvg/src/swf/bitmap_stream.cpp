/*
 * Decodes the pixel data of lossless SWF bitmaps from a source reader into RGBA order. The
 * constructor works out record size and row padding and loads the colour table; after that,
 * ReadPixel converts one record at a time for both ReadInternal, which fills the shared buffer,
 * and ReadRowAsRGBA, which fills a caller's row. m_delivered counts pixels over the whole image,
 * and m_status records why decoding stopped. Use only one of the two ways per stream, since they
 * skip row padding at different moments.
 */
#include <xvg/swf/bitmap_stream.h>

#include <cstddef>

namespace xvg::swf {

BitmapStream::BitmapStream(IStreamReader* reader, uint16_t width, uint16_t height, PixelFormat pixelFormat,
    BitmapFormat bitmapFormat, bool alpha)
    : BufferedStreamReader(reader)
    , m_width(width)
    , m_height(height)
    , m_pixelFormat(pixelFormat)
    , m_bitmapFormat(bitmapFormat)
    , m_alpha(alpha)
{
}

LosslessBitmapStream::LosslessBitmapStream(IStreamReader* reader, uint16_t width, uint16_t height, PixelFormat pixelFormat,
    bool alpha, int colorTableSize)
    : BitmapStream(reader, width, height, pixelFormat, kBitmapLossless, alpha)
{
    switch (pixelFormat) {
    case kPixelColorMapped:
        m_recordSize = 1;
        m_colorSize = alpha ? 4 : 3;
        break;
    case kPixelRGB15:
        m_recordSize = alpha ? 4 : 2;
        m_colorSize = m_recordSize;
        break;
    default:
        m_recordSize = 4;
        m_colorSize = 4;
        break;
    }
    int rowBytes = m_recordSize * width;
    // Source rows are padded to a multiple of 4 bytes: 5 colour-mapped pixels take 5 bytes plus 3
    // of padding.
    m_rowPadding = Align4Bytes(rowBytes) - rowBytes;
    if (pixelFormat == kPixelColorMapped && !ReadColorMap(colorTableSize)) {
        m_status = kSourceEnded;
        m_colorTable.clear();
    }
}

bool LosslessBitmapStream::ReadColorMap(int entries)
{
    if (entries < 0)
        entries = 0;
    size_t bytes = static_cast<size_t>(entries) * static_cast<size_t>(m_colorSize);
    m_colorTable.assign(bytes, 0);
    if (bytes == 0)
        return true;
    return m_source->Read(m_colorTable.data(), static_cast<int>(bytes)) == static_cast<int>(bytes);
}

bool LosslessBitmapStream::ReadPixel(uint8_t* out)
{
    uint8_t record[4] = {};
    if (m_source->Read(record, m_recordSize) < m_recordSize) {
        m_status = kSourceEnded;
        return false;
    }
    if (m_pixelFormat == kPixelColorMapped) {
        size_t offset = size_t { record[0] } * static_cast<size_t>(m_colorSize);
        // The table size is a multiple of m_colorSize, so testing the first byte covers the whole
        // entry. Two 3-byte colours fill 6 bytes, and index 2 gives offset 6, which is rejected.
        if (offset >= m_colorTable.size()) {
            m_status = kBadColorIndex;
            return false;
        }
        out[0] = m_colorTable[offset];
        out[1] = m_colorTable[offset + 1];
        out[2] = m_colorTable[offset + 2];
        out[3] = m_alpha ? m_colorTable[offset + 3] : 255;
        return true;
    }
    if (m_alpha) {
        out[0] = record[1];
        out[1] = record[2];
        out[2] = record[3];
        out[3] = record[0];
        return true;
    }
    if (m_pixelFormat == kPixelRGB15) {
        unsigned v = unsigned { record[1] } << 8 | record[0];
        // Copies the top bits into the low ones so that 31 becomes 255 rather than 248; 16 becomes
        // 132.
        auto widen = [](unsigned c) { return static_cast<uint8_t>(c << 3 | c >> 2); };
        out[0] = widen((v >> 10) & 31);
        out[1] = widen((v >> 5) & 31);
        out[2] = widen(v & 31);
        out[3] = 255;
        return true;
    }
    out[0] = record[1];
    out[1] = record[2];
    out[2] = record[3];
    out[3] = 255;
    return true;
}

bool LosslessBitmapStream::SkipPadding()
{
    if (m_rowPadding == 0)
        return true;
    if (m_source->Read(nullptr, m_rowPadding) < m_rowPadding) {
        m_status = kSourceEnded;
        return false;
    }
    return true;
}

bool LosslessBitmapStream::ReadRowAsRGBA(uint8_t* out, int room)
{
    // room must be at least 4 * m_width, so that the source stands at the row's end when the
    // padding is skipped.
    int fit = room / 4;
    for (int x = 0; x < m_width && x < fit; ++x) {
        if (!ReadPixel(out + 4 * x))
            return false;
        ++m_delivered;
    }
    if (!SkipPadding())
        return false;
    if (m_delivered >= int64_t { m_width } * m_height)
        m_status = kComplete;
    return true;
}

int LosslessBitmapStream::ReadInternal()
{
    if (m_status != kGood)
        return 0;
    const int64_t total = int64_t { m_width } * m_height;
    const int size = GetOutputColorSize();
    int produced = 0;
    uint8_t pixel[4];
    while (produced + size <= kBufferSize && m_delivered < total) {
        // Padding is skipped just before the next row's first pixel, so a call that stops at a row
        // end leaves it to the following call, and the padding after the last row is not read.
        if (m_delivered > 0 && m_delivered % m_width == 0 && !SkipPadding())
            break;
        if (!ReadPixel(pixel))
            break;
        for (int i = 0; i < size; ++i)
            m_buffer[produced + i] = pixel[i];
        produced += size;
        ++m_delivered;
        if (m_delivered == total)
            m_status = kComplete;
    }
    return produced;
}

} // namespace xvg::swf
