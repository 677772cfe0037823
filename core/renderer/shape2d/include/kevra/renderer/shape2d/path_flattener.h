#pragma once

#include <kevra/renderer/drawing_interface.h>

#include <glm/vec2.hpp>

#include <cstdint>
#include <vector>

namespace kevra::render {

class Path2D;

// Adaptive subdivision of a quadratic Bézier curve into points: the start point, the
// points added in curve order, the end point.
class Curve3Approximator final {
public:
    Curve3Approximator() = default;
    Curve3Approximator(double x1, double y1, double x2, double y2, double x3, double y3);

    void Init(double x1, double y1, double x2, double y2, double x3, double y3);
    // Adds to the points already there, with the tolerance of the last Init.
    void Bezier(double x1, double y1, double x2, double y2, double x3, double y3);
    void Reset();
    void Rewind(unsigned) { m_cursor = 0; }
    void SetApproximationScale(double scale) { m_approximationScale = scale; }
    double GetApproximationScale() const { return m_approximationScale; }
    // Radians; 0 turns the angle test off.
    void SetAngleTolerance(double tolerance) { m_angleTolerance = tolerance; }
    double GetAngleTolerance() const { return m_angleTolerance; }
    // 1 and the next point, 0 when all were read.
    unsigned AddVertex(double* x, double* y);
    const std::vector<glm::dvec2>& GetPoints() const { return m_points; }

private:
    void Subdivide(double x1, double y1, double x2, double y2, double x3, double y3, unsigned level);

    double m_approximationScale = 1.0;
    double m_distanceToleranceSquare = 0;
    double m_angleTolerance = 0;
    // The tolerance's cosine, for the angle test; set by Bezier.
    double m_angleToleranceCosine = 1;
    uint32_t m_cursor = 0;
    std::vector<glm::dvec2> m_points;
};

// The same for cubic curves, with a cusp test.
class Curve4Approximator final {
public:
    Curve4Approximator() = default;
    Curve4Approximator(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);

    void Init(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);
    void Bezier(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);
    void Reset();
    void Rewind(unsigned) { m_cursor = 0; }
    void SetApproximationScale(double scale) { m_approximationScale = scale; }
    double GetApproximationScale() const { return m_approximationScale; }
    void SetAngleTolerance(double tolerance) { m_angleTolerance = tolerance; }
    double GetAngleTolerance() const { return m_angleTolerance; }
    // Radians; 0 turns the cusp test off.
    void SetCuspLimit(double limit);
    double GetCuspLimit() const;
    unsigned AddVertex(double* x, double* y);
    const std::vector<glm::dvec2>& GetPoints() const { return m_points; }

private:
    void Subdivide(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4, unsigned level);

    double m_approximationScale = 1.0;
    double m_distanceToleranceSquare = 0;
    double m_angleTolerance = 0;
    double m_cuspLimit = 0;
    uint32_t m_cursor = 0;
    std::vector<glm::dvec2> m_points;
};

// A path as polylines, one per sub-path; curves adaptively, arcs in equal steps.
class PathFlattener final {
public:
    using Contour = std::vector<glm::dvec2>;

    // The path must outlive the flattener.
    PathFlattener(const Path2D& path, double approximationScale, double angleTolerance);

    // Rebuilt on each call; valid until the next call or the flattener's end.
    const std::vector<Contour>& GetContours();
    PathWindingType GetWinding() const;
    void Reset() { m_contours.clear(); }
    void SimplifyContours();
    // Appends the first point to a closed contour of 2 points or more that does not end on it.
    static void CloseContour(Contour& contour, bool closed);
    // points: centre, (sweep, 0), end.
    void BuildArcContour(Contour& contour, const glm::dvec2& start, const glm::dvec2* points) const;

private:
    std::vector<Contour> m_contours;
    const Path2D& m_path;
    double m_angleTolerance;
    Curve3Approximator m_curve3;
    Curve4Approximator m_curve4;
};

// Removing points that add nothing to a polyline.
struct PolylineDPSimplifier final {
    using Points = std::vector<glm::dvec2>;
    // Drops points closer than epsilon to the last kept one; the last point always stays.
    static Points RemoveClusters(double epsilon, const Points& points);
    // Douglas–Peucker after RemoveClusters.
    static Points Simplify(double epsilon, const Points& points);
    static void SimplifyDP(double toleranceSquare, const Points& points, std::size_t first, std::size_t last, std::vector<bool>& marks);
};

} // namespace kevra::render
