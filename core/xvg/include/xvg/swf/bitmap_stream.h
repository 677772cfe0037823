#pragma once

#include <xvg/stream/buffered_stream_reader.h>
#include <xvg/swf/bitmap_support.h>

#include <cstdint>
#include <vector>

namespace xvg::swf {

// Pixel data of a bitmap tag read through the buffered reader, with what is known about it.
class BitmapStream : public BufferedStreamReader {
public:
    enum Status : uint8_t { kGood = 0, kSourceEnded = 1, kBadColorIndex = 2, kComplete = 3 };

    BitmapStream(IStreamReader* reader, uint16_t width, uint16_t height, PixelFormat pixelFormat,
        BitmapFormat bitmapFormat, bool alpha);

    uint8_t GetStatus() const { return m_status; }
    uint16_t GetWidth() const { return m_width; }
    uint16_t GetHeight() const { return m_height; }
    bool HasAlpha() const { return m_alpha; }

protected:
    uint16_t m_width;
    uint16_t m_height;
    PixelFormat m_pixelFormat;
    BitmapFormat m_bitmapFormat;
    bool m_alpha;
    uint8_t m_status = kGood;
};

// Decodes the inflated pixels of a lossless bitmap tag into R, G, B (and A) bytes, row by
// row. Counts are 64-bit: a 65535 x 65535 image has more pixels than an int holds.
class LosslessBitmapStream final : public BitmapStream {
public:
    // `reader` delivers the inflated data; `colorTableSize` is the number of colour-table
    // entries for the colour-mapped format (max_col_index + 1), else 0.
    LosslessBitmapStream(IStreamReader* reader, uint16_t width, uint16_t height, PixelFormat pixelFormat, bool alpha,
        int colorTableSize);

    int GetInputRecordSize() const { return m_recordSize; }
    int GetInputColorSize() const { return m_colorSize; }
    int GetOutputColorSize() const { return m_alpha ? 4 : 3; }
    int GetRowPadding() const { return m_rowPadding; }

    bool ReadColorMap(int entries);
    // One pixel as R, G, B, A.
    bool ReadPixel(uint8_t* out);
    // One row as 4-byte pixels, at most `room` bytes of them.
    bool ReadRowAsRGBA(uint8_t* out, int room);

protected:
    int ReadInternal() override;

private:
    bool SkipPadding();

    std::vector<uint8_t> m_colorTable;
    int m_recordSize;
    int m_colorSize;
    int m_rowPadding;
    int64_t m_delivered = 0;
};

inline int Align4Bytes(int n) { return (n + 3) & ~3; }

} // namespace xvg::swf
