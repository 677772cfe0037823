#pragma once

#include <kevra/foundation/rectangle.h>

#include <glm/vec2.hpp>

namespace kevra {

class Transform2D;

// An oriented box for hit tests of turned objects. Its axes are scaled by the inverse of
// their squared edge length, so a point is inside along axis i when its projection lies in
// [origin[i], origin[i] + 1]. After changing corners, Init must run again.
class OBB final {
public:
    OBB();
    OBB(const Rectangle& rectangle, double angle);
    OBB(const Rectangle& rectangle, const Transform2D& transform);

    void Init();
    bool ContainsPoint(const glm::dvec2& p) const;
    bool Contains(const OBB& other) const;
    // One-sided: tests only this box's axes.
    bool Overlaps(const OBB& other) const;
    bool Intersects(const OBB& other) const { return Overlaps(other) && other.Overlaps(*this); }
    void ToPoints(glm::dvec2* out) const;

    Rectangle bounds;
    glm::dvec2 corner[4] {};
    glm::dvec2 axis[2] {};
    double origin[2] {};
};

} // namespace kevra
