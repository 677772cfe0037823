/*
 * Tests the cookie jar together with the private file cache it persists into. A fixture builds
 * both over a temporary folder, and cookie() makes cookies whose expiry is counted from a virtual
 * clock. Tests ask the jar what it would send to a URL, or open a second jar on the same folder to
 * see what reached the disk. The last test exercises the cache alone, with a key that tries to
 * climb out of its folder.
 */
#include <app/foundation/net/cookie_storage.h>
#include <app/foundation/net/private_file_cache.h>

#include <platform/foundation/files.h>
#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::net::HTTPCookie;

namespace {

class CookieStorageTest : public testing::support::VirtualClockTest {
protected:
    void SetUp() override
    {
        VirtualClockTest::SetUp();
        cache = QVPrivateFileCache::create(temp / "cookies");
        jar = QVCookieStorage::create(cache);
    }

    // A lifetime of zero or less leaves the expiry unset, which makes a session cookie. The value
    // follows from the name, so "a" carries "v-a" and a mix-up shows in the comparison.
    HTTPCookie cookie(std::string name, std::string domain, std::string path = "/", bool hostOnly = true, double lifetime = 3600)
    {
        HTTPCookie c;
        c.name = std::move(name);
        // Read from c.name because the parameter has already been moved from.
        c.value = "v-" + c.name;
        c.domain = std::move(domain);
        c.path = std::move(path);
        c.hostOnly = hostOnly;
        if (lifetime > 0)
            c.expiresDate = clock().wallNow() + std::chrono::seconds(static_cast<long>(lifetime));
        return c;
    }

    // Gives "name=value" strings in the jar's own order, so comparing the vector checks that order
    // too.
    std::vector<std::string> names(const std::string& url) const
    {
        std::vector<std::string> result;
        for (auto& c : jar->cookiesForURL(url))
            result.push_back(c.name + "=" + c.value);
        return result;
    }

    // A new cache and a new jar over the same folder share no memory with the first pair: whatever
    // they hold was read from disk.
    std::shared_ptr<QVCookieStorage> restarted() const { return QVCookieStorage::create(QVPrivateFileCache::create(temp / "cookies")); }
    bool persisted() const { return platform::foundation::fileExists(cache->pathForKey(kQVCookieStoragePathKey)); }

