/*
 * Checks line breaking from the bottom up: first the raw range table, then the class found for one
 * code point, then the list of breaks for a whole text. In such a list a positive entry is an
 * offset where a line may break, and a negative one is the negated offset of a mandatory break.
 * The end of a text that isn't empty counts as mandatory, so those lists finish with the negated
 * length.
 */
#include <kevra/text/line_break_data.h>
#include <kevra/text/line_breaker.h>

#include <gtest/gtest.h>

using namespace kevra::unicode;
using Data = LineBreakData;

namespace {

// The table stores just the end of a range, so a range starts right after the previous end. The
// ends must therefore rise strictly; two equal ends would leave a range with no code points.
TEST(LineBreakDataTest, RangesAreContiguousToTheLastCodePoint)
{
    // ASSERT stops the test here if the table is short, before the check below reads the entry at
    // count - 1, which an empty table doesn't have.
    ASSERT_GT(Data::BREAK_RANGE_ENDS_COUNT, 100u);
    for (std::size_t k = 1; k < Data::BREAK_RANGE_ENDS_COUNT; ++k)
        ASSERT_LT(Data::BREAK_RANGE_ENDS[k - 1], Data::BREAK_RANGE_ENDS[k]) << k;
    // The table stops at 0x10FFFD, so the lookup has to answer by itself for anything above; the
    // class cases expect AL there.
    EXPECT_EQ(Data::BREAK_RANGE_ENDS[Data::BREAK_RANGE_ENDS_COUNT - 1], 0x10FFFD);
    for (std::size_t k = 0; k < Data::BREAK_RANGE_ENDS_COUNT; ++k) {
        const int cls = Data::BREAK_RANGE_CLASSES[k];
        // EXPECT lets the loop go on, so one run reports every range with a class outside these
        // groups, with its index.
        EXPECT_TRUE((cls >= 0 && cls < Data::PAIR_CLASS_COUNT) || cls == Data::SP || (cls >= Data::LF && cls <= Data::CB)) << k;
    }
}

// The code point is a signed int, which lets a row ask for -1.
struct ClassCase {
    int codePoint;
    int cls;
};

class BreakClassTest : public ::testing::TestWithParam<ClassCase> {};

TEST_P(BreakClassTest, ResolvesTheUnicodeClass)
{
    EXPECT_EQ(LineBreaker::GetBreakClass(GetParam().codePoint), GetParam().cls) << std::hex << GetParam().codePoint;
}

// The last rows lie outside the table and must still give AL. Zero width joiner is CM, and emoji
// bases and modifiers are plain ID, which explains why some emoji sequences in the break cases
// below can be split.
INSTANTIATE_TEST_SUITE_P(LineBreaker, BreakClassTest, ::testing::Values(
    ClassCase { 0x0000, Data::CM }, ClassCase { 0x0008, Data::CM }, ClassCase { 0x0009, Data::BA },
    ClassCase { 0x000A, Data::LF }, ClassCase { 0x000B, Data::BK }, ClassCase { 0x000C, Data::BK },
    ClassCase { 0x000D, Data::CR }, ClassCase { 0x0020, Data::SP }, ClassCase { 0x0021, Data::EX },
    ClassCase { 0x0022, Data::QU }, ClassCase { 0x0024, Data::PR }, ClassCase { 0x0025, Data::PO },
    ClassCase { 0x0028, Data::OP }, ClassCase { 0x0029, Data::CP }, ClassCase { 0x002C, Data::IS },
    ClassCase { 0x002D, Data::HY }, ClassCase { 0x002F, Data::SY }, ClassCase { 0x0030, Data::NU },
    ClassCase { 0x0041, Data::AL }, ClassCase { 0x007D, Data::CL }, ClassCase { 0x0085, Data::NL },
    ClassCase { 0x00A0, Data::GL }, ClassCase { 0x00B4, Data::BB }, ClassCase { 0x05D0, Data::HL },
    ClassCase { 0x0E01, Data::AL }, // complex context
    ClassCase { 0x00A7, Data::AL }, // ambiguous
    ClassCase { 0x200B, Data::ZW }, ClassCase { 0x200D, Data::CM }, ClassCase { 0xFE0F, Data::CM },
    ClassCase { 0xE0100, Data::CM }, ClassCase { 0x2014, Data::B2 }, ClassCase { 0x2026, Data::IN },
    ClassCase { 0x2028, Data::BK }, ClassCase { 0x2029, Data::BK }, ClassCase { 0x2060, Data::WJ },
    ClassCase { 0x3000, Data::ID }, ClassCase { 0x3001, Data::CL }, ClassCase { 0x3005, Data::NS },
    ClassCase { 0x3041, Data::ID }, // conditional Japanese starter
    ClassCase { 0x4E00, Data::ID }, ClassCase { 0xAC00, Data::H2 }, ClassCase { 0xAC01, Data::H3 },
    ClassCase { 0x1100, Data::JL }, ClassCase { 0x1160, Data::JV }, ClassCase { 0x11A8, Data::JT },
    ClassCase { 0xD7FC, Data::SG }, ClassCase { 0xD800, Data::SG }, ClassCase { 0xDFFF, Data::SG },
    ClassCase { 0xFFFC, Data::CB }, ClassCase { 0x1F1E6, Data::RI }, ClassCase { 0x1F600, Data::ID },
    ClassCase { 0x261D, Data::ID }, // emoji base
    ClassCase { 0x1F3FB, Data::ID }, // emoji modifier
    ClassCase { 0x1FFFD, Data::ID }, ClassCase { 0x2FFFD, Data::ID }, ClassCase { 0x3FFFD, Data::ID },
    ClassCase { 0x0378, Data::AL }, // unassigned
    ClassCase { 0xE000, Data::AL }, // private use
    ClassCase { 0x10FFFE, Data::AL }, ClassCase { 0x110000, Data::AL }, ClassCase { -1, Data::AL }));

// Offsets count code points. For "ab cd" the list is 3 and -5: a line may break before "c", after
// the space, and the text ends at 5.
struct BreakCase {
    const char* name;
    std::u32string text;
    std::vector<int> breaks;
};

class BreaksTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreaksTest, FindsOpportunities)
{
    EXPECT_EQ(LineBreaker::GetBreaks(GetParam().text), GetParam().breaks);
}

