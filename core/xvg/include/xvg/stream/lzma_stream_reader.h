#pragma once

#include <xvg/stream/buffered_stream_reader.h>

#include <cstdint>
#include <memory>

namespace xvg {

// Decodes the LZMA body of a ZWS file: a 4-byte compressed size (not used), the 5 property
// bytes, then the LZMA data. The dictionary is never larger than the uncompressed size
// (when one is given) nor than kMaxDictionarySize, so a file cannot make it allocate more
// than its output can need.
class LzmaStreamReader final : public BufferedStreamReader {
public:
    static constexpr uint32_t kMaxDictionarySize = 64u << 20;

    LzmaStreamReader(BufferedStreamReader* input, uint64_t uncompressedSize);
    ~LzmaStreamReader() override;

    BufferedStreamReader* GetInputStream() const { return m_input; }
    // The dictionary size the decoder was set up with (0 when set-up failed).
    uint32_t GetDictionarySize() const { return m_dictionarySize; }

protected:
    int ReadInternal() override;

private:
    struct State;
    BufferedStreamReader* m_input;
    std::unique_ptr<State> m_state;
    uint32_t m_dictionarySize = 0;
    bool m_ended = false;
};

namespace detail {
// The decoder's allocation hooks: the global operator new (never throwing) and delete.
void* Alloc(void* context, size_t size);
void Free(void* context, void* address);
} // namespace detail

} // namespace xvg
