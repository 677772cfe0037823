/*
 * Turns polylines and tessellator boundaries into the filled outlines of their strokes by
 * offsetting them with Clipper. Points are multiplied by a scale taken from the line width and cut
 * to integers, as Clipper works on an integer grid, and the result is divided by the same scale.
 * The overloads for contours and boundaries end in the one for integer paths, which offsets each
 * path as closed or open and joins separate caps on where the two ends differ. Boundaries with a
 * dashed, zero-width or non-scaling line come back as plain loops instead.
 */
#include <kevra/foundation/log.h>
#include <kevra/renderer/shape2d/path_stroker.h>

#include <algorithm>
#include <cmath>

namespace kevra::render {

namespace {
using ClipperLib::cInt;
using ClipperLib::IntPoint;

constexpr double kMaxCoordinate = 4611686018427387904.0; // 2^62
constexpr double kArcTolerance = 0.25;
constexpr double kPi = 3.141592653589793;

// False when a coordinate leaves ±2^62 or is not a number; the path is then unusable.
bool ToIntPath(const glm::dvec2* points, std::size_t count, double k, ClipperLib::Path& out)
{
    out.clear();
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        double x = points[i].x * k, y = points[i].y * k;
        // Written as a positive test so that NaN, for which each comparison is false, is turned
        // away too.
        if (!(x >= -kMaxCoordinate && x <= kMaxCoordinate && y >= -kMaxCoordinate && y <= kMaxCoordinate))
            return false;
        // The cast drops the fraction towards zero: at k = 4, 1.3 becomes 5 and -1.3 becomes -5.
        out.emplace_back(static_cast<cInt>(x), static_cast<cInt>(y));
    }
    return true;
}

// The area a cap adds beyond a butt end at `end`, facing away along `out` (a unit vector).
ClipperLib::Path CapArea(LineCapType cap, const IntPoint& end, glm::dvec2 out, double delta)
{
    ClipperLib::Path area;
    glm::dvec2 c(static_cast<double>(end.X), static_cast<double>(end.Y));
    auto add = [&](const glm::dvec2& p) { area.emplace_back(static_cast<cInt>(std::llround(p.x)), static_cast<cInt>(std::llround(p.y))); };
    if (ClipperLib::EndType type = PathStroker::GetCapType(cap); type == ClipperLib::etOpenSquare) {
        // With the end at (0, 0), `out` (1, 0) and delta 10, the corners are (0, -10), (10, -10),
        // (10, 10) and (0, 10).
        glm::dvec2 n(-out.y, out.x);
        add(c - n * delta);
        add(c + out * delta - n * delta);
        add(c + out * delta + n * delta);
        add(c + n * delta);
    } else if (type == ClipperLib::etOpenRound) {
        // As many steps as the offsetter takes for a full turn at this tolerance.
        double steps = kPi / std::acos(1 - std::min(kArcTolerance, delta * 0.25) / delta);
        // A delta of 100 gives about 44.4 steps, so 44 corners; very small deltas come out near 4
        // and are raised to 8. The whole circle is built, as the half lying over the stroke
        // vanishes in the later union.
        int n = std::max(static_cast<int>(std::round(steps)), 8);
        for (int i = 0; i < n; ++i) {
            double a = 2 * kPi * i / n;
            add(c + glm::dvec2(std::cos(a), std::sin(a)) * delta);
        }
    }
    // The union fills by non-zero winding, so a cap wound against the stroke would cancel it where
    // they overlap and leave a hole.
    if (!area.empty() && !ClipperLib::Orientation(area))
        ClipperLib::ReversePath(area);
    return area;
}

glm::dvec2 Direction(const IntPoint& from, const IntPoint& to)
{
    glm::dvec2 d(static_cast<double>(to.X - from.X), static_cast<double>(to.Y - from.Y));
    double length = glm::length(d);
    return length > 0 ? d / length : glm::dvec2(1, 0);
}

// The outward direction at the path's first (or last) point: away from the first point
// that differs from it.
glm::dvec2 EndDirection(const ClipperLib::Path& path, bool atStart)
{
    const IntPoint& end = atStart ? path.front() : path.back();
    for (std::size_t i = 1; i < path.size(); ++i) {
        const IntPoint& p = atStart ? path[i] : path[path.size() - 1 - i];
        if (p.X != end.X || p.Y != end.Y)
            return Direction(p, end);
    }
    // All points coincide: the caps face left and right, so they still lie on opposite sides of
    // the dot.
    return glm::dvec2(atStart ? -1 : 1, 0);
}
} // namespace

