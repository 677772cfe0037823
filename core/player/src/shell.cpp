#include <kevra/player/shell.h>

#include <kevra/engine/engine_view.h>
#include <kevra/engine/event.h>
#include <kevra/foundation/log.h>
#include <kevra/engine/platform.h>
#include <kevra/player/desktop_window.h>
#include <kevra/player/png_writer.h>
#include <kevra/renderer/renderer.h>

#include <platform/window/display.h>

namespace kevra {

bool CanOpenWindows()
{
    return ::platform::window::displayAvailable();
}

int RunEngineLoop(const EngineInitParams& params, Application* application, std::shared_ptr<platform::NativeWindow> window,
    int maxFrames, const std::function<void()>& afterLastFrame)
{
    return RunEngineLoop(params, application, [&] { return std::move(window); }, maxFrames, afterLastFrame);
}

int RunEngineLoop(const EngineInitParams& params, Application* application, const WindowMaker& makeWindow, int maxFrames,
    const std::function<void()>& afterLastFrame)
{
    render::InstallRenderer();
    Engine& engine = GetEngine();
    bool alreadyRunning = engine.IsInitialized();
    // Stop only what this start began; an engine somebody else runs stays as it was.
    auto stopOwnEngine = [&] {
        if (!alreadyRunning && engine.IsInitialized())
            engine.Shutdown();
    };
    if (!engine.InitWithApplication(params, application)) {
        stopOwnEngine();
        return -1;
    }
    // Made once the engine has read its configuration, so that its context can be made with
    // the configured samples.
    std::shared_ptr<platform::NativeWindow> window = makeWindow();
    if (!window) {
        stopOwnEngine();
        return -1;
    }
    platform::EngineView view(std::move(window));
    engine.SetRenderWindow(view.GetRenderWindow());
    view.SetEngineReady(true);

    int frames = 0;
    while (view.ProcessEvents()) {
        bool goOn = view.Draw();
        ++frames;
        if (!goOn || (maxFrames > 0 && frames >= maxFrames))
            break;
    }
    if (afterLastFrame && view.GetNativeWindow().MakeCurrent())
        afterLastFrame();

    // The stop the view's host always makes: ask the engine to quit, run it out, shut it down.
    platform::Event quit;
    quit.type = platform::kQuit;
    platform::PushEvent(quit);
    view.GetNativeWindow().MakeCurrent();
    while (engine.Update()) {
    }
    engine.Shutdown();
    view.SetEngineReady(false);
    return frames;
}

int RunApplication(const EngineInitParams& params, Application* application, const ShellOptions& options)
{
    platform::Size size { params.window_size[0] > 0 ? params.window_size[0] : 800, params.window_size[1] > 0 ? params.window_size[1] : 600 };
    bool windowed = !options.headless;
    if (windowed && !CanOpenWindows()) {
        LogWarn("kevra-player: no display to open a window on; running headless");
        windowed = false;
    }
    if (windowed) {
        const std::string title = application ? application->Name() : "kevra-player";
        auto makeWindow = [&]() -> std::shared_ptr<platform::NativeWindow> {
            std::shared_ptr<DesktopWindow> window = DesktopWindow::Create(title, size);
            if (window)
                LogInfo("kevra-player: a window of %d x %d points", size.width, size.height);
            return window;
        };
        // The platform start reads the screen when the engine starts the foundation.
        platform::SetDisplayMetricsSource(&platform::DesktopDisplayMetrics);
        int frames = RunEngineLoop(params, application, makeWindow, options.frames);
        platform::SetDisplayMetricsSource(nullptr);
        return frames < 0 ? -1 : 0;
    }
    float factor = options.point_factor > 0 ? options.point_factor : 1.0f;
    platform::Size pixels { static_cast<int32_t>(static_cast<float>(size.width) * factor), static_cast<int32_t>(static_cast<float>(size.height) * factor) };
    // Nobody can close an offscreen window, so a run without a frame count draws one frame.
    int frames = options.frames > 0 ? options.frames : 1;
    std::shared_ptr<platform::HeadlessWindow> window = platform::HeadlessWindow::Create(pixels, factor);
    if (!window) {
        LogError("kevra-player: can't make an offscreen OpenGL context");
        return -1;
    }
    LogInfo("kevra-player: offscreen, %d x %d pixels", pixels.width, pixels.height);
    bool written = true;
    auto capture = [&] {
        if (!options.output.empty())
            written = WritePNG(options.output, pixels.width, pixels.height, window->ReadPixels());
    };
    if (RunEngineLoop(params, application, window, frames, capture) < 0)
        return -1;
    return written ? 0 : -1;
}

} // namespace kevra
