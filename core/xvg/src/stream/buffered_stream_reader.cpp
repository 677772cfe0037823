/*
 * Serves reads of any size from a fixed buffer, refilled through ReadInternal, which decompressing
 * subclasses replace. Read returns fewer bytes than asked only when a refill yields nothing.
 */
#include <xvg/stream/buffered_stream_reader.h>

#include <algorithm>
#include <cstring>

namespace xvg {

BufferedStreamReader::BufferedStreamReader(IStreamReader* source)
    : m_source(source)
{
}

int32_t BufferedStreamReader::Tell()
{
    return static_cast<int32_t>(m_base + static_cast<uint32_t>(m_pos));
}

int BufferedStreamReader::Read(void* dst, int count)
{
    if (count <= 0)
        return 0;
    auto* out = static_cast<uint8_t*>(dst);
    int delivered = 0;
    while (delivered < count) {
        if (m_pos == m_count && FillBuffer() == 0)
            return delivered;
        int n = std::min(m_count - m_pos, count - delivered);
        // A null destination skips the bytes but still advances the position.
        if (out)
            std::memcpy(out + delivered, m_buffer + m_pos, static_cast<size_t>(n));
        m_pos += n;
        delivered += n;
    }
    return delivered;
}

int BufferedStreamReader::FillBuffer()
{
    // Advances by the whole old block, so Tell stays correct only if that block was used up.
    m_base += static_cast<uint32_t>(m_count);
    m_pos = 0;
    m_count = std::clamp(ReadInternal(), 0, kBufferSize);
    return m_count;
}

int BufferedStreamReader::ReadInternal()
{
    return m_source ? m_source->Read(m_buffer, kBufferSize) : 0;
}

} // namespace xvg
