/*
 * Checks the SWF stream readers against hand-made bytes. Two tables drive one parameterized test
 * each, for numeric fields and for strings: a row supplies input and a read, and the test compares
 * both the value and the position reached. The remaining tests cover state that outlives a single
 * read: nested windows sharing one source, events sent to a listener, and the handover of pending
 * bits between a stream and its bit cursor. Fixed-point arithmetic is checked separately on raw
 * integers.
 */
#include "swf_writer.h"

#include <xvg/stream/input_memory_stream.h>
#include <xvg/swf/swf_stream.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

using namespace xvg;
using namespace xvg::swf;
using xvg::testing::BitWriter;
using xvg::testing::Bytes;

namespace {

// A double holds each 32-bit integer and each float read here exactly, so one type of expected
// value serves all the readers and EXPECT_EQ needs no tolerance.
struct BitCase {
    const char* name;
    Bytes input;
    std::function<double(SWFStream&)> read;
    double expected;
    int32_t consumed;
};

class BitReaderTest : public ::testing::TestWithParam<BitCase> {};

Bytes Bits(std::function<void(BitWriter&)> build)
{
    BitWriter w;
    build(w);
    return w.bytes();
}

} // namespace

TEST_P(BitReaderTest, ReadsTheFieldAndConsumesItsBytes)
{
    auto& c = GetParam();
    InputMemoryStream source(c.input.data(), c.input.size());
    SWFStream stream(&source);
    double value = c.read(stream);
    // NaN compares unequal even to itself, so the equality check below would fail on a correct
    // result.
    if (std::isnan(c.expected))
        EXPECT_TRUE(std::isnan(value));
    else
        EXPECT_EQ(value, c.expected);
    // A partly read byte counts as consumed: four bits leave the position at 1, and 18 bits leave
    // it at 3.
    EXPECT_EQ(stream.Tell(), c.consumed);
}

// Rows differ in width or length around a boundary. The raw value 0x10000 shows the sign rule: in
// 18 bits the top bit is clear, so it is 65536 / 65536 = 1.0, while in 17 bits that same bit is
// the sign, giving (65536 - 131072) / 65536 = -1.0. For the variable-length integers, 0x80 0x01
// gives 0 + (1 << 7) = 128, and 0x7F has no continuation bit, so the second byte stays unread.
INSTANTIATE_TEST_SUITE_P(Fields, BitReaderTest, ::testing::Values(
    BitCase { "u0_reads_nothing", { 0xFF }, [](SWFStream& s) { return s.ReadU(0); }, 0, 0 },
    BitCase { "u5_then_u8_drops_the_rest_of_the_byte", { 0xFF, 0x42 },
        [](SWFStream& s) { s.ReadU(5); return s.ReadU8(); }, 0x42, 2 },
    BitCase { "s4_of_ones_is_minus_one", { 0xF0 }, [](SWFStream& s) { return s.ReadS(4); }, -1, 1 },
    BitCase { "u_across_bytes", { 0x0F, 0xF0 }, [](SWFStream& s) { s.ReadU(4); return s.ReadU(8); }, 0xFF, 2 },
    BitCase { "u32_whole", { 0x80, 0, 0, 1 }, [](SWFStream& s) { return s.ReadU(32); }, 2147483649.0, 4 },
    BitCase { "f18_of_0x10000_is_one", Bits([](BitWriter& w) { w.U(18, 0x10000); }),
        [](SWFStream& s) { return s.ReadF(18).ToDouble(); }, 1.0, 3 },
    BitCase { "f17_of_0x10000_is_minus_one", Bits([](BitWriter& w) { w.U(17, 0x10000); }),
        [](SWFStream& s) { return s.ReadF(17).ToDouble(); }, -1.0, 3 },
    BitCase { "vu32_five_bytes_all_bits", { 0xFF, 0xFF, 0xFF, 0xFF, 0x0F },
        [](SWFStream& s) { return s.ReadVU32(); }, 4294967295.0, 5 },
    BitCase { "vu32_one_byte", { 0x7F, 0x7F }, [](SWFStream& s) { return s.ReadVU32(); }, 127, 1 },
    BitCase { "vu32_two_bytes", { 0x80, 0x01 }, [](SWFStream& s) { return s.ReadVU32(); }, 128, 2 },
    BitCase { "f16_one", { 0x00, 0x3C }, [](SWFStream& s) { return s.ReadF16(); }, 1.0, 2 },
    BitCase { "f16_infinity", { 0x00, 0x7C }, [](SWFStream& s) { return s.ReadF16(); },
        std::numeric_limits<double>::infinity(), 2 },
    BitCase { "f16_nan", { 0x01, 0xFC }, [](SWFStream& s) { return s.ReadF16(); }, std::nan(""), 2 },
    BitCase { "f16_smallest_subnormal", { 0x01, 0x00 }, [](SWFStream& s) { return s.ReadF16(); }, std::ldexp(1.0, -24), 2 },
    BitCase { "f16_minus_two", { 0x00, 0xC0 }, [](SWFStream& s) { return s.ReadF16(); }, -2.0, 2 },
    BitCase { "u32_with_two_bytes_left", { 0x34, 0x12 }, [](SWFStream& s) { return s.ReadU32(); }, 0x1234, 2 },
    BitCase { "s16_negative", { 0xFE, 0xFF }, [](SWFStream& s) { return s.ReadS16(); }, -2, 2 },
    BitCase { "fixed8_one_and_a_half", { 0x80, 0x01 }, [](SWFStream& s) { return s.ReadFixed8().ToDouble(); }, 1.5, 2 },
    BitCase { "f32", { 0x00, 0x00, 0xC0, 0x3F }, [](SWFStream& s) { return s.ReadF32(); }, 1.5, 4 },
    BitCase { "f64", { 0, 0, 0, 0, 0, 0, 0xF8, 0x3F }, [](SWFStream& s) { return s.ReadF64(); }, 1.5, 8 },
    BitCase { "bits_past_the_end_are_zero", { 0xFF }, [](SWFStream& s) { s.ReadU(8); return s.ReadU(7); }, 0, 1 }),
    [](auto& info) { return std::string(info.param.name); });

