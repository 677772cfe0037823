/*
 * Converts a vector shape into meshes whose submeshes carry a topology, a material and 16-bit
 * indices. Non-empty paths are flattened to contours; fills and widened strokes are then
 * triangulated, while hairline, dashed and non-scaling strokes are built directly along the
 * contours. The pieces are appended to m_meshes in path order, a closed path's fill before its
 * stroke. One polygon tessellator serves all these steps and overwrites its result at each run, so
 * a result must be used before the next tessellation. After a failed run it is destroyed, and the
 * next Init makes a new one.
 */
#include <kevra/renderer/shape2d/path_flattener.h>
#include <kevra/renderer/shape2d/path_stroker.h>
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/shape2d/stroke_mesh.h>
#include <kevra/renderer/shape2d/tess.h>
#include <kevra/renderer/shape2d/tessellator.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace kevra::render {

namespace {
// The most indices one submesh gets, and also the number of vertices in a group when
// SplitAndAddMesh cuts a mesh.
constexpr int kMax16 = 65535;
// Stands for x and y as adjacent doubles. It is used for flattened contours and for boundary
// vertices alike, so both must keep that layout.
constexpr int kStride = 2 * static_cast<int>(sizeof(double));

int WindingRule(PathWindingType winding)
{
    // The cast relies on the path's winding values being numbered like the tessellator's rules; a
    // value outside the range falls back to odd.
    return winding >= kWindingEvenOdd && winding <= kWindingNegative ? static_cast<int>(winding) : TESS_WINDING_ODD;
}

uint32_t IndexAt(const Mesh& mesh, int i)
{
    return mesh.GetIndexType() == kIndex16 ? *mesh.MapIndex(i) : *mesh.MapIndex32(i);
}

// Serves results too large for one submesh; EmitMesh then passes the mesh on to be split.
Mesh CreateMeshFromTessResult(TESStesselator* tess)
{
    int vertices = tessGetVertexCount(tess);
    int indices = 3 * tessGetElementCount(tess);
    Mesh mesh(kVertexP, vertices, indices, indices <= kMax16 ? kIndex16 : kIndex32);
    const TESSreal* v = tessGetVertices(tess);
    for (int i = 0; i < vertices; ++i) {
        const VertexP p { static_cast<float>(v[2 * i]), static_cast<float>(v[2 * i + 1]) };
        std::memcpy(mesh.MapVertex(i), &p, sizeof(p));
    }
    const TESSindex* e = tessGetElements(tess);
    for (int i = 0; i < indices; ++i) {
        if (mesh.GetIndexType() == kIndex16)
            *mesh.MapIndex(i) = static_cast<uint16_t>(e[i]);
        else
            *mesh.MapIndex32(i) = static_cast<uint32_t>(e[i]);
    }
    return mesh;
}

int LineMaterial(const Shape2D& shape, int lineIndex)
{
    return static_cast<int>(shape.GetFillStyles().size()) + lineIndex - 1;
}
} // namespace

Tessellator::~Tessellator()
{
    Destroy();
}

bool Tessellator::Init()
{
    // GLU takes no allocator of ours; the allocator argument is left empty.
    if (!m_tess)
        m_tess = tessNewTess(nullptr);
    return m_tess != nullptr;
}

void Tessellator::Destroy()
{
    tessDeleteTess(m_tess);
    // A null pointer is what makes the next Init create a tessellator, and it lets Destroy run
    // twice, since tessDeleteTess returns at once on null.
    m_tess = nullptr;
}

// Hands over the collected meshes and leaves m_meshes empty for the next shape. The result is
// empty when no tessellator can be made; a single fill or stroke that fails to tessellate is just
// missing from it.
std::vector<ShapeMesh> Tessellator::TessellateShape(const Shape2D& shape, double precision, double angleTolerance)
{
    if (!BuildMesh(shape, precision, angleTolerance))
        m_meshes.clear();
    return std::exchange(m_meshes, {});
}

bool Tessellator::BuildMesh(const Shape2D& shape, double precision, double angleTolerance)
{
    if (!Init())
        return false;
    for (const Path2D& path : shape.GetPaths()) {
        if (!path.IsEmpty())
            TessPath(shape, path, precision, angleTolerance);
    }
    // The polygon tessellator and its tables are kept for the next shape: they hold nothing of
    // this one, and making them again for every shape cost allocations small shapes felt.
    return true;
}

