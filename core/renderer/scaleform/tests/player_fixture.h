/*
 * Brings up the global renderer and its Scaleform player for each test and takes them down again.
 * Movies come from a scripted kit installed as the player's file opener, so no real movie files
 * are needed. Tests queue work, call Frame to let the player handle one step of each queue, and
 * run the job system by hand to finish writes.
 */
#pragma once

#include "log_capture.h"
#include "manual_job_system.h"

#include <kevra/engine/renderer_lifecycle.h>
#include <kevra/foundation/file_system.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/scaleform/scaleform_player.h>

#include <platform/gl/context.h>
#include <platform/scaleform/scripted_kit.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

// The one renderer over a headless context, its player reading movies from a scripted
// kit, jobs stepped by hand and the cache in a folder of its own.
class PlayerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = m_temporary.path();
        std::filesystem::create_directories(m_dir / "cache");
        kevra::FileSystemPaths paths;
        paths.cache = (m_dir / "cache").string();
        paths.appData = (m_dir / "data").string();
        paths.temporary = (m_dir / "tmp").string();
        kevra::FileSystem::Get().Init(paths);
        // The renderer and its configuration are global, so settings left by an earlier test are
        // reset before Init.
        kevra::RendererConfig::Get() = kevra::RendererConfig();
        context = ::platform::gl::createHeadlessContext(320, 240);
        ASSERT_TRUE(context);
        renderer.SetBackendFactory(nullptr);
        renderer.Init();
        renderer.OnNewContext();
        ASSERT_TRUE(renderer.IsReady());
        ASSERT_TRUE(Player().IsInitialized());
        kit = std::make_shared<::platform::scaleform::ScriptedKit>();
        // Must follow the renderer's start, because the opener is set on the loader that the
        // player's Init creates.
        Player().SetFileOpener(kit);
    }
    void TearDown() override
    {
        // The renderer goes before the context its GL objects belong to. The check covers a SetUp
        // that stopped early, since TearDown runs then too.
        if (renderer.IsInitialized())
            renderer.Shutdown();
        context.reset();
    }

    kevra::render::ScaleformPlayer& Player() { return *renderer.GetScaleformPlayer(); }
    void Frame() { Player().BeginFrame(320, 240), Player().EndFrame(); }
    // Registers a 200 by 100 movie with one object filling it, given in twips. With loaded false
    // the movie stays in the load queue until the test raises its loading frame.
    std::shared_ptr<::platform::scaleform::MovieDef> AddMovie(const std::string& path, int frames = 1, float rate = 0, bool loaded = true)
    {
        auto def = kit->AddMovie(path, ::platform::scaleform::ScriptedKit::MakeHeader(200, 100, frames, rate));
        def->AddObject({ { 0, 0, 4000, 2000 }, {}, 0 });
        if (loaded)
            def->SetLoadingFrame(def->GetFrameCount());
        return def;
    }
    std::string Cache(const std::string& name) const { return (m_dir / "cache" / name).string(); }

    kevra::render::Renderer& renderer = *kevra::render::GetRenderer();
    std::unique_ptr<::platform::gl::Context> context;
    std::shared_ptr<::platform::scaleform::ScriptedKit> kit;
    imagetest::ManualJobSystem jobs;
    // Declared after jobs, so it is destroyed first and never refers to a job system that is gone.
    imagetest::ScopedJobSystem scopedJobs { &jobs };
    ::testing::support::TempDir m_temporary;
    std::filesystem::path m_dir;
};
