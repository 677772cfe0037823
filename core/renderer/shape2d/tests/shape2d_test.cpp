/*
 * Checks how Shape2D records drawing calls into Path2D objects and how those objects store their
 * data. Drawing calls add to the last path, and EndPath closes a filled one and starts a new empty
 * path with default styles. Paths refer to the shape's style lists by index, counted from 1, with
 * 0 for no line. The later Path2D tests compare paths with plain vectors, to show that growing,
 * copying, moving and sharing storage keep the content of each path apart.
 */
#include <kevra/renderer/shape2d/shape2d.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>
#include <vector>

using namespace kevra;
using namespace kevra::render;

namespace {
using Cmd = PathCommandType;

// A path's commands and points as values gtest compares and prints.
template <typename T>
std::vector<T> Vec(std::span<const T> items)
{
    return { items.begin(), items.end() };
}

// The tolerance absorbs rounding in bounds that come from trigonometry or curve extremes.
void ExpectRect(const Rectangle& r, double x, double y, double w, double h, double tolerance = 1e-9)
{
    EXPECT_NEAR(r.x, x, tolerance);
    EXPECT_NEAR(r.y, y, tolerance);
    EXPECT_NEAR(r.width, w, tolerance);
    EXPECT_NEAR(r.height, h, tolerance);
}
} // namespace

TEST(Shape2D, ANewShapeHoldsOneEmptyBlackUnstrokedPath)
{
    Shape2D shape;
    // The shape counts as non-empty because its one path holds an initial move, and Size counts
    // that command. The path itself still reports empty, as nothing has been drawn in it.
    EXPECT_FALSE(shape.IsEmpty());
    EXPECT_EQ(shape.Size(), 1);
    EXPECT_FALSE(shape.IsStroked());
    ASSERT_EQ(shape.GetPaths().size(), 1u);
    EXPECT_TRUE(shape.GetPaths()[0].IsEmpty());
    EXPECT_EQ(shape.GetFillStyle(), FillStyle(kFillColorDefault));
    EXPECT_EQ(shape.GetLineStyle(), Shape2D::DefaultStyle());
    // A negative width and a dash pattern index of -1 mark the default as no stroke and no dashes.
    EXPECT_EQ(Shape2D::DefaultStyle().width, -1.0f);
    EXPECT_EQ(Shape2D::DefaultStyle().dash, (DashedLineStyleParams { -1, 0.0f, 1.0f }));
    EXPECT_EQ(shape.GetBounds(), Rectangle());
}

TEST(Shape2D, MovesCollapseAndFilledPathsCloseTheirSubPaths)
{
    Shape2D shape;
    shape.MoveTo(1, 1);
    shape.MoveTo(2, 2);
    shape.LineTo(3, 3);
    // The path's own first move is replaced too, so no path's bounds reach the origin unasked.
    EXPECT_EQ(shape.Size(), 2);
    EXPECT_EQ(Vec(shape.GetPaths()[0].GetPoints()), (std::vector<glm::dvec2> { { 2, 2 }, { 3, 3 } }));
    EXPECT_EQ(shape.GetBounds(), Rectangle(2, 2, 1, 1));

    Shape2D closed;
    closed.BeginPath();
    closed.MoveTo(0, 0);
    closed.LineTo(10, 0);
    closed.LineTo(10, 10);
    closed.EndPath();
    // EndPath adds the closing line to the path it ends and then appends a fresh path, hence two.
    ASSERT_EQ(closed.GetPaths().size(), 2u);
    const Path2D& path = closed.GetPaths()[0];
    EXPECT_TRUE(path.IsClosed());
    EXPECT_EQ(path.GetCommands().back(), Cmd::LineTo);
    EXPECT_EQ(path.GetPoints().back(), glm::dvec2(0, 0));
    EXPECT_TRUE(closed.GetPaths()[1].IsEmpty());
    closed.EndPath(); // an empty path stays
    EXPECT_EQ(closed.GetPaths().size(), 2u);

    // A triangle that ends on its start gets no closing segment; a second sub-path closes on its own start.
    Shape2D two;
    two.BeginPath();
    two.MoveTo(0, 0);
    two.LineTo(5, 0);
    two.LineTo(0, 0);
    two.MoveTo(20, 20);
    two.LineTo(30, 20);
    two.LineTo(30, 30);
    two.EndPath();
    // Only the second triangle gains a point, its closing (20, 20): six given points become seven.
    EXPECT_EQ(Vec(two.GetPaths()[0].GetPoints()),
        (std::vector<glm::dvec2> { { 0, 0 }, { 5, 0 }, { 0, 0 }, { 20, 20 }, { 30, 20 }, { 30, 30 }, { 20, 20 } }));
}

