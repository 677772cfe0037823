/*
 * Checks the byte layout, return values and failure behaviour of typed stream operations, the
 * Endian conversions and copying between streams. Writers are compared with literal bytes; readers
 * run over what writers produced or over short and malformed input. Small Stream subclasses act as
 * source or target, to show how a copy is split and what happens when a write is only partly
 * accepted. The Endian test holds only on a little-endian host.
 */
#include "log_capture.h"

#include <kevra/foundation/endian.h>
#include <kevra/foundation/memory_stream.h>
#include <kevra/foundation/size_calculator_stream.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace kevra;

namespace {
using Bytes = std::vector<unsigned char>;

// Runs one writer on a fresh stream and returns the bytes it left, with the writer's own return
// value in result unless that is null. The 16 is no upper limit on size: RecordingSource below
// writes 100000 bytes into a stream built the same way.
Bytes Written(const std::function<int(Stream&)>& write, int* result = nullptr)
{
    MemoryStream stream(0, 16);
    int r = write(stream);
    if (result)
        *result = r;
    return Bytes(stream.Data(), stream.Data() + stream.Length());
}

// The expected bytes are the whole output, so their count also serves as the expected return value
// of the writer.
struct EncodingCase {
    const char* name;
    std::function<int(Stream&)> write;
    Bytes bytes;
};
} // namespace

TEST(Stream, TypedWritersUseTheByteOrderOfTheirName)
{
    // A string is a 32-bit little-endian length followed by its bytes, without a terminator: "abc"
    // gives 3, 0, 0, 0, 'a', 'b', 'c'. The case with an embedded NUL passes the length 3
    // explicitly, since building a std::string from the bare literal would stop after 'a'. For the
    // numbers, -2 in 16 bits is 0xFFFE, written low byte first as FE FF, and 1.0f is 0x3F800000.
    const EncodingCase cases[] = {
        { "LE32", [](Stream& s) { return s.WriteLE32(uint32_t(0x01020304)); }, { 4, 3, 2, 1 } },
        { "BE32", [](Stream& s) { return s.WriteBE32(uint32_t(0x01020304)); }, { 1, 2, 3, 4 } },
        { "LE16", [](Stream& s) { return s.WriteLE16(int16_t(-2)); }, { 0xFE, 0xFF } },
        { "BE16", [](Stream& s) { return s.WriteBE16(uint16_t(0x0102)); }, { 1, 2 } },
        { "LE64", [](Stream& s) { return s.WriteLE64(uint64_t(0x0102030405060708)); }, { 8, 7, 6, 5, 4, 3, 2, 1 } },
        { "BE64", [](Stream& s) { return s.WriteBE64(int64_t(0x0102030405060708)); }, { 1, 2, 3, 4, 5, 6, 7, 8 } },
        { "Int", [](Stream& s) { return s.WriteInt(-1); }, { 0xFF, 0xFF, 0xFF, 0xFF } },
        { "UInt", [](Stream& s) { return s.WriteUInt(1u); }, { 1, 0, 0, 0 } },
        { "LEFloat", [](Stream& s) { return s.WriteLEFloat(1.0f); }, { 0, 0, 0x80, 0x3F } },
        { "BEFloat", [](Stream& s) { return s.WriteBEFloat(1.0f); }, { 0x3F, 0x80, 0, 0 } },
        { "Double", [](Stream& s) { return s.WriteDouble(1.0); }, { 0, 0, 0, 0, 0, 0, 0xF0, 0x3F } },
        { "BEDouble", [](Stream& s) { return s.WriteBEDouble(-2.0); }, { 0xC0, 0, 0, 0, 0, 0, 0, 0 } },
        { "Bool", [](Stream& s) { return s.WriteBool(true); }, { 1 } },
        { "Byte", [](Stream& s) { return s.WriteByte(0xAB); }, { 0xAB } },
        { "String", [](Stream& s) { return s.WriteString(std::string("abc")); }, { 3, 0, 0, 0, 'a', 'b', 'c' } },
        { "C string", [](Stream& s) { return s.WriteString("ab"); }, { 2, 0, 0, 0, 'a', 'b' } },
        { "empty string", [](Stream& s) { return s.WriteString(std::string()); }, { 0, 0, 0, 0 } },
        { "string with NUL", [](Stream& s) { return s.WriteString(std::string("a\0b", 3)); }, { 3, 0, 0, 0, 'a', 0, 'b' } },
    };
    for (auto& c : cases) {
        int result = 0;
        EXPECT_EQ(Written(c.write, &result), c.bytes) << c.name;
        EXPECT_EQ(result, static_cast<int>(c.bytes.size())) << c.name;
    }
}

