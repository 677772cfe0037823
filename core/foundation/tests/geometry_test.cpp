/*
 * Tests the 2D geometry types: axis-aligned bounds, rectangles stored as position and size,
 * transforms made of translation, uniform scale and rotation, and turned boxes. Several tests
 * compute the same result in two ways, for example mapping the corners of a rectangle and bounding
 * them, and compare within 1e-9. The edge rules matter throughout: a point on an edge is
 * contained, but bounds that share just an edge do not intersect.
 */
#include <kevra/foundation/bounds.h>
#include <kevra/foundation/obb.h>
#include <kevra/foundation/rectangle.h>
#include <kevra/foundation/transform2d.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace kevra;
using glm::dvec2;

namespace {
constexpr double PI = std::numbers::pi;

void ExpectNear(const dvec2& actual, const dvec2& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
}

void ExpectNear(const Rectangle& actual, const Rectangle& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
    EXPECT_NEAR(actual.width, expected.width, 1e-9) << what;
    EXPECT_NEAR(actual.height, expected.height, 1e-9) << what;
}
} // namespace

TEST(Bounds, ClearedBoundsGrowFromTheFirstPoint)
{
    Bounds2Dd b;
    EXPECT_TRUE(b.IsCleared());
    b.AddPoint({ 2, 3 });
    EXPECT_FALSE(b.IsCleared());
    EXPECT_EQ(b.Mins(), dvec2(2, 3));
    EXPECT_EQ(b.GetSize(), dvec2(0, 0));
    // Adding cleared bounds must change nothing, though their limits are extreme values.
    b.AddBounds(Bounds2Dd());
    EXPECT_EQ(b.Maxs(), dvec2(2, 3));
    b.AddPoint({ -1, 5 });
    EXPECT_EQ(b, Bounds2Dd({ -1, 3 }, { 2, 5 }));
    // The box now spans -1..2 by 3..5, so its centre is (0.5, 4).
    EXPECT_EQ(b.GetCenter(), dvec2(0.5, 4));
    // A count of 0 clears the bounds without touching the null pointer.
    b.FromPoints(nullptr, 0);
    EXPECT_TRUE(b.IsCleared());
}

TEST(Bounds, ClearedBoundsContainAndIntersectNothing)
{
    Bounds2Df cleared;
    Bounds2Df unit({ 0, 0 }, { 1, 1 });
    EXPECT_FALSE(cleared.Intersects(unit));
    EXPECT_FALSE(unit.Intersects(cleared));
    EXPECT_FALSE(cleared.Contains(glm::vec2(0, 0)));
    // Cleared bounds have their minimum above their maximum, so they pass the test for lying
    // inside a box although they intersect nothing.
    EXPECT_TRUE(unit.Contains(cleared));
    EXPECT_TRUE(unit.Intersect(Bounds2Df({ 2, 2 }, { 3, 3 })).IsCleared());
    EXPECT_TRUE(std::isinf(cleared.GetSize().x));
    Rectangle fromCleared(cleared);
    EXPECT_EQ(fromCleared.x, std::numeric_limits<float>::max());
    // The width has to be subtracted in float, where -max - max overflows to minus infinity; in
    // double it would be a finite number near -6.8e38.
    EXPECT_TRUE(std::isinf(fromCleared.width) && fromCleared.width < 0);
}

TEST(Bounds, SharedEdgesTouchButDoNotIntersect)
{
    Bounds2Dd left({ 0, 0 }, { 1, 1 });
    Bounds2Dd right({ 1, 0 }, { 2, 1 });
    EXPECT_FALSE(left.Intersects(right));
    // Contains includes the edges, so the point on the shared edge belongs to both boxes.
    EXPECT_TRUE(left.Contains(dvec2(1, 0.5)));
    EXPECT_TRUE(right.Contains(dvec2(1, 0.5)));
    EXPECT_TRUE(left.Intersects(Bounds2Dd({ 0.5, 0.5 }, { 3, 3 })));
}

