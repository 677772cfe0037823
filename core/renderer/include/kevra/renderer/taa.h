#pragma once

#include <kevra/renderer/render_backend.h>
#include <kevra/renderer/statistics.h>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include <memory>

namespace kevra::render {

class Renderer;

// Temporal antialiasing: the frame is drawn into the pass's target with a sub-pixel jitter
// that changes every frame, then blended onto the screen with the accumulated history,
// which keeps the result.
class TAA final {
public:
    static constexpr int kJitterFrames = 16;

    TAA(RenderBackend& backend, int width, int height);

    // The projection moved by the frame's jitter: at most half a pixel either way.
    static glm::dmat4 JitterProjection(const glm::dmat4& projection, int width, int height, int frame);
    // The frame's point of the sequence (Halton, bases 2 and 3).
    static glm::vec2 GetJitter(int frame);

    // Resolves onto the target (none: the window's framebuffer).
    void Run(Renderer& renderer, RenderTarget* target);
    // Draws the blend of two textures into the current target; the history stays.
    void Reproject(Renderer& renderer, TextureObject& current, TextureObject& previous);

    RenderTarget* GetRenderTarget() const { return m_target.get(); }
    TextureObject* GetHistory() const { return m_history.get(); }
    bool IsFirstFrame() const { return m_firstFrame; }

private:
    void Draw(Renderer& renderer);

    std::unique_ptr<RenderTarget> m_target;
    std::unique_ptr<TextureObject> m_history;
    TAAShaderConstants m_constants;
    RenderState m_state;
    bool m_firstFrame = true;
};

// Whether the frame just drawn shows every asset at full quality.
bool IsEveryAssetLoaded(const Statistics& statistics);
bool IsFrameInFullQuality(const Statistics& statistics);
// Whether every asset is on screen in some form, coarse or not.
bool IsFrameInMinCoarseQuality(const Statistics& statistics);

} // namespace kevra::render
