#pragma once

#include <kevra/renderer/viewport.h>
#include <kevra/viewer/camera/camera_transition.h>
#include <kevra/viewer/scene/camera.h>

#include <functional>
#include <memory>

namespace kevra::viewer {

// The canvas's animated camera: approaches pan, zoom, rotation and free-move targets frame
// by frame and runs one timed flight with a completion callback. Times in milliseconds.
// A zoom and a rotation may run together; a pan or a free move cancels the others, and every
// new target drops the running flight without its callback.
class CanvasCamera final {
public:
    CanvasCamera();

    const Camera& GetCamera() const { return m_camera; }
    const render::IntRect& GetViewport() const { return m_viewport; }
    void SetCamera(const Camera& camera);
    // Reshapes the camera to the viewport's aspect, keeping its smaller side.
    void SetViewport(const render::IntRect& viewport);

    void StartTransition(std::unique_ptr<CameraTransition> transition, std::function<void()> callback);
    // Drops the flight; its callback is not called.
    void StopTransition() { m_transition.reset(); }
    // Jumps to the flight's end and calls its callback.
    void FinishTransition();
    bool IsInTransition() const { return m_transition != nullptr; }
    float GetTransitionDuration() const { return m_transition ? m_transition->GetFlyingTime() : 0.0f; }

    void Update(float dt);
    void UpdateFreeMovement(float dt);
    void StopFreeMovement() { m_panning = m_zooming = m_rotating = m_moving = false; }
    void FinishFreeMovement();

    void SetPosition(const glm::dvec2& position) { m_camera.SetPosition(position); }
    void SetTargetPosition(const glm::dvec2& position);
    // Keeps the world point at `center` where it is on the screen.
    void SetTargetSize(const glm::dvec2& center, const glm::dvec2& size);
    void SetTargetRotation(const glm::dvec2& center, float degrees);
    void MoveCamera(const Camera& camera);

    glm::dvec2 GetTargetPosition() const { return m_panning ? m_targetPosition : m_camera.GetPosition(); }
    glm::dvec2 GetTargetSize() const { return m_zooming ? m_targetSize : m_camera.GetSize(); }
    float GetTargetRotation() const { return m_rotating ? m_targetRotation : m_camera.GetRotation(); }
    glm::dvec2 GetZoomCenter() const { return m_zooming ? m_zoomCenter : m_camera.GetPosition(); }
    glm::dvec2 GetRotationCenter() const { return m_rotating ? m_rotationCenter : m_camera.GetPosition(); }

    void SetSizeAround(const glm::dvec2& point, const glm::dvec2& size);
    void SetRotationAround(const glm::dvec2& point, float degrees);

    glm::dvec2 InterpolatePosition(float dt, const glm::dvec2& target, bool& done) const;
    glm::dvec2 InterpolateSize(float dt, const glm::dvec2& target, bool& done) const;
    float InterpolateRotation(float dt, float target, bool& done) const;

    glm::dvec2 WindowPointToWorld(const glm::vec2& p) const { return viewer::WindowPointToWorld(p, m_camera, m_viewport); }
    glm::dvec2 WindowVectorToWorld(const glm::vec2& v) const { return viewer::WindowVectorToWorld(v, m_camera, m_viewport); }
    glm::vec2 WorldPointToWindow(const glm::dvec2& p) const { return viewer::WorldPointToWindow(p, m_camera, m_viewport); }

private:
    void UpdateCameraTransition(float dt);
    void EndTransition();

    Camera m_camera;
    render::IntRect m_viewport { 0, 0, 1, 1 };
    std::unique_ptr<CameraTransition> m_transition;
    float m_transitionTime = 0;
    std::function<void()> m_callback;
    bool m_panning = false;
    glm::dvec2 m_targetPosition { 0, 0 };
    bool m_zooming = false;
    glm::dvec2 m_zoomCenter { 0, 0 };
    glm::dvec2 m_targetSize { 0, 0 };
    bool m_rotating = false;
    glm::dvec2 m_rotationCenter { 0, 0 };
    float m_targetRotation = 0;
    bool m_moving = false;
    Camera m_targetCamera;
};

} // namespace kevra::viewer
