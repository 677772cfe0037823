/*
 * Checks strings that carry one style per character, and the process-wide cache in which equal
 * styles share one record. The cache tests compare sizes and addresses to show that records are
 * shared, released with their last user and kept consistent across threads. The string tests edit
 * small values built from three colour styles and then read back the text, the style runs and the
 * empty character style, which is the style a string keeps apart from those of its characters.
 * Offsets and counts beyond the end are clamped.
 */
#include <kevra/text/styled_string.h>

#include <gtest/gtest.h>

#include <thread>

using namespace kevra;

namespace {

// Sets the colour alone, so every other field of the style stays unset.
CharacterStyleContainer Colour(uint32_t colour)
{
    CharacterStyleContainer style;
    style.SetColor(colour);
    return style;
}

const CharacterStyleContainer A = Colour(0xAA0000FF);
const CharacterStyleContainer B = Colour(0x00BB00FF);
const CharacterStyleContainer C = Colour(0x0000CCFF);

StyledString AB()
{
    return StyledString(U"ab", std::vector<CharacterStyleContainer> { A, B });
}

using Runs = std::vector<CharacterStyleRange>;

TEST(StyleCacheTest, SharesEqualStylesAndForgetsUnusedOnes)
{
    CharacterStyleContainer unique = Colour(0x12345678);
    // The cache is shared by the whole process and may already hold records of other live strings,
    // so sizes are compared with this starting value and not with fixed numbers.
    const std::size_t before = StyledString::GetCharacterStyleCacheSize();
    {
        StyledString s(U"xy", unique);
        EXPECT_EQ(StyledString::GetCharacterStyleCacheSize(), before + 1);
        StyledString copy = s;
        // The copy becomes "xyxy", so index 3 read below is a character of the original copy,
        // while the inserted ones are at 0 and 1.
        copy.Insert(0, s);
        EXPECT_EQ(StyledString::GetCharacterStyleCacheSize(), before + 1);
        // The two references point at one interned record.
        EXPECT_EQ(&s.GetStyleAt(0), &s.GetStyleAt(1));
        EXPECT_EQ(&s.GetStyleAt(0), &copy.GetStyleAt(3));
    }
    // Both strings went out of scope above, which released the last references. The container
    // named unique still exists but does not keep a record alive.
    EXPECT_EQ(StyledString::GetCharacterStyleCacheSize(), before);
}

TEST(StyleCacheTest, WhatReadersSeeDoesNotDependOnWhichEqualStyleCameFirst)
{
    // Equal containers: the same set fields, different values in the unset colour.
    CharacterStyleContainer first;
    first.SetSize(31.0f);
    CharacterStyleContainer second = first;
    first.SetColor(0xFF0000FF);
    second.SetColor(0x00FF00FF);
    // Reset unsets the fields but keeps the colour values, and the size is then set again. That
    // gives two styles that compare equal but return different colours.
    first.Reset();
    first.SetSize(31.0f);
    second.Reset();
    second.SetSize(31.0f);
    ASSERT_EQ(first, second);
    ASSERT_NE(first.GetColor(), second.GetColor());

    StyledString a(U"a", first);
    StyledString b(U"b", second);
    EXPECT_EQ(&a.GetStyleAt(0), &b.GetStyleAt(0));
    // The shared record returns the fallback colour for the unset field, neither of the two
    // leftover values. Otherwise the result would depend on which string was built first.
    EXPECT_EQ(a.GetStyleAt(0).GetColor(), CharacterStyleContainer::DEFAULT_FALLBACK.GetColor());
    EXPECT_EQ(a.GetStyleAt(0).GetSize(), 31.0f);
}

TEST(StyleCacheTest, InterningIsSafeAcrossThreads)
{
    const std::size_t before = StyledString::GetCharacterStyleCacheSize();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop variable changes while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                // The remainder gives seven colours, 0x100 to 0x106, that all threads share: t = 3
                // and i = 5 give 8 % 7 = 1, so 0x101. Records are thus created and dropped by
                // several threads at once.
                StyledString s(U"abc", Colour(uint32_t(0x100 + (i + t) % 7)));
                StyledString copy = s.Substr(1, 2);
            }
        });
    }
    // The count is only meaningful after every thread has ended and its strings are gone.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(StyledString::GetCharacterStyleCacheSize(), before);
}

