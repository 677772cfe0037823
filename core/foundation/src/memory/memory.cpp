#include <kevra/foundation/memory.h>

#include <cstdlib>
#include <new>
#include <optional>

namespace kevra::mem {

namespace {
struct MemoryState {
    bool initialised = false;
    std::optional<StdAllocator> bootstrap;
    HeapAllocator* defaultAllocator = nullptr; // lives in memory taken from the bootstrap
    Stats stats;
    Stats frameStats;
};

MemoryState& state()
{
    static MemoryState s;
    return s;
}
} // namespace

void Init()
{
    MemoryState& s = state();
    if (s.initialised)
        return;
    s.bootstrap.emplace("bootstrap");
    void* place = s.bootstrap->Allocate(sizeof(HeapAllocator), alignof(HeapAllocator));
    if (!place) {
        s.bootstrap.reset();
        return;
    }
    s.defaultAllocator = new (place) HeapAllocator(*s.bootstrap, "default");
    s.initialised = true;
}

void Shutdown()
{
    MemoryState& s = state();
    if (!s.initialised)
        return;
    s.defaultAllocator->~HeapAllocator();
    s.bootstrap->Free(s.defaultAllocator);
    s.defaultAllocator = nullptr;
    s.bootstrap.reset();
    s.initialised = false;
}

bool IsInitialized()
{
    return state().initialised;
}

Allocator* DefaultAllocator()
{
    return state().defaultAllocator;
}

void* Allocate(std::size_t size)
{
    return std::malloc(size);
}

void Free(void* memory)
{
    std::free(memory);
}

Stats GetStats()
{
    return state().stats;
}

Stats GetFrameStats()
{
    return state().frameStats;
}

void ClearFrameStats()
{
    state().frameStats = Stats {};
}

void LogStats()
{
}

void DiffStats(const Stats&, const Stats&)
{
}

} // namespace kevra::mem
