#include <platform/foundation/errors.h>
#include <platform/foundation/percent_encoding.h>
#include <platform/foundation/url.h>

#include <gtest/gtest.h>

using namespace platform::foundation;

namespace {

std::string caseName(const char* name)
{
    std::string s(name);
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return s;
}

struct ParseCase {
    const char* name;
    const char* text;
    const char* scheme;   // nullptr: none
    const char* user;
    const char* password;
    const char* host;
    int port;             // -1: none
    const char* path;     // decoded
    const char* query;
    const char* fragment;
};

class URLParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(URLParseTest, SplitsIntoComponents)
{
    auto& c = GetParam();
    auto url = URL::parse(c.text);
    ASSERT_TRUE(url) << url.error().description();
    auto opt = [](const std::optional<std::string>& v) { return v ? *v : std::string("<none>"); };
    auto want = [](const char* v) { return v ? std::string(v) : std::string("<none>"); };
    EXPECT_EQ(opt(url->scheme()), want(c.scheme));
    EXPECT_EQ(opt(url->user()), want(c.user));
    EXPECT_EQ(opt(url->password()), want(c.password));
    EXPECT_EQ(opt(url->host()), want(c.host));
    EXPECT_EQ(url->port().value_or(-1), c.port);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(opt(url->query()), want(c.query));
    EXPECT_EQ(opt(url->fragment()), want(c.fragment));
    EXPECT_EQ(url->absoluteString(), c.text) << "parsing keeps the text as it was";
}

INSTANTIATE_TEST_SUITE_P(URL, URLParseTest, ::testing::Values(
    ParseCase { "full", "https://ann:s%40cret@example.com:8443/a/b%20c/?q=1%262&r#frag", "https", "ann", "s@cret", "example.com", 8443, "/a/b c", "q=1%262&r", "frag" },
    ParseCase { "no path", "http://example.com", "http", nullptr, nullptr, "example.com", -1, "", nullptr, nullptr },
    ParseCase { "query right after authority", "http://example.com?x=1", "http", nullptr, nullptr, "example.com", -1, "", "x=1", nullptr },
    ParseCase { "empty port", "http://example.com:/p", "http", nullptr, nullptr, "example.com", -1, "/p", nullptr, nullptr },
    ParseCase { "user without password", "ftp://bob@h/", "ftp", "bob", nullptr, "h", -1, "/", nullptr, nullptr },
    ParseCase { "scheme-relative", "//kevra-local/abc/thumbnail.png", nullptr, nullptr, nullptr, "kevra-local", -1, "/abc/thumbnail.png", nullptr, nullptr },
    ParseCase { "relative path", "a/b.txt", nullptr, nullptr, nullptr, nullptr, -1, "a/b.txt", nullptr, nullptr },
    ParseCase { "file URL", "file:///tmp/x%20y.txt", "file", nullptr, nullptr, "", -1, "/tmp/x y.txt", nullptr, nullptr },
    ParseCase { "IPv6 host", "http://[::1]:8080/", "http", nullptr, nullptr, "::1", 8080, "/", nullptr, nullptr },
    ParseCase { "opaque", "mailto:ann@example.com", "mailto", nullptr, nullptr, nullptr, -1, "ann@example.com", nullptr, nullptr },
    ParseCase { "empty fragment", "http://h/p#", "http", nullptr, nullptr, "h", -1, "/p", nullptr, "" }),
    [](auto& info) { return caseName(info.param.name); });

struct InvalidCase {
    const char* name;
    const char* text;
    long code;
};

class URLInvalidTest : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(URLInvalidTest, IsRefused)
{
    auto url = URL::parse(GetParam().text);
    ASSERT_FALSE(url);
    EXPECT_TRUE(url.error().matches(kURLErrorDomain, GetParam().code)) << url.error().description();
}

INSTANTIATE_TEST_SUITE_P(URL, URLInvalidTest, ::testing::Values(
    InvalidCase { "empty", "", kURLErrorInvalid },
    InvalidCase { "bad escape", "http://h/%zz", kURLErrorBadPercentEscape },
    InvalidCase { "cut escape", "http://h/a%2", kURLErrorBadPercentEscape },
    InvalidCase { "blank", "http://h/a b", kURLErrorInvalid },
    InvalidCase { "non-ASCII", "http://h/caf\xc3\xa9", kURLErrorInvalid },
    InvalidCase { "brace", "http://h/{x}", kURLErrorInvalid },
    InvalidCase { "second hash", "http://h/#a#b", kURLErrorInvalid },
    InvalidCase { "port not digits", "http://h:8x/", kURLErrorInvalid },
    InvalidCase { "port too large", "http://h:65536/", kURLErrorInvalid },
    InvalidCase { "two at signs", "http://a@b@h/", kURLErrorInvalid },
    InvalidCase { "unclosed IPv6", "http://[::1/", kURLErrorInvalid },
    InvalidCase { "scheme starts with digit", "1http://h/", kURLErrorInvalid },
    InvalidCase { "bracket in path", "http://h/[x]", kURLErrorInvalid }),
    [](auto& info) { return caseName(info.param.name); });

// RFC 3986 section 5.4, against its base.
struct ResolveCase {
    const char* reference;
    const char* expected;
};

class URLResolveTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(URLResolveTest, FollowsTheRFCExamples)
{
    auto base = URL::parse("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    auto resolved = URL::parse(GetParam().reference, *base);
    ASSERT_TRUE(resolved) << resolved.error().description();
    EXPECT_EQ(resolved->absoluteString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(URL, URLResolveTest, ::testing::Values(
    ResolveCase { "g:h", "g:h" }, ResolveCase { "g", "http://a/b/c/g" }, ResolveCase { "./g", "http://a/b/c/g" },
    ResolveCase { "g/", "http://a/b/c/g/" }, ResolveCase { "/g", "http://a/g" }, ResolveCase { "//g", "http://g" },
    ResolveCase { "?y", "http://a/b/c/d;p?y" }, ResolveCase { "g?y", "http://a/b/c/g?y" }, ResolveCase { "#s", "http://a/b/c/d;p?q#s" },
    ResolveCase { "g#s", "http://a/b/c/g#s" }, ResolveCase { ";x", "http://a/b/c/;x" }, ResolveCase { ".", "http://a/b/c/" },
    ResolveCase { "./", "http://a/b/c/" }, ResolveCase { "..", "http://a/b/" }, ResolveCase { "../", "http://a/b/" },
    ResolveCase { "../g", "http://a/b/g" }, ResolveCase { "../..", "http://a/" }, ResolveCase { "../../g", "http://a/g" },
    ResolveCase { "../../../g", "http://a/g" }, ResolveCase { "/./g", "http://a/g" }, ResolveCase { "/../g", "http://a/g" },
    ResolveCase { "g.", "http://a/b/c/g." }, ResolveCase { "..g", "http://a/b/c/..g" }, ResolveCase { "./../g", "http://a/b/g" },
    ResolveCase { "g/./h", "http://a/b/c/g/h" }, ResolveCase { "g/../h", "http://a/b/c/h" }, ResolveCase { "g;x=1/../y", "http://a/b/c/y" }));

TEST(URL, ResolvedPathsReadBackAsPaths)
{
    auto base = URL::parse("x:/a/b");
    ASSERT_TRUE(base);
    auto resolved = URL::parse("/..//host:1/p", *base);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->absoluteString(), "x:/.//host:1/p") << "not an authority";
    EXPECT_FALSE(resolved->hasAuthority());
    auto relativeBase = URL::parse("file");
    ASSERT_TRUE(relativeBase);
    auto colon = URL::parse("./a:b", *relativeBase);
    ASSERT_TRUE(colon);
    EXPECT_EQ(colon->absoluteString(), "./a:b");
    auto again = URL::parse(colon->absoluteString());
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->scheme()) << "the colon stays in the path";
}

TEST(URL, ResolvingABadReferenceFails)
{
    auto base = URL::parse("http://a/b");
    ASSERT_TRUE(base);
    EXPECT_FALSE(URL::parse("x%zz", *base));
}

TEST(URL, ResolvesAgainstAnAuthorityWithoutPath)
{
    auto base = URL::parse("https://api.example.com");
    ASSERT_TRUE(base);
    auto resolved = URL::parse("v1/items?x=1", *base);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->absoluteString(), "https://api.example.com/v1/items?x=1");
}

struct ComponentCase {
    const char* name;
    const char* text;
    const char* lastComponent;
    const char* extension;
    const char* deletingLast;
    const char* deletingExtension;
};

class URLComponentTest : public ::testing::TestWithParam<ComponentCase> {};

TEST_P(URLComponentTest, WorksOnThePath)
{
    auto& c = GetParam();
    auto url = URL::parse(c.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->lastPathComponent(), c.lastComponent);
    EXPECT_EQ(url->pathExtension(), c.extension);
    EXPECT_EQ(url->deletingLastPathComponent().absoluteString(), c.deletingLast);
    EXPECT_EQ(url->deletingPathExtension().absoluteString(), c.deletingExtension);
}

INSTANTIATE_TEST_SUITE_P(URL, URLComponentTest, ::testing::Values(
    ComponentCase { "file", "http://h/a/b.tar.gz?x#y", "b.tar.gz", "gz", "http://h/a/?x#y", "http://h/a/b.tar?x#y" },
    ComponentCase { "folder", "http://h/a/b/", "b", "", "http://h/a/", "http://h/a/b/" },
    ComponentCase { "escaped", "file:///tmp/my%20file.JPG", "my file.JPG", "JPG", "file:///tmp/", "file:///tmp/my%20file" },
    ComponentCase { "dot file", "file:///home/.profile", ".profile", "", "file:///home/", "file:///home/.profile" },
    ComponentCase { "root", "http://h/", "/", "", "http://h/", "http://h/" },
    ComponentCase { "no path", "http://h", "", "", "http://h", "http://h" }),
    [](auto& info) { return caseName(info.param.name); });

TEST(URL, AppendsComponentsAndExtensions)
{
    auto base = URL::parse("http://h/a?x=1");
    ASSERT_TRUE(base);
    EXPECT_EQ(base->appendingPathComponent("b c").absoluteString(), "http://h/a/b%20c?x=1");
    EXPECT_EQ(base->appendingPathComponent("d", true).absoluteString(), "http://h/a/d/?x=1");
    EXPECT_EQ(base->appendingPathComponent("100%").lastPathComponent(), "100%");
    EXPECT_EQ(base->appendingPathExtension("png").absoluteString(), "http://h/a.png?x=1");
    auto bare = URL::parse("http://h");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->appendingPathComponent("x").absoluteString(), "http://h/x");
    auto folder = URL::parse("http://h/dir/");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->appendingPathComponent("x").absoluteString(), "http://h/dir/x");
    EXPECT_EQ(folder->appendingPathExtension("bundle").absoluteString(), "http://h/dir.bundle/");
}

