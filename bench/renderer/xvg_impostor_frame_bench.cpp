// A frame showing 200 converted movies through their impostor bitmaps (the choice between
// vectors and bitmap included) on Mesa's llvmpipe, against the same bitmap drawn by 200
// plain image entities in the same run.

#include "../../core/image/jobs/tests/manual_job_system.h"
#include "../../core/xvg/tests/swf_writer.h"

#include <kevra/engine/job_system.h>
#include <kevra/renderer/entity_impl.h>
#include <kevra/renderer/gl/render_backend_gl.h>
#include <kevra/renderer/glyph_cache.h>
#include <kevra/renderer/image/image_model.h>
#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/scene.h>
#include <kevra/renderer/scene_impl.h>
#include <kevra/renderer/view.h>
#include <kevra/renderer/xvg/xvg_entity_impl.h>
#include <kevra/renderer/xvg/xvg_model.h>

#include <platform/gl/context.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace kr = kevra::render;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// The grid below places these in 20 columns and 10 rows, so the last one stands at (980, 660),
// inside the 1024 by 768 frame. Raising the count adds rows, and an eleventh row would start at y
// 730.
constexpr int kMovies = 200;

// Builds the two scenes to compare and owns all they need. The constructor returns early on a
// failure and leaves ready false, so a benchmark must test ready before it draws.
struct Frame {
    Frame()
    {
        dir = fs::temp_directory_path() / ("kevra_xvg_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir / "cache");
        context = ::platform::gl::createHeadlessContext(kWidth, kHeight);
        if (!context)
            return;
        // The old job system is kept because the destructor puts it back. From here on, background
        // work is driven by the RunUntilIdle calls below.
        previousJobs = kevra::SwapJobSystem(&jobs);
        // Draw casts the back end to RenderBackendGL without a check, so a factory making another
        // kind must not stay installed from elsewhere.
        renderer.SetBackendFactory(nullptr);
        renderer.Init();
        renderer.OnNewContext();
        if (!renderer.IsReady())
            return;
        xvg = std::make_unique<kr::XVGModels>(renderer.GetModels(), renderer.GetGlyphManager().GetShapeCache());
        auto bytes = ::xvg::testing::BuildSwf({ ::xvg::testing::SquareShapeTag(1, 400), ::xvg::testing::PlaceObject2Tag(1, 1, 200, 100),
            ::xvg::testing::ShowFrameTag(), ::xvg::testing::EndTag() });
        // The stream is a temporary, destroyed at the end of this statement, so the movie is
        // flushed and closed before the model loads it.
        std::ofstream((dir / "m.swf").string(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        auto* model = static_cast<kr::XVGModelLocal*>(
            xvg->CreateXVGModel("bench", kevra::Path(kevra::NONE, (dir / "m.swf").string()), kevra::Path(kevra::NONE, (dir / "cache").string())));
        model->Load();
        jobs.RunUntilIdle();

        movies = renderer.CreateScene();
        images = renderer.CreateScene();
        std::vector<kr::XVGEntityImpl*> shown;
        for (int i = 0; i < kMovies; ++i) {
            auto* entity = movies->GetImpl().CreateEntity<kr::XVGEntityImpl>();
            entity->SetModel(model, {});
            // Column is i % 20 and row is i / 20: movie 47 is in column 7, row 2, at (380, 170).
            entity->SetTransform(glm::dvec2(30 + 50 * (i % 20), 30 + 70 * (i / 20)), glm::dvec2(2, 2), 0.0);
            shown.push_back(entity);
        }
        // The impostor is rendered once, written and loaded.
        for (int i = 0; i < 50 && !shown.back()->IsLoaded(); ++i) {
            // No scene is drawn in these rounds. The jobs left by one frame finish before the next
            // begins, and the limit of 50 keeps a failed conversion from looping forever.
            renderer.BeginFrame(kWidth, kHeight, 1.0f);
            renderer.EndFrame();
            jobs.RunUntilIdle();
        }
        if (!shown.back()->IsLoaded() || !shown.back()->GetImpostor())
            return;
        for (kr::XVGEntityImpl* movie : shown) {
            kr::ImageEntityImpl* image = images->GetImpl().CreateImageEntity();
            // The image takes the movie's own impostor, size and transform, so both scenes show
            // the same bitmap in the same places and differ only in the entity type.
            image->SetModel(movie->GetImpostor());
            glm::vec2 size = movie->GetImpostorSize();
            image->SetSize(size.x, size.y);
            image->SetTransform(movie->GetTransform());
        }
        // The ranges match the viewport's size, so one scene unit is one pixel and the grid
        // positions can be read as pixels.
        view.camera.SetOrtho(0, kWidth, kHeight, 0, -1, 1);
        view.viewport = kr::Viewport { 0, 0, kWidth, kHeight };
        // Both scenes once, so that every level is resident before timing.
        for (int i = 0; i < 10; ++i) {
            Draw(movies);
            Draw(images);
            jobs.RunUntilIdle();
        }
        ready = true;
    }
    ~Frame()
    {
        // Without a context the job system was never swapped, and restoring previousJobs would
        // install null. Otherwise the scenes and models go before the renderer they came from
        // shuts down, and the context, a member, is destroyed only after this body.
        if (context) {
            movies.reset();
            images.reset();
            xvg.reset();
            renderer.Shutdown();
            kevra::SwapJobSystem(previousJobs);
        }
        // Outside the condition because the folder is made before the context is tried.
        fs::remove_all(dir);
    }

    kr::RenderPassFlags Draw(const std::shared_ptr<kr::Scene>& scene)
    {
        renderer.BeginFrame(kWidth, kHeight, 1.0f);
        renderer.ClearFramebuffer();
        kr::RenderPassFlags flags = renderer.RenderScene(scene, view, false);
        renderer.EndFrame();
        // Waits for the GL work to complete. Without it the timing could end with commands still
        // queued, and one frame's cost would spill into the next.
        static_cast<kr::RenderBackendGL*>(renderer.GetBackend())->Functions().Finish();
        return flags;
    }

    fs::path dir;
    imagetest::ManualJobSystem jobs;
    kevra::IJobSystem* previousJobs = nullptr;
    kr::Renderer& renderer = kr::Renderer::Instance();
    std::unique_ptr<::platform::gl::Context> context;
    std::unique_ptr<kr::XVGModels> xvg;
    std::shared_ptr<kr::Scene> movies;
    std::shared_ptr<kr::Scene> images;
    kr::ViewDef view;
    bool ready = false;
};

} // namespace

static void BM_XVGImpostorFrame_Ours(benchmark::State& state)
{
    // Built before the timed loop, so conversion and warm-up are not measured.
    Frame frame;
    if (!frame.ready) {
        state.SkipWithError("no OpenGL context or no impostor");
        return;
    }
    for (auto _ : state)
        frame.Draw(frame.movies);
    // A plain counter, reported as read after the loop and not divided by the iterations.
    state.counters["image_draws"] = static_cast<double>(frame.renderer.GetStatistics().image_draw_calls);
}
BENCHMARK(BM_XVGImpostorFrame_Ours)->Name("xvg frame 200 impostors/ours")->Unit(benchmark::kMillisecond);

static void BM_XVGImpostorFrame_Images(benchmark::State& state)
{
    Frame frame;
    if (!frame.ready) {
        state.SkipWithError("no OpenGL context or no impostor");
        return;
    }
    for (auto _ : state)
        frame.Draw(frame.images);
    state.counters["goal"] = 1.2; // the largest ratio of our time to this one's
}
BENCHMARK(BM_XVGImpostorFrame_Images)->Name("xvg frame 200 impostors/reference:plain image entities")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
