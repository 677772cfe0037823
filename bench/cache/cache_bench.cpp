/*
 * Times a disk cache that must evict as it goes against plain file calls that write and read the
 * same bytes. Both loops store an entry and read it straight back, key by key, so the two rows
 * differ only in what the cache adds. Each iteration works in a fresh temporary folder, made while
 * the clock is paused.
 */
#include <app/foundation/environment/disk_cache.h>

#include <platform/foundation/files.h>
#include <testing/support/temp_dir.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace pf = platform::foundation;

namespace {

constexpr int kEntries = 10000;
constexpr std::size_t kEntrySize = 64 * 1024;

std::string keyOf(int i) { return "https://media.example.com/kevra/" + std::to_string(i) + ".png"; }

// Puts then gets 10,000 entries of 64 KiB under a budget of a quarter of them, so
// eviction passes run all along.
void BM_DiskCachePutGetWithEviction(benchmark::State& state)
{
    // One shared object serves every put, so no payload is allocated or filled inside the timed
    // loop.
    auto object = std::make_shared<const pf::Data>(kEntrySize, 'm');
    for (auto _ : state) {
        state.PauseTiming();
        // Declared before the cache, so the cache is destroyed first and its folder outlives it.
        testing::support::TempDir dir;
        auto cache = QVDiskCache::create((dir / "cache").string(), QVFileManager::defaultManager());
        // 65,536 × 10,000 / 4 = 163,840,000 bytes, the payload of 2,500 entries.
        cache->setMaxDiskAllocationInBytes(kEntrySize * kEntries / 4);
        state.ResumeTiming();
        for (int i = 0; i < kEntries; ++i) {
            cache->setObjectForKey(object, keyOf(i));
            benchmark::DoNotOptimize(cache->objectForKey(keyOf(i)));
        }
        // Waiting inside the timed part charges the cache for evictions still running, and lets
        // the count below see a settled folder.
        cache->waitUntilEvictionFinished();
        state.PauseTiming();
        state.counters["kept"] = static_cast<double>(cache->allFilePaths().size());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_DiskCachePutGetWithEviction)->Name("disk cache put + get of 10,000 × 64 KiB/ours")->Unit(benchmark::kMillisecond)->Iterations(1);

// The reference: the same files, at the same paths, written and read straight away.
void BM_DirectFileWriteRead(benchmark::State& state)
{
    state.counters["goal"] = 2; // the largest ratio of our time to this one's
    pf::Data object(kEntrySize, 'm');
    for (auto _ : state) {
        state.PauseTiming();
        testing::support::TempDir dir;
        std::vector<std::string> paths;
        for (int i = 0; i < kEntries; ++i) {
            // The cache's own naming gives the paths: the first two characters of the file name
            // are the bucket folder, made here untimed.
            auto name = QVDiskCache::fileNameForKey(keyOf(i));
            auto bucket = dir / name.substr(0, 2);
            (void)pf::createDirectory(bucket);
            paths.push_back((bucket / name).string());
        }
        state.ResumeTiming();
        for (int i = 0; i < kEntries; ++i) {
            int fd = ::open(paths[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            benchmark::DoNotOptimize(::write(fd, object.data(), object.size()));
            ::close(fd);
            benchmark::DoNotOptimize(pf::readFile(paths[i]));
        }
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_DirectFileWriteRead)->Name("disk cache put + get of 10,000 × 64 KiB/reference:direct file write + read")->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
