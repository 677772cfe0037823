/*
 * Pins down the keyed archive format: JSON text with an archiver name, a version and a top
 * dictionary, in which tags such as $data and $date carry what JSON has no form for. Dictionaries
 * go through encodeKeyedArchive and decodeKeyedArchive, and values, exact text and error codes are
 * checked. Other routes are held to a reference: quickKeyedArchiveTop must agree with
 * fullyDecodedKeyedArchive where it answers, and encodeKeyedArchive and KeyedArchiveTextWriter
 * must give the bytes of encodedKeyedArchiveThroughJSON. The last test goes through files.
 */
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>
#include <platform/foundation/keyed_archive.h>

#include <testing/support/temp_dir.h>

#include "property_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace platform::foundation;

namespace {

// Holds values and keys that are easy to lose on the way: a real with no fraction, keys that begin
// with one or two dollar signs, and a $class among an object's properties, which the object's own
// class name must replace. Tests compare results with a second call, so the content has to be the
// same each time.
PropertyDictionary sampleTop()
{
    return {
        { "title", "Plan \xc3\xa9t\xc3\xa9" },
        { "count", 3 },
        { "ratio", 1.0 },
        { "hidden", false },
        { "nothing", nullptr },
        { "thumbnail", Data { 0xde, 0xad, 0xbe, 0xef } },
        { "created", Date::fromTimeIntervalSinceReferenceDate(12.5) },
        { "$weird", "a key that looks like a tag" },
        { "$$double", 1 },
        { "items", PropertyArray { makeArchivedObject("QVKevraLink", { { "url", "https://h/x" }, { "$class", "ignored" } }), 7 } },
        { "owner", makeArchivedObject("QVUserAccount", { { "userID", std::int64_t(1234567) }, { "email", "a@b.c" } }) },
    };
}

// The text is spelled out in full: a change made to both writer and reader would still pass the
// round trips, yet leave stored archives in a form no longer read.
TEST(KeyedArchive, TheWrittenFormNeverChanges)
{
    PropertyDictionary top {
        { "b", PropertyArray { true, "x/y" } },
        { "a", 1 },
        { "r", 2.5 },
        { "d", Data { 1, 2, 3 } },
        { "t", Date::fromTimeIntervalSinceReferenceDate(60) },
        { "$k", "v" },
        { "o", makeArchivedObject("QVThing", { { "n", nullptr } }) },
    };
    // Members are sorted by their written names, not in the order listed above: $k gains a second
    // dollar sign and leads as $$k. The bytes 1, 2, 3 become AQID in base64, 60 seconds are
    // written as the real 60.0, and the slash in x/y is not escaped.
    EXPECT_EQ(encodeKeyedArchive(top),
        "{\"$archiver\":\"KevraKeyedArchive\",\"$top\":{\"$$k\":\"v\",\"a\":1,\"b\":[true,\"x/y\"],\"d\":{\"$data\":\"AQID\"},"
        "\"o\":{\"$class\":\"QVThing\",\"n\":null},\"r\":2.5,\"t\":{\"$date\":60.0}},\"$version\":1}");
}

TEST(KeyedArchive, RoundTripsEveryKind)
{
    auto top = sampleTop();
    // NaN does not equal itself and would make the comparison of the dictionaries fail, so it is
    // checked on its own and then taken out of both.
    top["nan"] = std::nan("");
    auto decoded = decodeKeyedArchive(encodeKeyedArchive(top));
    ASSERT_TRUE(decoded) << decoded.error().description();
    ASSERT_TRUE(decoded->at("nan").real() && std::isnan(*decoded->at("nan").real()));
    decoded->erase("nan");
    top.erase("nan");
    EXPECT_EQ(*decoded, top);
    EXPECT_EQ(decoded->at("ratio").kind(), PropertyValue::Kind::Real) << "1.0 stays a real";
    EXPECT_EQ(encodeKeyedArchive(*decoded), encodeKeyedArchive(top));
}

TEST(KeyedArchive, AClassKeyThatIsNotTextReadsBackAsAnOrdinaryKey)
{
    // $$class is the escaped form of an ordinary key, so it decodes to $class holding 1. When
    // written again the value decides: a $class holding text is the object's tag, while this one
    // must be escaped once more, since a $class tag holding a number is refused as corrupt.
    auto decoded = decodeKeyedArchive("{\"$archiver\":\"KevraKeyedArchive\",\"$top\":{\"o\":{\"$$class\":1}},\"$version\":1}");
    ASSERT_TRUE(decoded) << decoded.error().description();
    auto again = decodeKeyedArchive(encodeKeyedArchive(*decoded));
    ASSERT_TRUE(again) << again.error().description();
    EXPECT_EQ(*again, *decoded);
    EXPECT_EQ(again->at("o").dictionary()->at(kArchivedClassKey), PropertyValue(1));
}

TEST(KeyedArchive, ObjectsAreCheckedByClass)
{
    auto top = sampleTop();
    auto owner = archivedObjectProperties(top["owner"], "QVUserAccount");
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->at("userID"), PropertyValue(1234567));
    EXPECT_FALSE(owner->count(kArchivedClassKey));
    EXPECT_EQ(archivedClassName(top["items"].array()->at(0)), "QVKevraLink") << "making an object sets its tag last";
    auto wrong = archivedObjectProperties(top["owner"], "QVKevraLink");
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().matches(kKeyedArchiveErrorDomain, kKeyedArchiveErrorWrongClass));
    // Plain values give a failed result or no class name, so a caller need not check the kind
    // first.
    EXPECT_FALSE(archivedObjectProperties(top["count"], "QVUserAccount"));
    EXPECT_FALSE(archivedClassName(top["title"]));
}

