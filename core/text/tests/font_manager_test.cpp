/*
 * Tests the FreeType font manager against real font files, patched copies of them and the font
 * built into the program. A test registers a file for a face id with SetFontSource, asks for the
 * face, and then checks which font answered, what was logged and how many faces and fallbacks are
 * held. When a file is missing or unreadable, another font must stand in, so most tests tell fonts
 * apart by family name. Later tests cover metrics, outlines, bitmaps and restarting after
 * shutdown.
 */
#include "font_fixtures.h"
#include "log_capture.h"

#include <kevra/text/font_resources.h>
#include <kevra/text/freetype_font_manager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace kevra;
using namespace kevra::testfonts;

namespace {

// Each test gets a fresh directory and manager. Members are destroyed in reverse order, so the
// manager is gone before the directory's destructor runs; keep dir declared first.
class FreetypeFontManagerTest : public ::testing::Test {
protected:
    testing::support::TempDir dir;
    FreetypeFontManager manager;
};

TEST(FallbackFontTest, IsAnArimoTrueTypeFile)
{
    // An assertion that stops the test, so the bytes below are not read from an array that is too
    // short.
    ASSERT_GT(FontResources::FALLBACK_FONT_SIZE, 1000);
    // A TrueType file begins with the version 1.0 tag.
    EXPECT_EQ(FontResources::FALLBACK_FONT[0], 0);
    EXPECT_EQ(FontResources::FALLBACK_FONT[1], 1);
    EXPECT_EQ(std::string(FontResources::FALLBACK_FONT_FAMILY), "default");
    EXPECT_EQ(std::string(FontResources::FALLBACK_FONT_NAME), "Arimo-Regular.ttf");
}

TEST_F(FreetypeFontManagerTest, ServesTheBuiltInFaceFromMemory)
{
    LogCapture log;
    FT_Face face = manager.GetFace(FontFaceId::DEFAULT);
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(face->family_name, "Arimo");
    EXPECT_EQ(face->units_per_EM, 2048);
    EXPECT_EQ(manager.GetFaceCount(), 1u);
    // An id with no registered source gets the very same face object as the default id, not a
    // second copy of the font.
    EXPECT_EQ(manager.GetFace(FontFaceId("Nobody", 3)), face); // one face per source file

    FontInfo info = manager.GetInfo(FontFaceId::DEFAULT);
    EXPECT_EQ(info.unitsPerEm, 2048);
    EXPECT_GT(info.ascender, 0);
    // Font units count upward from the baseline, so the descender and the underline position, both
    // below it, are negative.
    EXPECT_LT(info.descender, 0);
    EXPECT_LT(info.underlinePosition, 0);
    EXPECT_GT(info.underlineThickness, 0);
    EXPECT_FALSE(info.hasLegacyMetrics);
}

TEST_F(FreetypeFontManagerTest, AMissingFileFallsBackUntilItsDownloadCompletes)
{
    LogCapture log;
    const Path path(NONE, (dir / "late.ttf").string());
    const FontFaceId late("Late", 0);
    // The source is registered before the file exists. That is accepted, and the absence shows up
    // when the face is requested.
    manager.SetFontSource(path, late, "late.ttf");

    FT_Face substitute = manager.GetFace(late);
    ASSERT_NE(substitute, nullptr);
    EXPECT_STREQ(substitute->family_name, "Arimo");
    EXPECT_EQ(manager.GetFallbackFontCount(), 1u);
    EXPECT_TRUE(log.Contains(LOG_INFO, "Font Late:normal:normal fallback to "));
    // Until it is unloaded the substitute keeps serving the path.
    EXPECT_EQ(manager.GetFace(late), substitute);

    CopyFile(DejaVuPath(), dir / "late.ttf");
    // The file is written first, then the completion is announced for the same path. The call
    // drops the substitute and its fallback record, so the next GetFace opens the new file.
    manager.OnDownloadComplete(path);
    EXPECT_EQ(manager.GetFallbackFontCount(), 0u);
    EXPECT_TRUE(log.Contains(LOG_INFO, "Unloading "));
    FT_Face arrived = manager.GetFace(late);
    ASSERT_NE(arrived, nullptr);
    EXPECT_STREQ(arrived->family_name, "DejaVu Sans");
}

TEST_F(FreetypeFontManagerTest, AFaceWithoutASourceUsesItsRelativesFile)
{
    LogCapture log;
    manager.SetFontSource(Path(NONE, DejaVuPath()), FontFaceId("DejaVu", 0), "DejaVuSans.ttf");
    // Only the plain face of the family has a source. The bold italic request is served from that
    // file instead of the built-in font, but it still counts as a fallback.
    FT_Face bold = manager.GetFace(FontFaceId("DejaVu", FONT_WEIGHT_BOLD, FONT_STYLE_ITALIC));
    ASSERT_NE(bold, nullptr);
    EXPECT_STREQ(bold->family_name, "DejaVu Sans");
    EXPECT_EQ(manager.GetFallbackFontCount(), 1u);
    // Unloading uses the id that was requested, not the id that owns the file, and releases both
    // the fallback record and the face.
    manager.Unload(FontFaceId("DejaVu", FONT_WEIGHT_BOLD, FONT_STYLE_ITALIC));
    EXPECT_EQ(manager.GetFallbackFontCount(), 0u);
    EXPECT_EQ(manager.GetFaceCount(), 0u);
}

TEST_F(FreetypeFontManagerTest, AnUnreadableFileIsReportedAndReplaced)
{
    LogCapture log;
    // This file exists and opens but is no font, so the failure comes from parsing it. That path
    // logs an error, while the missing file above logs at info level.
    WriteBytes(dir / "broken.ttf", std::string(4000, 'x'));
    const FontFaceId broken("Broken", 0);
    manager.SetFontSource(Path(NONE, (dir / "broken.ttf").string()), broken, "broken.ttf");
    FT_Face face = manager.GetFace(broken);
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(face->family_name, "Arimo");
    EXPECT_TRUE(log.Contains(LOG_ERROR, "loading font: $NONE/"));
}

TEST_F(FreetypeFontManagerTest, ReadsAFileBehindTheCustomHeader)
{
    LogCapture log;
    std::string bytes = ReadBytes(DejaVuPath());
    // The 16 header bytes come before an otherwise unchanged font, so every offset inside the font
    // is shifted by 16 in the file.
    WriteBytes(dir / "wrapped.ttf", std::string(reinterpret_cast<const char*>(FontManager::CUSTOM_HEADER), 16) + bytes);
    auto face = manager.Load(Path(NONE, (dir / "wrapped.ttf").string()));
    ASSERT_TRUE(face);
    EXPECT_STREQ(face->face->family_name, "DejaVu Sans");
    // The stream reports the font's own length, without the 16 header bytes, so FreeType sees a
    // file that starts at the font.
    EXPECT_EQ(face->stream->size, bytes.size());
    // Load hands the face to the caller without adding it to the manager's own faces, unlike
    // GetFace.
    EXPECT_EQ(manager.GetFaceCount(), 0u);

    auto plain = manager.Load(Path(NONE, DejaVuPath()));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->stream->size, bytes.size());
    // Glyph data read through the offset stream matches the plain file.
    const FT_UInt glyph = FT_Get_Char_Index(plain->face, 'g');
    ASSERT_EQ(FT_Get_Char_Index(face->face, 'g'), glyph);
    ASSERT_EQ(FT_Load_Glyph(plain->face, glyph, FT_LOAD_NO_SCALE), 0);
    ASSERT_EQ(FT_Load_Glyph(face->face, glyph, FT_LOAD_NO_SCALE), 0);
    EXPECT_EQ(plain->face->glyph->outline.n_points, face->face->glyph->outline.n_points);
}

