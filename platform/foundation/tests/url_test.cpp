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

// Every part and derived URL of a text, in one line, so that a table can hold what the
// program's URLs have always given.
std::string everything(const Expected<URL>& parsed)
{
    if (!parsed)
        return "refused " + std::to_string(parsed.error().code());
    const URL& url = *parsed;
    auto opt = [](const std::optional<std::string>& v) { return v ? "'" + *v + "'" : std::string("-"); };
    std::string components;
    for (auto& component : url.pathComponents())
        components += "[" + component + "]";
    static const URL base = *URL::parse("http://a/b/c/d;p?q");
    auto resolved = [](const Expected<URL>& r) { return r ? r->absoluteString() : std::string("refused"); };
    return "text=" + url.absoluteString() + " scheme=" + opt(url.scheme()) + " authority=" + std::to_string(url.hasAuthority())
        + " user=" + opt(url.user()) + " password=" + opt(url.password()) + " host=" + opt(url.host())
        + " port=" + (url.port() ? std::to_string(*url.port()) : std::string("-")) + " path='" + url.path()
        + "' encoded='" + url.percentEncodedPath() + "' query=" + opt(url.query()) + " fragment=" + opt(url.fragment())
        + " file=" + std::to_string(url.isFileURL()) + " filePath=" + (url.filePath() ? url.filePath()->string() : std::string("-"))
        + " folder=" + std::to_string(url.hasDirectoryPath()) + " components=" + components + " last='" + url.lastPathComponent()
        + "' extension='" + url.pathExtension() + "' | " + url.appendingPathComponent("x y").absoluteString() + " | "
        + url.appendingPathComponent("d", true).absoluteString() + " | " + url.deletingLastPathComponent().absoluteString() + " | "
        + url.appendingPathExtension("png").absoluteString() + " | " + url.deletingPathExtension().absoluteString() + " | "
        + url.withQuery("k=v").absoluteString() + " | " + url.withQuery(std::nullopt).absoluteString() + " | "
        + resolved(URL::parse("g/../h?y#s", url)) + " | " + resolved(URL::parse("?y", url)) + " | "
        + resolved(URL::parse("../x;p", url)) + " | "
        + resolved(URL::parse(url.absoluteString(), base));
}

struct EverythingCase {
    const char* text;
    const char* everything;
};

class URLEverythingTest : public ::testing::TestWithParam<EverythingCase> {};

TEST_P(URLEverythingTest, GivesThePartsItAlwaysGave)
{
    EXPECT_EQ(everything(URL::parse(GetParam().text)), GetParam().everything);
}

