/*
 * Pins down the rules of the value containers and of the JSON text that is turned into them. The
 * first tests work on lists, single values, dictionaries and binaries directly. The JSON tests
 * call parseJSON() with a limit on size and one on depth, then either convert the result with
 * valueFromJSON() or read the parsed value itself.
 */
#include <platform/browser/cef_values.h>

#include "json_values.h"

#include <gtest/gtest.h>

namespace {

TEST(CefValues, ListSlotsGrowAsNullAndIndicesPastTheEndAreInvalid)
{
    auto list = CefListValue::Create();
    // Writing to slot 2 of an empty list creates slots 0 and 1 as null, which differs from the
    // invalid type reported for slot 3, beyond the end.
    list->SetString(2, "third");
    ASSERT_EQ(list->GetSize(), 3u);
    EXPECT_EQ(list->GetType(0), VTYPE_NULL);
    EXPECT_EQ(list->GetType(2), VTYPE_STRING);
    EXPECT_EQ(list->GetType(3), VTYPE_INVALID);
    EXPECT_FALSE(list->GetValue(3));

    list->SetValue(1, CefValue::Create());
    EXPECT_EQ(list->GetType(1), VTYPE_INVALID) << "a value with no kind set stays invalid inside a list";
    // Removing slot 0 moves the later ones down, so "third" goes from index 2 to 1. The list then
    // has two slots, and removing index 5 fails.
    EXPECT_TRUE(list->Remove(0));
    EXPECT_EQ(list->GetString(1), "third");
    EXPECT_FALSE(list->Remove(5));
}

TEST(CefValues, EachKindReadsBackAndOtherGettersGiveEmptyValues)
{
    auto value = CefValue::Create();
    EXPECT_EQ(value->GetType(), VTYPE_INVALID);
    // A setter replaces the kind as well as the content. Getters do not convert: after
    // SetDouble(2.5), GetInt() gives 0 and not 2.
    value->SetInt(7);
    EXPECT_EQ(value->GetType(), VTYPE_INT);
    EXPECT_EQ(value->GetInt(), 7);
    EXPECT_EQ(value->GetString(), "");
    EXPECT_FALSE(value->GetList());
    value->SetDouble(2.5);
    EXPECT_EQ(value->GetType(), VTYPE_DOUBLE);
    EXPECT_EQ(value->GetInt(), 0);
    EXPECT_FALSE(value->SetList(nullptr)) << "an empty reference is refused and changes nothing";
    EXPECT_EQ(value->GetDouble(), 2.5);
}

TEST(CefValues, DictionaryKeysComeInKeyOrder)
{
    auto dictionary = CefDictionaryValue::Create();
    // Inserted as b, a, c and expected as a, b, c, so the order does not depend on insertion.
    dictionary->SetInt("b", 2);
    dictionary->SetBool("a", true);
    dictionary->SetList("c", CefListValue::Create());
    std::vector<CefString> keys;
    dictionary->GetKeys(keys);
    EXPECT_EQ(keys, (std::vector<CefString> { "a", "b", "c" }));
    EXPECT_EQ(dictionary->GetType("c"), VTYPE_LIST);
    EXPECT_EQ(dictionary->GetType("missing"), VTYPE_INVALID);
}

TEST(CefValues, BinaryCopiesFromAnOffsetWithinItsSize)
{
    const char bytes[] = { 1, 2, 3, 4, 5 };
    auto binary = CefBinaryValue::Create(bytes, sizeof bytes);
    char out[8] = {};
    // The arguments are the buffer size and then the offset. Three bytes from offset 1 are 2, 3,
    // 4. Asking for 8 from offset 3 gives only the 2 that are left, and offset 5, the very end,
    // gives 0.
    EXPECT_EQ(binary->GetData(out, 3, 1), 3u);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[2], 4);
    EXPECT_EQ(binary->GetData(out, 8, 3), 2u);
    EXPECT_EQ(binary->GetData(out, 8, 5), 0u);
    EXPECT_EQ(CefBinaryValue::Create(nullptr, 0)->GetSize(), 0u);
}