TEST(Bounds, TranslateAndScale)
{
    Bounds2Dd b({ 1, 1 }, { 3, 5 });
    EXPECT_EQ(b.Translate({ 1, -1 }), Bounds2Dd({ 2, 0 }, { 4, 4 }));
    EXPECT_EQ(b.Scale(2.0), Bounds2Dd({ 2, 2 }, { 6, 10 }));
    EXPECT_EQ(b.Scale(dvec2(1, 0.5)), Bounds2Dd({ 1, 0.5 }, { 3, 2.5 }));
    // The centre (2, 3) stays and the half size (1, 2) doubles to (2, 4), giving (0, -1) to (4,
    // 7).
    EXPECT_EQ(b.ScaleAroundCenter(2.0), Bounds2Dd({ 0, -1 }, { 4, 7 }));
    dvec2 points[4];
    b.ToPoints(points);
    EXPECT_EQ(points[1], dvec2(3, 1));
    EXPECT_EQ(points[3], dvec2(1, 5));
    // Works in place, unlike the calls above, which return a new box: the larger minimums (2, 1)
    // and the smaller maximums (3, 2) remain.
    b.IntersectSelf(Bounds2Dd({ 2, 0 }, { 9, 2 }));
    EXPECT_EQ(b, Bounds2Dd({ 2, 1 }, { 3, 2 }));
}

TEST(Rectangle, FromATransformAndASize)
{
    // The size is centred on the transform's position: 2 x 1 scaled by 2 is 4 x 2 around (1, 1),
    // which starts at (-1, 0). The quarter turn swaps width and height.
    ExpectNear(Rectangle(Transform2D(1, 1, 2, 0), 2, 1), Rectangle(-1, 0, 4, 2), "unturned");
    ExpectNear(Rectangle(Transform2D(1, 1, 2, PI / 2), 2, 1), Rectangle(0, -1, 2, 4), "quarter turn");
}

TEST(Rectangle, TransformedOffCentreRectangleBoundsItsMappedCorners)
{
    const Transform2D transforms[] = { Transform2D(3, -2, 1.5, 0), Transform2D(3, -2, 1.5, PI / 2), Transform2D(0.5, 4, 0.75, 0.3),
        Transform2D(-1, 1, 2, -2.2) };
    // The centre (4, 2) is away from the origin, so rotation and scale must move it too. With the
    // second transform x runs from 3 - 1.5 * 3 = -1.5 to 1.5 and y from 1 to 7.
    Rectangle r(2, 1, 4, 2);
    for (const Transform2D& t : transforms) {
        dvec2 corners[4], mapped[4];
        r.ToPoints(corners);
        t.TransformPoints(4, corners, mapped);
        Bounds2Dd expected;
        expected.FromPoints(mapped, 4);
        ExpectNear(Rectangle(t, r), Rectangle(expected), "mapped rectangle");
    }
}

TEST(Rectangle, IncludeGrowsToTakeInPoints)
{
    Rectangle r(1, 1, 2, 2);
    r.Include(dvec2(0, -1));
    // Growing to the left or downwards must keep the far edges: x was 1..3 and becomes 0..3, so
    // the width rises to 3.
    EXPECT_EQ(r, Rectangle(0, -1, 3, 4));
    r.Include(dvec2(5, 1));
    EXPECT_EQ(r, Rectangle(0, -1, 5, 4));
    r.Include(Rectangle(-1, 0, 1, 10));
    EXPECT_EQ(r, Rectangle(-1, -1, 6, 11));
}

TEST(Rectangle, SwapExchangesBoth)
{
    Rectangle a(1, 2, 3, 4), b(5, 6, 7, 8);
    a.Swap(b);
    EXPECT_EQ(a, Rectangle(5, 6, 7, 8));
    EXPECT_EQ(b, Rectangle(1, 2, 3, 4));
}

TEST(Rectangle, StaticTransformScalesAboutTheCentreAndIgnoresRotation)
{
    // The centre (1, 1) moves to (11, 1) and the size doubles in place, giving a corner at (9,
    // -1). The constructor taking a transform would scale the centre's position as well.
    EXPECT_EQ(Rectangle::Transform(Rectangle(0, 0, 2, 2), Transform2D(10, 0, 2, 1.0)), Rectangle(9, -1, 4, 4));
}

