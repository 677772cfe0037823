/*
 * Checks the generated sum types of the model: creation by name and by number, the tables of
 * constructors, and visitors. A sum's table fixes its numbers: an entry's index is its constructor
 * type, and the unknown class takes the number after the last entry. The tests make objects
 * through CreateByName or CreateByType and then compare the number, the dynamic class and the name
 * that a visit reaches. Adding or reordering constructors changes the literal numbers expected
 * here, such as 21 and 22 for ZObject.
 */
#include <core/kdom/model.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tinykdom2;

namespace {

// Keeps the table's own order, so a caller can compare positions as well as names.
template<class Sum>
std::vector<std::string> constructorNames()
{
    std::vector<std::string> out;
    for (const ConstructorDef& def : Sum::GetConstructorDefs())
        out.push_back(def.name);
    return out;
}

// The name a visit reaches: a known class's type name, or the name an unknown object holds.
template<class Sum>
std::string visitedName(Sum& object)
{
    // The explicit return type gives one result type for all visited classes and copies the name
    // out of the object.
    auto name = [](auto& visited) -> std::string { return visited.GetTypeName(); };
    std::string result;
    // The visitor writes the lambda's answer through the pointer, so result must outlive the
    // visit.
    typename Sum::template SumVisitor<decltype(name)> visitor(name, &result);
    object.AcceptSumVisitor(visitor);
    return result;
}

} // namespace

TEST(Sums, CreateByNameGivesTheNamedConstructor)
{
    auto group = ZObject::CreateByName("zGroup");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->GetConstructorType(), ZObject::ConstructorType::kZGroup);
    EXPECT_NE(dynamic_cast<ZGroup*>(group.get()), nullptr);
    EXPECT_EQ(visitedName(*group), "zGroup");

    auto last = ZObject::CreateByName("zTopicContainer");
    // The table has 22 entries, so its last one has number 21.
    EXPECT_EQ(static_cast<int>(last->GetConstructorType()), 21);
    // The cast to a reference throws if the class is wrong, which fails the test without a
    // separate null check.
    EXPECT_EQ(dynamic_cast<ZTopicContainer&>(*last).GetLocalToWorld(), Transform());
}

TEST(Sums, AnUnknownNameGivesTheUnknownClassWithTheSumsCommonFields)
{
    auto widget = ZObject::CreateByName("zWidget");
    ASSERT_TRUE(widget);
    // One past the last constructor: numbers 0 to 21 are known classes, 22 is kUnknown.
    EXPECT_EQ(static_cast<int>(widget->GetConstructorType()), 22);
    auto* unknown = dynamic_cast<UnknownZObject*>(widget.get());
    ASSERT_NE(unknown, nullptr);
    EXPECT_STREQ(unknown->GetTypeName(), "zWidget");
    EXPECT_EQ(UnknownZObject::GetFeature(), Feature::Unknown);
    EXPECT_EQ(unknown->GetLocalToWorld(), Transform());
    std::vector<std::string> fields;
    for (const FieldDef& def : UnknownZObject::GetPropertyDefs())
        fields.push_back(def.name);
    // The order counts too: the comparison is between whole vectors, with id last.
    EXPECT_EQ(fields, (std::vector<std::string> { "styleClasses", "localToWorld", "id" }));
    EXPECT_EQ(visitedName(*widget), "zWidget");

    // A name that matches no entry is kept as given: ZText yields kUnknown and GetTypeName still
    // returns ZText, with its capital.
    for (const char* name : { "ZText", "zCircl", "flyToObject", "" }) {
        auto object = ZObject::CreateByName(name);
        EXPECT_EQ(object->GetConstructorType(), ZObject::ConstructorType::kUnknown) << name;
        EXPECT_STREQ(dynamic_cast<UnknownZObject&>(*object).GetTypeName(), name);
    }
}

TEST(Sums, CreateByTypeIsEmptyForNumbersThatNameNoConstructor)
{
    // Creation by number gives an empty pointer here, whereas creation by an unknown name gives an
    // object.
    EXPECT_FALSE(ZObject::CreateByType(ZObject::ConstructorType::kUnknown));
    EXPECT_FALSE(ZObject::CreateByType(static_cast<ZObject::ConstructorType>(-1)));
    EXPECT_FALSE(ZObject::CreateByType(static_cast<ZObject::ConstructorType>(1000)));
    // ChartStyle has one constructor, number 0, so 1 is already its unknown number.
    EXPECT_FALSE(ChartStyle::CreateByType(static_cast<ChartStyle::ConstructorType>(1)));
    // The bound repeats the table's size and has to grow with it.
    for (int type = 0; type < 22; ++type) {
        auto object = ZObject::CreateByType(static_cast<ZObject::ConstructorType>(type));
        // Stops the test before an empty pointer is dereferenced below.
        ASSERT_TRUE(object) << type;
        EXPECT_EQ(static_cast<int>(object->GetConstructorType()), type);
        // Ties three things together: the number, the index in the unsorted table and the name
        // reached by a visit.
        EXPECT_EQ(visitedName(*object), ZObject::GetConstructorDefs()[type].name);
    }
}

