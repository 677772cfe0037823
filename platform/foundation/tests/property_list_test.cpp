/*
 * Checks the property list reader and writer against fixture files, temporary files and byte
 * strings held in memory. One fixture dictionary is the common yardstick: the XML and binary files
 * must read back equal to it, and an extended copy must survive a write and a read. Failures are
 * judged by error domain and code. Damaged binary lists come from a small builder that packs raw
 * object bytes, so a case can break a reference, a count or a length while the rest of the layout
 * holds.
 */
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
    // Must stay equal to both fixture files, since each is compared with it as a whole. The blob
    // holds a zero byte and 0xff, the text in "nested" holds a two-byte UTF-8 character, and 86400
    // seconds is one day after the reference date, 2 January 2001 UTC.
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

// GoogleTest takes only letters, digits and underscores in a parameter name, so the file name with
// its dot cannot be used as it is.
INSTANTIATE_TEST_SUITE_P(PropertyList, PropertyListReadTest, ::testing::Values("dict.xml", "dict.bplist"),
    [](auto& info) { return std::string(info.param) == "dict.xml" ? std::string("xml") : std::string("binary"); });

// wantArray picks the reader to call, so a sound file can still fail because its root is of the
// other kind.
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
    // The two readers return different result types, so the error is copied out of its branch and
    // the checks below serve both.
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
    // A negative interval, 365 days before the reference date. As 2000 was a leap year, it falls
    // on 2 January 2000.
    value["before 2001"] = Date::fromTimeIntervalSinceReferenceDate(-86400.0 * 365);
    value["empty"] = PropertyDictionary {};
    // 2^40 does not fit in 32 bits, so a narrower integer on the way out or back would show up in
    // the comparison.
    value["big"] = std::int64_t(1) << 40;
    ASSERT_TRUE(writePropertyList(value, dir / "out.plist"));
    auto text = readTextFile(dir / "out.plist");
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("<plist version=\"1.0\">"), std::string::npos);
    auto back = readPropertyListDictionary(dir / "out.plist");
    ASSERT_TRUE(back) << back.error().description();
    EXPECT_EQ(*back, value);

    // Dates come back in whole seconds, rounded and not cut off: 12.6 returns as 13. The fixture's
    // dates are whole seconds, which is why the comparison above can be exact.
    ASSERT_TRUE(writePropertyList(PropertyArray { Date::fromTimeIntervalSinceReferenceDate(12.6) }, dir / "date.plist"));
    EXPECT_EQ(*readPropertyListArray(dir / "date.plist"), (PropertyArray { Date::fromTimeIntervalSinceReferenceDate(13) }));
}

