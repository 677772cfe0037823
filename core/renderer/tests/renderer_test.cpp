/*
 * Follows the renderer through its life: Init, a new context, frames, a lost context and Shutdown.
 * Init sets up what needs no graphics context, while OnNewContext makes the back end with its
 * programs, meshes and buffers, and OnContextLoss takes them down again. The tests read the
 * outcome from the renderer, from the log and from `calls`, which records what the back end was
 * asked to do and how many resources are alive. The last tests cover the video memory budget and
 * the reading of the settings.
 */
#include "renderer_fixture.h"

#include <kevra/engine/config_holder.h>
#include <kevra/engine/file_jobs.h>
#include <kevra/image/image_jobs.h>
#include <kevra/image/mipmap_jobs.h>

#include <string>

namespace kevra::render {
// The tessellation and SWF conversion jobs' records; their type numbers are fixed already.
struct TessJobResult;
// Declarations are enough for these records, as the tests just name them as template arguments to
// reach the type_id of their job.
struct TessJobData;
struct XVGLoaderJobResult;
struct XVGLoaderJobData;
} // namespace kevra::render

namespace kr = kevra::render;
using kr::testing::RecordingBackend;

namespace {

using RendererLifecycleTest = RendererFixture;

TEST_F(RendererLifecycleTest, InitNumbersTheJobTypesOnceAndLogsASecondInit)
{
    // Capturing starts before Init, because the test also checks which message came first.
    LogCapture log;
    ASSERT_FALSE(renderer.IsInitialized());
    renderer.Init();
    // The numbers run from 0 to 10 without a gap. Inserting or moving a job type shifts the ones
    // after it and fails here.
    EXPECT_EQ(kevra::FileCopyJob::type_id(), 0);
    EXPECT_EQ(kevra::FileDeleteJob::type_id(), 1);
    EXPECT_EQ(kevra::UnzipJob::type_id(), 2);
    EXPECT_EQ(kr::ImageLoaderJob::type_id(), 3);
    EXPECT_EQ(kr::MipmapLoaderJob::type_id(), 4);
    EXPECT_EQ(kr::MipmapWriterJob::type_id(), 5);
    EXPECT_EQ((kevra::Job<kr::TessJobResult, kr::TessJobData>::type_id()), 6);
    EXPECT_EQ((kevra::Job<kr::XVGLoaderJobResult, kr::XVGLoaderJobData>::type_id()), 7);
    EXPECT_EQ(kr::GetImageInfoJob::type_id(), 8);
    EXPECT_EQ(kr::BackgroundPngWriterJob::type_id(), 9);
    EXPECT_EQ(kr::DeinterlacerJob::type_id(), 10);
    EXPECT_TRUE(kr::Renderer::resource_clean);
    EXPECT_TRUE(renderer.GetBaseRenderState().SameBytes(kr::RenderState::kDefaultRenderState));
    EXPECT_EQ(renderer.GetClearState().flags, 7);
    EXPECT_EQ(renderer.GetClearState().stencil_mask, 255);

    // type_id() returns a reference, so the test can plant a value that a second numbering would
    // overwrite.
    kevra::FileCopyJob::type_id() = 42;
    renderer.Init();
    EXPECT_EQ(log.LevelOf("Renderer::Init: already initialized"), kevra::LOG_ERROR);
    EXPECT_EQ(kevra::FileCopyJob::type_id(), 42) << "a second Init changes nothing";

    renderer.Shutdown();
    // The second call finds nothing to shut down; it logs an error and returns.
    renderer.Shutdown();
    EXPECT_EQ(log.LevelOf("Renderer::Shutdown: renderer is not initialized"), kevra::LOG_ERROR);
    std::vector<std::string> messages = log.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "======== Renderer init ========");
    EXPECT_EQ(log.LevelOf("Renderer initialized."), kevra::LOG_INFO);
    EXPECT_EQ(log.LevelOf("Renderer shutdown complete."), kevra::LOG_INFO);
    // The number belongs to the job type and not to the renderer, so Shutdown does not restore it
    // and the test puts back the 0 itself.
    kevra::FileCopyJob::type_id() = 0;
}

