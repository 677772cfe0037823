/*
 * Drives the container through registration, resolution, completion steps and assemblies, and
 * judges it by pointer identity and call counts. A factory is registered first, may get a scope or
 * a completion step through the returned entry, and runs when resolve asks for its service.
 * Container scope should keep one instance across resolutions, while graph scope shares one only
 * inside a single outermost resolve. An unknown service gives null, whereas a factory cycle
 * surfaces as an AssertionFailure exception.
 */
#include <app/container/assembler.h>
#include <app/container/container.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using di::Container;
using di::ObjectScope;
using di::Resolver;

namespace {

struct Leaf {
    int serial = 0;
};

// Filled by two resolves inside one factory, so comparing left with right shows sharing within a
// graph, and comparing two pairs shows sharing across graphs.
struct Pair {
    std::shared_ptr<Leaf> left;
    std::shared_ptr<Leaf> right;
};

struct Node {
    std::shared_ptr<Node> peer;
};

// Keeps assertion logs out of the test output while a fatal path is exercised.
class QuietAssertions {
public:
    QuietAssertions() { platform::base::setLogSink([](platform::base::LogLevel, std::string_view) {}); }
    ~QuietAssertions() { platform::base::setLogSink(nullptr); }
};

// Numbers leaves by call: the first has serial 1, the second 2. The counter is captured by
// reference, so it must live as long as the factory can still be called.
std::function<std::shared_ptr<Leaf>(Resolver&)> countingLeaf(int& made)
{
    return [&made](Resolver&) { return std::make_shared<Leaf>(Leaf { ++made }); };
}

} // namespace

struct ScopeCase {
    const char* name;
    ObjectScope scope;
    bool sameAcrossResolutions;
};

class ContainerScopeTest : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(ContainerScopeTest, KeepsOrRemakesTheInstance)
{
    auto container = Container::create();
    int made = 0;
    container->registerService<Leaf>(countingLeaf(made)).inObjectScope(GetParam().scope);

