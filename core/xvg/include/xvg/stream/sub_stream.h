#pragma once

#include <xvg/stream/stream_reader.h>

#include <cstdint>

namespace xvg {

// A window of at most `limit` bytes (0: no limit) over another reader. Tell reports the inner
// reader's position, so positions inside a window stay positions in the file.
class SubStream final : public IStreamReader {
public:
    SubStream(SubStream&& other) noexcept : m_inner(other.m_inner), m_limit(other.m_limit), m_read(other.m_read), m_limited(other.m_limited) {}
    SubStream(IStreamReader* inner, uint64_t limit);
    // A window of exactly `limit` bytes, where 0 is an empty window.
    static SubStream Exact(IStreamReader* inner, uint64_t limit);

    int32_t Tell() override { return m_inner->Tell(); }
    int Read(void* dst, int count) override;

    uint64_t GetLimit() const { return m_limit; }
    uint64_t GetBytesRead() const { return m_read; }

private:
    IStreamReader* m_inner;
    uint64_t m_limit;
    uint64_t m_read = 0;
    bool m_limited;
};

} // namespace xvg
