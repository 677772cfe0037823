/*
 * Runs the engine's life cycle and its per-frame loop around one application. Init readies the
 * foundation, merges the configuration and starts the job system; InitWithApplication adds the
 * renderer and the application on top. Update drains platform events, advances a smoothed clock,
 * updates the application and, with a renderer present, draws through the window. Draw then spends
 * what is left of the frame on finished jobs. Flags such as m_initialized, m_paused and
 * m_hasGLContext decide which of these steps run.
 */
#include <kevra/engine/engine.h>

#include <kevra/engine/configuration.h>
#include <kevra/engine/foundation.h>
#include <kevra/engine/gl_impl.h>
#include <kevra/engine/platform.h>
#include <kevra/engine/renderer_lifecycle.h>
#include <kevra/foundation/chrono.h>
#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>

#include <algorithm>
#include <cmath>

namespace kevra {

// Sliding window over recent frame times, kept in a ring buffer. head is the next slot to write,
// so the oldest sample sits count slots behind it. With samples of 0.1 the sum reaches 0.3 after
// three pushes; the fourth first drops one sample and brings the sum back to 0.3.
void FrameTimesBuffer::Push(float duration)
{
    while (count > 0 && (sum >= 0.25f || count >= kCapacity)) {
        int32_t oldest = (head - count + kCapacity) % kCapacity;
        sum -= samples[oldest];
        --count;
    }
    if (count == 0)
        sum = 0; // no rounding left over from samples that are gone
    samples[head] = duration;
    head = (head + 1) % kCapacity;
    sum += duration;
    ++count;
}

float FrameTimesBuffer::GetFilteredValue() const
{
    return count == 0 ? 0.0f : sum / static_cast<float>(count);
}

// Milliseconds left until the next multiple of the frame period, with that multiple cut to whole
// milliseconds. For a period of 16.5 and 20 elapsed, the next multiple is 33 and the budget 13.
// Zero elapsed gives zero.
double CalculateJobBudget(double elapsedMs)
{
    double nextPeriod = std::ceil(elapsedMs / kFramePeriodMs) * kFramePeriodMs;
    return static_cast<double>(static_cast<int32_t>(nextPeriod)) - elapsedMs;
}

Engine& Engine::Get()
{
    static Engine engine;
    return engine;
}

Engine& GetEngine()
{
    return Engine::Get();
}

EngineInitParams LoadFromConfiguration(const EngineInitParams& params, const ConfigHolder& config)
{
    // Starting from a copy leaves the caller's value in place for a setting that FillIf doesn't
    // write.
    EngineInitParams result = params;
    config.FillIf("core.engine.job_system.jobs_js_prefix", result.job_system_params.jobs_js_prefix);
    config.FillIf("core.engine.job_system.allow_cors", result.job_system_params.allow_cors);
    config.FillIf("core.engine.job_system.emscripten_module", result.job_system_params.emscripten_module);
    return result;
}

bool Engine::Init(const EngineInitParams& params)
{
    LogInfo("======== Engine init ========");
    if (m_initialized) {
        LogError("Engine::Init: already initialized");
        return false;
    }
    // Init forgets the application, renderer and window of an earlier run, so SetRenderWindow has
    // to come after it.
    m_application = nullptr;
    m_renderer = nullptr;
    m_window = nullptr;
    m_hasGLContext = false;
    m_windowCreated = false;
    m_engineReadyAnnounced = false;
    m_appInitialized = false;
    m_paused = false;
    m_quitRequested = false;

    if (params.init_foundation)
        Foundation::Init(params.file_system_paths);

    ConfigHolder& config = Configuration::Get();
    if (params.config_file.IsEmpty()) {
        LogWarn("Config file path not configured in EngineInitParams");
    } else {
        LogInfo("Loading config file from %s", FileSystem::Get().BuildOSPath(params.config_file));
        config.ReadConfigFile(params.config_file);
    }
    // Merged after the file is read and before LoadFromConfiguration, so the job settings are
    // taken from both sources.
    if (params.config_data.isObject())
        config.MergeConfigJson(params.config_data);
    m_params = LoadFromConfiguration(params, config);

    LogInfo("JobSystem start");
    GetJobSystem()->Start(m_params.job_system_params);

    m_initialized = true;
    LogInfo("Engine initialized.");
    return true;
}

bool Engine::InitWithApplication(const EngineInitParams& params, Application* application)
{
    if (!Init(params))
        return false;
    m_application = application;
    uint32_t subSystems = application ? application->GetSubSystems() : 0;

    // Failing here leaves the engine initialized with its job system started, so the caller still
    // has to call Shutdown. The application isn't initialized yet, and ShutdownApp skips it.
    if (!platform::GetHost()) {
        LogError("No HostInterface available");
        m_error = kErrorNoHost;
        return false;
    }
    if (subSystems & Application::kSubSystemRenderer) {
        RendererConfig& rendererConfig = RendererConfig::Get();
        rendererConfig.LoadFromConfiguration(Configuration::Get());
        platform::GetGLImpl()->Init(rendererConfig.multisamples);
        m_renderer = render::RendererLifecycle::Get();
        if (m_renderer)
            m_renderer->Init();
        else
            LogError("Engine::InitWithApplication: no renderer installed");
    }
    InitApp();
    return true;
}

void Engine::InitApp()
{
    if (!m_application)
        return;
    LogInfo("Initalizing application: %s", m_application->Name());
    m_application->Init();
    m_appInitialized = true;
}

void Engine::ShutdownApp()
{
    if (!m_appInitialized || !m_application)
        return;
    LogInfo("Shutting down application: %s", m_application->Name());
    m_application->Shutdown();
    m_appInitialized = false;
}

// Update calls this after the frame is drawn, with m_application known to be set. Once
// m_hasGLContext and m_engineReadyAnnounced are set they survive the restart and keep RenderFrame
// from announcing again, so OnRendererReady and OnEngineReady are called here.
void Engine::RestartApp()
{
    LogInfo("Restarting application: %s", m_application->Name());
    platform::Reset();
    ShutdownApp();
    if (m_renderer)
        m_renderer->Reset();
    InitApp();
    m_application->OnResize(m_window);
    m_application->OnRendererReady();
    platform::OnEngineReady();
}

void Engine::Shutdown()
{
    LogInfo("======== Engine shutdown ========");
    if (!m_initialized) {
        LogError("Engine::Shutdown: engine is not initialized");
        return;
    }
    LogInfo("JobSystem stop");
    // The default job system joins its thread in Stop, so none of its jobs runs while the
    // application and renderer are torn down.
    GetJobSystem()->Stop();
    if (m_params.init_foundation)
        Foundation::Reset();
    ShutdownApp();
    if (m_renderer) {
        m_renderer->Shutdown();
        m_renderer = nullptr;
    }
    platform::GetGLImpl()->Shutdown();
    if (m_params.init_foundation)
        Foundation::Shutdown();
    m_initialized = false;
    LogInfo("Engine shutdown complete.");
}

void Engine::ForceShutdown(int code)
{
    // Keeps the low seven bits, so the stored code lies between 0 and 127: 300 becomes 44. A
    // negative code leaves m_error as it was.
    if (code >= 0)
        m_error = code & 0x7F;
    // Shutdown stops the foundation only when the engine started it; one the host
    // started stays up for the host to stop.
    if (m_initialized)
        Shutdown();
}

// Steps application time by the averaged frame time while pulling it toward the real clock. With
// app_time 10.000, a clock of 10.030 and an average of 0.020, the candidate 10.020 lags by half a
// frame; r is -0.495 and app_time becomes about 10.0201.
void AppTimeFilter::Advance(double nowMs)
{
    double seconds = nowMs / 1000.0;
    frame_times.Push(static_cast<float>(seconds - previous_frame_time));
    previous_frame_time = seconds;
    if (app_time == 0) {
        app_time = seconds;
        return;
    }
    double filtered = frame_times.GetFilteredValue();
    double candidate = app_time + filtered;
    if (filtered > 0) {
        // The 0.99 closes one percent of the gap per frame, and the clamp holds the candidate
        // within 1.5 average frames of the clock.
        double r = std::clamp((candidate - seconds) / filtered * 0.99, -1.5, 1.5);
        candidate = seconds + r * filtered;
    }
    // Application time never runs backwards, even when the corrected candidate falls behind it.
    app_time = std::max(app_time, candidate);
}

void Engine::CalculateAppTime(double nowMs)
{
    m_time.Advance(nowMs);
}

namespace {
bool IsForwardedEvent(int64_t type)
{
    using namespace platform;
    switch (type) {
    case kApplicationEvent:
    case kKeyDown:
    case kKeyUp:
    case kWindowFocusGained:
    case kWindowFocusLost:
        return true;
    default:
        break;
    }
    // A group is a half-open range from its first event type, so the types in a group must have
    // consecutive values.
    auto inGroup = [type](int64_t first, int64_t size) { return type >= first && type < first + size; };
    return inGroup(kMouseButtonDown, 4) || inGroup(kTouchBegin, 3) || inGroup(kGestureTap, 3) || inGroup(kGestureDrag, 3)
        || inGroup(kGesturePinch, 3) || inGroup(kGestureRotate, 3);
}
} // namespace

bool Engine::Update()
{
    if (!m_initialized) {
        LogError("Engine::Update: engine is not initialized");
        return false;
    }
    double now = Chrono::Now();
    CalculateAppTime(now);
    // Taken before events and application work, so the job budget in Draw counts the time they
    // used.
    m_frameStart = now;

    std::vector<platform::Event> events;
    platform::Event event;
    while (platform::PollEvent(event)) {
        switch (event.type) {
        case platform::kWindowCreated:
            if (event.window)
                event.window->OnCreate();
            break;
        case platform::kWindowDestroyed:
            if (event.window)
                event.window->OnDestroy();
            break;
        case platform::kWindowResized:
            if (event.window)
                event.window->OnResize(event.width, event.height);
            break;
        case platform::kQuit:
            m_quitRequested = true;
            break;
        default:
            if (IsForwardedEvent(event.type))
                events.push_back(event);
            break;
        }
        event = platform::Event();
    }

    // Events are drained before this check, so window changes and quit still work while paused;
    // forwarded input gathered in such a pass is dropped. A renderer without a window also skips
    // the application's update.
    if (m_paused || (m_renderer && !m_window) || !m_application)
        return !m_quitRequested;

    m_application->Update(events, m_time.app_time);
    if (m_renderer)
        RenderFrame();

    switch (m_application->PollEngineRequest()) {
    case Application::kRequestRestart:
        RestartApp();
        break;
    case Application::kRequestTerminate:
        m_quitRequested = true;
        break;
    default:
        break;
    }
    return !m_quitRequested;
}

void Engine::RenderFrame()
{
    platform::GLImpl* gl = platform::GetGLImpl();
    platform::GLImpl::Status status = gl->GetStatus();
    if (status == platform::GLImpl::kContextLost) {
        // m_hasGLContext makes the renderer hear of a loss once, although the status may stay lost
        // for many frames while Reset fails.
        if (m_hasGLContext) {
            m_renderer->OnContextLoss();
            m_hasGLContext = false;
        }
        if (!gl->Reset())
            return;
        m_window->OnContextLoss();
        status = gl->GetStatus();
    }
    if (status == platform::GLImpl::kReady && m_windowCreated) {
        // Runs for the first context and again after a loss. The window and renderer get the new
        // context before the application is told that the renderer is ready.
        if (!m_hasGLContext) {
            platform::PixelFormat format = gl->GetPixelFormat();
            LogInfo("OpenGL pixel format: %i color, %i depth, %i stencil, %i multisamples", format.color_bits,
                format.depth_bits, format.stencil_bits, format.samples);
            m_hasGLContext = true;
            platform::ReadVideoMemory();
            m_window->OnNewContext();
            m_renderer->OnNewContext();
            m_application->OnRendererReady();
        }
        // Stays set after a context loss, so the ready callback isn't repeated for a replacement
        // context.
        if (!m_engineReadyAnnounced) {
            m_engineReadyAnnounced = true;
            platform::OnEngineReady();
        }
        m_window->Draw();
    } else if (status == platform::GLImpl::kInvalid) {
        LogError("Engine::RenderFrame: encountered an invalid GL context, exiting");
        m_error = kErrorInvalidContext;
        m_quitRequested = true;
    }
}

void Engine::Draw(platform::RenderWindow* window)
{
    if (!window)
        return;
    if (m_renderer) {
        platform::Size pixels = window->GetPixelSize();
        m_renderer->BeginFrame(pixels.width, pixels.height, window->GetPointFactor());
    }
    if (m_application)
        m_application->Render(DrawingInterface());
    if (m_renderer)
        m_renderer->EndFrame();
    // Completion callbacks run here, on the drawing thread. Even with a budget of zero or less the
    // default job system handles one finished job, so callbacks keep coming in slow frames.
    GetJobSystem()->Frame(CalculateJobBudget(Chrono::Now() - m_frameStart));
    if (m_application)
        m_application->OnEndFrame(DrawingInterface());
}

render::RendererInterface* Engine::DrawingInterface() const
{
    return m_renderer ? m_renderer->GetInterface() : nullptr;
}

void Engine::SaveAppState()
{
    if (m_application)
        m_application->OnUnloadMemory();
}

void Engine::RestoreAppState()
{
    if (m_application)
        m_application->OnRestoreMemory();
    m_paused = false;
}

// The application pauses before its renderer; Resume goes the other way round, so the renderer is
// resumed by the time OnResume is called.
void Engine::Pause()
{
    if (m_application)
        m_application->OnPause();
    if (m_renderer)
        m_renderer->Pause();
    m_paused = true;
}

void Engine::Resume()
{
    m_paused = false;
    if (m_renderer)
        m_renderer->Resume();
    if (m_application)
        m_application->OnResume();
}

void Engine::SetRenderWindow(platform::RenderWindow* window)
{
    m_window = window;
    if (window)
        window->SetDelegate(this);
}

void Engine::OnWindowCreated(platform::RenderWindow* window)
{
    m_windowCreated = true;
    if (m_application)
        m_application->OnResize(window);
}

void Engine::OnWindowDestroyed(platform::RenderWindow*)
{
    m_windowCreated = false;
}

void Engine::OnWindowResized(platform::RenderWindow* window, int, int)
{
    if (m_application)
        m_application->OnResize(window);
}

namespace platform {

namespace {
// The default does nothing, so OnEngineReady works before a callback is installed. Only an empty
// function passed to CallOnEngineReady leads to the error branch there.
std::function<void()>& EngineReadyCallback()
{
    static std::function<void()> callback = [] {};
    return callback;
}
} // namespace

void CallOnEngineReady(std::function<void()> callback)
{
    EngineReadyCallback() = std::move(callback);
}

void OnEngineReady()
{
    auto& callback = EngineReadyCallback();
    if (!callback) {
        LogError("platform::OnEngineReady: no callback installed");
        return;
    }
    callback();
}

} // namespace platform

} // namespace kevra
