/*
 * Carries points, boxes and vectors between local, global, device and window space with functions
 * that hold no state. Matrices are indexed column first, so m[3] is the translation of a 4x4
 * matrix and m[2] that of a 3x3 one. The box functions map all four corners and gather them into a
 * new box. Device space has y pointing up and window space y pointing down, so each function that
 * crosses between the two flips y.
 */
#include <kevra/renderer/transform.h>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include <cmath>

namespace kevra::render::transform {

namespace {

glm::dvec2 Forward(const glm::dmat4& m, double x, double y)
{
    return { m[0][0] * x + m[1][0] * y + m[3][0], m[0][1] * x + m[1][1] * y + m[3][1] };
}

// Undoes Forward by subtracting the translation and applying the inverse of the 2x2 part, so that
// part needs a nonzero determinant. The subtraction happens in double before the narrowing to
// float, which keeps small local offsets exact far from the origin. With scale 2 and translation
// 10, x = 14 gives 2.
glm::vec2 Backward(const glm::dmat4& m, const glm::dvec2& p)
{
    double a = m[0][0], b = m[0][1], c = m[1][0], d = m[1][1];
    double det = a * d - b * c;
    double x = p.x - m[3][0], y = p.y - m[3][1];
    return glm::vec2(static_cast<float>((d * x - c * y) / det), static_cast<float>((a * y - b * x) / det));
}

} // namespace

glm::mat4 Mat3ToMat4(const glm::mat3& m)
{
    // The 2D translation moves from the third column to the fourth, and the new third column
    // carries z through. m[2][2] is not read.
    glm::mat4 r(0.0f);
    r[0] = glm::vec4(m[0][0], m[0][1], m[0][2], 0);
    r[1] = glm::vec4(m[1][0], m[1][1], m[1][2], 0);
    r[2] = glm::vec4(0, 0, 1, 0);
    r[3] = glm::vec4(m[2][0], m[2][1], 0, 1);
    return r;
}

void LocalPointsToGlobal(const glm::dmat4& m, int count, const glm::vec2* points, glm::dvec2* out)
{
    for (int i = 0; i < count; ++i)
        out[i] = Forward(m, points[i].x, points[i].y);
}

void GlobalPointsToLocal(const glm::dmat4& m, int count, const glm::dvec2* points, glm::vec2* out)
{
    for (int i = 0; i < count; ++i)
        out[i] = Backward(m, points[i]);
}

// Rotation can make any corner the extreme one, so all four are needed. The result is axis-aligned
// and can exceed the shape: a unit square turned by 45 degrees gives a box about 1.41 wide.
TBounds2D<double> LocalBoundsToGlobal(const glm::dmat4& m, const TBounds2D<float>& bounds)
{
    glm::vec2 corners[4];
    bounds.ToPoints(corners);
    TBounds2D<double> result;
    for (const glm::vec2& corner : corners)
        result.AddPoint(Forward(m, corner.x, corner.y));
    return result;
}

TBounds2D<float> GlobalBoundsToLocal(const glm::dmat4& m, const TBounds2D<double>& bounds)
{
    glm::dvec2 corners[4];
    bounds.ToPoints(corners);
    TBounds2D<float> result;
    for (const glm::dvec2& corner : corners)
        result.AddPoint(Backward(m, corner));
    return result;
}

TBounds2D<float> TransformBounds(const TBounds2D<float>& bounds, const glm::mat3& m)
{
    glm::vec2 corners[4];
    bounds.ToPoints(corners);
    TBounds2D<float> result;
    for (const glm::vec2& p : corners)
        result.AddPoint(glm::vec2(m[0][0] * p.x + m[1][0] * p.y + m[2][0], m[0][1] * p.x + m[1][1] * p.y + m[2][1]));
    return result;
}

glm::vec3 WindowPointToWorld(const glm::vec2& point, const glm::dmat4& viewProjection, const Viewport& v)
{
    // The point is placed at device depth 0. In a viewport at x = 0 with width 800, x = 200
    // becomes 200 * 2 / 800 - 1 = -0.5, and the top edge becomes y = 1.
    glm::dvec4 device((point.x - static_cast<float>(v.x)) * 2.0f / static_cast<float>(v.width) - 1.0f,
        (point.y - static_cast<float>(v.y)) * -2.0f / static_cast<float>(v.height) + 1.0f, 0.0, 1.0);
    glm::dvec4 world = glm::inverse(viewProjection) * device;
    return glm::vec3(world.x, world.y, world.z);
}

glm::vec3 ClipToDevice(const glm::vec4& clip)
{
    return glm::vec3(clip.x / clip.w, clip.y / clip.w, clip.z / clip.w);
}

glm::vec2 DeviceToWindow(const glm::vec3& d, const Viewport& v)
{
    // With v.x = 10 and width 800, d.x = 0.5 gives 800 * 1.5 * 0.5 + 10 = 610. A d.y of 1 lands on
    // v.y, the top edge.
    return glm::vec2(static_cast<float>(v.width) * (d.x + 1) * 0.5f + static_cast<float>(v.x),
        static_cast<float>(v.height) * (1 - d.y) * 0.5f + static_cast<float>(v.y));
}

glm::vec2 WindowToDevice(const glm::ivec2& p, const Viewport& v)
{
    return glm::vec2(static_cast<float>(p.x - v.x) * 2 / static_cast<float>(v.width) - 1,
        -(static_cast<float>(p.y - v.y) * 2 / static_cast<float>(v.height) - 1));
}

glm::vec2 WorldPointToWindow(const glm::dvec3& point, const glm::dmat4& viewProjection, const Viewport& v)
{
    // The product is taken in double and narrowed only once in clip space, where large world
    // coordinates have already cancelled against the view's translation.
    glm::dvec4 clip = viewProjection * glm::dvec4(point, 1.0);
    auto w = static_cast<float>(clip.w);
    auto x = static_cast<float>(clip.x), y = static_cast<float>(clip.y);
    return glm::vec2(static_cast<float>(v.width) * (x / w + 1) * 0.5f + static_cast<float>(v.x),
        static_cast<float>(v.height) * (1 - y / w) * 0.5f + static_cast<float>(v.y));
}

// Maps a direction, so the translation column and the viewport's origin are left out of x and y.
// Only w uses m[3], and it stays 1 for an affine matrix. With width 800 and m[0][0] = 0.01, a
// vector (10, 0) becomes 40 pixels.
glm::vec2 LocalVectorToWindow(const glm::vec2& vec, const glm::mat4& m, const Viewport& v)
{
    float w = m[0][3] * vec.x + m[1][3] * vec.y + m[3][3];
    return glm::vec2(static_cast<float>(v.width) * (m[0][0] * vec.x + m[1][0] * vec.y) / w * 0.5f,
        static_cast<float>(v.height) * (m[0][1] * vec.x + m[1][1] * vec.y) / w * -0.5f);
}

// Each side is measured as its own transformed vector, so rotation and skew count and the results
// are never negative.
glm::vec2 LocalSizeToWindow(const glm::vec2& size, const glm::mat4& m, const Viewport& v)
{
    return glm::vec2(glm::length(LocalVectorToWindow(glm::vec2(size.x, 0), m, v)),
        glm::length(LocalVectorToWindow(glm::vec2(0, size.y), m, v)));
}

float LocalSizeToWindowArea(const glm::vec2& size, const glm::mat4& m, const Viewport& v)
{
    glm::vec2 x = LocalVectorToWindow(glm::vec2(size.x, 0), m, v);
    glm::vec2 y = LocalVectorToWindow(glm::vec2(0, size.y), m, v);
    // The cross product gives the area of the parallelogram, which the product of the side lengths
    // would overstate under skew. Sides (3, 0) and (1, 2) give 6.
    return std::fabs(x.x * y.y - x.y * y.x);
}

} // namespace kevra::render::transform
