/*
 * Checks hit testing from the edge arithmetic up to the three kinds of target, mostly on one
 * square frame with a hole. Points are chosen so that fill, hole, stroke band and tolerance each
 * decide a result alone. The cache test follows entry sizes as targets come and go, and the
 * background test installs its own job system to see the answers before and after the meshes
 * exist.
 */
#include "job_test_support.h"
#include "log_capture.h"

#include <kevra/engine/job_system.h>
#include <kevra/renderer/hittest/geometry_hit_test.h>
#include <kevra/renderer/shape_model.h>

#include <gtest/gtest.h>

#include <memory>

using namespace kevra;
using namespace kevra::render;
using namespace kevra::render::hittest;

namespace {
// A filled 10 × 10 square with a 4 × 4 hole, stroked 2 wide.
std::shared_ptr<Shape2D> Frame(bool filled, float strokeWidth, bool nonScaling = false)
{
    auto shape = std::make_shared<Shape2D>();
    shape->BeginPath();
    // A negative width leaves the path without a line style, while zero still sets one.
    if (strokeWidth >= 0) {
        shape->SetLineStyle(FillStyle(Color { 0, 0, 0, 1 }), strokeWidth, kCapButt, kJoinMiter, 3);
        if (nonScaling)
            shape->SetLineNonScaling(true);
    }
    shape->DrawRectangle(0, 0, 10, 10);
    shape->DrawRectangle(3, 3, 7, 7);
    shape->EndPath();
    // Rebuilds the path in a new shape with fill index 0. A line style, if there is one, is the
    // first added there, hence index 1.
    if (!filled) {
        std::span<const PathCommandType> drawn = shape->GetPaths()[0].GetCommands();
        std::vector<PathCommandType> commands(drawn.begin(), drawn.end());
        std::vector<glm::dvec2> points(shape->GetPaths()[0].GetPoints().begin(), shape->GetPaths()[0].GetPoints().end());
        auto unfilled = std::make_shared<Shape2D>();
        int line = shape->GetPaths()[0].GetLineStyleIndex();
        if (line != 0)
            unfilled->AddLineStyle(shape->GetLineStyle(line));
        unfilled->AddPath(commands, points, line != 0 ? 1 : 0, 0, kWindingEvenOdd, true);
        return unfilled;
    }
    return shape;
}
} // namespace

TEST(GeometryHitTest, EdgesHaveSquareEnds)
{
    glm::vec2 edge(10, 0);
    struct Case {
        glm::vec2 point;
        bool hit;
    };
    // The limits themselves count as hits. (11, 1) is about 1.41 from the edge's end but still
    // hits, because the ends are square: its projection 11 equals length plus tolerance and its
    // distance from the line is 1.
    for (const Case& c : { Case { { 5, 1 }, true }, Case { { 5, 1.01f }, false }, Case { { -1, 0 }, true }, Case { { 11, 0 }, true },
             Case { { -1.01f, 0 }, false }, Case { { 11, 1 }, true }, Case { { 5, -1 }, true } })
        EXPECT_EQ(CircleEdgeIntersect(edge, c.point, 1), c.hit) << c.point.x << ", " << c.point.y;
    EXPECT_FALSE(CircleEdgeIntersect(glm::vec2(0), glm::vec2(0), 1)) << "a zero-length edge";
    EXPECT_TRUE(Eval(edge, glm::vec2(5, 3), 0)) << "the left side";
    // The point is on the negative side and 3 away, more than the tolerance of 1.
    EXPECT_FALSE(Eval(edge, glm::vec2(5, -3), 1));
}

TEST(GeometryHitTest, ContoursSeeHolesStrokesAndTolerance)
{
    ShapeModelLocal filled(Frame(true, 2), false);
    auto service = IGeometryHitTest::CreateInstance();
    auto target = service->CreateContourBasedTarget(filled, 4);
    struct Case {
        const char* what;
        glm::vec2 point;
        float tolerance;
        int hit;
    };
    // The stroke reaches 1 to either side, so its bands span -1 to 1 and 2 to 4 on the left. That
    // leaves (1.5, 1.5) to the fill alone and (3.5, 5) to the stroke alone. (11.5, 5) is 0.5 from
    // the outer band, and (5, 5) is 1 from the nearest one, beyond its tolerance of 0.5.
    for (const Case& c : { Case { "in the fill", { 1.5f, 1.5f }, 0, 1 }, Case { "in the hole", { 5, 5 }, 0, 0 },
             Case { "on the hole's stroke", { 3.5f, 5 }, 0, 1 }, Case { "outside", { 12, 5 }, 0, 0 },
             Case { "outside, within tolerance", { 11.5f, 5 }, 1, 1 }, Case { "in the hole, near nothing", { 5, 5 }, 0.5f, 0 } })
        EXPECT_EQ(target->HitTest(c.point, c.tolerance), c.hit) << c.what;
    EXPECT_TRUE(target->Hits({ 1.5f, 1.5f }, 0));

    // An unfilled ring hits only on its stroke band.
    ShapeModelLocal ring(Frame(false, 2), false);
    auto ringTarget = service->CreateContourBasedTarget(ring, 4);
    EXPECT_EQ(ringTarget->HitTest({ 0.5f, 5 }, 0), 1);
    EXPECT_EQ(ringTarget->HitTest({ 1.5f, 1.5f }, 0), 0);

    // One pass has a scaling stroke of zero width, the other a non-scaling stroke 2 wide. Neither
    // adds an outline, so even a point on the path itself misses.
    for (bool nonScaling : { false, true }) {
        ShapeModelLocal thin(Frame(false, nonScaling ? 2.0f : 0.0f, nonScaling), false);
        EXPECT_EQ(service->CreateContourBasedTarget(thin, 4)->HitTest({ 0, 5 }, 0), 0) << nonScaling;
    }
}

