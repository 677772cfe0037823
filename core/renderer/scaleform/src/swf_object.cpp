/*
 * Wraps one kit movie so that callers can place, fade, clip and draw it in stage pixels. Load must
 * succeed first: it fetches the root value and measures the display list, and the size and origin
 * found there feed SetTransform. SetClipRect replaces that size and records an offset, so a
 * transform has to be set again after it. Display advances the movie by the time elapsed since the
 * last drawing and hands the captured frame to the HAL. Masks found while measuring or set by
 * clipping rule out drawing to a texture.
 */
#include <kevra/renderer/scaleform/swf_object.h>

#include <algorithm>
#include <cmath>

namespace kevra::render {

namespace sf = ::platform::scaleform;

namespace {
// The kit's ticks are microseconds.
uint64_t NowMilliseconds()
{
    return sf::Timer::GetTicks() / 1000;
}
} // namespace

SWFObject::~SWFObject()
{
    // The root value refers to an object inside the movie, so it is let go while the movie still
    // exists.
    m_root.SetUndefined();
    m_movie.reset();
}

// On false the object may already hold the movie but has no measurements, so it should be
// discarded, as CreateSWF does.
bool SWFObject::Load(std::shared_ptr<sf::Movie> movie)
{
    m_movie = std::move(movie);
    if (!m_movie)
        return false;
    m_movie->SetViewScaleMode(sf::SM_NoScale);
    m_movie->SetViewAlignment(sf::Align_Center);
    m_movie->SetBackgroundAlpha(0.0f);
    m_lastAdvance = NowMilliseconds();
    m_stageWidth = m_movie->GetMovieDef()->GetWidth();
    m_stageHeight = m_movie->GetMovieDef()->GetHeight();
    m_alpha = 1.0f;
    if (!m_movie->GetRootMovie())
        return false;
    if (!GetMovieRoot(m_root))
        return false;
    // Relies on m_root, fetched just above; without it the bounds would be all zero.
    m_bounds = GetMovieBounds();
    m_size = { m_bounds[2] - m_bounds[0], m_bounds[3] - m_bounds[1] };
    m_origin = { m_bounds[0], m_bounds[1] };
    return true;
}

// Tries both names under which a movie's root can be reached.
bool SWFObject::GetMovieRoot(sf::Value& out)
{
    if (m_movie->GetVariable(&out, "_root"))
        return true;
    return m_movie->GetVariable(&out, "root");
}

// Joins the bounds of the root's direct children, each taken through its own matrix. As a side
// effect it marks the movie as masked, a mark that is not cleared again.
std::array<float, 4> SWFObject::GetMovieBounds()
{
    std::array<float, 4> result {};
    sf::Sprite* root = GetRootClip();
    if (!root)
        return result;
    bool any = false;
    for (const auto& object : root->GetDisplayList()) {
        sf::RectF b = object->GetBounds(object->GetMatrix());
        // Huge coordinates stand for an object without real bounds and would swamp the union.
        if (std::fabs(b.x1) >= 1e30f || std::fabs(b.y1) >= 1e30f)
            continue;
        // A mask layer makes the movie unfit for a texture, even when it measures nothing.
        if (object->GetClipDepth() != 0)
            m_masked = true;
        if (b.x1 >= b.x2 || b.y1 >= b.y2)
            continue;
        if (!any) {
            result = { b.x1, b.y1, b.x2, b.y2 };
            any = true;
        } else {
            result = { std::min(result[0], b.x1), std::min(result[1], b.y1), std::max(result[2], b.x2), std::max(result[3], b.y2) };
        }
    }
    // The kit measures in twips, 20 to a pixel: 4000 by 2000 becomes 200 by 100.
    for (float& v : result)
        v *= 0.05f;
    return result;
}

void SWFObject::Display(ScaleformHAL* hal)
{
    // A hidden movie does not advance and m_lastAdvance stays put, so the first Display after it
    // reappears covers the whole hidden time in one step.
    if (m_alpha <= 0.0f || !m_movie)
        return;
    uint64_t now = NowMilliseconds();
    uint64_t delta = now - m_lastAdvance;
    m_lastAdvance = now;
    // Advance takes seconds: 40 ms since the last call gives 0.04.
    m_movie->Advance(static_cast<float>(delta) / 1000.0f, 0, true);
    sf::DisplayHandle& handle = m_movie->GetDisplayHandle();
    if (hal && handle.NextCapture(hal->GetContextNotify()))
        hal->Draw(handle.GetRenderEntry());
}

void SWFObject::SetViewport(int bufferWidth, int bufferHeight, int x, int y, int width, int height)
{
    if (!m_movie)
        return;
    sf::Viewport viewport;
    viewport.bufferWidth = bufferWidth;
    viewport.bufferHeight = bufferHeight;
    viewport.left = x;
    viewport.top = y;
    viewport.width = width;
    viewport.height = height;
    m_movie->SetViewport(viewport);
}

// Applies the linear part of m about the centre of the shown area, puts that centre on the stage
// centre, then adds m's translation.
void SWFObject::SetTransform(const sf::Matrix2x4& m, const glm::vec2&)
{
    double W = m_stageWidth, H = m_stageHeight;
    sf::Matrix2x4 result;
    // W cancels out, leaving minus the centre of the shown area. With a clip, m_origin cancels
    // too: clip x 50 and width 100 give -100 whatever the origin, since m_clipRect is stored
    // relative to it.
    result.M[0][3] = static_cast<float>((W - m_size.x) * 0.5 - m_origin.x - W * 0.5 - m_clipRect.x);
    result.M[1][3] = static_cast<float>((H - m_size.y) * 0.5 - m_origin.y - H * 0.5 - m_clipRect.y);
    // The translation is held back from the product so that it is not scaled, and is added
    // unchanged below.
    sf::Matrix2x4 linear = m;
    linear.M[0][3] = 0;
    linear.M[1][3] = 0;
    result.Append(linear);
    result.M[0][3] += m.M[0][3] + static_cast<float>(W * 0.5);
    result.M[1][3] += m.M[1][3] + static_cast<float>(H * 0.5);
    m_root.SetDisplayMatrix(result);
}

void SWFObject::SetAlpha(float alpha)
{
    if (!m_movie)
        return;
    // Zero hides the movie instead of fading its root; the next different value shows it again
    // before setting the root's alpha.
    if (alpha == 0.0f && m_movie->GetVisible()) {
        m_movie->SetVisible(false);
    } else if (alpha != m_alpha) {
        if (!m_movie->GetVisible())
            m_movie->SetVisible(true);
        // The kit counts alpha in percent, so 0.5 becomes 50.
        if (sf::Sprite* root = GetRootClip())
            root->SetAlpha(100.0 * alpha);
    }
    m_alpha = alpha;
}

void SWFObject::SetClipRect(const Rectangle& r)
{
    sf::Sprite* root = GetRootClip();
    if (!root || !m_movie)
        return;
    // An earlier mask is taken off before a new one is built.
    if (root->GetMask())
        root->SetMask(nullptr, true);
    if (root->HasIndirectTransform())
        return;
    root->GetRenderNode()->SetMaskNode(nullptr);
    auto context = m_movie->CreateDrawingContext();
    float x = static_cast<float>(r.x), y = static_cast<float>(r.y);
    float w = static_cast<float>(r.width), h = static_cast<float>(r.height);
    context->BeginSolidFill(0xffffffffu);
    // Drawing is in twips: a clip at 10, 5 of 100 by 50 pixels runs from 200, 100 to 2200, 1100.
    context->MoveTo(x * 20, y * 20);
    context->LineTo((x + w) * 20, y * 20);
    context->LineTo((x + w) * 20, (y + h) * 20);
    context->LineTo(x * 20, (y + h) * 20);
    context->EndFill();
    context->UpdateRenderNode();
    root->GetRenderNode()->SetMaskNode(context->GetRenderNode());
    // Kept relative to the origin because SetTransform subtracts both. The display matrix is not
    // touched here, so the new placement shows after the next SetTransform.
    m_clipRect = Rectangle(r.x - m_origin.x, r.y - m_origin.y, r.width, r.height);
    m_size = { w, h };
    m_masked = true;
}

void SWFObject::SetCacheAsBitmap(bool on)
{
    if (sf::Sprite* root = GetRootClip())
        root->SetCacheAsBitmap(on);
}

// One frame, or a frame rate of zero, counts as still.
bool SWFObject::IsAnimated() const
{
    if (!m_movie)
        return false;
    const sf::MovieDef* def = m_movie->GetMovieDef();
    return def->GetFrameCount() >= 2 && def->GetFrameRate() > 0;
}

bool SWFObject::CanRenderToTexture() const
{
    return !m_masked && !IsAnimated();
}

} // namespace kevra::render