TEST(CustomHeaderTest, NeedsAllSixteenBytes)
{
    testing::support::TempDir dir;
    const std::string header(reinterpret_cast<const char*>(FontManager::CUSTOM_HEADER), 16);
    struct Case {
        std::string bytes;
        bool expected;
    } cases[] = { { header + "rest", true }, { header, true }, { header.substr(0, 15), false }, { "x" + header, false }, { "", false } };
    // Each case overwrites the same file. The byte counts printed on failure are 20, 16, 15, 17
    // and 0, so the count identifies the case. A file of exactly the header matches; one byte
    // fewer, or the header shifted by one, does not.
    for (const auto& c : cases) {
        WriteBytes(dir / "f", c.bytes);
        auto file = FileStd::Open((dir / "f").c_str(), READ);
        ASSERT_TRUE(file);
        EXPECT_EQ(FontManager::HasCustomHeader(*file), c.expected) << c.bytes.size();
    }
}

struct MetricsCase {
    const char* name;
    uint16_t fsSelectionBits; // or-ed into OS/2 fsSelection
    bool clearPostUnderline;
    bool clearAscender;
};

class FontInfoTest : public ::testing::TestWithParam<MetricsCase> {};

// The expected numbers are read from the untouched font first. The copy is then patched to steer
// the manager to one source of metrics or the other, so the test needs no hard-coded font values.
TEST_P(FontInfoTest, ReadsVerticalAndUnderlineMetrics)
{
    LogCapture log;
    testing::support::TempDir dir;
    std::string bytes = ReadBytes(ArimoPath());
    const SfntTable os2 = FindTable(bytes, "OS/2");
    const SfntTable post = FindTable(bytes, "post");
    const SfntTable hhea = FindTable(bytes, "hhea");
    ASSERT_TRUE(os2.length && post.length && hhea.length);
    // The fields are signed 16-bit numbers, but ReadU16 returns them unsigned. The cast restores
    // the sign: 0xFE00 is read as 65024 and becomes -512.
    const int16_t typoAscender = int16_t(ReadU16(bytes, os2.offset + 68));
    const int16_t typoDescender = int16_t(ReadU16(bytes, os2.offset + 70));
    const int16_t typoGap = int16_t(ReadU16(bytes, os2.offset + 72));
    const int16_t hheaAscender = int16_t(ReadU16(bytes, hhea.offset + 4));
    const int16_t hheaDescender = int16_t(ReadU16(bytes, hhea.offset + 6));
    const int16_t postPosition = int16_t(ReadU16(bytes, post.offset + 8));
    const int16_t postThickness = int16_t(ReadU16(bytes, post.offset + 10));
    // If both tables held the same ascender, the checks below could not tell which one was used.
    ASSERT_NE(typoAscender, hheaAscender);

    WriteU16(bytes, os2.offset + 62, ReadU16(bytes, os2.offset + 62) | GetParam().fsSelectionBits);
    if (GetParam().clearPostUnderline) {
        WriteU16(bytes, post.offset + 8, 0);
        WriteU16(bytes, post.offset + 10, 0);
    }
    // Only the ascender is cleared, yet the checks expect ascender, descender and line gap all to
    // come from OS/2: the set is switched as a whole.
    if (GetParam().clearAscender) {
        WriteU16(bytes, hhea.offset + 4, 0);
    }
    WriteBytes(dir / "patched.ttf", bytes);

    FreetypeFontManager manager;
    const FontFaceId face("Patched", 0);
    manager.SetFontSource(Path(NONE, (dir / "patched.ttf").string()), face, "patched.ttf");
    const FontInfo info = manager.GetInfo(face);
    EXPECT_EQ(info.unitsPerEm, 2048);
    // Two separate causes select the typographic values: the selection bit in OS/2, or a zero
    // ascender in hhea.
    const bool typo = GetParam().fsSelectionBits != 0 || GetParam().clearAscender;
    EXPECT_EQ(info.ascender, typo ? typoAscender : hheaAscender);
    EXPECT_EQ(info.descender, typo ? typoDescender : hheaDescender);
    if (typo) {
        EXPECT_EQ(info.lineGap, typoGap);
    }
    if (GetParam().clearPostUnderline) {
        // With position and thickness both zero, the underline is derived from the descender and
        // rounded down. A descender of -435 would give a position of -218 and a thickness of 108.
        EXPECT_EQ(info.underlinePosition, int(std::floor(info.descender / 2.0)));
        EXPECT_EQ(info.underlineThickness, int(std::floor(-info.descender / 4.0)));
    } else {
        EXPECT_EQ(info.underlinePosition, postPosition);
        EXPECT_EQ(info.underlineThickness, postThickness);
    }
}