TEST(Sums, ConstructorNumbersFollowTheTableNotTheAlphabet)
{
    // By alphabet fadeInObjects would come second, as number 1; in the table it is fifth, so its
    // number is 4.
    EXPECT_EQ(constructorNames<PathAction>(), (std::vector<std::string> { "fadeInObject", "fadeOutObject", "zoomToObject",
                                                   "zoomToOverview", "fadeInObjects", "fadeOutObjects" }));
    EXPECT_EQ(PathAction::CreateByName("zoomToOverview")->GetConstructorType(), PathAction::ConstructorType::kZoomToOverview);
    EXPECT_EQ(static_cast<int>(PathAction::CreateByName("fadeInObjects")->GetConstructorType()), 4);
    EXPECT_EQ(ZObject::GetConstructorDefs().size(), 22u);
    EXPECT_STREQ(ZObject::GetConstructorDefs().front().name, "zGroup");
    EXPECT_STREQ(ZObject::GetConstructorDefs().back().name, "zTopicContainer");
    EXPECT_STREQ(ZObject::GetSortedConstructorDefs().front().name, "zArrow");
    // Sorting moves the entries but not their numbers: zArrow is first in the sorted list and
    // still has type 16. A type may therefore index GetConstructorDefs but not the sorted list.
    EXPECT_EQ(ZObject::GetSortedConstructorDefs().front().type, 16);
}

TEST(Sums, DefinitionListsAreBaseWhileSomeClassesAreExperimental)
{
    // The feature in a table entry is separate from the feature of the class it names. The entry
    // for fadeOutObject says Base, while FadeOutObject::GetFeature() says Experimental.
    for (const ConstructorDef& def : ZObject::GetConstructorDefs())
        EXPECT_EQ(def.feature, Feature::Base) << def.name;
    for (const ConstructorDef& def : PathAction::GetConstructorDefs())
        EXPECT_EQ(def.feature, Feature::Base) << def.name;
    EXPECT_EQ(ZShape::GetFeature(), Feature::Experimental);
    EXPECT_EQ(ZTopicContainer::GetFeature(), Feature::Experimental);
    EXPECT_EQ(ZGroup::GetFeature(), Feature::Base);
    EXPECT_EQ(FadeInObject::GetFeature(), Feature::Base);
    EXPECT_EQ(FadeOutObject::GetFeature(), Feature::Experimental);
    EXPECT_EQ(ChainSmartStructure::GetFeature(), Feature::Experimental);
    EXPECT_EQ(UnknownPathStep::GetFeature(), Feature::Unknown);
}

TEST(Sums, SingleConstructorSumsStillHaveAnUnknownAfterIt)
{
    auto style = ChartStyle::CreateByName("chartPdfStyle");
    EXPECT_EQ(style->GetConstructorType(), ChartStyle::ConstructorType::kChartPdfStyle);
    auto other = ChartStyle::CreateByName("chartSvgStyle");
    // With a single entry at 0, the unknown class gets 1.
    EXPECT_EQ(static_cast<int>(other->GetConstructorType()), 1);
    EXPECT_STREQ(ChartStyle::GetSumTypeName(), "ChartStyle");
    EXPECT_STREQ(TopicChildBehaviour::GetSumTypeName(), "TopicChildBehaviour");
}

TEST(SumVisitors, ReachTheObjectsOwnClass)
{
    auto cover = TopicChildBehaviour::CreateByName("cover");
    int calls = 0;
    bool sawCover = false;
    auto mark = [&](auto& visited) {
        ++calls;
        // Each call overwrites the flag, so the count of calls is checked as well.
        sawCover = std::is_same_v<std::decay_t<decltype(visited)>, Cover>;
    };
    TopicChildBehaviour::VoidSumVisitor<decltype(mark)> voidVisitor(mark);
    cover->AcceptSumVisitor(voidVisitor);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(sawCover);

    const TopicChildBehaviour& constCover = *cover;
    // With a const object auto& deduces a const class, so the answer is true only if the visitor
    // passes the object on without dropping const.
    auto isConst = [](auto& visited) { return std::is_const_v<std::remove_reference_t<decltype(visited)>>; };
    bool result = false;
    TopicChildBehaviour::ConstSumVisitor<decltype(isConst)> constVisitor(isConst, &result);
    constCover.AcceptSumVisitor(constVisitor);
    EXPECT_TRUE(result);

    auto unknown = Position::CreateByName("relative");
    auto fields = [](auto& visited) { return visited.GetPropertyDefs().size(); };
    // Starts at a value other than the expected 0, so the check shows that the visitor wrote its
    // result.
    std::size_t count = 99;
    Position::SumVisitor<decltype(fields)> countVisitor(fields, &count);
    unknown->AcceptSumVisitor(countVisitor);
    // The object visited here lists no fields, unlike UnknownZObject above, which lists three.
    EXPECT_EQ(count, 0u);
}
