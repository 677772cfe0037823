#pragma once

#include <kevra/foundation/list.h>
#include <kevra/renderer/fill_style.h>
#include <kevra/renderer/mesh_manager.h>
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/shape2d/tessellator.h>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kevra::render {

struct TessJobResult;

// What a submesh is drawn with: fill styles' materials first, then line styles'.
struct ShapeMaterial {
    FillStyle fill { Color { 0, 0, 0, 1 } };
    BitmapFill* bitmap_fill = nullptr;
    bool non_scaling = false;
    float line_width = 0;
    DashedLineStyleParams dash;
    const void* dash_material = nullptr; // the dashed-line material of the pattern, when one is known
    // Fills and bitmap fills only: the stroke fields take no part.
    bool operator==(const ShapeMaterial& other) const { return fill == other.fill && bitmap_fill == other.bitmap_fill; }
    bool IsNonScalingDashed() const { return non_scaling && dash.dash_pattern_index >= 0; }
};

// One uploaded shape mesh in the mesh cache and its submeshes. The cache clears the entry
// when it evicts the mesh; moving a draw mesh re-points the cache's slot to the new place.
class DrawMesh final {
public:
    DrawMesh() = default;
    DrawMesh(const DrawMesh&) = delete;
    DrawMesh& operator=(const DrawMesh&) = delete;
    DrawMesh(DrawMesh&& other) noexcept;
    DrawMesh& operator=(DrawMesh&& other) noexcept;
    ~DrawMesh();

    MeshManagerEntry* entry = nullptr;
    std::vector<ShapeSubmesh> submeshes;
};

// What drawing asks of any shape model.
class ShapeModel {
public:
    virtual ~ShapeModel() = default;
    virtual Shape2D& GetShape2D() = 0;
    virtual bool IsLODCached(int level) = 0;
    virtual void GenerateLOD(int level, bool async) = 0;
    virtual void Preload(int level) = 0;
    virtual bool IsTransformDependent() const = 0;
    virtual void SetTransform(const glm::dmat4& transform) = 0;
    virtual void UpdateIfNeeded() = 0;
    virtual void SetFillTransform(const glm::mat3& transform) = 0;
    virtual void Invalidate() = 0;
};

// One vector shape with its meshes per level of detail, 0 coarse to 4 fine, each
// tessellated once (in the background unless asked for at once), kept in the mesh cache
// until evicted or invalidated. Main thread only.
class ShapeModelLocal final : public ShapeModel {
public:
    static constexpr int kNumLevels = 5;

    struct Level {
        std::vector<DrawMesh> draw_meshes;
        std::vector<Mesh> vertex_copies; // kept only for meshes with non-scaling dashed strokes
        int32_t pending_job = 0;
        bool cached = false;
        float updated_ratio = 0;
    };

    explicit ShapeModelLocal(bool counted);
    ShapeModelLocal(std::shared_ptr<Shape2D> shape, bool counted);
    ShapeModelLocal(const ShapeModelLocal&) = delete;
    ShapeModelLocal& operator=(const ShapeModelLocal&) = delete;
    ~ShapeModelLocal() override;

    Shape2D& GetShape2D() override { return *m_shape; }
    const Shape2D& GetShape2D() const { return *m_shape; }
    const std::shared_ptr<Shape2D>& GetSharedShape() const { return m_shape; }

    static int GetShapeLODForScale(double scale);
    static int GetGlyphLODForScale(double scale);

    void GenerateLOD(int level, bool async) override;
    void Preload(int level) override;
    // A level with an evicted mesh is let go whole.
    bool IsLODCached(int level) override;
    bool HasCachedLOD();
    void TessellationCompleted(int32_t jobId, TessJobResult&& result, int level);
    const std::vector<DrawMesh>& GetDrawMeshes(int level) const { return m_levels[Clamp(level)].draw_meshes; }
    const Level& GetLevel(int level) const { return m_levels[Clamp(level)]; }

    const ShapeMaterial& GetMaterial(int index) const { return m_materials[static_cast<std::size_t>(index)]; }
    const std::vector<ShapeMaterial>& GetMaterials() const { return m_materials; }
    std::size_t GetNumBitmapFills() const;

    bool IsTransformDependent() const override { return m_transformDependent; }
    void SetTransform(const glm::dmat4& transform) override;
    float GetAnisotropyRatio() const { return m_anisotropy; }
    bool NeedsUpdate(int level) const;
    void Update(int level);
    void UpdateIfNeeded() override;
    void SetFillTransform(const glm::mat3& transform) override;
    void Invalidate() override;

    bool HasNonScalingDashedStroke(const ShapeMesh& mesh) const;
    bool ContainsNonScalingDashedStroke(const DrawMesh& mesh) const;

    ListNode m_listLink;

private:
    static std::size_t Clamp(int level) { return static_cast<std::size_t>(level < 0 ? 0 : (level >= kNumLevels ? kNumLevels - 1 : level)); }
    void GenerateLODInternal(int level);
    void GenerateLODAsyncInternal(int level);
    void CreateMaterials();
    ShapeMaterial MaterialFromFillStyle(const FillStyle& fill);
    void PreloadBitmapFills();
    BitmapFill* GetOrCreateBitmapFill(const BitmapFillDef& definition);
    void DiscardLevel(Level& level);
    bool UsesNonScalingDashedMaterial(const std::vector<ShapeSubmesh>& submeshes) const;

    std::shared_ptr<Shape2D> m_shape;
    std::array<Level, kNumLevels> m_levels;
    std::unordered_map<int32_t, std::vector<std::unique_ptr<BitmapFill>>> m_bitmapFills;
    std::vector<ShapeMaterial> m_materials;
    bool m_counted;
    float m_anisotropy = 1.0f;
    bool m_transformDependent = false;
};

} // namespace kevra::render
