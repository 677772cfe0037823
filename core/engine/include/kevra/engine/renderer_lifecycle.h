#pragma once

#include <cstdint>

namespace kevra {
class ConfigHolder;
}

namespace kevra::render {

class RendererInterface; // the drawing API, declared by the renderer

// What the engine calls of the renderer. The renderer is built on the engine, so it
// installs itself here at start; the engine drives whatever is installed and hands the
// application its drawing interface each frame.
class RendererLifecycle {
public:
    // None until a renderer installs itself.
    static RendererLifecycle* Get();
    static void Install(RendererLifecycle* renderer);

    virtual void Init() = 0;
    virtual void Shutdown() = 0;
    virtual void Reset() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // Needs the OpenGL context current.
    virtual void BeginFrame(int width, int height, float pointSize) = 0;
    virtual void EndFrame() = 0;
    virtual void OnContextLoss() = 0;
    virtual void OnNewContext() = 0;
    virtual RendererInterface* GetInterface() = 0;

protected:
    ~RendererLifecycle() = default;
};

} // namespace kevra::render

namespace kevra {

// The renderer's settings; the engine reads `multisamples` for the pixel format.
struct RendererConfig {
    static RendererConfig& Get();
    // Each key present as an integer replaces its field; the others keep their values.
    void LoadFromConfiguration(const ConfigHolder& config);

    int32_t image_cache_size = 0;
    int32_t multisamples = 0;
    int32_t swapinterval = 1;
    int32_t video_memory_size = 0; // MiB; 0 estimates it
};

} // namespace kevra
