/*
 * Checks drawing into offscreen targets and the antialiasing of the window. Each test starts
 * inside a frame of 800 by 600 that SetUp has begun, and follows which render target the back end
 * has bound, where null stands for the window. Beginning an offscreen render binds the target's
 * drawing target, and ending it restores the one that was bound before. The supersampling tests
 * use the same frame calls, with a larger target that is resolved at the end of the frame.
 */
#include "renderer_fixture.h"

#include <kevra/renderer/offscreen.h>
#include <kevra/renderer/taa.h>
#include <kevra/renderer/view.h>

#include <gtest/gtest.h>

using namespace kevra::render;

namespace {
class OffscreenTest : public RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        StartFrame(800, 600);
    }
    // The tests share one renderer, so the mode is put back to none first, while the renderer is
    // still initialized; the base TearDown then shuts it down.
    void TearDown() override
    {
        renderer.SetAntialiasMode(kAntialiasNone);
        RendererFixture::TearDown();
    }
};
} // namespace

TEST_F(OffscreenTest, TargetsDrawAtTheirPointSize)
{
    OffscreenTarget* smooth = renderer.CreateOffscreenTarget(256, 256, true);
    ASSERT_NE(smooth, nullptr);
    EXPECT_EQ(smooth->GetWidth(), 256);
    EXPECT_EQ(smooth->GetHeight(), 256);
    EXPECT_EQ(smooth->Impl().GetPointSize(), 2);
    // A smooth target draws at two points per pixel, 2 × 256 = 512 a side, while its reported size
    // stays 256.
    EXPECT_EQ(smooth->Impl().GetDrawingTarget()->GetWidth(), 512);
    EXPECT_EQ(smooth->Impl().GetDrawingTarget()->GetHeight(), 512);
    OffscreenTarget* plain = renderer.CreateOffscreenTarget(100, 50, false);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->Impl().GetPointSize(), 1);
    // At point size 1 there is nothing to scale down, so drawing and output share one target.
    EXPECT_EQ(plain->Impl().GetDrawingTarget(), plain->Impl().GetOutputTarget());

    // While a target is bound the pass draws at its point size and is not jittered.
    renderer.SetAntialiasMode(kAntialiasTAA);
    // Taken after the mode change and compared later, so the test does not depend on which target
    // the frame uses under this mode.
    RenderTarget* before = renderer.GetBackend()->GetRenderTarget();
    renderer.BeginOffscreenRender(smooth);
    EXPECT_EQ(renderer.GetBackend()->GetRenderTarget(), smooth->Impl().GetDrawingTarget());
    ViewDef def;
    def.camera.SetOrtho(0, 256, 0, 256, -1, 1);
    def.viewport = Viewport { 0, 0, 256, 256 };
    View view = renderer.MakePassView(def);
    EXPECT_EQ(view.viewport.width, 512);
    EXPECT_EQ(view.scale, 2.0f);
    // The projection must equal the camera's own exactly, although the temporal mode is on; a
    // jitter offset would make the two differ.
    EXPECT_EQ(view.projection, def.camera.ComputeProjectionMatrix());
    renderer.EndOffscreenRender();
    EXPECT_EQ(renderer.GetBackend()->GetRenderTarget(), before);
    EXPECT_EQ(renderer.GetCurrentOffscreenTarget(), nullptr);
}

