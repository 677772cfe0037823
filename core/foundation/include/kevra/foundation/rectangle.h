#pragma once

#include <kevra/foundation/bounds.h>

#include <glm/vec2.hpp>

namespace kevra {

class Transform2D;

// A corner (the smallest coordinates) and a size.
class Rectangle final {
public:
    Rectangle() = default;
    Rectangle(double x, double y, double width, double height) : x(x), y(y), width(width), height(height) {}
    Rectangle(const glm::dvec2& corner, double width, double height) : x(corner.x), y(corner.y), width(width), height(height) {}
    explicit Rectangle(const TBounds2D<float>& bounds);
    explicit Rectangle(const TBounds2D<double>& bounds);
    // The axis-aligned box around a width × height box centred on the translation, turned and scaled.
    Rectangle(const Transform2D& transform, double width, double height);
    // The axis-aligned box around `rectangle` mapped through `transform`.
    Rectangle(const Transform2D& transform, const Rectangle& rectangle);

    void Construct(const Transform2D& transform, double width, double height);
    void Swap(Rectangle& other);
    void Include(const glm::dvec2& point);
    void Include(const Rectangle& rectangle);
    void ToPoints(glm::dvec2* out) const;

    // Scaled about its own centre and moved by the translation; the rotation is ignored.
    static Rectangle Transform(const Rectangle& rectangle, const Transform2D& transform);

    glm::dvec2 Corner() const { return { x, y }; }
    glm::dvec2 Size() const { return { width, height }; }

    bool operator==(const Rectangle& other) const = default;

    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

} // namespace kevra