// The name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores. The text is a C string and would end at its first zero byte.
struct CorruptCase {
    const char* name;
    const char* text;
    long code;
};

class KeyedArchiveCorruptTest : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(KeyedArchiveCorruptTest, IsRefused)
{
    auto decoded = decodeKeyedArchive(GetParam().text);
    ASSERT_FALSE(decoded);
    EXPECT_TRUE(decoded.error().matches(kKeyedArchiveErrorDomain, GetParam().code)) << decoded.error().description();
}

// Relies on adjacent string literals being joined, so the argument must itself be a literal.
// $version stands before $top here, unlike in the writer's text, so the reader must not depend on
// the order of members.
#define ARCHIVE(top) "{\"$archiver\":\"KevraKeyedArchive\",\"$version\":1,\"$top\":" top "}"
// Only later_version expects the version code, as 2 is a proper number that is not supported. true
// is no number and 18446744073709551615 is 2^64 - 1, too big for a signed 64-bit integer, so both
// count as corrupt. In bad_base64 the single character carries 6 bits, too few for a byte. Extra
// members and repeated keys are refused, not passed over.
INSTANTIATE_TEST_SUITE_P(KeyedArchive, KeyedArchiveCorruptTest, ::testing::Values(
    CorruptCase { "empty", "", kKeyedArchiveErrorCorrupt },
    CorruptCase { "not_json", "{\"$archiver\":", kKeyedArchiveErrorCorrupt },
    CorruptCase { "array_root", "[1]", kKeyedArchiveErrorCorrupt },
    CorruptCase { "other_archiver", "{\"$archiver\":\"Other\",\"$version\":1,\"$top\":{}}", kKeyedArchiveErrorCorrupt },
    CorruptCase { "later_version", "{\"$archiver\":\"KevraKeyedArchive\",\"$version\":2,\"$top\":{}}", kKeyedArchiveErrorVersion },
    CorruptCase { "boolean_version", "{\"$archiver\":\"KevraKeyedArchive\",\"$version\":true,\"$top\":{}}", kKeyedArchiveErrorCorrupt },
    CorruptCase { "unsigned_version_beyond_int64", "{\"$archiver\":\"KevraKeyedArchive\",\"$version\":18446744073709551615,\"$top\":{}}",
        kKeyedArchiveErrorCorrupt },
    CorruptCase { "extra_member", "{\"$archiver\":\"KevraKeyedArchive\",\"$version\":1,\"$top\":{},\"x\":1}", kKeyedArchiveErrorCorrupt },
    CorruptCase { "top_not_dictionary", ARCHIVE("[]"), kKeyedArchiveErrorCorrupt },
    CorruptCase { "unknown_tag", ARCHIVE("{\"$ref\":1}"), kKeyedArchiveErrorCorrupt },
    CorruptCase { "bad_base64", ARCHIVE("{\"d\":{\"$data\":\"A\"}}"), kKeyedArchiveErrorCorrupt },
    CorruptCase { "date_not_number", ARCHIVE("{\"t\":{\"$date\":\"x\"}}"), kKeyedArchiveErrorCorrupt },
    CorruptCase { "date_of_unknown_real", ARCHIVE("{\"t\":{\"$date\":{\"$real\":\"x\"}}}"), kKeyedArchiveErrorCorrupt },
    CorruptCase { "date_of_real_tag_and_more", ARCHIVE("{\"t\":{\"$date\":{\"$real\":\"inf\",\"a\":1}}}"), kKeyedArchiveErrorCorrupt },
    CorruptCase { "class_not_text", ARCHIVE("{\"o\":{\"$class\":5}}"), kKeyedArchiveErrorCorrupt },
    CorruptCase { "duplicate_key", ARCHIVE("{\"a\":1,\"a\":2}"), kKeyedArchiveErrorCorrupt },
    CorruptCase { "trailing_garbage", ARCHIVE("{}") "x", kKeyedArchiveErrorCorrupt },
    CorruptCase { "not_utf8", ARCHIVE("{\"a\":\"\xff\"}"), kKeyedArchiveErrorCorrupt },
    CorruptCase { "deep_nesting", ARCHIVE("{\"a\":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[}"), kKeyedArchiveErrorCorrupt }),
    [](auto& info) { return std::string(info.param.name); });