ClipperLib::JoinType PathStroker::GetJoinType(LineJoinType join)
{
    switch (join) {
    case kJoinMiter:
        return ClipperLib::jtMiter;
    case kJoinSquare:
        return ClipperLib::jtSquare;
    default:
        return ClipperLib::jtRound;
    }
}

ClipperLib::EndType PathStroker::GetCapType(LineCapType cap)
{
    switch (cap) {
    case kCapButt:
        return ClipperLib::etOpenButt;
    case kCapSquare:
        return ClipperLib::etOpenSquare;
    default:
        return ClipperLib::etOpenRound;
    }
}

ClipperLib::PolyFillType PathStroker::GetWindingType(PathWindingType winding)
{
    switch (winding) {
    case kWindingNonZero:
        return ClipperLib::pftNonZero;
    case kWindingPositive:
        return ClipperLib::pftPositive;
    case kWindingNegative:
        return ClipperLib::pftNegative;
    default:
        return ClipperLib::pftEvenOdd;
    }
}

// Grid units per unit of length, chosen so that a stroke is about m_precision units wide whatever
// its width, within limits of 4 and 2^30. With a precision of 100, width 5 gives 20, while width
// 50 gives 2 and is raised to 4.
double PathStroker::GetNormalizedScale(const LineStyle& style) const
{
    double k = m_precision / static_cast<double>(style.width);
    return std::min(std::max(k, 4.0), 1073741824.0);
}

PathStroker::Contours PathStroker::GetStroke(const Contours& contours, const LineStyle& style) const
{
    if (contours.empty() || !(style.width > 0))
        return {};
    double k = GetNormalizedScale(style);
    ClipperLib::Paths paths;
    int dropped = 0;
    for (const Contour& contour : contours) {
        if (contour.empty())
            continue;
        ClipperLib::Path path;
        if (ToIntPath(contour.data(), contour.size(), k, path))
            paths.push_back(std::move(path));
        else
            ++dropped;
    }
    if (dropped > 0)
        LogError("PathStroker::GetStroke: out-of-range vertices detected in path contours - omitted %d paths out of %d", dropped,
            static_cast<int>(contours.size()));
    return GetStroke(paths, style);
}

