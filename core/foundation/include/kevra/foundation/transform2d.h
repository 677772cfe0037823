#pragma once

#include <glm/mat2x2.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

namespace kevra {

// Translation, uniform scale and counter-clockwise rotation (radians): a point p maps to
// translation + scale · R(rotation) · p.
class Transform2D final {
public:
    Transform2D() = default;
    Transform2D(double x, double y, double scale, double rotation) : x(x), y(y), scale(scale), rotation(rotation) {}
    Transform2D(const glm::dvec2& translation, double scale, double rotation)
        : x(translation.x), y(translation.y), scale(scale), rotation(rotation) {}

    // Applies `other` first, then this.
    Transform2D operator*(const Transform2D& other) const;

    glm::dvec2 TransformPoint(const glm::dvec2& p) const;
    glm::dvec2 TransformVector(const glm::dvec2& v) const;
    void TransformPoints(int count, const glm::dvec2* in, glm::dvec2* out) const;
    glm::dvec2 InverseTransformPoint(const glm::dvec2& p) const;
    glm::dvec2 InverseTransformVector(const glm::dvec2& v) const;
    void InverseTransformPoints(int count, const glm::dvec2* in, glm::dvec2* out) const;
    Transform2D Inverse() const;

    glm::dmat2 ComputeAxis() const;
    glm::dmat2 ComputeInverseAxis() const;
    // Single precision, column-major: translate · rotate about z · scale (scale, scale, 1).
    glm::mat4 GetMatrix() const;

    glm::dvec2 Translation() const { return { x, y }; }

    bool operator==(const Transform2D& other) const = default;

    double x = 0;
    double y = 0;
    double scale = 1;
    double rotation = 0;
};

Transform2D Transform2DFromMat4(const glm::dmat4& m);

} // namespace kevra
