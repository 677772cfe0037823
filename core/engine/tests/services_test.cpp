/*
 * Checks the service registry: how types get their numbers, how factories are replaced and how
 * long instances live. Most tests use the global registry, and a type's number is kept with the
 * type itself, so registrations carry over between tests.
 */
#include <kevra/engine/services.h>

#include <gtest/gtest.h>

namespace {

// With true as the second argument the type needs no Register call before Get; `made` counts
// constructions.
class Counter final : public kevra::Service<Counter, true> {
public:
    Counter() { ++made; }
    static inline int made = 0;
};

// With false the type has to be registered by hand, here with factories that pass different names.
class Named : public kevra::Service<Named, false> {
public:
    explicit Named(std::string name) : name(std::move(name)) {}
    std::string name;
};

class NeverRegistered final : public kevra::Service<NeverRegistered, false> {};

TEST(Services, RegisteringAgainReplacesTheFactoryButKeepsTheNumber)
{
    kevra::ServicesImpl& services = kevra::Services();
    services.Register<Named>([] { return std::make_shared<Named>("first"); });
    int32_t number = Named::GetTypeId();
    EXPECT_GE(number, 0);
    services.Register<Named>([] { return std::make_shared<Named>("second"); });
    EXPECT_EQ(Named::GetTypeId(), number);
    EXPECT_EQ(services.Get<Named>(number)->name, "second");
}

TEST(Services, TypesAreNumberedInRegistrationOrder)
{
    kevra::ServicesImpl registry;
    // Local types, so no other test can have numbered them before.
    struct A final : kevra::Service<A, true> {};
    struct B final : kevra::Service<B, true> {};
    registry.AutoRegister<A>();
    registry.AutoRegister<B>();
    EXPECT_EQ(B::GetTypeId(), A::GetTypeId() + 1);
}

TEST(Services, InstancesAreSharedWhileHeldAndMadeAnewAfterwards)
{
    kevra::ServicesImpl& services = kevra::Services();
    Counter::made = 0;
    auto first = services.Get<Counter>();
    auto again = services.Get<Counter>();
    EXPECT_EQ(first, again);
    EXPECT_EQ(Counter::made, 1);
    int32_t number = Counter::GetTypeId();
    // Both references must go, since either one would keep the instance alive.
    first.reset();
    again.reset();
    auto fresh = services.Get<Counter>(number);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(Counter::made, 2) << "the registry never owns an instance";
}

TEST(Services, UnknownOrEmptyFactoriesGiveNothing)
{
    kevra::ServicesImpl& services = kevra::Services();
    EXPECT_EQ(NeverRegistered::GetTypeId(), -1);
    EXPECT_FALSE(services.Get<NeverRegistered>(NeverRegistered::GetTypeId()));
    // A number that was never handed out gives null, not an error.
    EXPECT_FALSE(services.Get<NeverRegistered>(12345));
    services.Register<NeverRegistered>(nullptr);
    EXPECT_FALSE(services.Get<NeverRegistered>(NeverRegistered::GetTypeId()));
}

} // namespace