struct StringCase {
    const char* name;
    // Rows with an embedded NUL pass an explicit length, because a string made from a bare literal
    // stops at its first NUL.
    std::string input;
    int count; // -1: up to the NUL
    std::string expected;
    // Can exceed the text length: a counted read of "ab\0cd" takes all 5 bytes but returns 2
    // characters, and an uncounted read also takes the NUL.
    int32_t consumed;
};

class StringReaderTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringReaderTest, KeepsTheBytesBeforeTheNul)
{
    auto& c = GetParam();
    InputMemoryStream source(c.input.data(), c.input.size());
    SWFStream stream(&source);
    std::string text = c.count < 0 ? stream.ReadSTRING() : stream.ReadSTRING(c.count, nullptr);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(stream.Tell(), c.consumed);
}

INSTANTIATE_TEST_SUITE_P(Strings, StringReaderTest, ::testing::Values(
    StringCase { "nul_terminated", std::string("abc\0de", 6), -1, "abc", 4 },
    StringCase { "ends_with_the_data", "abc", -1, "abc", 3 },
    StringCase { "counted_with_nul", std::string("hello\0xy", 8), 6, "hello", 6 },
    StringCase { "counted_without_nul", "abcdef", 3, "abc", 3 },
    StringCase { "counted_nul_in_the_middle", std::string("ab\0cd", 5), 5, "ab", 5 },
    StringCase { "counted_zero", "abc", 0, "", 0 }),
    [](auto& info) { return std::string(info.param.name); });

