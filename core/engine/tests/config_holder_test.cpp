/*
 * Tests how configuration text becomes typed values: what each typed read accepts, how new text,
 * single sets and override objects replace earlier values, and how vectors serialize. Many tests
 * build a holder from a JSON literal through Holding and compare typed reads, where an empty
 * optional stands for a missing key or a value of the wrong form. Tests that look for an error or
 * warning hold a LogCapture while they provoke it.
 */
#include "log_capture.h"

#include <kevra/engine/config_holder.h>
#include <kevra/engine/configuration.h>
#include <kevra/foundation/file_system.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <fstream>

using kevra::ConfigHolder;

namespace {

// Builds a holder from JSON text. A failed parse is recorded together with the text but doesn't
// stop the test, so the holder is returned either way.
ConfigHolder Holding(const std::string& text)
{
    ConfigHolder holder;
    EXPECT_TRUE(holder.ReadConfigString(text)) << text;
    return holder;
}

// One row per typed read: the JSON value under "k" and what each read makes of it.
struct ReadCase {
    // Becomes part of the generated test name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    const char* value;
    std::optional<int> asInt;
    std::optional<float> asFloat;
    std::optional<bool> asBool;
    std::optional<std::string> asString;
};

class TypedReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TypedReadTest, AcceptsOnlyItsOwnForm)
{
    const ReadCase& c = GetParam();
    // The value is pasted in raw, so a JSON string has to bring its own quotes, as the "text" row
    // does.
    ConfigHolder holder = Holding(std::string("{\"k\": ") + c.value + "}");
    EXPECT_EQ(holder.Get<int>("k"), c.asInt);
    EXPECT_EQ(holder.Get<float>("k"), c.asFloat);
    // Checked for presence only, since the table holds the expected number as a float.
    EXPECT_EQ(holder.Get<double>("k").has_value(), c.asFloat.has_value());
    EXPECT_EQ(holder.Get<bool>("k"), c.asBool);
    EXPECT_EQ(holder.Get<std::string>("k"), c.asString);
}

