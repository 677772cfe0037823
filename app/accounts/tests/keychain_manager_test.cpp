#include <app/accounts/keychain_manager.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/keychain/keychain.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pf = platform::foundation;

namespace {

class KeychainManagerTest : public ::testing::Test {
protected:
    testing::support::TempDir temp;
    std::shared_ptr<platform::keychain::Keychain> keychain = platform::keychain::fileKeychain(temp / "keychain.json");
    std::shared_ptr<QVKeychainManager> manager = QVKeychainManager::create(keychain);
};

TEST_F(KeychainManagerTest, AReadSeesEveryEarlierWriteFromAnyThread)
{
    std::thread writer([&] {
        for (int method = 0; method <= 3; ++method)
            manager->setObjectForKeyedSubscript(std::int64_t(method), "loginMethod");
        manager->setObjectForKeyedSubscript(pf::Data { 1, 2, 3 }, "accountDetails");
    });
    writer.join();
    std::optional<pf::PropertyValue> read;
    std::thread reader([&] { read = manager->objectForKeyedSubscript("loginMethod"); });
    reader.join();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, pf::PropertyValue(3));
    EXPECT_EQ(manager->objectForKeyedSubscript("accountDetails"), pf::PropertyValue(pf::Data { 1, 2, 3 }));

    manager->removeObjectForKey("loginMethod");
    EXPECT_FALSE(manager->objectForKeyedSubscript("loginMethod"));
    EXPECT_TRUE(QVKeychainManager::create(platform::keychain::fileKeychain(temp / "keychain.json"))->objectForKeyedSubscript("accountDetails"))
        << "a later run reads it back";
}

TEST_F(KeychainManagerTest, MissingItemsReadAsNone)
{
    EXPECT_FALSE(manager->objectForKeyedSubscript("password"));
    manager->removeObjectForKey("password");
    ASSERT_TRUE(keychain->set("username", "not an archive"));
    EXPECT_FALSE(manager->objectForKeyedSubscript("username")) << "an unreadable item reads as none";
}

// Nobody waits for a write; a keychain that refuses it must at least be heard of, by the key
// and never the value.
TEST(KeychainManagerFailures, ARefusedWriteRemovalOrReadIsLogged)
{
    testing::support::TempDir temp;
    std::ofstream(temp / "not-a-folder") << "a file where the keychain's folder should be";
    auto manager = QVKeychainManager::create(platform::keychain::fileKeychain(temp / "not-a-folder" / "keychain.json"));
    std::mutex lock;
    std::vector<std::string> errors;
    platform::base::setLogSink([&](platform::base::LogLevel level, std::string_view line) {
        std::lock_guard guard(lock);
        if (level == platform::base::LogLevel::Error)
            errors.emplace_back(line);
    });
    manager->setObjectForKeyedSubscript(std::string("secret-account-archive"), "accountDetails");
    manager->removeObjectForKey("loginMethod");
    EXPECT_FALSE(manager->objectForKeyedSubscript("deviceID")); // ordered after both
    platform::base::setLogSink(nullptr);

    std::string all;
    for (const auto& line : errors)
        all += line + "\n";
    for (const char* expected : { "did not store \"accountDetails\"", "did not remove \"loginMethod\"", "could not read \"deviceID\"" })
        EXPECT_NE(all.find(expected), std::string::npos) << "not logged: " << expected << "\nlogged:\n" << all;
    EXPECT_NE(all.find("Keychain (file)"), std::string::npos) << all;
    EXPECT_EQ(all.find("secret-account-archive"), std::string::npos) << "a value went to the log:\n" << all;
}

TEST_F(KeychainManagerTest, MissingKeyOrObjectIsABrokenPrecondition)
{
    EXPECT_THROW(manager->setObjectForKeyedSubscript(pf::PropertyValue(), "loginMethod"), platform::base::AssertionFailure);
    EXPECT_THROW(manager->setObjectForKeyedSubscript(1, ""), platform::base::AssertionFailure);
    EXPECT_THROW(manager->objectForKeyedSubscript(""), platform::base::AssertionFailure);
}

} // namespace
