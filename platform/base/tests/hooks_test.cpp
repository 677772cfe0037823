/*
 * Checks listeners that run before and after a named method. Listeners are stored by name and
 * fired with a list of arguments, either by hand on a local registry or by a HookScope, which uses
 * the shared registry behind hooks().
 */
#include <platform/base/hooks.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::base;

TEST(Hooks, BeforeAndAfterRunInOrderWithArguments)
{
    HookRegistry registry;
    std::vector<std::string> calls;
    registry.before("QVListViewModel.openKevra", [&](const HookArguments& args) {
        calls.push_back("before1:" + std::any_cast<std::string>(args.at(0)));
    });
    registry.before("QVListViewModel.openKevra", [&](const HookArguments&) { calls.push_back("before2"); });
    registry.after("QVListViewModel.openKevra", [&](const HookArguments&) { calls.push_back("after"); });
    registry.after("Other.method", [&](const HookArguments&) { calls.push_back("other"); });

    registry.fireBefore("QVListViewModel.openKevra", { std::string("k1") });
    calls.push_back("body");
    registry.fireAfter("QVListViewModel.openKevra", { std::string("k1") });

    EXPECT_EQ(calls, (std::vector<std::string> { "before1:k1", "before2", "body", "after" }));
}

TEST(Hooks, RemovedListenerIsSkippedEvenDuringAFire)
{
    HookRegistry registry;
    int second = 0;
    HookToken secondToken = 0;
    // The token is captured by reference because the second listener does not exist yet; it is
    // assigned before the fire, so the first listener removes the second just ahead of its turn.
    registry.before("p", [&](const HookArguments&) { registry.remove(secondToken); });
    secondToken = registry.before("p", [&](const HookArguments&) { ++second; });
    registry.fireBefore("p");
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(registry.hasListeners("p"));
    registry.removeAll();
    EXPECT_FALSE(registry.hasListeners("p"));
}

TEST(Hooks, ScopeFiresAfterOnEarlyReturn)
{
    std::vector<std::string> calls;
    auto t1 = hooks().before("Scoped.run", [&](const HookArguments&) { calls.push_back("before"); });
    auto t2 = hooks().after("Scoped.run", [&](const HookArguments&) { calls.push_back("after"); });
    [&] {
        // The before listeners run here, and the after listeners run when the scope is destroyed,
        // which covers the early return.
        HookScope scope("Scoped.run");
        calls.push_back("body");
        return;
    }();
    // These listeners refer to the local vector and sit in a registry that outlives the test.
    hooks().remove(t1);
    hooks().remove(t2);
    EXPECT_EQ(calls, (std::vector<std::string> { "before", "body", "after" }));
}
