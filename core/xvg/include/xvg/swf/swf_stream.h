#pragma once

#include <xvg/stream/buffered_stream_reader.h>
#include <xvg/swf/fixed_point.h>
#include <xvg/swf/swf_stream_listener.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace xvg::swf {

// Bit fields read out of a stream's buffer with no test per field, for records whose size
// has a known bound; see SWFStream::BeginBits.
class BitCursor final {
public:
    uint32_t U(int bits)
    {
        if (bits < 1)
            return 0;
        if (bits > 32)
            bits = 32;
        if (m_count < bits)
            Refill();
        m_count -= bits;
        return static_cast<uint32_t>((m_bits >> m_count) & ((uint64_t { 1 } << bits) - 1));
    }
    int32_t S(int bits) { return SignExtend(U(bits), bits); }
    // The next bit, left unread.
    uint32_t Peek1()
    {
        if (m_count < 1)
            Refill();
        return static_cast<uint32_t>((m_bits >> (m_count - 1)) & 1);
    }
    // The bytes this cursor may still read, taken from the stream or not.
    std::ptrdiff_t Left() const { return (m_last - m_next) + (m_count >> 3); }
    // The stream's bytes consumed so far: its position is where it began plus these.
    std::ptrdiff_t Consumed() const { return (m_next - m_first) - (m_count >> 3); }

    // Without a branch on the sign, which is as random as the file's coordinates.
    static int32_t SignExtend(uint32_t v, int bits)
    {
        if (bits < 1)
            return 0;
        int shift = 32 - (bits < 32 ? bits : 32);
        return static_cast<int32_t>(v << shift) >> shift;
    }

private:
    friend class SWFStream;
    BitCursor(const uint8_t* next, int bytes, uint64_t bits, int count)
        : m_first(next)
        , m_next(next)
        , m_last(next + bytes)
        , m_bits(bits)
        , m_count(count)
    {
    }

    // Takes as many whole bytes as fit below 64 bits at once, up to the cursor's end; the
    // bytes taken but not read go back to the stream in EndBits.
    void Refill()
    {
        int room = (63 - m_count) >> 3;
        if (m_last - m_next >= 8) {
            uint64_t word;
            std::memcpy(&word, m_next, sizeof word);
            word = __builtin_bswap64(word);
            m_bits = m_bits << (8 * room) | word >> (64 - 8 * room);
            m_next += room;
            m_count += 8 * room;
            return;
        }
        for (; room > 0 && m_next < m_last; --room) {
            m_bits = m_bits << 8 | *m_next++;
            m_count += 8;
        }
        // Past its end a cursor over the rest of a window reads zero bytes, as the plain
        // reads do past the window's end; EndBits counts them.
        for (; room > 0; --room) {
            m_bits <<= 8;
            m_count += 8;
            ++m_padded;
        }
    }

    const uint8_t* m_first;
    const uint8_t* m_next;
    const uint8_t* m_last;
    uint64_t m_bits; // the low m_count bits are unread
    int m_count;
    int m_padded = 0; // zero bytes taken beyond m_last
};

// Reads the field types of the SWF format from a window over a reader. No read fails: past
// the end of the data or of the window, whole fields read as zero, bits as zero bits and
// strings end. Every whole-field read drops the unread bits of a partly used byte.
//
// A window is kept as the position where it ends, and a child window reads the file's reader
// directly within the nearer of its own end and its parent's: every field then costs one
// bounds test and, over a buffered reader, a copy out of its buffer, however deep the tag.
class SWFStream final : public IStreamReader {
public:
    explicit SWFStream(IStreamReader* source, unsigned long limit = 0);
    // A child window that reads through the parent's window and takes its listener.
    explicit SWFStream(SWFStream* parent, unsigned long limit = 0);
    // A child window of exactly `length` bytes: a tag of length 0 reads nothing at all.
    static std::unique_ptr<SWFStream> TagWindow(SWFStream* parent, uint64_t length);

