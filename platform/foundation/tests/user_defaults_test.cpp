/*
 * Exercises UserDefaults against real files, which the tests create in temporary folders of their
 * own. The usual path is to write through one object, then either read back the typed values or
 * open the file again to see what reached the disk. Lookups are checked in order of precedence:
 * the environment first, then stored values, then registered ones. Further tests cover damaged
 * files, failed writes, concurrent use and observers shared between objects of one file.
 */
#include <platform/foundation/files.h>
#include <platform/foundation/user_defaults.h>

#include <testing/support/temp_dir.h>

#include "property_print.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace platform::foundation;
using testing::support::TempDir;

namespace {

// Sets a process-wide variable for the rest of a scope. The name is kept because the destructor
// has to empty the same variable, so later tests do not see the override.
class EnvVariable final {
public:
    EnvVariable(std::string name, const char* value) : m_name(std::move(name)) { ::setenv(m_name.c_str(), value, 1); }
    // Emptied, which overrides nothing, rather than unset: threads of earlier tests may be
    // reading the environment.
    ~EnvVariable() { ::setenv(m_name.c_str(), "", 1); }

private:
    std::string m_name;
};

TEST(UserDefaults, StoresEveryKindAndWritesOnSynchronize)
{
    TempDir dir;
    auto file = dir / "com.kevra.Test" / "defaults.json";
    {
        // The block ends this object's life before the file is opened again, so the values checked
        // below have been through the file.
        auto defaults = UserDefaults::create(file);
        defaults->setBoolForKey(true, "QVIsOverridingLanguage");
        defaults->setIntegerForKey(-42, "count");
        defaults->setDoubleForKey(2.5, "ratio");
        defaults->setObjectForKey("6.1", "QVCurrentVersion");
        defaults->setObjectForKey(PropertyArray { "pt-BR", "en" }, "AppleLanguages");
        // JSON has no kind for raw bytes, and a key may begin with a dollar sign; both have to
        // come back exactly as they were set.
        defaults->setObjectForKey(PropertyDictionary { { "a", 1 }, { "$odd", Data { 9 } } }, "nested");
        EXPECT_FALSE(fileExists(file)) << "nothing is written before synchronize";
        ASSERT_TRUE(defaults->synchronize());
        EXPECT_TRUE(fileExists(file));
    }
    auto again = UserDefaults::create(file);
    EXPECT_TRUE(again->boolForKey("QVIsOverridingLanguage"));
    EXPECT_EQ(again->integerForKey("count"), -42);
    // 2.5 has an exact binary form, so comparing for equality is sound here.
    EXPECT_EQ(again->doubleForKey("ratio"), 2.5);
    EXPECT_EQ(again->stringForKey("QVCurrentVersion"), "6.1");
    EXPECT_EQ(again->stringArrayForKey("AppleLanguages"), (std::vector<std::string> { "pt-BR", "en" }));
    EXPECT_EQ(again->dictionaryForKey("nested"), (PropertyDictionary { { "a", 1 }, { "$odd", Data { 9 } } }));
}

TEST(UserDefaults, TypedReadsOfMissingOrOtherKinds)
{
    TempDir dir;
    auto defaults = UserDefaults::create(dir / "d.json");
    // The same text gives different results by the type asked for: true as a boolean, but 0 as an
    // integer, because it is not a number.
    defaults->setObjectForKey("YES", "text yes");
    defaults->setObjectForKey(PropertyArray { "a", 1 }, "mixed");
    defaults->setIntegerForKey(7, "seven");
    EXPECT_FALSE(defaults->boolForKey("missing"));
    EXPECT_EQ(defaults->integerForKey("missing"), 0);
    EXPECT_FALSE(defaults->stringForKey("missing"));
    EXPECT_TRUE(defaults->boolForKey("text yes"));
    EXPECT_TRUE(defaults->boolForKey("seven"));
    EXPECT_EQ(defaults->stringForKey("seven"), "7");
    // A string array is all or nothing: the 1 beside "a" makes the whole read give none instead of
    // a shortened list, while arrayForKey still returns it.
    EXPECT_FALSE(defaults->stringArrayForKey("mixed")) << "not every element is text";
    EXPECT_TRUE(defaults->arrayForKey("mixed"));
    EXPECT_FALSE(defaults->dictionaryForKey("mixed"));
    EXPECT_EQ(defaults->integerForKey("text yes"), 0);
}

TEST(UserDefaults, TheRegistrationDomainIsTheLastResortAndNeverStored)
{
    TempDir dir;
    auto file = dir / "d.json";
    auto defaults = UserDefaults::create(file);
    // Registered values only answer when nothing is stored under the key, so the host reads as
    // registered, then stored, then registered again after the removal.
    defaults->registerDefaults({ { "kevraComHost", "https://registered.example" }, { "interval", 1.0 } });
    EXPECT_EQ(defaults->stringForKey("kevraComHost"), "https://registered.example");
    defaults->setObjectForKey("https://stored.example", "kevraComHost");
    EXPECT_EQ(defaults->stringForKey("kevraComHost"), "https://stored.example");
    defaults->removeObjectForKey("kevraComHost");
    EXPECT_EQ(defaults->stringForKey("kevraComHost"), "https://registered.example") << "removing uncovers the registered value";
    defaults->setObjectForKey("x", "stored");
    defaults->setObjectForKey(nullptr, "stored");
    EXPECT_FALSE(defaults->objectForKey("stored")) << "null removes";
    defaults->setObjectForKey("kept", "k");
    ASSERT_TRUE(defaults->synchronize());
    auto text = readTextFile(file);
    ASSERT_TRUE(text);
    // The word occurs only in the registered address, so finding it in the file would mean that
    // the registration domain had been written out.
    EXPECT_EQ(text->find("registered"), std::string::npos);
    // The merged view holds the stored "k" together with both registered entries; the key set to
    // null has gone from it.
    EXPECT_EQ(defaults->dictionaryRepresentation(),
        (PropertyDictionary { { "interval", 1.0 }, { "k", "kept" }, { "kevraComHost", "https://registered.example" } }));
}

TEST(UserDefaults, ChangesAreWrittenWhenTheObjectGoes)
{
    TempDir dir;
    // The temporary object is destroyed at the end of this statement, with no synchronize call, so
    // the value can only reach the file through its destruction.
    UserDefaults::create(dir / "d.json")->setObjectForKey("v", "k");
    EXPECT_EQ(UserDefaults::create(dir / "d.json")->stringForKey("k"), "v");
}

TEST(UserDefaults, ADamagedFileIsMovedAsideAndSettingsStartEmpty)
{
    TempDir dir;
    // The text breaks off after the colon, so it does not parse. The old content must turn up
    // unchanged under the new name, not be lost.
    ASSERT_TRUE(writeFile(dir / "d.json", "{\"k\": "));
    auto defaults = UserDefaults::create(dir / "d.json");
    EXPECT_FALSE(defaults->objectForKey("k"));
    EXPECT_EQ(*readTextFile(dir / "d.json.corrupt"), "{\"k\": ");
    // This is valid JSON, but its top level is an array. Settings need a dictionary, so the file
    // is treated as damaged too.
    ASSERT_TRUE(writeFile(dir / "array.json", "[1, 2]"));
    EXPECT_TRUE(UserDefaults::create(dir / "array.json")->dictionaryRepresentation().empty());
    EXPECT_TRUE(fileExists(dir / "array.json.corrupt"));
}

TEST(UserDefaults, EachDamagedFileIsKeptBesideTheOnesBefore)
{
    TempDir dir;
    // Three kinds of damage: an object cut short, a valid array where a dictionary belongs, and a
    // missing colon. The texts differ so that each kept file can be matched to its round.
    const char* damages[] = { "{\"first\": ", "[\"second\"]", "{\"third\" 1}" };
    for (const char* damaged : damages) {
        ASSERT_TRUE(writeFile(dir / "d.json", damaged));
        EXPECT_TRUE(UserDefaults::create(dir / "d.json")->dictionaryRepresentation().empty());
    }
    EXPECT_EQ(readTextFile(dir / "d.json.corrupt").valueOr(""), damages[0]) << "the first keeps its name";
    // Numbering starts at 2, since the first damaged file has the plain suffix. An absent file
    // reads as empty text here, which fails the comparison without ending the test.
    EXPECT_EQ(readTextFile(dir / "d.json.corrupt.2").valueOr(""), damages[1]);
    EXPECT_EQ(readTextFile(dir / "d.json.corrupt.3").valueOr(""), damages[2]);
}

TEST(UserDefaults, SynchronizeReportsAFailedWrite)
{
    TempDir dir;
    // An ordinary file stands where the parent folder would have to be, so the write fails
    // whatever rights the tests run with.
    ASSERT_TRUE(writeFile(dir / "blocker", "a file where the folder should be"));
    auto defaults = UserDefaults::create(dir / "blocker" / "d.json");
    defaults->setObjectForKey("v", "k");
    EXPECT_FALSE(defaults->synchronize());
}

// Pairs a settings key with the name of the environment variable that overrides it.
struct EnvNameCase {
    const char* key;
    const char* variable;
};

class EnvironmentNameTest : public ::testing::TestWithParam<EnvNameCase> {};

TEST_P(EnvironmentNameTest, IsTheKeyInUpperCaseWords)
{
    EXPECT_EQ(UserDefaults::environmentVariableForKey(GetParam().key), GetParam().variable);
}

// A capital after a small letter starts a word, and the last capital of a run belongs to the word
// after it: "serviceURLHost" splits into service, URL, Host. Digits start no word, dots and
// hyphens become underscores, and an underscore already there is not doubled. The prefix is added
// even when the key itself begins with the same word.
INSTANTIATE_TEST_SUITE_P(UserDefaults, EnvironmentNameTest, ::testing::Values(
    EnvNameCase { "kevraComHost", "KEVRA_KEVRA_COM_HOST" },
    EnvNameCase { "QVIsOverridingLanguage", "KEVRA_QV_IS_OVERRIDING_LANGUAGE" },
    EnvNameCase { "serviceURLHost", "KEVRA_SERVICE_URL_HOST" },
    EnvNameCase { "s3Bucket4", "KEVRA_S3_BUCKET4" },
    EnvNameCase { "media.delivery-host", "KEVRA_MEDIA_DELIVERY_HOST" },
    EnvNameCase { "ALREADY_UPPER", "KEVRA_ALREADY_UPPER" }));

// One override attempt: what is registered, what the variable holds and what a read must then
// give.
struct OverrideCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    PropertyValue registered; // null: nothing registered
    const char* text;
    PropertyValue expected;   // null: the override is ignored
};

