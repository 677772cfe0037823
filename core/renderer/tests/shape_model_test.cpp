/*
 * Checks how a ShapeModelLocal turns a Shape2D into meshes per level of detail, and when it drops
 * or refreshes them. A level is made at once by Preload, or by GenerateLOD with its background
 * flag, which posts a tessellation job and keeps the job's id in the level until it is resolved.
 * The fixture swaps in a job system that runs nothing by itself, so the state between posting and
 * completion can be examined. Materials, bitmap fills and dashed strokes are read back from the
 * finished levels.
 */
#include "renderer_fixture.h"

#include <kevra/engine/job_system.h>
#include <kevra/renderer/jobs/tessellator_job.h>
#include <kevra/renderer/shape_model.h>
#include <kevra/renderer/statistics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace kevra;
using namespace kevra::render;

namespace {
std::shared_ptr<Shape2D> RedSquare()
{
    auto shape = std::make_shared<Shape2D>();
    shape->BeginPath(FillStyle(Color { 1, 0, 0, 1 }));
    shape->DrawRectangle(0, 0, 10, 10);
    shape->EndPath();
    return shape;
}

// A job system of the test's own whose thread never starts: posted jobs wait.
class ShapeModelTest : public RendererFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the swap and torn down after the swap back, so its own
        // teardown sees the job system that was current before the test.
        RendererFixture::SetUp();
        StartFrame();
        previous = SwapJobSystem(&jobs);
    }
    void TearDown() override
    {
        SwapJobSystem(previous);
        RendererFixture::TearDown();
    }
    // The clock is fixed at zero, so time never advances for these jobs.
    JobSystem jobs { [] { return 0.0; } };
    IJobSystem* previous = nullptr;
};
} // namespace

TEST(ShapeModelLevels, ScalesPickLevels)
{
    struct Case {
        double scale;
        int shape;
        int glyph;
    };
    // Shapes and glyphs switch levels at different scales: 48 is shape level 1 and glyph level 1,
    // while 64 moves only the shape on to 2. A scale on a boundary belongs to the higher level, as
    // 31.9 against 32 shows. Negative scales end at level 0 and huge ones at level 4.
    for (const Case& c : { Case { 31.9, 0, 0 }, Case { 32, 1, 0 }, Case { 48, 1, 1 }, Case { 64, 2, 1 }, Case { 192, 2, 2 },
             Case { 256, 3, 2 }, Case { 768, 3, 3 }, Case { 2048, 4, 3 }, Case { 4096, 4, 4 }, Case { 1e9, 4, 4 }, Case { -1, 0, 0 } }) {
        EXPECT_EQ(ShapeModelLocal::GetShapeLODForScale(c.scale), c.shape) << c.scale;
        EXPECT_EQ(ShapeModelLocal::GetGlyphLODForScale(c.scale), c.glyph) << c.scale;
    }
}

TEST_F(ShapeModelTest, LevelsAreMadeOnceAndLetGoWhenEvicted)
{
    int before = Statistics::statics.shape_models;
    {
        ShapeModelLocal model(RedSquare(), true);
        EXPECT_EQ(Statistics::statics.shape_models, before + 1);
        EXPECT_FALSE(model.IsLODCached(1));
        model.Preload(1);
        ASSERT_TRUE(model.IsLODCached(1));
        EXPECT_TRUE(model.HasCachedLOD());
        ASSERT_EQ(model.GetDrawMeshes(1).size(), 1u);
        EXPECT_NE(model.GetDrawMeshes(1)[0].entry, nullptr);
        ASSERT_EQ(model.GetMaterials().size(), 2u);
        // The material is reached through the submesh's index, since the list holds two entries
        // for a single fill and position alone does not tell which one is red.
        EXPECT_EQ(model.GetMaterial(model.GetDrawMeshes(1)[0].submeshes[0].material_index).fill, FillStyle(Color { 1, 0, 0, 1 }));

        // The cache lets the mesh go: the level is made again when next asked for.
        renderer.GetMeshManager().DeleteCachedMesh(model.GetDrawMeshes(1)[0].entry);
        EXPECT_FALSE(model.IsLODCached(1));
        EXPECT_TRUE(model.GetDrawMeshes(1).empty());
        EXPECT_FALSE(model.HasCachedLOD());
    }
    EXPECT_EQ(Statistics::statics.shape_models, before);
}

TEST_F(ShapeModelTest, BackgroundLevelsPostOneJobAndInvalidateCancelsIt)
{
    ShapeModelLocal model(RedSquare(), false);
    model.GenerateLOD(2, true);
    model.GenerateLOD(2, true);
    // The second request finds the level's job still pending and posts nothing.
    EXPECT_EQ(jobs.NumWaitingJobs(), 1);
    int32_t id = model.GetLevel(2).pending_job;
    ASSERT_NE(id, 0);
    EXPECT_FALSE(model.IsLODCached(2));

    // Made at once meanwhile: the job's late result is dropped.
    model.Preload(2);
    EXPECT_TRUE(model.IsLODCached(2));
    EXPECT_EQ(model.GetLevel(2).pending_job, 0);
    // The id was saved before Preload reset pending_job to 0, so it no longer matches and the
    // result is ignored; the level keeps its single mesh.
    model.TessellationCompleted(id, TessellatorJob::Execute(0, TessJobData(*RedSquare(), 160, 0.14f)), 2);
    EXPECT_EQ(model.GetDrawMeshes(2).size(), 1u);

    model.GenerateLOD(3, true);
    int32_t pending = model.GetLevel(3).pending_job;
    // Drops finished levels as well as pending ones: level 2 was cached and level 3 only posted,
    // and both are gone along with the materials.
    model.Invalidate();
    EXPECT_TRUE(jobs.IsCancelled(pending));
    EXPECT_EQ(model.GetLevel(3).pending_job, 0);
    EXPECT_FALSE(model.IsLODCached(2));
    EXPECT_TRUE(model.GetMaterials().empty());
}