INSTANTIATE_TEST_SUITE_P(FreetypeFontManager, FontInfoTest, ::testing::Values(
    MetricsCase { "face_metrics", 0, false, false },
    MetricsCase { "typographic_bit", 1 << 7, false, false },
    MetricsCase { "zero_ascender", 0, false, true },
    MetricsCase { "no_post_underline", 0, true, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FontInfoTest, LegacyMetricsReplaceTheFilesExceptForTheFallbackFace)
{
    LogCapture log;
    FreetypeFontManager manager;
    const FontFaceId georgia("Georgia", 0);
    // The file is Arimo, so the values expected below cannot come from its tables; they belong to
    // the legacy source name.
    manager.SetFontSource(Path(NONE, ArimoPath()), georgia, "Georgia.swf");
    FontInfo info = manager.GetInfo(georgia);
    EXPECT_TRUE(info.hasLegacyMetrics);
    // 22 / 24 of 2048 is 1877.33, which the cast cuts to 1877.
    EXPECT_EQ(info.ascender, int(22.0 / 24 * 2048));
    EXPECT_EQ(info.descender, -448); // 5.25 / 24 of the em, truncated toward zero
    EXPECT_EQ(info.lineGap, 0);

    // The same file and legacy name are now registered for the default id, which must keep the
    // metrics of the file.
    manager.SetFontSource(Path(NONE, ArimoPath()), FontFaceId::DEFAULT, "Georgia.swf");
    EXPECT_FALSE(manager.GetInfo(FontFaceId::DEFAULT).hasLegacyMetrics);
}

// Records outline commands in a 24-unit em.
struct RecordingOutline final : GlyphOutline {
    int moves = 0;
    int lines = 0;
    int quadratics = 0;
    int cubics = 0;
    // The limits start inverted, so the first point replaces all four.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;

    void Point(double x, double y)
    {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    void MoveTo(double x, double y) override { ++moves, Point(x, y); }
    void LineTo(double x, double y) override { ++lines, Point(x, y); }
    // Control points are ignored, so the recorded limits cover end points alone. They are exact
    // for straight-sided glyphs, which is why the bounds are compared on 'H' and not on 'o'.
    void QuadraticCurveTo(double, double, double x, double y) override { ++quadratics, Point(x, y); }
    void CubicCurveTo(double, double, double, double, double x, double y) override { ++cubics, Point(x, y); }
};

TEST_F(FreetypeFontManagerTest, GivesOutlinesAndBoundsInATwentyFourUnitEm)
{
    LogCapture log;
    FT_Face face = manager.GetFace(FontFaceId::DEFAULT);
    ASSERT_NE(face, nullptr);

    RecordingOutline o;
    ASSERT_TRUE(manager.GetOutline(FontFaceId::DEFAULT, int(FT_Get_Char_Index(face, 'o')), o));
    EXPECT_EQ(o.moves, 2); // outer and inner contour
    EXPECT_GT(o.quadratics, 4);
    // TrueType outlines are built from lines and quadratic curves, so a cubic here would mean that
    // the curves had been converted.
    EXPECT_EQ(o.cubics, 0);

    RecordingOutline h;
    const int hGlyph = int(FT_Get_Char_Index(face, 'H'));
    ASSERT_TRUE(manager.GetOutline(FontFaceId::DEFAULT, hGlyph, h));
    EXPECT_EQ(h.quadratics, 0);
    EXPECT_GT(h.lines, 8);
    text::Rectangle bounds = manager.Bounds(FontFaceId::DEFAULT, hGlyph);
    // y points down in outlines and up in bounds; the capital stands on the baseline.
    EXPECT_NEAR(h.minX, bounds.x, 1e-4);
    EXPECT_NEAR(h.maxX, bounds.x + bounds.width, 1e-4);
    EXPECT_NEAR(h.minY, -bounds.y, 1e-4);
    EXPECT_NEAR(h.maxY, 0.0, 1e-4);
    EXPECT_NEAR(bounds.height, bounds.y, 1e-4);
    // 0.69 of a 24-unit em is about 16.6, so the limits of 15 and 18 catch a wrong scale without
    // depending on the exact design.
    EXPECT_GT(bounds.height, 15.0f);
    EXPECT_LT(bounds.height, 18.0f); // a cap height of about 0.69 em

    RecordingOutline none;
    // A glyph index far beyond the font's range returns false and sends nothing to the outline;
    // Bounds answers with an empty rectangle.
    EXPECT_FALSE(manager.GetOutline(FontFaceId::DEFAULT, 1000000, none));
    EXPECT_EQ(none.moves, 0);
    EXPECT_EQ(manager.Bounds(FontFaceId::DEFAULT, 1000000), text::Rectangle {});
}

TEST_F(FreetypeFontManagerTest, RasterizesGlyphsAtAPixelSize)
{
    LogCapture log;
    FT_Face face = manager.GetFace(FontFaceId::DEFAULT);
    unsigned char* bitmap = nullptr;
    text::Rectangle placed = manager.Rasterize(FontFaceId::DEFAULT, int(FT_Get_Char_Index(face, 'H')), 48.0f, bitmap);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_GT(placed.width, 20);
    EXPECT_GT(placed.height, 30);
    EXPECT_NEAR(placed.y, placed.height, 1.0f); // the top bearing of a capital on the baseline
    // The bitmap holds one byte per pixel with no padding between rows, so width times height is
    // its whole size.
    unsigned char* end = bitmap + std::size_t(placed.width) * std::size_t(placed.height);
    EXPECT_EQ(*std::max_element(bitmap, end), 255);

    // Starts as a non-null dummy that is not dereferenced, so the null check below proves that a
    // failed call resets the pointer.
    unsigned char* missing = reinterpret_cast<unsigned char*>(1);
    EXPECT_EQ(manager.Rasterize(FontFaceId::DEFAULT, 1000000, 48.0f, missing), text::Rectangle {});
    EXPECT_EQ(missing, nullptr);
}

TEST_F(FreetypeFontManagerTest, RasterizesOutlinesThroughTheStandaloneRasterizer)
{
    FreetypeRasterizer* rasterizer = manager.GetStandaloneRasterizer();
    ASSERT_NE(rasterizer, nullptr);
    // The second request returns the same object, so the rasterizer is created once and shared.
    EXPECT_EQ(manager.GetStandaloneRasterizer(), rasterizer);

    // A 4 × 4 pixel square at (2, 2), in 26.6 units, drawn twice as large.
    FreetypeOutline square;
    // A contour without points is accepted and adds nothing to the outline.
    square.AddContour({});
    EXPECT_EQ(square.GetPointCount(), 0u);
    square.AddContour({ { 64, 64, FT_CURVE_TAG_ON }, { 192, 64, FT_CURVE_TAG_ON }, { 192, 192, FT_CURVE_TAG_ON }, { 64, 192, FT_CURVE_TAG_ON } });
    // The matrix is in 16.16 fixed point, so 0x20000 is 2.0. Corners at 64 and 192 are pixels 1
    // and 3, which become 2 and 6.
    square.SetTransform(0x20000, 0, 0, 0x20000);
    auto pixels = rasterizer->Rasterize(square, 8, 8);
    ASSERT_TRUE(pixels);
    // The edges fall on pixel boundaries, so the 4 × 4 pixels inside are fully covered, giving 16
    // values of 255. The square is also centred in the 8 × 8 area, so the result does not depend
    // on the direction of y.
    int covered = 0;
    for (int i = 0; i < 64; ++i)
        covered += pixels[i] == 255;
    EXPECT_EQ(covered, 16);
    EXPECT_EQ(pixels[0], 0);

    FreetypeOutline empty;
    // A width of zero yields no bitmap.
    EXPECT_FALSE(rasterizer->Rasterize(empty, 0, 8));
}

TEST(FreetypeFontManagerLifecycleTest, ShutsDownAndStartsAgain)
{
    LogCapture log;
    FreetypeFontManager manager;
    ASSERT_NE(manager.GetFace(FontFaceId::DEFAULT), nullptr);
    manager.Shutdown();
    EXPECT_EQ(manager.GetFaceCount(), 0u);
    EXPECT_EQ(manager.GetFallbackFontCount(), 0u);
    // A new manager serves faces without this call, as the start of the test shows; after
    // Shutdown, Init comes before the next request.
    manager.Init();
    EXPECT_NE(manager.GetFace(FontFaceId("x", 0)), nullptr);
    EXPECT_TRUE(log.Contains(LOG_INFO, "Unloading FT_Face @ "));
}

} // namespace
