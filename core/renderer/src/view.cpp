/*
 * Derives the matrices, visible bounds and culling factor of a view from its camera and viewport.
 * The constructor must set view_projection before asking for the world bounds, because
 * ComputeWorldBounds inverts it. Bounds at a depth come from unprojecting the corners of a device
 * rectangle.
 */
#include <kevra/renderer/view.h>

#include <glm/matrix.hpp>
#include <glm/vec4.hpp>

#include <algorithm>
#include <cmath>

namespace kevra::render {

View::View(const ViewDef& def, float pixelScale)
    : viewport(def.viewport)
    , view_matrix(def.camera.ComputeViewMatrix())
    , projection(def.camera.ComputeProjectionMatrix())
    , scale(pixelScale)
{
    view_projection = projection * view_matrix;
    eye_position = glm::dvec3(-view_matrix[3][0], -view_matrix[3][1], -view_matrix[3][2]);
    view_axis = glm::dvec3(view_matrix[2][0], view_matrix[2][1], view_matrix[2][2]);
    world_bounds = ComputeWorldBounds(0);
    // Single precision, as the culling it feeds compares against float sizes.
    float extent = std::max(std::fabs(static_cast<float>(projection[0][0])) * static_cast<float>(viewport.width),
        std::fabs(static_cast<float>(projection[1][1])) * static_cast<float>(viewport.height));
    // Half the extent is the number of pixels per world unit at w = 1 along the denser axis, so
    // the factor is the world size of two pixels. A projection scale of 0.01 and width 800 give 4
    // pixels per unit and a factor of 0.5.
    cull_radius_factor = static_cast<double>(2.0f / (0.5f * extent));
}

TBounds2D<double> View::ComputeWorldBounds(double depth) const
{
    return ComputeWorldBounds(TBounds2D<float>(glm::vec2(-1, -1), glm::vec2(1, 1)), depth);
}

TBounds2D<double> View::ComputeWorldBounds(const TBounds2D<float>& device, double depth) const
{
    const glm::dmat4& p = projection;
    // Projects a view-space depth to its device depth, so the corners unproject onto that plane.
    double z = (p[2][2] * depth + p[3][2]) / (p[2][3] * depth + p[3][3]);
    glm::dmat4 inverse = glm::inverse(view_projection);
    glm::vec2 corners[4];
    device.ToPoints(corners);
    TBounds2D<double> bounds;
    for (const glm::vec2& corner : corners) {
        glm::dvec4 world = inverse * glm::dvec4(corner.x, corner.y, z, 1.0);
        bounds.AddPoint(glm::dvec2(world.x / world.w, world.y / world.w));
    }
    return bounds;
}

} // namespace kevra::render
