#pragma once

#include <kevra/foundation/stream.h>

namespace kevra {

// Stores nothing and counts what is written, to size serialised data before writing it.
class SizeCalculatorStream final : public Stream {
public:
    int Read(void* buffer, int length) override;
    int Write(const void* data, int length) override;
    int64_t Capacity() override { return -1; }
    int64_t Length() override { return m_count; }
    int64_t Position() override { return m_count; }
    // Seeking from the end is not supported: it logs and leaves the count alone.
    int64_t Seek(int64_t offset, int whence) override;

private:
    int32_t m_count = 0;
};

} // namespace kevra
