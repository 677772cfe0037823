/*
 * Pins down the small pieces that the schema tables and the style code are built on. DefName gives
 * the ordering, SortedDefs arranges a list by it, and FindDef is then tried on lists arranged that
 * way. The remaining tests cover the spelling of element names, the contents of selectors, the
 * defaults of primitives and the name kept by an unknown constructor.
 */
#include <core/kdom/model.h>
#include <core/kdom/xml/names.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tinykdom2;

namespace {

// Builds optional base-feature entries numbered by their place in the argument list. The size is
// read before the entry is added, so the first one gets index 0.
std::vector<FieldDef> fields(std::initializer_list<const char*> names)
{
    std::vector<FieldDef> out;
    for (const char* name : names)
        out.emplace_back(name, false, Feature::Base, static_cast<int>(out.size()));
    return out;
}

} // namespace

TEST(DefName, OrdersByBytesWithCapitalsFirstAndPrefixesBeforeLongerNames)
{
    // Capital letters have smaller byte values than small ones, so Z comes before a, unlike in a
    // dictionary.
    EXPECT_TRUE(DefName("ZObject") < DefName("aspectRatio"));
    EXPECT_TRUE(DefName("background") < DefName("backgroundSound"));
    EXPECT_FALSE(DefName("backgroundSound") < DefName("background"));
    // Names are compared as text and not as numbers: the byte for 1 is below the byte for 4, which
    // puts 16:9 first.
    EXPECT_TRUE(DefName("16:9") < DefName("4:3"));
    // A name must not be less than itself; standard sorting algorithms require this of a
    // comparison.
    EXPECT_FALSE(DefName("off") < DefName("off"));
}

TEST(SortedDefs, SortsByNameAndKeepsEachEntrysIndex)
{
    auto sorted = SortedDefs(fields({ "zObjects", "aspectRatio", "ZObject", "background", "backgroundSound" }));
    std::vector<std::string> names;
    std::vector<int> indices;
    for (const FieldDef& def : sorted) {
        names.push_back(def.name);
        indices.push_back(def.index);
    }
    EXPECT_EQ(names, (std::vector<std::string> { "ZObject", "aspectRatio", "background", "backgroundSound", "zObjects" }));
    // Each number is the entry's place in the unsorted input. ZObject was given third and so
    // carries 2, while zObjects was given first and carries 0 although it now stands last.
    EXPECT_EQ(indices, (std::vector<int> { 2, 1, 3, 4, 0 }));
}

struct FindCase {
    const char* name;
    const char* sought;
    const char* found; // null when nothing may match
};

class FindDefTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindDefTest, MatchesWholeNamesOnly)
{
    // Sorted, this reads aspectRatio, backgroundSound, id, zCircle, zCircleFrame. The rows below
    // use both ends of it and the two neighbours where one name begins the other.
    auto sorted = SortedDefs(fields({ "backgroundSound", "zCircle", "zCircleFrame", "aspectRatio", "id" }));
    const FieldDef* def = FindDef(sorted, GetParam().sought);
    if (!GetParam().found) {
        EXPECT_EQ(def, nullptr);
        return;
    }
    // An ASSERT and not an EXPECT, because the next line reads through the pointer.
    ASSERT_NE(def, nullptr);
    EXPECT_STREQ(def->name, GetParam().found);
}

