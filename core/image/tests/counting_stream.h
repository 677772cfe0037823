#pragma once

#include <kevra/foundation/memory_stream.h>

#include <cstdint>
#include <vector>

namespace imagetest {

// A read-only stream over bytes that counts how often reading starts over from the
// beginning: one count per decode of the whole input.
class CountingStream final : public kevra::Stream {
public:
    explicit CountingStream(const std::vector<uint8_t>& bytes) : m_stream(bytes.data(), int(bytes.size())) {}

    int Read(void* buffer, int length) override
    {
        if (m_stream.Position() == 0 && length > 0)
            ++m_decodes;
        return m_stream.Read(buffer, length);
    }
    int Write(const void*, int) override { return -1; }
    int64_t Capacity() override { return m_stream.Capacity(); }
    int64_t Length() override { return m_stream.Length(); }
    int64_t Position() override { return m_stream.Position(); }
    int64_t Seek(int64_t offset, int whence) override { return m_stream.Seek(offset, whence); }

    int Decodes() const { return m_decodes; }

private:
    kevra::MemoryStream m_stream;
    int m_decodes = 0;
};

} // namespace imagetest
