/*
 * Drives the renderer through whole frames and checks what reaches the back end. StartFrame opens
 * an 800 × 600 frame with an empty log, a test queues or issues draws, and the recording back end
 * writes one text entry per call into the shared log `calls`, which the expectations count, search
 * or compare in order. Queued commands wait until a submit or execute call plays them back, while
 * rectangle fills and textures go out at once and debug lines go out when the frame ends. Constant
 * records live in frame memory, so building, queueing and playing back a command belong inside one
 * frame.
 */
#include "renderer_fixture.h"

#include <glm/vec4.hpp>

#include <cmath>
#include <string>

namespace kr = kevra::render;
using kr::testing::RecordingBackend;

namespace {

using FrameTest = RendererFixture;

// A mesh command over the renderer's quad with a constant record from frame memory.
kr::Renderer::DrawCommand QuadCommand(kr::Renderer& renderer, kr::AvailableShaders shader, int indexCount = 6)
{
    kr::Renderer::DrawCommand command;
    command.shader = shader;
    // The record comes from frame memory, which EndFrame rewinds, so a command is good only for
    // the frame it was built in. Its type is solid fill whatever the shader, which is why the log
    // shows "record 8" for the GUI program too.
    command.constants = renderer.AllocateFrameRecord<kr::SolidFillShaderConstants>();
    command.mesh = renderer.GetQuadMesh();
    command.index_count = indexCount;
    return command;
}

// Stands in for a movie by counting its displays. The HAL argument is ignored, so the count
// depends only on whether playback reached the movie.
class RecordingMovie final : public kr::SWFObject {
public:
    void Display(kr::ScaleformHAL*) override { ++displays; }
    int displays = 0;
};

// Playback compares each command with the pipeline state left by the one before it, so three equal
// commands bind and load once but still submit and draw three times.
TEST_F(FrameTest, EqualProgramsAndStatesAreBoundAndLoadedOnce)
{
    StartFrame();
    for (int i = 0; i < 3; ++i)
        renderer.Render(QuadCommand(renderer, kr::kShaderSolidFill));
    // The rectangle is x, y, width and height. It is the viewport only during playback, after
    // which the queue is empty.
    renderer.ExecuteDrawCommands({ 10, 20, 300, 200 });
    EXPECT_EQ(calls->Count("Use("), 1);
    EXPECT_EQ(calls->Count("Submit(Solid fill GLSL 1.20, record 8, as 8)"), 3) << "each command's own constants";
    EXPECT_EQ(calls->Count("LoadState(RenderState"), 1);
    EXPECT_EQ(calls->Count("DrawIndexedPrimitives(6, 0, 0)"), 3);
    EXPECT_TRUE(renderer.GetDrawCommands().empty());
    std::vector<std::string> viewports = calls->Matching("SetViewport");
    ASSERT_EQ(viewports.size(), 2u);
    EXPECT_EQ(viewports[0], "SetViewport(10, 20, 300, 200)");
    EXPECT_EQ(viewports[1], "SetViewport(0, 0, 800, 600)") << "back to the whole target";
    EXPECT_EQ(calls->calls.front(), "LoadState(ClearState flags=4 color=(0, 0, 0, 0) stencil=0 mask=255)")
        << "the stencil is cleared before playback";
}

// The command has a texture, a base vertex and a first index, so every kind of call a mesh draw
// can make here has its place in the sequence.
TEST_F(FrameTest, ADrawFollowsTheBackEndsCallOrder)
{
    StartFrame();
    kr::Renderer::DrawCommand command = QuadCommand(renderer, kr::kShaderGUI);
    std::unique_ptr<kr::TextureObject> texture = kr::GetRenderBackend()->CreateTextureObject(4, 4, kr::kTextureRGBA, kr::kFilterLinear, nullptr);
    command.texture = texture.get();
    command.base_vertex = 4;
    command.first_index = 6;
    renderer.Render(command);
    // Creating the texture and queueing come first; clearing here makes entry 0 the first call of
    // the playback itself.
    calls->Clear();
    // Submitting plays the queue without the stencil clear and the viewport changes that
    // ExecuteDrawCommands puts around it.
    renderer.SubmitDrawCommands();
    ASSERT_FALSE(calls->calls.empty());
    // The text between "Bind(texture " and the unit is not fixed, so this entry is matched by its
    // two ends and the rest are compared exactly.
    EXPECT_EQ(calls->calls[0].rfind("Bind(texture ", 0), 0u);
    EXPECT_NE(calls->calls[0].find(", unit 0)"), std::string::npos);
    // The draw logs index count 6, first index 6 and base vertex 4. The 4 in SetVertexState is not
    // that base vertex: FillRect draws with base vertex 0 and logs the same pair.
    std::vector<std::string> expected = {
        "Use(GUI GLSL 1.20)",
        "Submit(GUI GLSL 1.20, record 8, as 1)",
        "LoadState(" + RecordingBackend::Describe(kr::RenderState::kDefaultRenderState) + ")",
        "SetVertexState(0, 4)",
        "SetVertexBuffer(buffer, 0)",
        "SetIndexBuffer(buffer, 0, 0)",
        "DrawIndexedPrimitives(6, 6, 4)",
    };
    EXPECT_EQ(std::vector<std::string>(calls->calls.begin() + 1, calls->calls.end()), expected);
    EXPECT_EQ(calls->Count("SetViewport"), 0) << "submitting leaves the viewport alone";
}

// A movie draws through its own HAL, so afterwards the renderer can't rely on the program and
// state it last set. The second mesh equals the first and would otherwise be drawn without binding
// anything.
TEST_F(FrameTest, AScaleformCommandMakesTheNextMeshBindItsProgramAgainOnAClearedStencil)
{
    StartFrame();
    // The command holds a plain pointer to the movie, so the movie has to live until playback is
    // over.
    RecordingMovie movie;
    kr::Renderer::DrawCommand swf;
    swf.kind = 1;
    swf.movie = &movie;
    // A command of this kind without a movie is passed over entirely: the single ResetCachedState
    // below belongs to the real movie.
    kr::Renderer::DrawCommand noMovie;
    noMovie.kind = 1;
    renderer.Render(QuadCommand(renderer, kr::kShaderSolidFill));
    renderer.Render(swf);
    renderer.Render(noMovie);
    renderer.Render(QuadCommand(renderer, kr::kShaderSolidFill));
    renderer.ExecuteDrawCommands({ 0, 0, 800, 600 });
    EXPECT_EQ(movie.displays, 1);
    EXPECT_EQ(calls->Count("Use(Solid fill GLSL 1.20)"), 2);
    EXPECT_EQ(calls->Count("LoadState(RenderState"), 2) << "the state is loaded again too";
    EXPECT_EQ(calls->Count("ResetCachedState()"), 1);
    EXPECT_EQ(calls->Count("LoadState(ClearState flags=4"), 2) << "before playback and after the movie";
    std::vector<std::string>& log = calls->calls;
    // The position matters as well as the count: the stencil clear must directly follow the reset,
    // so the next mesh doesn't meet stencil values the movie left.
    auto reset = std::find(log.begin(), log.end(), "ResetCachedState()");
    ASSERT_NE(reset, log.end());
    EXPECT_EQ(*(reset + 1), "LoadState(ClearState flags=4 color=(0, 0, 0, 0) stencil=0 mask=255)");
}

// An index count of 0 turns a command into a pure state change: program and state are applied and
// remembered, and only the draw call is left out.
TEST_F(FrameTest, ACommandWithoutIndicesSetsProgramAndStateOnly)
{
    StartFrame();
    kr::Renderer::DrawCommand command = QuadCommand(renderer, kr::kShaderSolidFill, 0);
    command.state.stencil_enable = true;
    renderer.Render(command);
    renderer.ExecuteDrawCommands({ 0, 0, 800, 600 });
    EXPECT_EQ(calls->Count("Use("), 1);
    // Only the stencil differs from the default state: src=1 and dst=3 are the default factors,
    // one and one minus source alpha.
    EXPECT_EQ(calls->Count("LoadState(RenderState blend=1 src=1 dst=3 color=(0, 0, 0, 0) stencil=1"), 1);
    EXPECT_EQ(calls->Count("DrawIndexedPrimitives"), 0);
    EXPECT_EQ(renderer.GetPipelineState().shader, kr::kShaderSolidFill);
}

TEST_F(FrameTest, DrawsThatNeedAProgramThatFailedAreSkipped)
{
    // The inner list names the programs that fail to build. The back end has to be chosen before
    // StartFrame, which brings the renderer up on it.
    UseBackends({ { "Solid fill GLSL 1.20" } });
    StartFrame();
    renderer.Render(QuadCommand(renderer, kr::kShaderSolidFill));
    renderer.Render(QuadCommand(renderer, kr::kShaderGUI));
    renderer.ExecuteDrawCommands({ 0, 0, 800, 600 });
    // Two commands are queued and one is drawn. The solid fill is skipped alone and doesn't stop
    // the GUI draw behind it.
    EXPECT_EQ(calls->Count("DrawIndexedPrimitives"), 1);
    EXPECT_EQ(calls->Count("Use(GUI GLSL 1.20)"), 1);
}

TEST_F(FrameTest, DiscardedCommandsAreNeverDrawn)
{
    StartFrame();
    // This overload queues a whole list in one call, adding one queue entry per command.
    renderer.Render(std::vector<kr::Renderer::DrawCommand> { QuadCommand(renderer, kr::kShaderSolidFill), QuadCommand(renderer, kr::kShaderGUI) });
    EXPECT_EQ(renderer.GetDrawCommands().size(), 2u);
    renderer.DiscardDrawCommands();
    renderer.ExecuteDrawCommands({ 0, 0, 800, 600 });
    EXPECT_EQ(calls->Count("DrawIndexedPrimitives"), 0);
}

TEST_F(FrameTest, RenderStatesCompareByTheirBytes)
{
    kr::RenderState a = kr::RenderState::kDefaultRenderState;
    kr::RenderState b;
    // Assignment has to carry over every byte that SameBytes looks at, or a copied state would
    // count as a change and be loaded again.
    b = a;
    EXPECT_TRUE(a.SameBytes(b));
    b.stencil_ref = 1;
    EXPECT_FALSE(a.SameBytes(b));
    b = kr::RenderState::kDefaultRenderState;
    // The default component is 0.0f, which == calls equal to -0.0f, but the sign bit differs. A
    // byte comparison therefore at worst loads a state once too often and never misses a change.
    b.blend_color[3] = -0.0f;
    EXPECT_FALSE(a.SameBytes(b)) << "minus zero is another state";
    EXPECT_TRUE(a.blend_enable);
    EXPECT_EQ(a.src_factor, kr::kBlendOne);
    EXPECT_EQ(a.dst_factor, kr::kBlendOneMinusSrcAlpha);
    EXPECT_TRUE(a.scissor_enable);
    EXPECT_FALSE(a.color_writes_off);
    // The reset state differs from the default one in blending and scissoring, and its shader -1
    // equals no program used here, so the first draw after a reset binds and loads everything.
    const kr::RenderState& reset = kr::Renderer::kResetPipelineState.state;
    EXPECT_FALSE(reset.blend_enable);
    EXPECT_FALSE(reset.scissor_enable);
    EXPECT_EQ(kr::Renderer::kResetPipelineState.shader, -1);
}

TEST_F(FrameTest, BeginFrameResizesOnlyWhenSizeOrPointSizeChanged)
{
    renderer.Init();
    renderer.OnNewContext();
    // Five frames follow, each moving the index on by one, so the first has this index and the
    // last has this plus 4.
    int firstFrame = renderer.GetFrameIndex() + 1;
    renderer.BeginFrame(800, 600, 1.0f);
    renderer.EndFrame();
    // The first frame sets the surface size; clearing the log leaves only later changes to count.
    calls->Clear();
    renderer.BeginFrame(800, 600, 1.0f);
    EXPECT_EQ(calls->Count("SetFramebufferSize"), 0);
    renderer.EndFrame();
    renderer.BeginFrame(800, 600, 2.0f);
    EXPECT_EQ(calls->Count("SetFramebufferSize(800, 600)"), 1) << "a point size alone changes the surface";
    EXPECT_EQ(renderer.GetPointSize(), 2.0f);
    renderer.EndFrame();
    // NaN compares unequal even to itself, so both NaN frames resize: one call for 2.0 and two for
    // NaN make the 3 below.
    renderer.BeginFrame(800, 600, std::nanf(""));
    renderer.EndFrame();
    renderer.BeginFrame(800, 600, std::nanf(""));
    EXPECT_EQ(calls->Count("SetFramebufferSize(800, 600)"), 3) << "a point size that is not a number always differs";
    renderer.EndFrame();
    EXPECT_EQ(renderer.GetFrameIndex(), firstFrame + 4);
    EXPECT_EQ(renderer.GetStatistics().frames, 5);
}

// The whole log is compared, so an extra call fails as surely as a swapped one. The clear has to
// come after the render target is set, or it would wipe whatever was bound before.
TEST_F(FrameTest, AFrameBeginsAndEndsInTheBackEndsOrder)
{
    renderer.Init();
    renderer.OnNewContext();
    calls->Clear();
    renderer.BeginFrame(640, 480, 1.0f);
    renderer.ClearFramebuffer();
    renderer.EndFrame();
    std::vector<std::string> expected = {
        "BeginFrame()",
        "SetFramebufferSize(640, 480)",
        "SetRenderTarget(window, unforced)",
        "ResetCachedState()",
        "LoadState(ClearState flags=7 color=(0, 0, 0, 0) stencil=0 mask=255)",
        "SetViewport(0, 0, 640, 480)",
        "ResetCachedState()",
    };
    EXPECT_EQ(calls->calls, expected);
    EXPECT_GE(renderer.GetRendererTime(), 0.0);
    EXPECT_GT(renderer.GetFrameStartTime(), 0.0);
}

TEST_F(FrameTest, FrameMemoryIsRewoundAtTheEndOfTheFrame)
{
    StartFrame();
    void* first = renderer.AllocateFrameMemory(64, 16);
    ASSERT_NE(first, nullptr);
    // An allocation can't span blocks, so callers must expect null for an oversized request; the
    // failed request leaves the frame usable.
    EXPECT_EQ(renderer.AllocateFrameMemory(kr::Renderer::kFrameMemoryBlockSize + 1, 16), nullptr) << "larger than a block";
    renderer.EndFrame();
    renderer.BeginFrame(800, 600, 1.0f);
    // The first request of the new frame gets the old address back, so a pointer kept past
    // EndFrame would see another frame's data.
    EXPECT_EQ(renderer.AllocateFrameMemory(64, 16), first);
}

// The debug-line buffer grows in 16 KiB steps and is orphaned while it is large enough.
struct DebugLineCase {
    const char* name;
    int before; // lines of an earlier frame that sized the buffer, 0 for none
    int lines;
    // Text to be found in the single sizing call: a new size for a buffer that grows,
    // "Reallocate(buffer" for one that is reused.
    const char* expected;
};

class DebugLineTest : public RendererFixture, public ::testing::WithParamInterface<DebugLineCase> {};

TEST_P(DebugLineTest, SizesTheBufferForTheLines)
{
    const DebugLineCase& c = GetParam();
    StartFrame();
    for (int i = 0; i < c.before; ++i)
        renderer.DebugLine({ 0, 0 }, { 1, 1 }, { 1, 1, 1, 1 });
    renderer.EndFrame();
    renderer.BeginFrame(800, 600, 1.0f);
    // Only the second frame is measured. The first merely leaves behind a buffer of the wanted
    // size, or none when it had no lines.
    calls->Clear();
    for (int i = 0; i < c.lines; ++i)
        renderer.DebugLine({ 0, 0 }, { 10, 10 }, { 1, 0, 0, 1 });
    renderer.EndFrame();
    ASSERT_NE(renderer.GetDebugLineBuffer(), nullptr);
    std::vector<std::string> sizing = calls->Matching("Allocate(");
    std::vector<std::string> orphaning = calls->Matching("Reallocate(");
    // "Reallocate(" doesn't contain "Allocate(" with its capital A, so no call lands in both
    // lists, and the sum shows that the buffer is either grown or orphaned.
    ASSERT_EQ(sizing.size() + orphaning.size(), 1u);
    std::string call = sizing.empty() ? orphaning[0] : sizing[0];
    EXPECT_NE(call.find(c.expected), std::string::npos) << call;
    EXPECT_EQ(calls->Count("Upload(buffer"), 1);
    // All lines go up in one piece from offset 0. A line is two vertices of 16 bytes, so 600 lines
    // are 19200 bytes and 1200 vertices.
    EXPECT_NE(calls->Matching("Upload(buffer")[0].find(", 0, " + std::to_string(32 * c.lines) + ")"), std::string::npos);
    EXPECT_EQ(calls->Count("Use(Debug tools shader GLSL 1.20)"), 1);
    EXPECT_EQ(calls->Count("SetVertexState(1, 2)"), 1);
    EXPECT_EQ(calls->Count("DrawPrimitives(" + std::to_string(2 * c.lines) + ", 0)"), 1);
}

// Growing goes to the step above the bytes needed, even when they fill a step exactly: 512 × 32 =
// 16384 gives 32768 on an empty buffer, while one line (32 bytes) gives 16384. A buffer that
// exists is kept as long as the bytes fit, so 16384 is enough for 512 lines but not for 600. The
// case names use only letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Renderer, DebugLineTest,
    ::testing::Values(DebugLineCase { "600_lines_grow_an_empty_buffer", 0, 600, ", 32768, dynamic)" },
        DebugLineCase { "512_lines_grow_an_empty_buffer", 0, 512, ", 32768, dynamic)" },
        DebugLineCase { "512_lines_keep_a_16384_byte_buffer", 1, 512, "Reallocate(buffer" },
        DebugLineCase { "600_lines_outgrow_a_16384_byte_buffer", 1, 600, ", 32768, dynamic)" }),
    [](const auto& info) { return std::string(info.param.name); });

