/*
 * Pins down the contract of a single signal: its work runs per subscription, nothing passes after
 * an end or a dispose, clean-up follows the end, and subscribeTaking may move a value where
 * subscribe would hand out a reference. Most tests build a signal and compare the text that record
 * returns. Tests that send after subscribing keep the producer's subscriber in a local and call it
 * from outside. Apart from the subscribeOn case everything runs on the test's own thread, so
 * results can be checked right after the call.
 */
#include "recorder.h"

#include <platform/reactive/signal.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace platform::reactive;
using reactive_test::record;
using reactive_test::Recorder;

TEST(Signal, RunsItsWorkOncePerSubscription)
{
    int runs = 0;
    auto signal = Signal<int>::create([&](SubscriberPtr<int> s) {
        ++runs;
        // Sends the run number, so the second recording tells a fresh run ("2 |") from a replay of
        // the first ("1 |").
        s->sendNext(runs);
        s->sendCompleted();
    });
    EXPECT_EQ(runs, 0) << "nothing runs before a subscription";
    EXPECT_EQ(record(signal), "1 |");
    EXPECT_EQ(record(signal), "2 |");
    EXPECT_EQ(runs, 2);
}

TEST(Signal, DisposingStopsTheProducerAndItsDelivery)
{
    SubscriberPtr<int> held;
    int cancelled = 0;
    auto request = Signal<int>::create([&](SubscriberPtr<int> s) {
        // Keeps the producer's end alive beyond the work function, so the test can send after the
        // subscription was disposed.
        held = s;
        return Disposable::create([&] { ++cancelled; }); // what cancels the request
    });
    Recorder<int> recorder;
    auto subscription = recorder.subscribe(request);
    held->sendNext(1);
    subscription.dispose();
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(held->isDisposed());
    // Both sends are dropped silently: a producer that has not noticed the dispose may go on
    // calling without harm.
    held->sendNext(2);
    held->sendCompleted();
    EXPECT_EQ(recorder.events(), "1");
}

TEST(Signal, DropsWhatIsSentAfterTheEnd)
{
    struct Case {
        const char* name;
        std::function<void(Subscriber<int>&)> send;
        const char* expected;
    };
    // The first end wins, whichever kind it is: a later value, error or completion leaves no trace
    // in the text.
    const Case cases[] = {
        { "value after completion", [](auto& s) { s.sendNext(1); s.sendCompleted(); s.sendNext(2); }, "1 |" },
        { "value after error", [](auto& s) { s.sendError(Error("D", -3)); s.sendNext(2); }, "E-3" },
        { "second end", [](auto& s) { s.sendCompleted(); s.sendError(Error("D", -3)); s.sendCompleted(); }, "|" },
    };
    for (const auto& c : cases) {
        auto signal = Signal<int>::create([&](SubscriberPtr<int> s) { c.send(*s); });
        EXPECT_EQ(record(signal), c.expected) << c.name;
    }
}

TEST(Signal, CleansUpWhenItEnds)
{
    std::vector<std::string> order;
    auto signal = Signal<int>::create([&](SubscriberPtr<int> s) {
        // The end is sent before the clean-up has even been returned, so the signal must run a
        // disposable that it receives when already finished.
        s->sendCompleted();
        return Disposable::create([&] { order.push_back("clean-up"); });
    });
    // The handle is dropped; the callback still fires, and before the clean-up.
    signal.subscribeCompleted([&] { order.push_back("completed"); });
    EXPECT_EQ(order, (std::vector<std::string> { "completed", "clean-up" }));
}

TEST(Signal, LongProducerStopsWhenItsSubscriberIsDisposed)
{
    int sent = 0;
    auto endless = Signal<int>::create([&](SubscriberPtr<int> s) {
        // The loop runs inside the subscribe call, so only take(3) can stop it, by disposing this
        // subscriber during the third sendNext. Were that put off, sent would pass 3, or the test
        // would never return.
        while (!s->isDisposed())
            s->sendNext(++sent);
    });
    EXPECT_EQ(record(endless.take(3)), "1 2 3 |");
    EXPECT_EQ(sent, 3);
}

