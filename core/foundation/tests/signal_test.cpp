/*
 * Checks how observers are registered, notified and removed on plain signals, on a signal mapped
 * from another one, and on a source that owns its signal. Observers are handed over as unique_ptr
 * and report back through references to locals of the test, so those locals are declared before
 * the signal and outlive it. Where order matters, a log of name plus value lets one comparison
 * show who ran, how often and in what order.
 */
#include <kevra/foundation/signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kevra;

namespace {
// The log is captured by reference and must outlive the observer, while the name is copied and may
// be a temporary. Value 4 reaching observer "a" is logged as "a4".
std::unique_ptr<Observer<int>> Recorder(std::vector<std::string>& log, std::string name)
{
    return std::make_unique<DynamicObserver<int>>([&log, name](const int& v) { log.push_back(name + std::to_string(v)); });
}
} // namespace

TEST(Signal, HandlesCountUpAcrossAllSignalsOfTheProcess)
{
    Signal<int> a;
    Signal<std::string> b;
    ObserverHandle first = a.AddObserver(std::make_unique<DynamicObserver<int>>([](const int&) {}));
    ObserverHandle second = b.AddObserver(std::make_unique<DynamicObserver<std::string>>([](const std::string&) {}));
    ObserverHandle third = a.AddObserver(std::make_unique<DynamicObserver<int>>([](const int&) {}));
    // Other tests in the process may have drawn handles already, so only a lower bound is known
    // for the first. The next two must follow without a gap, although they come from signals of
    // different types.
    EXPECT_GE(first, 1);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, first + 2);
}

TEST(Signal, SetNotifiesEveryObserverOnceInOrderOnlyWhenTheValueChanges)
{
    std::vector<std::string> log;
    Signal<int> signal(3);
    signal.AddObserver(Recorder(log, "a"));
    signal.AddObserver(Recorder(log, "b"));
    signal.Set(3);
    EXPECT_TRUE(log.empty());
    signal.Set(4);
    EXPECT_EQ(log, (std::vector<std::string> { "a4", "b4" }));
    EXPECT_EQ(signal.Get(), 4);
}

TEST(Signal, NotifyNowCallsTheNewObserverWithTheCurrentValue)
{
    std::vector<std::string> log;
    Signal<int> signal(9);
    signal.AddObserver(Recorder(log, "a"), true);
    EXPECT_EQ(log, (std::vector<std::string> { "a9" }));
}

TEST(Signal, RemovalMovesTheLastObserverIntoTheRemovedPlace)
{
    std::vector<std::string> log;
    Signal<int> signal;
    signal.AddObserver(Recorder(log, "a"));
    ObserverHandle b = signal.AddObserver(Recorder(log, "b"));
    signal.AddObserver(Recorder(log, "c"));
    signal.AddObserver(Recorder(log, "d"));
    // Removing b from a, b, c, d puts d into its slot and leaves a, d, c. After a removal,
    // notification order is therefore no longer registration order.
    signal.RemoveObserver(b);
    signal.RemoveObserver(12345678);
    signal.Set(1);
    EXPECT_EQ(log, (std::vector<std::string> { "a1", "d1", "c1" }));
    EXPECT_EQ(signal.ObserverCount(), 3u);
}

TEST(Signal, StaticObserverHoldsItsCallableByValue)
{
    int total = 0;
    auto add = [&total](const int& v) { total += v; };
    Signal<int> signal;
    // The lambda needs a name so that decltype can supply its type. The stored copy still adds to
    // the same total, because its capture is a reference: 5 + 7 = 12.
    signal.AddObserver(std::make_unique<StaticObserver<int, decltype(add)>>(add));
    signal.Set(5);
    signal.Set(7);
    EXPECT_EQ(total, 12);
}

TEST(MappedSignal, FollowsTheSourceAndNotifiesOnlyWhenTheMappedValueChanges)
{
    Signal<int> source(1);
    std::vector<bool> seen;
    {
        MappedSignal<bool, int> even(source, [](const int& v) { return v % 2 == 0; });
        EXPECT_FALSE(even.Get());
        even.AddObserver(std::make_unique<DynamicObserver<bool>>([&](const bool& v) { seen.push_back(v); }));
        // The mapped value starts false at 1, turns true at 2, stays true at 4 and turns false at
        // 5: three source changes, two notifications.
        source.Set(2);
        source.Set(4);
        source.Set(5);
        EXPECT_EQ(seen, (std::vector<bool> { true, false }));
        EXPECT_EQ(source.ObserverCount(), 1u);
    }
    // Destroying the mapped signal must take its observer off the source, or the next Set would
    // call into a dead object.
    EXPECT_EQ(source.ObserverCount(), 0u);
    source.Set(6);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(SignalSource, DestroyingItDestroysTheObservers)
{
    struct Counted final : Observer<int> {
        explicit Counted(int& d) : destroyed(d) {}
        ~Counted() override { ++destroyed; }
        void OnChange(const int&) override {}
        int& destroyed;
    };
    int destroyed = 0;
    {
        SignalSource<int> source(1);
        source.GetSignal().AddObserver(std::make_unique<Counted>(destroyed));
        source.GetSignal().AddObserver(std::make_unique<Counted>(destroyed));
        source.Set(2);
        EXPECT_EQ(source.Get(), 2);
    }
    EXPECT_EQ(destroyed, 2);
}
