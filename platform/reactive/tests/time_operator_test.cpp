/*
 * Checks when, and on which thread, the time and scheduler operators deliver their events. The
 * timed tests move a virtual clock by hand, so seconds pass without real waiting, and they compare
 * one string holding the events in order with their arrival times. A test sends values, advances
 * to just before a deadline or past it, then reads that string. The thread tests use serial
 * schedulers or the main queue instead, and wait on promises or pump the queue before they check
 * results.
 */
#include "recorder.h"

#include <platform/reactive/signal.h>
#include <platform/reactive/subject.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace platform::reactive;
using platform::dispatch::toSeconds;
using reactive_test::Recorder;
using testing::support::drainMain;
using testing::support::runMainUntil;

namespace {

// Whole milliseconds keep virtual times exact.
std::chrono::milliseconds ms(int n) { return std::chrono::milliseconds(n); }

// Records each event with the virtual time it arrived at, as "value@seconds".
class TimedRecorder {
public:
    // Times count from construction, so a recorder made later on the same running clock starts
    // again at zero.
    explicit TimedRecorder(platform::dispatch::VirtualClock& clock) : m_clock(clock), m_start(clock.now()) {}
    Disposable subscribe(const Signal<int>& signal)
    {
        // The callbacks hold this recorder's address, so it must outlive every event the signal
        // can still deliver. An error is written as its code: -2 becomes "E-2".
        return signal.subscribe([this](const int& v) { add(std::to_string(v)); },
            [this](const Error& e) { add("E" + std::to_string(e.code())); }, [this] { add("|"); });
    }
    std::string events() const { return m_events; }

private:
    void add(const std::string& event)
    {
        char at[32];
        // %g drops trailing zeros, so 1500 ms prints as "@1.5" and 1000 ms as "@1".
        std::snprintf(at, sizeof at, "@%g", toSeconds(m_clock.now() - m_start));
        m_events += (m_events.empty() ? "" : " ") + event + at;
    }
    platform::dispatch::VirtualClock& m_clock;
    platform::dispatch::TimePoint m_start;
    std::string m_events;
};

class TimeOperators : public testing::support::VirtualClockTest {
protected:
    // Sends each value of `script` into the subject at its time in milliseconds; a negative
    // value completes.
    void play(Subject<int>& subject, std::vector<std::pair<int, int>> script)
    {
        // Script times count from the start of this call and must not decrease, since only the
        // difference is advanced: 0, 500, 700 advances by 0, 500 and 200. The clock is left at the
        // last entry's time.
        int now = 0;
        for (auto [at, value] : script) {
            // The clock moves before the value is sent, so a timer due at that same moment fires
            // first.
            advance(ms(at - now));
            now = at;
            if (value < 0)
                subject.sendCompleted();
            else
                subject.sendNext(value);
        }
    }
};

TEST_F(TimeOperators, DelayShiftsValuesAndCompletionExactly)
{
    auto subject = Subject<int>::create();
    TimedRecorder recorder(clock());
    recorder.subscribe(subject->signal().delay(ms(1000)));
    play(*subject, { { 0, 1 }, { 500, 2 }, { 700, -1 } });
    // The script ended at 700 ms, so this reaches 999 ms, one short of the first value's 0 + 1000.
    advance(ms(299));
    EXPECT_EQ(recorder.events(), "");
    advance(ms(1));
    EXPECT_EQ(recorder.events(), "1@1");
    advance(ms(1000));
    EXPECT_EQ(recorder.events(), "1@1 2@1.5 |@1.7");
}

TEST_F(TimeOperators, DelayPassesAnErrorAtOnceAndDropsWhatWaits)
{
    auto subject = Subject<int>::create();
    TimedRecorder recorder(clock());
    recorder.subscribe(subject->signal().delay(ms(1000)));
    subject->sendNext(1);
    advance(ms(500));
    subject->sendError(Error("D", -2));
    // Goes well past 1000 ms, when the waiting 1 would have been due.
    advance(ms(2000));
    EXPECT_EQ(recorder.events(), "E-2@0.5");
    EXPECT_EQ(clock().pendingCount(), 0u) << "the waiting value's timer is cancelled";
}

TEST_F(TimeOperators, ThrottlePassesOnlyTheLatestAfterAQuietInterval)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> script;
        const char* expected;
    };
    // Each value restarts the 300 ms wait: the burst ends at 200 and gives 3 at 500, while 299 +
    // 300 gives 599. At exactly 300 the first wait has already ended, so both spaced values pass.
    const Case cases[] = {
        { "a burst gives its latest value", { { 0, 1 }, { 100, 2 }, { 200, 3 } }, "3@0.5" },
        { "spaced values all pass", { { 0, 1 }, { 300, 2 } }, "1@0.3 2@0.6" },
        { "a value just inside the interval restarts the wait", { { 0, 1 }, { 299, 2 } }, "2@0.599" },
        { "completion lets the waiting value through", { { 0, 1 }, { 100, -1 } }, "1@0.1 |@0.1" },
    };
    for (const auto& c : cases) {
        auto subject = Subject<int>::create();
        TimedRecorder recorder(clock());
        auto subscription = recorder.subscribe(subject->signal().throttle(ms(300)));
        play(*subject, c.script);
        advance(ms(5000));
        EXPECT_EQ(recorder.events(), c.expected) << c.name;
        // Ends the subscription before the recorder its callbacks point to goes out of scope.
        subscription.dispose();
    }
}