TEST(Signal, Factories)
{
    struct Case {
        const char* name;
        Signal<int> signal;
        const char* expected;
    };
    // A default-constructed signal behaves like empty(). The text for never() is empty too, but
    // without the "|", since no end arrives.
    const Case cases[] = {
        { "just", Signal<int>::just(7), "7 |" },
        { "error", Signal<int>::error(Error("D", -2)), "E-2" },
        { "empty", Signal<int>::empty(), "|" },
        { "default", Signal<int>(), "|" },
        { "never", Signal<int>::never(), "" },
        { "sequence", Signal<int>::sequence({ 1, 2, 3 }), "1 2 3 |" },
        { "empty sequence", Signal<int>::sequence({}), "|" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(record(c.signal), c.expected) << c.name;
}

TEST(Signal, DeferMakesTheSignalAnewForEachSubscription)
{
    int made = 0;
    // The factory runs on subscription, not on defer, and its result is not kept: the counter goes
    // 0, 1, 2.
    auto signal = Signal<int>::defer([&] { return Signal<int>::just(++made); });
    EXPECT_EQ(made, 0);
    EXPECT_EQ(record(signal), "1 |");
    EXPECT_EQ(record(signal), "2 |");
}

TEST(Signal, FirstWaitsForTheFirstValueOrTheEnd)
{
    // Ends at 4 and ignores the 5 that follows.
    EXPECT_EQ(*Signal<int>::sequence({ 4, 5 }).first(), 4);
    auto failed = Signal<int>::error(Error("D", -9)).first();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().matches("D", -9));
    // An end without a value has nothing to return, so first() reports it as an error of its own,
    // distinct from one the signal sent.
    auto none = Signal<int>::empty().first();
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().matches(kSignalErrorDomain, kSignalErrorNoValue));
    // The value is produced on another queue, so first() has to block this thread until it
    // arrives.
    auto onOtherThread = Signal<int>::just(6).subscribeOn(Scheduler::serial("test.first")).first();
    EXPECT_EQ(*onOtherThread, 6);
}

TEST(Signal, NamedReturnsTheVerySameSignal)
{
    auto signal = Signal<int>::just(1);
    auto named = signal.named("connectionSignal");
    // Equality means the same underlying signal, not equal output: the map below yields the same
    // value and still compares unequal. The name set through one handle is therefore seen through
    // the other.
    EXPECT_TRUE(named == signal);
    EXPECT_EQ(signal.name(), "connectionSignal");
    EXPECT_FALSE(signal.map([](int v) { return v; }) == signal);
}

