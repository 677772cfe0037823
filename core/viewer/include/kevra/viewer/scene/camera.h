#pragma once

#include <kevra/foundation/rectangle.h>
#include <kevra/foundation/transform2d.h>
#include <kevra/renderer/view.h>
#include <kevra/renderer/viewport.h>
#include <kevra/viewer/scene/transformed_bounds.h>

#include <glm/vec2.hpp>

#include <iosfwd>

namespace kevra::viewer {

// The viewer's 2D camera: the world point at the view's centre, a turn in degrees and the
// visible world size. World y grows down the screen, as window y does. Viewport coordinates
// run from -1 to 1 across the view, (-1, -1) at the top left of the window rectangle.
class Camera final {
public:
    Camera() = default;
    // Keeps the rotation as given, without bringing it into [0, 360).
    Camera(const glm::dvec2& position, float rotation, const glm::dvec2& size) : m_position(position), m_rotation(rotation), m_size(size) {}

    const glm::dvec2& GetPosition() const { return m_position; }
    float GetRotation() const { return m_rotation; }
    const glm::dvec2& GetSize() const { return m_size; }

    void SetPosition(const glm::dvec2& position) { m_position = position; }
    void SetSize(const glm::dvec2& size) { m_size = size; }
    // Brought into [0, 360).
    void SetRotation(float rotation);
    void Translate(const glm::dvec2& v) { m_position += v; }
    void Rotate(float degrees) { SetRotation(m_rotation + degrees); }
    // A factor above 1 zooms in.
    void Zoom(double factor) { m_size *= 1.0 / factor; }

    // The axis-aligned world rectangle around the turned view.
    Rectangle GetAABB() const;

    glm::vec2 WorldPointToViewport(const glm::dvec2& p) const;
    glm::vec2 WorldVectorToViewport(const glm::dvec2& v) const;
    glm::dvec2 ViewportPointToWorld(const glm::vec2& p) const;
    glm::dvec2 ViewportVectorToWorld(const glm::vec2& v) const;

    // Exact, rotation included as stored: 0 and 360 differ.
    bool operator==(const Camera& other) const
    {
        return m_position.x == other.m_position.x && m_position.y == other.m_position.y && m_size.x == other.m_size.x
            && m_size.y == other.m_size.y && m_rotation == other.m_rotation;
    }
    bool operator!=(const Camera& other) const { return !(*this == other); }

private:
    glm::dvec2 m_position { 0, 0 };
    float m_rotation = 0;
    glm::dvec2 m_size { 1000, 1000 };
};

// "Camera(px=…, py=…, r=…, sx=…, sy=…)".
std::ostream& operator<<(std::ostream& out, const Camera& camera);

glm::vec2 ViewportPointToWindow(const glm::vec2& v, const render::IntRect& window);
glm::vec2 ViewportVectorToWindow(const glm::vec2& v, const render::IntRect& window);
glm::vec2 WindowPointToViewport(const glm::vec2& p, const render::IntRect& window);
glm::vec2 WindowVectorToViewport(const glm::vec2& v, const render::IntRect& window);

// Through the viewport, in single precision.
glm::vec2 WorldPointToWindow(const glm::dvec2& p, const Camera& camera, const render::IntRect& window);
glm::vec2 WorldVectorToWindow(const glm::dvec2& v, const Camera& camera, const render::IntRect& window);
glm::dvec2 WindowPointToWorld(const glm::vec2& p, const Camera& camera, const render::IntRect& window);
glm::dvec2 WindowVectorToWorld(const glm::vec2& v, const Camera& camera, const render::IntRect& window);

// The canvas view: orthographic with the y axis flipped.
render::ViewDef CreateOrthographicView(const Camera& camera, const render::Viewport& viewport);
// The background view; `depth` is the background's deepest layer.
render::ViewDef CreatePerspectiveView(const Camera& camera, const render::Viewport& viewport, double depth);
// Window points centred on the origin.
render::ViewDef Create2DView(const render::IntRect& window, float pixelScale);

// The largest rectangle of the given width/height ratio centred in `rect`.
render::IntRect AdjustViewportForAspectRatio(const render::IntRect& rect, double ratio);
render::IntRect AdjustViewportForAspect(const render::IntRect& rect, const glm::ivec2& aspect);
// The smallest size of the target's aspect ratio that holds `size`.
glm::dvec2 StretchToTargetAspect(const glm::dvec2& size, const glm::dvec2& target);

// Shows `bounds` whole, upright, stretched to the viewport's aspect.
Camera CameraForWorldBounds(const Rectangle& bounds, const render::IntRect& viewport);
// Frames the box exactly and upright, without fitting any aspect.
Camera CameraForTransformedBounds(const TransformedBounds2Dd& bounds);
Camera CameraForTransformedBounds(const Transform2D& transform, const Rectangle& local);

// The camera as the transform that shows it upright, and back: the angle is
// -rotation in radians, the convention of GetAABB and CameraForTransformedBounds, and the
// scale is window width per world width. The two are inverse to each other.
Transform2D CameraToTransform(const Camera& camera, const render::IntRect& window);
Camera TransformToCamera(const Transform2D& transform, const render::IntRect& window);

} // namespace kevra::viewer

namespace kevra::common_viewer {

// The perspective view the background layers are drawn with: the eye sits at the distance
// where the camera's size fills the viewport, scaled as if the viewport's short side were 768.
render::ViewDef CreatePerspectiveView(const glm::dvec2& position, float rotation, const glm::dvec2& size,
    const render::Viewport& viewport, double depth);

} // namespace kevra::common_viewer
