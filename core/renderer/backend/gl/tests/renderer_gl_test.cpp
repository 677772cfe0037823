/*
 * Drives the whole renderer over a real GL context and judges it mainly by the pixels and stencil
 * values it leaves. The fixture creates the context, then initialises the shared renderer, and
 * takes them down in the reverse order. Scene tests register a draw callback that paints each
 * canvas as a solid rectangle, so that masks, edges and offscreen targets can be checked without
 * real content. The last two tests need no context: they check the jitter arithmetic and the frame
 * quality queries on plain values.
 */
#include "log_capture.h"

#include <kevra/engine/renderer_lifecycle.h>
#include <kevra/renderer/gl/render_backend_gl.h>
#include <kevra/renderer/entity_impl.h>
#include <kevra/renderer/offscreen.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/scene.h>
#include <kevra/renderer/scene_impl.h>
#include <kevra/renderer/taa.h>
#include <kevra/renderer/view.h>

#include <platform/gl/context.h>

#include <GL/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace kevra::render;

namespace {

// The one renderer over the OpenGL back end of an 800 × 600 headless context.
class RendererGLTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;

    void SetUp() override
    {
        // The configuration is shared, so it is put back to its defaults before each test, and
        // settings changed by one test do not reach the next.
        kevra::RendererConfig::Get() = kevra::RendererConfig();
        context = ::platform::gl::createHeadlessContext(kWidth, kHeight);
        ASSERT_TRUE(context);
        // With no factory set, the renderer picks its own back end; the last assertion of this
        // method confirms that it is the GL one. The context is created earlier because
        // initialisation already needs it.
        renderer.SetBackendFactory(nullptr);
        renderer.Init();
        renderer.OnNewContext();
        ASSERT_TRUE(renderer.IsReady());
        ASSERT_NE(GetRenderBackendGL(), nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped at a failed assertion, when the renderer may not
        // be initialised. The shutdown comes before the context goes, so that GL objects can still
        // be deleted.
        if (renderer.IsInitialized())
            renderer.Shutdown();
        context.reset();
    }

    std::vector<uint8_t> Pixel(int x, int y) const
    {
        // Reads from whichever framebuffer is bound at the time, so callers have to know what the
        // last step left bound. GL rows start at the bottom: y = 0 becomes row 599.
        std::vector<uint8_t> pixel(4);
        ::glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        return pixel;
    }
    int Stencil(int x, int y) const
    {
        uint8_t value = 0;
        ::glReadPixels(x, kHeight - 1 - y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &value);
        return value;
    }
    // The quad mesh's [-1, 1] square onto a window rectangle.
    glm::mat4 RectMatrix(float x, float y, float w, float h) const
    {
        // Passing the height as bottom and 0 as top makes y grow downwards, as in window
        // coordinates.
        glm::mat4 projection = glm::ortho(0.0f, float(kWidth), float(kHeight), 0.0f, -1.0f, 1.0f);
        // The square is two units wide, so it is scaled by half the size and moved to the centre.
        // The rectangle (100, 100, 400, 300) gets scale (200, 150) and centre (300, 250).
        return projection * glm::translate(glm::mat4(1.0f), glm::vec3(x + w / 2, y + h / 2, 0))
            * glm::scale(glm::mat4(1.0f), glm::vec3(w / 2, h / 2, 1));
    }
    void ClearTo(float r, float g, float b)
    {
        ClearState clear;
        clear.flags = kClearColor;
        clear.color[0] = r;
        clear.color[1] = g;
        clear.color[2] = b;
        clear.color[3] = 1;
        renderer.GetBackend()->LoadState(clear);
    }

    // Canvases draw their bounds in the colour at their index, with the pass's stencil state.
    void DrawCanvasesAsBounds(const std::vector<kevra::Color>& colors)
    {
        // The callback holds a reference to the colours, not a copy. The vector may therefore be
        // filled after registration, but it has to outlive every scene render until the callback
        // is removed.
        renderer.SetEntityDraw(Entity::kCanvas, [this, &colors](EntityImpl& entity, const View& view) {
            kevra::TBounds2D<float> b = entity.GetBounds();
            // Applied from right to left: the unit quad is stretched to the size of the bounds,
            // moved to their minimum corner, then placed by the entity's transform.
            glm::dmat4 model = entity.GetTransform()
                * glm::scale(glm::translate(glm::dmat4(1.0), glm::dvec3(glm::dvec2(b.Mins()), 0.0)), glm::dvec3(glm::dvec2(b.GetSize()), 1.0));
            // The command stores only a pointer to its constants, and drawing can happen after
            // this callback has returned, so they come from the frame's records and not from the
            // stack.
            auto* constants = renderer.AllocateFrameRecord<SolidFillShaderConstants>();
            constants->mvp_matrix = glm::mat4(view.view_projection * model);
            // Looked up by entity index, so the vector needs an entry for every index that is
            // drawn, not just one per canvas.
            const kevra::Color& c = colors[static_cast<std::size_t>(entity.GetIndex())];
            constants->color[0] = c.r;
            constants->color[1] = c.g;
            constants->color[2] = c.b;
            constants->color[3] = c.a;
            constants->alpha = 1;
            Renderer::DrawCommand command;
            command.shader = kShaderSolidFill;
            command.constants = constants;
            // Taking the state from the renderer brings in the stencil test of the masks around
            // the entity; a default state would draw straight through them.
            command.state = renderer.GetRenderStateForEntity(entity);
            command.mesh = renderer.GetUnitQuadMesh();
            command.index_count = 6;
            renderer.Render(command);
            return true;
        });
    }

    // One renderer is shared by all the tests, which is why a callback left registered would still
    // be there for the next one.
    Renderer& renderer = *GetRenderer();
    std::unique_ptr<::platform::gl::Context> context;
};

} // namespace

