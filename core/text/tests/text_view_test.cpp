/*
 * Exercises TextView, which lays out the paragraphs of a Text and answers questions about the
 * result: sizes, glyph and bullet shapes, underlines, caret positions, selection rectangles and
 * break lists. Each test builds a Text from paragraphs and a wrap width, makes a view of it, and
 * compares the answers with multiples of W, the advance of one fixed-width character, or with
 * metrics read back from the paragraph views. A negative wrap width turns wrapping off. The
 * editing test also shows the order an edit needs: change the Text first, then pass the range it
 * returns to UpdateRange.
 */
#include "layout_fixture.h"

#include <kevra/text/text_view.h>

#include <algorithm>

using namespace kevra;
using namespace kevra::testfonts;

namespace {

class TextViewTest : public LayoutTest {
protected:
    // One style covers the whole string; tests that need a style per character build the Paragraph
    // themselves.
    static Text::ParagraphPtr P(const std::u32string& text, ParagraphStyleContainer attributes = {}, CharacterStyleContainer style = Mono())
    {
        return std::make_shared<const Paragraph>(StyledString(text, style), attributes);
    }
    // The view gets the default fallback as its base style, so a test of another base has to
    // construct TextView directly.
    TextView ViewOf(const Text& text) { return TextView(manager, text, CharacterStyleContainer::DEFAULT_FALLBACK); }
};

TEST_F(TextViewTest, UnwrappedParagraphsAlignAgainstTheWidest)
{
    Text left({ P(U"a"), P(U"abc"), P(U"ab") }, -1);
    TextView plain = ViewOf(left);
    // Left-aligned paragraphs keep their own widths, 1 and 2 characters here, while the view takes
    // the widest, 3.
    EXPECT_DOUBLE_EQ(plain.GetParagraphViewAt(0)->GetWidth(), 1 * W);
    EXPECT_DOUBLE_EQ(plain.GetParagraphViewAt(2)->GetWidth(), 2 * W);
    EXPECT_DOUBLE_EQ(plain.GetWidth(), 3 * W);
    EXPECT_FALSE(plain.HasAlignedText());

    // A single centred paragraph is enough to stretch all three to the common width of 3 W. "ab"
    // then starts at (3 - 2) / 2 = 0.5 W.
    Text aligned({ P(U"a"), P(U"abc"), P(U"ab", { ALIGNMENT_CENTER, 0, LIST_TYPE_NONE }) }, -1);
    TextView view = ViewOf(aligned);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(view.GetParagraphViewAt(i)->GetWidth(), 3 * W);
    EXPECT_DOUBLE_EQ(view.GetParagraphViewAt(2)->GetLineStart(0), 0.5 * W);
    EXPECT_EQ(view.GetLineCount(), 3u);
    EXPECT_DOUBLE_EQ(view.GetHeight(), 3 * view.GetParagraphViewAt(0)->GetHeight());

    // "ab cd" needs 5 W, so it breaks after the space. The view reports the wrap width of 3.5 W,
    // not the width of its longest line.
    Text wrapped({ P(U"ab cd") }, 3.5 * W);
    TextView wrappedView = ViewOf(wrapped);
    EXPECT_DOUBLE_EQ(wrappedView.GetWidth(), 3.5 * W);
    EXPECT_EQ(wrappedView.GetLineCountInParagraph(0), 2u);
}

TEST_F(TextViewTest, ShapesCarryGlyphsFontsAndOffsets)
{
    const FontFaceId dejavu("DejaVu", 0);
    manager.SetFontSource(Path(NONE, DejaVuPath()), dejavu, "DejaVuSans.ttf");
    CharacterStyleContainer other = Mono(48, 0xFF0000FF);
    other.SetFont(dejavu);
    // The vector holds one style per character, so "a" and "b" differ in face, size and colour
    // within one line.
    Text text({ std::make_shared<const Paragraph>(StyledString(U"ab", std::vector<CharacterStyleContainer> { Mono(), other }), ParagraphStyleContainer {}),
                P(U"c") },
        -1);
    TextView view = ViewOf(text);
    const TextShapes shapes = view.GetShapes(0, 0);
    // Each face is listed once, in order of first use, and a glyph's font is an index into this
    // list. That is why "c", back in the first face, has index 0 again.
    EXPECT_EQ(shapes.fonts, (std::vector<FontFaceId> { MONO, dejavu }));
    ASSERT_EQ(shapes.glyphs.size(), 3u);
    const text::Line first = view.GetParagraphViewAt(0)->GetLineAt(0);
    EXPECT_FLOAT_EQ(shapes.glyphs[0].x, 0);
    // Glyph y is the baseline with y pointing down, so the first line's glyphs sit one ascent
    // below the top.
    EXPECT_FLOAT_EQ(shapes.glyphs[0].y, float(first.ascent));
    EXPECT_FLOAT_EQ(shapes.glyphs[0].scale, 1.0f);
    EXPECT_EQ(shapes.glyphs[0].colour, 0x000000FFu);
    EXPECT_FLOAT_EQ(shapes.glyphs[1].x, float(W));
    EXPECT_EQ(shapes.glyphs[1].font, 1);
    EXPECT_FLOAT_EQ(shapes.glyphs[1].scale, 2.0f);
    EXPECT_EQ(shapes.glyphs[1].colour, 0xFF0000FFu);
    EXPECT_EQ(shapes.glyphs[2].font, 0);
    // The next paragraph's baseline is below the first one's descent and gap.
    const text::Line second = view.GetParagraphViewAt(1)->GetLineAt(0);
    // Descent is negative below the baseline, so subtracting it adds to the distance.
    EXPECT_FLOAT_EQ(shapes.glyphs[2].y, float(first.ascent - first.descent + first.lineGap + second.ascent));

    // The two arguments are added to every position. Passing minus half the size therefore centres
    // the text on the origin.
    const TextShapes centred = view.GetShapes(-view.GetWidth() / 2, -view.GetHeight() / 2);
    ASSERT_EQ(centred.glyphs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(centred.glyphs[i].x, float(shapes.glyphs[i].x - view.GetWidth() / 2));
        EXPECT_FLOAT_EQ(centred.glyphs[i].y, float(shapes.glyphs[i].y - view.GetHeight() / 2));
    }
}

TEST_F(TextViewTest, GlyphsOfOneClusterFollowEachOthersAdvance)
{
    // The built-in face draws U+226E as "<" and a combining stroke: two glyphs, one cluster.
    CharacterStyleContainer builtIn = CharacterStyleContainer::DEFAULT_FALLBACK;
    Text text({ P(U"\u226E", {}, builtIn) }, -1);
    TextView view = ViewOf(text);
    ASSERT_EQ(view.GetParagraphViewAt(0)->GetClusterCount(), 1u);
    const text::Cluster cluster = view.GetParagraphViewAt(0)->GetClusterAt(0);
    ASSERT_EQ(cluster.Shapes().size(), 2u);
    const TextShapes shapes = view.GetShapes(10, 0);
    ASSERT_EQ(shapes.glyphs.size(), 2u);
    EXPECT_FLOAT_EQ(shapes.glyphs[0].x, 10);
    // The advance is in unscaled font units and must be multiplied by the cluster's scale before
    // it is added to the offset of 10.
    EXPECT_FLOAT_EQ(shapes.glyphs[1].x, float(10 + cluster.Shapes()[0].xAdvance * cluster.Scale()));
}

TEST_F(TextViewTest, BulletsSitLeftOfTheFirstLine)
{
    Text text({ P(U"item", { ALIGNMENT_LEFT, 1, LIST_TYPE_BULLET }) }, -1);
    TextView view = ViewOf(text);
    const TextShapes shapes = view.GetShapes(0, 100);
    ASSERT_EQ(shapes.bullets.size(), 1u);
    const auto& bullet = shapes.bullets[0];
    // The radius follows the font size: 2.4 here, and twice that for the base size of 48 below.
    EXPECT_FLOAT_EQ(bullet.radius, 2.4f);
    EXPECT_FLOAT_EQ(bullet.x, 36 - 12);
    // The offset of 100 moves the baseline down, and the bullet is then raised above the baseline
    // by a fraction of the font size.
    EXPECT_FLOAT_EQ(bullet.y, float(100 + view.GetParagraphViewAt(0)->GetLineAt(0).ascent - 24 / 3.42));
    EXPECT_EQ(bullet.colour, 0x000000FFu);

    // Unset size and colour come from the base style.
    CharacterStyleContainer bare;
    // Only the font is set, which leaves size and colour to be filled in from the view's base
    // style.
    bare.SetFont(MONO);
    Text unset({ P(U"x", { ALIGNMENT_LEFT, 1, LIST_TYPE_BULLET }, bare) }, -1);
    CharacterStyleContainer base = CharacterStyleContainer::DEFAULT_FALLBACK;
    base.SetSize(48);
    base.SetColor(0x00FF00FF);
    TextView baseView(manager, unset, base);
    const auto b = baseView.CreateBulletShape(*baseView.GetParagraphViewAt(0));
    EXPECT_FLOAT_EQ(b.radius, 4.8f);
    EXPECT_EQ(b.colour, 0x00FF00FFu);
}

TEST_F(TextViewTest, UnderlinesOnlyOnLinesThatHaveThem)
{
    // One style per character of "ab cd", with only "ab" underlined. Wrapping puts "cd" on a
    // second line, which must produce no underline.
    std::vector<CharacterStyleContainer> styles(5, Mono());
    styles[0] = styles[1] = Underlined(Mono());
    Text text({ std::make_shared<const Paragraph>(StyledString(U"ab cd", styles), ParagraphStyleContainer {}) }, 3.5 * W);
    TextView view = ViewOf(text);
    const TextShapes shapes = view.GetShapes(5, 0);
    ASSERT_EQ(shapes.underlines.size(), 1u);
    const auto& u = shapes.underlines[0];
    const text::Line line = view.GetParagraphViewAt(0)->GetLineAt(0);
    const auto inView = view.GetParagraphViewAt(0)->GetUnderlines()[0];
    EXPECT_FLOAT_EQ(u.x, 5);
    // The paragraph view measures an underline's y upwards from the baseline, so it is subtracted
    // from the ascent to get a distance from the top.
    EXPECT_FLOAT_EQ(u.y, float(line.ascent - inView.y)); // the lower edge, y down
    EXPECT_FLOAT_EQ(u.width, float(2 * W));
    EXPECT_EQ(u.line, 0u);
}

TEST_F(TextViewTest, LocatesOffsetsAndPointsAcrossParagraphs)
{
    // Offsets run through the whole text and a paragraph break takes one. "ab" covers 0 to 2 and
    // "cde" covers 3 to 6, so offset 5 lies two characters into the second paragraph.
    Text text({ P(U"ab"), P(U"cde") }, -1);
    TextView view = ViewOf(text);
    const double height = view.GetParagraphViewAt(0)->GetHeight();
    EXPECT_EQ(view.LocatePosition(1, false), std::make_pair(W, 0.0));
    EXPECT_EQ(view.LocatePosition(5, false), std::make_pair(2 * W, height));
    // An offset past the end is clamped to the end of the text.
    EXPECT_EQ(view.LocatePosition(99, false), std::make_pair(3 * W, height));
    // 1.6 W is nearer to the character edge at 2 W than to the one at 1 W, which gives 3 + 2 = 5.
    EXPECT_EQ(view.LocateCaretOffset({ 1.6 * W, height + 2 }), std::make_pair(std::size_t(5), false));
    EXPECT_EQ(view.LocateCaretOffset({ 0.2 * W, 1 }), std::make_pair(std::size_t(0), false));
    EXPECT_EQ(view.LocateCaretOffset({ 9 * W, 1 }), std::make_pair(std::size_t(2), false));
    // A point below all lines gives the end of the text, even though its x is at the left edge.
    EXPECT_EQ(view.LocateCaretOffset({ 0, 10 * height }), std::make_pair(std::size_t(6), false));

    // A text without paragraphs must still answer each query, with zeros and empty lists.
    Text none;
    TextView empty = ViewOf(none);
    EXPECT_EQ(empty.LocateCaretOffset({ 3, 3 }), std::make_pair(std::size_t(0), false));
    EXPECT_EQ(empty.GetWidth(), 0);
    EXPECT_EQ(empty.GetHeight(), 0);
    EXPECT_TRUE(empty.GetShapes(0, 0).glyphs.empty());
    EXPECT_EQ(empty.GetEffectiveBoundsX(), std::make_pair(0.0, 0.0));
}

TEST_F(TextViewTest, SelectsOneRectanglePerLine)
{
    Text text({ P(U"ab"), P(U"cd ef") }, 3.5 * W);
    TextView view = ViewOf(text);
    ASSERT_EQ(view.GetLineCount(), 3u);
    const text::Line line = view.GetParagraphViewAt(0)->GetLineAt(0);
    const double lineHeight = line.ascent - line.descent;

    // The last character of the first paragraph and the first of the second.
    const auto across = view.GetBounds(1, 3);
    ASSERT_EQ(across.size(), 2u);
    EXPECT_FLOAT_EQ(across[0].x, float(W));
    EXPECT_FLOAT_EQ(across[0].width, float(W));
    // The line gap belongs to the rectangle of the line below it, so the first rectangle starts
    // above the top of the text.
    EXPECT_FLOAT_EQ(across[0].y, float(-line.lineGap));
    EXPECT_FLOAT_EQ(across[0].height, float(line.lineGap + lineHeight));
    EXPECT_FLOAT_EQ(across[1].x, 0);
    EXPECT_FLOAT_EQ(across[1].width, float(W));
    EXPECT_FLOAT_EQ(across[1].y, across[0].y + across[0].height); // rectangles touch

    const auto all = view.GetBounds();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_FLOAT_EQ(all[1].width, float(3 * W)); // the first line of "cd ef" with its trailing space
    EXPECT_FLOAT_EQ(all[2].width, float(2 * W));
    // The text ends at offset 8, so a start of 9 selects nothing, and neither does a length of 0.
    // A length that runs past the end is cut: from 7 only the final "f" is left.
    EXPECT_TRUE(view.GetBounds(9, 1).empty());
    EXPECT_TRUE(view.GetBounds(2, 0).empty());
    EXPECT_EQ(view.GetBounds(7, 50).size(), 1u);
}

TEST_F(TextViewTest, MeasuresTheInkHorizontally)
{
    Text text({ P(U"ab") }, -1);
    TextView view = ViewOf(text);
    const auto [left, right] = view.GetEffectiveBoundsX();
    const text::Cluster a = view.GetParagraphViewAt(0)->GetClusterAt(0);
    const text::Cluster b = view.GetParagraphViewAt(0)->GetClusterAt(1);
    // Ink runs from the left edge of the first glyph's outline to the right edge of the last
    // one's, so side bearings count and the result differs from 0 to 2 W.
    EXPECT_DOUBLE_EQ(left, a.Shapes()[0].xBearing * a.Scale());
    EXPECT_DOUBLE_EQ(right, W + (b.Shapes()[0].xBearing + b.Shapes()[0].width) * b.Scale());

    // With no glyphs in the paragraph the bullet alone sets the bounds. It sits left of the
    // paragraph's start, so both edges are negative, and they are one diameter apart.
    Paragraph emptyBullet({ ALIGNMENT_RIGHT, 0, LIST_TYPE_BULLET }, Mono());
    Text onlyBullet({ std::make_shared<const Paragraph>(emptyBullet) }, -1);
    const auto bullet = ViewOf(onlyBullet).GetEffectiveBoundsX();
    EXPECT_LT(bullet.first, 0);
    EXPECT_LT(bullet.second, 0);
    EXPECT_NEAR(bullet.second - bullet.first, 4.8, 1e-5);
}

TEST_F(TextViewTest, UpdatesOnlyTheChangedParagraphs)
{
    Text text({ P(U"one"), P(U"two"), P(U"three") }, -1);
    TextView view = ViewOf(text);
    const auto first = view.GetParagraphViewAt(0);
    const auto last = view.GetParagraphViewAt(2);
    const auto middle = view.GetParagraphViewAt(1);
    // An empty range rebuilds nothing, so even the view at its start stays the same object.
    view.UpdateRange({ 1, 0 });
    EXPECT_EQ(view.GetParagraphViewAt(1), middle);

    // Offset 5 lies after the "t" of "two", so the inserted newline splits that paragraph into "t"
    // and "newwo".
    const text::Range changed = text.InsertText(5, std::string("\nnew"));
    view.UpdateRange(changed);
    ASSERT_EQ(view.GetParagraphViewCount(), 4u);
    EXPECT_EQ(view.GetParagraphViewAt(0), first);
    // The last view is the same object, moved from index 2 to 3, because its paragraph was not
    // touched.
    EXPECT_EQ(view.GetParagraphViewAt(3), last);
    // The rebuilt view must refer to the paragraph the text holds now, not to the one it held
    // before the edit.
    EXPECT_EQ(&view.GetParagraphViewAt(1)->GetParagraph(), text.GetParagraphs()[1].get());
    EXPECT_EQ(view.GetParagraphViewAt(1)->GetClusterCount(), 1u); // "t"
    EXPECT_EQ(view.GetParagraphViewAt(2)->GetClusterCount(), 5u); // "newwo"

    // Re-laying out replaces views by copies; a holder keeps the one it had.
    const auto held = view.GetParagraphViewAt(0);
    view.Layout(2 * W);
    EXPECT_NE(view.GetParagraphViewAt(0), held);
    EXPECT_EQ(held->GetLineCount(), 1u);
    EXPECT_EQ(view.GetParagraphViewAt(0)->GetLineCount(), 2u);
    // This returns to the text's own width of -1, so "one" is a single line again.
    view.UpdateLayout();
    EXPECT_EQ(view.GetParagraphViewAt(0)->GetLineCount(), 1u);
}

TEST_F(TextViewTest, EstimatesHeightsFromBreakLists)
{
    Text text({ P(U"ab cd"), P(U"ef") }, -1);
    TextView view = ViewOf(text);
    const auto breaks = view.CalcParagraphBreaks();
    ASSERT_EQ(breaks.size(), 2u);
    // 3 is the break after the space, and 5 is the paragraph's length, stored negated as its last
    // entry.
    EXPECT_EQ(breaks[0], (std::vector<int> { 3, -5 }));
    // At 3.5 W the first paragraph takes two lines and "ef" one. Without wrapping each paragraph
    // counts as one line.
    const auto [lines, height] = view.CalcVerticalExtent(breaks, 3.5 * W);
    EXPECT_EQ(lines, 3u);
    EXPECT_DOUBLE_EQ(height, 3 * view.GetParagraphViewAt(1)->GetHeight());
    EXPECT_EQ(view.CalcVerticalExtent(breaks, -1).first, 2u);
}

} // namespace
