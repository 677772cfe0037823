/*
 * Reads little-endian numbers, strings and raw bytes from a byte source, inside a window that ends
 * at m_end. Fixed-size reads go through ReadBytes, which drops pending bits, and on to ReadWindow,
 * which cuts the request at the window's end. Number readers ending in an underscore read
 * silently, and their labelled counterparts add a report to the listener if one is set. When data
 * runs out, missing bytes count as zero and m_pastEnd is set. Child streams share the parent's
 * source, so bytes read through a child are gone for the parent as well.
 */
#include <xvg/swf/swf_stream.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace xvg::swf {

namespace {

// "UB5", "SB12", "FB20": the bit-field type tags.
struct BitTag {
    char text[8];
    // The clamp keeps the number to two digits, so a two-letter prefix, the digits and the NUL
    // take at most 5 of the 8 bytes.
    BitTag(const char* prefix, int bits) { std::snprintf(text, sizeof text, "%s%d", prefix, std::clamp(bits, 0, 99)); }
};

// Puts the first byte lowest, so { 0x34, 0x12 } gives 0x1234. The result holds 32 bits, which is
// why ReadF64 calls it twice.
uint32_t Little(const uint8_t* b, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | b[i];
    return v;
}

} // namespace

// A limit of 0 means no window at all. The end is summed in 64 bits, so a large limit cannot wrap
// where unsigned long has 32 bits.
SWFStream::SWFStream(IStreamReader* source, unsigned long limit)
    : m_source(source)
    , m_buffered(dynamic_cast<BufferedStreamReader*>(source))
    , m_limited(limit != 0)
    , m_end(uint64_t { Position() } + limit)
{
}

// Here a limit of 0 gives the child no end of its own, but it still stops at the end of a limited
// parent.
SWFStream::SWFStream(SWFStream* parent, unsigned long limit)
    : SWFStream(parent, limit, false)
{
}

SWFStream::SWFStream(SWFStream* parent, uint64_t limit, bool exact)
    : m_source(parent->m_source)
    , m_buffered(parent->m_buffered)
    , m_listener(parent->m_listener)
    , m_depth(parent->m_depth + 1)
{
    // The child starts at a byte boundary: the parent's pending bits are spent.
    parent->m_bitCount = 0;
    m_limited = exact || limit != 0;
    m_end = uint64_t { Position() } + limit;
    if (parent->m_limited) {
        // A child cannot reach beyond its parent: at position 90 with limit 50 its end would be
        // 140, but a parent ending at 100 cuts it to 100.
        m_end = m_limited ? std::min(m_end, parent->m_end) : parent->m_end;
        m_limited = true;
    }
}

std::unique_ptr<SWFStream> SWFStream::TagWindow(SWFStream* parent, uint64_t length)
{
    return std::unique_ptr<SWFStream>(new SWFStream(parent, length, true));
}

// Returns how many bytes were delivered, and 0 at the window's end or on a failed read. It leaves
// m_bitCount and m_pastEnd to the caller. The count must not be negative, because the unsigned
// comparison would take it for a huge one.
int SWFStream::ReadWindow(void* dst, int count)
{
    if (m_limited) {
        uint64_t position = Position();
        uint64_t left = m_end > position ? m_end - position : 0;
        if (static_cast<uint64_t>(count) > left)
            count = static_cast<int>(left);
    }
    if (count <= 0)
        return 0;
    // If the buffer already holds the whole request, it is copied straight out. A null dst skips
    // the bytes, so Consume must run either way.
    if (m_buffered && count <= m_buffered->UnreadCount()) {
        if (dst)
            std::memcpy(dst, m_buffered->UnreadData(), static_cast<size_t>(count));
        m_buffered->Consume(count);
        return count;
    }
    // The qualified name bypasses virtual dispatch, so an override of Read in a class derived from
    // BufferedStreamReader is not run here.
    int got = m_buffered ? m_buffered->BufferedStreamReader::Read(dst, count) : m_source->Read(dst, count);
    return got < 0 ? 0 : got;
}

int SWFStream::ReadBytes(void* dst, int count)
{
    // Bytes start at a byte boundary, so leftover bits are dropped even when count is 0.
    m_bitCount = 0;
    if (count <= 0)
        return 0;
    // Zeroing first gives a cut-off value a defined result: ReadU16_ with only 0x34 left returns
    // 0x0034.
    if (dst)
        std::memset(dst, 0, static_cast<size_t>(count));
    int got = ReadWindow(dst, count);
    if (got < count)
        m_pastEnd = true;
    return got;
}

