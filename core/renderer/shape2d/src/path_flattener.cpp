/*
 * Turns a path's commands into polylines, one contour per sub-path. The flattener walks the
 * commands with a running current point, hands curves to the two approximators and steps arcs
 * itself, then closes the contours and thins out coinciding points. An approximator halves its
 * curve until a piece is flat enough in both distance and angle; it reads its tolerances when a
 * curve is initialised, so they must be set before that, and each new curve replaces the points of
 * the last. The polyline simplifier at the end works on its own, on any list of points and with a
 * distance the caller picks.
 */
#include <kevra/renderer/shape2d/path_flattener.h>
#include <kevra/renderer/shape2d/shape2d.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kevra::render {

namespace {
// Levels 0 to 16 are examined and deeper calls return without adding a point, so a curve that
// never passes the flatness tests still ends.
constexpr unsigned kRecursionLimit = 16;
// Compared with a cross product, which is distance times chord length, so it catches only control
// points on the chord's line to within rounding, or ends that coincide.
constexpr double kCollinearityEpsilon = 1e-30;
constexpr double kAngleToleranceEpsilon = 1e-30;
constexpr double kPi = 3.14159265359;
constexpr double kTwoPi = 6.28318530718;

// The difference of two arctangents runs up to a full turn, while the angle between two directions
// is at most half of one. Directions at 170 and -170 degrees differ by 340, which folds to 20.
double Fold(double angle)
{
    return angle >= kPi ? kTwoPi - angle : angle;
}

double Square(double v)
{
    return v * v;
}

// Whether the turn from direction a to direction b is under the tolerance, exactly as the
// folded difference of their arctangents decides it. The cosine of the angle between them
// decides at a fraction of the cost wherever it lies clearly on one side of the tolerance's
// cosine; the margin is far wider than the error of either way, so only turns within about
// 1e-9 of the tolerance (and vectors too long or too short for the cosine) take the
// arctangents, and the answers are the same.
bool TurnBelow(double ax, double ay, double bx, double by, double tolerance, double toleranceCosine)
{
    constexpr double kMargin = 1e-9;
    // Close to 0 and to pi the cosine is nearly flat, so the margin would cover too wide a band of
    // angles there; such tolerances go straight to the arctangents.
    if (tolerance > 1e-6 && tolerance < 3) {
        double lengths = (ax * ax + ay * ay) * (bx * bx + by * by);
        // A zero-length vector makes the product 0 and fails this test, which also keeps the
        // division below away from zero.
        if (lengths > 1e-280 && lengths < 1e280) {
            double cosine = (ax * bx + ay * by) / std::sqrt(lengths);
            if (cosine > toleranceCosine + kMargin)
                return true;
            if (cosine < toleranceCosine - kMargin)
                return false;
        }
    }
    return Fold(std::fabs(std::atan2(by, bx) - std::atan2(ay, ax))) < tolerance;
}
} // namespace

// Curve3Approximator

Curve3Approximator::Curve3Approximator(double x1, double y1, double x2, double y2, double x3, double y3)
{
    Init(x1, y1, x2, y2, x3, y3);
}

// The distance tolerance is half a unit divided by the scale, kept squared: 0.25 at scale 1,
// 0.0625 at scale 2. It is worked out here, so a scale set later counts only from the next curve.
void Curve3Approximator::Init(double x1, double y1, double x2, double y2, double x3, double y3)
{
    m_points.clear();
    m_distanceToleranceSquare = Square(0.5 / m_approximationScale);
    Bezier(x1, y1, x2, y2, x3, y3);
    m_cursor = 0;
}

void Curve3Approximator::Bezier(double x1, double y1, double x2, double y2, double x3, double y3)
{
    // Taken once per curve, before the recursion that reads it at every level.
    m_angleToleranceCosine = std::cos(m_angleTolerance);
    m_points.emplace_back(x1, y1);
    // The recursion adds inner points only; the ends are added around it, so they come out exactly
    // as given.
    Subdivide(x1, y1, x2, y2, x3, y3, 0);
    m_points.emplace_back(x3, y3);
}

void Curve3Approximator::Reset()
{
    m_points.clear();
    m_cursor = 0;
}

// Reads the points out one at a time: 1 with the next point, or 0 at the end with x and y left as
// they were.
unsigned Curve3Approximator::AddVertex(double* x, double* y)
{
    if (m_cursor >= m_points.size())
        return 0;
    *x = m_points[m_cursor].x;
    *y = m_points[m_cursor].y;
    ++m_cursor;
    return 1;
}

