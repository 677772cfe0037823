/*
 * Tests the path from a drawn shape to its list of meshes: which styles and vertex layouts share a
 * mesh, how winding affects the filled area, and how large meshes are cut for 16-bit indices. Most
 * fills are checked by summed triangle area, which does not depend on how the region was cut into
 * triangles. The pinned shapes at the end do the opposite and hash the exact bytes, so a change in
 * vertex order, rounding or submesh layout shows up there even when the areas still agree. One
 * test drives the underlying tessellation interface directly.
 */
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/shape2d/tess.h>
#include <kevra/renderer/shape2d/tessellator.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace kevra;
using namespace kevra::render;

namespace {
constexpr double kPrecision = 80;
constexpr double kTolerance = 0.2792526803190927; // 16 degrees

FillStyle Red()
{
    return FillStyle(Color { 1, 0, 0, 1 });
}

void Square(Shape2D& shape, double x, double y, double side)
{
    shape.DrawRectangle(x, y, x + side, y + side);
}

// Area of a triangle-list submesh.
double Area(const ShapeMesh& mesh, const ShapeSubmesh& sub)
{
    // Adds half the absolute cross product per triangle, so turn direction does not matter but
    // overlapping triangles count twice. Indices are relative to base_vertex and read as 16-bit,
    // and the position must be the first two floats of the vertex.
    double area = 0;
    for (int i = 0; i < sub.index_count; i += 3) {
        glm::vec2 p[3];
        for (int k = 0; k < 3; ++k) {
            int vertex = sub.base_vertex + *mesh.mesh.MapIndex(sub.first_index + i + k);
            std::memcpy(&p[k], mesh.mesh.MapVertex(vertex), sizeof(glm::vec2));
        }
        area += std::fabs((p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y)) / 2;
    }
    return area;
}

std::vector<ShapeMesh> Tessellate(const Shape2D& shape)
{
    // A new Tessellator per call keeps the tests independent; reuse of one is tested separately
    // below.
    return Tessellator().TessellateShape(shape, kPrecision, kTolerance);
}
} // namespace

TEST(Tessellator, FillsAndStrokesShareAMeshByLayout)
{
    // A shape with nothing drawn yields an empty list rather than one empty mesh.
    EXPECT_TRUE(Tessellate(Shape2D()).empty());

    Shape2D filled;
    filled.BeginPath(Red());
    Square(filled, 0, 0, 10);
    filled.EndPath();
    std::vector<ShapeMesh> meshes = Tessellate(filled);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0].mesh.GetVertexType(), kVertexP);
    ASSERT_EQ(meshes[0].submeshes.size(), 1u);
    EXPECT_EQ(meshes[0].submeshes[0].topology, kTopologyTriangles);
    EXPECT_EQ(meshes[0].submeshes[0].material_index, 1) << "the red fill is the second style";
    EXPECT_NEAR(Area(meshes[0], meshes[0].submeshes[0]), 100, 1e-3);
    EXPECT_EQ(meshes[0].submeshes[0].bounds, TBounds2D<float>(glm::vec2(0), glm::vec2(10)));

    Shape2D stroked;
    stroked.BeginPath();
    stroked.SetLineStyle(Red(), 2, kCapButt, kJoinMiter, 3);
    Square(stroked, 0, 0, 10);
    stroked.EndPath();
    meshes = Tessellate(stroked);
    ASSERT_EQ(meshes.size(), 1u);
    ASSERT_EQ(meshes[0].submeshes.size(), 2u);
    // The fill is emitted before its stroke, so the stroke is drawn on top. Line materials are
    // numbered after the fill styles.
    EXPECT_EQ(meshes[0].submeshes[0].material_index, 0);
    EXPECT_EQ(meshes[0].submeshes[1].material_index, 1) << "one fill style, then the line style";
    // A stroke of width 2 reaches 1 to each side of the edge: the outer square is 12 × 12 = 144
    // and the inner one 8 × 8 = 64. Mitered corners are needed for the full 144.
    EXPECT_NEAR(Area(meshes[0], meshes[0].submeshes[1]), 144 - 64, 1e-3);
}

