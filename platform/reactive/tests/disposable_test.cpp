/*
 * Checks who runs a clean-up closure, when and how often, for four ways of owning one: a handle
 * shared by copies, a group, a replaceable slot and a scope. The closures count or log their runs
 * into locals, so the tests can read the effect right after a call. The order of calls matters: a
 * group or slot that was disposed stays so, and what it is given later is disposed on arrival.
 */
#include <platform/reactive/disposable.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace platform::reactive;

TEST(Disposable, RunsItsCleanUpOnceWhenManyThreadsDispose)
{
    std::atomic<int> runs { 0 };
    auto disposable = Disposable::create([&] { ++runs; });
    std::vector<std::thread> threads;
    // Every thread holds its own copy of the handle, so a single run shows that the copies share
    // one clean-up state.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([disposable] { disposable.dispose(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(disposable.isDisposed());
}

TEST(Disposable, CompositeDisposesMembersAndWhatIsAddedLate)
{
    int first = 0, late = 0, removed = 0;
    CompositeDisposable composite;
    auto keep = Disposable::create([&] { ++removed; });
    composite.add(Disposable::create([&] { ++first; }));
    composite.add(keep);
    composite.remove(keep);
    composite.dispose();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(removed, 0) << "a removed member is forgotten, not disposed";
    composite.add(Disposable::create([&] { ++late; }));
    EXPECT_EQ(late, 1) << "added after the composite was disposed";
    EXPECT_EQ(composite.count(), 0u);
}

TEST(Disposable, SerialReplacesAndDisposesThePrevious)
{
    std::vector<int> disposed;
    SerialDisposable serial;
    serial.set(Disposable::create([&] { disposed.push_back(1); }));
    serial.set(Disposable::create([&] { disposed.push_back(2); }));
    EXPECT_EQ(disposed, (std::vector<int> { 1 }));
    serial.dispose();
    EXPECT_EQ(disposed, (std::vector<int> { 1, 2 }));
    serial.set(Disposable::create([&] { disposed.push_back(3); }));
    EXPECT_EQ(disposed, (std::vector<int> { 1, 2, 3 })) << "set after disposal disposes at once";
}

TEST(Disposable, ScopedDisposesAtTheEndOfItsScopeOnly)
{
    int runs = 0;
    {
        ScopedDisposable outer;
        {
            ScopedDisposable inner(Disposable::create([&] { ++runs; }));
            // Ownership moves to outer before inner is destroyed, so the clean-up waits for
            // outer's scope to close.
            outer = std::move(inner);
        }
        EXPECT_EQ(runs, 0) << "the moved-from scope owns nothing";
    }
    EXPECT_EQ(runs, 1);
}
