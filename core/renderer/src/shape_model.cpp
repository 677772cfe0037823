/*
 * Tessellates a 2D shape at several levels of detail and keeps the resulting meshes in the mesh
 * manager's cache. GenerateLOD runs a tessellator job, at once or in the background, and both ways
 * end in TessellationCompleted, which builds the materials, allocates the meshes and marks the
 * level cached. Shapes with non-scaling dashed strokes also keep vertex copies, so that Update can
 * rewrite the stroke lengths when the transform's proportions change. A cached level may lose its
 * meshes later, so ask IsLODCached before relying on one.
 */
#include <kevra/engine/job_system.h>
#include <kevra/renderer/jobs/tessellator_job.h>
#include <kevra/renderer/lod_util.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/shape_model.h>
#include <kevra/renderer/statistics.h>

#include <cmath>
#include <cstring>

namespace kevra::render {

// DrawMesh

DrawMesh::DrawMesh(DrawMesh&& other) noexcept : entry(other.entry), submeshes(std::move(other.submeshes))
{
    // The cache entry points back at the slot that holds it, so after a move the old slot is
    // emptied and owner_slot is aimed at the new address.
    other.entry = nullptr;
    if (entry)
        entry->owner_slot = &entry;
}

DrawMesh& DrawMesh::operator=(DrawMesh&& other) noexcept
{
    // Without this test a self-move would delete the mesh and then lose the entry. Otherwise the
    // mesh held so far is deleted before the new one is taken over.
    if (this != &other) {
        if (entry)
            GetMeshManager()->DeleteCachedMesh(entry);
        entry = other.entry;
        other.entry = nullptr;
        submeshes = std::move(other.submeshes);
        if (entry)
            entry->owner_slot = &entry;
    }
    return *this;
}

DrawMesh::~DrawMesh()
{
    if (entry)
        GetMeshManager()->DeleteCachedMesh(entry);
}

// ShapeModelLocal

ShapeModelLocal::ShapeModelLocal(bool counted) : ShapeModelLocal(std::make_shared<Shape2D>(), counted) {}

// The shape must not be null, since it is read at once. A counted model is added to the statistics
// here and taken off again in the destructor.
ShapeModelLocal::ShapeModelLocal(std::shared_ptr<Shape2D> shape, bool counted) : m_shape(std::move(shape)), m_counted(counted)
{
    m_transformDependent = m_shape->ContainsNonScalingDashedStroke();
    if (m_counted)
        ++Statistics::statics.shape_models;
}

ShapeModelLocal::~ShapeModelLocal()
{
    // Background jobs hold a pointer to this model, so pending ones are cancelled before it goes
    // away.
    Invalidate();
    if (m_counted)
        --Statistics::statics.shape_models;
}

namespace {
// The finest level whose threshold the scale reaches; 0 for none (a negative scale or NaN).
int LevelForScale(double scale, float LODUtil::Limits::*threshold)
{
    // The search runs from the highest level down and needs thresholds that rise with the level.
    // With thresholds 1, 2 and 4 for levels 0 to 2, a scale of 3 fails at 4, passes at 2 and gives
    // level 1.
    for (int level = ShapeModelLocal::kNumLevels - 1; level >= 0; --level) {
        if (static_cast<double>(LODUtil::GetLimits(level).*threshold) <= scale)
            return level;
    }
    return 0;
}
} // namespace

int ShapeModelLocal::GetShapeLODForScale(double scale)
{
    return LevelForScale(scale, &LODUtil::Limits::shape_scale);
}

int ShapeModelLocal::GetGlyphLODForScale(double scale)
{
    return LevelForScale(scale, &LODUtil::Limits::glyph_scale);
}

void ShapeModelLocal::GenerateLOD(int level, bool async)
{
    if (async) {
        // Dashed strokes are made at once: their lengths must be right on the first frame.
        for (const Path2D& path : m_shape->GetPaths()) {
            int line = path.GetLineStyleIndex();
            // Line style index 0 means the path has no line, and a negative pattern index means
            // the line is not dashed.
            if (line != 0 && m_shape->GetLineStyle(line).dash.dash_pattern_index >= 0) {
                async = false;
                break;
            }
        }
    }
    if (async)
        GenerateLODAsyncInternal(level);
    else
        GenerateLODInternal(level);
}

// Tessellates on the calling thread, so the level is ready on return.
void ShapeModelLocal::Preload(int level)
{
    if (!IsLODCached(level))
        GenerateLODInternal(level);
}

namespace {
TessJobData JobData(const Shape2D& shape, int level)
{
    const LODUtil::Limits& limits = LODUtil::GetLimits(level);
    return TessJobData(shape, static_cast<float>(limits.approximation_scale), static_cast<float>(limits.angle_tolerance));
}
} // namespace

void ShapeModelLocal::GenerateLODAsyncInternal(int level)
{
    Level& slot = m_levels[Clamp(level)];
    // One job per level is enough; repeated requests while it runs are dropped.
    if (slot.pending_job != 0)
        return;
    int at = static_cast<int>(Clamp(level));
    slot.pending_job = GetJobSystem()->Add<TessellatorJob>(IJobSystem::kPriorityHigh, JobData(*m_shape, at),
        [this, at](int32_t id, const TessJobResult& result) {
            // The result arrives as const, but TessellationCompleted moves the meshes out of it,
            // so it needs a copy of its own.
            TessJobResult copy = result;
            TessellationCompleted(id, std::move(copy), at);
        });
}

void ShapeModelLocal::GenerateLODInternal(int level)
{
    int at = static_cast<int>(Clamp(level));
    TessellationCompleted(0, TessellatorJob::Execute(0, JobData(*m_shape, at)), at);
}

void ShapeModelLocal::TessellationCompleted(int32_t, TessJobResult&& result, int level)
{
    Level& slot = m_levels[Clamp(level)];
    slot.pending_job = 0;
    // A level that is already filled keeps its meshes, and the late result is thrown away.
    if (slot.cached)
        return;
    slot.updated_ratio = 0;
    // Materials must exist before the loop below, because HasNonScalingDashedStroke looks them up
    // by index and would answer false for an empty list.
    if (m_materials.empty())
        CreateMaterials();
    MeshManager* meshes = GetMeshManager();
    for (ShapeMesh& shapeMesh : result.meshes) {
        slot.draw_meshes.emplace_back();
        DrawMesh& draw = slot.draw_meshes.back();
        // The address of draw.entry is registered as the owner slot. If the container later moves
        // the element, the DrawMesh move constructor registers the new address.
        meshes->AllocCachedMesh(shapeMesh.mesh, &draw.entry, m_transformDependent);
        // Each mesh gets a vertex copy, if only an empty one, so that both lists share the same
        // index in Update. The mesh may be moved away only after it has been allocated.
        if (HasNonScalingDashedStroke(shapeMesh))
            slot.vertex_copies.push_back(std::move(shapeMesh.mesh));
        else
            slot.vertex_copies.emplace_back(shapeMesh.mesh.GetVertexType(), 0, 0, kIndex16);
        // Moved last, since the dashed stroke test above still reads these submeshes.
        draw.submeshes = std::move(shapeMesh.submeshes);
    }
    slot.cached = true;
    // The ratio was reset to 0 above, so fresh dashed meshes get their lengths for the current
    // transform here.
    if (m_transformDependent && std::fabs(slot.updated_ratio - m_anisotropy) > 0.001f)
        Update(level);
}

// Fill styles come first and line styles follow, and submeshes index into this order. With 2 fills
// and 3 lines the first line style is material 2.
void ShapeModelLocal::CreateMaterials()
{
    if (!m_materials.empty())
        return;
    m_materials.reserve(m_shape->GetFillStyles().size() + m_shape->GetLineStyles().size());
    for (const FillStyle& fill : m_shape->GetFillStyles())
        m_materials.push_back(MaterialFromFillStyle(fill));
    for (const LineStyle& style : m_shape->GetLineStyles()) {
        ShapeMaterial material;
        // A line without a fill of its own is drawn in opaque black.
        material.fill = style.fill.IsEmpty() ? FillStyle(Color { 0, 0, 0, 1 }) : style.fill;
        material.non_scaling = style.non_scaling;
        material.line_width = style.width;
        material.dash = style.dash;
        // The dashed-line materials come with the material manager; until then there is none to point at.
        m_materials.push_back(material);
    }
    PreloadBitmapFills();
}

ShapeMaterial ShapeModelLocal::MaterialFromFillStyle(const FillStyle& fill)
{
    ShapeMaterial material;
    material.fill = fill;
    if (const auto* bitmap = fill.GetIf<BitmapFillDef>())
        material.bitmap_fill = GetOrCreateBitmapFill(*bitmap);
    return material;
}

void ShapeModelLocal::PreloadBitmapFills()
{
    for (const FillStyle& fill : m_shape->GetFillStyles()) {
        if (const auto* bitmap = fill.GetIf<BitmapFillDef>())
            GetOrCreateBitmapFill(*bitmap);
    }
    for (const LineStyle& style : m_shape->GetLineStyles()) {
        if (const auto* bitmap = style.fill.GetIf<BitmapFillDef>())
            GetOrCreateBitmapFill(*bitmap);
    }
}

// Fills are shared when both the character id and the matrix match exactly. They are held by
// unique_ptr, so the raw pointers stored in materials stay valid when the list grows.
BitmapFill* ShapeModelLocal::GetOrCreateBitmapFill(const BitmapFillDef& definition)
{
    std::vector<std::unique_ptr<BitmapFill>>& fills = m_bitmapFills[definition.character_id];
    for (const auto& fill : fills) {
        if (fill->GetInverseTransform() == definition.matrix)
            return fill.get();
    }
    fills.push_back(std::make_unique<BitmapFill>(definition));
    return fills.back().get();
}

std::size_t ShapeModelLocal::GetNumBitmapFills() const
{
    std::size_t total = 0;
    for (const auto& [id, fills] : m_bitmapFills)
        total += fills.size();
    return total;
}

// Destroying a DrawMesh deletes its cached mesh. A pending job is left alone; Invalidate cancels
// that separately.
void ShapeModelLocal::DiscardLevel(Level& level)
{
    while (!level.draw_meshes.empty())
        level.draw_meshes.pop_back();
    level.vertex_copies.clear();
    level.cached = false;
}

// Not a plain query: if one mesh has lost its entry, the whole level is discarded so that it can
// be generated again. A cached level without meshes, as from an empty shape, counts as cached.
bool ShapeModelLocal::IsLODCached(int level)
{
    Level& slot = m_levels[Clamp(level)];
    if (!slot.cached)
        return false;
    for (const DrawMesh& draw : slot.draw_meshes) {
        if (!draw.entry) {
            DiscardLevel(slot);
            return false;
        }
    }
    return true;
}

// Stops at the first usable level, so lost meshes in later levels go unnoticed by this call.
bool ShapeModelLocal::HasCachedLOD()
{
    for (int level = 0; level < kNumLevels; ++level) {
        if (IsLODCached(level))
            return true;
    }
    return false;
}

void ShapeModelLocal::SetTransform(const glm::dmat4& m)
{
    // The length of the y axis divided by that of the x axis: scaling by 2 and 3 gives 1.5, and
    // rotation does not change it. The x axis must not have zero length. Meshes are not touched
    // until UpdateIfNeeded.
    m_anisotropy = static_cast<float>(std::sqrt((m[1][0] * m[1][0] + m[1][1] * m[1][1]) / (m[0][0] * m[0][0] + m[0][1] * m[0][1])));
}

bool ShapeModelLocal::NeedsUpdate(int level) const
{
    return m_transformDependent && std::fabs(m_levels[Clamp(level)].updated_ratio - m_anisotropy) > 0.001f;
}

void ShapeModelLocal::UpdateIfNeeded()
{
    for (int level = 0; level < kNumLevels; ++level) {
        if (m_levels[static_cast<std::size_t>(level)].cached && NeedsUpdate(level))
            Update(level);
    }
}

// Recomputes the running stroke length at each vertex of the dashed meshes and uploads the result.
// Other meshes have an empty copy and are skipped.
void ShapeModelLocal::Update(int level)
{
    Level& slot = m_levels[Clamp(level)];
    MeshManager* meshes = GetMeshManager();
    for (std::size_t i = 0; i < slot.vertex_copies.size() && i < slot.draw_meshes.size(); ++i) {
        Mesh& copy = slot.vertex_copies[i];
        if (copy.GetVertexCount() == 0 || !ContainsNonScalingDashedStroke(slot.draw_meshes[i]))
            continue;
        MeshManagerEntry* entry = meshes->GetCachedMesh(slot.draw_meshes[i].entry);
        if (!entry)
            continue;
        float length = 0;
        VertexPTTS previous {};
        for (int v = 0; v < copy.GetVertexCount(); ++v) {
            VertexPTTS vertex;
            std::memcpy(&vertex, copy.MapVertex(v), sizeof(vertex));
            if (v > 0) {
                // Only y is stretched, so lengths are in units of the x axis. A step of 3 by 4 is
                // 5 long at ratio 1 and about 8.54 at ratio 2.
                float dx = vertex.x - previous.x, dy = m_anisotropy * (vertex.y - previous.y);
                length += std::sqrt(dx * dx + dy * dy);
            }
            vertex.stroke_length = length;
            std::memcpy(copy.MapVertex(v), &vertex, sizeof(vertex));
            previous = vertex;
        }
        meshes->UpdateVertices(entry, 0, static_cast<uint32_t>(copy.GetVertexBytes().size()), copy.GetVertexBytes().data());
    }
    slot.updated_ratio = m_anisotropy;
}

void ShapeModelLocal::SetFillTransform(const glm::mat3& transform)
{
    for (auto& [id, fills] : m_bitmapFills) {
        for (const auto& fill : fills)
            fill->SetTransform(transform);
    }
}

// Drops meshes, jobs, fills and materials together. Materials point into the bitmap fills, so
// neither may be kept without the other; the next finished tessellation builds both again.
void ShapeModelLocal::Invalidate()
{
    for (Level& level : m_levels) {
        DiscardLevel(level);
        if (level.pending_job != 0) {
            GetJobSystem()->Cancel(level.pending_job);
            level.pending_job = 0;
        }
    }
    m_bitmapFills.clear();
    m_materials.clear();
}

bool ShapeModelLocal::UsesNonScalingDashedMaterial(const std::vector<ShapeSubmesh>& submeshes) const
{
    for (const ShapeSubmesh& sub : submeshes) {
        // The cast turns a negative index into a huge one, so the single range check covers both
        // ends.
        auto index = static_cast<std::size_t>(sub.material_index);
        if (index < m_materials.size() && m_materials[index].IsNonScalingDashed())
            return true;
    }
    return false;
}

bool ShapeModelLocal::HasNonScalingDashedStroke(const ShapeMesh& mesh) const
{
    return UsesNonScalingDashedMaterial(mesh.submeshes);
}

bool ShapeModelLocal::ContainsNonScalingDashedStroke(const DrawMesh& mesh) const
{
    return UsesNonScalingDashedMaterial(mesh.submeshes);
}

} // namespace kevra::render