// A mandatory break falls before its character: "a", U+2028, "b" gives -1 and -3, not -2. Empty
// text gives an empty list, without an end entry. A hyphen allows a break after it in "well-known"
// but not in "a -5", where a digit follows. The joiner sequence breaks at 2, right after the
// joiner, because the joiner is treated as a combining mark.
INSTANTIATE_TEST_SUITE_P(LineBreaker, BreaksTest, ::testing::Values(
    BreakCase { "empty", U"", {} },
    BreakCase { "one", U"a", { -1 } },
    BreakCase { "words", U"ab cd", { 3, -5 } },
    BreakCase { "several_spaces", U"ab   cd", { 5, -7 } },
    BreakCase { "leading_spaces", U"  ab", { 2, -4 } },
    BreakCase { "mandatory", U"a\u2028b", { -1, -3 } },
    BreakCase { "vertical_tab", U"ab\u000Bc d", { -2, 5, -6 } },
    BreakCase { "hyphen", U"well-known", { 5, -10 } },
    BreakCase { "hyphen_before_digit", U"a -5", { 2, -4 } },
    BreakCase { "em_dash_both_sides", U"a\u2014b", { 1, 2, -3 } },
    BreakCase { "em_dashes_together", U"\u2014\u2014", { -2 } },
    BreakCase { "no_break_space", U"a\u00A0b", { -3 } },
    BreakCase { "punctuation_stays", U"Hi, there! (ok)", { 4, 11, -15 } },
    BreakCase { "numbers", U"$1,000.50 off", { 10, -13 } },
    BreakCase { "ideographs", U"\u4E00\u4E8C\u3002\u4E09", { 1, 3, -4 } },
    BreakCase { "small_kana_does_not_start", U"\u3042\u3041", { 1, -2 } },
    BreakCase { "hangul", U"\uAC00\uAC01", { 1, -2 } },
    BreakCase { "hangul_jamo", U"\u1100\u1161\u11A8", { -3 } },
    BreakCase { "emoji", U"a\U0001F600\U0001F600", { 1, 2, -3 } },
    BreakCase { "emoji_modifier", U"\u261D\U0001F3FB", { 1, -2 } },
    BreakCase { "zwj_sequence", U"\U0001F468\u200D\U0001F469", { 2, -3 } },
    BreakCase { "combining_mark", U"e\u0301 x", { 3, -4 } },
    BreakCase { "mark_after_space", U"a \u0301b", { -4 } },
    BreakCase { "zero_width_space", U"ab\u200Bcd", { 3, -5 } },
    BreakCase { "word_joiner", U"ab\u2060cd", { -5 } },
    BreakCase { "quotes", U"say \"hi\" now", { 4, 9, -12 } },
    BreakCase { "url_like", U"a/b", { 2, -3 } },
    BreakCase { "regional_pairs_not_applied", U"\U0001F1E6\U0001F1E7\U0001F1E8", { -3 } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineBreakerTest, DecodesUtf8First)
{
    // The accented letter takes two bytes but counts as one code point. Offsets taken from the
    // bytes would be 6 and -8 instead of 5 and -7.
    EXPECT_EQ(LineBreaker::GetBreaks(std::string("caf\xC3\xA9 ok")), (std::vector<int> { 5, -7 }));
}

} // namespace
