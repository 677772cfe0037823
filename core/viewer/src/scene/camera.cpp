/*
 * Maps points and vectors between world, viewport and window coordinates, and builds cameras and
 * render views. Going out, a world point is made relative to the camera, rotated, scaled so that
 * the visible area spans -1 to 1, and then stretched over the window rectangle; the inverse
 * functions undo these steps in reverse order. A camera holds its rotation in degrees, while
 * Transform2D uses radians with the opposite sign, so each conversion between the two changes both
 * unit and sign.
 */
#include <kevra/viewer/scene/camera.h>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace kevra::viewer {

namespace {

constexpr double DEGREES_TO_RADIANS = 0.017453292519943295;
constexpr double RADIANS_TO_DEGREES = 57.29577951308232;
constexpr double VIEW_DEPTH = 50000;

render::ViewDef OrthographicView(double x, double y, float rotation, double width, double height, const render::Viewport& viewport)
{
    render::ViewDef view;
    view.camera.x = x;
    view.camera.y = y;
    view.camera.z = 0;
    view.camera.rotation = rotation;
    // The vertical limits go in positive first, the reverse of the horizontal ones.
    // CreatePerspectiveView uses the same order, so both kinds of view agree on the direction of
    // y.
    view.camera.SetOrtho(-width / 2, width / 2, height / 2, -height / 2, -VIEW_DEPTH, VIEW_DEPTH);
    view.viewport = viewport;
    return view;
}

} // namespace

void Camera::SetRotation(float rotation)
{
    // Removes whole turns: 725 has floor 2 and becomes 5, and -90 has floor -1 and becomes 270. An
    // angle already in range is stored untouched.
    if (rotation >= 360.0f || rotation < 0.0f) {
        float turns = std::floor(rotation / 360.0f);
        rotation = static_cast<float>(static_cast<double>(rotation) + static_cast<double>(turns) * -360.0);
    }
    m_rotation = rotation;
}

Rectangle Camera::GetAABB() const
{
    // The camera's size is already in world units, hence the scale of 1; only the rotation needs
    // converting.
    return Rectangle(Transform2D(m_position, 1.0, -static_cast<double>(m_rotation) * M_PI / 180.0), m_size.x, m_size.y);
}

glm::vec2 Camera::WorldVectorToViewport(const glm::dvec2& d) const
{
    double a = static_cast<double>(m_rotation) * DEGREES_TO_RADIANS;
    double c = std::cos(a);
    double s = std::sin(a);
    // Dividing by half the size makes the edge of the view 1: with a size of 200 by 100 and no
    // rotation, (50, 25) gives (0.5, 0.5).
    return glm::vec2(2.0 / m_size.x * (d.x * c - d.y * s), 2.0 / m_size.y * (d.x * s + d.y * c));
}

glm::vec2 Camera::WorldPointToViewport(const glm::dvec2& p) const { return WorldVectorToViewport(p - m_position); }

glm::dvec2 Camera::ViewportVectorToWorld(const glm::vec2& v) const
{
    // Scaling has to come before the rotation here, because the forward path rotates first and the
    // two do not commute when the size is not square.
    glm::dvec2 b(m_size.x * 0.5 * v.x, m_size.y * 0.5 * v.y);
    double a = static_cast<double>(m_rotation) * -DEGREES_TO_RADIANS;
    double c = std::cos(a);
    double s = std::sin(a);
    return glm::dvec2(b.x * c - b.y * s, b.x * s + b.y * c);
}

glm::dvec2 Camera::ViewportPointToWorld(const glm::vec2& p) const { return m_position + ViewportVectorToWorld(p); }

std::ostream& operator<<(std::ostream& out, const Camera& camera)
{
    return out << "Camera(px=" << camera.GetPosition().x << ", py=" << camera.GetPosition().y << ", r=" << camera.GetRotation()
               << ", sx=" << camera.GetSize().x << ", sy=" << camera.GetSize().y << ")";
}

