/*
 * Reads parsed XML nodes into document values. The text entry point parses into a Tree and passes
 * its root to Deserializer::Visit; CollectMatches pairs the children of the current element with a
 * type's field definitions, and the free Deserialize overloads read the payloads of primitive
 * values. Errors travel back as a DeserializeResult, and the text entry point logs the outcome
 * once.
 */
#include "xml/deserializer.h"

#include "log.h"

#include <tinyxml2.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <vector>

namespace tinykdom2::xml {


// ---- match table -----------------------------------------------------------------------------

PropertyMatches::PropertyMatches(const std::vector<FieldDef>& sortedDefs) : m_defs(sortedDefs)
{
    std::size_t count = sortedDefs.size();
    // Types with few fields need no allocation. Every slot is set to null because a null element
    // is what marks a field as not seen. m_elements may point into this object itself, so the
    // table has to stay where it was built.
    if (count <= kInlineSlots) {
        m_elements = m_inline;
        for (std::size_t i = 0; i < count; ++i)
            m_inline[i] = MatchingElement { nullptr, false };
    } else {
        m_overflow.assign(count, MatchingElement { nullptr, false });
        m_elements = m_overflow.data();
    }
}

// The slot is chosen by def->index, the number that GetMatchingElement is asked by, so the
// definitions can be sorted to suit the lookup. Each index must be below the number of
// definitions. An unknown name gives an empty Node, which tests false.
PropertyMatches::Node PropertyMatches::Find(const char* name)
{
    const FieldDef* def = FindDef(m_defs, name);
    if (!def)
        return {};
    return { def, &m_elements[def->index] };
}

// ---- the frame -------------------------------------------------------------------------------

DeserializeResult Deserializer::Visit(const Node* root, Kevra& kevra)
{
    Deserializer reader(root);
    reader.VisitValue(kevra, ProductTag {});
    return reader.m_result;
}

// Exactly one child element must be there. Text or comments around it do not count, because the
// walk goes from element to element.
bool Deserializer::CheckSingleChild()
{
    const Node* first = m_element->FirstChildElement();
    if (!first) {
        SetError(std::string("missing child element in <") + m_element->Name() + ">");
        return false;
    }
    if (first->NextSiblingElement()) {
        SetError(std::string("too many child elements in <") + m_element->Name() + ">");
        return false;
    }
    return true;
}

// The name is written on success alone. After a failure invalidXField repeats the first test to
// tell a wrong element from a missing name attribute.
bool Deserializer::IsValidXField(const Node* element, const char*& name)
{
    if (std::strcmp(element->Name(), "xField") != 0)
        return false;
    const char* attribute = element->Attribute("name");
    if (!attribute)
        return false;
    name = attribute;
    return true;
}

namespace {
std::string invalidXField(const Node* element)
{
    if (std::strcmp(element->Name(), "xField") != 0)
        return std::string("invalid xField: <") + element->Name() + ">";
    return "invalid xField: <xField> without a name";
}
} // namespace

// Fills one slot per field and stops at the first error. Outside experimental content a child's
// own name is the field name, and non-base fields stand together in one <xFields> element; inside
// experimental content each child must be an <xField> that carries the field name as an attribute.
void Deserializer::CollectMatches(PropertyMatches& matches)
{
    StateSentry sentry(*this);
    const Node* xFields = nullptr;
    for (const Node* child = m_element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const char* fieldName = nullptr;
        if (!m_experimental) {
            if (std::strcmp(child->Name(), "xFields") == 0) {
                if (xFields) {
                    SetError("found multiple <xFields> in the same element");
                    return;
                }
                // Set aside for the second pass, so <xFields> may stand anywhere among its
                // siblings.
                xFields = child;
                continue;
            }
            fieldName = child->Name();
        } else if (!IsValidXField(child, fieldName)) {
            SetError(invalidXField(child));
            return;
        }
        PropertyMatches::Node node = matches.Find(fieldName);
        if (!node) {
            SetUnknown();
            SetError(std::string("unknown field: ") + fieldName);
            return;
        }
        // A filled slot means the field came before. Without this test the later element would
        // silently replace the earlier one.
        if (node.match->element) {
            SetError(std::string("field already defined: ") + fieldName);
            return;
        }
        // In experimental content all fields, base ones too, are written as <xField>, so this rule
        // applies outside it alone.
        if (!m_experimental && node.def->feature != Feature::Base) {
            SetError(std::string("xField required instead of field: ") + fieldName);
            return;
        }
        *node.match = MatchingElement { child, m_experimental };
    }

    if (xFields) {
        // The counterpart of the first pass: here a base field is the error. The slots filled here
        // are marked experimental although the surrounding element is not.
        for (const Node* child = xFields->FirstChildElement(); child; child = child->NextSiblingElement()) {
            const char* fieldName = nullptr;
            if (!IsValidXField(child, fieldName)) {
                SetError(invalidXField(child));
                return;
            }
            PropertyMatches::Node node = matches.Find(fieldName);
            if (!node) {
                SetUnknown();
                SetError(std::string("unknown xField: ") + fieldName);
                return;
            }
            if (node.match->element) {
                SetError(std::string("xField already defined: ") + fieldName);
                return;
            }
            if (node.def->feature == Feature::Base) {
                SetError(std::string("field should not appear as xField: ") + fieldName);
                return;
            }
            *node.match = MatchingElement { child, true };
        }
    }

    // Comes after both passes, since a required field may be supplied by either.
    for (const FieldDef& def : matches.GetDefs()) {
        if (def.required && !matches.GetMatchingElement(def.index).element) {
            SetError(std::string("missing required field: ") + def.name);
            return;
        }
    }
}

// Collects names from the current element up to the root and prints them in reverse, which gives a
// path such as /a/b/c. Nodes that are not elements, such as the document itself, are left out.
void Deserializer::DumpLocation(std::ostream& out, bool newline) const
{
    std::vector<const char*> names;
    for (const Node* node = m_element; node; node = node->Parent()) {
        if (const Node* element = node->ToElement())
            names.push_back(element->Name());
    }
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        out << '/' << *name;
    if (newline)
        out << std::endl;
}

// The type must equal the expected name exactly, including case.
bool Deserializer::CheckValidXEnum(const Node* element, const char* expected)
{
    const char* type = element->Attribute("type");
    if (!type) {
        SetError("missing type in xEnum");
        return false;
    }
    if (std::strcmp(type, expected) != 0) {
        SetError(std::string("invalid xEnum type: ") + type + " - expected: " + expected);
        return false;
    }
    return true;
}

// ---- primitive payloads ----------------------------------------------------------------------

namespace {

DeserializeResult ok() { return {}; }
DeserializeResult fail(const char* message) { return DeserializeResult::MakeError(message); }

// Spelled out so that the answer does not depend on the locale and a negative char is allowed,
// which std::isspace would not permit.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A decimal integer with an optional sign after optional whitespace; what follows it is
// ignored. The library's own query also takes hexadecimal and wraps what does not fit, so a
// value like "0x10" or "99999999999" would read as some other number.
bool readDecimalInt(const char* text, int& out)
{
    // A missing attribute arrives here as null and fails like a malformed number.
    if (!text)
        return false;
    while (isSpace(*text))
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    if (*text < '0' || *text > '9')
        return false;
    const char* digits = text;
    long long magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        // The limit is one above INT_MAX so that the digits of -2147483648 pass; the positive
        // 2147483648 passes too and is refused by the range test below. Leaving the loop at once
        // also keeps the magnitude from overflowing on a long row of digits.
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    // Refuses a hexadecimal prefix, which would otherwise read as 0 with ignored text behind it.
    // Other trailing text is allowed: "12px" reads as 12.
    if (text - digits == 1 && *digits == '0' && (*text == 'x' || *text == 'X'))
        return false;
    long long value = negative ? -magnitude : magnitude;
    if (value > INT_MAX || value < INT_MIN)
        return false;
    out = static_cast<int>(value);
    return true;
}

// The form documents write almost every number in: an optional minus, digits, and an optional
// fraction, nothing before or after. Both readers round it correctly, so they agree on it.
bool isPlainDecimal(const char* text, std::size_t& length)
{
    // "-12.5" passes with length 5. ".5", "5.", "+5", "1e3" and a number with spaces around it are
    // turned down here, which sends them to the library's reader and does not yet make them
    // invalid.
    const char* cursor = text;
    if (*cursor == '-')
        ++cursor;
    const char* digits = cursor;
    while (*cursor >= '0' && *cursor <= '9')
        ++cursor;
    if (cursor == digits)
        return false;
    if (*cursor == '.') {
        const char* fraction = ++cursor;
        while (*cursor >= '0' && *cursor <= '9')
            ++cursor;
        if (cursor == fraction)
            return false;
    }
    length = static_cast<std::size_t>(cursor - text);
    return *cursor == '\0';
}

// A floating-point number as the library reads it, refused when it is not finite: NaN and
// infinities ("nan", "inf", or an overflow such as "1e999") are no coordinate or size. The
// library's reader goes through sscanf, which costs more than the rest of a number's read, so
// plain decimals take from_chars and only the other forms go that way.
bool readFiniteDouble(const char* text, double& out)
{
    if (!text)
        return false;
    double value = 0;
    std::size_t length = 0;
    // Out of range (overflow or underflow) goes the library's way too, which keeps its answer
    // for those: an underflow reads as the nearest small value, an overflow as infinite.
    bool plain = isPlainDecimal(text, length) && std::from_chars(text, text + length, value).ec == std::errc {};
    if (!plain && !tinyxml2::XMLUtil::ToDouble(text, &value))
        return false;
    // Applies to both ways of reading, and "out" is written after it, so a refused number leaves
    // the caller's variable as it was.
    if (!std::isfinite(value))
        return false;
    out = value;
    return true;
}

// One number of a point: at least one character used, and finite.
bool readPointNumber(const char*& cursor, double& out)
{
    // strtod skips leading whitespace by itself and stops at the first character it cannot use.
    // The cursor moves there on success, so the caller can check what follows the number.
    char* end = nullptr;
    double value = std::strtod(cursor, &end);
    if (end == cursor || !std::isfinite(value))
        return false;
    cursor = end;
    out = value;
    return true;
}

// Serves String, Token and Ref, which each keep their text in a member called value. An empty
// attribute is accepted; a missing one fails with the caller's message.
template<class Text>
DeserializeResult readText(const Node* element, Text& value, const char* message)
{
    const char* text = element->Attribute("value");
    if (!text)
        return fail(message);
    value.value = text;
    return ok();
}

} // namespace

// This and the other payload overloads write to the value after their checks have passed, so a
// failed read leaves it as it was.
DeserializeResult Deserialize(const Node* element, Int& value)
{
    int number = 0;
    if (!readDecimalInt(element->Attribute("value"), number))
        return fail("Invalid int value");
    value.value = number;
    return ok();
}

DeserializeResult Deserialize(const Node* element, Double& value)
{
    double number = 0;
    if (!readFiniteDouble(element->Attribute("value"), number))
        return fail("Invalid double value");
    value.value = number;
    return ok();
}

DeserializeResult Deserialize(const Node* element, Bool& value)
{
    // The two words must match exactly: "True", "1" and a missing attribute all fail.
    const char* text = element->Attribute("value");
    if (text && std::strcmp(text, "true") == 0)
        value.value = true;
    else if (text && std::strcmp(text, "false") == 0)
        value.value = false;
    else
        return fail("Invalid boolean value");
    return ok();
}

DeserializeResult Deserialize(const Node* element, String& value) { return readText(element, value, "Invalid string value"); }
DeserializeResult Deserialize(const Node* element, Token& value) { return readText(element, value, "Invalid token value"); }
DeserializeResult Deserialize(const Node* element, Ref& value) { return readText(element, value, "Invalid ref value"); }

DeserializeResult Deserialize(const Node* element, Color& value)
{
    const char* text = element->Attribute("value");
    if (!text || std::strlen(text) != 7 || text[0] != '#')
        return fail("Invalid color value");
    // Digits that are not hexadecimal are not refused: the conversion stops where they begin.
    unsigned long number = std::strtoul(text + 1, nullptr, 16);
    // The casts keep the low eight bits of each shift: "#4360FF" is 0x4360FF, which gives 0x43,
    // then 0x4360 cut to 0x60, then 0xFF.
    value = Color(static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number));
    return ok();
}

