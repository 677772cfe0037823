// Playing a frame's queued draw commands through the renderer, which binds a program and
// loads a state only when they change, against issuing every command's back-end calls
// without that cache, both on the recording back end in the same run.

#include <kevra/renderer/renderer.h>
#include <kevra/renderer/testing/recording_backend.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace kr = kevra::render;

namespace {

constexpr int kCommands = 20000;
constexpr int kStates = 50;
// A scene pass queues its draws grouped by material, so each state covers a run of commands.
constexpr int kRun = kCommands / kStates;

struct Scene {
    Scene()
    {
        renderer.SetBackendFactory(kr::testing::RecordingBackend::Factory(calls));
        renderer.Init();
        renderer.OnNewContext();
        renderer.BeginFrame(1920, 1080, 1.0f);
        constants.resize(kCommands);
        for (int i = 0; i < kCommands; ++i) {
            int group = i / kRun;
            kr::Renderer::DrawCommand command;
            command.shader = group % 2 ? kr::kShaderSolidFill : kr::kShaderAlphaCutout;
            command.constants = &constants[static_cast<std::size_t>(i)];
            command.state = kr::RenderState::kDefaultRenderState;
            command.state.stencil_enable = group % 3 != 0;
            command.state.stencil_ref = static_cast<uint8_t>(group);
            command.mesh = renderer.GetQuadMesh();
            command.index_count = 6;
            commands.push_back(command);
        }
    }
    ~Scene()
    {
        renderer.EndFrame();
        renderer.Shutdown();
        renderer.SetBackendFactory(nullptr);
    }

    // The renderer's playback: stencil clear, viewport, commands, viewport.
    void Cached()
    {
        renderer.Render(commands);
        renderer.ExecuteDrawCommands({ 0, 0, 1920, 1080 });
    }

    // The same calls with every program bind and state load issued.
    void Uncached()
    {
        kr::RenderBackend* backend = kr::GetRenderBackend();
        kr::ClearState stencil;
        stencil.flags = kr::kClearStencil;
        stencil.stencil_mask = 255;
        backend->LoadState(stencil);
        backend->SetViewport({ 0, 0, 1920, 1080 });
        for (kr::Renderer::DrawCommand& command : commands) {
            kr::ShaderObject* program = renderer.GetShaderManager().GetShader(command.shader);
            program->Use();
            program->Submit(*command.constants);
            backend->LoadState(command.state);
            const kr::GPUMesh* mesh = command.mesh;
            backend->SetVertexState(mesh->vertex_type, command.topology);
            backend->SetVertexBuffer(mesh->vertices.buffer, static_cast<int>(mesh->vertices.offset));
            backend->SetIndexBuffer(mesh->indices.buffer, static_cast<int>(mesh->indices.offset), kr::kIndex16);
            backend->DrawIndexedPrimitives(command.index_count, command.first_index, command.base_vertex);
        }
        backend->SetViewport({ 0, 0, 1920, 1080 });
    }

    std::size_t TakeCalls()
    {
        std::size_t count = calls->calls.size();
        calls->Clear();
        return count;
    }

    kr::Renderer& renderer = *kr::GetRenderer();
    std::shared_ptr<kr::testing::CallLog> calls = std::make_shared<kr::testing::CallLog>();
    std::vector<kr::SolidFillShaderConstants> constants;
    std::vector<kr::Renderer::DrawCommand> commands;
};

// `cached`: through the renderer's playback, else every call issued.
void BM_PlayCommands(benchmark::State& state, bool cached)
{
    Scene scene;
    std::size_t calls = 0;
    for (auto _ : state) {
        if (cached)
            scene.Cached();
        else
            scene.Uncached();
        calls = scene.TakeCalls();
    }
    state.counters["backend_calls"] = static_cast<double>(calls);
}
BENCHMARK_CAPTURE(BM_PlayCommands, with_state_cache, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlayCommands, without_state_cache, false)->Unit(benchmark::kMillisecond);

// Both in one loop, so the ratio compares the two under the same machine load; the
// recording back end's own bookkeeping (writing and dropping its log) counts on both sides.
void BM_CachedOverUncached(benchmark::State& state)
{
    Scene scene;
    double cachedSeconds = 0, uncachedSeconds = 0;
    std::size_t cachedCalls = 0, uncachedCalls = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        scene.Cached();
        cachedCalls = scene.TakeCalls();
        auto middle = std::chrono::steady_clock::now();
        scene.Uncached();
        uncachedCalls = scene.TakeCalls();
        auto end = std::chrono::steady_clock::now();
        cachedSeconds += std::chrono::duration<double>(middle - start).count();
        uncachedSeconds += std::chrono::duration<double>(end - middle).count();
    }
    state.counters["time_ratio"] = uncachedSeconds > 0 ? cachedSeconds / uncachedSeconds : 0;
    state.counters["calls_saved"] = static_cast<double>(uncachedCalls) - static_cast<double>(cachedCalls);
}
BENCHMARK(BM_CachedOverUncached)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
