/*
 * Checks the GL back end in two ways: by the calls it makes, which Recorder keeps as text, and by
 * the pixels and statistics that result. Tests clear Recorder::calls before the step they examine,
 * so that setup calls do not count. Expected values are mostly worked out by hand from small
 * sizes, and several tests depend on the state left by their own earlier steps.
 */
#include "gl_fixture.h"

#include <kevra/renderer/renderer.h>

using namespace kevra::render;
using gltest::GLBackendTest;
using gltest::Recorder;

TEST_F(GLBackendTest, TextureBindsGoThroughTheCacheUntilItIsReset)
{
    backend->BindTexture(0); // the cache holds -1 after the reset
    backend->BindTexture(0);
    // Two requests for the same texture reach GL once.
    EXPECT_EQ(Recorder::Named("BindTexture"), std::vector<std::string> { "BindTexture(3553,0)" });
    backend->SelectTextureUnit(0);
    // Unit 0 is already the active one, so selecting it makes no call.
    EXPECT_TRUE(Recorder::Named("ActiveTexture").empty());
    backend->SelectTextureUnit(1);
    backend->BindTexture(0);
    EXPECT_EQ(Recorder::Named("ActiveTexture"), std::vector<std::string> { "ActiveTexture(" + std::to_string(GL_TEXTURE1) + ")" });
    // The cache is kept per unit: texture 0 is bound on unit 0, yet unit 1 needs its own bind. Of
    // three requests, two reach GL, and the statistics count those two.
    EXPECT_EQ(Recorder::Named("BindTexture").size(), 2u);
    EXPECT_EQ(backend->GetFrameStatistics().texture_binds, 2u);

    backend->ResetCachedState();
    // Cleared after the reset, so that only the bind that follows is compared.
    Recorder::calls.clear();
    backend->BindTexture(0);
    EXPECT_EQ(Recorder::calls, std::vector<std::string> { "BindTexture(3553,0)" });
}

TEST_F(GLBackendTest, ClearStatesClearWhatTheyFlagAndRestoreTheClearValues)
{
    backend->LoadState(ClearState());
    // With no flags set, nothing is cleared and GL is not touched at all.
    EXPECT_TRUE(Recorder::calls.empty());

    ClearState clear;
    clear.flags = kClearColor | kClearStencil;
    clear.color[0] = 1;
    clear.color[3] = 1;
    clear.stencil_value = 3;
    clear.stencil_mask = 255;
    backend->LoadState(clear);
    EXPECT_TRUE(Recorder::Has("Clear(" + std::to_string(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT) + ")"));
    EXPECT_EQ(Recorder::calls.back(), "StencilMask(255)");
    // The state asked for red with alpha 1, so a clear colour of four zeros can only come from the
    // restoring step.
    EXPECT_TRUE(Recorder::Has("ClearColor(0,0,0,0)"));
    EXPECT_EQ(Pixel(50, 50), (std::vector<uint8_t> { 255, 0, 0, 255 }));
}

TEST_F(GLBackendTest, RectanglesCountFromTheTopOfTheTarget)
{
    backend->SetScissorRect(0, 0, 10, 10);
    backend->SetViewport({ 5, 20, 30, 40 });
    // The target is 100 rows high. The scissor starts at 100 - 0 - 10 = 90 and the viewport at 100
    // - 20 - 40 = 40.
    EXPECT_EQ(Recorder::calls, (std::vector<std::string> { "Scissor(0,90,10,10)", "Viewport(5,40,30,40)" }));

    // The scissor limits a clear: only rows 90 to 99 from the bottom, the top ten rows.
    RenderState state = RenderState::kDefaultRenderState;
    // The rectangle limits a clear only while the scissor test is on, which the render state
    // decides; a default-constructed state turns it off, as the next test checks.
    backend->LoadState(state);
    ClearState clear;
    clear.flags = kClearColor;
    clear.color[1] = clear.color[3] = 1;
    backend->LoadState(clear);
    // The first point lies inside the 10 by 10 corner. The other two are one step past its lower
    // and right edges, which catches a rectangle that is too large by one.
    EXPECT_EQ(Pixel(5, 5), (std::vector<uint8_t> { 0, 255, 0, 255 }));
    EXPECT_EQ(Pixel(5, 10), (std::vector<uint8_t> { 0, 0, 0, 0 }));
    EXPECT_EQ(Pixel(10, 5), (std::vector<uint8_t> { 0, 0, 0, 0 }));
}

