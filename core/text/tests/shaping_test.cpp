/*
 * Checks how a font manager turns UTF-32 text into glyph shapes, and how a paragraph view groups
 * those shapes into clusters scaled to the font size. Each test starts with a fresh manager
 * holding two registered faces, and the paragraph tests reuse that fixture and feed the same
 * manager to their views. Expected values come mostly from a second route, such as FreeType's own
 * character lookup, the manager's font metrics or a second shaping call, so few glyph numbers are
 * written down.
 */
#include "font_fixtures.h"
#include "log_capture.h"

#include <kevra/text/freetype_font_manager.h>
#include <kevra/text/paragraph_view.h>

#include <gtest/gtest.h>

using namespace kevra;
using namespace kevra::testfonts;

namespace {

const FontFaceId DEJAVU("DejaVu", 0);
const FontFaceId LEGACY("Legacy", 0);

class ShapingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last argument is a name separate from the path, and it affects shaping: the Arimo
        // file registered as "verdana.swf" is shaped without kerning.
        manager.SetFontSource(Path(NONE, DejaVuPath()), DEJAVU, "DejaVuSans.ttf");
        manager.SetFontSource(Path(NONE, ArimoPath()), LEGACY, "verdana.swf");
    }

    // Gives one entry per glyph, not per character: the text index the glyph reports as its
    // cluster. A ligature therefore leaves a gap in the numbers.
    std::vector<uint32_t> Clusters(const FontFaceId& face, const std::u32string& text)
    {
        std::vector<uint32_t> clusters;
        for (const auto& shape : manager.GetShapes(face, text))
            clusters.push_back(shape.cluster);
        return clusters;
    }

    // Members are built in declaration order and destroyed in reverse, so the log exists before
    // the manager and outlives it.
    LogCapture log;
    FreetypeFontManager manager;
};

TEST_F(ShapingTest, AnEmptyTextLoadsNothing)
{
    // The face count shows that empty text returns before the face is loaded, not just that it
    // yields no shapes.
    EXPECT_TRUE(manager.GetShapes(FontFaceId::DEFAULT, U"").empty());
    EXPECT_EQ(manager.GetFaceCount(), 0u);
}

TEST_F(ShapingTest, ShapesLatinWithKerning)
{
    const auto a = manager.GetShapes(FontFaceId::DEFAULT, U"A");
    const auto av = manager.GetShapes(FontFaceId::DEFAULT, U"AV");
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(av.size(), 2u);
    // The same glyph in both results means the smaller advance below comes from the pair and not
    // from another glyph.
    EXPECT_EQ(av[0].glyph, a[0].glyph);
    EXPECT_LT(av[0].xAdvance, a[0].xAdvance); // the pair is kerned closer
    EXPECT_EQ(av[1].cluster, 1u);
    EXPECT_GT(a[0].width, 0);
    EXPECT_EQ(av[0].yAdvance, 0);

    // Legacy faces switch kerning off.
    const auto legacy = manager.GetShapes(LEGACY, U"AV");
    ASSERT_EQ(legacy.size(), 2u);
    // Without kerning, 'A' before 'V' must advance as far as a lone 'A'. This compares two faces,
    // so it relies on both giving 'A' the same advance in font units.
    EXPECT_EQ(legacy[0].xAdvance, a[0].xAdvance);
}

TEST_F(ShapingTest, LigaturesFormUnlessTheFaceHasLegacyMetrics)
{
    const auto fi = manager.GetShapes(DEJAVU, U"fi");
    ASSERT_EQ(fi.size(), 1u);
    EXPECT_EQ(fi[0].cluster, 0u);

    FreetypeFontManager legacy;
    // The same font file and face id as in the fixture, with only the name changed. Two glyphs
    // here show that the name decides whether ligatures form.
    legacy.SetFontSource(Path(NONE, DejaVuPath()), DEJAVU, "Georgia.swf");
    EXPECT_EQ(legacy.GetShapes(DEJAVU, U"fi").size(), 2u);
}

TEST_F(ShapingTest, CombiningMarksJoinOrFollowTheirBase)
{
    // A precomposed form becomes one glyph for both characters.
    const auto composed = manager.GetShapes(FontFaceId::DEFAULT, U"e\u0301x");
    ASSERT_EQ(composed.size(), 2u);
    EXPECT_EQ(composed[0].cluster, 0u);
    // The accent is index 1 and was merged into cluster 0, so 'x' keeps its index 2 and the
    // numbers skip 1.
    EXPECT_EQ(composed[1].cluster, 2u);
    // Without one the mark keeps its own glyph, which takes no advance.
    const auto mark = manager.GetShapes(FontFaceId::DEFAULT, U"q\u0301");
    ASSERT_EQ(mark.size(), 2u);
    EXPECT_EQ(mark[1].cluster, 1u);
    EXPECT_EQ(mark[1].xAdvance, 0);
}

