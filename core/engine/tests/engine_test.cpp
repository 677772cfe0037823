/*
 * Drives the engine from start through frames, pauses, restarts and lost contexts to shutdown,
 * with a fake renderer, a recording application and a window of fixed size around it. The engine,
 * the event queue, the installed renderer and the ready callback are shared by the whole program,
 * so the fixture clears them around each of its tests. A typical test pushes events or changes the
 * state of the GL context, calls Update, and compares the recorded calls. Other tests cover frame
 * timing, the job budget, the ready callback and the renderer settings without running frames.
 */
#include "job_test_support.h"
#include "log_capture.h"

#include <kevra/engine/configuration.h>
#include <kevra/engine/engine.h>
#include <kevra/engine/file_jobs.h>
#include <kevra/engine/foundation.h>
#include <kevra/engine/gl_impl.h>
#include <kevra/engine/platform.h>
#include <kevra/engine/renderer_lifecycle.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <fstream>

namespace platform = kevra::platform;
using kevra::Engine;

namespace {

// The renderer as the engine sees it: it keeps what it was told.
class FakeRenderer final : public kevra::render::RendererLifecycle {
public:
    void Init() override { initialized = true; }
    void Shutdown() override
    {
        // Shutdown drops the context as well, so after a restart HasContext is true again only
        // once the engine has announced the context anew.
        initialized = false;
        hasContext = false;
    }
    void Reset() override {}
    void Pause() override { paused = true; }
    void Resume() override { paused = false; }
    void BeginFrame(int w, int h, float pointSize) override
    {
        width = w;
        height = h;
        pointFactor = pointSize;
        inFrame = true;
    }
    void EndFrame() override
    {
        inFrame = false;
        ++frames;
    }
    void OnContextLoss() override { hasContext = false; }
    void OnNewContext() override { hasContext = true; }
    kevra::render::RendererInterface* GetInterface() override { return nullptr; }

    bool IsInitialized() const { return initialized; }
    bool IsPaused() const { return paused; }
    bool HasContext() const { return hasContext; }
    bool IsInFrame() const { return inFrame; }
    int GetFramebufferWidth() const { return width; }
    int GetFramebufferHeight() const { return height; }
    float GetPointFactor() const { return pointFactor; }

    bool initialized = false;
    bool paused = false;
    bool hasContext = false;
    bool inFrame = false;
    int frames = 0;
    int width = 0;
    int height = 0;
    float pointFactor = 0;
};

// One static object, so the installed pointer stays valid. SetUp resets it by assigning a fresh
// FakeRenderer to it, which clears the flags and counts but keeps the address.
FakeRenderer& TheRenderer()
{
    static FakeRenderer renderer;
    return renderer;
}

// Records what the engine asks of it, in order.
class RecordingApp final : public kevra::Application {
public:
    const char* Name() const override { return "recorder"; }
    uint32_t GetSubSystems() const override { return subSystems; }
    void Update(const std::vector<platform::Event>& events, double time) override
    {
        calls.push_back("Update");
        // Stored even when there were no events, so the size of frames counts the updates and an
        // empty entry means a frame without input.
        frames.push_back(events);
        lastTime = time;
        // Runs after the call is recorded, so a test can ask for an end or a restart from inside a
        // frame.
        if (onUpdate)
            onUpdate(*this);
    }
    void Init() override { calls.push_back("Init"); }
    void Shutdown() override { calls.push_back("Shutdown"); }
    void Render(kevra::render::RendererInterface*) override { calls.push_back("Render"); }
    void OnEndFrame(kevra::render::RendererInterface*) override { calls.push_back("OnEndFrame"); }
    void OnResize(platform::RenderWindow*) override { calls.push_back("OnResize"); }
    void OnRendererReady() override { calls.push_back("OnRendererReady"); }
    void OnPause() override { calls.push_back("OnPause"); }
    void OnResume() override { calls.push_back("OnResume"); }
    void OnUnloadMemory() override { calls.push_back("OnUnloadMemory"); }
    void OnRestoreMemory() override { calls.push_back("OnRestoreMemory"); }

