/*
 * Limits reading to a window of another stream, which it shares rather than owns, so reading here
 * also moves the inner stream.
 */
#include <xvg/stream/sub_stream.h>

#include <algorithm>

namespace xvg {

SubStream::SubStream(IStreamReader* inner, uint64_t limit)
    : m_inner(inner)
    , m_limit(limit)
    , m_limited(limit != 0)
{
}

// The constructor takes a limit of 0 as no limit; here it means an empty window.
SubStream SubStream::Exact(IStreamReader* inner, uint64_t limit)
{
    SubStream window(inner, limit);
    window.m_limited = true;
    return window;
}

int SubStream::Read(void* dst, int count)
{
    if (count <= 0)
        return 0;
    if (m_limited)
        count = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(count), m_limit - m_read));
    if (count <= 0)
        return 0;
    int got = m_inner->Read(dst, count);
    if (got > 0)
        m_read += static_cast<uint64_t>(got);
    return got < 0 ? 0 : got;
}

} // namespace xvg