TEST_F(ShapingTest, SegmentsByScriptKeepTextIndices)
{
    // The text passes from Latin through spaces and digits to Cyrillic at index 6. If indices were
    // relative to a segment, they would start again at 0 somewhere in this list.
    EXPECT_EQ(Clusters(FontFaceId::DEFAULT, U"ab 12 \u0430\u0431"), (std::vector<uint32_t> { 0, 1, 2, 3, 4, 5, 6, 7 }));
    EXPECT_EQ(Clusters(FontFaceId::DEFAULT, U"12, 3!"), (std::vector<uint32_t> { 0, 1, 2, 3, 4, 5 }));
    // The zero-width non-joiner between the letters still yields a shape of its own.
    EXPECT_EQ(Clusters(FontFaceId::DEFAULT, U"a\u200Cb").size(), 3u);
    // Right-to-left text comes out in logical order.
    EXPECT_EQ(Clusters(FontFaceId::DEFAULT, U"\u05D0\u05D1\u05D2"), (std::vector<uint32_t> { 0, 1, 2 }));
}

TEST_F(ShapingTest, ANulDoesNotCutOffTheRestOfItsSegment)
{
    // The explicit length of 4 is needed, since building the string from the pointer alone would
    // stop at the NUL and test only "a".
    EXPECT_EQ(Clusters(FontFaceId::DEFAULT, std::u32string(U"a\0bc", 4)), (std::vector<uint32_t> { 0, 1, 2, 3 }));
}

TEST_F(ShapingTest, MissingCharactersGetGlyphZeroOfTheSameFace)
{
    const auto shapes = manager.GetShapes(FontFaceId::DEFAULT, U"a\U0001F600");
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[1].glyph, 0u);
    // Still one face, so the missing character did not cause another one to be loaded.
    EXPECT_EQ(manager.GetFaceCount(), 1u);

    // One inside a run: the characters after it still get their own glyphs.
    const auto inside = manager.GetShapes(FontFaceId::DEFAULT, U"ab😀cd");
    FT_Face face = manager.GetFace(FontFaceId::DEFAULT);
    std::vector<uint32_t> glyphs;
    for (const auto& shape : inside)
        glyphs.push_back(shape.glyph);
    // FreeType's own lookup gives the expected glyphs. The 0 must stay at the third place, with
    // 'c' and 'd' mapped normally after it.
    EXPECT_EQ(glyphs, (std::vector<uint32_t> { FT_Get_Char_Index(face, 'a'), FT_Get_Char_Index(face, 'b'), 0u,
                          FT_Get_Char_Index(face, 'c'), FT_Get_Char_Index(face, 'd') }));
}

// --- paragraphs ---

CharacterStyleContainer Style(const FontFaceId& face, float size, uint32_t colour)
{
    CharacterStyleContainer style;
    style.SetFont(face);
    style.SetSize(size);
    style.SetColor(colour);
    return style;
}

class ParagraphShapingTest : public ShapingTest {
protected:
    ParagraphView View(const Paragraph& paragraph)
    {
        return ParagraphView(manager, paragraph, -1, CharacterStyleContainer::DEFAULT_FALLBACK);
    }
};

TEST_F(ParagraphShapingTest, AnEmptyParagraphHasNoClusters)
{
    Paragraph empty;
    EXPECT_EQ(View(empty).GetClusterCount(), 0u);
}

TEST_F(ParagraphShapingTest, ScalesOneRunToTheFontSize)
{
    Paragraph p(StyledString(U"Hi", Style(FontFaceId::DEFAULT, 48, 0x000000FF)), {});
    ParagraphView view = View(p);
    ASSERT_EQ(view.GetClusterCount(), 2u);
    const FontInfo info = manager.GetInfo(FontFaceId::DEFAULT);
    const auto& h = view.GetClusters()[0];
    EXPECT_EQ(h.offset, 0u);
    EXPECT_EQ(h.length, 1u);
    // The face has 2048 units per em, so one unit is 48 / 2048 = 0.0234375 at this size, and an
    // advance of 1024 units would become 24.
    EXPECT_DOUBLE_EQ(h.Scale(), 48.0 / 2048);
    EXPECT_DOUBLE_EQ(h.Size(), 48.0);
    EXPECT_DOUBLE_EQ(h.Ascent(), info.ascender * 48.0 / 2048);
    EXPECT_DOUBLE_EQ(h.Descent(), info.descender * 48.0 / 2048);
    // The next check reads only the first shape, so it equals the cluster's whole advance only
    // when there is exactly one.
    ASSERT_EQ(h.Shapes().size(), 1u);
    EXPECT_DOUBLE_EQ(h.advanceX, h.Shapes()[0].xAdvance * 48.0 / 2048);
    EXPECT_EQ(view.GetClusters()[1].offset, 1u);
}

