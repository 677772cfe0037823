/*
 * Checks the meshes built for constant-width and dashed strokes, both by exact vertex and index
 * values and by counts that follow from the number of points. Points pass through duplicate
 * removal first, so a line that shrinks to one point must come out empty. The helpers copy
 * vertices out as raw bytes and widen both index formats to int, which lets the tests compare
 * plain vectors. Changing the order in which the builders emit vertices breaks these tests even if
 * the drawn result stays the same.
 */
#include <kevra/renderer/shape2d/stroke_mesh.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace kevra::render;

namespace {
using Points = std::vector<glm::dvec2>;

LineStyle Width(float width)
{
    LineStyle style;
    style.width = width;
    return style;
}

std::vector<int> Indices(const Mesh& mesh)
{
    // Reads through the accessor that matches the mesh's index type, so callers need not care
    // whether the builder chose 16 or 32 bits.
    std::vector<int> out;
    for (int i = 0; i < mesh.GetIndexCount(); ++i)
        out.push_back(mesh.GetIndexType() == kIndex16 ? *mesh.MapIndex(i) : static_cast<int>(*mesh.MapIndex32(i)));
    return out;
}

template <typename V>
V Vertex(const Mesh& mesh, int i)
{
    V v;
    std::memcpy(&v, mesh.MapVertex(i), sizeof(V));
    return v;
}

// Every index names a vertex of the mesh.
void ExpectIndicesInRange(const Mesh& mesh)
{
    for (int index : Indices(mesh))
        EXPECT_LT(index, mesh.GetVertexCount());
}
} // namespace

TEST(StrokeMeshes, DuplicatePointsGoFirst)
{
    // Points 1e-5 apart count as one and the earlier one is kept, so four points become two.
    EXPECT_EQ(EliminateDuplicatePoints({ { 0, 0 }, { 1e-5, 0 }, { 1, 0 }, { 1, 0 } }, false),
        (std::vector<glm::vec2> { { 0, 0 }, { 1, 0 } }));
    // On a closed line the tail is also compared with the start: both {1e-5, 0} and {0, 0} fall
    // away, leaving three corners.
    EXPECT_EQ(EliminateDuplicatePoints({ { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 0 }, { 1e-5, 0 } }, true),
        (std::vector<glm::vec2> { { 0, 0 }, { 1, 0 }, { 1, 1 } }));
    EXPECT_EQ(EliminateDuplicatePoints({ { 2, 2 }, { 2, 2 } }, true), (std::vector<glm::vec2> { { 2, 2 } }));
    // Two equal points leave one, which has no segment and therefore no direction to widen; both
    // builders must return an empty mesh.
    for (bool closed : { false, true }) {
        EXPECT_EQ(BuildNonScalingStroke({ { 3, 3 }, { 3, 3 } }, Width(1), closed).GetVertexCount(), 0);
        EXPECT_EQ(BuildDashedStroke({ { 3, 3 }, { 3, 3 } }, Width(1), closed).GetIndexCount(), 0);
    }
}

TEST(StrokeMeshes, NonScalingStrokesCarryTheirTangents)
{
    Mesh open = BuildNonScalingStroke({ { 0, 0 }, { 10, 0 }, { 10, 10 } }, Width(1), false);
    EXPECT_EQ(open.GetVertexType(), kVertexPTTS);
    EXPECT_EQ(open.GetVertexCount(), 12);
    // Six indices per segment. The first joins vertices 1 and 3 of point 0 to 4 and 6 of point 1,
    // the second 5 and 7 to 8 and 10. So within a point's four vertices, offsets 0 and 2 end the
    // incoming segment and 1 and 3 start the outgoing one.
    EXPECT_EQ(Indices(open), (std::vector<int> { 1, 4, 3, 4, 6, 3, 5, 8, 7, 8, 10, 7 }));
    // The ends use their one segment: the first two vertices agree, and so do the last two.
    for (int point : { 0, 2 }) {
        auto a = Vertex<VertexPTTS>(open, 4 * point), b = Vertex<VertexPTTS>(open, 4 * point + 1);
        auto c = Vertex<VertexPTTS>(open, 4 * point + 2), d = Vertex<VertexPTTS>(open, 4 * point + 3);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0) << point;
        EXPECT_EQ(std::memcmp(&c, &d, sizeof(c)), 0) << point;
    }
    // Vertex 4 is the first of the corner point: t1 is the direction coming in, t2 the one going
    // out. Vertex 6, on the other side, starts with the outgoing direction negated.
    auto corner = Vertex<VertexPTTS>(open, 4);
    EXPECT_EQ(glm::vec2(corner.t1x, corner.t1y), glm::vec2(1, 0));
    EXPECT_EQ(glm::vec2(corner.t2x, corner.t2y), glm::vec2(0, 1));
    auto flipped = Vertex<VertexPTTS>(open, 6);
    EXPECT_EQ(glm::vec2(flipped.t1x, flipped.t1y), glm::vec2(0, -1));

    // The fifth point repeats the first and is dropped, then the start is emitted again to close
    // the loop: (4 + 1) × 4 = 20 vertices and 4 × 6 = 24 indices.
    Mesh square = BuildNonScalingStroke({ { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 }, { 0, 0 } }, Width(1), true);
    EXPECT_EQ(square.GetVertexCount(), 20);
    EXPECT_EQ(square.GetIndexCount(), 24);
    for (int i = 0; i < 4; ++i) {
        auto first = Vertex<VertexPTTS>(square, i), repeat = Vertex<VertexPTTS>(square, 16 + i);
        EXPECT_EQ(std::memcmp(&first, &repeat, sizeof(first)), 0) << i;
    }
    ExpectIndicesInRange(square);
}

