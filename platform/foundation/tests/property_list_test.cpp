#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>
#include <platform/foundation/property_list.h>

#include <testing/support/temp_dir.h>

#include "property_print.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::foundation;

namespace {

const std::filesystem::path kData = std::filesystem::path(KEVRA_TEST_DATA_DIR) / "plist";

// What tests/data/plist/dict.* hold.
PropertyDictionary fixtureDictionary()
{
    return {
        { "ProductName", "Kevra OS" },
        { "ProductVersion", "10.11.6" },
        { "count", 42 },
        { "negative", -7 },
        { "ratio", 0.5 },
        { "flag", true },
        { "blob", Data { 0x00, 0x01, 0xff } },
        { "when", Date::fromTimeIntervalSinceReferenceDate(86400) },
        { "list", PropertyArray { "a", 1 } },
        { "nested", PropertyDictionary { { "k", "v\xc3\xa9" } } },
    };
}

class PropertyListReadTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PropertyListReadTest, ReadsEveryKind)
{
    auto dictionary = readPropertyListDictionary(kData / GetParam());
    ASSERT_TRUE(dictionary) << dictionary.error().description();
    EXPECT_EQ(*dictionary, fixtureDictionary());
}

INSTANTIATE_TEST_SUITE_P(PropertyList, PropertyListReadTest, ::testing::Values("dict.xml", "dict.bplist"),
    [](auto& info) { return std::string(info.param) == "dict.xml" ? std::string("xml") : std::string("binary"); });

struct BadFileCase {
    const char* name;
    const char* file;
    bool wantArray;
    const char* domain;
    long code;
};

class PropertyListErrorTest : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(PropertyListErrorTest, FailsWithAClearError)
{
    auto& c = GetParam();
    Error error;
    if (c.wantArray) {
        auto array = readPropertyListArray(kData / c.file);
        ASSERT_FALSE(array);
        error = array.error();
    } else {
        auto dictionary = readPropertyListDictionary(kData / c.file);
        ASSERT_FALSE(dictionary);
        error = dictionary.error();
    }
    EXPECT_TRUE(error.matches(c.domain, c.code)) << error.description();
    EXPECT_NE(error.stringValue(kFilePathErrorKey), nullptr);
}

INSTANTIATE_TEST_SUITE_P(PropertyList, PropertyListErrorTest, ::testing::Values(
    BadFileCase { "array_where_dictionary_wanted", "array.xml", false, kPropertyListErrorDomain, kPropertyListErrorWrongRoot },
    BadFileCase { "dictionary_where_array_wanted", "dict.xml", true, kPropertyListErrorDomain, kPropertyListErrorWrongRoot },
    BadFileCase { "not_a_property_list", "not-plist.txt", false, kPropertyListErrorDomain, kPropertyListErrorUnreadable },
    BadFileCase { "truncated_binary", "truncated.bplist", false, kPropertyListErrorDomain, kPropertyListErrorUnreadable },
    BadFileCase { "missing_file", "missing.plist", false, kFileErrorDomain, kFileErrorNoSuchFile }),
    [](auto& info) { return std::string(info.param.name); });

TEST(PropertyList, ArraysReadToo)
{
    auto array = readPropertyListArray(kData / "array.xml");
    ASSERT_TRUE(array);
    EXPECT_EQ(*array, (PropertyArray { "x", "y" }));
}

TEST(PropertyList, WritesXMLThatReadsBackTheSame)
{
    testing::support::TempDir dir;
    auto value = fixtureDictionary();
    value["before 2001"] = Date::fromTimeIntervalSinceReferenceDate(-86400.0 * 365);
    value["empty"] = PropertyDictionary {};
    value["big"] = std::int64_t(1) << 40;
    ASSERT_TRUE(writePropertyList(value, dir / "out.plist"));
    auto text = readTextFile(dir / "out.plist");
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("<plist version=\"1.0\">"), std::string::npos);
    auto back = readPropertyListDictionary(dir / "out.plist");
    ASSERT_TRUE(back) << back.error().description();
    EXPECT_EQ(*back, value);

    ASSERT_TRUE(writePropertyList(PropertyArray { Date::fromTimeIntervalSinceReferenceDate(12.6) }, dir / "date.plist"));
    EXPECT_EQ(*readPropertyListArray(dir / "date.plist"), (PropertyArray { Date::fromTimeIntervalSinceReferenceDate(13) }));
}

TEST(PropertyList, ValuesWithoutAPropertyListFormAreRefused)
{
    testing::support::TempDir dir;
    ASSERT_TRUE(writeFile(dir / "keep.plist", "old"));
    struct { const char* name; PropertyValue value; } cases[] = {
        { "null", PropertyDictionary { { "k", PropertyValue() } } },
        { "date far out", PropertyArray { Date::fromTimeIntervalSinceReferenceDate(1e12) } },
        { "nul in text", std::string("a\0b", 3) },
    };
    for (auto& c : cases) {
        auto written = writePropertyList(c.value, dir / "keep.plist");
        ASSERT_FALSE(written) << c.name;
        EXPECT_TRUE(written.error().matches(kPropertyListErrorDomain, kPropertyListErrorUnsupported)) << c.name;
    }
    EXPECT_EQ(*readTextFile(dir / "keep.plist"), "old") << "a refused write leaves the file alone";
}

TEST(PropertyList, GarbageInMemoryIsAnError)
{
    for (std::string bytes : { std::string(), std::string("bplist00"), std::string("<plist><dict><key>a</key></dict>"), std::string(64, '\xff') }) {
        auto value = parsePropertyList(bytes);
        EXPECT_FALSE(value && value->dictionary() && !value->dictionary()->empty()) << bytes;
    }
}

} // namespace
