#pragma once

#include <kevra/foundation/stream.h>

#include <memory>

namespace kevra {

// A stream over memory: an owned buffer that grows in whole steps of the granularity, or a
// borrowed buffer (read-only or writable) that is never grown or freed. Sizes are signed
// 32-bit.
class MemoryStream final : public Stream {
public:
    static constexpr int DEFAULT_GRANULARITY = 16384;

    // No buffer; refuses writes until given one.
    MemoryStream();
    // An owned, writable buffer of `capacity` bytes and no content.
    MemoryStream(int capacity, int granularity);
    // Borrowed read-only buffers of `size` bytes of content.
    MemoryStream(const unsigned char* data, int size);
    MemoryStream(const char* data, int size);
    // Borrowed writable buffers holding `size` bytes of content in room for `capacity`.
    MemoryStream(unsigned char* data, int size, int capacity);
    MemoryStream(char* data, int size, int capacity);

    MemoryStream(const MemoryStream& other);
    MemoryStream(MemoryStream&& other) noexcept;
    MemoryStream& operator=(const MemoryStream& other);
    MemoryStream& operator=(MemoryStream&& other) noexcept;
    ~MemoryStream() override;

    void SetBuffer(const unsigned char* data, int size);
    void SetWritableBuffer(unsigned char* data, int size, int capacity);
    void CopyData(const MemoryStream& other);
    void MoveData(MemoryStream& other);
    void FreeData();
    void ExpandBuffer(int count);

    int Read(void* buffer, int length) override;
    int Write(const void* data, int length) override;
    int64_t WriteStream(Stream& source, int count) override;
    int64_t Capacity() override;
    int64_t Length() override { return m_length; }
    int64_t Position() override { return m_position; }
    int64_t Seek(int64_t offset, int whence) override;

    bool IsWritable() const { return m_writable; }
    const unsigned char* Data() const { return m_data; }
    // Null, with an error logged, for a read-only stream.
    unsigned char* WritableData();
    int GetGranularity() const { return m_granularity; }
    void SetGranularity(int granularity);
    // The size of the buffer, whether owned or borrowed.
    int BufferCapacity() const { return m_capacity; }

private:
    // Makes room for `count` bytes at the position; returns how many fit.
    int Reserve(int count);

    // Owned buffers live in C heap blocks so growth can be a realloc: large blocks then
    // grow in place or by remapping instead of being copied byte by byte.
    struct FreeDeleter {
        void operator()(unsigned char* p) const;
    };

    unsigned char* m_data = nullptr;
    std::unique_ptr<unsigned char, FreeDeleter> m_owned;
    int m_position = 0;
    int m_length = 0;
    int m_capacity = 0;
    int m_granularity = DEFAULT_GRANULARITY;
    bool m_owns = false;
    bool m_writable = false;
};

} // namespace kevra
