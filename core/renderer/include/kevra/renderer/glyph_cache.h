#pragma once

#include <kevra/foundation/lru_cache.h>
#include <kevra/text/font_face_id.h>
#include <kevra/text/font_manager.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kevra {
class FreetypeFontManager;
}

namespace kevra::render {

class Image;
class RendererFontManager;
class ShapeModelLocal;

// Faces of fonts embedded in converted SWF content: their glyphs exist only as the shapes
// the conversion registers, so nothing could rebuild them once dropped.
inline constexpr uint8_t kEmbeddedFontFlag = 0x80;

inline bool IsEmbeddedFace(const FontFaceId& face)
{
    return (face.GetFlags() & kEmbeddedFontFlag) != 0;
}

inline void HashCombine(std::size_t& h, std::size_t v)
{
    h ^= v + 0x9e3779b9 + (h << 6) + (h >> 2);
}

struct GlyphShapeCacheKeyHash {
    std::size_t operator()(const std::pair<FontFaceId, int>& key) const
    {
        std::size_t h = FontFaceId::Hash()(key.first);
        HashCombine(h, static_cast<std::size_t>(key.second));
        return h;
    }
};

// Glyph outlines as shared shape models, keyed by (face, glyph index). Shapes of ordinary
// faces are kept up to a count, least recently used first out; holders of a shape keep
// it alive past eviction. Embedded faces' shapes stay until cleared, for nothing else has them.
class GlyphShapeCache final {
public:
    using Key = std::pair<FontFaceId, int>;
    using Value = std::shared_ptr<ShapeModelLocal>;
    using Factory = std::function<Value()>;
    static constexpr uint64_t kMaxShapes = 8192;

    explicit GlyphShapeCache(uint64_t maxShapes = kMaxShapes) : m_external(maxShapes) {}
    GlyphShapeCache(const GlyphShapeCache&) = delete;
    GlyphShapeCache& operator=(const GlyphShapeCache&) = delete;
    virtual ~GlyphShapeCache() = default;

    // The cached value, else the factory's, stored under the key.
    Value& Get(const Key& key, const Factory& factory);
    // Registers a shape under the key, replacing any earlier one.
    void Set(const Key& key, Value value);
    // Null when absent; does not build.
    Value Find(const Key& key);
    bool Contains(const Key& key) const;
    // Every shape of an ordinary face; the embedded faces' shapes stay.
    void ClearExternal();
    void Clear();
    std::size_t GetCount() const { return m_external.GetCount() + m_embedded.size(); }

private:
    struct CountOne {
        static uint64_t GetSize(const Value&) { return 1; }
    };
    LRUCache<Key, Value, CountOne, GlyphShapeCacheKeyHash> m_external;
    std::unordered_map<Key, Value, GlyphShapeCacheKeyHash> m_embedded;
};

// Glyphs rasterised at five fixed sizes and packed into atlas textures of one byte a
// pixel, one shelf packer per level.
class GlyphTextureCache final {
public:
    static constexpr float kDefaultFontSize = 24.0f;
    static constexpr int kNumLevels = 5;
    static constexpr std::array<float, kNumLevels> kLevels = { 6.0f, 12.0f, 24.0f, 48.0f, 96.0f };
    static constexpr uint32_t kPadding = 2;
    static constexpr uint64_t kConsolidationLimit = 23068672; // 22 MiB of atlases

    struct Key {
        FontFaceId face;
        int32_t glyph = 0;
        int32_t level = 0;
        bool operator==(const Key& other) const { return glyph == other.glyph && level == other.level && face == other.face; }
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const
        {
            std::size_t h = FontFaceId::Hash()(key.face);
            HashCombine(h, static_cast<std::size_t>(key.glyph));
            HashCombine(h, static_cast<std::size_t>(key.level));
            return h;
        }
    };
    struct Value {
        float x = 0;
        float y = 0;
        float width = 0;
        float height = 0;
        text::Rectangle glyph_rect;
        Image* atlas = nullptr; // none for a glyph without pixels or after invalidation
    };

    explicit GlyphTextureCache(RendererFontManager& fonts) : m_fonts(fonts) {}
    GlyphTextureCache(const GlyphTextureCache&) = delete;
    GlyphTextureCache& operator=(const GlyphTextureCache&) = delete;
    ~GlyphTextureCache();

    // 0 up to 6 pixels, 1 up to 12, 2 up to 24, 3 up to 48, else 4 (also for NaN).
    static int GetLevel(float pixelSize);
    // min(128 × 2^level, 1024, the back end's largest texture).
    static uint32_t GetTextureSizeForLevel(int level);