TEST(Tessellator, WhatIsNotDrawnGivesNothing)
{
    Shape2D line; // a closed path that only runs back and forth
    line.BeginPath();
    line.MoveTo(0, 0);
    line.LineTo(10, 0);
    line.LineTo(0, 0);
    line.EndPath();
    EXPECT_TRUE(Tessellate(line).empty());

    Shape2D open; // fill index 1, no line style, not closed
    open.MoveTo(0, 0);
    open.LineTo(10, 0);
    open.LineTo(10, 10);
    EXPECT_TRUE(Tessellate(open).empty());
}

TEST(Tessellator, LayoutChangesStartNewMeshesAndHairlinesMerge)
{
    Shape2D shape;
    shape.BeginPath(Red());
    Square(shape, 0, 0, 10);
    shape.EndPath();
    shape.SetLineStyle(Red(), 1, kCapRound, kJoinRound, 3);
    shape.SetLineNonScaling(true);
    shape.DrawLine(0, 0, 10, 10);
    shape.EndPath();
    shape.BeginPath(Red());
    Square(shape, 20, 0, 10);
    shape.EndPath();
    std::vector<ShapeMesh> meshes = Tessellate(shape);
    // The second fill has the same layout as the first but must not join its mesh, because that
    // would move it in front of the line in draw order. Only neighbours in that order may share a
    // mesh.
    ASSERT_EQ(meshes.size(), 3u);
    EXPECT_EQ(meshes[0].mesh.GetVertexType(), kVertexP);
    EXPECT_EQ(meshes[1].mesh.GetVertexType(), kVertexPTTS);
    EXPECT_EQ(meshes[2].mesh.GetVertexType(), kVertexP);

    Shape2D hairlines;
    // Width 0 selects line topology instead of triangles. Two lines of two indices each land in
    // one submesh, so the second line's indices have to be shifted by the two vertices already
    // there.
    hairlines.SetLineStyle(Red(), 0, kCapRound, kJoinRound, 3);
    hairlines.DrawLine(0, 0, 10, 0);
    hairlines.DrawLine(0, 5, 10, 5);
    meshes = Tessellate(hairlines);
    ASSERT_EQ(meshes.size(), 1u);
    ASSERT_EQ(meshes[0].submeshes.size(), 1u);
    EXPECT_EQ(meshes[0].submeshes[0].topology, kTopologyLines);
    EXPECT_EQ(meshes[0].submeshes[0].index_count, 4);
    EXPECT_EQ(*meshes[0].mesh.MapIndex(2), 2) << "the second line's indices follow the first's vertices";
}

TEST(Tessellator, WindingRulesDecideWhatOverlapsFill)
{
    // Two squares of the same turn overlap in a 5 × 5 area: even-odd leaves it out.
    struct Case {
        // The squares cover 100 each. Counting the overlap once gives 100 + 100 - 25 = 175,
        // leaving it out gives 150. The value 9 is not a named rule and is expected to behave like
        // even-odd.
        PathWindingType winding;
        double area;
    };
    for (const Case& c : { Case { kWindingEvenOdd, 150 }, Case { kWindingNonZero, 175 }, Case { kWindingPositive, 175 },
             Case { static_cast<PathWindingType>(9), 150 } }) {
        Shape2D shape;
        shape.BeginPath(Red());
        shape.SetWinding(c.winding);
        Square(shape, 0, 0, 10);
        Square(shape, 5, 5, 10);
        shape.EndPath();
        std::vector<ShapeMesh> meshes = Tessellate(shape);
        ASSERT_EQ(meshes.size(), 1u) << c.winding;
        // Sums over the submeshes, so the result holds however the two paths were grouped.
        double area = 0;
        for (const ShapeSubmesh& sub : meshes[0].submeshes)
            area += Area(meshes[0], sub);
        EXPECT_NEAR(area, c.area, 1e-3) << c.winding;
    }
}

