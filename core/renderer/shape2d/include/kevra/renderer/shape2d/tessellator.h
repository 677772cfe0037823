#pragma once

#include <kevra/foundation/bounds.h>
#include <kevra/renderer/drawing_interface.h>
#include <kevra/renderer/mesh.h>

#include <glm/vec2.hpp>

#include <cstdint>
#include <vector>

namespace kevra::render {

class Path2D;
class Shape2D;
struct LineStyle;
struct TESStesselator;

// A run of one mesh's indices drawn with one material: fill f has material f − 1, line
// style l has material (number of fills) + l − 1.
struct ShapeSubmesh {
    PrimitiveTopology topology = kTopologyTriangles;
    int32_t base_vertex = 0;
    int32_t first_index = 0;
    int32_t index_count = 0;
    int32_t material_index = 0;
    TBounds2D<float> bounds;
};

// One vertex layout with 16-bit indices; every submesh spans at most 65535 vertices from
// its base vertex and holds at most 65535 indices.
struct ShapeMesh {
    ShapeMesh(VertexType layout, IndexType indexType) : mesh(layout, 0, 0, indexType) {}
    Mesh mesh;
    std::vector<ShapeSubmesh> submeshes;
};

// A whole shape into meshes for one level of detail: fills, outlined strokes, hairlines and
// the non-scaling and dashed stroke meshes, in drawing order.
class Tessellator final {
public:
    using Contour = std::vector<glm::dvec2>;
    using Contours = std::vector<Contour>;

    // The boundary contours of a filled region: `elements` holds (first vertex, vertex
    // count) pairs into `vertices`, which holds (x, y) pairs. The arrays belong to the
    // tessellator and last until its next tessellation.
    struct Boundary {
        const double* vertices = nullptr;
        const int32_t* elements = nullptr;
        int32_t element_count = 0;
        PathWindingType winding = kWindingEvenOdd;
    };

    Tessellator() = default;
    Tessellator(const Tessellator&) = delete;
    Tessellator& operator=(const Tessellator&) = delete;
    ~Tessellator();

    // S: the stroker's precision; the angle tolerance flattens curves (radians).
    std::vector<ShapeMesh> TessellateShape(const Shape2D& shape, double precision, double angleTolerance);
    // False only when no polygon tessellator can be made.
    bool BuildMesh(const Shape2D& shape, double precision, double angleTolerance);
    bool Init();
    void Destroy();
    const std::vector<ShapeMesh>& GetMeshes() const { return m_meshes; }

    void TessPath(const Shape2D& shape, const Path2D& path, double precision, double angleTolerance);
    void TessClosedPath(const Shape2D& shape, const Path2D& path, double precision, double angleTolerance);
    void TessOpenPath(const Shape2D& shape, const Path2D& path, double precision, double angleTolerance);
    Boundary GetBoundary(const Path2D& path, double angleTolerance);
    void BuildFill(const Shape2D& shape, const Boundary& boundary, int fillIndex);
    // An unstroked path's fill straight from its contours.
    void BuildFillFromContours(const Path2D& path, double angleTolerance);
    void BuildStroke(const Shape2D& shape, const Contours& contours, int lineIndex);
    void BuildNonScalingStroke(const Contours& contours, const LineStyle& style, int materialIndex, bool closed);
    void BuildDashedStroke(const Contours& contours, const LineStyle& style, int materialIndex, bool closed);
    void BuildHairlineStroke(const Contours& contours, const LineStyle& style, int materialIndex, bool closed);
    void EmitMesh(const Mesh& mesh, PrimitiveTopology topology, int materialIndex);
    // The polygon tessellator's triangles, as EmitMesh would take them.
    void EmitTriangles(int materialIndex);

private:
    // The path's flattened contours that enclose an area; false when there are none.
    bool AddPathContours(const Path2D& path, double angleTolerance);

    TESStesselator* m_tess = nullptr;
    std::vector<ShapeMesh> m_meshes;
    // The triangles' vertices on their way into a mesh.
    std::vector<VertexP> m_points;
};

void AddMeshToShape(ShapeMesh& target, const Mesh& mesh, PrimitiveTopology topology, int materialIndex);
// For meshes with 32-bit indices and more than 65535 of them.
void SplitAndAddMesh(ShapeMesh& target, const Mesh& mesh, PrimitiveTopology topology, int materialIndex);

} // namespace kevra::render