    const Value& GetGlyph(const FontFaceId& face, int glyph, int level);
    void ClearImages();
    void Reset();
    void Invalidate();
    // Drops the oldest atlases while their bytes exceed the limit; true when they did on entry.
    // Dropped atlases stay valid textures until ReleaseDroppedAtlases.
    bool Consolidate();
    // Frees the atlases consolidation dropped; their users must have let go of them.
    void ReleaseDroppedAtlases();
    bool HasImage(const Image* image) const;

    uint64_t GetAtlasBytes() const { return m_atlasBytes; }
    const std::vector<Image*>& GetAtlases() const { return m_atlases; }
    std::size_t GetNumDroppedAtlases() const { return m_dropped.size(); }
    std::size_t GetNumGlyphs() const { return m_glyphs.size(); }
    int32_t GetAtlasCounter() const { return m_atlasCounter; }

private:
    struct LevelState {
        Image* atlas = nullptr;
        uint32_t x = kPadding;
        uint32_t y = kPadding;
        int32_t row_height = 0;
    };

    const Value& RasterizeGlyph(const Key& key);
    Image* CreateAtlas(int level);
    void FreeAtlas(Image* image);

    RendererFontManager& m_fonts;
    std::unordered_map<Key, Value, KeyHash> m_glyphs;
    std::array<LevelState, kNumLevels> m_levels {};
    std::vector<Image*> m_atlases; // oldest first
    std::vector<Image*> m_dropped;
    uint64_t m_atlasBytes = 0;
    int32_t m_atlasCounter = 0;
};

// The renderer's glyph caches over its font back end: glyph shapes for vector text, glyph
// bounds, and glyph bitmaps for the atlases. Main thread only.
class RendererFontManager final {
public:
    static constexpr std::size_t kMaxGlyphBounds = 10240;

    struct Key {
        FontFaceId face;
        int32_t glyph = 0;
        bool operator==(const Key& other) const { return glyph == other.glyph && face == other.face; }
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const
        {
            std::size_t h = FontFaceId::Hash()(key.face);
            HashCombine(h, static_cast<std::size_t>(key.glyph));
            return h;
        }
    };

    // A glyph bitmap; its pixels belong to the font back end (valid until its next
    // rasterisation) unless the glyph owns them.
    struct RasterGlyph {
        RasterGlyph() = default;
        RasterGlyph(const text::Rectangle& rect, std::unique_ptr<unsigned char[]> owned, uint16_t width, uint16_t height)
            : rectangle(rect), pixels(owned.get()), image_width(width), image_height(height), owned_pixels(std::move(owned))
        {
        }

        text::Rectangle rectangle; // (left, top above the origin, width, height)
        const unsigned char* pixels = nullptr;
        uint16_t image_width = 0;
        uint16_t image_height = 0;
        std::unique_ptr<unsigned char[]> owned_pixels;
    };

    RendererFontManager();
    ~RendererFontManager();
    RendererFontManager(const RendererFontManager&) = delete;
    RendererFontManager& operator=(const RendererFontManager&) = delete;

    // A new FreeType font manager replaces any earlier one.
    void Init();
    void SetFontManager(std::unique_ptr<FontManager> manager);
    FontManager* GetFontManager() const { return m_fontManager.get(); }

    std::shared_ptr<ShapeModelLocal>& GetGlyphShape(const FontFaceId& face, int glyph);
    text::Rectangle GetGlyphBounds(const FontFaceId& face, int glyph);
    RasterGlyph RasterizeGlyph(const FontFaceId& face, int glyph, float pixelSize);
    const GlyphTextureCache::Value& GetTexturedGlyph(const FontFaceId& face, int glyph, int level);

    void ClearShapeCache(bool all);
    void ResetTextureCache() { m_textures.Reset(); }
    void InvalidateTextureCache() { m_textures.Invalidate(); }
    void UnloadResources();
    void Reset();

    GlyphShapeCache& GetShapeCache() { return m_shapes; }
    GlyphTextureCache& GetTextureCache() { return m_textures; }
    std::size_t GetNumCachedBounds() const { return m_bounds.size(); }
    bool HasCachedBounds(const FontFaceId& face, int glyph) const { return m_bounds.count(Key { face, glyph }) != 0; }

private:
    FreetypeFontManager* GetFreetype() const;

    std::unique_ptr<FontManager> m_fontManager;
    GlyphShapeCache m_shapes;
    GlyphTextureCache m_textures { *this };
    std::unordered_map<Key, text::Rectangle, KeyHash> m_bounds;
    std::deque<Key> m_boundsOrder;
};

} // namespace kevra::render
