// A frame of 2,000 filled and stroked canvas shapes and 200 image tiles through the whole
// renderer (scene gathering, culling, level choice, records and queued commands) on Mesa's
// llvmpipe, against a bare loop that draws the same meshes, textures and records straight
// through the back end in the same run.

#include <kevra/engine/job_system.h>
#include <kevra/renderer/entity_impl.h>
#include <kevra/renderer/gl/render_backend_gl.h>
#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/scene.h>
#include <kevra/renderer/scene_impl.h>
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/view.h>

#include <platform/gl/context.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace kr = kevra::render;

namespace {

// The context, camera and viewport all use this size, so one scene unit covers one pixel and the
// placements below read as pixel positions.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kShapes = 2000;
constexpr int kImages = 20; // of ten tiles each

// Owns the scene and the captured command list behind both benchmarks. The constructor fills the
// scene and ends in Capture; after that Ours walks the scene through the renderer, while BareLoop
// replays the copied commands. The renderer is a process-wide instance that the destructor shuts
// down, so only one Frame may be alive at a time.
struct Frame {
    Frame()
    {
        // Without a context the constructor stops before it touches the renderer, commands stays
        // empty and the destructor has nothing to undo.
        context = ::platform::gl::createHeadlessContext(kWidth, kHeight);
        if (!context)
            return;
        // The job system found here is kept so that the destructor can put it back before jobs, a
        // member of this object, goes away.
        previousJobs = kevra::SwapJobSystem(&jobs);
        // The cast to RenderBackendGL near the end of the constructor relies on the back end that
        // a null factory gives.
        renderer.SetBackendFactory(nullptr);
        renderer.Init();
        renderer.OnNewContext();
        if (!renderer.IsReady())
            return;
        scene = renderer.CreateScene();
        kr::SceneImpl& impl = scene->GetImpl();

        // 50 × 40 squares, each filled and outlined, every one a model of its own.
        for (int i = 0; i < kShapes; ++i) {
            auto shape = std::make_shared<kr::Shape2D>();
            shape->BeginPath(kr::FillStyle(kevra::Color { 0.2f, 0.4f, float(i % 7) / 7.0f, 1 }));
            shape->DrawRectangle(0, 0, 16, 16);
            shape->EndPath();
            shape->SetLineStyle2(kr::FillStyle(kevra::Color { 0, 0, 0, 1 }), 2.0, kr::kCapButt, kr::kCapButt, kr::kJoinMiter, 4.0f);
            // The outline is traced again because EndPath has already ended the filled path;
            // Stroke works on this second one.
            shape->DrawRectangle(0, 0, 16, 16);
            shape->Stroke();
            kr::CanvasEntityImpl* canvas = impl.CreateCanvasEntity();
            canvas->Insert(std::shared_ptr<kr::DrawingInterface>(shape));
            // Shape 137 is column 37 of row 2 and lands at (744, 42). The last one, 1999, lands at
            // (984, 745), so its 16-unit square still fits the 1024 × 768 frame.
            canvas->SetTransform(glm::dvec2(4 + 20 * (i % 50), 4 + 19 * (i / 50)), glm::dvec2(1, 1), 0.0);
            // Every level is loaded up front, so whichever one the renderer picks, the timed
            // passes don't pay for preparing it.
            for (int level = 0; level < kr::ShapeModelLocal::kNumLevels; ++level)
                canvas->GetShapes()[0]->Preload(level);
        }

        // One image of 5 × 2 tiles shown twenty times, every tile on screen.
        kr::TileLayout layout(2100, 1000, 512, 8);
        // No file has to be read: the calls below hand the model its layout, its tiles and the end
        // of level 0 directly, in that order.
        image = static_cast<kr::ImageModelLocal*>(
            renderer.GetModels().CreateImageModel("bench", kevra::Path(kevra::NONE, "/nonexistent/bench.png"), false));
        image->Load();
        image->OnMipmapLayoutCalculated(2100, 1000, { layout });
        for (int tile = 0; tile < layout.GetNumTiles(); ++tile) {
            int x, y, w, h;
            layout.GetFullTileRect(tile, x, y, w, h);
            kr::UniqueImageData data = kr::image::AllocImageData(w, h, kr::ImageType::RGBA, kr::ImageAllocPadding::None);
            // The fill goes by stride, which covers any padding at the row ends, and widens before
            // multiplying so the byte count isn't computed in int.
            std::fill(data->Pixels(), data->Pixels() + static_cast<std::ptrdiff_t>(data->stride) * h, uint8_t(128));
            image->OnTile(0, tile, *data);
        }
        image->OnMiplevelFinished(0);
        for (int i = 0; i < kImages; ++i) {
            kr::ImageEntityImpl* entity = impl.CreateImageEntity();
            entity->SetModel(image);
            entity->SetSize(210, 100);
            // Image 7 is column 2 of row 1 and is placed at (510, 260). Columns are 200 apart and
            // images 210 wide, so neighbours overlap by 10.
            entity->SetTransform(glm::dvec2(110 + 200 * (i % 5), 110 + 150 * (i / 5)), glm::dvec2(1, 1), 0.0);
        }

        // Bottom is kHeight and top is 0, which makes y grow downwards.
        view.camera.SetOrtho(0, kWidth, kHeight, 0, -1, 1);
        view.viewport = kr::Viewport { 0, 0, kWidth, kHeight };
        gl = static_cast<kr::RenderBackendGL*>(renderer.GetBackend())->Functions();
        Capture();
    }
    // The scene goes before the renderer it was created by. The context is a member and is
    // destroyed after this body, so it still exists during Shutdown.
    ~Frame()
    {
        if (!context)
            return;
        scene.reset();
        renderer.Shutdown();
        kevra::SwapJobSystem(previousJobs);
    }
    // An empty command list also counts as not ready, since BareLoop would then time a frame
    // without draws.
    bool Ready() const { return context && renderer.IsReady() && !commands.empty(); }

