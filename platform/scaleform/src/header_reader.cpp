/*
 * Reads the header of an SWF movie from its first bytes, whether the body is plain, zlib or LZMA.
 * The first 8 bytes are never compressed and give the signature, version and declared length. At
 * most 21 bytes of the body are then copied or decoded into a fixed buffer, from which a bit
 * reader takes the frame rectangle and plain byte reads take the rate and frame count. Failed or
 * short decoding shows up as too few bytes, and the reader then returns no header.
 */
#include <platform/scaleform/kit.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

extern "C" {
#include <lzma/LzmaDec.h>
}

namespace platform::scaleform {

namespace {

// The frame rectangle takes at most 17 bytes, the rate and count 4 more.
constexpr std::size_t kBodyPrefix = 21;
constexpr std::size_t kLzmaPropsSize = 5;

// Must report failure as null: the decoder is C code and checks for that, and an exception must
// not pass through it.
void* LzmaAlloc(void*, size_t size)
{
    return ::operator new(size, std::nothrow);
}

void LzmaFree(void*, void* address)
{
    ::operator delete(address);
}

// Decodes until the output is full or zlib reports anything but Z_OK, including the stream's end,
// and returns the bytes produced. A cut-off input therefore still yields what could be decoded.
std::size_t Inflate(const unsigned char* in, std::size_t size, unsigned char* out, std::size_t capacity)
{
    z_stream z {};
    if (inflateInit(&z) != Z_OK)
        return 0;
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(size, 0xffffffffu));
    z.next_out = out;
    z.avail_out = static_cast<uInt>(capacity);
    while (z.avail_out > 0) {
        int result = inflate(&z, Z_SYNC_FLUSH);
        if (result != Z_OK)
            break;
    }
    std::size_t produced = capacity - z.avail_out;
    inflateEnd(&z);
    return produced;
}

// Only the first bytes are needed, so the decoder gets a dictionary of their size: nothing
// a file declares can make it allocate more (the reader's dictionary cap is never reached).
std::size_t DecodeLzma(const unsigned char* in, std::size_t size, unsigned char* out, std::size_t capacity)
{
    // A 4-byte compressed size, then the properties, then the data.
    if (size < 4 + kLzmaPropsSize)
        return 0;
    const unsigned char* props = in + 4;
    ISzAlloc alloc = { LzmaAlloc, LzmaFree };
    CLzmaDec decoder;
    LzmaDec_Construct(&decoder);
    if (LzmaDec_AllocateProbs(&decoder, props, kLzmaPropsSize, &alloc) != SZ_OK)
        return 0;
    // Only the probability tables were allocated above. The caller's buffer serves as the
    // dictionary, so decoded bytes land in it directly and dicPos is their count.
    decoder.dic = out;
    decoder.dicBufSize = capacity;
    LzmaDec_Init(&decoder);
    SizeT inLength = size - 4 - kLzmaPropsSize;
    ELzmaStatus status;
    // LZMA_FINISH_ANY lets decoding stop in mid-stream once the buffer is full, which is the
    // normal case here.
    SRes result = LzmaDec_DecodeToDic(&decoder, capacity, in + 4 + kLzmaPropsSize, &inLength, LZMA_FINISH_ANY, &status);
    std::size_t produced = result == SZ_OK ? decoder.dicPos : 0;
    LzmaDec_FreeProbs(&decoder, &alloc);
    return produced;
}

// Reads big-endian bit fields, highest bit of each byte first. Past the end it yields zeros but
// still advances, so BytesUsed shows the overrun.
class Bits {
public:
    Bits(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}
    uint32_t Unsigned(int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            std::size_t byte = m_bit >> 3;
            unsigned bit = byte < m_size ? (m_data[byte] >> (7 - (m_bit & 7))) & 1u : 0u;
            value = (value << 1) | bit;
            ++m_bit;
        }
        return value;
    }
    // Sign-extends a two's complement field: the 5 bits 11110 read as 30, the top bit is set, and
    // filling the upper bits gives -2. A count of 0 gives 0.
    int32_t Signed(int count)
    {
        uint32_t value = Unsigned(count);
        if (count > 0 && count < 32 && (value & (1u << (count - 1))))
            value |= ~0u << count;
        return static_cast<int32_t>(value);
    }
    std::size_t BytesUsed() const { return (m_bit + 7) >> 3; }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_bit = 0;
};

} // namespace

std::optional<MovieDef::Header> ReadMovieHeader(const unsigned char* data, std::size_t size)
{
    if (!data || size < 8)
        return std::nullopt;
    char kind = static_cast<char>(data[0]);
    if ((kind != 'F' && kind != 'C' && kind != 'Z') || data[1] != 'W' || data[2] != 'S')
        return std::nullopt;
    MovieDef::Header header;
    header.version = data[3];
    header.fileLength = uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 | uint32_t(data[7]) << 24;

    std::array<unsigned char, kBodyPrefix> body {};
    std::size_t length = 0;
    const unsigned char* rest = data + 8;
    std::size_t restSize = size - 8;
    if (kind == 'F') {
        length = std::min(restSize, body.size());
        std::memcpy(body.data(), rest, length);
    } else if (kind == 'C') {
        length = Inflate(rest, restSize, body.data(), body.size());
    } else {
        length = DecodeLzma(rest, restSize, body.data(), body.size());
    }

    Bits bits(body.data(), length);
    int count = static_cast<int>(bits.Unsigned(5));
    // The fields are stored as xmin, xmax, ymin, ymax. These calls must stay in this order, since
    // each one moves the shared bit position.
    int32_t xmin = bits.Signed(count), xmax = bits.Signed(count);
    int32_t ymin = bits.Signed(count), ymax = bits.Signed(count);
    // Rate and count start at the next whole byte. With a count of 14 the rectangle takes 5 + 4 *
    // 14 = 61 bits, so 8 bytes, and 12 bytes of body are needed in all.
    std::size_t at = bits.BytesUsed();
    if (length < at + 4)
        return std::nullopt;
    header.frameRect = { float(xmin), float(ymin), float(xmax), float(ymax) };
    // The rate is 8.8 fixed point with the fraction first: bytes 128 and 12 give 12 + 128 / 256 =
    // 12.5.
    header.frameRate = float(body[at + 1]) + float(body[at]) / 256.0f;
    header.frameCount = body[at + 2] | body[at + 3] << 8;
    return header;
}

} // namespace platform::scaleform