TEST(Signal, SubscribeTakingMovesAKeptValueOnlyThroughTheLastHandle)
{
    // Counts the copies made of it, so a hand-over can be told from a copy.
    struct Body {
        std::string text;
        // Shared by a body and its copies, so the count can be read after the body itself has gone
        // into the signal.
        std::shared_ptr<int> copies = std::make_shared<int>(0);
        Body(std::string t) : text(std::move(t)) {}
        Body(const Body& other) : text(other.text), copies(other.copies) { ++*copies; }
        // A move takes the counter along without raising it and leaves the source with a null
        // pointer, so a moved-from Body must not be copied.
        Body(Body&&) = default;
    };
    struct Case {
        const char* name;
        bool keepAnotherHandle;
        std::function<Signal<Body>(Body)> make;
        int copies;
    };
    const Case cases[] = {
        { "just, last handle: moved", false, [](Body b) { return Signal<Body>::just(std::move(b)); }, 0 },
        { "just, another handle kept: copied", true, [](Body b) { return Signal<Body>::just(std::move(b)); }, 1 },
        { "sent by reference: copied", false,
            [](Body b) {
                // The work may run again for another subscription and holds b as a constant, so
                // sendNext gets a reference and the one copy is made for the receiver.
                return Signal<Body>::create([b](SubscriberPtr<Body> s) {
                    s->sendNext(b);
                    s->sendCompleted();
                });
            },
            1 },
    };
    for (const auto& c : cases) {
        Body body("payload");
        auto copies = body.copies;
        // Copies made while the signal is built do not matter; the reset after this line leaves
        // only those made by the delivery to be counted.
        auto signal = c.make(std::move(body));
        *copies = 0;
        std::optional<Signal<Body>> kept;
        if (c.keepAnotherHandle)
            kept = signal;
        std::string received;
        bool completed = false;
        // Giving up this handle is what permits the move. With kept still set, the value has a
        // second owner and must be copied: 1 instead of 0. The null argument leaves out the error
        // callback.
        std::move(signal).subscribeTaking([&](Body&& b) { received = Body(std::move(b)).text; }, nullptr, [&] { completed = true; });
        EXPECT_EQ(received, "payload") << c.name;
        EXPECT_TRUE(completed) << c.name;
        EXPECT_EQ(*copies, c.copies) << c.name;
        if (kept) {
            std::string again;
            // Had the value been moved out despite the second handle, the text here would no
            // longer be "payload".
            kept->subscribe([&](const Body& b) { again = b.text; });
            EXPECT_EQ(again, "payload") << c.name << ": the other handle keeps its value";
        }
    }
}

TEST(Signal, SubscribeTakingPassesErrorsAndStopsAfterTheEnd)
{
    std::vector<std::string> events;
    // The failing signal sends no value, so just the error callback may add to the list: "E-4".
    Signal<int>::error(Error("D", -4)).subscribeTaking([&](int&&) { events.push_back("value"); },
        [&](const Error& e) { events.push_back("E" + std::to_string(e.code())); }, [&] { events.push_back("|"); });
    SubscriberPtr<int> held;
    auto subscription = Signal<int>::create([&](SubscriberPtr<int> s) { held = s; })
                            .subscribeTaking([&](int&& v) { events.push_back(std::to_string(v)); }, nullptr, [&] { events.push_back("|"); });
    held->sendNext(1);
    subscription.dispose();
    // Taking subscriptions obey the same rule as ordinary ones: after the dispose neither this
    // value nor the completion gets through.
    held->sendNext(2);
    held->sendCompleted();
    EXPECT_EQ(events, (std::vector<std::string> { "E-4", "1" }));
}

TEST(Signal, OnlyAJustSignalTellsItsValueWithoutASubscription)
{
    struct Case {
        const char* name;
        Signal<int> signal;
        std::optional<int> value;
    };
    // What counts is how the signal was made, not what it would send: a mapped just, a one-element
    // sequence and a hand-written producer each send one value, yet report none here.
    const Case cases[] = {
        { "just", Signal<int>::just(7), 7 },
        { "just, named", Signal<int>::just(8).named("eight"), 8 },
        { "a just mapped", Signal<int>::just(7).map([](const int& v) { return v + 1; }), std::nullopt },
        { "one value, made", Signal<int>::create([](SubscriberPtr<int> s) { s->sendNext(7); s->sendCompleted(); }), std::nullopt },
        { "a sequence of one", Signal<int>::sequence({ 7 }), std::nullopt },
        { "empty", Signal<int>::empty(), std::nullopt },
    };
    for (const auto& c : cases) {
        // Null means that the value cannot be known without subscribing.
        const int* value = c.signal.justValue();
        EXPECT_EQ(value ? std::optional<int>(*value) : std::nullopt, c.value) << c.name;
        if (c.value) {
            EXPECT_EQ(record(c.signal), std::to_string(*c.value) + " |") << c.name << ": still sent to a subscription";
        }
    }
}
