// The value forms of the reader: records, fields, optionals and arrays, enumerations, sums.
#include "model_dump.h"
#include "reader_support.h"
#include "xml/deserializer.h"

#include <map>
#include <sstream>

using namespace tinykdom2;
using namespace kdomtest;

namespace {

// The xConstructor tag stays open here, so whoever uses this text must append any further fields
// and then the closing tag. Being an xConstructor, it also makes the reader take the values inside
// it in experimental form.
const std::string kLine = "<xConstructor type=\"zObject\" name=\"zLine\"><xField name=\"id\"><xString value=\"l\"/></xField>";

// A z-line in experimental form whose head is the given value of an optional connector end.
std::string lineHead(const std::string& value)
{
    // The value stands directly inside the xField, so callers also supply the wrapper of the
    // optional: xNothing, or xJust around a record.
    return zObjects(kLine + "<xField name=\"connectorHead\">" + value + "</xField></xConstructor>");
}

// A snippet, read in experimental mode, holding the given z-object items.
std::string snippetObjects(const std::string& items)
{
    // The xFields wrapper switches the reader to experimental mode, and the items land in the
    // zObjects array two records further down. Position, planet chapter and smart structure are
    // spelled out because one row expects a clean read, which an incomplete snippet would spoil.
    return root("<documentStyle><documentStyle>" + xFields("<xField name=\"topicSnippets\"><xJust><xConstructor type=\"topicSnippets\" name=\"stackAndPlanet\">"
                        "<xField name=\"stackChapter\"><xRecord type=\"topicStackChapterSnippet\">"
                        "<xField name=\"position\"><xConstructor type=\"position\" name=\"absolute\"><xField name=\"localToWorld\">"
                        "<xTransform2D x=\"0\" y=\"0\" rotation=\"0\" scale=\"1\"/></xField></xConstructor></xField>"
                        "<xField name=\"zObjects\"><xArray>"
        + items + "</xArray></xField></xRecord></xField>"
                  "<xField name=\"planetChapter\"><xRecord type=\"topicPlanetChapterSnippet\">"
                  "<xField name=\"position\"><xConstructor type=\"position\" name=\"wrapChildrenNoBaseline\"/></xField>"
                  "<xField name=\"smartStructure\"><xConstructor type=\"smartStructure\" name=\"chainSmartStructure\">"
                  "<xField name=\"id\"><xString value=\"s\"/></xField></xConstructor></xField>"
                  "</xRecord></xField></xConstructor></xJust></xField>") + "</documentStyle></documentStyle>");
}

std::string styleBlock(const std::string& fields)
{
    // The outer styleBlock is the field and not the record, so a caller passes a complete inner
    // styleBlock element, not bare style fields.
    return root("<documentStyle><documentStyle><styleDeclarations><array><styleDeclaration>"
                "<styleSelector><simpleSelector value=\"*\"/></styleSelector><styleBlock>"
        + fields + "</styleBlock></styleDeclaration></array></styleDeclarations></documentStyle></documentStyle>");
}

// No array element is added here, which lets a row put something else in its place, as
// not_an_array does.
std::string classes(const std::string& value) { return root("<background><background><styleClasses>" + value + "</styleClasses></background></background>"); }

// The fields of the first z-object in a dump: name to (present, first line of the value).
std::map<std::string, std::pair<bool, std::string>> objectFields(const std::string& dump)
{
    std::map<std::string, std::pair<bool, std::string>> out;
    std::istringstream lines(dump);
    int objects = 0;
    for (std::string line; std::getline(lines, line);) {
        // An object opens on a line with exactly four spaces of indent and a closing brace-opener
        // at its end. The prefix test comes first, so back() is not called on an empty line, and
        // the counter comes last, so it counts matching lines only. The second object ends the
        // scan before its fields could overwrite those of the first.
        if (line.rfind("    ", 0) == 0 && line[4] != ' ' && line.back() == '{' && ++objects > 1)
            break;
        // Field lines have exactly six spaces of indent. Deeper lines continue a nested value and
        // are skipped, which is why just the first line of a value is kept. The size test has to
        // come first, since line[6] is read afterwards.
        if (line.size() < 7 || line.compare(0, 6, "      ") != 0 || line[6] == ' ' || line[6] == '}')
            continue;
        std::size_t eq = line.find(" = ");
        std::string name = line.substr(6, eq - 6);
        // The dump marks a present field with a trailing exclamation mark. For a line with
        // "radius! = 2" after the indent, eq is 13, the name is cut as "radius!", and the entry
        // becomes radius with (true, "2").
        bool present = !name.empty() && name.back() == '!';
        if (present)
            name.pop_back();
        out[name] = { present, line.substr(eq + 3) };
    }
    return out;
}

// Casting to a reference throws std::bad_cast when the object has another type, so a wrong type
// ends the test at once. The result refers into the given Kevra, which must outlive it.
template<class T>
const T& first(const Kevra& kevra)
{
    return dynamic_cast<const T&>(*kevra.GetZObjects().at(0));
}

} // namespace

