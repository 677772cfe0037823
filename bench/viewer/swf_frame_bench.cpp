// One frame of the viewer (its Update, then its Render) over a document of 20 SWF graphics,
// converted and drawn as vectors on Mesa's llvmpipe, against the same frame over 20 images of
// the same size and place, in the same run.

#include "../../core/image/jobs/tests/manual_job_system.h"
#include "../../core/xvg/tests/swf_writer.h"

#include <kevra/engine/download_manager.h>
#include <kevra/engine/render_window.h>
#include <kevra/foundation/file_system.h>
#include <kevra/renderer/gl/render_backend_gl.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/xvg/xvg_model.h>
#include <kevra/viewer/assets/asset_path_generator.h>
#include <kevra/viewer/scene/components.h>
#include <kevra/viewer/viewer.h>

#include <platform/gl/context.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace kr = kevra::render;
namespace kv = kevra::viewer;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kObjects = 20;

class BenchWindow final : public kevra::platform::RenderWindow {
public:
    void OnCreate() override {}
    void OnDestroy() override {}
    void OnResize(int, int) override {}
    float GetPointFactor() const override { return 1.0f; }
    kevra::platform::Size GetPointSize() const override { return { kWidth, kHeight }; }
    kevra::platform::Size GetPixelSize() const override { return { kWidth, kHeight }; }
    void Draw() override {}
};

// Every asset is on disk before the document opens: nothing is fetched.
class NoDownloads final : public kevra::DownloadManager {
public:
    void Init(bool) override {}
    void DownloadFile(const kevra::DownloadItem&) override {}
    void ProcessCompletedDownloads() override {}
    kevra::DownloadStats GetStats() const override { return {}; }
};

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

struct Frame {
    explicit Frame(Kind kind)
    {
        context = ::platform::gl::createHeadlessContext(kWidth, kHeight);
        if (!context)
            return;
        char pattern[] = "/tmp/kevra-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        folder = pattern;
        kevra::FileSystemPaths paths;
        paths.cache = paths.appData = paths.documents = paths.temporary = folder;
        kevra::FileSystem::Get().Init(paths);
        const kevra::Path assets(kevra::NONE, folder + "/assets");
        const kv::AssetPathGenerator generator(assets, assets);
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
        previousJobs = kevra::SwapJobSystem(&jobs);
        renderer.SetBackendFactory(nullptr);
        kr::InstallXVGModels(renderer);
        renderer.Init();
        renderer.OnNewContext();
        if (!renderer.IsReady())
            return;
        viewer = std::make_unique<kv::Viewer>(std::make_unique<NoDownloads>());
        viewer->Init({}, kv::ViewerConfig(), kevra::Path(kevra::CACHE, "viewer"));
        viewer->OnWindowResized(&window);
        opened = viewer->OpenFromMemory(Document(kind), "bench", kv::LogoType::None, {}, tracker, std::make_unique<kv::AssetPathGenerator>(assets, assets)) == 0;
        gl = static_cast<kr::RenderBackendGL*>(renderer.GetBackend())->Functions();
        // Converted, tessellated, decoded and uploaded before the timing starts.
        for (int frame = 0; frame < 200 && opened && viewer->GetLoadingStatus() != 4; ++frame) {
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
        viewer.reset();
        if (context && renderer.IsInitialized())
            renderer.Shutdown();
        renderer.InstallExtension("xvg", nullptr);
        if (previousJobs || context)
            kevra::SwapJobSystem(previousJobs);
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
    bool Ready() const { return context && renderer.IsReady() && opened && loaded; }

    void Ours()
    {
        time += 1.0 / 60;
        viewer->Update({}, time);
        renderer.BeginFrame(kWidth, kHeight, 1.0f);
        viewer->Render(&renderer);
        renderer.EndFrame();
        gl.Finish();
    }

    imagetest::ManualJobSystem jobs;
    kevra::IJobSystem* previousJobs = nullptr;
    kr::Renderer& renderer = kr::Renderer::Instance();
    std::unique_ptr<::platform::gl::Context> context;
    std::string folder;
    BenchWindow window;
    kv::UserActivityTracker tracker;
    std::unique_ptr<kv::Viewer> viewer;
    bool opened = false;
    bool loaded = false;
    double time = 1.0;
    kr::GLFunctions gl;
};

void Run(benchmark::State& state, Kind kind)
{
    Frame frame(kind);
    if (!frame.Ready()) {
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