glm::vec2 ViewportPointToWindow(const glm::vec2& v, const render::IntRect& window)
{
    // Shifts -1..1 to 0..1 before scaling: in a window at x = 100 that is 800 wide, 0 lands on
    // 500.
    return glm::vec2(static_cast<float>(window.x) + static_cast<float>(window.width) * ((v.x + 1.0f) * 0.5f),
        static_cast<float>(window.y) + static_cast<float>(window.height) * ((v.y + 1.0f) * 0.5f));
}

glm::vec2 ViewportVectorToWindow(const glm::vec2& v, const render::IntRect& window)
{
    // A displacement has no origin, so neither the window's position nor the shift by 1 applies:
    // 0.5 in a window 800 wide is 200.
    return glm::vec2(static_cast<float>(window.width) * (v.x * 0.5f), static_cast<float>(window.height) * (v.y * 0.5f));
}

glm::vec2 WindowPointToViewport(const glm::vec2& p, const render::IntRect& window)
{
    // The window's width and height must not be zero, since both are divisors here and in
    // WindowVectorToViewport.
    return glm::vec2((p.x - static_cast<float>(window.x)) * 2.0f / static_cast<float>(window.width) - 1.0f,
        (p.y - static_cast<float>(window.y)) * 2.0f / static_cast<float>(window.height) - 1.0f);
}

glm::vec2 WindowVectorToViewport(const glm::vec2& v, const render::IntRect& window)
{
    return glm::vec2(v.x * 2.0f / static_cast<float>(window.width), v.y * 2.0f / static_cast<float>(window.height));
}

glm::vec2 WorldPointToWindow(const glm::dvec2& p, const Camera& camera, const render::IntRect& window)
{
    return ViewportPointToWindow(camera.WorldPointToViewport(p), window);
}

glm::vec2 WorldVectorToWindow(const glm::dvec2& v, const Camera& camera, const render::IntRect& window)
{
    return ViewportVectorToWindow(camera.WorldVectorToViewport(v), window);
}

glm::dvec2 WindowPointToWorld(const glm::vec2& p, const Camera& camera, const render::IntRect& window)
{
    return camera.ViewportPointToWorld(WindowPointToViewport(p, window));
}

glm::dvec2 WindowVectorToWorld(const glm::vec2& v, const Camera& camera, const render::IntRect& window)
{
    return camera.ViewportVectorToWorld(WindowVectorToViewport(v, window));
}

render::ViewDef CreateOrthographicView(const Camera& camera, const render::Viewport& viewport)
{
    // The sign of the rotation is flipped for the render camera. The perspective counterpart
    // passes it unchanged because the common_viewer function negates it itself.
    return OrthographicView(camera.GetPosition().x, camera.GetPosition().y, -camera.GetRotation(), camera.GetSize().x,
        camera.GetSize().y, viewport);
}

render::ViewDef CreatePerspectiveView(const Camera& camera, const render::Viewport& viewport, double depth)
{
    return common_viewer::CreatePerspectiveView(camera.GetPosition(), camera.GetRotation(), camera.GetSize(), viewport, depth);
}

render::ViewDef Create2DView(const render::IntRect& window, float pixelScale)
{
    // Centred on the origin with one unit per window unit; the pixel scale affects the viewport
    // alone.
    return OrthographicView(0, 0, 0, window.width, window.height, render::Viewport::CreateFromWindowRect(window, pixelScale));
}

render::IntRect AdjustViewportForAspectRatio(const render::IntRect& rect, double ratio)
{
    render::IntRect out = rect;
    // Fits the largest centred rectangle of the given ratio by shrinking one side. At 4:3, a 1000
    // by 500 rectangle is too wide, so its width is cut to 666 and x moves by 167.
    if (static_cast<double>(rect.width) / static_cast<double>(rect.height) > ratio) {
        out.width = static_cast<int32_t>(std::trunc(rect.height * ratio));
        out.x += (rect.width - out.width) / 2;
    } else {
        out.height = static_cast<int32_t>(std::trunc(rect.width / ratio));
        out.y += (rect.height - out.height) / 2;
    }
    return out;
}

