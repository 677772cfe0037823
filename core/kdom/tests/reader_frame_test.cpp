/*
 * Checks how whole documents are read: which error is reported, what the model holds after a
 * failure or an unknown name, and how the reader's own helpers behave. A table of cases covers the
 * error messages, the tests after it compare two models through their DumpModel text, and the last
 * group drives a Deserializer directly on nodes of a parsed Tree. The golden test normally
 * compares with a stored dump, but rewrites that file when an environment variable is set.
 */
#include "model_dump.h"
#include "reader_support.h"
#include "xml/deserializer.h"

#include <cstdlib>
#include <sstream>

using namespace tinykdom2;
using namespace kdomtest;

class DocumentFrameTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(DocumentFrameTest, ReportsTheFirstError)
{
    Kevra kevra;
    expectOutcome(GetParam(), xml::Deserialize(GetParam().xml, kevra));
}

// The outer aspectRatio is the field and the inner one its value element; they merely share a
// name. The background fragment below is built the same way.
const std::string aspect = "<aspectRatio><aspectRatio value=\"4:3\"/></aspectRatio>";
// topicType is accepted only as an xField: the table shows the plain form being refused. Here the
// field name moves into an attribute and the value into an xEnum with a capitalised type.
const std::string topic = "<xField name=\"topicType\"><xEnum type=\"TopicType\" value=\"Frame\"/></xField>";
const std::string background = "<background><background/></background>";

// The rows also pin the order of checks. An aspectRatio in xFields alone is refused as a base
// field, but after a plain aspectRatio the duplicate is reported instead. With two bad fields,
// only the first error comes out. A repeated field is found even with another field in between.
// Depth has a sharp edge: the depth-98 fixture reads and the depth-99 one fails. The rows whose
// fourth value is true are those with a field, xField, constructor or enum value the schema does
// not know.
INSTANTIATE_TEST_SUITE_P(Reader, DocumentFrameTest,
    ::testing::Values(ReadCase { "empty_text", "", "XML_ERROR_EMPTY_DOCUMENT" },
        ReadCase { "only_whitespace", " \n\t ", "XML_ERROR_EMPTY_DOCUMENT" },
        ReadCase { "only_a_comment", "<?xml version=\"1.0\"?><!-- nothing -->", "missing root element" },
        ReadCase { "mismatched_tags", "<kevra><background></kevra>", "XML_ERROR_MISMATCHED_ELEMENT (str1=", false, true },
        ReadCase { "broken_attribute", "<kevra a=1/>", "XML_ERROR_PARSING_ATTRIBUTE", false, true },
        ReadCase { "empty_root", "<kevra/>", "" },
        ReadCase { "capitalised_root", "<Kevra/>", "invalid record type: Kevra - expected: kevra" },
        ReadCase { "foreign_root", "<presentation/>", "invalid record type: presentation - expected: kevra" },
        ReadCase { "unknown_field", root("<hologram><bool value=\"true\"/></hologram>"), "unknown field: hologram", true },
        ReadCase { "field_twice", root(background + aspect + background), "field already defined: background" },
        ReadCase { "experimental_field_plain", root("<topicType><xEnum type=\"TopicType\" value=\"Frame\"/></topicType>"),
            "xField required instead of field: topicType" },
        ReadCase { "experimental_field_in_xfields", root(xFields(topic)), "" },
        ReadCase { "base_field_in_xfields", root(xFields("<xField name=\"aspectRatio\"><xEnum type=\"AspectRatio\" value=\"off\"/></xField>")),
            "field should not appear as xField: aspectRatio" },
        ReadCase { "two_xfields", root(xFields(topic) + xFields("")), "found multiple <xFields> in the same element" },
        ReadCase { "field_plain_and_as_xfield", root(aspect + xFields("<xField name=\"aspectRatio\"><xEnum type=\"AspectRatio\" value=\"off\"/></xField>")),
            "xField already defined: aspectRatio" },
        ReadCase { "xfield_twice", root(xFields(topic + topic)), "xField already defined: topicType" },
        ReadCase { "unknown_xfield", root(xFields("<xField name=\"hologram\"><xBool value=\"true\"/></xField>")), "unknown xField: hologram", true },
        ReadCase { "xfields_holding_a_field", root(xFields("<topicType/>")), "invalid xField: <topicType>" },
        ReadCase { "xfield_without_name", root(xFields("<xField><xBool value=\"true\"/></xField>")), "invalid xField: <xField> without a name" },
        ReadCase { "field_without_value", root("<background/>"), "missing child element in <background>" },
        ReadCase { "xfield_without_value", root(xFields("<xField name=\"topicType\"/>")), "missing child element in <xField>" },
        ReadCase { "field_with_two_values", root("<background><background/><background/></background>"), "too many child elements in <background>" },
        ReadCase { "first_missing_required_field_by_name", root("<templateInfo><templateInfo/></templateInfo>"), "missing required field: baseId" },
        ReadCase { "comments_and_text_between_fields", root("<!-- a -->\n  text " + aspect + "<!-- b -->" + background + "\n"), "" },
        ReadCase { "first_error_stays", root("<aspectRatio><shapeType value=\"oval\"/></aspectRatio><background><sound/></background>"),
            "invalid enum: shapeType" },
        ReadCase { "near_depth_limit", fixture("depth-98.xml"), "" },
        ReadCase { "past_depth_limit", fixture("depth-99.xml"), "XML_ELEMENT_DEPTH_EXCEEDED", false, true },
        ReadCase { "malformed_fixture", fixture("malformed.xml"), "XML_ERROR_MISMATCHED_ELEMENT", false, true },
        ReadCase { "newer_constructor", fixture("newer-constructor.xml"), "unknown constructor requires xConstructor tag: zHologram", true },
        ReadCase { "newer_enum_value", fixture("newer-enum.xml"), "unknown enum value: Galaxy", true },
        ReadCase { "newer_field", fixture("newer-field.xml"), "unknown xField: hologramSettings", true },
        ReadCase { "newer_topic", fixture("newer-topic.xml"), "unknown constructor: spiralChapter", true },
        ReadCase { "full_fixture", fixture("full.xml"), "" }),
    caseName);

