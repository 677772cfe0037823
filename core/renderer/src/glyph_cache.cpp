/*
 * Caches what text drawing needs from a font: glyph outlines as shapes, glyph bounds, and glyph
 * pixels packed into atlas images. RendererFontManager is the entry point and holds the caches. A
 * textured glyph is asked of GlyphTextureCache, which on a miss calls back into
 * RendererFontManager::RasterizeGlyph and copies the pixels into the current atlas of the wanted
 * level. Embedded faces are rasterized from the shapes in GlyphShapeCache, other faces by the font
 * manager. The atlas images belong to the global ImageManager, so the texture cache has to hand
 * them back there itself.
 */
#include <kevra/renderer/glyph_cache.h>

#include <kevra/foundation/log.h>
#include <kevra/renderer/image/image.h>
#include <kevra/renderer/image/image_manager.h>
#include <kevra/renderer/render_backend.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/shape2d_rasterizer.h>
#include <kevra/renderer/shape_model.h>
#include <kevra/text/freetype_font_manager.h>

#include <algorithm>
#include <string>

namespace kevra {

// Hands a glyph outline to any drawing with the outline's four operations.
template <typename Drawing>
class GlyphOutlineWrapper final : public GlyphOutline {
public:
    explicit GlyphOutlineWrapper(Drawing& drawing) : m_drawing(drawing) {}
    void MoveTo(double x, double y) override { m_drawing.MoveTo(x, y); }
    void LineTo(double x, double y) override { m_drawing.LineTo(x, y); }
    void QuadraticCurveTo(double cx, double cy, double x, double y) override { m_drawing.QuadraticCurveTo(cx, cy, x, y); }
    void CubicCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) override
    {
        m_drawing.CubicCurveTo(c1x, c1y, c2x, c2y, x, y);
    }

private:
    // Held by reference, so the drawing must outlive the wrapper. GetGlyphShape keeps to this by
    // using the wrapper only inside the block that fills the shape.
    Drawing& m_drawing;
};

} // namespace kevra

