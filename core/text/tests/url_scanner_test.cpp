/*
 * Runs the link scanner over a table of short texts and compares the ranges it finds. The cases
 * settle where a link may start, which hosts and ports are accepted, and which character ends a
 * path or fragment. Comparing whole vectors also checks the order of the links and that no extra
 * ones are found.
 */
#include <kevra/text/url_scanner.h>

#include <gtest/gtest.h>

using namespace kevra;
using kevra::text::Range;

namespace {

struct ScanCase {
    const char* name;
    std::u32string text;
    // Each range is a start and a length in code points, not a start and an end; an empty list
    // means that nothing may be found.
    std::vector<Range> links;
};

class URLScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(URLScanTest, FindsLinks)
{
    EXPECT_EQ(text::URLScanner::Scan(GetParam().text), GetParam().links);
}

INSTANTIATE_TEST_SUITE_P(URLScanner, URLScanTest, ::testing::Values(
    ScanCase { "two_letter_domain", U"https://a.b", { { 0, 11 } } },
    ScanCase { "path_ends_at_a_space", U"see http://x.org/q?a=1 more", { { 4, 18 } } },
    ScanCase { "sentence_after_a_link", U"See https://Kevra.Example/Path now", { { 4, 26 } } },
    ScanCase { "single_label_host", U"http://localhost/x", {} },
    ScanCase { "address_then_letter", U"http://1.2.3.4a", { { 0, 14 } } },
    ScanCase { "three_digit_runs", U"http://1.2.3", {} },
    ScanCase { "last_label_digit", U"http://a.1b", {} },
    ScanCase { "last_label_digit_falls_back", U"http://a.b.1c/x", { { 0, 10 } } },
    ScanCase { "dashes_inside_labels", U"http://-a_.b-c", { { 0, 14 } } },
    ScanCase { "dot_after_host", U"go to http://a.com. Then", { { 6, 12 } } },
    ScanCase { "colon_without_port", U"http://a.com:x", { { 0, 12 } } },
    ScanCase { "port_zero", U"http://a.com:0", { { 0, 12 } } },
    ScanCase { "port", U"http://a.com:8080/p", { { 0, 19 } } },
    ScanCase { "port_then_link", U"http://a.com:80http://b.org", { { 0, 15 }, { 15, 12 } } },
    ScanCase { "space_after_slash", U"http://a.com/ x", { { 0, 13 } } },
    ScanCase { "trailing_path_signs", U"(http://a.com/x.?):", { { 1, 18 } } },
    ScanCase { "comma_ends_path", U"http://a.com/x,y z", { { 0, 14 } } },
    ScanCase { "non_ascii_ends_path", U"http://a.com/x\u00E9", { { 0, 14 } } },
    ScanCase { "fragment_runs_to_a_space", U"http://a.com#f\u00E9\u4E00! next", { { 0, 17 } } },
    ScanCase { "fragment_ends_at_newline", U"http://a.com#f\nnext", { { 0, 14 } } },
    ScanCase { "fragment_after_host", U"http://a.b#", { { 0, 11 } } },
    ScanCase { "second_scheme_inside_path", U"http://a.com/http://b.com", { { 0, 25 } } },
    ScanCase { "upper_case_scheme", U"HTTP://a.com", { { 0, 12 } } },
    ScanCase { "mixed_case_scheme", U"Go to HTTPS://Kevra.Example or Https://b.c", { { 6, 21 }, { 31, 11 } } },
    ScanCase { "scheme_only", U"http://", {} },
    ScanCase { "after_failed_attempt", U"hhttp://a.b", { { 1, 10 } } },
    ScanCase { "stops_at_nul", std::u32string(U"http://a.b\0http://c.d", 21), { { 0, 10 } } },
    ScanCase { "fragment_stops_at_nul", std::u32string(U"http://a.b#x\0y", 14), { { 0, 12 } } },
    ScanCase { "two_links", U"http://a.b and https://c.d", { { 0, 10 }, { 15, 11 } } },
    ScanCase { "link_after_a_path", U"http://a.b/x and https://c.d", { { 0, 12 }, { 17, 11 } } },
    ScanCase { "two_links_separated", U"http://a.b, https://c.d", { { 0, 10 }, { 12, 11 } } }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