    int Count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
    // Hands over the calls so far and empties the list, so the next comparison covers only what
    // came later.
    std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }

    uint32_t subSystems = kSubSystemRenderer;
    std::vector<std::string> calls;
    std::vector<std::vector<platform::Event>> frames;
    double lastTime = 0;
    std::function<void(RecordingApp&)> onUpdate;
};

// A window of fixed size that reports what reaches it and draws through its delegate.
class TestWindow final : public platform::RenderWindow {
public:
    // Creation, destruction, resizing and drawing are passed on to the delegate, so whoever is set
    // there learns of them. The context calls further down are only counted.
    void OnCreate() override { GetDelegate()->OnWindowCreated(this); }
    void OnDestroy() override { GetDelegate()->OnWindowDestroyed(this); }
    void OnResize(int width, int height) override
    {
        resizes.push_back({ width, height });
        GetDelegate()->OnWindowResized(this, width, height);
    }
    // Has to agree with the two sizes below: 100 by 50 points at a factor of 2 make 200 by 100
    // pixels.
    float GetPointFactor() const override { return 2.0f; }
    platform::Size GetPointSize() const override { return { 100, 50 }; }
    platform::Size GetPixelSize() const override { return { 200, 100 }; }
    void Draw() override
    {
        ++draws;
        GetDelegate()->Draw(this);
    }
    void OnNewContext() override { ++newContexts; }
    void OnContextLoss() override { ++contextLosses; }

    int draws = 0;
    int newContexts = 0;
    int contextLosses = 0;
    std::vector<platform::Size> resizes;
};

// Throws away events that another test left behind, since the queue outlives each fixture.
void DrainQueue()
{
    platform::Event ignored;
    while (platform::PollEvent(ignored)) {
    }
}

platform::Event Typed(int64_t type, platform::RenderWindow* window = nullptr)
{
    platform::Event event;
    event.type = type;
    event.window = window;
    return event;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DrainQueue();
        TheRenderer() = FakeRenderer();
        kevra::render::RendererLifecycle::Install(&TheRenderer());
        params.file_system_paths.appData = (dir / "data").string();
        params.file_system_paths.cache = (dir / "cache").string();
        platform::CallOnEngineReady([this] { ++readyCalls; });
    }
    void TearDown() override
    {
        // Some tests shut the engine down themselves, and another Shutdown would only log an
        // error.
        if (engine.IsInitialized())
            engine.Shutdown();
        DrainQueue();
        // The callback from SetUp points into this fixture, so it must be replaced before the
        // fixture goes.
        platform::CallOnEngineReady([] {});
        // The renderer is taken out only after the engine has shut down and no longer needs it.
        kevra::render::RendererLifecycle::Install(nullptr);
    }

    // The host's start: engine, window, and a context that has its format.
    void Start()
    {
        // A failed ASSERT leaves only Start, not the test that called it.
        ASSERT_TRUE(engine.InitWithApplication(params, &app));
        engine.SetRenderWindow(&window);
        // Setting the window isn't enough for drawing: it must also be announced by this event,
        // and a pixel format must be chosen. The event waits in the queue until the next Update.
        platform::PushEvent(Typed(platform::kWindowCreated, &window));
        // The numbers are color, depth and stencil bits and multisamples, in the order in which
        // the engine logs them.
        platform::LinuxGLImpl::Get().ChoosePixelFormat({ 32, 24, 8, 0 });
    }

    // Refers to the program's one engine, so whatever state it keeps after a shutdown is seen by
    // the next test.
    Engine& engine = kevra::GetEngine();
    kevra::EngineInitParams params;
    testing::support::TempDir dir;
    RecordingApp app;
    TestWindow window;
    int readyCalls = 0;
};

