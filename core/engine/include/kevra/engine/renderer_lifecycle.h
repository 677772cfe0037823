#pragma once

#include <cstdint>

namespace kevra {
class ConfigHolder;
}

namespace kevra::render {

// The renderer as the engine drives it. This is the least of it: it starts and stops,
// numbers the built-in job types and keeps the frame it was asked to draw; the drawing
// itself is the application's until the renderer proper arrives.
class RendererInterface final {
public:
    static RendererInterface* Get();

    void Init();
    void Shutdown();
    void Reset();
    void Pause();
    void Resume();
    // Needs the OpenGL context current.
    void BeginFrame(int32_t width, int32_t height, float pointFactor);
    void EndFrame();
    void OnContextLoss();
    void OnNewContext();

    bool IsInitialized() const { return m_initialized; }
    bool IsPaused() const { return m_paused; }
    bool HasContext() const { return m_hasContext; }
    bool IsInFrame() const { return m_inFrame; }
    int64_t GetFrameCount() const { return m_frames; }
    int32_t GetFramebufferWidth() const { return m_width; }
    int32_t GetFramebufferHeight() const { return m_height; }
    float GetPointFactor() const { return m_pointFactor; }

private:
    bool m_initialized = false;
    bool m_paused = false;
    bool m_hasContext = false;
    bool m_inFrame = false;
    int64_t m_frames = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    float m_pointFactor = 0;
};

} // namespace kevra::render

namespace kevra {

// The renderer's settings; the engine reads `multisamples` for the pixel format.
struct RendererConfig {
    static RendererConfig& Get();
    // Each key present as an integer replaces its field; the others keep their values.
    void LoadFromConfiguration(const ConfigHolder& config);

    int32_t image_cache_size = 64;
    int32_t multisamples = 0;
    int32_t swapinterval = 1;
    int32_t video_memory_size = 0;
};

} // namespace kevra
