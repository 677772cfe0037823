#include <platform/foundation/json_text.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace pf = platform::foundation;

namespace {

std::string repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

Json::CharReaderBuilder strictBuilder()
{
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    return builder;
}

TEST(JSONText, TextsTheReaderThrowsOnAreRefusedLikeAnyUnreadableText)
{
    struct Case {
        const char* name;
        std::string text;
        bool strict;
        bool read;
        const char* message; // part of the reader's message for a refusal
    };
    const Case cases[] = {
        { "1001 arrays, unclosed", std::string(1001, '['), false, false, "stackLimit" },
        { "1001 objects, unclosed", repeated(R"({"a":)", 1001), false, false, "stackLimit" },
        { "1001 arrays, closed", std::string(1001, '[') + std::string(1001, ']'), false, false, "stackLimit" },
        { "1001 arrays, strict", std::string(1001, '['), true, false, "stackLimit" },
        { "1000 arrays, closed", std::string(1000, '[') + std::string(1000, ']'), false, true, "" },
        { "1000 objects, closed", repeated(R"({"a":)", 999) + "{}" + std::string(999, '}'), false, true, "" },
        { "1000 objects around a number", repeated(R"({"a":)", 1000) + "1" + std::string(1000, '}'), false, false, "stackLimit" },
        { "an object", R"({"status":"OK"})", true, true, "" },
        { "nothing", "", false, false, "" },
        { "a trailing comma, strict", "[1,]", true, false, "" },
        { "text after the value, strict", "{} {}", true, false, "" },
    };
    auto strict = strictBuilder();
    for (const auto& c : cases) {
        Json::Value root(Json::objectValue);
        root["left"] = "over";
        std::string errors;
        bool read = false;
        EXPECT_NO_THROW(read = c.strict ? pf::readJSONText(strict, c.text, root, &errors) : pf::readJSONText(c.text, root, &errors)) << c.name;
        EXPECT_EQ(read, c.read) << c.name << ": " << errors;
        if (!c.read) {
            EXPECT_FALSE(errors.empty()) << c.name;
            EXPECT_NE(errors.find(c.message), std::string::npos) << c.name << ": " << errors;
            EXPECT_TRUE(root.isNull()) << c.name << ": nothing half-read is left in the value";
        }
    }
}

TEST(JSONText, AKeptReaderReadsAgainAfterARefusal)
{
    auto builder = strictBuilder();
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    EXPECT_FALSE(pf::readJSONText(*reader, std::string(5000, '['), root));
    ASSERT_TRUE(pf::readJSONText(*reader, R"({"n":[1,2]})", root));
    EXPECT_EQ(root["n"][1].asInt(), 2);
    EXPECT_FALSE(pf::readJSONText(*reader, "", root)) << "no errors asked for";
}

// Entries whose strings hold what the split must pass over: quotes, backslashes, brackets,
// braces, commas and slashes.
std::string entries(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ",\n ";
        text += R"({"id":")" + std::to_string(100000 + i) + R"(","title":"Plan \"B\" [draft] {v)" + std::to_string(i % 7)
            + R"(}, a/b \\","n":)" + std::to_string(i * 1.5) + R"(,"tags":[1,[2,{"x":null}],"]"],"ok":)" + (i % 2 ? "true" : "false")
            + R"(,"pad":")" + std::string(300, 'p') + R"("})";
    }
    return text;
}

TEST(JSONText, ALargeTextReadInSlicesIsTheValueTheReaderReadsWhole)
{
    const std::string list = entries(4000);
    const std::string middle = entries(2000);
    struct Case {
        const char* name;
        std::string text;
        bool splits;
    };
    const Case cases[] = {
        { "a list answer", R"({"meta":{"total_count":4000,"objects":0},"objects":[)" + list + R"(],"tail":"]"})", true },
        { "a root array", "[" + list + "]\n", true },
        { "a root array of arrays", "[" + repeated(R"([1,"a,b",{"c":[2,3]},[4,[5,6]]],)", 40000) + "[7]]", true },
        { "the array under a key with spaces around the colon", "{\"objects\" :\n [" + list + "] }", true },
        { "a comment", R"({"objects":[)" + list + R"(] /* the end */})", false },
        { "the key twice", R"({"objects":[)" + list + R"(],"objects":[1]})", false },
        { "the key spelled with an escape", R"({"obj\u0065cts":[)" + list + "]}", false },
        { "a trailing comma in the array", R"({"objects":[)" + list + ",]}", false },
        { "an element that does not read", R"({"objects":[)" + middle + ",{\"id\":tru}," + middle + "]}", true },
        { "text after the value", "[" + list + "] [1]", true },
        { "an unclosed array", R"({"objects":[)" + list + "}", false },
        { "a small text", R"({"objects":[)" + entries(20) + "]}", false },
        { "the bulk not in one array", R"({"a":[)" + middle + R"(],"b":[)" + middle + "]}", false },
    };
    Json::CharReaderBuilder service;
    service["allowSpecialFloats"] = false;
    const Json::CharReaderBuilder* builders[] = { &service, new Json::CharReaderBuilder(strictBuilder()) };
    for (const auto& c : cases) {
        EXPECT_EQ(pf::detail::splitForReading(c.text).has_value(), c.splits) << c.name;
        for (const auto* builder : builders) {
            std::unique_ptr<Json::CharReader> whole(builder->newCharReader());
            Json::Value expected;
            std::string expectedErrors;
            bool expectedRead = whole->parse(c.text.data(), c.text.data() + c.text.size(), &expected, &expectedErrors);
            Json::Value root;
            std::string errors;
            bool read = pf::readJSONText(*builder, c.text, root, &errors);
            EXPECT_EQ(read, expectedRead) << c.name << ": " << errors;
            if (expectedRead)
                EXPECT_TRUE(root == expected) << c.name;
            else
                EXPECT_EQ(errors, expectedErrors) << c.name;
        }
    }
    delete builders[1];
}

TEST(JSONText, ASplitTextsSlicesHoldEveryElementInOrder)
{
    const std::string text = R"({"objects":[)" + entries(3000) + "]}";
    auto split = pf::detail::splitForReading(text);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->key, "objects");
    EXPECT_GE(split->slices.size(), 4u);
    std::string joined;
    for (const auto& slice : split->slices)
        joined += (joined.empty() ? "" : ",") + std::string(slice);
    EXPECT_EQ(joined, text.substr(split->arrayStart + 1, split->arrayEnd - split->arrayStart - 1));
}

} // namespace
