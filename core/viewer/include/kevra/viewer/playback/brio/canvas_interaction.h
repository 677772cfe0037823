#pragma once

#include <kevra/viewer/playback/canvas_interaction_base.h>
#include <kevra/viewer/scene/camera.h>

#include <glm/vec2.hpp>

#include <vector>

namespace kevra::viewer {
class Topic;
} // namespace kevra::viewer

namespace kevra::viewer::brio {

class NavigationSystem;

// This edition's canvas input: a click focuses by the topic rule, or the parent of the
// current focus when it hits nothing and parent selection is enabled.
class CanvasInteraction final : public CanvasInteractionBase {
public:
    struct Config : CanvasInteractionBase::Config {
        bool enable_parent_selection = false;
    };

    CanvasInteraction(Scene& scene, CanvasCamera& camera, NavigationSystem& navigation, UserActivityTracker& tracker,
        platform::RenderWindow& window, const Config& config);

    ZObject* GetFocusTargetForPoint(const glm::dvec2& world) const override;
    bool HasActionOnPoint(const glm::dvec2& world) const override;

private:
    NavigationSystem& m_navigationSystem;
    bool m_enableParentSelection;
};

CanvasInteraction::Config CreateCanvasInteractionConfig(const ViewerConfig& config);

// What a click at the world point focuses among the objects there (front-most first);
// `reference` is the focus object, or the flight target during a flight.
ZObject* SelectFocusTargetAtPoint(const glm::dvec2& point, const Scene& scene, const std::vector<ZObject*>& objects,
    const Camera& camera, ZObject* reference, const Topic* topic, bool enableParentSelection);

} // namespace kevra::viewer::brio
