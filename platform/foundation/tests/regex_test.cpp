/*
 * Pins down how Regex compiles, searches and replaces, and the units in which it reports
 * positions. Tests compile a pattern, check the result before using it, and then look at matches,
 * groups or replaced text. Absent results are empty optionals, which the tests keep apart from
 * groups that matched empty text. The longest test compares one shared regex with freshly compiled
 * ones, first in sequence and then from four threads.
 */
#include <platform/foundation/errors.h>
#include <platform/foundation/regex.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace platform::foundation;

namespace {

TEST(Regex, CompileErrorsCarryTheOffset)
{
    // An unclosed group, bounds in reverse order, a range in reverse order, a group name used
    // twice, and the (?P<name>...) spelling, which is refused while (?<name>...) is accepted.
    for (const char* bad : { "(", "a{2,1}", "[z-a]", "(?<n>a)(?<n>b)", "(?P<name>x)" }) {
        auto regex = Regex::compile(bad);
        ASSERT_FALSE(regex) << bad;
        EXPECT_TRUE(regex.error().matches(kRegexErrorDomain, kRegexErrorInvalidPattern));
        EXPECT_NE(regex.error().stringValue(platform::base::kLocalizedFailureReasonKey), nullptr);
        ASSERT_NE(regex.error().integerValue(kOffsetErrorKey), nullptr);
    }
}

// options holds the flags passed to compile, with 0 for none. Several cases pair the same pattern
// and text with and without a flag, so the flag alone explains the change.
struct OptionCase {
    const char* name;
    const char* pattern;
    unsigned options;
    const char* text;
    bool found;
};

class RegexOptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(RegexOptionTest, ChangesWhatMatches)
{
    auto& c = GetParam();
    auto regex = Regex::compile(c.pattern, c.options);
    ASSERT_TRUE(regex) << regex.error().description();
    EXPECT_EQ(regex->firstMatch(c.text).has_value(), c.found);
}

INSTANTIATE_TEST_SUITE_P(Regex, RegexOptionTest, ::testing::Values(
    OptionCase { "case_sensitive", "abc", 0, "ABC", false },
    OptionCase { "case_insensitive", "abc", Regex::CaseInsensitive, "ABC", true },
    OptionCase { "literal", "a.c", Regex::IgnoreMetacharacters, "abc", false },
    OptionCase { "literal_matches_itself", "a.c", Regex::IgnoreMetacharacters, "xa.c", true },
    OptionCase { "dot_stops_at_line_break", "a.b", 0, "a\nb", false },
    OptionCase { "dot_all", "a.b", Regex::DotMatchesLineSeparators, "a\nb", true },
    OptionCase { "anchors_whole_text", "^b$", 0, "a\nb", false },
    OptionCase { "anchors_lines", "^b$", Regex::AnchorsMatchLines, "a\nb", true },
    OptionCase { "comments", "a b # spaces ignored", Regex::AllowCommentsAndWhitespace, "ab", true }),
    [](auto& info) { return std::string(info.param.name); });

TEST(Regex, CaptureRangesCountUTF16Units)
{
    auto regex = Regex::compile("(\\p{L}+)-(\\d+)?");
    ASSERT_TRUE(regex);
    auto match = regex->firstMatch("\xf0\x9f\x98\x80 caf\xc3\xa9-");
    ASSERT_TRUE(match);
    ASSERT_EQ(match->groupCount(), 2u);
    // In UTF-16 units the emoji fills 0 and 1, the blank 2, "café" 3 to 6 and the hyphen 7. That
    // gives location 3 and length 5 for the match, and length 4 for the first group. In UTF-8
    // bytes the match would start at 5.
    EXPECT_EQ(match->range(), (TextRange { 3, 5 })) << "the emoji counts two units, the blank one";
    EXPECT_EQ(match->range(1), (TextRange { 3, 4 }));
    EXPECT_EQ(match->group(1), "caf\xc3\xa9");
    EXPECT_FALSE(match->range(2)) << "an optional group that took no part";
    EXPECT_FALSE(match->group(2));
    EXPECT_FALSE(match->group(3));
}

// One regex serves search after search, on one thread and on several at once: each search
// sees only its own text (ASCII or not, longer or shorter than the last, from any offset),
// as a regex compiled afresh for it would.
TEST(Regex, SearchesOneAfterAnotherSeeOnlyTheirOwnText)
{
    const char* pattern = "([a-z\\x{e9}]+)=(\\d+)?";
    auto shared = Regex::compile(pattern);
    ASSERT_TRUE(shared);
    // Long and short, ASCII and other texts alternate, so leftovers of one search would disturb
    // the next. Offset 7 lands behind "width=1", which leaves "height=80" as the first match.
    // Offset 2 is just behind the emoji, and offset 5 lies past the end of "a=1".
    const struct {
        std::string text;
        std::size_t from;
    } cases[] = {
        { "width=120; height=80", 0 }, { "x=", 0 }, { "caf\xc3\xa9=7 and tea=", 0 }, { "no match here", 0 },
        { "width=120; height=80", 7 }, { "\xf0\x9f\x98\x80 caf\xc3\xa9=42", 2 }, { "a=1", 5 }, { "", 0 }, { "zz=9", 0 },
    };
    // Puts the outcome of four operations into one string, so that a single comparison covers
    // them. A group without a part in the match shows as "(none)@999".
    auto describe = [](const Regex& regex, const std::string& text, std::size_t from) {
        std::string out = regex.matchesEntirely(text) ? "whole;" : "part;";
        for (const auto& match : regex.matches(text, from))
            for (std::size_t g = 0; g <= match.groupCount(); ++g)
                out += match.group(g).value_or("(none)") + "@" + std::to_string(match.range(g) ? match.range(g)->location : 999) + ";";
        auto first = regex.firstMatch(text, from);
        out += first ? *first->group(0) : "(no first)";
        return out + "|" + regex.replacingMatches(text, "#", from);
    };
    std::vector<std::string> expected;
    for (const auto& c : cases)
        expected.push_back(describe(*Regex::compile(pattern), c.text, c.from));
    // Repeated rounds also make the first text follow the last one.
    for (int round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(describe(*shared, cases[i].text, cases[i].from), expected[i]) << i;

    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    // Each thread starts at a different case, so different texts are searched at the same time. It
    // adds only to its own element of wrong, which needs no lock, and t is captured by value
    // because the loop goes on changing it.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round)
                for (std::size_t i = 0; i < std::size(cases); ++i)
                    wrong[t] += describe(*shared, cases[(i + t) % std::size(cases)].text, cases[(i + t) % std::size(cases)].from)
                        != expected[(i + t) % std::size(cases)];
        });
    // The counts may be read, and the captured locals may go out of scope, only once the threads
    // have ended.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(Regex, FindsAllMatchesFromAnOffset)
{
    auto regex = Regex::compile("[^@.]");
    ASSERT_TRUE(regex);
    EXPECT_EQ(regex->matches("ab@c.d").size(), 4u);
    EXPECT_EQ(regex->matches("ab@c.d", 1).size(), 3u);
    EXPECT_TRUE(regex->matches("ab", 9).empty()) << "an offset past the end finds nothing";
    // The offset protects the first letter, and "@" and "." stay because the pattern excludes
    // them. "alice" becomes "a****".
    EXPECT_EQ(regex->replacingMatches("alice@mail.com", "*", 1), "a****@****.***");
    EXPECT_EQ(regex->replacingMatches("", "*", 1), "");
}

TEST(Regex, NamedGroups)
{
    auto regex = Regex::compile("^conversion/(?<uploadId>[^/]*)/start/(?<rest>.*)$");
    ASSERT_TRUE(regex);
    EXPECT_EQ(regex->captureGroupCount(), 2u);
    EXPECT_EQ(regex->groupNumber("uploadId"), 1u);
    EXPECT_EQ(regex->groupNumber("rest"), 2u);
    EXPECT_FALSE(regex->groupNumber("missing"));
    auto match = regex->firstMatch("conversion/42/start/");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->namedGroup("uploadId"), "42");
    // The group took part and matched nothing, so it gives an empty string; an unknown name gives
    // no value at all.
    EXPECT_EQ(match->namedGroup("rest"), "");
    EXPECT_FALSE(match->namedGroup("missing"));
}

TEST(Regex, WholeTextMatching)
{
    // The classes list only lower-case letters, so the first address passes only through the
    // CaseInsensitive option. The last label needs at least two characters, which "d" lacks.
    auto email = Regex::compile("^[a-z0-9._+-]+@(?:[a-z0-9-]+\\.)+[a-z0-9]{2,63}$", Regex::CaseInsensitive);
    ASSERT_TRUE(email);
    EXPECT_TRUE(email->matchesEntirely("ANN.LEE+TAG@EXAMPLE.DE"));
    EXPECT_FALSE(email->matchesEntirely("ann@example.d"));
    EXPECT_FALSE(email->matchesEntirely("a nn@example.de"));
}

} // namespace
