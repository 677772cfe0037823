#include <kevra/foundation/file_stream.h>

#include <algorithm>
#include <cstring>

namespace kevra {

FileStream::FileStream(File& file, int bufferSize)
    : m_file(file)
    , m_bufferSize(std::max(bufferSize, 1))
    , m_buffer(std::make_unique<unsigned char[]>(static_cast<std::size_t>(m_bufferSize)))
{
}

FileStream::~FileStream() = default;

void FileStream::FillBuffer()
{
    m_available = std::max(m_file.Read(m_buffer.get(), m_bufferSize), 0);
    m_cursor = 0;
}

int FileStream::Read(void* buffer, int length)
{
    int sum = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (sum < length) {
        if (m_available == 0)
            FillBuffer();
        if (m_available < 1)
            break;
        int step = std::min(length - sum, m_available);
        std::memcpy(out + sum, m_buffer.get() + m_cursor, static_cast<std::size_t>(step));
        m_cursor += step;
        m_available -= step;
        sum += step;
    }
    return sum;
}

int FileStream::Write(const void* data, int length)
{
    if (m_available > 0 || m_cursor > 0) {
        // The file sits ahead of the stream by what is still buffered: put it back at
        // the stream's position before writing there.
        int64_t position = Position();
        if (position < 0 || m_file.Seek(position, 0) != position)
            return -1;
        m_available = m_cursor = 0;
    }
    return m_file.Write(data, length);
}

int64_t FileStream::Position()
{
    int64_t position = m_file.Position();
    return position < 0 ? position : position - m_available;
}

int64_t FileStream::Seek(int64_t offset, int whence)
{
    int64_t position = Position();
    if (position < 0)
        return -1;
    int64_t step;
    if (whence == 2) {
        int64_t length = Length();
        if (length < 0)
            return -1;
        step = offset + length - position;
    } else if (whence == 0) {
        step = offset - position;
    } else {
        step = offset;
    }
    if (-step <= m_cursor && step <= m_available) {
        m_cursor += static_cast<int>(step);
        m_available -= static_cast<int>(step);
        return position + step;
    }
    // A failed seek leaves the file where it was, so the buffer stays valid too.
    if (m_file.Seek(position + step, 0) < 0)
        return -1;
    m_available = m_cursor = 0;
    return position + step;
}

} // namespace kevra
