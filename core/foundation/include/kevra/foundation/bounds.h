/*
 * Represents a two-dimensional box by its lowest and highest corner, in float or double. Methods
 * ending in Self change the box, while their counterparts return a new one. The order of the
 * corners is not enforced: a negative scale factor swaps them, and the result then counts as
 * cleared.
 */
#pragma once

#include <glm/vec2.hpp>

#include <algorithm>
#include <limits>

namespace kevra {

// Axis-aligned bounds. Cleared bounds (min above max on an axis) contain nothing and
// intersect nothing; adding a point to them gives bounds of zero size at that point.
template <typename S>
class TBounds2D final {
public:
    using Vec = glm::vec<2, S, glm::defaultp>;

    TBounds2D() { Clear(); }
    TBounds2D(const Vec& min, const Vec& max) : m_min(min), m_max(max) {}

    const Vec& Mins() const { return m_min; }
    const Vec& Maxs() const { return m_max; }
    Vec GetCenter() const { return Vec((m_min.x + m_max.x) * S(0.5), (m_min.y + m_max.y) * S(0.5)); }
    Vec GetSize() const { return Vec(m_max.x - m_min.x, m_max.y - m_min.y); }
    bool IsCleared() const { return m_min.x > m_max.x || m_min.y > m_max.y; }

    void Clear()
    {
        // The lower limit is -largest because numeric_limits::min() is the smallest positive value
        // for floating-point types.
        constexpr S largest = std::numeric_limits<S>::max();
        m_min = Vec(largest, largest);
        m_max = Vec(-largest, -largest);
    }
    // Unlike Clear this leaves a real box, the point at the origin, and points added later stretch
    // from there.
    void Zero() { m_min = m_max = Vec(0, 0); }

    void AddPoint(const Vec& p)
    {
        m_min = Vec(std::min(m_min.x, p.x), std::min(m_min.y, p.y));
        m_max = Vec(std::max(m_max.x, p.x), std::max(m_max.y, p.y));
    }
    void AddBounds(const TBounds2D& b)
    {
        // Bounds fresh from Clear() change nothing here, as their limits lose every comparison.
        m_min = Vec(std::min(m_min.x, b.m_min.x), std::min(m_min.y, b.m_min.y));
        m_max = Vec(std::max(m_max.x, b.m_max.x), std::max(m_max.y, b.m_max.y));
    }

    // Writes four corners in order around the box, starting at the minimum; `out` needs room for
    // all four.
    void ToPoints(Vec* out) const
    {
        out[0] = Vec(m_min.x, m_min.y);
        out[1] = Vec(m_max.x, m_min.y);
        out[2] = Vec(m_max.x, m_max.y);
        out[3] = Vec(m_min.x, m_max.y);
    }
    void FromPoints(const Vec* points, int count)
    {
        // Earlier contents are dropped, so a count of 0 leaves cleared bounds.
        Clear();
        for (int i = 0; i < count; ++i)
            AddPoint(points[i]);
    }

    bool Contains(const TBounds2D& b) const
    {
        return b.m_min.x >= m_min.x && b.m_min.y >= m_min.y && m_max.x >= b.m_max.x && m_max.y >= b.m_max.y;
    }
    bool Contains(const Vec& p) const { return m_min.x <= p.x && p.x <= m_max.x && m_min.y <= p.y && p.y <= m_max.y; }
    // Strict: bounds that only share an edge do not intersect.
    bool Intersects(const TBounds2D& b) const
    {
        return m_max.x > b.m_min.x && b.m_max.x > m_min.x && m_max.y > b.m_min.y && b.m_max.y > m_min.y;
    }

    // Boxes that lie apart give cleared bounds: 0..1 and 2..3 give min 2 and max 1. Boxes sharing
    // an edge give zero width instead.
    TBounds2D Intersect(const TBounds2D& b) const
    {
        return TBounds2D(Vec(std::max(m_min.x, b.m_min.x), std::max(m_min.y, b.m_min.y)),
            Vec(std::min(m_max.x, b.m_max.x), std::min(m_max.y, b.m_max.y)));
    }
    TBounds2D& IntersectSelf(const TBounds2D& b)
    {
        *this = Intersect(b);
        return *this;
    }
    TBounds2D Translate(const Vec& v) const { return TBounds2D(m_min + v, m_max + v); }
    TBounds2D& TranslateSelf(const Vec& v)
    {
        m_min += v;
        m_max += v;
        return *this;
    }
    // Scales about the origin, so the box moves as well: 2..4 times 2 is 4..8.
    TBounds2D Scale(S s) const { return TBounds2D(m_min * s, m_max * s); }
    TBounds2D Scale(const Vec& v) const { return TBounds2D(m_min * v, m_max * v); }
    TBounds2D ScaleAroundCenter(S s) const { return ScaleAroundCenter(Vec(s, s)); }
    // Keeps the center in place: 2..4 times 2 has center 3 and becomes 1..5.
    TBounds2D ScaleAroundCenter(const Vec& v) const
    {
        Vec c = GetCenter();
        return TBounds2D(v * (m_min - c) + c, v * (m_max - c) + c);
    }

    bool operator==(const TBounds2D& other) const { return m_min == other.m_min && m_max == other.m_max; }

private:
    Vec m_min;
    Vec m_max;
};

using Bounds2Df = TBounds2D<float>;
using Bounds2Dd = TBounds2D<double>;

} // namespace kevra
