#pragma once

#include <xvg/stream/stream_reader.h>

#include <cstdint>

namespace xvg {

// Reads its source in 8192-byte refills. The decompressing readers take their compressed
// bytes straight out of this buffer, so they continue exactly where a caller stopped reading.
class BufferedStreamReader : public IStreamReader {
public:
    static constexpr int kBufferSize = 8192;

    explicit BufferedStreamReader(IStreamReader* source);

    int32_t Tell() override;
    int Read(void* dst, int count) override;

    // Moves past the buffered bytes and refills; returns the bytes now buffered.
    int FillBuffer();

    // The unread part of the buffer, for readers that decode out of it in place.
    const uint8_t* UnreadData() const { return m_buffer + m_pos; }
    int UnreadCount() const { return m_count - m_pos; }
    void Consume(int n) { m_pos += n; }
    // Tell without the virtual call, for readers layered on this one.
    uint32_t Offset() const { return m_base + static_cast<uint32_t>(m_pos); }

protected:
    // Refills the buffer and returns the number of bytes placed in it.
    virtual int ReadInternal();

    IStreamReader* m_source;
    int m_pos = 0;
    uint32_t m_base = 0;
    int m_count = 0;
    uint8_t m_buffer[kBufferSize];
};

} // namespace xvg