// Seconds no JSON number holds are tagged as non-finite reals are, and the date reads back as
// it was written.
TEST(KeyedArchive, ADateOfSecondsJSONCannotWriteReadsBack)
{
    struct NonFinite {
        double seconds;
        const char* written;
    };
    for (auto [seconds, written] : { NonFinite { std::numeric_limits<double>::infinity(), "inf" },
             NonFinite { -std::numeric_limits<double>::infinity(), "-inf" }, NonFinite { std::nan(""), "nan" } }) {
        PropertyDictionary top { { "d", Date::fromTimeIntervalSinceReferenceDate(seconds) } };
        auto text = encodeKeyedArchive(top);
        EXPECT_EQ(text, std::string("{\"$archiver\":\"KevraKeyedArchive\",\"$top\":{\"d\":{\"$date\":{\"$real\":\"") + written
                + "\"}}},\"$version\":1}");
        auto decoded = decodeKeyedArchive(text);
        ASSERT_TRUE(decoded) << written << ": " << decoded.error().description();
        const auto* date = decoded->at("d").date();
        ASSERT_TRUE(date) << written;
        double back = date->timeIntervalSinceReferenceDate();
        // NaN has to be matched by isnan; the infinities are compared directly, which also tells
        // their signs apart.
        EXPECT_TRUE(std::isnan(seconds) ? std::isnan(back) : back == seconds) << written;
        EXPECT_EQ(encodeKeyedArchive(*decoded), text);
    }
}

// The quick reader answers for the writer's own forms and gives up on the rest; where it
// answers, the full reader (the JSON tree) must answer the same.
struct QuickCase {
    const char* name;
    std::string text;
    bool quick; // whether the quick reader takes it
};

