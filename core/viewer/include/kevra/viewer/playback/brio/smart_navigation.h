#pragma once

#include <kevra/renderer/viewport.h>
#include <kevra/viewer/playback/camera_constraints.h>
#include <kevra/viewer/playback/navigation_command.h>
#include <kevra/viewer/scene/camera.h>
#include <kevra/viewer/scene/transformed_bounds.h>

#include <glm/vec2.hpp>

#include <optional>
#include <string>

namespace kevra::viewer {
class CanvasCamera;
class INavigationSystem;
class Scene;
class Topic;
class UserActivityTracker;
class ZObject;
} // namespace kevra::viewer

namespace kevra::viewer::brio {

class INavigationController;

// Rotation gestures do nothing in this edition.
class RotateFilter final : public NavCmdPreprocessor {
public:
    NavigationCommand ProcessCommand(const NavigationCommand& command) override;
    std::string Name() const override { return "RotateFilter"; }
};

// The zoom keys become zooms by one step about the camera's zoom centre.
class ZoomInOutPreprocessor final : public NavCmdPreprocessor {
public:
    static constexpr double kZoomStep = 1.4;
    explicit ZoomInOutPreprocessor(const CanvasCamera& camera) : m_camera(camera) {}
    NavigationCommand ProcessCommand(const NavigationCommand& command) override;
    std::string Name() const override { return "ZoomInOutPreprocessor"; }

private:
    const CanvasCamera& m_camera;
};

// Smart zoom: a zoom that comes close to framing a topic, a zoom area or an object snaps
// into a flight there; zooming out of a topic snaps back to it or to its parent.
class SmartNavigator final : public NavCmdPreprocessor {
public:
    SmartNavigator(const INavigationController& controller, const INavigationSystem& navigation, const Scene& scene,
        const CanvasCamera& camera, UserActivityTracker& tracker);
    NavigationCommand ProcessCommand(const NavigationCommand& command) override;
    std::string Name() const override { return "SmartNavigator"; }

    void SetSnapEntityRatios(double zoomIn, double zoomOut)
    {
        m_zoomInSnapRatio = zoomIn;
        m_zoomOutSnapRatio = zoomOut;
    }
    void SetSnapCenterDistanceRatio(double ratio) { m_snapCenterDistanceRatio = ratio; }

    // Empty when nothing is to snap to; a null object is the overview.
    std::optional<ZObject*> GetSnapTarget(const glm::dvec2& point, bool zoomingIn) const;
    bool IsInSnappablePosition(const Camera& camera) const;

private:
    NavigationCommand SmartZoomOut(const NavigationCommand& command, const ZoomCommand& zoom) const;
    NavigationCommand SmartZoomIn(const NavigationCommand& command, const ZoomCommand& zoom) const;
    NavigationCommand TrySnapOutToCurrentTopic(const NavigationCommand& command, const ZoomCommand& zoom) const;

    double m_zoomInSnapRatio = 0.6;
    double m_zoomOutSnapRatio = 1.6;
    double m_snapCenterDistanceRatio = 0.2;
    const INavigationController& m_controller;
    const INavigationSystem& m_navigation;
    const Scene& m_scene;
    const CanvasCamera& m_camera;
    UserActivityTracker& m_tracker;
};

// Camera height ÷ size height; 1 when either is not positive.
double TargetCameraToZoomSizeRatio(const Camera& camera, const glm::dvec2& size);

// Keeps the free camera inside the elastic bounds of the current topic (the overview's
// camera at the overview); flights are never constrained.
class CameraConstraints final : public CameraConstraintsBase {
public:
    CameraConstraints(const CanvasCamera& camera, const INavigationController& controller, const INavigationSystem& navigation);
    NavigationCommand ProcessCommand(const NavigationCommand& command) override;

    void SetPanToCameraBoundsRatio(double ratio);
    void SetMaxZoomSizeToCameraBoundsRatio(double ratio);
    void UpdateConstraintBounds();

private:
    const INavigationController& m_controller;
    const INavigationSystem& m_navigation;
    double m_panToCameraBoundsRatio = 1.1;
    double m_maxZoomSizeRatio = 1.05;
    Topic* m_topic = nullptr;
    render::IntRect m_viewport {};
};

// Up flies to the parent in the navigation hierarchy, or back to where a zoom-in flight began.
class UpNavigator final : public NavCmdPreprocessor {
public:
    explicit UpNavigator(const INavigationController& controller) : m_controller(controller) {}
    NavigationCommand ProcessCommand(const NavigationCommand& command) override;
    std::string Name() const override { return "UpNavigator"; }

private:
    const INavigationController& m_controller;
};

// The topic's container, visuals and contents as the view frames them.
TransformedBounds2Dd CalculateTopicElasticBounds(const Topic& topic, const render::IntRect& viewport);

} // namespace kevra::viewer::brio
