#pragma once

#include <kevra/viewer/playback/canvas_interaction_base.h>

namespace kevra::viewer::core {

class NavigationSystem;

// The zooming edition's canvas input: a click focuses by the autogroup rule.
class CanvasInteraction final : public CanvasInteractionBase {
public:
    CanvasInteraction(Scene& scene, CanvasCamera& camera, NavigationSystem& navigation, UserActivityTracker& tracker,
        platform::RenderWindow& window, const Config& config);

    ZObject* GetFocusTargetForPoint(const glm::dvec2& world) const override;
    bool HasActionOnPoint(const glm::dvec2& world) const override;

private:
    NavigationSystem& m_navigationSystem;
};

CanvasInteractionBase::Config CreateCanvasInteractionConfig(const ViewerConfig& config);

} // namespace kevra::viewer::core
