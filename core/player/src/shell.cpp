#include <kevra/player/shell.h>

#include <kevra/engine/engine_view.h>
#include <kevra/engine/event.h>
#include <kevra/foundation/log.h>
#include <kevra/player/png_writer.h>

namespace kevra {

bool HasWindowLayer()
{
    return false;
}

int RunEngineLoop(const EngineInitParams& params, Application* application, std::shared_ptr<platform::NativeWindow> window,
    int maxFrames, const std::function<void()>& afterLastFrame)
{
    platform::EngineView view(std::move(window));
    Engine& engine = GetEngine();
    bool alreadyRunning = engine.IsInitialized();
    if (!engine.InitWithApplication(params, application)) {
        // Stop only what this start began; an engine somebody else runs stays as it was.
        if (!alreadyRunning && engine.IsInitialized())
            engine.Shutdown();
        return -1;
    }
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
    if (!options.headless && !HasWindowLayer())
        LogWarn("kevra-player: this build has no window layer; running headless");
    platform::Size size { params.window_size[0] > 0 ? params.window_size[0] : 800, params.window_size[1] > 0 ? params.window_size[1] : 600 };
    float factor = options.point_factor > 0 ? options.point_factor : 1.0f;
    platform::Size pixels { static_cast<int32_t>(static_cast<float>(size.width) * factor), static_cast<int32_t>(static_cast<float>(size.height) * factor) };
    std::shared_ptr<platform::HeadlessWindow> window = platform::HeadlessWindow::Create(pixels, factor);
    if (!window) {
        LogError("kevra-player: can't make an offscreen OpenGL context");
        return -1;
    }
    bool written = true;
    auto capture = [&] {
        if (!options.output.empty())
            written = WritePNG(options.output, pixels.width, pixels.height, window->ReadPixels());
    };
    int frames = RunEngineLoop(params, application, window, options.frames, capture);
    if (frames < 0)
        return -1;
    return written ? 0 : -1;
}

} // namespace kevra