TEST(Shape2D, StylesAreStoredOnceAndNeverCarryOver)
{
    Shape2D shape;
    shape.BeginPath(FillStyle(Color { 1, 0, 0, 1 }));
    shape.SetFillStyle(FillStyle(Color { 1, 0, 0, 1 }));
    // The default black is entry 1 and red is entry 2; setting red again finds the existing entry.
    EXPECT_EQ(shape.GetFillStyles().size(), 2u);
    shape.SetLineStyle(FillStyle(Color { 0, 0, 1, 1 }), 4, kCapRound, kJoinMiter, 3);
    shape.DrawRectangle(0, 0, 10, 10);
    EXPECT_TRUE(shape.IsStroked());
    shape.EndPath();
    // After EndPath the last path is the new one. It is back to the default fill, index 1, and to
    // no line, index 0, although the path before it was red with a blue stroke.
    EXPECT_EQ(shape.GetPaths().back().GetFillStyleIndex(), 1);
    EXPECT_EQ(shape.GetPaths().back().GetLineStyleIndex(), 0);
    EXPECT_EQ(shape.GetLineStyles().size(), 1u);

    shape.SetLineNonScaling(true); // from the default style: a second entry
    EXPECT_EQ(shape.GetLineStyles().size(), 2u);
    EXPECT_TRUE(shape.GetLineStyle().non_scaling);
    // The query needs both properties at once. Here the style is non-scaling but its dash pattern
    // index is still -1; the dash parameters set next supply the other half.
    EXPECT_FALSE(shape.ContainsNonScalingDashedStroke());
    shape.SetLineDashParams(DashedLineStyleParams { 0, 0, 1 });
    shape.LineTo(1, 1);
    EXPECT_TRUE(shape.ContainsNonScalingDashedStroke());

    shape.ResetStyles();
    EXPECT_EQ(shape.GetFillStyles().size(), 1u);
    EXPECT_TRUE(shape.GetLineStyles().empty());
    EXPECT_FALSE(shape.IsStroked());
    // The old indices would point past the shortened list, so each path has to be sent back to the
    // one remaining fill.
    for (const Path2D& path : shape.GetPaths())
        EXPECT_EQ(path.GetFillStyleIndex(), 1);
}

TEST(Shape2D, ArcsTurnFromXTowardsY)
{
    Shape2D shape;
    shape.MoveTo(1, 0);
    // An arc with zero radius, or with zero sweep as in the next call, adds no command, so the
    // size stays 1.
    shape.ArcTo(1, 0, 90); // centre on the current point
    shape.ArcTo(0, 0, 0);
    EXPECT_EQ(shape.Size(), 1);
    shape.ArcTo(0, 0, 90);
    const Path2D& path = shape.GetPaths()[0];
    ASSERT_EQ(path.GetCommands().back(), Cmd::ArcTo);
    // The arc starts at the current point (1, 0) and turns a quarter about the origin. A positive
    // angle goes from x towards y, so it ends at (0, 1).
    EXPECT_NEAR(path.GetPoints().back().x, 0, 1e-12);
    EXPECT_NEAR(path.GetPoints().back().y, 1, 1e-12);
    ExpectRect(shape.GetBounds(), 0, 0, 1, 1);

    // A full turn is a whole circle; three quarters pass through (0, 1) and (-1, 0).
    ExpectRect(PathBounds::GetArcBounds({ 1, 0 }, { 0, 0 }, 2 * M_PI), -1, -1, 2, 2);
    ExpectRect(PathBounds::GetArcBounds({ 1, 0 }, { 0, 0 }, 1.5 * M_PI), -1, -1, 2, 2, 1e-9);
    // A negative sweep turns the other way, from (1, 0) to (0, -1), so the box lies below zero in
    // y.
    ExpectRect(PathBounds::GetArcBounds({ 1, 0 }, { 0, 0 }, -0.5 * M_PI), 0, -1, 1, 1, 1e-9);
}

