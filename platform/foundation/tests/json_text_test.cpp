/*
 * Tests the JSON reading helpers built on JsonCpp. A refused text must come back as false, with a
 * message and a null value, even where JsonCpp throws. The slicing tests build large texts, read
 * them once with a plain JsonCpp reader and once with readJSONText, and compare values, comments
 * or errors; the counter textsReadInSlices, taken before and after the call, tells whether slices
 * were used. splitForReading is also called directly to see which texts split and where. The last
 * test covers making strings valid UTF-8 before a read.
 */
#include <platform/foundation/json_text.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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
    // Strict mode refuses comments, trailing commas, repeated keys and text after the root. Its
    // nesting limit is the default one, 1000, so 1001 open arrays fail with either setting.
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
    // The limit counts the values open at once, the innermost included. 999 objects around {} make
    // 1000 and pass, while 1000 objects around the number 1 make 1001 and are refused, though they
    // open no more brackets than the 1000 arrays that pass.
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
        // The value starts with a member in it, so a refusal that left it untouched would fail the
        // null check below.
        Json::Value root(Json::objectValue);
        root["left"] = "over";
        std::string errors;
        bool read = false;
        // Past the nesting limit JsonCpp throws instead of returning false, and the helper has to
        // turn that into a refusal.
        EXPECT_NO_THROW(read = c.strict ? pf::readJSONText(strict, c.text, root, &errors) : pf::readJSONText(c.text, root, &errors)) << c.name;
        EXPECT_EQ(read, c.read) << c.name << ": " << errors;
        if (!c.read) {
            EXPECT_FALSE(errors.empty()) << c.name;
            // An empty message is found at position 0 of whatever text, so for those cases the
            // check above, that there is some message, is the one that counts.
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
    // 5000 open arrays pass the limit of 1000, so this parse is broken off by an exception. The
    // same reader must then read a good text with nothing left over from it.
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
        // An entry takes a little over 400 bytes, so 4000 of them exceed 1.6 MB while 20 stay
        // under 10 KB. The title ends in an escaped backslash right before its closing quote; a
        // scan that took that quote for an escaped one would lose track of where strings end.
        text += R"({"id":")" + std::to_string(100000 + i) + R"(","title":"Plan \"B\" [draft] {v)" + std::to_string(i % 7)
            + R"(}, a/b \\","n":)" + std::to_string(i * 1.5) + R"(,"tags":[1,[2,{"x":null}],"]"],"ok":)" + (i % 2 ? "true" : "false")
            + R"(,"pad":")" + std::string(300, 'p') + R"("})";
    }
    return text;
}

struct Reading {
    bool read = false;
    bool sliced = false; // the helper's value came from the text's slices
};

// Reads `text` as the reader reads it whole and through the helper, and checks the two give
// one outcome: the same value (its comments too) or the same errors.
Reading readAsTheWholeRead(const Json::CharReaderBuilder& builder, const std::string& text, const std::string& name)
{
    std::unique_ptr<Json::CharReader> whole(builder.newCharReader());
    Json::Value expected;
    std::string expectedErrors;
    bool expectedRead = whole->parse(text.data(), text.data() + text.size(), &expected, &expectedErrors);
    Json::Value root;
    std::string errors;
    auto before = pf::detail::textsReadInSlices();
    bool read = pf::readJSONText(builder, text, root, &errors);
    bool sliced = pf::detail::textsReadInSlices() != before;
    EXPECT_EQ(read, expectedRead) << name << ": " << errors;
    if (expectedRead) {
        // JsonCpp's == leaves comments out, hence the loop below. A failure prints sizes, as the
        // values may be over a megabyte.
        EXPECT_TRUE(root == expected) << name << ": " << root.size() << " where the whole read has " << expected.size();
        // Comments can stand only around the root, outside the part that is split.
        for (auto placement : { Json::commentBefore, Json::commentAfterOnSameLine, Json::commentAfter })
            EXPECT_EQ(root.getComment(placement), expected.getComment(placement)) << name;
    } else {
        // JsonCpp's messages name line and column, so equal errors mean the positions are those of
        // the whole text and not of a slice. A text that splits but does not read must therefore
        // end in a whole read.
        EXPECT_EQ(errors, expectedErrors) << name;
        EXPECT_FALSE(sliced) << name;
    }
    return { expectedRead, sliced };
}

