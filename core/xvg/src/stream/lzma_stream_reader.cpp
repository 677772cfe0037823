/*
 * Decompresses the LZMA body of a movie behind the buffered reader interface. The constructor
 * consumes the length and properties at the front of the input and sets up the decoder;
 * ReadInternal then fills the inherited buffer by decoding straight from the input's own buffer. A
 * setup failure clears m_input, after which the stream simply reads as empty.
 */
#include <xvg/stream/lzma_stream_reader.h>

#include <algorithm>
#include <new>

extern "C" {
#include <lzma/LzmaDec.h>
}

namespace xvg {

namespace detail {

// The decoder library is C code that expects null when memory runs out, so this must not throw.
void* Alloc(void*, size_t size)
{
    return ::operator new(size, std::nothrow);
}

void Free(void*, void* address)
{
    ::operator delete(address);
}

} // namespace detail

namespace {
ISzAlloc lzma_alloc = { detail::Alloc, detail::Free };
}

struct LzmaStreamReader::State {
    CLzmaDec decoder;
};

LzmaStreamReader::LzmaStreamReader(BufferedStreamReader* input, uint64_t uncompressedSize)
    : BufferedStreamReader(input)
    , m_input(input)
{
    // Read only to step over it; the value is not used.
    uint8_t compressedSize[4];
    uint8_t props[LZMA_PROPS_SIZE];
    if (m_input->Read(compressedSize, 4) != 4 || m_input->Read(props, LZMA_PROPS_SIZE) != LZMA_PROPS_SIZE) {
        m_input = nullptr;
        return;
    }
    m_state = std::make_unique<State>();
    // Must precede LzmaDec_Allocate, which frees or reuses the decoder's pointers and would
    // otherwise meet uninitialised ones.
    LzmaDec_Construct(&m_state->decoder);

    // The dictionary size is stored little-endian after the first property byte: 00 00 80 00 means
    // 0x800000, or 8 MiB.
    uint32_t dictionary = static_cast<uint32_t>(props[1]) | static_cast<uint32_t>(props[2]) << 8
        | static_cast<uint32_t>(props[3]) << 16 | static_cast<uint32_t>(props[4]) << 24;
    uint64_t bound = kMaxDictionarySize;
    if (uncompressedSize != 0)
        bound = std::min<uint64_t>(bound, uncompressedSize);
    // The size comes from the file and decides how much is allocated. A match cannot reach back
    // beyond the start of the output, so a window larger than the whole output gains nothing. For
    // 1000000 output bytes, 8 MiB shrinks to 0x0F4240, written back as 40 42 0F 00, if
    // kMaxDictionarySize allows that much.
    if (dictionary > bound) {
        dictionary = static_cast<uint32_t>(bound);
        props[1] = static_cast<uint8_t>(dictionary);
        props[2] = static_cast<uint8_t>(dictionary >> 8);
        props[3] = static_cast<uint8_t>(dictionary >> 16);
        props[4] = static_cast<uint8_t>(dictionary >> 24);
    }
    if (LzmaDec_Allocate(&m_state->decoder, props, LZMA_PROPS_SIZE, &lzma_alloc) != SZ_OK) {
        m_input = nullptr;
        m_state.reset();
        return;
    }
    LzmaDec_Init(&m_state->decoder);
    m_dictionarySize = dictionary;
}

LzmaStreamReader::~LzmaStreamReader()
{
    if (m_state)
        LzmaDec_Free(&m_state->decoder, &lzma_alloc);
}

int LzmaStreamReader::ReadInternal()
{
    if (!m_input || m_ended)
        return 0;
    SizeT produced = 0;
    while (produced < static_cast<SizeT>(kBufferSize)) {
        if (m_input->UnreadCount() == 0 && m_input->FillBuffer() == 0)
            break;
        // Both lengths go in as the space available and come back as the bytes used, which is why
        // Consume and `produced` take them after the call.
        SizeT inLength = static_cast<SizeT>(m_input->UnreadCount());
        SizeT outLength = static_cast<SizeT>(kBufferSize) - produced;
        ELzmaStatus status;
        SRes result = LzmaDec_DecodeToBuf(&m_state->decoder, m_buffer + produced, &outLength,
            m_input->UnreadData(), &inLength, LZMA_FINISH_ANY, &status);
        m_input->Consume(static_cast<int>(inLength));
        produced += outLength;
        // On a decoding error the bytes produced during this call are dropped and the stream ends.
        if (result != SZ_OK) {
            m_ended = true;
            return 0;
        }
        // No progress in either direction also ends the stream; otherwise the loop would never
        // finish.
        if (status == LZMA_STATUS_FINISHED_WITH_MARK || (inLength == 0 && outLength == 0)) {
            m_ended = true;
            break;
        }
    }
    return static_cast<int>(produced);
}

} // namespace xvg