TEST_F(RendererGLTest, TheBackEndBuildsEveryProgram)
{
    for (int i = 0; i < kNumShaders; ++i)
        EXPECT_NE(renderer.GetShaderManager().GetShader(static_cast<AvailableShaders>(i)), nullptr) << kShaderNames[static_cast<std::size_t>(i)];
}

TEST_F(RendererGLTest, FillRectCoversItsRectangleCountedFromTheTop)
{
    renderer.BeginFrame(kWidth, kHeight, 1.0f);
    renderer.ClearFramebuffer();
    renderer.FillRect(10, 20, 100, 50, kevra::Color { 1, 0, 0, 1 });
    renderer.EndFrame();

    std::vector<uint8_t> pixels = context->readPixels(); // top row first
    // A wrong pixel inside the rectangle keeps red below 5000, and a stray one outside raises
    // other, so the two counts together cover the whole frame.
    int red = 0, other = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = &pixels[(static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4];
            // The far edges are exclusive: x runs from 10 to 109 and y from 20 to 69.
            bool inside = x >= 10 && x < 110 && y >= 20 && y < 70;
            if (inside && p[0] == 255 && p[1] == 0 && p[2] == 0 && p[3] == 255)
                ++red;
            else if (!inside && (p[0] | p[1] | p[2] | p[3]) != 0)
                ++other;
        }
    }
    EXPECT_EQ(red, 100 * 50);
    EXPECT_EQ(other, 0) << "nothing outside the rectangle";
}

TEST_F(RendererGLTest, NestedMasksCountStencilDepthsAndDrawNoColour)
{
    renderer.BeginFrame(kWidth, kHeight, 1.0f);
    renderer.ClearFramebuffer();
    struct Mask {
        float x, y, w, h;
    };
    // The second mask lies wholly within the first: x 200 to 299 and y 150 to 249, inside x 100 to
    // 499 and y 100 to 399.
    const Mask masks[2] = { { 100, 100, 400, 300 }, { 200, 150, 100, 100 } };
    // Each mask passes only where the stencil equals its own depth, and adds one there. The first
    // turns 0 into 1 across its area, the second turns 1 into 2 within it, so the order of the
    // draws matters.
    for (int depth = 0; depth < 2; ++depth) {
        const Mask& m = masks[depth];
        auto* constants = renderer.AllocateFrameRecord<SolidFillShaderConstants>();
        ASSERT_NE(constants, nullptr);
        constants->mvp_matrix = RectMatrix(m.x, m.y, m.w, m.h);
        // Red and opaque on purpose: if colour writes were left on, the mask would show in the
        // pixel check below.
        constants->color[0] = constants->color[3] = 1;
        Renderer::DrawCommand command;
        command.shader = kShaderSolidFill;
        command.constants = constants;
        command.mesh = renderer.GetQuadMesh();
        command.index_count = 6;
        command.state = RenderState::kDefaultRenderState;
        command.state.color_writes_off = true;
        command.state.stencil_enable = true;
        command.state.stencil_func = kStencilEqual;
        command.state.stencil_ref = static_cast<uint8_t>(depth);
        command.state.stencil_read_mask = 255;
        command.state.stencil_write_mask = 255;
        command.state.stencil_pass_op = kStencilIncrement;
        renderer.Render(command);
    }
    // Runs the queued commands now, so that the stencil can be read while the frame is still open.
    renderer.ExecuteDrawCommands({ 0, 0, kWidth, kHeight });

    EXPECT_EQ(Stencil(250, 200), 2);
    EXPECT_EQ(Stencil(150, 120), 1);
    // (499, 399) is the last pixel inside the outer mask, and (500, 400) lies just past its
    // corner.
    EXPECT_EQ(Stencil(499, 399), 1);
    EXPECT_EQ(Stencil(500, 400), 0);
    EXPECT_EQ(Stencil(50, 50), 0);
    std::vector<uint8_t> pixels = context->readPixels();
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t v) { return v == 0; })) << "masks write no colour";
    renderer.EndFrame();
}

