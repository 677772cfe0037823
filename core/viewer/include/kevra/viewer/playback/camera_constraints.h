#pragma once

#include <kevra/viewer/playback/navigation_command.h>

#include <glm/vec2.hpp>

#include <string>

namespace kevra::viewer {

class CanvasCamera;

// Keeps free camera movement inside limits: the pan position inside bounds with an elastic
// margin while a gesture runs, the size between zoom limits (softened by spring factors), the
// rotation snapped to 0 near it, and a settle move back inside the hard limits when a gesture
// ends. Sizes are visible world sizes; angles in degrees.
class CameraConstraintsBase : public NavCmdPreprocessor {
public:
    explicit CameraConstraintsBase(const CanvasCamera& camera) : m_camera(camera) {}

    NavigationCommand ProcessCommand(const NavigationCommand& command) override;
    std::string Name() const override { return "CameraConstraints"; }

    // `extent` is the full width and height the view may travel over, turned by `rotation`
    // about `center`.
    void SetPanBounds(const glm::dvec2& center, const glm::dvec2& extent, float rotation);
    // How far past the hard pan range the centre may go while dragging, as a share of the view.
    void SetPanSpringFactor(double factor) { m_panSpringFactor = factor; }
    void SetZoomLimits(const glm::dvec2& minSize, const glm::dvec2& maxSize);
    // The minimum factor acts on the most zoomed-out size, the maximum on the most zoomed-in.
    void SetZoomSpringFactor(double minFactor, double maxFactor);
    void SetRotationSnapThreshold(float degrees) { m_rotationSnapThreshold = degrees; }

    const glm::dvec2& GetPanCenter() const { return m_panCenter; }
    const glm::dvec2& GetPanExtent() const { return m_panExtent; }
    float GetPanRotation() const { return m_panRotation; }
    const glm::dvec2& GetZoomMinSize() const { return m_zoomMinSize; }
    const glm::dvec2& GetZoomMaxSize() const { return m_zoomMaxSize; }

    glm::dvec2 TransformPointToLocal(const glm::dvec2& p) const;
    glm::dvec2 TransformPointFromLocal(const glm::dvec2& q) const;
    // The range the camera centre may cover for a view of `size`: spring margin included, or
    // the hard (elastic) range without it.
    glm::dvec2 GetCurrentAbsoluteBounds(const glm::dvec2& size) const;
    glm::dvec2 GetCurrentElasticBounds(const glm::dvec2& size) const;

protected:
    const CanvasCamera& GetCamera() const { return m_camera; }

    virtual NavigationCommand ProcessPan(const PanCommand& pan) const;
    virtual NavigationCommand ProcessZoom(const ZoomCommand& zoom) const;
    virtual NavigationCommand ProcessRotate(const RotationCommand& rotation) const;
    virtual NavigationCommand ProcessEndGesture() const;

private:
    const CanvasCamera& m_camera;
    glm::dvec2 m_panCenter { 0, 0 };
    glm::dvec2 m_panExtent { 0, 0 };
    float m_panRotation = 0;
    double m_panSpringFactor = 0.2;
    glm::dvec2 m_zoomMinSize { 0, 0 };
    glm::dvec2 m_zoomMaxSize { 0, 0 };
    double m_zoomMinSpringFactor = 1.0;
    double m_zoomMaxSpringFactor = 1.0;
    float m_rotationSnapThreshold = 0;
};

} // namespace kevra::viewer