    auto first = container->resolve<Leaf>();
    auto second = container->resolve<Leaf>();
    // Two null results would compare equal and pass for a shared instance, so null is ruled out
    // first.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first == second, GetParam().sameAcrossResolutions);
    EXPECT_EQ(made, GetParam().sameAcrossResolutions ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Scopes, ContainerScopeTest,
    ::testing::Values(ScopeCase { "container", ObjectScope::container, true }, ScopeCase { "graph", ObjectScope::graph, false }),
    [](auto& info) { return std::string(info.param.name); });

TEST(Container, DefaultScopeIsGraphUnlessGiven)
{
    auto container = Container::create();
    EXPECT_EQ(container->registerService<Leaf>([](Resolver&) { return std::make_shared<Leaf>(); }).objectScope(), ObjectScope::graph);
    auto shared = Container::create(ObjectScope::container);
    EXPECT_EQ(shared->registerService<Leaf>([](Resolver&) { return std::make_shared<Leaf>(); }).objectScope(), ObjectScope::container);
}

TEST(Container, GraphScopedInstanceIsSharedWithinOneResolutionOnly)
{
    auto container = Container::create();
    int made = 0;
    container->registerService<Leaf>(countingLeaf(made));
    // Both inner resolves run inside the outer resolve of the pair, so they belong to one graph.
    container->registerService<Pair>([](Resolver& r) { return std::make_shared<Pair>(Pair { r.resolve<Leaf>(), r.resolve<Leaf>() }); });

    auto one = container->resolve<Pair>();
    auto two = container->resolve<Pair>();
    EXPECT_EQ(one->left, one->right);
    EXPECT_NE(one->left, two->left);
    // Two pairs with one shared leaf each make 2 leaves; without sharing there would be 4.
    EXPECT_EQ(made, 2);
}

TEST(Container, NamesAreSeparateRegistrationsAndTheEmptyNameIsOne)
{
    auto container = Container::create(ObjectScope::container);
    // A registration without a name is its own entry, so the one named "" must not overwrite it:
    // serial 1 and serial 2 both stay reachable.
    container->registerService<Leaf>([](Resolver&) { return std::make_shared<Leaf>(Leaf { 1 }); });
    container->registerService<Leaf>("", [](Resolver&) { return std::make_shared<Leaf>(Leaf { 2 }); });
    container->registerService<Leaf>("thumbnail", [](Resolver&) { return std::make_shared<Leaf>(Leaf { 3 }); });
    container->registerService<Leaf>("Thumbnail", [](Resolver&) { return std::make_shared<Leaf>(Leaf { 4 }); });

    EXPECT_EQ(container->resolve<Leaf>()->serial, 1);
    EXPECT_EQ(container->resolve<Leaf>("")->serial, 2);
    EXPECT_EQ(container->resolve<Leaf>("thumbnail")->serial, 3);
    EXPECT_EQ(container->resolve<Leaf>("Thumbnail")->serial, 4);
    EXPECT_EQ(container->resolve<Leaf>("cookie"), nullptr);
    EXPECT_EQ(container->resolve<Pair>(), nullptr);
}

TEST(Container, LaterRegistrationOfTheSamePairReplacesTheEarlier)
{
    auto container = Container::create();
    container->registerService<Leaf>("host", [](Resolver&) { return std::make_shared<Leaf>(Leaf { 1 }); });
    container->registerService<Leaf>("host", [](Resolver&) { return std::make_shared<Leaf>(Leaf { 2 }); });
    EXPECT_EQ(container->resolve<Leaf>("host")->serial, 2);
}

TEST(Container, FactoryThatMakesNothingYieldsNothingAndIsAskedAgain)
{
    auto container = Container::create(ObjectScope::container);
    int calls = 0;
    int completions = 0;
    // Call 1 returns null, call 2 makes a leaf. Even under container scope the null must not be
    // kept, or the second resolve would not reach the factory.
    container->registerService<Leaf>([&](Resolver&) -> std::shared_ptr<Leaf> { return ++calls == 1 ? nullptr : std::make_shared<Leaf>(); })
        .initCompleted([&](Resolver&, const std::shared_ptr<Leaf>&) { ++completions; });

    EXPECT_EQ(container->resolve<Leaf>(), nullptr);
    EXPECT_EQ(completions, 0);
    auto made = container->resolve<Leaf>();
    EXPECT_NE(made, nullptr);
    // Answered from the kept instance, so calls stays at 2 and the completion step is not run
    // again.
    EXPECT_EQ(container->resolve<Leaf>(), made);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(completions, 1);
}

TEST(Container, FactoryReceivesTheContainerAsResolver)
{
    auto container = Container::create();
    Resolver* seen = nullptr;
    container->registerService<Leaf>([&](Resolver& r) {
        seen = &r;
        return std::make_shared<Leaf>();
    });
    container->resolve<Leaf>();
    EXPECT_EQ(seen, static_cast<Resolver*>(container.get()));
}

class ContainerCompletionTest : public ::testing::TestWithParam<ObjectScope> {};

TEST_P(ContainerCompletionTest, StepResolvingItsOwnRegistrationGetsTheInstanceBeingCompleted)
{
    auto container = Container::create();
    int completions = 0;
    container->registerService<Node>([](Resolver&) { return std::make_shared<Node>(); })
        .inObjectScope(GetParam())
        .initCompleted([&](Resolver& r, const std::shared_ptr<Node>& node) {
            ++completions;
            // The node exists but its resolve has not returned yet. Were a second node made here,
            // peer would differ from node and the step would run again, pushing completions past
            // 1.
            node->peer = r.resolve<Node>();
        });

    auto node = container->resolve<Node>();
    EXPECT_EQ(node->peer, node);
    EXPECT_EQ(completions, 1);
    node->peer.reset(); // the self-reference would outlive the test
}

TEST_P(ContainerCompletionTest, CycleClosedInAStepLeavesOneInstanceOfEachWhicheverIsResolvedFirst)
{
    // A's factory needs B; B takes A only in its completion step.
    struct A {
        std::shared_ptr<Node> b;
    };
    // Starting from A, B is made while A's factory is still running; starting from B, B is already
    // made when its step asks for A. Both paths must end in the same shape.
    for (bool aFirst : { true, false }) {
        SCOPED_TRACE(aFirst ? "A first" : "B first");
        auto container = Container::create(GetParam());
        // Weak pointers record each A without keeping it alive, so the final count covers
        // survivors only and permits an A that was made and then dropped.
        std::vector<std::weak_ptr<A>> madeA;
        auto aOfB = std::make_shared<std::shared_ptr<A>>(); // what B's step received
        container->registerService<A>([&](Resolver& r) {
            auto a = std::make_shared<A>(A { r.resolve<Node>() });
            madeA.push_back(a);
            return a;
        });
        // The container is captured by reference, because a copied shared_ptr held by its own
        // completion step would keep the container alive for good.
        container->registerService<Node>([](Resolver&) { return std::make_shared<Node>(); })
            .initCompleted([&container, aOfB](Resolver& r, const std::shared_ptr<Node>&) {
                *aOfB = r.resolve<A>();
                ASSERT_EQ(&r, static_cast<Resolver*>(container.get()));
            });

        std::shared_ptr<A> a;
        std::shared_ptr<Node> b;
        if (aFirst) {
            a = container->resolve<A>();
            b = a->b;
        } else {
            b = container->resolve<Node>();
            a = *aOfB;
        }
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->b, b);
        EXPECT_EQ(*aOfB, a);
        int alive = 0;
        for (auto& weak : madeA)
            alive += weak.expired() ? 0 : 1;
        EXPECT_EQ(alive, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Scopes, ContainerCompletionTest, ::testing::Values(ObjectScope::container, ObjectScope::graph),
    [](auto& info) { return std::string(info.param == ObjectScope::container ? "container" : "graph"); });

TEST(Container, FactoryCycleIsFatalAndLeavesTheContainerUsable)
{
    QuietAssertions quiet;
    auto container = Container::create();
    // The factory asks for the node it is still building, so there is no instance to hand out,
    // unlike in a completion step.
    container->registerService<Node>([](Resolver& r) { return std::make_shared<Node>(Node { r.resolve<Node>() }); });
    container->registerService<Leaf>([](Resolver&) { return std::make_shared<Leaf>(Leaf { 7 }); });
    EXPECT_THROW(container->resolve<Node>(), platform::base::AssertionFailure);
    EXPECT_EQ(container->resolve<Leaf>()->serial, 7);
    // Two outermost resolves of a graph-scoped leaf must differ; a graph left open by the
    // exception would share one leaf between them.
    EXPECT_NE(container->resolve<Leaf>(), container->resolve<Leaf>()); // no graph left behind
}

namespace {

class RecordingAssembly final : public di::Assembly {
public:
    RecordingAssembly(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    void assemble(const std::shared_ptr<Container>& container) override
    {
        m_log.push_back("assemble " + m_name);
        // The size is read after the push, so the first assembly registers serial 1 and the second
        // serial 2.
        container->registerService<Leaf>([serial = int(m_log.size())](Resolver&) { return std::make_shared<Leaf>(Leaf { serial }); });
    }
    void loaded(Resolver& resolver) override
    {
        // Resolves instead of logging its own serial, which reveals whether later assemblies had
        // already registered.
        m_log.push_back("loaded " + m_name + " " + std::to_string(resolver.resolve<Leaf>()->serial));
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

} // namespace

TEST(Assembler, RunsEveryAssemblyInOrderThenTellsEachBeforeCreateReturns)
{
    std::vector<std::string> log;
    auto container = Container::create();
    auto assembler = di::Assembler::create(
        { std::make_shared<RecordingAssembly>("globals", log), std::make_shared<RecordingAssembly>("hosts", log) }, container);

    // Both loaded lines end in 2 because assembling finished before the first loaded call;
    // interleaving would give "loaded globals 1".
    EXPECT_EQ(log, (std::vector<std::string> { "assemble globals", "assemble hosts", "loaded globals 2", "loaded hosts 2" }));
    EXPECT_EQ(&assembler->resolver(), static_cast<Resolver*>(container.get()));
    EXPECT_EQ(assembler->resolver().resolve<Leaf>()->serial, 2); // the later assembly's registration won
}

TEST(Container, ConcurrentFirstResolutionsShareOneContainerScopedInstance)
{
    auto container = Container::create();
    std::atomic<int> made { 0 };
    container->registerService<Leaf>([&](Resolver&) {
        ++made;
        return std::make_shared<Leaf>();
    }).inObjectScope(ObjectScope::container);
    container->registerService<Pair>([](Resolver& r) { return std::make_shared<Pair>(Pair { r.resolve<Leaf>(), r.resolve<Leaf>() }); });

    constexpr int kThreads = 8;
    // Sized up front, so each thread writes its own element and the vector does not reallocate
    // meanwhile.
    std::vector<std::shared_ptr<Pair>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { seen[i] = container->resolve<Pair>(); });
    // Joining first makes the slots and the count readable without a lock.
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(made.load(), 1);
    for (const auto& pair : seen) {
        EXPECT_EQ(pair->left, seen[0]->left);
        // Right is compared with the first pair's left as well, so all 16 pointers of the 8 pairs
        // must name one leaf.
        EXPECT_EQ(pair->right, seen[0]->left);
    }
}