INSTANTIATE_TEST_SUITE_P(URL, URLEverythingTest, ::testing::Values(
    EverythingCase { "https://127.0.0.1:41733/kevras/0f3a/thumbnail.png?v=3",
        "text=https://127.0.0.1:41733/kevras/0f3a/thumbnail.png?v=3 scheme='https' authority=1 user=- "
        "password=- host='127.0.0.1' port=41733 path='/kevras/0f3a/thumbnail.png' "
        "encoded='/kevras/0f3a/thumbnail.png' query='v=3' fragment=- file=0 filePath=- folder=0 "
        "components=[/][kevras][0f3a][thumbnail.png] last='thumbnail.png' extension='png' | "
        "https://127.0.0.1:41733/kevras/0f3a/thumbnail.png/x%20y?v=3 | "
        "https://127.0.0.1:41733/kevras/0f3a/thumbnail.png/d/?v=3 | "
        "https://127.0.0.1:41733/kevras/0f3a/?v=3 | "
        "https://127.0.0.1:41733/kevras/0f3a/thumbnail.png.png?v=3 | "
        "https://127.0.0.1:41733/kevras/0f3a/thumbnail?v=3 | "
        "https://127.0.0.1:41733/kevras/0f3a/thumbnail.png?k=v | "
        "https://127.0.0.1:41733/kevras/0f3a/thumbnail.png | https://127.0.0.1:41733/kevras/0f3a/h?y#s | "
        "https://127.0.0.1:41733/kevras/0f3a/thumbnail.png?y | https://127.0.0.1:41733/kevras/x;p | "
        "https://127.0.0.1:41733/kevras/0f3a/thumbnail.png?v=3" },
    EverythingCase { "http://127.0.0.1/",
        "text=http://127.0.0.1/ scheme='http' authority=1 user=- password=- host='127.0.0.1' port=- "
        "path='/' encoded='/' query=- fragment=- file=0 filePath=- folder=1 components=[/] last='/' "
        "extension='' | http://127.0.0.1/x%20y | http://127.0.0.1/d/ | http://127.0.0.1/ | "
        "http://127.0.0.1/ | http://127.0.0.1/ | http://127.0.0.1/?k=v | http://127.0.0.1/ | "
        "http://127.0.0.1/h?y#s | http://127.0.0.1/?y | http://127.0.0.1/x;p | http://127.0.0.1/" },
    EverythingCase { "https://cdn.example.com/t/0a1b/thumb_3.jpg?w=320&h=180#top",
        "text=https://cdn.example.com/t/0a1b/thumb_3.jpg?w=320&h=180#top scheme='https' authority=1 "
        "user=- password=- host='cdn.example.com' port=- path='/t/0a1b/thumb_3.jpg' "
        "encoded='/t/0a1b/thumb_3.jpg' query='w=320&h=180' fragment='top' file=0 filePath=- folder=0 "
        "components=[/][t][0a1b][thumb_3.jpg] last='thumb_3.jpg' extension='jpg' | "
        "https://cdn.example.com/t/0a1b/thumb_3.jpg/x%20y?w=320&h=180#top | "
        "https://cdn.example.com/t/0a1b/thumb_3.jpg/d/?w=320&h=180#top | "
        "https://cdn.example.com/t/0a1b/?w=320&h=180#top | "
        "https://cdn.example.com/t/0a1b/thumb_3.jpg.png?w=320&h=180#top | "
        "https://cdn.example.com/t/0a1b/thumb_3?w=320&h=180#top | "
        "https://cdn.example.com/t/0a1b/thumb_3.jpg?k=v#top | "
        "https://cdn.example.com/t/0a1b/thumb_3.jpg#top | https://cdn.example.com/t/0a1b/h?y#s | "
        "https://cdn.example.com/t/0a1b/thumb_3.jpg?y | https://cdn.example.com/t/x;p | "
        "https://cdn.example.com/t/0a1b/thumb_3.jpg?w=320&h=180#top" },
    EverythingCase { "https://ann:s%40cret@example.com:8443/a/b%20c/?q=1%262&r#frag",
        "text=https://ann:s%40cret@example.com:8443/a/b%20c/?q=1%262&r#frag scheme='https' authority=1 "
        "user='ann' password='s@cret' host='example.com' port=8443 path='/a/b c' encoded='/a/b%20c/' "
        "query='q=1%262&r' fragment='frag' file=0 filePath=- folder=1 components=[/][a][b c] last='b c' "
        "extension='' | https://ann:s%40cret@example.com:8443/a/b%20c/x%20y?q=1%262&r#frag | "
        "https://ann:s%40cret@example.com:8443/a/b%20c/d/?q=1%262&r#frag | "
        "https://ann:s%40cret@example.com:8443/a/?q=1%262&r#frag | "
        "https://ann:s%40cret@example.com:8443/a/b%20c.png/?q=1%262&r#frag | "
        "https://ann:s%40cret@example.com:8443/a/b%20c/?q=1%262&r#frag | "
        "https://ann:s%40cret@example.com:8443/a/b%20c/?k=v#frag | "
        "https://ann:s%40cret@example.com:8443/a/b%20c/#frag | "
        "https://ann:s%40cret@example.com:8443/a/b%20c/h?y#s | "
        "https://ann:s%40cret@example.com:8443/a/b%20c/?y | https://ann:s%40cret@example.com:8443/a/x;p "
        "| https://ann:s%40cret@example.com:8443/a/b%20c/?q=1%262&r#frag" },
    EverythingCase { "http://bob@h:/p",
        "text=http://bob@h:/p scheme='http' authority=1 user='bob' password=- host='h' port=- path='/p' "
        "encoded='/p' query=- fragment=- file=0 filePath=- folder=0 components=[/][p] last='p' "
        "extension='' | http://bob@h:/p/x%20y | http://bob@h:/p/d/ | http://bob@h:/ | "
        "http://bob@h:/p.png | http://bob@h:/p | http://bob@h:/p?k=v | http://bob@h:/p | "
        "http://bob@h:/h?y#s | http://bob@h:/p?y | http://bob@h:/x;p | http://bob@h:/p" },
    EverythingCase { "http://h?#",
        "text=http://h?# scheme='http' authority=1 user=- password=- host='h' port=- path='' encoded='' "
        "query='' fragment='' file=0 filePath=- folder=0 components= last='' extension='' | "
        "http://h/x%20y?# | http://h/d/?# | http://h?# | http://h?# | http://h?# | http://h?k=v# | "
        "http://h# | http://h/h?y#s | http://h?y | http://h/x;p | http://h?#" },
    EverythingCase { "http://h/p?a?b/c#f?g/h",
        "text=http://h/p?a?b/c#f?g/h scheme='http' authority=1 user=- password=- host='h' port=- "
        "path='/p' encoded='/p' query='a?b/c' fragment='f?g/h' file=0 filePath=- folder=0 "
        "components=[/][p] last='p' extension='' | http://h/p/x%20y?a?b/c#f?g/h | "
        "http://h/p/d/?a?b/c#f?g/h | http://h/?a?b/c#f?g/h | http://h/p.png?a?b/c#f?g/h | "
        "http://h/p?a?b/c#f?g/h | http://h/p?k=v#f?g/h | http://h/p#f?g/h | http://h/h?y#s | "
        "http://h/p?y | http://h/x;p | http://h/p?a?b/c#f?g/h" },
    EverythingCase { "HTTP://H/Folder.d/",
        "text=HTTP://H/Folder.d/ scheme='HTTP' authority=1 user=- password=- host='H' port=- "
        "path='/Folder.d' encoded='/Folder.d/' query=- fragment=- file=0 filePath=- folder=1 "
        "components=[/][Folder.d] last='Folder.d' extension='d' | HTTP://H/Folder.d/x%20y | "
        "HTTP://H/Folder.d/d/ | HTTP://H/ | HTTP://H/Folder.d.png/ | HTTP://H/Folder/ | "
        "HTTP://H/Folder.d/?k=v | HTTP://H/Folder.d/ | HTTP://H/Folder.d/h?y#s | HTTP://H/Folder.d/?y | "
        "HTTP://H/x;p | HTTP://H/Folder.d/" },
    EverythingCase { "http://[::1]:8080/p?q#f",
        "text=http://[::1]:8080/p?q#f scheme='http' authority=1 user=- password=- host='::1' port=8080 "
        "path='/p' encoded='/p' query='q' fragment='f' file=0 filePath=- folder=0 components=[/][p] "
        "last='p' extension='' | http://[::1]:8080/p/x%20y?q#f | http://[::1]:8080/p/d/?q#f | "
        "http://[::1]:8080/?q#f | http://[::1]:8080/p.png?q#f | http://[::1]:8080/p?q#f | "
        "http://[::1]:8080/p?k=v#f | http://[::1]:8080/p#f | http://[::1]:8080/h?y#s | "
        "http://[::1]:8080/p?y | http://[::1]:8080/x;p | http://[::1]:8080/p?q#f" },
    EverythingCase { "http://[fe80::1]",
        "text=http://[fe80::1] scheme='http' authority=1 user=- password=- host='fe80::1' port=- path='' "
        "encoded='' query=- fragment=- file=0 filePath=- folder=0 components= last='' extension='' | "
        "http://[fe80::1]/x%20y | http://[fe80::1]/d/ | http://[fe80::1] | http://[fe80::1] | "
        "http://[fe80::1] | http://[fe80::1]?k=v | http://[fe80::1] | http://[fe80::1]/h?y#s | "
        "http://[fe80::1]?y | http://[fe80::1]/x;p | http://[fe80::1]" },
    EverythingCase { "file:///home/u/.cache/x%20y.png",
        "text=file:///home/u/.cache/x%20y.png scheme='file' authority=1 user=- password=- host='' port=- "
        "path='/home/u/.cache/x y.png' encoded='/home/u/.cache/x%20y.png' query=- fragment=- file=1 "
        "filePath=/home/u/.cache/x y.png folder=0 components=[/][home][u][.cache][x y.png] last='x "
        "y.png' extension='png' | file:///home/u/.cache/x%20y.png/x%20y | "
        "file:///home/u/.cache/x%20y.png/d/ | file:///home/u/.cache/ | "
        "file:///home/u/.cache/x%20y.png.png | file:///home/u/.cache/x%20y | "
        "file:///home/u/.cache/x%20y.png?k=v | file:///home/u/.cache/x%20y.png | "
        "file:///home/u/.cache/h?y#s | file:///home/u/.cache/x%20y.png?y | file:///home/u/x;p | "
        "file:///home/u/.cache/x%20y.png" },
    EverythingCase { "file://localhost/tmp/",
        "text=file://localhost/tmp/ scheme='file' authority=1 user=- password=- host='localhost' port=- "
        "path='/tmp' encoded='/tmp/' query=- fragment=- file=1 filePath=/tmp folder=1 "
        "components=[/][tmp] last='tmp' extension='' | file://localhost/tmp/x%20y | "
        "file://localhost/tmp/d/ | file://localhost/ | file://localhost/tmp.png/ | file://localhost/tmp/ "
        "| file://localhost/tmp/?k=v | file://localhost/tmp/ | file://localhost/tmp/h?y#s | "
        "file://localhost/tmp/?y | file://localhost/x;p | file://localhost/tmp/" },
    EverythingCase { "file:/tmp/x.tar.gz",
        "text=file:/tmp/x.tar.gz scheme='file' authority=0 user=- password=- host=- port=- "
        "path='/tmp/x.tar.gz' encoded='/tmp/x.tar.gz' query=- fragment=- file=1 filePath=/tmp/x.tar.gz "
        "folder=0 components=[/][tmp][x.tar.gz] last='x.tar.gz' extension='gz' | "
        "file:/tmp/x.tar.gz/x%20y | file:/tmp/x.tar.gz/d/ | file:/tmp/ | file:/tmp/x.tar.gz.png | "
        "file:/tmp/x.tar | file:/tmp/x.tar.gz?k=v | file:/tmp/x.tar.gz | file:/tmp/h?y#s | "
        "file:/tmp/x.tar.gz?y | file:/x;p | file:/tmp/x.tar.gz" },
    EverythingCase { "//kevra-local/abc/thumbnail.png",
        "text=//kevra-local/abc/thumbnail.png scheme=- authority=1 user=- password=- host='kevra-local' "
        "port=- path='/abc/thumbnail.png' encoded='/abc/thumbnail.png' query=- fragment=- file=0 "
        "filePath=- folder=0 components=[/][abc][thumbnail.png] last='thumbnail.png' extension='png' | "
        "//kevra-local/abc/thumbnail.png/x%20y | //kevra-local/abc/thumbnail.png/d/ | //kevra-local/abc/ "
        "| //kevra-local/abc/thumbnail.png.png | //kevra-local/abc/thumbnail | "
        "//kevra-local/abc/thumbnail.png?k=v | //kevra-local/abc/thumbnail.png | //kevra-local/abc/h?y#s "
        "| //kevra-local/abc/thumbnail.png?y | //kevra-local/x;p | http://kevra-local/abc/thumbnail.png" },
    EverythingCase { "a/b/../c.txt",
        "text=a/b/../c.txt scheme=- authority=0 user=- password=- host=- port=- path='a/b/../c.txt' "
        "encoded='a/b/../c.txt' query=- fragment=- file=0 filePath=- folder=0 "
        "components=[a][b][..][c.txt] last='c.txt' extension='txt' | a/b/../c.txt/x%20y | "
        "a/b/../c.txt/d/ | a/b/../ | a/b/../c.txt.png | a/b/../c | a/b/../c.txt?k=v | a/b/../c.txt | "
        "a/h?y#s | a/b/../c.txt?y | /x;p | http://a/b/c/a/c.txt" },
    EverythingCase { "./a:b",
        "text=./a:b scheme=- authority=0 user=- password=- host=- port=- path='./a:b' encoded='./a:b' "
        "query=- fragment=- file=0 filePath=- folder=0 components=[.][a:b] last='a:b' extension='' | "
        "./a:b/x%20y | ./a:b/d/ | ./ | ./a:b.png | ./a:b | ./a:b?k=v | ./a:b | /h?y#s | ./a:b?y | x;p | "
        "http://a/b/c/a:b" },
    EverythingCase { "x:/.//host:1/p",
        "text=x:/.//host:1/p scheme='x' authority=0 user=- password=- host=- port=- path='/.//host:1/p' "
        "encoded='/.//host:1/p' query=- fragment=- file=0 filePath=- folder=0 "
        "components=[/][.][host:1][p] last='p' extension='' | x:/.//host:1/p/x%20y | x:/.//host:1/p/d/ | "
        "x:/.//host:1/ | x:/.//host:1/p.png | x:/.//host:1/p | x:/.//host:1/p?k=v | x:/.//host:1/p | "
        "x:/.//host:1/h?y#s | x:/.//host:1/p?y | x:/.//x;p | x:/.//host:1/p" },
    EverythingCase { "/",
        "text=/ scheme=- authority=0 user=- password=- host=- port=- path='/' encoded='/' query=- "
        "fragment=- file=0 filePath=- folder=1 components=[/] last='/' extension='' | /x%20y | /d/ | / | "
        "/ | / | /?k=v | / | /h?y#s | /?y | /x;p | http://a/" },
    EverythingCase { "?only=query",
        "text=?only=query scheme=- authority=0 user=- password=- host=- port=- path='' encoded='' "
        "query='only=query' fragment=- file=0 filePath=- folder=0 components= last='' extension='' | "
        "x%20y?only=query | d/?only=query | ?only=query | ?only=query | ?only=query | ?k=v |  | /h?y#s | "
        "?y | x;p | http://a/b/c/d;p?only=query" },
    EverythingCase { "#only",
        "text=#only scheme=- authority=0 user=- password=- host=- port=- path='' encoded='' query=- "
        "fragment='only' file=0 filePath=- folder=0 components= last='' extension='' | x%20y#only | "
        "d/#only | #only | #only | #only | ?k=v#only | #only | /h?y#s | ?y | x;p | "
        "http://a/b/c/d;p?q#only" },
    EverythingCase { "mailto:ann@example.com",
        "text=mailto:ann@example.com scheme='mailto' authority=0 user=- password=- host=- port=- "
        "path='ann@example.com' encoded='ann@example.com' query=- fragment=- file=0 filePath=- folder=0 "
        "components=[ann@example.com] last='ann@example.com' extension='com' | "
        "mailto:ann@example.com/x%20y | mailto:ann@example.com/d/ | mailto:./ | "
        "mailto:ann@example.com.png | mailto:ann@example | mailto:ann@example.com?k=v | "
        "mailto:ann@example.com | mailto:/h?y#s | mailto:ann@example.com?y | mailto:x;p | "
        "mailto:ann@example.com" },
    EverythingCase { "urn:uuid:0f3a-11",
        "text=urn:uuid:0f3a-11 scheme='urn' authority=0 user=- password=- host=- port=- "
        "path='uuid:0f3a-11' encoded='uuid:0f3a-11' query=- fragment=- file=0 filePath=- folder=0 "
        "components=[uuid:0f3a-11] last='uuid:0f3a-11' extension='' | urn:uuid:0f3a-11/x%20y | "
        "urn:uuid:0f3a-11/d/ | urn:./ | urn:uuid:0f3a-11.png | urn:uuid:0f3a-11 | urn:uuid:0f3a-11?k=v | "
        "urn:uuid:0f3a-11 | urn:/h?y#s | urn:uuid:0f3a-11?y | urn:x;p | urn:uuid:0f3a-11" },
    EverythingCase { "kevra://open?oid=abc",
        "text=kevra://open?oid=abc scheme='kevra' authority=1 user=- password=- host='open' port=- "
        "path='' encoded='' query='oid=abc' fragment=- file=0 filePath=- folder=0 components= last='' "
        "extension='' | kevra://open/x%20y?oid=abc | kevra://open/d/?oid=abc | kevra://open?oid=abc | "
        "kevra://open?oid=abc | kevra://open?oid=abc | kevra://open?k=v | kevra://open | "
        "kevra://open/h?y#s | kevra://open?y | kevra://open/x;p | kevra://open?oid=abc" },
    EverythingCase { "data:image/png;base64,iVBOR+/=",
        "text=data:image/png;base64,iVBOR+/= scheme='data' authority=0 user=- password=- host=- port=- "
        "path='image/png;base64,iVBOR+/=' encoded='image/png;base64,iVBOR+/=' query=- fragment=- file=0 "
        "filePath=- folder=0 components=[image][png;base64,iVBOR+][=] last='=' extension='' | "
        "data:image/png;base64,iVBOR+/=/x%20y | data:image/png;base64,iVBOR+/=/d/ | "
        "data:image/png;base64,iVBOR+/ | data:image/png;base64,iVBOR+/=.png | "
        "data:image/png;base64,iVBOR+/= | data:image/png;base64,iVBOR+/=?k=v | "
        "data:image/png;base64,iVBOR+/= | data:image/png;base64,iVBOR+/h?y#s | "
        "data:image/png;base64,iVBOR+/=?y | data:image/x;p | data:image/png;base64,iVBOR+/=" },
    EverythingCase { "",
        "refused -1" },
    EverythingCase { ":x",
        "refused -1" },
    EverythingCase { "http://h:99999/",
        "refused -1" },
    EverythingCase { "http://h/a b",
        "refused -1" },
    EverythingCase { "http://h/%4",
        "refused -2" }));

} // namespace