TEST_F(EngineTest, StartsWithItsBannersAndTheOverridesOverTheFile)
{
    LogCapture log;
    // The file asks for 4 multisamples and the overrides below ask for 8, so the override has to
    // win. The prefix and the module are only in the file and must still arrive.
    std::ofstream(dir / "engine.json") << R"({"core.renderer.multisamples": 4, "core.engine.job_system.jobs_js_prefix": "file/",
        "core.engine.job_system.emscripten_module": {"TOTAL_MEMORY": 64}})";
    params.config_file = kevra::Path(kevra::NONE, (dir / "engine.json").string());
    params.config_data = kevra::ParseConfigDataString(R"({"core.renderer.multisamples": 8, "core.engine.job_system.allow_cors": true})");
    ASSERT_TRUE(engine.Init(params));

    kevra::ConfigHolder& config = kevra::Configuration::Get();
    EXPECT_EQ(config.Get<int>("core.renderer.multisamples"), 8);
    EXPECT_EQ(config.Get<bool>("core.engine.job_system.allow_cors"), true);
    const kevra::IJobSystem::InitParams& jobs = engine.GetParams().job_system_params;
    EXPECT_EQ(jobs.jobs_js_prefix, "file/");
    EXPECT_TRUE(jobs.allow_cors);
    EXPECT_EQ(jobs.emscripten_module, (std::map<std::string, int32_t> { { "TOTAL_MEMORY", 64 } }));
    EXPECT_TRUE(kevra::Foundation::IsInitialized());
    EXPECT_TRUE(kevra::JobSystem::Get().IsRunning());

    std::vector<std::string> messages = log.Messages();
    ASSERT_FALSE(messages.empty());
    // Together with the check on the last message, this means that nothing in the start may log
    // before the opening banner or after the closing line.
    EXPECT_EQ(messages.front(), "======== Engine init ========");
    EXPECT_EQ(messages.back(), "Engine initialized.");
    EXPECT_TRUE(log.Contains("Loading config file from " + (dir / "engine.json").string()));
    EXPECT_TRUE(log.Contains("JobSystem start"));

    // A second Init is refused but leaves the running engine usable, as the regular shutdown below
    // shows.
    EXPECT_FALSE(engine.Init(params));
    EXPECT_EQ(log.LevelOf("Engine::Init: already initialized"), kevra::LOG_ERROR);

    log.Clear();
    engine.Shutdown();
    std::vector<std::string> stop = log.Messages();
    EXPECT_EQ(stop.front(), "======== Engine shutdown ========");
    EXPECT_EQ(stop.back(), "Engine shutdown complete.");
    EXPECT_FALSE(kevra::Foundation::IsInitialized());
    EXPECT_FALSE(kevra::JobSystem::Get().IsRunning());
}

TEST_F(EngineTest, WarnsWithoutAConfigFileAndKeepsGoing)
{
    LogCapture log;
    EXPECT_TRUE(engine.Init(params));
    EXPECT_EQ(log.LevelOf("Config file path not configured in EngineInitParams"), kevra::LOG_WARN);
}

TEST_F(EngineTest, JobParametersTakeOnlyWellFormedKeys)
{
    kevra::ConfigHolder config;
    // Each key has the wrong form: a number for a text, a text for a boolean, and a map with one
    // bad member. All given values must survive, and "A" must not slip in beside "KEEP", because a
    // map is taken whole or not at all.
    config.ReadConfigString(R"({"core.engine.job_system.jobs_js_prefix": 3,
        "core.engine.job_system.allow_cors": "yes",
        "core.engine.job_system.emscripten_module": {"A": 1, "B": "two"}})");
    kevra::EngineInitParams given;
    given.job_system_params = { "given/", false, { { "KEEP", 1 } } };
    kevra::EngineInitParams loaded = kevra::LoadFromConfiguration(given, config);
    EXPECT_EQ(loaded.job_system_params, given.job_system_params);
}

TEST_F(EngineTest, UpdateAndShutdownBeforeInitOnlyComplain)
{
    LogCapture log;
    EXPECT_FALSE(engine.Update());
    engine.Shutdown();
    EXPECT_EQ(log.LevelOf("Engine::Update: engine is not initialized"), kevra::LOG_ERROR);
    EXPECT_EQ(log.LevelOf("Engine::Shutdown: engine is not initialized"), kevra::LOG_ERROR);
}