class EnvironmentOverrideTest : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(EnvironmentOverrideTest, WinsWhenItReadsAsTheSettingsKind)
{
    auto& c = GetParam();
    TempDir dir;
    auto defaults = UserDefaults::create(dir / "d.json");
    if (!c.registered.isNull())
        defaults->registerDefaults({ { "overriddenSetting", c.registered } });
    // Set after the object was created and the default registered, so the override has to be
    // noticed at the time of the read.
    EnvVariable env("KEVRA_OVERRIDDEN_SETTING", c.text);
    auto value = defaults->objectForKey("overriddenSetting");
    if (c.expected.isNull()) {
        // An ignored override must leave the lookup as it was: the registered value, or none if
        // nothing was registered.
        EXPECT_EQ(value, c.registered.isNull() ? std::nullopt : std::optional<PropertyValue>(c.registered));
    } else {
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, c.expected);
    }
}

// The registered value decides how the text is read; without one it is taken as text. The text has
// to fit as a whole: "30s" does not count as 30, so the registered 3 stays. Arrays are given as
// JSON, and a JSON object in place of an array is ignored. Empty text never overrides.
INSTANTIATE_TEST_SUITE_P(UserDefaults, EnvironmentOverrideTest, ::testing::Values(
    OverrideCase { "text_without_registration", PropertyValue(), "http://127.0.0.1:8080", "http://127.0.0.1:8080" },
    OverrideCase { "text", "https://a", "https://b", "https://b" },
    OverrideCase { "empty_text", "https://a", "", PropertyValue() },
    OverrideCase { "empty_without_registration", PropertyValue(), "", PropertyValue() },
    OverrideCase { "boolean", false, "yes", true },
    OverrideCase { "boolean_zero", true, "0", false },
    OverrideCase { "bad_boolean", true, "perhaps", PropertyValue() },
    OverrideCase { "integer", 3, "3000", 3000 },
    OverrideCase { "bad_integer", 3, "30s", PropertyValue() },
    OverrideCase { "real", 1.0, "0.25", 0.25 },
    OverrideCase { "array", PropertyArray {}, "[\"en\",\"de\"]", PropertyArray { "en", "de" } },
    OverrideCase { "array_of_wrong_kind", PropertyArray {}, "{\"a\":1}", PropertyValue() }),
    [](auto& info) { return std::string(info.param.name); });

