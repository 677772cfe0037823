/*
 * Gives image tests a real ImageManager on a headless OpenGL context while keeping jobs, frames
 * and time in the test's hands. SetUp builds context, back end and manager in that order, each
 * needing the one before, and TearDown undoes them in reverse. A test opens a frame with Frame and
 * lets Settle run the queued jobs and end it.
 */
#pragma once

#include "image_test_support.h"
#include "manual_job_system.h"

#include <kevra/image/png_writer.h>
#include <kevra/renderer/image/image_manager.h>
#include <kevra/renderer/image/image_model.h>
#include <kevra/renderer/render_backend.h>

#include <platform/gl/context.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace imagetest {

// An image manager over the OpenGL back end of a small headless context, with a job
// system the test steps and a clock it advances by hand.
inline constexpr int64_t kMiB = 1048576;

class ImageRuntimeTest : public ::testing::Test {
protected:

    void SetUp() override
    {
        context = ::platform::gl::createHeadlessContext(64, 64);
        ASSERT_TRUE(context) << "Mesa's EGL should give a headless context";
        backend = kevra::render::CreateBackendGL21();
        ASSERT_TRUE(backend);
        {
            LogCapture quiet; // the back end lists every extension
            backend->LoadCapabilities();
        }
        backend->BeginFrame();
        backend->ResetCachedState();
        MakeManager(0, 128 * kMiB);
    }
    void TearDown() override
    {
        kevra::render::SwapImageManager(nullptr);
        manager.reset();
        backend.reset();
        context.reset();
    }

    // Tests can call this again to get other limits. The old manager is destroyed before the new
    // one is built, so pointers to it are dead afterwards.
    void MakeManager(int imageCacheSize, int64_t textureBudget)
    {
        manager.reset();
        manager = std::make_unique<kevra::render::ImageManager>(imageCacheSize);
        manager->SetBackend(backend.get());
        // Reads the member at each call, so a test moves time by assigning to clock.
        manager->SetClock([this] { return clock; });
        manager->Init(2048, textureBudget);
        kevra::render::SwapImageManager(manager.get());
    }
    void Frame(int32_t number)
    {
        // The time follows from the number: Frame(2) passes 32.0. The clock member is not touched.
        manager->BeginFrame(number, number * 16.0);
    }
    // Decoding jobs and their completions, then the frame's uploads.
    void Settle()
    {
        jobs.RunUntilIdle();
        manager->EndFrame();
    }
    void WritePng(const std::string& name, int w, int h)
    {
        auto image = MakeImage(w, h, kevra::render::ImageType::RGBA, Pattern, kevra::render::ImageAllocPadding::None);
        // A failed ASSERT_TRUE leaves only this helper; the failure is recorded, but the calling
        // test runs on.
        ASSERT_TRUE(kevra::render::image::WritePNG(folder.PathOf(name), w, h, image->stride, image->Pixels(),
            kevra::render::ImageType::RGBA, true));
    }
    kevra::render::UniqueImageData Solid(int w, int h)
    {
        return MakeImage(w, h, kevra::render::ImageType::RGBA, [](int, int) { return Pixel { 10, 20, 30, 255 }; },
            kevra::render::ImageAllocPadding::None);
    }

    std::unique_ptr<::platform::gl::Context> context;
    std::unique_ptr<kevra::render::RenderBackend> backend;
    ManualJobSystem jobs;
    ScopedJobSystem jobScope { &jobs };
    Folder folder;
    double clock = 0;
    std::unique_ptr<kevra::render::ImageManager> manager;
};

} // namespace imagetest