TEST_F(EngineTest, RefusesToRunWithoutAHost)
{
    LogCapture log;
    // With the foundation left out, no host is set up, so the application can't be started.
    params.init_foundation = false;
    EXPECT_FALSE(engine.InitWithApplication(params, &app));
    EXPECT_EQ(engine.GetError(), Engine::kErrorNoHost);
    EXPECT_EQ(log.LevelOf("No HostInterface available"), kevra::LOG_ERROR);
    // The engine itself did start, only the application didn't, so TearDown still has a shutdown
    // to do.
    EXPECT_TRUE(engine.IsInitialized());
    EXPECT_EQ(app.Count("Init"), 0);
}

TEST_F(EngineTest, FirstFrameAnnouncesTheContextOnceAndDraws)
{
    LogCapture log;
    Start();
    // The window event from Start is still queued, so the application has seen nothing but its
    // Init.
    EXPECT_EQ(app.TakeCalls(), std::vector<std::string> { "Init" });
    EXPECT_TRUE(log.Contains("Initalizing application: recorder"));
    FakeRenderer* renderer = &TheRenderer();
    EXPECT_TRUE(renderer->IsInitialized());

    ASSERT_TRUE(engine.Update());
    // The queued window event gives OnResize, then comes the update, and only after that is the
    // new context announced and drawn with. An application therefore gets its first Update before
    // OnRendererReady.
    EXPECT_EQ(app.TakeCalls(), (std::vector<std::string> { "OnResize", "Update", "OnRendererReady", "Render", "OnEndFrame" }));
    EXPECT_EQ(log.LevelOf("OpenGL pixel format: 32 color, 24 depth, 8 stencil, 0 multisamples"), kevra::LOG_INFO);
    EXPECT_EQ(readyCalls, 1);
    EXPECT_EQ(window.newContexts, 1);
    EXPECT_TRUE(renderer->HasContext());
    // The renderer is given pixels, 200 by 100, not the window's 100 by 50 points.
    EXPECT_EQ(renderer->GetFramebufferWidth(), 200);
    EXPECT_EQ(renderer->GetFramebufferHeight(), 100);
    EXPECT_EQ(renderer->GetPointFactor(), 2.0f);
    EXPECT_FALSE(renderer->IsInFrame());

    // No event and no new context this time, so only the calls that belong to a steady frame
    // remain.
    ASSERT_TRUE(engine.Update());
    EXPECT_EQ(app.TakeCalls(), (std::vector<std::string> { "Update", "Render", "OnEndFrame" }));
    EXPECT_EQ(readyCalls, 1);
    EXPECT_EQ(window.draws, 2);
}

TEST_F(EngineTest, NothingIsDrawnBeforeTheWindowExistsOrTheFormatIsChosen)
{
    // Adds the conditions for drawing one at a time: no window, a window that was never announced,
    // an announced window without a format, and finally all of them.
    ASSERT_TRUE(engine.InitWithApplication(params, &app));
    ASSERT_TRUE(engine.Update());
    EXPECT_EQ(app.Count("Update"), 0) << "a renderer without a window ends the frame early";

    engine.SetRenderWindow(&window);
    ASSERT_TRUE(engine.Update());
    EXPECT_EQ(app.Count("Update"), 1);
    EXPECT_EQ(window.draws, 0) << "the window was never announced";

    platform::PushEvent(Typed(platform::kWindowCreated, &window));
    ASSERT_TRUE(engine.Update());
    EXPECT_EQ(window.draws, 0) << "no pixel format yet";
    // A format with no depth or stencil bits still counts as chosen.
    platform::LinuxGLImpl::Get().ChoosePixelFormat({ 24, 0, 0, 0 });
    ASSERT_TRUE(engine.Update());
    EXPECT_EQ(window.draws, 1);
}