TEST(Tessellator, BigMeshesAreSplitInto16BitSubmeshes)
{
    // 70,002 triangle indices over 70,002 vertices, a triangle at each vertex group border too.
    int triangles = 23334;
    // The source mesh needs 32-bit indices because its highest vertex, 70,001, is beyond 65,535.
    Mesh big(kVertexP, 3 * triangles, 3 * triangles, kIndex32);
    for (int i = 0; i < 3 * triangles; ++i) {
        // x is the vertex's own number, which a float holds exactly at this size, so no two
        // vertices are equal.
        const VertexP p { static_cast<float>(i), static_cast<float>(i % 3) };
        std::memcpy(big.MapVertex(i), &p, sizeof(p));
    }
    // Indices run in order except one triangle that reaches back across the first border.
    for (int i = 0; i < 3 * triangles; ++i)
        *big.MapIndex32(i) = static_cast<uint32_t>(i);
    *big.MapIndex32(65535 + 2) = 10; // vertices 65535, 65536 and 10 straddle
    // The target stores 16-bit indices, so the split has to rebase each group with base_vertex.
    // The changed triangle starts at index 65,535, a multiple of 3, and so is a whole triangle
    // whose corners lie in different groups.
    ShapeMesh target(kVertexP, kIndex16);
    SplitAndAddMesh(target, big, kTopologyTriangles, 3);
    int indices = 0;
    for (const ShapeSubmesh& sub : target.submeshes) {
        EXPECT_LE(sub.index_count, 65535);
        EXPECT_EQ(sub.material_index, 3);
        // base_vertex plus the local index must land inside the target, which also covers vertices
        // placed there for the straddling triangle.
        for (int i = 0; i < sub.index_count; ++i)
            EXPECT_LT(sub.base_vertex + *target.mesh.MapIndex(sub.first_index + i), target.mesh.GetVertexCount());
        indices += sub.index_count;
    }
    // The counts must add up to the source's 70,002: no triangle is lost or emitted twice.
    EXPECT_EQ(indices, 3 * triangles);
    EXPECT_GE(target.submeshes.size(), 2u) << "one per vertex group; the straddling triangle joins the last";

    // A comb-edged fill of over 65,535 indices goes the same way through the whole pipeline.
    Shape2D many;
    many.BeginPath(Red());
    // The outline has 2 + 24,001 = 24,003 corners, and a simple polygon of n corners takes n - 2
    // triangles: 24,001 triangles or 72,003 indices. The vertices alone would fit 16 bits, so here
    // it is the index count that forces the split. Alternating heights keep neighbouring corners
    // from lying on one line.
    constexpr int kTeeth = 24000;
    many.MoveTo(0, 0);
    many.LineTo(kTeeth, 0);
    for (int i = kTeeth; i >= 0; --i)
        many.LineTo(i, 10 + (i % 2));
    many.EndPath();
    std::vector<ShapeMesh> meshes = Tessellate(many);
    ASSERT_EQ(meshes.size(), 1u);
    int total = 0;
    for (const ShapeSubmesh& sub : meshes[0].submeshes) {
        EXPECT_LE(sub.index_count, 65535);
        int highest = 0;
        for (int i = 0; i < sub.index_count; ++i)
            highest = std::max<int>(highest, *meshes[0].mesh.MapIndex(sub.first_index + i));
        EXPECT_LE(highest, 65535);
        total += sub.index_count;
    }
    EXPECT_GT(total, 65535);
    // Submeshes hold whole triangles, so the total has to be a multiple of 3.
    EXPECT_EQ(total % 3, 0);
}

