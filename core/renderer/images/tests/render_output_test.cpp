/*
 * Drives the renderer through queued pictures saved to files, captures of the current target and
 * supersampled offscreen targets, then checks the resulting bytes and pixels. The fixture brings
 * the shared renderer up on a headless context for each test and shuts it down afterwards. A
 * queued request passes from pending to in flight during a frame, and its file and callback follow
 * once the test runs the jobs by hand. Tests can therefore look at the queue between those two
 * steps. Captures need no jobs and are read back inside an open frame.
 */
#include "image_test_support.h"
#include "manual_job_system.h"

#include <kevra/engine/renderer_lifecycle.h>
#include <kevra/foundation/file_system.h>
#include <kevra/image/image_loader.h>
#include <kevra/renderer/entity_impl.h>
#include <kevra/renderer/offscreen.h>
#include <kevra/renderer/render_to_texture.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/scene_impl.h>
#include <kevra/renderer/shape2d/shape2d.h>

#include <platform/gl/context.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kevra;
using namespace kevra::render;
using imagetest::Pixel;

namespace {
// The renderer on Mesa's OpenGL, a window of 320 × 240 and jobs the test runs by hand.
class RenderOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The configuration and the renderer are shared by the whole process, so settings left by
        // an earlier test are wiped before Init can see them.
        RendererConfig::Get() = RendererConfig();
        context = ::platform::gl::createHeadlessContext(320, 240);
        ASSERT_TRUE(context);
        renderer.SetBackendFactory(nullptr);
        // Stays in scope to the end of SetUp, so it covers both Init and OnNewContext.
        imagetest::LogCapture quiet; // the back end lists every extension
        renderer.Init();
        renderer.OnNewContext();
        ASSERT_TRUE(renderer.IsReady());
    }
    void TearDown() override
    {
        // Shutdown comes before the context goes, because releasing OpenGL objects needs a live
        // context.
        renderer.Shutdown();
        context.reset();
    }
    // Draws nothing itself: an empty frame is enough to make the renderer take up queued requests.
    void Frame()
    {
        renderer.BeginFrame(320, 240, 1.0f);
        renderer.EndFrame();
    }
    // A square of the colour over (x, y)–(x + size, y + size), every level tessellated.
    CanvasEntityImpl* Square(SceneImpl& scene, const Color& color, double x, double y, double size)
    {
        auto shape = std::make_shared<Shape2D>();
        shape->BeginPath(FillStyle(color));
        shape->DrawRectangle(x, y, x + size, y + size);
        shape->EndPath();
        CanvasEntityImpl* canvas = scene.CreateCanvasEntity();
        canvas->Insert(std::shared_ptr<DrawingInterface>(shape));
        // Insert has to come first, since index 0 is the shape it has just added to the new
        // canvas.
        for (int level = 0; level < ShapeModelLocal::kNumLevels; ++level)
            canvas->GetShapes()[0]->Preload(level);
        return canvas;
    }
    // World units are pixels, y down, over a picture of w × h.
    static ViewDef PictureView(int w, int h)
    {
        ViewDef def;
        // Bottom is h and top is 0, which turns the y axis over: world point (25, 10) lands on
        // column 25 of row 10, counted from the top.
        def.camera.SetOrtho(0, w, h, 0, -1, 1);
        def.viewport = Viewport { 0, 0, w, h };
        return def;
    }
    static Pixel At(const ImageData& image, int x, int y) { return imagetest::PixelAt(image, x, y); }

    Renderer& renderer = Renderer::Instance();
    std::unique_ptr<::platform::gl::Context> context;
    imagetest::ManualJobSystem jobs;
    // Declared after jobs, and so destroyed before the job system it points to.
    imagetest::ScopedJobSystem scope { &jobs };
    imagetest::Folder folder;
};

constexpr Pixel kRed { 255, 0, 0, 255 };
constexpr Pixel kClear { 0, 0, 0, 0 };
} // namespace

