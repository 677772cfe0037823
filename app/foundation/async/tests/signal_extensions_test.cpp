/*
 * Checks the helpers around signals, commands and hooks. The signal tests rely on values arriving
 * during the subscribing call, so their assertions follow it without waiting. The retry tests run
 * on a virtual clock moved by the scheduler, which makes the recorded times exact. The hook tests
 * use Updater, whose method opens a HookScope on a point of its own object, so listeners run
 * around the body and go when the object does.
 */
#include <app/foundation/async/hookable.h>
#include <app/foundation/async/signal_extensions.h>

#include <platform/base/assert.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

using platform::reactive::Signal;
using platform::reactive::Unit;

namespace {

TEST(SignalExtensions, ReturnAllSendsAtOnceInOrder)
{
    std::vector<int> seen;
    bool completed = false;
    qv_returnAll<int>(std::vector<int> { 1, 2, 3 }).subscribe([&](const int& v) { seen.push_back(v); }, nullptr, [&] { completed = true; });
    EXPECT_EQ(seen, (std::vector<int> { 1, 2, 3 }));
    EXPECT_TRUE(completed);
    completed = false;
    qv_returnAll<int>(std::nullopt).subscribe([&](const int&) { ADD_FAILURE(); }, nullptr, [&] { completed = true; });
    EXPECT_TRUE(completed);
}

TEST(SignalExtensions, PairsFoldIntoADictionaryLaterKeysWinning)
{
    using Pair = std::pair<std::string, int>;
    // The pairs become one map, in which the second "a" overwrites 1 with 3. An empty signal still
    // gives a map, an empty one, while a failed signal gives none, so first() comes back empty.
    auto folded = qv_collectDictionary(Signal<Pair>::sequence({ { "a", 1 }, { "b", 2 }, { "a", 3 } })).first();
    ASSERT_TRUE(folded);
    EXPECT_EQ(*folded, (std::map<std::string, int> { { "a", 3 }, { "b", 2 } }));
    EXPECT_TRUE(qv_collectDictionary(Signal<Pair>::empty()).first()->empty());
    EXPECT_EQ(qv_dictionary(std::vector<Pair> { { "k", 1 }, { "k", 2 } }), (std::map<std::string, int> { { "k", 2 } }));
    auto failed = qv_collectDictionary(Signal<Pair>::error(Error("E", -1))).first();
    EXPECT_FALSE(failed);
}

TEST(SignalExtensions, TypedSubscriptionRefusesOtherTypes)
{
    int got = 0;
    subscribeNextAs<int>(Signal<std::any>::just(std::any(5)), [&](const int& v) { got = v; });
    EXPECT_EQ(got, 5);
    EXPECT_THROW(subscribeNextAs<int>(Signal<std::any>::just(std::any(std::string("x"))), [](const int&) {}), platform::base::AssertionFailure);
    // An empty std::any is refused just as a wrong type is; the optional form below turns it into
    // nullopt instead.
    EXPECT_THROW(subscribeNextAs<int>(Signal<std::any>::just(std::any()), [](const int&) {}), platform::base::AssertionFailure);
    // The outer optional tells whether the handler ran, the inner one holds what it was given.
    std::optional<std::optional<int>> optional;
    subscribeNextAsOptional<int>(Signal<std::any>::just(std::any()), [&](const std::optional<int>& v) { optional = v; });
    ASSERT_TRUE(optional);
    EXPECT_FALSE(*optional);
}

TEST(SignalExtensions, NamedReturnsTheSameSignal)
{
    auto signal = Signal<int>::just(1);
    EXPECT_TRUE(qv_named(signal, "one") == signal);
    // Read through the original handle: naming changes the signal itself and makes no named copy.
    EXPECT_EQ(signal.name(), "one");
}

TEST(CommandExtensions, EmptyCommandAndCancellation)
{
    bool completed = false;
    qv_emptyCommand()->execute().subscribe([](const Unit&) { ADD_FAILURE(); }, nullptr, [&] { completed = true; });
    EXPECT_TRUE(completed);

    QVCommandCancellable<Unit, Unit> cancellable(qv_emptyCommand());
    cancellable.qv_cancel(); // nothing attached: nothing happens
    auto first = platform::reactive::Disposable(), second = platform::reactive::Disposable();
    cancellable.setQv_disposable(first);
    // Replaces the first disposable without disposing it, so the cancel below reaches the second
    // only.
    cancellable.setQv_disposable(second);
    cancellable.qv_cancel();
    EXPECT_FALSE(first.isDisposed());
    EXPECT_TRUE(second.isDisposed());
}

class DelayedRetryTest : public testing::support::VirtualClockTest {};

TEST_F(DelayedRetryTest, CumulativeWaitsOnTheClock)
{
    auto scheduler = platform::reactive::TestScheduler::create(clockPtr());
    std::vector<double> subscribedAt;
    auto start = clock().now();
    auto failing = Signal<int>::create([&](platform::reactive::SubscriberPtr<int> s) {
        subscribedAt.push_back(platform::dispatch::toSeconds(clock().now() - start));
        // The time is pushed first, so the code is the number of the attempt; code 3 at the end
        // shows that the last failure is the one passed on.
        s->sendError(Error("Try", static_cast<long>(subscribedAt.size())));
    });
    std::optional<Error> error;
    double failedAt = -1;
    qv_retry(failing, 2, 1.0, true, scheduler).subscribeError([&](const Error& e) {
        error = e;
        failedAt = platform::dispatch::toSeconds(clock().now() - start);
    });
    // The bound of 10 steps, 5 s in all, makes a retry that never gives up fail the test instead
    // of hanging it.
    for (int i = 0; i < 10 && !error; ++i)
        scheduler->advance(platform::dispatch::seconds(0.5));
    // Two retries make three attempts, at 0, 1 and 2 s. The third fails at once, but its error is
    // delivered only at 4 s, two seconds later.
    EXPECT_EQ(subscribedAt, (std::vector<double> { 0.0, 1.0, 2.0 }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 3);
    EXPECT_DOUBLE_EQ(failedAt, 4.0);
}

TEST_F(DelayedRetryTest, PlainWaitsStayTheSame)
{
    auto scheduler = platform::reactive::TestScheduler::create(clockPtr());
    std::vector<double> subscribedAt;
    auto start = clock().now();
    auto failing = Signal<int>::create([&](platform::reactive::SubscriberPtr<int> s) {
        subscribedAt.push_back(platform::dispatch::toSeconds(clock().now() - start));
        s->sendError(Error("Try", 1));
    });
    bool failed = false;
    qv_retry(failing, 3, 2.0, false, scheduler).subscribeError([&](const Error&) { failed = true; });
    for (int i = 0; i < 20 && !failed; ++i)
        scheduler->advance(platform::dispatch::seconds(1));
    // Three retries make four attempts, with the same 2 s between neighbours.
    EXPECT_EQ(subscribedAt, (std::vector<double> { 0.0, 2.0, 4.0, 6.0 }));
    EXPECT_TRUE(failed);
}

class Updater final : public QVHookable {
public:
    Updater() : QVHookable("Updater", { "checkForUpdates" }) {}
    void checkForUpdates(bool inBackground)
    {
        // Must be a named local: the listeners before run when it is built, those after when it is
        // destroyed at the end of the body. A listener reads the argument with any_cast, so the
        // type must match exactly, here bool.
        platform::base::HookScope scope(hookPoint("checkForUpdates"), { inBackground });
        calls.push_back("method");
    }
    std::vector<std::string> calls;
};

TEST(Hooks, BeforeAndAfterSeeTheArgumentsOfThisObjectOnly)
{
    Updater updater, other;
    updater.qv_hookBeforeSelector("checkForUpdates", [&](const platform::base::HookArguments& args) {
        updater.calls.push_back(std::string("before ") + (std::any_cast<bool>(args.at(0)) ? "background" : "foreground"));
    });
    updater.qv_hookAfterSelector("checkForUpdates", [&](const platform::base::HookArguments&) { updater.calls.push_back("after"); });
    // A null block is accepted and adds nothing, so "after" still appears once.
    updater.qv_hookAfterSelector("checkForUpdates", nullptr);
    updater.checkForUpdates(true);
    // Same class and method name, yet updater's listeners stay silent, since a hook point belongs
    // to one object.
    other.checkForUpdates(false);
    EXPECT_EQ(updater.calls, (std::vector<std::string> { "before background", "method", "after" }));
    EXPECT_EQ(other.calls, (std::vector<std::string> { "method" }));
}

TEST(Hooks, HookingAnUnknownMethodIsABrokenPrecondition)
{
    Updater updater;
    // Caught by hand because the message is checked too, and only up to the class name that opens
    // the object's description.
    try {
        updater.qv_hookAfterSelector("noSuchMethod", [](const platform::base::HookArguments&) {});
        FAIL();
    } catch (const platform::base::AssertionFailure& failure) {
        EXPECT_NE(failure.loggedMessage().find("Failed to hook after selector noSuchMethod of <Updater"), std::string::npos)
            << failure.loggedMessage();
    }
}

TEST(Hooks, HooksGoWithTheirObject)
{
    std::string point;
    {
        Updater updater;
        updater.qv_hookBeforeSelector("checkForUpdates", [](const platform::base::HookArguments&) {});
        // Copied out because updater is gone when the point is looked up again.
        point = updater.hookPoint("checkForUpdates");
        EXPECT_TRUE(platform::base::hooks().hasListeners(point));
    }
    EXPECT_FALSE(platform::base::hooks().hasListeners(point));
}

} // namespace
