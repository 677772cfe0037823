/*
 * Checks what a laid-out ParagraphView reports: where lines start and end, which clusters and text
 * they hold, and how caret positions and text offsets map to each other. GetPosition turns an
 * offset into a point and LocateCaretOffset goes the other way; both need a flag for offsets
 * shared by two lines, since the end of one line is also the start of the next. The last tests
 * copy views and check that a copy keeps its own lines and metrics. Widths are again multiples of
 * W, the width of one character at size 24.
 */
#include "layout_fixture.h"

using namespace kevra;
using namespace kevra::testfonts;

namespace {

class ParagraphViewTest : public LayoutTest {};

TEST_F(ParagraphViewTest, PlacesLinesByAlignmentAndIndent)
{
    // Centred text is centred in the room right of the indent: 10 W less 36 less the 2 W of text
    // is halved, which puts the start at (36 + 8 * W) / 2. Right alignment ignores the indent
    // while the text fits, and an unknown alignment gives 0 for both ends.
    struct Case {
        Alignment alignment;
        int32_t indent;
        double start;
        double end;
    };
    // "ab" (2 W wide) in a 10 W paragraph; the indent is set unchecked.
    const Case cases[] = {
        { ALIGNMENT_LEFT, 1, 36, 36 + 2 * W },
        { ALIGNMENT_JUSTIFY, 1, 36, 10 * W },
        { ALIGNMENT_RIGHT, 1, 8 * W, 10 * W },
        { ALIGNMENT_CENTER, 1, (36 + 8 * W) / 2, (36 + 12 * W) / 2 },
        { ALIGNMENT_CENTER, 0, 4 * W, 6 * W },
        { static_cast<Alignment>(9), 0, 0, 0 },
    };
    for (const auto& c : cases) {
        // Para returns a const reference, but the paragraph was created non-const, so changing it
        // through the cast is well defined. The style must be set before View lays it out.
        Paragraph& p = const_cast<Paragraph&>(Para(U"ab "));
        p.SetParagraphStyle({ c.alignment, c.indent, LIST_TYPE_NONE });
        ParagraphView view = View(p, 10 * W);
        EXPECT_DOUBLE_EQ(view.GetLineStart(0), c.start) << c.alignment;
        EXPECT_DOUBLE_EQ(view.GetLineEnd(0, false, 0), c.end) << c.alignment;
        // Counting trailing spaces moves the end by one W, even past the right edge for
        // right-aligned and justified lines. The row with alignment 9 is excluded.
        if (c.alignment < 4) {
            EXPECT_DOUBLE_EQ(view.GetLineEnd(0, true, 0), c.end + W) << c.alignment;
        }
    }
}

TEST_F(ParagraphViewTest, EndsFallBackToAWidthWhenThereIsNone)
{
    Paragraph empty({ ALIGNMENT_RIGHT, 0, LIST_TYPE_NONE }, Mono());
    ParagraphView right = View(empty, -1);
    EXPECT_DOUBLE_EQ(right.GetWidth(), 0); // nothing to measure
    Paragraph centred({ ALIGNMENT_CENTER, 0, LIST_TYPE_NONE }, Mono());
    ParagraphView centre = View(centred, 0);
    // The last argument stands in for the missing paragraph width. An empty centred line ends at
    // half of 50, and a justified one at the full 50.
    EXPECT_DOUBLE_EQ(centre.GetLineEnd(0, false, 50), 25);
    Paragraph justified({ ALIGNMENT_JUSTIFY, 0, LIST_TYPE_NONE }, Mono());
    EXPECT_DOUBLE_EQ(View(justified, 0).GetLineEnd(0, false, 50), 50);
}

TEST_F(ParagraphViewTest, JustifiedLinesStretchTheirInteriorSpaces)
{
    const Paragraph& p = Para(U"a b c dd ee", { ALIGNMENT_JUSTIFY, 0, LIST_TYPE_NONE });
    ParagraphView view = View(p, 8 * W);
    ASSERT_EQ(view.GetLineCount(), 2u); // "a b c dd" and "ee"
    // The line has three interior spaces, and its 8 W of text already fill the width, so nothing
    // is left to share out.
    EXPECT_DOUBLE_EQ(view.GetStretchWidth(0), (8 * W - 8 * W) / 3);
    ParagraphView wide = View(p, 10 * W);
    ASSERT_EQ(wide.GetLineCount(), 2u);
    // The 2 W left over are split across three spaces; the trailing space takes no share.
    EXPECT_DOUBLE_EQ(wide.GetStretchWidth(0), 2 * W / 3);
    EXPECT_DOUBLE_EQ(wide.GetStretchWidth(1), 0); // the last line
    const auto placed = wide.GetClusterPositions(0);
    ASSERT_EQ(placed.size(), 9u);
    // Index 2 is "b", with one stretched space before it. Index 6 is the first "d", with three, so
    // it has moved by the full 2 W.
    EXPECT_DOUBLE_EQ(placed[2].x, 2 * W + 2 * W / 3);
    EXPECT_DOUBLE_EQ(placed[6].x, 6 * W + 2 * W);
    // No interior space, no stretch.
    EXPECT_DOUBLE_EQ(View(Para(U"abcd ef", { ALIGNMENT_JUSTIFY, 0, LIST_TYPE_NONE }), 5 * W).GetStretchWidth(0), 0);
}

TEST_F(ParagraphViewTest, MapsLinesToClustersAndText)
{
    ParagraphView view = View(Para(U"ab cd ef"), 3.5 * W);
    ASSERT_EQ(view.GetLineCount(), 3u);
    EXPECT_EQ(view.GetLineClusterRange(1), (text::Range { 3, 3 }));
    // A line index past the end gives an empty range instead of failing.
    EXPECT_EQ(view.GetLineClusterRange(7), (text::Range { 0, 0 }));
    EXPECT_EQ(view.GetTextRangeFromClusterRange({ 3, 3 }), (text::Range { 3, 3 }));
    // Ranges are clipped to the text: from cluster 6 just two of the five exist, and a start
    // beyond the end gives an empty range at offset 8.
    EXPECT_EQ(view.GetTextRangeFromClusterRange({ 6, 5 }), (text::Range { 6, 2 }));
    EXPECT_EQ(view.GetTextRangeFromClusterRange({ 20, 1 }), (text::Range { 8, 0 }));
    EXPECT_EQ(view.GetLineIndexAtOffset(2, false), 0u);
    EXPECT_EQ(view.GetLineIndexAtOffset(3, false), 1u);
    // Offset 3 is both the end of the first line and the start of the second. The flag picks the
    // earlier line.
    EXPECT_EQ(view.GetLineIndexAtOffset(3, true), 0u);
    EXPECT_EQ(view.GetLineIndexAtOffset(99, false), 2u);
    EXPECT_EQ(view.GetLineAtOffset(4, false).clusterCount, 3u);

    const auto metrics = view.GetLineMetrics(1);
    // The length includes the trailing space, which width leaves out.
    EXPECT_EQ(metrics.length, 3u);
    EXPECT_DOUBLE_EQ(metrics.width, 2 * W);
    EXPECT_DOUBLE_EQ(metrics.widthWithSpaces, 3 * W);
    EXPECT_DOUBLE_EQ(metrics.height, metrics.lineGap + metrics.ascent - metrics.descent);
    EXPECT_EQ(view.GetLineMetrics(2).length, 2u);
}

TEST_F(ParagraphViewTest, RoundsLineMetricsToFloatPrecision)
{
    Paragraph& p = const_cast<Paragraph&>(Para(U"ab"));
    p.SetParagraphStyle({ ALIGNMENT_RIGHT, 0, LIST_TYPE_NONE });
    ParagraphView view = View(p, 100.1);
    const double start = view.GetLineStart(0);
    // Makes sure rounding has something to change. If the start were exactly a float already, the
    // next check would pass without any rounding.
    ASSERT_NE(double(float(start)), start);
    EXPECT_EQ(view.GetLineMetrics(0).startX, double(float(start)));
    EXPECT_EQ(view.GetLineMetrics(0).endX, double(float(100.1)));
}

TEST_F(ParagraphViewTest, PositionsCaretsInsideLigaturesAndAtLineBoundaries)
{
    const FontFaceId dejavu("DejaVu", 0);
    // This font joins "f" and "i" into one cluster of two characters. It must be registered before
    // the view is built.
    manager.SetFontSource(Path(NONE, DejaVuPath()), dejavu, "DejaVuSans.ttf");
    CharacterStyleContainer style;
    style.SetFont(dejavu);
    ParagraphView ligature = View(Para(U"xfi", { style }), -1);
    ASSERT_EQ(ligature.GetClusterCount(), 2u);
    const text::Cluster fi = ligature.GetClusterAt(1);
    ASSERT_EQ(fi.length, 2u);
    const double fx = ligature.GetClusters()[0].advanceX;
    EXPECT_DOUBLE_EQ(ligature.GetPosition(1, 0, false).first, fx);
    // The ligature has no inner edge to use, so its advance is divided evenly by its characters:
    // offset 2 is halfway through.
    EXPECT_DOUBLE_EQ(ligature.GetPosition(2, 0, false).first, fx + fi.advanceX / 2);
    EXPECT_DOUBLE_EQ(ligature.GetPosition(3, 0, false).first, fx + fi.advanceX);

    ParagraphView lines = View(Para(U"ab cd"), 4.5 * W);
    const double height = lines.GetLineAt(0).Height();
    // The second argument is the top of the paragraph and is added to y. Offset 3 is the start of
    // the second line here; with the flag set it becomes the end of the first, after the trailing
    // space.
    EXPECT_EQ(lines.GetPosition(3, 10, false), std::make_pair(0.0, 10 + height));
    EXPECT_EQ(lines.GetPosition(3, 10, true), std::make_pair(3 * W, 10.0));
    EXPECT_EQ(lines.GetPosition(5, 0, false), std::make_pair(2 * W, height));
}

TEST_F(ParagraphViewTest, LocatesTheCaretUnderAPoint)
{
    ParagraphView view = View(Para(U"ab cd"), 4.5 * W);
    const double height = view.GetLineAt(0).Height();
    // The offsets include the 10 passed as the paragraph's start, so 13 means offset 3. The nearer
    // edge of a character wins, and y equal to the line height still belongs to the first line.
    // Right of the first line the result is the next line's first offset with the flag set, which
    // GetPosition needs to put the caret back on the first line. Below the text the result is its
    // end, whatever x is.
    struct Case {
        double x;
        double y;
        std::size_t offset;
        bool atLineEnd;
    } cases[] = {
        { 0.4 * W, 1, 10, false },       // left half of "a"
        { 0.6 * W, 1, 11, false },       // right half of "a"
        { 2.4 * W, height, 12, false },  // the space's left half, on the line's last pixel
        { 9 * W, 1, 13, true },          // right of the first line: the next line's first offset
        { 1.6 * W, height + 1, 15, false },
        { 9 * W, height + 1, 15, false }, // right of the last line
        { 0, 3 * height, 15, false },     // below everything
    };
    for (const auto& c : cases)
        EXPECT_EQ(view.LocateCaretOffset(10, { c.x, c.y }), std::make_pair(c.offset, c.atLineEnd)) << c.x << ", " << c.y;
}

TEST_F(ParagraphViewTest, AnEmptyParagraphHasOneLineWithoutClusters)
{
    Paragraph empty({ ALIGNMENT_LEFT, 2, LIST_TYPE_NONE }, Mono());
    ParagraphView view = View(empty, 100);
    EXPECT_TRUE(view.GetClusterPositions(0).empty());
    // Two indent levels put the caret at 72 even though there is no cluster to measure from.
    EXPECT_EQ(view.GetPosition(0, 5, false), std::make_pair(72.0, 5.0));
    // With no text, a point anywhere on the line can give just the paragraph's own start offset.
    EXPECT_EQ(view.LocateCaretOffset(7, { 50, 1 }), std::make_pair(std::size_t(7), false));
    EXPECT_TRUE(view.GetClusterPositions(3).empty());
}

TEST_F(ParagraphViewTest, CopiesKeepTheirOwnLayout)
{
    ParagraphView original = View(Para(U"ab cd"), -1);
    ParagraphView copy = original;
    // Laying out the copy again must leave the original on one line.
    copy.Layout(manager, 3 * W);
    EXPECT_EQ(original.GetLineCount(), 1u);
    EXPECT_EQ(copy.GetLineCount(), 2u);
    const auto placed = copy.GetClusterPositions(1);
    ASSERT_EQ(placed.size(), 2u);
    // A placement points at the cluster instead of holding it, and its index counts from the start
    // of the paragraph: "c" is first on its line but has index 3.
    EXPECT_EQ(placed[0].cluster, &copy.GetClusters()[3]);
    EXPECT_EQ(placed[0].index, 3u);
    EXPECT_EQ(placed[0].style.GetFont(), MONO);
}

// Clusters refer to their run's metrics instead of holding them: each cluster must find its own
// run's, and a copy must keep them once the view it came from is gone.
TEST_F(ParagraphViewTest, ClustersKeepTheirRunsMetricsInCopies)
{
    // Para repeats the last style, so "c" and "d" are size 48 and the two runs meet at cluster 3.
    const Paragraph& mixed = Para(U"ab cd", { Mono(24), Mono(24), Mono(24), Mono(48) });
    auto original = std::make_unique<ParagraphView>(View(mixed, -1));
    ParagraphView copy = *original;
    original.reset();
    const FontInfo info = MonoInfo();
    const auto& clusters = copy.GetClusters();
    ASSERT_EQ(clusters.size(), 5u);
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const double size = i < 3 ? 24 : 48;
        EXPECT_DOUBLE_EQ(clusters[i].Size(), size) << i;
        EXPECT_DOUBLE_EQ(clusters[i].Scale(), size / info.unitsPerEm) << i;
        EXPECT_DOUBLE_EQ(clusters[i].Ascent(), info.ascender * size / info.unitsPerEm) << i;
        EXPECT_DOUBLE_EQ(clusters[i].LineGap(), info.lineGap * size / info.unitsPerEm) << i;
    }
    // Laying out again after the original is gone reads the runs' metrics once more, now for the
    // line's ascent.
    copy.Layout(manager, 100 * W);
    ASSERT_EQ(copy.GetLineCount(), 1u);
    EXPECT_DOUBLE_EQ(copy.GetLineAt(0).ascent, info.ascender * 48.0 / info.unitsPerEm);
    // A cluster that belongs to no run has no metrics to refer to and gives a scale of 0.
    EXPECT_EQ(text::Cluster {}.Scale(), 0);
}

} // namespace