class KeyedArchiveQuickTest : public ::testing::TestWithParam<QuickCase> {};

TEST_P(KeyedArchiveQuickTest, AnswersAsTheFullReader)
{
    const auto& c = GetParam();
    auto quick = detail::quickKeyedArchiveTop(c.text);
    // No answer means that the quick reader gives the text up, not that the archive is bad. The
    // full reader's result is therefore checked only when there is one to compare it with.
    EXPECT_EQ(quick.has_value(), c.quick);
    auto decoded = detail::fullyDecodedKeyedArchive(c.text);
    if (quick) {
        ASSERT_TRUE(decoded) << decoded.error().description();
        EXPECT_EQ(describe(PropertyValue(*quick)), describe(PropertyValue(*decoded)));
        // The text written back is compared as well, so saving again gives the same bytes
        // whichever reader took the archive.
        EXPECT_EQ(encodeKeyedArchive(*quick), encodeKeyedArchive(*decoded));
    }
}

INSTANTIATE_TEST_SUITE_P(KeyedArchive, KeyedArchiveQuickTest, ::testing::Values(
    QuickCase { "written_form", encodeKeyedArchive(sampleTop()), true },
    QuickCase { "indented", "{ \"$version\" : 1 ,\n\t\"$top\" : { \"a\" : [ 1 , -2 , 3.5e2 , true , null ] } ,\r\n \"$archiver\":\"KevraKeyedArchive\" } \n", true },
    QuickCase { "short_escapes", ARCHIVE("{\"t\":\"a\\\"b\\\\c\\/d\\n\\t\\r\\b\\f\"}"), true },
    QuickCase { "unicode_escape", ARCHIVE("{\"t\":\"\\u00e9\"}"), false },
    QuickCase { "raw_utf8", ARCHIVE("{\"t\":\"\xc3\xa9\xe2\x82\xac\"}"), true },
    QuickCase { "escaped_class_key", ARCHIVE("{\"o\":{\"$$class\":1}}"), true },
    QuickCase { "escaped_and_plain_class", ARCHIVE("{\"o\":{\"$$class\":1,\"$class\":\"X\"}}"), false },
    QuickCase { "lone_class", ARCHIVE("{\"o\":{\"$class\":\"X\"}}"), true },
    QuickCase { "date_as_integer", ARCHIVE("{\"d\":{\"$date\":5}}"), true },
    QuickCase { "date_with_other_key", ARCHIVE("{\"d\":{\"$date\":5,\"a\":1}}"), false },
    QuickCase { "data", ARCHIVE("{\"d\":{\"$data\":\"AQID\"},\"e\":{\"$data\":\"\"}}"), true },
    QuickCase { "real_tag", ARCHIVE("{\"r\":{\"$real\":\"inf\"}}"), false },
    QuickCase { "version_as_real", "{\"$archiver\":\"KevraKeyedArchive\",\"$version\":1.0,\"$top\":{}}", false },
    QuickCase { "leading_zero", ARCHIVE("{\"n\":01}"), false },
    QuickCase { "negative_zero", ARCHIVE("{\"n\":-0,\"m\":-0.0}"), false },
    QuickCase { "negative_zero_real", ARCHIVE("{\"m\":-0.0}"), true },
    QuickCase { "nineteen_digits", ARCHIVE("{\"n\":1234567890123456789}"), false },
    QuickCase { "eighteen_digits", ARCHIVE("{\"n\":-123456789012345678}"), true },
    QuickCase { "reals", ARCHIVE("{\"a\":0.1,\"b\":1E-3,\"c\":2e+10,\"d\":-1.7976931348623157e308}"), true },
    QuickCase { "real_overflow", ARCHIVE("{\"a\":1e400}"), false },
    QuickCase { "real_underflow", ARCHIVE("{\"a\":1e-400}"), false },
    QuickCase { "subnormal", ARCHIVE("{\"a\":4.9e-324}"), false },
    QuickCase { "bare_fraction", ARCHIVE("{\"a\":1.}"), false },
    QuickCase { "control_character", ARCHIVE("{\"a\":\"x\ty\"}"), false },
    QuickCase { "byte_order_mark", "\xef\xbb\xbf" ARCHIVE("{}"), false },
    QuickCase { "empty_containers", ARCHIVE("{\"a\":[],\"b\":{},\"c\":[[]]}"), true },
    QuickCase { "unsorted_keys", ARCHIVE("{\"b\":1,\"a\":2,\"c\":3}"), true } ),
    [](auto& info) { return std::string(info.param.name); });

