/*
 * Checks that stroking turns contours or tessellator boundaries into outline polygons of the right
 * size and shape. Style builds the line style, a PathStroker makes the outline, and Area, Min, Max
 * and Covers measure it, so the tests do not depend on the order or number of the vertices. Plain
 * contours are stroked as open lines unless they return to their start, while boundary contours
 * are treated as closed. Boundaries with a zero-width, dashed or non-scaling style come back as
 * centre lines instead.
 */
#include "log_capture.h"

#include <kevra/renderer/shape2d/path_stroker.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kevra::render;

namespace {
using Contour = PathStroker::Contour;
using Contours = PathStroker::Contours;

// Defaults to round caps and joins. The miter limit of 3 leaves a right-angled corner uncut, since
// its miter ratio is only about 1.41.
LineStyle Style(float width, LineCapType start = kCapRound, LineCapType end = kCapRound, LineJoinType join = kJoinRound)
{
    LineStyle style;
    style.fill = FillStyle(kevra::Color { 0, 0, 0, 1 });
    style.width = width;
    style.start_cap = start;
    style.end_cap = end;
    style.join = join;
    style.miter_limit = 3;
    return style;
}

// Even-odd area of outline polygons.
double Area(const Contours& contours)
{
    double total = 0;
    for (const Contour& c : contours) {
        double a = 0;
        for (std::size_t i = 0; i < c.size(); ++i) {
            const glm::dvec2& p = c[i];
            const glm::dvec2& q = c[(i + 1) % c.size()];
            // Shoelace sum: each edge adds a signed amount, so a hole that winds against its outer
            // ring is subtracted. The absolute value is taken only at the end; taking it per
            // contour would add the holes instead.
            a += p.x * q.y - q.x * p.y;
        }
        total += a / 2;
    }
    return std::fabs(total);
}

glm::dvec2 Min(const Contours& contours)
{
    // Starts beyond any real coordinate, so an empty outline would return 1e300; callers check for
    // an outline first where that matters.
    glm::dvec2 m(1e300);
    for (const Contour& c : contours)
        for (const glm::dvec2& p : c)
            m = glm::min(m, p);
    return m;
}

glm::dvec2 Max(const Contours& contours)
{
    glm::dvec2 m(-1e300);
    for (const Contour& c : contours)
        for (const glm::dvec2& p : c)
            m = glm::max(m, p);
    return m;
}

// Even-odd test that counts the edges crossed by a ray going towards larger x. The toggle runs on
// across the contours, so a point in a hole crosses twice and ends up outside.
bool Covers(const Contours& contours, const glm::dvec2& point)
{
    bool inside = false;
    for (const Contour& c : contours) {
        for (std::size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
            // One end must be strictly above the ray and the other not, so a shared vertex is not
            // counted twice. This also rules out horizontal edges, which would divide by zero in
            // the next condition.
            if ((c[i].y > point.y) != (c[j].y > point.y)
                && point.x < (c[j].x - c[i].x) * (point.y - c[i].y) / (c[j].y - c[i].y) + c[i].x)
                inside = !inside;
        }
    }
    return inside;
}

const Contours kLine { { { 0, 0 }, { 100, 0 } } };
} // namespace

