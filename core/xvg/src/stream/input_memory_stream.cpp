/*
 * Reads from a caller's memory block without copying or owning it; null data counts as empty.
 */
#include <xvg/stream/input_memory_stream.h>

#include <cstring>

namespace xvg {

InputMemoryStream::InputMemoryStream(const void* data, uint64_t size)
    : m_data(static_cast<const uint8_t*>(data))
    , m_size(data ? size : 0)
{
}

int InputMemoryStream::Read(void* dst, int count)
{
    if (count <= 0)
        return 0;
    uint64_t left = m_size - m_position;
    uint64_t n = static_cast<uint64_t>(count);
    if (n > left) {
        // Clears the whole request first, so the part past the end reads as zeros although only
        // the real bytes are counted.
        if (dst)
            std::memset(dst, 0, n);
        n = left;
    }
    if (dst && n)
        std::memcpy(dst, m_data + m_position, n);
    m_position += n;
    return static_cast<int>(n);
}

} // namespace xvg