TEST(URL, FileURLsRoundTripPaths)
{
    auto url = URL::fileURL("/tmp/a b/ü#?.txt");
    EXPECT_EQ(url.absoluteString(), "file:///tmp/a%20b/%C3%BC%23%3F.txt");
    EXPECT_TRUE(url.isFileURL());
    ASSERT_TRUE(url.filePath());
    EXPECT_EQ(url.filePath()->string(), "/tmp/a b/ü#?.txt");
    auto reparsed = URL::parse(url.absoluteString());
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(*reparsed, url);
    EXPECT_EQ(URL::fileURL("/tmp/d", true).absoluteString(), "file:///tmp/d/");
    auto http = URL::parse("http://h/x");
    ASSERT_TRUE(http);
    EXPECT_FALSE(http->filePath());
}

TEST(URL, QueryFromPairsIsSortedAndEscaped)
{
    EXPECT_EQ(URL::queryFromPairs({ { "b", "2" }, { "a", "x y&z" }, { "a", "1" }, { "é", "/" } }), "a=1&a=x%20y%26z&b=2&%C3%A9=%2F");
    EXPECT_EQ(URL::queryFromPairs({}), "");
    auto url = URL::parse("http://h/p");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->withQuery(URL::queryFromPairs({ { "k", "v" } })).absoluteString(), "http://h/p?k=v");
}

