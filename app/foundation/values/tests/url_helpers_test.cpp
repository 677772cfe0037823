/*
 * Checks the URL helpers in three areas: reading and writing query strings, percent-encoding, and
 * rewriting media addresses between their storage and delivery forms. Tables drive the query and
 * media cases, and both media tables share one set of made-up host settings. Smaller tests cover
 * the scheme change, settings read from stored defaults, file URLs and Unicode decomposition.
 */
#include <app/foundation/values/url_helpers.h>

#include <platform/foundation/user_defaults.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

namespace {

using platform::foundation::PropertyDictionary;
using Map = std::map<std::string, std::string>;

// An absent query and an empty one are separate inputs, though both are expected to give an empty
// map.
struct QueryCase {
    const char* name;
    std::optional<std::string> query;
    Map expected;
};

class QueryTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryTest, ParsesPairs)
{
    const auto& q = GetParam().query;
    // The view points into the test parameter's own string, which outlives the call.
    EXPECT_EQ(qv_parameterDictionaryFromQuery(q ? std::optional<std::string_view>(*q) : std::nullopt), GetParam().expected);
}

// A pair is split at its first "=" before its escapes are decoded: "data=aGk%3D" gives "aGk=", and
// "a=b=c" gives "b=c". A key without "=" is dropped, while a single bad escape empties the whole
// result, including the "x=1" that came before it.
INSTANTIATE_TEST_SUITE_P(URLHelpers, QueryTest, ::testing::Values(
    QueryCase { "pairs_and_bare_key", "a=1&b=%20x&c", { { "a", "1" }, { "b", " x" } } },
    QueryCase { "empty_piece", "a=1&&b=2", { { "a", "1" }, { "b", "2" } } },
    QueryCase { "value_keeps_later_equals", "a=b=c", { { "a", "b=c" } } },
    QueryCase { "base64_padding_survives", "data=aGk%3D&sig=YQ==", { { "data", "aGk=" }, { "sig", "YQ==" } } },
    QueryCase { "bad_escape_empties_all", "x=1&a=%ZZ", {} },
    QueryCase { "not_utf8_empties_all", "a=%E9", {} },
    QueryCase { "later_key_wins", "a=1&a=2", { { "a", "2" } } },
    QueryCase { "plus_stays", "q=a+b", { { "q", "a+b" } } },
    QueryCase { "empty", "", {} },
    QueryCase { "absent", std::nullopt, {} }),
    [](auto& info) { return std::string(info.param.name); });

TEST(URLHelpers, FormBodiesReadPlusAsBlank)
{
    // "+" has to become a blank before the escapes are decoded, or the plus from "%2B" would turn
    // into a blank as well. Names are treated like values.
    EXPECT_EQ(qv_parameterDictionaryFromForm("q=a+b%2B&n+1=x"), (Map { { "q", "a b+" }, { "n 1", "x" } }));
    EXPECT_EQ(qv_parameterDictionary(*URL::parse("https://h/p?x=1&y=%C3%A9#f")), (Map { { "x", "1" }, { "y", "\xc3\xa9" } }));
}

TEST(URLHelpers, WritesQueries)
{
    EXPECT_EQ(qv_queryFromParameterDictionary(Map { { "q", "a b&c" } }), "q=a%20b%26c");
    // Typed values are written as text, with true as "1".
    EXPECT_EQ(qv_queryFromParameterDictionary(PropertyDictionary { { "n", 5 }, { "ok", true } }), "n=5&ok=1");
    EXPECT_EQ(qv_queryFromParameterDictionary(Map {}), "");
    // The keys and values hold the separators themselves, so the round trip works only if both
    // sides of each pair are escaped.
    auto query = qv_queryFromParameterDictionary(Map { { "k=", "v&w" }, { "z", "=" } });
    EXPECT_EQ(qv_parameterDictionaryFromQuery(query), (Map { { "k=", "v&w" }, { "z", "=" } })) << "round trip";
}

TEST(URLHelpers, TheTwoEncodingSets)
{
    EXPECT_EQ(qv_encoded("\xc3\xa9"), "%C3%A9");
    EXPECT_EQ(QVEncodedURIComponentStringFromString("\xc3\xa9"), "%C3%A9");
    // The two encoders part ways on "!" and "*": the first escapes them, the second leaves them,
    // and both escape "/".
    EXPECT_EQ(qv_encoded("a/b!*"), "a%2Fb%21%2A");
    EXPECT_EQ(QVEncodedURIComponentStringFromString("a/b!*"), "a%2Fb!*");
    EXPECT_EQ(QVEncodedURIComponentStringFromString("<\"{}>"), "<\"{}>") << "not in either set's exclusions";
    EXPECT_EQ(QVEncodedURIComponentStringFromString(" \n"), "%20%0A");
    // "+" stays a plus here, unlike in form bodies, and a cut-off escape gives no string at all.
    EXPECT_EQ(QVDecodedStringFromURIComponentString("%41+%42"), "A+B");
    EXPECT_FALSE(QVDecodedStringFromURIComponentString("%4"));
}

TEST(URLHelpers, SecureScheme)
{
    // Only "http" is raised to "https"; the port stays as written, and other schemes pass through
    // unchanged.
    EXPECT_EQ(qv_secureURL(*URL::parse("http://h:8080/p?q=1")).absoluteString(), "https://h:8080/p?q=1");
    EXPECT_EQ(qv_secureURL(*URL::parse("ftp://h/p")).absoluteString(), "ftp://h/p");
    EXPECT_EQ(qv_secureURL(*URL::parse("https://h/p")).absoluteString(), "https://h/p");
}