TEST(Stream, TypedReadersGiveBackWhatTheMatchingWriterWrote)
{
    MemoryStream stream(0, 16);
    stream.WriteLE32(uint32_t(0x01020304));
    stream.WriteBE32(uint32_t(0x01020304));
    stream.WriteBE16(int16_t(-300));
    stream.WriteLE64(int64_t(-5));
    stream.WriteBEDouble(3.25);
    stream.WriteFloat(-0.5f);
    stream.WriteString(std::string("abc"));
    stream.WriteChar('z');
    // The stream carries no type marks, so the reads below must follow the order and widths of the
    // writes above; one read of the wrong width would shift all later values.
    stream.Rewind();

    uint32_t le = 0, be = 0;
    int16_t s16 = 0;
    int64_t s64 = 0;
    double d = 0;
    float f = 0;
    std::string text;
    char c = 0;
    EXPECT_EQ(stream.ReadLE32(le), 4);
    EXPECT_EQ(stream.ReadBE32(be), 4);
    EXPECT_EQ(stream.ReadBE16(s16), 2);
    EXPECT_EQ(stream.ReadLE64(s64), 8);
    EXPECT_EQ(stream.ReadBEDouble(d), 8);
    EXPECT_EQ(stream.ReadFloat(f), 4);
    // The count includes the length prefix: 4 + 3 = 7.
    EXPECT_EQ(stream.ReadString(text), 7);
    EXPECT_EQ(stream.ReadChar(c), 1);
    EXPECT_EQ(le, 0x01020304u);
    EXPECT_EQ(be, 0x01020304u);
    EXPECT_EQ(s16, -300);
    EXPECT_EQ(s64, -5);
    EXPECT_EQ(d, 3.25);
    EXPECT_EQ(f, -0.5f);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(c, 'z');
}

TEST(Stream, AnyNonZeroByteReadsAsTrue)
{
    const unsigned char bytes[] = { 2, 0 };
    MemoryStream stream(bytes, 2);
    // Both flags start as the opposite of what is expected, so a read that stored nothing would
    // fail the test.
    bool first = false, second = true;
    EXPECT_EQ(stream.ReadBool(first), 1);
    EXPECT_EQ(stream.ReadBool(second), 1);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
}

TEST(Stream, ShortTypedReadsReportTheShortCountAndLeaveTheDestinationAlone)
{
    const unsigned char bytes[] = { 1, 2, 3 };
    MemoryStream stream(bytes, 3);
    uint32_t value = 77;
    // Only three of the four bytes exist. The short count is the sign of failure, so callers must
    // compare it with the width of the type; the value itself still looks valid.
    EXPECT_EQ(stream.ReadLE32(value), 3);
    EXPECT_EQ(value, 77u);

    // A length of 0 over a real buffer gives a stream that is at its end from the start.
    MemoryStream empty(bytes, 0);
    bool flag = true;
    double d = 1.5;
    EXPECT_EQ(empty.ReadBool(flag), 0);
    EXPECT_EQ(empty.ReadBEDouble(d), 0);
    EXPECT_TRUE(flag);
    EXPECT_EQ(d, 1.5);
}

TEST(Stream, ReadStringRefusesNegativeTruncatedAndOversizedLengths)
{
    struct Case {
        const char* name;
        Bytes bytes;
        int result;
    };
    // The results count only the length bytes that were read, so a refused string returns 4, or 2
    // when the prefix itself is cut short. The huge length is 2147483647, the largest 32-bit int;
    // adding the four prefix bytes to it in int arithmetic would overflow.
    const Case cases[] = {
        { "negative length", { 0xFF, 0xFF, 0xFF, 0xFF }, 4 },
        { "length cut short", { 1, 0 }, 2 },
        { "length beyond the stream", { 5, 0, 0, 0, 'a', 'b' }, 4 },
        { "huge length", { 0xFF, 0xFF, 0xFF, 0x7F, 'a' }, 4 },
    };
    for (auto& c : cases) {
        MemoryStream stream(c.bytes.data(), static_cast<int>(c.bytes.size()));
        std::string text = "unchanged";
        EXPECT_EQ(stream.ReadString(text), c.result) << c.name;
        EXPECT_EQ(text, "unchanged") << c.name;
    }
}