TEST(Reader, ARootWithoutFieldsKeepsEveryDefault)
{
    Kevra read;
    ASSERT_FALSE(xml::Deserialize("<kevra/>", read).IsFailed());
    // The dump includes the presence marks, so this also shows that no field was marked as present
    // by the empty root.
    EXPECT_EQ(DumpModel(read), DumpModel(Kevra()));
}

TEST(Reader, AParseErrorLeavesTheDocumentUntouched)
{
    Kevra kevra;
    // Moves the model off its defaults first; otherwise a reader that reset the document on
    // failure would look the same as one that left it alone.
    kevra.SetAspectRatio(AspectRatio(AspectRatio::k16_9));
    std::string before = DumpModel(kevra);
    auto result = xml::Deserialize(fixture("malformed.xml"), kevra);
    EXPECT_TRUE(result.IsFailed());
    // Failed and unknown are separate answers: malformed text is a failure, yet not a sign of a
    // newer document.
    EXPECT_FALSE(result.IsUnknown());
    EXPECT_EQ(DumpModel(kevra), before);
}

TEST(Reader, MatchesFieldsWhateverTheirOrder)
{
    // Both models get the same three parts in opposite orders. Dumps follow schema order, so a
    // difference could come only from reading. The background is left out on purpose, to show that
    // presence is set per field and not for the whole record.
    Kevra forward, backward;
    std::string sound = "<backgroundSound><sound><mediaLength><int value=\"3\"/></mediaLength></sound></backgroundSound>";
    ASSERT_FALSE(xml::Deserialize(root(aspect + sound + xFields(topic)), forward).IsFailed());
    ASSERT_FALSE(xml::Deserialize(root(xFields(topic) + sound + aspect), backward).IsFailed());
    EXPECT_EQ(DumpModel(forward), DumpModel(backward));
    EXPECT_TRUE(forward.IsTopicTypePresent());
    EXPECT_TRUE(forward.IsAspectRatioPresent());
    EXPECT_FALSE(forward.IsBackgroundPresent());
}

TEST(Reader, IgnoresAttributesTextAndCommentsOfRecordElements)
{
    Kevra plain, decorated;
    ASSERT_FALSE(xml::Deserialize(root(aspect + "<background><background><layerType><backgroundLayerType value=\"opaque\"/></layerType></background></background>"), plain).IsFailed());
    // The same fields as in the plain document, with attributes on the record and field elements
    // and with text and a comment between children. The enum element stays bare, because enums,
    // unlike records, refuse child content.
    auto result = xml::Deserialize("<kevra version=\"99\">" + aspect
            + "<background note=\"x\"><background a=\"b\">text<!-- c --><layerType><backgroundLayerType value=\"opaque\"/></layerType>more</background></background></kevra>",
        decorated);
    ASSERT_FALSE(result.IsFailed()) << result.Message();
    EXPECT_EQ(DumpModel(decorated), DumpModel(plain));
}