// An expected value of none means that the rewriting gives no URL. Both media suites use this
// type.
struct MediaCase {
    const char* name;
    const char* url;
    std::optional<std::string> expected;
};

// The four buckets are themselves subdomains of the static domain, so a host can fit more than one
// rule and the cases show which one wins.
QVMediaAddressSettings media()
{
    QVMediaAddressSettings s;
    s.storageHost = "store.example";
    s.regionalStorageHost = "west.store.example";
    s.staticMediaDomain = "static.example";
    s.bucket1 = "b1.static.example";
    s.bucket2 = "b2.static.example";
    s.bucket3 = "b3.static.example";
    s.bucket4 = "b4.static.example";
    s.mediaDeliveryHost = "cdn.example";
    return s;
}

class CanonicalStorageTest : public ::testing::TestWithParam<MediaCase> {};

TEST_P(CanonicalStorageTest, RewritesToTheStorageForm)
{
    auto result = qv_canonicalS3URL(*URL::parse(GetParam().url), media());
    EXPECT_EQ(result ? std::optional<std::string>(result->absoluteString()) : std::nullopt, GetParam().expected);
}

// A bucket placed before the storage host moves into the path:
// "b2.static.example.store.example/a/b.png" becomes "store.example/b2.static.example/a/b.png".
// With bucket4 the regional host is used instead. Any host directly under the static domain maps
// to bucket3, even bucket4's own name. Hosts that fit no rule come back unchanged, and an escaped
// blank in a rewritten path yields no URL.
INSTANTIATE_TEST_SUITE_P(URLHelpers, CanonicalStorageTest, ::testing::Values(
    MediaCase { "bucket_in_host", "https://b2.static.example.store.example/a/b.png?x=1#f", "https://store.example/b2.static.example/a/b.png?x=1#f" },
    MediaCase { "static_domain_host", "http://anything.static.example/m.jpg", "http://store.example/b3.static.example/m.jpg" },
    MediaCase { "regional_bucket", "https://b4.static.example.store.example/m.jpg", "https://west.store.example/b4.static.example/m.jpg" },
    MediaCase { "bucket4_host_itself", "https://b4.static.example/m.jpg", "https://store.example/b3.static.example/m.jpg" },
    MediaCase { "user_and_port", "https://u:p@x.static.example:8443/m", "https://u:p@store.example:8443/b3.static.example/m" },
    MediaCase { "no_path", "https://x.static.example", "https://store.example/b3.static.example/" },
    MediaCase { "storage_host_itself", "https://store.example/b3/m.jpg", "https://store.example/b3/m.jpg" },
    MediaCase { "other_host", "https://example.org/m.jpg", "https://example.org/m.jpg" },
    MediaCase { "decoded_blank_is_no_url", "https://x.static.example/a%20b.jpg", std::nullopt }),
    [](auto& info) { return std::string(info.param.name); });

class DeliveryTest : public ::testing::TestWithParam<MediaCase> {};

TEST_P(DeliveryTest, RewritesToTheSecureDeliveryForm)
{
    auto result = qv_secureCloudFrontURL(*URL::parse(GetParam().url), media());
    EXPECT_EQ(result ? std::optional<std::string>(result->absoluteString()) : std::nullopt, GetParam().expected);
}

// The bucket may stand as the host, before the storage host or as the first path segment; each
// time it is dropped and the rest of the path goes to the delivery host over https. An unrelated
// host gives none here, whereas the storage rewriting returns it unchanged.
INSTANTIATE_TEST_SUITE_P(URLHelpers, DeliveryTest, ::testing::Values(
    MediaCase { "scheme_relative_bucket1", "//b1.static.example/u/1.png", "https://cdn.example/u/1.png" },
    MediaCase { "bucket_in_storage_host", "http://b3.static.example.store.example/u/2.png?v=1", "https://cdn.example/u/2.png?v=1" },
    MediaCase { "storage_path_style", "https://store.example/b3.static.example/u/3.png", "https://cdn.example/u/3.png" },
    MediaCase { "delivery_host_http", "http://cdn.example/u/4.png", "https://cdn.example/u/4.png" },
    MediaCase { "unrelated", "https://example.org/u/5.png", std::nullopt }),
    [](auto& info) { return std::string(info.param.name); });

TEST(URLHelpers, MediaRolesAreSettings)
{
    testing::support::TempDir dir;
    // The defaults live in a file of the temporary folder, which is declared first and so is
    // destroyed last.
    auto defaults = platform::foundation::UserDefaults::create(dir / "defaults.json");
    defaults->setObjectForKey("cdn.test", "mediaDeliveryHost");
    auto settings = QVMediaAddressSettings::fromDefaults(*defaults);
    EXPECT_EQ(settings.mediaDeliveryHost, "cdn.test");
    // A role without a stored value keeps its built-in one.
    EXPECT_EQ(settings.storageHost, QVMediaAddressSettings {}.storageHost);
}

TEST(URLHelpers, TextsAndDecomposition)
{
    EXPECT_TRUE(qv_url("https://h/p"));
    // A raw blank is refused in URL text, while a file path has it escaped.
    EXPECT_FALSE(qv_url("https://h/a b"));
    EXPECT_EQ(qv_fileURL("/tmp/a b").absoluteString(), "file:///tmp/a%20b");
    EXPECT_EQ(qv_decompose("plain"), "plain");
    // U+00E9 splits into "e" and the combining accent U+0301.
    EXPECT_EQ(qv_decompose("\xc3\xa9"), "e\xcc\x81");
}

} // namespace