DeserializeResult Deserialize(const Node* element, Point& value)
{
    const char* cursor = element->Attribute("value");
    if (!cursor)
        return fail("Invalid point value");
    double x = 0;
    double y = 0;
    // The first number must be followed by whitespace, and further whitespace is skipped by the
    // second read: "1 2" and "1   2" are points, "1,2" and "1" are not. Text after the second
    // number is ignored.
    if (!readPointNumber(cursor, x) || !isSpace(*cursor) || !readPointNumber(cursor, y))
        return fail("Invalid point value");
    value = Point(x, y);
    return ok();
}

namespace {
// All listed attributes must be present and finite; there are no defaults. Earlier targets may
// already be written when a later one fails, so callers pass local variables.
bool queryAll(const Node* element, std::initializer_list<std::pair<const char*, double*>> attributes)
{
    for (const auto& [name, out] : attributes) {
        if (!readFiniteDouble(element->Attribute(name), *out))
            return false;
    }
    return true;
}
} // namespace

DeserializeResult Deserialize(const Node* element, Rectangle& value)
{
    double x = 0, y = 0, w = 0, h = 0;
    if (!queryAll(element, { { "x", &x }, { "y", &y }, { "w", &w }, { "h", &h } }))
        return fail("Invalid rectangle value");
    value = Rectangle(x, y, w, h);
    return ok();
}

