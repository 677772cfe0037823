/*
 * Runs the shader programs of the GL 2.1 table on the real driver and compares single pixels with
 * values worked out by hand. Draw() builds the program, uploads four vertices and the shared index
 * list, submits the constants and issues one draw; a test then reads the frame through Pixel() and
 * compares with Near(). Expected values allow for pixel centres lying half a pixel in, so column
 * 50 of 100 samples offset 0.505.
 */
#include "gl_fixture.h"

#include <cmath>

using namespace kevra::render;
using gltest::GLBackendTest;
using gltest::Recorder;

namespace {

constexpr uint16_t kQuad[6] = { 0, 1, 2, 2, 3, 0 };

// Programs drawn into the 100 × 100 frame by quads of their own layout.
class ShaderProgramTest : public GLBackendTest {
protected:
    std::unique_ptr<ShaderObject> Program(AvailableShaders id)
    {
        const ShadersResource::ShaderData& data = GetShadersGL21()[static_cast<std::size_t>(id)];
        auto program = backend->CreateShaderObject(data.name, data.constant_type, data.vertex_source, data.fragment_source);
        // An assertion that returns cannot be used in a function with a result, so an invalid
        // program is reported here and still returned.
        EXPECT_TRUE(program->IsValid()) << data.name << ": " << program->GetErrors();
        return program;
    }

    // Draws the quad's four vertices with the program and its constants, blending off.
    template <typename Vertex>
    void Draw(AvailableShaders id, ShaderConstant& constants, VertexType layout, const Vertex (&vertices)[4])
    {
        auto program = Program(id);
        auto vertexBuffer = backend->CreateBufferObject(kVertexBuffer);
        auto indexBuffer = backend->CreateBufferObject(kIndexBuffer);
        vertexBuffer->Allocate(sizeof(vertices), false);
        vertexBuffer->Upload(0, sizeof(vertices), vertices);
        indexBuffer->Allocate(sizeof(kQuad), false);
        indexBuffer->Upload(0, sizeof(kQuad), kQuad);
        RenderState state = RenderState::kDefaultRenderState;
        // With blending off, the pixel holds exactly what the shader put out, including its alpha;
        // otherwise translucent results would mix with the frame.
        state.blend_enable = false;
        backend->LoadState(state);
        // Use comes before Submit because GL sets uniforms on the program in use.
        program->Use();
        program->Submit(constants);
        backend->SetVertexState(layout, kTopologyTriangles);
        backend->SetVertexBuffer(vertexBuffer.get(), 0);
        backend->SetIndexBuffer(indexBuffer.get(), 0, kIndex16);
        backend->DrawIndexedPrimitives(6, 0, 0);
    }

    // Fills the frame with a gradient of the given constants.
    template <typename Constants>
    void DrawGradient(AvailableShaders id, Constants& constants)
    {
        // The corners are already in clip space and cover the frame, so gradient points are given
        // in the same -1 to 1 range.
        const VertexP corners[4] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
        Draw(id, constants, kVertexP, corners);
    }

    static void Near(const std::vector<uint8_t>& actual, const std::vector<int>& expected, int tolerance = 2)
    {
        // Stops on a size mismatch, so the loop never indexes past the expected values.
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i], expected[i], tolerance) << "channel " << i;
    }
};

void SetColor(float* out, float r, float g, float b, float a)
{
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

} // namespace

TEST_F(ShaderProgramTest, EveryProgramOfTheTableBuilds)
{
    for (int i = 0; i < kNumShaders; ++i) {
        auto id = static_cast<AvailableShaders>(i);
        auto program = Program(id);
        auto* gl = static_cast<ShaderObjectGL*>(program.get());
        EXPECT_EQ(program->GetName(), kShaderNames[static_cast<std::size_t>(i)]);
        // The program must hold one location for each uniform name listed for its constant type.
        EXPECT_EQ(gl->GetLocations().size(), ShaderObjectGL::UniformNames(GetShadersGL21()[static_cast<std::size_t>(i)].constant_type).size());
    }
}

TEST_F(ShaderProgramTest, SimpleLinearGradientsHoldTheirEndColoursOutsideTheStops)
{
    SimpleLinearGradientShaderConstants c;
    c.p0[0] = -1; // offset 0 at the left edge, 1 at the right
    c.p1[0] = 1;
    SetColor(c.colors[0], 1, 0, 0, 1);
    SetColor(c.colors[1], 0, 0, 1, 1);
    // Column 10 sits at offset 0.105, below the first stop, and column 90 at 0.905, past the last,
    // so both keep an end colour. Column 50 is (0.505 - 0.25) / 0.5 = 0.51 of the way, close to an
    // even mix.
    c.steps[0] = 0.25f;
    c.steps[1] = 0.75f;
    DrawGradient(kShaderSimpleLinearGradient, c);
    Near(Pixel(10, 50), { 255, 0, 0, 255 });
    Near(Pixel(90, 50), { 0, 0, 255, 255 });
    Near(Pixel(50, 50), { 127, 0, 127, 255 }, 4);
}