void Curve3Approximator::Subdivide(double x1, double y1, double x2, double y2, double x3, double y3, unsigned level)
{
    if (level > kRecursionLimit)
        return;
    double x12 = (x1 + x2) / 2, y12 = (y1 + y2) / 2;
    double x23 = (x2 + x3) / 2, y23 = (y2 + y3) / 2;
    double x123 = (x12 + x23) / 2, y123 = (y12 + y23) / 2;
    double dx = x3 - x1, dy = y3 - y1;
    // The cross product is the control point's distance from the chord times the chord's length.
    // The test below squares both sides and so needs no root. For the chord (0, 0) to (10, 0) and
    // control point (5, 0.4), d is 4, and 16 <= 0.25 * 100 passes at scale 1.
    double d = std::fabs((x2 - x3) * dy - (y2 - y3) * dx);
    if (d > kCollinearityEpsilon) {
        if (d * d <= m_distanceToleranceSquare * (dx * dx + dy * dy)) {
            // An angle tolerance of practically 0 switches the angle test off, leaving distance
            // alone to decide.
            if (m_angleTolerance < kAngleToleranceEpsilon) {
                m_points.emplace_back(x123, y123);
                return;
            }
            // A piece close to its chord may still turn sharply at the control point; it is then
            // split further.
            if (TurnBelow(x2 - x1, y2 - y1, x3 - x2, y3 - y2, m_angleTolerance, m_angleToleranceCosine)) {
                m_points.emplace_back(x123, y123);
                return;
            }
        }
    } else {
        double k = dx * dx + dy * dy;
        double e;
        // With both ends in one place there is no chord to project on, so the control point's
        // distance from that place decides.
        if (k == 0) {
            e = Square(x2 - x1) + Square(y2 - y1);
        } else {
            // t is where the control point falls along the chord, 0 at the start and 1 at the end.
            // Outside that range the curve may run past an end and turn back, so the overshoot is
            // measured from the nearer end.
            double t = ((x2 - x1) * dx + (y2 - y1) * dy) / k;
            if (t > 0 && t < 1)
                return; // the control point lies on the chord: the ends say it all
            e = t <= 0 ? Square(x2 - x1) + Square(y2 - y1) : Square(x2 - x3) + Square(y2 - y3);
        }
        if (e < m_distanceToleranceSquare) {
            m_points.emplace_back(x2, y2);
            return;
        }
    }
    // The first half goes before the second so that points come out in curve order. The split
    // point itself is not added; only pieces accepted as flat add points.
    Subdivide(x1, y1, x12, y12, x123, y123, level + 1);
    Subdivide(x123, y123, x23, y23, x3, y3, level + 1);
}

// Curve4Approximator

Curve4Approximator::Curve4Approximator(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4)
{
    Init(x1, y1, x2, y2, x3, y3, x4, y4);
}

void Curve4Approximator::Init(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4)
{
    m_points.clear();
    m_distanceToleranceSquare = Square(0.5 / m_approximationScale);
    Bezier(x1, y1, x2, y2, x3, y3, x4, y4);
    m_cursor = 0;
}

void Curve4Approximator::Bezier(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4)
{
    m_points.emplace_back(x1, y1);
    Subdivide(x1, y1, x2, y2, x3, y3, x4, y4, 0);
    m_points.emplace_back(x4, y4);
}

void Curve4Approximator::Reset()
{
    m_points.clear();
    m_cursor = 0;
}

void Curve4Approximator::SetCuspLimit(double limit)
{
    m_cuspLimit = limit == 0 ? 0 : kPi - limit;
}

double Curve4Approximator::GetCuspLimit() const
{
    return m_cuspLimit == 0 ? 0 : kPi - m_cuspLimit;
}

unsigned Curve4Approximator::AddVertex(double* x, double* y)
{
    if (m_cursor >= m_points.size())
        return 0;
    *x = m_points[m_cursor].x;
    *y = m_points[m_cursor].y;
    ++m_cursor;
    return 1;
}