// EndFrame must forget the lines once they are drawn, or the next frame would show them again.
TEST_F(FrameTest, DebugLinesAreDrawnOnceAndThenForgotten)
{
    StartFrame();
    renderer.EndFrame();
    renderer.BeginFrame(800, 600, 1.0f);
    calls->Clear();
    renderer.EndFrame();
    EXPECT_EQ(calls->Count("DrawPrimitives"), 0) << "no lines, no drawing";
    renderer.BeginFrame(800, 600, 1.0f);
    renderer.DebugLine({ 1, 2 }, { 3, 4 }, { 1, 1, 1, 1 });
    renderer.EndFrame();
    renderer.BeginFrame(800, 600, 1.0f);
    calls->Clear();
    renderer.EndFrame();
    EXPECT_EQ(calls->Count("DrawPrimitives"), 0);
}

TEST_F(FrameTest, FillRectDrawsAColourAtOnceAndNothingForABitmapFill)
{
    StartFrame();
    renderer.FillRect(10, 20, 100, 50, kevra::Color { 1, 0, 0, 1 });
    EXPECT_EQ(calls->Count("Use(Solid fill GLSL 1.20)"), 1);
    EXPECT_EQ(calls->Count("SetVertexState(0, 4)"), 1);
    EXPECT_EQ(calls->Count("DrawIndexedPrimitives(6, 0, 0)"), 1);
    EXPECT_TRUE(renderer.GetDrawCommands().empty()) << "not queued";
    calls->Clear();
    // The bitmap overload returns without touching the back end, so not even a state is loaded.
    renderer.FillRect(10, 20, 100, 50, kr::BitmapFillDef {});
    EXPECT_TRUE(calls->calls.empty());
}

