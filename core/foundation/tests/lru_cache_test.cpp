/*
 * Runs short scripts of operations against a cache whose limit is the summed size of its values,
 * not their number. Each case gets a fresh cache, checks the result of its steps as they run, then
 * compares the keys and the size that remain. The policy makes a value its own size, so one number
 * in a step serves as both.
 */
#include <kevra/foundation/lru_cache.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Values are their own size.
struct SizePolicy {
    static uint64_t GetSize(uint64_t value) { return value; }
};
using Cache = kevra::LRUCache<std::string, uint64_t, SizePolicy>;

struct Step {
    char op; // 'i' insert, 'f' find, 'e' evict, 'r' remove
    std::string key;
    // Matters to insert steps alone; the other operations ignore it.
    uint64_t size;
    bool expected; // insert: stored; find/remove: present
};

struct Case {
    const char* name;
    uint64_t capacity;
    std::vector<Step> steps;
    std::vector<std::string> left; // keys held at the end
    uint64_t size;
};

class LRUCacheCases : public ::testing::TestWithParam<Case> {};

TEST_P(LRUCacheCases, HoldsWhatTheStepsLeave)
{
    const Case& c = GetParam();
    Cache cache(c.capacity);
    for (const Step& step : c.steps) {
        // The same few checks serve every case, so this names the step in a failure message.
        SCOPED_TRACE(std::string(1, step.op) + " " + step.key);
        switch (step.op) {
        case 'i': EXPECT_EQ(cache.Insert(step.key, step.size), step.expected); break;
        case 'f': EXPECT_EQ(cache.Find(step.key) != nullptr, step.expected); break;
        case 'r': EXPECT_EQ(cache.Remove(step.key), step.expected); break;
        case 'e': cache.Evict(); break;
        }
        // The limit must hold between steps too, also after a refused insert.
        EXPECT_LE(cache.GetSize(), c.capacity);
    }
    // Together with the key checks below, an equal count shows that no unlisted key is left.
    EXPECT_EQ(cache.GetCount(), c.left.size());
    for (const std::string& key : c.left)
        EXPECT_TRUE(cache.Contains(key)) << key;
    EXPECT_EQ(cache.GetSize(), c.size);
}

// In evicts_oldest_until_it_fits, a, b and c fill 4 + 4 + 2 = 10. Inserting d with 7 drops a (6 +
// 7 is still 13), then b (2 + 7 = 9 fits). In too_large_empties_then_fails, 11 can never fit into
// 10, yet a is gone before the insert gives up.
INSTANTIATE_TEST_SUITE_P(Table, LRUCacheCases,
    ::testing::Values(Case { "capacity_zero_refuses", 0, { { 'i', "a", 0, false } }, {}, 0 },
        Case { "present_key_refused", 10, { { 'i', "a", 3, true }, { 'i', "a", 4, false } }, { "a" }, 3 },
        Case { "exact_fit", 10, { { 'i', "a", 4, true }, { 'i', "b", 6, true } }, { "a", "b" }, 10 },
        Case { "evicts_oldest_until_it_fits", 10,
            { { 'i', "a", 4, true }, { 'i', "b", 4, true }, { 'i', "c", 2, true }, { 'i', "d", 7, true } }, { "c", "d" },
            9 },
        Case { "find_makes_recent", 10,
            { { 'i', "a", 4, true }, { 'i', "b", 4, true }, { 'f', "a", 0, true }, { 'i', "c", 4, true } }, { "a", "c" },
            8 },
        Case { "too_large_empties_then_fails", 10, { { 'i', "a", 4, true }, { 'i', "big", 11, false } }, {}, 0 },
        Case { "evict_empty_is_harmless", 10, { { 'e', "", 0, false }, { 'i', "a", 1, true } }, { "a" }, 1 },
        Case { "evict_takes_oldest", 10, { { 'i', "a", 1, true }, { 'i', "b", 2, true }, { 'e', "", 0, false } },
            { "b" }, 2 },
        Case { "remove_subtracts", 10,
            { { 'i', "a", 3, true }, { 'r', "a", 0, true }, { 'r', "a", 0, false }, { 'f', "a", 0, false } }, {}, 0 }),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(LRUCache, CountsLookupsAndHits)
{
    Cache cache(10);
    cache.Insert("a", 1);
    cache.Find("a");
    // A miss counts as a lookup but not as a hit, which gives 3 and 2; the insert counts as
    // neither.
    cache.Find("b");
    cache.Find("a");
    EXPECT_EQ(cache.GetLookups(), 3);
    EXPECT_EQ(cache.GetHits(), 2);
    cache.Clear();
    EXPECT_EQ(cache.GetSize(), 0u);
    EXPECT_EQ(cache.GetCount(), 0u);
}

} // namespace
