/*
 * Tests bundle lookups against a fixture folder holding an Info.json, language folders and
 * resources, and against a temporary folder whose Info.json is rewritten with bad content. Tests
 * open a bundle by path, some with a list of preferred languages, then ask it for its identity,
 * localizations, texts or resource paths. A table of cases drives the text lookups through one
 * parameterized test. The last test turns to the main bundle of the running process.
 */
#include <platform/foundation/bundle.h>

#include <testing/support/temp_dir.h>

#include "property_print.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace platform::foundation;

namespace {

const std::filesystem::path kFixture = std::filesystem::path(KEVRA_TEST_DATA_DIR) / "bundle";

TEST(Bundle, ReadsItsInformation)
{
    auto bundle = Bundle::create(kFixture, { "en" });
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.kevra.Fixture");
    EXPECT_EQ(bundle->shortVersionString(), "6.1.0");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("QVProductionBuild"), PropertyValue(true));
    EXPECT_FALSE(bundle->objectForInfoDictionaryKey("missing"));
    EXPECT_FALSE(Bundle::create(kFixture / "Info.json")) << "a file is no bundle";
    EXPECT_FALSE(Bundle::create(kFixture / "missing"));
}

TEST(Bundle, UnsafeOrMissingIdentifiersAreNone)
{
    testing::support::TempDir dir;
    // The stream is a temporary, so it is closed and its text flushed at the end of that
    // statement, before the bundle reads the file. Each call truncates the previous Info.json.
    auto write = [&](const std::string& text) {
        std::ofstream(dir / "Info.json") << text;
        return Bundle::create(dir.path());
    };
    EXPECT_FALSE(write("{\"CFBundleIdentifier\": \"../escape\"}")->bundleIdentifier());
    EXPECT_FALSE(write("{\"CFBundleIdentifier\": 5}")->bundleIdentifier());
    EXPECT_TRUE(write("{broken")->infoDictionary().empty());
}

TEST(Bundle, ListsAndOrdersLocalizations)
{
    auto bundle = Bundle::create(kFixture, { "pt-BR", "fr-CA", "de" });
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->localizations(), (std::vector<std::string> { "de", "en", "pt", "xx" }));
    // The result follows the order asked for, not the alphabet. pt-BR is served by the pt folder,
    // fr-CA has no folder and drops out, de matches directly, and en comes last although it was
    // not requested.
    EXPECT_EQ(bundle->preferredLocalizations(), (std::vector<std::string> { "pt", "de", "en" }));
}

struct LookupCase {
    const char* name;
    std::vector<std::string> languages;
    const char* key;
    const char* value;
    const char* table;
    const char* expected;
};

class BundleLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(BundleLookupTest, FindsTheText)
{
    auto& c = GetParam();
    auto bundle = Bundle::create(kFixture, c.languages);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->localizedString(c.key, c.value, c.table), c.expected);
}

// A lookup tries the named table, then the default table, then the given value, then the key
// itself. "greeting" is not in Overrides and so comes from the default table, while "absent" is in
// neither and gives "Fallback", or "absent" when the value is empty. The xx case shows that a
// damaged table does not switch the lookup to English.
INSTANTIATE_TEST_SUITE_P(Bundle, BundleLookupTest, ::testing::Values(
    LookupCase { "default_table", { "en" }, "greeting", "", "", "Hello" },
    LookupCase { "named_table_wins", { "en" }, "both", "", "Overrides", "from the named table" },
    LookupCase { "named_table_falls_back_to_default", { "en" }, "greeting", "", "Overrides", "Hello" },
    LookupCase { "missing_table_falls_back_to_default", { "en" }, "greeting", "", "NoSuchTable", "Hello" },
    LookupCase { "value_when_both_miss", { "en" }, "absent", "Fallback", "Overrides", "Fallback" },
    LookupCase { "key_when_both_miss", { "en" }, "absent", "", "Overrides", "absent" },
    LookupCase { "other_language", { "de-AT" }, "greeting", "", "", "Hallo" },
    LookupCase { "language_code_of_region", { "pt-BR" }, "greeting", "", "", "Ol\xc3\xa1" },
    LookupCase { "unknown_language_uses_development_region", { "fi" }, "greeting", "", "", "Hello" },
    LookupCase { "damaged_table_gives_the_key", { "xx" }, "greeting", "", "", "greeting" },
    LookupCase { "table_name_may_not_climb", { "en" }, "greeting", "", "../en.lproj/Localizable", "Hello" }),
    [](auto& info) { return std::string(info.param.name); });

TEST(Bundle, FindsResourcesInsideOnly)
{
    auto bundle = Bundle::create(kFixture, { "en" });
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->pathForResource("logo", "png", "images"), kFixture / "images" / "logo.png");
    EXPECT_EQ(bundle->pathForResource("notes", "txt"), kFixture / "en.lproj" / "notes.txt") << "localised resources are found too";
    EXPECT_EQ(bundle->pathForResource("pt", "lproj"), kFixture / "pt.lproj");
    EXPECT_FALSE(bundle->pathForResource("missing", "png"));
    // This path leads back to the fixture's own Info.json, which exists, so the refusal is due to
    // the climb and not to a missing file.
    EXPECT_FALSE(bundle->pathForResource("../bundle/Info", "json"));
    EXPECT_FALSE(bundle->pathForResource("logo", "png", "../bundle/images"));
    EXPECT_FALSE(bundle->pathForResource("", ""));
}

TEST(Bundle, ALocalizationFolderIsABundleOfItsOwn)
{
    auto lproj = Bundle::create(kFixture / "de.lproj");
    ASSERT_TRUE(lproj);
    EXPECT_EQ(lproj->localizedString("greeting"), "Hallo");
}

TEST(Bundle, TheMainBundleIsTheApplicationsResources)
{
    auto main = Bundle::main();
    ASSERT_TRUE(main);
    EXPECT_EQ(main, Bundle::main());
    EXPECT_EQ(main->bundleIdentifier(), "com.kevra.Kevra");
    EXPECT_TRUE(main->shortVersionString());
    EXPECT_EQ(main->resourcePath(), mainResourcePath());
}

} // namespace