TEST(Reader, KeepsEntitiesOfTheDocumentTypeUnexpanded)
{
    Kevra kevra;
    auto result = xml::Deserialize(fixture("entities.xml"), kevra);
    ASSERT_FALSE(result.IsFailed()) << result.Message();
    // Stops the test here if the record is absent, since the next lines dereference it.
    ASSERT_TRUE(kevra.GetTemplateInfo());
    // Both references stay as literal text, ampersand and semicolon included, so an entity's
    // replacement text never enters the value.
    EXPECT_EQ(kevra.GetTemplateInfo()->GetBaseId().str(), "&boom;&remote;");
    EXPECT_EQ(kevra.GetTemplateInfo()->GetThemeId().str(), "a&bAB"); // the predefined ones and character references are replaced
}

TEST(Reader, ReadsAStreamLikeTheSameText)
{
    std::string body = root(aspect + background);
    // The lengths from 4095 to 4097 end just before, at and just after a 4096-byte boundary, and
    // 8192 ends on the next one, where a reader working in blocks could lose or repeat a byte. 0
    // and 100 are too short for padding, so both read the bare body.
    for (std::size_t length : { std::size_t(0), std::size_t(100), std::size_t(4095), std::size_t(4096), std::size_t(4097), std::size_t(8192) }) {
        std::string text = body;
        // Pads with a comment after the root, which leaves the model unchanged. The delimiters
        // take seven characters, four to open and three to close: a body of 200 and a target of
        // 4096 would need 3889 filler characters.
        if (length >= text.size() + 7)
            text += "<!--" + std::string(length - text.size() - 7, 'x') + "-->";
        // Tests the body's length, not the text's, because the text has already grown; this
        // confirms the padding arithmetic before the comparison relies on it.
        if (length >= body.size() + 7) {
            ASSERT_EQ(text.size(), length);
        }
        Kevra fromText, fromStream;
        auto expected = xml::Deserialize(text, fromText);
        std::istringstream stream(text);
        auto got = xml::Deserialize(stream, fromStream);
        EXPECT_EQ(got, expected) << length;
        EXPECT_EQ(DumpModel(fromStream), DumpModel(fromText)) << length;
    }
    Kevra kevra;
    // An empty stream has to report the same error as an empty text.
    std::istringstream empty("");
    EXPECT_EQ(xml::Deserialize(empty, kevra).Message(), "XML_ERROR_EMPTY_DOCUMENT");
}

TEST(Reader, AStringIsReadUpToItsFirstNulByte)
{
    Kevra kevra;
    std::string text = "<kevra/>";
    // Uses push_back because a zero byte inside a literal would end the string early. The unclosed
    // tag after it would be a parse error if it were read, so success shows that reading stops at
    // the zero byte.
    text.push_back('\0');
    text += "<garbage";
    EXPECT_FALSE(xml::Deserialize(text, kevra).IsFailed());
}

TEST(Reader, NewerDocumentsKeepWhatTheyNameInTheModel)
{
    Kevra kevra;
    auto result = xml::Deserialize(fixture("newer-enum.xml"), kevra);
    ASSERT_TRUE(result.IsUnknown());
    // The unknown value is still stored in the field, with the document's own spelling, so a
    // caller can name what it did not understand.
    EXPECT_EQ(kevra.GetTopicType().GetFeature(), Feature::Unknown);
    EXPECT_STREQ(kevra.GetTopicType().GetValueString(), "Galaxy");

    // A failing item is not kept in its array, so the container of the unknown topic goes too.
    Kevra withTopic;
    ASSERT_TRUE(xml::Deserialize(fixture("newer-topic.xml"), withTopic).IsUnknown());
    EXPECT_TRUE(withTopic.GetZObjects().empty());

    // A sum field itself keeps the unknown object with the name the document gave.
    xml::Tree document;
    std::string parseError;
    ASSERT_TRUE(document.Parse("<spiralChapter><turns><int value=\"3\"/></turns></spiralChapter>", parseError));
    // Starts on the topic element itself, with no record or array around it, so that what the sum
    // field keeps can be seen apart from what an array would drop.
    xml::Deserializer reader(document.Root());
    std::unique_ptr<Topic> topic;
    reader.VisitValue(topic);
    EXPECT_EQ(reader.Result().Message(), "unknown constructor requires xConstructor tag: spiralChapter");
    ASSERT_TRUE(topic);
    EXPECT_EQ(topic->GetConstructorType(), Topic::ConstructorType::kUnknown);
    // The cast is to a reference, so an object of another class throws and fails the test instead
    // of yielding a null pointer.
    EXPECT_STREQ(dynamic_cast<const UnknownTopic&>(*topic).GetTypeName(), "spiralChapter");

    Kevra withObject;
    ASSERT_TRUE(xml::Deserialize(fixture("newer-constructor.xml"), withObject).IsUnknown());
    ASSERT_EQ(withObject.GetZObjects().size(), 1u); // read up to the unknown object, nothing after it
    EXPECT_EQ(withObject.GetZObjects()[0]->GetConstructorType(), ZObject::ConstructorType::kZText);
}