TEST(TessAdapter, BoundaryContoursOfTheFilledRegion)
{
    TESStesselator* tess = tessNewTess(nullptr);
    ASSERT_NE(tess, nullptr);
    // Both contours run the same way round. Under the odd rule the inner square is crossed twice
    // and becomes a hole without having to be reversed. The stride of 16 bytes is one pair of
    // doubles.
    const double outer[] = { 0, 0, 10, 0, 10, 10, 0, 10 };
    const double inner[] = { 2, 2, 8, 2, 8, 8, 2, 8 };
    tessAddContour(tess, 2, outer, 16, 4);
    tessAddContour(tess, 2, inner, 16, 4);
    ASSERT_EQ(tessTesselate(tess, TESS_WINDING_ODD, TESS_BOUNDARY_CONTOURS, 0, 0, nullptr), 1);
    // In boundary mode an element is a closed contour, not a triangle: two contours of four
    // corners, 8 vertices.
    EXPECT_EQ(tessGetElementCount(tess), 2) << "the ring's outside and its hole";
    EXPECT_EQ(tessGetVertexCount(tess), 8);
    // The same object takes new input after a run. With polygons of up to three corners, an
    // element is now a triangle, and one square makes two.
    tessAddContour(tess, 2, outer, 16, 4);
    ASSERT_EQ(tessTesselate(tess, TESS_WINDING_ODD, TESS_POLYGONS, 3, 2, nullptr), 1);
    EXPECT_EQ(tessGetElementCount(tess), 2);
    tessDeleteTess(tess);
}

namespace {
// FNV-1a over every byte a mesh list holds: layouts, vertices, indices and submeshes.
struct Digest {
    // The start value, and the order of xor before multiply, are part of the pinned digests;
    // changing either invalidates the whole table. The multiplication is meant to wrap at 64 bits.
    uint64_t value = 1469598103934665603ull;
    void Add(const void* bytes, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i) {
            value ^= static_cast<const uint8_t*>(bytes)[i];
            value *= 1099511628211ull;
        }
    }
    template <class T>
    void AddValue(const T& v)
    {
        // Hashes the object's raw bytes, so T must have no padding, whose contents are not
        // defined. The digest also depends on byte order and on the size of the enums.
        Add(&v, sizeof(v));
    }
};

uint64_t DigestOf(const std::vector<ShapeMesh>& meshes)
{
    // The order of these calls is part of the digest: reordering the fields changes the pinned
    // values although the meshes are the same.
    Digest d;
    for (const ShapeMesh& m : meshes) {
        d.AddValue(m.mesh.GetVertexType());
        d.AddValue(m.mesh.GetIndexType());
        d.Add(m.mesh.GetVertexBytes().data(), m.mesh.GetVertexBytes().size());
        d.Add(m.mesh.GetIndexBytes().data(), m.mesh.GetIndexBytes().size());
        for (const ShapeSubmesh& s : m.submeshes) {
            d.AddValue(s.topology);
            d.AddValue(s.base_vertex);
            d.AddValue(s.first_index);
            d.AddValue(s.index_count);
            d.AddValue(s.material_index);
            d.AddValue(s.bounds);
        }
    }
    return d.value;
}

void QuadraticRing(Shape2D& shape, double cx, double cy, double rx, double ry, int steps)
{
    const double pi = 3.141592653589793;
    shape.MoveTo(cx + rx, cy);
    for (int i = 1; i <= steps; ++i) {
        double a0 = 2 * pi * (i - 0.5) / steps, a1 = 2 * pi * i / steps;
        // The control point lies at the middle angle, where the tangents of both ends meet, which
        // is 1/cos(π/steps) times the radius away. With 8 steps that is about 1.082, so radius 430
        // puts it at about 465. The same factor serves rx and ry because an ellipse is a stretched
        // circle. At least 3 steps are needed, since at 2 the cosine is practically zero.
        double k = 1 / std::cos(pi / steps);
        shape.QuadraticCurveTo(cx + rx * k * std::cos(a0), cy + ry * k * std::sin(a0), cx + rx * std::cos(a1), cy + ry * std::sin(a1));
    }
}

