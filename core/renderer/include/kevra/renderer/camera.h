#pragma once

#include <glm/mat4x4.hpp>

namespace kevra::render {

// A 2D camera: a position, a turn about the viewing axis, and an orthographic or
// perspective volume. The camera looks along +z; by default both matrices are the identity.
class Camera final {
public:
    Camera() = default;

    void SetOrtho(double left, double right, double bottom, double top, double near, double far);
    void SetFrustum(double left, double right, double bottom, double top, double near, double far);
    bool IsPerspective() const { return perspective; }
    void GetProjectionParams(double& left, double& right, double& bottom, double& top, double& near, double& far) const;

    // Moves the camera position to the origin, then turns against the camera's rotation.
    glm::dmat4 ComputeViewMatrix() const;
    // The usual OpenGL matrices with their third column negated, so that the camera looks
    // along +z and, in perspective, w is the eye-space depth.
    glm::dmat4 ComputeProjectionMatrix() const;

    double x = 0;
    double y = 0;
    double z = 0;
    float rotation = 0; // degrees about the z axis
    bool perspective = false;
    double left = -1;
    double right = 1;
    double bottom = -1;
    double top = 1;
    double near = -1;
    double far = 1;
};

} // namespace kevra::render
