#include <eventry/json_representable.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <ostream>

using eventry::jsonRepresentation;

namespace {

struct TextCase {
    const char* name;
    std::string text;
    std::string literal;
};

void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

class TextRendering : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextRendering, WritesOneStringLiteral)
{
    EXPECT_EQ(jsonRepresentation(GetParam().text), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(Text, TextRendering,
    ::testing::Values(TextCase { "empty", "", "\"\"" },
        TextCase { "plain", "abc 123", "\"abc 123\"" },
        TextCase { "quotation_mark", "say \"hi\"", "\"say \\\"hi\\\"\"" },
        TextCase { "reverse_solidus", "C:\\dir", "\"C:\\\\dir\"" },
        TextCase { "solidus", "a/b", "\"a\\/b\"" },
        TextCase { "short_escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"" },
        TextCase { "other_controls", std::string("\x01\x1f\0", 3), "\"\\u0001\\u001f\\u0000\"" },
        TextCase { "delete_is_not_a_control", "\x7f", "\"\x7f\"" },
        TextCase { "brackets_stay", "[a]", "\"[a]\"" },
        TextCase { "lone_brackets_stay", "]x[", "\"]x[\"" },
        TextCase { "non_ascii_as_is", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9d\x84\x9e", "\"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9d\x84\x9e\"" },
        TextCase { "line_separator_as_is", "\xe2\x80\xa8", "\"\xe2\x80\xa8\"" },
        TextCase { "stray_continuation", "a\x80", "\"\"" },
        TextCase { "invalid_byte", "\xff", "\"\"" },
        TextCase { "overlong_solidus", "\xc0\xaf", "\"\"" },
        TextCase { "overlong_three_bytes", "\xe0\x80\xaf", "\"\"" },
        TextCase { "surrogate", "\xed\xa0\x80", "\"\"" },
        TextCase { "beyond_unicode", "\xf4\x90\x80\x80", "\"\"" },
        TextCase { "cut_short", "ok\xe2\x82", "\"\"" },
        TextCase { "invalid_after_escapes", "\"/\n\xfe", "\"\"" }),
    [](auto& info) { return std::string(info.param.name); });

std::string utf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

std::optional<std::string> readBack(const std::string& literal)
{
    Json::Value parsed;
    std::string errors;
    auto document = "[" + literal + "]";
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(document.data(), document.data() + document.size(), &parsed, &errors) || !parsed[0].isString())
        return std::nullopt;
    return parsed[0].asString();
}

TEST(TextRendering, AnotherJSONReaderReadsBackEveryCharacter)
{
    std::string text;
    auto add = [&](char32_t from, char32_t to) {
        for (char32_t c = from; c <= to; ++c) {
            if (c < 0xD800 || c > 0xDFFF)
                text += utf8(c);
        }
    };
    add(1, 0x7FF);
    add(0xD7F0, 0xE010);
    add(0xFFF0, 0x10010);
    add(0x10FFF0, 0x10FFFF);
    auto literal = jsonRepresentation(text);
    EXPECT_EQ(literal.find('\n'), std::string::npos);
    EXPECT_EQ(readBack(literal), text);
}

TEST(TextRendering, StringAndCharacterPointerRenderAlike)
{
    std::string text = "x/y";
    EXPECT_EQ(jsonRepresentation(text), jsonRepresentation("x/y"));
    EXPECT_EQ(jsonRepresentation(std::string_view(text)), "\"x\\/y\"");
}

TEST(IntegerRendering, WritesBareDecimalDigits)
{
    EXPECT_EQ(jsonRepresentation(std::int64_t { 0 }), "0");
    EXPECT_EQ(jsonRepresentation(7), "7");
    EXPECT_EQ(jsonRepresentation(-42), "-42");
    EXPECT_EQ(jsonRepresentation(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
    EXPECT_EQ(jsonRepresentation(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(DoubleRendering, WritesZeroForWhatJSONCannotHold)
{
    EXPECT_EQ(jsonRepresentation(std::numeric_limits<double>::quiet_NaN()), "0");
    EXPECT_EQ(jsonRepresentation(-std::numeric_limits<double>::quiet_NaN()), "0");
    EXPECT_EQ(jsonRepresentation(std::numeric_limits<double>::infinity()), "0");
    EXPECT_EQ(jsonRepresentation(-std::numeric_limits<double>::infinity()), "0");
}

TEST(DoubleRendering, WritesTheShortestTextThatReadsBack)
{
    EXPECT_EQ(jsonRepresentation(0.1), "0.1");
    EXPECT_EQ(jsonRepresentation(1.0), "1");
    EXPECT_EQ(jsonRepresentation(-2.5), "-2.5");
    for (double value : { 1e300, 5e-324, 123456.789, -0.000123, 1.0 / 3.0, std::numeric_limits<double>::max() }) {
        auto text = jsonRepresentation(value);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        auto read = readBack(text);
        EXPECT_FALSE(read) << "a number, not a string: " << text;
        Json::Value parsed;
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &parsed, nullptr)) << text;
    }
}

TEST(BooleanRendering, WritesTrueOrFalse)
{
    EXPECT_EQ(jsonRepresentation(true), "true");
    EXPECT_EQ(jsonRepresentation(false), "false");
}

} // namespace