TEST(JSONValues, IntegersThatFitAreIntsAndTheRestDoubles)
{
    // The limits are 1 << 10, or 1024, for size and 8 for depth; the text nests three deep at
    // most. 2147483648 is one more than the largest 32-bit int, so it has to become a double,
    // which holds it exactly.
    auto parsed = platform::browser::parseJSON(R"([1, -2147483648, 2147483648, 1.5, "s", null, true, {"k": [2]}])", 1 << 10, 8);
    ASSERT_TRUE(parsed);
    auto value = platform::browser::valueFromJSON(*parsed);
    auto list = value->GetList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->GetType(0), VTYPE_INT);
    // Written as a subtraction because 2147483648 does not fit in an int, so negating that literal
    // would not give an int expression.
    EXPECT_EQ(list->GetInt(1), -2147483647 - 1);
    EXPECT_EQ(list->GetType(2), VTYPE_DOUBLE);
    EXPECT_EQ(list->GetDouble(2), 2147483648.0);
    EXPECT_EQ(list->GetType(3), VTYPE_DOUBLE);
    EXPECT_EQ(list->GetString(4), "s");
    EXPECT_EQ(list->GetType(5), VTYPE_NULL);
    EXPECT_TRUE(list->GetBool(6));
    EXPECT_EQ(list->GetDictionary(7)->GetList("k")->GetInt(0), 2);
}

TEST(JSONValues, ParsingRefusesTooLargeAndTooDeepText)
{
    // The text is 102 characters long against a limit of 64, so leading blanks count towards the
    // size. The next text nests ten levels where four are allowed, while two levels pass. Text
    // after the closing brace makes the whole input invalid.
    EXPECT_FALSE(platform::browser::parseJSON(std::string(100, ' ') + "{}", 64, 8));
    EXPECT_FALSE(platform::browser::parseJSON("[[[[[[[[[[1]]]]]]]]]]", 1 << 10, 4));
    EXPECT_TRUE(platform::browser::parseJSON("[[1]]", 1 << 10, 4));
    EXPECT_FALSE(platform::browser::parseJSON("{\"a\": 1} trailing", 1 << 10, 4));
}

} // namespace

// A surrogate escape without its partner must become U+FFFD, the bytes EF BF BD, instead of
// failing the parse, while proper pairs and escaped backslashes stay as they are.
TEST(JSONValues, UnpairedSurrogateEscapesReadAsReplacementCharacters)
{
    struct Case {
        const char* name;
        std::string json;
        std::string text; // UTF-8
    };
    // In "two highs" the first escape has no partner and is replaced, while the second pairs with
    // the low one after it. Literals are split before "b" because a hex escape would otherwise
    // take that letter as another digit.
    const Case cases[] = {
        { "lone high", R"(["a\ud800b"])", "a\xEF\xBF\xBD" "b" },
        { "lone low", R"(["\udc00"])", "\xEF\xBF\xBD" },
        { "high at the end", R"(["x\uD83D"])", "x\xEF\xBF\xBD" },
        { "two highs", R"(["\ud83d\ud83d\ude00"])", "\xEF\xBF\xBD\xF0\x9F\x98\x80" },
        { "a pair stays", R"(["\ud83d\ude00"])", "\xF0\x9F\x98\x80" },
        { "an escaped backslash is no escape", R"(["\\ud800"])", "\\ud800" },
        { "outside strings nothing changes", R"([1, "\u0041"])", "A" },
        { "a byte that is no UTF-8", "[\"a\xff" "b\"]", "a\xEF\xBF\xBD" "b" },
    };
    for (const Case& c : cases) {
        auto parsed = platform::browser::parseJSON(c.json, 1 << 10, 8);
        // The error text is built only if the assertion fails, which is when there is an error to
        // read.
        ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().description();
        auto& list = *parsed;
        // Looks at the last element, because one case puts a number in front of its string.
        EXPECT_EQ(list[list.size() - 1].asString(), c.text) << c.name;
    }
    // The same rules apply to strings inside an object, where neither the valid pair nor the
    // escaped backslash may change.
    auto untouched = platform::browser::parseJSON(R"({"a": "\ud83d\ude00", "b": "\\ud800"})", 1 << 10, 8);
    ASSERT_TRUE(untouched);
    EXPECT_EQ((*untouched)["a"].asString(), "\xF0\x9F\x98\x80");
    EXPECT_EQ((*untouched)["b"].asString(), "\\ud800");
    // A message with the escape Chromium writes for the bytes ED A0 80 of a body.
    auto message = platform::browser::parseJSON(R"({"method":"Fetch.requestPaused","params":{"request":{"postData":"\ud800"}}})", 1 << 10, 8);
    ASSERT_TRUE(message);
    EXPECT_EQ((*message)["params"]["request"]["postData"].asString(), "\xEF\xBF\xBD");
}