TEST(Endian, LittleFormsAreTheIdentityAndBigFormsReverseBytes)
{
    Endian::Init();
    EXPECT_FALSE(Endian::IsBigEndian());
    EXPECT_EQ(Endian::little32(0x01020304u), 0x01020304u);
    // Swapping is visible in the value on this host: the bytes 01 02 become 02 01.
    EXPECT_EQ(Endian::big16(0x0102), 0x0201);
    EXPECT_EQ(Endian::big64(0x0102030405060708ull), 0x0807060504030201ull);
    EXPECT_EQ(Endian::LittleFloat(2.5f), 2.5f);
    // Swapping twice must restore the number exactly. The value in between is just reordered bits
    // and need not be a meaningful double, so it is not compared.
    EXPECT_EQ(Endian::BigDouble(Endian::BigDouble(-7.125)), -7.125);
}

namespace {
// A source that records the size of every read, to see how copies are split.
class RecordingSource final : public Stream {
public:
    explicit RecordingSource(int size) : m_inner(0, 16)
    {
        // The inner stream is filled and then rewound, so that the first recorded read starts at
        // byte 0.
        std::vector<char> data(static_cast<std::size_t>(size), 'q');
        m_inner.Write(data.data(), size);
        m_inner.Rewind();
    }
    int Read(void* buffer, int length) override
    {
        // The requested length is recorded before reading, so the list shows what was asked for
        // even if fewer bytes come back.
        reads.push_back(length);
        return m_inner.Read(buffer, length);
    }
    int Write(const void*, int) override { return -1; }
    int64_t Capacity() override { return -1; }
    int64_t Length() override { return m_inner.Length(); }
    int64_t Position() override { return m_inner.Position(); }
    int64_t Seek(int64_t offset, int whence) override { return m_inner.Seek(offset, whence); }
    std::vector<int> reads;

private:
    MemoryStream m_inner;
};
} // namespace

TEST(Stream, WriteStreamCopiesInStepsOfAtMost32768Bytes)
{
    RecordingSource source(100000);
    SizeCalculatorStream target;
    // The limit of 40000 is split into 32768 + 7232. The source holds 100000 bytes, so its
    // position afterwards also shows that nothing past the limit was consumed.
    EXPECT_EQ(target.WriteStream(source, 40000), 40000);
    EXPECT_EQ(source.reads, (std::vector<int> { 32768, 7232 }));
    EXPECT_EQ(target.Length(), 40000);
    EXPECT_EQ(source.Position(), 40000);
}

TEST(Stream, WriteStreamGivesBackWhatTheTargetRefused)
{
    RecordingSource source(20);
    unsigned char room[8];
    // This target wraps a fixed buffer of 8 bytes and so can take only part of the 20 offered.
    MemoryStream target(room, 0, 8);
    // The memory stream copies straight from the source; the generic path is what the
    // file stream uses, so run it through a stream that takes only part of each write.
    class Partial final : public Stream {
    public:
        int Read(void*, int) override { return 0; }
        // Accepts at most five bytes of each write, which forces the copy to deal with a short
        // write.
        int Write(const void*, int length) override { return length > 5 ? 5 : length; }
        int64_t Capacity() override { return -1; }
        int64_t Length() override { return 0; }
        int64_t Position() override { return 0; }
        int64_t Seek(int64_t, int) override { return 0; }
    } partial;
    // The target takes 5 of the 20 bytes, and the copy ends there instead of retrying. The source
    // must stand at 5, not at the end of what was read, or the refused bytes would be lost to the
    // next reader.
    EXPECT_EQ(partial.WriteStream(source, 20), 5);
    EXPECT_EQ(source.Position(), 5);
    // Starting from position 5, the full buffer stops the copy after 8 bytes, which leaves the
    // source at 5 + 8 = 13.
    EXPECT_EQ(target.WriteStream(source, 20), 8);
    EXPECT_EQ(source.Position(), 13);
}

TEST(SizeCalculatorStream, CountsWritesAndClampsSeeksAtZero)
{
    LogCapture capture;
    SizeCalculatorStream stream;
    char bytes[5] = {};
    EXPECT_EQ(stream.Write(bytes, 3), 3);
    EXPECT_EQ(stream.Write(bytes, 5), 5);
    EXPECT_EQ(stream.Length(), 8);
    // Typed writers go through the same counting: 8 bytes so far plus a 4-byte length and 3
    // characters make 15.
    EXPECT_EQ(stream.WriteString(std::string("abc")), 7);
    EXPECT_EQ(stream.Position(), 15);
    // Relative to 15 this would be -5, which is clamped to 0.
    EXPECT_EQ(stream.Seek(-20, 1), 0);
    EXPECT_EQ(stream.Seek(6, 0), 6);
    // Seeking from the end is refused with a logged error, and the returned position is the
    // unchanged 6.
    EXPECT_EQ(stream.Seek(0, 2), 6);
    EXPECT_TRUE(capture.Contains("SizeCalculatorStream SEEK_END not supported."));
    EXPECT_EQ(capture.Lines().back().level, LOG_ERROR);
}