// One test body serves the four tables below. GoogleTest builds the test names from the row names,
// so these must be unique within a table and hold only letters, digits and underscores.
class ValueFormTest : public ::testing::TestWithParam<ReadCase> {};

// Each row reads into a fresh Kevra and is judged by the reported result alone; what a failed read
// leaves in the model is the subject of the separate tests further down.
TEST_P(ValueFormTest, ReportsTheFirstError)
{
    Kevra kevra;
    expectOutcome(GetParam(), xml::Deserialize(GetParam().xml, kevra));
}

// In plain mode a record is an element named after its type; in experimental mode it is an xRecord
// with a type attribute. The lineHead rows reach the second mode, and each form is refused in the
// other. Type names match by case, so StyleBlock is not styleBlock. A field that a constructor
// does not have, such as weight on content, is reported as unknown, while an empty xFields on a
// constructor without fields is accepted.
INSTANTIATE_TEST_SUITE_P(Records, ValueFormTest,
    ::testing::Values(ReadCase { "style_block_element", styleBlock("<styleBlock/>"), "" },
        ReadCase { "style_block_type_name_as_element", styleBlock("<StyleBlock/>"), "invalid record type: StyleBlock - expected: styleBlock" },
        ReadCase { "record_of_another_type", root("<background><sound/></background>"), "invalid record type: sound - expected: background" },
        ReadCase { "plain_xrecord", root("<background><xRecord type=\"background\"/></background>"), "invalid record type: xRecord - expected: background" },
        ReadCase { "xrecord", lineHead("<xJust><xRecord type=\"connectorEnd\"><xField name=\"target\"><xRef value=\"c\"/></xField></xRecord></xJust>"), "" },
        ReadCase { "plain_record_in_experimental_mode", lineHead("<xJust><connectorEnd/></xJust>"), "invalid xRecord element: connectorEnd" },
        ReadCase { "xrecord_without_type", lineHead("<xJust><xRecord/></xJust>"), "missing xRecord type" },
        ReadCase { "xrecord_capitalised_type", lineHead("<xJust><xRecord type=\"ConnectorEnd\"/></xJust>"),
            "invalid record type: ConnectorEnd - expected: connectorEnd" },
        ReadCase { "plain_field_in_xrecord", lineHead("<xJust><xRecord type=\"connectorEnd\"><target><ref value=\"c\"/></target></xRecord></xJust>"),
            "invalid xField: <target>" },
        ReadCase { "record_without_required_field", root("<templateInfo><templateInfo><themeId><string value=\"t\"/></themeId></templateInfo></templateInfo>"),
            "missing required field: baseId" },
        ReadCase { "content_with_a_field",
            root("<zObjects><array><zTopicContainer>" + id("tc") + "<topic><stackChapter><position><absolute><localToWorld><transform2D x=\"0\" y=\"0\" rotation=\"0\" scale=\"1\"/></localToWorld></absolute></position>"
                 "<xFields><xField name=\"topicChildren\"><xArray><xRecord type=\"topicChild\"><xField name=\"child\"><xRef value=\"a\"/></xField>"
                 "<xField name=\"behaviour\"><xConstructor type=\"topicChildBehaviour\" name=\"content\"><xField name=\"weight\"><xInt value=\"1\"/></xField></xConstructor></xField>"
                 "</xRecord></xArray></xField></xFields></stackChapter></topic></zTopicContainer></array></zObjects>"),
            "unknown field: weight", true },
        ReadCase { "content_with_empty_xfields", root("<zObjects><array><zTopicContainer>" + id("tc") + "<topic><page><xFields/></page></topic></zTopicContainer></array></zObjects>"), "" }),
    caseName);