    // The buffered reader's offset is its Tell, without the virtual call.
    int32_t Tell() override { return static_cast<int32_t>(Position()); }
    int Read(void* dst, int count) override;
    int Read(void* dst, int count, const char* label);

    uint8_t ReadU8(const char* label = nullptr);
    uint16_t ReadU16(const char* label = nullptr);
    uint32_t ReadU32(const char* label = nullptr);
    int16_t ReadS16(const char* label = nullptr);
    int32_t ReadS32(const char* label = nullptr);
    float ReadF32(const char* label = nullptr);
    double ReadF64(const char* label = nullptr);
    float ReadF16(const char* label = nullptr);
    Fixed ReadFixed(const char* label = nullptr);
    Fixed8 ReadFixed8(const char* label = nullptr);
    uint32_t ReadVU32(const char* label = nullptr);
    std::string ReadSTRING(const char* label = nullptr);
    std::string ReadSTRING(int count, const char* label);

    uint32_t ReadU(int bits, const char* label = nullptr);
    int32_t ReadS(int bits, const char* label = nullptr);
    Fixed ReadF(int bits, const char* label = nullptr);
    bool ReadU1(const char* label = nullptr);
    void Align();

    // Without the listener step.
    uint32_t ReadU_(int bits)
    {
        if (bits < 1)
            return 0;
        if (bits > 32)
            bits = 32;
        // The unread low bits of the last byte, then whole bytes; never a byte more than needed,
        // so Tell stays the position of the next unread byte.
        if (bits <= m_bitCount) {
            m_bitCount -= bits;
            uint32_t v = m_bitBuffer >> m_bitCount;
            m_bitBuffer &= (1u << m_bitCount) - 1;
            return v;
        }
        uint64_t acc = m_bitBuffer;
        int have = m_bitCount;
        int bytes = (bits - have + 7) >> 3;
        if (m_buffered && m_buffered->UnreadCount() >= bytes && (!m_limited || m_buffered->Offset() + uint64_t(bytes) <= m_end)) {
            // All of the field's bytes are buffered inside the window: one test for them all.
            const uint8_t* data = m_buffered->UnreadData();
            for (int i = 0; i < bytes; ++i)
                acc = acc << 8 | data[i];
            m_buffered->Consume(bytes);
            have += 8 * bytes;
        } else {
            while (have < bits) {
                uint8_t b = 0;
                if (!NextByte(b))
                    m_pastEnd = true;
                acc = acc << 8 | b;
                have += 8;
            }
        }
        int extra = have - bits;
        m_bitCount = extra;
        m_bitBuffer = static_cast<uint32_t>(acc & ((1u << extra) - 1));
        return static_cast<uint32_t>((acc >> extra) & ((uint64_t { 1 } << bits) - 1));
    }
    int32_t ReadS_(int bits) { return BitCursor::SignExtend(ReadU_(bits), bits); }
    uint8_t ReadU8_();
    uint16_t ReadU16_();
    uint32_t ReadU32_();
    int16_t ReadS16_();
    int32_t ReadS32_();
    uint32_t ReadVU32_();
    void Align_() { m_bitCount = 0; }

