#pragma once

#include <kevra/engine/application.h>
#include <kevra/engine/job_system.h>
#include <kevra/engine/render_window.h>
#include <kevra/foundation/file_system.h>
#include <kevra/foundation/path.h>

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace kevra {

class ConfigHolder;

namespace render {
class RendererLifecycle;
}

struct EngineInitParams {
    Path config_file { DEFAULT, "" };
    Json::Value config_data { Json::objectValue }; // overrides merged over the file's values
    bool init_foundation = true;
    FileSystemPaths file_system_paths;
    IJobSystem::InitParams job_system_params;
    // The content size of the standalone shell's window.
    int32_t window_size[2] = { 0, 0 };
};

// The durations of the latest frames, at most 30 of them and less than a quarter second
// before each push.
struct FrameTimesBuffer {
    static constexpr int32_t kCapacity = 30;

    void Push(float duration);
    float GetFilteredValue() const;

    int32_t head = 0;
    int32_t count = 0;
    float sum = 0;
    float samples[kCapacity] = {};
};

// The application's clock in seconds: the wall clock smoothed over the latest frames so a
// late frame does not jolt it, following the wall clock within one and a half frames and
// never going back.
struct AppTimeFilter {
    void Advance(double nowMs);

    double previous_frame_time = 0; // seconds
    double app_time = 0;            // seconds; 0 until the first frame
    FrameTimesBuffer frame_times;
};

// The frame period job completion is budgeted against: 1.015 × 1000/60 ms.
inline constexpr double kFramePeriodMs = 16.916666666666668;
// What is left of the frame period after `elapsedMs` of it: up to the next whole period.
double CalculateJobBudget(double elapsedMs);

class IEngine {
public:
    virtual bool Init(const EngineInitParams& params) = 0;
    virtual bool InitWithApplication(const EngineInitParams& params, Application* application) = 0;
    virtual void Shutdown() = 0;
    virtual void ForceShutdown(int code) = 0;
    virtual bool Update() = 0;
    virtual void SaveAppState() = 0;
    virtual void RestoreAppState() = 0;
    virtual void Pause() = 0;
    virtual bool IsPaused() const = 0;
    virtual void Resume() = 0;
    virtual void SetRenderWindow(platform::RenderWindow* window) = 0;
    virtual int32_t GetError() const = 0;
    virtual double GetFrameTime() const = 0;

protected:
    ~IEngine() = default;
};

// Drives one application frame by frame on the thread that calls Update. It owns none of
// the application, the window or the renderer.
class Engine final : public IEngine, public platform::RenderWindowDelegate {
public:
    static constexpr int32_t kErrorNoHost = 128;
    static constexpr int32_t kErrorInvalidContext = 129;

    static Engine& Get();

    bool Init(const EngineInitParams& params) override;
    bool InitWithApplication(const EngineInitParams& params, Application* application) override;
    void Shutdown() override;
    void ForceShutdown(int code) override;
    bool Update() override;
    void SaveAppState() override;
    void RestoreAppState() override;
    void Pause() override;
    bool IsPaused() const override { return m_paused; }
    void Resume() override;
    void SetRenderWindow(platform::RenderWindow* window) override;
    int32_t GetError() const override { return m_error; }
    double GetFrameTime() const override { return m_time.app_time; }

    void OnWindowCreated(platform::RenderWindow* window) override;
    void OnWindowDestroyed(platform::RenderWindow* window) override;
    void OnWindowResized(platform::RenderWindow* window, int width, int height) override;
    void Draw(platform::RenderWindow* window) override;

    // Advances the application time to the frame at `nowMs` (wall clock, milliseconds).
    void CalculateAppTime(double nowMs);

    bool IsInitialized() const { return m_initialized; }
    bool HasGLContext() const { return m_hasGLContext; }
    bool IsWindowCreated() const { return m_windowCreated; }
    const EngineInitParams& GetParams() const { return m_params; }

private:
    Engine() = default;
    void InitApp();
    void ShutdownApp();
    void RestartApp();
    void RenderFrame();
    render::RendererInterface* DrawingInterface() const;

    EngineInitParams m_params;
    platform::RenderWindow* m_window = nullptr;
    render::RendererLifecycle* m_renderer = nullptr;
    Application* m_application = nullptr;
    AppTimeFilter m_time;
    bool m_initialized = false;
    bool m_hasGLContext = false;
    bool m_windowCreated = false;
    bool m_engineReadyAnnounced = false;
    bool m_appInitialized = false;
    bool m_paused = false;
    bool m_quitRequested = false;
    int32_t m_error = 0;
    double m_frameStart = 0;
};

Engine& GetEngine();

// The job system's parameters overridden by the configuration where it has them.
EngineInitParams LoadFromConfiguration(const EngineInitParams& params, const ConfigHolder& config);

namespace platform {
// Runs once the engine first has a context to draw into, and again after each restart.
void CallOnEngineReady(std::function<void()> callback);
void OnEngineReady();
} // namespace platform

} // namespace kevra