TEST_F(FrameTest, FillRectMapsTheQuadOntoTheWindowRectangle)
{
    StartFrame();
    renderer.FillRect(10, 20, 100, 50, kevra::Color { 1, 0, 0, 1 });
    ASSERT_EQ(calls->submitted.size(), 1u);
    // The record type is checked before the matrix is read, since only then is the matrix known to
    // be that of a solid fill.
    ASSERT_EQ(calls->submitted[0].type, kr::kConstantsSolidFill);
    const glm::mat4& mvp = calls->submitted[0].mvp_matrix;
    // The quad spans -1 to 1, and its (-1, -1) corner has to land at the top left, so the matrix
    // flips y: pixel (10, 20) of 800 × 600 is clip (-0.975, 0.933).
    glm::vec4 topLeft = mvp * glm::vec4(-1, -1, 0, 1);
    glm::vec4 bottomRight = mvp * glm::vec4(1, 1, 0, 1);
    // Clip space to window pixels, y from the top, within single-precision rounding.
    EXPECT_NEAR((topLeft.x + 1) * 400, 10, 1e-3);
    EXPECT_NEAR((1 - topLeft.y) * 300, 20, 1e-3);
    EXPECT_NEAR((bottomRight.x + 1) * 400, 110, 1e-3);
    EXPECT_NEAR((1 - bottomRight.y) * 300, 70, 1e-3);
}

TEST_F(FrameTest, DrawTextureUsesTheGuiProgramOnTheColouredUnitQuad)
{
    StartFrame();
    renderer.DrawTexture(nullptr, 0, 0, 10, 10);
    EXPECT_TRUE(calls->calls.empty()) << "a texture still loading draws nothing";
    std::unique_ptr<kr::TextureObject> texture = kr::GetRenderBackend()->CreateTextureObject(2, 2, kr::kTextureRGBA, kr::kFilterLinear, nullptr);
    // Making the texture is not part of the draw; without this the first entry need not be the
    // bind.
    calls->Clear();
    renderer.DrawTexture(texture.get(), 5, 5, 10, 10);
    ASSERT_FALSE(calls->calls.empty());
    EXPECT_EQ(calls->calls.front().rfind("Bind(texture", 0), 0u);
    EXPECT_EQ(calls->Count("Use(GUI GLSL 1.20)"), 1);
    // The first number is the mesh's vertex type: 4 for the coloured unit quad, where the plain
    // quad gives 0.
    EXPECT_EQ(calls->Count("SetVertexState(4, 4)"), 1);
    EXPECT_EQ(calls->Count("DrawIndexedPrimitives(6, 0, 0)"), 1);
}

} // namespace