Json::CharReaderBuilder serviceBuilder()
{
    Json::CharReaderBuilder builder;
    // Comments and repeated keys stay allowed, as by default, so the cases with them read here and
    // are refused by the strict builder.
    builder["allowSpecialFloats"] = false;
    return builder;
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
    // The bulk must be one array, either the root or under a key of the root object. Splitting
    // goes by structure and not by whether elements read: the text with tru in it still splits.
    // When a key stands twice JsonCpp keeps the later value, here [1], which slices of the first
    // array would not give.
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
    const Json::CharReaderBuilder builders[] = { serviceBuilder(), strictBuilder() };
    for (const auto& c : cases) {
        EXPECT_EQ(pf::detail::splitForReading(c.text).has_value(), c.splits) << c.name;
        for (const auto& builder : builders) {
            // A split text that reads is read from its slices: the slices are what is tested here.
            auto reading = readAsTheWholeRead(builder, c.text, c.name);
            // The large array followed by [1] splits in both rounds, but strict settings refuse
            // text after the root, so there it must not count as sliced.
            EXPECT_EQ(reading.sliced, c.splits && reading.read) << c.name;
        }
    }
}

// Texts made to trip the split: a value before or after the root, nested arrays, strings that
// hold what the split looks for, and errors. Each reads as the reader reads it whole, with the
// default settings and strict ones; `sliced`: read from its slices with the default settings.
TEST(JSONText, ASlicedReadGivesWhatTheWholeReadGivesForCraftedTexts)
{
    std::string elements;
    for (int i = 0; i < 60000; ++i)
        elements += (i ? "," : "") + (R"({"id":)" + std::to_string(i) + R"(,"n":"a"})");
    const std::string bulk = "[" + elements + "]";
    const std::string half = elements.substr(0, elements.find(',', elements.size() / 2));
    // The piece ends in a comma, so the case using it adds a last 0. In "\\" the quote after the
    // two backslashes closes the string, while in "\\\"" the next quote is escaped: a scan must
    // pair backslashes, not just look at the one before a quote.
    const std::string brackets = repeated(R"("]","[\"]","\\","\\\"",",{,}[","\\[",)", 40000);
    struct Case {
        const char* name;
        std::string text;
        bool sliced;
    };
    // By default JsonCpp reads the first value and leaves what follows, so [] before the bulk must
    // give an empty array and not the bulk. Whitespace before the root does not prevent slicing,
    // but another value or a byte order mark does. After the root, a second value, stray brackets
    // or a comment do not.
    const Case cases[] = {
        { "an empty array before the root that is large", "[] " + bulk, false },
        { "an empty object before a large object", std::string("{} ") + R"({"objects":)" + bulk + "}", false },
        { "a small array before a large one, without a space", "[1]" + bulk, false },
        { "a large object after a large array", bulk + R"( {"objects":)" + bulk + "}", false },
        { "a number before the root", "1 " + bulk, false },
        { "a string of brackets before the root", R"("[" )" + bulk, false },
        { "spaces before the root", " \n\t\r" + bulk, true },
        { "a byte order mark before the root", "\xEF\xBB\xBF" + bulk, false },
        { "a second value after the root", bulk + " [1]", true },
        { "unbalanced text after the root", bulk + R"( ]]}} "x)", true },
        { "nesting past the stack limit after the root", bulk + std::string(2000, '['), true },
        { "a comment after the root", bulk + " // the end\n", true },
        { "the root object closed twice", R"({"objects":)" + bulk + "}}", true },
        { "nested arrays", "[" + repeated("[[1,[2]],[],[[[]]]],", 60000) + "[]]", true },
        { "strings holding brackets, braces, commas, quotes and backslashes", "[" + brackets + "0]", true },
        { "a key holding brackets beside the bulk", R"({"[a]":"]","objects":)" + bulk + "}", true },
        { "the bulk in a nested object", R"({"a":{"objects":)" + bulk + "}}", false },
        { "an element that does not read", "[" + half + ",{\"id\":tru}," + half + "]", false },
        { "an empty element", "[" + half + ",," + half + "]", false },
        { "an unclosed string in an element", "[" + half + ",\"x," + half + "]", false },
        { "an unclosed root", "[" + elements, false },
        { "a root closed by a brace", "[" + elements + "}", false },
    };
    const auto strict = strictBuilder();
    for (const auto& c : cases) {
        EXPECT_EQ(readAsTheWholeRead(Json::CharReaderBuilder(), c.text, c.name).sliced, c.sliced) << c.name;
        // The strict outcome is not held against the table's flag, since strict settings refuse
        // some of these texts, such as the one with a second value after the root.
        readAsTheWholeRead(strict, c.text, std::string(c.name) + ", strict");
    }
}