    // The commands one pass queues, with copies of their records the reference can keep.
    void Capture()
    {
        // A complete frame runs first. The second one stops after queuing, so its commands are
        // still in the renderer's list to be copied.
        renderer.BeginFrame(kWidth, kHeight, 1.0f);
        renderer.RenderScene(scene, view, true);
        renderer.EndFrame();
        renderer.BeginFrame(kWidth, kHeight, 1.0f);
        kr::View pass = renderer.MakePassView(view);
        std::vector<kr::EntityImpl*> all;
        scene->GetImpl().AddAllEntities(all);
        renderer.RenderViewEntities(scene->GetImpl().GetRootEntity(), all, pass);
        for (const kr::Renderer::DrawCommand& c : renderer.GetDrawCommands()) {
            // BareLoop dereferences constants for each command, so one without a record can't be
            // kept.
            if (!c.constants)
                continue;
            // The type tag decides which cast is valid. Records of other types are left out
            // together with their commands, which keeps the lists in step.
            if (c.constants->type == kr::kConstantsSolidFill)
                solids.push_back(*static_cast<const kr::SolidFillShaderConstants*>(c.constants));
            else if (c.constants->type == kr::kConstantsTiledImage)
                tiles.push_back(*static_cast<const kr::TiledImageShaderConstants*>(c.constants));
            else
                continue;
            commands.push_back(c);
        }
        // Records live in vectors that no longer grow: point the copies at them.
        std::size_t s = 0, t = 0;
        // The nth command of a type gets the nth record of that type, as both were pushed in queue
        // order: fill, tile, fill becomes solids[0], tiles[0], solids[1]. The type is read through
        // the old pointer, so this must come before the queue is discarded.
        for (kr::Renderer::DrawCommand& c : commands)
            c.constants = c.constants->type == kr::kConstantsSolidFill ? static_cast<kr::ShaderConstant*>(&solids[s++]) : &tiles[t++];
        renderer.DiscardDrawCommands();
        renderer.EndFrame();
    }

    void Ours()
    {
        renderer.BeginFrame(kWidth, kHeight, 1.0f);
        renderer.ClearFramebuffer();
        renderer.RenderScene(scene, view, false);
        renderer.EndFrame();
        // Finish blocks until the drawing is complete, so the time includes rasterizing and not
        // just issuing the calls. BareLoop ends the same way.
        gl.Finish();
    }

    // Issues each command's calls in captured order, with no gathering, culling or sorting and no
    // check for a repeated program or state.
    void BareLoop()
    {
        kr::RenderBackend* backend = renderer.GetBackend();
        backend->BeginFrame();
        backend->ResetCachedState();
        renderer.ClearFramebuffer();
        backend->SetViewport(view.viewport);
        for (kr::Renderer::DrawCommand& c : commands) {
            if (c.texture)
                c.texture->Bind(0);
            kr::ShaderObject* program = renderer.GetShaderManager().GetShader(c.shader);
            program->Use();
            // Submit has to follow Use, because OpenGL sets uniforms on the program in use.
            program->Submit(*c.constants);
            backend->LoadState(c.state);
            backend->SetVertexState(c.mesh->vertex_type, c.topology);
            backend->SetVertexBuffer(c.mesh->vertices.buffer, static_cast<int>(c.mesh->vertices.offset));
            backend->SetIndexBuffer(c.mesh->indices.buffer, static_cast<int>(c.mesh->indices.offset), kr::kIndex16);
            backend->DrawIndexedPrimitives(c.index_count, c.first_index, c.base_vertex);
        }
        gl.Finish();
    }

    kevra::JobSystem jobs { [] { return 0.0; } }; // never started: nothing runs behind the frame
    kevra::IJobSystem* previousJobs = nullptr;
    kr::Renderer& renderer = kr::Renderer::Instance();
    std::unique_ptr<::platform::gl::Context> context;
    std::shared_ptr<kr::Scene> scene;
    kr::ImageModelLocal* image = nullptr;
    kr::ViewDef view;
    kr::GLFunctions gl;
    // The constants pointers lead into solids and tiles, so neither vector may grow after Capture.
    // The mesh pointers aren't copies either, so the scene and renderer must outlive the replay.
    std::vector<kr::Renderer::DrawCommand> commands;
    std::vector<kr::SolidFillShaderConstants> solids;
    std::vector<kr::TiledImageShaderConstants> tiles;
};

} // namespace

static void BM_CanvasFrame_Ours(benchmark::State& state)
{
    Frame frame;
    if (!frame.Ready()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (auto _ : state)
        frame.Ours();
    // Counts the commands Capture kept, not the draws measured during the loop.
    state.counters["draws"] = static_cast<double>(frame.commands.size());
}
BENCHMARK(BM_CanvasFrame_Ours)->Name("canvas frame 2000 shapes + 200 tiles/ours")->Unit(benchmark::kMillisecond);

static void BM_CanvasFrame_BareLoop(benchmark::State& state)
{
    Frame frame;
    if (!frame.Ready()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (auto _ : state)
        frame.BareLoop();
    state.counters["goal"] = 1.3; // the largest ratio of our time to this one's
}
BENCHMARK(BM_CanvasFrame_BareLoop)
    ->Name("canvas frame 2000 shapes + 200 tiles/reference:bare back-end loop")
    ->Unit(benchmark::kMillisecond);

