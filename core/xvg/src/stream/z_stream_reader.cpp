#include <xvg/stream/z_stream_reader.h>

#include <zlib.h>

namespace xvg {

struct ZStreamReader::State {
    z_stream zs {};
};

ZStreamReader::ZStreamReader(BufferedStreamReader* input)
    : BufferedStreamReader(input)
    , m_input(input)
    , m_state(std::make_unique<State>())
{
    if (inflateInit(&m_state->zs) != Z_OK) {
        m_input = nullptr;
        m_state.reset();
    }
}

ZStreamReader::~ZStreamReader()
{
    if (m_state)
        inflateEnd(&m_state->zs);
}

int ZStreamReader::ReadInternal()
{
    if (!m_input || m_ended)
        return 0;
    z_stream& zs = m_state->zs;
    zs.next_out = m_buffer;
    zs.avail_out = kBufferSize;
    // Inflate until the buffer is full: stopping whenever the input buffer runs dry would
    // report a premature end whenever a refill boundary falls where zlib yields no output.
    while (zs.avail_out > 0) {
        if (m_input->UnreadCount() == 0 && m_input->FillBuffer() == 0)
            break;
        int available = m_input->UnreadCount();
        zs.next_in = const_cast<Bytef*>(m_input->UnreadData());
        zs.avail_in = static_cast<uInt>(available);
        int ret = inflate(&zs, Z_SYNC_FLUSH);
        m_input->Consume(available - static_cast<int>(zs.avail_in));
        if (ret == Z_STREAM_END || (ret != Z_OK && ret != Z_BUF_ERROR)) {
            m_ended = true;
            break;
        }
        if (ret == Z_BUF_ERROR && zs.avail_in > 0)
            break;
    }
    return kBufferSize - static_cast<int>(zs.avail_out);
}

} // namespace xvg
