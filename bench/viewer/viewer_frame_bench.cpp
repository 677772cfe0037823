// One frame of the viewer application's viewer (its Update, then its Render) over a document
// of 500 texts, images and shapes on Mesa's llvmpipe, against the renderer drawing the same
// background fill and two render scenes (background and canvas) directly in the same run.

#include "viewer_frame_support.h"

#include <kevra/viewer/scene/background.h>
#include <kevra/viewer/scene/camera.h>
#include <kevra/viewer/view/entity_view.h>

#include <benchmark/benchmark.h>

#include <string>

namespace kr = kevra::render;
namespace kv = kevra::viewer;

namespace {

using viewerbench::kHeight;
using viewerbench::kWidth;
constexpr int kObjects = 500;

std::string Document()
{
    std::string objects;
    for (int i = 0; i < kObjects; ++i) {
        const std::string id = "o" + std::to_string(i);
        const std::string at = "<localToWorld><transform2D x=\"" + std::to_string(60 * (i % 25)) + "\" y=\"" + std::to_string(60 * (i / 25))
            + "\" rotation=\"0\" scale=\"1\"/></localToWorld>";
        switch (i % 3) {
        case 0:
            objects += "<zText><id><string value=\"" + id + "\"/></id>" + at
                + "<text><text><width>50</width><p><span size=\"12\">Text " + id + "</span></p></text></text></zText>";
            break;
        case 1:
            objects += "<zImage><id><string value=\"" + id + "\"/></id><onlineAssetId><string value=\"photo" + id
                + "\"/></onlineAssetId><onlineAssetUrl><string value=\"https://m.example/" + id
                + ".jpg\"/></onlineAssetUrl><width><double value=\"50\"/></width><height><double value=\"50\"/></height>"
                  "<imageScaleX><double value=\"1\"/></imageScaleX><imageScaleY><double value=\"1\"/></imageScaleY>"
                + at + "</zImage>";
            break;
        default:
            objects += "<zSquare><id><string value=\"" + id + "\"/></id><width><double value=\"50\"/></width><height><double value=\"50\"/></height>"
                + at + "</zSquare>";
            break;
        }
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kevra><zObjects><array>" + objects + "</array></zObjects></kevra>";
}

struct Frame : viewerbench::ViewerFrame {
    Frame() : ViewerFrame(jobs)
    {
        if (Open(Document()))
            Ours();
    }

    // The same two scenes with the viewer's views of them, straight to the renderer, over the
    // same background fill the viewer draws first (a plain colour in this document): a full
    // window fill is a large share of a frame on llvmpipe, so leaving it out compared a frame
    // with one pass fewer.
    void Direct()
    {
        const kv::CanvasWindow& canvas = viewer->GetCanvasWindow();
        const kv::Camera& camera = canvas.GetCanvasCamera().GetCamera();
        const kr::Viewport viewport = kr::Viewport::CreateFromWindowRect(canvas.GetCanvasViewport(), 1.0f);
        const kv::SceneView& scenes = canvas.GetSceneView();
        renderer.BeginFrame(kWidth, kHeight, 1.0f);
        renderer.ClearFramebuffer();
        if (const kv::Background* background = canvas.GetScene().GetBackground())
            renderer.FillRect(static_cast<float>(viewport.x), static_cast<float>(viewport.y), static_cast<float>(viewport.width),
                static_cast<float>(viewport.height), kv::CreateFillStyle(background->GetFill()));
        renderer.RenderScene(scenes.GetBackgroundScene(), kv::CreatePerspectiveView(camera, viewport, 0), false);
        renderer.RenderScene(scenes.GetCanvasScene(), kv::CreateOrthographicView(camera, viewport), false);
        renderer.EndFrame();
        gl.Finish();
    }

    // Never started: nothing runs behind the frame. Static, so that it exists before the base
    // takes it.
    static inline kevra::JobSystem jobs { [] { return 0.0; } };
};

} // namespace

static void BM_ViewerFrame_Ours(benchmark::State& state)
{
    Frame frame;
    if (!frame.Ready()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (auto _ : state)
        frame.Ours();
}
BENCHMARK(BM_ViewerFrame_Ours)->Name("viewer frame of 500 objects/ours")->Unit(benchmark::kMillisecond);

static void BM_ViewerFrame_Direct(benchmark::State& state)
{
    Frame frame;
    if (!frame.Ready()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (auto _ : state)
        frame.Direct();
    state.counters["goal"] = 1.2; // the largest ratio of our time to this one's
}
BENCHMARK(BM_ViewerFrame_Direct)->Name("viewer frame of 500 objects/reference:the background fill and the two render scenes drawn directly")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
