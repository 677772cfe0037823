/*
 * Checks how a FontRegistry maps faces to font files and files back to faces, which file it picks
 * when a face has no entry of its own, and which legacy line metrics belong to a source name.
 * Every registry is local to its test, so entries made in one test don't reach another. The third
 * argument of SetFontSource is the source name, which the legacy metrics tests use as their key.
 */
#include <kevra/text/font_registry.h>
#include <kevra/text/font_resources.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kevra;

namespace {

const Path REGULAR(DOCUMENTS, "fonts/sans.ttf");
const Path BOLD(DOCUMENTS, "fonts/sans-bold.ttf");

FontFaceId Sans(FontWeightType weight, FontStyleType style)
{
    return FontFaceId("Sans", weight, style);
}

TEST(FontRegistryTest, StartsWithTheBuiltInFaceOnly)
{
    FontRegistry registry;
    EXPECT_TRUE(registry.HasFontSource(FontFaceId::DEFAULT));
    EXPECT_EQ(registry.GetFontSourcePath(FontFaceId::DEFAULT), FontResources::FALLBACK_FONT_FILE_PATH);
    EXPECT_EQ(registry.GetFallbackFont(), FontFaceId::DEFAULT);
    // The built-in face has a file, yet that file is left out of the set of source paths; the
    // reverse lookup on the next line does find it.
    EXPECT_TRUE(registry.GetSourceFilePaths().empty());
    EXPECT_EQ(registry.GetFontsForSourcePath(FontResources::FALLBACK_FONT_FILE_PATH), std::vector<FontFaceId> { FontFaceId::DEFAULT });
    EXPECT_EQ(FontResources::FALLBACK_FONT_FILE_PATH.GetBasePath(), NONE);
    EXPECT_EQ(FontResources::FALLBACK_FONT_FILE_PATH.GetString(), "Arimo-Regular.ttf");
}

// One row of the fallback table. The name becomes the suffix of the generated test's name, so
// GoogleTest needs it to be unique and made of letters, digits and underscores.
struct PathCase {
    const char* name;
    bool registerBold;
    FontFaceId requested;
    Path expected;
};

class FontSourcePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(FontSourcePathTest, FallsBackThroughTheFamily)
{
    FontRegistry registry;
    registry.SetFontSource(REGULAR, Sans(FONT_WEIGHT_NORMAL, FONT_STYLE_NORMAL), "sans.ttf");
    // The regular face is registered in every case and bold only on request, so the same bold
    // italic request gives REGULAR in one row and BOLD in another.
    if (GetParam().registerBold)
        registry.SetFontSource(BOLD, Sans(FONT_WEIGHT_BOLD, FONT_STYLE_NORMAL), "sans-bold.ttf");
    EXPECT_EQ(registry.GetFontSourcePath(GetParam().requested), GetParam().expected);
}

// A request goes to the closest relative in its family first, and to the built-in file when the
// family has no entry. "sans" doesn't match the registered "Sans", so it ends at the built-in file
// too.
INSTANTIATE_TEST_SUITE_P(FontRegistry, FontSourcePathTest, ::testing::Values(
    PathCase { "bold_italic_to_regular", false, Sans(FONT_WEIGHT_BOLD, FONT_STYLE_ITALIC), REGULAR },
    PathCase { "italic_to_regular", false, Sans(FONT_WEIGHT_NORMAL, FONT_STYLE_ITALIC), REGULAR },
    PathCase { "bold_italic_to_bold", true, Sans(FONT_WEIGHT_BOLD, FONT_STYLE_ITALIC), BOLD },
    PathCase { "bold_itself", true, Sans(FONT_WEIGHT_BOLD, FONT_STYLE_NORMAL), BOLD },
    PathCase { "unknown_family", true, FontFaceId("Serif", 3), FontResources::FALLBACK_FONT_FILE_PATH },
    PathCase { "family_is_case_sensitive", false, FontFaceId("sans", 0), FontResources::FALLBACK_FONT_FILE_PATH }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FontRegistryTest, AnswersWhichFilesServeWhichFaces)
{
    FontRegistry registry;
    registry.SetFontSource(REGULAR, Sans(FONT_WEIGHT_NORMAL, FONT_STYLE_NORMAL), "sans.ttf");
    registry.SetFontSource(REGULAR, Sans(FONT_WEIGHT_NORMAL, FONT_STYLE_ITALIC), "sans.ttf");
    // Registers the BOLD path under another family, so it must show up among the source paths but
    // not among the "Sans" faces.
    registry.SetFontSource(BOLD, FontFaceId("Other", 2), "other.ttf");
    // HasFontSource answers for the exact face, although GetFontSourcePath would still find a
    // relative's file for it.
    EXPECT_FALSE(registry.HasFontSource(Sans(FONT_WEIGHT_BOLD, FONT_STYLE_ITALIC)));

    auto faces = registry.GetFontsForSourcePath(REGULAR);
    // Sorting by flags keeps the comparison independent of the order in which the registry returns
    // the faces.
    std::sort(faces.begin(), faces.end(), [](auto& a, auto& b) { return a.GetFlags() < b.GetFlags(); });
    EXPECT_EQ(faces, (std::vector<FontFaceId> { Sans(FONT_WEIGHT_NORMAL, FONT_STYLE_NORMAL), Sans(FONT_WEIGHT_NORMAL, FONT_STYLE_ITALIC) }));
    // REGULAR serves two faces but counts once, since the result is a set.
    EXPECT_EQ(registry.GetSourceFilePaths(), (std::set<Path> { REGULAR, BOLD }));
    EXPECT_EQ(registry.GetInstalledFontsInFamily("Sans").size(), 2u);
    EXPECT_TRUE(registry.GetInstalledFontsInFamily("Nothing").empty());
}

TEST(FontRegistryTest, ClassesAndTheBuiltInEntryCanBeReplacedUntilReset)
{
    FontRegistry registry;
    EXPECT_EQ(registry.GetDefaultFontForClass("title"), FontFaceId::DEFAULT);
    // A class may name a face that has no source yet: Sans bold is not registered in this test.
    registry.SetFontClass("title", Sans(FONT_WEIGHT_BOLD, FONT_STYLE_NORMAL));
    EXPECT_EQ(registry.GetDefaultFontForClass("title"), Sans(FONT_WEIGHT_BOLD, FONT_STYLE_NORMAL));

    // Replacing the default face's entry changes where failed lookups end, so the unknown family
    // "Missing" now gets REGULAR. The new file is also listed as a source path, unlike the
    // built-in one.
    registry.SetFontSource(REGULAR, FontFaceId::DEFAULT, "custom.ttf");
    EXPECT_EQ(registry.GetFontSourcePath(FontFaceId("Missing", 0)), REGULAR);
    EXPECT_EQ(registry.GetSourceFilePaths(), std::set<Path> { REGULAR });

    registry.Reset();
    EXPECT_EQ(registry.GetFontSourcePath(FontFaceId::DEFAULT), FontResources::FALLBACK_FONT_FILE_PATH);
    EXPECT_EQ(registry.GetDefaultFontForClass("title"), FontFaceId::DEFAULT);
    EXPECT_FALSE(registry.HasFontSource(Sans(FONT_WEIGHT_NORMAL, FONT_STYLE_NORMAL)));
}

TEST(LegacyMetricsTest, LooksUpExactSourceNames)
{
    EXPECT_TRUE(HasLegacyMetrics("Georgia.swf"));
    EXPECT_FALSE(HasLegacyMetrics("georgia.swf"));
    EXPECT_EQ(GetLegacyMetrics("Georgia.swf"), (LineMetrics { 22.0, 5.25, 0 }));
    EXPECT_EQ(GetLegacyMetrics("BakerScript.swf"), (LineMetrics { 34.25, 27.35, 0 }));
    EXPECT_EQ(GetLegacyMetrics("talldark.swf"), (LineMetrics { 16.8, 0, 0 }));
    // An unknown name gives empty metrics, not an error; HasLegacyMetrics tells whether an entry
    // exists.
    EXPECT_EQ(GetLegacyMetrics("missing.swf"), LineMetrics {});

    FontRegistry registry;
    // The metrics follow the source name and not the path: the file is sans.ttf, but the numbers
    // come from the "verdana.swf" entry.
    registry.SetFontSource(REGULAR, Sans(FONT_WEIGHT_NORMAL, FONT_STYLE_NORMAL), "verdana.swf");
    EXPECT_TRUE(registry.HasLegacyFontMetrics(Sans(FONT_WEIGHT_NORMAL, FONT_STYLE_NORMAL)));
    EXPECT_EQ(registry.GetLegacyFontMetrics(Sans(FONT_WEIGHT_NORMAL, FONT_STYLE_NORMAL)), (LineMetrics { 24.1, 5.0, 0 }));
    // Only the face's own entry counts, not the relative it falls back to.
    EXPECT_FALSE(registry.HasLegacyFontMetrics(Sans(FONT_WEIGHT_BOLD, FONT_STYLE_NORMAL)));
    EXPECT_EQ(registry.GetLegacyFontMetrics(Sans(FONT_WEIGHT_BOLD, FONT_STYLE_NORMAL)), LineMetrics {});
}

} // namespace
