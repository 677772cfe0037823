#pragma once

#include <kevra/engine/application.h>
#include <kevra/engine/engine.h>
#include <kevra/engine/native_window.h>

#include <functional>
#include <memory>
#include <string>

namespace kevra {

struct ShellOptions {
    // Without a display the shell runs headless anyway.
    bool headless = true;
    // How many frames to draw before stopping; 0 runs until the window closes or the
    // application stops.
    int frames = 1;
    // Headless: where the last frame goes as a PNG; empty for nowhere.
    std::string output;
    float point_factor = 1.0f;
};

// Whether a display can be reached to open windows on.
bool CanOpenWindows();

// Runs `application` in a window of `params.window_size` (points) until the window is
// closed or the application stops, or headless for `options.frames` frames. 0 when it ran,
// -1 when the window or the engine could not start or the frame could not be written.
int RunApplication(const EngineInitParams& params, Application* application, const ShellOptions& options = {});

// The shell's frame loop over a window the caller made: the engine starts with the
// window's view, runs until the window closes, the application stops or `maxFrames`
// frames were drawn (0: no limit), then stops. `afterLastFrame` runs with the context
// still current before the engine stops. The frames drawn, or -1 when the engine did not start.
int RunEngineLoop(const EngineInitParams& params, Application* application, std::shared_ptr<platform::NativeWindow> window,
    int maxFrames, const std::function<void()>& afterLastFrame = {});

// The same with a window made once the engine has started and read its configuration (a
// desktop window takes its samples from it); -1 also when no window is made.
using WindowMaker = std::function<std::shared_ptr<platform::NativeWindow>()>;
int RunEngineLoop(const EngineInitParams& params, Application* application, const WindowMaker& makeWindow, int maxFrames,
    const std::function<void()>& afterLastFrame = {});

} // namespace kevra
