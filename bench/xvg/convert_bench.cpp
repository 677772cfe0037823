// Converting a generated SWF of 5,000 shapes and 500 static texts into a frame definition,
// against parsing the same file alone through the load driver, in the same run.
#include "../../core/xvg/tests/swf_writer.h"

#include <kevra/foundation/path.h>
#include <kevra/renderer/xvg/swf_loader.h>
#include <kevra/xvg/abstract_swf_loader.h>

#include <testing/support/temp_dir.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

using namespace xvg::testing;

namespace {

// The movie is generated once, on first use, and written to a scratch file that both benchmarks
// load by path, so opening and inflating it counts on both sides. The reference plugs a handler
// that only counts tags into the load driver, while the other side runs the real converter. The
// difference between the two is therefore the cost of conversion.
constexpr int kShapes = 5000;
constexpr int kTexts = 500;

struct Fixture {
    std::filesystem::path dir;
    std::filesystem::path file;
    size_t size = 0;
};

const Fixture& File()
{
    static const Fixture fixture = [] {
        std::vector<SwfTag> tags;
        tags.push_back(FontTag(1, 3, "Sans", 60));
        // Id 1 is the font, 2 to 5001 are the shapes and 5002 to 5501 the texts, all within 16
        // bits.
        uint16_t id = 2;
        for (int i = 0; i < kShapes; ++i, ++id) {
            tags.push_back(DrawnShapeTag(id, static_cast<uint32_t>(i)));
            // The offsets wrap at 4000, so shapes pile up in one area: shape 600 gets 4200 % 4000
            // = 200 and 7800 % 4000 = 3800.
            tags.push_back(PlaceObject2Tag(id, id, i * 7 % 4000, i * 13 % 4000));
        }
        for (int i = 0; i < kTexts; ++i, ++id) {
            TextRun run { .font = 1, .height = 240, .rgb = 0x202020, .x = 0, .y = 200 };
            for (int g = 0; g < 24; ++g)
                run.glyphs.emplace_back(static_cast<uint8_t>((i + g) % 60), 100);
            tags.push_back(TextTag(id, { run }));
            tags.push_back(PlaceObject2Tag(id, id, 0, i * 20));
        }
        tags.push_back(ShowFrameTag());
        tags.push_back(EndTag());
        static const ::testing::support::TempDir scratch; // outlives the fixture
        Fixture f;
        f.dir = scratch.path();
        f.file = f.dir / "deck.swf";
        Bytes bytes = BuildSwf(tags, SwfOptions { .compression = Compression::Zlib });
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a loader opens the file.
        std::ofstream(f.file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        f.size = bytes.size();
        return f;
    }();
    return fixture;
}

// The load driver's walk alone: every tag parsed and skipped.
class ParseOnly final : public kevra::xvg::AbstractSWFLoader::Impl {
public:
    int Load(::xvg::swf::TagStream) override
    {
        // The tag's stream is left unread; what is timed is the driver's own work.
        ++tags;
        return 3;
    }
    void Finish() override {}
    size_t tags = 0;
};

class ParseOnlyLoader final : public kevra::xvg::AbstractSWFLoader {
public:
    ParseOnlyLoader() : AbstractSWFLoader(std::make_unique<ParseOnly>()) {}
};

void BM_ParseThroughLoadDriver(benchmark::State& state)
{
    state.counters["goal"] = 3; // the largest ratio of our time to this one's
    const Fixture& f = File();
    kevra::Path path(kevra::NONE, f.file.string());
    for (auto _ : state) {
        // The loader is made anew for each pass, so no state carries over from the last one.
        ParseOnlyLoader loader;
        benchmark::DoNotOptimize(loader.Load(path));
    }
    // Size of the compressed file, in millions of bytes.
    state.counters["file_MB"] = static_cast<double>(f.size) / 1e6;
}

void BM_Convert(benchmark::State& state)
{
    const Fixture& f = File();
    kevra::Path path(kevra::NONE, f.file.string());
    kevra::Path bitmaps(kevra::NONE, (f.dir / "bitmaps").string());
    for (auto _ : state) {
        kevra::xvg::SWFLoader loader(bitmaps);
        // Any result but 0 is a failure, and the run is then reported as an error instead of a
        // time.
        if (loader.Load(path) != 0)
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(loader.GetFrameDefinition().shapes.size());
    }
}

} // namespace

BENCHMARK(BM_ParseThroughLoadDriver)->Name("SWF conversion of 5,000 shapes and 500 texts/reference:parse through the load driver")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert)->Name("SWF conversion of 5,000 shapes and 500 texts/ours")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