// Each byte equals its own offset, so a value read also tells where it came from. After the skip
// of 5, the child covers offsets 5 to 14: its first read returns 5, and 9 bytes are left for the
// request of 20.
TEST(SWFStream, ChildWindowReadsThroughItsParentAndReportsFilePositions)
{
    Bytes data(40);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    InputMemoryStream source(data.data(), data.size());
    SWFStream parent(&source, 30);
    parent.Read(nullptr, 5);
    SWFStream child(&parent, 10);
    EXPECT_EQ(child.GetDepth(), 1);
    EXPECT_EQ(child.ReadU8(), 5);
    EXPECT_EQ(child.Tell(), 6);
    uint8_t rest[20];
    EXPECT_EQ(child.Read(rest, 20), 9);
    EXPECT_EQ(rest[0], 6);
    EXPECT_EQ(rest[9], 0); // zero-filled past the window
    EXPECT_TRUE(child.ReadPastEnd());
    // The child is exhausted, so this read must give zero without moving the parent, which stays
    // at 15 and has not run past its own end.
    EXPECT_EQ(child.ReadU16(), 0);
    EXPECT_EQ(parent.Tell(), 15);
    EXPECT_FALSE(parent.ReadPastEnd());
    EXPECT_EQ(parent.ReadU8(), 15);

    // The parent's next byte holds 16, so a result of 0 shows that a window of length zero is
    // empty and does not let the read through.
    auto empty = SWFStream::TagWindow(&parent, 0);
    EXPECT_EQ(empty->ReadU8(), 0);
    EXPECT_EQ(parent.Tell(), 16);
}

TEST(FixedPoint, ConvertsAndComputesOnRawValues)
{
    EXPECT_FLOAT_EQ(Twips(30).ToFloat(), 1.5f);
    EXPECT_FLOAT_EQ(Fixed8(static_cast<short>(0x0180)).ToFloat(), 1.5f);
    EXPECT_EQ(Fixed::One(), 65536);
    EXPECT_EQ(Twips::One(), 20);
    Fixed a(3 * 65536), b(2 * 65536);
    EXPECT_EQ((a * b).Raw(), 6 * 65536);
    EXPECT_EQ((a / b).Raw(), 98304); // 1.5
    EXPECT_EQ((a - b).Raw(), 65536);
    EXPECT_EQ((-a).Raw(), -3 * 65536);
    EXPECT_TRUE(b < a);
    // Intermediate products beyond 32 bits do not overflow.
    EXPECT_EQ((Fixed(100 * 65536) * Fixed(100 * 65536)).Raw(), 10000 * 65536);
    // Division by zero has a defined result of 0 here instead of trapping as an integer division
    // could.
    EXPECT_EQ((a / Fixed(0)).Raw(), 0);
    Twips t(10);
    t += Twips(20);
    EXPECT_EQ(t.Raw(), 30);
    t /= Twips(40); // 30 / 40 in twips: 0.75 units
    EXPECT_EQ(t.Raw(), 15);
}

namespace {
// Flattens each callback to one string, so a single vector comparison checks order, type, label
// and value together. Floating and fixed-point callbacks record an empty value.
class RecordingListener final : public ISWFStreamListener {
public:
    void OnAlign() override { events.push_back("align"); }
    void OnInteger(const char* type, int32_t value, const char* label) override { Add(type, label, std::to_string(value)); }
    void OnUnsigned(const char* type, uint32_t value, const char* label) override { Add(type, label, std::to_string(value)); }
    void OnFloat(const char* type, const char* label, float) override { Add(type, label, ""); }
    void OnDouble(const char* type, const char* label, double) override { Add(type, label, ""); }
    void OnString(const char* type, const char* text, const char* label) override { Add(type, label, text); }
    void OnFixed8(const char* type, Fixed8, const char* label) override { Add(type, label, ""); }
    void OnFixed(const char* type, Fixed, const char* label) override { Add(type, label, ""); }
    void OnData(const char* type, const uint8_t*, int count, int remaining, const char* label) override
    {
        Add(type, label, std::to_string(count) + "/" + std::to_string(remaining));
    }
    void OnSection(const char* name, bool begin) override { events.push_back(std::string(begin ? "+" : "-") + name); }
    void OnInfo(const char* name, const char* text) override { events.push_back(std::string(name) + "=" + text); }
    void OnInfo(const char* name, int number) override { events.push_back(std::string(name) + "=" + std::to_string(number)); }

