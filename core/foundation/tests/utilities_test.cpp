/*
 * Checks the string helpers, the CRC64 function and the Chrono timer. String results are compared
 * with literals, and CRC64 also with a slow bitwise reference written in the test. Time differs
 * from run to run, so Chrono is checked through bounds and ordering, and exactly only where it
 * must report zero.
 */
#include <kevra/foundation/chrono.h>
#include <kevra/foundation/crc64.h>
#include <kevra/foundation/string_utils.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kevra;

struct TrimCase {
    const char* input;
    const char* expected;
};

TEST(StringUtils, TrimRemovesOnlySpaceTabLineFeedAndCarriageReturn)
{
    // Vertical tab and form feed must survive, although isspace counts them as white space in the
    // C locale.
    const TrimCase cases[] = {
        { "  a b\t\r\n", "a b" },
        { " \t \t", "" },
        { "", "" },
        { "\vx\f", "\vx\f" },
        { "x", "x" },
        { "\n\nx y\n", "x y" },
    };
    for (auto& c : cases)
        EXPECT_EQ(Trim(c.input), c.expected) << "input: " << c.input;
}

TEST(StringUtils, ReplaceChangesOnlyTheFirstOccurrence)
{
    std::string subject = "abcab";
    // Works in place: the "ab" at index 0 is replaced and the one at index 3 stays.
    Replace("ab", "xyz", subject);
    EXPECT_EQ(subject, "xyzcab");
    // std::string::find reports an empty search text at position 0, so without special treatment
    // this call would insert "q" at the front.
    Replace("", "q", subject);
    Replace("none", "q", subject);
    EXPECT_EQ(subject, "xyzcab");
}

TEST(StringUtils, ReplaceOfACharacterChangesEveryOccurrence)
{
    std::string subject = "a\\b\\c";
    // This overload takes the subject first and replaces every match; the one for strings takes it
    // last and stops after one.
    Replace(subject, '\\', '/');
    EXPECT_EQ(subject, "a/b/c");
}

TEST(StringUtils, ToLowerChangesOnlyAsciiCapitals)
{
    // The two bytes C3 89 are one accented capital in UTF-8. They pass unchanged, while the Z
    // behind them is still lowered.
    EXPECT_EQ(ToLower("AbC-\xC3\x89Z"), "abc-\xC3\x89z");
}

TEST(StringUtils, StartsWithComparesBytes)
{
    EXPECT_TRUE(StartsWith("abc", ""));
    EXPECT_TRUE(StartsWith("abc", "ab"));
    EXPECT_TRUE(StartsWith("abc", "abc"));
    EXPECT_FALSE(StartsWith("abc", "abcd"));
    EXPECT_FALSE(StartsWith("abc", "b"));
    EXPECT_FALSE(StartsWith("", "a"));
}

TEST(CRC64, MatchesThePublishedCheckValueAndKnownVectors)
{
    struct Case {
        std::string data;
        uint64_t expected;
    };
    // The 0xFF case can be followed by hand: the register starts with all bits set, so its top
    // byte xor 0xFF is 0 and the table adds nothing. Shifting left by 8 leaves 0xFFFFFFFFFFFFFF00,
    // whose complement is 0xFF.
    const Case cases[] = {
        { "123456789", 0x62EC59E3F1A4F00Aull },
        { "", 0 },
        // Single bytes at both ends of the table, computed bit by bit from the polynomial.
        { std::string(1, '\0'), 0x9AFCE626CE85B5F8ull },
        { std::string(1, '\xFF'), 0xFFull },
    };
    for (auto& c : cases)
        EXPECT_EQ(CRC64(c.data.data(), static_cast<uint32_t>(c.data.size())), c.expected) << c.data;
}

TEST(CRC64, AgreesWithABitByBitReferenceAtEveryLength)
{
    // Works from the most significant bit down: each byte is xored into the top eight bits, then
    // eight shifts follow, each xoring in the polynomial when a 1 bit leaves the top.
    auto reference = [](const unsigned char* data, std::size_t length) {
        uint64_t crc = ~0ull;
        for (std::size_t i = 0; i < length; ++i) {
            crc ^= uint64_t(data[i]) << 56;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 63) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
        }
        return length ? ~crc : 0;
    };
    std::vector<unsigned char> data(300);
    uint32_t state = 12345;
    for (auto& b : data) {
        // A generator with a fixed start gives the same data in every run, so a failing length can
        // be reproduced. Bits 16 to 23 are used because the low bits of such a generator repeat
        // after short periods.
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 16);
    }
    // Covers lengths 0 to 300. ASSERT stops at the first mismatch, since a single error would
    // probably repeat at many later lengths.
    for (std::size_t length = 0; length <= data.size(); ++length)
        ASSERT_EQ(CRC64(data.data(), static_cast<uint32_t>(length)), reference(data.data(), length)) << length;
    // Unaligned starts take the same path.
    EXPECT_EQ(CRC64(data.data() + 3, 97), reference(data.data() + 3, 97));
}

TEST(CRC64, DependsOnEveryByteAndItsOrder)
{
    const char a[] = "ab";
    const char b[] = "ba";
    EXPECT_NE(CRC64(a, 2), CRC64(b, 2));
    EXPECT_NE(CRC64(a, 1), CRC64(a, 2));
}

TEST(Chrono, ElapsedTimeIsZeroUnlessRunning)
{
    Chrono chrono;
    EXPECT_EQ(chrono.GetElapsedTime(), 0);
    chrono.Start();
    double first = chrono.GetElapsedTime();
    double second = chrono.GetElapsedTime();
    EXPECT_GE(first, 0);
    // Equality is allowed, as both readings may fall into the same clock tick.
    EXPECT_GE(second, first);
    // Stopping does not freeze the measured time: afterwards it reads 0, so a duration must be
    // fetched while the timer runs.
    chrono.Stop();
    EXPECT_EQ(chrono.GetElapsedTime(), 0);
}

TEST(Chrono, NowIsTheWallClockInMilliseconds)
{
    double now = Chrono::Now();
    // 2020-01-01 and 2100-01-01 in milliseconds since the epoch.
    EXPECT_GT(now, 1577836800000.0);
    EXPECT_LT(now, 4102444800000.0);
    EXPECT_GE(Chrono::GetTime(), now);
}
