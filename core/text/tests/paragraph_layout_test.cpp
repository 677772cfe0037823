/*
 * Checks how a ParagraphView cuts text into lines and measures them, and which underlines it
 * reports. Tests build a paragraph with Para, lay it out with View at some wrap width, and read
 * the result from the view. The fixed-pitch font makes a character of size 24 W wide, so expected
 * widths are multiples of W and a width such as 4.5 * W falls clearly between two characters. With
 * a wrap width of -1 the text isn't wrapped, though mandatory breaks still start new lines.
 */
#include "layout_fixture.h"

using namespace kevra;
using namespace kevra::testfonts;

namespace {

class ParagraphLayoutTest : public LayoutTest {
protected:
    // In plain text like that used here one character is one cluster, so these counts show where
    // the lines were cut.
    std::vector<std::size_t> ClusterCounts(const ParagraphView& view)
    {
        std::vector<std::size_t> counts;
        for (const auto& line : view.GetLines())
            counts.push_back(line.clusterCount);
        return counts;
    }
};

TEST_F(ParagraphLayoutTest, WrapsAtTheLastOpportunityThatFits)
{
    // "ab cd" needs 5 W and has 4.5 W, so the line ends at the opportunity after the space. The
    // trailing space belongs to the first line's clusters and to widthWithSpaces, but not to width
    // or spaceCount.
    ParagraphView view = View(Para(U"ab cd"), 4.5 * W);
    ASSERT_EQ(view.GetLineCount(), 2u);
    const text::Line first = view.GetLineAt(0);
    EXPECT_EQ(first.clusterCount, 3u);
    EXPECT_DOUBLE_EQ(first.width, 2 * W);
    EXPECT_DOUBLE_EQ(first.widthWithSpaces, 3 * W);
    EXPECT_EQ(first.spaceCount, 0);
    EXPECT_EQ(view.GetLineAt(1).clusterCount, 2u);
    EXPECT_DOUBLE_EQ(view.GetLineAt(1).width, 2 * W);
    // A wrapped paragraph reports its wrap width, not that of its longest line.
    EXPECT_DOUBLE_EQ(view.GetWidth(), 4.5 * W);
    EXPECT_DOUBLE_EQ(view.GetHeight(), 2 * first.Height());

    // The spaces before an opportunity count when testing the next word, so this still wraps.
    EXPECT_EQ(View(Para(U"ab  cd"), 5.5 * W).GetLineCount(), 2u);
    // A line that fills the width exactly still fits.
    EXPECT_EQ(View(Para(U"ab cd"), 5 * W).GetLineCount(), 1u);
}

TEST_F(ParagraphLayoutTest, CountsOnlyInteriorSpaces)
{
    // The first line takes 7 W with its trailing spaces although just 6 W are available: spaces
    // that end a line may run past the edge, and the 5 W of visible text decide.
    ParagraphView view = View(Para(U"a b c  dd"), 6 * W);
    ASSERT_EQ(view.GetLineCount(), 2u);
    EXPECT_EQ(view.GetLineAt(0).spaceCount, 2); // "a b c" with its two trailing spaces outside
    EXPECT_DOUBLE_EQ(view.GetLineAt(0).width, 5 * W);
    EXPECT_DOUBLE_EQ(view.GetLineAt(0).widthWithSpaces, 7 * W);
    EXPECT_EQ(view.GetLineAt(1).spaceCount, 0);
}

TEST_F(ParagraphLayoutTest, CutsAWordWiderThanTheLine)
{
    // Without an opportunity in reach the word is cut at the last cluster that fits: 3.5 W holds
    // three, so ten letters give 3, 3, 3 and 1.
    EXPECT_EQ(ClusterCounts(View(Para(U"abcdefghij"), 3.5 * W)), (std::vector<std::size_t> { 3, 3, 3, 1 }));
    // A cluster wider than the line on its own stays whole, one per line.
    EXPECT_EQ(ClusterCounts(View(Para(U"ab"), 0.5 * W)), (std::vector<std::size_t> { 1, 1 }));
    ParagraphView mixed = View(Para(U"ab abcdefgh"), 4.5 * W);
    // The long word starts on a line of its own instead of filling the room left after "ab ", and
    // is cut there into 4 and 4.
    EXPECT_EQ(ClusterCounts(mixed), (std::vector<std::size_t> { 3, 4, 4 }));
    for (const auto& line : mixed.GetLines())
        EXPECT_LE(line.width, 4.5 * W);
}

TEST_F(ParagraphLayoutTest, AMandatoryBreakStartsANewLine)
{
    ParagraphView view = View(Para(U"ab\u2028cd"), -1);
    ASSERT_EQ(view.GetLineCount(), 2u);
    EXPECT_EQ(view.GetLineAt(0).clusterCount, 2u);
    EXPECT_EQ(view.GetLineAt(1).clusterCount, 3u); // the break character begins the line
    EXPECT_EQ(View(Para(U"a\u000Bb\u000Cc"), 100 * W).GetLineCount(), 3u);
}

TEST_F(ParagraphLayoutTest, IndentNarrowsTheLineAndWidensUnwrappedParagraphs)
{
    // One indent level takes 36 units from the line. A width of 36 + 5 * W leaves exactly enough
    // for "ab cd"; half a character less makes it wrap.
    const Paragraph& indented = Para(U"ab cd", { ALIGNMENT_LEFT, 1, LIST_TYPE_NONE });
    EXPECT_EQ(View(indented, 36 + 5 * W).GetLineCount(), 1u);
    EXPECT_EQ(View(indented, 36 + 4.5 * W).GetLineCount(), 2u);

    ParagraphView unwrapped = View(indented, -1);
    EXPECT_DOUBLE_EQ(unwrapped.GetWidth(), 36 + 5 * W);
    // The size of a negative width acts as a minimum: this text is narrower than 500, so the
    // paragraph reports 500, while with -1 its own width plus the indent wins.
    EXPECT_DOUBLE_EQ(View(indented, -500).GetWidth(), 500);
    EXPECT_DOUBLE_EQ(View(Para(U"ab "), 0).GetWidth(), 3 * W); // trailing spaces count in the width
}

TEST_F(ParagraphLayoutTest, MixedSizesShareALine)
{
    ParagraphView view = View(Para(U"aB", { Mono(24), Mono(48) }), -1);
    ASSERT_EQ(view.GetLineCount(), 1u);
    const FontInfo info = MonoInfo();
    const text::Line line = view.GetLineAt(0);
    // The larger size sets the ascent and descent of the whole line, while the widths add up as W
    // + 2 * W.
    EXPECT_DOUBLE_EQ(line.ascent, info.ascender * 48.0 / info.unitsPerEm);
    EXPECT_DOUBLE_EQ(line.descent, info.descender * 48.0 / info.unitsPerEm);
    EXPECT_DOUBLE_EQ(line.width, 3 * W);
}

TEST_F(ParagraphLayoutTest, AnEmptyParagraphIsOneLineOfItsStyle)
{
    // An empty paragraph has no characters to take a style from, so the style given here sets its
    // line height. It is declared before the view because the view refers to it.
    Paragraph empty(ParagraphStyleContainer {}, Mono(48));
    ParagraphView view = View(empty, 100);
    ASSERT_EQ(view.GetLineCount(), 1u);
    const FontInfo info = MonoInfo();
    const double scale = 48.0 / info.unitsPerEm;
    EXPECT_DOUBLE_EQ(view.GetHeight(), (info.ascender - info.descender + info.lineGap) * scale);
    EXPECT_EQ(view.GetLineAt(0).clusterCount, 0u);
    EXPECT_DOUBLE_EQ(view.GetWidth(), 0);
    // The view reports one break at 0 for an empty paragraph, whereas LineBreaker::GetBreaks
    // returns an empty list for empty text.
    EXPECT_EQ(view.CalcBreaks(), std::vector<int> { 0 });
}

TEST_F(ParagraphLayoutTest, EstimatesUnwrappedHeightFromTheFirstStyle)
{
    ParagraphView view = View(Para(U"a\u2028b", { Mono(24), Mono(96) }), -1);
    // Without wrapping the result is one line in the first style, even though the view itself has
    // two lines because of the mandatory break. With a positive width, as below, the real lines
    // are counted and the size 96 line adds its height.
    const auto [lines, height] = view.CalcVerticalExtent(view.CalcBreaks(), manager, -1);
    EXPECT_EQ(lines, 1u);
    EXPECT_DOUBLE_EQ(height, view.GetLineAt(0).Height()); // the first line is size 24 only
    const auto [wrappedLines, wrappedHeight] = view.CalcVerticalExtent(view.CalcBreaks(), manager, 100 * W);
    EXPECT_EQ(wrappedLines, 2u);
    EXPECT_DOUBLE_EQ(wrappedHeight, view.GetHeight());
}

TEST_F(ParagraphLayoutTest, BreaksThatFallInsideAClusterDoNotHideLaterOnes)
{
    ParagraphView view = View(Para(U"e\u0301e\u0301 ab cd"), -1);
    ASSERT_EQ(view.GetClusterCount(), 8u); // two composed clusters
    // The lines of this layout are read from data, not from the view.
    ParagraphView::LayoutData data;
    // An opportunity inside the first cluster, then the real ones.
    view.Layout({ 1, 5, 8, -10 }, manager, 5.5 * W, &data);
    ASSERT_EQ(data.lines.size(), 2u);
    // The first three clusters reach text offset 5 and the first six reach offset 8. Six clusters
    // need 5 W without the trailing space, which fits in 5.5 W. Offset 1 matches no cluster
    // boundary and has to be skipped; a search that stopped there would miss 5 and 8.
    EXPECT_EQ(data.lines[0].clusterCount, 6u);
}

TEST_F(ParagraphLayoutTest, RelayingOutKeepsTheClusters)
{
    ParagraphView view = View(Para(U"one two three"), -1);
    const auto clusters = view.GetClusterCount();
    EXPECT_EQ(view.GetLineCount(), 1u);
    // "one two" needs 7 W, so each word gets its own line, and "three" just fits with 5 W. Laying
    // out again moves the line cuts but leaves the cluster count alone.
    view.Layout(manager, 5.5 * W);
    EXPECT_EQ(view.GetLineCount(), 3u);
    view.Layout(manager, 4 * W); // "three" no longer fits and is cut
    EXPECT_EQ(view.GetLineCount(), 4u);
    EXPECT_EQ(view.GetClusterCount(), clusters);
}

// --- underlines ---

class UnderlineTest : public LayoutTest {};

TEST_F(UnderlineTest, StopsAtTheEndOfTheUnderlinedWord)
{
    // The space is underlined too, but it ends the run, so the line stops after 2 W. In the colour
    // test below an underlined character follows the space, and the space is covered.
    ParagraphView view = View(Para(U"ab cd", { Underlined(Mono()), Underlined(Mono()), Underlined(Mono()), Mono() }), -1);
    const auto underlines = view.GetUnderlines();
    ASSERT_EQ(underlines.size(), 1u);
    const FontInfo info = MonoInfo();
    const double scale = 24.0 / info.unitsPerEm;
    EXPECT_FLOAT_EQ(underlines[0].x, 0);
    EXPECT_FLOAT_EQ(underlines[0].width, float(2 * W));
    // This is the font's underline position scaled to the text size; the line's ascent isn't part
    // of it.
    EXPECT_FLOAT_EQ(underlines[0].y, float(info.underlinePosition * scale));
    EXPECT_FLOAT_EQ(underlines[0].thickness, float(info.underlineThickness * scale));
    EXPECT_EQ(underlines[0].line, 0u);
    EXPECT_EQ(underlines[0].offset, 0u);
    EXPECT_FALSE(underlines[0].url);
}

TEST_F(UnderlineTest, AColourChangeStartsANewPiece)
{
    const auto red = Underlined(Mono(24, 0xFF0000FF));
    const auto blue = Underlined(Mono(24, 0x0000FFFF));
    // Para repeats the last style for the remaining characters, so "c" and "d" are both blue.
    ParagraphView view = View(Para(U"ab cd", { red, red, red, blue }), -1);
    const auto underlines = view.GetUnderlines();
    ASSERT_EQ(underlines.size(), 2u);
    EXPECT_EQ(underlines[0].colour, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(underlines[0].width, float(3 * W)); // the first covers the space
    EXPECT_EQ(underlines[1].colour, 0x0000FFFFu);
    EXPECT_FLOAT_EQ(underlines[1].x, float(3 * W));
    EXPECT_FLOAT_EQ(underlines[1].width, float(2 * W));
}

TEST_F(UnderlineTest, TheLowestUnderlineServesTheWholeRun)
{
    ParagraphView view = View(Para(U"ab", { Underlined(Mono(24)), Underlined(Mono(48)) }), -1);
    const auto underlines = view.GetUnderlines();
    ASSERT_EQ(underlines.size(), 1u);
    const FontInfo info = MonoInfo();
    // Position and thickness both come from the size 48 character, so the run stays one straight
    // line instead of stepping down at "B" or its like.
    EXPECT_FLOAT_EQ(underlines[0].y, float(info.underlinePosition * 48.0 / info.unitsPerEm));
    EXPECT_FLOAT_EQ(underlines[0].thickness, float(info.underlineThickness * 48.0 / info.unitsPerEm));
    EXPECT_FLOAT_EQ(underlines[0].width, float(3 * W));
}

TEST_F(UnderlineTest, RunsFollowLinesAndLinks)
{
    CharacterStyleContainer link = Mono();
    link.SetUrl(true);
    // The style sets no underline; being a link is enough. The text wraps after "  ab ", and a run
    // can't cross lines, so there are two pieces. Their offsets count from the start of the
    // paragraph, which makes the second one 5 and not 0.
    ParagraphView view = View(Para(U"  ab cd", { link }), 4.5 * W);
    ASSERT_EQ(view.GetLineCount(), 2u);
    const auto underlines = view.GetUnderlines();
    ASSERT_EQ(underlines.size(), 2u);
    EXPECT_FLOAT_EQ(underlines[0].x, float(2 * W)); // leading spaces are not underlined
    EXPECT_EQ(underlines[0].offset, 2u);
    EXPECT_TRUE(underlines[0].url);
    EXPECT_EQ(underlines[1].line, 1u);
    EXPECT_EQ(underlines[1].offset, 5u);
}

TEST_F(UnderlineTest, AStyleThatOnlySetsUnderlineToFalseUnderlinesNothing)
{
    CharacterStyleContainer off = Mono();
    off.SetUnderline(false);
    off.SetUrl(false);
    EXPECT_TRUE(View(Para(U"ab cd", { off }), -1).GetUnderlines().empty());
    // An underlined base style underlines text that leaves the field unset.
    CharacterStyleContainer base = CharacterStyleContainer::DEFAULT_FALLBACK;
    base.SetUnderline(true);
    // Built directly because the View helper passes the default base style. The text's own style
    // leaves underline unset, so the base decides; a style that sets it to false isn't the same as
    // one that leaves it unset.
    ParagraphView view(manager, Para(U"ab"), -1, base);
    EXPECT_EQ(view.GetUnderlines().size(), 1u);
}

} // namespace
