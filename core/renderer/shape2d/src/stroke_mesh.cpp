/*
 * Turns a polyline into triangle meshes for two kinds of stroke. Both builders first drop
 * near-duplicate points and return an empty mesh when fewer than two remain, which is what lets
 * Tangents read a neighbour. They then size the mesh exactly from the point count and fill it by
 * fixed slot arithmetic, so vertex counts, block offsets and triangle indices must change
 * together. The non-scaling stroke stores positions with tangents and no width, while the dashed
 * stroke moves its vertices out by half the width and carries the distance along the line in u.
 */
#include <kevra/renderer/shape2d/stroke_mesh.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <cstring>

namespace kevra::render {

namespace {
// A squared distance, so points closer than 1e-4 count as the same.
constexpr double kDuplicateDistanceSquare = 1e-8;

glm::vec2 Unit(const glm::vec2& v)
{
    // Points that differ as doubles can coincide once narrowed to float; a zero vector then gives
    // a zero tangent instead of a division by zero.
    float length = glm::length(v);
    return length > 0 ? v / length : glm::vec2(0);
}

glm::vec2 LeftNormal(const glm::vec2& v)
{
    return glm::vec2(-v.y, v.x);
}

// The tangents into and out of point i; an open line's ends use their one segment.
void Tangents(const std::vector<glm::vec2>& p, int i, bool closed, glm::vec2& in, glm::vec2& out)
{
    int n = static_cast<int>(p.size());
    // The double modulo also wraps negative positions: with n = 4, k = -1 gives (-1 + 4) % 4 = 3,
    // the point before the first on a closed line.
    auto at = [&](int k) { return p[static_cast<std::size_t>((k % n + n) % n)]; };
    if (!closed && i == 0) {
        in = out = Unit(p[1] - p[0]);
    } else if (!closed && i == n - 1) {
        in = out = Unit(p[static_cast<std::size_t>(n - 1)] - p[static_cast<std::size_t>(n - 2)]);
    } else {
        in = Unit(at(i) - at(i - 1));
        out = Unit(at(i + 1) - at(i));
    }
}

Mesh MakeMesh(VertexType type, int vertices, int indices)
{
    // Testing the index count is enough for both builders: 6 * 10922 = 65532 indices go with 4 *
    // 10922 + 4 = 43692 vertices in the non-scaling stroke, which 16 bits still reach.
    return Mesh(type, vertices, indices, indices > 65535 ? kIndex32 : kIndex16);
}

void SetIndex(Mesh& mesh, int i, int value)
{
    if (mesh.GetIndexType() == kIndex16)
        *mesh.MapIndex(i) = static_cast<uint16_t>(value);
    else
        *mesh.MapIndex32(i) = static_cast<uint32_t>(value);
}

void SetVertex(Mesh& mesh, int i, const VertexPT& v)
{
    std::memcpy(mesh.MapVertex(i), &v, sizeof(v));
}

VertexPT At(const glm::vec2& p, float u)
{
    return VertexPT { p.x, p.y, u, 0 };
}
} // namespace

std::vector<glm::vec2> EliminateDuplicatePoints(const std::vector<glm::dvec2>& points, bool closed)
{
    std::vector<glm::vec2> out;
    if (points.empty())
        return out;
    std::size_t end = points.size();
    if (closed && end > 1) {
        // Trailing points that lie on the first one would give a closing segment of no length, so
        // they are cut, down to the first point alone if need be.
        while (end > 1) {
            glm::dvec2 d = points[end - 1] - points[0];
            if (glm::dot(d, d) >= kDuplicateDistanceSquare)
                break;
            --end;
        }
    }
    out.reserve(end);
    glm::dvec2 last = points[0];
    out.emplace_back(last);
    // Each point is measured against the last one kept, not its predecessor, so tiny steps still
    // add up: from 0, a point at 0.00006 is dropped and one at 0.00012 is kept.
    for (std::size_t i = 1; i < end; ++i) {
        glm::dvec2 d = points[i] - last;
        if (glm::dot(d, d) >= kDuplicateDistanceSquare) {
            last = points[i];
            out.emplace_back(last);
        }
    }
    return out;
}

Mesh BuildNonScalingStroke(const std::vector<glm::dvec2>& points, const LineStyle&, bool closed)
{
    std::vector<glm::vec2> p = EliminateDuplicatePoints(points, closed);
    int n = static_cast<int>(p.size());
    if (n < 2)
        return Mesh(kVertexPTTS, 0, 0, kIndex16);
    // Three points give 2 segments and 12 vertices when open, 3 segments and 16 vertices when
    // closed.
    int segments = closed ? n : n - 1;
    Mesh mesh = MakeMesh(kVertexPTTS, 4 * segments + 4, 6 * segments);
    auto write = [&](int slot, int i) {
        glm::vec2 in, out;
        Tangents(p, i, closed, in, out);
        const glm::vec2& q = p[static_cast<std::size_t>(i)];
        // The four vertices share one position and differ only in the order and sign of the
        // tangents, so the mesh has no width of its own.
        const VertexPTTS vertices[4] = {
            { q.x, q.y, in.x, in.y, out.x, out.y, 0 },
            { q.x, q.y, out.x, out.y, in.x, in.y, 0 },
            { q.x, q.y, -out.x, -out.y, -in.x, -in.y, 0 },
            { q.x, q.y, -in.x, -in.y, -out.x, -out.y, 0 },
        };
        std::memcpy(mesh.MapVertex(4 * slot), vertices, sizeof(vertices));
    };
    for (int i = 0; i < n; ++i)
        write(i, i);
    if (closed)
        write(n, 0); // the closing segment ends on vertices of its own
    for (int k = 0; k < segments; ++k) {
        int b = 4 * k;
        const int triangles[6] = { b + 1, b + 4, b + 3, b + 4, b + 6, b + 3 };
        for (int j = 0; j < 6; ++j)
            SetIndex(mesh, 6 * k + j, triangles[j]);
    }
    return mesh;
}

// Writes centre, left and right offsets for the incoming tangent, the same pair for the outgoing
// one, then the point where the two left edges meet. The triangles in BuildDashedStroke rely on
// this order. All six share u, so the distance does not advance across a joint.
void AddJointVerts(VertexPT* out, const std::vector<glm::vec2>& p, int i, float h, float u, bool closed)
{
    glm::vec2 in, outward;
    Tangents(p, i, closed, in, outward);
    const glm::vec2& c = p[static_cast<std::size_t>(i)];
    glm::vec2 mIn = LeftNormal(in), mOut = LeftNormal(outward);
    glm::vec2 leftIn = c + h * mIn, leftOut = c + h * mOut;
    out[0] = At(c, u);
    out[1] = At(leftIn, u);
    out[2] = At(c - h * mIn, u);
    out[3] = At(leftOut, u);
    out[4] = At(c - h * mOut, u);
    // Finds the step along the incoming left edge that lands on the outgoing one. With c at the
    // origin, h = 1, in (1, 0) and outward (0, 1), the left offsets are (0, 1) and (-1, 0), the
    // step is 1 / -1 = -1 and the miter is (-1, 1). For nearly parallel tangents the divisor nears
    // 0, and the miter stays at the incoming left offset.
    float denominator = glm::dot(mOut, in);
    glm::vec2 miter = leftIn;
    if (std::fabs(denominator) >= 1e-4f)
        miter = leftIn + in * (glm::dot(mOut, leftOut - leftIn) / denominator);
    out[5] = At(miter, u);
}

Mesh BuildDashedStroke(const std::vector<glm::dvec2>& points, const LineStyle& style, bool closed)
{
    std::vector<glm::vec2> p = EliminateDuplicatePoints(points, closed);
    int n = static_cast<int>(p.size());
    if (n < 2)
        return Mesh(kVertexPT, 0, 0, kIndex16);
    float h = style.width * 0.5f;
    // Half the triangle count, with two triangles per segment and two per joint. Three open points
    // have 2 segments and 1 joint: a = 3, 10 vertices, 18 indices. Closed, they give a = 6, 20
    // vertices and 36 indices.
    int a = closed ? 2 * n : 2 * n - 3;
    int vertexCount = 3 * a + 1 + (closed ? 1 : 0);
    Mesh mesh = MakeMesh(kVertexPT, vertexCount, 6 * a);

    std::vector<float> u(static_cast<std::size_t>(n) + 1, 0.0f);
    for (int i = 0; i + 1 < n; ++i)
        u[static_cast<std::size_t>(i + 1)] = u[static_cast<std::size_t>(i)] + glm::length(p[static_cast<std::size_t>(i + 1)] - p[static_cast<std::size_t>(i)]);
    if (closed)
        u[static_cast<std::size_t>(n)] = u[static_cast<std::size_t>(n - 1)] + glm::length(p[0] - p[static_cast<std::size_t>(n - 1)]);

    glm::vec2 in, out;
    Tangents(p, 0, closed, in, out);
    glm::vec2 m = LeftNormal(out);
    SetVertex(mesh, 0, At(p[0] + h * m, 0));
    SetVertex(mesh, 1, At(p[0] - h * m, 0));

    int lastJoint = closed ? n - 1 : n - 2;
    VertexPT joint[6];
    for (int i = 1; i <= lastJoint; ++i) {
        AddJointVerts(joint, p, i, h, u[static_cast<std::size_t>(i)], closed);
        for (int j = 0; j < 6; ++j)
            SetVertex(mesh, 6 * i - 4 + j, joint[j]);
    }
    if (closed) {
        // Point 0 is written a second time because u must be the full perimeter here, while the
        // start vertices hold 0; sharing those would run u backwards along the closing segment.
        AddJointVerts(joint, p, 0, h, u[static_cast<std::size_t>(n)], closed);
        for (int j = 0; j < 6; ++j)
            SetVertex(mesh, 6 * n - 4 + j, joint[j]);
    } else {
        Tangents(p, n - 1, closed, in, out);
        m = LeftNormal(in);
        // The two end vertices sit where joint n - 1 would have begun.
        int base = 6 * (n - 1) - 4;
        const glm::vec2& last = p[static_cast<std::size_t>(n - 1)];
        SetVertex(mesh, base, At(last + h * m, u[static_cast<std::size_t>(n - 1)]));
        SetVertex(mesh, base + 1, At(last - h * m, u[static_cast<std::size_t>(n - 1)]));
    }

    int index = 0;
    auto triangle = [&](int i0, int i1, int i2) {
        SetIndex(mesh, index++, i0);
        SetIndex(mesh, index++, i1);
        SetIndex(mesh, index++, i2);
    };
    // The block after a segment is the open end (two vertices, entered at 0 and 1) or a
    // joint (entered at its left and right offsets of the incoming tangent, 1 and 2).
    auto nextEntry = [&](int nextBase, bool nextIsEnd) { return nextIsEnd ? nextBase : nextBase + 1; };
    // The first segment leaves from vertices 0 and 1. An open line of two points goes straight to
    // its end block, so l is 2; otherwise it enters joint 1 at l = 3.
    int firstNext = 2;
    bool firstToEnd = !closed && n == 2;
    int l = nextEntry(firstNext, firstToEnd);
    triangle(0, 1, l);
    triangle(1, l + 1, l);
    for (int i = 1; i <= lastJoint; ++i) {
        int j = 6 * i - 4;
        triangle(j, j + 1, j + 3);
        triangle(j + 1, j + 5, j + 3);
        bool toEnd = !closed && i == n - 2;
        l = nextEntry(j + 6, toEnd);
        triangle(j + 3, j + 4, l);
        triangle(j + 4, l + 1, l);
    }
    if (closed) {
        int j = 6 * n - 4;
        triangle(j, j + 1, j + 3);
        triangle(j + 1, j + 5, j + 3);
    }
    return mesh;
}

} // namespace kevra::render