// Field order is free: one row puts the required id last, after an xFields block. The experimental
// form ends with that block, so the bool behind it is plain again, whereas a plain bool inside the
// block is refused in favour of xBool. Text and comments around a value are passed over.
INSTANTIATE_TEST_SUITE_P(Fields, ValueFormTest,
    ::testing::Values(ReadCase { "object_without_id", object("zCircle", "<radius><double value=\"2\"/></radius>"), "missing required field: id" },
        ReadCase { "experimental_field_in_plain_form", object("zGroup", id("g") + xFields("<xField name=\"isChapter\"><bool value=\"true\"/></xField>")),
            "Invalid tag for primitive value: bool, expected: xBool" },
        ReadCase { "plain_field_after_experimental_one",
            object("zGroup", xFields("<xField name=\"isChapter\"><xBool value=\"true\"/></xField>") + "<enabledZoomReveal><bool value=\"true\"/></enabledZoomReveal>" + id("g")), "" },
        ReadCase { "text_and_comments_beside_the_value", object("zCircle", "<id> before <!-- c --><string value=\"c\"/> after </id>"), "" },
        ReadCase { "value_that_fails", object("zCircle", id("c") + "<radius><double value=\"wide\"/></radius>"), "Invalid double value" }),
    caseName);

// A plain optional is either nothing or the bare value, so xNothing and xJust fall through to the
// enum reader and fail there as "invalid enum". An experimental optional must be xNothing or
// xJust, and xJust must hold exactly one element; text does not count, so a text-only xJust is
// reported as empty. The content of a plain nothing is ignored. An unknown constructor keeps its
// unknown flag when it sits inside an optional.
INSTANTIATE_TEST_SUITE_P(OptionalsAndArrays, ValueFormTest,
    ::testing::Values(ReadCase { "array_of_text_only", classes("<array> text <!-- c --> </array>"), "" },
        ReadCase { "not_an_array", classes("<list/>"), "invalid array" },
        ReadCase { "plain_array_in_experimental_mode", zObjects(kLine + "<xField name=\"styleClasses\"><array/></xField></xConstructor>"), "invalid xArray" },
        ReadCase { "plain_items_in_xarray", zObjects(kLine + "<xField name=\"styleClasses\"><xArray><token value=\"a\"/></xArray></xField></xConstructor>"),
            "Invalid tag for primitive value: token, expected: xToken" },
        ReadCase { "xnothing_in_plain_mode", styleBlock("<styleBlock><fillType><xNothing/></fillType></styleBlock>"), "invalid enum: xNothing" },
        ReadCase { "xjust_in_plain_mode", styleBlock("<styleBlock><fillType><xJust/></fillType></styleBlock>"), "invalid enum: xJust" },
        ReadCase { "plain_nothing_in_experimental_mode", lineHead("<nothing/>"), "invalid xMaybe value" },
        ReadCase { "xjust_holding_only_text", lineHead("<xJust> text </xJust>"), "missing child element in <xJust>" },
        ReadCase { "xjust_holding_two", lineHead("<xJust><xRecord type=\"connectorEnd\"/><xRecord type=\"connectorEnd\"/></xJust>"),
            "too many child elements in <xJust>" },
        ReadCase { "xnothing", lineHead("<xNothing/>"), "" },
        ReadCase { "nothing_with_content", styleBlock("<styleBlock><fillType><nothing note=\"x\"><fillType value=\"solid\"/></nothing></fillType></styleBlock>"), "" },
        ReadCase { "optional_sum_of_unknown_constructor",
            root("<overview><overview><smartStructure><gridSmartStructure/></smartStructure></overview></overview>"),
            "unknown constructor requires xConstructor tag: gridSmartStructure", true }),
    caseName);

