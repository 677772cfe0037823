/*
 * Compares two ways of reading a mipmap description: the scanner, which takes plain texts itself,
 * and the general reader, which takes over when the scanner declines. Each text is parsed once as
 * it is and once behind a comment that forces the general reader, and the answer, the record and
 * the log must match. The rows also fix which texts are valid and which the scanner takes; a
 * further test edits one description at each position. Declining a text is allowed, disagreeing
 * about it is not.
 */
#include "common/mipmap_description_scanner.h"
#include "log_capture.h"

#include <kevra/viewer/common/mipmap_service_protocol.h>

#include <json/value.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace cv = kevra::common_viewer;

namespace {

// The packages that descriptions may name; one that asks for "c" is invalid because it has no URL
// here.
const cv::UrlMapping kMapping { { "a", "https://cdn.example/a.zip" }, { "b", "https://cdn.example/b.zip" } };

struct Reading {
    bool ok = false;
    std::string record;
    std::vector<std::string> log;
};

// Puts the record into one string, so that two records compare in a single check and a difference
// can be read in the failure. A field that is not written here is not compared.
std::string Describe(const cv::PackagedMipmapData& data)
{
    std::string text = data.url + " pot=" + std::to_string(data.make_pot) + " format=" + std::to_string(int(data.format));
    for (const auto& layout : data.layouts) {
        text += " layout(" + std::to_string(layout.width) + "x" + std::to_string(layout.height) + " tile "
            + std::to_string(layout.tileSize) + " border " + std::to_string(layout.border) + " "
            + std::to_string(layout.tilesX) + "x" + std::to_string(layout.tilesY) + ")";
    }
    for (const auto& package : data.packages) {
        text += " package(" + package.url;
        for (int level : package.levels)
            text += " " + std::to_string(level);
        text += ")";
    }
    // One owner for each level, in level order: for the compact text, level 0 belongs to package 0
    // and levels 1 and 2 to package 1.
    for (int owner : data.package_of_level)
        text += " owner " + std::to_string(owner);
    return text;
}

// One answer element's data through the parser, with what it logged.
Reading ReadThroughParser(const std::string& description)
{
    Json::Value data(Json::objectValue);
    data["mipmap_desc"] = description;
    Json::Value& mapping = data["url_mapping"] = Json::Value(Json::arrayValue);
    for (const auto& entry : kMapping) {
        Json::Value item(Json::objectValue);
        item["name"] = entry.first;
        item["url"] = entry.second;
        mapping.append(item);
    }
    // Starts capturing only now, so the messages are those of this one parse.
    LogCapture log;
    cv::PackagedMipmapData parsed;
    Reading reading;
    reading.ok = cv::CacheDataParser::Parse(data, "https://img.example/a.png", false, parsed);
    reading.record = Describe(parsed);
    reading.log = log.Messages();
    return reading;
}

// The scanner declines a comment, so this is the general reader alone.
Reading ReadGenerally(const std::string& description)
{
    return ReadThroughParser("/* general */" + description);
}

// Three levels, each half the size of the one before, and two packages that together hold each
// level exactly once. The rows below break one of these rules at a time.
const std::string kCompact = R"({"tile_params":{"border":8,"size":512,"mipmap_format":"JPEG"},)"
                             R"("levels":[{"level":0,"layout":{"width":8000,"height":6000}},{"level":1,"layout":{"width":4000,"height":3000}},)"
                             R"({"level":2,"layout":{"width":2000,"height":1500}}],)"
                             R"("packages":[{"pkg":"a","levels":[0]},{"pkg":"b","levels":[1,2]}]})";

struct DescriptionCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores only.
    const char* name;
    std::string text;
    bool valid;   // what the general reader says
    bool scanned; // whether the scanner takes it itself
};

void PrintTo(const DescriptionCase& c, std::ostream* os)
{
    *os << c.name;
}

