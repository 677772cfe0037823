/*
 * Places a text model in the scene and decides for each view whether its glyphs are drawn from
 * atlas textures or as vector shapes. SetView makes a model the entity owns, while SetModel
 * borrows one. UpdateViewState measures the largest glyph on screen and prepares the matching
 * data, falling back to textures while vector shapes are being tessellated. The TextEntity methods
 * pass calls on to the implementation behind them.
 */
#include <kevra/renderer/text_entity_impl.h>

#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/scene_impl.h>
#include <kevra/renderer/shape_model.h>
#include <kevra/renderer/statistics.h>
#include <kevra/renderer/transform.h>
#include <kevra/renderer/view.h>
#include <kevra/text/text.h>
#include <kevra/text/text_view.h>

#include <algorithm>

namespace kevra::render {

TextEntityImpl::TextEntityImpl(SceneImpl& scene) : EntityImpl(scene, Entity::kText, m_textFacade)
{
    ++Statistics::statics.text_entities;
}

TextEntityImpl::~TextEntityImpl()
{
    ReleaseOwnedModel();
    --Statistics::statics.text_entities;
    m_vectorGlyphs.clear();
}

// Drops the pointers without calling ReleaseModel, so it fits only where the model manager
// disposes of the models itself.
void TextEntityImpl::ForgetModels()
{
    m_model = nullptr;
    m_ownedModel = nullptr;
    m_vectorGlyphs.clear();
}

void TextEntityImpl::ReleaseOwnedModel()
{
    if (!m_ownedModel)
        return;
    // After SetModel the shown model may be a borrowed one, which must stay in place when the
    // owned one is released.
    if (m_model == m_ownedModel)
        m_model = nullptr;
    GetRenderer()->GetModels().ReleaseModel(m_ownedModel);
    m_ownedModel = nullptr;
}

void TextEntityImpl::UpdateLargestGlyphScale()
{
    const std::vector<TextShapes::Glyph>& glyphs = Model().GetShapedText().glyphs;
    // The old scale stays for text without glyphs; UpdateViewState returns before using it.
    if (glyphs.empty())
        return;
    auto largest = std::max_element(glyphs.begin(), glyphs.end(), [](const auto& a, const auto& b) { return a.scale < b.scale; });
    m_largestGlyphScale = largest->scale;
}

// A null model is allowed and gives default bounds. A model owned from an earlier SetView is kept
// until the next SetView or the destructor.
void TextEntityImpl::SetModel(TextModel* model)
{
    m_model = model;
    m_vectorGlyphs.clear();
    InvalidateWorldBounds();
    if (m_model)
        UpdateLargestGlyphScale();
}

void TextEntityImpl::SetView(const TextView& view)
{
    ReleaseOwnedModel();
    m_vectorGlyphs.clear();
    m_ownedModel = GetRenderer()->GetModels().CreateTextModel(view);
    m_model = m_ownedModel;
    InvalidateWorldBounds();
    UpdateLargestGlyphScale();
}

TextView TextEntityImpl::Create(const Text& text, const CharacterStyleContainer& style)
{
    TextView view(*GetRenderer()->GetFontManager(), text, style);
    SetView(view);
    return view;
}

void TextEntityImpl::Create(const std::string& utf8, double wrapWidth, const CharacterStyleContainer& style)
{
    Text text(utf8, wrapWidth, style);
    Create(text, style);
}

TBounds2D<float> TextEntityImpl::GetBounds()
{
    return m_model ? Model().GetBounds() : kDefaultLocalBounds;
}

float TextEntityImpl::GetWindowScale(const View& view) const
{
    glm::mat4 mvp(view.view_projection * GetTransform());
    float s = GlyphTextureCache::kDefaultFontSize * m_largestGlyphScale;
    glm::vec2 size = transform::LocalSizeToWindow(glm::vec2(s, s), mvp, view.viewport);
    // The larger side counts, so text stretched along one axis still gets enough detail.
    return std::max(size.x, size.y);
}

// Needs a model to be set. The first number tells whether vector glyphs are to be drawn, the
// second whether they were wanted: small text gives 0, 0, large text with shapes still missing
// gives 0, 1, and ready shapes give 1, 1.
std::pair<int32_t, int32_t> TextEntityImpl::UpdateViewState(const View& view)
{
    TextModelLocal& model = Model();
    if (model.GetShapedText().glyphs.empty())
        return { 0, 0 };
    if (model.GetVectorShapes().empty())
        model.GenerateVectorShapes();

    const float x = GetWindowScale(view);
    const bool vectorWanted = x > kVectorThreshold;
    if (vectorWanted) {
        TBounds2D<float> local = transform::GlobalBoundsToLocal(GetTransform(), view.world_bounds);
        m_vectorGlyphs = model.GetVectorGlyphsInBounds(local);
        // No glyph touches the view, so the textured buffers need no update either.
        if (m_vectorGlyphs.empty())
            return { 1, 1 };
        if (CacheVectorGlyphModels(x))
            return { 1, 1 };
    }
    m_texturedLevel = GlyphTextureCache::GetLevel(x);
    model.UpdateTexturedBuffers(m_texturedLevel);
    return { 0, vectorWanted ? 1 : 0 };
}

// Returns true only if no glyph had to be started in this call. Any cached level counts as ready,
// even one other than the wanted level, and glyphs without a shape are passed over.
bool TextEntityImpl::CacheVectorGlyphModels(double scale)
{
    const int level = ShapeModelLocal::GetGlyphLODForScale(scale);
    bool none = true;
    for (TextModelLocal::VectorShapeData& glyph : m_vectorGlyphs) {
        if (glyph.shape && !glyph.shape->HasCachedLOD()) {
            glyph.shape->GenerateLOD(level, true);
            none = false;
        }
    }
    return none;
}

// The facade.

namespace {
TextEntityImpl& Impl(Entity& entity)
{
    return *static_cast<TextEntityImpl*>(EntityImpl::GetImplForEntity(entity));
}
const TextEntityImpl& Impl(const Entity& entity)
{
    return *static_cast<const TextEntityImpl*>(EntityImpl::GetImplForEntity(entity));
}
} // namespace

void TextEntity::SetView(const TextView& view)
{
    Impl(*this).SetView(view);
}

void TextEntity::SetModel(TextModel* model)
{
    Impl(*this).SetModel(model);
}

TextView TextEntity::Create(const Text& text, const CharacterStyleContainer& style)
{
    return Impl(*this).Create(text, style);
}

void TextEntity::Create(const std::string& utf8, double wrapWidth, const CharacterStyleContainer& style)
{
    Impl(*this).Create(utf8, wrapWidth, style);
}

const TextShapes& TextEntity::GetShapedText() const
{
    return Impl(*this).GetShapedText();
}

void TextEntity::InvalidateRendererGlyphCache()
{
    RendererFontManager& glyphs = GetRenderer()->GetGlyphManager();
    // The texture cache must go first: InvalidateAll drops only buffers whose atlas is no longer
    // in it.
    glyphs.InvalidateTextureCache();
    TextModelLocal::InvalidateAll();
    glyphs.ClearShapeCache(false);
}

} // namespace kevra::render