TEST(StrokeMeshes, DashedStrokesRunTheirDistanceAlongU)
{
    Mesh line = BuildDashedStroke({ { 0, 0 }, { 10, 0 } }, Width(2), false);
    EXPECT_EQ(line.GetVertexType(), kVertexPT);
    ASSERT_EQ(line.GetVertexCount(), 4);
    // Width 2 puts the edges at y = 1 and y = -1, left side first. u is the distance along the
    // line, 0 and then 10.
    const VertexPT expected[4] = { { 0, 1, 0, 0 }, { 0, -1, 0, 0 }, { 10, 1, 10, 0 }, { 10, -1, 10, 0 } };
    for (int i = 0; i < 4; ++i) {
        auto v = Vertex<VertexPT>(line, i);
        EXPECT_EQ(glm::vec4(v.x, v.y, v.u, v.v), glm::vec4(expected[i].x, expected[i].y, expected[i].u, expected[i].v)) << i;
    }
    EXPECT_EQ(Indices(line), (std::vector<int> { 0, 1, 2, 1, 3, 2 }));

    // A right turn: the joint's centre sits at the first segment's length, its miter on the left at h√2.
    Mesh bend = BuildDashedStroke({ { 0, 0 }, { 10, 0 }, { 10, -10 } }, Width(2), false);
    // Two vertices at each end and six for the joint make 10; two segments and one joint at six
    // indices each make 18.
    EXPECT_EQ(bend.GetVertexCount(), 10);
    EXPECT_EQ(bend.GetIndexCount(), 18);
    ExpectIndicesInRange(bend);
    auto centre = Vertex<VertexPT>(bend, 2);
    EXPECT_EQ(glm::vec3(centre.x, centre.y, centre.u), glm::vec3(10, 0, 10));
    auto miter = Vertex<VertexPT>(bend, 7);
    EXPECT_NEAR(glm::length(glm::vec2(miter.x, miter.y) - glm::vec2(10, 0)), std::sqrt(2.0f), 1e-5);
    EXPECT_NEAR(miter.x, 11, 1e-5);
    EXPECT_NEAR(miter.y, 1, 1e-5);
    auto end = Vertex<VertexPT>(bend, 9);
    EXPECT_EQ(end.u, 20);

    // A closed line of two points: a joint at each end, the first segment entering at 3 and 4.
    Mesh closed = BuildDashedStroke({ { 0, 0 }, { 10, 0 } }, Width(2), true);
    EXPECT_EQ(closed.GetVertexCount(), 14);
    EXPECT_EQ(closed.GetIndexCount(), 24);
    // Two joints of six vertices follow the two start vertices, hence 14. The joint's vertex 2 is
    // its centre, so the segment ends at 3 and 4; the second centre is 2 + 6 = 8, reached after 10
    // out and 10 back.
    std::vector<int> indices = Indices(closed);
    EXPECT_EQ(std::vector<int>(indices.begin(), indices.begin() + 6), (std::vector<int> { 0, 1, 3, 1, 4, 3 }));
    ExpectIndicesInRange(closed);
    EXPECT_EQ(Vertex<VertexPT>(closed, 8).u, 20) << "the closing joint is at the whole length";
}

TEST(StrokeMeshes, LongLinesSwitchTo32BitIndices)
{
    Points points;
    for (int i = 0; i < 12000; ++i)
        points.emplace_back(i, (i % 2) * 3);
    Mesh mesh = BuildDashedStroke(points, Width(1), false);
    EXPECT_EQ(mesh.GetIndexType(), kIndex32);
    // n points have n - 1 segments and n - 2 joints, each taking six indices, hence 6 × (2n - 3).
    // The zigzag keeps a real turn at each inner point, and the vertices, 6 × 11,998 + 4 = 71,992,
    // no longer fit 16-bit indices.
    EXPECT_EQ(mesh.GetIndexCount(), 6 * (2 * 12000 - 3));
    ExpectIndicesInRange(mesh);
}
