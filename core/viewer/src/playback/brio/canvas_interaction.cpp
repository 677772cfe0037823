/*
 * Works out which object a point on the canvas would bring into focus, and whether there is
 * anything to do at that point. The selection collects the visible objects hit, prefers those in
 * subtopics of the current topic, weighs the result against zoom areas and finally swaps a chapter
 * for its first page. CanvasInteraction feeds it the scene, the camera and the present focus as
 * reference, and HasActionOnPoint judges the object it returns by type.
 */
#include <kevra/viewer/playback/brio/canvas_interaction.h>

#include <kevra/viewer/camera/canvas_camera.h>
#include <kevra/viewer/playback/brio/navigation_system.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/topic.h>
#include <kevra/viewer/scene/z_object.h>
#include <kevra/viewer/scene/z_object_utils.h>
#include <kevra/viewer/scene/z_objects.h>
#include <kevra/viewer/view/entity_view.h>
#include <kevra/viewer/viewer_config.h>

#include <algorithm>

namespace kevra::viewer::brio {

namespace {

// The point is taken into the object's own space, where the bounds can be compared axis by axis.
// The view then decides on the exact shape. The object must have a view, which the caller checks
// first.
bool ContainsLocally(const ZObject& object, const glm::dvec2& world)
{
    const glm::dvec2 local = object.GetTransform().InverseTransformPoint(world);
    const Rectangle bounds = object.GetBounds();
    return local.x >= bounds.x && local.x <= bounds.x + bounds.width && local.y >= bounds.y && local.y <= bounds.y + bounds.height
        && object.GetView()->HitTest(local);
}

} // namespace

ZObject* SelectFocusTargetAtPoint(const glm::dvec2& point, const Scene& scene, const std::vector<ZObject*>& objects,
    const Camera& camera, ZObject* reference, const Topic* topic, bool enableParentSelection)
{
    std::vector<ZObject*> zoomAreas;
    std::vector<ZObject*> hits;
    for (ZObject* object : objects) {
        if (!object->IsVisible())
            continue;
        // Zoom areas are set aside because they compete later, through the camera. The reference
        // zoom area is no candidate there and goes through the ordinary hit test instead.
        if (object->GetObjectType() == ObjectType::ZoomArea && object != reference) {
            zoomAreas.push_back(object);
            continue;
        }
        if (object->GetView() && !IsBaselineObject(scene, object) && ContainsLocally(*object, point))
            hits.push_back(object);
    }
    // Hits in subtopics move to the front and otherwise keep their order. If the list holds an
    // object of the topic followed by one of a subtopic, the loop below picks the second.
    std::stable_partition(hits.begin(), hits.end(), [topic](ZObject* hit) { return IsInSubtopic(topic, hit); });

    ZObject* chosen = nullptr;
    for (ZObject* hit : hits) {
        if (IsInTopic(topic, hit) || IsInSubtopic(topic, hit)) {
            chosen = hit;
            break;
        }
    }
    // On a stack chapter, a hit in the chapter itself stands for the chapter's container. A hit in
    // a subtopic, or none, clears the choice and leaves it to the zoom areas.
    if (IsStackChapter(topic))
        chosen = chosen && IsInTopic(topic, chosen) ? GetZTopicContainerTopic(topic) : nullptr;
    else if (IsInSubtopic(topic, chosen))
        chosen = GetZTopicContainerTopic(GetContainingTopic(chosen));
    else if (IsCoverObject(chosen))
        chosen = chosen->GetParent();

    // A topic is never replaced by a zoom area. Another object gives way to the smaller candidate,
    // and the larger candidate is used when nothing was hit.
    if (!IsTopic(chosen)) {
        if (ZObject* smaller = GetSmallerZoomAreaCandidate(camera, zoomAreas))
            chosen = smaller;
        else if (!chosen)
            chosen = GetLargerZoomAreaCandidate(camera, zoomAreas);
    }

    // This has to come before the comparison with the reference, so that the chapter leads to its
    // first page even when its container is the reference.
    if (IsStackChapter(topic) && chosen == GetZTopicContainerTopic(topic))
        return GetFirstPageOfChapter(topic);
    if (!chosen || chosen == reference)
        return enableParentSelection ? GetHierarchyAncestor(reference) : reference;
    if (IsTopic(chosen)) {
        ZObject* page = GetFirstPageOfChapter(&static_cast<ZTopicContainer*>(chosen)->GetTopic());
        return page ? page : chosen;
    }
    return chosen;
}

CanvasInteraction::CanvasInteraction(Scene& scene, CanvasCamera& camera, NavigationSystem& navigation,
    UserActivityTracker& tracker, platform::RenderWindow& window, const Config& config)
    : CanvasInteractionBase(scene, camera, navigation, tracker, window, config)
    , m_navigationSystem(navigation)
    , m_enableParentSelection(config.enable_parent_selection)
{
}

ZObject* CanvasInteraction::GetFocusTargetForPoint(const glm::dvec2& world) const
{
    // The state machine clears its focus object when a flight starts, so the flight's target
    // serves as the reference meanwhile.
    ZObject* reference = m_navigationSystem.IsEagleActive() ? m_navigationSystem.GetFlightTarget() : m_navigationSystem.GetFocusObject();
    return SelectFocusTargetAtPoint(world, GetScene(), GetScene().GetObjectsAtPoint(world), GetCamera().GetCamera(),
        reference, m_navigationSystem.GetCurrentTopic(), m_enableParentSelection);
}

bool CanvasInteraction::HasActionOnPoint(const glm::dvec2& world) const
{
    ZObject* target = GetFocusTargetForPoint(world);
    if (!target)
        return false;
    switch (target->GetObjectType()) {
    case ObjectType::ZoomArea: {
        if (target == m_navigationSystem.GetFocusObject()
            || (m_navigationSystem.IsEagleActive() && m_navigationSystem.GetFlightTarget() == target))
            return false;
        const Camera& camera = GetCamera().GetCamera();
        const Rectangle bounds = target->GetWorldBounds();
        // Choosing it would zoom in.
        return camera.GetSize().x > StretchToTargetAspect({ bounds.width, bounds.height }, camera.GetSize()).x;
    }
    case ObjectType::Text:
        return !GetLinkFromText(static_cast<const ZText&>(*target), world).empty();
    case ObjectType::Video:
        return true;
    case ObjectType::TopicContainer: {
        const Topic* current = m_navigationSystem.GetCurrentTopic();
        const Topic* topic = &static_cast<const ZTopicContainer*>(target)->GetTopic();
        // While the current topic is a page, no topic container counts as an action.
        if (topic == current || IsPage(current))
            return false;
        if (!current)
            return true;
        // The parent of the current topic does not count either.
        return topic != current->GetParent();
    }
    default:
        return false;
    }
}

CanvasInteraction::Config CreateCanvasInteractionConfig(const ViewerConfig& config)
{
    CanvasInteraction::Config out;
    FillCanvasInteractionBaseConfig(out, config);
    out.enable_parent_selection = config.brio_enable_parent_selection;
    return out;
}

} // namespace kevra::viewer::brio