TEST(JSONText, ASplitTextsSlicesHoldEveryElementInOrder)
{
    const std::string text = R"({"objects":[)" + entries(3000) + "]}";
    auto split = pf::detail::splitForReading(text);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->key, "objects");
    EXPECT_GE(split->slices.size(), 4u);
    // Slices leave out just the commas between them; those inside a slice, and the whitespace
    // between elements, stay. arrayStart and arrayEnd are the places of the brackets themselves:
    // here the opening one is at 11 and the first slice begins at 12.
    std::string joined;
    for (const auto& slice : split->slices)
        joined += (joined.empty() ? "" : ",") + std::string(slice);
    EXPECT_EQ(joined, text.substr(split->arrayStart + 1, split->arrayEnd - split->arrayStart - 1));
}

// Every string of a text becomes one that reads as UTF-8, each bad sequence or unpaired
// surrogate's escape one U+FFFD, and nothing else of the text changes; a text that holds
// none of them needs no new text.
TEST(JSONText, EveryStringIsMadeOneThatReadsAsUTF8)
{
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        const char* name;
        std::string text;
        std::optional<std::string> made;
        std::string title; // the string "t" reads as, after
    } cases[] = {
        { "valid", R"({"t":"\u00e9t\u00e9 \ud83d\ude00 \\udc80 \"\\\\"})", std::nullopt, "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 \\udc80 \"\\\\" },
        { "raw bytes", "{\"t\":\"Raw \xFF title\"}", "{\"t\":\"Raw " + r + " title\"}", "Raw " + r + " title" },
        { "a lone low surrogate", R"({"t":"sur \udc80 x"})", R"({"t":"sur \ufffd x"})", "sur " + r + " x" },
        { "a lone high surrogate at the end", R"({"t":"end \uD83D"})", R"({"t":"end \ufffd"})", "end " + r },
        { "a high surrogate before another escape", R"({"t":"\ud83d\u0041"})", R"({"t":"\ufffd\u0041"})", r + "A" },
        { "an escaped backslash before u", R"({"t":"\\\ud800"})", R"({"t":"\\\ufffd"})", "\\" + r },
        { "both, in a key too", "{\"k\xC3\":[\"\\udfff\",\"ok\"],\"t\":\"\xC3\"}", "{\"k" + r + "\":[\"\\ufffd\",\"ok\"],\"t\":\"" + r + "\"}", r },
    };
    for (const auto& c : cases) {
        auto made = pf::jsonTextWithValidStrings(c.text);
        EXPECT_EQ(made, c.made) << c.name;
        Json::Value json;
        // Reads the new text, or the original where none was made, so the title is checked in both
        // cases.
        ASSERT_TRUE(pf::readJSONText(strictBuilder(), made.value_or(c.text), json)) << c.name;
        EXPECT_EQ(json["t"].asString(), c.title) << c.name;
    }
}

} // namespace
