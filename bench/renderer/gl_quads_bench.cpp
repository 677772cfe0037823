// A frame of 10,000 textured quads drawn one draw call each through the OpenGL back end,
// against a hand-written GL 2.1 loop drawing the same quads with the same texture and
// program through the same entry points, both on Mesa's llvmpipe in the same run.

#include <kevra/renderer/gl/render_backend_gl.h>
#include <kevra/renderer/gl/resources_gl.h>

#include <platform/gl/context.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace kr = kevra::render;

namespace {

// The grid below is 100 quads wide, so this count gives exactly 100 rows.
constexpr int kQuads = 10000;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// Holds one texture, one program and one pair of buffers that both loops draw from, so the two
// differ only in the calls made for each quad.
struct Scene {
    Scene()
    {
        context = ::platform::gl::createHeadlessContext(kWidth, kHeight);
        // The benchmarks recognise this early return by the null backend.
        if (!context)
            return;
        backend = kr::CreateBackendGL21();
        backend->LoadCapabilities();
        backend->SetFramebufferSize(kWidth, kHeight);
        backend->BeginFrame();
        backend->ResetCachedState();
        gl = static_cast<kr::RenderBackendGL*>(backend.get())->Functions();

        std::vector<uint8_t> texels(64 * 64 * 4, 200);
        texture = backend->CreateTextureObject(64, 64, kr::kTextureRGBA, kr::kFilterLinear, texels.data());
        const kr::ShadersResource::ShaderData& gui = backend->GetShaders()[kr::kShaderGUI];
        program = backend->CreateShaderObject(gui.name, gui.constant_type, gui.vertex_source, gui.fragment_source);

        // 100 × 100 small quads over the frame, each with its own four vertices.
        std::vector<kr::VertexPTC> vertices;
        for (int i = 0; i < kQuads; ++i) {
            // Positions run from -1 to 1 in steps of 0.02. Quad 250 is column 50 of row 2, so it
            // starts at (0, -0.96). A side of 0.018 leaves a gap of 0.002 to the next quad.
            float x = -1.0f + 0.02f * static_cast<float>(i % 100), y = -1.0f + 0.02f * static_cast<float>(i / 100);
            vertices.push_back({ x, y, 0, 0, 0xFFFFFFFFu });
            vertices.push_back({ x + 0.018f, y, 1, 0, 0xFFFFFFFFu });
            vertices.push_back({ x + 0.018f, y + 0.018f, 1, 1, 0xFFFFFFFFu });
            vertices.push_back({ x, y + 0.018f, 0, 1, 0xFFFFFFFFu });
        }
        // One set of six indices serves every quad; the base vertex moves it along. Quad 3 uses
        // base 12 and so reads vertices 12, 13, 14, 14, 15, 12.
        const uint16_t indices[6] = { 0, 1, 2, 2, 3, 0 };
        int bytes = static_cast<int>(vertices.size() * sizeof(kr::VertexPTC));
        vertexBuffer = backend->CreateBufferObject(kr::kVertexBuffer);
        vertexBuffer->Allocate(bytes, false);
        vertexBuffer->Upload(0, bytes, vertices.data());
        indexBuffer = backend->CreateBufferObject(kr::kIndexBuffer);
        indexBuffer->Allocate(sizeof(indices), false);
        indexBuffer->Upload(0, sizeof(indices), indices);
    }
    // Buffers, program and texture go before the back end that created them, and the context,
    // declared first, is destroyed last. After a failed start these resets act on null pointers
    // and do nothing.
    ~Scene()
    {
        indexBuffer.reset();
        vertexBuffer.reset();
        program.reset();
        texture.reset();
        backend.reset();
    }

    // Common start of both loops: cached state dropped, default state loaded, frame cleared,
    // texture and program bound. Keep per-frame work here so that it weighs equally on both sides.
    void BeginFrame()
    {
        backend->BeginFrame();
        backend->ResetCachedState();
        backend->LoadState(kr::RenderState::kDefaultRenderState);
        kr::ClearState clear;
        clear.flags = kr::kClearColor;
        backend->LoadState(clear);
        texture->Bind(0);
        program->Use();
        kr::GUIShaderConstants constants;
        program->Submit(constants);
    }

    // Repeats the texture, vertex and index bindings for every quad although they never change,
    // which measures the back end's cost per draw when each quad is treated as a separate mesh.
    void ThroughTheBackEnd()
    {
        BeginFrame();
        for (int i = 0; i < kQuads; ++i) {
            texture->Bind(0);
            backend->SetVertexState(kr::kVertexPTC, kr::kTopologyTriangles);
            backend->SetVertexBuffer(vertexBuffer.get(), 0);
            backend->SetIndexBuffer(indexBuffer.get(), 0, kr::kIndex16);
            backend->DrawIndexedPrimitives(6, 0, 4 * i);
        }
        // Waits for the rendering itself; without it the loop could end with work still pending.
        gl.Finish();
    }

    // Makes the buffer, attribute and draw calls directly, leaving the texture as BeginFrame bound
    // it. The back end doesn't see these changes, so the cache reset in BeginFrame is what lets
    // its calls follow a pass of this loop.
    void HandWritten()
    {
        BeginFrame();
        GLuint vertexName = static_cast<kr::BufferObjectGL*>(vertexBuffer.get())->GetName();
        GLuint indexName = static_cast<kr::BufferObjectGL*>(indexBuffer.get())->GetName();
        for (int i = 0; i < kQuads; ++i) {
            // The array buffer must be bound before the attribute pointers are set, since each
            // pointer captures the buffer bound at that moment.
            gl.BindBuffer(GL_ARRAY_BUFFER, vertexName);
            gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexName);
            const auto stride = static_cast<GLsizei>(sizeof(kr::VertexPTC));
            gl.EnableVertexAttribArray(kr::kAttribPosition);
            gl.VertexAttribPointer(kr::kAttribPosition, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
            gl.EnableVertexAttribArray(kr::kAttribTexcoord);
            // The texture coordinates follow two 4-byte floats of position, hence offset 8; two
            // more floats put the colour at 16. These offsets must match the layout of VertexPTC.
            gl.VertexAttribPointer(kr::kAttribTexcoord, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(8));
            gl.EnableVertexAttribArray(kr::kAttribColor);
            // GL_TRUE normalizes the bytes, so 0xFF reaches the shader as 1.0.
            gl.VertexAttribPointer(kr::kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<const void*>(16));
            gl.DrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, 4 * i);
        }
        gl.Finish();
    }

    std::unique_ptr<::platform::gl::Context> context;
    std::unique_ptr<kr::RenderBackend> backend;
    kr::GLFunctions gl;
    std::unique_ptr<kr::TextureObject> texture;
    std::unique_ptr<kr::ShaderObject> program;
    std::unique_ptr<kr::BufferObject> vertexBuffer;
    std::unique_ptr<kr::BufferObject> indexBuffer;
};

} // namespace

static void BM_QuadsThroughTheBackEnd(benchmark::State& state)
{
    Scene scene;
    if (!scene.backend) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (auto _ : state)
        scene.ThroughTheBackEnd();
    // Counting quads over all iterations makes the reported rate quads per second.
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_QuadsThroughTheBackEnd)->Unit(benchmark::kMillisecond);

static void BM_QuadsHandWrittenGL(benchmark::State& state)
{
    Scene scene;
    if (!scene.backend) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (auto _ : state)
        scene.HandWritten();
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_QuadsHandWrittenGL)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