class DescriptionScanning : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(DescriptionScanning, ReadsAsTheGeneralReaderOrDeclines)
{
    const DescriptionCase& c = GetParam();
    Reading general = ReadGenerally(c.text);
    // Checks the row itself first: if the general reader sees the text differently, comparing the
    // scanner with it would prove nothing about the intended case.
    ASSERT_EQ(general.ok, c.valid) << "the case is not what it says";
    Reading parsed = ReadThroughParser(c.text);
    EXPECT_EQ(parsed.ok, general.ok);
    EXPECT_EQ(parsed.record, general.record);
    EXPECT_EQ(parsed.log, general.log) << "a declined text leaves no log of its own";

    cv::PackagedMipmapData scanned;
    EXPECT_EQ(cv::ScanMipmapDescription(c.text, kMapping, scanned), c.scanned);
    // The scanner may have read a good part of the text before it declines, so it must not fill
    // the caller's record until it is sure of the whole.
    if (!c.scanned) {
        EXPECT_EQ(Describe(scanned), Describe(cv::PackagedMipmapData())) << "a declined text leaves the record alone";
    }
}

std::string With(std::string text, const std::string& from, const std::string& to)
{
    // Only the first match is replaced, and it has to exist: with no match, find returns npos and
    // replace throws.
    return text.replace(text.find(from), from.size(), to);
}

// Rows marked true, false are valid texts that the scanner leaves to the general reader, such as
// 512.0, 8e3 or a repeated member. Among the invalid ones, changing level 2 to 3 leaves a gap in 0
// to 2, "[0,1]" gives level 1 to both packages, and 2147483650 is 3 above the largest 32-bit int,
// so it must be refused and not wrapped. A tile of 16 with a border of 8 has no room left inside,
// yet counts as valid.
INSTANTIATE_TEST_SUITE_P(Rows, DescriptionScanning,
    ::testing::Values(DescriptionCase { "compact", kCompact, true, true },
        DescriptionCase { "spaced_reordered_with_unknown_members",
            " {\n \"packages\" : [ {\"levels\":[ 2 , 1 ],\"pkg\":\"b\", \"size\": 123456789012}, {\"pkg\":\"a\",\"levels\":[0]} ],\r\n"
            "\t\"levels\":[{\"layout\":{\"height\":1500,\"width\":2000,\"depth\":[1,{}]},\"level\":2},"
            "{\"level\":1,\"layout\":{\"width\":4000,\"height\":3000}},{\"level\":0,\"layout\":{\"width\":8000,\"height\":6000}}],"
            "\"note\":{\"a\":[true,false,null,-3,\"x\"],\"b\":{}},\"tile_params\":{\"mipmap_format\":\"JPEG\",\"size\":512,\"border\":8,\"q\":[]}} ",
            true, true },
        DescriptionCase { "package_without_levels", With(kCompact, R"({"pkg":"b","levels":[1,2]})", R"({"pkg":"b","levels":[1,2]},{"pkg":"a","levels":[]})"), true, true },
        DescriptionCase { "tile_not_above_twice_the_border", With(kCompact, R"("size":512)", R"("size":16)"), true, true },
        DescriptionCase { "integral_fraction", With(kCompact, "512", "512.0"), true, false },
        DescriptionCase { "exponent", With(kCompact, "8000", "8e3"), true, false },
        DescriptionCase { "escaped_name", With(kCompact, R"("pkg":"a")", R"("pkg":"\u0061")"), true, false },
        DescriptionCase { "escape_in_an_unknown_member", With(kCompact, "{\"tile", "{\"x\":\"\\n\",\"tile"), true, false },
        DescriptionCase { "comment_inside", With(kCompact, "\"levels\"", "/* x */\"levels\""), true, false },
        DescriptionCase { "member_twice_the_later_holds", With(kCompact, R"("size":512)", R"("size":1,"size":512)"), true, false },
        DescriptionCase { "trailing_comma", With(kCompact, "[1,2]", "[1,2,]"), true, false },
        DescriptionCase { "text_after_the_object", kCompact + " x", true, false },
        DescriptionCase { "leading_zero", With(kCompact, "512", "0512"), true, false },
        DescriptionCase { "level_in_no_package", With(kCompact, "[1,2]", "[1]"), false, false },
        DescriptionCase { "level_in_two_packages", With(kCompact, "[0]", "[0,1]"), false, false },
        DescriptionCase { "level_twice", With(kCompact, R"("level":2)", R"("level":1)"), false, false },
        DescriptionCase { "level_out_of_range", With(kCompact, R"("level":2)", R"("level":3)"), false, false },
        DescriptionCase { "level_beyond_int", With(kCompact, R"("level":2)", R"("level":2147483650)"), false, false },
        DescriptionCase { "zero_width", With(kCompact, "2000", "0"), false, false },
        DescriptionCase { "unknown_format", With(kCompact, "JPEG", "WEBP"), false, false },
        DescriptionCase { "package_without_mapping", With(kCompact, R"("pkg":"b")", R"("pkg":"c")"), false, false },
        DescriptionCase { "size_as_text", With(kCompact, "512", "\"512\""), false, false },
        DescriptionCase { "no_packages", With(kCompact, R"("packages")", R"("packs")"), false, false },
        DescriptionCase { "layout_without_height", With(kCompact, R"(,"height":1500)", ""), false, false },
        DescriptionCase { "not_an_object", "[" + kCompact + "]", false, false },
        DescriptionCase { "cut_short", kCompact.substr(0, kCompact.size() - 1), false, false }),
    [](const ::testing::TestParamInfo<DescriptionCase>& info) { return info.param.name; });