// Plain mode takes a constructor either as its own element or as an xConstructor; experimental
// mode takes only the latter. The type attribute is checked before the name: an xConstructor
// lacking both reports the type, and pathStep with the valid name zText fails on the type. Unknown
// names set the unknown flag, but the wording differs: a bare element is told to use xConstructor,
// while an xConstructor such as zWidget is simply an unknown constructor. Missing fields and wrong
// types do not set the flag.
INSTANTIATE_TEST_SUITE_P(Sums, ValueFormTest,
    ::testing::Values(ReadCase { "xconstructor_in_plain_mode", zObjects("<xConstructor type=\"zObject\" name=\"zText\">" + std::string("<xField name=\"id\"><xString value=\"x\"/></xField></xConstructor>") + "<zText>" + id("y") + "</zText>"), "" },
        ReadCase { "constructor_in_experimental_mode", snippetObjects("<xConstructor type=\"zObject\" name=\"zText\"><xField name=\"id\"><xString value=\"t\"/></xField></xConstructor>"), "" },
        ReadCase { "plain_constructor_in_experimental_mode", snippetObjects("<zText>" + id("t") + "</zText>"), "xConstructor is required" },
        ReadCase { "xconstructor_without_attributes", zObjects("<xConstructor/>"), "missing type in xConstructor" },
        ReadCase { "xconstructor_without_name", zObjects("<xConstructor type=\"zObject\"/>"), "missing name in xConstructor" },
        ReadCase { "xconstructor_capitalised_type", zObjects("<xConstructor type=\"ZObject\" name=\"zText\"/>"),
            "invalid xConstructor type: ZObject - expected: zObject" },
        ReadCase { "xconstructor_of_another_sum", zObjects("<xConstructor type=\"pathStep\" name=\"zText\"/>"),
            "invalid xConstructor type: pathStep - expected: zObject" },
        ReadCase { "capitalised_constructor", zObjects("<ZText/>"), "unknown constructor requires xConstructor tag: ZText", true },
        ReadCase { "constructor_of_another_sum", zObjects("<flyToObject/>"), "unknown constructor requires xConstructor tag: flyToObject", true },
        ReadCase { "unknown_xconstructor", zObjects("<xConstructor type=\"zObject\" name=\"zWidget\"/>"), "unknown constructor: zWidget", true },
        ReadCase { "single_constructor_sum_needs_its_element",
            root("<documentStyle><documentStyle>" + xFields("<xField name=\"chartStyle\"><xJust><xConstructor type=\"chartStyle\" name=\"chartSvgStyle\"/></xJust></xField>") + "</documentStyle></documentStyle>"),
            "unknown constructor: chartSvgStyle", true },
        ReadCase { "step_requires_target", root("<path><array><flyToObject/></array></path>"), "missing required field: target" },
        ReadCase { "chapter_requires_position", object("zTopicContainer", id("tc") + "<topic><stackChapter/></topic>"), "missing required field: position" },
        ReadCase { "narrative_needs_the_experimental_form",
            root("<path><array><flyToOverview><narrative><plainTextNarrative/></narrative></flyToOverview></array></path>"),
            "xField required instead of field: narrative" },
        ReadCase { "family_without_faces",
            root("<documentStyle><documentStyle><fontFamilies><array><fontFamily/></array></fontFamilies></documentStyle></documentStyle>"),
            "missing required field: fontFaces" },
        ReadCase { "chart_theme_missing_a_colour",
            root("<documentStyle><documentStyle>"
                + xFields("<xField name=\"chartStyle\"><xJust><xConstructor type=\"chartStyle\" name=\"chartPdfStyle\"><xField name=\"darkStyle\"><xRecord type=\"chartPdfStyleTheme\">"
                          "<xField name=\"axisColor\"><xColor value=\"#000000\"/></xField></xRecord></xField>"
                          "<xField name=\"lightStyle\"><xRecord type=\"chartPdfStyleTheme\"/></xField></xConstructor></xJust></xField>")
                + "</documentStyle></documentStyle>"),
            "missing required field: backgroundColor" }),
    caseName);

// The element leaves out radius but gives enabledZoomReveal, so a missing field must not stop the
// reading of others.
TEST(FieldValues, AbsentFieldsKeepTheirStartingValueAndLaterOnesAreRead)
{
    Kevra circle;
    auto result = xml::Deserialize(object("zCircle", id("c") + "<enabledZoomReveal><bool value=\"true\"/></enabledZoomReveal>"), circle);
    // The failure must be fatal, because first() needs an object in the array.
    ASSERT_FALSE(result.IsFailed()) << result.Message();
    const auto& c = first<ZCircle>(circle);
    EXPECT_EQ(c.GetRadius().value, 30.0);
    // The value alone cannot tell a default from a radius of 30 written in the document; the
    // presence flag does.
    EXPECT_FALSE(c.IsRadiusPresent());
    EXPECT_TRUE(c.GetEnabledZoomReveal().value);
    EXPECT_TRUE(c.IsEnabledZoomRevealPresent());
    EXPECT_TRUE(c.IsIdPresent());
}

