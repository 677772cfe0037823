// One frame of the viewer application's viewer (its Update, then its Render) over a document
// of 500 texts, images and shapes on Mesa's llvmpipe, against the renderer drawing the same
// background fill and two render scenes (background and canvas) directly in the same run.

#include <kevra/engine/download_manager.h>
#include <kevra/engine/job_system.h>
#include <kevra/engine/render_window.h>
#include <kevra/foundation/file_system.h>
#include <kevra/renderer/gl/render_backend_gl.h>
#include <kevra/renderer/renderer.h>
#include <kevra/viewer/assets/asset_path_generator.h>
#include <kevra/viewer/scene/background.h>
#include <kevra/viewer/scene/camera.h>
#include <kevra/viewer/view/entity_view.h>
#include <kevra/viewer/viewer.h>

#include <platform/gl/context.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace kr = kevra::render;
namespace kv = kevra::viewer;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kObjects = 500;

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

// Nothing is fetched: the images stay where they are, which both sides draw alike.
class NoDownloads final : public kevra::DownloadManager {
public:
    void Init(bool) override {}
    void DownloadFile(const kevra::DownloadItem&) override {}
    void ProcessCompletedDownloads() override {}
    kevra::DownloadStats GetStats() const override { return {}; }
};

std::string Document()
{
    std::string objects;
    for (int i = 0; i < kObjects; ++i) {
        const std::string id = "o" + std::to_string(i);
        const std::string at = "<localToWorld><transform2D x=\"" + std::to_string(60 * (i % 25)) + "\" y=\"" + std::to_string(60 * (i / 25))
            + "\" rotation=\"0\" scale=\"1\"/></localToWorld>";
        switch (i % 3) {
        case 0:
            objects += "<zText><id><string value=\"" + id + "\"/></id>" + at
                + "<text><text><width>50</width><p><span size=\"12\">Text " + id + "</span></p></text></text></zText>";
            break;
        case 1:
            objects += "<zImage><id><string value=\"" + id + "\"/></id><onlineAssetId><string value=\"photo" + id
                + "\"/></onlineAssetId><onlineAssetUrl><string value=\"https://m.example/" + id
                + ".jpg\"/></onlineAssetUrl><width><double value=\"50\"/></width><height><double value=\"50\"/></height>"
                  "<imageScaleX><double value=\"1\"/></imageScaleX><imageScaleY><double value=\"1\"/></imageScaleY>"
                + at + "</zImage>";
            break;
        default:
            objects += "<zSquare><id><string value=\"" + id + "\"/></id><width><double value=\"50\"/></width><height><double value=\"50\"/></height>"
                + at + "</zSquare>";
            break;
        }
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kevra><zObjects><array>" + objects + "</array></zObjects></kevra>";
}

struct Frame {
    Frame()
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
        previousJobs = kevra::SwapJobSystem(&jobs);
        renderer.SetBackendFactory(nullptr);
        renderer.Init();
        renderer.OnNewContext();
        if (!renderer.IsReady())
            return;
        viewer = std::make_unique<kv::Viewer>(std::make_unique<NoDownloads>());
        viewer->Init({}, kv::ViewerConfig(), kevra::Path(kevra::CACHE, "viewer"));
        viewer->OnWindowResized(&window);
        const kevra::Path assets(kevra::NONE, folder + "/assets");
        opened = viewer->OpenFromMemory(Document(), "bench", kv::LogoType::None, {}, tracker,
                     std::make_unique<kv::AssetPathGenerator>(assets, assets))
            == 0;
        gl = static_cast<kr::RenderBackendGL*>(renderer.GetBackend())->Functions();
        Ours();
    }
    ~Frame()
    {
        viewer.reset();
        if (context && renderer.IsInitialized())
            renderer.Shutdown();
        if (previousJobs || context)
            kevra::SwapJobSystem(previousJobs);
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
    bool Ready() const { return context && renderer.IsReady() && opened; }

    void Ours()
    {
        time += 1.0 / 60;
        viewer->Update({}, time);
        renderer.BeginFrame(kWidth, kHeight, 1.0f);
        viewer->Render(&renderer);
        renderer.EndFrame();
        gl.Finish();
    }

    // The same two scenes with the viewer's views of them, straight to the renderer, over the
    // same background fill the viewer draws first (a plain colour in this document): a full
    // window fill is a large share of a frame on llvmpipe, so leaving it out compared a frame
    // with one pass fewer.
    void Direct()
    {
        const kv::CanvasWindow& canvas = viewer->GetCanvasWindow();
        const kv::Camera& camera = canvas.GetCanvasCamera().GetCamera();
        const kr::Viewport viewport = kr::Viewport::CreateFromWindowRect(canvas.GetCanvasViewport(), 1.0f);
        const kv::SceneView& scenes = canvas.GetSceneView();
        renderer.BeginFrame(kWidth, kHeight, 1.0f);
        renderer.ClearFramebuffer();
        if (const kv::Background* background = canvas.GetScene().GetBackground())
            renderer.FillRect(static_cast<float>(viewport.x), static_cast<float>(viewport.y), static_cast<float>(viewport.width),
                static_cast<float>(viewport.height), kv::CreateFillStyle(background->GetFill()));
        renderer.RenderScene(scenes.GetBackgroundScene(), kv::CreatePerspectiveView(camera, viewport, 0), false);
        renderer.RenderScene(scenes.GetCanvasScene(), kv::CreateOrthographicView(camera, viewport), false);
        renderer.EndFrame();
        gl.Finish();
    }

    kevra::JobSystem jobs { [] { return 0.0; } }; // never started: nothing runs behind the frame
    kevra::IJobSystem* previousJobs = nullptr;
    kr::Renderer& renderer = kr::Renderer::Instance();
    std::unique_ptr<::platform::gl::Context> context;
    std::string folder;
    BenchWindow window;
    kv::UserActivityTracker tracker;
    std::unique_ptr<kv::Viewer> viewer;
    bool opened = false;
    double time = 1.0;
    kr::GLFunctions gl;
};

} // namespace

static void BM_ViewerFrame_Ours(benchmark::State& state)
{
    Frame frame;
    if (!frame.Ready()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (auto _ : state)
        frame.Ours();
}
BENCHMARK(BM_ViewerFrame_Ours)->Name("viewer frame of 500 objects/ours")->Unit(benchmark::kMillisecond);

static void BM_ViewerFrame_Direct(benchmark::State& state)
{
    Frame frame;
    if (!frame.Ready()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (auto _ : state)
        frame.Direct();
    state.counters["goal"] = 1.2; // the largest ratio of our time to this one's
}
BENCHMARK(BM_ViewerFrame_Direct)->Name("viewer frame of 500 objects/reference:the background fill and the two render scenes drawn directly")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