DeserializeResult Deserialize(const Node* element, Transform& value)
{
    double x = 0, y = 0, rotation = 0, scale = 0;
    if (!queryAll(element, { { "x", &x }, { "y", &y }, { "rotation", &rotation }, { "scale", &scale } }))
        return fail("invalid transform value");
    // Scale is passed before rotation here, the other way round from the attribute list above.
    value = Transform(x, y, scale, rotation);
    return ok();
}

// An empty text and "*" select everything, "#a" an id, ".b" and "*.b" a class, "a.b" an element
// with a class, and "a" an element. The # test comes before the search for a dot, so "#a.b" is the
// id "a.b". The split is at the first dot, so "a.b.c" means element "a" with class "b.c".
DeserializeResult Deserialize(const Node* element, SimpleSelector& value)
{
    const char* attribute = element->Attribute("value");
    if (!attribute)
        return fail("Invalid simpleSelector value");
    std::string text = attribute;
    if (text.empty()) {
        value = CreateAllSelector();
    } else if (text[0] == '#') {
        value = CreateIdSelector(text.substr(1));
    } else if (auto dot = text.find('.'); dot != std::string::npos) {
        std::string elementName = text.substr(0, dot);
        std::string className = text.substr(dot + 1);
        if (elementName.empty() || elementName == "*")
            value = CreateClassSelector(std::move(className));
        else
            value = CreateElementClassSelector(std::move(elementName), std::move(className));
    } else if (text == "*") {
        value = CreateAllSelector();
    } else {
        value = CreateElementSelector(std::move(text));
    }
    return ok();
}