    std::vector<std::string> events;

private:
    void Add(const char* type, const char* label, const std::string& value)
    {
        // A null label is written as empty text, since building a std::string from a null pointer
        // is undefined.
        events.push_back(std::string(type) + ":" + (label ? label : "") + ":" + value);
    }
};
} // namespace

// The two fields use bytes 0 and 1, because the byte read drops the three bits left after UB5.
// That leaves 2998 bytes. The skip of 2500 is reported in pieces of 1024, 1024 and 452, each with
// what is still to come. The last request finds 498 of its 1000 bytes, so 502 remain, and a
// closing 0/0 follows. The implicit alignment produces no "align" event.
TEST(SWFStream, TellsTheListenerEveryFieldAndSection)
{
    Bytes data(3000, 0);
    data[0] = 0xA8; // UB5 = 21
    InputMemoryStream source(data.data(), data.size());
    SWFStream stream(&source);
    RecordingListener listener;
    stream.SetListener(&listener);
    {
        // The inner scope ends the section before the skips, so "-RECORD" must come ahead of the
        // DATA events.
        StreamSection section(&stream, "RECORD");
        stream.ReadU(5, "bits");
        stream.ReadU8("byte");
    }
    stream.Read(nullptr, 2500, "skip");
    stream.Read(nullptr, 1000, "short");
    std::vector<std::string> expected = { "+RECORD", "UB5:bits:21", "UI8:byte:0", "-RECORD", "DATA:skip:1024/1476",
        "DATA:skip:1024/452", "DATA:skip:452/0", "DATA:short:498/502", "DATA:short:0/0" };
    EXPECT_EQ(listener.events, expected);
}

// A cursor takes whole bytes ahead of the fields it reads; what it leaves unread must come
// back to the stream exactly as if every field had been read through the stream itself.
TEST(SWFStream, BitCursorLeavesTheStreamWhereFieldReadsWould)
{
    Bytes data(64);
    uint32_t seed = 7;
    for (uint8_t& b : data) {
        // A fixed seed repeats the same bytes on each run. The top byte is taken because the low
        // bits of such a generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    const std::vector<std::vector<int>> widths = {
        {}, { 0 }, { 7 }, { 1, 5, 5, 17, 17 }, { 1, 1, 4, 1, 10, 10 }, { 1, 5, 31, 31, 15, 15, 15 }, { 32, 32, 32 }, { 3, 0, 9 },
    };
    // Reading 1, 4 or 9 bits first leaves 7, 4 or 7 bits pending, so the cursor starts inside a
    // byte, in the last case after crossing into the second one.
    for (int lead : { 0, 3, 8 }) {
        for (const std::vector<int>& fields : widths) {
            // Two separate chains over the same data keep the plain reads from advancing the
            // stream under test.
            InputMemoryStream plainSource(data.data(), data.size());
            BufferedStreamReader plainBuffer(&plainSource);
            SWFStream plain(&plainBuffer);
            InputMemoryStream cursorSource(data.data(), data.size());
            BufferedStreamReader cursorBuffer(&cursorSource);
            SWFStream stream(&cursorBuffer);
            plain.ReadU_(lead + 1);
            stream.ReadU_(lead + 1); // fills the buffer and leaves bits pending
            std::optional<BitCursor> cursor = stream.BeginBits(16);
            // Must be an ASSERT: the loop dereferences the cursor, so the test has to stop here if
            // none was given.
            ASSERT_TRUE(cursor);
            for (int bits : fields)
                EXPECT_EQ(cursor->U(bits), plain.ReadU_(bits)) << lead << " " << bits;
            // Has to come before the next stream read, since until then the stream does not
            // reflect what the cursor consumed.
            stream.EndBits(*cursor);
            // Nine bits always touch two bytes, so this checks the returned pending bits and the
            // byte after them. The later byte read checks that alignment agrees too.
            EXPECT_EQ(stream.ReadU_(9), plain.ReadU_(9));
            EXPECT_EQ(stream.Tell(), plain.Tell());
            EXPECT_EQ(stream.ReadU8(), plain.ReadU8());
            EXPECT_EQ(stream.Tell(), plain.Tell());
        }
    }
}