TEST_F(ParagraphShapingTest, AColourChangeKeepsTheRunButBreaksTheLigature)
{
    Paragraph same(StyledString(U"fi", Style(DEJAVU, 24, 0x000000FF)), {});
    ParagraphView joined = View(same);
    ASSERT_EQ(joined.GetClusterCount(), 1u);
    EXPECT_EQ(joined.GetClusters()[0].length, 2u);
    EXPECT_EQ(joined.GetClusters()[0].Shapes().size(), 1u);

    // 'f' has one colour while 'i' and 'x' share another, so the change falls inside what would
    // otherwise be a ligature.
    Paragraph coloured(StyledString(U"fix", std::vector<CharacterStyleContainer> { Style(DEJAVU, 24, 0x000000FF),
        Style(DEJAVU, 24, 0xFF0000FF), Style(DEJAVU, 24, 0xFF0000FF) }), {});
    ParagraphView split = View(coloured);
    ASSERT_EQ(split.GetClusterCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Offsets 0, 1 and 2 are positions in the paragraph's text; whatever is put in to break
        // the ligature must not shift them.
        EXPECT_EQ(split.GetClusters()[i].offset, i);
        EXPECT_EQ(split.GetClusters()[i].length, 1u);
        EXPECT_EQ(split.GetClusters()[i].Shapes().size(), 1u);
    }
    // The separator's glyph never reaches a cluster.
    const FT_UInt f = FT_Get_Char_Index(manager.GetFace(DEJAVU), 'f');
    EXPECT_EQ(split.GetClusters()[0].Shapes()[0].glyph, f);
}

TEST_F(ParagraphShapingTest, ColoursLeftUnsetNeverSplitARun)
{
    CharacterStyleContainer red = Style(DEJAVU, 24, 0xFF0000FF);
    CharacterStyleContainer green = Style(DEJAVU, 24, 0x00FF00FF);
    CharacterStyleContainer first = red;
    CharacterStyleContainer second = green;
    // Reset marks the fields as unset but leaves the old colour values behind. The two styles then
    // differ only in values that must not be looked at, and the ligature has to survive.
    first.Reset();
    second.Reset();
    first.SetFont(DEJAVU);
    second.SetFont(DEJAVU);
    Paragraph p(StyledString(U"fi", std::vector<CharacterStyleContainer> { first, second }), {});
    ParagraphView view = View(p);
    ASSERT_EQ(view.GetClusterCount(), 1u);
    EXPECT_EQ(view.GetClusters()[0].length, 2u);
}

TEST_F(ParagraphShapingTest, AFaceOrSizeChangeStartsANewRun)
{
    Paragraph p(StyledString(U"ab", std::vector<CharacterStyleContainer> { Style(FontFaceId::DEFAULT, 24, 0x000000FF),
        Style(DEJAVU, 48, 0x000000FF) }), {});
    ParagraphView view = View(p);
    ASSERT_EQ(view.GetClusterCount(), 2u);
    const auto& b = view.GetClusters()[1];
    EXPECT_EQ(b.offset, 1u);
    // The scale uses the units per em of the cluster's own face, so each run must look up its own
    // metrics.
    EXPECT_DOUBLE_EQ(b.Scale(), 48.0 / manager.GetInfo(DEJAVU).unitsPerEm);
    EXPECT_DOUBLE_EQ(b.Ascent(), manager.GetInfo(DEJAVU).ascender * b.Scale());
    EXPECT_EQ(b.Shapes()[0].glyph, FT_Get_Char_Index(manager.GetFace(DEJAVU), 'b'));
    EXPECT_DOUBLE_EQ(view.GetClusters()[0].Scale(), 24.0 / 2048);
}

TEST_F(ParagraphShapingTest, MultiCharacterClustersCoverTheirCharacters)
{
    Paragraph p(StyledString(U"e\u0301fi!", Style(DEJAVU, 24, 0x000000FF)), {});
    ParagraphView view = View(p);
    // The five characters fall into clusters at offsets 0, 2 and 4 with lengths 2, 2 and 1. Each
    // offset is the previous offset plus its length, so no character is lost or counted twice.
    ASSERT_EQ(view.GetClusterCount(), 3u);
    EXPECT_EQ(view.GetClusters()[0].length, 2u);
    EXPECT_EQ(view.GetClusters()[1].offset, 2u);
    EXPECT_EQ(view.GetClusters()[1].length, 2u);
    EXPECT_EQ(view.GetClusters()[2].offset, 4u);
    EXPECT_EQ(view.GetClusters()[2].length, 1u);
}

} // namespace