    // A cursor over the pending bits and the next `bytes` bytes, when that many lie buffered
    // inside the window; it must read no further than that. EndBits takes it back and leaves
    // the stream as the same reads through ReadU_ would have.
    std::optional<BitCursor> BeginBits(int bytes) const
    {
        if (!m_buffered || m_buffered->UnreadCount() < bytes || (m_limited && m_buffered->Offset() + uint64_t(bytes) > m_end))
            return std::nullopt;
        return BitCursor(m_buffered->UnreadData(), bytes, m_bitBuffer & ((1u << m_bitCount) - 1), m_bitCount);
    }
    // A cursor over the pending bits and every byte buffered inside the window, when there
    // are at least `bytes` of them.
    std::optional<BitCursor> BeginBuffered(int bytes) const
    {
        if (!m_buffered || m_buffered->UnreadCount() < bytes)
            return std::nullopt;
        uint64_t available = uint64_t(m_buffered->UnreadCount());
        if (m_limited)
            available = m_buffered->Offset() >= m_end ? 0 : std::min(available, m_end - m_buffered->Offset());
        if (available < uint64_t(bytes))
            return std::nullopt;
        return BitCursor(m_buffered->UnreadData(), static_cast<int>(available), m_bitBuffer & ((1u << m_bitCount) - 1), m_bitCount);
    }
    // The same over the rest of the window when all of it lies buffered and is shorter:
    // beyond it the cursor reads zero bits, and EndBits marks the stream as read past its
    // end, as the plain reads would.
    std::optional<BitCursor> BeginRest() const
    {
        if (!m_buffered || !m_limited || m_buffered->Offset() >= m_end || m_end - m_buffered->Offset() > uint64_t(m_buffered->UnreadCount()))
            return std::nullopt;
        return BitCursor(m_buffered->UnreadData(), static_cast<int>(m_end - m_buffered->Offset()), m_bitBuffer & ((1u << m_bitCount) - 1),
            m_bitCount);
    }
    void EndBits(const BitCursor& cursor)
    {
        int unreadBytes = cursor.m_count >> 3;
        auto taken = static_cast<int>(cursor.m_next - cursor.m_first);
        int consumed = taken + cursor.m_padded - unreadBytes;
        if (consumed > taken) {
            m_pastEnd = true;
            consumed = taken;
        }
        m_buffered->Consume(consumed);
        m_bitCount = cursor.m_count & 7;
        m_bitBuffer = static_cast<uint32_t>((cursor.m_bits >> (8 * unreadBytes)) & ((1u << m_bitCount) - 1));
    }

    void SetListener(ISWFStreamListener* listener) { m_listener = listener; }
    ISWFStreamListener* GetListener() const { return m_listener; }
    void Section(const char* name, bool begin);
    void Info(const char* name, const char* text);
    void Info(const char* name, int number);

    // True once a read through this stream came back short: the data or the window has
    // ended, and every further field reads as zero. Loops whose counts come from the file
    // stop here rather than build records out of nothing.
    bool ReadPastEnd() const { return m_pastEnd; }
    // How many child windows lie between this stream and the file's own.
    int GetDepth() const { return m_depth; }

private:
    SWFStream(SWFStream* parent, uint64_t limit, bool exact);
    int ReadBytes(void* dst, int count);
    int ReadWindow(void* dst, int count);
    // One byte for a bit field, straight from the buffer when the window allows.
    bool NextByte(uint8_t& b)
    {
        if (m_buffered && m_buffered->UnreadCount() > 0 && (!m_limited || m_buffered->Offset() < m_end)) {
            b = *m_buffered->UnreadData();
            m_buffered->Consume(1);
            return true;
        }
        return ReadWindow(&b, 1) == 1;
    }
    uint32_t Position() const { return m_buffered ? m_buffered->Offset() : static_cast<uint32_t>(m_source->Tell()); }

    IStreamReader* m_source;
    BufferedStreamReader* m_buffered;
    bool m_limited = false;
    uint64_t m_end = 0;
    ISWFStreamListener* m_listener = nullptr;
    int m_bitCount = 0;
    uint32_t m_bitBuffer = 0;
    int m_depth = 0;
    bool m_pastEnd = false;
};

// Reports a named section to the stream's listener for its lifetime.
class StreamSection final {
public:
    StreamSection(SWFStream* stream, const char* name) : m_stream(stream), m_name(name)
    {
        if (m_stream->GetListener())
            m_stream->Section(m_name, true);
    }
    ~StreamSection()
    {
        if (m_stream->GetListener())
            m_stream->Section(m_name, false);
    }
    StreamSection(const StreamSection&) = delete;
    StreamSection& operator=(const StreamSection&) = delete;

private:
    SWFStream* m_stream;
    const char* m_name;
};

// Reads and drops `count` bytes; returns the bytes that came.
uint64_t SkipBytes(IStreamReader* stream, uint64_t count);

} // namespace xvg::swf
