/*
 * Checks a box that is kept as local bounds plus a transform: its corners, size and centre come
 * out in world units, while the bounds stay in the local frame. Points and other boxes given in
 * world space are taken back into that frame before the box grows, and neither growing, clearing
 * nor scaling changes the transform.
 */
#include <kevra/viewer/scene/transformed_bounds.h>

#include <gtest/gtest.h>

#include <cmath>

using kevra::Bounds2Dd;
using kevra::Bounds2Df;
using kevra::Transform2D;
using kevra::viewer::TransformedBounds2Dd;
using kevra::viewer::TransformedBounds2Df;

namespace {

// Sines and cosines of multiples of pi are not exact in floating point, so turned results are
// compared with a tolerance.
void ExpectNear(const glm::dvec2& actual, const glm::dvec2& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

// A quarter turn sends (x, y) to (-y, x), so the local corner (2, 1) lands on (-1, 2). The corners
// start at the local minimum and go along x first.
TEST(TransformedBounds, QuarterTurnPlacesTheCorners)
{
    TransformedBounds2Dd box(M_PI / 2, Bounds2Dd({ 0, 0 }, { 2, 1 }));
    glm::dvec2 corners[4];
    box.ToPoints(corners);
    ExpectNear(corners[0], { 0, 0 });
    ExpectNear(corners[1], { 0, 2 });
    ExpectNear(corners[2], { -1, 2 });
    ExpectNear(corners[3], { -1, 0 });
    ExpectNear(box.GetSize(), { 2, 1 });
    ExpectNear(box.GetCenter(), { -0.5, 1 });
}

TEST(TransformedBounds, ScaleEntersTheSizeNotTheLocalBox)
{
    Bounds2Dd local({ 0, 0 }, { 2, 1 });
    TransformedBounds2Dd box(Transform2D(5, 5, 2, 0.3), local);
    ExpectNear(box.GetSize(), { 4, 2 });
    EXPECT_EQ(box.GetBounds(), local);

    TransformedBounds2Df small(Transform2D(0, 0, 0.5, 0), Bounds2Df({ 0, 0 }, { 3, 1 }));
    // Exact comparison works here because there is no turn and 1.5 and 0.5 have exact float
    // values.
    EXPECT_EQ(small.GetSize(), glm::vec2(1.5f, 0.5f));
}

TEST(TransformedBounds, GrowsByWorldPointsInItsOwnFrame)
{
    TransformedBounds2Dd box(Transform2D(10, 0, 2, M_PI / 2), Bounds2Dd());
    EXPECT_TRUE(box.IsCleared());
    // Less the offset this is (0, 4); turned back it is (4, 0), and halved by the scale (2, 0).
    // The first point gives a box of zero size, which no longer counts as cleared.
    box.AddPoint({ 10, 4 });
    EXPECT_FALSE(box.IsCleared());
    ExpectNear(box.GetBounds().GetSize(), { 0, 0 });
    ExpectNear(box.GetBounds().Mins(), { 2, 0 });
    ExpectNear(box.GetCenter(), { 10, 4 });
    box.AddPoint({ 8, 0 });
    ExpectNear(box.InverseTransform({ 8, 0 }), { 0, 1 });
    EXPECT_TRUE(box.GetBounds().Contains(box.InverseTransform({ 8, 0 })));

    box.Clear();
    EXPECT_TRUE(box.IsCleared());
    EXPECT_EQ(box.GetTransform(), Transform2D(10, 0, 2, M_PI / 2));
}

TEST(TransformedBounds, AddBounds)
{
    Transform2D frame(1, 2, 1, 0.25);
    TransformedBounds2Dd box(frame, Bounds2Dd({ 0, 0 }, { 1, 1 }));
    // A default box is empty and must not pull the origin or anything else into the union.
    box.AddBounds(TransformedBounds2Dd());
    EXPECT_EQ(box.GetBounds(), Bounds2Dd({ 0, 0 }, { 1, 1 }));

    // Both boxes share a frame, so their local bounds are simply joined: x from 0 to 3, y from -1
    // to 1.
    box.AddBounds(TransformedBounds2Dd(frame, Bounds2Dd({ 2, -1 }, { 3, 0.5 })));
    ExpectNear(box.GetBounds().Mins(), { 0, -1 });
    ExpectNear(box.GetBounds().Maxs(), { 3, 1 });

    // A turned box is covered whole by an upright one.
    TransformedBounds2Dd upright(Transform2D(), Bounds2Dd({ 0, 0 }, { 1, 1 }));
    // The turned 2 × 2 square has its side corners at x = ±√2 and its top at 2√2, which also
    // covers the unit square.
    upright.AddBounds(TransformedBounds2Dd(M_PI / 4, Bounds2Dd({ 0, 0 }, { 2, 2 })));
    ExpectNear(upright.GetBounds().Mins(), { -std::sqrt(2.0), 0 });
    ExpectNear(upright.GetBounds().Maxs(), { std::sqrt(2.0), 2 * std::sqrt(2.0) });
}

TEST(TransformedBounds, ScaleAroundCenterKeepsTheTransform)
{
    Transform2D frame(3, 4, 2, 1);
    // The local centre is (1, 1) and the half size grows from 1 to 2, so the bounds run from -1 to
    // 3.
    TransformedBounds2Dd scaled = TransformedBounds2Dd(frame, Bounds2Dd({ 0, 0 }, { 2, 2 })).ScaleAroundCenter(2);
    EXPECT_EQ(scaled.GetBounds(), Bounds2Dd({ -1, -1 }, { 3, 3 }));
    EXPECT_EQ(scaled.GetTransform(), frame);
}

} // namespace
