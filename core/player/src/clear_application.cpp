/*
 * Fills the frame with one colour over the pixel size OnResize() last stored, and asks to stop on
 * Escape.
 */
#include <kevra/player/clear_application.h>

#include <kevra/engine/render_window.h>
#include <kevra/renderer/fill_style.h>
#include <kevra/renderer/renderer_interface.h>

namespace kevra {

void ClearApplication::Update(const std::vector<platform::Event>& events, double)
{
    for (const platform::Event& event : events) {
        if (event.type == platform::kKeyDown && event.key == platform::kKeyEscape)
            Terminate();
    }
}

void ClearApplication::OnResize(platform::RenderWindow* window)
{
    // Without a window the last known size stays in use.
    if (window)
        m_pixels = window->GetPixelSize();
}

void ClearApplication::Render(render::RendererInterface* renderer)
{
    // The renderer's frames are in pixels; its clear leaves transparent black under the fill.
    if (renderer && renderer->IsReady()) {
        renderer->ClearFramebuffer();
        renderer->FillRect(0, 0, static_cast<float>(m_pixels.width), static_cast<float>(m_pixels.height), m_color);
    }
    // Every call counts, including one that finds no ready renderer and draws nothing.
    ++m_frames;
}

} // namespace kevra
