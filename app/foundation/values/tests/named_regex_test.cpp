/*
 * Checks the rewriting of patterns with "(?P<name>...)" groups into patterns the regex engine can
 * take, together with the map from each name to its group number. A table of cases compares the
 * rewritten text and the map, then compiles the same pattern to see that the engine receives that
 * text. The separate tests match real input through the map and exercise the two kinds of failure.
 */
#include <app/foundation/values/named_regex.h>

#include <gtest/gtest.h>

namespace {

// The map is compared whole, so a group that must not be listed in it fails the case as surely as
// a missing one.
struct RewriteCase {
    const char* name;
    const char* extended;
    const char* plain;
    QVNamedCaptureGroupIDs groups;
};

class RewriteTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteTest, RemovesNamesAndNumbersGroupsAsTheEngineDoes)
{
    auto rewritten = qv_patternFromExtendedPattern(GetParam().extended);
    ASSERT_TRUE(rewritten) << rewritten.error().description();
    EXPECT_EQ(rewritten->pattern, GetParam().plain);
    EXPECT_EQ(rewritten->namedCaptureGroupIDs, GetParam().groups);

    // The numbers must be the engine's own: each named group captures what its name says.
    auto compiled = qv_regularExpressionWithExtendedPattern(GetParam().extended);
    ASSERT_TRUE(compiled) << compiled.error().description();
    EXPECT_EQ(compiled->regex.pattern(), GetParam().plain);
}

// Groups are numbered by their opening parenthesis: in "((?P<inner>x)y)" the outer one takes 1, so
// "inner" is 2. A "(?<first>a)" group stays in the text and out of the map but still uses up
// number 1, which makes "second" 2.
INSTANTIATE_TEST_SUITE_P(NamedRegex, RewriteTest, ::testing::Values(
    RewriteCase { "route", "^conversion/(?P<upload_id>.*)/start/$", "^conversion/(.*)/start/$", { { "upload_id", 1 } } },
    RewriteCase { "two_in_a_row", "(?P<a>x)(?P<b>y)", "(x)(y)", { { "a", 1 }, { "b", 2 } } },
    RewriteCase { "after_non_capturing", "(?:z)(?P<a>x)", "(?:z)(x)", { { "a", 1 } } },
    RewriteCase { "after_escaped_parenthesis", "\\((?P<a>x)", "\\((x)", { { "a", 1 } } },
    RewriteCase { "directly_inside_another_group", "((?P<inner>x)y)", "((x)y)", { { "inner", 2 } } },
    RewriteCase { "after_look_ahead", "(?=a)(?P<a>a)", "(?=a)(a)", { { "a", 1 } } },
    RewriteCase { "after_inline_options", "(?i)(?<!q)(?P<a>a)", "(?i)(?<!q)(a)", { { "a", 1 } } },
    RewriteCase { "parenthesis_in_class", "[(](?P<a>a)[^)\\]]", "[(](a)[^)\\]]", { { "a", 1 } } },
    RewriteCase { "engine_named_group_counts", "(?<first>a)(?P<second>b)", "(?<first>a)(b)", { { "second", 2 } } },
    RewriteCase { "plain", "^a(b)c$", "^a(b)c$", {} }),
    [](auto& info) { return std::string(info.param.name); });

TEST(NamedRegex, NamedGroupsReadTheirOwnText)
{
    // "kind" is group 1, the unnamed group around the alternation 2, "id" 3 and "rest" 4; "(?:"
    // and "(?=" take no number.
    auto compiled = qv_regularExpressionWithExtendedPattern("^(?:api/)?(?P<kind>[a-z]+)/((?P<id>\\d+)|new)/(?=x)(?P<rest>.*)$");
    ASSERT_TRUE(compiled);
    // The look-ahead consumes nothing, so "rest" still begins with the "x" it tested.
    auto match = compiled->regex.firstMatch("api/media/42/xyz");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->group(compiled->namedCaptureGroupIDs.at("kind")), "media");
    EXPECT_EQ(match->group(compiled->namedCaptureGroupIDs.at("id")), "42");
    EXPECT_EQ(match->group(compiled->namedCaptureGroupIDs.at("rest")), "xyz");
}

TEST(NamedRegex, DuplicateNamesAndBadPatternsFail)
{
    auto duplicate = qv_patternFromExtendedPattern("(?P<a>x)(?P<a>y)");
    ASSERT_FALSE(duplicate);
    EXPECT_TRUE(duplicate.error().matches(NSRegularExpressionQVExtensionsErrorDomain, -1));
    EXPECT_EQ(duplicate.error().localizedDescription(), "duplicate capture group name 'a' in regex: (?P<a>x)(?P<a>y)");
    EXPECT_FALSE(qv_regularExpressionWithExtendedPattern("(?P<a>x)(?P<a>y)"));

    // The name is fine here and only the closing parenthesis is missing, so the failure must keep
    // a domain other than the rewriter's.
    auto broken = qv_regularExpressionWithExtendedPattern("(?P<a>x");
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().domain(), NSRegularExpressionQVExtensionsErrorDomain) << "the engine's own error";
}

} // namespace