TEST(Reader, MatchesTheGoldenDumpOfTheFullFixture)
{
    Kevra kevra;
    auto result = xml::Deserialize(fixture("full.xml"), kevra);
    ASSERT_FALSE(result.IsFailed()) << result.Message();
    std::string dump = DumpModel(kevra);
    std::string golden = std::string(KEVRA_TEST_DATA_DIR) + "/full.dump";
    // Being set is enough, whatever the value. Such a run overwrites the golden file and is
    // reported as skipped, so it can't be mistaken for a passed comparison.
    if (std::getenv("KDOM_UPDATE_GOLDEN")) {
        // Binary mode keeps newlines as single characters on every platform. The temporary stream
        // closes at the end of this statement, so the file is complete before the skip.
        std::ofstream(golden, std::ios::binary) << dump;
        GTEST_SKIP() << "wrote " << golden;
    }
    EXPECT_EQ(dump, fixture("full.dump"));
}

TEST(ReaderFrame, CheckSingleChildCountsElementsOnly)
{
    xml::Tree document;
    std::string parseError;
    // Three parents with one, no and two child elements. The first also holds text and a comment,
    // which must not count towards the total.
    ASSERT_TRUE(document.Parse("<r><one>text<!-- c --><v/> more </one><none>only text</none><two><a/><b/></two></r>", parseError));
    const xml::Node* r = document.Root();
    xml::Deserializer one(r->FirstChildElement("one"));
    EXPECT_TRUE(one.CheckSingleChild());
    EXPECT_FALSE(one.IsFailed());
    xml::Deserializer none(r->FirstChildElement("none"));
    // The check both returns false and records an error that names the parent, so a caller can
    // simply stop and leave the message in the result.
    EXPECT_FALSE(none.CheckSingleChild());
    EXPECT_EQ(none.Result().Message(), "missing child element in <none>");
    xml::Deserializer two(r->FirstChildElement("two"));
    EXPECT_FALSE(two.CheckSingleChild());
    EXPECT_EQ(two.Result().Message(), "too many child elements in <two>");
}

TEST(ReaderFrame, DumpLocationWritesThePathFromTheRoot)
{
    xml::Tree document;
    std::string parseError;
    ASSERT_TRUE(document.Parse("<?xml version=\"1.0\"?><kevra><zObjects><array/></zObjects></kevra>", parseError));
    const xml::Node* zObjects = document.Root()->FirstChildElement();
    // The path is built from the element the reader currently stands on, so moving it with
    // SetElement lengthens the output by one step. The second argument only decides whether a
    // newline follows, and a reader without an element writes an empty path.
    xml::Deserializer reader(zObjects);
    std::ostringstream out;
    reader.DumpLocation(out, false);
    EXPECT_EQ(out.str(), "/kevra/zObjects");
    reader.SetElement(zObjects->FirstChildElement());
    std::ostringstream withNewline;
    reader.DumpLocation(withNewline, true);
    EXPECT_EQ(withNewline.str(), "/kevra/zObjects/array\n");
    xml::Deserializer nowhere(nullptr);
    std::ostringstream nothing;
    nowhere.DumpLocation(nothing, true);
    EXPECT_EQ(nothing.str(), "\n");
}

TEST(ReaderFrame, ResultsCombineKeepingTheFirstMessage)
{
    auto first = xml::DeserializeResult::MakeError("first");
    xml::DeserializeResult unknown;
    unknown.SetUnknown();
    unknown.SetError("second");
    // Adding merges the flags but not the text: the first message stays, while the unknown flag,
    // which the first result lacked, is taken over.
    first.Add(unknown);
    EXPECT_EQ(first.Message(), "first");
    EXPECT_TRUE(first.IsUnknown());
    EXPECT_TRUE(first.IsFailed());

    // With no error of its own yet, a result adopts the message it is given, and the unknown flag
    // stays off because the added error did not carry it.
    xml::DeserializeResult clean;
    clean.Add(xml::DeserializeResult::MakeError("only"));
    EXPECT_EQ(clean.Message(), "only");
    EXPECT_FALSE(clean.IsUnknown());
}