// The paths must already be scaled by GetNormalizedScale for this same style, as the factor is
// worked out again here to set delta and to scale the result back.
PathStroker::Contours PathStroker::GetStroke(const ClipperLib::Paths& paths, const LineStyle& style) const
{
    double k = GetNormalizedScale(style);
    double delta = static_cast<double>(style.width) * 0.5 * k;
    ClipperLib::ClipperOffset offset(static_cast<double>(style.miter_limit), kArcTolerance);
    ClipperLib::JoinType join = GetJoinType(style.join);
    ClipperLib::EndType startCap = GetCapType(style.start_cap);
    ClipperLib::EndType endCap = GetCapType(style.end_cap);
    // The offsetter caps both ends of an open path alike; different caps are offset with
    // butt ends and the two cap areas are joined on afterwards.
    ClipperLib::Paths caps;
    for (const ClipperLib::Path& path : paths) {
        if (path.empty())
            continue;
        // A path that returns to its first point is stroked as a ring without caps. A single point
        // also equals its own end, so the size test sends it to the open branches.
        if (path.size() > 1 && path.front() == path.back()) {
            offset.AddPath(path, join, ClipperLib::etClosedLine);
        } else if (startCap == endCap) {
            offset.AddPath(path, join, startCap);
        } else {
            offset.AddPath(path, join, ClipperLib::etOpenButt);
            for (bool atStart : { true, false }) {
                ClipperLib::Path area = CapArea(atStart ? style.start_cap : style.end_cap, atStart ? path.front() : path.back(),
                    EndDirection(path, atStart), delta);
                if (!area.empty())
                    caps.push_back(std::move(area));
            }
        }
    }
    ClipperLib::Paths solution;
    offset.Execute(solution, delta);
    if (!caps.empty()) {
        ClipperLib::Clipper clipper;
        clipper.AddPaths(solution, ClipperLib::ptSubject, true);
        clipper.AddPaths(caps, ClipperLib::ptSubject, true);
        ClipperLib::Paths joined;
        // Non-zero filling merges the overlaps, while the stroke's holes, wound the other way,
        // stay open.
        clipper.Execute(ClipperLib::ctUnion, joined, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        solution.swap(joined);
    }
    Contours out;
    out.reserve(solution.size());
    double inverse = 1 / k;
    for (const ClipperLib::Path& polygon : solution) {
        Contour contour;
        contour.reserve(polygon.size());
        for (const IntPoint& p : polygon)
            contour.emplace_back(static_cast<double>(p.X) * inverse, static_cast<double>(p.Y) * inverse);
        out.push_back(std::move(contour));
    }
    return out;
}

PathStroker::Contours PathStroker::GetStroke(const Tessellator::Boundary& boundary, const LineStyle& style) const
{
    if (boundary.element_count <= 0 || style.width < 0)
        return {};
    if (style.dash.dash_pattern_index >= 0 || style.width == 0 || style.non_scaling)
        return GetHairlineStroke(boundary);
    double k = GetNormalizedScale(style);
    ClipperLib::Paths paths;
    int dropped = 0;
    for (int32_t e = 0; e < boundary.element_count; ++e) {
        // Elements are pairs of first vertex and vertex count, and vertices hold x and y in turn:
        // the pair (3, 4) reads the values 6 to 13.
        int32_t first = boundary.elements[2 * e], count = boundary.elements[2 * e + 1];
        if (count < 1)
            continue;
        Contour points;
        points.reserve(static_cast<std::size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            points.emplace_back(boundary.vertices[2 * (first + i)], boundary.vertices[2 * (first + i) + 1]);
        ClipperLib::Path path;
        if (!ToIntPath(points.data(), points.size(), k, path)) {
            ++dropped;
            continue;
        }
        // Repeating the first point makes the other overload take the loop as closed. The
        // comparison is made on the grid, so ends that fall on the same grid point need no extra
        // one.
        if (path.front() != path.back())
            path.push_back(path.front());
        paths.push_back(std::move(path));
    }
    if (dropped > 0)
        LogError("PathStroker::GetStroke: out-of-range vertices detected in tessellator boundaries - omitted %d paths out of %d",
            dropped, static_cast<int>(boundary.element_count));
    return GetStroke(paths, style);
}

// Keeps the coordinates unscaled and doesn't repeat the first point. An element without vertices
// yields an empty contour, so contours and elements still match by position.
PathStroker::Contours PathStroker::GetHairlineStroke(const Tessellator::Boundary& boundary)
{
    Contours out;
    for (int32_t e = 0; e < boundary.element_count; ++e) {
        int32_t first = boundary.elements[2 * e], count = boundary.elements[2 * e + 1];
        Contour contour;
        for (int32_t i = 0; i < count; ++i)
            contour.emplace_back(boundary.vertices[2 * (first + i)], boundary.vertices[2 * (first + i) + 1]);
        out.push_back(std::move(contour));
    }
    return out;
}

} // namespace kevra::render