TEST_F(EngineTest, ForwardsInputInOrderAndRoutesWindowEventsToTheWindow)
{
    Start();
    // Mixes types the application should get with others it shouldn't. Of these 12, the four
    // values 0x4002, 0x1234, 0x4004 and 0x2083 are held back, and the other 8 arrive in the order
    // they were pushed.
    std::vector<int64_t> pushed = { platform::kKeyDown, 0x4002, platform::kMouseMotion, 0x1234, platform::kGestureRotate + 2,
        platform::kWindowFocusLost, 0x100, platform::kTouchMove, platform::kGesturePinch + 1, 0x2012, 0x4004, 0x2083 };
    for (int64_t type : pushed)
        platform::PushEvent(Typed(type));
    platform::Event resize = Typed(platform::kWindowResized, &window);
    resize.width = 320;
    resize.height = 240;
    platform::PushEvent(resize);
    ASSERT_TRUE(engine.Update());

    ASSERT_EQ(app.frames.size(), 1u);
    std::vector<int64_t> forwarded;
    for (auto& event : app.frames[0])
        forwarded.push_back(event.type);
    EXPECT_EQ(forwarded, (std::vector<int64_t> { platform::kKeyDown, platform::kMouseMotion, platform::kGestureRotate + 2,
                             platform::kWindowFocusLost, 0x100, platform::kTouchMove, platform::kGesturePinch + 1, 0x2012 }));
    // The resize event carried a window, so it went there and is missing from the list above.
    ASSERT_EQ(window.resizes.size(), 1u);
    EXPECT_EQ(window.resizes[0], (platform::Size { 320, 240 }));
    EXPECT_EQ(app.Count("OnResize"), 2) << "created, then resized";
}

TEST_F(EngineTest, AQuitFrameStillUpdatesAndDrawsThenTheLoopEnds)
{
    Start();
    platform::PushEvent(Typed(platform::kQuit));
    // The false return tells the host to stop looping, but only after this frame has been updated
    // and drawn.
    EXPECT_FALSE(engine.Update());
    EXPECT_EQ(app.Count("Update"), 1);
    EXPECT_EQ(window.draws, 1);
    EXPECT_FALSE(engine.Update()) << "quit stays requested until the next Init";
}

TEST_F(EngineTest, TerminateEndsTheLoopAtTheEndOfThatFrame)
{
    Start();
    // Asked for in the middle of the frame, which still draws before Update returns false.
    app.onUpdate = [](RecordingApp& self) { self.Terminate(); };
    EXPECT_FALSE(engine.Update());
    EXPECT_EQ(window.draws, 1);
}

TEST_F(EngineTest, RestartMakesTheApplicationAfreshBeforeUpdateReturns)
{
    LogCapture log;
    Start();
    ASSERT_TRUE(engine.Update());
    // Drops the calls of the start and the first frame, so the list below begins with the frame
    // that restarts.
    app.TakeCalls();
    app.onUpdate = [](RecordingApp& self) {
        self.onUpdate = nullptr;
        self.Restart();
    };
    EXPECT_TRUE(engine.Update());
    // The frame is finished first; then the application is shut down and initialized again, and
    // size and context are announced anew, all within this one Update. Its first Update and Render
    // wait for the next frame.
    EXPECT_EQ(app.TakeCalls(), (std::vector<std::string> { "Update", "Render", "OnEndFrame", "Shutdown", "Init", "OnResize", "OnRendererReady" }));
    // A restart makes the engine ready a second time, whereas a context that is lost and regained
    // doesn't raise this count.
    EXPECT_EQ(readyCalls, 2);
    EXPECT_TRUE(log.Contains("Restarting application: recorder"));
    EXPECT_TRUE(log.Contains("Shutting down application: recorder"));
    EXPECT_TRUE(kevra::JobSystem::Get().IsRunning());
    EXPECT_TRUE(engine.Update());
}

