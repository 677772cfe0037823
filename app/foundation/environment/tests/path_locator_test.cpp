/*
 * Checks which folders the locators compute and how the per-user ones follow the login manager.
 * The fixture points the XDG variables into a temporary folder, creates the locator and then
 * publishes accounts through a test login manager. The account id becomes a hexadecimal folder
 * name, which stays in use after signing out. The last tests read that name from a second thread
 * while accounts change, and check that the disk cache factory takes its roots from the locator.
 */
#include <app/foundation/environment/disk_cache.h>
#include <app/foundation/environment/path_locator.h>

#include <testing/foundation/test_login_manager.h>

#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

namespace pf = platform::foundation;

namespace {

// The result is dereferenced unchecked, so these two fields must be enough for a valid account.
QVUserAccount user(std::int64_t id, const char* email = "user@example.com")
{
    return *QVUserAccount::modelWithDictionary({ { "userID", id }, { "email", email } });
}

class PathLocatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pf::createDirectory(dir / "bundle"));
        ASSERT_TRUE(pf::writeFile(dir / "bundle" / "Info.json", R"({"CFBundleIdentifier":"com.kevra.desktop"})"));
        bundle = pf::Bundle::create(dir / "bundle");
        // The old values are read before they are replaced, for TearDown to put back. An unset
        // variable is kept as an empty string, which the XDG rules treat the same as unset. The
        // locator is created only after both variables point into the temporary folder.
        cacheHome = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
        dataHome = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        locator = QVOSXAuthorizedPathLocator::create(bundle, false, login);
    }
    void TearDown() override
    {
        ::setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    }
    std::string cacheHome;
    std::string dataHome;
    // A missing URL becomes a text that no real folder matches, so a comparison fails readably
    // instead of dereferencing nothing. A URL that is present must be a file URL.
    std::string path(const std::optional<URL>& url) { return url ? url->filePath()->string() : "<none>"; }
    std::string folder(const std::filesystem::path& p) { return p.string(); }

    testing::support::TempDir dir;
    std::shared_ptr<pf::Bundle> bundle;
    // Shared with the locator: what a test publishes here is what the locator sees as the
    // signed-in user.
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    std::shared_ptr<QVOSXAuthorizedPathLocator> locator;
};

TEST_F(PathLocatorTest, BaseFolders)
{
    auto cache = dir / "cache" / "com.kevra.desktop";
    auto data = dir / "data" / "com.kevra.desktop";
    // Things that can be made again lie under the cache home, fonts and user content under the
    // data home, both in a folder named by the bundle identifier.
    EXPECT_EQ(path(locator->appCacheFolderURL()), folder(cache));
    EXPECT_EQ(path(locator->thumbnailCacheFolderURL()), folder(cache / "thumbnails"));
    EXPECT_EQ(path(locator->cookieCacheFolderURL()), folder(cache / "cookies"));
    EXPECT_EQ(path(locator->deployedStylesFolderURL()), folder(cache / "resources" / "styles"));
    EXPECT_EQ(path(locator->flashClipboardStageFolderURL()), folder(cache / "clipboard_stage"));
    EXPECT_EQ(path(locator->deployedFontsFolderURL()), folder(data / "resources" / "fonts"));
    EXPECT_EQ(path(locator->bundledFontsFolderURL()), folder(dir / "bundle" / "dezavuradez-flash-fonts.bundle" / "Contents" / "Resources" / "fonts"));
    // The second argument selects the font bundle: true gives the brio one, false, as in the
    // fixture, the flash one.
    auto brio = QVOSXPathLocator::create(bundle, true);
    EXPECT_EQ(path(brio->bundledFontsFolderURL()), folder(dir / "bundle" / "brio-editor-fonts.bundle" / "Contents" / "Resources" / "fonts"));
    EXPECT_FALSE(brio->storageRootFolderURLForCurrentUser()) << "the base locator has no users";
    // Has to stay behind the calls above, as it shows that none of them created a folder.
    EXPECT_FALSE(pf::fileExists(cache)) << "locators only compute";
}

TEST_F(PathLocatorTest, StorageHashes)
{
    EXPECT_EQ(QVOSXAuthorizedPathLocator::storageHashForUser(locator->guestAccount()), "0000000000000000");
    // The id is written as 16 hexadecimal digits with leading zeros: 1234567 is 0x12d687. A
    // negative id is written as its unsigned 64-bit pattern, so -1 becomes sixteen f's.
    EXPECT_EQ(QVOSXAuthorizedPathLocator::storageHashForUser(user(1234567)), "000000000012d687");
    EXPECT_EQ(QVOSXAuthorizedPathLocator::storageHashForUser(user(-1)), "ffffffffffffffff");
    EXPECT_EQ(QVOSXAuthorizedPathLocator::storageHashForUser(user(-2)).front(), 'f');
}