TEST_F(RenderOutput, RequestsAreSavedOpaqueTopRowFirstOneAFrame)
{
    SceneImpl scene;
    EntityGroupImpl* group = scene.CreateEntityGroup();
    CanvasEntityImpl* top = Square(scene, Color { 1, 0, 0, 1 }, 0, 0, 50);
    CanvasEntityImpl* hidden = Square(scene, Color { 0, 0, 1, 1 }, 100, 0, 50);
    group->AddChild(top);
    group->AddChild(hidden);
    // If the saved picture kept this alpha, its pixels would have an alpha near 77 instead of the
    // 255 in kRed.
    top->SetAlpha(0.3f);
    hidden->SetDisabled(true);

    std::vector<std::string> heard;
    // The name is copied into the callback, which outlives the call to listen; heard is held by
    // reference and must outlive the requests.
    auto listen = [&heard](std::string name) { return [&heard, name](bool ok) { heard.push_back(name + (ok ? " ok" : " failed")); }; };
    renderer.QueueRTTRequest(RTTRequest::ToFile(group, PictureView(200, 100), folder.PathOf("first.png"), listen("first")));
    renderer.QueueRTTRequest(RTTRequest::ToFile(top, PictureView(100, 100), folder.PathOf("second.png"), listen("second")));

    Frame();
    // Two requests were queued and one frame takes one of them, so one is pending and one in
    // flight until the jobs run.
    EXPECT_EQ(renderer.GetRTT().GetPending().size(), 1u);
    ASSERT_EQ(renderer.GetRTT().GetInFlight().size(), 1u);
    EXPECT_TRUE(renderer.GetRTT().GetInFlight().front().rendered);
    EXPECT_FLOAT_EQ(top->GetAlpha(), 0.3f) << "the scene's alpha comes back";
    jobs.RunUntilIdle();
    EXPECT_EQ(heard, std::vector<std::string> { "first ok" });
    Frame();
    jobs.RunUntilIdle();
    EXPECT_EQ(heard, (std::vector<std::string> { "first ok", "second ok" }));
    EXPECT_EQ(renderer.GetNumOffscreenTargets(), 0u) << "the target goes once nothing waits";

    UniqueImageData first = LoadImageFile(folder.PathOf("first.png"), false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 200);
    EXPECT_EQ(first->height, 100);
    EXPECT_EQ(At(*first, 25, 10), kRed) << "opaque, in the top rows";
    // The red square covers rows 0 to 49, so row 90 shows the untouched, transparent background.
    // An upside-down picture would swap this result with the one above.
    EXPECT_EQ(At(*first, 25, 90), kClear);
    EXPECT_EQ(At(*first, 125, 25), kClear) << "the disabled child is left out";
    UniqueImageData second = LoadImageFile(folder.PathOf("second.png"), false);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->width, 100);
}

TEST_F(RenderOutput, ExistingFilesCancelledAndStuckRequestsDoNotHoldTheQueue)
{
    SceneImpl scene;
    CanvasEntityImpl* square = Square(scene, Color { 1, 0, 0, 1 }, 0, 0, 50);
    ImageEntityImpl* never = scene.CreateImageEntity();
    // No image entity ever counts as ready with this hook, which keeps the request for `never`
    // waiting.
    renderer.SetEntityPreload(Entity::kImage, [](EntityImpl&, const View&) { return false; });

    // These three bytes are not a PNG, so finding them unchanged later shows that the existing
    // file was neither redrawn nor replaced.
    folder.Write("done.png", { 1, 2, 3 });
    std::vector<std::string> heard;
    auto listen = [&heard](std::string name) { return [&heard, name](bool ok) { heard.push_back(name + (ok ? " ok" : " failed")); }; };
    renderer.QueueRTTRequest(RTTRequest::ToFile(square, PictureView(64, 64), folder.PathOf("done.png"), listen("done")));
    Frame();
    // The callback has come without any job being run: an existing file is answered within the
    // frame itself.
    EXPECT_EQ(heard, std::vector<std::string> { "done ok" });
    EXPECT_EQ(renderer.GetNumOffscreenTargets(), 0u) << "nothing was drawn";
    EXPECT_EQ(folder.Read("done.png"), (imagetest::Bytes { 1, 2, 3 }));

    int stuck = renderer.QueueRTTRequest(RTTRequest::ToFile(never, PictureView(64, 64), folder.PathOf("stuck.png"), listen("stuck")));
    int cancelled = renderer.QueueRTTRequest(RTTRequest::ToFile(square, PictureView(64, 64), folder.PathOf("no.png"), listen("no")));
    renderer.QueueRTTRequest(RTTRequest::ToFile(square, PictureView(64, 64), folder.PathOf("ready.png"), listen("ready")));
    // Cancelled while still pending, so neither its file nor a call to its listener may appear,
    // not even a failure.
    renderer.CancelRTTRequest(cancelled);
    renderer.CancelRTTRequest(999);
    Frame();
    jobs.RunUntilIdle();
    EXPECT_EQ(heard, (std::vector<std::string> { "done ok", "ready ok" })) << "the ready request went past the stuck one";
    EXPECT_FALSE(folder.Exists("no.png"));

    // Updating an in-flight request changes nothing; a pending one takes the new request.
    int flying = renderer.QueueRTTRequest(RTTRequest::ToFile(square, PictureView(64, 64), folder.PathOf("fly.png"), listen("fly")));
    Frame();
    renderer.UpdateRTTRequest(flying, RTTRequest::ToFile(square, PictureView(64, 64), folder.PathOf("other.png"), listen("other")));
    // Same entity and file but a new listener, so the final message tells whether the pending
    // request was really replaced.
    renderer.UpdateRTTRequest(stuck, RTTRequest::ToFile(never, PictureView(64, 64), folder.PathOf("stuck.png"), listen("late")));
    jobs.RunUntilIdle();
    EXPECT_TRUE(folder.Exists("fly.png"));
    EXPECT_FALSE(folder.Exists("other.png"));

    // The one that never gets ready gives up with false after its wait.
    for (int i = 0; i <= Renderer::RTT::kMaxWaitFrames && renderer.GetRTT().FindInQueue(stuck) != renderer.GetRTT().GetPending().end(); ++i)
        Frame();
    // "late" instead of "stuck" proves that the update took effect. The loop allows one frame more
    // than kMaxWaitFrames and stops early once the request has left the queue.
    EXPECT_EQ(heard.back(), "late failed");
    EXPECT_TRUE(renderer.GetRTT().GetPending().empty());
    // The renderer outlives this test, so the hook is taken out again.
    renderer.SetEntityPreload(Entity::kImage, nullptr);
}

