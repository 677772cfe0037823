/*
 * Holds one process-wide pointer to the installed renderer and one shared renderer configuration.
 * Install stores the pointer without taking ownership, so the renderer must outlive its
 * installation, and null uninstalls it.
 */
#include <kevra/engine/renderer_lifecycle.h>

#include <kevra/engine/config_holder.h>

namespace kevra::render {

namespace {
RendererLifecycle*& Installed()
{
    static RendererLifecycle* renderer = nullptr;
    return renderer;
}
} // namespace

RendererLifecycle* RendererLifecycle::Get()
{
    return Installed();
}

void RendererLifecycle::Install(RendererLifecycle* renderer)
{
    Installed() = renderer;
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
    // FillIf leaves a setting at its present value when the key is missing or its value has
    // another form.
    config.FillIf("core.renderer.cache.image_cache_size", image_cache_size);
    config.FillIf("core.renderer.multisamples", multisamples);
    config.FillIf("core.renderer.swapinterval", swapinterval);
    config.FillIf("core.renderer.video_memory_size", video_memory_size);
}

} // namespace kevra
