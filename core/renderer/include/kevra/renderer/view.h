#pragma once

#include <kevra/foundation/bounds.h>
#include <kevra/renderer/camera.h>
#include <kevra/renderer/viewport.h>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace kevra::render {

// What a view is made from: a camera and the viewport it draws into.
struct ViewDef final {
    Camera camera;
    Viewport viewport;
};

// One draw's snapshot of a camera and viewport with the matrices, the visible world area
// and the culling factor derived from them.
class View final {
public:
    // `scale`: render-target pixels per window point.
    View(const ViewDef& def, float scale);

    // The world rectangle seen at a view-space depth (any depth for orthographic views).
    TBounds2D<double> ComputeWorldBounds(double depth) const;
    // The same for a rectangle in device coordinates.
    TBounds2D<double> ComputeWorldBounds(const TBounds2D<float>& device, double depth) const;
    bool IsPerspective() const { return projection[2][3] != 0; }

    Viewport viewport;
    glm::dvec3 eye_position { 0 };
    glm::dvec3 view_axis { 0 };
    glm::dmat4 view_matrix { 1 };
    glm::dmat4 projection { 1 };
    glm::dmat4 view_projection { 1 };
    TBounds2D<double> world_bounds;
    // The world length of two pixels at clip w = 1: entities of a smaller world radius
    // (times their clip w) are culled.
    double cull_radius_factor = 0;
    float scale = 1;
};

} // namespace kevra::render
