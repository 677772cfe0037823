/*
 * Checks how Set-Cookie text becomes cookies, which URLs those cookies match, and how URLs are
 * split into parts. A table of cases drives the parser through one parameterized test, while
 * separate tests cover expiry, matching, whole responses and splitURL. Every parse is given the
 * same fixed time, so the results do not depend on the day the tests run.
 */
#include <platform/net/http_cookie.h>

#include <gtest/gtest.h>

using namespace platform::net;
using std::chrono::system_clock;

namespace {
const auto kNow = system_clock::from_time_t(1767225600); // 2026-01-01T00:00:00Z

// One row of the parser table. When accepted is false the fields after it are not compared, so
// refused rows just fill them with empty strings and false.
struct ParseCase {
    const char* name;
    const char* field;
    const char* url;
    bool accepted;
    const char* domain;
    const char* path;
    bool hostOnly;
    bool secure;
    bool session;
};

class SetCookieTest : public ::testing::TestWithParam<ParseCase> {};
} // namespace

TEST_P(SetCookieTest, ParsesAttributes)
{
    auto& c = GetParam();
    auto cookie = HTTPCookie::parseSetCookie(c.field, c.url, kNow);
    // A mismatch ends the test here. The return below is therefore reached only by an expected
    // refusal, and the checks after it never dereference an empty optional.
    ASSERT_EQ(cookie.has_value(), c.accepted);
    if (!cookie)
        return;
    EXPECT_EQ(cookie->domain, c.domain);
    EXPECT_EQ(cookie->path, c.path);
    EXPECT_EQ(cookie->hostOnly, c.hostOnly);
    EXPECT_EQ(cookie->secure, c.secure);
    EXPECT_EQ(cookie->isSessionOnly(), c.session);
}

// Without a usable Path attribute the path comes from the URL up to its last slash: /app/page
// gives /app, and /a/b gives /a. A Domain attribute loses its leading dot, is lowercased and
// clears hostOnly. vra.example ends the text of kevra.example but does not start at a label, so it
// is refused.
INSTANTIATE_TEST_SUITE_P(Cookies, SetCookieTest, ::testing::Values(
    ParseCase { "plain", "csrftoken=abc", "https://kevra.example/app/page", true, "kevra.example", "/app", true, false, true },
    ParseCase { "domain attribute widens", "a=1; Domain=.Kevra.Example; Path=/", "https://www.kevra.example/", true, "kevra.example", "/", false, false, true },
    ParseCase { "foreign domain refused", "a=1; Domain=evil.example", "https://kevra.example/", false, "", "", false, false, false },
    ParseCase { "suffix that is not a label refused", "a=1; Domain=vra.example", "https://kevra.example/", false, "", "", false, false, false },
    ParseCase { "secure over https", "s=1; Secure; HttpOnly", "https://kevra.example/", true, "kevra.example", "/", true, true, true },
    ParseCase { "secure over http refused", "s=1; Secure", "http://kevra.example/", false, "", "", false, false, false },
    ParseCase { "no equals sign", "garbage", "https://kevra.example/", false, "", "", false, false, false },
    ParseCase { "expires makes it persistent", "e=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT", "https://kevra.example/", true, "kevra.example", "/", true, false, false },
    ParseCase { "bad path falls back", "p=1; Path=relative", "https://kevra.example/a/b", true, "kevra.example", "/a", true, false, true }),
    [](auto& info) {
        // GoogleTest does not accept spaces in these names, so "secure over https" becomes
        // secure_over_https. Names must also stay unique after the replacement.
        std::string name = info.param.name;
        // The cast below matters because isalnum is undefined for negative char values.
        for (auto& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// Max-Age wins even though Expires comes first in the field, and it counts from the time passed
// in: 60 gives kNow plus 60 seconds.
TEST(HTTPCookie, MaxAgeWinsOverExpiresAndZeroExpiresAtOnce)
{
    auto cookie = HTTPCookie::parseSetCookie("m=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT; Max-Age=60", "https://k.example/", kNow);
    ASSERT_TRUE(cookie && cookie->expiresDate);
    EXPECT_EQ(*cookie->expiresDate, kNow + std::chrono::seconds(60));
    auto gone = HTTPCookie::parseSetCookie("m=; Max-Age=0", "https://k.example/", kNow);
    // Max-Age=0 still yields a cookie instead of a refusal, and it already counts as expired at
    // kNow itself.
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->isExpired(kNow));
}

TEST(HTTPCookie, MatchesByHostPathAndScheme)
{
    // No Domain attribute makes this cookie host-only, so www is refused. The path matches by
    // whole segments: /api covers /api/v1 but not /apiary.
    auto hostOnly = *HTTPCookie::parseSetCookie("a=1; Path=/api", "https://kevra.example/api/x", kNow);
    EXPECT_TRUE(hostOnly.matchesURL("https://kevra.example/api"));
    EXPECT_TRUE(hostOnly.matchesURL("http://kevra.example/api/v1"));
    EXPECT_FALSE(hostOnly.matchesURL("https://kevra.example/apiary"));
    EXPECT_FALSE(hostOnly.matchesURL("https://www.kevra.example/api"));
    auto secure = *HTTPCookie::parseSetCookie("s=1; Secure; Domain=kevra.example", "https://kevra.example/", kNow);
    EXPECT_TRUE(secure.matchesURL("https://www.kevra.example/"));
    EXPECT_FALSE(secure.matchesURL("http://www.kevra.example/"));
}

// Field names are matched whatever their case, and "bad", having no equals sign, is skipped
// without losing its neighbours. The header value keeps the order of arrival and leaves attributes
// such as Path out.
TEST(HTTPCookie, ReadsEverySetCookieOfAResponse)
{
    HeaderFields fields;
    fields.add("Set-Cookie", "a=1");
    fields.add("set-cookie", "b=2; Path=/");
    fields.add("Set-Cookie", "bad");
    auto cookies = HTTPCookie::cookiesFromResponse(fields, "https://kevra.example/x", kNow);
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(HTTPCookie::cookieHeaderValue(cookies), "a=1; b=2");
}

TEST(URLParts, SplitsHostPortAndPath)
{
    auto parts = splitURL("HTTPS://user:pw@Kevra.Example:8443/a/b?q=1#f");
    EXPECT_EQ(parts.scheme, "https");
    EXPECT_EQ(parts.host, "kevra.example");
    EXPECT_EQ(parts.port, 8443);
    EXPECT_EQ(parts.path, "/a/b");
    // The brackets around an IPv6 address are not part of the host.
    EXPECT_EQ(splitURL("http://[::1]:80").host, "::1");
    EXPECT_TRUE(splitURL("not a url").host.empty());

    // Where the authority ends decides the port and the path.
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* path;
    };
    for (const auto& c : { Case { "http://h", "h", -1, "/" }, Case { "http://h:81?x=/y", "h", 81, "/" },
             Case { "http://h:82#/y", "h", 82, "/" }, Case { "http://u@h:/p", "h", 0, "/p" },
             Case { "http://[::1]/p?q", "::1", -1, "/p" }, Case { "http://[::1]:83#f", "::1", 83, "/" },
             Case { "http://a@b@H:84/p#f", "h", 84, "/p" } }) {
        auto split = splitURL(c.url);
        EXPECT_EQ(split.host, c.host) << c.url;
        EXPECT_EQ(split.port, c.port) << c.url;
        EXPECT_EQ(split.path, c.path) << c.url;
    }
}