TEST_F(EngineTest, PausedFramesReachOnlyTheWindows)
{
    Start();
    ASSERT_TRUE(engine.Update());
    app.TakeCalls();
    engine.Pause();
    EXPECT_TRUE(engine.IsPaused());
    EXPECT_EQ(app.TakeCalls(), std::vector<std::string> { "OnPause" });
    EXPECT_TRUE(TheRenderer().IsPaused());

    app.Terminate(); // waits while paused
    platform::PushEvent(Typed(platform::kKeyDown));
    platform::Event resize = Typed(platform::kWindowResized, &window);
    resize.width = 10;
    resize.height = 20;
    platform::PushEvent(resize);
    EXPECT_TRUE(engine.Update());
    EXPECT_EQ(window.resizes.size(), 1u);
    EXPECT_EQ(app.Count("Update"), 0);
    // This is the one draw from before the pause.
    EXPECT_EQ(window.draws, 1);

    engine.Resume();
    EXPECT_FALSE(TheRenderer().IsPaused());
    EXPECT_FALSE(engine.Update()) << "the terminate request is looked at once frames run again";
    // The first entry comes from the frame before the pause, the second from the frame just run.
    ASSERT_EQ(app.frames.size(), 2u);
    EXPECT_TRUE(app.frames[1].empty()) << "input of a paused frame is lost";
}

TEST_F(EngineTest, PausedEngineStillQuits)
{
    Start();
    engine.Pause();
    // Unlike a request to terminate, a quit event is acted on even while paused.
    platform::PushEvent(Typed(platform::kQuit));
    EXPECT_FALSE(engine.Update());
    EXPECT_EQ(app.Count("Update"), 0);
}

TEST_F(EngineTest, SavingAndRestoringStateReachTheApplication)
{
    Start();
    engine.Pause();
    app.TakeCalls();
    engine.SaveAppState();
    engine.RestoreAppState();
    EXPECT_EQ(app.TakeCalls(), (std::vector<std::string> { "OnUnloadMemory", "OnRestoreMemory" }));
    // Restoring the state already ended the pause, but without OnResume; the application gets that
    // only from the Resume call that follows.
    EXPECT_FALSE(engine.IsPaused());
    engine.Resume();
    EXPECT_EQ(app.TakeCalls(), std::vector<std::string> { "OnResume" });
}

TEST_F(EngineTest, AnInvalidContextEndsTheLoopWithItsError)
{
    LogCapture log;
    Start();
    // Marked after Start chose a format, so an invalid context has to stop the loop even though a
    // format is there.
    platform::LinuxGLImpl::Get().MarkInvalid();
    EXPECT_FALSE(engine.Update());
    EXPECT_EQ(engine.GetError(), Engine::kErrorInvalidContext);
    EXPECT_EQ(log.LevelOf("Engine::RenderFrame: encountered an invalid GL context, exiting"), kevra::LOG_ERROR);
    EXPECT_EQ(window.draws, 0);
}

TEST_F(EngineTest, ALostContextIsGivenUpAndTakenAgain)
{
    Start();
    ASSERT_TRUE(engine.Update());
    // Losing the context also discards the chosen format. The loop keeps running, unlike with an
    // invalid context, and waits for a new format.
    platform::LinuxGLImpl::Get().MarkContextLost();
    ASSERT_TRUE(engine.Update());
    EXPECT_FALSE(TheRenderer().HasContext());
    EXPECT_EQ(window.contextLosses, 1);
    EXPECT_EQ(window.draws, 1) << "nothing is drawn until the context has a format again";
    EXPECT_FALSE(engine.HasGLContext());

    platform::LinuxGLImpl::Get().ChoosePixelFormat({ 32, 24, 8, 0 });
    ASSERT_TRUE(engine.Update());
    // Counts the first context and the regained one.
    EXPECT_EQ(window.newContexts, 2);
    EXPECT_EQ(app.Count("OnRendererReady"), 2);
    EXPECT_EQ(readyCalls, 1) << "the engine was ready once";
    EXPECT_EQ(window.draws, 2);
}

