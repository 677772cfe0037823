#include <kevra/player/clear_application.h>

#include <kevra/engine/render_window.h>

#include <GL/gl.h>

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
    if (window)
        m_pixels = window->GetPixelSize();
}

void ClearApplication::Render(render::RendererInterface*)
{
    glViewport(0, 0, m_pixels.width, m_pixels.height);
    glClearColor(m_color.r, m_color.g, m_color.b, m_color.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    ++m_frames;
}

} // namespace kevra
