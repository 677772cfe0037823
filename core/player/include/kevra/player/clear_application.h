#pragma once

#include <kevra/engine/application.h>
#include <kevra/engine/render_window.h>
#include <kevra/foundation/color.h>

namespace kevra {

// The shell's own application: it fills every frame with one colour through the renderer and asks the engine to
// stop when Escape is pressed.
class ClearApplication final : public Application {
public:
    static constexpr Color kDefaultColor { 0.125f, 0.375f, 0.625f, 1.0f };

    explicit ClearApplication(Color color = kDefaultColor) : m_color(color) {}

    const char* Name() const override { return "kevra-player"; }
    uint32_t GetSubSystems() const override { return kSubSystemRenderer; }
    void Update(const std::vector<platform::Event>& events, double time) override;
    void Init() override {}
    void Shutdown() override {}
    void OnResize(platform::RenderWindow* window) override;
    void Render(render::RendererInterface* renderer) override;

    int GetRenderedFrames() const { return m_frames; }

private:
    Color m_color;
    platform::Size m_pixels;
    int m_frames = 0;
};

} // namespace kevra