    testing::support::TempDir temp;
    std::shared_ptr<QVPrivateFileCache> cache;
    std::shared_ptr<QVCookieStorage> jar;
};

TEST_F(CookieStorageTest, MixedCaseDomainIsFiledLowerAndFoundFromSubdomains)
{
    // Passing false for hostOnly is what lets the www subdomain match below.
    jar->setCookie(cookie("s", "Kevra.COM", "/", false));
    EXPECT_EQ(jar->cookies().at(0).domain, "kevra.com");
    EXPECT_EQ(names("https://www.kevra.com/x"), std::vector<std::string> { "s=v-s" });
}

TEST_F(CookieStorageTest, URLsWithoutCookies)
{
    jar->setCookie(cookie("a", "localhost"));
    jar->setCookie(cookie("b", "kevra.com", "/", false));
    // Cookie "b" fits this host, so the empty answer is due to the scheme.
    EXPECT_TRUE(names("ftp://kevra.com/").empty());
    EXPECT_TRUE(names("http://localhost/").empty());
    EXPECT_TRUE(names("not a url").empty());
}

// Both cookies fit a.kevra.com and have the same name and path, yet one is sent: the one filed
// under the longer domain. On b.kevra.com the parent's is the only match.
TEST_F(CookieStorageTest, TheMoreSpecificDomainWinsBetweenNamesakes)
{
    jar->setCookie(cookie("id", "a.kevra.com"));
    auto parent = cookie("id", "kevra.com", "/", false);
    parent.value = "parent";
    jar->setCookie(parent);
    EXPECT_EQ(names("https://a.kevra.com/"), std::vector<std::string> { "id=v-id" });
    EXPECT_EQ(names("https://b.kevra.com/"), std::vector<std::string> { "id=parent" });
}

TEST_F(CookieStorageTest, PathsMatchAsPrefixes)
{
    jar->setCookie(cookie("p", "kevra.com", "/api"));
    for (const char* path : { "/api/v1/x", "/apiary", "/api" })
        EXPECT_EQ(names(std::string("https://kevra.com") + path).size(), 1u) << path;
    for (const char* path : { "/", "/other" })
        EXPECT_TRUE(names(std::string("https://kevra.com") + path).empty()) << path;
}

TEST_F(CookieStorageTest, SecureCookiesGoOnlyOverHTTPS)
{
    // The cookie with the secure flag is held back on plain HTTP, while its neighbour without the
    // flag goes over both schemes.
    auto secure = cookie("s", "kevra.com");
    secure.secure = true;
    jar->setCookie(secure);
    jar->setCookie(cookie("plain", "kevra.com"));
    EXPECT_EQ(names("https://kevra.com/").size(), 2u);
    EXPECT_EQ(names("http://kevra.com/"), std::vector<std::string> { "plain=v-plain" });
}

TEST_F(CookieStorageTest, ExpiredCookiesAreNeitherSentNorPersisted)
{
    jar->setCookie(cookie("short", "kevra.com", "/", true, 60));
    jar->setCookie(cookie("long", "kevra.com", "/", true, 7200));
    // One second past the 60-second lifetime, with 7139 seconds left on the other cookie.
    advanceSeconds(61);
    EXPECT_EQ(names("https://kevra.com/"), std::vector<std::string> { "long=v-long" });
    jar->save();
    auto again = restarted();
    ASSERT_EQ(again->cookies().size(), 1u);
    EXPECT_EQ(again->cookies()[0].name, "long");
}

TEST_F(CookieStorageTest, APastExpiryRemovesTheCookie)
{
    jar->readCookiesFromResponse({ 200, { { "Set-Cookie", "sid=1; Max-Age=600" } }, "https://kevra.com/login" });
    EXPECT_EQ(names("https://kevra.com/").size(), 1u);
    // Max-Age=0 expires the cookie at once, so a response can remove what an earlier one set.
    jar->readCookiesFromResponse({ 200, { { "Set-Cookie", "sid=; Max-Age=0" } }, "https://kevra.com/logout" });
    EXPECT_TRUE(names("https://kevra.com/").empty());
    EXPECT_TRUE(restarted()->cookies().empty());
}

TEST_F(CookieStorageTest, SessionCookiesLastForTheSessionOnly)
{
    // Lifetime 0 means no expiry date: the cookie is sent while this jar lives but is left out of
    // the saved file.
    jar->setCookie(cookie("session", "kevra.com", "/", true, 0));
    jar->setCookie(cookie("kept", "kevra.com"));
    jar->save();
    EXPECT_EQ(names("https://kevra.com/").size(), 2u);
    auto again = restarted();
    ASSERT_EQ(again->cookies().size(), 1u);
    EXPECT_EQ(again->cookies()[0].name, "kept");
}

TEST_F(CookieStorageTest, PersistedJarRoundTripsEveryAttributeAndIsPrivate)
{
    // Each attribute differs from the fixture's defaults or is set explicitly, so one that gets
    // lost on the way to disk fails its own comparison.
    auto c = cookie("auth", "kevra.com", "/app", false);
    c.secure = true;
    c.httpOnly = true;
    c.sameSite = "Lax";
    // loadCookies() writes the jar by itself; no save() is needed before the restart.
    jar->loadCookies({ c });
    auto again = restarted();
    ASSERT_EQ(again->cookies().size(), 1u);
    auto back = again->cookies()[0];
    EXPECT_EQ(back.name, c.name);
    EXPECT_EQ(back.value, c.value);
    EXPECT_EQ(back.domain, c.domain);
    EXPECT_EQ(back.path, c.path);
    EXPECT_EQ(back.hostOnly, c.hostOnly);
    EXPECT_EQ(back.secure, c.secure);
    EXPECT_EQ(back.httpOnly, c.httpOnly);
    EXPECT_EQ(back.sameSite, c.sameSite);
    // The clock may count finer than a millisecond, so both dates are cut to milliseconds before
    // they are compared.
    EXPECT_EQ(std::chrono::time_point_cast<std::chrono::milliseconds>(*back.expiresDate),
        std::chrono::time_point_cast<std::chrono::milliseconds>(*c.expiresDate));

    struct stat file {}, folder {};
    ASSERT_EQ(stat(cache->pathForKey(kQVCookieStoragePathKey).c_str(), &file), 0);
    ASSERT_EQ(stat((temp / "cookies").c_str(), &folder), 0);
    // The mask keeps the permission bits and drops the file type. Only the owner may read or write
    // the file, and only the owner may enter the folder.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_F(CookieStorageTest, LoadingNothingWritesNothing)
{
    // An empty list must not even create the file.
    jar->loadCookies({});
    EXPECT_FALSE(persisted());
}

TEST_F(CookieStorageTest, DeleteCookiesEmptiesJarAndCache)
{
    std::vector<std::size_t> seen;
    // The handler writes to a local vector, so the subscription is disposed before the test
    // returns.
    auto watching = jar->cookiesSignal().subscribe([&](const std::vector<HTTPCookie>& all) { seen.push_back(all.size()); });
    jar->loadCookies({ cookie("a", "kevra.com"), cookie("b", "kevra.com") });
    ASSERT_TRUE(persisted());
    jar->deleteCookies();
    EXPECT_TRUE(jar->cookies().empty());
    EXPECT_FALSE(persisted());
    EXPECT_EQ(seen.back(), 0u);
    // The signal sends the current list on subscribing, which was still empty; otherwise the first
    // size seen would come from the load.
    EXPECT_EQ(seen.front(), 0u);
    watching.dispose();
}

TEST_F(CookieStorageTest, DeletedCookieStaysDeletedAfterRestart)
{
    auto a = cookie("a", "kevra.com");
    jar->loadCookies({ a, cookie("b", "kevra.com") });
    // Both ways of deleting, by cookie and by domain, path and name, reach the disk without a call
    // to save().
    jar->deleteCookie(a);
    auto again = restarted();
    ASSERT_EQ(again->cookies().size(), 1u);
    EXPECT_EQ(again->cookies()[0].name, "b");
    again->deleteCookieWithDomainPathName("kevra.com", "/", "b");
    EXPECT_TRUE(restarted()->cookies().empty());
}

TEST_F(CookieStorageTest, OlderPersistedFormMergesItsTwoMaps)
{
    // Both maps are nested by domain, then path, then name. The entry under ".kevra.com" also
    // matches the subdomain, so a.kevra.com gets one cookie from each map once they are merged.
    cache->setDataForKey(R"({"domainGlobalCookies":{".kevra.com":{"/":{"g":{"name":"g","value":"1","domain":".kevra.com","path":"/","expires":1893456000000}}}},
        "subdomainCookies":{"a.kevra.com":{"/":{"s":{"name":"s","value":"2","domain":"a.kevra.com","path":"/","expires":1893456000000}}}}})",
        kQVCookieStoragePathKey);
    auto merged = restarted();
    EXPECT_EQ(merged->cookiesForURL("https://a.kevra.com/").size(), 2u);

