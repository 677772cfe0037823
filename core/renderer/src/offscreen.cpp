/*
 * Draws into textures instead of straight to the frame and resolves the result. SSAA holds a
 * target enlarged by a factor and copies it into another target with a fullscreen quad. An
 * offscreen target pairs an output with an optional SSAA; the renderer owns these targets, lets
 * one be active at a time and goes back to the earlier render target afterwards. Antialiasing of
 * the whole frame, by SSAA or TAA, is set up and resolved here too.
 */
#include <kevra/foundation/log.h>
#include <kevra/renderer/offscreen.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/taa.h>

#include <algorithm>

namespace kevra::render {

// With factor 2, a 1920 by 1080 output gets a 3840 by 2160 target.
SSAA::SSAA(RenderBackend& backend, int width, int height, int factor)
    : m_factor(factor)
    , m_target(backend.CreateRenderTarget(width * factor, height * factor, true))
    , m_state(RenderState::kDefaultRenderState)
{
    m_constants.alpha = 1.0f;
    m_constants.texture_unit = 0;
    // With blending off the quad replaces what the output held, and the two factors below have no
    // effect.
    m_state.blend_enable = false;
    m_state.src_factor = kBlendOne;
    m_state.dst_factor = kBlendOne;
    m_state.stencil_enable = false;
    m_state.color_writes_off = false;
    m_state.scissor_enable = true;
}

// Binds the output even if there is nothing to copy, so later drawing no longer lands in the
// enlarged target.
void SSAA::Run(Renderer& renderer, RenderTarget* target)
{
    renderer.SetRenderTarget(target);
    if (!m_target || !m_target->GetTexture())
        return;
    m_target->GetTexture()->Bind(0);
    renderer.SetupPipeline(kShaderFullscreenTexture, &m_constants, m_state);
    renderer.DrawFullscreenQuad();
}

int OffscreenTarget::GetWidth() const
{
    return m_impl->GetWidth();
}

int OffscreenTarget::GetHeight() const
{
    return m_impl->GetHeight();
}

void OffscreenTarget::RunPostprocessing()
{
    m_impl->RunPostprocessing();
}

OffscreenTargetImpl::OffscreenTargetImpl(Renderer& renderer, RenderBackend& backend, int width, int height, bool antialiased)
    : m_renderer(renderer)
    , m_width(width)
    , m_height(height)
    , m_output(backend.CreateRenderTarget(width, height, true))
{
    if (antialiased)
        m_ssaa = std::make_unique<SSAA>(backend, width, height, Renderer::kSupersamplingFactor);
}

OffscreenTargetImpl::~OffscreenTargetImpl()
{
    m_ssaa.reset(); // before the output target
}

void OffscreenTargetImpl::RunPostprocessing()
{
    if (m_ssaa)
        m_ssaa->Run(m_renderer, m_output.get());
}

// The renderer's side.

OffscreenTarget* Renderer::CreateOffscreenTarget(int width, int height, bool antialiased)
{
    RenderBackend* backend = GetRenderBackend();
    if (!backend)
        return nullptr;
    auto impl = std::make_unique<OffscreenTargetImpl>(*this, *backend, width, height, antialiased);
    // A target the back end could not make must not be drawn into; the caller tries again later.
    if (!impl->GetOutputTarget() || !impl->GetDrawingTarget())
        return nullptr;
    m_offscreenTargets.push_back(std::move(impl));
    // The implementation sits on the heap behind a unique_ptr, so the handle stays valid when the
    // vector grows or is reordered.
    return &m_offscreenTargets.back()->GetHandle();
}

void Renderer::DeleteOffscreenTarget(OffscreenTarget* target)
{
    if (!target)
        return;
    auto it = std::find_if(m_offscreenTargets.begin(), m_offscreenTargets.end(),
        [&](const std::unique_ptr<OffscreenTargetImpl>& impl) { return impl.get() == &target->Impl(); });
    if (it == m_offscreenTargets.end())
        return;
    // Ending the render first restores the saved target and keeps m_currentOffscreen from pointing
    // to a freed object.
    if (m_currentOffscreen == it->get())
        EndOffscreenRender();
    // Swapping with the last element avoids shifting the others but changes their order: removing
    // A from A, B, C leaves C, B.
    std::swap(*it, m_offscreenTargets.back());
    m_offscreenTargets.pop_back();
}

void Renderer::BeginOffscreenRender(OffscreenTarget* target)
{
    if (!target || !m_ready)
        return;
    if (m_currentOffscreen) {
        // A nested begin would lose the target to go back to.
        LogError("Renderer::BeginOffscreenRender: an offscreen render is already active");
        return;
    }
    m_currentOffscreen = &target->Impl();
    // Must be read before the switch below, or EndOffscreenRender would go back to the offscreen
    // target itself.
    m_savedRenderTarget = m_backend->GetRenderTarget();
    SetRenderTarget(m_currentOffscreen->GetDrawingTarget());
}

void Renderer::EndOffscreenRender()
{
    if (!m_currentOffscreen)
        return;
    m_currentOffscreen = nullptr;
    SetRenderTarget(m_savedRenderTarget);
    m_savedRenderTarget = nullptr;
}

void Renderer::SetAntialiasMode(AntialiasMode mode)
{
    if (mode == m_antialiasMode)
        return;
    m_antialiasMode = mode;
    SetupAntialiasing();
}

// Both resolvers are dropped first, so at most one exists. If the renderer is not ready, only the
// mode is remembered and another call is needed later. Sizes are those of the window at the time
// of the call.
void Renderer::SetupAntialiasing()
{
    m_ssaa.reset();
    m_taa.reset();
    if (!m_ready)
        return;
    if (m_antialiasMode == kAntialiasSSAA)
        m_ssaa = std::make_unique<SSAA>(*m_backend, m_windowWidth, m_windowHeight, kSupersamplingFactor);
    else if (m_antialiasMode == kAntialiasTAA)
        m_taa = std::make_unique<TAA>(*m_backend, m_windowWidth, m_windowHeight);
}

void Renderer::DestroyOffscreenTargets()
{
    m_currentOffscreen = nullptr;
    m_savedRenderTarget = nullptr;
    m_offscreenTargets.clear();
    m_ssaa.reset();
    m_taa.reset();
}

// Null means that no antialiasing target is in use.
RenderTarget* Renderer::GetFrameRenderTarget() const
{
    if (m_ssaa)
        return m_ssaa->GetRenderTarget();
    if (m_taa)
        return m_taa->GetRenderTarget();
    return nullptr;
}

void Renderer::ResolveAntialiasing()
{
    if (m_ssaa)
        m_ssaa->Run(*this, nullptr);
    else if (m_taa)
        m_taa->Run(*this, nullptr);
}

} // namespace kevra::render
