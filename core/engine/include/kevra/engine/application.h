#pragma once

#include <kevra/engine/event.h>
#include <kevra/engine/non_copyable.h>

#include <cstdint>
#include <vector>

namespace kevra {

namespace render {
class RendererInterface;
}
namespace platform {
class RenderWindow;
}

// What the engine drives frame by frame. The application asks the engine to stop or to
// start it afresh through Terminate and Restart; the engine looks after each frame.
class Application : public NonCopyable {
public:
    enum SubSystem : uint32_t { kSubSystemRenderer = 1u << 0 };

    virtual ~Application() = default;
    virtual const char* Name() const = 0;
    virtual uint32_t GetSubSystems() const { return 0xFFFFFFFFu; }
    // The frame's input events in arrival order, and the application time in seconds.
    virtual void Update(const std::vector<platform::Event>& events, double time) = 0;
    virtual void OnUnloadMemory() {}
    virtual void OnRestoreMemory() {}
    virtual void Init() = 0;
    virtual void Shutdown() = 0;
    virtual void Render(render::RendererInterface*) {}
    virtual void OnEndFrame(render::RendererInterface*) {}
    virtual void OnLowMemory() {}
    virtual void OnResize(platform::RenderWindow*) {}
    virtual void OnPause() {}
    virtual void OnResume() {}
    virtual void OnRendererReady() {}

    void Terminate() { m_request = kRequestTerminate; }
    void Restart() { m_request = kRequestRestart; }
    // The pending request (0 none, 1 terminate, 2 restart), which is then cleared.
    int32_t PollEngineRequest()
    {
        int32_t request = m_request;
        m_request = kRequestNone;
        return request;
    }

    static constexpr int32_t kRequestNone = 0;
    static constexpr int32_t kRequestTerminate = 1;
    static constexpr int32_t kRequestRestart = 2;

private:
    int32_t m_request = kRequestNone;
};

} // namespace kevra