    cache->setDataForKey(R"({"domainGlobalCookies":{"x":1}})", kQVCookieStoragePathKey);
    EXPECT_TRUE(restarted()->cookies().empty()); // one key alone is the map itself, here of nothing usable
}

TEST_F(CookieStorageTest, UnreadablePersistedJarStartsEmpty)
{
    // Content that is not JSON gives an empty jar instead of an error.
    cache->setDataForKey("\x01not json", kQVCookieStoragePathKey);
    EXPECT_TRUE(restarted()->cookies().empty());
}

TEST_F(CookieStorageTest, AttachingSetsOneCookieHeaderOrLeavesTheRequestAlone)
{
    jar->setCookie(cookie("a", "kevra.com"));
    jar->setCookie(cookie("b", "kevra.com"));
    platform::net::URLRequest request;
    request.url = "https://kevra.com/x";
    jar->attachCookiesToRequest(request);
    // All matching cookies share one header, joined by "; ".
    EXPECT_EQ(request.headers.value("Cookie"), "a=v-a; b=v-b");

    platform::net::URLRequest other;
    other.url = "https://elsewhere.org/";
    other.headers.set("Cookie", "mine=1");
    jar->attachCookiesToRequest(other);
    // No cookie matches this host, so the header the caller set itself is neither replaced nor
    // cleared.
    EXPECT_EQ(other.headers.value("Cookie"), "mine=1");
}

TEST(PrivateFileCache, KeysNeverLeaveTheFolder)
{
    testing::support::TempDir temp;
    auto cache = QVPrivateFileCache::create(temp / "c");
    cache->setDataForKey("x", "../escape");
    // This is where "../escape" would land if the key were used as a path relative to the cache
    // folder.
    EXPECT_FALSE(platform::foundation::fileExists(temp / "escape"));
    EXPECT_EQ(cache->pathForKey("../escape").parent_path(), temp / "c");
    // The changed file name stays hidden from callers: the same key still writes, reads and
    // removes the entry.
    EXPECT_EQ(cache->dataForKey("../escape"), "x");
    cache->removeDataForKey("../escape");
    EXPECT_FALSE(cache->dataForKey("../escape"));
}

} // namespace
