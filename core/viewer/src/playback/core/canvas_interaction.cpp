/*
 * Resolves a point on the canvas to the object navigation should focus, and tells whether that
 * object has an action of its own, using the navigation system's autogroups and current focus.
 */
#include <kevra/viewer/playback/core/canvas_interaction.h>

#include <kevra/viewer/camera/canvas_camera.h>
#include <kevra/viewer/playback/core/navigation_system.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_objects.h>

namespace kevra::viewer::core {

CanvasInteraction::CanvasInteraction(Scene& scene, CanvasCamera& camera, NavigationSystem& navigation,
    UserActivityTracker& tracker, platform::RenderWindow& window, const Config& config)
    : CanvasInteractionBase(scene, camera, navigation, tracker, window, config)
    , m_navigationSystem(navigation)
{
}

// The answer depends on the focus: asking again at the same point once its object is focused can
// give the frame around it.
ZObject* CanvasInteraction::GetFocusTargetForPoint(const glm::dvec2& world) const
{
    return SelectFocusTargetAtPoint(world, GetScene().GetObjectsAtPoint(world), m_navigationSystem.GetAutogroups(),
        GetCamera().GetCamera(), m_navigationSystem.GetFocusObject());
}

bool CanvasInteraction::HasActionOnPoint(const glm::dvec2& world) const
{
    ZObject* target = GetFocusTargetForPoint(world);
    if (!target)
        return false;
    // The test is on the focus target, not on the topmost object. A video resolved to a small
    // surrounding frame therefore reports no action.
    if (target->GetObjectType() == ObjectType::Video)
        return true;
    if (target->GetObjectType() == ObjectType::Text)
        return !GetLinkFromText(static_cast<const ZText&>(*target), world).empty();
    return false;
}

CanvasInteractionBase::Config CreateCanvasInteractionConfig(const ViewerConfig& config)
{
    CanvasInteractionBase::Config out { 15.0f, 10.0f, 0.05f, 100.0f, false };
    // This runs after the literals are set, so whatever it writes replaces them.
    FillCanvasInteractionBaseConfig(out, config);
    return out;
}

} // namespace kevra::viewer::core
