#include <kevra/engine/renderer_interface.h>

#include <kevra/engine/config_holder.h>
#include <kevra/engine/file_jobs.h>
#include <kevra/foundation/log.h>

namespace kevra::render {

RendererInterface* RendererInterface::Get()
{
    static RendererInterface renderer;
    return &renderer;
}

void RendererInterface::Init()
{
    LogInfo("======== Renderer init ========");
    if (m_initialized) {
        LogError("Renderer::Init: already initialized");
        return;
    }
    // Job runners outside this process know the job types by these numbers.
    FileCopyJob::type_id() = 0;
    FileDeleteJob::type_id() = 1;
    UnzipJob::type_id() = 2;
    m_initialized = true;
    LogInfo("Renderer initialized.");
}

void RendererInterface::Shutdown()
{
    LogInfo("======== Renderer shutdown ========");
    if (!m_initialized) {
        LogError("Renderer::Shutdown: renderer is not initialized");
        return;
    }
    Reset();
    m_hasContext = false;
    m_initialized = false;
    LogInfo("Renderer shutdown complete.");
}

void RendererInterface::Reset()
{
}

void RendererInterface::Pause()
{
    m_paused = true;
}

void RendererInterface::Resume()
{
    m_paused = false;
}

void RendererInterface::BeginFrame(int32_t width, int32_t height, float pointFactor)
{
    m_width = width;
    m_height = height;
    m_pointFactor = pointFactor;
    m_inFrame = true;
}

void RendererInterface::EndFrame()
{
    m_inFrame = false;
    ++m_frames;
}

void RendererInterface::OnContextLoss()
{
    m_hasContext = false;
}

void RendererInterface::OnNewContext()
{
    m_hasContext = true;
}

} // namespace kevra::render

namespace kevra {

RendererConfig& RendererConfig::Get()
{
    static RendererConfig config;
    return config;
}

void RendererConfig::LoadFromConfiguration(const ConfigHolder& config)
{
    config.FillIf("core.renderer.cache.image_cache_size", image_cache_size);
    config.FillIf("core.renderer.multisamples", multisamples);
    config.FillIf("core.renderer.swapinterval", swapinterval);
    config.FillIf("core.renderer.video_memory_size", video_memory_size);
}

} // namespace kevra