void Curve4Approximator::Subdivide(
    double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4, unsigned level)
{
    if (level > kRecursionLimit)
        return;
    double x12 = (x1 + x2) / 2, y12 = (y1 + y2) / 2;
    double x23 = (x2 + x3) / 2, y23 = (y2 + y3) / 2;
    double x34 = (x3 + x4) / 2, y34 = (y3 + y4) / 2;
    double x123 = (x12 + x23) / 2, y123 = (y12 + y23) / 2;
    double x234 = (x23 + x34) / 2, y234 = (y23 + y34) / 2;
    double x1234 = (x123 + x234) / 2, y1234 = (y123 + y234) / 2;
    double dx = x4 - x1, dy = y4 - y1;
    double d2 = std::fabs((x2 - x4) * dy - (y2 - y4) * dx);
    double d3 = std::fabs((x3 - x4) * dy - (y3 - y4) * dx);
    double tol = m_distanceToleranceSquare;
    // One bit for each control point off the chord's line: 2 for the first, 1 for the second. 0
    // means that both lie on it or the ends coincide, 3 that both are off it.
    int which = (d2 > kCollinearityEpsilon ? 2 : 0) + (d3 > kCollinearityEpsilon ? 1 : 0);
    switch (which) {
    case 0: {
        double k = dx * dx + dy * dy;
        if (k == 0) {
            d2 = Square(x1 - x2) + Square(y1 - y2);
            d3 = Square(x4 - x3) + Square(y4 - y3);
        } else {
            k = 1 / k;
            double da1 = x2 - x1, da2 = y2 - y1;
            // From here d2 and d3 hold positions along the chord, and after the lambda squared
            // distances from the chord segment.
            d2 = k * (da1 * dx + da2 * dy);
            da1 = x3 - x1;
            da2 = y3 - y1;
            d3 = k * (da1 * dx + da2 * dy);
            if (d2 > 0 && d2 < 1 && d3 > 0 && d3 < 1)
                return; // both control points between the ends, on their line
            auto distance = [&](double t, double px, double py) {
                if (t <= 0)
                    return Square(px - x1) + Square(py - y1);
                if (t >= 1)
                    return Square(px - x4) + Square(py - y4);
                return Square(px - (x1 + t * dx)) + Square(py - (y1 + t * dy));
            };
            d2 = distance(d2, x2, y2);
            d3 = distance(d3, x3, y3);
        }
        // The farther control point decides: if even that one is within tolerance, it alone stands
        // for the piece. Otherwise the piece is split below.
        if (d2 > d3) {
            if (d2 < tol) {
                m_points.emplace_back(x2, y2);
                return;
            }
        } else if (d3 < tol) {
            m_points.emplace_back(x3, y3);
            return;
        }
        break;
    }
    case 1:
        // Only the second control point is off the line, so its distance and the turn at it
        // decide. A gentle turn keeps both control points; a turn past the cusp limit keeps just
        // the corner, which stops the splitting there.
        if (d3 * d3 <= tol * (dx * dx + dy * dy)) {
            if (m_angleTolerance < kAngleToleranceEpsilon) {
                m_points.emplace_back(x23, y23);
                return;
            }
            double da1 = Fold(std::fabs(std::atan2(y4 - y3, x4 - x3) - std::atan2(y3 - y2, x3 - x2)));
            if (da1 < m_angleTolerance) {
                m_points.emplace_back(x2, y2);
                m_points.emplace_back(x3, y3);
                return;
            }
            if (m_cuspLimit != 0 && da1 > m_cuspLimit) {
                m_points.emplace_back(x3, y3);
                return;
            }
        }
        break;
    // The mirror case: the turn is measured at the first control point.
    case 2:
        if (d2 * d2 <= tol * (dx * dx + dy * dy)) {
            if (m_angleTolerance < kAngleToleranceEpsilon) {
                m_points.emplace_back(x23, y23);
                return;
            }
            double da1 = Fold(std::fabs(std::atan2(y3 - y2, x3 - x2) - std::atan2(y2 - y1, x2 - x1)));
            if (da1 < m_angleTolerance) {
                m_points.emplace_back(x2, y2);
                m_points.emplace_back(x3, y3);
                return;
            }
            if (m_cuspLimit != 0 && da1 > m_cuspLimit) {
                m_points.emplace_back(x2, y2);
                return;
            }
        }
        break;
    default:
        // The two distances are added before the test, so together they must stay within the
        // tolerance; the two turns are summed in the same way below.
        if (Square(d2 + d3) <= tol * (dx * dx + dy * dy)) {
            if (m_angleTolerance < kAngleToleranceEpsilon) {
                m_points.emplace_back(x23, y23);
                return;
            }
            // Direction of the middle leg, which both turns share.
            double k = std::atan2(y3 - y2, x3 - x2);
            double da1 = Fold(std::fabs(k - std::atan2(y2 - y1, x2 - x1)));
            double da2 = Fold(std::fabs(std::atan2(y4 - y3, x4 - x3) - k));
            if (da1 + da2 < m_angleTolerance) {
                m_points.emplace_back(x23, y23);
                return;
            }
            // The piece is flat but turns too much; a cusp at either control point ends it with
            // that point, the first being tried first.
            if (m_cuspLimit != 0) {
                if (da1 > m_cuspLimit) {
                    m_points.emplace_back(x2, y2);
                    return;
                }
                if (da2 > m_cuspLimit) {
                    m_points.emplace_back(x3, y3);
                    return;
                }
            }
        }
        break;
    }
    Subdivide(x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1);
    Subdivide(x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1);
}