TEST_F(RendererGLTest, TheScenePassClipsToNestedMasksAndRestoresTheStencil)
{
    // Canvases draw their bounds in their colour with the pass's stencil state.
    std::vector<kevra::Color> colors;
    // The vector is still empty here. It is sized once all the entities exist, and must be filled
    // before RenderScene calls back.
    DrawCanvasesAsBounds(colors);
    // World units are pixels. The group is masked to x < 480, its child to x ≥ 320; the
    // child covers everything, so only 320 ≤ x < 480 shows it. A later sibling is unmasked.
    auto scene = std::make_shared<Scene>();
    EntityGroup* group = scene->CreateEntityGroup();
    Entity* child = scene->CreateCanvasEntity();
    Entity* outer = scene->CreateCanvasEntity();
    Entity* inner = scene->CreateCanvasEntity();
    Entity* sibling = scene->CreateCanvasEntity();
    group->AddChild(child);
    // The masks sit on different levels, so the child is clipped by both: its own and the one it
    // inherits from the group.
    group->SetMask(outer);
    child->SetMask(inner);
    scene->GetRootEntity()->AddChild(sibling);
    // Takes the left and right edge of a full-height band and turns them into a corner and a size:
    // 320 to 800 becomes corner 320 and width 480.
    auto place = [](Entity* e, double x0, double x1) { e->SetTransform(glm::dvec2(x0, 0), glm::dvec2(x1 - x0, kHeight), 0.0); };
    place(child, 0, kWidth);
    place(outer, 0, 480);
    place(inner, 320, kWidth);
    place(sibling, 700, kWidth);
    // The masks keep white, a colour that is expected nowhere, so a mask that wrote colour would
    // fail the comparison.
    colors.assign(scene->GetImpl().GetNumEntities(), kevra::Color { 1, 1, 1, 1 });
    colors[static_cast<std::size_t>(EntityImpl::GetImplForEntity(child)->GetIndex())] = kevra::Color { 1, 0, 0, 1 };
    colors[static_cast<std::size_t>(EntityImpl::GetImplForEntity(sibling)->GetIndex())] = kevra::Color { 0, 0, 1, 1 };

    ViewDef def;
    def.camera.SetOrtho(0, kWidth, 0, kHeight, -1, 1);
    def.viewport = Viewport { 0, 0, kWidth, kHeight };
    renderer.BeginFrame(kWidth, kHeight, 1.0f);
    renderer.ClearFramebuffer();
    RenderPassFlags flags = renderer.RenderScene(scene, def, false);
    EXPECT_FALSE(flags.loading);

    std::vector<uint8_t> pixels = context->readPixels();
    int wrong = 0;
    // All the bands span the full height, so sampling every seventh row is enough. Their edges are
    // vertical, so every column is checked.
    for (int y = 0; y < kHeight; y += 7) {
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = &pixels[(static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4];
            std::vector<uint8_t> expected { 0, 0, 0, 0 };
            if (x >= 700)
                expected = { 0, 0, 255, 255 };
            else if (x >= 320 && x < 480)
                expected = { 255, 0, 0, 255 };
            // All mismatches are counted, but only the first four are printed, which keeps a badly
            // wrong frame from flooding the output.
            if (!std::equal(expected.begin(), expected.end(), p) && ++wrong < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << " " << int(p[3]);
        }
    }
    EXPECT_EQ(wrong, 0) << "masks write no colour; content shows only where both masks cover";
    // Includes the columns on both sides of each mask edge, 319 and 320, 479 and 480, where an
    // undo that covers a different area than the mask did would leave a value behind.
    for (int x : { 100, 319, 320, 479, 480, 750 })
        EXPECT_EQ(Stencil(x, 300), 0) << "every pop puts the stencil back, at x " << x;
    renderer.EndFrame();
    // Removed because the callback refers to the local colours, while the renderer outlives this
    // test.
    renderer.SetEntityDraw(Entity::kCanvas, nullptr);
}

TEST_F(RendererGLTest, SupersampledOffscreenTargetsResolveEdgesToPartialCover)
{
    // A red rectangle whose right edge falls in the middle of output pixel 100.
    auto scene = std::make_shared<Scene>();
    Entity* rect = scene->CreateCanvasEntity();
    rect->SetTransform(glm::dvec2(0, 0), glm::dvec2(100.5, 256), 0.0);
    // Every entity is red, so the indices do not matter here.
    std::vector<kevra::Color> colors(scene->GetImpl().GetNumEntities(), kevra::Color { 1, 0, 0, 1 });
    DrawCanvasesAsBounds(colors);

    renderer.BeginFrame(kWidth, kHeight, 1.0f);
    for (bool antialiased : { false, true }) {
        OffscreenTarget* target = renderer.CreateOffscreenTarget(256, 256, antialiased);
        ASSERT_NE(target, nullptr);
        renderer.BeginOffscreenRender(target);
        renderer.ClearFramebuffer();
        ViewDef def;
        def.camera.SetOrtho(0, 256, 0, 256, -1, 1);
        def.viewport = Viewport { 0, 0, 256, 256 };
        renderer.RenderScene(scene, def, false);
        // Has to run before the read, because it resolves the samples into the output target.
        target->RunPostprocessing();
        // The output target is bound now; rows come bottom first, and the rectangle is full height.
        std::vector<uint8_t> row(256 * 4);
        ::glReadPixels(0, 128, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
        EXPECT_EQ(row[50 * 4], 255) << antialiased;
        EXPECT_EQ(row[150 * 4], 0) << antialiased;
        // Pixel 100 spans x = 100 to 101 and the rectangle ends at 100.5. With two of four samples
        // covered, red is 255 * 2 / 4 = 127.5; with a single sample it is all or nothing.
        int edge = row[100 * 4];
        if (antialiased)
            EXPECT_NEAR(edge, 128, 2) << "two of the four samples are covered";
        else
            EXPECT_TRUE(edge == 0 || edge == 255) << edge;
        // Ended before the target is deleted, so that the renderer is no longer drawing into it.
        renderer.EndOffscreenRender();
        renderer.DeleteOffscreenTarget(target);
    }
    renderer.EndFrame();
    renderer.SetEntityDraw(Entity::kCanvas, nullptr);
}

TEST_F(RendererGLTest, AFailingProgramIsLoggedAndLeavesItsSlotEmpty)
{
    // A manager of its own, so that the failing load does not touch the programs of the shared
    // renderer.
    ShaderManager manager;
    const ShadersResource::ShaderData& solid = GetShadersGL21()[kShaderSolidFill];
    // Only the fragment source is broken, through the undeclared name nope. The vertex source is
    // the working one, so the failure can come only from the fragment side.
    ShadersResource::ShaderData broken { "Broken GLSL 1.20", solid.vertex_source, "#version 120\nvoid main() { gl_FragColor = nope; }\n",
        kConstantsSolidFill };
    LogCapture log;
    std::string errors;
    EXPECT_FALSE(manager.LoadShader(kShaderSolidFill, broken, &errors));
    EXPECT_EQ(manager.GetShader(kShaderSolidFill), nullptr);
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(log.LevelOf("Broken GLSL 1.20 Shader failure (dumping logs)"), static_cast<int>(kevra::LOG_ERROR));
    // The text handed to the caller must also appear in the log, for callers that pass null for
    // the errors, as the loads below do.
    EXPECT_TRUE(log.Contains(errors));

    EXPECT_TRUE(manager.LoadShader(kShaderSolidFill, solid, nullptr));
    // Loading over an occupied slot must replace the program only on success; otherwise one bad
    // reload would take away a shader that worked.
    EXPECT_FALSE(manager.LoadShader(kShaderSolidFill, broken, nullptr));
    EXPECT_NE(manager.GetShader(kShaderSolidFill), nullptr) << "a failure keeps what the slot had";
    manager.Clear();
}

TEST_F(RendererGLTest, TemporalAntialiasingSeedsItsHistoryThenKeepsNinetyPercent)
{
    renderer.BeginFrame(kWidth, kHeight, 1.0f);
    TAA taa(*renderer.GetBackend(), kWidth, kHeight);
    ASSERT_NE(taa.GetRenderTarget(), nullptr);
    ASSERT_NE(taa.GetHistory(), nullptr);

    // Each frame has to be drawn into the target owned by the TAA object before Run, which takes
    // that target as its input and shows the result.
    renderer.SetRenderTarget(taa.GetRenderTarget());
    ClearTo(1, 0, 0);
    // There is no history yet, so this run copies the frame as it is. Blending with an empty
    // history would show a dark first frame.
    taa.Run(renderer, nullptr);
    EXPECT_FALSE(taa.IsFirstFrame());
    EXPECT_EQ(Pixel(400, 300), (std::vector<uint8_t> { 255, 0, 0, 255 })) << "the first frame is shown unblended";

    // Blue from now on: the red of the first frame fades by 0.9 a frame.
    for (int n = 1; n <= 3; ++n) {
        renderer.SetRenderTarget(taa.GetRenderTarget());
        ClearTo(0, 0, 1);
        taa.Run(renderer, nullptr);
        std::vector<uint8_t> pixel = Pixel(400, 300);
        // Each run keeps 0.9 of the history and takes 0.1 of the new frame. After one blue frame
        // red is about 229.5 and blue 25.5; after three, 0.9^3 = 0.729 leaves about 186 and 69.
        double kept = std::pow(0.9, n);
        // The tolerance grows with n because each blend starts from the rounded result of the one
        // before.
        EXPECT_NEAR(pixel[0], 255 * kept, 2.0 * n) << n;
        EXPECT_NEAR(pixel[2], 255 * (1 - kept), 2.0 * n) << n;
        EXPECT_EQ(pixel[3], 255);
    }
    renderer.EndFrame();
}

TEST(TAAJitter, RepeatsEverySixteenFramesAndShiftsByAtMostHalfAPixel)
{
    // The frame number wraps at 16, so frame 16 repeats frame 0 and frame 17 repeats frame 1.
    EXPECT_EQ(TAA::GetJitter(16), TAA::GetJitter(0));
    EXPECT_EQ(TAA::GetJitter(17), TAA::GetJitter(1));
    EXPECT_EQ(TAA::GetJitter(15), glm::vec2(0.03125f, 0.592593f));

    glm::dmat4 projection = glm::ortho(0.0, 1000.0, 500.0, 0.0, -1.0, 1.0);
    glm::dmat4 jittered = TAA::JitterProjection(projection, 1000, 500, 0);
    // A jitter value v moves an axis by (2v - 1) / size. Zero shift in x means v is 0.5 for frame
    // 0. In y, (2 * 0.333333 - 1) / 500 is about -0.00067; a pixel is 2 / 500 = 0.004 high, so
    // that is a sixth of a pixel.
    EXPECT_EQ(jittered[3][0], projection[3][0]);
    EXPECT_EQ(jittered[3][1], projection[3][1] + (2.0 * double(0.333333f) - 1.0) / 500.0);
    // An orthographic projection keeps w at 1, so changing the translation column alone moves
    // every point by the same amount; scale and depth must stay as they were.
    for (int column = 0; column < 3; ++column)
        EXPECT_EQ(jittered[column], projection[column]);
    EXPECT_EQ(jittered[3][2], projection[3][2]);
}

TEST(FrameQuality, TheQueriesReadTheSevenShortfallCounters)
{
    using Counter = int32_t Statistics::*;
    // Pairs a counter with the answer expected from the minimum coarse query when that counter
    // alone is not zero.
    struct Case {
        Counter counter;
        bool minCoarse;
    };
    // The first two counters fail all three queries. The other five fail the first two queries but
    // still pass the minimum coarse one.
    const Case cases[] = {
        { &Statistics::incomplete_xvg, false },
        { &Statistics::images_loading, false },
        { &Statistics::image_level_fallbacks, true },
        { &Statistics::shape_level_fallbacks, true },
        { &Statistics::missing_dash_textures, true },
        { &Statistics::text_style_mismatches, true },
        { &Statistics::glyph_level_fallbacks, true },
    };
    Statistics clean;
    clean.shapes = 12; // counters that are no shortfall do not count
    EXPECT_TRUE(IsEveryAssetLoaded(clean));
    EXPECT_TRUE(IsFrameInFullQuality(clean));
    EXPECT_TRUE(IsFrameInMinCoarseQuality(clean));
    for (const Case& c : cases) {
        // Built afresh for each case, so one counter is set at a time and a failure points to that
        // counter.
        Statistics statistics;
        statistics.*(c.counter) = 1;
        EXPECT_FALSE(IsEveryAssetLoaded(statistics));
        EXPECT_FALSE(IsFrameInFullQuality(statistics));
        EXPECT_EQ(IsFrameInMinCoarseQuality(statistics), c.minCoarse);
    }
}