TEST_F(TimeOperators, DebounceIsTheSameQuietIntervalRule)
{
    auto subject = Subject<int>::create();
    TimedRecorder recorder(clock());
    recorder.subscribe(subject->signal().debounce(ms(300)));
    play(*subject, { { 0, 1 }, { 200, 2 } });
    advance(ms(1000));
    EXPECT_EQ(recorder.events(), "2@0.5");
}

TEST_F(TimeOperators, TimeoutFailsAndCancelsTheWork)
{
    int cancelled = 0;
    // This signal sends nothing and never ends by itself, so only the timeout can finish it and
    // run the counting clean-up.
    auto request = Signal<int>::create([&](SubscriberPtr<int>) { return Disposable::create([&] { ++cancelled; }); });
    TimedRecorder recorder(clock());
    recorder.subscribe(request.timeout(ms(2000)));
    advance(ms(1999));
    EXPECT_EQ(recorder.events(), "");
    advance(ms(1));
    EXPECT_EQ(recorder.events(), "E-1@2");
    EXPECT_EQ(cancelled, 1);
}

TEST_F(TimeOperators, TimeoutStaysQuietWhenTheWorkEndsInTime)
{
    auto subject = Subject<int>::create();
    TimedRecorder recorder(clock());
    recorder.subscribe(subject->signal().timeout(ms(2000)));
    play(*subject, { { 1000, 7 }, { 1500, -1 } });
    // Runs to 6500 ms, far beyond the 2000 ms deadline, so a late timeout would have had time to
    // show.
    advance(ms(5000));
    EXPECT_EQ(recorder.events(), "7@1 |@1.5");
    EXPECT_EQ(clock().pendingCount(), 0u);
}

TEST_F(TimeOperators, IntervalTicksWithTheSchedulersTimeUntilDisposed)
{
    auto start = clock().now();
    std::vector<double> ticks;
    auto subscription = interval(ms(1000), Scheduler::mainThread()).subscribe([&](const TimePoint& at) {
        ticks.push_back(toSeconds(at - start));
    });
    // Ticks fall at 1, 2 and 3 seconds, with none at the start; the fourth, due at 4, comes after
    // the disposal.
    advance(ms(3500));
    subscription.dispose();
    advance(ms(3000));
    EXPECT_EQ(ticks, (std::vector<double> { 1, 2, 3 }));
}

TEST_F(TimeOperators, TimersOnATestScheduler)
{
    // The scheduler shares the fixture's clock, so advancing it also moves the times the recorder
    // writes.
    auto scheduler = TestScheduler::create(clockPtr());
    auto subject = Subject<int>::create();
    TimedRecorder recorder(clock());
    // The waits add up: 400 ms of delay, then 100 ms of quiet, puts the value at 500 ms.
    recorder.subscribe(subject->signal().delay(ms(400), scheduler).throttle(ms(100), scheduler));
    subject->sendNext(1);
    scheduler->advance(ms(499));
    EXPECT_EQ(recorder.events(), "");
    scheduler->advance(ms(1));
    EXPECT_EQ(recorder.events(), "1@0.5");
}

