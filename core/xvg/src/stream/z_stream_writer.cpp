/*
 * Compresses bytes with zlib and passes the result to another writer in blocks of at most 8192
 * bytes. Write and Finish share one output buffer, and each drains it to the destination before
 * calling deflate again. The first error sets m_failed, after which nothing more is written. The
 * destructor calls Finish, so the destination must outlive this object.
 */
#include <xvg/stream/z_stream_writer.h>

#include <zlib.h>

namespace xvg {

namespace {
constexpr int kOutputSize = 8192;
}

struct ZStreamWriter::State {
    z_stream zs {};
    bool ready = false;
    Bytef output[kOutputSize];
};

ZStreamWriter::ZStreamWriter(IStreamWriter* destination, int level)
    : m_destination(destination)
    , m_state(std::make_unique<State>())
{
    m_state->ready = deflateInit(&m_state->zs, level) == Z_OK;
    m_failed = !m_state->ready;
}

ZStreamWriter::~ZStreamWriter()
{
    Finish();
    if (m_state->ready)
        deflateEnd(&m_state->zs);
}

int ZStreamWriter::Write(const void* src, int count)
{
    return Write(src, count, Z_NO_FLUSH);
}

int ZStreamWriter::Write(const void* src, int count, int flush)
{
    if (m_failed || m_finished || count < 0)
        return 0;
    z_stream& zs = m_state->zs;
    zs.next_in = static_cast<Bytef*>(const_cast<void*>(src));
    zs.avail_in = static_cast<uInt>(count);
    // A full buffer means deflate may hold more, so the loop goes on until some room is left. With
    // 10000 bytes pending, the passes send 8192 and then 1808.
    do {
        zs.next_out = m_state->output;
        zs.avail_out = kOutputSize;
        if (deflate(&zs, flush) == Z_STREAM_ERROR) {
            m_failed = true;
            return 0;
        }
        int produced = kOutputSize - static_cast<int>(zs.avail_out);
        if (produced > 0 && m_destination->Write(m_state->output, produced) != produced) {
            m_failed = true;
            return 0;
        }
    } while (zs.avail_out == 0);
    return count;
}

bool ZStreamWriter::Finish()
{
    if (m_finished)
        return !m_failed;
    // Set before any work, so that the destructor's call after an explicit Finish does not end the
    // stream twice.
    m_finished = true;
    if (m_failed)
        return false;
    z_stream& zs = m_state->zs;
    zs.next_in = nullptr;
    zs.avail_in = 0;
    int ret;
    do {
        zs.next_out = m_state->output;
        zs.avail_out = kOutputSize;
        ret = deflate(&zs, Z_FINISH);
        if (ret == Z_STREAM_ERROR) {
            m_failed = true;
            return false;
        }
        int produced = kOutputSize - static_cast<int>(zs.avail_out);
        if (produced > 0 && m_destination->Write(m_state->output, produced) != produced) {
            m_failed = true;
            return false;
        }
    } while (ret != Z_STREAM_END);
    return true;
}

} // namespace xvg