TEST(StyledStringTest, ConstructsWithOneStyleOrOnePerCharacter)
{
    StyledString two(U"xy", A);
    EXPECT_EQ(two.GetLength(), 2u);
    EXPECT_EQ(two.GetEmptyCharacterStyle(), CharacterStyleContainer::EMPTY);
    EXPECT_EQ(two.GetCharacterStyleRanges(), (Runs { { 2, A } }));

    StyledString empty(U"", B);
    // With no characters, the given style becomes the empty character style, which index 0 then
    // returns. The runs report it with length 0.
    EXPECT_EQ(empty.GetStyleAt(0), B);
    EXPECT_EQ(empty.GetCharacterStyleRanges(), (Runs { { 0, B } }));

    // Five bytes decode to three characters, so three styles are needed: they are counted per
    // character, not per byte.
    StyledString fromUtf8(std::string("\xC3\xA9t\xC3\xA9"), std::vector<CharacterStyleContainer> { A, B, C });
    EXPECT_EQ(fromUtf8.GetText(), U"\u00E9t\u00E9");
    EXPECT_EQ(fromUtf8.GetStyleAt(2), C);
    EXPECT_EQ(fromUtf8.GetString(), "\xC3\xA9t\xC3\xA9");

    StyledString emptyFromList(U"", std::vector<CharacterStyleContainer> { C });
    EXPECT_EQ(emptyFromList.GetEmptyCharacterStyle(), C);

    // A list shorter than the text keeps one style per character.
    StyledString padded(U"abc", std::vector<CharacterStyleContainer> { A });
    EXPECT_EQ(padded.GetStyles().size(), 3u);
    EXPECT_EQ(padded.GetStyleAt(2), A);
}

TEST(StyledStringTest, InsertsAtAClampedOffset)
{
    StyledString s(U"aa", A);
    s.Insert(1, StyledString(U"bb", B));
    EXPECT_EQ(s.GetText(), U"abba");
    EXPECT_EQ(s.GetCharacterStyleRanges(), (Runs { { 1, A }, { 2, B }, { 1, A } }));

    // Offset 99 is clamped to the length 4, so this appends.
    s.Insert(99, StyledString(U"c", C));
    EXPECT_EQ(s.GetText(), U"abbac");

    // The argument is the string being changed. The result must be as if it had been read in full
    // before the insertion.
    s.Insert(0, s);
    EXPECT_EQ(s.GetText(), U"abbacabbac");

    StyledString empty(A);
    empty.Insert(0, StyledString(B));
    // An empty string inserted into an empty one does pass on its style, unlike the insertion into
    // "x" below.
    EXPECT_EQ(empty.GetEmptyCharacterStyle(), B);
    StyledString kept(U"x", A);
    kept.Insert(0, StyledString(C)); // an empty insert changes nothing
    EXPECT_EQ(kept, StyledString(U"x", A));
}

TEST(StyledStringTest, DeletionRemembersTheStyleAtItsStart)
{
    StyledString all = AB();
    all.Delete(0, 2);
    EXPECT_EQ(all.GetLength(), 0u);
    EXPECT_EQ(all.GetEmptyCharacterStyle(), A);

    StyledString none = AB();
    // Offset 5 is clamped to the end, where the last character's style B applies. Even a zero
    // count stores that style, though the text stays as it was.
    none.Delete(5, 0);
    EXPECT_EQ(none.GetText(), U"ab");
    EXPECT_EQ(none.GetEmptyCharacterStyle(), B);

    StyledString middle(U"abcd", std::vector<CharacterStyleContainer> { A, B, C, A });
    // The count is clamped to the three characters after 'a'.
    middle.Delete(1, 100);
    EXPECT_EQ(middle.GetText(), U"a");
}

TEST(StyledStringTest, SubstringsCarryTheStyleAtTheirPosition)
{
    StyledString atEnd = AB().Substr(2, 0);
    EXPECT_EQ(atEnd.GetLength(), 0u);
    // There is no character at offset 2, so the last one before it supplies the style.
    EXPECT_EQ(atEnd.GetEmptyCharacterStyle(), B);
    EXPECT_EQ(AB().Substr(0, 0).GetEmptyCharacterStyle(), A);
    EXPECT_EQ(AB().Substr(1, 5), StyledString(U"b", B));
    EXPECT_EQ(StyledString(C).Substr(0, 3).GetEmptyCharacterStyle(), C);
}