// Init alone makes no back end. The counts of back ends made and resources alive show that a loss
// frees everything and that the next context builds the same set again.
TEST_F(RendererLifecycleTest, TheBackEndExistsOnlyBetweenANewContextAndItsLoss)
{
    renderer.Init();
    EXPECT_EQ(kr::GetRenderBackend(), nullptr);
    EXPECT_FALSE(renderer.IsReady());

    renderer.OnNewContext();
    ASSERT_NE(kr::GetRenderBackend(), nullptr);
    EXPECT_TRUE(renderer.IsReady());
    EXPECT_EQ(calls->backends_made, 1);
    for (int i = 0; i < kr::kNumShaders; ++i)
        EXPECT_NE(renderer.GetShaderManager().GetShader(static_cast<kr::AvailableShaders>(i)), nullptr) << i;
    ASSERT_NE(renderer.GetQuadMesh(), nullptr);
    ASSERT_NE(renderer.GetUnitQuadMesh(), nullptr);
    // Eight quads of six indices at two bytes each make 96 bytes.
    EXPECT_EQ(renderer.GetUnitQuadMesh()->indices.size, 8u * 6u * 2u) << "eight unit quads";
    EXPECT_EQ(renderer.GetColoredUnitQuadMesh()->vertex_type, kr::kVertexPTC);
    EXPECT_NE(renderer.GetDebugLineBuffer(), nullptr);
    // Kept to compare with the count after the rebuild. It exceeds the number of shaders because
    // meshes and buffers count as well.
    int liveWhileReady = calls->live_resources;
    EXPECT_GT(liveWhileReady, kr::kNumShaders);

    renderer.OnNewContext();
    EXPECT_EQ(calls->backends_made, 1) << "a new context while ready only reloads models";

    renderer.OnContextLoss();
    EXPECT_EQ(kr::GetRenderBackend(), nullptr);
    EXPECT_FALSE(renderer.IsReady());
    EXPECT_EQ(calls->live_resources, 0) << "every resource went before its back end";
    // The back end's destructor is the last call recorded and reports 0 live resources, which
    // proves the order: resources first, then the back end that has to free them.
    EXPECT_EQ(calls->calls.back(), "~RecordingBackend(live 0)");
    EXPECT_EQ(renderer.GetShaderManager().GetShader(kr::kShaderGUI), nullptr);
    EXPECT_EQ(renderer.GetQuadMesh(), nullptr);

    renderer.OnNewContext();
    EXPECT_EQ(calls->backends_made, 2);
    EXPECT_EQ(calls->live_resources, liveWhileReady) << "programs, meshes and buffers are rebuilt";
    EXPECT_NE(renderer.GetShaderManager().GetShader(kr::kShaderDebugTools), nullptr);
    // Shut down with the context still present, so Shutdown itself has to take the back end and
    // its resources down.
    renderer.Shutdown();
    EXPECT_EQ(kr::GetRenderBackend(), nullptr);
    EXPECT_EQ(calls->live_resources, 0);
}

TEST_F(RendererLifecycleTest, InitBackendLoadsTheBaseAndClearStatesThenTheProgramsInTableOrder)
{
    // StartFrame is not used here, since it empties the call log that the checks below read.
    renderer.Init();
    renderer.OnNewContext();
    std::vector<std::string> states = calls->Matching("LoadState");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0], "LoadState(" + RecordingBackend::Describe(kr::RenderState::kDefaultRenderState) + ")");
    EXPECT_EQ(states[1], "LoadState(ClearState flags=7 color=(0, 0, 0, 0) stencil=0 mask=255)");
    std::vector<std::string> programs = calls->Matching("CreateShaderObject");
    ASSERT_EQ(programs.size(), 22u);
    EXPECT_EQ(programs.front(), "CreateShaderObject(GUI GLSL 1.20, 1)");
    // The first entry, one from the middle and the last pin the order of the table without listing
    // all 22.
    EXPECT_EQ(programs[15], "CreateShaderObject(Solid fill GLSL 1.20, 8)");
    EXPECT_EQ(programs.back(), "CreateShaderObject(Debug tools shader GLSL 1.20, 13)");
}

