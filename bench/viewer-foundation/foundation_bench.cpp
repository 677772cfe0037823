#include <kevra/foundation/crc64.h>
#include <kevra/foundation/memory_stream.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {
constexpr std::size_t CHECKSUM_BYTES = 64u << 20;
constexpr int RECORD_BYTES = 1024;
constexpr int RECORDS = 4096;

const std::vector<unsigned char>& Buffer()
{
    static const std::vector<unsigned char> buffer = [] {
        std::vector<unsigned char> b(CHECKSUM_BYTES);
        std::mt19937 random(42);
        for (auto& byte : b)
            byte = static_cast<unsigned char>(random());
        return b;
    }();
    return buffer;
}

const std::vector<char>& Record()
{
    static const std::vector<char> record(RECORD_BYTES, 'r');
    return record;
}
} // namespace

// The media-asset checksum over 64 MiB.
static void BM_CRC64_64MiB(benchmark::State& state)
{
    const auto& buffer = Buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(kevra::CRC64(buffer.data(), static_cast<uint32_t>(buffer.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_CRC64_64MiB)->Name("checksum of 64 MiB/ours:CRC64")->Unit(benchmark::kMillisecond);

// The reference: zlib's crc32 over the same buffer.
static void BM_ZlibCRC32_64MiB(benchmark::State& state)
{
    state.counters["goal"] = 2.5; // the largest ratio of our time to this one's
    const auto& buffer = Buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, buffer.data(), static_cast<uInt>(buffer.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_ZlibCRC32_64MiB)->Name("checksum of 64 MiB/reference:zlib crc32")->Unit(benchmark::kMillisecond);

// 4096 records of 1 KiB into a growing memory stream (default 16384-byte steps).
static void BM_MemoryStreamWrite1KiBRecords(benchmark::State& state)
{
    const auto& record = Record();
    for (auto _ : state) {
        kevra::MemoryStream stream(0, kevra::MemoryStream::DEFAULT_GRANULARITY);
        for (int i = 0; i < RECORDS; ++i)
            stream.Write(record.data(), RECORD_BYTES);
        benchmark::DoNotOptimize(stream.Data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * RECORDS * RECORD_BYTES);
}
BENCHMARK(BM_MemoryStreamWrite1KiBRecords)->Name("4096 writes of 1 KiB/ours:MemoryStream");

// The reference: the same records appended to a std::vector (geometric growth).
static void BM_VectorAppend1KiBRecords(benchmark::State& state)
{
    state.counters["goal"] = 1; // the largest ratio of our time to this one's
    const auto& record = Record();
    for (auto _ : state) {
        std::vector<char> out;
        for (int i = 0; i < RECORDS; ++i)
            out.insert(out.end(), record.begin(), record.end());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * RECORDS * RECORD_BYTES);
}
BENCHMARK(BM_VectorAppend1KiBRecords)->Name("4096 writes of 1 KiB/reference:std::vector append");

BENCHMARK_MAIN();
