#pragma once

#include <kevra/engine/render_window.h>

namespace kevra::viewer::testing {

// The canvas window's seam for the canvas interactions: a fixed size, nothing drawn.
class FixedWindow final : public kevra::platform::RenderWindow {
public:
    void OnCreate() override {}
    void OnDestroy() override {}
    void OnResize(int, int) override {}
    float GetPointFactor() const override { return 1.0f; }
    kevra::platform::Size GetPointSize() const override { return { 200, 100 }; }
    kevra::platform::Size GetPixelSize() const override { return { 200, 100 }; }
    void Draw() override {}
};

} // namespace kevra::viewer::testing