// One failing program does not stop the others: its slot stays null, so code that fetches a shader
// has to expect null even when the renderer is ready.
TEST_F(RendererLifecycleTest, AProgramThatFailsLeavesItsSlotEmptyAndStartUpGoesOn)
{
    LogCapture log;
    // Takes the place of the factory from SetUp and has to come before OnNewContext, which makes
    // the back end. The listed program is the one that will fail.
    UseBackends({ { "Solid fill GLSL 1.20" } });
    renderer.Init();
    renderer.OnNewContext();
    EXPECT_TRUE(renderer.IsReady());
    EXPECT_EQ(renderer.GetShaderManager().GetShader(kr::kShaderSolidFill), nullptr);
    EXPECT_NE(renderer.GetShaderManager().GetShader(kr::kShaderFullscreenTexture), nullptr);
    EXPECT_EQ(log.LevelOf("Solid fill GLSL 1.20 Shader failure (dumping logs)"), kevra::LOG_ERROR);
    EXPECT_EQ(log.LevelOf("syntax error in Solid fill GLSL 1.20"), kevra::LOG_ERROR);

    std::string errors;
    kr::ShadersResource::ShaderData data { "Solid fill GLSL 1.20", "", "", kr::kConstantsSolidFill };
    // Loading the same program directly fails as well, and hands the messages back through
    // `errors` for the caller.
    EXPECT_FALSE(renderer.GetShaderManager().LoadShader(kr::kShaderSolidFill, data, &errors));
    EXPECT_NE(errors.find("syntax error"), std::string::npos);
    // The slots run from 0 to 21, so 22 is one past the end and refused. A null `errors` is
    // allowed, and a lookup at -1 gives null instead of reading before the table.
    EXPECT_FALSE(renderer.GetShaderManager().LoadShader(static_cast<kr::AvailableShaders>(22), data, nullptr));
    EXPECT_EQ(renderer.GetShaderManager().GetShader(static_cast<kr::AvailableShaders>(-1)), nullptr);
}

TEST_F(RendererLifecycleTest, WithoutAScaleformKitTheRendererLogsAndGoesOn)
{
    LogCapture log;
    renderer.Init();
    renderer.OnNewContext();
    EXPECT_EQ(log.LevelOf("Initializing scaleform"), kevra::LOG_INFO);
    EXPECT_EQ(log.LevelOf("Failed to initialize scaleform"), kevra::LOG_ERROR);
    // The player exists without being initialized, so a pointer that is not null does not yet mean
    // it can play; IsInitialized tells.
    ASSERT_NE(renderer.GetScaleformPlayer(), nullptr) << "the player is kept";
    EXPECT_FALSE(renderer.GetScaleformPlayer()->IsInitialized());
    EXPECT_TRUE(renderer.IsReady());
}

TEST_F(RendererLifecycleTest, WithoutABackEndTheRendererStaysDownAndFramesDrawNothing)
{
    LogCapture log;
    // A factory that returns an empty pointer stands for a platform without a back end. Init still
    // succeeds; it is the new context that finds nothing to use.
    renderer.SetBackendFactory([] { return std::unique_ptr<kr::RenderBackend>(); });
    renderer.Init();
    renderer.OnNewContext();
    EXPECT_FALSE(renderer.IsReady());
    EXPECT_EQ(log.LevelOf("Renderer::InitBackend: no render back end"), kevra::LOG_ERROR);
    renderer.BeginFrame(320, 200, 2.0f);
    renderer.DebugLine({ 0, 0 }, { 1, 1 }, { 1, 0, 0, 1 });
    renderer.ClearFramebuffer();
    renderer.EndFrame();
    int width = 0, height = 0;
    renderer.GetWindowSize(width, height);
    // The size comes back as given to BeginFrame, not multiplied by the factor of 2.
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    // The frame is counted although nothing could be drawn.
    EXPECT_EQ(renderer.GetStatistics().frames, 1);
}

