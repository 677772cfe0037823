// The media copier of exports against the standard library's own file copy of the same
// 64 files (1 GiB in all) in the same run: the chunking and progress calls that keep a copy
// cancellable must cost next to nothing.
#include <app/transfer/cancellable_file_manager.h>

#include <platform/foundation/files.h>

#include <testing/support/temp_dir.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFileCount = 64;
constexpr std::size_t kFileSize = (1u << 30) / kFileCount;

struct Files {
    testing::support::TempDir dir;
    std::vector<std::string> sources;
    std::vector<std::string> targets;

    Files()
    {
        std::string bytes(kFileSize, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        std::filesystem::create_directories(dir.path() / "in");
        std::filesystem::create_directories(dir.path() / "out");
        for (int i = 0; i < kFileCount; ++i) {
            auto name = "media" + std::to_string(i) + ".jpg";
            (void)platform::foundation::writeFile(dir.path() / "in" / name, bytes, false);
            sources.push_back((dir.path() / "in" / name).string());
            targets.push_back((dir.path() / "out" / name).string());
        }
        // One untimed pass first: whichever side ran first would otherwise pay for bringing
        // the sources and the target blocks into memory.
        for (int i = 0; i < kFileCount; ++i)
            std::filesystem::copy_file(sources[i], targets[i], std::filesystem::copy_options::overwrite_existing);
        clearTargets();
        ::sync(); // so that neither side pays for writing the sources back
    }
    void clearTargets()
    {
        for (const auto& target : targets)
            std::filesystem::remove(target);
    }
};

Files& files()
{
    static Files made;
    return made;
}

void BM_StdCopyFile(benchmark::State& state)
{
    auto& f = files();
    for (auto _ : state) {
        state.PauseTiming();
        f.clearTargets();
        ::sync();
        state.ResumeTiming();
        for (int i = 0; i < kFileCount; ++i)
            std::filesystem::copy_file(f.sources[i], f.targets[i], std::filesystem::copy_options::overwrite_existing);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize * kFileCount));
    state.counters["goal"] = 1.1; // the largest ratio of our time to this one's
}
BENCHMARK(BM_StdCopyFile)->Name("copy of 64 media files, 1 GiB/reference:std::filesystem::copy_file")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CancellableCopy(benchmark::State& state)
{
    auto& f = files();
    auto copier = QVCancellableFileManager::sharedInstance();
    for (auto _ : state) {
        state.PauseTiming();
        f.clearTargets();
        ::sync();
        state.ResumeTiming();
        std::uint64_t total = 0;
        bool ok = copier->copyFilesAtPathsToPaths(f.sources, f.targets, [](std::uint64_t, bool*) {}, &total, nullptr);
        if (!ok || total != kFileSize * kFileCount)
            state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize * kFileCount));
}
BENCHMARK(BM_CancellableCopy)->Name("copy of 64 media files, 1 GiB/ours")->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
