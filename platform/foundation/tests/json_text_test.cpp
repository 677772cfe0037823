#include <platform/foundation/json_text.h>

#include <gtest/gtest.h>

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

} // namespace