int SWFStream::Read(void* dst, int count)
{
    return Read(dst, count, nullptr);
}

int SWFStream::Read(void* dst, int count, const char* label)
{
    if (!m_listener)
        return ReadBytes(dst, count);
    if (dst) {
        int got = ReadBytes(dst, count);
        // Passes count rather than got, so after a short read the listener also sees the zero
        // fill.
        m_listener->OnData("DATA", static_cast<const uint8_t*>(dst), count, 0, label);
        return got;
    }
    // With no destination the bytes still pass through scratch, so that the listener sees what is
    // skipped. A skip of 3000 is reported as 1024, 1024 and 952 bytes, with 1976, 952 and 0 still
    // to come.
    uint8_t scratch[1024];
    int total = 0;
    while (total < count) {
        int chunk = std::min(count - total, static_cast<int>(sizeof scratch));
        int got = ReadBytes(scratch, chunk);
        total += got;
        m_listener->OnData("DATA", scratch, got, count - total, label);
        if (got < chunk)
            break;
    }
    // After a short read the last report still announced bytes to come. This empty one with 0
    // remaining closes the sequence.
    if (total < count)
        m_listener->OnData("DATA", scratch, 0, 0, label);
    return total;
}

uint8_t SWFStream::ReadU8_()
{
    uint8_t b = 0;
    ReadBytes(&b, 1);
    return b;
}

uint16_t SWFStream::ReadU16_()
{
    uint8_t b[2];
    ReadBytes(b, 2);
    return static_cast<uint16_t>(Little(b, 2));
}

uint32_t SWFStream::ReadU32_()
{
    uint8_t b[4];
    ReadBytes(b, 4);
    return Little(b, 4);
}

int16_t SWFStream::ReadS16_() { return static_cast<int16_t>(ReadU16_()); }
int32_t SWFStream::ReadS32_() { return static_cast<int32_t>(ReadU32_()); }

// Takes 7 bits per byte, lowest first, while the high bit is set: E5 8E 26 gives 0x65 + 0x700 +
// 0x98000 = 624485. It stops after five bytes, and of the fifth only the low 4 bits fit. At the
// end of data the zero from ReadU8_ ends the loop.
uint32_t SWFStream::ReadVU32_()
{
    uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
        uint8_t b = ReadU8_();
        value |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80))
            break;
    }
    return value;
}

uint8_t SWFStream::ReadU8(const char* label)
{
    uint8_t v = ReadU8_();
    if (m_listener)
        m_listener->OnInteger("UI8", v, label);
    return v;
}

uint16_t SWFStream::ReadU16(const char* label)
{
    uint16_t v = ReadU16_();
    if (m_listener)
        m_listener->OnInteger("UI16", v, label);
    return v;
}

uint32_t SWFStream::ReadU32(const char* label)
{
    uint32_t v = ReadU32_();
    if (m_listener)
        m_listener->OnUnsigned("UI32", v, label);
    return v;
}

int16_t SWFStream::ReadS16(const char* label)
{
    int16_t v = ReadS16_();
    if (m_listener)
        m_listener->OnInteger("SI16", v, label);
    return v;
}

int32_t SWFStream::ReadS32(const char* label)
{
    int32_t v = ReadS32_();
    if (m_listener)
        m_listener->OnInteger("SI32", v, label);
    return v;
}

float SWFStream::ReadF32(const char* label)
{
    uint32_t raw = ReadU32_();
    float v;
    std::memcpy(&v, &raw, sizeof v);
    if (m_listener)
        m_listener->OnFloat("FLOAT", label, v);
    return v;
}

double SWFStream::ReadF64(const char* label)
{
    uint8_t b[8];
    ReadBytes(b, 8);
    uint64_t raw = static_cast<uint64_t>(Little(b + 4, 4)) << 32 | Little(b, 4);
    double v;
    std::memcpy(&v, &raw, sizeof v);
    if (m_listener)
        m_listener->OnDouble("DOUBLE", label, v);
    return v;
}

float SWFStream::ReadF16(const char* label)
{
    uint16_t raw = ReadU16_();
    if (m_listener)
        m_listener->OnInteger("FLOAT16", raw, label);
    // The 16 bits hold a sign, 5 exponent bits with bias 15 and 10 mantissa bits. 0x3E00 has
    // exponent 15 and mantissa 512, which gives 1 + 512/1024 = 1.5.
    int exponent = (raw >> 10) & 31;
    int mantissa = raw & 1023;
    float sign = (raw & 0x8000) ? -1.0f : 1.0f;
    if (exponent == 31)
        return mantissa ? std::numeric_limits<float>::quiet_NaN() : sign * std::numeric_limits<float>::infinity();
    // Exponent 0 has no implied leading 1, so raw 1 is 2^-24 and raw 0 is zero.
    if (exponent == 0)
        return sign * std::ldexp(mantissa / 1024.0f, -14);
    return sign * std::ldexp(1.0f + mantissa / 1024.0f, exponent - 15);
}

