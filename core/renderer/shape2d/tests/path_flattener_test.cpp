/*
 * Checks how curves become polylines, from single curve approximators up to whole paths, and how
 * polylines are then thinned. An approximator takes its control points through a constructor or
 * Init and is read back with GetPoints. The path tests build a Shape2D, hand its first path to a
 * PathFlattener at scale 1 and read one contour per drawn sub-path. The simplifier tests call
 * static functions on literal points.
 */
#include <kevra/renderer/shape2d/path_flattener.h>
#include <kevra/renderer/shape2d/shape2d.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kevra::render;

namespace {
constexpr double kLevel0Tolerance = 0.5585053606381855; // 32 degrees
using Points = std::vector<glm::dvec2>;
} // namespace

TEST(CurveApproximation, FlatAndCurvedSegments)
{
    Curve3Approximator collinear(0, 0, 5, 0, 10, 0);
    EXPECT_EQ(collinear.GetPoints(), (Points { { 0, 0 }, { 10, 0 } }));
    double x = 0, y = 0;
    // AddVertex hands out the stored points one at a time: it returns 1 for each of the two points
    // and 0 once they are used up.
    EXPECT_EQ(collinear.AddVertex(&x, &y), 1u);
    EXPECT_EQ(collinear.AddVertex(&x, &y), 1u);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(collinear.AddVertex(&x, &y), 0u);

    // A curve keeps within half a unit of its chord pieces at scale 1, finer at larger scales.
    Curve3Approximator coarse(0, 0, 50, 100, 100, 0);
    // The scale has to be in place before Init builds the points, so this one starts without
    // coordinates.
    Curve3Approximator fine;
    fine.SetApproximationScale(10);
    fine.Init(0, 0, 50, 100, 100, 0);
    EXPECT_GT(coarse.GetPoints().size(), 3u);
    EXPECT_GT(fine.GetPoints().size(), coarse.GetPoints().size());
    EXPECT_EQ(fine.GetPoints().front(), glm::dvec2(0, 0));
    EXPECT_EQ(fine.GetPoints().back(), glm::dvec2(100, 0));
    for (const glm::dvec2& p : coarse.GetPoints()) {
        double t = p.x / 100; // x is linear in t for this curve
        // With the control point at height 100, the curve peaks at 2 * 0.5 * 0.5 * 100 = 50.
        EXPECT_NEAR(p.y, 2 * t * (1 - t) * 100, 0.5);
    }

    Curve4Approximator cubic(0, 0, 0, 100, 100, 100, 100, 0);
    EXPECT_GT(cubic.GetPoints().size(), 4u);
    EXPECT_EQ(cubic.GetPoints().back(), glm::dvec2(100, 0));
    cubic.SetCuspLimit(0);
    EXPECT_EQ(cubic.GetCuspLimit(), 0);
    cubic.SetCuspLimit(0.3);
    EXPECT_NEAR(cubic.GetCuspLimit(), 0.3, 1e-12);

    // Subdivision stops 16 levels deep: a tolerance no curve can meet adds no point at all.
    Curve4Approximator endless;
    endless.SetApproximationScale(1e30);
    endless.Init(0, 0, 0, 100, 100, 100, 100, 0);
    EXPECT_EQ(endless.GetPoints(), (Points { { 0, 0 }, { 100, 0 } }));

    // Bezier appends without clearing.
    std::size_t before = cubic.GetPoints().size();
    cubic.Bezier(0, 0, 0, 0, 1, 1, 1, 1);
    EXPECT_GT(cubic.GetPoints().size(), before);
}