TEST(PropertyList, ValuesWithoutAPropertyListFormAreRefused)
{
    testing::support::TempDir dir;
    // The file has content beforehand, so that the last check can tell a refused write from one
    // that had already emptied or replaced it.
    ASSERT_TRUE(writeFile(dir / "keep.plist", "old"));
    // The null value and the far date sit inside a container, so a refusal has to come from
    // looking at the contents as well as the root. The text needs its length of 3 given, as the
    // literal would otherwise end at the zero byte.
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

// A binary list from its object bytes: one-byte offsets and references.
std::string binaryList(const std::vector<std::string>& objects, std::uint64_t top = 0, std::uint64_t declaredCount = 0)
{
    // The header takes 8 bytes, so the first object lies at offset 8. Two objects of two bytes
    // each get the offsets 8 and 10, and the offset table starts at 12.
    std::string out = "bplist00";
    std::string table;
    for (auto& object : objects) {
        // An offset has one byte here, so each object must start below 256. The longest list in
        // these tests, 40 arrays of three bytes, puts its last object at 8 + 120 = 128.
        table += static_cast<char>(out.size());
        out += object;
    }
    std::uint64_t tableOffset = out.size();
    out += table;
    // The trailer has 32 bytes: six zeros, the two sizes of one byte each for offsets and
    // references, then three 64-bit numbers with the high byte first.
    std::string trailer(6, '\0');
    trailer += '\1';
    trailer += '\1';
    auto put64 = [&](std::uint64_t v) {
        for (int i = 7; i >= 0; --i)
            trailer += static_cast<char>((v >> (i * 8)) & 0xff);
    };
    // Zero means the true number of objects; another value lets a test claim more objects than the
    // table has.
    put64(declaredCount ? declaredCount : objects.size());
    put64(top);
    put64(tableOffset);
    return out + trailer;
}

TEST(PropertyList, BinaryListsAreReadCarefully)
{
    // 0xd1 is a dictionary of one pair, with its key in object 1 and its value in object 2. 0x51
    // is ASCII text of one character. 0x63 is UTF-16 text of three units, 00E9 D83D DE00, which
    // are two characters.
    auto good = parsePropertyList(binaryList({ std::string("\xd1\x01\x02", 3), "\x51k", std::string("\x63\x00\xe9\xd8\x3d\xde\x00", 7) }));
    ASSERT_TRUE(good) << good.error().description();
    EXPECT_EQ(*good, PropertyValue(PropertyDictionary { { "k", "\xc3\xa9\xf0\x9f\x98\x80" } })) << "UTF-16 text with a surrogate pair";
    // 0x13 marks an eight-byte integer in two's complement and 0x23 an eight-byte floating point
    // number.
    EXPECT_EQ(*parsePropertyList(binaryList({ std::string("\x13\xff\xff\xff\xff\xff\xff\xff\xf9", 9) })), PropertyValue(-7));
    EXPECT_EQ(*parsePropertyList(binaryList({ std::string("\x23\x3f\xe0\0\0\0\0\0\0", 9) })), PropertyValue(0.5));

    // Each entry must fail with the same error, without endless recursion or a read outside the
    // bytes. In "huge length" the data claims 2^63 - 1 bytes, so adding its offset to that length
    // exceeds a signed 64-bit number. In "key is no text" both references lead to the boolean
    // 0x09.
    struct { const char* name; std::string bytes; } damaged[] = {
        { "self-containing array", binaryList({ std::string("\xa1\x00", 2) }) },
        { "cycle through two arrays", binaryList({ std::string("\xa1\x01", 2), std::string("\xa1\x00", 2) }) },
        { "reference out of range", binaryList({ std::string("\xa1\x05", 2) }) },
        { "top out of range", binaryList({ "\x09" }, 3) },
        { "count beyond the objects", binaryList({ "\x09" }, 0, 200) },
        { "key is no text", binaryList({ std::string("\xd1\x01\x01", 3), "\x09" }) },
        { "text runs past the end", binaryList({ "\x5fk" }) },
        { "huge length", binaryList({ std::string("\x4f\x13\x7f\xff\xff\xff\xff\xff\xff\xff", 10) }) },
        { "text not UTF-8", binaryList({ "\x51\xff" }) },
        { "null marker", binaryList({ std::string("\x00", 1) }) },
        { "unknown marker", binaryList({ "\x70" }) },
        { "trailer only", std::string("bplist00") + std::string(32, '\0') },
    };
    for (auto& c : damaged) {
        auto value = parsePropertyList(c.bytes);
        ASSERT_FALSE(value) << c.name;
        EXPECT_TRUE(value.error().matches(kPropertyListErrorDomain, kPropertyListErrorUnreadable)) << c.name;
    }
}

TEST(PropertyList, SharedReferencesCannotBlowUp)
{
    // Each array holds its successor twice: 2^40 values if followed naively.
    std::vector<std::string> objects;
    // Object i refers twice to object i + 1, and object 40 is the single boolean at the end. No
    // array contains itself, so a check for cycles alone would not stop the expansion.
    for (int i = 0; i < 40; ++i)
        objects.push_back(std::string("\xa2") + static_cast<char>(i + 1) + static_cast<char>(i + 1));
    objects.push_back("\x09");
    auto value = parsePropertyList(binaryList(objects));
    ASSERT_FALSE(value);
    EXPECT_TRUE(value.error().matches(kPropertyListErrorDomain, kPropertyListErrorUnreadable));
}

TEST(PropertyList, GarbageInMemoryIsAnError)
{
    // An error passes, and so does a value that is no dictionary or an empty one. What must not
    // come out is a dictionary with entries, such as one built from the half-finished XML.
    for (std::string bytes : { std::string(), std::string("bplist00"), std::string("<plist><dict><key>a</key></dict>"), std::string(64, '\xff') }) {
        auto value = parsePropertyList(bytes);
        EXPECT_FALSE(value && value->dictionary() && !value->dictionary()->empty()) << bytes;
    }
}

} // namespace
