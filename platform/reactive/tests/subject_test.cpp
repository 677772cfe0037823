/*
 * Checks subjects, which share one stream of sent events among their subscribers: who receives
 * what, what a late subscriber is told, and what happens when subscribers change during a
 * delivery. A plain subject passes on what is sent from then on, a replay subject repeats past
 * values up to its capacity, and a behaviour subject starts with its current one. An ended subject
 * still tells new subscribers how it ended, which is why record can be used after the fact.
 */
#include "recorder.h"

#include <platform/reactive/subject.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace platform::reactive;
using reactive_test::record;
using reactive_test::Recorder;

TEST(Subject, SubscribersReceiveWhatIsSentAfterTheySubscribed)
{
    auto subject = Subject<int>::create();
    Recorder<int> early, late;
    // The returned handle is dropped, yet early stays subscribed: it is the one still counted
    // after late has left.
    early.subscribe(subject->signal());
    subject->sendNext(1);
    auto lateSubscription = late.subscribe(subject->signal());
    subject->sendNext(2);
    lateSubscription.dispose();
    EXPECT_EQ(subject->subscriberCount(), 1u);
    subject->sendNext(3);
    subject->sendCompleted();
    subject->sendNext(4);
    EXPECT_EQ(early.events(), "1 2 3 |");
    EXPECT_EQ(late.events(), "2");
}

TEST(Subject, LateSubscribersLearnHowItEnded)
{
    auto completed = Subject<int>::create();
    completed->sendCompleted();
    EXPECT_EQ(record(completed->signal()), "|");
    auto failed = Subject<int>::create();
    failed->sendError(Error("D", -7));
    // Comes after the error and is ignored, so the late subscriber learns of the first end.
    failed->sendCompleted();
    EXPECT_EQ(record(failed->signal()), "E-7");
    EXPECT_EQ(failed->subscriberCount(), 0u);
}

TEST(ReplaySubject, ReplaysUpToItsCapacity)
{
    struct Case {
        std::size_t capacity;
        const char* expected;
    };
    // Capacity counts values only; the completion is replayed on top of them, so 1 gives "3 |".
    const Case cases[] = {
        { 1, "3 |" },
        { 2, "2 3 |" },
        { ReplaySubject<int>::kUnlimited, "1 2 3 |" },
    };
    for (const auto& c : cases) {
        auto subject = ReplaySubject<int>::create(c.capacity);
        subject->sendNext(1);
        subject->sendNext(2);
        subject->sendNext(3);
        subject->sendCompleted();
        EXPECT_EQ(record(subject->signal()), c.expected) << "capacity " << c.capacity;
    }
}

TEST(ReplaySubject, AValueSentDuringAReplayArrivesOnce)
{
    auto subject = ReplaySubject<int>::create();
    subject->sendNext(1);
    std::vector<int> seen;
    // Sending 2 from inside the replay means that it is both stored and sent live, while this
    // subscriber is still catching up. It must arrive by one of these ways, not both.
    subject->signal().subscribe([&](const int& v) {
        if (v == 1)
            subject->sendNext(2); // from inside the replay of 1
        seen.push_back(v);
    });
    subject->sendNext(3);
    // The order of 1 and 2 is left open: when 2 is delivered inside the nested send, it is
    // recorded before 1. Sorting leaves just the check that each value came once.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int> { 1, 2, 3 }));
}

TEST(BehaviorSubject, StartsEverySubscriberWithTheCurrentValue)
{
    auto subject = BehaviorSubject<bool>::create(false);
    // take(1) supplies the completion, as the subject itself stays open.
    EXPECT_EQ(record(subject->signal().take(1)), "no |");
    subject->sendNext(true);
    EXPECT_TRUE(subject->value());
    Recorder<bool> recorder;
    recorder.subscribe(subject->signal());
    // An equal value is delivered again, not suppressed: the first "yes" is the starting value,
    // the second is this send.
    subject->sendNext(true);
    EXPECT_EQ(recorder.events(), "yes yes");
}

TEST(Subject, SubscribeToForwardsASourceAndItsEnd)
{
    auto subject = ReplaySubject<int>::create();
    // The source ends while being forwarded, so its end becomes the subject's own and is replayed
    // below.
    subject->subscribeTo(Signal<int>::sequence({ 1, 2 }));
    EXPECT_EQ(record(subject->signal()), "1 2 |");
}

// Subscribers that leave in any order, and ones that come or go while a value is delivered: a
// delivery reaches, in the order they subscribed, those subscribed when it began and not gone
// by their turn; the next reaches whoever is subscribed then.
TEST(Subject, SubscribersComeAndGoInAnyOrderAndDuringADelivery)
{
    auto exercise = [](const auto& subject, const std::string& replayedToLateComer) {
        std::string log;
        std::map<char, Disposable> subscriptions;
        // A std::function rather than auto, because the callback inside calls join again.
        std::function<void(char)> join = [&](char name) {
            // The name is captured by value, since it is a parameter that is gone when values
            // arrive.
            subscriptions[name] = subject->signal().subscribe([&, name](const int& value) {
                log += std::string(1, name) + std::to_string(value) + " ";
                if (value != 2)
                    return;
                // Leaves during its own turn, which must not make the delivery skip or repeat
                // those after it.
                if (name == 'a')
                    subscriptions['a'].dispose();
                // Removes f, whose turn has not come, and adds g, which subscribed too late for
                // this delivery. A behaviour subject starts g with 2 at once, so "g2" lands within
                // c's turn, before "d2".
                if (name == 'c') {
                    subscriptions['f'].dispose();
                    join('g');
                }
            });
        };
        for (char name = 'a'; name <= 'f'; ++name)
            join(name);
        subscriptions['e'].dispose();
        subscriptions['b'].dispose();
        // A second dispose has no effect: six joined, two left, so four must remain.
        subscriptions['e'].dispose();
        EXPECT_EQ(subject->subscriberCount(), 4u);
        // Drops the starting values that a behaviour subject sent on joining.
        log.clear();
        subject->sendNext(1);
        subject->sendNext(2);
        subject->sendNext(3);
        // After b and e have gone, 1 reaches a, c, d and f. During 2, a and f leave and g joins,
        // so 3 reaches c, d and g.
        EXPECT_EQ(log, "a1 c1 d1 f1 a2 c2 " + replayedToLateComer + "d2 c3 d3 g3 ");
        EXPECT_EQ(subject->subscriberCount(), 3u);
        subscriptions['d'].dispose();
        subscriptions['c'].dispose();
        subscriptions['g'].dispose();
        EXPECT_EQ(subject->subscriberCount(), 0u);
    };
    {
        SCOPED_TRACE("a plain subject");
        exercise(Subject<int>::create(), "");
    }
    {
        SCOPED_TRACE("a behaviour subject, which replays its current value to the late comer at once");
        exercise(BehaviorSubject<int>::create(0), "g2 ");
    }
}
