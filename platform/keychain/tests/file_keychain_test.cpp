#include <platform/keychain/keychain.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace platform::keychain;

TEST(FileKeychain, StoresReadsAndRemovesByKey)
{
    testing::support::TempDir folder;
    auto keychain = fileKeychain(folder / "secrets" / "kevra.json");
    auto missing = keychain->get("deviceID");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());

    ASSERT_TRUE(keychain->set("deviceID", "ABC-123"));
    ASSERT_TRUE(keychain->set("account", "{\"user\":\"a\"}"));
    EXPECT_EQ(keychain->get("deviceID")->value(), "ABC-123");

    // A second instance over the same file sees the same items: they live on disk.
    auto again = fileKeychain(folder / "secrets" / "kevra.json");
    EXPECT_EQ(again->get("account")->value(), "{\"user\":\"a\"}");
    ASSERT_TRUE(again->remove("deviceID"));
    EXPECT_FALSE(keychain->get("deviceID")->has_value());
    EXPECT_TRUE(keychain->remove("never-there"));
}

TEST(FileKeychain, OnlyTheUserCanReadIt)
{
    testing::support::TempDir folder;
    auto file = folder / "k" / "kevra.json";
    ASSERT_TRUE(fileKeychain(file)->set("token", "secret"));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(FileKeychain, DamagedFileIsAnErrorNotAnEmptyKeychain)
{
    testing::support::TempDir folder;
    std::ofstream(folder / "kevra.json") << "{not json";
    auto keychain = fileKeychain(folder / "kevra.json");
    auto value = keychain->get("deviceID");
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().domain(), kKeychainErrorDomain);
    // And a write does not silently replace what could still be recovered.
    EXPECT_FALSE(keychain->set("deviceID", "x"));
}

TEST(SystemKeychain, FallsBackToTheFileWithoutASessionBus)
{
    testing::support::TempDir folder;
    auto saved = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS")) : std::string();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto keychain = systemKeychain("com.kevra.test", folder.path());
    if (!saved.empty())
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    EXPECT_EQ(keychain->backendName(), "file");
    ASSERT_TRUE(keychain->set("k", "v"));
    EXPECT_TRUE(std::filesystem::exists(folder / "com.kevra.test.keychain.json"));
}
