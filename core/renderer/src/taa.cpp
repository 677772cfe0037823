/*
 * Smooths edges over time by blending each frame with a history of earlier output. The caller
 * shifts the projection with JitterProjection, renders into the internal target and then calls
 * Run, which draws the blend to the given target and copies it back as the next history.
 */
#include <kevra/renderer/taa.h>

#include <kevra/renderer/renderer.h>

namespace kevra::render {

namespace {

// Positions inside a pixel, all strictly between 0 and 1, which JitterProjection relies on to stay
// within half a pixel of the centre.
constexpr glm::vec2 kJitter[TAA::kJitterFrames] = {
    { 0.5f, 0.333333f },
    { 0.25f, 0.666667f },
    { 0.75f, 0.111111f },
    { 0.125f, 0.444444f },
    { 0.625f, 0.777778f },
    { 0.375f, 0.222222f },
    { 0.875f, 0.555556f },
    { 0.0625f, 0.888889f },
    { 0.5625f, 0.037037f },
    { 0.3125f, 0.370370f },
    { 0.8125f, 0.703704f },
    { 0.1875f, 0.148148f },
    { 0.6875f, 0.481481f },
    { 0.4375f, 0.814815f },
    { 0.9375f, 0.259259f },
    { 0.03125f, 0.592593f },
};

} // namespace

TAA::TAA(RenderBackend& backend, int width, int height)
    : m_target(backend.CreateRenderTarget(width, height, true))
    , m_history(backend.CreateTextureObject(width, height, kTextureRGBA, kFilterLinear, nullptr))
    , m_state(RenderState::kDefaultRenderState)
{
    // These unit numbers must match the Bind calls in Run and Reproject.
    m_constants.current_texture_unit = 0;
    m_constants.previous_texture_unit = 1;
    m_state.blend_enable = false;
    m_state.src_factor = kBlendOne;
    m_state.dst_factor = kBlendOne;
}

glm::vec2 TAA::GetJitter(int frame)
{
    int index = frame % kJitterFrames;
    // In C++ the remainder of a negative number is negative: frame -1 gives -1 and is moved up to
    // the last entry.
    if (index < 0)
        index += kJitterFrames;
    return kJitter[index];
}

glm::dmat4 TAA::JitterProjection(const glm::dmat4& projection, int width, int height, int frame)
{
    glm::vec2 jitter = GetJitter(frame);
    glm::dmat4 result = projection;
    // A pixel is 2 / width wide in clip space. At width 100 a jitter of 0.75 adds 0.005, a quarter
    // of the 0.02 a pixel covers.
    result[3][0] += (2.0 * jitter.x - 1.0) / width;
    result[3][1] += (2.0 * jitter.y - 1.0) / height;
    return result;
}

void TAA::Draw(Renderer& renderer)
{
    renderer.SetupPipeline(kShaderTAA, &m_constants, m_state);
    renderer.DrawFullscreenQuad();
}

void TAA::Run(Renderer& renderer, RenderTarget* target)
{
    renderer.SetRenderTarget(target);
    if (!m_target || !m_history)
        return;
    TextureObject* current = m_target->GetTexture();
    if (!current)
        return;
    current->Bind(0);
    if (m_firstFrame) {
        // Nothing to blend with yet: the frame seeds the history as it is.
        m_firstFrame = false;
        current->Bind(1);
    } else {
        m_history->Bind(1);
    }
    Draw(renderer);
    // Must follow the draw, since it reads back the blended output.
    m_history->CopyFramebuffer();
}

// Leaves the render target and the history alone; the caller sets the target first.
void TAA::Reproject(Renderer& renderer, TextureObject& current, TextureObject& previous)
{
    current.Bind(0);
    previous.Bind(1);
    Draw(renderer);
}

bool IsEveryAssetLoaded(const Statistics& s)
{
    return s.incomplete_xvg == 0 && s.images_loading == 0 && s.image_level_fallbacks == 0 && s.shape_level_fallbacks == 0
        && s.missing_dash_textures == 0 && s.text_style_mismatches == 0 && s.glyph_level_fallbacks == 0;
}

bool IsFrameInFullQuality(const Statistics& statistics)
{
    return IsEveryAssetLoaded(statistics);
}

bool IsFrameInMinCoarseQuality(const Statistics& s)
{
    return s.incomplete_xvg == 0 && s.images_loading == 0;
}

} // namespace kevra::render