TEST_F(EngineTest, JobsCompleteWithinTheFrame)
{
    struct Doubling final : kevra::Job<int32_t, int32_t> {
        static int32_t Execute(int, int32_t value) { return value * 2; }
    };
    Start();
    std::vector<int32_t> results;
    // The lambda refers to results and to the fixture, so the completion must be delivered before
    // the test ends.
    kevra::GetJobSystem()->Add<Doubling>(kevra::IJobSystem::kPriorityHigh, 21, [&](int32_t, const int32_t& result) {
        EXPECT_EQ(app.calls.back(), "Render") << "completions come after the application drew";
        results.push_back(result);
    });
    // Waits until the job has run and only its completion is outstanding, so that a single Update
    // is enough to deliver it.
    ASSERT_TRUE(WaitFor([] { return kevra::GetJobSystem()->NumToBeCompletedJobs() == 1; }));
    ASSERT_TRUE(engine.Update());
    EXPECT_EQ(results, std::vector<int32_t> { 42 });
}

TEST_F(EngineTest, ApplicationTimeIsHandedToUpdate)
{
    Start();
    ASSERT_TRUE(engine.Update());
    EXPECT_GT(app.lastTime, 0);
    EXPECT_EQ(app.lastTime, engine.GetFrameTime());
}

TEST_F(EngineTest, ForceShutdownKeepsSevenBitsOfItsCode)
{
    ASSERT_TRUE(engine.Init(params));
    // 300 is 2 * 128 + 44, so the low seven bits leave 44.
    engine.ForceShutdown(300);
    EXPECT_EQ(engine.GetError(), 44);
    EXPECT_FALSE(engine.IsInitialized());
    // The engine is already down, so this call changes nothing; had it counted, the low seven bits
    // of -1 would have given 127.
    engine.ForceShutdown(-1);
    EXPECT_EQ(engine.GetError(), 44);
}

TEST_F(EngineTest, ForceShutdownLeavesAFoundationItDidNotStart)
{
    // The test plays the host here: it starts the foundation itself and turns init_foundation off,
    // so the engine uses it without owning it.
    kevra::Foundation::Init(params.file_system_paths);
    params.init_foundation = false;
    ASSERT_TRUE(engine.InitWithApplication(params, &app));
    engine.ForceShutdown(3);
    EXPECT_FALSE(engine.IsInitialized());
    EXPECT_TRUE(kevra::Foundation::IsInitialized()) << "the host started it and stops it";
    EXPECT_TRUE(platform::GetHost());
    // TearDown shuts down only the engine, so the test must stop what it started.
    kevra::Foundation::Shutdown();
}

TEST(FrameTimes, HoldsLessThanAQuarterSecondAndAtMostThirtySamples)
{
    kevra::FrameTimesBuffer tenths;
    // Three samples add up to 0.3. From the fourth push on, the oldest has to go to bring the sum
    // below 0.25 again before the new one is added, so the count stays at 3.
    for (int i = 0; i < 5; ++i)
        tenths.Push(0.1f);
    EXPECT_EQ(tenths.count, 3) << "0.1 + 0.1 is below 0.25 before the third push";
    EXPECT_FLOAT_EQ(tenths.GetFilteredValue(), 0.1f);

    kevra::FrameTimesBuffer small;
    // Thirty samples of 0.005 add up to only 0.15, so here the limit on the count decides, not the
    // one on time. The odd first value marks the oldest sample.
    for (int i = 0; i < 31; ++i)
        small.Push(i == 0 ? 0.004f : 0.005f);
    EXPECT_EQ(small.count, 30);
    EXPECT_FLOAT_EQ(small.GetFilteredValue(), 0.005f) << "the 31st push dropped the oldest";

    kevra::FrameTimesBuffer giant;
    // This sample is over the time limit by itself, so the next push removes it and is left alone
    // in the buffer.
    giant.Push(1.7e9f);
    giant.Push(0.016f);
    EXPECT_EQ(giant.count, 1);
    EXPECT_FLOAT_EQ(giant.GetFilteredValue(), 0.016f);

    EXPECT_EQ(kevra::FrameTimesBuffer().GetFilteredValue(), 0.0f);
}

