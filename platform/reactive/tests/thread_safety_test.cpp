/*
 * Puts signals, subjects, commands and properties under many threads and checks that deliveries to
 * one subscriber never overlap, that none are lost, and that none follow an end or a dispose. The
 * broad tests start their threads together through onThreads and count calls with an OverlapProbe.
 * Others use flags, joins or condition variables to force one particular interleaving. Results
 * that depend on timing are not asserted; where a total is checked, each sent value must have
 * arrived.
 */
#include <platform/reactive/command.h>
#include <platform/reactive/property.h>
#include <platform/reactive/signal.h>
#include <platform/reactive/subject.h>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform::reactive;

namespace {

constexpr int kThreads = 8;
constexpr int kPerThread = 2000;

// Counts calls into a subscriber and notices any two that overlap.
struct OverlapProbe {
    std::atomic<int> inside { 0 };
    std::atomic<bool> overlapped { false };
    std::atomic<int> values { 0 };
    std::atomic<bool> valueAfterEnd { false };
    std::atomic<bool> ended { false };
    void enter()
    {
        // fetch_add returns the count before the call, so anything but 0 means that another call
        // has not left yet. The flag is set and never cleared, so a single overlap is enough for
        // the check after the run.
        if (inside.fetch_add(1) != 0)
            overlapped = true;
    }
    void leave() { inside.fetch_sub(1); }
    // The callbacks keep a bare pointer to the probe, so it must outlive each delivery, even one
    // that is under way when the subscription is disposed.
    Disposable subscribe(const Signal<int>& signal)
    {
        return signal.subscribe(
            [this](const int&) {
                enter();
                // Read between enter and leave, as the end is also set between them: when calls do
                // not overlap, a true flag here means that the value really came after the end.
                if (ended)
                    valueAfterEnd = true;
                ++values;
                leave();
            },
            nullptr,
            [this] {
                enter();
                ended = true;
                leave();
            });
    }
};

// Runs body on count threads and returns when all are done, so a body may capture the caller's
// locals by reference and the caller may read results without a lock.
void onThreads(int count, const std::function<void(int)>& body)
{
    // Holds the threads until the last has started; without it the first could finish before the
    // others exist and nothing would contend.
    std::barrier start(count);
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            body(t);
        });
    for (auto& thread : threads)
        thread.join();
}

} // namespace

TEST(ThreadSafety, ProducerSendsFromManyThreadsOneAtATime)
{
    SubscriberPtr<int> subscriber;
    OverlapProbe probe;
    // Subscribing runs the work at once, so subscriber is set before the threads use it. The map
    // puts an operator between sender and probe, and one-at-a-time delivery has to hold through
    // it.
    probe.subscribe(Signal<int>::create([&](SubscriberPtr<int> s) { subscriber = s; }).map([](int v) { return v + 1; }));
    onThreads(kThreads, [&](int) {
        for (int i = 0; i < kPerThread; ++i)
            subscriber->sendNext(i);
    });
    EXPECT_FALSE(probe.overlapped);
    EXPECT_EQ(probe.values.load(), kThreads * kPerThread);
}

TEST(ThreadSafety, ASenderThatHadTheProducerToItselfStillExcludesThoseThatComeLater)
{
    // A producer has a sole sender only at its beginning, so each round makes a new one to meet
    // the change to several senders again.
    for (int round = 0; round < 20; ++round) {
        SubscriberPtr<int> subscriber;
        OverlapProbe probe;
        probe.subscribe(Signal<int>::create([&](SubscriberPtr<int> s) { subscriber = s; }));
        std::atomic<bool> othersMayStart { false };
        onThreads(kThreads, [&](int t) {
            if (t == 0) {
                for (int i = 0; i < kPerThread; ++i) {
                    subscriber->sendNext(i);
                    // Thread 0 has sent 501 values alone by now (i runs from 0 to 500) and goes on
                    // sending while the others join in.
                    if (i == kPerThread / 4)
                        othersMayStart = true;
                }
                return;
            }
            while (!othersMayStart)
                std::this_thread::yield();
            for (int i = 0; i < kPerThread / 10; ++i)
                subscriber->sendNext(i);
        });
        EXPECT_FALSE(probe.overlapped) << round;
        // Thread 0 sends 2000 and each of the seven others 200, which makes 3400.
        EXPECT_EQ(probe.values.load(), kPerThread + (kThreads - 1) * (kPerThread / 10)) << round;
    }
}