namespace kevra::render {

// Glyph shapes.

GlyphShapeCache::Value& GlyphShapeCache::Get(const Key& key, const Factory& factory)
{
    // Embedded and external faces have separate stores, so that ClearExternal can empty one and
    // keep the other. In both, the factory runs only on a miss.
    if (IsEmbeddedFace(key.first)) {
        auto found = m_embedded.find(key);
        if (found == m_embedded.end())
            found = m_embedded.emplace(key, factory()).first;
        return found->second;
    }
    if (Value* cached = m_external.Find(key))
        return *cached;
    m_external.Insert(key, factory());
    // Looked up again because the caller gets a reference to the stored value, not to the
    // factory's temporary.
    return *m_external.Find(key);
}

void GlyphShapeCache::Set(const Key& key, Value value)
{
    if (IsEmbeddedFace(key.first)) {
        m_embedded[key] = std::move(value);
        return;
    }
    // A value already held for this key goes first, so the new one takes its place whatever Insert
    // does with a known key.
    m_external.Remove(key);
    m_external.Insert(key, std::move(value));
}

// Builds nothing: a miss gives null. The result is a copy, so the caller's shared pointer keeps
// the model alive after the cache lets go of it.
GlyphShapeCache::Value GlyphShapeCache::Find(const Key& key)
{
    if (IsEmbeddedFace(key.first)) {
        auto found = m_embedded.find(key);
        return found == m_embedded.end() ? nullptr : found->second;
    }
    Value* cached = m_external.Find(key);
    return cached ? *cached : nullptr;
}

bool GlyphShapeCache::Contains(const Key& key) const
{
    return IsEmbeddedFace(key.first) ? m_embedded.count(key) != 0 : m_external.Contains(key);
}

// Embedded shapes stay, because GetGlyphBounds and RasterizeGlyph only look them up: an embedded
// glyph missing from the cache has empty bounds and no pixels.
void GlyphShapeCache::ClearExternal()
{
    m_external.Clear();
}

void GlyphShapeCache::Clear()
{
    m_external.Clear();
    m_embedded.clear();
}

// Glyph atlases.

GlyphTextureCache::~GlyphTextureCache()
{
    // The image manager may be gone already at process end; it frees its own images then.
    if (GetImageManager())
        ClearImages();
}

// Picks the first level whose size is at least the requested one. The last level is not compared,
// since it also takes the sizes larger than its own.
int GlyphTextureCache::GetLevel(float pixelSize)
{
    for (int level = 0; level < kNumLevels - 1; ++level)
        if (pixelSize <= kLevels[static_cast<std::size_t>(level)])
            return level;
    return kNumLevels - 1;
}

// The side doubles with each level and is cut at 1024: a shift of 0 gives 128, a shift of 2 gives
// 512. A back end that reports a smaller limit lowers it further, while a limit of zero or less is
// ignored.
uint32_t GlyphTextureCache::GetTextureSizeForLevel(int level)
{
    uint32_t side = std::min<uint32_t>(128u << std::clamp(level, 0, kNumLevels - 1), 1024u);
    if (RenderBackend* backend = GetRenderBackend()) {
        int32_t largest = backend->GetCapabilities().max_texture_size;
        if (largest > 0)
            side = std::min(side, static_cast<uint32_t>(largest));
    }
    return side;
}

// Levels out of range share the entry of the nearest valid level. An entry is a hit only while it
// has an atlas; one without, after Invalidate or an attempt that gave no pixels, is rasterized
// again on the next request.
const GlyphTextureCache::Value& GlyphTextureCache::GetGlyph(const FontFaceId& face, int glyph, int level)
{
    Key key { face, glyph, std::clamp(level, 0, kNumLevels - 1) };
    auto found = m_glyphs.find(key);
    if (found != m_glyphs.end() && found->second.atlas)
        return found->second;
    return RasterizeGlyph(key);
}

const GlyphTextureCache::Value& GlyphTextureCache::RasterizeGlyph(const Key& key)
{
    RendererFontManager::RasterGlyph raster = m_fonts.RasterizeGlyph(key.face, key.glyph, kLevels[static_cast<std::size_t>(key.level)]);
    Value& value = m_glyphs[key];
    if (!raster.pixels || raster.rectangle.width == 0 || raster.rectangle.height == 0)
        return value;

    LevelState& state = m_levels[static_cast<std::size_t>(key.level)];
    uint32_t w = raster.image_width;
    uint32_t h = raster.image_height;
    if (!state.atlas) {
        CreateAtlas(key.level);
    } else {
        uint32_t side = static_cast<uint32_t>(state.atlas->GetWidth());
        // Glyphs fill a row from left to right, then a new row starts below. With a side of 128
        // and a padding of, say, 1, a glyph 30 wide at x = 100 needs 100 + 30 + 1 = 131 and moves
        // to a new row. If the height left below is too small as well, a new atlas begins.
        if (state.x + w + kPadding <= side && state.y + h + kPadding <= side) {
            // fits in the current row
        } else if (w + kPadding <= side && state.y + static_cast<uint32_t>(state.row_height) + h + kPadding <= side) {
            state.x = kPadding;
            state.y += static_cast<uint32_t>(state.row_height) + kPadding;
            state.row_height = 0;
        } else {
            // The full atlas stays in m_atlases, and the glyphs packed there keep pointing at it.
            CreateAtlas(key.level);
        }
    }
    // CreateAtlas clears the level before it tries, so a failure shows up here as a null atlas.
    if (!state.atlas)
        return value;
    uint32_t side = static_cast<uint32_t>(state.atlas->GetWidth());
    if (state.x + w > side || state.y + h > side) {
        // Larger than the level's atlas: the fixed levels never produce such a glyph.
        LogWarn("GlyphTextureCache: glyph %d of %u x %u pixels does not fit a %u atlas", key.glyph, w, h, side);
        return value;
    }

    state.atlas->Bind();
    state.atlas->UploadSubImage(static_cast<int>(state.x), static_cast<int>(state.y), static_cast<int>(w), static_cast<int>(h), raster.pixels);
    value.x = static_cast<float>(state.x);
    value.y = static_cast<float>(state.y);
    value.width = static_cast<float>(w);
    value.height = static_cast<float>(h);
    value.glyph_rect = raster.rectangle;
    // A non-null atlas is what GetGlyph takes for a finished entry, so it is set only once the
    // pixels are uploaded.
    value.atlas = state.atlas;

    state.x += w + kPadding;
    // A row is as tall as its tallest glyph: heights of 12, 20 and 15 give 20, and the next row
    // starts that far down plus the padding.
    state.row_height = std::max(state.row_height, static_cast<int32_t>(h));
    return value;
}

Image* GlyphTextureCache::CreateAtlas(int level)
{
    LevelState& state = m_levels[static_cast<std::size_t>(level)];
    state = LevelState {};
    ImageManager* images = GetImageManager();
    if (!images)
        return nullptr;
    // CreateImage refuses a name in use. The counter goes up even when creation fails, so each
    // attempt has a new name, such as 7_atlas_2.
    std::string name = std::to_string(m_atlasCounter) + "_atlas_" + std::to_string(level);
    ++m_atlasCounter;
    Image* image = images->CreateImage(name);
    if (!image) {
        LogError("GlyphTextureCache::CreateAtlas: cannot create %s", name.c_str());
        return nullptr;
    }
    uint32_t side = GetTextureSizeForLevel(level);
    // Luminance takes one byte per pixel, hence side * side bytes here and in m_atlasBytes. The
    // zeros leave the gaps between glyphs blank.
    std::vector<uint8_t> zeros(std::size_t(side) * side, 0);
    image->UploadImage(static_cast<int>(side), static_cast<int>(side), zeros.data(), kTextureLuminance);
    m_atlasBytes += uint64_t(side) * side;
    m_atlases.push_back(image);
    state.atlas = image;
    return image;
}

void GlyphTextureCache::FreeAtlas(Image* image)
{
    if (ImageManager* images = GetImageManager())
        images->FreeImage(image);
}

// Frees the atlases in use and the dropped ones. Glyph entries still point at the freed images
// afterwards, which is why Reset erases them and Invalidate nulls their atlas.
void GlyphTextureCache::ClearImages()
{
    for (Image* image : m_atlases)
        FreeAtlas(image);
    m_atlases.clear();
    ReleaseDroppedAtlases();
    m_atlasBytes = 0;
    m_levels.fill(LevelState {});
}

void GlyphTextureCache::Reset()
{
    ClearImages();
    m_glyphs.clear();
}

// Unlike Reset, this keeps the entries, so references from GetGlyph stay valid. They show a null
// atlas until the glyph is requested again.
void GlyphTextureCache::Invalidate()
{
    ClearImages();
    for (auto& entry : m_glyphs)
        entry.second.atlas = nullptr;
}

// Drops atlases, oldest first, until the rest fit the limit: five of 1 MB against a limit of 4 MB
// would lose just the first. True means that some were dropped.
bool GlyphTextureCache::Consolidate()
{
    if (m_atlasBytes <= kConsolidationLimit)
        return false;
    while (m_atlasBytes > kConsolidationLimit && !m_atlases.empty()) {
        Image* oldest = m_atlases.front();
        m_atlasBytes -= uint64_t(oldest->GetWidth()) * uint64_t(oldest->GetHeight());
        // Erasing ends all references to these entries. Their glyphs are rasterized into a newer
        // atlas when next requested.
        for (auto it = m_glyphs.begin(); it != m_glyphs.end();)
            it = it->second.atlas == oldest ? m_glyphs.erase(it) : std::next(it);
        // A level may still be filling the dropped atlas; without this, new glyphs would go into
        // an image that is about to be freed.
        for (LevelState& state : m_levels)
            if (state.atlas == oldest)
                state = LevelState {};
        m_atlases.erase(m_atlases.begin());
        // Freed later, so that an image pointer taken earlier stays usable until
        // ReleaseDroppedAtlases or ClearImages runs.
        m_dropped.push_back(oldest);
    }
    return true;
}

void GlyphTextureCache::ReleaseDroppedAtlases()
{
    for (Image* image : m_dropped)
        FreeAtlas(image);
    m_dropped.clear();
}

bool GlyphTextureCache::HasImage(const Image* image) const
{
    return image && std::find(m_atlases.begin(), m_atlases.end(), image) != m_atlases.end();
}

// The renderer's font manager.

RendererFontManager::RendererFontManager() = default;

RendererFontManager::~RendererFontManager()
{
    m_textures.Reset();
    m_shapes.Clear();
}

void RendererFontManager::Init()
{
    // Destroys the old manager before the new one is built; the assignment alone would have both
    // alive for a moment.
    m_fontManager.reset();
    m_fontManager = std::make_unique<FreetypeFontManager>();
}

void RendererFontManager::SetFontManager(std::unique_ptr<FontManager> manager)
{
    m_fontManager = std::move(manager);
}

// Null both when there is no font manager and when it is of another kind. External faces then get
// empty bounds and no pixels, while outlines still come through the general interface.
FreetypeFontManager* RendererFontManager::GetFreetype() const
{
    return dynamic_cast<FreetypeFontManager*>(m_fontManager.get());
}

// Without a font manager the outline stays empty, and that empty model is cached too, so the
// manager has to be set before shapes are requested.
std::shared_ptr<ShapeModelLocal>& RendererFontManager::GetGlyphShape(const FontFaceId& face, int glyph)
{
    return m_shapes.Get({ face, glyph }, [&] {
        auto shape = std::make_shared<Shape2D>();
        shape->SetWinding(kWindingNonZero);
        shape->BeginPath();
        if (m_fontManager) {
            GlyphOutlineWrapper<Shape2D> outline(*shape);
            m_fontManager->GetOutline(face, glyph, outline);
        }
        return std::make_shared<ShapeModelLocal>(std::move(shape), false);
    });
}

text::Rectangle RendererFontManager::GetGlyphBounds(const FontFaceId& face, int glyph)
{
    if (IsEmbeddedFace(face)) {
        std::shared_ptr<ShapeModelLocal> model = m_shapes.Find({ face, glyph });
        if (!model)
            return {};
        Rectangle bounds = model->GetShape2D().GetBounds();
        // The sign of y differs between the two kinds of rectangle: shape bounds that start at y =
        // -12 are reported as 12.
        return { float(bounds.x), float(-bounds.y), float(bounds.width), float(bounds.height) };
    }
    Key key { face, glyph };
    auto found = m_bounds.find(key);
    if (found != m_bounds.end())
        return found->second;
    FreetypeFontManager* freetype = GetFreetype();
    text::Rectangle bounds = freetype ? freetype->Bounds(face, glyph) : text::Rectangle {};
    m_bounds.emplace(key, bounds);
    // The queue keeps insertion order and must hold the same keys as the map. One entry over the
    // limit removes the one inserted first; a hit does not renew an entry.
    m_boundsOrder.push_back(key);
    if (m_bounds.size() > kMaxGlyphBounds) {
        m_bounds.erase(m_boundsOrder.front());
        m_boundsOrder.pop_front();
    }
    return bounds;
}

RendererFontManager::RasterGlyph RendererFontManager::RasterizeGlyph(const FontFaceId& face, int glyph, float pixelSize)
{
    FreetypeFontManager* freetype = GetFreetype();
    if (IsEmbeddedFace(face)) {
        std::shared_ptr<ShapeModelLocal> model = m_shapes.Find({ face, glyph });
        if (!model)
            return {};
        Shape2DRasterizer rasterizer;
        // The scale is 1 at kDefaultFontSize and 0.5 at half that size.
        rasterizer.Rasterize(freetype, model->GetShape2D(), pixelSize / GlyphTextureCache::kDefaultFontSize);
        // The rectangle places the glyph, while the image size describes the bitmap itself. The
        // two are read separately because they need not be equal.
        text::Rectangle rect { float(rasterizer.GetOffsetX()), float(rasterizer.GetOffsetY()), float(rasterizer.GetWidth()),
            float(rasterizer.GetHeight()) };
        uint16_t width = rasterizer.GetImageWidth();
        uint16_t height = rasterizer.GetImageHeight();
        return RasterGlyph(rect, rasterizer.GetBitmap(), width, height);
    }
    if (!freetype)
        return {};
    RasterGlyph raster;
    unsigned char* pixels = nullptr;
    raster.rectangle = freetype->Rasterize(face, glyph, pixelSize, pixels);
    raster.pixels = pixels;
    raster.image_width = static_cast<uint16_t>(raster.rectangle.width);
    raster.image_height = static_cast<uint16_t>(raster.rectangle.height);
    return raster;
}

const GlyphTextureCache::Value& RendererFontManager::GetTexturedGlyph(const FontFaceId& face, int glyph, int level)
{
    return m_textures.GetGlyph(face, glyph, level);
}

void RendererFontManager::ClearShapeCache(bool all)
{
    if (all)
        m_shapes.Clear();
    else
        m_shapes.ClearExternal();
}

void RendererFontManager::UnloadResources()
{
    m_textures.Reset();
    m_shapes.Clear();
}

// UnloadResources and ClearShapeCache leave the bounds in place; only this call drops them, along
// with the font manager's own state.
void RendererFontManager::Reset()
{
    UnloadResources();
    if (m_fontManager)
        m_fontManager->Reset();
    m_bounds.clear();
    m_boundsOrder.clear();
}

} // namespace kevra::render