TEST_F(ShapeModelTest, MaterialsAndBitmapFills)
{
    auto shape = std::make_shared<Shape2D>();
    glm::mat3 a(1.0f), b(2.0f);
    // mat3(2.0f) puts 2 on the whole diagonal. Setting the last element back to 1 leaves a plain
    // scale by two that differs from a.
    b[2][2] = 1;
    shape->BeginPath(CreateBitmapFill(5, nullptr, kFillRepeat, a));
    shape->DrawRectangle(0, 0, 1, 1);
    shape->BeginPath(CreateBitmapFill(5, nullptr, kFillClamp, a)); // same id and matrix
    shape->DrawRectangle(2, 0, 3, 1);
    shape->BeginPath(CreateBitmapFill(5, nullptr, kFillRepeat, b));
    shape->DrawRectangle(4, 0, 5, 1);
    shape->EndPath();
    LineStyle empty;
    // Only the width is set, so the line has no fill of its own and the black default checked
    // below applies.
    empty.width = 1;
    shape->SetLineStyle(empty);
    shape->DrawLine(0, 0, 1, 1);
    ShapeModelLocal model(shape, false);
    model.Preload(0);
    EXPECT_EQ(model.GetNumBitmapFills(), 2u) << "one per id and matrix";
    const std::vector<ShapeMaterial>& materials = model.GetMaterials();
    // Materials follow the fill styles in order, with the line's material last. The three bitmap
    // fills sit at indices 1 to 3: the first two share an entry although one repeats and the other
    // clamps, and the third has its own because of its matrix.
    ASSERT_EQ(materials.size(), shape->GetFillStyles().size() + 1);
    EXPECT_EQ(materials[1].bitmap_fill, materials[2].bitmap_fill);
    EXPECT_NE(materials[1].bitmap_fill, materials[3].bitmap_fill);
    EXPECT_EQ(materials.back().fill, FillStyle(Color { 0, 0, 0, 1 })) << "an empty line fill draws black";
    EXPECT_EQ(materials.back().bitmap_fill, nullptr);
}

TEST_F(ShapeModelTest, DashedNonScalingStrokesFollowTheTransformsAspect)
{
    auto shape = std::make_shared<Shape2D>();
    shape->SetLineStyle(FillStyle(Color { 0, 0, 0, 1 }), 1, kCapButt, kJoinMiter, 3);
    shape->SetLineNonScaling(true);
    shape->SetLineDashParams(DashedLineStyleParams { 0, 0, 1 });
    shape->DrawLine(0, 0, 0, 1);
    shape->DrawLine(0, 5, 1, 5);
    ShapeModelLocal model(shape, false);
    EXPECT_TRUE(model.IsTransformDependent());
    glm::dmat4 squash(1.0);
    // Scales y by 2 and leaves x at 1, which gives the ratio of 2.
    squash[1][1] = 2;
    model.SetTransform(squash);
    EXPECT_FLOAT_EQ(model.GetAnisotropyRatio(), 2);

    model.GenerateLOD(1, true); // dashed: made at once
    EXPECT_EQ(jobs.NumWaitingJobs(), 0);
    ASSERT_TRUE(model.IsLODCached(1));
    // This reference and the one to the copy are held across UpdateIfNeeded. The last check works
    // because the update rewrites the lengths in the same copy.
    const ShapeModelLocal::Level& level = model.GetLevel(1);
    ASSERT_EQ(level.vertex_copies.size(), 1u);
    const Mesh& copy = level.vertex_copies[0];
    ASSERT_EQ(copy.GetVertexType(), kVertexPTTS);
    auto length = [&](int v) {
        VertexPTTS vertex;
        // Copies the raw vertex bytes into a typed local before reading a field from them.
        std::memcpy(&vertex, copy.MapVertex(v), sizeof(vertex));
        return vertex.stroke_length;
    };
    // The vertical unit segment counts twice; the horizontal one (after the jump between them) once.
    EXPECT_FLOAT_EQ(length(3), 0);
    EXPECT_FLOAT_EQ(length(4), 2);
    // The second segment is measured from its own start, so whatever length the jump between the
    // lines adds does not matter.
    float atSecond = length(8);
    EXPECT_FLOAT_EQ(length(12) - atSecond, 1);
    EXPECT_FALSE(model.NeedsUpdate(1));
    // The stored lengths were made for ratio 2. Back at ratio 1 they are stale until
    // UpdateIfNeeded runs, after which the vertical segment counts 1 instead of 2.
    model.SetTransform(glm::dmat4(1.0));
    EXPECT_TRUE(model.NeedsUpdate(1));
    model.UpdateIfNeeded();
    EXPECT_FLOAT_EQ(length(4), 1);
}
