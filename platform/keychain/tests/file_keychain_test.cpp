/*
 * Runs the file-backed keychain against real files, each test in a temporary folder of its own.
 * Values go in through one keychain object and are checked through the same object, through a
 * second one over the same path, or by looking at the file itself with stat, streams and directory
 * listings. The damage tests write the file directly before a keychain reads it. Two tests also
 * change state of the whole process, the descriptor limit and the session bus address, and put it
 * back before their first check that can return early.
 */
#include <platform/keychain/keychain.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform::keychain;

TEST(FileKeychain, StoresReadsAndRemovesByKey)
{
    testing::support::TempDir folder;
    auto keychain = fileKeychain(folder / "secrets" / "kevra.json");
    auto missing = keychain->get("deviceID");
    // The result has two layers: the outer one says whether the read worked, the inner optional
    // whether the key is stored. A keychain whose file does not exist yet must answer success with
    // an empty optional, not an error.
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());

    ASSERT_TRUE(keychain->set("deviceID", "ABC-123"));
    ASSERT_TRUE(keychain->set("account", "{\"user\":\"a\"}"));
    EXPECT_EQ(keychain->get("deviceID")->value(), "ABC-123");

    // A second instance over the same file sees the same items: they live on disk.
    auto again = fileKeychain(folder / "secrets" / "kevra.json");
    EXPECT_EQ(again->get("account")->value(), "{\"user\":\"a\"}");
    ASSERT_TRUE(again->remove("deviceID"));
    // The removal went through the other object, so this one may not answer from what it read
    // earlier.
    EXPECT_FALSE(keychain->get("deviceID")->has_value());
    // Removing a key that was never stored counts as success, so callers need not look first.
    EXPECT_TRUE(keychain->remove("never-there"));
}

