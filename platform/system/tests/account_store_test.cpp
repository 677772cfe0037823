#include <platform/system/account_store.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace platform::system;

namespace {

// This system has no store of online accounts: a caller is granted access and finds none,
// and a renewal fails with the store's "no such account".
TEST(SystemAccountStoreTest, GrantsAccessAndListsNoAccount)
{
    auto store = systemAccountStore();
    std::mutex lock;
    std::condition_variable done;
    std::optional<bool> granted;
    std::optional<Error> renewError;
    bool renewed = false;
    store->requestAccessToAccountsWithType(kAccountTypeFacebook, {}, [&](bool g, const std::optional<Error>&) {
        std::lock_guard guard(lock);
        granted = g;
        done.notify_all();
    });
    auto account = std::make_shared<SystemAccount>("id", kAccountTypeFacebook, std::nullopt);
    store->renewCredentialsForAccount(account, [&](CredentialRenewResult result, const std::optional<Error>& error) {
        std::lock_guard guard(lock);
        renewed = result == CredentialRenewResult::Renewed;
        renewError = error;
        done.notify_all();
    });
    std::unique_lock wait(lock);
    ASSERT_TRUE(done.wait_for(wait, std::chrono::seconds(10), [&] { return granted && renewError; }));
    EXPECT_TRUE(*granted);
    EXPECT_FALSE(renewed);
    EXPECT_EQ(renewError->code(), AccountStoreErrorAccountNotFound);
    EXPECT_TRUE(store->accountsWithAccountType(kAccountTypeFacebook).empty());
}

} // namespace
