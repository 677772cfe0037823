#pragma once

#include <kevra/foundation/file.h>
#include <kevra/foundation/stream.h>

#include <memory>

namespace kevra {

// A read-buffered stream over an open file it does not own; the file must outlive it.
class FileStream final : public Stream {
public:
    FileStream(File& file, int bufferSize);
    ~FileStream() override;

    int Read(void* buffer, int length) override;
    // Writes at the stream's position; buffered bytes are dropped so later reads see what was written.
    int Write(const void* data, int length) override;
    int64_t Capacity() override { return -1; }
    int64_t Length() override { return m_file.Length(); }
    int64_t Position() override;
    int64_t Seek(int64_t offset, int whence) override;

    void FillBuffer();
    const unsigned char* GetDataPtr() const { return m_buffer.get() + m_cursor; }

private:
    File& m_file;
    int m_bufferSize;
    int m_available = 0;
    int m_cursor = 0;
    std::unique_ptr<unsigned char[]> m_buffer;
};

} // namespace kevra