// The constant colour matters to GL only if a factor refers to it. The cases put such a factor in
// the source, in the destination and in neither.
TEST_F(GLBackendTest, RenderStatesSetTheBlendColourOnlyForConstantFactors)
{
    struct Case {
        uint8_t src, dst;
        bool sets;
    };
    for (Case c : { Case { kBlendConstantColor, kBlendZero, true }, Case { kBlendOne, kBlendConstantColor, true },
             Case { kBlendSrcAlpha, kBlendOneMinusSrcAlpha, false } }) {
        Recorder::calls.clear();
        RenderState state;
        state.blend_enable = true;
        state.src_factor = c.src;
        state.dst_factor = c.dst;
        state.blend_color[0] = 0.5f;
        backend->LoadState(state);
        EXPECT_EQ(Recorder::Named("BlendColor").size(), c.sets ? 1u : 0u) << int(c.src) << " " << int(c.dst);
    }
    // The calls were cleared at the start of each round, so this sees only the last case. The
    // statistics are not cleared and add up to three loads.
    EXPECT_TRUE(Recorder::Has("BlendFunc(" + std::to_string(GL_SRC_ALPHA) + "," + std::to_string(GL_ONE_MINUS_SRC_ALPHA) + ")"));
    EXPECT_EQ(backend->GetFrameStatistics().state_loads, 3u);

    Recorder::calls.clear();
    RenderState off;
    off.color_writes_off = true;
    off.stencil_enable = true;
    off.stencil_func = kStencilEqual;
    off.stencil_ref = 2;
    off.stencil_read_mask = 255;
    // Only the pass operation is set. StencilOp takes stencil fail, depth fail and pass in that
    // order, so the first two are expected as GL_KEEP.
    off.stencil_pass_op = kStencilIncrement;
    off.stencil_write_mask = 255;
    backend->LoadState(off);
    EXPECT_TRUE(Recorder::Has("ColorMask(0,0,0,0)"));
    EXPECT_TRUE(Recorder::Has("DepthMask(0)"));
    EXPECT_TRUE(Recorder::Has("StencilFunc(" + std::to_string(GL_EQUAL) + ",2,255)"));
    EXPECT_TRUE(Recorder::Has("StencilOp(" + std::to_string(GL_KEEP) + "," + std::to_string(GL_KEEP) + "," + std::to_string(GL_INCR) + ")"));
    EXPECT_TRUE(Recorder::Has("Disable(" + std::to_string(GL_SCISSOR_TEST) + ")"));
}

TEST_F(GLBackendTest, IndexedDrawsCountTrianglesAndLines)
{
    auto vertices = backend->CreateBufferObject(kVertexBuffer);
    auto indices = backend->CreateBufferObject(kIndexBuffer);
    vertices->Allocate(16 * 8, false);
    indices->Allocate(2 * 16, false);
    backend->SetVertexBuffer(vertices.get(), 0);
    backend->SetIndexBuffer(indices.get(), 0, kIndex16);

    backend->SetVertexState(kVertexP, kTopologyTriangles);
    backend->DrawIndexedPrimitives(7, 0, 0);
    EXPECT_EQ(backend->GetFrameStatistics().triangles, 2u);
    backend->SetVertexState(kVertexP, kTopologyLines);
    backend->DrawIndexedPrimitives(7, 0, 0);
    EXPECT_EQ(backend->GetFrameStatistics().lines, 3u);
    // A draw without indices adds neither lines nor a draw call, so the count stays at the two
    // indexed draws.
    backend->DrawPrimitives(7, 0);
    EXPECT_EQ(backend->GetFrameStatistics().lines, 3u);
    EXPECT_EQ(backend->GetFrameStatistics().draw_calls, 2u);

    // Starting a frame sets the statistics back to zero.
    backend->BeginFrame();
    EXPECT_EQ(backend->GetFrameStatistics().draw_calls, 0u);
}

