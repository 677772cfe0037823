#pragma once

#include <kevra/renderer/render_backend.h>
#include <kevra/renderer/render_state.h>
#include <kevra/renderer/shader.h>

#include <cstdint>
#include <memory>

namespace kevra::render {

class OffscreenTargetImpl;
class Renderer;

// Drawing at `factor` times a target's size, scaled down by the resolve.
class SSAA final {
public:
    SSAA(RenderBackend& backend, int width, int height, int factor);

    // Draws the supersampled picture into `target` (none: the window's framebuffer).
    void Run(Renderer& renderer, RenderTarget* target);
    int32_t GetFactor() const { return m_factor; }
    RenderTarget* GetRenderTarget() const { return m_target.get(); }

private:
    int32_t m_factor;
    std::unique_ptr<RenderTarget> m_target;
    FSTextureShaderConstants m_constants;
    RenderState m_state;
};

// What callers hold of an offscreen target; the renderer owns the target itself.
class OffscreenTarget final {
public:
    explicit OffscreenTarget(OffscreenTargetImpl& impl) : m_impl(&impl) {}
    OffscreenTargetImpl& Impl() { return *m_impl; }
    const OffscreenTargetImpl& Impl() const { return *m_impl; }
    int GetWidth() const;
    int GetHeight() const;
    void RunPostprocessing();

private:
    OffscreenTargetImpl* m_impl;
};

// A render target of its own, drawn at twice its size when antialiased.
class OffscreenTargetImpl final {
public:
    OffscreenTargetImpl(Renderer& renderer, RenderBackend& backend, int width, int height, bool antialiased);
    OffscreenTargetImpl(const OffscreenTargetImpl&) = delete;
    OffscreenTargetImpl& operator=(const OffscreenTargetImpl&) = delete;
    ~OffscreenTargetImpl();

    OffscreenTarget& GetHandle() { return m_handle; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // Pixels drawn per pixel of the output.
    int32_t GetPointSize() const { return m_ssaa ? m_ssaa->GetFactor() : 1; }
    RenderTarget* GetOutputTarget() const { return m_output.get(); }
    RenderTarget* GetDrawingTarget() const { return m_ssaa ? m_ssaa->GetRenderTarget() : m_output.get(); }
    void RunPostprocessing();

private:
    OffscreenTarget m_handle { *this };
    Renderer& m_renderer;
    int m_width;
    int m_height;
    std::unique_ptr<RenderTarget> m_output;
    std::unique_ptr<SSAA> m_ssaa;
};

} // namespace kevra::render
