#include <app/accounts/authorizer.h>

#include <testing/foundation/test_login_manager.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

class Subscriber final : public QVAuthorizable {
public:
    void authorizeWithUserAccount(const QVUserAccount& account) override { record("authorize " + std::to_string(account.userID())); }
    void deauthorize() override { record("deauthorize"); }
    std::vector<std::string> calls()
    {
        std::lock_guard guard(lock);
        return std::exchange(m_calls, {});
    }
    std::vector<std::string> schedulers()
    {
        std::lock_guard guard(lock);
        return m_schedulers;
    }

private:
    void record(std::string call)
    {
        auto scheduler = platform::reactive::Scheduler::current();
        std::lock_guard guard(lock);
        m_calls.push_back(std::move(call));
        m_schedulers.push_back(scheduler ? scheduler->name() : "none");
    }
    std::mutex lock;
    std::vector<std::string> m_calls;
    std::vector<std::string> m_schedulers;
};

QVUserAccount account(std::int64_t id, const char* raw = "{}")
{
    auto made = QVUserAccount::modelWithDictionary({ { "userID", id }, { "email", "a@b.c" } });
    return made->withRawValue(platform::foundation::PropertyDictionary { { "answer", raw } });
}

class AuthorizerTest : public ::testing::Test {
protected:
    // Waits until everything sent to the authorizer's scheduler so far has run.
    void flush()
    {
        std::atomic<bool> done = false;
        authorizer->scheduler()->perform([&] { done = true; });
        ASSERT_TRUE(testing::support::runMainUntil([&] { return done.load(); }));
    }
    void signIn(const QVUserAccount& a)
    {
        state->account.setValue(a);
        state->authenticated.setValue(true);
    }
    void signOut()
    {
        state->account.setValue(std::nullopt);
        state->authenticated.setValue(false);
    }

    std::shared_ptr<TestLoginManager> state = std::make_shared<TestLoginManager>();
    std::shared_ptr<QVAuthorizer> authorizer = QVAuthorizer::create(state);
    std::shared_ptr<Subscriber> subscriber = std::make_shared<Subscriber>();
};

TEST_F(AuthorizerTest, ANewSubscriberHearsTheCurrentStateOnTheAuthorizersScheduler)
{
    authorizer->addSubscriber(subscriber);
    flush();
    EXPECT_EQ(subscriber->calls(), std::vector<std::string> { "deauthorize" });
    signIn(account(7));
    flush();
    auto late = std::make_shared<Subscriber>();
    authorizer->addSubscriber(late);
    flush();
    EXPECT_EQ(late->calls(), std::vector<std::string> { "authorize 7" });
    EXPECT_EQ(subscriber->calls(), std::vector<std::string> { "authorize 7" });
    for (const auto& name : subscriber->schedulers())
        EXPECT_EQ(name, "authorizer.scheduler");
    EXPECT_EQ(authorizer->authorizedUserAccount().value(), account(7));
}

TEST_F(AuthorizerTest, TellsEachChangeOfTheAuthorisedAccountOnce)
{
    authorizer->addSubscriber(subscriber);
    signIn(account(7));
    flush();
    subscriber->calls();

    state->account.setValue(account(7));
    flush();
    EXPECT_TRUE(subscriber->calls().empty()) << "an equal account calls nothing";
    state->account.setValue(account(7, "refreshed"));
    flush();
    EXPECT_EQ(subscriber->calls(), std::vector<std::string> { "authorize 7" }) << "another raw answer is another account";
    signOut();
    flush();
    EXPECT_EQ(subscriber->calls(), std::vector<std::string> { "deauthorize" }) << "once, though two values changed";

    state->account.setValue(account(8));
    flush();
    EXPECT_TRUE(subscriber->calls().empty()) << "an account without a session counts as none";
    EXPECT_FALSE(authorizer->authorizedUserAccount().value());
}

TEST_F(AuthorizerTest, ARemovedSubscriberHearsNothingMore)
{
    authorizer->addSubscriber(subscriber);
    authorizer->addSubscriber(subscriber);
    flush();
    EXPECT_EQ(subscriber->calls().size(), 1u) << "a subscriber is kept once";
    authorizer->removeSubscriber(subscriber);
    signIn(account(7));
    flush();
    EXPECT_TRUE(subscriber->calls().empty());
}

} // namespace