TEST_F(PathLocatorTest, FollowsTheSignedInUserAndKeepsTheLastOne)
{
    auto data = dir / "data" / "com.kevra.desktop";
    auto cache = dir / "cache" / "com.kevra.desktop";
    // Before the first sign-in the guest's folder is used, but the editor settings have no URL for
    // the guest.
    EXPECT_EQ(path(locator->storageRootFolderURLForCurrentUser()), folder(data / "0000000000000000" / "content"));
    EXPECT_EQ(path(locator->templateCacheRootFolderURLForCurrentUser()), folder(cache / "templates" / "0000000000000000"));
    EXPECT_FALSE(locator->editorUserSettingsFileURL());

    login->publish(user(1234567));
    EXPECT_EQ(path(locator->storageRootFolderURLForCurrentUser()), folder(data / "000000000012d687" / "content"));
    // Remote operations are staged in the storage root itself, not in a folder of their own.
    EXPECT_EQ(path(locator->remoteOperationStageFolderURLForCurrentUser()), path(locator->storageRootFolderURLForCurrentUser()));
    EXPECT_EQ(path(locator->analyticsCacheRootFolderURLForCurrentUser()), folder(cache / "analytics" / "000000000012d687"));
    EXPECT_EQ(path(locator->kevraLinkCacheRootFolderURLForCurrentUser()), folder(cache / "links" / "000000000012d687"));
    EXPECT_EQ(path(locator->storyboardCacheRootFolderURLForCurrentUser()), folder(cache / "storyboard" / "000000000012d687"));
    EXPECT_EQ(path(locator->editorUserSettingsFileURL()), (data / "000000000012d687" / "content" / "editor_settings.plist").string());
    EXPECT_EQ(path(locator->brioEditorRegistryFileURL()), (data / "000000000012d687" / "content" / "editor_registry.plist").string());

    login->publish(std::nullopt); // signed out
    // Signing out does not lead back to the guest's folder: the last user's stays until another
    // user signs in.
    EXPECT_EQ(locator->storageHashForCurrentUser(), "000000000012d687");
    EXPECT_TRUE(locator->editorUserSettingsFileURL());

    // Only the id enters the name, so a changed address keeps the folders, while id 42, which is
    // 0x2a, gets new ones.
    login->publish(user(1234567, "other@example.com"));
    EXPECT_EQ(locator->storageHashForCurrentUser(), "000000000012d687") << "the same id shares the folders";
    login->publish(user(42));
    EXPECT_EQ(locator->storageHashForCurrentUser(), "000000000000002a");
}

TEST_F(PathLocatorTest, TheLastKnownUserIsReplacedWhole)
{
    // One thread reads without pause while the other switches users. A read may give the guest's
    // name, before the first publish, or either user's, but never a mixture or an empty text.
    std::atomic<bool> stop { false };
    std::thread reader([&] {
        while (!stop) {
            auto hash = locator->storageHashForCurrentUser();
            // A failed ASSERT leaves only this lambda, which ends the reader thread; the join
            // below still works.
            ASSERT_TRUE(hash == "0000000000000000" || hash == "0000000000000001" || hash == "0000000000000002") << hash;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Even rounds publish user 1 and odd rounds user 2, so the known user changes in each
        // round.
        login->publish(user(1 + i % 2));
        login->publish(std::nullopt); // readers see the last known user only
    }
    // Must come before the join, which would otherwise wait for a loop that does not end.
    stop = true;
    reader.join();
}

TEST_F(PathLocatorTest, TheDiskCacheFactoryUsesTheLocatorsFolders)
{
    QVDiskCacheFactory factory(QVFileManager::defaultManager(), locator);
    auto thumbnails = factory.thumbnailCache();
    ASSERT_TRUE(thumbnails);
    // Compared as paths, so a doubled separator in one spelling makes no difference.
    EXPECT_EQ(std::filesystem::path(thumbnails->rootDirPath()), std::filesystem::path(path(locator->thumbnailCacheFolderURL())));
    EXPECT_TRUE(pf::isDirectory(dir / "cache" / "com.kevra.desktop" / "thumbnails")) << "the cache makes its own root";
    // Both temporaries are alive during the comparison, so two different pointers really mean two
    // objects.
    EXPECT_NE(factory.cookieCache(), factory.cookieCache()) << "a new cache object on every call";
}

} // namespace