// Every text one edit away from a valid description, read both ways: the scanner must agree
// with the general reader wherever it does not decline.
TEST(DescriptionScanning, AgreesWithTheGeneralReaderOneEditAway)
{
    // Levels and packages are listed out of order, and the unknown member "n" holds a negative
    // number and a boolean, so the edits also strike these paths.
    const std::string base = R"({"tile_params":{"border":8,"size":512,"mipmap_format":"PNG","n":[-1,true]},)"
                             R"("levels":[{"level":1,"layout":{"width":50,"height":35}},{"level":0,"layout":{"width":100,"height":70}}],)"
                             R"("packages":[{"pkg":"b","levels":[1]},{"pkg":"a","levels":[0]}]})";
    // Mostly characters that carry meaning in JSON, so that an edit can break a string, a number
    // or the nesting; a space often leaves the text valid.
    const std::string inserts[] = { "\"", "\\", ",", "}", "]", "9", "-", " ", "0", "." };
    int accepted = 0, rejected = 0;
    for (std::size_t at = 0; at <= base.size(); ++at) {
        std::vector<std::string> variants;
        for (const std::string& insert : inserts)
            variants.push_back(std::string(base).insert(at, insert));
        // Past the last character there is nothing to remove or replace, so only insertions are
        // tried there. Elsewhere a position gives 15 variants: ten insertions, one removal and
        // four replacements.
        if (at < base.size()) {
            variants.push_back(std::string(base).erase(at, 1));
            for (char c : { '0', '"', 'x', '{' })
                variants.push_back(std::string(base).replace(at, 1, 1, c));
        }
        for (const std::string& text : variants) {
            Reading general = ReadGenerally(text);
            Reading parsed = ReadThroughParser(text);
            // Stops at the first difference and prints the text, since one disagreement could
            // otherwise repeat over a great many variants.
            ASSERT_EQ(parsed.ok, general.ok) << text;
            ASSERT_EQ(parsed.record, general.record) << text;
            ASSERT_EQ(parsed.log, general.log) << text;
            (general.ok ? accepted : rejected)++;
        }
    }
    // Guards the test itself: if nearly all edits were valid, or nearly all invalid, agreement
    // would say little about the other kind.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(rejected, 100);
}

} // namespace