// The first thread to send goes in without a read-modify-write; a second thread that comes
// while it is inside a long delivery must wait for that delivery to end.
TEST(ThreadSafety, ASecondThreadWaitsForTheFirstThreadsDeliveryToEnd)
{
    SubscriberPtr<int> subscriber;
    std::atomic<bool> firstInside { false };
    std::atomic<bool> secondCalling { false };
    std::atomic<bool> overlapped { false };
    std::atomic<int> values { 0 };
    Signal<int>::create([&](SubscriberPtr<int> s) { subscriber = s; }).subscribe([&](const int& v) {
        // Would be seen by the second value's delivery if it got in while the first is still
        // running.
        if (firstInside)
            overlapped = true;
        ++values;
        if (v != 1)
            return;
        // Set only in the delivery of 1, which makes the main thread the first sender: the second
        // thread does not send before it sees this.
        firstInside = true;
        // The second thread raises its flag just before it sends, not after, as that send cannot
        // return while this delivery goes on.
        while (!secondCalling)
            std::this_thread::yield();
        // Long enough for a second delivery that did not wait to show itself.
        for (int i = 0; i < 20000 && !overlapped; ++i)
            std::this_thread::yield();
        firstInside = false;
    });
    std::thread second([&] {
        while (!firstInside)
            std::this_thread::yield();
        secondCalling = true;
        subscriber->sendNext(2);
    });
    subscriber->sendNext(1);
    second.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(values.load(), 2);
}

// A delivery that sends again enters the gate it is already inside, both while the gate
// still favours its first thread and after another thread took that away.
TEST(ThreadSafety, ADeliveryMaySendAgainBeforeAndAfterAnotherThreadSent)
{
    SubscriberPtr<int> subscriber;
    std::vector<int> received;
    // Each value below 100 sends one more from inside its own delivery: 1 sends 101, which stops
    // there. A gate that could not be entered twice by the same thread would hang here.
    Signal<int>::create([&](SubscriberPtr<int> s) { subscriber = s; }).subscribe([&](const int& v) {
        received.push_back(v);
        if (v < 100)
            subscriber->sendNext(v + 100);
    });
    subscriber->sendNext(1);
    // The join finishes this send before the next begins, so received needs no lock and its order
    // is fixed.
    std::thread([&] { subscriber->sendNext(2); }).join();
    // The first thread sends again after another has used the gate, so its nested send must work
    // on the slower path too.
    subscriber->sendNext(3);
    std::thread([&] { subscriber->sendNext(4); }).join();
    EXPECT_EQ(received, (std::vector<int> { 1, 101, 2, 102, 3, 103, 4, 104 }));
}

TEST(ThreadSafety, NothingArrivesAfterTheEndWhileOthersStillSend)
{
    SubscriberPtr<int> subscriber;
    OverlapProbe probe;
    probe.subscribe(Signal<int>::create([&](SubscriberPtr<int> s) { subscriber = s; }));
    onThreads(kThreads, [&](int t) {
        for (int i = 0; i < kPerThread; ++i) {
            // Thread 0 completes halfway through and then keeps sending, as the others do. How
            // many values got in before the end depends on timing, so no total is checked.
            if (t == 0 && i == kPerThread / 2)
                subscriber->sendCompleted();
            subscriber->sendNext(i);
        }
    });
    EXPECT_TRUE(probe.ended);
    EXPECT_FALSE(probe.valueAfterEnd);
    EXPECT_FALSE(probe.overlapped);
}

