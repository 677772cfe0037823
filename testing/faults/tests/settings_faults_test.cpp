#include <platform/foundation/files.h>
#include <platform/foundation/user_defaults.h>
#include <platform/keychain/keychain.h>
#include <testing/support/temp_dir.h>
#include <testing/support/write_faults.h>

#include <gtest/gtest.h>

namespace pf = platform::foundation;
using testing::support::FaultCase;
using testing::support::runOncePerWrite;
using testing::support::WriteFaults;

namespace {

class SettingsFaults : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return temp / "config"; }
    testing::support::TempDir temp;
    WriteFaults faults { temp.path() };
};

struct KeychainCase {
    const char* name;
    bool removes;
};

class KeychainFaults : public SettingsFaults, public ::testing::WithParamInterface<KeychainCase> {};

// The sign-in and the device id live in the keychain: a failed change keeps both readable,
// each with its old value or the new one.
TEST_P(KeychainFaults, FailedChangeKeepsEveryKey)
{
    auto file = folder() / "kevra.keychain.json";
    bool removes = GetParam().removes;
    runOncePerWrite(faults,
        { [&] {
             std::filesystem::remove_all(folder());
             auto keychain = platform::keychain::fileKeychain(file);
             ASSERT_TRUE(keychain->set("deviceID", "D-1"));
             ASSERT_TRUE(keychain->set("account", "{\"user\":\"a\"}"));
         },
            [&] {
                auto keychain = platform::keychain::fileKeychain(file);
                return removes ? bool(keychain->remove("account")) : bool(keychain->set("account", "{\"user\":\"b\"}"));
            },
            [&] {
                auto keychain = platform::keychain::fileKeychain(file);
                auto device = keychain->get("deviceID");
                ASSERT_TRUE(device) << device.error().description();
                EXPECT_EQ(device->value_or(""), "D-1");
                auto account = keychain->get("account");
                ASSERT_TRUE(account) << account.error().description();
                if (removes)
                    EXPECT_TRUE(!account->has_value() || *account == "{\"user\":\"a\"}");
                else
                    EXPECT_TRUE(*account == "{\"user\":\"a\"}" || *account == "{\"user\":\"b\"}") << account->value_or("(none)");
                EXPECT_FALSE(pf::fileExists(file.string() + ".corrupt")) << "the keychain file was damaged";
            },
            [&] {
                auto account = platform::keychain::fileKeychain(file)->get("account");
                ASSERT_TRUE(account);
                EXPECT_EQ(account->value_or("(none)"), removes ? "(none)" : "{\"user\":\"b\"}");
            } });
}

INSTANTIATE_TEST_SUITE_P(Changes, KeychainFaults, ::testing::Values(KeychainCase { "Set", false }, KeychainCase { "Remove", true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFaults, FailedDefaultsWriteKeepsTheSettings)
{
    auto file = folder() / "com.kevra.test" / "defaults.json";
    runOncePerWrite(faults,
        { [&] {
             std::filesystem::remove_all(folder());
             auto defaults = pf::UserDefaults::create(file);
             defaults->setObjectForKey(pf::PropertyValue("kept"), "first");
             defaults->setIntegerForKey(3, "count");
             ASSERT_TRUE(defaults->synchronize());
         },
            [&] {
                auto defaults = pf::UserDefaults::create(file);
                defaults->setIntegerForKey(4, "count");
                return bool(defaults->synchronize());
            },
            [&] {
                auto defaults = pf::UserDefaults::create(file);
                EXPECT_EQ(defaults->stringForKey("first").value_or(""), "kept");
                auto count = defaults->integerForKey("count");
                EXPECT_TRUE(count == 3 || count == 4) << count;
                EXPECT_FALSE(pf::fileExists(file.string() + ".corrupt")) << "the settings file was damaged";
            },
            [&] { EXPECT_EQ(pf::UserDefaults::create(file)->integerForKey("count"), 4); } });
}

} // namespace