TEST(PathFlattening, CirclesLinesAndClosing)
{
    Shape2D circle;
    circle.MoveTo(10, 0);
    circle.ArcTo(0, 0, 360);
    PathFlattener flattener(circle.GetPaths()[0], 1.0, kLevel0Tolerance);
    const auto& contours = flattener.GetContours();
    ASSERT_EQ(contours.size(), 1u);
    // The count includes the start point, and the last point must equal the path's stored end
    // exactly.
    ASSERT_EQ(contours[0].size(), 24u) << "23 segments";
    EXPECT_EQ(contours[0].back(), circle.GetPaths()[0].GetPoints().back());

    Shape2D tiny;
    tiny.MoveTo(1, 0);
    tiny.ArcTo(0, 0, 1e-14);
    tiny.LineTo(5, 5);
    PathFlattener tinyFlattener(tiny.GetPaths()[0], 1.0, kLevel0Tolerance);
    const auto& afterTiny = tinyFlattener.GetContours();
    ASSERT_EQ(afterTiny.size(), 1u);
    ASSERT_EQ(afterTiny[0].size(), 2u) << "the arc adds nothing; the line starts at its end";
    // The start is compared with a tolerance because it may be the end of the tiny arc, which is
    // computed and not given.
    EXPECT_NEAR(afterTiny[0][0].x, 1, 1e-12);
    EXPECT_NEAR(afterTiny[0][0].y, 0, 1e-12);

    // A line then a curve: no duplicate of the line's end; an open path is not closed.
    Shape2D open;
    open.MoveTo(0, 0);
    open.LineTo(10, 0);
    open.QuadraticCurveTo(20, 0, 20, 10);
    PathFlattener openFlattener(open.GetPaths()[0], 1.0, kLevel0Tolerance);
    const auto& line = openFlattener.GetContours();
    ASSERT_EQ(line.size(), 1u);
    for (std::size_t i = 1; i < line[0].size(); ++i)
        EXPECT_NE(line[0][i], line[0][i - 1]) << i;
    EXPECT_EQ(line[0].back(), glm::dvec2(20, 10));

    Shape2D closed;
    closed.BeginPath();
    closed.MoveTo(0, 0);
    closed.LineTo(10, 0);
    closed.LineTo(10, 10);
    closed.MoveTo(20, 20);
    closed.LineTo(30, 20);
    closed.LineTo(30, 30);
    // EndPath has not been called, yet both contours must come out closed: three given points make
    // the four of rings[1].
    PathFlattener closedFlattener(closed.GetPaths()[0], 1.0, kLevel0Tolerance);
    const auto& rings = closedFlattener.GetContours();
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[0].front(), rings[0].back());
    EXPECT_EQ(rings[1], (Points { { 20, 20 }, { 30, 20 }, { 30, 30 }, { 20, 20 } }));

    Shape2D empty;
    // A new shape's path holds only its initial move, which must not become a one-point contour.
    PathFlattener emptyFlattener(empty.GetPaths()[0], 1.0, kLevel0Tolerance);
    EXPECT_TRUE(emptyFlattener.GetContours().empty());
}

TEST(PolylineSimplification, ClustersAndDouglasPeucker)
{
    // (0.5, 0) goes because it is within 1 of the kept (0, 0). (2.5, 0) is just as close to (2, 0)
    // but stays, being the last point.
    EXPECT_EQ(PolylineDPSimplifier::RemoveClusters(1, { { 0, 0 }, { 0.5, 0 }, { 2, 0 }, { 2.5, 0 } }),
        (Points { { 0, 0 }, { 2, 0 }, { 2.5, 0 } }));
    EXPECT_TRUE(PolylineDPSimplifier::RemoveClusters(1, {}).empty());
    // The middle point is 0.05 off the chord, under the tolerance of 0.1; in the next case it is
    // 0.5 off and stays.
    EXPECT_EQ(PolylineDPSimplifier::Simplify(0.1, { { 0, 0 }, { 1, 0.05 }, { 2, 0 } }), (Points { { 0, 0 }, { 2, 0 } }));
    EXPECT_EQ(PolylineDPSimplifier::Simplify(0.1, { { 0, 0 }, { 1, 0.5 }, { 2, 0 } }), (Points { { 0, 0 }, { 1, 0.5 }, { 2, 0 } }));
    // The farthest point splits; points near each half's chord go.
    EXPECT_EQ(PolylineDPSimplifier::Simplify(0.1, { { 0, 0 }, { 1, 1.01 }, { 2, 2 }, { 3, 1.02 }, { 4, 0 } }),
        (Points { { 0, 0 }, { 2, 2 }, { 4, 0 } }));
}