TEST(PathStroker, ScaleAndDegenerateWidths)
{
    PathStroker stroker(20);
    // The scale is the constructor's value over the width, 20 / 1 = 20, but within bounds: 20 / 10
    // = 2 is raised to 4, and 1280 / 1e-12 is held to 1073741824.
    EXPECT_EQ(stroker.GetNormalizedScale(Style(10)), 4);
    EXPECT_EQ(stroker.GetNormalizedScale(Style(1)), 20);
    // The divisor is the float widened to double, because the comparison is exact and 0.001 as a
    // double is a different number.
    EXPECT_EQ(PathStroker(1280).GetNormalizedScale(Style(0.001f)), 1280 / static_cast<double>(0.001f));
    EXPECT_EQ(PathStroker(1280).GetNormalizedScale(Style(1e-12f)), 1073741824.0);
    EXPECT_TRUE(stroker.GetStroke(kLine, Style(0)).empty());
    EXPECT_TRUE(stroker.GetStroke(kLine, Style(-1)).empty());
    EXPECT_TRUE(stroker.GetStroke(Contours {}, Style(2)).empty());

    // Values outside the enums fall back to round joins, round caps and even-odd winding.
    EXPECT_EQ(PathStroker::GetJoinType(static_cast<LineJoinType>(7)), ClipperLib::jtRound);
    EXPECT_EQ(PathStroker::GetJoinType(kJoinSquare), ClipperLib::jtSquare);
    EXPECT_EQ(PathStroker::GetCapType(kCapButt), ClipperLib::etOpenButt);
    EXPECT_EQ(PathStroker::GetCapType(static_cast<LineCapType>(9)), ClipperLib::etOpenRound);
    EXPECT_EQ(PathStroker::GetWindingType(static_cast<PathWindingType>(9)), ClipperLib::pftEvenOdd);
    EXPECT_EQ(PathStroker::GetWindingType(kWindingNegative), ClipperLib::pftNegative);
}

TEST(PathStroker, CapsAtEachEndOfAnOpenLine)
{
    PathStroker stroker(1280); // fine enough that round caps are within 0.1 of their area
    const double pi = 3.141592653589793;
    struct Case {
        const char* what;
        LineCapType start, end;
        double minX, maxX, area;
    };
    // A 100-unit line of width 10: caps add a half disc (39.27) or a 5 × 10 square each.
    for (const Case& c : {
             Case { "butt", kCapButt, kCapButt, 0, 100, 1000 },
             Case { "round", kCapRound, kCapRound, -5, 105, 1000 + 25 * pi },
             Case { "square", kCapSquare, kCapSquare, -5, 105, 1100 },
             Case { "round start, butt end", kCapRound, kCapButt, -5, 100, 1000 + 12.5 * pi },
             Case { "butt start, square end", kCapButt, kCapSquare, 0, 105, 1050 },
             Case { "square start, round end", kCapSquare, kCapRound, -5, 105, 1050 + 12.5 * pi },
         }) {
        Contours outline = stroker.GetStroke(kLine, Style(10, c.start, c.end));
        ASSERT_FALSE(outline.empty()) << c.what;
        EXPECT_NEAR(Min(outline).x, c.minX, 0.01) << c.what;
        EXPECT_NEAR(Max(outline).x, c.maxX, 0.01) << c.what;
        EXPECT_NEAR(Min(outline).y, -5, 0.01) << c.what;
        EXPECT_NEAR(Area(outline), c.area, 0.1) << c.what;
    }

    // Joined caps give the outline the offsetter gives with that cap at both ends.
    for (LineCapType cap : { kCapRound, kCapSquare }) {
        Contours same = stroker.GetStroke(kLine, Style(10, cap, cap));
        // Despite its name this is the area of both caps together; for square caps it is 1100 -
        // 1000 = 100, so one cap leaves 1050.
        double half = Area(same) - 1000;
        Contours mixed = stroker.GetStroke(kLine, Style(10, cap, kCapButt));
        EXPECT_NEAR(Area(mixed), 1000 + half / 2, 0.02) << cap;
    }
}