// PathFlattener

PathFlattener::PathFlattener(const Path2D& path, double approximationScale, double angleTolerance)
    : m_path(path)
    , m_angleTolerance(angleTolerance)
{
    m_curve3.SetApproximationScale(approximationScale);
    m_curve3.SetAngleTolerance(angleTolerance);
    m_curve4.SetApproximationScale(approximationScale);
    m_curve4.SetAngleTolerance(angleTolerance);
}

PathWindingType PathFlattener::GetWinding() const
{
    return m_path.GetWinding();
}

// Appends the start point unless the contour already ends exactly on it, so a closed contour has
// equal first and last points. Fewer than 2 points are left alone.
void PathFlattener::CloseContour(Contour& contour, bool closed)
{
    if (closed && contour.size() >= 2 && contour.front() != contour.back())
        contour.push_back(contour.front());
}

void PathFlattener::BuildArcContour(Contour& contour, const glm::dvec2& start, const glm::dvec2* points) const
{
    const glm::dvec2& centre = points[0];
    double theta = points[1].x;
    double r = glm::length(start - centre);
    // An arc with no radius or no sweep adds nothing, not even its start.
    if (std::fabs(r * theta) <= 1e-12)
        return;
    // Each piece spans less than half the angle tolerance, and there are at least 4. A quarter
    // circle at tolerance 0.1 gives 31 + 1 = 32 pieces of about 0.049 radians.
    int n = std::max(static_cast<int>(std::fabs(2 * theta) / m_angleTolerance) + 1, 4);
    double step = theta / n;
    double c = std::cos(step), s = std::sin(step);
    contour.push_back(start);
    glm::dvec2 d = start - centre;
    for (int i = 1; i < n; ++i) {
        // Rotates the previous offset by one step, so sine and cosine are needed just once; a
        // negative sweep turns the other way.
        d = glm::dvec2(d.x * c - d.y * s, d.y * c + d.x * s);
        contour.push_back(centre + d);
    }
    // The stored end point is used instead of the rotated one, so rounding gathered over the steps
    // does not shift where the next segment begins.
    contour.push_back(points[2]);
}

