#pragma once

#include <kevra/foundation/bounds.h>
#include <kevra/foundation/color.h>
#include <kevra/foundation/list.h>
#include <kevra/foundation/transform2d.h>
#include <kevra/renderer/glyph_cache.h>
#include <kevra/renderer/shader.h>
#include <kevra/text/text_shapes.h>

#include <array>
#include <memory>
#include <vector>

namespace kevra {
class TextView;
}

namespace kevra::render {

class Image;
struct MeshManagerEntry;
class ShapeModelLocal;

// A drawable laid-out text, as the model manager hands it out.
class TextModel {
public:
    TextModel() = default;
    TextModel(const TextModel&) = delete;
    TextModel& operator=(const TextModel&) = delete;
    virtual ~TextModel() = default;
};

// The quads of one atlas at one glyph level in a cached GPU mesh. The mesh cache clears
// `mesh` when it evicts it; a move re-points the cache's slot at the new place.
struct TexturedBuffer final {
    TexturedBuffer() = default;
    TexturedBuffer(const TexturedBuffer&) = delete;
    TexturedBuffer& operator=(const TexturedBuffer&) = delete;
    TexturedBuffer(TexturedBuffer&& other) noexcept;
    TexturedBuffer& operator=(TexturedBuffer&& other) noexcept;
    ~TexturedBuffer();

    MeshManagerEntry* mesh = nullptr;
    Image* atlas = nullptr;
    int32_t index_count = 0;
    float width = 0;  // the widest quad, in model units
    float height = 0; // the tallest quad
};

struct TextMaterial {
    Color color;
};

// One laid-out text for the renderer: its shaped glyphs centred on the origin, their quads
// per glyph level from the glyph atlases, their outlines as shape models, and the shapes
// of its bullets and underlines. Main thread only.
class TextModelLocal final : public TextModel {
public:
    // A textured buffer's 16-bit indices reach this many glyphs of four vertices.
    static constexpr int kMaxGlyphsPerBuffer = 16384;

    struct VectorShapeData {
        TextMaterial material;
        Transform2D transform;
        SolidFillShaderConstants constants;
        std::shared_ptr<ShapeModelLocal> shape;
    };
    using TexturedBuffers = std::vector<TexturedBuffer>;

    // Centred: the view's shapes shifted by half its size.
    explicit TextModelLocal(const TextView& view);
    TextModelLocal(TextShapes shapes, const TBounds2D<float>& bounds);
    ~TextModelLocal() override;

    const TextShapes& GetShapedText() const { return m_shapes; }
    const TBounds2D<float>& GetBounds() const { return m_bounds; }

    void UpdateTexturedBuffers(int level);
    void CreateTexturedBuffers(int level);
    const TexturedBuffers& GetTexturedBuffers(int level) const { return m_buffers[Clamp(level)]; }

    void GenerateVectorShapes();
    const std::vector<VectorShapeData>& GetVectorShapes() const { return m_vectorShapes; }
    VectorShapeData GetVectorGlyph(const TextShapes::Glyph& glyph) const;
    std::vector<VectorShapeData> GetVectorGlyphsInBounds(const TBounds2D<float>& bounds) const;

    // Lets go of every level that draws from an atlas the glyph cache no longer holds.
    void Invalidate();
    // Invalidate on every text model of the model manager.
    static void InvalidateAll();
    void Unload();
    void Load() {}

    ListNode m_listLink;

private:
    static std::size_t Clamp(int level)
    {
        return static_cast<std::size_t>(level < 0 ? 0 : (level >= GlyphTextureCache::kNumLevels ? GlyphTextureCache::kNumLevels - 1 : level));
    }
    bool AreBuffersUsable(int level);
    void DeleteBuffers(int level) { m_buffers[Clamp(level)].clear(); }

    TextShapes m_shapes;
    TBounds2D<float> m_bounds;
    std::array<TexturedBuffers, GlyphTextureCache::kNumLevels> m_buffers;
    std::vector<VectorShapeData> m_vectorShapes;
};

} // namespace kevra::render
