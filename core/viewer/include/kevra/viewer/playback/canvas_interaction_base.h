#pragma once

#include <kevra/viewer/input/ui_responder.h>

#include <glm/vec2.hpp>

#include <string>

namespace kevra::platform {
class RenderWindow;
}

namespace kevra::viewer {

class CanvasCamera;
class INavigationSystem;
class Scene;
class ZObject;
class ZSwfGraphics;
class ZText;
class ZVideo;
struct ViewerConfig;

// A link of document text or of a SWF button as it may be opened: http and https only, a
// bare host taking "https://"; empty for anything else (other schemes, no host). Links come
// from documents other users may have shared, so nothing else leaves the viewer.
std::string MakeOpenableLink(const std::string& link);

// Turns input on the canvas into navigation: step keys with auto-repeat, drag to pan, wheel
// and pinch to zoom, two-finger rotation, clicks and taps that fly to objects, open links or
// start videos, and the pointer cursor over active objects. Positions are window points.
// The edition decides what a click focuses.
class CanvasInteractionBase : public UIResponder {
public:
    struct Config {
        float drag_minimum_distance = 15.0f; // window points
        float rotate_minimum_angle = 10.0f; // degrees
        float pinch_minimum_distance = 0.05f; // a scale margin
        float scroll_end_delay = 100.0f; // ms
        bool fly_on_single_tap = false;
    };

    CanvasInteractionBase(Scene& scene, CanvasCamera& camera, INavigationSystem& navigation,
        UserActivityTracker& tracker, platform::RenderWindow& window, const Config& config);

    bool OnKeyDown(const KeyboardEvent& event) override;
    bool OnKeyUp(const KeyboardEvent& event) override;
    bool OnMouseDown(const MouseEvent& event) override;
    bool OnMouseUp(const MouseEvent& event) override;
    bool OnMouseMove(const MouseEvent& event) override;
    bool OnMouseDrag(const MouseEvent& event) override;
    bool OnMouseWheel(const MouseEvent& event) override;
    bool OnTouchBegin(const TouchEvent& event) override;
    bool OnTouchMove(const TouchEvent& event) override;
    bool OnTouchEnd(const TouchEvent& event) override;
    bool OnGestureTap(const GestureEvent& event) override;
    bool OnGestureDoubleTap(const GestureEvent& event) override;
    bool OnGestureDrag(const GestureEvent& event, GestureState state) override;
    bool OnGesturePinch(const GestureEvent& event, GestureState state) override;
    bool OnGestureRotate(const GestureEvent& event, GestureState state) override;
    // Milliseconds.
    void Update(float dt) override;

    // What a click at the world point focuses; null for the overview.
    virtual ZObject* GetFocusTargetForPoint(const glm::dvec2& world) const = 0;
    // Whether a click at the world point would do something besides flying.
    virtual bool HasActionOnPoint(const glm::dvec2& world) const = 0;

    // For hosts with gesture recognisers of their own.
    bool OnDragStart(int x, int y);
    bool OnDragMove(int x, int y);
    bool OnDragEnd();
    bool OnPinchStart(int x, int y);
    bool OnPinchChanged(int x, int y, float scale);
    bool OnPinchEnd();
    bool OnRotationStart(int x, int y);
    // `angle` in radians since the previous event.
    bool OnRotationChanged(int x, int y, float angle);
    bool OnRotationEnd();
    void OnClick(int x, int y);
    void OnDoubleClick(int x, int y);
    void FlyToPoint(int x, int y);
    void FlyToObject(ZObject* object);
    void Pan(const glm::dvec2& position);
    void Zoom(const glm::dvec2& center, const glm::dvec2& size);
    void StepKeyboard(bool forward);
    void UpKeyboard();
    void OnStepRepeatBegin(bool forward);
    void OnStepRepeatEnd(bool forward);
    bool IsPointOnCanvas(int x, int y) const;
    // Forgets every running gesture without ending it.
    void Reset();

    bool HandleClickOnObject(ZObject& object, const glm::dvec2& world);
    bool HandleClickOnText(ZText& text, const glm::dvec2& world);
    bool HandleClickOnSwf(ZSwfGraphics& swf, const glm::dvec2& world);
    bool HandleClickOnVideo(ZVideo& video);
    // The link under the world point as the text holds it; empty off every link.
    std::string GetLinkFromText(const ZText& text, const glm::dvec2& world) const;
    void HandleMouseOver();

    bool IsDragging() const { return m_dragging; }
    bool IsPinching() const { return m_pinching; }
    bool IsRotating() const { return m_rotating; }
    bool IsScrolling() const { return m_scrolling; }
    bool IsStepRepeatActive() const { return m_stepRepeatActive; }

protected:
    Scene& GetScene() const { return m_scene; }
    CanvasCamera& GetCamera() const { return m_camera; }
    INavigationSystem& GetNavigation() const { return m_navigation; }

private:
    glm::dvec2 ToWorld(int x, int y) const;
    void OpenLink(const std::string& link) const;
    void UpdateScroll(float dt);
    void UpdateStepRepeat(float dt);

    bool m_pressedOnCanvas = false;
    bool m_dragging = false;
    glm::ivec2 m_pressPoint { 0, 0 };
    glm::dvec2 m_dragStartPosition { 0, 0 };
    float m_dragMinimumDistance;
    bool m_pinchOnCanvas = false;
    bool m_pinching = false;
    float m_pinchScale = 1.0f;
    float m_pinchThreshold;
    bool m_rotationOnCanvas = false;
    bool m_rotating = false;
    float m_rotationStart = 0;
    float m_rotationTotal = 0;
    float m_rotateMinimumAngle;
    bool m_stepRepeatActive = false;
    bool m_stepRepeatForward = true;
    float m_stepRepeatTimer = 0;
    float m_stepRepeatDelay = 400.0f;
    float m_stepRepeatInterval = 300.0f;
    bool m_scrolling = false;
    float m_scrollEndDelay;
    float m_scrollTimer = 0;
    Scene& m_scene;
    CanvasCamera& m_camera;
    INavigationSystem& m_navigation;
    UserActivityTracker& m_activityTracker;
    int m_touchCount = 0;
    bool m_flyOnSingleTap;
    glm::ivec2 m_pointerPosition { 0, 0 };
    platform::RenderWindow& m_window;
};

void FillCanvasInteractionBaseConfig(CanvasInteractionBase::Config& config, const ViewerConfig& viewerConfig);

} // namespace kevra::viewer
