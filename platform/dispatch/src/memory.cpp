#include <platform/dispatch/memory.h>
#include <platform/dispatch/queue.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <malloc.h>

namespace platform::dispatch {

namespace {

std::mutex g_lock;
bool g_trimPending = false;
// The trim waits until the calls have held off this long: until then work that frees memory
// is still going on (a sync's transfers, one after another).
TimePoint g_due {};
std::atomic<std::size_t> g_trims { 0 };

void trimWhenDue(Duration delay)
{
    globalQueue()->after(delay, [] {
        {
            std::lock_guard lock(g_lock);
            const Duration left = g_due - Clock::current()->now();
            if (left > Duration::zero()) {
                trimWhenDue(left);
                return;
            }
            g_trimPending = false;
        }
        returnFreedMemoryNow();
    });
}

// Few enough that a scroll's bursts on many workers land in shared heaps, enough that threads
// allocating at once seldom wait for each other's (at four, a returning start of a large library
// took a third more processor time).
constexpr unsigned kHeapArenas = 8;

// Blocks from this size on are mapped on their own. A thumbnail decoded, fitted and drawn into its
// card makes blocks of 300 KB to 1.2 MB; glibc would raise its threshold to the largest block freed
// and serve these from the heaps, where they left holes that a scroll's small blocks then pinned.
constexpr int kMappedFrom = 256 * 1024;

// As the library loads, before the program's main and its first threads: the window system's
// and the graphics driver's threads start before the pool, and each makes a heap.
[[maybe_unused]] const bool g_capped = (capHeapArenas(), true);

} // namespace

void capHeapArenas()
{
    mallopt(M_ARENA_MAX, static_cast<int>(kHeapArenas));
    mallopt(M_MMAP_THRESHOLD, kMappedFrom);
}

std::size_t largeBlockThreshold() { return kMappedFrom; }

unsigned heapArenaCap() { return kHeapArenas; }

void returnFreedMemoryNow()
{
    // Every arena, not only the top of the main heap: the free pages inside them are released too.
    // It holds each arena's lock while it walks it (tens of milliseconds for a heap of hundreds of
    // megabytes), so every thread that allocates meanwhile, the main thread among them, waits.
    malloc_trim(0);
    g_trims.fetch_add(1);
}

void returnFreedMemorySoon(Duration delay)
{
    std::lock_guard lock(g_lock);
    const TimePoint due = Clock::current()->now() + delay;
    if (g_trimPending) {
        g_due = std::max(g_due, due);
        return;
    }
    g_due = due;
    g_trimPending = true;
    trimWhenDue(delay);
}

std::size_t freedMemoryReturns() { return g_trims.load(); }

} // namespace platform::dispatch