TEST_F(GLBackendTest, BaseVertexDrawsUseTheExtensionOrOffsetTheVertexPointer)
{
    auto vertices = backend->CreateBufferObject(kVertexBuffer);
    auto indices = backend->CreateBufferObject(kIndexBuffer);
    vertices->Allocate(16 * 20, false);
    indices->Allocate(12, false);
    backend->SetVertexBuffer(vertices.get(), 16);
    // The draws below start at index 1, which is byte 4 + 1 × 2 = 6. Three 16-bit indices then end
    // at byte 12, exactly the buffer's size.
    backend->SetIndexBuffer(indices.get(), 4, kIndex16);
    backend->SetVertexState(kVertexPT, kTopologyTriangles);

    ASSERT_TRUE(backend->GetCapabilitiesGL().draw_base_vertex) << "Mesa offers ARB_draw_elements_base_vertex";
    Recorder::calls.clear();
    backend->DrawIndexedPrimitives(3, 1, 2);
    EXPECT_EQ(Recorder::Named("DrawElementsBaseVertex").size(), 1u);
    // Named matches the whole function name; a prefix match would also find DrawElementsBaseVertex
    // here.
    EXPECT_TRUE(Recorder::Named("DrawElements").empty());

    // Switching the capability off makes the same back end take the other path. The calls are
    // cleared again, so the vertex pointers seen afterwards were set by the draw itself.
    backend->GetCapabilitiesGL().draw_base_vertex = false;
    Recorder::calls.clear();
    backend->DrawIndexedPrimitives(3, 1, 2);
    EXPECT_EQ(Recorder::Named("DrawElements").size(), 1u);
    // The layout's two members start at 16 + 2 × 16 bytes.
    std::vector<std::string> pointers = Recorder::Named("VertexAttribPointer");
    ASSERT_EQ(pointers.size(), 2u);
    // The recorder writes the pointer as p, so the text compares location, component count, type,
    // normalising and the stride of 16.
    EXPECT_EQ(pointers[0], "VertexAttribPointer(0,2," + std::to_string(GL_FLOAT) + ",0,16,p)");
}

TEST_F(GLBackendTest, InternalFormatsCountTheirBytes)
{
    LogCapture log;
    // GL_BGRA is not among the known internal formats, so the answer is the fallback of 4 bytes,
    // with a warning.
    EXPECT_EQ(backend->BytesForInternalFormat(GL_BGRA), 4);
    EXPECT_EQ(log.LevelOf("RenderBackendGL21::BytesForInternalFormat: unknown format " + std::to_string(GL_BGRA)),
        static_cast<int>(kevra::LOG_WARN));
    EXPECT_STREQ(RenderBackendGL::FormatToString(GL_BGRA), "GL_BGRA");
    EXPECT_STREQ(RenderBackendGL::FormatToString(0x1234), "<unknown format>");
    // RGB8 counts as 4 bytes, not 3, so storage sizes and upload statistics for such textures use
    // 4 as well.
    EXPECT_EQ(backend->BytesForInternalFormat(GL_RGB8), 4);
    EXPECT_EQ(backend->BytesForInternalFormat(GL_LUMINANCE8_ALPHA8), 2);
    EXPECT_EQ(backend->BytesForInternalFormat(GL_LUMINANCE8), 1);
    // A value outside the enumeration falls back to GL_RGBA8.
    EXPECT_EQ(backend->SelectInternalFormat(static_cast<TextureFormat>(9)), GL_RGBA8);
    EXPECT_STREQ(GLFramebufferStatusString(GL_FRAMEBUFFER_UNSUPPORTED), "GL_FRAMEBUFFER_UNSUPPORTED");
    EXPECT_STREQ(GLFramebufferStatusString(1), "<UNKNOWN>");
}

TEST_F(GLBackendTest, SurvivingResourcesAreReportedAsLeaks)
{
    auto texture = backend->CreateTextureObject(4, 4, kTextureRGBA, kFilterLinear, nullptr);
    auto buffer = backend->CreateBufferObject(kVertexBuffer);
    // The buffer goes while the back end is alive and leaves the count; the texture is kept on
    // purpose to be the one survivor.
    buffer.reset();
    EXPECT_EQ(backend->GetResourceCount(), 1u);
    LogCapture log;
    backend.reset();
    EXPECT_EQ(log.LevelOf("======== LEAKS DETECTED! ========"), static_cast<int>(kevra::LOG_ERROR));
    EXPECT_TRUE(log.Contains("...RenderBackendGL: found 1 active resources"));
    EXPECT_TRUE(log.Contains("Renderer Backend GL 2.1 shutdown"));
    // Destroyed after its back end, the texture no longer reaches it.
    EXPECT_TRUE(static_cast<TextureObjectGL*>(texture.get())->IsOrphaned());
    // Cleared after the shutdown, so that a delete made by the texture's destructor would show up.
    Recorder::calls.clear();
    texture.reset();
    EXPECT_TRUE(Recorder::calls.empty());
}

TEST_F(GLBackendTest, AFrameTakesTheBoundFramebufferAsTheHost)
{
    GLint bound = 0;
    // Asked through the real function table, so the query is not recorded and gives GL's own
    // answer to compare with.
    Recorder::real.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_NE(bound, 0) << "the headless context draws into a framebuffer object of its own";
    EXPECT_EQ(backend->GetHostFramebuffer(), static_cast<unsigned>(bound));
    EXPECT_EQ(backend->GetType(), 1);
    EXPECT_GT(backend->GetCapabilities().max_texture_size, 0);
}