// A number crosses between forms only where it fits: 3.0 reads as the int 3, 3.5 doesn't, and
// 4294967296 is 2 to the 32nd, too large for a 32-bit int but exact as a float. Booleans and
// numbers never stand in for each other.
INSTANTIATE_TEST_SUITE_P(Config, TypedReadTest,
    ::testing::Values(ReadCase { "integer", "7", 7, 7.0f, std::nullopt, std::nullopt },
        ReadCase { "integral_real", "3.0", 3, 3.0f, std::nullopt, std::nullopt },
        ReadCase { "fractional_real", "3.5", std::nullopt, 3.5f, std::nullopt, std::nullopt },
        ReadCase { "boolean", "true", std::nullopt, std::nullopt, true, std::nullopt },
        ReadCase { "one_is_no_boolean", "1", 1, 1.0f, std::nullopt, std::nullopt },
        ReadCase { "text", "\"3\"", std::nullopt, std::nullopt, std::nullopt, "3" },
        ReadCase { "beyond_32_bits", "4294967296", std::nullopt, 4294967296.0f, std::nullopt, std::nullopt },
        ReadCase { "null", "null", std::nullopt, std::nullopt, std::nullopt, std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigHolder, VectorsNeedExactlyTwoNumbers)
{
    // Each bad key breaks the rule in its own way: an element too many, an element too few, and a
    // text where a number is due.
    ConfigHolder holder = Holding(R"({"ok": [1, 2.5], "three": [1, 2, 3], "one": [1], "text": ["1", 2]})");
    EXPECT_EQ(holder.Get<glm::vec2>("ok"), glm::vec2(1, 2.5f));
    EXPECT_EQ(holder.Get<glm::dvec2>("ok"), glm::dvec2(1, 2.5));
    for (const char* key : { "three", "one", "text" }) {
        EXPECT_FALSE(holder.Get<glm::vec2>(key)) << key;
        EXPECT_FALSE(holder.Get<glm::dvec2>(key)) << key;
    }
}

TEST(ConfigHolder, MapReadFailsAsAWholeOnOneBadMember)
{
    using Map = std::map<std::string, int32_t>;
    // Members follow the rule of the int read, so 2.0 counts as 2, while the 1.5 makes all of
    // "bad" unreadable instead of just leaving out "b".
    ConfigHolder holder = Holding(R"({"good": {"a": 1, "b": 2.0}, "bad": {"a": 1, "b": 1.5}, "flat": 3})");
    EXPECT_EQ(holder.Get<Map>("good"), (Map { { "a", 1 }, { "b", 2 } }));
    EXPECT_FALSE(holder.Get<Map>("bad"));
    EXPECT_FALSE(holder.Get<Map>("flat"));
}

TEST(ConfigHolder, DottedKeysAreWholeNamesNotPaths)
{
    // Only the member literally named with dots is found; the nested objects that spell the same
    // kind of path are not searched. The last check shows that case matters too.
    ConfigHolder holder = Holding(R"({"core": {"renderer": {"multisamples": 4}}, "core.renderer.swapinterval": 2})");
    EXPECT_FALSE(holder.Get<int>("core.renderer.multisamples"));
    EXPECT_EQ(holder.Get<int>("core.renderer.swapinterval"), 2);
    EXPECT_FALSE(holder.Get<int>("Core.renderer.swapinterval"));
}

TEST(ConfigHolder, CommentsParse)
{
    ConfigHolder holder = Holding("// settings\n{ /* block */ \"a\": 1, // trailing\n \"b\": true }");
    EXPECT_EQ(holder.Get<int>("a"), 1);
    EXPECT_EQ(holder.Get<bool>("b"), true);
}

TEST(ConfigHolder, ReadReplacesWhatWasSetAndAFailedParseKeepsIt)
{
    LogCapture log;
    ConfigHolder holder;
    // Set first to show that a successful read drops the old tree instead of merging into it.
    holder.Set("set.before", 5);
    ASSERT_TRUE(holder.ReadConfigString(R"({"from.text": 1})"));
    EXPECT_FALSE(holder.Get<int>("set.before"));
    EXPECT_EQ(holder.Get<int>("from.text"), 1);

    // The text breaks off after a valid first member, so a holder that took members over while
    // still parsing would show 2 afterwards.
    EXPECT_FALSE(holder.ReadConfigString(R"({"from.text": 2, "broken": )"));
    EXPECT_EQ(log.LevelOf("Config file parsing failed"), kevra::LOG_ERROR);
    EXPECT_EQ(holder.Get<int>("from.text"), 1);
    EXPECT_FALSE(holder.Get<int>("broken"));
}

TEST(ConfigHolder, SetWritesEachFormReadBackByItsRead)
{
    ConfigHolder holder;
    holder.Set("b", true);
    holder.Set("i", 42);
    // 0.5 and 2.25 have exact binary forms, so the reads below can be compared for equality.
    holder.Set("f", 0.5f);
    holder.Set("d", 2.25);
    holder.Set("s", std::string("text"));
    holder.Set("c", "chars");
    holder.Set("v", glm::vec2(1, 2));
    holder.Set("dv", glm::dvec2(3, 4));
    EXPECT_EQ(holder.Get<bool>("b"), true);
    EXPECT_EQ(holder.Get<int>("i"), 42);
    EXPECT_TRUE(holder.GetRoot()["i"].isInt());
    EXPECT_EQ(holder.Get<float>("f"), 0.5f);
    EXPECT_TRUE(holder.GetRoot()["f"].isDouble());
    EXPECT_EQ(holder.Get<double>("d"), 2.25);
    EXPECT_EQ(holder.Get<std::string>("s"), "text");
    EXPECT_EQ(holder.Get<std::string>("c"), "chars");
    EXPECT_EQ(holder.Get<glm::vec2>("v"), glm::vec2(1, 2));
    EXPECT_EQ(holder.Get<glm::dvec2>("dv"), glm::dvec2(3, 4));
    // Set may change the form of a key as well as its value, and the int read then finds nothing.
    holder.Set("i", "replaced");
    EXPECT_FALSE(holder.Get<int>("i"));
}

TEST(ConfigHolder, FillIfKeepsTheDefaultUnlessTheFormFits)
{
    ConfigHolder holder = Holding(R"({"n": 8, "t": "x"})");
    // Starts at 1 rather than 0, so a failed fill that wrongly cleared the value would show.
    int value = 1;
    EXPECT_FALSE(holder.FillIf("t", value));
    EXPECT_FALSE(holder.FillIf("missing", value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(holder.FillIf("n", value));
    EXPECT_EQ(value, 8);
    EXPECT_FALSE(holder.GetRoot().isMember("missing")) << "reading never adds a member";
}

TEST(ConfigHolder, OverridesWinAndReplaceWholeValues)
{
    ConfigHolder holder = Holding(R"({"core.renderer.multisamples": 4, "obj": {"a": 1, "b": 2}, "kept": 1})");
    Json::Value overrides(Json::objectValue);
    overrides["core.renderer.multisamples"] = 8;
    overrides["core.engine.job_system.allow_cors"] = true;
    // The merge is shallow: this object takes the place of the whole earlier "obj", so "a" and "b"
    // disappear.
    overrides["obj"]["c"] = 3;
    ASSERT_TRUE(holder.MergeConfigJson(overrides));
    EXPECT_EQ(holder.Get<int>("core.renderer.multisamples"), 8);
    EXPECT_EQ(holder.Get<bool>("core.engine.job_system.allow_cors"), true);
    EXPECT_EQ(holder.Get<int>("kept"), 1);
    const Json::Value& obj = holder.GetRoot()["obj"];
    EXPECT_FALSE(obj.isMember("a"));
    EXPECT_EQ(obj["c"].asInt(), 3);

    // Only an object can be merged. An array or a plain number is refused, and the settings stay
    // as they were.
    EXPECT_FALSE(holder.MergeConfigJson(Json::Value(Json::arrayValue)));
    EXPECT_FALSE(holder.MergeConfigJson(Json::Value(5)));
    EXPECT_EQ(holder.Get<int>("core.renderer.multisamples"), 8);
}

TEST(ConfigHolder, ATopLevelThatIsNoObjectHasNoKeys)
{
    ConfigHolder holder = Holding("[1, 2]");
    EXPECT_FALSE(holder.Get<int>("0"));
    // The write has to work although the top level was an array, on which JsonCpp allows no member
    // access by name.
    holder.Set("a", 1);
    EXPECT_EQ(holder.Get<int>("a"), 1);
}

TEST(ConfigHolder, ReadsFilesUpToTheirFirstNulAndReportsMissingOnes)
{
    LogCapture log;
    testing::support::TempDir dir;
    {
        // The inner scope closes the stream, so everything is written out before the holder reads
        // the file.
        std::ofstream out(dir / "config.json", std::ios::binary);
        out << R"({"a": 1})";
        // What follows this NUL isn't JSON, so the read succeeds only if parsing ends here.
        out.put('\0');
        out << "garbage after the end";
    }
    ConfigHolder holder;
    EXPECT_TRUE(holder.ReadConfigFile(kevra::Path(kevra::NONE, (dir / "config.json").string())));
    EXPECT_EQ(holder.Get<int>("a"), 1);

    std::string missing = (dir / "missing.json").string();
    EXPECT_FALSE(holder.ReadConfigFile(kevra::Path(kevra::NONE, missing)));
    EXPECT_EQ(log.LevelOf("Config file doesn't exist (" + missing + ")"), kevra::LOG_ERROR);
    // A failed file read leaves the earlier settings in place, just as a failed parse does.
    EXPECT_EQ(holder.Get<int>("a"), 1);
}

TEST(ConfigHolder, VectorsSerializeAsXAndY)
{
    Json::Value value;
    kevra::Serialize(value, glm::dvec2(1.5, -2));
    EXPECT_EQ(value["x"].asDouble(), 1.5);
    EXPECT_EQ(value["y"].asDouble(), -2);
    // Shows that a second write updates x and y inside the same object and leaves its other
    // members alone.
    value["other"] = "stays";
    kevra::Serialize(value, glm::dvec2(3, 4));
    EXPECT_EQ(value["other"].asString(), "stays");

    // Starts at 9 and 9 to show that a missing member is read as 0 instead of keeping the old
    // number: x = 5 alone gives (5, 0).
    glm::dvec2 read(9, 9);
    Json::Value onlyX(Json::objectValue);
    onlyX["x"] = 5;
    kevra::DeSerialize(onlyX, read);
    EXPECT_EQ(read, glm::dvec2(5, 0));
    kevra::DeSerialize(Json::Value("not an object"), read);
    EXPECT_EQ(read, glm::dvec2(0, 0));
}

TEST(ConfigDataString, EmptyOrBrokenTextGivesAnEmptyObject)
{
    LogCapture log;
    Json::Value empty = kevra::ParseConfigDataString("");
    EXPECT_TRUE(empty.isObject());
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_TRUE(log.Lines().empty());

    // Broken text costs only a warning, and the caller still gets an object, which is the form
    // MergeConfigJson accepts.
    Json::Value broken = kevra::ParseConfigDataString("{");
    EXPECT_TRUE(broken.isObject());
    EXPECT_EQ(broken.size(), 0u);
    EXPECT_EQ(log.LevelOf("Couldn't parse config_data string '{'"), kevra::LOG_WARN);

    Json::Value parsed = kevra::ParseConfigDataString("{\"a\": 1 /* note */}");
    EXPECT_EQ(parsed["a"].asInt(), 1);
}

} // namespace
