#include <platform/dispatch/memory.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

using namespace platform::dispatch;

namespace {

long residentKilobytesForTrim()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

bool trimsReach(std::size_t count)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (freedMemoryReturns() < count && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return freedMemoryReturns() >= count;
}

} // namespace

// A heap left as a large piece of work leaves it: most of it freed, a small live block after
// each freed one, so the allocator cannot shrink it from its end by itself.
TEST(ReturnFreedMemory, GivesAFragmentedHeapsFreePagesBackOnceForCallsMadeMeanwhile)
{
    constexpr std::size_t kBlocks = 1024, kBlockSize = 64 * 1024; // 64 MB, each below the mmap threshold
    std::vector<char*> freed(kBlocks), kept(kBlocks);
    for (std::size_t i = 0; i < kBlocks; ++i) {
        freed[i] = new char[kBlockSize];
        std::fill_n(freed[i], kBlockSize, char(i));
        kept[i] = new char[16];
    }
    for (auto* block : freed)
        delete[] block;
    const long before = residentKilobytesForTrim();

    const std::size_t trims = freedMemoryReturns();
    returnFreedMemorySoon(seconds(0.05));
    returnFreedMemorySoon(seconds(0.05));
    ASSERT_TRUE(trimsReach(trims + 1)) << "no trim ran";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(freedMemoryReturns(), trims + 1) << "the calls made before the trim ran were not one";
    const long after = residentKilobytesForTrim();
#if !defined(__SANITIZE_ADDRESS__)
    // At least half of the 64 MB freed goes back to the system.
    EXPECT_LT(after, before - 32 * 1024) << before << " kB before, " << after << " kB after";
#endif

    // A call after the trim arms the next one.
    returnFreedMemorySoon(seconds(0.01));
    EXPECT_TRUE(trimsReach(trims + 2));
    for (auto* block : kept)
        delete[] block;
}

class ReturnFreedMemoryLater : public testing::support::VirtualClockTest {
protected:
    // Moves the clock by `by`, one deadline at a time, and after each lets the shared queue run
    // what the clock gave it: the trim and its checks of the delay run there, not on the main queue.
    void advanceAndDrain(Duration by)
    {
        const TimePoint target = clock().now() + by;
        while (clock().fireNext(target))
            drainGlobalQueue();
        clock().advanceTo(target);
        drainGlobalQueue();
    }

private:
    static void drainGlobalQueue() { globalQueue()->syncBarrier([] {}); }
};

// A sync's transfers end one after another, each asking for a trim; the trim waits until they
// have held off for the delay, so it never walks the heap while they run.
TEST_F(ReturnFreedMemoryLater, WaitsUntilTheCallsHaveHeldOffForTheirDelay)
{
    const std::size_t trims = freedMemoryReturns();
    for (int call = 0; call < 10; ++call) {
        returnFreedMemorySoon(seconds(3));
        advanceAndDrain(seconds(1));
    }
    EXPECT_EQ(freedMemoryReturns(), trims) << "a trim ran while the calls kept coming";

    advanceAndDrain(seconds(1.5)); // 2.5 s after the last call
    EXPECT_EQ(freedMemoryReturns(), trims) << "the trim ran before the last call's delay had passed";
    advanceAndDrain(seconds(0.5));
    EXPECT_EQ(freedMemoryReturns(), trims + 1) << "no trim ran once the calls had held off";
    advanceAndDrain(seconds(10));
    EXPECT_EQ(freedMemoryReturns(), trims + 1) << "the calls made meanwhile were not one";
    EXPECT_EQ(clock().pendingCount(), 0u) << "a check of the delay is still waiting";
}

namespace {

// The heaps glibc has made so far, as its own report lists them.
int heapArenas()
{
    char* text = nullptr;
    std::size_t size = 0;
    FILE* report = open_memstream(&text, &size);
    malloc_info(0, report);
    std::fclose(report);
    int heaps = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at)
        ++heaps;
    std::free(text);
    return heaps;
}

// Threads alive at once, each allocating as it starts: every one of them would get a heap of its own.
void startManyThreadsThatAllocate(unsigned count)
{
    std::latch allocated(count);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < count; ++i)
        threads.emplace_back([&] {
            void* volatile block = std::malloc(256);
            allocated.arrive_and_wait();
            std::free(block);
        });
    for (auto& thread : threads)
        thread.join();
}

} // namespace

// The pool's workers, and every other thread, share a few heaps instead of growing one each. In a
// process of its own, whose heaps no other test made.
TEST(CapHeapArenas, ThreadsShareFewHeaps)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            startManyThreadsThatAllocate(4 * heapArenaCap() + 8);
            const int heaps = heapArenas();
            std::fprintf(stderr, "%d heaps\n", heaps);
            std::_Exit(heaps <= static_cast<int>(heapArenaCap()) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A large block freed does not make the next ones come from the heaps, where their pages would stay
// once they are freed: a block from the threshold on that the heaps have no room for is mapped on
// its own. In a process of its own, whose heaps hold no room left by other tests.
TEST(CapHeapArenas, LargeBlocksAreMappedOnTheirOwnWhateverWasFreedBefore)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator maps its own blocks";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // glibc marks a block mapped on its own in the size word before it.
            auto mapped = [](void* block) { return (static_cast<const std::size_t*>(block)[-1] & 0x2) != 0; };
            const std::size_t threshold = largeBlockThreshold();
            int heaped = 0;
            for (const std::size_t freedBefore : { 2 * threshold, 4 * threshold, 16 * threshold }) {
                void* volatile large = std::malloc(freedBefore);
                std::free(large);
                void* volatile block = std::malloc(threshold + 4096);
                if (!mapped(block)) {
                    std::fprintf(stderr, "a block of %zu bytes came from the heaps after one of %zu was freed\n", threshold + 4096, freedBefore);
                    ++heaped;
                }
                std::free(block);
            }
            std::_Exit(heaped);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}
