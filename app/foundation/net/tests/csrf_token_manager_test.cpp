/*
 * Tests the manager that holds the current CSRF token and puts it on requests. The first tests
 * cover the token's life: created on demand, kept until refreshed or set by hand. The
 * parameterised one checks how the token is spliced into a Cookie header that may already hold
 * others.
 */
#include <app/foundation/net/csrf_token_manager.h>

#include <gtest/gtest.h>

#include <set>

namespace {

bool isToken(const std::string& token)
{
    return token.size() == 32 && token.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") == std::string::npos;
}

TEST(CSRFTokenManager, OneTokenUntilRefreshed)
{
    auto manager = QVCSRFTokenManager::create();
    auto first = manager->currentCSRFToken();
    EXPECT_TRUE(isToken(first));
    EXPECT_EQ(manager->currentCSRFToken(), first);
    auto renewed = manager->refreshCSRFToken();
    EXPECT_TRUE(isToken(renewed));
    EXPECT_NE(renewed, first);
    EXPECT_EQ(manager->currentCSRFToken(), renewed);
    manager->setCurrentCSRFToken("given");
    EXPECT_EQ(manager->currentCSRFToken(), "given");
}

TEST(CSRFTokenManager, RandomStringsUseTheWholeAlphabet)
{
    EXPECT_EQ(QVCSRFTokenManager::randomStringWithLength(0), "");
    // A negative length counts as zero.
    EXPECT_EQ(QVCSRFTokenManager::randomStringWithLength(-3), "");
    std::set<char> seen;
    for (int i = 0; i < 200; ++i)
        for (char c : QVCSRFTokenManager::randomStringWithLength(32))
            seen.insert(c);
    // The 200 strings give 6400 characters for an alphabet of 62, about 103 of each, so a missing
    // one points to the generator and not to chance.
    EXPECT_EQ(seen.size(), 62u);
}

struct SpliceCase {
    const char* name;
    const char* header; // null: no Cookie header
    const char* expected;
};

class CSRFSpliceTest : public ::testing::TestWithParam<SpliceCase> {};

// The token goes out twice, in its own header and as a cookie. Old csrftoken cookies are all
// dropped and the new one is added last: "csrftoken=a; x=1; csrftoken=b" becomes "x=1;
// csrftoken=T". Names are compared whole, so "csrftoken2" survives.
TEST_P(CSRFSpliceTest, ReplacesExactlyTheCSRFCookie)
{
    auto& c = GetParam();
    auto manager = QVCSRFTokenManager::create();
    manager->setCurrentCSRFToken("T");
    platform::net::URLRequest request;
    if (c.header)
        request.headers.set("Cookie", c.header);
    manager->setCSRFTokenForRequest(request);
    EXPECT_EQ(request.headers.value("X-Csrftoken"), "T");
    EXPECT_EQ(request.headers.value("Cookie"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(CSRFTokenManager, CSRFSpliceTest, ::testing::Values(
    SpliceCase { "no_cookie_header", nullptr, "csrftoken=T" },
    SpliceCase { "others_kept_in_order", "a=1; b=2", "a=1; b=2; csrftoken=T" },
    SpliceCase { "earlier_token_replaced", "a=1; csrftoken=old; b=2", "a=1; b=2; csrftoken=T" },
    SpliceCase { "token_first", "csrftoken=old; a=1", "a=1; csrftoken=T" },
    SpliceCase { "longer_name_is_another_cookie", "csrftoken2=x; csrftoken=old", "csrftoken2=x; csrftoken=T" },
    SpliceCase { "longer_name_without_token", "csrftokenish=1", "csrftokenish=1; csrftoken=T" },
    SpliceCase { "token_only", "csrftoken=old", "csrftoken=T" },
    SpliceCase { "repeated_token", "csrftoken=a; x=1; csrftoken=b", "x=1; csrftoken=T" }),
    [](auto& info) { return std::string(info.param.name); });

} // namespace
