#include "recorder.h"

#include <platform/reactive/observable_object.h>
#include <platform/reactive/property.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>

// Counts the blocks this thread takes while asked to: what an object costs is the blocks it
// holds, and a library makes such objects by the ten thousand.
namespace {
thread_local bool counting = false;
thread_local int blocks = 0;
} // namespace

// Not inlined, so that no caller sees the free() behind a delete.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    if (counting)
        ++blocks;
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

using namespace platform::reactive;
using reactive_test::record;

namespace {

// Exposes its property at the first lookup, as a library's kevras do.
class Quiet final : public ObservableObject {
public:
    LazyProperty<int>& state() { return m_state; }

private:
    void exposeProperties() override { exposeProperty("state", m_state); }
    LazyProperty<int> m_state { 1 };
};

class Bare final : public ObservableObject {};

TEST(ObservableObject, OneNobodyObservesHoldsNoBlockBesideItsOwn)
{
    struct Case {
        const char* what;
        std::function<std::shared_ptr<ObservableObject>()> make;
    };
    for (const auto& c : {
             Case { "a property set and read, never observed",
                 [] {
                     auto object = std::make_shared<Quiet>();
                     object->state().setValue(2);
                     return object->state().value() == 2 ? object : nullptr;
                 } },
             Case { "no properties", [] { return std::make_shared<Bare>(); } },
         }) {
        blocks = 0;
        counting = true;
        auto object = c.make();
        counting = false;
        ASSERT_TRUE(object) << c.what;
        EXPECT_EQ(blocks, 1) << c.what << ": the object's own block only";
    }
    // Observed later, it is observed as ever.
    auto quiet = std::make_shared<Quiet>();
    quiet->state().setValue(3);
    EXPECT_TRUE(quiet->isObservable("state"));
    EXPECT_EQ(record(quiet->observe<int>("state").take(1)), "3 |");
}

TEST(LazyProperty, NeverObservedIsItsValueBesideALockAndOnePointer)
{
    // A kevra holds six of them, a library ten thousand kevras and as many copies.
    EXPECT_LE(sizeof(LazyProperty<unsigned>), sizeof(unsigned) + sizeof(std::shared_ptr<int>) + alignof(unsigned));
    EXPECT_LE(sizeof(LazyProperty<std::shared_ptr<const int>>), 2 * sizeof(std::shared_ptr<int>) + alignof(std::shared_ptr<int>));
}

} // namespace