TEST(GeometryHitTest, CachedTargetsTessellateIntoABoundedCache)
{
    ShapeModelLocal model(Frame(true, -1), false);
    GeometryHitTest service;
    auto a = service.CreateCachedTarget(model, true, 2);
    auto b = service.CreateCachedTarget(model, false, 2);
    // Only the first target has meshes yet, since the second was made with createNow false; this
    // is the size of a single entry.
    uint64_t one = service.GetCache().GetSize();
    EXPECT_GT(one, 0u);
    EXPECT_EQ(a->HitTest({ 1.5f, 1.5f }, 0), 1);
    EXPECT_EQ(a->HitTest({ 5, 5 }, 0), 0) << "the hole";
    EXPECT_EQ(b->HitTest({ 1.5f, 1.5f }, 0), 1);
    EXPECT_EQ(service.GetCache().GetSize(), 2 * one) << "each target keeps its own entry";
    b.reset();
    EXPECT_EQ(service.GetCache().GetSize(), one);

    LogCapture log;
    // Changing the capacity evicts nothing, so the entry is removed by hand. The next test has to
    // make the meshes again, cannot store them in one byte too few, and answers 0 for a point on
    // the fill.
    service.GetCache().SetCapacity(one - 1);
    service.GetCache().Remove(a.get());
    EXPECT_EQ(a->HitTest({ 1.5f, 1.5f }, 0), 0);
    EXPECT_TRUE(log.Contains("GeometryHitTest CachedTarget creation failed"));

    ShapeMesh mesh(kVertexP, kIndex16);
    mesh.mesh.ResizeVertex(100);
    mesh.mesh.ResizeIndex(300);
    mesh.submeshes.resize(2);
    // 100 vertices of 8 bytes, 300 indices of 2 and 2 submeshes of 36: 800 + 600 + 72.
    EXPECT_EQ(GetGeometrySize({ mesh }), 1472u);
}

TEST(GeometryHitTest, HairlinesHitWithinTheTolerance)
{
    ShapeMesh mesh(kVertexP, kIndex16);
    const VertexP vertices[2] = { { 0, 0 }, { 10, 0 } };
    AddVertices(mesh.mesh, vertices, 2);
    const uint16_t indices[2] = { 0, 1 };
    AddIndices(mesh.mesh, indices, 2);
    mesh.submeshes.push_back(ShapeSubmesh { kTopologyLines, 0, 0, 2, 0, {} });
    EXPECT_TRUE(HitTest(glm::vec2(5, 0.5f), mesh, 1));
    EXPECT_FALSE(HitTest(glm::vec2(5, 2), mesh, 1));
    EXPECT_FALSE(HitTest(glm::vec2(5, 0.5f), std::vector<ShapeMesh> {}, 1));
}

TEST(GeometryHitTest, BackgroundTargetsAnswerFromTheBoundsUntilTheirMeshesCome)
{
    JobSystem jobs([] { return 0.0; });
    IJobSystem* previous = SwapJobSystem(&jobs);
    {
        ShapeModelLocal model(Frame(true, -1), false);
        GeometryHitTest service;
        auto target = service.CreateAsyncCachedTarget(model, 2);
        EXPECT_EQ(jobs.NumWaitingJobs(), 1);
        // The constructor has queued the job, but the system has not been started, so these
        // answers can come only from the bounds.
        EXPECT_EQ(target->HitTest({ 5, 5 }, 0), 1) << "inside the bounds, hole or not";
        EXPECT_EQ(target->HitTest({ 20, 5 }, 0), 0);
        EXPECT_EQ(jobs.NumWaitingJobs(), 1) << "one job at a time";
        jobs.Start({});
        EXPECT_TRUE(WaitFor([&] { return service.GetCache().GetSize() > 0; }, [&] { jobs.Frame(1000); }));
        EXPECT_EQ(target->HitTest({ 1.5f, 1.5f }, 0), 2);
        // The same point gave 1 from the bounds; the meshes know the hole.
        EXPECT_EQ(target->HitTest({ 5, 5 }, 0), 0);
        jobs.Stop();
    }
    SwapJobSystem(previous);
}