TEST(ThreadSafety, SubjectSubscribersComeAndGoWhileValuesAreSent)
{
    auto subject = Subject<int>::create();
    OverlapProbe steady;
    // The filter lets everything through; it puts an operator in the path without changing the
    // expected count.
    steady.subscribe(subject->signal().filter([](int) { return true; }));
    std::atomic<bool> sending { true };
    // Kept until the senders are done: a delivery under way may still reach a disposed one.
    std::vector<std::shared_ptr<OverlapProbe>> passing;
    std::thread churn([&] {
        while (sending) {
            // Only the churn thread touches the list until it has been joined, so no lock is
            // needed.
            passing.push_back(std::make_shared<OverlapProbe>());
            // Disposed right after subscribing, so anything from none to three values may arrive;
            // only overlap is checked for these.
            auto subscription = passing.back()->subscribe(subject->signal().take(3));
            subscription.dispose();
        }
    });
    onThreads(kThreads, [&](int) {
        for (int i = 0; i < kPerThread; ++i)
            subject->sendNext(i);
    });
    // Cleared after the senders are done, so subscribers come and go for the whole of the sending.
    sending = false;
    churn.join();
    for (const auto& probe : passing)
        EXPECT_FALSE(probe->overlapped);
    EXPECT_FALSE(steady.overlapped);
    // The coming and going of others must not cost the steady subscriber a value: 8 times 2000 is
    // 16000.
    EXPECT_EQ(steady.values.load(), kThreads * kPerThread);
}

TEST(ThreadSafety, MergedSourcesOnManyThreadsDeliverOneAtATime)
{
    std::vector<std::shared_ptr<Subject<int>>> sources;
    std::vector<Signal<int>> signals;
    for (int t = 0; t < kThreads; ++t) {
        sources.push_back(Subject<int>::create());
        signals.push_back(sources.back()->signal());
    }
    OverlapProbe probe;
    // distinctUntilChanged remembers the last value, a state shared by all the sources. Merging
    // with never() adds a source that stays silent and does not end.
    probe.subscribe(Signal<int>::merge(signals).distinctUntilChanged().merge(Signal<int>::never()));
    onThreads(kThreads, [&](int t) {
        for (int i = 0; i < kPerThread; ++i)
            sources[t]->sendNext(t * kPerThread + i);
    });
    EXPECT_FALSE(probe.overlapped);
    EXPECT_EQ(probe.values.load(), kThreads * kPerThread);
}

TEST(ThreadSafety, DisposingWhileValuesArriveStopsThem)
{
    auto subject = Subject<int>::create();
    std::atomic<int> received { 0 };
    // Assigned before the threads start, so thread 0 can dispose it without a race on the variable
    // itself.
    auto subscription = subject->signal().map([](int v) { return v; }).subscribe([&](const int&) { ++received; });
    onThreads(kThreads, [&](int t) {
        for (int i = 0; i < kPerThread; ++i) {
            if (t == 0 && i == 10)
                subscription.dispose();
            subject->sendNext(i);
        }
    });
    // The threads have been joined, so no delivery is under way and the count can no longer grow
    // by itself. Its size depends on timing; only that it stays the same is checked.
    int afterAll = received.load();
    subject->sendNext(0);
    EXPECT_EQ(received.load(), afterAll);
    EXPECT_EQ(subject->subscriberCount(), 0u);
}

TEST(ThreadSafety, ACommandAcceptsOneExecutionAmongManyThreads)
{
    std::atomic<int> started { 0 };
    auto command = Command<int, int>::create([&](const int&) {
        ++started;
        // Never ends, so the accepted execution keeps the command busy and the attempts of the
        // other threads must be refused.
        return Signal<int>::never();
    });
    std::atomic<int> refused { 0 };
    onThreads(kThreads, [&](int t) {
        auto outcome = command->execute(t);
        // A refusal comes as an error on the returned signal. The accepted execution sends
        // nothing, which leaves 7 refusals from 8 threads.
        outcome.subscribeError([&](const Error& e) {
            if (e.matches(kCommandErrorDomain, kCommandErrorNotEnabled))
                ++refused;
        });
    });
    EXPECT_EQ(started.load(), 1);
    EXPECT_EQ(refused.load(), kThreads - 1);
}

