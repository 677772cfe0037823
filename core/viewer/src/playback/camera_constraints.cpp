/*
 * Filters navigation commands so that the camera stays within a rotated pan rectangle and a range
 * of view sizes, and small rotations snap to zero. During a gesture, pan and zoom may overshoot by
 * a spring margin; the end of the gesture is answered with a move back inside the strict limits,
 * or with no command if nothing has to change. The methods read the target state of the camera and
 * return a new command without moving the camera themselves.
 */
#include <kevra/viewer/playback/camera_constraints.h>

#include <kevra/viewer/camera/canvas_camera.h>

#include <glm/common.hpp>

#include <cmath>
#include <numbers>

namespace kevra::viewer {

namespace {

glm::dvec2 RotatePoint(const glm::dvec2& p, double degrees)
{
    double a = degrees * std::numbers::pi / 180.0;
    double c = std::cos(a);
    double s = std::sin(a);
    return { p.x * c - p.y * s, p.x * s + p.y * c };
}

// The result lies in [0, 360). fmod keeps the sign, so -90 becomes 270; a tiny negative value can
// round up to 360 after the addition, which the last line turns into 0.
float NormalizeDegrees(float degrees)
{
    float a = std::fmod(degrees, 360.0f);
    if (a < 0)
        a += 360.0f;
    return a >= 360.0f ? 0.0f : a;
}

} // namespace

void CameraConstraintsBase::SetPanBounds(const glm::dvec2& center, const glm::dvec2& extent, float rotation)
{
    m_panCenter = center;
    m_panExtent = extent;
    m_panRotation = rotation;
}

void CameraConstraintsBase::SetZoomLimits(const glm::dvec2& minSize, const glm::dvec2& maxSize)
{
    m_zoomMinSize = minSize;
    m_zoomMaxSize = maxSize;
}

void CameraConstraintsBase::SetZoomSpringFactor(double minFactor, double maxFactor)
{
    m_zoomMinSpringFactor = minFactor;
    m_zoomMaxSpringFactor = maxFactor;
}

// Commands of other types, or whose payload does not match their type, pass through unchanged.
NavigationCommand CameraConstraintsBase::ProcessCommand(const NavigationCommand& command)
{
    switch (command.GetType()) {
    case NavigationCommand::Type::EndGesture:
        return ProcessEndGesture();
    case NavigationCommand::Type::Pan:
        if (const auto* pan = command.GetIf<PanCommand>())
            return ProcessPan(*pan);
        break;
    case NavigationCommand::Type::Zoom:
        if (const auto* zoom = command.GetIf<ZoomCommand>())
            return ProcessZoom(*zoom);
        break;
    case NavigationCommand::Type::Rotate:
        if (const auto* rotation = command.GetIf<RotationCommand>())
            return ProcessRotate(*rotation);
        break;
    default:
        break;
    }
    return command;
}

// In local coordinates the pan rectangle is centred on the origin and axis-aligned, so a clamp per
// axis is enough. TransformPointFromLocal undoes this in reverse order.
glm::dvec2 CameraConstraintsBase::TransformPointToLocal(const glm::dvec2& p) const
{
    return RotatePoint(p - m_panCenter, m_panRotation);
}

glm::dvec2 CameraConstraintsBase::TransformPointFromLocal(const glm::dvec2& q) const
{
    return m_panCenter + RotatePoint(q, -static_cast<double>(m_panRotation));
}

// The elastic range widened by a share of the view size. With extent 1000, view 400 and spring
// factor 0.5 it is 200 + 600 = 800, so the centre may stray 400 either way instead of 300.
glm::dvec2 CameraConstraintsBase::GetCurrentAbsoluteBounds(const glm::dvec2& size) const
{
    return m_panSpringFactor * size + glm::abs(m_panExtent - size);
}

// Full range of the view centre, halved by callers. Extent 1000 and view 400 give 600: at 300 from
// the middle the view edge sits at 500, the edge of the extent. The absolute value keeps the range
// from going negative when the view is larger than the extent, which would turn the clamp bounds
// around.
glm::dvec2 CameraConstraintsBase::GetCurrentElasticBounds(const glm::dvec2& size) const
{
    return glm::abs(m_panExtent - size);
}

NavigationCommand CameraConstraintsBase::ProcessPan(const PanCommand& pan) const
{
    glm::dvec2 half = GetCurrentAbsoluteBounds(m_camera.GetTargetSize()) / 2.0;
    glm::dvec2 local = glm::clamp(TransformPointToLocal(pan.position), -half, half);
    return NavigationCommand::Pan(TransformPointFromLocal(local));
}

NavigationCommand CameraConstraintsBase::ProcessZoom(const ZoomCommand& zoom) const
{
    // Without limits (nothing on the canvas yet) every size would clamp to zero, a camera
    // that shows nothing and cannot be zoomed back.
    if (m_zoomMaxSize.x <= 0 || m_zoomMaxSize.y <= 0)
        return NavigationCommand::Zoom(zoom.center, zoom.size);
    // A smaller size means more zoom, so the maximum zoom factor loosens the minimum size: a limit
    // of 100 with factor 2 allows 50 during the gesture.
    glm::dvec2 lower = StretchToTargetAspect(m_zoomMinSize, zoom.size) / m_zoomMaxSpringFactor;
    glm::dvec2 upper = StretchToTargetAspect(m_zoomMaxSize, zoom.size) / m_zoomMinSpringFactor;
    // The upper limit is applied last and wins if the two cross.
    return NavigationCommand::Zoom(zoom.center, glm::min(upper, glm::max(lower, zoom.size)));
}

NavigationCommand CameraConstraintsBase::ProcessRotate(const RotationCommand& rotation) const
{
    float angle = rotation.angle;
    if (angle != m_camera.GetCamera().GetRotation()) {
        // Adding 180 moves the wrap-around away from zero: 358 becomes 178 and 2 becomes 182, both
        // 2 away from 180, so one comparison covers both sides.
        float a = NormalizeDegrees(angle + 180.0f);
        if (std::fabs(a - 180.0f) < m_rotationSnapThreshold)
            angle = 0;
    }
    return NavigationCommand::Rotate(rotation.center, angle);
}

NavigationCommand CameraConstraintsBase::ProcessEndGesture() const
{
    glm::dvec2 position = m_camera.GetTargetPosition();
    glm::dvec2 size = m_camera.GetTargetSize();
    glm::dvec2 settled = size;
    if (m_zoomMaxSize.x > 0 && m_zoomMaxSize.y > 0)
        settled = glm::min(StretchToTargetAspect(m_zoomMaxSize, size),
            glm::max(StretchToTargetAspect(m_zoomMinSize, size), size));
    // The pan range depends on the view size, so the size must be settled before the position is
    // clamped.
    glm::dvec2 half = GetCurrentElasticBounds(settled) / 2.0;
    glm::dvec2 local = TransformPointToLocal(position);
    glm::dvec2 clamped = glm::clamp(local, -half, half);
    // Exact comparison works because min, max and clamp hand back an in-range value untouched.
    if (settled == size && clamped == local)
        return NavigationCommand::None();
    return NavigationCommand::MoveCamera(
        Camera(TransformPointFromLocal(clamped), m_camera.GetTargetRotation(), settled));
}

} // namespace kevra::viewer
