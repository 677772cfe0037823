#pragma once

#include <platform/ui/geometry.h>
#include <platform/ui/observation.h>

#include <memory>
#include <vector>

namespace platform::ui {

// A display, in screen coordinates (origin at the bottom left of the main screen, y up).
class Screen final : public Object {
public:
    static std::shared_ptr<Screen> mainScreen();
    static std::vector<std::shared_ptr<Screen>> screens();

    Screen(Rect frame, Rect visibleFrame, double backingScaleFactor);
    Rect frame() const { return m_frame; }
    Rect visibleFrame() const { return m_visibleFrame; }
    double backingScaleFactor() const { return m_scale; }

private:
    Rect m_frame;
    Rect m_visibleFrame;
    double m_scale;
};

} // namespace platform::ui