// Both documents lack the required position although they give topicChildren, so the container
// cannot be completed.
TEST(FieldValues, ARecordThatFailsMatchingReadsNoneOfItsFields)
{
    Kevra kevra;
    // The field that is given sits in an xFields block and is an empty array, which leaves the
    // missing position as the reported error.
    auto result = xml::Deserialize(object("zTopicContainer", id("tc") + "<topic><stackChapter>" + xFields("<xField name=\"topicChildren\"><xArray/></xField>") + "</stackChapter></topic>"), kevra);
    ASSERT_EQ(result.Message(), "missing required field: position");
    // The failing object is not kept in the array; the owned field of a record keeps what it was given.
    EXPECT_TRUE(kevra.GetZObjects().empty());

    // Here the array also holds a topicChild without any fields. The message is not compared; what
    // counts is that the container does not stay in the array.
    Kevra withTopic;
    xml::Deserialize(root("<zObjects><array><zTopicContainer>" + id("tc") + "<topic><stackChapter>"
                              + xFields("<xField name=\"topicChildren\"><xArray><xRecord type=\"topicChild\"/></xArray></xField>")
                              + "</stackChapter></topic></zTopicContainer></array></zObjects>"),
        withTopic);
    EXPECT_TRUE(withTopic.GetZObjects().empty());
}

TEST(FieldValues, SquaresAndRectangleFramesFillTheSameFields)
{
    // Both types get the same text, so a difference in the outcome can come only from the type.
    // Width and height differ, 7 and 3, which lets the width checks notice a swap.
    std::string fields = id("x") + "<width><double value=\"7\"/></width><height><double value=\"3\"/></height>";
    Kevra square, frame;
    ASSERT_FALSE(xml::Deserialize(object("zSquare", fields), square).IsFailed());
    ASSERT_FALSE(xml::Deserialize(object("zRectangleFrame", fields), frame).IsFailed());
    EXPECT_EQ(first<ZSquare>(square).GetWidth().value, 7.0);
    EXPECT_EQ(first<ZRectangleFrame>(frame).GetWidth().value, 7.0);
    // The heights are compared with each other, not with the 3 from the document.
    EXPECT_EQ(first<ZSquare>(square).GetHeight().value, first<ZRectangleFrame>(frame).GetHeight().value);
}

TEST(FieldValues, AFailingValueStillMarksItsFieldPresent)
{
    Kevra kevra;
    // The value is refused in plain form because it needs an xEnum, and this counts as an ordinary
    // failure, not as unknown.
    auto result = xml::Deserialize(root("<aspectRatio><aspectRatio value=\"21:9\"/></aspectRatio>"), kevra);
    EXPECT_EQ(result.Message(), "xEnum is required to hold this value: 21:9");
    EXPECT_FALSE(result.IsUnknown());
    // The presence flag tells that the element was there, not that its value was accepted. Code
    // that looks at the model after a failed read must check the result as well.
    EXPECT_TRUE(kevra.IsAspectRatioPresent());
    // The refused text is still stored in the enumeration, so it can be shown afterwards.
    EXPECT_STREQ(kevra.GetAspectRatio().GetValueString(), "21:9");
}

TEST(ArrayValues, AFailingItemKeepsTheOnesBeforeItAndReadsNoneAfter)
{
    Kevra kevra;
    // The third of five items has the wrong tag. Reading stops there, so the array ends with a and
    // b; skipping just the bad item would have left four.
    auto result = xml::Deserialize(classes("<array><token value=\"a\"/><token value=\"b\"/><string value=\"c\"/><token value=\"d\"/><token value=\"e\"/></array>"), kevra);
    EXPECT_EQ(result.Message(), "Invalid tag for primitive value: string, expected: token");
    const auto& held = kevra.GetBackground().GetStyleClasses();
    // The size check is fatal because held[1] is read next.
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[1].str(), "b");
}

TEST(ArrayValues, KeepDocumentOrderAndPassOverTextAndComments)
{
    Kevra kevra;
    // z comes before a, so a reader that sorted its tokens would fail here. The text, the comment
    // and the line break must not add items.
    ASSERT_FALSE(xml::Deserialize(classes("<array> <token value=\"z\"/> text <!-- c --><token value=\"a\"/>\n</array>"), kevra).IsFailed());
    const auto& held = kevra.GetBackground().GetStyleClasses();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].str(), "z");
    EXPECT_EQ(held[1].str(), "a");
}