TEST(Transform2D, InverseProductAndPoints)
{
    Transform2D t(1, 2, 2, 0);
    ExpectNear(t.Inverse().TransformPoint({ 1, 2 }), { 0, 0 }, "inverse");
    Transform2D a(1, -3, 1.5, 0.4), b(-2, 5, 0.5, 1.1);
    dvec2 p(0.7, -2.5);
    // In a product the right-hand transform is applied first.
    ExpectNear((a * b).TransformPoint(p), a.TransformPoint(b.TransformPoint(p)), "product");
    ExpectNear(a.InverseTransformPoint(a.TransformPoint(p)), p, "round trip");
    ExpectNear(a.Inverse().TransformPoint(p), a.InverseTransformPoint(p), "inverse matches");
    ExpectNear(a.InverseTransformVector(a.TransformVector(p)), p, "vector round trip");
    ExpectNear(Transform2D(0, 0, 1, PI / 2).TransformPoint({ 1, 0 }), { 0, 1 }, "counter-clockwise");
    glm::dmat2 axis = a.ComputeAxis() * a.ComputeInverseAxis();
    // Matrices are indexed by column and then row, so these two checks cover the first row of the
    // identity.
    EXPECT_NEAR(axis[0][0], 1, 1e-12);
    EXPECT_NEAR(axis[1][0], 0, 1e-12);
}

TEST(Transform2D, MatrixRoundTrip)
{
    Transform2D t(3, -4, 2.5, 0.6);
    // The matrix holds floats, hence the wider tolerances; its fourth column is the translation.
    glm::mat4 m = t.GetMatrix();
    EXPECT_NEAR(m[3][0], 3, 1e-6);
    EXPECT_NEAR(m[3][1], -4, 1e-6);
    EXPECT_NEAR(m[0][0], 2.5 * std::cos(0.6), 1e-5);
    EXPECT_NEAR(m[1][0], -2.5 * std::sin(0.6), 1e-5);
    EXPECT_EQ(m[2][2], 1.0f);
    Transform2D back = Transform2DFromMat4(glm::dmat4(m));
    EXPECT_NEAR(back.x, 3, 1e-6);
    EXPECT_NEAR(back.scale, 2.5, 1e-5);
    EXPECT_NEAR(back.rotation, 0.6, 1e-5);
}

TEST(OBB, ContainsPointsOnAndInsideItsEdges)
{
    OBB box(Rectangle(0, 0, 2, 1), 0.0);
    for (dvec2 p : { dvec2(0, 0), dvec2(2, 1), dvec2(1, 0.5) })
        EXPECT_TRUE(box.ContainsPoint(p)) << p.x << "," << p.y;
    EXPECT_FALSE(box.ContainsPoint({ 2.1, 0.5 }));
    ExpectNear(box.bounds, Rectangle(0, 0, 2, 1), "bounds");
}

TEST(OBB, TurnedBoxesOverlapAndContain)
{
    // A square of side 2 turned by 45 degrees about the origin, its own centre. The tips lie at
    // sqrt(2), about 1.414, on the axes, so (1.4, 0) is inside and (0.9, 0.9) is outside.
    OBB diamond(Rectangle(-1, -1, 2, 2), PI / 4);
    EXPECT_TRUE(diamond.ContainsPoint({ 1.4, 0 }));
    EXPECT_FALSE(diamond.ContainsPoint({ 0.9, 0.9 }));
    ExpectNear(diamond.bounds, Rectangle(-std::sqrt(2.0), -std::sqrt(2.0), 2 * std::sqrt(2.0), 2 * std::sqrt(2.0)), "bounds");
    OBB small(Rectangle(-0.2, -0.2, 0.4, 0.4), 0.0);
    EXPECT_TRUE(diamond.Contains(small));
    EXPECT_FALSE(small.Contains(diamond));
    // The upright bounds overlap here, as 1.1 is below 1.414. Just the diamond's own slanted axes
    // separate the boxes, so testing bounds alone would wrongly report a hit.
    OBB corner(Rectangle(1.1, 1.1, 1, 1), 0.0);
    EXPECT_FALSE(diamond.Intersects(corner));
    EXPECT_TRUE(OBB(Rectangle(0, 0, 1, 1), Transform2D(0.5, 0, 1, 0)).Intersects(OBB(Rectangle(0, 0, 1, 1), 0.0)));
    // Spans -10..-9 on both axes, well on the negative side of the other box.
    OBB far(Rectangle(-10, -10, 1, 1), 0.0);
    EXPECT_FALSE(OBB(Rectangle(0, 0, 2, 1), 0.0).Overlaps(far));
}
