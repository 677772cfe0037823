/*
 * Drives a canvas camera over time in two ways: a flight evaluated from a transition object, and
 * free movement that eases towards stored targets. Update advances both by dt; the Finish methods
 * jump straight to the end state. A new flight stops free movement, and a newly accepted target
 * drops the flight without running its callback. Zoom and rotation may run together, while pan and
 * whole-camera moves exclude the other free movements.
 */
#include <kevra/viewer/camera/canvas_camera.h>

#include <kevra/viewer/camera/flight_constants.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace kevra::viewer {

namespace {

// The share of the remaining way covered in dt. It does not depend on how time is cut into frames:
// with a base of 0.25, one step of 1 covers 0.75, and two steps of 0.5 cover a half and then half
// of the rest, again 0.75.
double ApproachFactor(float dt) { return 1.0 - std::pow(flight::kApproachBase, static_cast<double>(dt)); }
float RotationApproachFactor(float dt) { return 1.0f - std::pow(flight::kRotationApproachBase, dt); }

// The signed shortest turn from `from` to `to`, in [-180, 180).
float ShortestTurn(float from, float to)
{
    // A scratch Camera is used for its angle wrapping. From 350 to 10 the sum is -160, which wraps
    // to 200 and gives a turn of +20 rather than -340.
    Camera normalised;
    normalised.SetRotation(to - from + 180.0f);
    return normalised.GetRotation() - 180.0f;
}

} // namespace

CanvasCamera::CanvasCamera() = default;

void CanvasCamera::SetCamera(const Camera& camera)
{
    m_transition.reset();
    StopFreeMovement();
    m_camera = camera;
}

void CanvasCamera::SetViewport(const render::IntRect& viewport)
{
    m_viewport = viewport;
    glm::dvec2 size = m_camera.GetSize();
    // The shorter world side is kept and the other follows the viewport's ratio: a 4 by 3 view
    // becomes 6 by 3 in a 2:1 viewport and 3 by 6 in a 1:2 one.
    double m = std::min(size.x, size.y);
    double ratio = static_cast<double>(viewport.width) / static_cast<double>(viewport.height);
    m_camera.SetSize(ratio > 1 ? glm::dvec2(ratio * m, m) : glm::dvec2(m, m / ratio));
}

void CanvasCamera::StartTransition(std::unique_ptr<CameraTransition> transition, std::function<void()> callback)
{
    StopFreeMovement();
    m_transitionTime = 0;
    m_callback = std::move(callback);
    m_transition = std::move(transition);
}

void CanvasCamera::FinishTransition()
{
    if (!m_transition)
        return;
    m_camera = m_transition->Evaluate(m_transition->GetFlyingTime());
    EndTransition();
}

// The finished flight and its callback leave their slots before the callback runs, so a
// callback that starts the next flight keeps it.
void CanvasCamera::EndTransition()
{
    m_transition.reset();
    std::function<void()> callback = std::move(m_callback);
    // A moved-from std::function has an unspecified value, so the slot is emptied explicitly.
    m_callback = nullptr;
    if (callback)
        callback();
}

void CanvasCamera::Update(float dt)
{
    // The flight goes last, so a movement started by its callback takes its first step on the next
    // Update.
    UpdateFreeMovement(dt);
    UpdateCameraTransition(dt);
}

void CanvasCamera::UpdateFreeMovement(float dt)
{
    if (m_panning) {
        bool done = false;
        m_camera.SetPosition(InterpolatePosition(dt, m_targetPosition, done));
        m_panning = !done;
    }
    if (m_zooming) {
        bool done = false;
        glm::dvec2 size = InterpolateSize(dt, m_targetSize, done);
        SetSizeAround(m_zoomCenter, size);
        m_zooming = !done;
    }
    if (m_rotating) {
        bool done = false;
        float rotation = InterpolateRotation(dt, m_targetRotation, done);
        SetRotationAround(m_rotationCenter, rotation);
        m_rotating = !done;
    }
    if (m_moving) {
        // The three parts are computed from the same old camera before it is replaced. One part
        // may reach its target early, but the move lasts until all three are there in the same
        // frame.
        bool positionDone = false, sizeDone = false, rotationDone = false;
        glm::dvec2 position = InterpolatePosition(dt, m_targetCamera.GetPosition(), positionDone);
        glm::dvec2 size = InterpolateSize(dt, m_targetCamera.GetSize(), sizeDone);
        float rotation = InterpolateRotation(dt, m_targetCamera.GetRotation(), rotationDone);
        m_camera = Camera(position, rotation, size);
        m_moving = !(positionDone && sizeDone && rotationDone);
    }
}