TEST(Shape2D, BoundsFollowCurvesAndScalingStrokes)
{
    // The box follows the curve and not its control points: the height is 30t(1 - t), at most 7.5
    // at t = 0.5, though the controls lie at 10. The quadratic below peaks at 2 * 0.25 * 10 = 5 in
    // the same way.
    ExpectRect(PathBounds::GetBezierBounds({ 0, 0 }, { 0, 10 }, { 10, 10 }, { 10, 0 }), 0, 0, 10, 7.5);
    // The array begins with the current point, followed by the command's own points.
    ExpectRect(PathBounds::GetBounds(Cmd::QuadraticCurveTo, std::vector<glm::dvec2> { { 0, 0 }, { 5, 10 }, { 10, 0 } }.data()), 0, 0, 10, 5);

    struct Case {
        const char* what;
        float width;
        bool nonScaling;
        double grow;
    };
    for (const Case& c : { Case { "width 4", 4, false, 2 }, Case { "non-scaling", 4, true, 0 }, Case { "negative", -1, false, 0 } }) {
        Shape2D shape;
        shape.SetLineStyle(FillStyle(Color { 0, 0, 0, 1 }), c.width, kCapRound, kJoinRound, 3);
        if (c.nonScaling)
            shape.SetLineNonScaling(true);
        shape.MoveTo(10, 10);
        shape.LineTo(20, 30);
        // A scaling stroke widens the box by half its width on each side: width 4 turns (10, 10,
        // 10, 20) into (8, 8, 14, 24). Non-scaling and negative widths add nothing.
        ExpectRect(shape.GetBounds(), 10 - c.grow, 10 - c.grow, 10 + 2 * c.grow, 20 + 2 * c.grow);
    }
}

TEST(Shape2D, TransformMapsPointsFillsAndWidths)
{
    Shape2D shape;
    glm::mat3 image(1.0f);
    // glm matrices are stored by column, so index 2 is the translation.
    image[2] = glm::vec3(3, 4, 1);
    FillStyle bitmap = CreateBitmapFill(7, nullptr, kFillRepeat, image);
    // The matrix is read back from the fill, so the test does not depend on how CreateBitmapFill
    // stores what it is given.
    glm::mat3 before = bitmap.GetIf<BitmapFillDef>()->matrix;
    shape.BeginPath(bitmap);
    shape.SetLineStyle(FillStyle(Color { 0, 0, 0, 1 }), 3, kCapRound, kJoinRound, 3);
    shape.DrawRectangle(0, 0, 1, 1);
    shape.EndPath();
    shape.SetLineStyle(FillStyle(Color { 0, 0, 0, 1 }), 0, kCapRound, kJoinRound, 3);
    shape.MoveTo(0, 0);
    shape.LineTo(1, 0);
    // Returns to the origin so that the arc about (1, 0) has a radius of 1.
    shape.MoveTo(0, 0);
    shape.ArcTo(1, 0, 90);

    shape.Transform(2, 0, 0, 2, 5, 5);
    // The rectangle's second corner (1, 0) maps to (2 * 1 + 5, 2 * 0 + 5).
    EXPECT_EQ(shape.GetPaths()[0].GetPoints()[1], glm::dvec2(7, 5));
    EXPECT_FLOAT_EQ(shape.GetLineStyle(1).width, 6);
    EXPECT_EQ(shape.GetLineStyle(2).width, 0) << "hairlines are untouched";
    glm::mat3 t(1.0f);
    t[0][0] = t[1][1] = 2;
    t[2] = glm::vec3(5, 5, 1);
    // Undoing the transform first takes a moved point back to where it was, and the old matrix
    // then finds the same spot in the bitmap. With the factors swapped, the picture would slide
    // against the shape. The comparison is exact, so the order of operations matters too.
    glm::mat3 expected = before * glm::inverse(t);
    EXPECT_EQ(shape.GetFillStyle(2).GetIf<BitmapFillDef>()->matrix, expected);
    std::span<const glm::dvec2> arc = shape.GetPaths()[1].GetPoints();
    // An arc stores its sweep in the x of the point slot before its end point. Mapped like a
    // point, it would become 2 * 1.571 + 5, about 8.14.
    EXPECT_DOUBLE_EQ(arc[arc.size() - 2].x, M_PI / 2) << "the sweep angle is no point";
    EXPECT_EQ(arc[arc.size() - 2].y, 0);
}

