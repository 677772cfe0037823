/*
 * Checks rectangle arithmetic, string forms, colour conversion and Bezier paths against small
 * results worked out by hand. Each test builds its own values and shares no state, so they can run
 * in any order. Exact equality is used where the numbers should come out exact, and a tolerance
 * where division or curve maths may round.
 */
#include <platform/ui/bezier_path.h>
#include <platform/ui/color.h>
#include <platform/ui/geometry.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::ui;

TEST(Geometry, RectHelpers)
{
    Rect a { 10, 20, 100, 50 };
    EXPECT_EQ(a.insetBy(5, 10), Rect(15, 30, 90, 30));
    EXPECT_EQ(a.offsetBy(-10, 5), Rect(0, 25, 100, 50));
    EXPECT_EQ(a.unionWith({ 0, 0, 20, 20 }), Rect(0, 0, 110, 70));
    // The overlap runs from the larger minimum to the smaller maximum: x 100 to 110, y 60 to 70.
    EXPECT_EQ(a.intersection({ 100, 60, 50, 50 }), Rect(100, 60, 10, 10));
    EXPECT_EQ(a.intersection({ 200, 200, 5, 5 }), Rect());
    EXPECT_EQ(a.centre(), (Point { 60, 45 }));
    // Half-open on the max edges.
    EXPECT_TRUE(a.contains(Point { 10, 20 }));
    EXPECT_FALSE(a.contains(Point { 110, 20 }));
    EXPECT_TRUE(a.contains(Rect { 20, 30, 10, 10 }));
    // The slice comes off the high-y side: 30 - 3 = 27, so it starts at y 27.
    auto [slice, rest] = Rect(0, 0, 100, 30).divided(3, RectEdge::MaxY);
    EXPECT_EQ(slice, Rect(0, 27, 100, 3));
    EXPECT_EQ(rest, Rect(0, 0, 100, 27));
}

TEST(Geometry, RectStringFormRoundTrips)
{
    Rect r { 12.5, -3, 330, 468 };
    EXPECT_EQ(stringFromRect(r), "{{12.5, -3}, {330, 468}}");
    EXPECT_EQ(rectFromString(stringFromRect(r)), r);
    // Unparsable text gives the zero rectangle, which a caller cannot tell from a stored zero one.
    EXPECT_EQ(rectFromString("garbage"), Rect());
    EXPECT_EQ(pointFromString("{1, 2}"), (Point { 1, 2 }));
}

TEST(Color, HexAndHSB)
{
    auto c = Color::fromHex(0x475262);
    EXPECT_NEAR(c.red(), 0x47 / 255.0, 1e-9);
    EXPECT_EQ(Color::fromHexString("087fff"), Color::fromHex(0x087FFF));
    EXPECT_EQ(Color::fromHexString("nothex"), std::nullopt);
    auto h = Color::hsb(c.hue(), c.saturation(), c.brightness() * 0.75);
    EXPECT_NEAR(h.brightness(), c.brightness() * 0.75, 1e-9);
    EXPECT_NEAR(h.hue(), c.hue(), 1e-9);
    // Equality takes in the colour space, so equal components alone do not match.
    EXPECT_NE(Color::calibratedRGB(1, 0, 0), Color::sRGB(1, 0, 0));
    EXPECT_EQ(Color::calibratedRGB(1, 0, 0).usingSpace(Color::Space::sRGB), Color::sRGB(1, 0, 0));
}

TEST(BezierPath, ArcsAreCurvesThatFollowTheSweep)
{
    // The pie's ring: from 90° clockwise a quarter turn ends at 0° (the right).
    BezierPath path;
    path.appendArc({ 10, 10 }, 10, 90, 0, true);
    ASSERT_EQ(path.elementAt(0).type, BezierPath::ElementType::MoveTo);
    EXPECT_NEAR(path.elementAt(0).points[0].y, 20, 1e-9);
    EXPECT_EQ(path.elementAt(1).type, BezierPath::ElementType::CurveTo);
    Point end = path.currentPoint();
    EXPECT_NEAR(end.x, 20, 1e-9);
    EXPECT_NEAR(end.y, 10, 1e-9);
    EXPECT_NEAR(path.length(), M_PI * 10 / 2, 0.05);
}

TEST(BezierPath, ContainsFollowsTheWindingRule)
{
    BezierPath path = BezierPath::rect({ 0, 0, 100, 100 });
    // Both outlines surround (50, 50): a crossing count of two is even, hence outside once the
    // rule is EvenOdd.
    path.appendRect({ 25, 25, 50, 50 });
    EXPECT_TRUE(path.containsPoint({ 50, 50 }));
    path.setWindingRule(WindingRule::EvenOdd);
    EXPECT_FALSE(path.containsPoint({ 50, 50 }));
    EXPECT_TRUE(path.containsPoint({ 10, 10 }));
    auto rounded = BezierPath::roundedRect({ 0, 0, 100, 30 }, 3, 3);
    // The corner's arc is centred on (3, 3); this point lies about 3.96 away, beyond the radius of
    // 3.
    EXPECT_FALSE(rounded.containsPoint({ 0.2, 0.2 }));
    EXPECT_TRUE(rounded.containsPoint({ 1.5, 15 }));
    EXPECT_EQ(rounded.bounds().integral(), Rect(0, 0, 100, 30));
}