void Tessellator::TessPath(const Shape2D& shape, const Path2D& path, double precision, double angleTolerance)
{
    if (path.IsClosed())
        TessClosedPath(shape, path, precision, angleTolerance);
    else
        TessOpenPath(shape, path, precision, angleTolerance);
}

// Queues the path's contours in the tessellator, which must already exist. Empty and collinear
// contours enclose no area and are skipped. The result is false when nothing was queued, and the
// callers then do not tessellate.
bool Tessellator::AddPathContours(const Path2D& path, double angleTolerance)
{
    PathFlattener flattener(path, 1.0, angleTolerance);
    bool added = false;
    for (const Contour& contour : flattener.GetContours()) {
        if (contour.empty() || Path2D::IsCollinear(contour))
            continue;
        tessAddContour(m_tess, 2, contour.data(), kStride, static_cast<int>(contour.size()));
        added = true;
    }
    return added;
}

// Resolves the path's overlaps under its winding rule and returns the outlines as pointers into
// the tessellator's own output, good until the next tessTesselate or Destroy. Without contours, or
// on failure, nothing but the winding is set.
Tessellator::Boundary Tessellator::GetBoundary(const Path2D& path, double angleTolerance)
{
    Boundary boundary;
    boundary.winding = path.GetWinding();
    if (!Init())
        return boundary;
    if (!AddPathContours(path, angleTolerance))
        return boundary;
    if (tessTesselate(m_tess, WindingRule(path.GetWinding()), TESS_BOUNDARY_CONTOURS, 0, 0, nullptr)) {
        boundary.vertices = tessGetVertices(m_tess);
        boundary.elements = tessGetElements(m_tess);
        boundary.element_count = tessGetElementCount(m_tess);
    } else {
        Destroy();
    }
    return boundary;
}

void Tessellator::TessClosedPath(const Shape2D& shape, const Path2D& path, double precision, double angleTolerance)
{
    int line = path.GetLineStyleIndex();
    if (line == 0) {
        // Without a stroke the boundary is not needed: the contours are triangulated under
        // the path's own winding rule in one pass, which covers the same region.
        if (path.GetFillStyleIndex() != 0)
            BuildFillFromContours(path, angleTolerance);
        return;
    }
    Boundary boundary = GetBoundary(path, angleTolerance);
    Contours stroke;
    // The fill reuses the tessellator and invalidates the boundary, so the stroke comes first.
    if (line != 0 && shape.GetLineStyle(line).dash.dash_pattern_index < 0)
        stroke = PathStroker(precision).GetStroke(boundary, shape.GetLineStyle(line));
    if (path.GetFillStyleIndex() != 0)
        BuildFill(shape, boundary, path.GetFillStyleIndex());
    if (line == 0)
        return;
    // An undashed stroke was computed from the boundary above and is only emitted here, after the
    // fill. A dashed one follows the path's own contours, which do not depend on the boundary, so
    // they can be flattened this late.
    if (shape.GetLineStyle(line).dash.dash_pattern_index < 0) {
        BuildStroke(shape, stroke, line);
    } else {
        PathFlattener flattener(path, 1.0, angleTolerance);
        BuildStroke(shape, flattener.GetContours(), line);
    }
}

void Tessellator::TessOpenPath(const Shape2D& shape, const Path2D& path, double precision, double angleTolerance)
{
    int line = path.GetLineStyleIndex();
    if (line == 0)
        return;
    PathFlattener flattener(path, 1.0, angleTolerance);
    const Contours& contours = flattener.GetContours();
    if (contours.empty())
        return;
    const LineStyle& style = shape.GetLineStyle(line);
    int material = LineMaterial(shape, line);
    // The order of the tests matters: non-scaling wins over dashes, and a zero width means a
    // hairline just for an undashed line. The stroker's outlines for a line with width are closed
    // shapes, so they go to BuildStroke to be triangulated; the other three cases build along the
    // line itself and pass false for closed.
    if (style.non_scaling)
        BuildNonScalingStroke(contours, style, material, false);
    else if (style.dash.dash_pattern_index < 0 && style.width != 0)
        BuildStroke(shape, PathStroker(precision).GetStroke(contours, style), line);
    else if (style.dash.dash_pattern_index < 0)
        BuildHairlineStroke(contours, style, material, false);
    else
        BuildDashedStroke(contours, style, material, false);
}

void Tessellator::BuildFillFromContours(const Path2D& path, double angleTolerance)
{
    if (!Init())
        return;
    if (!AddPathContours(path, angleTolerance))
        return;
    if (tessTesselate(m_tess, WindingRule(path.GetWinding()), TESS_POLYGONS, 3, 2, nullptr))
        EmitTriangles(path.GetFillStyleIndex() - 1);
    else
        Destroy();
}