TEST(ThreadSafety, PropertyObserversSeeEveryValueSetAfterTheySubscribed)
{
    Property<int> value(0);
    std::vector<std::vector<int>> seen(kThreads);
    // Both vectors have their full size before the threads start, so each thread touches its own
    // element and nothing is reallocated under another.
    std::vector<Disposable> subscriptions(kThreads);
    onThreads(kThreads, [&](int t) {
        // Even threads observe and odd ones set, four of each, so subscriptions are made while
        // values are changing.
        if (t % 2 == 0) {
            subscriptions[t] = value.signal().subscribe([&seen, t](const int& v) { seen[t].push_back(v); });
            return;
        }
        for (int i = 1; i <= kPerThread; ++i)
            value.setValue(t * kPerThread + i);
    });
    // Set after all threads are done and outside the setters' ranges, which are positive, so it
    // must be the last value seen by an observer whenever it subscribed.
    value.setValue(-1);
    for (int t = 0; t < kThreads; t += 2) {
        ASSERT_FALSE(seen[t].empty());
        EXPECT_EQ(seen[t].back(), -1) << "every observer sees the last value";
        subscriptions[t].dispose();
    }
}

// The shape of a start that hung: one thread sets a property whose observer waits for a lock
// that the main thread holds while it reads the property.
TEST(ThreadSafety, APropertyIsReadWhileAnotherThreadDeliversItsValue)
{
    Property<bool> fetching(false);
    std::mutex held; // the main thread's lock, a combined signal's say
    std::mutex step;
    std::condition_variable changed;
    bool delivering = false;
    bool mainHolds = false;
    // Must not call the observer on subscribing: it would wait here for mainHolds, which this same
    // thread sets only later.
    auto observation = fetching.changes().subscribe([&](const bool&) {
        {
            std::unique_lock wait(step);
            delivering = true;
            changed.notify_all();
            // Waiting releases step, so the main thread can take it to set mainHolds; the
            // predicate covers a wake-up without cause.
            changed.wait(wait, [&] { return mainHolds; });
        }
        // Blocks until the main thread lets go of held, which keeps the property in the middle of
        // its delivery during the read.
        std::lock_guard take(held);
    });
    std::thread setter([&] { fetching.setValue(true); });
    {
        std::unique_lock wait(step);
        changed.wait(wait, [&] { return delivering; });
    }
    bool read = false;
    {
        // Taken before mainHolds is announced. The other way round, the observer could get the
        // lock first and finish before the read.
        std::lock_guard hold(held);
        {
            std::lock_guard tell(step);
            mainHolds = true;
        }
        changed.notify_all();
        // If the read waited for the delivery to end, each thread would wait for the other and the
        // test would hang.
        read = fetching.value();
    }
    // Outside the block that holds the lock, since the setter cannot finish until held is
    // released.
    setter.join();
    EXPECT_TRUE(read) << "the value being delivered is the property's value";
    observation.dispose();
}

// A value set while the first observer subscribes is either the one it starts from or one it is
// told of: never lost, never twice.
TEST(ThreadSafety, ALazyPropertySetWhileFirstObservedLosesNoValue)
{
    constexpr int kRounds = 100;
    constexpr int kSets = 2000;
    for (int round = 0; round < kRounds; ++round) {
        // Made anew in each round, because the case under test is the arrival of the first
        // observer.
        LazyProperty<int> value(0);
        std::vector<int> seen;
        std::thread setter([&] {
            for (int i = 1; i <= kSets; ++i)
                value.setValue(i);
        });
        // Subscribed while the sets go on.
        while (value.value() < kSets / 10)
            std::this_thread::yield();
        auto subscription = value.signal().subscribe([&seen](const int& v) { seen.push_back(v); });
        setter.join();
        ASSERT_FALSE(seen.empty());
        // The start is unknown but each step must be 1: beginning at 340, the list must run 341,
        // 342 and so on to 2000. A lost value shows as a step of 2, one told twice as a step of 0.
        for (std::size_t i = 1; i < seen.size(); ++i)
            ASSERT_EQ(seen[i], seen[i - 1] + 1) << "round " << round;
        ASSERT_EQ(seen.back(), kSets) << "round " << round;
        ASSERT_EQ(value.value(), kSets);
        subscription.dispose();
    }
}