TEST(FileKeychain, OnlyTheUserCanReadIt)
{
    testing::support::TempDir folder;
    auto file = folder / "k" / "kevra.json";
    ASSERT_TRUE(fileKeychain(file)->set("token", "secret"));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries, leaving only the permissions:
    // read and write for the owner, nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(FileKeychain, DamagedFileIsMovedAsideAndTheKeychainStartsAfresh)
{
    testing::support::TempDir folder;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the keychain opens it.
    std::ofstream(folder / "kevra.json") << "{not json";
    auto keychain = fileKeychain(folder / "kevra.json");
    auto value = keychain->get("deviceID");
    ASSERT_TRUE(value) << value.error().description();
    EXPECT_FALSE(value->has_value());
    // What could still be recovered is kept beside it, not overwritten.
    std::ifstream aside(folder / "kevra.json.corrupt");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string kept((std::istreambuf_iterator<char>(aside)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "{not json");
    // And the keychain heals: what is set now lasts.
    ASSERT_TRUE(keychain->set("deviceID", "x"));
    EXPECT_EQ(fileKeychain(folder / "kevra.json")->get("deviceID")->value_or(""), "x");
}

// Each damage keeps its own copy: a later one finds "<file>.corrupt" taken and moves the file
// beside it, so what the first kept is still there, byte for byte.
TEST(FileKeychain, EveryDamagedFileIsKeptUnderANameOfItsOwn)
{
    testing::support::TempDir folder;
    const auto file = folder / "kevra.json";
    // The second entry is well-formed JSON of the wrong shape: a list at the top level has to
    // count as damage just as unparsable text does.
    const std::vector<std::string> damages { "{not json", "[\"a list, not a keychain\"]", "\x01\x02 garbage" };
    for (const auto& damaged : damages) {
        // The previous round's read moved the file away, so this creates it anew under the same
        // name.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
        auto value = fileKeychain(file)->get("deviceID");
        ASSERT_TRUE(value) << value.error().description();
        EXPECT_FALSE(value->has_value());
    }
    EXPECT_EQ(testing::support::fileContents(folder / "kevra.json.corrupt"), damages[0]);
    std::vector<std::string> later;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const auto name = entry.path().filename().string();
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. It picks the copies whose names extend the first one's, whatever the suffix
        // is.
        if (name != "kevra.json.corrupt" && name.rfind("kevra.json.corrupt", 0) == 0)
            later.push_back(testing::support::fileContents(entry.path()));
    }
    // Directory iteration has no specified order, so both lists are sorted before they are
    // compared.
    std::sort(later.begin(), later.end());
    std::vector<std::string> expected(damages.begin() + 1, damages.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(later, expected) << "a later damaged file did not get a name of its own beside the first";
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A file that could not be opened or read is not known to be damaged: the read is an error, the
// file stays where it is (nothing is moved aside, so no older copy is overwritten) and the next
// read, once the cause is gone, finds the value.
TEST(FileKeychain, AFileThatCannotBeReadStaysAndIsReadAgainLater)
{
    struct Unreadable {
        const char* name;
        std::function<void(const std::filesystem::path&)> breakIt, mend;
    };
    // Both are captured by reference: what a case's breakIt saves here, its mend puts back.
    rlimit saved {};
    std::string kept;
    const std::vector<Unreadable> cases {
        { "no descriptor left",
            [&](const std::filesystem::path&) {
                ::getrlimit(RLIMIT_NOFILE, &saved);
                // open returns the lowest free descriptor number, and the soft limit is one above
                // the highest number allowed. If it returns 5, a limit of 5 leaves 0 to 4 usable
                // and makes the next open fail, while descriptors already open keep working.
                int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                ::close(lowestFree);
                rlimit exhausted = saved;
                exhausted.rlim_cur = rlim_t(lowestFree);
                ::setrlimit(RLIMIT_NOFILE, &exhausted);
            },
            [&](const std::filesystem::path&) { ::setrlimit(RLIMIT_NOFILE, &saved); } },
        { "a folder in its place (a read fails)",
            [&](const std::filesystem::path& file) {
                kept = testing::support::fileContents(file);
                std::filesystem::remove(file);
                std::filesystem::create_directories(file / "inside");
            },
            [&](const std::filesystem::path& file) {
                std::filesystem::remove_all(file);
                std::ofstream(file) << kept;
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::support::TempDir folder;
        const auto file = folder / "kevra.json";
        ASSERT_TRUE(fileKeychain(file)->set("deviceID", "ABC-123"));
        auto keychain = fileKeychain(file);
        c.breakIt(file);
        auto failed = keychain->get("deviceID");
        // Mended before any check, because a failing ASSERT returns from the test and would leave
        // the process without descriptors for the tests that follow.
        c.mend(file);
        ASSERT_FALSE(failed) << "the read that could not happen answered " << failed->value_or("none");
        EXPECT_EQ(failed.error().code(), KeychainErrorRead);
        EXPECT_FALSE(std::filesystem::exists(folder / "kevra.json.corrupt")) << "the file was moved aside";
        // The same object is asked again, so an earlier failure must not stick to it.
        auto again = keychain->get("deviceID");
        ASSERT_TRUE(again) << again.error().description();
        EXPECT_EQ(again->value_or("none"), "ABC-123");
    }
}

// Two threads, each with its own keychain object, write separate keys to one file at the same
// time. An update that overwrote the other thread's would show up as a missing key.
TEST(FileKeychain, TwoObjectsOverOneFileLoseNoKey)
{
    testing::support::TempDir folder;
    auto file = folder / "kevra.json";
    constexpr int kKeys = 60;
    auto fill = [&](const std::string& prefix) {
        // The extra "." spells the same file differently from the path the final reader uses, so
        // both spellings have to lead to the same items.
        auto keychain = fileKeychain(folder / "." / "kevra.json");
        for (int i = 0; i < kKeys; ++i)
            ASSERT_TRUE(keychain->set(prefix + std::to_string(i), "v"));
    };
    std::thread first(fill, "a"), second(fill, "b");
    first.join();
    second.join();
    auto keychain = fileKeychain(file);
    int found = 0;
    for (const char* prefix : { "a", "b" })
        for (int i = 0; i < kKeys; ++i)
            found += keychain->get(prefix + std::to_string(i))->has_value() ? 1 : 0;
    // With 60 keys for each prefix, a0 to a59 and b0 to b59, all 120 must be found.
    EXPECT_EQ(found, 2 * kKeys);
}

TEST(SystemKeychain, FallsBackToTheFileWithoutASessionBus)
{
    testing::support::TempDir folder;
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    auto saved = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS")) : std::string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    auto keychain = systemKeychain("com.kevra.test", folder.path());
    if (!saved.empty())
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    EXPECT_EQ(keychain->backendName(), "file");
    ASSERT_TRUE(keychain->set("k", "v"));
    // The fallback file sits directly in the given folder and takes its name from the first
    // argument plus ".keychain.json".
    EXPECT_TRUE(std::filesystem::exists(folder / "com.kevra.test.keychain.json"));
}