Fixed SWFStream::ReadFixed(const char* label)
{
    Fixed v(ReadS32_());
    if (m_listener)
        m_listener->OnFixed("FIXED", v, label);
    return v;
}

Fixed8 SWFStream::ReadFixed8(const char* label)
{
    Fixed8 v(ReadS16_());
    if (m_listener)
        m_listener->OnFixed8("FIXED8", v, label);
    return v;
}

uint32_t SWFStream::ReadVU32(const char* label)
{
    uint32_t v = ReadVU32_();
    if (m_listener)
        m_listener->OnUnsigned("VU32", v, label);
    return v;
}

// Consumes the terminating NUL without storing it. If the window ends first, the text so far is
// returned and m_pastEnd is set.
std::string SWFStream::ReadSTRING(const char* label)
{
    std::string text;
    m_bitCount = 0;
    for (;;) {
        uint8_t b = 0;
        if (ReadWindow(&b, 1) < 1) {
            m_pastEnd = true;
            break;
        }
        if (b == 0)
            break;
        text.push_back(static_cast<char>(b));
    }
    if (m_listener)
        m_listener->OnString("STRING", text.c_str(), label);
    return text;
}

// Consumes all count bytes if they are there, although the text stops at the first NUL: six bytes
// "ab", NUL, "cd", NUL give "ab".
std::string SWFStream::ReadSTRING(int count, const char* label)
{
    std::string text;
    bool terminated = false;
    char chunk[256];
    while (count > 0) {
        int n = std::min(count, static_cast<int>(sizeof chunk));
        int got = ReadBytes(chunk, n);
        if (!terminated) {
            // Searching all n bytes also covers a short read, since ReadBytes zeroed the rest and
            // the search stops there.
            const void* nul = std::memchr(chunk, 0, static_cast<size_t>(n));
            size_t keep = nul ? static_cast<size_t>(static_cast<const char*>(nul) - chunk) : static_cast<size_t>(n);
            text.append(chunk, keep);
            terminated = nul != nullptr;
        }
        count -= n;
        if (got < n)
            break;
    }
    if (m_listener)
        m_listener->OnString("STRING", text.c_str(), label);
    return text;
}

uint32_t SWFStream::ReadU(int bits, const char* label)
{
    uint32_t v = ReadU_(bits);
    if (m_listener)
        m_listener->OnUnsigned(BitTag("UB", bits).text, v, label);
    return v;
}

int32_t SWFStream::ReadS(int bits, const char* label)
{
    int32_t v = ReadS_(bits);
    if (m_listener)
        m_listener->OnInteger(BitTag("SB", bits).text, v, label);
    return v;
}

Fixed SWFStream::ReadF(int bits, const char* label)
{
    Fixed v(ReadS_(bits));
    if (m_listener)
        m_listener->OnFixed(BitTag("FB", bits).text, v, label);
    return v;
}

bool SWFStream::ReadU1(const char* label)
{
    return ReadU(1, label) != 0;
}

void SWFStream::Align()
{
    m_bitCount = 0;
    if (m_listener)
        m_listener->OnAlign();
}

void SWFStream::Section(const char* name, bool begin)
{
    if (m_listener)
        m_listener->OnSection(name, begin);
}

void SWFStream::Info(const char* name, const char* text)
{
    if (m_listener)
        m_listener->OnInfo(name, text);
}

void SWFStream::Info(const char* name, int number)
{
    if (m_listener)
        m_listener->OnInfo(name, number);
}

// Returns the number of bytes really skipped, which is less than count if the stream ends early.
// Read takes an int, so 3000000000 bytes go as 2147483647 and then 852516353.
uint64_t SkipBytes(IStreamReader* stream, uint64_t count)
{
    uint64_t skipped = 0;
    while (skipped < count) {
        int chunk = static_cast<int>(std::min<uint64_t>(count - skipped, INT_MAX));
        int got = stream->Read(nullptr, chunk);
        if (got <= 0)
            break;
        skipped += static_cast<uint64_t>(got);
        if (got < chunk)
            break;
    }
    return skipped;
}

} // namespace xvg::swf
