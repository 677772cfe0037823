/*
 * Checks the conversion between UTF-8 bytes and UTF-32 strings in both directions. A table of byte
 * strings fixes what the decoder returns for valid and for malformed input, separate cases cover
 * the encoder, and a round trip over a wide sample of code points ties the two together.
 */
#include <kevra/text/unicode_strings.h>

#include <gtest/gtest.h>

using namespace kevra;

namespace {

struct DecodeCase {
    // Becomes the last part of the test's name, so it must be unique and use only letters, digits
    // and underscores.
    const char* name;
    std::string bytes;
    std::u32string decoded;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, Decodes)
{
    EXPECT_EQ(UnicodeStrings::Utf8Decode(GetParam().bytes), GetParam().decoded);
}

// Strings containing a zero need an explicit length, since a plain literal would end there. The
// "\x80" "a" literal is split because a hex escape would otherwise take in the "a" as another
// digit.
INSTANTIATE_TEST_SUITE_P(Utf8, DecodeTest, ::testing::Values(
    DecodeCase { "two_bytes", "\xC3\xA9", U"\u00E9" },
    DecodeCase { "three_bytes", "\xE2\x82\xAC", U"\u20AC" },
    DecodeCase { "four_bytes", "\xF0\x9F\x98\x80", U"\U0001F600" },
    DecodeCase { "nul_is_kept", std::string("a\0b", 3), std::u32string(U"a\0b", 3) },
    // A broken sequence consumes its full length, the byte that broke it included.
    DecodeCase { "broken_pair", "\xC3\x41", U"\uFFFD" },
    DecodeCase { "broken_triple", "\xE2\x41\x41", U"\uFFFD" },
    DecodeCase { "broken_then_text", "\xE2\x41\x41z", U"\uFFFDz" },
    DecodeCase { "cut_off_ends_result", "a\xE2\x82", U"a\uFFFD" },
    DecodeCase { "lone_continuation", "\x80" "a", U"\uFFFDa" },
    DecodeCase { "bad_lead", "\xF8\xFF", U"\uFFFD\uFFFD" },
    DecodeCase { "overlong_zero", "\xC0\x80", U"\uFFFD" },
    DecodeCase { "overlong_three", "\xE0\x80\xAF", U"\uFFFD" },
    DecodeCase { "surrogate", "\xED\xA0\x80", U"\uFFFD" },
    DecodeCase { "above_max_passes", "\xF4\x90\x80\x80", std::u32string(1, char32_t(0x110000)) }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8Test, EncodesEachLength)
{
    EXPECT_EQ(UnicodeStrings::Utf8Encode(U"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // Surrogates encode like any value; values above U+10FFFF are dropped.
    EXPECT_EQ(UnicodeStrings::Utf8Encode(std::u32string { 0xD800 }), "\xED\xA0\x80");
    EXPECT_EQ(UnicodeStrings::Utf8Encode(std::u32string { 'a', 0x110000, 'b' }), "ab");
}

TEST(Utf8Test, RoundTripsEveryScalarValueRange)
{
    std::u32string all;
    // Every value below 0x800 is tried, which covers the one- and two-byte forms; larger steps
    // keep the rest short.
    for (char32_t c = 0; c <= 0x10FFFF; c += (c < 0x800 ? 1 : 97)) {
        // Surrogates would not survive the trip: the encoder writes them, but the decoder turns
        // them into U+FFFD.
        if (c < 0xD800 || c > 0xDFFF)
            all.push_back(c);
    }
    // The steps of 97 do not land on the highest code point, so it is added by hand.
    all.push_back(0x10FFFF);
    EXPECT_EQ(UnicodeStrings::Utf8Decode(UnicodeStrings::Utf8Encode(all)), all);
    EXPECT_EQ(UnicodeStrings::NEWLINE, U"\n");
    EXPECT_TRUE(UnicodeStrings::EMPTY.empty());
}

} // namespace
