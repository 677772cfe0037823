/*
 * Keeps the process-wide platform state, that is the host, the system information and the source
 * of display metrics, behind one mutex. Init publishes a host and then works out the screen size
 * from the display metrics, so a metrics source has to be set before Init to count there. Getters
 * return copies taken under the lock, and the metrics callback runs outside it.
 */
#include <kevra/engine/platform.h>

#include <kevra/engine/linux_host.h>
#include <kevra/engine/services.h>

#include <platform/gl/video_memory.h>

#include <mutex>

namespace kevra::platform {

namespace {

struct PlatformState {
    std::mutex lock;
    std::shared_ptr<HostInterface> host;
    SystemInfo systemInfo;
    std::function<DisplayMetrics()> displayMetrics;
};

PlatformState& State()
{
    static PlatformState state;
    return state;
}

} // namespace

void Init()
{
    auto host = std::make_shared<LinuxHost>();
    {
        std::lock_guard guard(State().lock);
        State().host = std::move(host); // an earlier host goes once its holders let go
    }
    // The lambda looks the host up when it runs instead of capturing it, so the registration keeps
    // no host alive past Shutdown.
    Services().Register<HostInterface>([] { return GetHost(); });

    // Called with the lock free, because GetDisplayMetrics takes the same non-recursive mutex.
    DisplayMetrics metrics = GetDisplayMetrics();
    // A scale of 0 counts as 1: a width of 1920 stays 1920, while a scale of 1.5 makes it 2880.
    float scale = metrics.scale == 0 ? 1.0f : metrics.scale;
    std::lock_guard guard(State().lock);
    State().systemInfo.screen_width = static_cast<int32_t>(static_cast<float>(metrics.width) * scale);
    State().systemInfo.screen_height = static_cast<int32_t>(static_cast<float>(metrics.height) * scale);
}

void Reset()
{
}

void Shutdown()
{
    std::lock_guard guard(State().lock);
    State().host.reset();
}

std::shared_ptr<HostInterface> GetHost()
{
    std::lock_guard guard(State().lock);
    return State().host;
}

SystemInfo GetSystemInfo()
{
    std::lock_guard guard(State().lock);
    return State().systemInfo;
}

void ReadVideoMemory()
{
    int32_t megabytes = ::platform::gl::currentVideoMemoryMB();
    std::lock_guard guard(State().lock);
    State().systemInfo.video_memory_mb = megabytes;
}

DisplayMetrics GetDisplayMetrics()
{
    std::function<DisplayMetrics()> source;
    {
        std::lock_guard guard(State().lock);
        // Copied out so that the callback runs unlocked and may itself call into this namespace
        // without a deadlock.
        source = State().displayMetrics;
    }
    return source ? source() : DisplayMetrics();
}

void SetDisplayMetricsSource(std::function<DisplayMetrics()> source)
{
    std::lock_guard guard(State().lock);
    State().displayMetrics = std::move(source);
}

} // namespace kevra::platform