// ---- rich text -------------------------------------------------------------------------------

namespace {

template<class Enum>
struct NameMap {
    const char* name;
    Enum value;
};

const NameMap<Text::Alignment> align_map[] = { { "left", Text::Alignment::Left }, { "right", Text::Alignment::Right },
    { "center", Text::Alignment::Center }, { "justify", Text::Alignment::Justify } };
const NameMap<Text::FontWeight> font_weight_map[] = { { "normal", Text::FontWeight::Normal }, { "bold", Text::FontWeight::Bold } };
const NameMap<Text::FontStyle> font_style_map[] = { { "normal", Text::FontStyle::Normal }, { "italic", Text::FontStyle::Italic } };

// The match is exact and case-sensitive, and "out" is untouched when no name fits. N is deduced
// from the array, so a table can grow without a change to its callers.
template<class Enum, std::size_t N>
bool lookUp(const NameMap<Enum> (&map)[N], const char* name, Enum& out)
{
    for (const auto& entry : map) {
        if (std::strcmp(entry.name, name) == 0) {
            out = entry.value;
            return true;
        }
    }
    return false;
}

// CDATA sections joined when there are any, else the first child node's value.
std::string spanText(const Node* span)
{
    std::string text;
    bool cdata = false;
    for (const Node* node = span->FirstChild(); node; node = node->NextSibling()) {
        const Node* part = node->ToText();
        // Once a span has a CDATA section, ordinary text beside it is dropped, so line breaks and
        // indentation between sections do not end up in the result.
        if (part && part->CData()) {
            text += part->Value();
            cdata = true;
        }
    }
    // The flag decides here and not the length of the text: a span with an empty CDATA section is
    // an empty span and must not fall back to its first child.
    if (cdata)
        return text;
    const Node* first = span->FirstChild();
    if (first && first->Value())
        return first->Value();
    return {};
}

} // namespace

