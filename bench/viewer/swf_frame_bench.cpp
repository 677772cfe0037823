// One frame of the viewer (its Update, then its Render) over a document of 20 SWF graphics,
// converted and drawn as vectors on Mesa's llvmpipe, against the same frame over 20 images of
// the same size and place, in the same run.

#include "../../core/image/jobs/tests/manual_job_system.h"
#include "../../core/xvg/tests/swf_writer.h"

#include "viewer_frame_support.h"

#include <kevra/renderer/xvg/xvg_model.h>
#include <kevra/viewer/scene/components.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kr = kevra::render;
namespace kv = kevra::viewer;

namespace {

constexpr int kObjects = 20;

enum class Kind { Swf, Image };

std::string Id(int i) { return "o" + std::to_string(i); }

kv::MediaAssetComponent Asset(Kind kind, int i)
{
    const std::string id = Id(i);
    const std::string file = kind == Kind::Swf ? id + ".swf" : id + ".png";
    return kv::MediaAssetComponent(file, "9" + id, "", "https://m.example/" + file);
}

// Five by four boxes of 160 x 160 points, 40 apart: the whole canvas fills most of the window.
std::string Document(Kind kind)
{
    const char* element = kind == Kind::Swf ? "zSwfGraphics" : "zImage";
    std::string objects;
    for (int i = 0; i < kObjects; ++i) {
        const kv::MediaAssetComponent asset = Asset(kind, i);
        objects += std::string("<") + element + "><id><string value=\"" + Id(i) + "\"/></id><assetSourceFilename><string value=\""
            + asset.GetAssetSourceFilename() + "\"/></assetSourceFilename><onlineAssetId><string value=\"" + asset.GetOnlineAssetId()
            + "\"/></onlineAssetId><onlineAssetUrl><string value=\"" + asset.GetOnlineAssetUrl()
            + "\"/></onlineAssetUrl><width><double value=\"160\"/></width><height><double value=\"160\"/></height>"
              "<imageScaleX><double value=\"1\"/></imageScaleX><imageScaleY><double value=\"1\"/></imageScaleY>"
              "<localToWorld><transform2D x=\""
            + std::to_string(200 * (i % 5)) + "\" y=\"" + std::to_string(200 * (i / 5)) + "\" rotation=\"0\" scale=\"1\"/></localToWorld></"
            + element + ">";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kevra><path><array><flyToObject><target><ref value=\"o0\"/></target>"
           "</flyToObject></array></path><zObjects><array>"
        + objects + "</array></zObjects></kevra>";
}

// A movie of a few overlapping squares in three colours over its 160-point stage.
::xvg::testing::Bytes Movie()
{
    using namespace ::xvg::testing;
    SwfOptions stage;
    stage.width = stage.height = 3200;
    return BuildSwf({ SquareShapeTag(1, 3200, 0xE04020), SquareShapeTag(2, 1600, 0x2040E0), SquareShapeTag(3, 800, 0x20C040),
                        PlaceObject2Tag(1, 1), PlaceObject2Tag(2, 2, 800, 800), PlaceObject2Tag(3, 3, 1200, 1200), ShowFrameTag(), EndTag() },
        stage);
}

struct Frame : viewerbench::ViewerFrame {
    explicit Frame(Kind kind) : ViewerFrame(jobs)
    {
        if (!viewer)
            return;
        const kv::AssetPathGenerator generator(Assets(), Assets());
        const ::xvg::testing::Bytes movie = Movie();
        for (int i = 0; i < kObjects; ++i) {
            const kevra::Path path = kind == Kind::Swf ? generator.GetSwfPath(Asset(kind, i)) : generator.GetImagePath(Asset(kind, i));
            const std::filesystem::path file = path.GetString();
            std::filesystem::create_directories(file.parent_path());
            if (kind == Kind::Swf)
                std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
            else
                std::filesystem::copy_file(std::filesystem::path(KEVRA_SOURCE_DIR) / "resources/images/placeholder.png", file);
        }
        kr::InstallXVGModels(renderer);
        if (!Open(Document(kind)))
            return;
        // Converted, tessellated, decoded and uploaded before the timing starts.
        for (int frame = 0; frame < 200 && viewer->GetLoadingStatus() != 4; ++frame) {
            jobs.RunUntilIdle();
            Ours();
        }
        loaded = viewer->GetLoadingStatus() == 4;
        for (int frame = 0; frame < 10; ++frame) {
            jobs.RunUntilIdle();
            Ours();
        }
    }
    ~Frame()
    {
        // The views hold XVG models: they go first, the models with the renderer, then the factory.
        viewer.reset();
        if (context && renderer.IsInitialized())
            renderer.Shutdown();
        renderer.InstallExtension("xvg", nullptr);
    }
    bool Loaded() const { return Ready() && loaded; }

    // Runs on the caller, so the warm-up can finish every job; static, so that it exists
    // before the base takes it.
    static inline imagetest::ManualJobSystem jobs;
    bool loaded = false;
};

void Run(benchmark::State& state, Kind kind)
{
    Frame frame(kind);
    if (!frame.Loaded()) {
        state.SkipWithError("no OpenGL context, or the document did not load");
        return;
    }
    for (auto _ : state)
        frame.Ours();
}

} // namespace

static void BM_SwfFrame_Ours(benchmark::State& state) { Run(state, Kind::Swf); }
BENCHMARK(BM_SwfFrame_Ours)->Name("viewer frame of 20 SWF graphics/ours")->Unit(benchmark::kMillisecond);

static void BM_SwfFrame_Images(benchmark::State& state)
{
    Run(state, Kind::Image);
    state.counters["goal"] = 1.3; // the largest ratio of our time to this one's
}
BENCHMARK(BM_SwfFrame_Images)->Name("viewer frame of 20 SWF graphics/reference:the same frame of 20 images of the same size")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
