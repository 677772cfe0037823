#pragma once

#include <kevra/foundation/allocator.h>

#include <cstddef>
#include <cstdint>

namespace kevra::mem {

struct Stats final {
    uint64_t allocations = 0;
    uint64_t frees = 0;
    uint64_t bytesAllocated = 0;
    uint64_t bytesFreed = 0;
    uint64_t peakBytes = 0;
};

// Creates the bootstrap allocator and the "default" allocator over it; repeating is harmless.
void Init();
// Destroys both; repeating is harmless. The default allocator is null afterwards.
void Shutdown();
bool IsInitialized();
Allocator* DefaultAllocator();

// Plain system memory, counted by no allocator.
void* Allocate(std::size_t size);
void Free(void* memory);

// Nothing fills these yet; they stay zero.
Stats GetStats();
Stats GetFrameStats();
void ClearFrameStats();
void LogStats();
void DiffStats(const Stats& a, const Stats& b);

} // namespace kevra::mem