// The overview record is a direct field of the model, so it can still be inspected after the
// failure, unlike an array item that fails.
TEST(OptionalValues, AnUnknownConstructorLeavesTheOptionalEmpty)
{
    Kevra kevra;
    auto result = xml::Deserialize(root("<overview><overview><smartStructure><gridSmartStructure/></smartStructure></overview></overview>"), kevra);
    ASSERT_TRUE(result.IsUnknown());
    EXPECT_FALSE(kevra.GetOverview().GetSmartStructure().has_value());
}

// An optional field has three states: written as nothing (present, no value), written with a value
// (present, value) and left out (not present, no value). fillType, alpha and color take one each,
// and the presence flag is all that separates the first state from the last.
TEST(OptionalValues, NothingAndPresentValuesBothMarkTheField)
{
    Kevra kevra;
    ASSERT_FALSE(xml::Deserialize(styleBlock("<styleBlock><fillType><nothing/></fillType><alpha><double value=\"0.5\"/></alpha></styleBlock>"), kevra).IsFailed());
    const StyleBlock& block = kevra.GetDocumentStyle().GetStyleDeclarations().at(0).GetStyleBlock();
    EXPECT_FALSE(block.GetFillType().has_value());
    EXPECT_TRUE(block.IsFillTypePresent());
    // The next line dereferences the optional, so an empty one has to stop the test here.
    ASSERT_TRUE(block.GetAlpha().has_value());
    EXPECT_EQ(block.GetAlpha()->value, 0.5);
    EXPECT_FALSE(block.GetColor().has_value());
    EXPECT_FALSE(block.IsColorPresent());
}

// Experimental mode belongs to the xConstructor and must end with it. If it carried over to the
// next item, the plain zText would fail with "xConstructor is required", as the table row for that
// case shows.
TEST(SumValues, AnXConstructorReadsItsFieldsExperimentallyAndTheNextValuePlainly)
{
    Kevra kevra;
    auto result = xml::Deserialize(zObjects("<xConstructor type=\"zObject\" name=\"zText\"><xField name=\"id\"><xString value=\"x\"/></xField></xConstructor>"
                                            "<zText>" + id("y") + "</zText>"),
        kevra);
    ASSERT_FALSE(result.IsFailed()) << result.Message();
    ASSERT_EQ(kevra.GetZObjects().size(), 2u);
    EXPECT_EQ(first<ZText>(kevra).GetId().str(), "x");
    // This one is cast directly because first() looks only at index 0.
    EXPECT_EQ(dynamic_cast<const ZText&>(*kevra.GetZObjects()[1]).GetId().str(), "y");
}

TEST(SumValues, TopicChildrenHoldTheirBehaviourObject)
{
    Kevra kevra;
    ASSERT_FALSE(xml::Deserialize(fixture("full.xml"), kevra).IsFailed());
    // The index depends on the order of objects in full.xml: an object added before the 23rd
    // shifts it, and the cast then throws unless the new occupant is also a ZTopicContainer.
    const auto& container = dynamic_cast<const ZTopicContainer&>(*kevra.GetZObjects().at(22));
    const auto& chapter = dynamic_cast<const StackChapter&>(*container.GetTopic());
    ASSERT_EQ(chapter.GetTopicChildren().size(), 1u);
    // Casting a pointer yields null for another type, so a wrong behaviour shows up as a failed
    // expectation, not an exception. get() leaves the ownership with the topic child.
    EXPECT_NE(dynamic_cast<const Cover*>(chapter.GetTopicChildren()[0].GetBehaviour().get()), nullptr);
    EXPECT_EQ(chapter.GetTopicChildren()[0].GetChild().str(), "i1");
}