// The misses cover a name that is only the start of an entry, one that runs past an entry, a
// different capital, and names that sort before the first or after the last entry. The empty name
// must not match either, although it is a prefix of every entry.
INSTANTIATE_TEST_SUITE_P(FindDef, FindDefTest,
    ::testing::Values(FindCase { "exact", "zCircle", "zCircle" }, FindCase { "longer_sibling", "zCircleFrame", "zCircleFrame" },
        FindCase { "first", "aspectRatio", "aspectRatio" }, FindCase { "last", "zCircleFrame", "zCircleFrame" },
        FindCase { "prefix_of_a_name", "background", nullptr }, FindCase { "other_case", "ZCircle", nullptr },
        FindCase { "longer_than_any", "zCircleFrames", nullptr }, FindCase { "before_all", "AAA", nullptr },
        FindCase { "after_all", "zz", nullptr }, FindCase { "empty", "", nullptr }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindDef, AnswersNoneOnAnEmptyList)
{
    // The lookup also works on enum and constructor entries, and an empty list must give null
    // without any element being read.
    std::vector<EnumDef> empty;
    EXPECT_EQ(FindDef(empty, "off"), nullptr);
    std::vector<ConstructorDef> none;
    EXPECT_EQ(FindDef(none, ""), nullptr);
}

TEST(NameHelpers, TurnTheFirstAsciiLetterOnly)
{
    EXPECT_EQ(xml::Decapitalize(Kevra::GetTypeName()), "kevra");
    EXPECT_EQ(xml::Decapitalize("StyleBlock"), "styleBlock");
    EXPECT_EQ(xml::Capitalize("topicType"), "TopicType");
    EXPECT_EQ(xml::Capitalize(""), "");
    EXPECT_EQ(xml::Decapitalize(""), "");
    EXPECT_EQ(xml::Capitalize("16:9"), "16:9");
    // These bytes are the UTF-8 form of "Été". Its first letter is a capital, but not an ASCII
    // one, so it must come through unchanged; altering one byte of the pair would spoil the
    // character.
    EXPECT_EQ(xml::Decapitalize("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");
}

TEST(NameHelpers, GiveTheElementNamesOfTypes)
{
    EXPECT_STREQ(xml::ProductTypeName<Kevra>(), "kevra");
    EXPECT_STREQ(xml::ProductTypeName<StyleBlock>(), "styleBlock");
    // Both sides are character pointers, so this compares addresses and not letters.
    EXPECT_EQ(xml::ProductTypeName<Kevra>(), xml::ProductTypeName<Kevra>()); // computed once, same text
    EXPECT_STREQ(xml::EnumTypeName<AspectRatio>(), "aspectRatio");
    // The X names follow a different pattern in each family: the enum's keeps its capital, the
    // sum's starts small like its element name, and the primitive's gets an x in front.
    EXPECT_STREQ(xml::EnumXTypeName<AspectRatio>(), "AspectRatio");
    EXPECT_STREQ(xml::SumTypeName<ZObject>(), "zObject");
    EXPECT_STREQ(xml::SumXTypeName<TopicChildBehaviour>(), "topicChildBehaviour");
    EXPECT_STREQ(xml::PrimitiveTypeName<Transform>(), "transform2D");
    EXPECT_STREQ(xml::PrimitiveXTypeName<SimpleSelector>(), "xSimpleSelector");
}

TEST(Selectors, SetOnlyTheTextsTheirKindUses)
{
    SimpleSelector all = CreateAllSelector();
    EXPECT_EQ(all, (SimpleSelector { "", "", "", SimpleSelector::Kind::All }));
    EXPECT_EQ(CreateElementClassSelector("text", "title"), (SimpleSelector { "", "text", "title", SimpleSelector::Kind::ElementClass }));
    // The dot stays part of the id; the text is not split into an element and a class.
    EXPECT_EQ(CreateIdSelector("a.b"), (SimpleSelector { "a.b", "", "", SimpleSelector::Kind::Id }));
    EXPECT_EQ(CreateClassSelector("big"), (SimpleSelector { "", "", "big", SimpleSelector::Kind::Class }));
    EXPECT_EQ(CreateElementSelector("zText"), (SimpleSelector { "", "zText", "", SimpleSelector::Kind::Element }));
}

TEST(Primitives, StartAtTheirSchemaDefaults)
{
    EXPECT_EQ(Transform(), Transform(0, 0, 1, 0));
    EXPECT_EQ(Int().value, 0);
    EXPECT_FALSE(Bool().value);
    EXPECT_TRUE(Text().paragraphs.empty());
    Text::SpanStyle style;
    EXPECT_FALSE(style.hasColor || style.hasFont || style.hasSize || style.hasWeight || style.hasStyle || style.hasUnderline);
}

TEST(BasicUnknownConstructor, KeepsACopyOfItsName)
{
    BasicUnknownConstructor unknown;
    EXPECT_STREQ(unknown.GetTypeName(), "");
    std::string name = "zWidget";
    unknown.SetTypeName(name.c_str());
    // Had the object stored the pointer it was given, the name would now read "changed" or point
    // at freed memory.
    name = "changed";
    EXPECT_STREQ(unknown.GetTypeName(), "zWidget");
}