TEST(Shape2D, AppendSharesStylesAndKeepsClosingWithinThePath)
{
    Shape2D a;
    a.BeginPath(FillStyle(Color { 1, 0, 0, 1 }));
    a.DrawRectangle(0, 0, 1, 1);
    a.EndPath();
    Shape2D b;
    b.BeginPath(FillStyle(Color { 1, 0, 0, 1 }));
    b.SetLineStyle(FillStyle(Color { 0, 1, 0, 1 }), 2, kCapRound, kJoinRound, 3);
    b.MoveTo(10, 10);
    b.LineTo(20, 10);
    // The bounds are read before the append as well, so that the later check also shows they are
    // worked out again.
    EXPECT_EQ(a.GetBounds().width, 1);
    a.Append(std::move(b));
    EXPECT_EQ(a.GetFillStyles().size(), 2u) << "the red fill is shared";
    // The empty path that EndPath left in the first shape does not remain between the two drawn
    // ones.
    ASSERT_EQ(a.GetPaths().size(), 2u);
    // Indices are translated into the receiving shape's lists: red is its second fill, and the
    // stroke becomes its first line style.
    EXPECT_EQ(a.GetPaths()[1].GetFillStyleIndex(), 2);
    EXPECT_EQ(a.GetPaths()[1].GetLineStyleIndex(), 1);
    // The appended line has width 2, so it covers (9, 9) to (21, 11); joined with the unit square
    // this gives 21 by 11.
    ExpectRect(a.GetBounds(), 0, 0, 21, 11);
    // The appended path closes on its own sub-path's start.
    a.LineTo(20, 20);
    a.EndPath();
    EXPECT_EQ(a.GetPaths()[1].GetPoints().back(), glm::dvec2(10, 10));

    Shape2D rebuilt;
    rebuilt.BeginPath();
    rebuilt.AddPath({ Cmd::MoveTo, Cmd::LineTo }, { { 4, 4 }, { 8, 4 } }, 0, 1, kWindingNonZero, true);
    EXPECT_EQ(rebuilt.GetPaths().size(), 1u) << "an empty current path is reused";
    // Drawing continues in the added path, whose first point (4, 4) must now be the sub-path start
    // for the closing line.
    rebuilt.LineTo(8, 8);
    rebuilt.EndPath();
    EXPECT_EQ(rebuilt.GetPaths()[0].GetPoints().back(), glm::dvec2(4, 4));
    EXPECT_EQ(rebuilt.GetPaths()[0].GetWinding(), kWindingNonZero);

    // A sub-path start deep in the previous path must not be read in a shorter new one.
    Shape2D deep;
    deep.BeginPath();
    deep.DrawRectangle(0, 0, 1, 1);
    deep.MoveTo(5, 5);
    // The rectangle takes five points, its start and four line ends, so the new move is at index
    // 5. The path added next has only two points.
    ASSERT_EQ(deep.GetSubPathStart(), 5u);
    deep.AddPath({ Cmd::MoveTo, Cmd::LineTo }, { { 4, 4 }, { 8, 4 } }, 0, 1, kWindingEvenOdd, true);
    EXPECT_EQ(deep.GetSubPathStart(), 0u);
    deep.LineTo(8, 8);
    deep.EndPath();
    EXPECT_EQ(deep.GetPaths()[1].GetPoints().back(), glm::dvec2(4, 4));

    auto copy = a.Clone();
    EXPECT_EQ(copy->Size(), a.Size());
}

TEST(Path2D, CollinearityAndTheCursor)
{
    // Two points are refused although they lie on a line; at least three are needed.
    EXPECT_FALSE(Path2D::IsCollinear({ { 0, 0 }, { 1, 1 } }));
    // The order along the line does not matter: (-2, -2) lies behind the start and still counts.
    EXPECT_TRUE(Path2D::IsCollinear({ { 0, 0 }, { 1, 1 }, { 3, 3 }, { -2, -2 } }));
    EXPECT_FALSE(Path2D::IsCollinear({ { 0, 0 }, { 1, 1 }, { 3, 3.001 } }));

    Shape2D shape;
    shape.MoveTo(1, 2);
    shape.CubicCurveTo(1, 1, 2, 2, 3, 3);
    Path2D path = shape.GetPaths()[0];
    // Next hands out one command at a time, so the cursor is put back to the start before reading.
    path.Rewind();
    PathCommandType kind;
    int count = 0;
    const glm::dvec2* p = path.Next(&kind, &count);
    EXPECT_EQ(kind, Cmd::MoveTo);
    EXPECT_EQ(*p, glm::dvec2(1, 2));
    p = path.Next(&kind, &count);
    EXPECT_EQ(kind, Cmd::CubicCurveTo);
    // The three points are the two controls and the end. The curve's start is not among them; it
    // is the last point of the command before.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(p[2], glm::dvec2(3, 3));
}