TEST_F(ShaderProgramTest, ComplexGradientsReadTheUpperStopsOnlyBeyondEight)
{
    for (int count : { 8, 9 }) {
        GradientShaderConstants c;
        c.p0[0] = -1;
        c.p1[0] = 1;
        // The two counts straddle the limit of eight: with 8 the result must stay pure red, with 9
        // the first green entry must take part.
        c.count = count;
        for (int k = 0; k < 8; ++k) {
            SetColor(c.colors[k], 1, 0, 0, 1);
            c.steps[k] = static_cast<float>(k) / 7.0f;
        }
        // Entries a short gradient must never reach: green, with falling stops that mix
        // in 37.5 % of green at offset 0.25 when read.
        for (int k = 8; k < GradientShaderConstants::kMaxStops; ++k) {
            SetColor(c.colors[k], 0, 1, 0, 1);
            // With nine stops the last pair runs from step 1 to step -1, so offset 0.25 gives
            // (0.25 - 1) / (-1 - 1) = 0.375. That makes red 159 and green 96.
            c.steps[k] = -1.0f - static_cast<float>(k - 8);
        }
        DrawGradient(kShaderComplexGradient, c);
        if (count == 8)
            Near(Pixel(25, 50), { 255, 0, 0, 255 });
        else
            Near(Pixel(25, 50), { 159, 96, 0, 255 }, 4);
    }
}

TEST_F(ShaderProgramTest, SpreadModesFoldOffsetsBackIntoTheGradient)
{
    // Offset 0 at the left edge, 2 at the right: pixel columns 12, 62 and 87 sit at
    // offsets 0.25, 1.25 and 1.75.
    struct Case {
        int repeat, reflect, same;
    };
    // Repeating turns 1.25 at column 62 into 0.25; reflecting turns 1.75 at column 87 into 2 -
    // 1.75 = 0.25. Both must match column 12, a quarter of the way from red to blue.
    for (Case mode : { Case { 1, 0, 62 }, Case { 0, 1, 87 } }) {
        GradientShaderConstants c;
        c.p0[0] = -1;
        c.p1[0] = 0;
        c.count = 2;
        c.spread_repeat = mode.repeat;
        c.spread_reflect = mode.reflect;
        SetColor(c.colors[0], 1, 0, 0, 1);
        // All the later entries repeat the final blue stop, so the result does not depend on how
        // far the shader reads past the second one.
        for (int k = 1; k < GradientShaderConstants::kMaxStops; ++k) {
            SetColor(c.colors[k], 0, 0, 1, 1);
            c.steps[k] = 1;
        }
        DrawGradient(kShaderComplexGradient, c);
        std::vector<uint8_t> quarter = Pixel(12, 50);
        Near(quarter, { 191, 0, 64, 255 }, 4);
        std::vector<uint8_t> folded = Pixel(mode.same, 50);
        Near(folded, { quarter[0], quarter[1], quarter[2], quarter[3] });
    }
}

TEST_F(ShaderProgramTest, ImageClipRectanglesCutThePictureInsteadOfScalingIt)
{
    // Two texels: red on the left half, green on the right.
    const uint8_t texels[8] = { 255, 0, 0, 255, 0, 255, 0, 255 };
    auto texture = backend->CreateTextureObject(2, 1, kTextureRGBA, kFilterNearest, texels);
    texture->Bind(0);
    TiledImageShaderConstants c;
    // Image pixels 0 … 100 onto the frame.
    c.mvp_matrix = glm::mat4(1.0f);
    // A scale of 0.02 and a shift of -1 take image pixel 0 to -1 and pixel 100 to 1.
    c.mvp_matrix[0][0] = c.mvp_matrix[1][1] = 0.02f;
    c.mvp_matrix[3][0] = c.mvp_matrix[3][1] = -1.0f;
    c.image_size[0] = c.image_size[1] = 100;
    c.edge_uv_scale[0] = c.edge_uv_scale[1] = 0.01f;
    // The clip keeps the left half. Cut, column 45 still shows the red texel; scaled into 50
    // pixels it would sample at 45.5 / 50 = 0.91 and turn green. Column 55 lies outside and stays
    // empty.
    SetColor(c.clip_rect, 0, 0, 50, 100);
    const VertexPI corners[4] = { { 0, 0, 0, 0 }, { 1, 0, 0, 0 }, { 1, 1, 0, 0 }, { 0, 1, 0, 0 } };
    Draw(kShaderImage, c, kVertexPI, corners);
    Near(Pixel(45, 50), { 255, 0, 0, 255 });
    Near(Pixel(5, 50), { 255, 0, 0, 255 });
    Near(Pixel(55, 50), { 0, 0, 0, 0 });
}

TEST_F(ShaderProgramTest, ColourTransformsWorkOnUnpremultipliedColours)
{
    // Half-transparent red, premultiplied; the transform doubles red and adds blue.
    const uint8_t texel[4] = { 128, 0, 0, 128 };
    auto texture = backend->CreateTextureObject(1, 1, kTextureRGBA, kFilterNearest, texel);
    texture->Bind(0);
    BitmapFillShaderConstants c;
    // Unpremultiplied, the texel is full red at half alpha. Doubling clamps red to 1 and the
    // addition gives blue 0.5; multiplied by alpha again, that is 128, 0, 64, 128. Working on the
    // premultiplied values would give red 255 and blue 128 instead.
    SetColor(c.color_mul, 2, 1, 1, 1);
    SetColor(c.color_add, 0, 0, 0.5f, 0);
    const VertexP corners[4] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
    Draw(kShaderBitmapFillCxform, c, kVertexP, corners);
    Near(Pixel(50, 50), { 128, 0, 64, 128 });
}
