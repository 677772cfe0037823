#include "bench_files.h"

#include <kevra/image/image_loader.h>
#include <kevra/image/mipmap_generator.h>
#include <kevra/image/mipmap_writer.h>
#include <kevra/engine/job_system.h>

#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kSide = 8192;

// A line of /proc/self/status ("VmRSS", "VmHWM") in MiB.
double StatusMiB(const char* field)
{
    double kib = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        std::size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, field, length) == 0 && line[length] == ':')
                kib = std::atof(line + length + 1);
        }
        std::fclose(f);
    }
    return kib / 1024.0;
}

struct Measured {
    double seconds = 0;
    double peakMiB = 0;
    bool ok = false;
};

// Runs the work in a child process whose peak resident memory starts at what it has when
// the work begins, so that the figure is the work's own and no earlier benchmark's.
Measured InChild(const std::function<bool()>& work)
{
    Measured m;
    int channel[2];
    if (pipe(channel) != 0)
        return m;
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // Free memory still held from earlier work would otherwise leave the heap during
        // the work and hide part of its peak.
        malloc_trim(0);
        if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f); // resets the peak to the current resident size
            std::fclose(f);
        }
        double before = StatusMiB("VmRSS");
        bool ok = work();
        double peak = StatusMiB("VmHWM") - before;
        if (write(channel[1], &peak, sizeof peak) != sizeof peak)
            ok = false;
        _exit(ok ? 0 : 1);
    }
    close(channel[1]);
    if (read(channel[0], &m.peakMiB, sizeof m.peakMiB) != sizeof m.peakMiB)
        m.peakMiB = -1;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

void Report(benchmark::State& state, const Measured& m)
{
    if (!m.ok)
        state.SkipWithError("the work failed");
    state.SetIterationTime(m.seconds);
    state.counters["peak_MiB"] = std::max(state.counters["peak_MiB"].value, m.peakMiB);
}

// The levels that fit one tile are static, as the tiled image model asks.
class Callbacks final : public kevra::render::IMipmapCallbacks {
public:
    void OnMipmapLayoutCalculated(int, int, const std::vector<kevra::render::TileLayout>& layouts) override
    {
        m_firstStatic = int(layouts.size()) - 1;
        for (int i = 0; i < int(layouts.size()); ++i) {
            if (!layouts[std::size_t(i)].IsTiled()) {
                m_firstStatic = i;
                break;
            }
        }
    }
    int GetFirstStaticLevel() override { return m_firstStatic; }
    void OnTile(int, int, const kevra::Path&) override { ++tiles; }
    void OnTile(int, int, const kevra::render::ImageData&) override { ++images; }
    void OnMiplevelFinished(int) override {}
    void OnMipmapFinished(bool result) override
    {
        finished = true;
        success = result;
    }

    int tiles = 0;
    int images = 0;
    bool finished = false;
    bool success = false;

private:
    int m_firstStatic = 0;
};

// The whole generator: image information, the static levels in memory, then every tile
// file of the dynamic levels, on the job thread. The source is above the size from which
// images are read row by row, so no level is ever held whole.
void BM_MipmapGeneration(benchmark::State& state)
{
    const kevra::Path& source = imagebench::FastPngFile(kSide, int(state.range(0)));
    std::string dir = imagebench::BenchFolder() + "/mips";
    for (auto _ : state) {
        std::filesystem::remove_all(dir);
        Measured m = InChild([&] {
            kevra::JobSystem jobs;
            kevra::SwapJobSystem(&jobs);
            jobs.Start({});
            Callbacks callbacks;
            kevra::render::MipmapGenerator generator(source, kevra::Path(kevra::NONE, dir), false, &callbacks, {});
            generator.GenerateAsync();
            // The engine's frame step, as often as a 60 Hz frame would run it.
            while (!callbacks.finished) {
                if (jobs.Frame(16) == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(16));
            }
            jobs.Stop();
            return callbacks.success && callbacks.tiles > 300;
        });
        Report(state, m);
    }
}
// 8192 x 8192, and the same width twice as tall: the peak follows the width and the band
// sizes, not the number of pixels.
BENCHMARK(BM_MipmapGeneration)->Name("mipmap generation 8192²/ours")->Arg(kSide)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MipmapGeneration)->Name("BM_MipmapGeneration_8192x16384")->Arg(2 * kSide)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Reference: libvips's tile pyramid of the same file, read sequentially: 512-pixel tiles without
// overlap down to the level that fits one tile, PNG tiles at the generator's compression (level
// 3, no filter), with as many worker threads as the generator may use.
void BM_LibvipsDzsave_8192(benchmark::State& state)
{
    state.counters["goal"] = 1.2; // the largest ratio of our time to this one's
    const kevra::Path& source = imagebench::FastPngFile(kSide, kSide);
    std::string dir = imagebench::BenchFolder() + "/vips";
    for (auto _ : state) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        Report(state, InChild([&] {
            if (VIPS_INIT("bench_image") != 0)
                return false;
            vips_concurrency_set(kevra::render::kMaxTileEncoders);
            VipsImage* in = vips_image_new_from_file(source.GetString().c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
            if (!in)
                return false;
            int result = vips_dzsave(in, (dir + "/pyramid").c_str(), "tile_size", 512, "overlap", 0, "depth",
                VIPS_FOREIGN_DZ_DEPTH_ONETILE, "suffix", ".png[compression=3,filter=none]", nullptr);
            g_object_unref(in);
            vips_shutdown();
            return result == 0;
        }));
    }
}
BENCHMARK(BM_LibvipsDzsave_8192)->Name("mipmap generation 8192²/reference:libvips dzsave")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Reference: the same file decoded whole into one image.
void BM_DecodeWhole_8192(benchmark::State& state)
{
    const kevra::Path& source = imagebench::FastPngFile(kSide, kSide);
    for (auto _ : state)
        Report(state, InChild([&] { return kevra::render::LoadImageFile(source, false) != nullptr; }));
}
BENCHMARK(BM_DecodeWhole_8192)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Reference: the same file decoded row by row, each row dropped.
void BM_DecodeRows_8192(benchmark::State& state)
{
    const kevra::Path& source = imagebench::FastPngFile(kSide, kSide);
    for (auto _ : state) {
        Report(state, InChild([&] {
            int rows = 0;
            kevra::render::InlineImageLoaderCallbacks sink([](const kevra::render::ImageFileInfo&) { return true; },
                [&](const uint8_t*) { return ++rows > 0; });
            return kevra::render::LoadImageFileProgressive(source, sink) && rows == kSide;
        }));
    }
}
BENCHMARK(BM_DecodeRows_8192)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
