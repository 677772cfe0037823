#include <kevra/foundation/memory_stream.h>

#include <kevra/foundation/log.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kevra {

namespace {
constexpr int64_t MAX_SIZE = std::numeric_limits<int32_t>::max();

unsigned char* AllocateBytes(int64_t size)
{
    return static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(std::max<int64_t>(size, 1))));
}
} // namespace

void MemoryStream::FreeDeleter::operator()(unsigned char* p) const
{
    std::free(p);
}

MemoryStream::MemoryStream() = default;

MemoryStream::MemoryStream(int capacity, int granularity)
    : m_owned(AllocateBytes(capacity))
    , m_capacity(m_owned ? std::max(capacity, 0) : 0)
    , m_owns(true)
    , m_writable(true)
{
    m_data = m_owned.get();
    SetGranularity(granularity);
}

MemoryStream::MemoryStream(const unsigned char* data, int size)
{
    SetBuffer(data, size);
}

MemoryStream::MemoryStream(const char* data, int size)
{
    SetBuffer(reinterpret_cast<const unsigned char*>(data), size);
}

MemoryStream::MemoryStream(unsigned char* data, int size, int capacity)
{
    SetWritableBuffer(data, size, capacity);
}

MemoryStream::MemoryStream(char* data, int size, int capacity)
{
    SetWritableBuffer(reinterpret_cast<unsigned char*>(data), size, capacity);
}

MemoryStream::MemoryStream(const MemoryStream& other) : Stream(other)
{
    CopyData(other);
}

MemoryStream::MemoryStream(MemoryStream&& other) noexcept
{
    MoveData(other);
}

MemoryStream& MemoryStream::operator=(const MemoryStream& other)
{
    if (&other != this) {
        FreeData();
        CopyData(other);
    }
    return *this;
}

MemoryStream& MemoryStream::operator=(MemoryStream&& other) noexcept
{
    if (&other != this) {
        FreeData();
        MoveData(other);
    }
    return *this;
}

MemoryStream::~MemoryStream() = default;

void MemoryStream::SetBuffer(const unsigned char* data, int size)
{
    FreeData();
    // Read-only: the pointer is only ever written through when m_writable is set.
    m_data = const_cast<unsigned char*>(data);
    m_length = m_capacity = data ? std::max(size, 0) : 0;
}

void MemoryStream::SetWritableBuffer(unsigned char* data, int size, int capacity)
{
    FreeData();
    m_data = data;
    m_length = data ? std::max(size, 0) : 0;
    m_capacity = data ? std::max({ size, capacity, 0 }) : 0;
    m_writable = data != nullptr;
}

void MemoryStream::CopyData(const MemoryStream& other)
{
    m_position = other.m_position;
    m_length = other.m_length;
    m_capacity = other.m_capacity;
    m_granularity = other.m_granularity;
    m_owns = other.m_owns;
    m_writable = other.m_writable;
    if (other.m_owns) {
        m_owned.reset(AllocateBytes(m_capacity));
        if (!m_owned)
            m_capacity = m_length = m_position = 0;
        if (m_length > 0)
            std::memcpy(m_owned.get(), other.m_data, static_cast<std::size_t>(m_length));
        m_data = m_owned.get();
    } else {
        m_owned.reset();
        m_data = other.m_data;
    }
}

void MemoryStream::MoveData(MemoryStream& other)
{
    m_data = other.m_data;
    m_owned = std::move(other.m_owned);
    m_position = other.m_position;
    m_length = other.m_length;
    m_capacity = other.m_capacity;
    m_granularity = other.m_granularity;
    m_owns = other.m_owns;
    m_writable = other.m_writable;
    other.m_data = nullptr;
    other.m_position = other.m_length = other.m_capacity = 0;
    other.m_owns = other.m_writable = false;
}

void MemoryStream::FreeData()
{
    m_owned.reset();
    m_data = nullptr;
    m_position = m_length = m_capacity = 0;
    m_owns = m_writable = false;
}

void MemoryStream::SetGranularity(int granularity)
{
    m_granularity = std::max(granularity, 1);
}

int64_t MemoryStream::Capacity()
{
    return m_owns ? -1 : m_capacity;
}

int MemoryStream::Reserve(int count)
{
    int64_t needed = static_cast<int64_t>(m_position) + count;
    if (needed <= m_capacity)
        return count;
    if (!m_owns)
        return std::max(m_capacity - m_position, 0);
    if (needed > MAX_SIZE)
        return 0;
    int64_t steps = needed / m_granularity + 1;
    int64_t size = std::min<int64_t>(steps * m_granularity, MAX_SIZE);
    auto* grown = static_cast<unsigned char*>(std::realloc(m_owned.get(), static_cast<std::size_t>(size)));
    if (!grown)
        return 0;
    (void)m_owned.release();
    m_owned.reset(grown);
    m_data = grown;
    m_capacity = static_cast<int>(size);
    return count;
}

void MemoryStream::ExpandBuffer(int count)
{
    if (m_owns && count > 0)
        Reserve(count);
}

int MemoryStream::Read(void* buffer, int length)
{
    int count = std::min(length, m_length - m_position);
    if (count <= 0)
        return 0;
    std::memcpy(buffer, m_data + m_position, static_cast<std::size_t>(count));
    m_position += count;
    return count;
}

int MemoryStream::Write(const void* data, int length)
{
    if (!m_writable) {
        LogError("MemoryStream::Write: attempted to write to a read-only stream");
        return -1;
    }
    if (length <= 0)
        return 0;
    int count = Reserve(length);
    if (count <= 0)
        return m_owns ? -1 : 0;
    // A position sought past the end of an owned buffer leaves a gap; it reads back as
    // zeros, not as uninitialised memory.
    if (m_owns && m_position > m_length)
        std::memset(m_data + m_length, 0, static_cast<std::size_t>(m_position - m_length));
    std::memcpy(m_data + m_position, data, static_cast<std::size_t>(count));
    m_position += count;
    m_length = std::max(m_length, m_position);
    return count;
}

int64_t MemoryStream::WriteStream(Stream& source, int count)
{
    if (!m_writable) {
        LogError("MemoryStream::WriteStream: attempted to write to a read-only stream");
        return -1;
    }
    if (&source == this) {
        int64_t before = m_position;
        return Seek(count, 1) - before;
    }
    // Room only for what the source can still give, whatever count a caller passes.
    int64_t remaining = source.Remaining();
    if (remaining >= 0 && count > remaining)
        count = static_cast<int>(remaining);
    if (count < 1)
        return 0;
    count = Reserve(count);
    if (count < 1)
        return 0;
    if (m_owns && m_position > m_length)
        std::memset(m_data + m_length, 0, static_cast<std::size_t>(m_position - m_length));
    int got = source.Read(m_data + m_position, count);
    if (got <= 0)
        return 0;
    m_position += got;
    m_length = std::max(m_length, m_position);
    return got;
}

int64_t MemoryStream::Seek(int64_t offset, int whence)
{
    int64_t base = whence == 0 ? 0 : whence == 2 ? m_length : m_position;
    int64_t target = offset + base;
    if (target < 0)
        target = 0;
    if (!m_owns && target > m_capacity)
        target = m_capacity;
    if (target > MAX_SIZE)
        target = MAX_SIZE;
    m_position = static_cast<int>(target);
    return target;
}

unsigned char* MemoryStream::WritableData()
{
    if (!m_writable) {
        LogError("MemoryStream::WritableData: attempted to access read-only stream");
        return nullptr;
    }
    return m_data;
}

} // namespace kevra
