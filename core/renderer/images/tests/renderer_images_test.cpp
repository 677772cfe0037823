#include "image_test_support.h"

#include <kevra/engine/renderer_lifecycle.h>
#include <kevra/renderer/image/image_manager.h>
#include <kevra/renderer/mipmap/mipmap_manager.h>
#include <kevra/renderer/renderer.h>

#include <platform/gl/context.h>

#include <gtest/gtest.h>

using namespace kevra::render;

namespace {

// The renderer makes and installs its image and mipmap managers, sizes the texture cache
// from its video-memory budget and drives uploads from its frames.
TEST(RendererImages, TheRendererOwnsAndDrivesTheImageRuntime)
{
    imagetest::LogCapture quiet;
    kevra::RendererConfig::Get() = kevra::RendererConfig();
    auto context = ::platform::gl::createHeadlessContext(64, 64);
    ASSERT_TRUE(context);
    Renderer& renderer = Renderer::Instance();
    renderer.SetBackendFactory(nullptr);
    renderer.Init();
    ASSERT_EQ(GetImageManager(), renderer.GetImageManager());
    ASSERT_EQ(GetMipmapManager(), renderer.GetMipmapManager());
    renderer.OnNewContext();
    ASSERT_TRUE(renderer.IsReady());
    ImageManager& images = *GetImageManager();
    EXPECT_EQ(images.GetTextureCache()->GetCapacity(), uint64_t(float(renderer.GetVideoMemoryBudget().image_bytes) * 0.95f));
    ASSERT_NE(images.GetGrayImage(), nullptr);

    Image* image = images.CreateImage("queued");
    image->UploadImageAsync(imagetest::MakeImage(4, 4, ImageType::RGBA, imagetest::Pattern, ImageAllocPadding::None));
    renderer.BeginFrame(64, 64, 1.0f);
    EXPECT_EQ(images.GetFrameNumber(), renderer.GetFrameIndex());
    renderer.EndFrame();
    EXPECT_EQ(image->GetState(), Image::kHasTexture);

    // Losing the context drops every image with its texture; a new one makes the defaults again.
    renderer.OnContextLoss();
    EXPECT_EQ(images.GetImage("queued"), nullptr);
    renderer.OnNewContext();
    EXPECT_NE(images.GetGrayImage(), nullptr);

    renderer.Shutdown();
    EXPECT_EQ(GetImageManager(), nullptr);
    context.reset();
}

} // namespace