// A missing attribute is no error and leaves the alignment that the paragraph was created with.
DeserializeResult DeserializeAlign(const Node* paragraph, Text::Paragraph& out)
{
    if (const char* align = paragraph->Attribute("align")) {
        if (!lookUp(align_map, align, out.alignment))
            return fail("Invalid text alignment");
    }
    return ok();
}

// Every attribute is optional. Its "has" flag tells a given value from a default and is set after
// the value has been accepted. On a failure "out" may be partly filled; the Text reader then
// returns without using the span.
DeserializeResult DeserializeStyle(const Node* span, Text::SpanStyle& out)
{
    if (const AttributeNode* color = span->FindAttribute("color")) {
        int rgb = 0;
        if (!readDecimalInt(color->Value(), rgb))
            return fail("Invalid text color");
        // Colours of spans are decimal integers, not the "#" form: 255 is (0, 0, 255) and 16711680
        // is (255, 0, 0). A negative number becomes its 32-bit pattern, and the bits above the
        // lowest 24 are dropped, so -1 gives white.
        auto bits = static_cast<std::uint32_t>(rgb);
        out.color = Color(static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits));
        out.hasColor = true;
    }
    if (const AttributeNode* size = span->FindAttribute("size")) {
        if (!readFiniteDouble(size->Value(), out.size))
            return fail("Invalid text font size");
        out.hasSize = true;
    }
    if (const char* font = span->Attribute("font")) {
        out.font = font;
        out.hasFont = true;
    }
    if (const char* weight = span->Attribute("weight")) {
        if (!lookUp(font_weight_map, weight, out.weight))
            return fail("Invalid text font weight");
        out.hasWeight = true;
    }
    if (const char* style = span->Attribute("style")) {
        if (!lookUp(font_style_map, style, out.style))
            return fail("Invalid text font style");
        out.hasStyle = true;
    }
    if (const char* underline = span->Attribute("underline")) {
        if (std::strcmp(underline, "true") == 0)
            out.underline = true;
        else if (std::strcmp(underline, "false") == 0)
            out.underline = false;
        else
            return fail("Invalid text underline");
        out.hasUnderline = true;
    }
    return ok();
}

