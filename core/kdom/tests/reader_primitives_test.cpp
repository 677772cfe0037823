// Enumeration and primitive elements, read one element at a time.
#include "reader_support.h"
#include "xml/deserializer.h"

#include <tinyxml2.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace tinykdom2;

namespace {

// Parses one element and keeps its document alive for the test.
class Element {
public:
    // A parse failure is recorded with EXPECT because the ASSERT macros return from the function,
    // which a constructor does not allow. The text is added to the message, since many cases share
    // this line.
    explicit Element(const std::string& text)
    {
        std::string message;
        EXPECT_TRUE(m_document.Parse(text.c_str(), message)) << text << ": " << message;
    }
    // The node belongs to the tree held here, so the pointer must not be used once this Element is
    // gone.
    const xml::Node* get() const { return m_document.Root(); }

private:
    xml::Tree m_document;
};

// What one read leaves behind. The value counts only when the message is empty, so rows that
// expect a failure can leave it out and let the defaults fill in.
struct Outcome {
    std::string message; // empty: read
    bool unknown = false;
    int value = 0;
};

// Returns a function instead of a result, so that parsing happens inside the running test, where a
// failed expectation belongs to that case, and not while the table is being built. The text is
// captured by value because the function outlives the call.
template<class E>
std::function<Outcome()> readEnum(std::string text, bool experimental = false)
{
    return [text, experimental] {
        Element element(text);
        xml::Deserializer reader(element.get());
        if (experimental)
            reader.SetExperimental();
        E value;
        reader.VisitValue(value, EnumTag {});
        // Reading a value must leave the reader on the same element and in the same mode, since
        // whoever called it goes on from there.
        EXPECT_EQ(reader.CurrentElement(), element.get());
        EXPECT_EQ(reader.IsExperimental(), experimental);
        return Outcome { reader.Result().Message(), reader.Result().IsUnknown(), value.GetValue() };
    };
}

} // namespace

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters, digits and underscores.
struct EnumElementCase {
    const char* name;
    std::function<Outcome()> read;
    Outcome expected;
};

class EnumElementTest : public ::testing::TestWithParam<EnumElementCase> {};

TEST_P(EnumElementTest, ReadsTheFormOfItsMode)
{
    Outcome got = GetParam().read();
    EXPECT_EQ(got.message, GetParam().expected.message);
    EXPECT_EQ(got.unknown, GetParam().expected.unknown);
    // After a failure the value is not compared here; a separate test below covers what happens to
    // it.
    if (GetParam().expected.message.empty()) {
        EXPECT_EQ(got.value, GetParam().expected.value);
    }
}

