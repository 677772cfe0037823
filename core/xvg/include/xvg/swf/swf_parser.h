#pragma once

#include <xvg/swf/fixed_point.h>
#include <xvg/swf/geometry_records.h>
#include <xvg/swf/tag.h>

#include <cstdint>
#include <memory>

namespace xvg {
class IStreamReader;
class BufferedStreamReader;
} // namespace xvg

namespace xvg::swf {

class ISWFStreamListener;
class SWFStream;

struct SWFHeader final {
    RECT frame_size;
    Fixed8 frame_rate;
    uint16_t frame_count = 0;
};

// Opens a SWF file: recognises the signature, puts a decompressor behind the 8-byte header
// when the body is compressed, reads the movie header, then hands out the tags one by one.
// Positions count bytes of the file for uncompressed files, and inflated bytes from the
// start of the body for compressed ones.
class SWFParser final {
public:
    enum Format : uint8_t { kNotSWF = 0, kUncompressed = 1, kZlib = 2, kLzma = 3 };

    SWFParser(IStreamReader* source, ISWFStreamListener* listener);
    ~SWFParser();
    SWFParser(const SWFParser&) = delete;
    SWFParser& operator=(const SWFParser&) = delete;

    bool IsSupportedFormat() const { return m_format != kNotSWF; }
    uint8_t GetFormat() const { return m_format; }
    uint8_t GetVersion() const { return m_version; }
    uint32_t GetFileLength() const { return m_fileLength; }
    const SWFHeader& GetHeader() const { return m_header; }

    TagStream ReadNextTag();
    bool Eof();

    RECT ParseRect();
    MATRIX ParseMatrix();
    // red | green << 8 | blue << 16
    uint32_t ParseRGB();

    void ParseSignature();
    void ParseHeader();

    SWFStream* GetStream() const { return m_stream.get(); }

private:
    std::unique_ptr<BufferedStreamReader> m_buffered;
    std::unique_ptr<BufferedStreamReader> m_decompressor;
    std::unique_ptr<SWFStream> m_stream;
    uint32_t m_nextTag = 0;
    uint8_t m_format = kNotSWF;
    uint8_t m_version = 0;
    uint32_t m_fileLength = 0;
    SWFHeader m_header;
    ISWFStreamListener* m_listener;
};

} // namespace xvg::swf
