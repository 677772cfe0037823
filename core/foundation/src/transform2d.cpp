/*
 * Applies and combines 2D transforms made of a uniform scale, a rotation in radians and a
 * translation. Points are rotated, scaled and then translated, while vectors skip the translation.
 * The inverse calls undo those steps in reverse order and divide by the scale, so they need a
 * non-zero one.
 */
#include <kevra/foundation/transform2d.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/trigonometric.hpp>

#include <cmath>

namespace kevra {

namespace {
glm::dvec2 Rotate(double angle, const glm::dvec2& v)
{
    double c = std::cos(angle), s = std::sin(angle);
    return { v.x * c - v.y * s, v.x * s + v.y * c };
}
} // namespace

// The right-hand transform acts first: (a * b) maps a point as a does to the result of b.
Transform2D Transform2D::operator*(const Transform2D& other) const
{
    return Transform2D(TransformPoint(other.Translation()), scale * other.scale, rotation + other.rotation);
}

glm::dvec2 Transform2D::TransformPoint(const glm::dvec2& p) const
{
    return Translation() + scale * Rotate(rotation, p);
}

glm::dvec2 Transform2D::TransformVector(const glm::dvec2& v) const
{
    return scale * Rotate(rotation, v);
}

void Transform2D::TransformPoints(int count, const glm::dvec2* in, glm::dvec2* out) const
{
    for (int i = 0; i < count; ++i)
        out[i] = TransformPoint(in[i]);
}

glm::dvec2 Transform2D::InverseTransformPoint(const glm::dvec2& p) const
{
    return Rotate(-rotation, p - Translation()) / scale;
}

glm::dvec2 Transform2D::InverseTransformVector(const glm::dvec2& v) const
{
    return Rotate(-rotation, v) / scale;
}

void Transform2D::InverseTransformPoints(int count, const glm::dvec2* in, glm::dvec2* out) const
{
    for (int i = 0; i < count; ++i)
        out[i] = InverseTransformPoint(in[i]);
}

Transform2D Transform2D::Inverse() const
{
    double c = std::cos(rotation), s = std::sin(rotation);
    // The new translation is where the old one's origin goes back to. With translation (2, 0),
    // scale 2 and a quarter turn it is (0, 1), which the forward transform maps to (0, 0).
    return Transform2D(-(c * x + s * y) / scale, (s * x - c * y) / scale, 1.0 / scale, -rotation);
}

glm::dmat2 Transform2D::ComputeAxis() const
{
    double c = std::cos(rotation), s = std::sin(rotation);
    // glm takes columns, so these are the images of the x and y unit vectors.
    return glm::dmat2(glm::dvec2(scale * c, scale * s), glm::dvec2(-scale * s, scale * c));
}

glm::dmat2 Transform2D::ComputeInverseAxis() const
{
    double c = std::cos(rotation), s = std::sin(rotation);
    return glm::dmat2(glm::dvec2(c / scale, -s / scale), glm::dvec2(s / scale, c / scale));
}

glm::mat4 Transform2D::GetMatrix() const
{
    float degrees = static_cast<float>(rotation) * 57.295776f;
    // Each glm call multiplies on the right, so a point is scaled first, then rotated, then
    // translated.
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(x), static_cast<float>(y), 0.0f));
    m = glm::rotate(m, glm::radians(degrees), glm::vec3(0.0f, 0.0f, 1.0f));
    return glm::scale(m, glm::vec3(static_cast<float>(scale), static_cast<float>(scale), 1.0f));
}

Transform2D Transform2DFromMat4(const glm::dmat4& m)
{
    // Indices are column then row. Scale and angle come from the first column alone, which assumes
    // a uniform scale without mirroring.
    return Transform2D(m[3][0], m[3][1], std::sqrt(m[0][0] * m[0][0] + m[0][1] * m[0][1]), std::atan2(m[0][1], m[0][0]));
}

} // namespace kevra