TEST_F(RenderOutput, CapturesReadTheTargetTopRowFirst)
{
    renderer.BeginFrame(320, 240, 1.0f);
    renderer.ClearFramebuffer();
    renderer.FillRect(0, 0, 320, 50, FillStyle(Color { 1, 0, 0, 1 }));

    // Filled with 7, which is neither 0 nor 255, so bytes the capture fails to write cannot pass
    // the checks.
    std::vector<uint8_t> pixels(200 * 100 * 4, 7);
    renderer.CaptureRenderToClientBuffer(Viewport { 0, 0, 200, 100 }, pixels.data());
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<uint8_t> { 255, 0, 0, 255 }));
    // The red byte of the first pixel in the bottom row: 99 * 200 * 4 = 79200. The band ends at
    // row 50, so it must be 0.
    std::size_t last = (99 * 200) * 4;
    EXPECT_EQ(pixels[last], 0) << "below the red band";

    struct Case {
        const char* name;
        bool jpeg;
    };
    // The JPEG choice depends on the exact lower-case ".jpg"; ".JPG" and ".jpeg" both give PNG
    // data.
    for (const Case& c : { Case { "shot.png", false }, Case { "shot.jpg", true }, Case { "shot.JPG", false }, Case { "shot.jpeg", false } }) {
        ASSERT_TRUE(renderer.CaptureRenderToFile(Viewport { 0, 0, 200, 100 }, folder.PathOf(c.name))) << c.name;
        imagetest::Bytes file = folder.Read(c.name);
        ASSERT_GT(file.size(), 4u);
        // A JPEG file starts with FF D8, while a PNG has the letters PNG in bytes 1 to 3, so the
        // content is judged apart from the file name.
        EXPECT_EQ(file[0] == 0xFF && file[1] == 0xD8, c.jpeg) << c.name;
        EXPECT_EQ(file[1] == 'P' && file[2] == 'N' && file[3] == 'G', !c.jpeg) << c.name;
        UniqueImageData image = LoadImageFile(folder.PathOf(c.name), false);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->width, 200);
        EXPECT_EQ(image->height, 100);
        Pixel top = At(*image, 10, 10);
        // JPEG is lossy, so red is checked within limits instead of exactly.
        EXPECT_GT(top[0], 240) << c.name;
        EXPECT_LT(top[1], 16) << c.name;
    }
    imagetest::LogCapture log;
    // "plain" is a file, so a path that uses it as a folder cannot be created and the write has to
    // fail.
    folder.Write("plain", { 1 });
    EXPECT_FALSE(renderer.CaptureRenderToFile(Viewport { 0, 0, 200, 100 }, folder.PathOf("plain/shot.png")));
    EXPECT_TRUE(log.Contains("Renderer::CaptureRenderToFile: could not write"));
    renderer.EndFrame();
}

TEST_F(RenderOutput, SupersamplingResolvesIntoTheOutput)
{
    renderer.BeginFrame(320, 240, 1.0f);
    auto Picture = [&](bool resolve) {
        OffscreenTarget* target = renderer.CreateOffscreenTarget(64, 64, true);
        EXPECT_NE(target, nullptr);
        std::vector<uint8_t> pixels(64 * 64 * 4, 7);
        // ASSERT_NE cannot be used in a lambda that returns a value. Returning the buffer of 7s
        // makes the check for 255 fail without touching a null target.
        if (!target)
            return pixels;
        renderer.BeginOffscreenRender(target);
        renderer.ClearFramebuffer();
        renderer.FillRect(0, 0, 320, 240, FillStyle(Color { 1, 0, 0, 1 })); // all of the 128 × 128 drawing
        // The capture below reads whichever target is current, so this path relies on
        // postprocessing to leave the output bound; the other path binds it by hand and skips the
        // resolve.
        if (resolve)
            target->RunPostprocessing();
        else
            renderer.SetRenderTarget(target->Impl().GetOutputTarget());
        renderer.CaptureRenderToClientBuffer(Viewport { 0, 0, 64, 64 }, pixels.data());
        renderer.EndOffscreenRender();
        renderer.DeleteOffscreenTarget(target);
        return pixels;
    };
    std::vector<uint8_t> resolved = Picture(true);
    EXPECT_EQ(resolved[0], 255);
    // The last pixel, at (63 * 64 + 63) * 4 = 16380, shows that the resolve reaches the far corner
    // as well as the first pixel.
    EXPECT_EQ(resolved[(63 * 64 + 63) * 4], 255);
    std::vector<uint8_t> unresolved = Picture(false);
    EXPECT_NE(unresolved[(32 * 64 + 32) * 4], 255) << "the output holds nothing before the resolve";
    renderer.EndFrame();
}