TEST(PathStroker, RingsJoinsAndOutOfRangeContours)
{
    PathStroker stroker(20);
    // An open line back onto its start is a ring: no caps, a hole in the middle.
    Contours ring = stroker.GetStroke(Contours { { { 0, 0 }, { 100, 0 }, { 100, 100 }, { 0, 100 }, { 0, 0 } } }, Style(10, kCapSquare, kCapSquare));
    // The two contours are the outer edge and the hole. The band reaches 5 units to each side of
    // the line, so (50, 2) lies in it.
    EXPECT_EQ(ring.size(), 2u);
    EXPECT_FALSE(Covers(ring, { 50, 50 }));
    EXPECT_TRUE(Covers(ring, { 50, 2 }));
    EXPECT_NEAR(Min(ring).x, -5, 0.3);

    // Joins: a miter reaches the corner's point, a square cut stops at the offset distance.
    Contours corner { { { 0, 0 }, { 100, 0 }, { 100, 100 } } };
    Contours miter = stroker.GetStroke(corner, Style(10, kCapButt, kCapButt, kJoinMiter));
    Contours square = stroker.GetStroke(corner, Style(10, kCapButt, kCapButt, kJoinSquare));
    Contours round = stroker.GetStroke(corner, Style(10, kCapButt, kCapButt, static_cast<LineJoinType>(7)));
    Contours roundJoin = stroker.GetStroke(corner, Style(10, kCapButt, kCapButt, kJoinRound));
    // The miter's tip is at (105, -5). The square cut crosses the diagonal 5 units from the
    // corner, where x - 100 - y is about 7.07; the point (104.5, -4.5) gives 9 and is outside.
    EXPECT_TRUE(Covers(miter, { 104, -4 }));
    EXPECT_FALSE(Covers(square, { 104.5, -4.5 }));
    EXPECT_NEAR(Area(round), Area(roundJoin), 1e-9);

    // The capture has to exist before the call that logs. The contour reaching 1e300 is dropped
    // alone, and the other two still give 2 * (10 * 2) = 40.
    LogCapture log;
    Contours three { { { 0, 0 }, { 10, 0 } }, { { 0, 0 }, { 1e300, 0 } }, { { 0, 20 }, { 10, 20 } } };
    Contours kept = stroker.GetStroke(three, Style(2, kCapButt, kCapButt));
    EXPECT_TRUE(log.Contains("PathStroker::GetStroke: out-of-range vertices detected in path contours - omitted 1 paths out of 3"));
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_NEAR(Area(kept), 40, 1e-6);
}

TEST(PathStroker, BoundariesAreStrokedAsRingsOrHandedBackAsCentreLines)
{
    PathStroker stroker(20);
    const double vertices[] = { 0, 0, 10, 0, 10, 10, 0, 10, 50, 50 };
    // Pairs of first vertex and vertex count: four vertices from 0, then none from 4. The vertex
    // (50, 50) therefore belongs to no contour.
    const int32_t elements[] = { 0, 4, 4, 0 };
    Tessellator::Boundary boundary { vertices, elements, 2, kWindingEvenOdd };

    EXPECT_TRUE(stroker.GetStroke(boundary, Style(-1)).empty());
    // Width 0 returns the centre lines here, whereas plain contours of width 0 give nothing. The
    // empty contour keeps its place in the result.
    Contours centre = stroker.GetStroke(boundary, Style(0));
    ASSERT_EQ(centre.size(), 2u);
    EXPECT_EQ(centre[0], (Contour { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } }));
    EXPECT_TRUE(centre[1].empty());
    LineStyle dashed = Style(2);
    dashed.dash.dash_pattern_index = 0;
    EXPECT_EQ(stroker.GetStroke(boundary, dashed), centre);
    LineStyle nonScaling = Style(2);
    nonScaling.non_scaling = true;
    EXPECT_EQ(stroker.GetStroke(boundary, nonScaling), centre);

    // Solid: the square is closed and ringed, 12 × 12 outside, 8 × 8 hole.
    Contours outline = stroker.GetStroke(boundary, Style(2, kCapButt, kCapButt, kJoinMiter));
    // Half the width is 1, so the side of 10 becomes 12 outside and 8 inside. Miter joins keep the
    // corners sharp, which allows the tight tolerance.
    EXPECT_NEAR(Area(outline), 144 - 64, 1e-6);
    EXPECT_FALSE(Covers(outline, { 5, 5 }));

    Tessellator::Boundary none { vertices, elements, 0, kWindingEvenOdd };
    EXPECT_TRUE(stroker.GetStroke(none, Style(2)).empty());
}