// Every canvas object read with only its required fields holds exactly what CreateByName gives.
TEST(ObjectDefaults, ReadObjectsStartAsTheFactoryMakesThem)
{
    // Markup for the required fields other than id. A constructor that is not listed is read with
    // its id alone, so a new one with further required fields needs an entry here or its read
    // fails.
    const std::map<std::string, std::string> required {
        { "zShape", "<shapeType><shapeType value=\"oval\"/></shapeType>" },
        { "zChartPdf", "<chartId><string value=\"c\"/></chartId><chartType><string value=\"bar\"/></chartType>" },
        { "zVideo", "<videoType><string value=\"mp4\"/></videoType>" },
        { "zTopicContainer", "<topic><page/></topic>" },
    };
    // The list comes from ZObject itself, so an added constructor is covered without a change to
    // the loop.
    for (const ConstructorDef& def : ZObject::GetConstructorDefs()) {
        std::string extra = required.count(def.name) ? required.at(def.name) : "";
        Kevra read;
        auto result = xml::Deserialize(object(def.name, id("o") + extra), read);
        ASSERT_FALSE(result.IsFailed()) << def.name << ": " << result.Message();

        Kevra made;
        // The factory object goes into a Kevra of its own so that both sides pass through the same
        // dump and can be compared as text.
        auto fresh = ZObject::CreateByName(def.name);
        std::vector<std::unique_ptr<ZObject>> objects;
        objects.push_back(std::move(fresh));
        made.SetZObjects(std::move(objects));
        auto readFields = objectFields(DumpModel(read));
        auto madeFields = objectFields(DumpModel(made));
        // Without this check an empty map would skip the loop below and the test would pass
        // without comparing anything.
        ASSERT_FALSE(readFields.empty()) << def.name;
        // Equal sizes, together with at() throwing on a missing name, prove that both sides have
        // the same field names.
        ASSERT_EQ(readFields.size(), madeFields.size()) << def.name;
        for (const auto& [name, field] : readFields) {
            // The id and the required extras came from the document, so they may differ from the
            // factory values.
            if (field.first)
                continue; // given by the element
            // Only the first line of each value is in the map, so a value dumped over several
            // lines is compared by its opening line.
            EXPECT_EQ(field.second, madeFields.at(name).second) << def.name << "." << name;
            EXPECT_FALSE(madeFields.at(name).first);
        }
    }
}

TEST(ObjectDefaults, TableValuesOfReadObjects)
{
    Kevra kevra;
    // Each object is given nothing but its id, so the other values checked below are starting
    // values.
    ASSERT_FALSE(xml::Deserialize(zObjects("<zCircle>" + id("c") + "</zCircle><zPdf>" + id("p") + "</zPdf><zText>" + id("t") + "</zText>"), kevra).IsFailed());
    const auto& circle = first<ZCircle>(kevra);
    EXPECT_EQ(circle.GetRadius().value, 30.0);
    EXPECT_EQ(circle.GetLocalToWorld(), Transform(0, 0, 1, 0));
    EXPECT_STREQ(circle.GetCoverType().GetValueString(), "single");
    EXPECT_TRUE(circle.GetChildren().empty());
    // The flags are joined with or, so one field wrongly marked present is enough to fail the
    // line.
    EXPECT_FALSE(circle.IsRadiusPresent() || circle.IsCoverTypePresent() || circle.IsLocalToWorldPresent() || circle.IsChildrenPresent());
    EXPECT_TRUE(circle.IsIdPresent());

    const auto& pdf = dynamic_cast<const ZPdf&>(*kevra.GetZObjects()[1]);
    // Pages start at 1 and the image scales at 1.0, while width and height start at zero, so a
    // plain zero fill would not do for this type.
    EXPECT_EQ(pdf.GetPageNumber().value, 1);
    EXPECT_EQ(pdf.GetImageScaleX().value, 1.0);
    EXPECT_EQ(pdf.GetImageScaleY().value, 1.0);
    EXPECT_EQ(pdf.GetWidth().value, 0.0);
    EXPECT_EQ(pdf.GetHeight().value, 0.0);

    const auto& text = dynamic_cast<const ZText&>(*kevra.GetZObjects()[2]);
    EXPECT_TRUE(text.GetText().paragraphs.empty());
    // Without any text the width starts at -1, which keeps it apart from a width of zero.
    EXPECT_EQ(text.GetText().width, -1.0);

    Kevra layers;
    // An empty backgroundImage reads without error, so it has no required field, not even an id.
    ASSERT_FALSE(xml::Deserialize(root("<background><background><layers><array><backgroundImage/></array></layers></background></background>"), layers).IsFailed());
    const auto& layer = *layers.GetBackground().GetLayers().at(0);
    EXPECT_EQ(layer.GetDepth().value, 1000.0);
    // Comparing doubles exactly works here because the value is a stored constant, not the result
    // of a calculation.
    EXPECT_EQ(layer.GetFadeScale().value, 0.002);
    EXPECT_EQ(layer.GetLocalToWorld(), Transform());
}
