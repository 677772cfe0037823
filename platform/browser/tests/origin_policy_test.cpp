#include "origin_policy.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::browser;

struct OriginCase {
    const char* url;
    const char* origin;
};

class OriginTest : public ::testing::TestWithParam<OriginCase> {};

TEST_P(OriginTest, NamesTheOriginAsPagesDo)
{
    EXPECT_EQ(originOf(GetParam().url), GetParam().origin);
}

INSTANTIATE_TEST_SUITE_P(Urls, OriginTest,
    ::testing::Values(OriginCase { "https://Editor.Example.com/a/b?c#d", "https://editor.example.com" },
        OriginCase { "https://example.com:443/", "https://example.com" },
        OriginCase { "http://example.com:80", "http://example.com" },
        OriginCase { "http://127.0.0.1:8080/page", "http://127.0.0.1:8080" },
        OriginCase { "https://user:secret@example.com/", "https://example.com" },
        OriginCase { "https://[::1]:9/x", "https://[::1]:9" },
        OriginCase { "https://example.com:bad/", "" },
        OriginCase { "https://a:b:/", "" },
        OriginCase { "https://exa mple.com/", "" },
        OriginCase { "data:text/html,hi", "" },
        OriginCase { "about:blank", "" },
        OriginCase { "not a url", "" },
        OriginCase { "storage_service/path", "" }));

TEST(CrossOriginAllowList, TakesOnlyWellFormedHttpsTargetsOnce)
{
    CrossOriginAllowList list;
    EXPECT_TRUE(list.add("https://web.example.com/", "https", "cdn.example.com", false));
    EXPECT_TRUE(list.add("https://web.example.com", "HTTPS", "CDN.example.com", false));
    EXPECT_FALSE(list.add("https://web.example.com", "http", "web.example.com", false)) << "plain http targets are refused";
    EXPECT_FALSE(list.add("not an origin", "https", "cdn.example.com", false));
    EXPECT_FALSE(list.add("https://web.example.com", "https", "", false));
    EXPECT_FALSE(list.add("https://web.example.com", "https", "evil.com/path", false));
    EXPECT_EQ(list.entries().size(), 1u);
}

struct AllowCase {
    const char* name;
    const char* source;
    const char* target;
    bool allowed;
};

class AllowTest : public ::testing::TestWithParam<AllowCase> {};

TEST_P(AllowTest, MatchesSourceProtocolAndDomain)
{
    CrossOriginAllowList list;
    list.add("https://web.example.com", "https", "cdn.example.com", false);
    list.add("https://web.example.com", "https", "video.example.net", true);
    list.add("https://web.example.com", "https", "storage_service", false);
    auto& c = GetParam();
    EXPECT_EQ(list.allows(c.source, c.target), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(Entries, AllowTest,
    ::testing::Values(AllowCase { "exact", "https://web.example.com", "https://cdn.example.com/a.png", true },
        AllowCase { "service", "https://web.example.com", "https://storage_service/presentation/1/", true },
        AllowCase { "other_source", "https://other.example.com", "https://cdn.example.com/a.png", false },
        AllowCase { "plain_http_target", "https://web.example.com", "http://cdn.example.com/a.png", false },
        AllowCase { "subdomain_not_allowed", "https://web.example.com", "https://a.cdn.example.com/", false },
        AllowCase { "subdomain_allowed", "https://web.example.com", "https://www.video.example.net/v", true },
        AllowCase { "suffix_is_not_subdomain", "https://web.example.com", "https://evilvideo.example.net/v", false },
        AllowCase { "bare_domain_with_subdomains", "https://web.example.com", "https://video.example.net/", true }),
    [](auto& info) { return std::string(info.param.name); });

TEST(CorsHeaders, PreflightAllowsWhatWasAsked)
{
    Headers request { { "Origin", "https://web.example.com" }, { "access-control-request-method", "PUT" },
        { "Access-Control-Request-Headers", "content-type,x-token" } };
    EXPECT_TRUE(isPreflight("OPTIONS", request));
    EXPECT_FALSE(isPreflight("GET", request));
    EXPECT_FALSE(isPreflight("OPTIONS", { { "Origin", "https://web.example.com" } }));
    auto headers = preflightAnswerHeaders("https://web.example.com", request);
    EXPECT_EQ(*findHeader(headers, "access-control-allow-origin"), "https://web.example.com");
    EXPECT_EQ(*findHeader(headers, "Access-Control-Allow-Methods"), "PUT");
    EXPECT_EQ(*findHeader(headers, "Access-Control-Allow-Headers"), "content-type,x-token");
    EXPECT_EQ(*findHeader(headers, "Access-Control-Allow-Credentials"), "true");
}

TEST(CorsHeaders, AnswersKeepWhatTheHandlerSetAndExposeTheirHeaders)
{
    Headers answer { { "Content-Type", "application/json" }, { "access-control-allow-origin", "*" }, { "X-Revision", "4" } };
    addCorsHeaders(answer, "https://web.example.com");
    EXPECT_EQ(*findHeader(answer, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(*findHeader(answer, "Access-Control-Allow-Credentials"), "true");
    EXPECT_EQ(*findHeader(answer, "Access-Control-Expose-Headers"), "Content-Type, X-Revision");
}

} // namespace