DeserializeResult Deserialize(const Node* element, Text& value)
{
    // The width is found by name, so it may stand before, between or after the paragraphs, but
    // there must be exactly one.
    const Node* widthElement = element->FirstChildElement("width");
    if (!widthElement)
        return fail("Missing text width");
    double width = 0;
    // readFiniteDouble treats null as a failure, so GetText needs no test of its own.
    if (!readFiniteDouble(widthElement->GetText(), width))
        return fail("Invalid text width");
    if (widthElement->NextSiblingElement("width"))
        return fail("Multiply defined text width");

    std::vector<Text::Paragraph> paragraphs;
    // The walk asks for elements by name, so children called anything else are passed over here
    // without an error, unlike unknown fields in CollectMatches.
    for (const Node* p = element->FirstChildElement("p"); p; p = p->NextSiblingElement("p")) {
        Text::Paragraph paragraph;
        DeserializeResult align = DeserializeAlign(p, paragraph);
        if (align.IsFailed())
            return align;
        if (const char* listType = p->Attribute("listType")) {
            // "bullet" is the one list type accepted. Without the attribute the paragraph keeps
            // the list type it was created with.
            if (std::strcmp(listType, "bullet") != 0)
                return fail("Invalid text listtype");
            paragraph.listType = Text::ListType::Bullet;
        }
        if (const AttributeNode* indent = p->FindAttribute("indent")) {
            // Any value that fits an int is accepted, negative ones included.
            if (!readDecimalInt(indent->Value(), paragraph.indent))
                return fail("Invalid text indent");
        }
        for (const Node* s = p->FirstChildElement("span"); s; s = s->NextSiblingElement("span")) {
            Text::Span span;
            DeserializeResult style = DeserializeStyle(s, span.style);
            if (style.IsFailed())
                return style;
            span.text = spanText(s);
            paragraph.spans.push_back(std::move(span));
        }
        paragraphs.push_back(std::move(paragraph));
    }
    // Nothing below can report an error, so the value changes as a whole or not at all.
    value.paragraphs = std::move(paragraphs);
    value.width = width;
    return ok();
}

// ---- entry points ----------------------------------------------------------------------------

namespace {

// CollectMatches marks an unknown name as failed too, so the unknown test has to come first or
// such documents would be logged as plain errors. Level 3 is a warning and level 4 an error; a
// success logs nothing. The result is handed back unchanged, so a return statement can be wrapped
// in this call.
DeserializeResult logged(DeserializeResult result)
{
    if (result.IsUnknown())
        detail::Log(3, "xml::Deserialize: the document uses names this schema does not know: " + result.Message());
    else if (result.IsFailed())
        detail::Log(4, "xml::Deserialize: " + result.Message());
    return result;
}

} // namespace

DeserializeResult Deserialize(const char* text, Kevra& kevra)
{
    // The nodes belong to the tree, and the reader works on pointers into it, so the tree must
    // live until Visit has returned.
    Tree tree;
    std::string message;
    // Null is read as an empty text instead of being passed to the parser.
    if (!tree.Parse(text ? text : "", message))
        return logged(DeserializeResult::MakeError(std::move(message)));
    const Node* root = tree.Root();
    if (!root)
        return logged(DeserializeResult::MakeError("missing root element"));
    return logged(Deserializer::Visit(root, kevra));
}

// The stream overload calls this one, and this one calls the const char* overload, so whichever is
// used, the outcome is logged once.
DeserializeResult Deserialize(const std::string& text, Kevra& kevra) { return Deserialize(text.c_str(), kevra); }

DeserializeResult Deserialize(std::istream& stream, Kevra& kevra)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        // A read that gets fewer than 4096 bytes sets the fail state, which ends the loop with the
        // last part still in the buffer. With 5000 bytes, one full block is appended here and the
        // remaining 904 after the loop.
        stream.read(buffer, sizeof buffer);
        if (!stream)
            break;
        text.append(buffer, sizeof buffer);
    }
    // gcount is the size of the last, partial read. It is 0 when the length is a multiple of 4096,
    // or when the stream had already failed, and then nothing is added.
    text.append(buffer, static_cast<std::size_t>(stream.gcount()));
    return Deserialize(text, kevra);
}

} // namespace tinykdom2::xml