render::IntRect AdjustViewportForAspect(const render::IntRect& rect, const glm::ivec2& aspect)
{
    render::IntRect out = rect;
    // Integer form of the function above. Cross-multiplying avoids a rounded ratio, and
    // multiplying before dividing matters: 4 * 500 / 3 is 666, whereas 4 / 3 * 500 would be 500.
    if (aspect.y * rect.width > aspect.x * rect.height) {
        out.width = aspect.x * rect.height / aspect.y;
        out.x += (rect.width - out.width) / 2;
    } else {
        out.height = aspect.y * rect.width / aspect.x;
        out.y += (rect.height - out.height) / 2;
    }
    return out;
}

// Grows one side and keeps the other, so the original area stays visible, unlike the viewport
// functions above, which shrink. For 160 by 90 and a target of 4:3, 480 > 360 holds and the height
// becomes 120.
glm::dvec2 StretchToTargetAspect(const glm::dvec2& size, const glm::dvec2& target)
{
    if (target.y * size.x > target.x * size.y)
        return glm::dvec2(size.x, target.y * size.x / target.x);
    return glm::dvec2(target.x * size.y / target.y, size.y);
}

Camera CameraForWorldBounds(const Rectangle& bounds, const render::IntRect& viewport)
{
    glm::dvec2 center(bounds.x + bounds.width / 2, bounds.y + bounds.height / 2);
    glm::dvec2 size = StretchToTargetAspect(bounds.Size(), glm::dvec2(viewport.width, viewport.height));
    return Camera(center, 0.0f, size);
}

Camera CameraForTransformedBounds(const TransformedBounds2Dd& bounds)
{
    return CameraForTransformedBounds(bounds.GetTransform(), Rectangle(bounds.GetBounds()));
}

Camera CameraForTransformedBounds(const Transform2D& transform, const Rectangle& local)
{
    glm::dvec2 center(local.x + local.width / 2, local.y + local.height / 2);
    Camera camera(transform.TransformPoint(center), 0.0f, transform.scale * local.Size());
    // Goes through SetRotation because the converted angle can be negative: a quarter turn of the
    // transform gives -90, stored as 270.
    camera.SetRotation(static_cast<float>(-transform.rotation * RADIANS_TO_DEGREES));
    return camera;
}

Transform2D CameraToTransform(const Camera& camera, const render::IntRect& window)
{
    // The scale is window units per world unit, taken from the width alone: a window 800 wide on a
    // camera 400 wide gives 2.
    return Transform2D(camera.GetPosition(), static_cast<double>(window.width) / camera.GetSize().x,
        -static_cast<double>(camera.GetRotation()) * DEGREES_TO_RADIANS);
}

Camera TransformToCamera(const Transform2D& transform, const render::IntRect& window)
{
    // The size follows the window's shape, so a camera with a different aspect does not get its
    // height back after CameraToTransform. The scale must not be zero.
    Camera camera(transform.Translation(), 0.0f,
        glm::dvec2(static_cast<double>(window.width) / transform.scale, static_cast<double>(window.height) / transform.scale));
    camera.SetRotation(static_cast<float>(-transform.rotation * RADIANS_TO_DEGREES));
    return camera;
}

} // namespace kevra::viewer

namespace kevra::common_viewer {

render::ViewDef CreatePerspectiveView(const glm::dvec2& position, float rotation, const glm::dvec2& size,
    const render::Viewport& viewport, double depth)
{
    // Scales the shorter viewport side to 768 units. For 1920 by 1080, k is about 0.711, and e
    // comes to size.y / 768.
    float k = 768.0f / static_cast<float>(std::min(viewport.width, viewport.height));
    double e = size.y / (static_cast<double>(viewport.height) * k);
    render::ViewDef view;
    view.camera.x = position.x;
    view.camera.y = position.y;
    view.camera.z = -e;
    view.camera.rotation = -rotation;
    // With e inserted, k cancels out: hh is size.y / 2, and hw follows from the viewport's aspect,
    // not from size.x. The eye sits at -e and the near plane at distance e, so the plane z = 0
    // shows exactly size.y in height.
    double hw = viewport.width * 0.5 * e * k;
    double hh = viewport.height * 0.5 * e * k;
    view.camera.SetFrustum(-hw, hw, hh, -hh, e, depth + e + 1);
    view.viewport = viewport;
    return view;
}

} // namespace kevra::common_viewer
