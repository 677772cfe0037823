/*
 * Checks the JSON writers and the strict reader that belongs to them. The ordered writer and the
 * fragment writer answer a value without a JSON form with an empty optional, while the dictionary
 * writer treats it as a broken precondition and throws. The ordered cases also feed the written
 * text back to the reader, so an expected string that is not valid JSON fails too.
 */
#include <app/foundation/values/json_writer.h>

#include <platform/base/assert.h>
#include <platform/foundation/date.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::foundation::PropertyArray;

namespace {

// An expected value of nullopt means that the writer must refuse the value.
struct OrderedCase {
    const char* name;
    PropertyValue value;
    std::optional<std::string> expected;
};

class OrderedWriterTest : public ::testing::TestWithParam<OrderedCase> {};

TEST_P(OrderedWriterTest, WritesStableValidJSON)
{
    auto written = qv_dataWithOrderedJSONObject(GetParam().value);
    EXPECT_EQ(written, GetParam().expected);
    if (written) {
        // The brackets make an array around the result, so a case that writes a lone string or a
        // list is parsed in the same way as an object.
        auto parsed = qv_JSONObjectWithData("[" + *written + "]");
        EXPECT_TRUE(parsed.hasValue()) << "not valid JSON: " << *written;
    }
}

// Keys come out sorted whatever order they were given in, true becomes 1, and -2.0 loses its
// fraction. One value that cannot be written, such as a NaN inside an array, fails the whole
// result. The control character literal is split in two because "\x01b" would be read as a single
// escape; its length of 4 counts a, 0x01, b and 0x1f.
INSTANTIATE_TEST_SUITE_P(JSONWriter, OrderedWriterTest, ::testing::Values(
    OrderedCase { "keys_sorted_bool_as_number_slash_escaped",
        PropertyDictionary { { "b", PropertyArray { true, "x/y" } }, { "a", 1 } }, std::string(R"({"a":1,"b":[1,"x\/y"]})") },
    OrderedCase { "named_escapes", PropertyValue("q\"\\\n\t\b\f\r"), std::string(R"("q\"\\\n\t\b\f\r")") },
    OrderedCase { "other_control_characters", PropertyValue(std::string("a\x01" "b\x1f", 4)), std::string(R"("a\u0001b\u001f")") },
    OrderedCase { "keys_escaped", PropertyDictionary { { "k\"ey\n", 0 } }, std::string(R"({"k\"ey\n":0})") },
    OrderedCase { "reals_and_null", PropertyArray { 1.5, 0.1, -2.0, nullptr }, std::string("[1.5,0.1,-2,null]") },
    OrderedCase { "nan_fails", PropertyArray { std::numeric_limits<double>::quiet_NaN() }, std::nullopt },
    OrderedCase { "infinity_fails", PropertyDictionary { { "x", std::numeric_limits<double>::infinity() } }, std::nullopt },
    OrderedCase { "date_fails", PropertyDictionary { { "when", platform::foundation::Date::referenceDate() } }, std::nullopt },
    OrderedCase { "bytes_fail", PropertyValue(platform::foundation::Data { 1, 2 }), std::nullopt },
    OrderedCase { "utf8_kept", PropertyValue("\xc3\xa9"), std::string("\"\xc3\xa9\"") }),
    [](auto& info) { return std::string(info.param.name); });

TEST(JSONWriter, FragmentsAreSingleValues)
{
    EXPECT_EQ(qv_dataWithJSONFragment("abc"), "\"abc\"");
    EXPECT_EQ(qv_dataWithJSONFragment(42), "42");
    EXPECT_EQ(qv_dataWithJSONFragment(nullptr), "null");
    // A container is refused even when it is empty, as the array in the next check shows.
    EXPECT_EQ(qv_dataWithJSONFragment(PropertyDictionary { { "a", 1 } }), std::nullopt);
    EXPECT_EQ(qv_dataWithJSONFragment(PropertyArray {}), std::nullopt);
    EXPECT_EQ(qv_dataWithJSONFragment(std::numeric_limits<double>::infinity()), std::nullopt);
}

TEST(JSONWriter, DictionariesToCompactJSON)
{
    // Booleans stay booleans here, unlike in the ordered writer, which turns them into 1.
    EXPECT_EQ(qv_toJSONString({ { "a", "x y" }, { "n", PropertyArray { 1, false } } }), R"({"a":"x y","n":[1,false]})");
    // A date has no JSON form. This writer raises an assertion for it, so callers must pass only
    // values that can be written.
    EXPECT_THROW(qv_toJSONData({ { "when", platform::foundation::Date::referenceDate() } }), platform::base::AssertionFailure);
}

TEST(JSONWriter, ReadsStrictly)
{
    EXPECT_TRUE(qv_JSONObjectWithData(R"({"a":[1,2]})"));
    // In turn: a comma before the closing brace, text after the value, a comment, a repeated key,
    // and no input at all. Each must give the same error code.
    for (const char* bad : { "{\"a\":1,}", "{\"a\":1} x", "// c\n{}", "{\"a\":1,\"a\":2}", "" }) {
        auto parsed = qv_JSONObjectWithData(bad);
        ASSERT_FALSE(parsed) << bad;
        EXPECT_TRUE(parsed.error().matches(QVJSONErrorDomain, QVJSONErrorUnparsable));
    }
    std::string deep(100000, '[');
    EXPECT_FALSE(qv_JSONObjectWithData(deep)) << "nesting beyond the stack limit is refused, not a crash";
}

} // namespace
