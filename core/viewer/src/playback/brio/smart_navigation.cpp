/*
 * Rewrites navigation commands before they are executed: each ProcessCommand returns the command
 * as it is, replaces it, or swallows it by returning None. Zooms that come close to framing an
 * object or topic turn into flights to it, other movement is held within bounds around the current
 * topic, and Up becomes a flight to a higher level. The classes only read the controller, camera
 * and scene, so moving is left to whoever executes the returned command. Throughout, a null object
 * as target stands for the overview, which is why snap targets are optional pointers.
 */
#include <kevra/viewer/playback/brio/smart_navigation.h>

#include <kevra/viewer/camera/canvas_camera.h>
#include <kevra/viewer/input/ui_responder.h>
#include <kevra/viewer/playback/brio/navigation_controller.h>
#include <kevra/viewer/playback/navigation_system.h>
#include <kevra/viewer/scene/bounds_utils.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/topic.h>
#include <kevra/viewer/scene/z_object.h>
#include <kevra/viewer/scene/z_object_utils.h>
#include <kevra/viewer/scene/z_objects.h>
#include <kevra/viewer/view/entity_view.h>

#include <algorithm>

namespace kevra::viewer::brio {

namespace {

// This is -180/π: topic transforms hold radians, while the pan bounds take degrees turning the
// other way. A rotation of π/2 becomes -90.
constexpr double kRadiansToNegatedDegrees = -57.29577951308232;

// The kinds a zoom may snap onto besides containers.
bool IsSnappableKind(const ZObject& object)
{
    switch (object.GetObjectType()) {
    case ObjectType::ZoomArea:
    case ObjectType::SwfGraphics:
    case ObjectType::Image:
    case ObjectType::Text:
    case ObjectType::Video:
    case ObjectType::Pdf:
    case ObjectType::ChartPdf:
    case ObjectType::Shape:
        return true;
    default:
        return object.CanHaveChildren();
    }
}

bool HitsView(const ZObject& object, const glm::dvec2& world)
{
    const EntityView* view = object.GetView();
    // The view tests points in the object's own space, so the world point is taken back through
    // its transform first. An object without a view is never hit.
    return view && view->HitTest(object.GetTransform().InverseTransformPoint(world));
}

ZObject* ContainerOf(const Topic* topic) { return GetZTopicContainerTopic(topic); }

} // namespace

NavigationCommand RotateFilter::ProcessCommand(const NavigationCommand& command)
{
    // A None ends the preprocessor chain, so rotation never reaches the controller while
    // constraints are enabled.
    return command.GetType() == NavigationCommand::Type::Rotate ? NavigationCommand::None() : command;
}

NavigationCommand ZoomInOutPreprocessor::ProcessCommand(const NavigationCommand& command)
{
    switch (command.GetType()) {
    case NavigationCommand::Type::ZoomIn:
        // Based on the target size, not the displayed one, so quick repeated steps add up while
        // the camera is still moving. A smaller size means closer: with a step of 2, a height of
        // 800 becomes 400.
        return NavigationCommand::Zoom(m_camera.GetZoomCenter(), m_camera.GetTargetSize() / kZoomStep);
    case NavigationCommand::Type::ZoomOut:
        return NavigationCommand::Zoom(m_camera.GetZoomCenter(), m_camera.GetTargetSize() * kZoomStep);
    default:
        return command;
    }
}

double TargetCameraToZoomSizeRatio(const Camera& camera, const glm::dvec2& size)
{
    // Sizes without height give the neutral 1, which fails the strict comparisons in SmartZoomIn
    // and SmartZoomOut. Otherwise a result above 1 means the requested zoom is closer than the
    // target's framing: 900 against 600 gives 1.5.
    if (camera.GetSize().y <= 0 || size.y <= 0)
        return 1;
    return camera.GetSize().y / size.y;
}

SmartNavigator::SmartNavigator(const INavigationController& controller, const INavigationSystem& navigation,
    const Scene& scene, const CanvasCamera& camera, UserActivityTracker& tracker)
    : m_controller(controller)
    , m_navigation(navigation)
    , m_scene(scene)
    , m_camera(camera)
    , m_tracker(tracker)
{
}

NavigationCommand SmartNavigator::ProcessCommand(const NavigationCommand& command)
{
    const ZoomCommand* zoom = command.GetType() == NavigationCommand::Type::Zoom ? command.GetIf<ZoomCommand>() : nullptr;
    if (!zoom)
        return command;
    const double current = m_camera.GetTargetSize().y;
    // An unchanged height is not a zoom in either direction, so the command is dropped.
    if (zoom->size.y == current)
        return NavigationCommand::None();
    // A growing size shows more of the scene: going from 600 to 800 is zooming out.
    const bool zoomingOut = zoom->size.y / current > 1;
    const FlightTrigger flight = m_controller.IsInEagleFlight() ? m_controller.GetFlightTrigger() : FlightTrigger::None;
    NavigationCommand result;
    // While a snap flight is under way, further zooms in its direction are swallowed, so one long
    // gesture does not trigger snap after snap. A zoom the other way is still processed and can
    // reverse it.
    if (zoomingOut)
        result = flight == FlightTrigger::SnapOut ? NavigationCommand::None() : SmartZoomOut(command, *zoom);
    else
        result = flight == FlightTrigger::SnapIn ? NavigationCommand::None() : SmartZoomIn(command, *zoom);
    if (result.GetType() == NavigationCommand::Type::FlyToObject)
        m_tracker.Report(kUserActivitySmartNavigation);
    return result;
}

// Measures in window pixels how far the target's centre lies from where the camera is heading, so
// the tolerance feels the same at every zoom level. Both sides are squared, which avoids a root:
// for 800x600 the squared diagonal is 1000000, and a ratio of 0.2 accepts anything nearer than 200
// pixels.
bool SmartNavigator::IsInSnappablePosition(const Camera& camera) const
{
    const glm::vec2 from = m_camera.WorldPointToWindow(camera.GetPosition());
    const glm::vec2 to = m_camera.WorldPointToWindow(m_camera.GetTargetPosition());
    const glm::vec2 d = from - to;
    const float distance = d.x * d.x + d.y * d.y;
    const render::IntRect& viewport = m_camera.GetViewport();
    const double diagonal = double(viewport.width) * viewport.width + double(viewport.height) * viewport.height;
    return distance < m_snapCenterDistanceRatio * m_snapCenterDistanceRatio * diagonal;
}

NavigationCommand SmartNavigator::SmartZoomOut(const NavigationCommand& command, const ZoomCommand& zoom) const
{
    if (std::optional<ZObject*> snap = GetSnapTarget(zoom.center, false)) {
        const Camera camera = m_navigation.CameraForTarget(*snap);
        const double ratio = TargetCameraToZoomSizeRatio(camera, zoom.size);
        // Snaps only just before the object's framing is reached. With a snap ratio of 1.5 and a
        // framing height of 900, requested heights between 600 and 900 qualify.
        if (ratio > 1 && ratio < m_zoomOutSnapRatio && IsInSnappablePosition(camera))
            return NavigationCommand::FlyToObject(*snap, FlightTrigger::SnapOut);
    }
    return TrySnapOutToCurrentTopic(command, zoom);
}

NavigationCommand SmartNavigator::TrySnapOutToCurrentTopic(const NavigationCommand& command, const ZoomCommand& zoom) const
{
    ZObject* container = ContainerOf(m_controller.GetCurrentTopic());
    // Three bands decide. With a snap ratio of 1.5 and a container framed at 900, a height of 500
    // (1.8) zooms freely, 700 (about 1.29) flies to the container, and 1000 (0.9) has outgrown it
    // and flies to its ancestor. At the overview there is nothing above, so the zoom goes through.
    const double ratio = TargetCameraToZoomSizeRatio(m_navigation.CameraForTarget(container), zoom.size);
    if (ratio > m_zoomOutSnapRatio)
        return command; // free zoom inside the topic
    if (ratio > 1)
        return NavigationCommand::FlyToObject(container, FlightTrigger::SnapOut);
    if (container)
        return NavigationCommand::FlyToObject(GetHierarchyAncestor(container), FlightTrigger::SnapOut);
    return command;
}

NavigationCommand SmartNavigator::SmartZoomIn(const NavigationCommand& command, const ZoomCommand& zoom) const
{
    std::optional<ZObject*> snap = GetSnapTarget(zoom.center, true);
    if (!snap)
        return command;
    // Topics are entered at once, whatever the zoom size or centre; only other objects must pass
    // the window below.
    if (IsTopicOrOverview(*snap))
        return NavigationCommand::FlyToObject(*snap, FlightTrigger::SnapIn);
    const Camera camera = m_navigation.CameraForTarget(*snap);
    const double ratio = TargetCameraToZoomSizeRatio(camera, zoom.size);
    // With a snap ratio of 0.8 and a framing height of 400, requested heights between 400 and 500
    // snap. Closer than 400 the user has already passed the framing and zooms freely.
    if (ratio > m_zoomInSnapRatio && ratio < 1 && IsInSnappablePosition(camera))
        return NavigationCommand::FlyToObject(*snap, FlightTrigger::SnapIn);
    return command;
}

// Returns no value when there is nothing to snap to, which differs from a contained null, the
// overview. Callers must test the optional, not the pointer.
std::optional<ZObject*> SmartNavigator::GetSnapTarget(const glm::dvec2& point, bool zoomingIn) const
{
    ZObject* focus = m_controller.GetFocusObject();
    Topic* topic = m_controller.GetCurrentTopic();
    ZObject* container = ContainerOf(topic);
    // When the whole topic is already framed, zooming out can only lead upwards, so no hit test is
    // needed.
    if (!zoomingIn && container && focus == container)
        return GetHierarchyAncestor(focus);

    std::vector<ZObject*> objects = m_scene.GetObjectsAtPoint(point);
    // Moves objects of subtopics to the front while keeping the order within both groups. The loop
    // below keeps its last match, so later entries replace earlier ones.
    if (zoomingIn)
        std::stable_partition(objects.begin(), objects.end(), [topic](ZObject* o) { return IsInSubtopic(topic, o); });
    std::vector<ZObject*> zoomAreas;
    std::vector<ZObject*> candidates;
    for (ZObject* object : objects) {
        // Fully faded objects are still in the scene but must not attract a zoom.
        if (object->GetAlpha() <= 0)
            continue;
        (object->GetObjectType() == ObjectType::ZoomArea ? zoomAreas : candidates).push_back(object);
    }
    const Camera& camera = m_camera.GetCamera();
    ZObject* zoomArea = zoomingIn ? GetSmallerZoomAreaCandidate(camera, zoomAreas) : GetLargerZoomAreaCandidate(camera, zoomAreas);

    std::optional<ZObject*> snap;
    for (ZObject* candidate : candidates) {
        if (!HitsView(*candidate, point))
            continue;
        // Covers and visuals stand for the object they belong to, so a hit on one targets its
        // parent. When zooming in, only direct children of the current container count, which
        // keeps navigation to one level at a time.
        ZObject* object = IsCoverObject(candidate) || IsVisualObject(candidate) ? candidate->GetParent() : candidate;
        if (!object || (zoomingIn && object->GetParent() != container))
            continue;
        if (!IsSnappableKind(*object))
            continue;
        // A stack chapter is entered through its first page, so that page replaces the chapter as
        // the target.
        if (IsStackChapterContainer(object))
            object = GetFirstPageOfChapter(&static_cast<ZTopicContainer*>(object)->GetTopic());
        // The focused object is already framed, so it does not replace an earlier match.
        if (object != focus)
            snap = object;
    }
    // Topics and the overview take precedence over zoom areas, and zoom areas over ordinary
    // objects.
    if (snap && (IsTopicOrOverview(*snap) || !zoomArea))
        return snap;
    if (zoomArea)
        return zoomArea;
    return std::nullopt;
}

CameraConstraints::CameraConstraints(const CanvasCamera& camera, const INavigationController& controller,
    const INavigationSystem& navigation)
    : CameraConstraintsBase(camera)
    , m_controller(controller)
    , m_navigation(navigation)
{
    // Already needs a controller that can name its topic and a navigation system that can supply
    // the overview camera.
    UpdateConstraintBounds();
}

NavigationCommand CameraConstraints::ProcessCommand(const NavigationCommand& command)
{
    // A flight may cross space outside the topic's bounds, so commands are not limited until it
    // ends.
    if (m_controller.IsInEagleFlight())
        return command;
    // The bounds are cached and rebuilt when the topic or the viewport differs from the one they
    // were computed for.
    if (m_controller.GetCurrentTopic() != m_topic || GetCamera().GetViewport() != m_viewport)
        UpdateConstraintBounds();
    return CameraConstraintsBase::ProcessCommand(command);
}

void CameraConstraints::SetPanToCameraBoundsRatio(double ratio)
{
    m_panToCameraBoundsRatio = ratio;
    // Recomputed here because ProcessCommand does not notice a changed ratio.
    UpdateConstraintBounds();
}

void CameraConstraints::SetMaxZoomSizeToCameraBoundsRatio(double ratio)
{
    m_maxZoomSizeRatio = ratio;
    UpdateConstraintBounds();
}

void CameraConstraints::UpdateConstraintBounds()
{
    m_topic = m_controller.GetCurrentTopic();
    m_viewport = GetCamera().GetViewport();
    if (m_topic) {
        const TransformedBounds2Dd bounds = CalculateTopicElasticBounds(*m_topic, m_viewport);
        // Only the upper limit depends on the topic. With a ratio of 1.5 and bounds of 800x600,
        // the view may grow to 1200x900.
        SetZoomLimits({ 0, 0 }, m_maxZoomSizeRatio * bounds.GetSize());
        SetPanBounds(bounds.GetCenter(), m_panToCameraBoundsRatio * bounds.GetSize(),
            static_cast<float>(bounds.GetTransform().rotation * kRadiansToNegatedDegrees));
        return;
    }
    // Without a topic the overview framing takes the place of the topic bounds; its rotation is
    // already in degrees.
    const Camera overview = m_navigation.CameraForTarget(nullptr);
    SetZoomLimits({ 0, 0 }, m_maxZoomSizeRatio * overview.GetSize());
    SetPanBounds(overview.GetPosition(), m_panToCameraBoundsRatio * overview.GetSize(), overview.GetRotation());
}

TransformedBounds2Dd CalculateTopicElasticBounds(const Topic& topic, const render::IntRect& viewport)
{
    // Starting from the container gives usable bounds even for a topic with no visuals or
    // contents. The topic must have a container, as it is dereferenced unchecked.
    TransformedBounds2Dd bounds = ViewBoundsForZObject(*topic.GetTopicContainer(), viewport);
    for (const ZObject* visual : topic.GetVisuals())
        bounds.AddBounds(ViewBoundsForZObject(*visual, viewport));
    for (const ZObject* content : topic.GetContents())
        bounds.AddBounds(ViewBoundsForZObject(*content, viewport));
    return bounds;
}

NavigationCommand UpNavigator::ProcessCommand(const NavigationCommand& command)
{
    if (command.GetType() != NavigationCommand::Type::Up)
        return command;
    ZObject* target;
    if (m_controller.IsInEagleFlight()) {
        ZObject* origin = m_controller.GetFlightOrigin();
        ZObject* flightTarget = m_controller.GetFlightTarget();
        // Up during a flight from a topic to an image inside it returns to the topic. On the way
        // from the image back to the topic it goes on to the topic's ancestor, so repeated presses
        // keep climbing.
        if (IsAncestor(origin, flightTarget))
            target = origin; // undo a zoom-in flight
        else if (flightTarget)
            target = GetHierarchyAncestor(flightTarget);
        else
            target = ContainerOf(m_controller.GetCurrentTopic());
    } else if (ZObject* focus = m_controller.GetFocusObject()) {
        target = GetHierarchyAncestor(focus);
    } else {
        // With nothing focused, after free panning for example, the first Up frames the whole
        // current topic before a further one leaves it.
        target = ContainerOf(m_controller.GetCurrentTopic());
    }
    // The trigger is neither SnapIn nor SnapOut, so SmartNavigator still accepts zooms in both
    // directions during this flight.
    return NavigationCommand::FlyToObject(target, FlightTrigger::FreeNavigation);
}

} // namespace kevra::viewer::brio
