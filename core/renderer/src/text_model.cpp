/*
 * Holds shaped text and turns it into something drawable. For each texture level it builds quad
 * meshes grouped by glyph atlas, which UpdateTexturedBuffers rebuilds when an atlas or a mesh has
 * gone. Bullets and underlines become vector shapes, and glyphs can be fetched as vector shapes
 * for large text. Atlases and glyph shapes come from the renderer's glyph manager; the models own
 * only their buffers and the shapes made here.
 */
#include <kevra/renderer/text_model.h>

#include <kevra/renderer/image/image.h>
#include <kevra/renderer/mesh_manager.h>
#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/shape_model.h>
#include <kevra/renderer/statistics.h>
#include <kevra/renderer/vertex_types.h>
#include <kevra/text/text_view.h>

#include <algorithm>
#include <map>

namespace kevra::render {

// Textured buffers.

TexturedBuffer::TexturedBuffer(TexturedBuffer&& other) noexcept
    : mesh(other.mesh), atlas(other.atlas), index_count(other.index_count), width(other.width), height(other.height)
{
    // As the mesh entry points back at its slot, the moved-from buffer must let go and the entry
    // must learn the new address.
    other.mesh = nullptr;
    if (mesh)
        mesh->owner_slot = &mesh;
}

TexturedBuffer& TexturedBuffer::operator=(TexturedBuffer&& other) noexcept
{
    if (this == &other)
        return *this;
    // The mesh held so far is deleted before its pointer is overwritten, or nothing would give it
    // back. The atlas is only borrowed and is simply replaced.
    if (mesh)
        GetMeshManager()->DeleteCachedMesh(mesh);
    mesh = other.mesh;
    other.mesh = nullptr;
    if (mesh)
        mesh->owner_slot = &mesh;
    atlas = other.atlas;
    index_count = other.index_count;
    width = other.width;
    height = other.height;
    return *this;
}

TexturedBuffer::~TexturedBuffer()
{
    if (mesh)
        GetMeshManager()->DeleteCachedMesh(mesh);
}

// Text models.

namespace {
// Puts the middle of the text at the origin. A 200 by 50 view starts at -100, -25, and
// CenteredBounds must use the same halves so that bounds and glyphs agree.
TextShapes CenteredShapes(const TextView& view)
{
    return view.GetShapes(-view.GetWidth() / 2, -view.GetHeight() / 2);
}

TBounds2D<float> CenteredBounds(const TextView& view)
{
    float w = static_cast<float>(view.GetWidth());
    float h = static_cast<float>(view.GetHeight());
    return TBounds2D<float>(glm::vec2(-w / 2, -h / 2), glm::vec2(w / 2, h / 2));
}

// The shape may be null, as for a glyph with an unknown font, so users of the result have to check
// it.
TextModelLocal::VectorShapeData MakeShapeData(std::shared_ptr<ShapeModelLocal> shape, uint32_t colour, const Transform2D& transform)
{
    TextModelLocal::VectorShapeData data;
    data.material.color = GetColor(colour);
    data.transform = transform;
    data.shape = std::move(shape);
    return data;
}

// The quads of one run of glyphs from one atlas, before upload.
struct QuadRun {
    Image* atlas = nullptr;
    std::vector<VertexPTC> vertices;
    std::vector<uint16_t> indices;
    float width = 0;
    float height = 0;
    int glyphs = 0;
};
} // namespace

TextModelLocal::TextModelLocal(const TextView& view) : TextModelLocal(CenteredShapes(view), CenteredBounds(view)) {}

TextModelLocal::TextModelLocal(TextShapes shapes, const TBounds2D<float>& bounds) : m_shapes(std::move(shapes)), m_bounds(bounds)
{
    ++Statistics::statics.text_models;
}

TextModelLocal::~TextModelLocal()
{
    m_vectorShapes.clear();
    for (TexturedBuffers& buffers : m_buffers)
        buffers.clear();
    --Statistics::statics.text_models;
}

// An empty list counts as not built. One missing atlas or mesh makes the whole level unusable,
// because CreateTexturedBuffers rebuilds a level as a whole.
bool TextModelLocal::AreBuffersUsable(int level)
{
    TexturedBuffers& buffers = m_buffers[Clamp(level)];
    if (buffers.empty())
        return false;
    GlyphTextureCache& cache = GetRenderer()->GetGlyphManager().GetTextureCache();
    MeshManager* meshes = GetMeshManager();
    for (TexturedBuffer& buffer : buffers)
        if (!cache.HasImage(buffer.atlas) || !buffer.mesh || !meshes->GetCachedMesh(buffer.mesh))
            return false;
    return true;
}

void TextModelLocal::UpdateTexturedBuffers(int level)
{
    if (!AreBuffersUsable(level))
        CreateTexturedBuffers(level);
}

void TextModelLocal::CreateTexturedBuffers(int level)
{
    level = static_cast<int>(Clamp(level));
    DeleteBuffers(level);
    RendererFontManager& fonts = GetRenderer()->GetGlyphManager();
    const float k = GlyphTextureCache::kLevels[static_cast<std::size_t>(level)];

    // Runs per atlas in the order the atlases are first met; a full run is closed and a
    // new one opened, so no buffer outgrows its 16-bit indices.
    std::vector<QuadRun> runs;
    // Holds indices instead of pointers, since adding a run may move the others in memory.
    std::map<Image*, std::size_t> open;
    QuadRun* current = nullptr;
    for (const TextShapes::Glyph& glyph : m_shapes.glyphs) {
        if (glyph.font < 0 || static_cast<std::size_t>(glyph.font) >= m_shapes.fonts.size())
            continue;
        const GlyphTextureCache::Value& value =
            fonts.GetTexturedGlyph(m_shapes.fonts[static_cast<std::size_t>(glyph.font)], static_cast<int>(glyph.glyph), level);
        // Glyphs without an area, such as spaces, need no quad.
        if (value.glyph_rect.width == 0 || value.glyph_rect.height == 0 || !value.atlas)
            continue;
        if (!current || current->atlas != value.atlas || current->glyphs >= kMaxGlyphsPerBuffer) {
            auto found = open.find(value.atlas);
            // A full run stays in the list and the atlas is pointed at a new one. Each glyph takes
            // four vertices, so kMaxGlyphsPerBuffer must not exceed 16384 for the last index to
            // stay within 65535.
            if (found == open.end() || runs[found->second].glyphs >= kMaxGlyphsPerBuffer) {
                runs.push_back(QuadRun { value.atlas, {}, {}, 0, 0, 0 });
                open[value.atlas] = runs.size() - 1;
                found = open.find(value.atlas);
            }
            // Fetched again after the push, which may have moved the run that current pointed to.
            current = &runs[found->second];
        }

        // Converts atlas pixels at this level to text units. If k is twice the default font size
        // and the glyph scale is 1, s is 0.5 and a glyph 40 pixels wide covers 20 units.
        const float s = glyph.scale * GlyphTextureCache::kDefaultFontSize / k;
        const text::Rectangle& r = value.glyph_rect;
        const float atlasW = static_cast<float>(value.atlas->GetWidth());
        const float atlasH = static_cast<float>(value.atlas->GetHeight());
        const float left = glyph.x + r.x * s;
        const float right = glyph.x + (r.x + r.width) * s;
        // The rectangle's y is the height of its top above the baseline, while text y grows
        // downward. With a baseline at 100, y 10, height 12 and s 1, the quad runs from 90 to 102.
        const float top = glyph.y - r.y * s;
        const float bottom = glyph.y + (r.height - r.y) * s;
        const float u0 = value.x / atlasW;
        const float u1 = (value.x + r.width) / atlasW;
        const float v0 = value.y / atlasH;
        const float v1 = (value.y + r.height) / atlasH;
        const uint32_t colour = PackColor(GetColor(glyph.colour));

        // Index of the quad's first vertex within its run, taken before the four are added.
        const uint16_t b = static_cast<uint16_t>(current->vertices.size());
        current->vertices.push_back({ left, top, u0, v0, colour });
        current->vertices.push_back({ left, bottom, u0, v1, colour });
        current->vertices.push_back({ right, bottom, u1, v1, colour });
        current->vertices.push_back({ right, top, u1, v0, colour });
        // Two triangles sharing the edge from bottom left to top right. The second quad of a run
        // starts at 4 and gives 4, 5, 7 and 7, 5, 6.
        for (uint16_t offset : { 0, 1, 3, 3, 1, 2 })
            current->indices.push_back(static_cast<uint16_t>(b + offset));
        // The run keeps the size of its largest glyph quad, not the extent of the text.
        current->width = std::max(current->width, right - left);
        current->height = std::max(current->height, bottom - top);
        ++current->glyphs;
    }

    TexturedBuffers& buffers = m_buffers[static_cast<std::size_t>(level)];
    // Room for all runs up front keeps emplace_back from moving buffers whose mesh slots are
    // already registered.
    buffers.reserve(runs.size());
    MeshManager* meshes = GetMeshManager();
    for (const QuadRun& run : runs) {
        // The slot must keep its address while the mesh lives: the buffer goes in first.
        TexturedBuffer& buffer = buffers.emplace_back();
        buffer.atlas = run.atlas;
        buffer.index_count = static_cast<int32_t>(run.indices.size());
        buffer.width = run.width;
        buffer.height = run.height;
        meshes->AllocCachedMesh(kVertexPTC, run.vertices.data(), static_cast<uint32_t>(run.vertices.size() * sizeof(VertexPTC)),
            run.indices.data(), static_cast<uint32_t>(run.indices.size() * sizeof(uint16_t)), &buffer.mesh, false);
    }
}

// Rebuilds the list from scratch, with bullets first and underlines after them. The shapes carry
// no colour of their own; it travels in the material.
void TextModelLocal::GenerateVectorShapes()
{
    m_vectorShapes.clear();
    for (const TextShapes::Bullet& bullet : m_shapes.bullets) {
        auto model = std::make_shared<ShapeModelLocal>(true);
        Shape2D& shape = model->GetShape2D();
        shape.BeginPath();
        shape.MoveTo(0, bullet.radius);
        // A full turn around the origin, starting on the rim. The transform then moves the circle
        // to the bullet's place.
        shape.ArcTo(0, 0, 360);
        shape.EndPath();
        m_vectorShapes.push_back(MakeShapeData(std::move(model), bullet.colour, Transform2D(bullet.x, bullet.y, 1, 0)));
    }
    for (const TextShapes::Underline& line : m_shapes.underlines) {
        auto model = std::make_shared<ShapeModelLocal>(true);
        Shape2D& shape = model->GetShape2D();
        shape.BeginPath();
        shape.MoveTo(line.x, line.y);
        shape.LineTo(line.x + line.width, line.y);
        shape.LineTo(line.x + line.width, line.y - line.thickness);
        shape.LineTo(line.x, line.y - line.thickness);
        shape.EndPath();
        // The corners are already in text coordinates, so the default transform is enough.
        m_vectorShapes.push_back(MakeShapeData(std::move(model), line.colour, Transform2D()));
    }
}

// The outline comes from the glyph manager, so the glyph's own position and size go into the
// transform. A font index out of range leaves the shape null.
TextModelLocal::VectorShapeData TextModelLocal::GetVectorGlyph(const TextShapes::Glyph& glyph) const
{
    std::shared_ptr<ShapeModelLocal> shape;
    if (glyph.font >= 0 && static_cast<std::size_t>(glyph.font) < m_shapes.fonts.size())
        shape = GetRenderer()->GetGlyphManager().GetGlyphShape(m_shapes.fonts[static_cast<std::size_t>(glyph.font)], static_cast<int>(glyph.glyph));
    return MakeShapeData(std::move(shape), glyph.colour, Transform2D(glyph.x, glyph.y, glyph.scale, 0));
}

// The bounds must be in the model's own coordinates, as UpdateViewState passes them.
std::vector<TextModelLocal::VectorShapeData> TextModelLocal::GetVectorGlyphsInBounds(const TBounds2D<float>& bounds) const
{
    std::vector<VectorShapeData> out;
    RendererFontManager& fonts = GetRenderer()->GetGlyphManager();
    for (const TextShapes::Glyph& glyph : m_shapes.glyphs) {
        if (glyph.font < 0 || static_cast<std::size_t>(glyph.font) >= m_shapes.fonts.size())
            continue;
        text::Rectangle r = fonts.GetGlyphBounds(m_shapes.fonts[static_cast<std::size_t>(glyph.font)], static_cast<int>(glyph.glyph));
        const float s = glyph.scale;
        // Same layout as the textured quads, but glyph bounds need only the glyph's scale and no
        // level factor.
        TBounds2D<float> box(glm::vec2(glyph.x + r.x * s, glyph.y - r.y * s), glm::vec2(glyph.x + (r.x + r.width) * s, glyph.y + (r.height - r.y) * s));
        // The outline is requested only for glyphs that pass this test, so text outside the view
        // costs no shape lookups.
        if (box.Intersects(bounds))
            out.push_back(GetVectorGlyph(glyph));
    }
    return out;
}

void TextModelLocal::Invalidate()
{
    const GlyphTextureCache& cache = GetRenderer()->GetGlyphManager().GetTextureCache();
    for (TexturedBuffers& buffers : m_buffers) {
        // One lost atlas drops all buffers of that level, while levels with every atlas still
        // present keep theirs.
        bool lost = std::any_of(buffers.begin(), buffers.end(), [&](const TexturedBuffer& buffer) { return !cache.HasImage(buffer.atlas); });
        if (lost)
            buffers.clear();
    }
}

void TextModelLocal::InvalidateAll()
{
    const ModelManager::TextModels& models = GetRenderer()->GetModels().GetTextModels();
    for (TextModelLocal* model = models.Front(); model; model = models.Next(model))
        model->Invalidate();
}

// Drops the buffers whether or not their atlases remain. The next UpdateTexturedBuffers finds an
// empty list and builds the level again; the vector shapes stay.
void TextModelLocal::Unload()
{
    for (TexturedBuffers& buffers : m_buffers)
        buffers.clear();
}

} // namespace kevra::render