TEST_F(OffscreenTest, DeletingSwapsTheLastIntoTheGap)
{
    OffscreenTarget* first = renderer.CreateOffscreenTarget(10, 10, false);
    OffscreenTarget* second = renderer.CreateOffscreenTarget(20, 20, false);
    OffscreenTarget* third = renderer.CreateOffscreenTarget(30, 30, false);
    ASSERT_NE(third, nullptr);
    // The first of three goes, which leaves a gap at the front. The pointers `second` and `third`
    // were taken before and must still reach the same objects, whatever happens to the order of
    // the list.
    renderer.DeleteOffscreenTarget(first);
    EXPECT_EQ(renderer.GetNumOffscreenTargets(), 2u);
    EXPECT_EQ(second->GetWidth(), 20) << "the others stay valid";
    EXPECT_EQ(third->GetWidth(), 30);
    renderer.DeleteOffscreenTarget(nullptr);
    EXPECT_EQ(renderer.GetNumOffscreenTargets(), 2u);

    // Deleting the bound target ends its render first.
    renderer.BeginOffscreenRender(second);
    renderer.DeleteOffscreenTarget(second);
    EXPECT_EQ(renderer.GetCurrentOffscreenTarget(), nullptr);
    EXPECT_EQ(renderer.GetBackend()->GetRenderTarget(), nullptr);
    EXPECT_EQ(renderer.GetNumOffscreenTargets(), 1u);
}

TEST_F(OffscreenTest, TheWindowsAntialiasingFollowsTheMode)
{
    renderer.SetAntialiasMode(kAntialiasSSAA);
    SSAA* ssaa = renderer.GetSupersampling();
    ASSERT_NE(ssaa, nullptr);
    // Supersampling doubles both sides of the window: 800 × 600 becomes 1600 × 1200.
    EXPECT_EQ(ssaa->GetRenderTarget()->GetWidth(), 1600);
    EXPECT_EQ(ssaa->GetRenderTarget()->GetHeight(), 1200);
    renderer.SetAntialiasMode(kAntialiasSSAA);
    EXPECT_EQ(renderer.GetSupersampling(), ssaa) << "the same mode rebuilds nothing";

    // A frame draws into the supersampled target and resolves onto the window.
    renderer.EndFrame();
    renderer.BeginFrame(800, 600, 1.0f);
    EXPECT_EQ(renderer.GetBackend()->GetRenderTarget(), ssaa->GetRenderTarget());
    calls->Clear();
    renderer.EndFrame();
    EXPECT_EQ(renderer.GetBackend()->GetRenderTarget(), nullptr);
    // The shader left in the pipeline state shows that the resolve was drawn as a fullscreen
    // texture.
    EXPECT_EQ(renderer.GetPipelineState().shader, kShaderFullscreenTexture);

    renderer.BeginFrame(400, 300, 1.0f); // a new size rebuilds it
    // Fetched anew, because the rebuild for the new size need not keep the object `ssaa` points
    // at. The width is now 2 × 400.
    ASSERT_NE(renderer.GetSupersampling(), nullptr);
    EXPECT_EQ(renderer.GetSupersampling()->GetRenderTarget()->GetWidth(), 800);

    renderer.SetAntialiasMode(kAntialiasTAA);
    EXPECT_EQ(renderer.GetSupersampling(), nullptr);
    ASSERT_NE(renderer.GetTemporalAntialiasing(), nullptr);
    renderer.SetAntialiasMode(kAntialiasNone);
    EXPECT_EQ(renderer.GetTemporalAntialiasing(), nullptr);
}

// Offscreen renders do not nest. The second begin logs a message and leaves the first target
// bound, so a single end is enough to get back to the window.
TEST_F(OffscreenTest, ASecondBeginBeforeTheEndIsRefused)
{
    OffscreenTarget* first = renderer.CreateOffscreenTarget(10, 10, false);
    OffscreenTarget* second = renderer.CreateOffscreenTarget(20, 20, false);
    ASSERT_NE(second, nullptr);
    renderer.BeginOffscreenRender(first);
    LogCapture log;
    renderer.BeginOffscreenRender(second);
    EXPECT_EQ(log.LevelOf("Renderer::BeginOffscreenRender: an offscreen render is already active"), 4);
    EXPECT_EQ(renderer.GetBackend()->GetRenderTarget(), first->Impl().GetDrawingTarget());
    // The end still goes back to the window, not to the first target.
    renderer.EndOffscreenRender();
    EXPECT_EQ(renderer.GetBackend()->GetRenderTarget(), nullptr);
}