// Commands and points share one block, and a path that is still its first move has none but
// reads a shared one: growing either array, copying, moving, transforming and replacing the
// move must keep each path's own content and never write the shared move.
TEST(Path2D, StorageKeepsEachPathsCommandsAndPoints)
{
    struct Case {
        const char* name;
        std::size_t commands, points; // room asked at the start
    };
    // The exact room is 1 + 40 commands and 1 + 20 * 1 + 20 * 2 = 61 points. The other cases force
    // one or both arrays to grow while the shared block already holds data.
    for (const Case& c : { Case { "no room", 0, 0 }, Case { "exact room", 41, 61 }, Case { "room for points only", 0, 100 } }) {
        Path2D path(1, 0, c.commands, c.points);
        // A new path already reads as one move to the origin, so the expected lists start with it.
        std::vector<Cmd> commands { Cmd::MoveTo };
        std::vector<glm::dvec2> points { { 0, 0 } };
        for (int i = 0; i < 40; ++i) {
            if (i % 2 == 0) {
                path.AddCommand(Cmd::LineTo);
                path.AddPoint({ i, -i });
                commands.push_back(Cmd::LineTo);
                points.push_back({ i, -i });
            } else {
                path.AddCommand(Cmd::QuadraticCurveTo);
                path.AddPoint({ i, 0.5 * i });
                path.AddPoint({ -i, i });
                commands.push_back(Cmd::QuadraticCurveTo);
                points.push_back({ i, 0.5 * i });
                points.push_back({ -i, i });
            }
        }
        EXPECT_EQ(Vec(path.GetCommands()), commands) << c.name;
        EXPECT_EQ(Vec(path.GetPoints()), points) << c.name;

        Path2D copy = path;
        path.SetLastPoint({ 7, 7 });
        EXPECT_EQ(Vec(copy.GetPoints()), points) << c.name << ": a copy has its own block";
        Path2D moved = std::move(copy);
        EXPECT_EQ(Vec(moved.GetCommands()), commands) << c.name;
        // A moved-from path must still be readable, as having no commands, and the next line
        // assigns to it again.
        EXPECT_TRUE(copy.GetCommands().empty()) << c.name;
        copy = moved;
        EXPECT_EQ(Vec(copy.GetPoints()), points) << c.name;
        // Replacing long content with two commands must take effect in this path alone; the path
        // it was copied from is checked after it.
        copy.Assign(std::vector<Cmd> { Cmd::MoveTo, Cmd::LineTo }, std::vector<glm::dvec2> { { 1, 1 }, { 2, 2 } });
        EXPECT_EQ(Vec(copy.GetPoints()), (std::vector<glm::dvec2> { { 1, 1 }, { 2, 2 } })) << c.name;
        EXPECT_EQ(Vec(moved.GetPoints()), points) << c.name;
    }

    Path2D lone(1, 0), other(1, 0);
    // This copy is taken while both paths still read the shared move, before the transform writes
    // to one of them.
    Path2D copied = lone;
    lone.Transform(1, 0, 0, 1, 5, 6);
    EXPECT_EQ(Vec(lone.GetPoints()), (std::vector<glm::dvec2> { { 5, 6 } }));
    other.SetLastPoint({ 3, 4 });
    EXPECT_EQ(Vec(other.GetPoints()), (std::vector<glm::dvec2> { { 3, 4 } }));
    // Created after both writes: had either gone into the shared move, this path would start at
    // (5, 6) or (3, 4) and not at the origin.
    Path2D fresh(2, 1);
    for (const Path2D* p : { &copied, &fresh }) {
        EXPECT_TRUE(p->IsEmpty());
        EXPECT_EQ(Vec(p->GetCommands()), (std::vector<Cmd> { Cmd::MoveTo }));
        EXPECT_EQ(Vec(p->GetPoints()), (std::vector<glm::dvec2> { { 0, 0 } })) << "the shared move is never written";
    }
}