struct DecodeCase {
    const char* name;
    const char* text;
    const char* decoded; // nullptr: fails
};

class PercentDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecodeTest, DecodesOrFails)
{
    auto decoded = percentDecode(GetParam().text);
    if (!GetParam().decoded) {
        ASSERT_FALSE(decoded);
        EXPECT_TRUE(decoded.error().matches(kURLErrorDomain, kURLErrorBadPercentEscape));
    } else {
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, GetParam().decoded);
    }
}

INSTANTIATE_TEST_SUITE_P(Percent, PercentDecodeTest, ::testing::Values(
    DecodeCase { "escaped blank", "a%20b", "a b" },
    DecodeCase { "plain blank", "a b", "a b" },
    DecodeCase { "plus stays", "a+b", "a+b" },
    DecodeCase { "lower-case hex", "%c3%a9", "\xc3\xa9" },
    DecodeCase { "bad hex", "%zz", nullptr },
    DecodeCase { "cut at end", "abc%4", nullptr },
    DecodeCase { "lone percent", "%", nullptr },
    DecodeCase { "not UTF-8", "%FF", nullptr },
    DecodeCase { "escapes at both ends and in a row", "%41bc%42%43", "AbcBC" },
    DecodeCase { "runs between escapes", "run one%2Frun two%2Fthree", "run one/run two/three" },
    DecodeCase { "lone percent after a run", "abcdef%", nullptr },
    DecodeCase { "empty", "", "" }),
    [](auto& info) { return caseName(info.param.name); });

TEST(Percent, EncodesOutsideTheSetAndEveryNonASCIIByte)
{
    auto keep = AsciiSet::allExcept("!*'();:@&=+$,/?%#[] \t\n\r\f\v");
    EXPECT_EQ(percentEncode("a b/!*é<>", keep), "a%20b%2F%21%2A%C3%A9<>");
    EXPECT_EQ(percentEncode("a-b_c.d~e", AsciiSet::unreserved()), "a-b_c.d~e");
    EXPECT_TRUE(percentDecodeBytes("%FF"));
}

} // namespace