// The result is a member rebuilt on every call, so the returned reference shows the contours of
// the latest call.
const std::vector<PathFlattener::Contour>& PathFlattener::GetContours()
{
    m_contours.clear();
    if (m_path.IsEmpty())
        return m_contours;
    bool closed = m_path.IsClosed();
    std::span<const PathCommandType> commands = m_path.GetCommands();
    std::span<const glm::dvec2> all = m_path.GetPoints();
    // There is always a contour at the back for the commands to write to; only that last one can
    // be empty.
    m_contours.emplace_back();
    glm::dvec2 current(0, 0);
    std::size_t at = 0;
    for (PathCommandType kind : commands) {
        auto n = static_cast<std::size_t>(Path2D::CommandSize(kind));
        // When the points run out before the commands do, the walk stops and keeps what it has
        // built.
        if (at + n > all.size())
            break;
        const glm::dvec2* p = all.data() + at;
        at += n;
        switch (kind) {
        case PathCommandType::MoveTo:
            CloseContour(m_contours.back(), closed);
            // Several moves in a row reuse the empty contour instead of leaving empty ones behind.
            if (!m_contours.back().empty())
                m_contours.emplace_back();
            current = p[0];
            break;
        case PathCommandType::LineTo:
            // A move only records the current point; the first line puts it into the contour.
            // Curves and arcs bring their own start, and the repeat this makes after an earlier
            // segment is dropped by SimplifyContours.
            if (m_contours.back().empty())
                m_contours.back().push_back(current);
            m_contours.back().push_back(p[0]);
            current = p[0];
            break;
        case PathCommandType::QuadraticCurveTo:
            m_curve3.Init(current.x, current.y, p[0].x, p[0].y, p[1].x, p[1].y);
            m_contours.back().insert(m_contours.back().end(), m_curve3.GetPoints().begin(), m_curve3.GetPoints().end());
            current = p[1];
            break;
        case PathCommandType::CubicCurveTo:
            m_curve4.Init(current.x, current.y, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
            m_contours.back().insert(m_contours.back().end(), m_curve4.GetPoints().begin(), m_curve4.GetPoints().end());
            current = p[2];
            break;
        case PathCommandType::ArcTo:
            BuildArcContour(m_contours.back(), current, p);
            current = p[2];
            break;
        default:
            break;
        }
    }
    // No move follows the last sub-path, so it is closed here.
    CloseContour(m_contours.back(), closed);
    SimplifyContours();
    // A path that ends in a move, or draws nothing, leaves an empty contour at the back.
    if (m_contours.back().empty())
        m_contours.pop_back();
    return m_contours;
}

void PathFlattener::SimplifyContours()
{
    // PolylineDPSimplifier::RemoveClusters in place: each point is kept when it lies at least
    // the distance from the last one kept, and the last point always is.
    constexpr double kLimit = 1e-12 * 1e-12;
    for (Contour& contour : m_contours) {
        if (contour.empty())
            continue;
        std::size_t kept = 1;
        bool lastKept = true;
        for (std::size_t i = 1; i < contour.size(); ++i) {
            // Measured from the last point kept, not from the one before, so a run of tiny steps
            // is kept once it adds up to the distance.
            glm::dvec2 d = contour[i] - contour[kept - 1];
            lastKept = glm::dot(d, d) >= kLimit;
            if (lastKept)
                contour[kept++] = contour[i];
        }
        // Since the last point was dropped, kept is below the size and this write stays inside the
        // contour. A zero-length line therefore remains as two equal points.
        if (!lastKept)
            contour[kept++] = contour.back();
        contour.resize(kept);
    }
}

// PolylineDPSimplifier

PolylineDPSimplifier::Points PolylineDPSimplifier::RemoveClusters(double epsilon, const Points& points)
{
    Points out;
    if (points.empty())
        return out;
    out.reserve(points.size());
    out.push_back(points.front());
    double limit = epsilon * epsilon;
    bool lastKept = true;
    for (std::size_t i = 1; i < points.size(); ++i) {
        glm::dvec2 d = points[i] - out.back();
        lastKept = glm::dot(d, d) >= limit;
        if (lastKept)
            out.push_back(points[i]);
    }
    if (!lastKept)
        out.push_back(points.back());
    return out;
}

// Douglas-Peucker: after clusters are removed, both ends are marked, the recursion marks the inner
// points that matter, and the marked ones are copied in order.
PolylineDPSimplifier::Points PolylineDPSimplifier::Simplify(double epsilon, const Points& points)
{
    Points out;
    if (points.empty())
        return out;
    Points q = RemoveClusters(epsilon, points);
    std::vector<bool> marks(q.size(), false);
    marks.front() = marks.back() = true;
    SimplifyDP(epsilon * epsilon, q, 0, q.size() - 1, marks);
    for (std::size_t i = 0; i < q.size(); ++i) {
        if (marks[i])
            out.push_back(q[i]);
    }
    return out;
}

// Marks the point farthest from the segment between first and last if it lies beyond the
// tolerance, then treats both sides alike: the left by recursion, the right by going round the
// loop. For (0, 0), (5, 3), (10, 0) and epsilon 1, the middle point has squared distance 9 > 1 and
// is kept.
void PolylineDPSimplifier::SimplifyDP(double toleranceSquare, const Points& q, std::size_t first, std::size_t last, std::vector<bool>& marks)
{
    while (last > first && last - first >= 2) {
        glm::dvec2 g = q[last] - q[first];
        double gg = glm::dot(g, g);
        // Below any squared distance, so the first inner point replaces it and the index moves off
        // first.
        double best = -1;
        std::size_t index = first;
        for (std::size_t i = first + 1; i < last; ++i) {
            glm::dvec2 v = q[i] - q[first];
            double r = glm::dot(v, g);
            // Nearest point on the segment, held to its ends. When first and last coincide, r is 0
            // and the first branch is taken, so nothing is divided by a zero gg.
            glm::dvec2 nearest = r <= 0 ? q[first] : (r >= gg ? q[last] : q[first] + g * (r / gg));
            glm::dvec2 d = q[i] - nearest;
            double distance = glm::dot(d, d);
            if (distance > best) {
                best = distance;
                index = i;
            }
        }
        if (best <= toleranceSquare)
            return;
        marks[index] = true;
        SimplifyDP(toleranceSquare, q, first, index, marks);
        first = index;
    }
}

} // namespace kevra::render