// A path drawn again reads the start of the path it repeats; whichever of the two changes,
// the other keeps what it held, and either may outlive the other.
TEST(Path2D, APathSharingAnothersStorageCopiesBeforeEitherChanges)
{
    // Each value is one way to change, replace, drop or move one side of the sharing pair.
    enum Change { kAppendToShare, kAppendToSource, kMoveLastOfShare, kMoveLastOfSource, kTransformShare, kTransformSource,
        kAssignSource, kDropSource, kMoveShare };
    const std::vector<Cmd> commands { Cmd::MoveTo, Cmd::LineTo, Cmd::QuadraticCurveTo, Cmd::LineTo };
    const std::vector<glm::dvec2> points { { 1, 1 }, { 2, 1 }, { 3, 2 }, { 3, 3 }, { 1, 4 } };
    for (Change change : { kAppendToShare, kAppendToSource, kMoveLastOfShare, kMoveLastOfSource, kTransformShare, kTransformSource,
             kAssignSource, kDropSource, kMoveShare }) {
        // Held by pointer so that one case can destroy the source while the share is still in use.
        auto source = std::make_unique<Path2D>(1, 0);
        source->Assign(commands, points);
        source->AddCommand(Cmd::LineTo); // the source holds one step more than it shares
        source->AddPoint({ 1, 1 });
        std::vector<Cmd> sourceCommands = commands;
        sourceCommands.push_back(Cmd::LineTo);
        std::vector<glm::dvec2> sourcePoints = points;
        sourcePoints.push_back({ 1, 1 });

        Path2D share(0, 1);
        // Shares only the first four commands and five points; the source's last line stays
        // outside the share.
        share.Share(*source, commands.size(), points.size());
        ASSERT_EQ(Vec(share.GetCommands()), commands) << change;
        ASSERT_EQ(Vec(share.GetPoints()), points) << change;
        std::vector<Cmd> shareCommands = commands;
        std::vector<glm::dvec2> sharePoints = points;
        switch (change) {
        // The slot after the share's last point holds the source's (1, 1). Appending in place
        // would overwrite it with (9, 9).
        case kAppendToShare:
            share.AddCommand(Cmd::LineTo);
            share.AddPoint({ 9, 9 });
            shareCommands.push_back(Cmd::LineTo);
            sharePoints.push_back({ 9, 9 });
            break;
        case kAppendToSource:
            source->AddCommand(Cmd::LineTo);
            source->AddPoint({ 8, 8 });
            sourceCommands.push_back(Cmd::LineTo);
            sourcePoints.push_back({ 8, 8 });
            break;
        // The share's last point is also the source's fifth, so the write must go to a copy or the
        // source would change in the middle.
        case kMoveLastOfShare:
            share.SetLastPoint({ 7, 7 });
            sharePoints.back() = { 7, 7 };
            break;
        // The source's own last point lies beyond the shared part, so the share must still end on
        // (1, 4).
        case kMoveLastOfSource:
            source->SetLastPoint({ 6, 6 });
            sourcePoints.back() = { 6, 6 };
            break;
        case kTransformShare:
            share.Transform(1, 0, 0, 1, 10, 0);
            for (glm::dvec2& p : sharePoints)
                p.x += 10;
            break;
        case kTransformSource:
            source->Transform(1, 0, 0, 1, 0, 10);
            for (glm::dvec2& p : sourcePoints)
                p.y += 10;
            break;
        case kAssignSource:
            source->Assign(std::vector<Cmd> { Cmd::MoveTo }, std::vector<glm::dvec2> { { 5, 5 } });
            sourceCommands = { Cmd::MoveTo };
            sourcePoints = { { 5, 5 } };
            break;
        // The share must keep the storage alive by itself; the source checks below are skipped in
        // this case.
        case kDropSource:
            source.reset();
            break;
        // Moves the share out and back, so the link to the shared storage has to survive two moves
        // and the end of the temporary.
        case kMoveShare: {
            Path2D moved = std::move(share);
            share = std::move(moved);
            break;
        }
        }
        EXPECT_EQ(Vec(share.GetCommands()), shareCommands) << change;
        EXPECT_EQ(Vec(share.GetPoints()), sharePoints) << change;
        if (source) {
            EXPECT_EQ(Vec(source->GetCommands()), sourceCommands) << change;
            EXPECT_EQ(Vec(source->GetPoints()), sourcePoints) << change;
        }
        // Run after each change, so the copy is taken both from shares that still read the
        // source's storage and from those that have their own.
        Path2D copy = share; // a copy has a block of its own
        share.SetLastPoint({ -1, -1 });
        EXPECT_EQ(Vec(copy.GetPoints()), sharePoints) << change;
    }
}
