#include <kevra/player/clear_application.h>

#include <kevra/engine/renderer_interface.h>

#include <GL/gl.h>

namespace kevra {

void ClearApplication::Update(const std::vector<platform::Event>& events, double)
{
    for (const platform::Event& event : events) {
        if (event.type == platform::kKeyDown && event.key == platform::kKeyEscape)
            Terminate();
    }
}

void ClearApplication::Render(render::RendererInterface* renderer)
{
    if (renderer)
        glViewport(0, 0, renderer->GetFramebufferWidth(), renderer->GetFramebufferHeight());
    glClearColor(m_color.r, m_color.g, m_color.b, m_color.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    ++m_frames;
}

} // namespace kevra
