/*
 * Checks a text made of shared, immutable paragraphs, from splitting lines and locating offsets to
 * editing, styling and links. Character offsets count each paragraph break as one position, while
 * paragraph attributes are addressed by paragraph index. Edits replace the paragraphs they touch
 * and return a range of paragraph indices as start and length. Since texts compare paragraphs by
 * identity, several tests look at which objects survive an edit and not just at their content.
 */
#include <kevra/text/text.h>

#include <gtest/gtest.h>

using namespace kevra;
using kevra::text::Range;

namespace {

CharacterStyleContainer Colour(uint32_t colour)
{
    CharacterStyleContainer style;
    style.SetColor(colour);
    return style;
}

const CharacterStyleContainer A = Colour(0xAA0000FF);
const CharacterStyleContainer B = Colour(0x00BB00FF);

// Each call makes a new paragraph object, so two texts built from equal arguments still compare
// unequal.
Text::ParagraphPtr Para(const std::u32string& text, const CharacterStyleContainer& style, ParagraphStyleContainer attributes = {})
{
    return std::make_shared<const Paragraph>(StyledString(text, style), attributes);
}

// Two two-character paragraphs: "ab" (offsets 0 to 2) and "cd" (3 to 5).
Text TwoParagraphs()
{
    // Only the first paragraph has an indent, 2, so later tests can tell whose attributes a split
    // or merged paragraph took.
    return Text({ Para(U"ab", A, { ALIGNMENT_LEFT, 2, LIST_TYPE_NONE }), Para(U"cd", B) }, 100.0);
}

TEST(ParagraphStyleTest, ValidatesTheIndent)
{
    // One case per row: the style, the indent asked for and the indent allowed. Left and justified
    // text keep an indent of 0 or more, other alignments get 0, and a list item gets at least 1. A
    // bullet aligned right thus turns 3 into 1, and the unknown list type 7 counts as a list.
    struct Case {
        ParagraphStyleContainer style;
        int32_t indent;
        int32_t expected;
    } cases[] = {
        { { ALIGNMENT_LEFT, 0, LIST_TYPE_NONE }, -2, 0 },
        { { ALIGNMENT_LEFT, 0, LIST_TYPE_BULLET }, 0, 1 },
        { { ALIGNMENT_JUSTIFY, 0, LIST_TYPE_NONE }, 5, 5 },
        { { ALIGNMENT_CENTER, 0, LIST_TYPE_NONE }, 3, 0 },
        { { ALIGNMENT_RIGHT, 0, LIST_TYPE_BULLET }, 3, 1 },
        { { ALIGNMENT_LEFT, 0, static_cast<ListType>(7) }, 0, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.style.ValidateIndent(c.indent), c.expected) << c.style.GetAlignment() << " " << c.style.GetListType() << " " << c.indent;
}

TEST(ParagraphStyleTest, ListAndAlignmentChangesAdjustTheIndent)
{
    ParagraphStyleContainer centred(ALIGNMENT_LEFT, 3, LIST_TYPE_NONE);
    // Centring drops the indent of 3 to 0, but only to 1 for the list item below, since 1 is a
    // list item's minimum.
    centred.SetAlignment(ALIGNMENT_CENTER);
    EXPECT_EQ(centred.GetIndent(), 0);
    ParagraphStyleContainer centredList(ALIGNMENT_LEFT, 3, LIST_TYPE_BULLET);
    centredList.SetAlignment(ALIGNMENT_CENTER);
    EXPECT_EQ(centredList.GetIndent(), 1);

    ParagraphStyleContainer entering(ALIGNMENT_LEFT, 0, LIST_TYPE_NONE);
    // Entering a list adds one level and leaving it takes one away.
    entering.SetListType(LIST_TYPE_BULLET);
    EXPECT_EQ(entering.GetIndent(), 1);
    entering.SetListType(LIST_TYPE_NONE);
    EXPECT_EQ(entering.GetIndent(), 0);
    ParagraphStyleContainer bulleted(ALIGNMENT_LEFT, 1, LIST_TYPE_BULLET);
    bulleted.SetIndent(0);
    EXPECT_EQ(bulleted.GetIndent(), 1);
}

TEST(TextTest, BuildsParagraphsFromLines)
{
    Text empty;
    EXPECT_EQ(empty.GetLength(), 0u);
    EXPECT_TRUE(empty.GetText().empty());
    EXPECT_EQ(empty.GetParagraphCount(), 0u);
    EXPECT_EQ(Text("", 10, A).GetParagraphCount(), 0u);

    // One break separates two empty paragraphs. The length of 1 is the break itself, as the
    // paragraphs have no characters.
    Text newline("\n", 10, A);
    EXPECT_EQ(newline.GetParagraphCount(), 2u);
    EXPECT_EQ(newline.GetLength(), 1u);
    EXPECT_EQ(newline.GetParagraphAt(0).GetLength(), 0u);

    Text lines("one\r\ntwo\rthree", -1, A);
    ASSERT_EQ(lines.GetParagraphCount(), 3u);
    // Each kind of line end becomes a paragraph break, and the raw text always joins paragraphs
    // with U+000A, so the original line ends are not kept.
    EXPECT_EQ(lines.GetRawText(), "one\ntwo\nthree");
    for (const auto& p : lines.GetParagraphs()) {
        EXPECT_EQ(p->GetParagraphStyle(), ParagraphStyleContainer(ALIGNMENT_LEFT, 0, LIST_TYPE_NONE));
        EXPECT_EQ(p->GetCharacterStyleAt(0), A);
    }
    // U+000A U+000D is two breaks.
    EXPECT_EQ(Text("a\n\rb", -1, A).GetParagraphCount(), 3u);
}

TEST(TextTest, LocatesOffsetsAcrossBreaks)
{
    Text text = TwoParagraphs();
    // The expected coordinates are the offset, the paragraph index and the offset where that
    // paragraph starts. Offset 2 is the break and still belongs to "ab".
    for (std::size_t offset = 0; offset <= 2; ++offset)
        EXPECT_EQ(text.Locate(offset, false), (TextCoords { offset, 0, 0 }));
    for (std::size_t offset = 3; offset <= 5; ++offset)
        EXPECT_EQ(text.Locate(offset, false), (TextCoords { offset, 1, 3 }));
    // Offset 3 is the start of "cd"; with true it is counted as the end of the paragraph before
    // it.
    EXPECT_EQ(text.Locate(3, true), (TextCoords { 3, 0, 0 }));
    EXPECT_EQ(text.Locate(99, false), (TextCoords { 5, 1, 3 }));
    EXPECT_EQ(Text().Locate(4, false), TextCoords {});
    EXPECT_EQ(text.GetCharacterStylesAt(2), A); // at the break: the last character's
    EXPECT_EQ(text.GetCharacterStylesAt(40), B);
    // The argument is a paragraph index, not an offset, and an index past the last paragraph gives
    // 0.
    EXPECT_EQ(text.GetIndent(7), 0);
    EXPECT_EQ(text.GetIndent(0), 2);
}

TEST(TextTest, InsertingALineBreakSplitsOnlyTheParagraphItLandsIn)
{
    Text text = TwoParagraphs();
    // Holding the old pointers keeps those objects alive, so a new paragraph cannot reuse their
    // addresses and the identity checks below are reliable.
    const auto second = text.GetParagraphs()[1];
    const auto first = text.GetParagraphs()[0];
    Range changed = text.InsertText(2, StyledString(U"x\ny", B));
    // Two paragraphs, starting at index 0, now stand where "ab" was: "abx" and "y".
    EXPECT_EQ(changed, (Range { 0, 2 }));
    ASSERT_EQ(text.GetParagraphCount(), 3u);
    EXPECT_EQ(text.GetRawText(), "abx\ny\ncd");
    EXPECT_NE(text.GetParagraphs()[0], first);
    // The untouched paragraph is the same object as before, not an equal copy.
    EXPECT_EQ(text.GetParagraphs()[2], second);
    EXPECT_EQ(text.GetParagraphAt(1).GetIndent(), 2); // the split paragraph's attributes
    EXPECT_EQ(text.GetParagraphAt(0).GetCharacterStyleRanges().back().style, B);
}

TEST(TextTest, InsertsPlainTextInTheStyleBeforeIt)
{
    Text text = TwoParagraphs();
    text.InsertText(3, std::string("z")); // start of the second paragraph: the first one's last style
    EXPECT_EQ(text.GetRawText(), "ab\nzcd");
    EXPECT_EQ(text.GetCharacterStylesAt(3), A);
    // Nothing comes before offset 0, so the style of the first character is used.
    text.InsertText(0, std::u32string(U"q"));
    EXPECT_EQ(text.GetCharacterStylesAt(0), A);

    Text one({ Para(U"", A) }, -1);
    // An empty paragraph has no character to take a style from, and its empty style A is not used
    // instead. The text inserted below therefore gets a default style.
    EXPECT_FALSE(one.DeterminePlainTextInsertionStyle(0));
    one.InsertText(0, std::string("w"));
    EXPECT_EQ(one.GetCharacterStylesAt(0), CharacterStyleContainer());

    Text none;
    // The range names one paragraph although none was added, so the count has to be checked before
    // the range is used as an index.
    EXPECT_EQ(none.InsertText(0, StyledString(A)), (Range { 0, 1 }));
    EXPECT_EQ(none.GetParagraphCount(), 0u);
    EXPECT_EQ(none.InsertTextWithStyle(0, "hi", B), (Range { 0, 1 }));
    EXPECT_EQ(none.GetRawText(), "hi");
}

TEST(TextTest, AnEmptyInsertSetsTheTypingStyleOfAnEmptyParagraph)
{
    Text text({ Para(U"", A, { ALIGNMENT_RIGHT, 0, LIST_TYPE_NONE }) }, -1);
    text.InsertText(0, StyledString(B));
    EXPECT_EQ(text.GetParagraphAt(0).GetEmptyCharacterStyle(), B);
    // The typing style changed, but the paragraph's own attributes were carried over.
    EXPECT_EQ(text.GetParagraphAt(0).GetAlignment(), ALIGNMENT_RIGHT);
}

TEST(TextTest, DeletesWithinAndAcrossParagraphs)
{
    Text within = TwoParagraphs();
    EXPECT_EQ(within.DeleteText(0, 0), (Range { 0, 0 }));
    // Only the characters go; the paragraph and its break stay, and the emptied paragraph
    // remembers the style A of the deleted text.
    EXPECT_EQ(within.DeleteText(0, 2), (Range { 0, 1 }));
    EXPECT_EQ(within.GetRawText(), "\ncd");
    EXPECT_EQ(within.GetParagraphAt(0).GetEmptyCharacterStyle(), A);

    Text across = TwoParagraphs();
    // This removes 'b' and the break, which joins the two paragraphs. The result keeps the
    // attributes of the first, hence the indent of 2.
    EXPECT_EQ(across.DeleteText(1, 2), (Range { 0, 1 }));
    ASSERT_EQ(across.GetParagraphCount(), 1u);
    EXPECT_EQ(across.GetRawText(), "acd");
    EXPECT_EQ(across.GetParagraphAt(0).GetIndent(), 2);

    Text toEnd = TwoParagraphs();
    // Adding the largest count to the offset would wrap around to 0, so the count must be cut to
    // what remains and not summed first.
    toEnd.DeleteText(1, std::size_t(-1));
    EXPECT_EQ(toEnd.GetRawText(), "a");
}

TEST(TextTest, ReplacesInThePlainInsertionStyle)
{
    Text text = TwoParagraphs();
    text.ReplaceText(4, 1, std::string("XY\nZ"));
    EXPECT_EQ(text.GetRawText(), "ab\ncXY\nZ");
    // The text is now "ab", "cXY" and "Z", which puts 'Z' at offset 7. Its style B comes from the
    // 'c' before the replaced 'd', even across the new break.
    EXPECT_EQ(text.GetCharacterStylesAt(7), B);
    text.ReplaceTextWithStyle(0, 1, "Q", B);
    EXPECT_EQ(text.GetCharacterStylesAt(0), B);
    // The three positions are 'Q', 'b' and the break, so the second inserted line joins "cXY".
    Range inserted = text.ReplaceText(0, 3, StyledString(U"1\n2", A));
    EXPECT_EQ(inserted, (Range { 0, 2 }));
    EXPECT_EQ(text.GetRawText(), "1\n2cXY\nZ");
}

TEST(TextTest, StylesRangesAcrossParagraphBreaks)
{
    Text text({ Para(U"ab", A), Para(U"cd", A), Para(U"ef", A) }, -1);
    CharacterStyleContainer underline;
    underline.SetUnderline(true);
    // Offsets 1 to 4: b, the break, c, d.
    Range changed = text.ApplyStyle(1, 4, underline, false);
    EXPECT_EQ(changed, (Range { 0, 2 }));
    // This asks whether the field is set at all, so it also catches an underline stored as false.
    EXPECT_FALSE(text.GetCharacterStylesAt(0).IsUnderlineSet());
    EXPECT_TRUE(text.GetCharacterStylesAt(1).GetUnderline());
    EXPECT_TRUE(text.GetCharacterStylesAt(3).GetUnderline());
    EXPECT_TRUE(text.GetCharacterStylesAt(4).GetUnderline());
    EXPECT_FALSE(text.GetCharacterStylesAt(6).IsUnderlineSet());
    // Applying the same style again changes no paragraph, which is reported as an empty range.
    EXPECT_EQ(text.ApplyStyle(1, 4, underline, false), (Range { 0, 0 }));
    EXPECT_EQ(text.SetStyle(7, 1, underline).length, 1u);
}

TEST(TextTest, ParagraphAttributesReplaceEveryParagraphOfTheRange)
{
    Text text({ Para(U"a", A, { ALIGNMENT_LEFT, 1, LIST_TYPE_BULLET }), Para(U"b", A) }, -1);
    const Text before = text;
    // The count of 5 is cut to the two paragraphs. Each is toggled by its own state: the first
    // leaves its list and goes from indent 1 to 0, the second enters one and goes from 0 to 1.
    EXPECT_EQ(text.ToggleBullet(0, 5), (Range { 0, 2 }));
    EXPECT_EQ(text.GetListType(0), LIST_TYPE_NONE);
    EXPECT_EQ(text.GetIndent(0), 0);
    EXPECT_EQ(text.GetListType(1), LIST_TYPE_BULLET);
    EXPECT_EQ(text.GetIndent(1), 1);

    text.SetIndent(0, 2, -2); // a negative indent is 0, even for a list item
    EXPECT_EQ(text.GetIndent(0), 0);
    EXPECT_EQ(text.GetIndent(1), 0);
    // Unlike the negative value above, 0 is raised to the list item's minimum of 1.
    text.SetIndent(1, 1, 0);
    EXPECT_EQ(text.GetIndent(1), 1);
    text.ChangeIndent(0, 2, 2);
    EXPECT_EQ(text.GetIndent(0), 2);
    EXPECT_EQ(text.GetIndent(1), 3);
    // A start past the end is clamped to the paragraph count, 2, and leaves nothing to change.
    EXPECT_EQ(text.SetAlignment(5, 1, ALIGNMENT_CENTER), (Range { 2, 0 }));
    text.SetListType(0, 1, LIST_TYPE_BULLET);
    // Entering the list adds one to the indent of 2.
    EXPECT_EQ(text.GetIndent(0), 3);
    EXPECT_NE(text, before);
}

TEST(TextTest, CopiesShareParagraphsAndCompareByIdentity)
{
    Text text({ Para(U"abc http://a.b/c/d", A) }, 50);
    text.ApplyURLStyle();
    // The link starts after "abc " at 4 and is 14 characters long, so its last character is at 17.
    // The checks below test both edges.
    ASSERT_EQ(text.GetLinks(), (std::vector<Range> { { 4, 14 } }));
    EXPECT_TRUE(text.GetCharacterStylesAt(4).GetUrl());
    EXPECT_TRUE(text.GetCharacterStylesAt(17).GetUrl());
    EXPECT_FALSE(text.GetCharacterStylesAt(3).IsUrlSet());
    EXPECT_EQ(text.GetCharacterStylesAt(17).GetColor(), A.GetColor());

    Text copy(text);
    // Links are not copied with the text and take no part in the comparison either, since the copy
    // still equals its source.
    EXPECT_TRUE(copy.GetLinks().empty());
    EXPECT_EQ(copy, text);
    // The changed paragraph is replaced in the copy alone, and the new object is enough to make
    // the texts unequal.
    copy.SetAlignment(0, 1, ALIGNMENT_LEFT);
    EXPECT_NE(copy, text);

    Text same({ Para(U"abc http://a.b/c/d", A) }, 50);
    EXPECT_NE(same, text); // equal content, other paragraph objects
}

TEST(TextTest, CopyAssignmentKeepsTheTargetsLinks)
{
    Text linked({ Para(U"http://a.b", A) }, 20);
    linked.ApplyURLStyle();
    Text target({ Para(U"x http://c.d", A) }, -1);
    target.ApplyURLStyle();
    ASSERT_EQ(target.GetLinks(), (std::vector<Range> { { 2, 10 } }));

    target = linked;
    EXPECT_EQ(target, linked) << "the wrap width and the paragraphs are the source's";
    // The source's own link would be { 0, 10 }, so this range shows that assignment left the
    // target's list alone.
    EXPECT_EQ(target.GetLinks(), (std::vector<Range> { { 2, 10 } }));
    Text plain({ Para(U"plain", A) }, -1);
    target = plain;
    // The kept range does not describe "plain", which has five characters. After an assignment the
    // links cannot be taken to fit the paragraphs.
    EXPECT_EQ(target.GetLinks(), (std::vector<Range> { { 2, 10 } }));
    // Assigning a text to itself must leave its paragraphs in place.
    target = target;
    EXPECT_EQ(target, plain);
}

TEST(TextTest, SplitsLinesKeepingTheStyleOfEachBreak)
{
    // Six characters with a style each: U+000D U+000A at 1 and 2 is one break, the U+000A at 3
    // another and the U+000D at 5 a third. Three breaks give four lines, the last one empty.
    StyledString s(U"a\r\n\nb\r", std::vector<CharacterStyleContainer> { A, B, B, A, B, A });
    std::vector<StyledString> lines;
    Text::SplitLines(s, lines);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].GetText(), U"a");
    EXPECT_EQ(lines[1].GetLength(), 0u);
    EXPECT_EQ(lines[1].GetEmptyCharacterStyle(), A); // the U+000A ending it
    EXPECT_EQ(lines[2].GetText(), U"b");
    EXPECT_EQ(lines[3].GetEmptyCharacterStyle(), A); // the last character's
}

