// 200,000 allocate/free pairs of mixed sizes through the buffer allocator, which packs mesh
// ranges into shared 4 MiB buffer objects, against malloc and free of the same sizes in the
// same order, in the same run. The allocator is given no data, so no upload is made and the
// figure is its own bookkeeping; the recording back end only sees the few blocks created.

#include <kevra/renderer/buffer_manager.h>
#include <kevra/renderer/testing/recording_backend.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace kr = kevra::render;

namespace {

constexpr int kPairs = 200000;
constexpr std::size_t kLive = 512; // ranges alive at once, like the meshes of a scene

// Sizes from 16 bytes to 64 KiB, mostly small, from a fixed sequence.
std::vector<uint32_t> MixedSizes()
{
    std::vector<uint32_t> sizes(kPairs);
    uint32_t seed = 12345;
    for (uint32_t& size : sizes) {
        seed = seed * 1664525u + 1013904223u;
        uint32_t bits = 4 + (seed >> 28); // 2^4 … 2^19, then cut
        size = 16 + ((seed >> 8) & ((1u << std::min(bits, 16u)) - 1));
    }
    return sizes;
}

// Each step allocates one size and frees the range made kLive steps before.
template <typename Alloc, typename Free>
void Churn(const std::vector<uint32_t>& sizes, Alloc alloc, Free free)
{
    using Handle = decltype(alloc(0u));
    std::vector<Handle> ring(kLive, nullptr);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        Handle& slot = ring[i % kLive];
        if (slot)
            free(slot);
        slot = alloc(sizes[i]);
        benchmark::DoNotOptimize(slot);
    }
    for (Handle& slot : ring) {
        if (slot)
            free(slot);
    }
}

void RunAllocator(kr::BufferAllocator& allocator, const std::vector<uint32_t>& sizes)
{
    Churn(sizes, [&](uint32_t size) { return allocator.Alloc(nullptr, size); },
        [&](kr::BufferAllocatorEntry* entry) { allocator.Free(entry); });
}

void RunMalloc(const std::vector<uint32_t>& sizes)
{
    Churn(sizes, [](uint32_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}

struct Setup {
    Setup() { allocator.SetBackend(&backend); }
    std::shared_ptr<kr::testing::CallLog> calls = std::make_shared<kr::testing::CallLog>();
    kr::testing::RecordingBackend backend { calls };
    kr::BufferAllocator allocator { kr::kVertexBuffer, false };
    std::vector<uint32_t> sizes = MixedSizes();
};

void BM_BufferAllocator(benchmark::State& state)
{
    Setup setup;
    for (auto _ : state) {
        RunAllocator(setup.allocator, setup.sizes);
        setup.calls->Clear();
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_BufferAllocator)->Unit(benchmark::kMillisecond);

void BM_Malloc(benchmark::State& state)
{
    std::vector<uint32_t> sizes = MixedSizes();
    for (auto _ : state)
        RunMalloc(sizes);
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_Malloc)->Unit(benchmark::kMillisecond);

// Both in one loop, so the ratio compares them under the same machine load.
void BM_AllocatorOverMalloc(benchmark::State& state)
{
    Setup setup;
    double allocatorSeconds = 0, mallocSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        RunAllocator(setup.allocator, setup.sizes);
        auto middle = std::chrono::steady_clock::now();
        RunMalloc(setup.sizes);
        auto end = std::chrono::steady_clock::now();
        setup.calls->Clear();
        allocatorSeconds += std::chrono::duration<double>(middle - start).count();
        mallocSeconds += std::chrono::duration<double>(end - middle).count();
    }
    state.counters["time_ratio"] = mallocSeconds > 0 ? allocatorSeconds / mallocSeconds : 0;
}
BENCHMARK(BM_AllocatorOverMalloc)->Unit(benchmark::kMillisecond);

} // namespace