// The first Pause comes before there is a back end, so it is remembered but not passed on. The
// Resume after the new context is passed on, then one Pause and one Resume; the repeats change no
// state and are dropped. That makes one Pause and two Resumes.
TEST_F(RendererLifecycleTest, PauseAndResumeReachTheBackEndOnceAndOnlyWhileReady)
{
    renderer.Init();
    renderer.Pause();
    EXPECT_TRUE(renderer.IsPaused());
    renderer.OnNewContext();
    renderer.Resume();
    renderer.Pause();
    renderer.Pause();
    renderer.Resume();
    renderer.Resume();
    EXPECT_EQ(calls->Count("Pause()"), 1);
    EXPECT_EQ(calls->Count("Resume()"), 2);
}

TEST_F(RendererLifecycleTest, TheEngineDrivesTheInstalledRenderer)
{
    kr::InstallRenderer();
    kr::RendererLifecycle* installed = kr::RendererLifecycle::Get();
    // The interface the engine calls must lead to this same renderer object, not to a second one.
    ASSERT_EQ(installed, static_cast<kr::RendererLifecycle*>(&renderer));
    EXPECT_EQ(installed->GetInterface(), kr::RendererInterface::Get());
    installed->Init();
    EXPECT_TRUE(renderer.IsInitialized());
    // Uninstalls the renderer again, so that the global entry does not carry over into later
    // tests.
    kr::RendererLifecycle::Install(nullptr);
}

// An extension lives from Init to Shutdown, made again at the next Init; installing it
// while the renderer runs makes it at once, and installing a name twice keeps one.
TEST_F(RendererLifecycleTest, ExtensionsLiveFromInitToShutdown)
{
    // Counts the living instances through a reference, so `alive` has to outlive each extension.
    struct Counted final : kr::RendererExtension {
        explicit Counted(int& alive) : alive(alive) { ++alive; }
        ~Counted() override { --alive; }
        int& alive;
    };
    int alive = 0, made = 0;
    auto factory = [&](kr::Renderer&) {
        ++made;
        return std::make_unique<Counted>(alive);
    };
    renderer.InstallExtension("counted", factory);
    EXPECT_EQ(made, 0) << "nothing before Init";
    renderer.Init();
    EXPECT_EQ(alive, 1);
    EXPECT_NE(renderer.GetExtension("counted"), nullptr);
    renderer.InstallExtension("counted", factory);
    EXPECT_EQ(made, 1) << "a running extension is kept";
    renderer.Shutdown();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(renderer.GetExtension("counted"), nullptr);
    renderer.Init();
    // Shutdown destroyed the extension but kept its factory under the name, so Init makes a second
    // one without a new install.
    EXPECT_EQ(made, 2);
    renderer.InstallExtension("counted", nullptr);
    EXPECT_EQ(alive, 0) << "removing the name destroys its extension";
    renderer.Shutdown();
    renderer.Init();
    // An empty factory removed the name for good, so this Init makes nothing and the count stays
    // at 2.
    EXPECT_EQ(made, 2);
    renderer.InstallExtension("counted", factory);
    EXPECT_EQ(alive, 1) << "installed into a running renderer, made at once";
    // The renderer outlives this test, and the factory refers to `alive` and `made` on its stack.
    // The name has to be removed before they go, or a later Init would call into dead variables.
    renderer.InstallExtension("counted", nullptr);
}

// The video memory the caches get: the configured size, else the system's, else fifty
// screens of RGBA, else 256 MiB; always 256 … 2048.
struct BudgetCase {
    // Becomes part of the test's name, so it may hold just letters, digits and underscores.
    const char* name;
    const char* config;
    // A width of 0 means no screen is known, as SetScreen then installs no source for the metrics.
    int screenWidth;
    int screenHeight;
    uint32_t total;
    // Half of the total in whole MiB, rounded down; the meshes get a quarter in the same way.
    uint64_t imageMiB;
    uint64_t meshMiB;
};

