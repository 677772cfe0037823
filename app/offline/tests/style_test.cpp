/*
 * Checks how a style is read from the service's JSON, given a language and written back. The
 * language is added after parsing, on a copy, and goes in front of the id in the key.
 */
#include <app/offline/style.h>

#include <app/foundation/values/json_writer.h>

#include <gtest/gtest.h>

namespace {

Json::Value styleJSON(const std::string& text)
{
    return *qv_JSONObjectWithData(text);
}

TEST(StyleTest, TheIdIsReadAsItsDecimalTextAndWrittenBackAsANumber)
{
    // `id` is pasted into the JSON as raw text, so a case with inner quotes gives a string and one
    // without gives a number.
    struct Case {
        std::string id;
        std::string styleID;
        Json::Int64 written;
    };
    // Reading stops at the first character that is no digit: "12ab" gives 12, "ab" gives 0, and
    // 12.0 loses its fraction.
    for (const auto& c : std::vector<Case> { { "12", "12", 12 }, { "\"12ab\"", "12", 12 }, { "\"ab\"", "0", 0 }, { "12.0", "12", 12 } }) {
        auto style = QVStyle::modelFromJSONDictionary(
            styleJSON(R"({"id":)" + c.id + R"(,"swf":"https://s.test/a.swf","thumbnail":"https://s.test/a.png","title":"Dark","extra":1})"));
        ASSERT_TRUE(style) << c.id;
        EXPECT_EQ(style->styleID(), c.styleID) << c.id;
        auto json = style->JSONDictionary();
        ASSERT_TRUE(json);
        // A JSON string is not integral, so this fails if a text id is written back as text.
        EXPECT_TRUE((*json)["id"].isIntegral()) << c.id;
        EXPECT_EQ((*json)["id"].asInt64(), c.written) << c.id;
        // Only the four keys of the service go back; the language is ours.
        EXPECT_EQ(json->getMemberNames(), (std::vector<std::string> { "id", "swf", "thumbnail", "title" })) << c.id;
    }
}

TEST(StyleTest, TheLanguageMakesANewEntryAndLeavesTheFirst)
{
    auto style = QVStyle::modelFromJSONDictionary(styleJSON(R"({"id":12,"swf":"s","thumbnail":"t","title":"Dark"})"));
    ASSERT_TRUE(style);
    auto english = style->modelByUpdatingPropertiesWithDictionary({ { "localizationID", "en" } });
    ASSERT_TRUE(english);
    EXPECT_EQ(english->key(), "en12");
    EXPECT_EQ(english->localizationID(), "en");
    EXPECT_FALSE(style->localizationID());
    EXPECT_EQ(style->key(), "12");
}

TEST(StyleTest, AnEntryWithoutOneOfTheFourKeysIsNoStyle)
{
    // The texts leave out title, id, swf and thumbnail in turn, so each key is shown to be
    // required by itself.
    for (const auto* text : { R"({"id":12,"swf":"s","thumbnail":"t"})", R"({"swf":"s","thumbnail":"t","title":"x"})",
             R"({"id":12,"thumbnail":"t","title":"x"})", R"({"id":12,"swf":"s","title":"x"})" })
        EXPECT_FALSE(QVStyle::modelFromJSONDictionary(styleJSON(text))) << text;
}

} // namespace