TEST(UserDefaults, EnvironmentBeatsStoredValues)
{
    TempDir dir;
    auto defaults = UserDefaults::create(dir / "d.json");
    defaults->setObjectForKey("stored", "kevraComHost");
    EnvVariable env("KEVRA_KEVRA_COM_HOST", "from the environment");
    EXPECT_EQ(defaults->stringForKey("kevraComHost"), "from the environment");
    // The dictionary shows the stored value even while the environment overrides the single
    // lookup.
    EXPECT_EQ(defaults->dictionaryRepresentation().at("kevraComHost"), PropertyValue("stored"));
}

// Four threads each write a key of their own and read their neighbour's, so reads, writes and
// saves overlap while the final values stay predictable.
TEST(UserDefaults, ManyThreadsAtOnce)
{
    TempDir dir;
    auto defaults = UserDefaults::create(dir / "d.json");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                defaults->setIntegerForKey(i, "key" + std::to_string(t));
                (void)defaults->integerForKey("key" + std::to_string((t + 1) % 4));
                // True for i = 0, 50, 100 and 150, which gives four saves per thread in the midst
                // of the other threads' writes.
                if (i % 50 == 0) {
                    EXPECT_TRUE(defaults->synchronize());
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(defaults->synchronize());
    auto reread = UserDefaults::create(dir / "d.json");
    // Every thread's last write was 199, and the save after the joins must have put all four keys
    // in the file.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(reread->integerForKey("key" + std::to_string(t)), 199);
}

} // namespace

