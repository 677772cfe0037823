/*
 * Tests the tessellation job first as plain calls and byte streams, then through a running job
 * system. The first test sizes a request, restores it, tessellates it and restores the result. The
 * second adds the same kind of request as a job and runs frames until its callback has delivered
 * the submeshes.
 */
#include "job_test_support.h"

#include <kevra/engine/job_system.h>
#include <kevra/foundation/memory_stream.h>
#include <kevra/foundation/size_calculator_stream.h>
#include <kevra/renderer/jobs/tessellator_job.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace kevra;
using namespace kevra::render;

namespace {
// One rectangle with both a fill and a stroke, which tessellates to one mesh with two submeshes.
Shape2D FilledAndStroked()
{
    Shape2D shape;
    shape.BeginPath(FillStyle(Color { 1, 0, 0, 1 }));
    shape.SetLineStyle(FillStyle(Color { 0, 0, 1, 1 }), 2, kCapRound, kJoinMiter, 3);
    shape.DrawRectangle(0, 0, 10, 10);
    shape.EndPath();
    return shape;
}
} // namespace

TEST(TessellatorJob, DataAndResultByteForms)
{
    TessJobData fresh(Shape2D(), 80, 0.28f);
    SizeCalculatorStream counter;
    fresh.GetData(counter);
    // Two floats ahead of the 62 bytes that a new shape takes.
    EXPECT_EQ(counter.Length(), 70);

    TessJobData data(FilledAndStroked(), 80, 0.28f);
    MemoryStream bytes(4096, 4096);
    ASSERT_TRUE(data.GetData(bytes));
    bytes.Seek(0, SEEK_SET);
    TessJobData read = TessJobData::Create(bytes, 0);
    EXPECT_EQ(read.approximation_scale, 80);
    EXPECT_EQ(read.angle_tolerance, 0.28f);
    EXPECT_EQ(read.shape.GetPaths().size(), data.shape.GetPaths().size());

    TessJobResult empty = TessellatorJob::Execute(0, TessJobData(Shape2D(), 80, 0.28f));
    EXPECT_TRUE(empty.meshes.empty());
    MemoryStream emptyBytes(64, 64);
    empty.GetData(emptyBytes);
    // No meshes leaves just the count.
    EXPECT_EQ(emptyBytes.Length(), 4);

    // Moves the shape out of data, so the comparisons that need it stand above.
    TessJobResult result = TessellatorJob::Execute(0, std::move(data));
    ASSERT_EQ(result.meshes.size(), 1u);
    ASSERT_EQ(result.meshes[0].submeshes.size(), 2u);
    result.meshes.emplace_back(kVertexPT, kIndex16); // a mesh without submeshes travels too
    MemoryStream resultBytes(1 << 16, 1 << 16);
    result.GetData(resultBytes);
    resultBytes.Seek(0, SEEK_SET);
    TessJobResult back = TessJobResult::Create(resultBytes, 0);
    ASSERT_EQ(back.meshes.size(), 2u);
    const ShapeMesh& a = result.meshes[0];
    const ShapeMesh& b = back.meshes[0];
    EXPECT_EQ(b.mesh.GetVertexType(), a.mesh.GetVertexType());
    // Whole blocks are compared, so the copy into the restored mesh must neither trim nor pad
    // them.
    EXPECT_EQ(b.mesh.GetVertexBytes(), a.mesh.GetVertexBytes());
    EXPECT_EQ(b.mesh.GetIndexBytes(), a.mesh.GetIndexBytes());
    ASSERT_EQ(b.submeshes.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(b.submeshes[i].material_index, a.submeshes[i].material_index);
        EXPECT_EQ(b.submeshes[i].index_count, a.submeshes[i].index_count);
        EXPECT_EQ(b.submeshes[i].bounds, a.submeshes[i].bounds);
    }
    EXPECT_EQ(back.meshes[1].mesh.GetVertexType(), kVertexPT);
    EXPECT_TRUE(back.meshes[1].submeshes.empty());
}

TEST(TessellatorJob, RunsOnTheJobThreadAndCompletesOnTheFrame)
{
    JobSystem system([] { return 0.0; });
    system.Start({});
    std::vector<int> materials;
    // The callback holds materials by reference, so the list must outlive any call to it.
    int32_t id = system.Add<TessellatorJob>(IJobSystem::kPriorityHigh, TessJobData(FilledAndStroked(), 80, 0.28f),
        [&](int32_t, const TessJobResult& result) {
            for (const ShapeMesh& mesh : result.meshes)
                for (const ShapeSubmesh& sub : mesh.submeshes)
                    materials.push_back(sub.material_index);
        });
    EXPECT_NE(id, 0);
    // Frames are run while waiting, because the callback arrives through Frame.
    EXPECT_TRUE(WaitFor([&] { return !materials.empty(); }, [&] { system.Frame(1000); }));
    // Stops the system before the list is compared and destroyed.
    system.Stop();
    // One entry per submesh, in order; a second delivery would lengthen the list.
    EXPECT_EQ(materials, (std::vector<int> { 1, 2 }));
}
