#pragma once

#include <kevra/foundation/bounds.h>
#include <kevra/foundation/transform2d.h>

#include <glm/vec2.hpp>

#include <type_traits>

namespace kevra::viewer {

// An oriented box: axis-aligned bounds in a local frame and the transform that places the
// frame in the world. The transform is always double precision; float boxes convert their
// points to double and round the results back.
template <typename T>
class TTransformedBounds2D final {
public:
    using Vec = glm::vec<2, T, glm::defaultp>;

    TTransformedBounds2D() = default;
    // `bounds` in a frame turned by `angle` (radians) about the world origin.
    TTransformedBounds2D(double angle, const TBounds2D<T>& bounds) : m_bounds(bounds), m_transform(0, 0, 1, angle) {}
    TTransformedBounds2D(const Transform2D& transform, const TBounds2D<T>& bounds) : m_bounds(bounds), m_transform(transform) {}

    const TBounds2D<T>& GetBounds() const { return m_bounds; }
    const Transform2D& GetTransform() const { return m_transform; }

    Vec GetCenter() const { return Transform(m_bounds.GetCenter()); }
    Vec Transform(const Vec& p) const { return Vec(m_transform.TransformPoint(glm::dvec2(p))); }
    Vec InverseTransform(const Vec& p) const { return Vec(m_transform.InverseTransformPoint(glm::dvec2(p))); }

    // The oriented box's own size: the local size times the scale, the rotation left out.
    Vec GetSize() const { return m_bounds.GetSize() * static_cast<T>(m_transform.scale); }

    void Clear() { m_bounds.Clear(); }
    bool IsCleared() const { return m_bounds.IsCleared(); }

    void AddPoint(const Vec& worldPoint) { m_bounds.AddPoint(InverseTransform(worldPoint)); }

    // Grows the box over the other's four world corners; with differing rotations the result
    // is larger than the other box.
    void AddBounds(const TTransformedBounds2D& other)
    {
        if (other.IsCleared())
            return;
        Vec corners[4];
        other.ToPoints(corners);
        for (const Vec& corner : corners)
            AddPoint(corner);
    }

    // The local corners (min, min), (max, min), (max, max), (min, max) in the world.
    void ToPoints(Vec out[4]) const
    {
        m_bounds.ToPoints(out);
        for (int i = 0; i < 4; ++i)
            out[i] = Transform(out[i]);
    }

    TTransformedBounds2D ScaleAroundCenter(T factor) const { return { m_transform, m_bounds.ScaleAroundCenter(factor) }; }

private:
    TBounds2D<T> m_bounds;
    Transform2D m_transform;
};

using TransformedBounds2Dd = TTransformedBounds2D<double>;
using TransformedBounds2Df = TTransformedBounds2D<float>;

} // namespace kevra::viewer