void CanvasCamera::UpdateCameraTransition(float dt)
{
    if (!m_transition)
        return;
    float flying = m_transition->GetFlyingTime();
    // The unclamped time decides the end, the clamped one the pose: at 1.5 of 2 with a dt of 1,
    // the flight is evaluated at exactly 2 and then ends.
    float t = m_transitionTime + dt;
    m_transitionTime = std::min(flying, t);
    m_camera = m_transition->Evaluate(m_transitionTime);
    if (t >= flying)
        EndTransition();
}

void CanvasCamera::FinishFreeMovement()
{
    if (m_panning) {
        m_camera.SetPosition(m_targetPosition);
        m_panning = false;
    }
    if (m_zooming) {
        SetSizeAround(m_zoomCenter, m_targetSize);
        m_zooming = false;
    }
    if (m_rotating) {
        SetRotationAround(m_rotationCenter, m_targetRotation);
        m_rotating = false;
    }
    if (m_moving) {
        m_camera = m_targetCamera;
        m_moving = false;
    }
}

void CanvasCamera::SetTargetPosition(const glm::dvec2& position)
{
    m_transition.reset();
    m_zooming = m_rotating = m_moving = false;
    m_targetPosition = position;
    m_panning = true;
}

void CanvasCamera::SetTargetSize(const glm::dvec2& center, const glm::dvec2& size)
{
    if (center == m_zoomCenter && size == m_targetSize)
        return;
    m_transition.reset();
    m_panning = m_moving = false;
    m_zoomCenter = center;
    m_targetSize = size;
    m_zooming = true;
}

void CanvasCamera::SetTargetRotation(const glm::dvec2& center, float degrees)
{
    m_transition.reset();
    // Zooming is left running on purpose of the flags: SetTargetSize likewise leaves rotation
    // alone, and UpdateFreeMovement applies both, each around its own centre.
    m_panning = m_moving = false;
    m_rotationCenter = center;
    m_targetRotation = degrees;
    m_rotating = true;
}

void CanvasCamera::MoveCamera(const Camera& camera)
{
    m_transition.reset();
    m_panning = m_zooming = m_rotating = false;
    m_targetCamera = camera;
    m_moving = true;
}

void CanvasCamera::SetSizeAround(const glm::dvec2& point, const glm::dvec2& size)
{
    // Keeps the point at the same place in the viewport: centre on it, resize, then step back by
    // the same viewport vector at the new scale. With a width of 10 and the point 2 to the right,
    // the camera moves 2, shrinks to 5 and moves back 1, so the point is still a fifth of the
    // width away.
    glm::vec2 v = m_camera.WorldPointToViewport(point);
    m_camera.Translate(m_camera.ViewportVectorToWorld(v));
    m_camera.SetSize(size);
    m_camera.Translate(-m_camera.ViewportVectorToWorld(v));
}

void CanvasCamera::SetRotationAround(const glm::dvec2& point, float degrees)
{
    glm::vec2 v = m_camera.WorldPointToViewport(point);
    m_camera.Translate(m_camera.ViewportVectorToWorld(v));
    m_camera.SetRotation(degrees);
    m_camera.Translate(-m_camera.ViewportVectorToWorld(v));
}

glm::dvec2 CanvasCamera::InterpolatePosition(float dt, const glm::dvec2& target, bool& done) const
{
    glm::dvec2 d = target - m_camera.GetPosition();
    // Closeness is measured in window units, so the snap looks the same at any zoom.
    glm::vec2 window = viewer::WorldVectorToWindow(d, m_camera, m_viewport);
    if (glm::length(window) < flight::kPanSnapWindowUnits) {
        done = true;
        return target;
    }
    done = false;
    return m_camera.GetPosition() + ApproachFactor(dt) * d;
}

glm::dvec2 CanvasCamera::InterpolateSize(float dt, const glm::dvec2& target, bool& done) const
{
    // Eases the reciprocal of the size, that is the magnification. From 100 to 50 with a factor of
    // 0.5, 10 and 20 give 15, so the next size is about 66.7 and not 75. Neither size may have a
    // zero component.
    glm::dvec2 c = 1000.0 / m_camera.GetSize();
    glm::dvec2 g = 1000.0 / target;
    glm::dvec2 e = g - c;
    glm::dvec2 next;
    if (glm::length(e) < flight::kZoomSnapReciprocal) {
        done = true;
        next = g;
    } else {
        done = false;
        next = c + e * ApproachFactor(dt);
    }
    return 1000.0 / next;
}

float CanvasCamera::InterpolateRotation(float dt, float target, bool& done) const
{
    float d = ShortestTurn(m_camera.GetRotation(), target);
    if (std::fabs(d) < flight::kRotationSnapDegrees) {
        done = true;
        return target;
    }
    done = false;
    return m_camera.GetRotation() + d * RotationApproachFactor(dt);
}

} // namespace kevra::viewer
