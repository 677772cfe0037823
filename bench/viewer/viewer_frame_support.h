/*
 * ViewerFrame sets up a context, a temporary folder, the job system, the renderer and the viewer,
 * in that order, and returns at the first stage that fails. A benchmark derives from it, calls
 * Open with its document, checks Ready and then times Ours, which is one complete frame. Renderer,
 * file system and job system are shared by the whole process, so two of these must not be alive at
 * once. The window and download classes give the viewer fixed sizes and no traffic.
 */
#pragma once

// What the viewer frame benchmarks share: a viewer drawing into a headless context of
// kWidth x kHeight pixels, over a private folder that is every file-system root.

#include <kevra/engine/download_manager.h>
#include <kevra/engine/job_system.h>
#include <kevra/engine/render_window.h>
#include <kevra/foundation/file_system.h>
#include <kevra/renderer/gl/render_backend_gl.h>
#include <kevra/renderer/renderer.h>
#include <kevra/viewer/assets/asset_path_generator.h>
#include <kevra/viewer/viewer.h>

#include <platform/gl/context.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace viewerbench {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

class BenchWindow final : public kevra::platform::RenderWindow {
public:
    void OnCreate() override {}
    void OnDestroy() override {}
    void OnResize(int, int) override {}
    // One pixel per point, so both sizes below are the same 1024 x 768.
    float GetPointFactor() const override { return 1.0f; }
    kevra::platform::Size GetPointSize() const override { return { kWidth, kHeight }; }
    kevra::platform::Size GetPixelSize() const override { return { kWidth, kHeight }; }
    void Draw() override {}
};

// Nothing is fetched: assets are wherever the benchmark put them, or missing on both sides alike.
class NoDownloads final : public kevra::DownloadManager {
public:
    void Init(bool) override {}
    void DownloadFile(const kevra::DownloadItem&) override {}
    void ProcessCompletedDownloads() override {}
    kevra::DownloadStats GetStats() const override { return {}; }
};

// The renderer on the job system given and a viewer, ready for `Open`.
struct ViewerFrame {
    // The job system is used from the base constructor until the end of the base destructor, so an
    // ordinary member of a derived class would be created too late and destroyed too early.
    explicit ViewerFrame(kevra::IJobSystem& jobs)
    {
        context = ::platform::gl::createHeadlessContext(kWidth, kHeight);
        if (!context)
            return;
        // mkdtemp writes the final name over the six X's, so this has to be a writable array. The
        // folder member is set only once the directory exists.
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
        viewer = std::make_unique<kevra::viewer::Viewer>(std::make_unique<NoDownloads>());
        viewer->Init({}, kevra::viewer::ViewerConfig(), kevra::Path(kevra::CACHE, "viewer"));
        viewer->OnWindowResized(&window);
        // The cast is unchecked and requires the GL back end. The functions are fetched last, so
        // Ours may run only after the whole setup went through.
        gl = static_cast<kevra::render::RenderBackendGL*>(renderer.GetBackend())->Functions();
    }
    ~ViewerFrame()
    {
        // The viewer goes before the renderer it draws with, and the job system is swapped back
        // after both. A derived destructor may already have done the first two steps, hence the
        // test for an initialised renderer.
        viewer.reset();
        if (context && renderer.IsInitialized())
            renderer.Shutdown();
        if (previousJobs || context)
            kevra::SwapJobSystem(previousJobs);
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
    ViewerFrame(const ViewerFrame&) = delete;
    ViewerFrame& operator=(const ViewerFrame&) = delete;

    // Where the document's assets are looked for.
    kevra::Path Assets() const { return kevra::Path(kevra::NONE, folder + "/assets"); }
    bool Open(const std::string& xml)
    {
        // OpenFromMemory reports success as 0. Without a viewer the result is false, so calling
        // this after a failed setup does no harm.
        opened = viewer
            && viewer->OpenFromMemory(xml, "bench", kevra::viewer::LogoType::None, {}, tracker,
                   std::make_unique<kevra::viewer::AssetPathGenerator>(Assets(), Assets()))
                == 0;
        return opened;
    }
    bool Ready() const { return context && renderer.IsReady() && opened; }

    void Ours()
    {
        // The viewer sees a made-up clock that moves a sixtieth of a second per frame, however
        // long the frame really takes.
        time += 1.0 / 60;
        viewer->Update({}, time);
        renderer.BeginFrame(kWidth, kHeight, 1.0f);
        viewer->Render(&renderer);
        renderer.EndFrame();
        // Waits until GL has carried out the drawing; otherwise only handing over the commands
        // would be timed.
        gl.Finish();
    }

    kevra::IJobSystem* previousJobs = nullptr;
    kevra::render::Renderer& renderer = kevra::render::Renderer::Instance();
    std::unique_ptr<::platform::gl::Context> context;
    std::string folder;
    // The viewer is given the addresses of the window and tracker, so they are declared before it
    // and outlive it.
    BenchWindow window;
    kevra::viewer::UserActivityTracker tracker;
    std::unique_ptr<kevra::viewer::Viewer> viewer;
    bool opened = false;
    double time = 1.0;
    kevra::render::GLFunctions gl;
};

} // namespace viewerbench