// In plain mode an enum is read from its own element or from an xEnum whose type starts in lower
// case, such as topicType. In experimental mode only an xEnum with the capitalised type,
// TopicType, will do. A value the schema lacks counts as unknown only inside an xEnum; in the
// plain form it is an ordinary error asking for one. Spelling is case-sensitive, so "frame" is
// undefined although "Frame" exists. Any child is refused, even a comment, but a missing value or
// type is reported before a child is.
INSTANTIATE_TEST_SUITE_P(Enumerations, EnumElementTest,
    ::testing::Values(EnumElementCase { "plain", readEnum<AspectRatio>(R"(<aspectRatio value="4:3"/>)"), { "", false, 1 } },
        EnumElementCase { "text_instead_of_attribute", readEnum<AspectRatio>("<aspectRatio>4:3</aspectRatio>"), { "missing enum value" } },
        EnumElementCase { "attribute_and_text", readEnum<AspectRatio>(R"(<aspectRatio value="4:3">4:3</aspectRatio>)"),
            { "enum should not have any child elements" } },
        EnumElementCase { "comment_inside", readEnum<AspectRatio>(R"(<aspectRatio value="4:3"><!-- c --></aspectRatio>)"),
            { "enum should not have any child elements" } },
        EnumElementCase { "experimental_value_in_plain_form", readEnum<TopicType>(R"(<topicType value="ChainAllowedInTopics"/>)"),
            { "xEnum is required to hold this value: ChainAllowedInTopics" } },
        EnumElementCase { "experimental_value_in_xenum", readEnum<TopicType>(R"(<xEnum type="topicType" value="ChainAllowedInTopics"/>)"), { "", false, 0 } },
        EnumElementCase { "undefined_in_plain_form", readEnum<TopicType>(R"(<topicType value="frame"/>)"), { "xEnum is required to hold this value: frame" } },
        EnumElementCase { "undefined_in_xenum", readEnum<TopicType>(R"(<xEnum type="topicType" value="frame"/>)"), { "unknown enum value: frame", true } },
        EnumElementCase { "lower_type_in_experimental_mode", readEnum<TopicType>(R"(<xEnum type="topicType" value="Frame"/>)", true),
            { "invalid xEnum type: topicType - expected: TopicType" } },
        EnumElementCase { "capital_type_in_experimental_mode", readEnum<TopicType>(R"(<xEnum type="TopicType" value="Frame"/>)", true), { "", false, 1 } },
        EnumElementCase { "capital_type_in_plain_mode", readEnum<TopicType>(R"(<xEnum type="TopicType" value="Frame"/>)"),
            { "invalid xEnum type: TopicType - expected: topicType" } },
        EnumElementCase { "plain_element_in_experimental_mode", readEnum<TopicType>(R"(<topicType value="Frame"/>)", true),
            { "invalid tag for xEnum: topicType" } },
        EnumElementCase { "xenum_without_type", readEnum<CoverType>(R"(<xEnum value="single">x</xEnum>)"), { "missing type in xEnum" } },
        EnumElementCase { "capitalised_element", readEnum<AspectRatio>(R"(<AspectRatio value="off"/>)"), { "invalid enum: AspectRatio" } },
        EnumElementCase { "other_enumeration", readEnum<FontStyle>(R"(<fontWeight value="normal"/>)"), { "invalid enum: fontWeight" } },
        EnumElementCase { "normal_style", readEnum<FontStyle>(R"(<fontStyle value="normal"/>)"), { "", false, 1 } },
        EnumElementCase { "normal_weight", readEnum<FontWeight>(R"(<fontWeight value="normal"/>)"), { "", false, 1 } },
        EnumElementCase { "bold_is_no_style", readEnum<FontStyle>(R"(<fontStyle value="bold"/>)"), { "xEnum is required to hold this value: bold" } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EnumElement, AFailureBeforeTheValueLeavesItAsItWas)
{
    Element element("<aspectRatio/>");
    xml::Deserializer reader(element.get());
    // Starts from a chosen value, so that a reset to the default on failure would be noticed. The
    // element lacks its attribute, so reading fails before there is a value to store.
    AspectRatio value(AspectRatio::kCustom);
    reader.VisitValue(value, EnumTag {});
    EXPECT_EQ(value, AspectRatio(AspectRatio::kCustom));
}

// ---- primitives ------------------------------------------------------------------------------

namespace {

// Reads one element into a value that begins as the caller's choice and returns it with the
// result, so a test can see whether a failure altered it. Reads through here must never report
// unknown, which is checked for every case that uses this helper.
template<class T>
std::pair<xml::DeserializeResult, T> payload(const std::string& text, T start = T {})
{
    Element element(text);
    T value = std::move(start);
    auto result = xml::Deserialize(element.get(), value);
    EXPECT_FALSE(result.IsUnknown());
    return { result, value };
}

// Goes through the reader's primitive visit, where the element name is checked against the mode,
// and returns the message, which is empty after a successful read.
template<class T>
std::string visit(const std::string& text, bool experimental)
{
    Element element(text);
    xml::Deserializer reader(element.get());
    if (experimental)
        reader.SetExperimental();
    T value {};
    reader.VisitValue(value, PrimitiveTag {});
    return reader.Result().Message();
}

} // namespace

TEST(PrimitiveElement, TheElementNameMustBeTheTypesOfItsMode)
{
    // The expected name depends on the mode: double in plain mode and xDouble in experimental
    // mode, neither accepted in place of the other.
    EXPECT_EQ(visit<Double>(R"(<int value="1"/>)", false), "Invalid tag for primitive value: int, expected: double");
    EXPECT_EQ(visit<Double>(R"(<double value="1"/>)", true), "Invalid tag for primitive value: double, expected: xDouble");
    EXPECT_EQ(visit<Double>(R"(<xDouble value="1"/>)", true), "");
    // The element for a Transform is called transform2D, unlike the type; the shorter name is
    // refused.
    EXPECT_EQ(visit<Transform>(R"(<transform2D x="0" y="0" rotation="0" scale="1"/>)", false), "");
    EXPECT_EQ(visit<Transform>(R"(<transform x="0" y="0" rotation="0" scale="1"/>)", false),
        "Invalid tag for primitive value: transform, expected: transform2D");
    // The name is right for the mode here, so the error comes from the payload, which shows that
    // both checks take part in a visit.
    EXPECT_EQ(visit<Int>(R"(<xInt value="x"/>)", true), "Invalid int value");
}

// A std::function hides the payload type, so that rows for Int, Color, Point and the rest can
// share one table.
struct PayloadCase {
    const char* name;
    std::function<std::string()> check; // empty when the payload reads as expected
};

class PrimitivePayloadTest : public ::testing::TestWithParam<PayloadCase> {};

// Comparing the returned text with an empty string puts the reason for a mismatch into the test
// output.
TEST_P(PrimitivePayloadTest, ReadsOrRefuses) { EXPECT_EQ(GetParam().check(), ""); }

namespace {

// Builds a check that passes only if reading fails with exactly this message. Both strings are
// copied into the lambda, as the check runs long after this call has returned.
template<class T>
std::function<std::string()> refuses(std::string text, std::string message)
{
    return [=] {
        auto [result, value] = payload<T>(text);
        if (result.Message() != message)
            return "got '" + result.Message() + "'";
        // Both returns must have the same type for the lambda's return type to be deduced, hence a
        // std::string and not a bare literal.
        return std::string();
    };
}

// Builds a check that passes if the read succeeds and the value equals the expected one. The two
// failure texts tell a refused payload from one that was read differently.
template<class T>
std::function<std::string()> reads(std::string text, T expected)
{
    return [=] {
        auto [result, value] = payload<T>(text);
        if (result.IsFailed())
            return "failed: " + result.Message();
        return value == expected ? std::string() : std::string("other value");
    };
}

} // namespace

// Integers skip leading space and ignore what follows the digits, so " 12abc" gives 12, but
// hexadecimal and values outside the 32-bit range are refused. Points need space or tab between
// the numbers and ignore a third. Transform's constructor takes scale before rotation, so rotation
// 3 and scale 4 are written (1, 2, 4, 3). Colours are checked for length and not for digits:
// "#12zz34" leaves 0x12 in the blue channel. Selectors split at the first dot, "zText.a.b" giving
// class "a.b", but after a hash sign the whole rest is the id.
INSTANTIATE_TEST_SUITE_P(Primitives, PrimitivePayloadTest,
    ::testing::Values(PayloadCase { "int", reads<Int>(R"(<int value="-42"/>)", Int(-42)) },
        PayloadCase { "int_ignores_what_follows", reads<Int>(R"(<int value=" 12abc"/>)", Int(12)) },
        PayloadCase { "int_missing", refuses<Int>("<int/>", "Invalid int value") },
        PayloadCase { "int_not_a_number", refuses<Int>(R"(<int value="twelve"/>)", "Invalid int value") },
        PayloadCase { "int_hexadecimal", refuses<Int>(R"(<int value="0x10"/>)", "Invalid int value") },
        PayloadCase { "int_too_large", refuses<Int>(R"(<int value="99999999999"/>)", "Invalid int value") },
        PayloadCase { "int_one_past_the_largest", refuses<Int>(R"(<int value="2147483648"/>)", "Invalid int value") },
        PayloadCase { "int_too_small", refuses<Int>(R"(<int value="-2147483649"/>)", "Invalid int value") },
        PayloadCase { "int_smallest", reads<Int>(R"(<int value="-2147483648"/>)", Int(-2147483647 - 1)) },
        PayloadCase { "int_largest", reads<Int>(R"(<int value="+2147483647"/>)", Int(2147483647)) },
        PayloadCase { "int_zero", reads<Int>(R"(<int value="0"/>)", Int(0)) },
        PayloadCase { "double", reads<Double>(R"(<double value="2.5e3"/>)", Double(2500)) },
        PayloadCase { "double_missing", refuses<Double>("<double/>", "Invalid double value") },
        PayloadCase { "double_nan", refuses<Double>(R"(<double value="nan"/>)", "Invalid double value") },
        PayloadCase { "double_infinity", refuses<Double>(R"(<double value="-inf"/>)", "Invalid double value") },
        PayloadCase { "double_overflow", refuses<Double>(R"(<double value="1e999"/>)", "Invalid double value") },
        PayloadCase { "bool_true", reads<Bool>(R"(<bool value="true"/>)", Bool(true)) },
        PayloadCase { "bool_false", reads<Bool>(R"(<bool value="false"/>)", Bool(false)) },
        PayloadCase { "bool_capitalised", refuses<Bool>(R"(<bool value="True"/>)", "Invalid boolean value") },
        PayloadCase { "bool_digit", refuses<Bool>(R"(<bool value="1"/>)", "Invalid boolean value") },
        PayloadCase { "string_empty", reads<String>(R"(<string value=""/>)", String("")) },
        PayloadCase { "string_entities", reads<String>(R"(<string value="a &lt;b&gt; &quot;c&quot;"/>)", String("a <b> \"c\"")) },
        PayloadCase { "string_missing", refuses<String>("<string/>", "Invalid string value") },
        PayloadCase { "token_missing", refuses<Token>("<token/>", "Invalid token value") },
        PayloadCase { "ref", reads<Ref>(R"(<ref value="obj-1"/>)", Ref("obj-1")) },
        PayloadCase { "ref_missing", refuses<Ref>("<ref/>", "Invalid ref value") },
        PayloadCase { "color_upper", reads<Color>(R"(<color value="#A0B1C2"/>)", Color(0xA0, 0xB1, 0xC2)) },
        PayloadCase { "color_lower", reads<Color>(R"(<color value="#ff8000"/>)", Color(255, 128, 0)) },
        PayloadCase { "color_six_characters", refuses<Color>(R"(<color value="ff8000"/>)", "Invalid color value") },
        PayloadCase { "color_eight_characters", refuses<Color>(R"(<color value="#ff800000"/>)", "Invalid color value") },
        PayloadCase { "color_missing", refuses<Color>("<color/>", "Invalid color value") },
        PayloadCase { "color_not_hexadecimal_is_not_refused", reads<Color>(R"(<color value="#12zz34"/>)", Color(0, 0, 0x12)) },
        PayloadCase { "point_one_space", reads<Point>(R"(<point value="1 2"/>)", Point(1, 2)) },
        PayloadCase { "point_spaces", reads<Point>(R"(<point value="-1.5    2e1"/>)", Point(-1.5, 20)) },
        PayloadCase { "point_tab", reads<Point>("<point value=\"3&#9;4\"/>", Point(3, 4)) },
        PayloadCase { "point_third_ignored", reads<Point>(R"(<point value="1 2 3"/>)", Point(1, 2)) },
        PayloadCase { "point_comma", refuses<Point>(R"(<point value="1,2"/>)", "Invalid point value") },
        PayloadCase { "point_one_number", refuses<Point>(R"(<point value="1"/>)", "Invalid point value") },
        PayloadCase { "point_empty", refuses<Point>(R"(<point value=""/>)", "Invalid point value") },
        PayloadCase { "point_overflow", refuses<Point>(R"(<point value="1e999 1"/>)", "Invalid point value") },
        PayloadCase { "point_infinity", refuses<Point>(R"(<point value="1 inf"/>)", "Invalid point value") },
        PayloadCase { "point_negative_infinity", refuses<Point>(R"(<point value="-inf 1"/>)", "Invalid point value") },
        PayloadCase { "point_nan", refuses<Point>(R"(<point value="1 nan"/>)", "Invalid point value") },
        PayloadCase { "point_missing", refuses<Point>("<point/>", "Invalid point value") },
        PayloadCase { "rectangle", reads<Rectangle>(R"(<rectangle h="4" w="3" y="2" x="1"/>)", Rectangle(1, 2, 3, 4)) },
        PayloadCase { "rectangle_without_h", refuses<Rectangle>(R"(<rectangle x="1" y="2" w="3"/>)", "Invalid rectangle value") },
        PayloadCase { "rectangle_nan", refuses<Rectangle>(R"(<rectangle h="nan" w="3" y="2" x="1"/>)", "Invalid rectangle value") },
        PayloadCase { "transform_infinite_scale", refuses<Transform>(R"(<transform2D x="1" y="2" rotation="3" scale="inf"/>)", "invalid transform value") },
        PayloadCase { "transform", reads<Transform>(R"(<transform2D x="1" y="2" rotation="3" scale="4"/>)", Transform(1, 2, 4, 3)) },
        PayloadCase { "transform_without_scale", refuses<Transform>(R"(<transform2D x="1" y="2" rotation="3"/>)", "invalid transform value") },
        PayloadCase { "selector_missing", refuses<SimpleSelector>("<simpleSelector/>", "Invalid simpleSelector value") },
        PayloadCase { "selector_empty", reads<SimpleSelector>(R"(<simpleSelector value=""/>)", CreateAllSelector()) },
        PayloadCase { "selector_star", reads<SimpleSelector>(R"(<simpleSelector value="*"/>)", CreateAllSelector()) },
        PayloadCase { "selector_id", reads<SimpleSelector>(R"(<simpleSelector value="#a.b"/>)", CreateIdSelector("a.b")) },
        PayloadCase { "selector_class", reads<SimpleSelector>(R"(<simpleSelector value=".big"/>)", CreateClassSelector("big")) },
        PayloadCase { "selector_star_class", reads<SimpleSelector>(R"(<simpleSelector value="*.big"/>)", CreateClassSelector("big")) },
        PayloadCase { "selector_element_class", reads<SimpleSelector>(R"(<simpleSelector value="zText.title"/>)", CreateElementClassSelector("zText", "title")) },
        PayloadCase { "selector_two_dots", reads<SimpleSelector>(R"(<simpleSelector value="zText.a.b"/>)", CreateElementClassSelector("zText", "a.b")) },
        PayloadCase { "selector_element", reads<SimpleSelector>(R"(<simpleSelector value="zArrow"/>)", CreateElementSelector("zArrow")) }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrimitivePayload, AFailureLeavesTheValueAsItWas)
{
    // Three attributes are good and only h is missing, so a reader that stored each number as it
    // came would leave 9s in the rectangle.
    auto [rectangle, keptRectangle] = payload<Rectangle>(R"(<rectangle x="9" y="9" w="9"/>)", Rectangle(1, 2, 3, 4));
    EXPECT_TRUE(rectangle.IsFailed());
    EXPECT_EQ(keptRectangle, Rectangle(1, 2, 3, 4));
    // The same for a point: the 5 is readable and the second number is not, and neither coordinate
    // may change.
    auto [point, keptPoint] = payload<Point>(R"(<point value="5 x"/>)", Point(7, 8));
    EXPECT_EQ(keptPoint, Point(7, 8));
}

// Plain decimals are read apart from the other number forms; every text must still read as the
// general reader reads it, to the bit, and be refused where that reader gives nothing finite.
TEST(PrimitivePayload, EveryNumberFormReadsAsTheGeneralReaderReadsIt)
{
    // Both lie outside the range of a double. A 1 after 400 zeros is about 1e-401, far below the
    // smallest positive double, while 1 followed by 400 zeros is 1e400, above the largest, and so
    // has no finite reading.
    const std::string tiny = "0." + std::string(400, '0') + "1";
    const std::string huge = "1" + std::string(400, '0');
    // The exact decimal value of the double nearest to 0.1, with a further digit far behind it, so
    // a reader has to cope with many more digits than a double can hold.
    const std::string manyDigits = "0.1000000000000000055511151231257827021181583404541015625000001";
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds to the even neighbour
    // 9007199254740992. The other texts mix plain decimals with signs, spaces, exponents,
    // hexadecimal and broken forms.
    for (const std::string& text : { std::string("0"), std::string("-0"), std::string("640"), std::string("0.25"), std::string("0.1"),
             std::string("-3.141592653589793238462643383279"), std::string("9007199254740993"), std::string("123456789012345678901234567890"),
             manyDigits, tiny, huge, std::string("1."), std::string(".5"), std::string("+5"), std::string(" 5"), std::string("5 "),
             std::string("1e3"), std::string("-1E-3"), std::string("0x1p3"), std::string("5abc"), std::string("-"), std::string("--1"),
             std::string("1.2.3"), std::string("") }) {
        double general = 0;
        // The expectation is computed by the library at run time, so the texts need no listed
        // results. The conversion must come first, because isfinite looks at the number it stores.
        const bool finite = tinyxml2::XMLUtil::ToDouble(text.c_str(), &general) && std::isfinite(general);
        // None of the texts reads as -7, so finding it afterwards proves that a refused text left
        // the value alone.
        auto [result, value] = payload<Double>("<double value=\"" + text + "\"/>", Double(-7));
        if (!finite) {
            EXPECT_EQ(result.Message(), "Invalid double value") << text;
            EXPECT_EQ(value, Double(-7)) << text;
            continue;
        }
        EXPECT_FALSE(result.IsFailed()) << text;
        // Compares bytes because == treats 0 and -0 as equal; for "-0" the sign has to survive as
        // well.
        EXPECT_EQ(std::memcmp(&value.value, &general, sizeof general), 0) << text << " read as " << value.value << ", not " << general;
    }
}

// ---- rich text -------------------------------------------------------------------------------

namespace {

// Wraps the body in a text element and reads it on top of the given start value. Without a message
// pointer the caller expects success, so a failure is reported here; with one, the caller receives
// the message, empty on success, and judges it.
Text textOf(const std::string& body, std::string* message = nullptr, Text start = {})
{
    auto [result, value] = payload<Text>("<text>" + body + "</text>", std::move(start));
    if (message)
        *message = result.Message();
    else
        EXPECT_FALSE(result.IsFailed()) << result.Message();
    return value;
}

// For bodies that should fail: only the message matters and the text is dropped.
std::string textError(const std::string& body)
{
    std::string message;
    textOf(body, &message);
    return message;
}

} // namespace

TEST(RichText, ReadsParagraphsSpansAndTheirStyles)
{
    // The colour is a decimal number: 16711680 is 255 * 65536, which is red 255 with no green or
    // blue. The width stands between the paragraphs and an unfamiliar element follows it, so
    // neither the order nor the extra element may matter, and the empty last paragraph still
    // counts.
    Text text = textOf(R"(<p align="justify" listType="bullet" indent="2"><span color="16711680" size="12.5" font="Serif" weight="bold" style="italic" underline="false">one</span><span font="Mono">two</span></p><width>320</width><other/><p/>)");
    EXPECT_EQ(text.width, 320.0);
    // Ends the test before the indexing below could run past the vector; the check on the spans
    // does the same.
    ASSERT_EQ(text.paragraphs.size(), 2u);
    const Text::Paragraph& p = text.paragraphs[0];
    EXPECT_EQ(p.alignment, Text::Alignment::Justify);
    EXPECT_EQ(p.listType, Text::ListType::Bullet);
    EXPECT_EQ(p.indent, 2);
    ASSERT_EQ(p.spans.size(), 2u);
    const Text::SpanStyle& s = p.spans[0].style;
    EXPECT_EQ(p.spans[0].text, "one");
    EXPECT_EQ(s.color, Color(255, 0, 0));
    EXPECT_EQ(s.size, 12.5);
    EXPECT_EQ(s.font, "Serif");
    EXPECT_EQ(s.weight, Text::FontWeight::Bold);
    EXPECT_EQ(s.style, Text::FontStyle::Italic);
    EXPECT_FALSE(s.underline);
    // Underline was given as false, so its flag is set although the value is off. The flags are
    // what tells an explicit false from an absent attribute.
    EXPECT_TRUE(s.hasColor && s.hasSize && s.hasFont && s.hasWeight && s.hasStyle && s.hasUnderline);
    const Text::SpanStyle& fontOnly = p.spans[1].style;
    EXPECT_TRUE(fontOnly.hasFont);
    // The second span names just a font, so nothing may carry over from the first span's style.
    EXPECT_FALSE(fontOnly.hasColor || fontOnly.hasSize || fontOnly.hasWeight || fontOnly.hasStyle || fontOnly.hasUnderline);
    EXPECT_TRUE(text.paragraphs[1].spans.empty());
    EXPECT_EQ(text.paragraphs[1].alignment, Text::Alignment::Left);
}

TEST(RichText, SpanTextPrefersCdataSections)
{
    // The first span mixes plain text with two CDATA sections. Once there is a section, only
    // sections count and they are joined, giving "<kept> & joined"; the plain words around them
    // are dropped. The second span has none, so its ordinary text is used with entities replaced.
    Text text = textOf("<width>1</width><p><span>plain <![CDATA[<kept>]]> more<![CDATA[ & joined]]></span><span>only &amp; plain</span><span/><span><b/>tail</span></p>");
    const auto& spans = text.paragraphs.at(0).spans;
    ASSERT_EQ(spans.size(), 4u);
    EXPECT_EQ(spans[0].text, "<kept> & joined");
    EXPECT_EQ(spans[1].text, "only & plain");
    EXPECT_EQ(spans[2].text, "");
    EXPECT_EQ(spans[3].text, "b"); // a first child that is not text gives the value the parser gives it
}

// The width must appear exactly once and be finite. Keywords are case-sensitive, so "Left" is
// refused, and weights are names, so "600" is too. Colours are decimal only, which rules out
// "0xFF0000". The rows about paragraphs and spans carry a valid width, so that a missing width
// cannot be the error they get.
TEST(RichText, RefusesWhatItCannotRead)
{
    EXPECT_EQ(textError("<p/>"), "Missing text width");
    EXPECT_EQ(textError("<width>1</width><width>2</width>"), "Multiply defined text width");
    EXPECT_EQ(textError("<width>wide</width>"), "Invalid text width");
    EXPECT_EQ(textError("<width/>"), "Invalid text width");
    EXPECT_EQ(textError(R"(<width>1</width><p align="Left"/>)"), "Invalid text alignment");
    EXPECT_EQ(textError(R"(<width>1</width><p listType="number"/>)"), "Invalid text listtype");
    EXPECT_EQ(textError(R"(<width>1</width><p indent="deep"/>)"), "Invalid text indent");
    EXPECT_EQ(textError(R"(<width>1</width><p indent="99999999999"/>)"), "Invalid text indent");
    EXPECT_EQ(textError(R"(<width>1</width><p><span color="red"/></p>)"), "Invalid text color");
    EXPECT_EQ(textError(R"(<width>1</width><p><span color="0xFF0000"/></p>)"), "Invalid text color");
    EXPECT_EQ(textError(R"(<width>1</width><p><span size="big"/></p>)"), "Invalid text font size");
    EXPECT_EQ(textError(R"(<width>1</width><p><span size="nan"/></p>)"), "Invalid text font size");
    EXPECT_EQ(textError("<width>inf</width>"), "Invalid text width");
    EXPECT_EQ(textError(R"(<width>1</width><p><span weight="600"/></p>)"), "Invalid text font weight");
    EXPECT_EQ(textError(R"(<width>1</width><p><span style="oblique"/></p>)"), "Invalid text font style");
    EXPECT_EQ(textError(R"(<width>1</width><p><span underline="yes"/></p>)"), "Invalid text underline");
}

TEST(RichText, AFailureInTheLastSpanKeepsTheOldText)
{
    Text old = textOf("<width>5</width><p><span>old</span></p>");
    std::string message;
    // Everything before the last span is valid, including a new width and a whole paragraph, so a
    // reader that filled the target as it went would leave some of it behind. The old text is
    // passed as a copy and stays available for the comparison.
    Text after = textOf(R"(<width>9</width><p><span>a</span></p><p><span>b</span><span weight="heavy">c</span></p>)", &message, old);
    EXPECT_EQ(message, "Invalid text font weight");
    EXPECT_EQ(after, old);
}