// Triangulates the resolved outlines. It depends on tessAddContour copying the points, because
// they lie in the very output that tessTesselate clears. The boundary must not be read after this
// call.
void Tessellator::BuildFill(const Shape2D&, const Boundary& boundary, int fillIndex)
{
    if (boundary.element_count <= 0 || !Init())
        return;
    // Elements come in pairs of first vertex and count, and a vertex is two numbers, so a loop
    // with first = 4 starts at offset 8.
    for (int32_t e = 0; e < boundary.element_count; ++e) {
        int32_t first = boundary.elements[2 * e], count = boundary.elements[2 * e + 1];
        tessAddContour(m_tess, 2, boundary.vertices + 2 * static_cast<std::ptrdiff_t>(first), kStride, count);
    }
    if (tessTesselate(m_tess, WindingRule(boundary.winding), TESS_POLYGONS, 3, 2, nullptr))
        EmitTriangles(fillIndex - 1);
    else
        Destroy();
}

// Treats the contours as closed loops, in the same order of precedence as TessOpenPath:
// non-scaling, then dashed, then hairline.
void Tessellator::BuildStroke(const Shape2D& shape, const Contours& contours, int lineIndex)
{
    if (contours.empty())
        return;
    const LineStyle& style = shape.GetLineStyle(lineIndex);
    int material = LineMaterial(shape, lineIndex);
    if (style.non_scaling) {
        BuildNonScalingStroke(contours, style, material, true);
    } else if (style.dash.dash_pattern_index >= 0) {
        BuildDashedStroke(contours, style, material, true);
    } else if (style.width == 0) {
        BuildHairlineStroke(contours, style, material, true);
    } else {
        if (!Init())
            return;
        for (const Contour& contour : contours) {
            if (!contour.empty())
                tessAddContour(m_tess, 2, contour.data(), kStride, static_cast<int>(contour.size()));
        }
        // These contours are outlines of an already widened stroke. Under the odd rule the band
        // between an outer and an inner loop is covered once and filled, while the inside, covered
        // twice, stays empty.
        if (tessTesselate(m_tess, TESS_WINDING_ODD, TESS_POLYGONS, 3, 2, nullptr))
            EmitTriangles(material);
        else
            Destroy();
    }
}

void Tessellator::BuildNonScalingStroke(const Contours& contours, const LineStyle& style, int materialIndex, bool closed)
{
    // The render:: prefix is needed here and in BuildDashedStroke: the plain name would find the
    // member, which hides the free function that builds one contour's mesh.
    for (const Contour& contour : contours)
        EmitMesh(render::BuildNonScalingStroke(contour, style, closed), kTopologyTriangles, materialIndex);
}

void Tessellator::BuildDashedStroke(const Contours& contours, const LineStyle& style, int materialIndex, bool closed)
{
    for (const Contour& contour : contours)
        EmitMesh(render::BuildDashedStroke(contour, style, closed), kTopologyTriangles, materialIndex);
}

void Tessellator::BuildHairlineStroke(const Contours& contours, const LineStyle&, int materialIndex, bool closed)
{
    for (const Contour& contour : contours) {
        if (contour.empty())
            continue;
        int n = static_cast<int>(contour.size());
        // Three points give the index pairs 0, 1 and 1, 2, and closing adds 2, 0. A lone point on
        // an open line gives no indices, and EmitMesh drops such a mesh.
        int indices = 2 * (n - 1) + (closed ? 2 : 0);
        Mesh mesh(kVertexP, n, indices, indices <= kMax16 ? kIndex16 : kIndex32);
        for (int i = 0; i < n; ++i) {
            const VertexP p { static_cast<float>(contour[static_cast<std::size_t>(i)].x), static_cast<float>(contour[static_cast<std::size_t>(i)].y) };
            std::memcpy(mesh.MapVertex(i), &p, sizeof(p));
        }
        auto set = [&](int slot, int value) {
            if (mesh.GetIndexType() == kIndex16)
                *mesh.MapIndex(slot) = static_cast<uint16_t>(value);
            else
                *mesh.MapIndex32(slot) = static_cast<uint32_t>(value);
        };
        for (int i = 0; i + 1 < n; ++i) {
            set(2 * i, i);
            set(2 * i + 1, i + 1);
        }
        if (closed) {
            set(indices - 2, n - 1);
            set(indices - 1, 0);
        }
        EmitMesh(mesh, kTopologyLines, materialIndex);
    }
}