TEST(AppTime, StartsAtTheWallClockFollowsItAndNeverGoesBack)
{
    kevra::AppTimeFilter time;
    // Advance takes milliseconds, while app_time is in seconds.
    time.Advance(1'700'000'000'000.0);
    EXPECT_DOUBLE_EQ(time.app_time, 1'700'000'000.0);

    double now = 1'700'000'000'000.0;
    double previous = time.app_time;
    // Steps in milliseconds: frames of about 16, a clock that jumps back by 30, and a stall of
    // 500.
    for (double step : { 16.0, 16.0, 17.0, 15.0, 40.0, 16.0, -30.0, 16.0, 500.0, 16.0, 16.0 }) {
        now += step;
        time.Advance(now);
        double filtered = time.frame_times.GetFilteredValue();
        // When the clock steps back, the application's time may stand still but not follow it.
        EXPECT_GE(time.app_time, previous) << step;
        // The time may run ahead of the clock by at most 1.5 filtered frames. The previous time is
        // part of the bound because, after a step back, a time that may not fall can already lie
        // beyond that limit. The 1e-9 allows for rounding.
        EXPECT_LE(time.app_time, std::max(previous, now / 1000 + 1.5 * filtered) + 1e-9) << step;
        previous = time.app_time;
    }
}

TEST(JobBudget, FillsTheFrameUpToTheNextPeriod)
{
    struct Case {
        double elapsed, budget;
    };
    // The budget reaches to a mark at 16 or at 33: 5 leaves 16 - 5 = 11, and 20 leaves 33 - 20 =
    // 13. The first mark holds a little past 16, so 16.9 gives -0.9, while 16.92 already aims at
    // 33. With nothing elapsed there is no budget at all.
    for (Case c : { Case { 0, 0 }, Case { 5, 11 }, Case { 20, 13 }, Case { 16.9, -0.9 }, Case { 16.92, 33 - 16.92 } })
        EXPECT_NEAR(kevra::CalculateJobBudget(c.elapsed), c.budget, 1e-9) << c.elapsed;
}

TEST(EngineReady, TheCallbackIsStoredNotRun)
{
    int runs = 0;
    platform::CallOnEngineReady([&] { ++runs; });
    EXPECT_EQ(runs, 0);
    platform::OnEngineReady();
    // Called twice to show that the callback stays installed after it has run.
    platform::OnEngineReady();
    EXPECT_EQ(runs, 2);
    LogCapture log;
    // A null function is accepted when it is set; the message comes only once it should run.
    platform::CallOnEngineReady(nullptr);
    platform::OnEngineReady();
    EXPECT_TRUE(log.Contains("no callback installed"));
    // Puts an empty callback back, so a later OnEngineReady doesn't log a missing one.
    platform::CallOnEngineReady([] {});
}

TEST(RendererConfig, TakesOnlyIntegerKeys)
{
    kevra::ConfigHolder config;
    // 128.0 counts as an integer, but the text "2" and the number 1.5 don't, so swapinterval and
    // video_memory_size keep their defaults of 1 and 0.
    config.ReadConfigString(R"({"core.renderer.multisamples": 4, "core.renderer.swapinterval": "2",
        "core.renderer.cache.image_cache_size": 128.0, "core.renderer.video_memory_size": 1.5})");
    kevra::RendererConfig settings;
    settings.LoadFromConfiguration(config);
    EXPECT_EQ(settings.multisamples, 4);
    EXPECT_EQ(settings.swapinterval, 1);
    EXPECT_EQ(settings.image_cache_size, 128);
    EXPECT_EQ(settings.video_memory_size, 0);
}

TEST_F(EngineTest, WithoutAnInstalledRendererTheApplicationRunsWithoutFrames)
{
    LogCapture log;
    // Takes out the renderer that SetUp installed, before Start lets the engine look for it.
    kevra::render::RendererLifecycle::Install(nullptr);
    Start();
    EXPECT_EQ(log.LevelOf("Engine::InitWithApplication: no renderer installed"), kevra::LOG_ERROR);
    ASSERT_TRUE(engine.Update());
    // Start provided a window and a pixel format, so the missing renderer alone is what keeps
    // Render and the window's draw from running.
    EXPECT_EQ(app.Count("Update"), 1);
    EXPECT_EQ(app.Count("Render"), 0);
    EXPECT_EQ(window.draws, 0);
}

} // namespace
