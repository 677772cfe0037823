#pragma once

#include <xvg/stream/stream_reader.h>

#include <cstdint>

namespace xvg {

// Reads borrowed bytes. A read past the end zero-fills the whole requested range first and
// returns the bytes that were there.
class InputMemoryStream final : public IStreamReader {
public:
    InputMemoryStream(const void* data, uint64_t size);

    int32_t Tell() override { return static_cast<int32_t>(m_position); }
    int Read(void* dst, int count) override;

private:
    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_position = 0;
};

} // namespace xvg
