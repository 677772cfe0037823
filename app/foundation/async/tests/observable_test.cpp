/*
 * Covers observer notification, intercepted control actions and the date provider. An observer
 * stays registered while the value returned by observe() is held, so the tests release that value
 * at chosen moments and compare who was told, in what order, and how many entries remain. The
 * control tests use a small button that delivers its action through deliveryTarget().
 */
#include <app/foundation/async/observable.h>
#include <app/foundation/async/target_action_interceptor.h>
#include <app/foundation/values/date_provider.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class Context final : public ObservableImplementor<Context> {
public:
    void setSearchTerm(const std::string& term)
    {
        // Setting the same term again notifies nobody, which the first test relies on when it sets
        // "b" twice.
        if (term == m_searchTerm)
            return;
        m_searchTerm = term;
        notifyObservers();
    }
    const std::string& searchTerm() const { return m_searchTerm; }

private:
    std::string m_searchTerm;
};

TEST(Observable, RegistrationOrderAndReleasedObserversSkipped)
{
    Context context;
    std::vector<std::string> told;
    auto first = context.observe([&](Context& c) { told.push_back("first " + c.searchTerm()); });
    auto second = context.observe([&](Context& c) { told.push_back("second " + c.searchTerm()); });
    context.setSearchTerm("a");
    // Releasing the returned value ends the observation, so "b" reaches only the second and third
    // observers.
    first.reset();
    auto third = context.observe([&](Context&) { told.push_back("third"); });
    context.setSearchTerm("b");
    context.setSearchTerm("b");
    EXPECT_EQ(told, (std::vector<std::string> { "first a", "second a", "second b", "third" }));
    EXPECT_EQ(context.observerEntryCount(), 2u) << "the released observer's entry is gone";
}

TEST(Observable, ReleasedEntriesDoNotAccumulate)
{
    Context context;
    auto kept = context.observe([](Context&) {});
    for (int i = 0; i < 100; ++i)
        (void)context.observe([](Context&) {}); // released at once
    // Up to two entries are allowed: the kept one and the last released one, which may still await
    // removal. The notification below must clear that one too.
    EXPECT_LE(context.observerEntryCount(), 2u) << "without a single notification";
    context.setSearchTerm("x");
    EXPECT_EQ(context.observerEntryCount(), 1u);
}

TEST(Observable, AnObserverReleasedOrAddedWhileBeingToldKeepsTheOthersInOrder)
{
    Context context;
    std::vector<std::string> told;
    // Declared ahead of the first observer, whose closure releases one and fills the other.
    std::any second, late;
    auto first = context.observe([&](Context&) {
        told.push_back("first");
        second.reset();
        // Added only once, on the first call. The closure runs in the middle of a round, so this
        // changes the observers while they are being told.
        if (!late.has_value())
            late = context.observe([&](Context&) { told.push_back("late"); });
    });
    second = context.observe([&](Context&) { told.push_back("second"); });
    auto third = context.observe([&](Context&) { told.push_back("third"); });
    context.setSearchTerm("a");
    // The second observer was released before its turn and is not told; the late one is told at
    // the end of the same round.
    EXPECT_EQ(told, (std::vector<std::string> { "first", "third", "late" }));
    EXPECT_EQ(context.observerEntryCount(), 3u);
}

// A button whose target is an object with an action method taking the sender.
class Button final : public TargetActionCallable {
public:
    // Held as a shared_ptr to void by the control, so click() has to cast back to this type.
    struct Receiver {
        std::function<void(Button&)> action;
    };
    std::shared_ptr<void> target;
    void click()
    {
        // deliveryTarget() runs the closures and steps past the interceptors, so what is left is
        // the receiver or null. The cast is unchecked: a target of another type must not be set on
        // this button.
        if (auto receiver = std::static_pointer_cast<Receiver>(deliveryTarget()))
            receiver->action(*this);
    }

protected:
    std::shared_ptr<void> actionTarget() const override { return target; }
    void setActionTarget(std::shared_ptr<void> newTarget) override { target = std::move(newTarget); }
};

TEST(TargetActionInterceptor, ClosureRunsFirstThenThePreviousTarget)
{
    Button button;
    std::vector<std::string> calls;
    auto receiver = std::make_shared<Button::Receiver>();
    receiver->action = [&](Button& sender) { calls.push_back(&sender == &button ? "target with sender" : "target"); };
    button.target = receiver;
    button.interceptAction([&] { calls.push_back("intercepted"); });
    // The interceptor refers to the receiver weakly, so from here on the local `receiver` alone
    // keeps it alive.
    EXPECT_NE(button.target, receiver) << "the interceptor is the target now";
    button.click();
    EXPECT_EQ(calls, (std::vector<std::string> { "intercepted", "target with sender" }));

    button.interceptAction([&] { calls.push_back("again"); });
    calls.clear();
    button.click();
    // Delivery starts at the newest interceptor, whose original target is the older one, so the
    // closures run in reverse order of adding.
    EXPECT_EQ(calls, (std::vector<std::string> { "again", "intercepted", "target with sender" }));

    // A target is not owned: once it is gone the action ends after the closures.
    receiver.reset();
    // The button now holds only the interceptor, so the reset destroyed the receiver; both
    // closures still run, and click() then gets null.
    calls.clear();
    button.click();
    EXPECT_EQ(calls, (std::vector<std::string> { "again", "intercepted" }));
}

class DateProviderTest : public testing::support::VirtualClockTest {};

TEST_F(DateProviderTest, FollowsTheClock)
{
    DateProvider provider;
    // Both dates are read around a one-second step of the fixture's clock, so the difference can
    // be compared with exactly 1.0.
    auto before = provider.currentDate();
    advanceSeconds(1);
    EXPECT_DOUBLE_EQ(provider.currentDate().timeIntervalSince(before), 1.0);
}

} // namespace
