/*
 * Checks how buffers, textures, render targets and capture buffers turn into GL calls. Each test
 * creates a resource through the fixture's back end, then compares the recorded calls, the frame
 * statistics or pixels read back with what is expected. Some tests empty the record again after
 * creation, so that only the calls of the step under test are counted. The casts to GL classes
 * reach object names that the general interface does not give.
 */
#include "gl_fixture.h"

using namespace kevra::render;
using gltest::GLBackendTest;
using gltest::Recorder;

namespace {
std::string Enum(GLenum value)
{
    return std::to_string(value);
}
} // namespace

TEST_F(GLBackendTest, DynamicBuffersKeepStreamingWhenReallocated)
{
    auto buffer = backend->CreateBufferObject(kVertexBuffer);
    buffer->Allocate(64, true);
    Recorder::calls.clear();
    // Reallocating must repeat the size and the usage given to Allocate: 64 bytes, null data and
    // GL_STREAM_DRAW, which came from the true argument.
    buffer->Reallocate();
    EXPECT_EQ(Recorder::Named("BufferData"), std::vector<std::string> { "BufferData(" + Enum(GL_ARRAY_BUFFER) + ",64,0," + Enum(GL_STREAM_DRAW) + ")" });
    EXPECT_EQ(static_cast<BufferObjectGL*>(buffer.get())->GetUsage(), static_cast<GLenum>(GL_STREAM_DRAW));

    auto indices = backend->CreateBufferObject(kIndexBuffer);
    indices->Allocate(12, false);
    const uint16_t data[6] = { 0, 1, 2, 2, 3, 0 };
    indices->Upload(0, sizeof(data), data);
    // Allocate reserves storage with null data and Upload fills it separately, so only the upload
    // counts in the statistics: six 16-bit indices make one upload of 12 bytes.
    EXPECT_TRUE(Recorder::Has("BufferData(" + Enum(GL_ELEMENT_ARRAY_BUFFER) + ",12,0," + Enum(GL_STATIC_DRAW) + ")"));
    EXPECT_EQ(backend->GetFrameStatistics().buffer_uploads, 1u);
    EXPECT_EQ(backend->GetFrameStatistics().buffer_bytes, 12u);
}

TEST_F(GLBackendTest, TexturesChangeTheirWrapModeOnlyWhenItDiffers)
{
    auto texture = backend->CreateTextureObject(256, 256, kTextureRGB, kFilterNearest, nullptr);
    // 256 * 256 * 4 = 262144.
    EXPECT_EQ(texture->GetStorageSize(), 262144) << "GL_RGB8 counts four bytes a pixel";
    EXPECT_TRUE(Recorder::Has("TexParameteri(" + Enum(GL_TEXTURE_2D) + "," + Enum(GL_TEXTURE_MIN_FILTER) + "," + Enum(GL_NEAREST) + ")"));
    Recorder::calls.clear();
    // A new texture already clamps to the edge, so asking for that mode again must reach GL with
    // nothing at all.
    texture->SetWrapMode(kWrapClampToEdge);
    EXPECT_TRUE(Recorder::calls.empty());
    texture->SetWrapMode(kWrapRepeat);
    EXPECT_EQ(Recorder::Named("TexParameteri").size(), 4u) << "filters again, then both wrap directions";
    EXPECT_TRUE(Recorder::Has("TexParameteri(" + Enum(GL_TEXTURE_2D) + "," + Enum(GL_TEXTURE_WRAP_T) + "," + Enum(GL_REPEAT) + ")"));

    const uint8_t pixels[4 * 3] = {};
    texture->Bind(0);
    texture->UploadSubImage(0, 0, 2, 2, pixels);
    // Creation with null pixels is not counted as an upload, which leaves one. Its size follows
    // the storage rule of four bytes a pixel, 2 * 2 * 4 = 16, although the RGB source holds only
    // 12 bytes.
    EXPECT_EQ(backend->GetFrameStatistics().texture_uploads, 1u);
    EXPECT_EQ(backend->GetFrameStatistics().texture_bytes, 16u);
}

TEST_F(GLBackendTest, RenderTargetsTakeDepthAndStencilFromOneRenderbufferWhenPacked)
{
    for (bool stencil : { true, false }) {
        // Emptied in both rounds, so the renderbuffer count below belongs to one target.
        Recorder::calls.clear();
        auto target = backend->CreateRenderTarget(32, 16, stencil);
        ASSERT_TRUE(target) << stencil;
        auto* gl = static_cast<RenderTargetGL*>(target.get());
        EXPECT_NE(gl->GetDepthRenderbuffer(), 0u);
        // Zero in both rounds for different reasons: with stencil, the packed renderbuffer is
        // reported as the depth one; without, there is no stencil storage.
        EXPECT_EQ(gl->GetStencilRenderbuffer(), 0u);
        EXPECT_EQ(Recorder::Named("GenRenderbuffers").size(), 1u);
        EXPECT_TRUE(Recorder::Has("RenderbufferStorage(" + Enum(GL_RENDERBUFFER) + ","
            + Enum(stencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT16) + ",32,16)"));
        EXPECT_EQ(target->GetTexture()->GetWidth(), 32);
        // Made and checked, the back end is on the window's framebuffer again.
        EXPECT_EQ(Recorder::calls.back(), "Scissor(0,0,100,100)");
        EXPECT_EQ(backend->GetRenderTarget(), nullptr);

        backend->SetRenderTarget(target.get(), false);
        EXPECT_EQ(backend->GetRenderTargetHeight(), 16);
        EXPECT_EQ(backend->GetCurrentFramebuffer(), gl->GetFramebuffer());
        // Loading a ClearState performs the clear. Only blue and alpha are set, so the expected
        // opaque blue also relies on red and green starting at zero.
        ClearState clear;
        clear.flags = kClearColor | kClearDepth | kClearStencil;
        clear.color[2] = clear.color[3] = 1;
        clear.stencil_mask = 255;
        backend->LoadState(clear);
        std::vector<uint8_t> pixel(4);
        backend->ReadPixels(1, 1, pixel.data());
        EXPECT_EQ(pixel, (std::vector<uint8_t> { 0, 0, 255, 255 }));
        // The target is destroyed at the end of the round, so the back end is moved off it first.
        backend->SetRenderTarget(nullptr, false);
    }
}