void Tessellator::EmitMesh(const Mesh& mesh, PrimitiveTopology topology, int materialIndex)
{
    if (mesh.GetVertexCount() == 0 || mesh.GetIndexCount() == 0)
        return;
    // Only the last mesh is considered, which keeps the pieces in order: a fill, a dashed stroke
    // and another fill make three meshes, because the vertex type changes twice.
    if (m_meshes.empty() || m_meshes.back().mesh.GetVertexType() != mesh.GetVertexType())
        m_meshes.emplace_back(mesh.GetVertexType(), kIndex16);
    if (mesh.GetIndexCount() <= kMax16)
        AddMeshToShape(m_meshes.back(), mesh, topology, materialIndex);
    else
        SplitAndAddMesh(m_meshes.back(), mesh, topology, materialIndex);
}

namespace {
// Appends a piece of at most 65535 indices to the target's last submesh when it has the same
// topology and material and still reaches the piece's vertices with 16-bit indices, else as a
// submesh of its own. `index(i)` is the piece's i-th index.
template <class Index>
void AppendPiece(ShapeMesh& target, const void* vertexBytes, int vertexCount, int count, Index index, PrimitiveTopology topology,
    int materialIndex)
{
    // Read before anything is appended, these are the places where the piece's own vertices and
    // indices will start.
    int vertexBase = target.mesh.GetVertexCount();
    int indexBase = target.mesh.GetIndexCount();
    ShapeSubmesh* last = target.submeshes.empty() ? nullptr : &target.submeshes.back();
    bool merge = last && last->topology == topology && last->material_index == materialIndex && last->index_count + count <= kMax16;
    // A merged piece must still reach its vertices with 16-bit indices from the submesh's base.
    if (merge && vertexBase + vertexCount - last->base_vertex > kMax16 + 1)
        merge = false;
    // Indices count from their submesh's base vertex. If the last submesh starts at vertex 100 and
    // the mesh holds 160 vertices, a merged piece's index 0 becomes 60; unmerged, the piece gets
    // base vertex 160 and keeps its indices.
    int offset = merge ? vertexBase - last->base_vertex : 0;
    AddVertices(target.mesh, vertexBytes, vertexCount);
    TBounds2D<float> bounds = ComputeBoundsForVertexRange(target.mesh, vertexBase, vertexCount);
    target.mesh.ResizeIndex(indexBase + count);
    // Mapped after the resize, since the new slots do not exist before it.
    uint16_t* out = target.mesh.MapIndex(indexBase);
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<uint16_t>(index(i) + static_cast<uint32_t>(offset));
    // Lengthening the last submesh is enough because indices are added at the end of the mesh,
    // directly behind that submesh's own.
    if (merge) {
        last->index_count += count;
        last->bounds.AddBounds(bounds);
    } else {
        target.submeshes.push_back(ShapeSubmesh { topology, vertexBase, indexBase, count, materialIndex, bounds });
    }
}
} // namespace

// Emits the tessellator's current result under one material, so it must run before the next
// tessellation.
void Tessellator::EmitTriangles(int materialIndex)
{
    int vertices = tessGetVertexCount(m_tess);
    int indices = 3 * tessGetElementCount(m_tess);
    // Up to this limit 16-bit indices reach the whole result: the tessellator outputs just the
    // vertices its triangles use, so there are no more vertices than indices.
    if (indices > kMax16) {
        EmitMesh(CreateMeshFromTessResult(m_tess), kTopologyTriangles, materialIndex);
        return;
    }
    if (vertices == 0 || indices == 0)
        return;
    // What EmitMesh makes of the result's mesh, written straight into the shape's mesh.
    if (m_meshes.empty() || m_meshes.back().mesh.GetVertexType() != kVertexP)
        m_meshes.emplace_back(kVertexP, kIndex16);
    const TESSreal* v = tessGetVertices(m_tess);
    // A scratch buffer that keeps its storage from one call to the next.
    m_points.resize(static_cast<std::size_t>(vertices));
    for (int i = 0; i < vertices; ++i)
        m_points[static_cast<std::size_t>(i)] = VertexP { static_cast<float>(v[2 * i]), static_cast<float>(v[2 * i + 1]) };
    const TESSindex* e = tessGetElements(m_tess);
    AppendPiece(m_meshes.back(), m_points.data(), vertices, indices, [e](int i) { return static_cast<uint32_t>(static_cast<uint16_t>(e[i])); },
        kTopologyTriangles, materialIndex);
}

