/*
 * Checks how enumeration types turn text into a number, a text and a feature level, and what they
 * keep of a text they don't know. One parameterised test runs a table of cases, each holding a
 * function that builds its enumeration and reports an Observed to compare field by field. The
 * remaining tests cover what the table can't: state left over from an earlier set, construction
 * from numbers, copies and moves, and the order of the definition lists.
 */
#include <core/kdom/model.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace tinykdom2;

namespace {

// The text is held as a std::string because the enumeration it was read from is gone by the time
// the test compares it.
struct Observed {
    int value;
    std::string valueString;
    Feature feature;
};

// Hides the enumeration type behind a common signature, so cases of different types fit in one
// table. The lambda captures the pointer, not the characters, so the text has to outlive it, as a
// string literal does.
template<class E>
std::function<Observed()> fromText(const char* text)
{
    return [text] {
        E e;
        e.SetFromString(text);
        return Observed { e.GetValue(), e.GetValueString(), e.GetFeature() };
    };
}

template<class E>
std::vector<std::string> names(const std::vector<EnumDef>& defs)
{
    std::vector<std::string> out;
    for (const EnumDef& def : defs)
        out.push_back(def.name);
    return out;
}

} // namespace

// The name becomes the test's suffix, so it has to be unique and made of letters, digits and
// underscores.
struct EnumCase {
    const char* name;
    std::function<Observed()> read;
    Observed expected;
};

class EnumTextTest : public ::testing::TestWithParam<EnumCase> {};

TEST_P(EnumTextTest, ReadsKnownNamesAndKeepsUnknownOnes)
{
    Observed got = GetParam().read();
    EXPECT_EQ(got.value, GetParam().expected.value);
    EXPECT_EQ(got.valueString, GetParam().expected.valueString);
    EXPECT_EQ(got.feature, GetParam().expected.feature);
}

// Matching is exact: case counts, and a prefix such as "sing" is not enough. An unknown text gets
// the number after the last known one: AspectRatio has four names, numbered 0 to 3, so "21:9"
// gives 4 and is kept as the value string.
INSTANTIATE_TEST_SUITE_P(Enumerations, EnumTextTest,
    ::testing::Values(EnumCase { "font_style_normal", fromText<FontStyle>("normal"), { 1, "normal", Feature::Base } },
        EnumCase { "font_style_capitalised", fromText<FontStyle>("Normal"), { 2, "Normal", Feature::Unknown } },
        EnumCase { "font_weight_normal", fromText<FontWeight>("normal"), { 1, "normal", Feature::Base } },
        EnumCase { "shape_wrong_case", fromText<ShapeType>("Oval"), { 3, "Oval", Feature::Unknown } },
        EnumCase { "topic_experimental", fromText<TopicType>("ChainAllowedInTopics"), { 0, "ChainAllowedInTopics", Feature::Experimental } },
        EnumCase { "topic_frame", fromText<TopicType>("Frame"), { 1, "Frame", Feature::Base } },
        EnumCase { "topic_small_frame", fromText<TopicType>("frame"), { 3, "frame", Feature::Unknown } },
        EnumCase { "kevra_brio_sorts_first_numbers_second", fromText<KevraType>("brio"), { 1, "brio", Feature::Base } },
        EnumCase { "aspect_digits", fromText<AspectRatio>("4:3"), { 1, "4:3", Feature::Base } },
        EnumCase { "aspect_unknown", fromText<AspectRatio>("21:9"), { 4, "21:9", Feature::Unknown } },
        EnumCase { "layer_dashes", fromText<BackgroundLayerType>("fade-between-transparent-layers"), { 1, "fade-between-transparent-layers", Feature::Base } },
        EnumCase { "empty_text", fromText<CoverType>(""), { 2, "", Feature::Unknown } },
        EnumCase { "prefix_of_a_value", fromText<CoverType>("sing"), { 2, "sing", Feature::Unknown } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Enumerations, SettingAValueClearsTheUnknownText)
{
    ShapeType shape;
    shape.SetFromString("Oval");
    ASSERT_EQ(shape.GetValue(), ShapeType::kUnknown);
    shape.SetValue(ShapeType::kOval);
    EXPECT_STREQ(shape.GetValueString(), "oval");
    EXPECT_EQ(shape.GetFeature(), Feature::Base);
    EXPECT_EQ(shape, ShapeType(ShapeType::kOval)); // the raw text is gone, not just hidden

    // Reading a known name must drop the earlier unknown text too, or the comparison with a fresh
    // kItalic would fail.
    FontStyle style;
    style.SetFromString("Normal");
    style.SetFromString(std::string("italic"));
    EXPECT_EQ(style, FontStyle(FontStyle::kItalic));
}

TEST(Enumerations, ConstructedFromANumberHaveNoRawText)
{
    AspectRatio ratio(AspectRatio::kOff);
    EXPECT_EQ(ratio.GetValue(), 3);
    EXPECT_STREQ(ratio.GetValueString(), "off");
    EXPECT_EQ(ratio.GetFeature(), Feature::Base);
    EXPECT_EQ(ratio, AspectRatio(static_cast<AspectRatio::Value>(3)));
}

// An unknown text is in no definition list, so the object has to carry it along; a copy of the
// number alone would lose "conic".
TEST(Enumerations, CopiesCarryTheUnknownText)
{
    FillType fill;
    fill.SetFromString("conic");
    FillType copy = fill;
    EXPECT_STREQ(copy.GetValueString(), "conic");
    FillType moved = std::move(copy);
    EXPECT_STREQ(moved.GetValueString(), "conic");
    EXPECT_EQ(moved.GetFeature(), Feature::Unknown);
}

// -1 lies before the first definition, so it must not be used as an index; the result is an empty
// text rather than a null pointer.
TEST(Enumerations, ANumberOutsideTheListReportsUnknown)
{
    KevraType kind(static_cast<KevraType::Value>(-1));
    EXPECT_EQ(kind.GetFeature(), Feature::Unknown);
    EXPECT_STREQ(kind.GetValueString(), "");
}

TEST(Enumerations, DefinitionListsKeepTableOrderAndSortedCopiesByteOrder)
{
    EXPECT_EQ(names<FillType>(FillType::GetEnumDefs()), (std::vector<std::string> { "linear", "radial", "solid" }));
    EXPECT_EQ(names<KevraType>(KevraType::GetEnumDefs()), (std::vector<std::string> { "converted-from-core", "brio" }));
    EXPECT_EQ(names<KevraType>(KevraType::GetSortedEnumDefs()), (std::vector<std::string> { "brio", "converted-from-core" }));
    // Byte order puts digits before letters, and "1" before "4"; it does not compare the ratios as
    // numbers.
    EXPECT_EQ(names<AspectRatio>(AspectRatio::GetSortedEnumDefs()), (std::vector<std::string> { "16:9", "4:3", "custom", "off" }));
    EXPECT_EQ(names<TopicType>(TopicType::GetSortedEnumDefs()),
        (std::vector<std::string> { "ChainAllowedInTopics", "Frame", "WrappedInTopicContainer" }));
    // In table order, a definition's position equals its value. The sorted copy breaks that:
    // "brio" comes first there but still has the value 1.
    for (std::size_t i = 0; i < KevraType::GetEnumDefs().size(); ++i)
        EXPECT_EQ(KevraType::GetEnumDefs()[i].value, static_cast<int>(i));
    EXPECT_EQ(&FillType::GetEnumDefs(), &FillType::GetEnumDefs()); // built once
    EXPECT_STREQ(FontWeight::GetTypeName(), "FontWeight");
}