TEST_F(GLBackendTest, RenderTargetsWithoutPackedDepthStencilTakeTwoRenderbuffers)
{
    // Switched off by hand before the target is created, so that the path with two renderbuffers
    // runs even where the context supports packing.
    backend->GetCapabilitiesGL().packed_depth_stencil = false;
    LogCapture log;
    auto target = backend->CreateRenderTarget(32, 16, true);
    EXPECT_EQ(Recorder::Named("GenRenderbuffers").size(), 2u);
    EXPECT_TRUE(Recorder::Has("RenderbufferStorage(" + Enum(GL_RENDERBUFFER) + "," + Enum(GL_STENCIL_INDEX8) + ",32,16)"));
    // Whether the framebuffer is complete depends on the driver, so both outcomes are accepted. A
    // refusal must still delete both renderbuffers and the framebuffer, and leave a resource count
    // of zero.
    if (!target) {
        // Mesa's driver refuses separate depth and stencil: logged, freed, none handed out.
        EXPECT_EQ(log.LevelOf("RenderTargetGL::CheckStatus: GL_FRAMEBUFFER_UNSUPPORTED (36061)"), static_cast<int>(kevra::LOG_ERROR));
        EXPECT_EQ(Recorder::Named("DeleteRenderbuffers").size(), 2u);
        EXPECT_EQ(Recorder::Named("DeleteFramebuffers").size(), 1u);
    }
    EXPECT_EQ(backend->GetResourceCount(), target ? 2u : 0u) << "the target and its colour texture";
}

TEST_F(GLBackendTest, CaptureBuffersReadFromTheTopOfTheFrame)
{
    auto direct = backend->CreateCaptureBuffer(100, 100, false);
    ASSERT_TRUE(direct);
    EXPECT_TRUE(direct->IsReady());
    EXPECT_TRUE(Recorder::calls.empty()) << "reading the current framebuffer needs nothing of its own";
    std::vector<uint8_t> out(10 * 10 * 4);
    EXPECT_TRUE(direct->ReadPixels(0, 0, 10, 10, out.data()));
    // GL counts rows from the bottom, so ten rows from the top of a 100-row frame start at 100 - 0
    // - 10 = 90.
    EXPECT_EQ(Recorder::Named("ReadPixels").front(), "ReadPixels(0,90,10,10," + Enum(GL_RGBA) + "," + Enum(GL_UNSIGNED_BYTE) + ",p)");

    // Green on the top ten rows, read through a framebuffer of the capture's own.
    backend->LoadState(RenderState::kDefaultRenderState);
    // The scissor limits the clear to rows 0 to 9 from the top, which makes row 9 the last green
    // one and row 10 the first untouched one. A capture that is off by one row fails one of the
    // two reads below.
    backend->SetScissorRect(0, 0, 100, 10);
    ClearState clear;
    clear.flags = kClearColor;
    clear.color[1] = clear.color[3] = 1;
    backend->LoadState(clear);
    auto offscreen = backend->CreateCaptureBuffer(100, 100, true);
    ASSERT_TRUE(offscreen);
    EXPECT_NE(static_cast<CaptureBufferGL3*>(offscreen.get())->GetFramebuffer(), 0u);
    std::vector<uint8_t> top(4), below(4);
    EXPECT_TRUE(offscreen->ReadPixels(3, 9, 1, 1, top.data()));
    EXPECT_TRUE(offscreen->ReadPixels(3, 10, 1, 1, below.data()));
    EXPECT_EQ(top, (std::vector<uint8_t> { 0, 255, 0, 255 }));
    EXPECT_EQ(below, (std::vector<uint8_t> { 0, 0, 0, 0 }));
    GLint bound = 0;
    // Asks GL itself through the real table: the answer does not depend on what the back end
    // believes is bound, and the query stays out of the record.
    Recorder::real.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<unsigned>(bound), backend->GetHostFramebuffer()) << "the frame's framebuffer is bound again";

    EXPECT_TRUE(offscreen->Resize(50, 50));
    EXPECT_EQ(offscreen->GetHeight(), 50);
}