// Expects at most 65535 indices; a larger mesh has to go through SplitAndAddMesh. The source may
// have either index width, as IndexAt reads both.
void AddMeshToShape(ShapeMesh& target, const Mesh& mesh, PrimitiveTopology topology, int materialIndex)
{
    AppendPiece(target, mesh.GetVertexBytes().data(), mesh.GetVertexCount(), mesh.GetIndexCount(),
        [&mesh](int i) { return IndexAt(mesh, i); }, topology, materialIndex);
}

// Breaks a mesh into submeshes with 16-bit indices. The vertices are cut into consecutive groups
// of 65535. A primitive whose corners share a group is renumbered from that group's start; one
// that spans groups goes into a 32-bit remainder, which is added last. The primitives therefore do
// not keep their original order.
void SplitAndAddMesh(ShapeMesh& target, const Mesh& mesh, PrimitiveTopology topology, int materialIndex)
{
    int vertices = mesh.GetVertexCount();
    if (vertices == 0)
        return;
    // Rounds up: 70000 vertices give 135534 / 65535 = 2 groups, the second with 4465 vertices.
    int groups = (vertices + kMax16 - 1) / kMax16;
    int per = topology == kTopologyLines ? 2 : 3;
    std::vector<std::vector<uint16_t>> lists(static_cast<std::size_t>(groups));
    Mesh remainder(mesh.GetVertexType(), 0, 0, kIndex32);
    // Leaves out an incomplete primitive at the end, so the loop can read per indices at a time.
    int count = mesh.GetIndexCount() / per * per;
    for (int i = 0; i < count; i += per) {
        // Triangle 65540, 65541, 65542 lies in group 1 and is stored as 5, 6, 7, while 65534,
        // 65535, 65536 straddles groups 0 and 1 and goes to the remainder. Indices must stay below
        // the vertex count, since the group number picks the list directly.
        uint32_t group = IndexAt(mesh, i) / kMax16;
        bool same = true;
        for (int k = 1; k < per; ++k)
            same = same && IndexAt(mesh, i + k) / kMax16 == group;
        if (same) {
            for (int k = 0; k < per; ++k)
                lists[group].push_back(static_cast<uint16_t>(IndexAt(mesh, i + k) - group * kMax16));
        } else {
            CopySubmesh32(remainder, mesh, i, per);
        }
    }
    for (int g = 0; g < groups; ++g) {
        const std::vector<uint16_t>& list = lists[static_cast<std::size_t>(g)];
        if (list.empty())
            continue;
        int first = g * kMax16;
        int n = std::min(kMax16, vertices - first);
        // The group's vertices are added once, and the runs cut from it share this base. Their
        // bounds cover the whole group, not just the vertices a run uses.
        int base = target.mesh.GetVertexCount();
        AddVertices(target.mesh, mesh.MapVertex(first), n);
        // A group's indices may still exceed one submesh's 65535: cut them into runs.
        for (std::size_t start = 0; start < list.size();) {
            // Rounded down to whole primitives, 65535 indices for triangles and 65534 for lines,
            // so that no primitive is cut between two submeshes.
            std::size_t run = std::min(list.size() - start, static_cast<std::size_t>(kMax16 / per * per));
            int indexBase = target.mesh.GetIndexCount();
            AddIndices(target.mesh, list.data() + start, static_cast<int>(run));
            target.submeshes.push_back(ShapeSubmesh { topology, base, indexBase, static_cast<int>(run), materialIndex,
                ComputeBoundsForVertexRange(target.mesh, base, n) });
            start += run;
        }
    }
    if (remainder.GetVertexCount() > 0) {
        // The same choice as in EmitMesh: a remainder that fits one submesh is narrowed to 16 bits
        // and may merge with the last submesh, and a larger one is split in turn.
        if (remainder.GetIndexCount() <= kMax16) {
            Mesh small(remainder.GetVertexType(), remainder.GetVertexCount(), remainder.GetIndexCount(), kIndex16);
            std::memcpy(small.MapVertex(0), remainder.MapVertex(0), remainder.GetVertexBytes().size());
            for (int i = 0; i < remainder.GetIndexCount(); ++i)
                *small.MapIndex(i) = static_cast<uint16_t>(*remainder.MapIndex32(i));
            AddMeshToShape(target, small, topology, materialIndex);
        } else {
            SplitAndAddMesh(target, remainder, topology, materialIndex);
        }
    }
}

} // namespace kevra::render
