#include <platform/dispatch/memory.h>
#include <platform/dispatch/queue.h>

#include <atomic>

#include <malloc.h>

namespace platform::dispatch {

namespace {

std::atomic<bool> g_trimPending { false };
std::atomic<std::size_t> g_trims { 0 };

} // namespace

void returnFreedMemoryNow()
{
    // Every arena, not only the top of the main heap: the free pages inside them are released too.
    malloc_trim(0);
    g_trims.fetch_add(1);
}

void returnFreedMemorySoon(Duration delay)
{
    if (g_trimPending.exchange(true))
        return;
    globalQueue()->after(delay, [] {
        g_trimPending = false;
        returnFreedMemoryNow();
    });
}

std::size_t freedMemoryReturns() { return g_trims.load(); }

} // namespace platform::dispatch
