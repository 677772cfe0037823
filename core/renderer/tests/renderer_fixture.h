#pragma once

#include "log_capture.h"

#include <kevra/engine/platform.h>
#include <kevra/engine/renderer_lifecycle.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/testing/recording_backend.h>

#include <gtest/gtest.h>

#include <memory>

// The one renderer over recording back ends, with default settings and no screen; it is
// shut down again after each test.
class RendererFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        kevra::RendererConfig::Get() = kevra::RendererConfig();
        UseBackends({});
    }
    void TearDown() override
    {
        if (renderer.IsInitialized())
            renderer.Shutdown();
        renderer.SetBackendFactory(nullptr);
        kevra::RendererConfig::Get() = kevra::RendererConfig();
        SetScreen(0, 0);
    }

    void UseBackends(kevra::render::testing::RecordingOptions options)
    {
        renderer.SetBackendFactory(kevra::render::testing::RecordingBackend::Factory(calls, std::move(options)));
    }
    // The platform start reads the screen's size into the system information.
    static void SetScreen(int width, int height)
    {
        if (width > 0)
            kevra::platform::SetDisplayMetricsSource([=] { return kevra::platform::DisplayMetrics { width, height, 96, 1.0f }; });
        else
            kevra::platform::SetDisplayMetricsSource(nullptr);
        kevra::platform::Init();
        kevra::platform::ReadVideoMemory(); // no context: unknown
        kevra::platform::Shutdown();
    }
    // Init and a context, then a frame begun at 800 × 600 with the log emptied.
    void StartFrame(int width = 800, int height = 600)
    {
        renderer.Init();
        renderer.OnNewContext();
        renderer.BeginFrame(width, height, 1.0f);
        calls->Clear();
    }

    kevra::render::Renderer& renderer = *kevra::render::GetRenderer();
    std::shared_ptr<kevra::render::testing::CallLog> calls = std::make_shared<kevra::render::testing::CallLog>();
};