// Two objects share a file and a third has another one. The observer sits on the first object, yet
// must hear what the second changes, and nothing about other keys or other files.
TEST(UserDefaults, KeyObserversHearChangesThroughAnyObjectOfTheFile)
{
    TempDir dir;
    auto first = UserDefaults::create(dir.path() / "defaults.json");
    auto second = UserDefaults::create(dir.path() / "defaults.json");
    auto other = UserDefaults::create(dir.path() / "other.json");
    std::vector<std::optional<PropertyValue>> seen;
    auto token = first->addObserverForKey("watched", [&](const std::optional<PropertyValue>& value) { seen.push_back(value); });

    second->setBoolForKey(true, "watched");
    second->setBoolForKey(true, "unwatched");
    other->setBoolForKey(false, "watched");
    first->setIntegerForKey(3, "watched");
    second->removeObjectForKey("watched");
    first->removeObserver(token);
    first->setBoolForKey(false, "watched");

    // There is no waiting before this check, so observers must have been called by the time each
    // change returns. The three calls are true, 3 and the removal; the change after removeObserver
    // is not heard. Asserting the size first keeps the indexing below in range.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::optional<PropertyValue>(PropertyValue(true)));
    EXPECT_EQ(seen[1], std::optional<PropertyValue>(PropertyValue(std::int64_t(3))));
    // A removal is reported as an empty optional, which sets it apart from any stored value.
    EXPECT_FALSE(seen[2].has_value());
}