TEST(TextTest, InsertsAnotherTextUnderTheLocalAttributes)
{
    Text target = TwoParagraphs();
    Text other({ Para(U"X", B, { ALIGNMENT_RIGHT, 0, LIST_TYPE_NONE }), Para(U"Y", B) }, -1);
    // 'a' and "X" form the first paragraph, "Y" and 'b' the second. Both take the target's
    // alignment and indent, and the right alignment of "X" is dropped.
    EXPECT_EQ(target.InsertFormattedText(1, other), (Range { 0, 2 }));
    EXPECT_EQ(target.GetRawText(), "aX\nYb\ncd");
    EXPECT_EQ(target.GetAlignment(0), ALIGNMENT_LEFT);
    EXPECT_EQ(target.GetIndent(1), 2);
}

TEST(ParagraphTest, ReportsUnderlinesFromStoredFlags)
{
    CharacterStyleContainer url;
    url.SetUrl(true);
    EXPECT_FALSE(Paragraph().HasUnderline());
    EXPECT_FALSE(Paragraph("ab", {}, A).HasUnderline());
    // Only the URL flag was set by the test, and that alone makes the paragraph report an
    // underline.
    EXPECT_TRUE(Paragraph("ab", {}, url).HasUnderline());
    EXPECT_EQ(Paragraph("ab", {}, A).ToString(), "Paragraph text: ab");
    // The text and character style are the same, so the differing alignment alone makes the
    // paragraphs unequal.
    EXPECT_NE(Paragraph("ab", { ALIGNMENT_RIGHT, 0, LIST_TYPE_NONE }, A), Paragraph("ab", {}, A));
}

} // namespace
