/*
 * Drives signal operators with fixed sequences or hand-fed subjects and compares what a subscriber
 * saw with a short transcript. In a transcript, values are separated by spaces, a final | means
 * completion and E with a code means an error, so "1 2 E-4" is two values and then a failure.
 * Operators that a fixed input can pin down sit in one table. Where timing, subscription counts or
 * stack depth matter there are separate tests, many of which send from subjects step by step and
 * check subscriberCount() to see that sources are let go.
 */
#include "recorder.h"

#include <platform/reactive/signal.h>
#include <platform/reactive/subject.h>

#include <gtest/gtest.h>

#include <functional>

using namespace platform::reactive;
using reactive_test::record;
using reactive_test::Recorder;

namespace {

// The two adjacent 2s collapse under distinctUntilChanged, while the closing 1 survives because it
// follows a 3. Many expected strings in the table depend on this exact sequence.
Signal<int> numbers() { return Signal<int>::sequence({ 1, 2, 2, 3, 1 }); }
Signal<int> failing() { return Signal<int>::sequence({ 1, 2 }).concat(Signal<int>::error(Error("D", -4))); }

// A signal that counts its subscriptions and fails the first `failures` of them.
Signal<int> flaky(int& subscriptions, int failures)
{
    // defer runs this closure at each subscription, which is what makes the counter advance on a
    // retry. With failures = 1 the first subscription gives E-1 and the second 2 * 10 = 20. The
    // counter is captured by reference and must outlive the signal.
    return Signal<int>::defer([&subscriptions, failures] {
        ++subscriptions;
        if (subscriptions <= failures)
            return Signal<int>::error(Error("D", -subscriptions));
        return Signal<int>::just(subscriptions * 10);
    });
}

struct OperatorCase {
    const char* name;
    std::function<std::string()> run;
    const char* expected;
};

class Operators : public ::testing::TestWithParam<OperatorCase> {};

TEST_P(Operators, Deliver)
{
    EXPECT_EQ(GetParam().run(), GetParam().expected);
}

// GoogleTest accepts letters, digits and underscores in a parameter name and requires the names in
// a suite to be unique. "take none" becomes "take_none", so two cases that differ in punctuation
// alone would clash.
std::string caseName(const ::testing::TestParamInfo<OperatorCase>& info)
{
    std::string name = info.param.name;
    for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// take(0) completes even over never(), so it cannot be waiting for a value to arrive. take(2) of
// failing() completes at its second value and the error is not seen. scan sends each running
// total, 1, 3, 5, 8, 9, where fold sends the last one at completion, or its seed 5 if nothing
// came. zip ends after (2,b) because the shorter side has run out, leaving 3 without a partner.
// collect gives up its partial list on an error, and merging or combining an empty list completes
// at once.
INSTANTIATE_TEST_SUITE_P(Values, Operators,
    ::testing::Values(
        OperatorCase { "map", [] { return record(numbers().map([](int v) { return v * 10; })); }, "10 20 20 30 10 |" },
        OperatorCase { "map to another type", [] { return record(numbers().map([](int v) { return std::string(v, 'x'); })); }, "x xx xx xxx x |" },
        OperatorCase { "mapReplace", [] { return record(Signal<int>::sequence({ 1, 2 }).mapReplace(true)); }, "yes yes |" },
        OperatorCase { "filter", [] { return record(numbers().filter([](int v) { return v != 2; })); }, "1 3 1 |" },
        OperatorCase { "take", [] { return record(numbers().take(2)); }, "1 2 |" },
        OperatorCase { "take more than there are", [] { return record(numbers().take(9)); }, "1 2 2 3 1 |" },
        OperatorCase { "take none", [] { return record(Signal<int>::never().take(0)); }, "|" },
        OperatorCase { "take before an error", [] { return record(failing().take(2)); }, "1 2 |" },
        OperatorCase { "skip", [] { return record(numbers().skip(3)); }, "3 1 |" },
        OperatorCase { "distinctUntilChanged", [] { return record(numbers().distinctUntilChanged()); }, "1 2 3 1 |" },
        OperatorCase { "startWith", [] { return record(numbers().take(1).startWith(0)); }, "0 1 |" },
        OperatorCase { "ignoreValues", [] { return record(failing().ignoreValues()); }, "E-4" },
        OperatorCase { "scan", [] { return record(numbers().scan(0, [](int a, int v) { return a + v; })); }, "1 3 5 8 9 |" },
        OperatorCase { "fold", [] { return record(numbers().fold(0, [](int a, int v) { return a + v; })); }, "9 |" },
        OperatorCase { "fold of nothing", [] { return record(Signal<int>::empty().fold(5, [](int a, int v) { return a + v; })); }, "5 |" },
        OperatorCase { "collect", [] { return record(numbers().collect()); }, "[1,2,2,3,1] |" },
        OperatorCase { "collect passes an error on", [] { return record(failing().collect()); }, "E-4" },
        OperatorCase { "concat", [] { return record(Signal<int>::just(1).concat(Signal<int>::just(2))); }, "1 2 |" },
        OperatorCase { "concat stops at an error", [] { return record(failing().concat(Signal<int>::just(9))); }, "1 2 E-4" },
        OperatorCase { "then", [] { return record(numbers().then([] { return Signal<std::string>::just("next"); })); }, "next |" },
        OperatorCase { "merge of none", [] { return record(Signal<int>::merge(std::vector<Signal<int>> {})); }, "|" },
        OperatorCase { "catchError", [] { return record(failing().catchError([](const Error& e) { return Signal<int>::just(static_cast<int>(e.code())); })); }, "1 2 -4 |" },
        OperatorCase { "catchTo", [] { return record(failing().catchTo(Signal<int>::empty())); }, "1 2 |" },
        OperatorCase { "zip", [] { return record(zip(Signal<int>::sequence({ 1, 2, 3 }), Signal<std::string>::sequence({ "a", "b" }))); }, "(1,a) (2,b) |" },
        OperatorCase { "zip of a list", [] { return record(zip(std::vector<Signal<int>> { numbers(), Signal<int>::sequence({ 7, 8 }) })); }, "[1,7] [2,8] |" },
        OperatorCase { "combineLatest of a list", [] { return record(combineLatest(std::vector<Signal<int>> { Signal<int>::just(1), numbers().take(2) })); }, "[1,1] [1,2] |" },
        OperatorCase { "combineLatest of none", [] { return record(combineLatest(std::vector<Signal<int>> {})); }, "|" }),
    caseName);

TEST(Concat, SubscribesToTheNextOnlyWhenThePreviousCompletes)
{
    auto first = Subject<int>::create();
    int secondSubscriptions = 0;
    auto second = Signal<int>::defer([&] {
        ++secondSubscriptions;
        return Signal<int>::just(2);
    });
    Recorder<int> recorder;
    recorder.subscribe(first->signal().concat(second));
    first->sendNext(1);
    EXPECT_EQ(secondSubscriptions, 0);
    first->sendCompleted();
    EXPECT_EQ(secondSubscriptions, 1);
    EXPECT_EQ(recorder.events(), "1 2 |");
}

TEST(Concat, ManySignalsThatCompleteAtOnceDoNotDeepenTheStack)
{
    // Each just() completes during its own subscription. If the next were subscribed from inside
    // that completion, the calls would nest 100000 deep, so concat has to unwind between signals.
    std::vector<Signal<int>> many(100000, Signal<int>::just(1));
    int count = 0;
    bool completed = false;
    Signal<int>::concat(many).subscribe([&](const int&) { ++count; }, nullptr, [&] { completed = true; });
    EXPECT_EQ(count, 100000);
    EXPECT_TRUE(completed);
}

TEST(Then, MakesTheNextSignalOnlyAfterCompletion)
{
    auto first = Subject<int>::create();
    bool made = false;
    Recorder<std::string> recorder;
    recorder.subscribe(first->signal().then([&] {
        made = true;
        return Signal<std::string>::just("done");
    }));
    first->sendNext(1);
    EXPECT_FALSE(made);
    first->sendCompleted();
    EXPECT_EQ(recorder.events(), "done |");
}

TEST(FlattenMap, MergesInnerSignalsAndEndsAfterAllOfThem)
{
    auto outer = Subject<int>::create();
    std::vector<std::shared_ptr<Subject<std::string>>> inners;
    Recorder<std::string> recorder;
    recorder.subscribe(outer->signal().flattenMap([&](int) {
        // Kept in creation order, so the test can feed the second inner signal before the first
        // and see that values pass in arrival order: b, then a.
        inners.push_back(Subject<std::string>::create());
        return inners.back()->signal();
    }));
    outer->sendNext(1);
    outer->sendNext(2);
    inners[1]->sendNext("b");
    inners[0]->sendNext("a");
    // The outer completion rules out new inner signals but does not end the merged one while two
    // are still open.
    outer->sendCompleted();
    inners[0]->sendCompleted();
    EXPECT_FALSE(recorder.ended()) << "an inner signal still runs";
    inners[1]->sendCompleted();
    EXPECT_EQ(recorder.events(), "b a |");
}

TEST(FlattenMap, AnInnerErrorEndsEverything)
{
    auto outer = Subject<int>::create();
    auto running = Subject<int>::create();
    Recorder<int> recorder;
    recorder.subscribe(outer->signal().flattenMap([&](int v) {
        // The value 1 leaves an inner signal open and 2 fails at once, so the error meets both a
        // live sibling and a live outer source; each must be left with no subscriber.
        return v == 1 ? running->signal() : Signal<int>::error(Error("D", -5));
    }));
    outer->sendNext(1);
    outer->sendNext(2);
    EXPECT_EQ(recorder.events(), "E-5");
    EXPECT_EQ(running->subscriberCount(), 0u);
    EXPECT_EQ(outer->subscriberCount(), 0u);
}

TEST(SwitchToLatest, DropsTheOlderInnerSignal)
{
    auto outer = Subject<Signal<int>>::create();
    auto older = Subject<int>::create();
    auto newer = Subject<int>::create();
    Recorder<int> recorder;
    recorder.subscribe(outer->signal().switchToLatest());
    outer->sendNext(older->signal());
    older->sendNext(1);
    outer->sendNext(newer->signal());
    EXPECT_EQ(older->subscriberCount(), 0u) << "the older inner signal is disposed";
    older->sendNext(2);
    newer->sendNext(3);
    outer->sendCompleted();
    EXPECT_FALSE(recorder.ended()) << "the latest inner signal still runs";
    newer->sendCompleted();
    EXPECT_EQ(recorder.events(), "1 3 |");
}

TEST(Merge, DeliversAsValuesComeAndEndsWithTheLast)
{
    auto a = Subject<int>::create();
    auto b = Subject<int>::create();
    Recorder<int> recorder;
    recorder.subscribe(a->signal().merge(b->signal()));
    a->sendNext(1);
    b->sendNext(2);
    a->sendCompleted();
    b->sendNext(3);
    EXPECT_FALSE(recorder.ended());
    b->sendCompleted();
    EXPECT_EQ(recorder.events(), "1 2 3 |");
}

TEST(CombineLatest, WaitsForEverySourceThenSendsTheLatestOfAll)
{
    auto connected = Subject<bool>::create();
    auto authorised = Subject<bool>::create();
    auto needed = Subject<int>::create();
    Recorder<std::tuple<bool, bool, int>> recorder;
    recorder.subscribe(combineLatest(connected->signal(), authorised->signal(), needed->signal()));
    // This true is overwritten before needed has sent anything, so no tuple contains it. The first
    // tuple appears at needed's 1 and uses the latest of the others: (no,no,1).
    connected->sendNext(true);
    authorised->sendNext(false);
    connected->sendNext(false);
    EXPECT_EQ(recorder.events(), "") << "no value before every source has one";
    needed->sendNext(1);
    authorised->sendNext(true);
    // A completed source keeps supplying its last value: needed's 2 still combines with no and
    // yes. The result completes when the last source does.
    connected->sendCompleted();
    authorised->sendCompleted();
    needed->sendNext(2);
    needed->sendCompleted();
    EXPECT_EQ(recorder.events(), "(no,no,1) (no,yes,1) (no,yes,2) |");
}

TEST(CombineLatest, AnErrorOfOneSourceEndsIt)
{
    auto a = Subject<int>::create();
    Recorder<std::tuple<int, int>> recorder;
    // The second source fails while subscribe() is still running, so the subscription to a must be
    // dropped, or not begun, before control comes back.
    recorder.subscribe(combineLatest(a->signal(), Signal<int>::error(Error("D", -6))));
    EXPECT_EQ(recorder.events(), "E-6");
    EXPECT_EQ(a->subscriberCount(), 0u);
}

TEST(TakeUntil, EndsWhenTheTriggerSendsOrCompletes)
{
    for (bool byCompletion : { false, true }) {
        auto source = Subject<int>::create();
        auto trigger = Subject<Unit>::create();
        Recorder<int> recorder;
        recorder.subscribe(source->signal().takeUntil(trigger->signal()));
        source->sendNext(1);
        if (byCompletion)
            trigger->sendCompleted();
        else
            trigger->sendNext(Unit {});
        source->sendNext(2);
        EXPECT_EQ(recorder.events(), "1 |");
        EXPECT_EQ(source->subscriberCount(), 0u);
    }
}

TEST(Sample, SendsTheLatestValueAtEachTick)
{
    auto values = Subject<int>::create();
    auto ticks = Subject<Unit>::create();
    Recorder<int> recorder;
    recorder.subscribe(values->signal().sample(ticks->signal()));
    // No value has come yet, so this tick sends nothing.
    ticks->sendNext(Unit {});
    values->sendNext(1);
    values->sendNext(2);
    ticks->sendNext(Unit {});
    // Sampling does not use the value up: with nothing new since the last tick, 2 is sent again.
    // The end of the ticks then ends the result, although values is still open.
    ticks->sendNext(Unit {});
    ticks->sendCompleted();
    EXPECT_EQ(recorder.events(), "2 2 |");
}

TEST(Retry, ResubscribesExactlyTheGivenNumberOfTimes)
{
    // retries counts the extra subscriptions after the first. With 9 failures and 2 retries there
    // are 1 + 2 = 3 subscriptions, and the third error, -3, is what the subscriber gets; with 1
    // failure the second attempt yields 2 * 10 = 20 and the last retry is unused.
    struct Case {
        int failures;
        int retries;
        const char* expected;
        int subscriptions;
    };
    const Case cases[] = {
        { 9, 2, "E-3", 3 }, // always failing: the third failure is passed on
        { 1, 2, "20 |", 2 },
        { 0, 2, "10 |", 1 },
        { 1, 0, "E-1", 1 },
    };
    for (const auto& c : cases) {
        int subscriptions = 0;
        EXPECT_EQ(record(flaky(subscriptions, c.failures).retry(c.retries)), c.expected) << c.failures << "/" << c.retries;
        EXPECT_EQ(subscriptions, c.subscriptions) << c.failures << "/" << c.retries;
    }
}

TEST(Retry, WithoutALimitUntilItSucceeds)
{
    int subscriptions = 0;
    // Every failure arrives during its own subscription, so 50000 resubscriptions must not nest on
    // the stack. Subscription 50001 succeeds with 50001 * 10 = 500010.
    EXPECT_EQ(record(flaky(subscriptions, 50000).retry()), "500010 |");
    EXPECT_EQ(subscriptions, 50001);
}

TEST(SideEffects, RunInOrderAroundDelivery)
{
    std::vector<std::string> order;
    failing()
        .doNext([&](int v) { order.push_back("doNext " + std::to_string(v)); })
        .doError([&](const Error&) { order.push_back("doError"); })
        .subscribe([&](const int& v) { order.push_back("next " + std::to_string(v)); },
            [&](const Error&) { order.push_back("error"); });
    EXPECT_EQ(order, (std::vector<std::string> { "doNext 1", "next 1", "doNext 2", "next 2", "doError", "error" }));

    order.clear();
    Signal<int>::empty().doCompleted([&] { order.push_back("doCompleted"); }).subscribeCompleted([&] { order.push_back("completed"); });
    EXPECT_EQ(order, (std::vector<std::string> { "doCompleted", "completed" }));
}

TEST(SideEffects, FinallyRunsOnceHoweverTheSubscriptionEnds)
{
    struct Case {
        const char* name;
        std::function<void(Subject<int>&, Disposable&)> end;
    };
    const Case cases[] = {
        { "completed", [](auto& s, auto&) { s.sendCompleted(); } },
        { "failed", [](auto& s, auto&) { s.sendError(Error("D", -1)); } },
        { "disposed", [](auto&, auto& d) { d.dispose(); } },
    };
    for (const auto& c : cases) {
        auto subject = Subject<int>::create();
        int runs = 0;
        auto subscription = subject->signal().finally([&] { ++runs; }).subscribe();
        EXPECT_EQ(runs, 0) << c.name;
        c.end(*subject, subscription);
        // Disposing again after the subscription has ended, in whichever way, must not run the
        // closure a second time.
        subscription.dispose();
        EXPECT_EQ(runs, 1) << c.name;
    }
}

TEST(Sharing, ReplayLazilyRunsTheWorkOnceForAll)
{
    int runs = 0;
    auto shared = Signal<int>::defer([&] {
        ++runs;
        return Signal<int>::sequence({ 1, 2 });
    }).replayLazily();
    EXPECT_EQ(runs, 0) << "nothing runs before the first subscriber";
    // This first subscription starts the work; the later ones, the mapped one included, are served
    // from what was recorded, so runs stays 1.
    EXPECT_EQ(record(shared), "1 2 |");
    EXPECT_EQ(record(shared), "1 2 |");
    EXPECT_EQ(record(shared.map([](int v) { return v + 1; })), "2 3 |");
    EXPECT_EQ(runs, 1);
}

TEST(Sharing, ReplayStartsAtOnceAndReplayLastKeepsTheLatest)
{
    auto source = Subject<int>::create();
    auto all = source->signal().replay();
    auto last = source->signal().replayLast();
    EXPECT_EQ(source->subscriberCount(), 2u) << "both subscribed before anyone subscribed to them";
    source->sendNext(1);
    source->sendNext(2);
    // Both join after 1 and 2 were sent. replay() hands over the whole history, replayLast() the 2
    // alone, and the 3 sent afterwards reaches both live.
    Recorder<int> lateAll, lateLast;
    lateAll.subscribe(all);
    lateLast.subscribe(last);
    source->sendNext(3);
    EXPECT_EQ(lateAll.events(), "1 2 3");
    EXPECT_EQ(lateLast.events(), "2 3");
}

} // namespace