TEST(StyledStringTest, ReplacesWithoutTakingAnEmptyStyle)
{
    StyledString s = AB();
    s.Replace(0, 1, StyledString(U"xyz", C));
    EXPECT_EQ(s.GetText(), U"xyzb");
    // An empty replacement only deletes, here 'y' and 'z'. Its style B is not taken; the B run
    // below belongs to the old 'b'.
    s.Replace(1, 2, StyledString(B));
    EXPECT_EQ(s.GetText(), U"xb");
    EXPECT_EQ(s.GetCharacterStyleRanges(), (Runs { { 1, C }, { 1, B } }));
}

TEST(StyledStringTest, AppliesStylesAndReportsChanges)
{
    CharacterStyleContainer base;
    base.SetColor(0x010203FF);
    CharacterStyleContainer bold;
    bold.SetWeight(FONT_WEIGHT_BOLD);
    StyledString s(U"ab", base);

    // With false the fields set in bold are merged in, so the colour of base stays. Applying the
    // same style again then changes nothing and returns false.
    EXPECT_TRUE(s.ApplyStyle(0, 2, bold, false));
    CharacterStyleContainer expected = base;
    expected.SetWeight(FONT_WEIGHT_BOLD);
    EXPECT_EQ(s.GetCharacterStyleRanges(), (Runs { { 2, expected } }));
    EXPECT_FALSE(s.ApplyStyle(0, 2, bold, false));

    // With true the whole style is replaced, so the second character loses its colour. The count
    // of 5 is clamped to 1.
    EXPECT_TRUE(s.ApplyStyle(1, 5, bold, true));
    EXPECT_EQ(s.GetCharacterStyleRanges(), (Runs { { 1, expected }, { 1, bold } }));

    // A zero count styles only the empty character style.
    EXPECT_TRUE(s.ApplyStyle(1, 0, C, true));
    EXPECT_EQ(s.GetEmptyCharacterStyle(), C);
    EXPECT_EQ(s.GetStyleAt(1), bold);

    EXPECT_TRUE(s.ApplyStyle(0, 2, [](CharacterStyleContainer& style) { style.SetUnderline(true); }));
    EXPECT_TRUE(s.GetStyleAt(0).GetUnderline() && s.GetStyleAt(1).GetUnderline());
}

TEST(StyledStringTest, JoinsWithTheStyleBeforeEachSeparator)
{
    StyledString separator(U"\n", C);
    // The middle part is empty, so two separators meet: the first takes B from 'b', the second A
    // from the empty part. The separator's own style C is not used.
    std::vector<StyledString> parts { AB(), StyledString(A), StyledString(U"c", C) };
    StyledString joined = separator.Join(parts);
    EXPECT_EQ(joined.GetText(), U"ab\n\nc");
    // After "ab" the separator continues its last character; after an empty part, its empty style.
    EXPECT_EQ(joined.GetCharacterStyleRanges(), (Runs { { 1, A }, { 2, B }, { 1, A }, { 1, C } }));
    EXPECT_EQ(separator.Join({}).GetLength(), 0u);
    EXPECT_EQ(separator.Join({ StyledString(B) }).GetEmptyCharacterStyle(), B);
}

TEST(StyledStringTest, ComparesTextStylesAndEmptyStyle)
{
    EXPECT_EQ(AB(), AB());
    EXPECT_NE(AB(), StyledString(U"ab", A));
    EXPECT_NE(StyledString(A), StyledString(B));
    StyledString s = AB();
    std::size_t offset = 7;
    // The clamped offset is both returned and written back through the argument.
    EXPECT_EQ(s.ClampOffset(offset), 2u);
    EXPECT_EQ(offset, 2u);
    std::size_t start = 1;
    std::size_t count = 9;
    // Starting at 1 leaves one of the two characters, so the count of 9 is cut to 1.
    EXPECT_EQ(s.ClampRange(start, count), 1u);
    EXPECT_EQ(count, 1u);
}

} // namespace
