/*
 * Checks that a keychain file and a settings file keep their contents when a write fails or the
 * process is killed during one. Two builders turn a file path into a four-step case: make a known
 * file, change one value and report success, accept the old or the new value, and last insist on
 * the new one. The steps share nothing but the path: each makes its own keychain or defaults
 * object, so no object carries state from one step to the next. The fixture supplies the path and
 * the fault injector, both rooted in one folder.
 */
#include <platform/foundation/files.h>
#include <platform/foundation/user_defaults.h>
#include <platform/keychain/keychain.h>
#include <testing/support/temp_dir.h>
#include <testing/support/write_faults.h>

#include <gtest/gtest.h>

namespace pf = platform::foundation;
using testing::support::FaultCase;
using testing::support::runKilledOncePerWrite;
using testing::support::runOncePerWrite;
using testing::support::WriteFaults;

namespace {

class SettingsFaults : public ::testing::Test {
protected:
    // In a run of its own process, the parent's folder.
    std::filesystem::path folder() const { return base / "config"; }
    testing::support::TempDir temp;
    // Members are initialised in the order they are declared: this reads temp, and faults reads
    // this, so the three must keep their order.
    std::filesystem::path base = testing::support::killedRunFolder().value_or(temp.path());
    WriteFaults faults { base };
};

struct KeychainCase {
    const char* name;
    // True removes the account, false overwrites it with user b.
    bool removes;
};

class KeychainFaults : public SettingsFaults, public ::testing::WithParamInterface<KeychainCase> {};

// The sign-in and the device id live in the keychain: a failed change keeps both readable,
// each with its old value or the new one.
FaultCase keychainCase(const std::filesystem::path& file, bool removes)
{
    // The steps run after this function has returned, so they capture by value; that copies the
    // path although it came in as a reference.
    return { [=] {
             // Clears the whole folder, so a .corrupt file from an earlier round cannot fail a
             // later one. The file therefore needs a folder of its own: placed directly in base,
             // it would take the injector's folder with it.
             std::filesystem::remove_all(file.parent_path());
             auto keychain = platform::keychain::fileKeychain(file);
             ASSERT_TRUE(keychain->set("deviceID", "D-1"));
             ASSERT_TRUE(keychain->set("account", "{\"user\":\"a\"}"));
         },
            [=] {
                auto keychain = platform::keychain::fileKeychain(file);
                return removes ? bool(keychain->remove("account")) : bool(keychain->set("account", "{\"user\":\"b\"}"));
            },
            [=] {
                auto keychain = platform::keychain::fileKeychain(file);
                auto device = keychain->get("deviceID");
                ASSERT_TRUE(device) << device.error().description();
                EXPECT_EQ(device->value_or(""), "D-1");
                auto account = keychain->get("account");
                ASSERT_TRUE(account) << account.error().description();
                // An interrupted removal may leave the account absent or as it was. An interrupted
                // set may not lose it: an empty optional equals neither string, so the other
                // branch fails.
                if (removes)
                    EXPECT_TRUE(!account->has_value() || *account == "{\"user\":\"a\"}");
                else
                    EXPECT_TRUE(*account == "{\"user\":\"a\"}" || *account == "{\"user\":\"b\"}") << account->value_or("(none)");
                EXPECT_FALSE(pf::fileExists(file.string() + ".corrupt")) << "the keychain file was damaged";
            },
            [=] {
                auto account = platform::keychain::fileKeychain(file)->get("account");
                ASSERT_TRUE(account);
                // "(none)" differs from both stored values, so an absent account cannot be
                // mistaken for a present one.
                EXPECT_EQ(account->value_or("(none)"), removes ? "(none)" : "{\"user\":\"b\"}");
            } };
}

TEST_P(KeychainFaults, FailedChangeKeepsEveryKey)
{
    runOncePerWrite(faults, keychainCase(folder() / "kevra.keychain.json", GetParam().removes));
}

TEST_P(KeychainFaults, KilledChangeKeepsEveryKey)
{
    runKilledOncePerWrite(faults, keychainCase(folder() / "kevra.keychain.json", GetParam().removes));
}

INSTANTIATE_TEST_SUITE_P(Changes, KeychainFaults, ::testing::Values(KeychainCase { "Set", false }, KeychainCase { "Remove", true }),
    [](const auto& info) { return std::string(info.param.name); });

FaultCase defaultsCase(const std::filesystem::path& file)
{
    return { [=] {
             std::filesystem::remove_all(file.parent_path());
             auto defaults = pf::UserDefaults::create(file);
             defaults->setObjectForKey(pf::PropertyValue("kept"), "first");
             defaults->setIntegerForKey(3, "count");
             ASSERT_TRUE(defaults->synchronize());
         },
            [=] {
                auto defaults = pf::UserDefaults::create(file);
                // Changes count alone; "first" is left untouched so that the next step can tell
                // whether saving one key lost another.
                defaults->setIntegerForKey(4, "count");
                return bool(defaults->synchronize());
            },
            [=] {
                auto defaults = pf::UserDefaults::create(file);
                EXPECT_EQ(defaults->stringForKey("first").value_or(""), "kept");
                auto count = defaults->integerForKey("count");
                EXPECT_TRUE(count == 3 || count == 4) << count;
                EXPECT_FALSE(pf::fileExists(file.string() + ".corrupt")) << "the settings file was damaged";
            },
            [=] { EXPECT_EQ(pf::UserDefaults::create(file)->integerForKey("count"), 4); } };
}

TEST_F(SettingsFaults, FailedDefaultsWriteKeepsTheSettings)
{
    runOncePerWrite(faults, defaultsCase(folder() / "com.kevra.test" / "defaults.json"));
}

TEST_F(SettingsFaults, KilledDefaultsWriteKeepsTheSettings)
{
    runKilledOncePerWrite(faults, defaultsCase(folder() / "com.kevra.test" / "defaults.json"));
}

} // namespace