TEST_F(TimeOperators, DelayedRetryWaitsBetweenAttempts)
{
    // Each failure becomes "wait, then fail", so retry resubscribes one interval after it.
    int attempts = 0;
    std::vector<double> at;
    auto start = clock().now();
    // The body runs anew for each subscription, which lets it count attempts and note their times.
    auto always = Signal<int>::defer([&] {
        ++attempts;
        at.push_back(toSeconds(clock().now() - start));
        return Signal<int>::error(Error("D", -attempts));
    });
    auto delayedRetry = always
                            .catchError([](const Error& e) {
                                // The delay sits on an empty signal's completion because delay
                                // passes errors at once; the error follows only when that
                                // completion arrives.
                                return Signal<int>::empty().delay(ms(1000)).concat(Signal<int>::error(e));
                            })
                            .retry(2);
    TimedRecorder recorder(clock());
    recorder.subscribe(delayedRetry);
    advance(ms(10000));
    // retry(2) allows two attempts after the first. The third fails at 2 seconds and its error,
    // numbered by attempt, comes out after one more wait, at 3.
    EXPECT_EQ(at, (std::vector<double> { 0, 1, 2 }));
    EXPECT_EQ(recorder.events(), "E-3@3");
}

TEST_F(TimeOperators, TimersSetUpOnTheMainThreadFireOnTheMainThread)
{
    // Starts false, so a timer that never fires fails the test too.
    bool onMain = false;
    Signal<int>::just(1).delay(ms(100)).subscribe([&](const int&) { onMain = platform::dispatch::isMainThread(); });
    advance(ms(100));
    EXPECT_TRUE(onMain);
}

TEST(Threads, DeliverOnMovesEveryEventToTheScheduler)
{
    auto scheduler = Scheduler::serial("test.deliver");
    std::vector<int> values;
    std::atomic<bool> allOnScheduler { true };
    std::promise<void> done;
    Signal<int>::sequence({ 1, 2, 3 }).deliverOn(scheduler).subscribe(
        [&](const int& v) {
            allOnScheduler = allOnScheduler && scheduler->isCurrent();
            values.push_back(v);
        },
        nullptr, [&] { done.set_value(); });
    // Completion comes last, so after this wait the values can be read here without a lock.
    done.get_future().wait();
    EXPECT_TRUE(allOnScheduler);
    EXPECT_EQ(values, (std::vector<int> { 1, 2, 3 }));
}

TEST(Threads, SubscribeOnRunsTheWorkAndItsCleanUpOnTheScheduler)
{
    auto scheduler = Scheduler::serial("test.subscribeOn");
    std::promise<bool> workOnScheduler, cleanUpOnScheduler;
    auto subscription = Signal<int>::create([&](SubscriberPtr<int>) {
        workOnScheduler.set_value(scheduler->isCurrent());
        return Disposable::create([&] { cleanUpOnScheduler.set_value(scheduler->isCurrent()); });
    })
                            .subscribeOn(scheduler)
                            .subscribe();
    // Waits until the work has run, so that the disposal below has a clean-up to trigger.
    EXPECT_TRUE(workOnScheduler.get_future().get());
    subscription.dispose();
    // Disposal is called from the test's thread; waiting here also keeps the promise alive until
    // the clean-up has set it.
    EXPECT_TRUE(cleanUpOnScheduler.get_future().get());
}

TEST(Threads, DeliverOnMainThreadIsInlineOnlyWithNothingWaiting)
{
    // Work left in the main queue by earlier tests could otherwise count as waiting and hold back
    // the first value.
    drainMain();
    auto subject = Subject<int>::create();
    Recorder<int> recorder;
    recorder.subscribe(subject->signal().deliverOnMainThread());
    subject->sendNext(1);
    EXPECT_EQ(recorder.events(), "1") << "produced on the main thread with nothing waiting";
    // The join makes sure 2 has been sent before 3, which fixes the expected order.
    std::thread([&] { subject->sendNext(2); }).join();
    subject->sendNext(3);
    EXPECT_EQ(recorder.events(), "1") << "3 waits behind 2, which is queued";
    ASSERT_TRUE(runMainUntil([&] { return recorder.events() == "1 2 3"; }));
    // The queue is empty again, so 4 arrives during the send, with no pumping.
    subject->sendNext(4);
    EXPECT_EQ(recorder.events(), "1 2 3 4");
}

} // namespace
