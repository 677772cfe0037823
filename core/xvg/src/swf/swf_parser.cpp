/*
 * Opens an SWF movie and steps through its tags. The constructor reads the signature and then the
 * header, replacing the stream with one over a decompressor when the rest of the file is
 * compressed. Afterwards ReadNextTag returns tags in file order, using m_nextTag to find where
 * each one starts, and Eof tells when the declared length is reached.
 */
#include <xvg/stream/lzma_stream_reader.h>
#include <xvg/stream/z_stream_reader.h>
#include <xvg/swf/color_records.h>
#include <xvg/swf/swf_parser.h>
#include <xvg/swf/swf_stream.h>
#include <xvg/swf/swf_tag_factory.h>

namespace xvg::swf {

SWFParser::SWFParser(IStreamReader* source, ISWFStreamListener* listener)
    : m_buffered(std::make_unique<BufferedStreamReader>(source))
    , m_stream(std::make_unique<SWFStream>(m_buffered.get()))
    , m_listener(listener)
{
    // The listener is attached before parsing so that it can follow the signature too. ParseHeader
    // depends on the format and length that ParseSignature stores.
    m_stream->SetListener(listener);
    ParseSignature();
    ParseHeader();
}

SWFParser::~SWFParser()
{
    // The stream reads through a raw pointer to the decompressor, so it goes first.
    m_stream.reset();
    m_decompressor.reset();
}

void SWFParser::ParseSignature()
{
    StreamSection section(m_stream.get(), "<SWF>");
    uint8_t signature[3];
    m_stream->Read(signature, 3, "signature");
    if (signature[1] == 'W' && signature[2] == 'S') {
        if (signature[0] == 'F')
            m_format = kUncompressed;
        else if (signature[0] == 'C')
            m_format = kZlib;
        else if (signature[0] == 'Z')
            m_format = kLzma;
    }
    if (m_format == kNotSWF)
        return;
    m_version = m_stream->ReadU8("version");
    m_fileLength = m_stream->ReadU32("length");
}

void SWFParser::ParseHeader()
{
    // With a length of 0 nothing is decompressed and no header is read.
    if (m_fileLength == 0)
        return;
    if (m_format == kZlib || m_format == kLzma) {
        if (m_format == kZlib)
            m_decompressor = std::make_unique<ZStreamReader>(m_buffered.get());
        else
            m_decompressor = std::make_unique<LzmaStreamReader>(m_buffered.get(), m_fileLength);
        // The old stream has consumed just the uncompressed start of the file; the new one needs
        // the listener set again.
        m_stream = std::make_unique<SWFStream>(m_decompressor.get());
        m_stream->SetListener(m_listener);
    }
    {
        StreamSection section(m_stream.get(), "<HEADER>");
        m_header.frame_size = RECT(m_stream.get());
        m_header.frame_rate = m_stream->ReadFixed8("frame_rate");
        m_header.frame_count = m_stream->ReadU16("frame_count");
    }
    m_nextTag = static_cast<uint32_t>(m_stream->Tell());
}

TagStream SWFParser::ReadNextTag()
{
    // The difference is signed and 64 bits wide, since a caller may have read too little or too
    // much of the last tag. With m_nextTag at 500, a position of 480 skips 20 bytes, while 510
    // gives -10 and skips none.
    int64_t gap = int64_t { m_nextTag } - static_cast<uint32_t>(m_stream->Tell());
    if (gap > 0)
        SkipBytes(m_stream.get(), static_cast<uint64_t>(gap));
    TagStream result = SWFTagFactory::ParseTag(m_stream.get());
    m_nextTag = result.tag->TagEndPosition();
    return result;
}

bool SWFParser::Eof()
{
    return static_cast<uint32_t>(m_stream->Tell()) >= m_fileLength;
}

RECT SWFParser::ParseRect()
{
    return RECT(m_stream.get());
}

MATRIX SWFParser::ParseMatrix()
{
    return MATRIX(m_stream.get());
}

uint32_t SWFParser::ParseRGB()
{
    RGB color(m_stream.get());
    // Red goes in the lowest byte: r 0x11, g 0x22, b 0x33 give 0x332211.
    return uint32_t { color.r } | uint32_t { color.g } << 8 | uint32_t { color.b } << 16;
}

} // namespace xvg::swf
