/*
 * Checks how tinykdom2 document values become viewer values: references into object pointers,
 * smart structures into components, rich text into paragraphs with style runs, and colours,
 * rectangles and enums into their viewer counterparts. References are resolved against a
 * FakeObjectLookup holding just the ids a test lists, so an id left out of that list acts as a
 * dangling reference. Warnings are compared as whole ordered lists, which means that a changed
 * lookup order or one extra message fails a test. Rich text and the first smart structure come
 * from XML fixtures, the other inputs are built in place.
 */
#include "scene_test_support.h"

#include <kevra/text/paragraph.h>
#include <kevra/viewer/scene/kdom_utils.h>

#include <log_capture.h>

#include <gtest/gtest.h>

#include <vector>

using namespace kevra;
using namespace kevra::viewer;
using kevra::viewer::testing::FakeObjectLookup;
using kevra::viewer::testing::ObjectById;
using kevra::viewer::testing::ReadFixture;

namespace {

FakeObjectLookup SceneOf(std::initializer_list<const char*> ids)
{
    FakeObjectLookup scene;
    for (const char* id : ids)
        scene.Add(id);
    return scene;
}

// Matches the level exactly, not as a threshold, and keeps the captured order, so callers can
// check which lookup came first.
std::vector<std::string> Messages(const LogCapture& log, uint32_t level)
{
    std::vector<std::string> out;
    for (const auto& line : log.Lines()) {
        if (line.level == level)
            out.push_back(line.message);
    }
    return out;
}

TEST(KdomUtils, MissingReferencesAreWarnedAndSkipped)
{
    FakeObjectLookup scene = SceneOf({ "a", "b" });
    // Has to exist before the conversion runs, or the warnings would not be captured.
    LogCapture log;
    // The missing "x" closes up instead of leaving a null: three references give two pointers,
    // still in reference order.
    std::vector<ZObject*> objects = KdomObjectRefsToZObjects(scene, { tinykdom2::Ref("a"), tinykdom2::Ref("x"), tinykdom2::Ref("b") });
    EXPECT_EQ(objects, (std::vector<ZObject*> { scene.Get("a"), scene.Get("b") }));
    // One missing list entry gives two warnings, the failed lookup and then the skipped entry. A
    // missing baseline, further down, gives the lookup warning alone.
    EXPECT_EQ(Messages(log, LOG_WARN), (std::vector<std::string> { "Couldn't find object for id: 'x'", "Missing entity \"x\" from scene" }));
}

TEST(KdomUtils, SmartStructuresResolveChildrenAndBaseline)
{
    tinykdom2::Kevra model = ReadFixture("structures.xml");
    FakeObjectLookup scene = SceneOf({ "a", "b" });
    LogCapture log;
    // Fatal on failure, because the next statement dereferences the result twice.
    ASSERT_TRUE(model.GetOverview().GetSmartStructure());
    SmartStructureComponent linear = ConvertSmartStructure(scene, **model.GetOverview().GetSmartStructure());
    EXPECT_EQ(linear.GetChildren(), (std::vector<ZObject*> { scene.Get("a"), scene.Get("b") }));
    // A baseline that cannot be found becomes null and does not cost the structure its children.
    EXPECT_EQ(linear.GetBaseline(), nullptr);
    // The baseline is looked up before the children.
    EXPECT_EQ(Messages(log, LOG_WARN),
        (std::vector<std::string> { "Couldn't find object for id: 'gone'", "Couldn't find object for id: 'x'", "Missing entity \"x\" from scene" }));

    tinykdom2::LinearSmartStructure withBaseline;
    withBaseline.SetChildren({ tinykdom2::Ref("b") });
    // The same type with a baseline that resolves, so the null above comes from the lookup and not
    // from the conversion ignoring baselines.
    withBaseline.SetBaseline(tinykdom2::Ref("a"));
    SmartStructureComponent found = ConvertSmartStructure(scene, withBaseline);
    EXPECT_EQ(found.GetChildren(), (std::vector<ZObject*> { scene.Get("b") }));
    EXPECT_EQ(found.GetBaseline(), scene.Get("a"));

    tinykdom2::ChainSmartStructure chain;
    chain.SetChildren({ tinykdom2::Ref("a") });
    // The visitor replaces what the component held.
    ConvertSmartStructureVisitor<FakeObjectLookup> visitor(scene, found);
    chain.AcceptSumVisitor(visitor);
    EXPECT_EQ(found.GetChildren(), (std::vector<ZObject*> { scene.Get("a") }));
    // The component still pointed at "a" as its baseline from the linear structure. A chain sets
    // none, so the old pointer must be reset and not merely left alone.
    EXPECT_EQ(found.GetBaseline(), nullptr);
    tinykdom2::UnknownSmartStructure unknown;
    // An unknown structure empties the component too, dropping the "a" the chain just stored.
    unknown.AcceptSumVisitor(visitor);
    EXPECT_TRUE(found.GetChildren().empty());
}

TEST(KdomUtils, RichTextKeepsSpanStylesAsRuns)
{
    tinykdom2::Kevra model = ReadFixture("objects.xml");
    Text text = FromKdomType(ObjectById<tinykdom2::ZText>(model, "t-rich").GetText());
    // Fatal, since paragraphs 0 to 2 are indexed below.
    ASSERT_EQ(text.GetParagraphCount(), 3u);
    EXPECT_DOUBLE_EQ(text.GetWrapWidth(), 250.0);

    const Paragraph& first = text.GetParagraphAt(0);
    EXPECT_EQ(first.GetLength(), 11u);
    // Two runs cover the 11 characters: 0 to 5 are bold and coloured, 6 to 10 are plain. The
    // checks at 5 and 6 pin the boundary from both sides.
    EXPECT_EQ(first.GetCharacterStyleRanges().size(), 2u);
    const CharacterStyleContainer& bold = first.GetStyleAt(0);
    // Colours are packed as red, green, blue, alpha from the high byte down, with alpha filled in
    // as FF.
    EXPECT_EQ(bold.GetColor(), 0x112233FFu);
    EXPECT_EQ(bold.GetWeight(), FONT_WEIGHT_BOLD);
    // The set mask tells which attributes the span itself gave, apart from their values.
    EXPECT_EQ(bold.GetSetMask(), CharacterStyleContainer::COLOR | CharacterStyleContainer::WEIGHT);
    EXPECT_EQ(first.GetStyleAt(5), bold);
    EXPECT_EQ(first.GetStyleAt(6), CharacterStyleContainer());
    EXPECT_EQ(first.GetStyleAt(6).GetSetMask(), 0);
    EXPECT_EQ(first.GetParagraphStyle().GetAlignment(), ALIGNMENT_RIGHT);

    const Paragraph& second = text.GetParagraphAt(1);
    EXPECT_EQ(second.GetParagraphStyle().GetAlignment(), ALIGNMENT_CENTER);
    // Underline is given and switched off. The value alone would look like a span that never
    // mentions underline; the mask bit keeps the two apart.
    EXPECT_EQ(second.GetStyleAt(0).GetSetMask(), CharacterStyleContainer::UNDERLINE);
    EXPECT_FALSE(second.GetStyleAt(0).GetUnderline());

    const Paragraph& third = text.GetParagraphAt(2);
    EXPECT_EQ(third.GetParagraphStyle().GetAlignment(), ALIGNMENT_JUSTIFY);
    EXPECT_EQ(third.GetParagraphStyle().GetListType(), LIST_TYPE_BULLET);
    EXPECT_EQ(third.GetParagraphStyle().GetIndent(), 2);
    // Links found in the text are styled as such.
    EXPECT_EQ(text.GetLinks().size(), 1u);

    // No paragraphs is valid input: the wrap width is still carried over.
    Text empty = FromKdomType(tinykdom2::Text { {}, 40.0 });
    EXPECT_EQ(empty.GetParagraphCount(), 0u);
    EXPECT_DOUBLE_EQ(empty.GetWrapWidth(), 40.0);
}

TEST(KdomUtils, SpanStyleSetsOnlyWhatTheSpanHolds)
{
    tinykdom2::Text::SpanStyle all;
    // The flags decide what is converted; the values below count because their flags are on.
    all.hasColor = all.hasFont = all.hasSize = all.hasWeight = all.hasStyle = all.hasUnderline = true;
    all.color = tinykdom2::Color(1, 2, 3);
    all.font = "Mono";
    all.size = 12.5;
    all.weight = tinykdom2::Text::FontWeight::Normal;
    all.style = tinykdom2::Text::FontStyle::Italic;
    all.underline = true;
    CharacterStyleContainer style = FromKdomType(all);
    // Six attributes give six bits: 1 + 2 + 4 + 8 + 16 + 32 = 63.
    EXPECT_EQ(style.GetSetMask(), 63);
    EXPECT_EQ(style.GetColor(), 0x010203FFu);
    EXPECT_EQ(style.GetFontFamily(), "Mono");
    EXPECT_FLOAT_EQ(style.GetSize(), 12.5f);
    EXPECT_EQ(style.GetWeight(), FONT_WEIGHT_NORMAL);
    EXPECT_EQ(style.GetStyle(), FONT_STYLE_ITALIC);
    EXPECT_TRUE(style.GetUnderline());
    // With no flag on, nothing is marked as set, whatever the value fields hold.
    EXPECT_EQ(FromKdomType(tinykdom2::Text::SpanStyle()).GetSetMask(), 0);
}

TEST(KdomUtils, ValueConversions)
{
    Color color = FromKdomType(tinykdom2::Color(255, 0, 128));
    EXPECT_FLOAT_EQ(color.r, 1.0f);
    EXPECT_FLOAT_EQ(color.g, 0.0f);
    // Byte channels are divided by 255, so 128 becomes about 0.502. The source colour is built
    // from three channels, and alpha comes out as 1.
    EXPECT_FLOAT_EQ(color.b, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(color.a, 1.0f);

    EXPECT_EQ(FromKdomType(tinykdom2::Transform(1, 2, 3, 4)), Transform2D(1, 2, 3, 4));
    EXPECT_EQ(FromKdomType(tinykdom2::Rectangle(1, 2, 3, 4)), Rectangle(1, 2, 3, 4));
    EXPECT_EQ(FromKdomTypeToString(std::nullopt), "");
    EXPECT_EQ(FromKdomTypeToString(tinykdom2::String("id")), "id");

    // An unknown fill type falls back to solid, so two source values share one result.
    const std::vector<std::pair<tinykdom2::FillType::Value, int>> fills {
        { tinykdom2::FillType::kLinear, FILL_LINEAR_GRADIENT },
        { tinykdom2::FillType::kRadial, FILL_RADIAL_GRADIENT },
        { tinykdom2::FillType::kSolid, FILL_SOLID },
        { tinykdom2::FillType::kUnknown, FILL_SOLID },
    };
    for (auto [value, kind] : fills)
        EXPECT_EQ(FromKdomType(tinykdom2::FillType(value)), kind) << value;

    using TA = tinykdom2::Text::Alignment;
    EXPECT_EQ(FromKdomType(TA::Left), ALIGNMENT_LEFT);
    EXPECT_EQ(FromKdomType(TA::Right), ALIGNMENT_RIGHT);
    EXPECT_EQ(FromKdomType(TA::Center), ALIGNMENT_CENTER);
    EXPECT_EQ(FromKdomType(TA::Justify), ALIGNMENT_JUSTIFY);
    // Alignment is carried over by number: 7 stays 7 and is not replaced by a default.
    EXPECT_EQ(FromKdomType(static_cast<TA>(7)), static_cast<Alignment>(7));
    EXPECT_EQ(FromKdomType(tinykdom2::Text::ListType::None), LIST_TYPE_NONE);
    // List types differ from alignments here: the number 5 is not kept but turns into a bullet.
    EXPECT_EQ(FromKdomType(static_cast<tinykdom2::Text::ListType>(5)), LIST_TYPE_BULLET);
    EXPECT_EQ(FromKdomType(tinykdom2::Text::FontWeight::Bold), FONT_WEIGHT_BOLD);
    EXPECT_EQ(FromKdomType(tinykdom2::Text::FontStyle::Normal), FONT_STYLE_NORMAL);

    // FontWeight and FontStyle are separate types from their namesakes inside Text and have their
    // own overloads. Their unknown values fall back to normal.
    EXPECT_EQ(FromKdomType(tinykdom2::FontWeight(tinykdom2::FontWeight::kBold)), FONT_WEIGHT_BOLD);
    EXPECT_EQ(FromKdomType(tinykdom2::FontWeight(tinykdom2::FontWeight::kNormal)), FONT_WEIGHT_NORMAL);
    EXPECT_EQ(FromKdomType(tinykdom2::FontWeight(tinykdom2::FontWeight::kUnknown)), FONT_WEIGHT_NORMAL);
    EXPECT_EQ(FromKdomType(tinykdom2::FontStyle(tinykdom2::FontStyle::kItalic)), FONT_STYLE_ITALIC);
    EXPECT_EQ(FromKdomType(tinykdom2::FontStyle(tinykdom2::FontStyle::kUnknown)), FONT_STYLE_NORMAL);
}

} // namespace