// The writer gives the text the JSON tree's writer gives, byte for byte: files written before
// stay as they are when written again.
struct WrittenCase {
    const char* name;
    PropertyDictionary top;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// WrittenCase. A failing case then shows its name instead of the struct's bytes.
void PrintTo(const WrittenCase& c, std::ostream* out)
{
    *out << c.name;
}

class KeyedArchiveWrittenTest : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(KeyedArchiveWrittenTest, IsTheTextOfTheJSONTree)
{
    EXPECT_EQ(encodeKeyedArchive(GetParam().top), detail::encodedKeyedArchiveThroughJSON(GetParam().top));
}

// Entry by entry, in the dictionary's order, the text is the same; a class tag in the top is
// refused, and the caller encodes the dictionary whole.
TEST_P(KeyedArchiveWrittenTest, IsTheTextWrittenEntryByEntry)
{
    const auto& top = GetParam().top;
    KeyedArchiveTextWriter writer;
    bool taken = std::all_of(top.begin(), top.end(), [&](const auto& entry) { return writer.add(entry.first, entry.second); });
    auto tag = top.find(kArchivedClassKey);
    // Only a $class holding text is a tag: dollar_keys has one in its top and must be refused,
    // while in dollar_keys_without_tag it holds 3 and passes as an ordinary key. After a tag, a
    // later entry could belong before it: $x is written $$x, which sorts ahead of $class.
    ASSERT_EQ(taken, tag == top.end() || !tag->second.string());
    if (taken) {
        EXPECT_EQ(std::move(writer).finish(), detail::encodedKeyedArchiveThroughJSON(top));
    }
}

TEST(KeyedArchive, AWriterRefusesAKeyOutOfOrder)
{
    // The second b is a repeat and a comes before b, so keys must rise strictly. A refusal adds
    // nothing and leaves the writer usable: c is still taken, and the text is the one that
    // encoding b and c together gives.
    for (const char* second : { "b", "a" }) {
        KeyedArchiveTextWriter writer;
        ASSERT_TRUE(writer.add("b", 1));
        EXPECT_FALSE(writer.add(second, 2)) << second;
        ASSERT_TRUE(writer.add("c", 3));
        EXPECT_EQ(std::move(writer).finish(), encodeKeyedArchive({ { "b", 1 }, { "c", 3 } }));
    }
}

// In dollar_keys the text's order differs from the dictionary's: $d follows $class there, but is
// written $$d, which sorts before the tag. In dollar_keys_without_tag $class is escaped like the
// others, so the order holds. The lengths 7 and 3 in escapes are needed because a string made from
// a C string ends at the zero byte. The array of 40 needs round brackets, as braces would make one
// of two elements.
INSTANTIATE_TEST_SUITE_P(KeyedArchive, KeyedArchiveWrittenTest, ::testing::Values(
    WrittenCase { "sample", sampleTop() },
    WrittenCase { "empty", {} },
    WrittenCase { "empty_containers", { { "a", PropertyArray {} }, { "b", PropertyDictionary {} }, { "c", PropertyArray { PropertyArray {} } } } },
    WrittenCase { "escapes", { { "t", "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f end" }, { std::string("nul\0key", 7), std::string("a\0b", 3) } } },
    WrittenCase { "raw_and_broken_utf8", { { "t", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" }, { "u", "\xff\xc3" }, { "\xc3\xa9", 1 } } },
    WrittenCase { "integers", { { "a", std::int64_t(0) }, { "b", std::int64_t(-1) }, { "c", std::numeric_limits<std::int64_t>::max() },
                                  { "d", std::numeric_limits<std::int64_t>::min() } } },
    WrittenCase { "reals", { { "a", 0.1 }, { "b", 1.0 }, { "c", -0.0 }, { "d", 1e300 }, { "e", 1e-300 }, { "f", 4.9e-324 },
                               { "g", 123456789012345678.0 }, { "h", 1e17 }, { "i", 1e16 }, { "j", -1.7976931348623157e308 }, { "k", 2.5e-7 },
                               { "l", std::nan("") }, { "m", std::numeric_limits<double>::infinity() }, { "n", -std::numeric_limits<double>::infinity() } } },
    WrittenCase { "dates_and_data", { { "d", Date::fromTimeIntervalSinceReferenceDate(-978307200.25) }, { "e", Date::fromTimeIntervalSinceReferenceDate(0) },
                                       { "f", Date::fromTimeIntervalSinceReferenceDate(820000000.123456) }, { "g", Data {} }, { "h", Data { 0, 0xff, 0x10 } } } },
    WrittenCase { "non_finite_dates", { { "n", Date::fromTimeIntervalSinceReferenceDate(std::nan("")) },
                                         { "p", Date::fromTimeIntervalSinceReferenceDate(std::numeric_limits<double>::infinity()) },
                                         { "q", PropertyArray { Date::fromTimeIntervalSinceReferenceDate(-std::numeric_limits<double>::infinity()) } } } },
    WrittenCase { "dollar_keys_without_tag", { { "$", 1 }, { "$$", 2 }, { "$class", 3 }, { "$d", PropertyDictionary { { "$class", "X" } } }, { "#", 4 }, { "c", 5 } } },
    WrittenCase { "dollar_keys", { { "o", PropertyDictionary { { "$class", "X" }, { "$a", 1 }, { "$d", 2 }, { "$", 3 }, { "$$", 4 }, { "$#", 5 }, { "#", 6 }, { "b", 7 } } },
                                    { "p", PropertyDictionary { { "$class", 1 }, { "$cl", 2 }, { "$classy", 3 } } }, { "$class", "top tag" }, { "$x", "y" } } },
    WrittenCase { "nesting", { { "a", PropertyArray { PropertyDictionary { { "b", PropertyArray { 1, 2.0, "3", nullptr, true, false } } },
                                   PropertyArray { PropertyArray { PropertyArray {} } } } },
                                 { "long", PropertyArray(40, PropertyValue("an element long enough to make the array one of many lines")) } } } ),
    [](auto& info) { return std::string(info.param.name); });

TEST(KeyedArchive, FilesAreWrittenAtomicallyAndReadBack)
{
    testing::support::TempDir dir;
    auto path = dir / "state.archive";
    ASSERT_TRUE(writeKeyedArchive(sampleTop(), path));
    auto back = readKeyedArchive(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sampleTop());
    ASSERT_TRUE(writeFile(path, "{\"$archiver\":\"KevraKeyedArchive\""));
    auto corrupt = readKeyedArchive(path);
    ASSERT_FALSE(corrupt);
    EXPECT_TRUE(corrupt.error().matches(kKeyedArchiveErrorDomain, kKeyedArchiveErrorCorrupt));
    // The decoder is given only text, so the path has to be added by the function that reads the
    // file.
    ASSERT_NE(corrupt.error().stringValue(kFilePathErrorKey), nullptr);
    // A missing file is reported in the file domain and not as a corrupt archive, so a caller can
    // tell the two apart by the domain.
    EXPECT_TRUE(readKeyedArchive(dir / "missing").error().matches(kFileErrorDomain, kFileErrorNoSuchFile));
}

} // namespace