struct PinnedShape {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*draw)(Shape2D&);
    double precision;
    double tolerance;
    uint64_t digest;
};

// The digests belong to exactly these coordinates, precisions and tolerances; editing a shape
// means pinning it again. Together the entries cover nested rings at two precisions, a zero angle
// tolerance, cubic and arc segments, and strokes both closed and open.
const PinnedShape kPinned[] = {
    { "glyph rings", [](Shape2D& s) {
         s.BeginPath(Red());
         QuadraticRing(s, 0, 0, 430, 680, 8);
         QuadraticRing(s, 0, 0, 258, 476, 8);
         s.EndPath();
     },
        1, 0.05, 0xaad2210d1e7469e5ull },
    { "glyph rings, coarse", [](Shape2D& s) {
         s.BeginPath(Red());
         QuadraticRing(s, 3.5, -7.25, 40, 61, 8);
         QuadraticRing(s, 3.5, -7.25, 24, 42.7, 8);
         s.EndPath();
     },
        kPrecision, kTolerance, 0xf5aa3dececd41b4full },
    { "no angle tolerance", [](Shape2D& s) {
         s.BeginPath(Red());
         QuadraticRing(s, 10, 10, 300, 200, 5);
         s.EndPath();
     },
        1, 0, 0x229425d2903e5b6full },
    { "cubic and arc, non-zero overlap", [](Shape2D& s) {
         s.SetWinding(kWindingNonZero);
         s.BeginPath(Red());
         s.MoveTo(0, 0);
         s.CubicCurveTo(100, -80, 220, 300, 300, 0);
         s.ArcTo(150, 0, 180);
         s.EndPath();
         s.BeginPath(Red());
         QuadraticRing(s, 150, 0, 120, 90, 6);
         s.EndPath();
     },
        1, 0.1, 0x96ab7791a07a0639ull },
    { "stroked and filled", [](Shape2D& s) {
         // The line style is set before the path begins, so this outline is both filled and
         // stroked and the digest covers both submeshes.
         s.SetLineStyle(Red(), 6, kCapRound, kJoinRound, 3);
         s.BeginPath(Red());
         QuadraticRing(s, 0, 0, 200, 120, 7);
         s.EndPath();
     },
        kPrecision, kTolerance, 0x5773f78024409badull },
    { "open stroked curve", [](Shape2D& s) {
         s.SetLineStyle(Red(), 4, kCapRound, kJoinRound, 3);
         s.MoveTo(0, 0);
         s.QuadraticCurveTo(50, 120, 100, 0);
         s.CubicCurveTo(150, -120, 200, 120, 260, 10);
         s.Stroke();
     },
        kPrecision, kTolerance, 0xd3166991864428feull },
};
} // namespace

// What the tessellator makes is pinned byte for byte, and a tessellator used for one shape
// after another makes for each what a fresh one makes.
TEST(Tessellator, MeshesStayByteForByteTheSame)
{
    // One instance lives through both rounds, so state left by any shape, including the last one
    // of the first round, would show in a later digest.
    Tessellator reused;
    for (int round = 0; round < 2; ++round) {
        for (const PinnedShape& pinned : kPinned) {
            SCOPED_TRACE(pinned.name);
            Shape2D shape;
            pinned.draw(shape);
            uint64_t fresh = DigestOf(Tessellator().TessellateShape(shape, pinned.precision, pinned.tolerance));
            // On a mismatch the new digest is printed in hex, in the form the table uses.
            EXPECT_EQ(fresh, pinned.digest) << std::hex << "0x" << fresh;
            EXPECT_EQ(DigestOf(reused.TessellateShape(shape, pinned.precision, pinned.tolerance)), fresh);
        }
    }
}
