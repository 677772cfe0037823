/*
 * Checks what the viewer's Document derives from a loaded model: the start position on the path,
 * the sounds, the aspect ratio code and the fonts, plus the warnings and errors that reach the
 * log. Tests use either a fixture file or a bare model, so the fallbacks for absent data are
 * covered as well. Where log lines matter, a LogCapture is created before the call under test,
 * because it has to be in place when the line is written.
 */
#include "scene_test_support.h"

#include <kevra/viewer/scene/document.h>

#include <log_capture.h>

#include <core/kdom/xml/deserialize.h>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using kevra::FontFaceId;
using kevra::viewer::Document;
using kevra::viewer::PathPosition;
using kevra::viewer::testing::LoadFixture;
using kevra::viewer::testing::Printed;

namespace {

// Gives "?" for a null sound or a sound without an id, so that a wrong result shows up as a failed
// comparison and not as a crash.
std::string AssetId(const tinykdom2::Sound* sound) { return sound && sound->GetOnlineAssetId() ? sound->GetOnlineAssetId()->str() : "?"; }

TEST(PathPosition, OrdersByStepThenAction)
{
    // The step decides first and the action only breaks ties: (2, 7) comes before (3, 0) although
    // its action is larger.
    EXPECT_LT(PathPosition(2, 7), PathPosition(3, 0));
    EXPECT_GT(PathPosition(3, 1), PathPosition(3, 0));
    EXPECT_LE(PathPosition(3, 0), PathPosition(3, 0));
    EXPECT_GE(PathPosition(3, 0), PathPosition(2, 9));
    EXPECT_EQ(PathPosition(1, 2), PathPosition(1, 2));
    EXPECT_NE(PathPosition(1, 2), PathPosition(2, 1));
}

TEST(PathPosition, ValidityAndText)
{
    EXPECT_FALSE(PathPosition::Invalid().IsValid());
    EXPECT_EQ(PathPosition::Invalid(), PathPosition(-1, -1));
    // One negative part is enough to make a position invalid, so checking the step alone would not
    // do.
    EXPECT_FALSE(PathPosition(0, -1).IsValid());
    EXPECT_FALSE(PathPosition(-1, 0).IsValid());
    EXPECT_TRUE(PathPosition(0, 0).IsValid());
    EXPECT_EQ(Printed(PathPosition(0, 0)), "(0, 0)");
    EXPECT_EQ(Printed(PathPosition(3, 12)), "(3, 12)");
}

TEST(Document, StartPositionIsTheActionHoldingTheToken)
{
    // The step-1 decoy differs only in case: tokens match byte for byte.
    EXPECT_EQ(LoadFixture("path.xml")->FindStartPathPosition(), PathPosition(3, 2));
    // When no action holds the token, or there is no path at all, the result is (0, 0) and not
    // Invalid(). A caller therefore can't tell this fallback from a real match on the very first
    // action.
    EXPECT_EQ(LoadFixture("path-unmatched.xml")->FindStartPathPosition(), PathPosition(0, 0));
    EXPECT_EQ(Document(tinykdom2::Kevra()).FindStartPathPosition(), PathPosition(0, 0));
}

TEST(Document, SoundsComeBackgroundFirstThenByStep)
{
    auto document = LoadFixture("path.xml");
    std::vector<std::string> ids;
    for (const tinykdom2::Sound* sound : document->GetSounds())
        ids.push_back(AssetId(sound));
    EXPECT_EQ(ids, (std::vector<std::string> { "bg-sound", "voice-2", "voice-5" }));
    // The background sound is left out of this list, so it is one shorter than GetSounds().
    EXPECT_EQ(document->GetVoiceoverSounds().size(), 2u);
    EXPECT_EQ(AssetId(document->GetBackgroundSound()), "bg-sound");
    EXPECT_EQ(AssetId(document->GetVoiceOverSoundOnStep(5)), "voice-5");
    // Steps without a voice-over and steps outside the path both give null, negative numbers
    // included, so callers need no range check but must test the pointer.
    for (int step : { -1, 0, 3, 6, 100 })
        EXPECT_EQ(document->GetVoiceOverSoundOnStep(step), nullptr) << step;

    auto silent = LoadFixture("path-unmatched.xml");
    EXPECT_EQ(silent->GetBackgroundSound(), nullptr);
    EXPECT_TRUE(silent->GetSounds().empty());
}

TEST(Document, AspectRatioCodes)
{
    EXPECT_EQ(LoadFixture("path.xml")->GetAspectRatio(), kevra::viewer::ASPECT_RATIO_4_3);
    EXPECT_EQ(LoadFixture("path-unmatched.xml")->GetAspectRatio(), kevra::viewer::ASPECT_RATIO_NONE);
    // Only two ratios have a code of their own. Custom, off and unknown share 0, so the code alone
    // can't tell them apart.
    const std::vector<std::pair<tinykdom2::AspectRatio::Value, int>> table {
        { tinykdom2::AspectRatio::k16_9, 2 },
        { tinykdom2::AspectRatio::k4_3, 1 },
        { tinykdom2::AspectRatio::kCustom, 0 },
        { tinykdom2::AspectRatio::kOff, 0 },
        { tinykdom2::AspectRatio::kUnknown, 0 },
    };
    for (auto [value, code] : table) {
        tinykdom2::Kevra model;
        model.SetAspectRatio(tinykdom2::AspectRatio(value));
        EXPECT_EQ(Document(std::move(model)).GetAspectRatio(), code) << value;
    }
}

TEST(Document, CollectsFontsWithSafeLocalNames)
{
    LogCapture log;
    auto document = LoadFixture("path.xml");
    std::vector<std::tuple<std::string, std::string, std::string>> faces;
    std::vector<std::pair<std::string, std::string>> classes;
    // The first callback gets a local file name, the face and the source as written in the
    // document; the second gets a class name and its face. Both fill local vectors by reference,
    // which works because they have run by the time CollectFonts returns.
    document->CollectFonts([&](const std::string& path, const FontFaceId& face, const std::string& source) { faces.emplace_back(path, face.GetId(), source); },
        [&](const std::string& name, const FontFaceId& face) { classes.emplace_back(name, face.GetId()); });

    using kevra::FONT_STYLE_ITALIC;
    using kevra::FONT_STYLE_NORMAL;
    using kevra::FONT_WEIGHT_BOLD;
    using kevra::FONT_WEIGHT_NORMAL;
    // The local name swaps the source's extension for .keg or adds it where there is none.
    // Separators and ".." are removed rather than replaced, so "../../x" leaves "x" and
    // "/etc/passwd" leaves "etcpasswd". The source itself is passed on unchanged. As vectors are
    // compared, the order of the faces counts too.
    decltype(faces) expectedFaces {
        { "open-sans.keg", FontFaceId("Open Sans", FONT_WEIGHT_NORMAL, FONT_STYLE_NORMAL).GetId(), "open-sans.ttf" },
        { "open-sans-bold-italic.keg", FontFaceId("Open Sans", FONT_WEIGHT_BOLD, FONT_STYLE_ITALIC).GetId(), "open-sans-bold-italic.otf" },
        // Document text never reaches a path as it stands: no separator, no "..", no root.
        { "x.keg", FontFaceId("Hostile", FONT_WEIGHT_NORMAL, FONT_STYLE_NORMAL).GetId(), "../../x" },
        { "ab.keg", FontFaceId("Hostile", FONT_WEIGHT_NORMAL, FONT_STYLE_NORMAL).GetId(), "a\\b" },
        { "etcpasswd.keg", FontFaceId("Hostile", FONT_WEIGHT_NORMAL, FONT_STYLE_NORMAL).GetId(), "/etc/passwd" },
    };
    EXPECT_EQ(faces, expectedFaces);
    // Nothing is left of ".." after that removal, so there is no name to give. The face is skipped
    // with a warning and the remaining faces are still reported.
    EXPECT_EQ(log.LevelOf("Document::CollectFonts: Skipping font face with unusable source: '..'"), kevra::LOG_WARN);

    decltype(classes) expectedClasses {
        { "body", FontFaceId("Open Sans", FONT_WEIGHT_BOLD, FONT_STYLE_NORMAL).GetId() },
        { "title", FontFaceId("Serif Display", FONT_WEIGHT_NORMAL, FONT_STYLE_ITALIC).GetId() },
    };
    EXPECT_EQ(classes, expectedClasses);

    int faceCount = 0;
    // An empty class callback is allowed and skips that part. The count of 5 again leaves out the
    // skipped face.
    document->CollectFonts([&](const std::string&, const FontFaceId&, const std::string&) { ++faceCount; }, {});
    EXPECT_EQ(faceCount, 5);
}

TEST(Document, SerializeOnlyWarns)
{
    LogCapture log;
    Document document { tinykdom2::Kevra() };
    EXPECT_FALSE(document.HasUnknownElements());
    // The call has no result to check, so the warning in the log is the only sign a caller gets.
    document.Serialize(kevra::Path(kevra::TEMPORARY, "out.xml"));
    EXPECT_EQ(log.LevelOf("Document::Serialize: serialization is not enabled"), kevra::LOG_WARN);
}

// The document model's own lines land in the viewer log with their levels.
TEST(Document, ReaderLinesReachTheViewerLog)
{
    // Routing has to be set up before the first Deserialize, or its lines would not reach the
    // captured log.
    kevra::viewer::RouteDocumentModelLog();
    LogCapture log;
    tinykdom2::Kevra model;
    // Names outside the schema are reported as unknown, which is a milder result than failure and
    // is logged as a warning. The unclosed element further down fails outright and is logged as an
    // error.
    EXPECT_TRUE(tinykdom2::xml::Deserialize("<kevra><xFields><xField name=\"hologramSettings\"><xBool value=\"true\"/></xField></xFields></kevra>", model).IsUnknown());
    EXPECT_EQ(log.LevelOf("xml::Deserialize: the document uses names this schema does not know"), kevra::LOG_WARN);
    for (const auto& line : log.Lines())
        EXPECT_EQ(line.channel, "kevra_log:default");
    // The text looked up below is also the start of the earlier warning, so without clearing the
    // lookup could find that line instead of the error.
    log.Clear();
    tinykdom2::Kevra broken;
    EXPECT_TRUE(tinykdom2::xml::Deserialize("<kevra>", broken).IsFailed());
    EXPECT_EQ(log.LevelOf("xml::Deserialize: "), kevra::LOG_ERROR);
}

} // namespace