class VideoMemoryBudgetTest : public RendererFixture, public ::testing::WithParamInterface<BudgetCase> {};

// Settings and screen are in place before Init and the new context, so the budget is worked out
// from them. For a total of 395 the images get 197 MiB and the meshes 98 MiB.
TEST_P(VideoMemoryBudgetTest, SplitsTheEstimateBetweenImagesAndMeshes)
{
    const BudgetCase& c = GetParam();
    kevra::ConfigHolder config;
    config.ReadConfigString(c.config);
    kevra::RendererConfig::Get().LoadFromConfiguration(config);
    SetScreen(c.screenWidth, c.screenHeight);
    renderer.Init();
    renderer.OnNewContext();
    const kr::Renderer::VideoMemoryBudget& budget = renderer.GetVideoMemoryBudget();
    EXPECT_EQ(renderer.EstimateVRAMSize(), c.total);
    EXPECT_EQ(budget.total_mb, c.total);
    EXPECT_EQ(budget.image_bytes, c.imageMiB * 1048576);
    EXPECT_EQ(budget.mesh_bytes, c.meshMiB * 1048576);
}

// On a full HD screen 1920 × 1080 × 4 bytes × 50 is 414,720,000 bytes, or 395.5 MiB, cut to 395. A
// configured -1 ends at the ceiling of 2048 and not at the floor. A string or a fraction counts as
// not configured, so the screen decides, with the same totals as in the two plain screen cases.
INSTANTIATE_TEST_SUITE_P(Renderer, VideoMemoryBudgetTest,
    ::testing::Values(BudgetCase { "configured_below_the_floor", R"({"core.renderer.video_memory_size": 100})", 0, 0, 256, 128, 64 },
        BudgetCase { "configured_above_the_ceiling", R"({"core.renderer.video_memory_size": 4096})", 0, 0, 2048, 1024, 512 },
        BudgetCase { "configured_negative", R"({"core.renderer.video_memory_size": -1})", 0, 0, 2048, 1024, 512 },
        BudgetCase { "configured_wins_over_the_screen", R"({"core.renderer.video_memory_size": 1000})", 1920, 1080, 1000, 500, 250 },
        BudgetCase { "full_hd_screen", "{}", 1920, 1080, 395, 197, 98 },
        BudgetCase { "large_screen", "{}", 2880, 1800, 988, 494, 247 },
        BudgetCase { "a_string_is_ignored", R"({"core.renderer.video_memory_size": "512"})", 1920, 1080, 395, 197, 98 },
        BudgetCase { "a_fraction_is_ignored", R"({"core.renderer.video_memory_size": 1.5})", 2880, 1800, 988, 494, 247 },
        BudgetCase { "nothing_known", "{}", 0, 0, 256, 128, 64 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RendererConfig, TakesOnlyIntegralNumbersAndKeepsTheRest)
{
    kevra::ConfigHolder config;
    config.ReadConfigString(R"({"core.renderer.multisamples": "4", "core.renderer.cache.image_cache_size": 1.5,
        "core.renderer.video_memory_size": 512, "core.renderer.swapinterval": 0})");
    kevra::RendererConfig settings;
    // Neither the default 0 nor the configured 4, so the check can tell a kept value from a reset
    // or a converted one.
    settings.multisamples = 2;
    settings.LoadFromConfiguration(config);
    EXPECT_EQ(settings.multisamples, 2);
    // The 1.5 is not rounded to 1 or 2 but ignored, which leaves the default.
    EXPECT_EQ(settings.image_cache_size, 0);
    EXPECT_EQ(settings.video_memory_size, 512);
    EXPECT_EQ(settings.swapinterval, 0);
    kevra::RendererConfig defaults;
    EXPECT_EQ(defaults.image_cache_size, 0);
    EXPECT_EQ(defaults.multisamples, 0);
    EXPECT_EQ(defaults.video_memory_size, 0);
}

} // namespace
