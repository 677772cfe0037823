/*
 * Keeps a rotated rectangle as four corners and answers point, containment and overlap questions
 * by projecting onto its two edge directions. Both filling constructors set the corners first and
 * then call Init, which derives the axes, origins and bounds; a change to the corners needs Init
 * again.
 */
#include <kevra/foundation/obb.h>

#include <kevra/foundation/transform2d.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace kevra {

namespace {
glm::dvec2 Rotate(double angle, const glm::dvec2& v)
{
    double c = std::cos(angle), s = std::sin(angle);
    return { v.x * c - v.y * s, v.x * s + v.y * c };
}
} // namespace

OBB::OBB()
{
    Init();
}

OBB::OBB(const Rectangle& r, double angle)
{
    glm::dvec2 centre(r.x + r.width / 2, r.y + r.height / 2);
    double hw = r.width / 2, hh = r.height / 2;
    corner[0] = centre + Rotate(angle, { hw, hh });
    corner[1] = centre + Rotate(angle, { hw, -hh });
    corner[2] = centre + Rotate(angle, { -hw, -hh });
    corner[3] = centre + Rotate(angle, { -hw, hh });
    Init();
}

OBB::OBB(const Rectangle& r, const Transform2D& transform)
{
    glm::dvec2 points[4];
    r.ToPoints(points);
    // Init takes corners 1 and 3 as the neighbours of corner 0, so the points must go round the
    // rectangle in order.
    transform.TransformPoints(4, points, corner);
    Init();
}

void OBB::Init()
{
    glm::dvec2 edges[2] = { corner[1] - corner[0], corner[3] - corner[0] };
    for (int i = 0; i < 2; ++i) {
        // Dividing by the squared length makes the box span exactly 1 along each axis. An edge (4,
        // 0) gives the axis (0.25, 0), so moving 4 units adds 1 to the projection.
        axis[i] = edges[i] / (edges[i].x * edges[i].x + edges[i].y * edges[i].y);
        origin[i] = glm::dot(corner[0], axis[i]);
    }
    bounds = Rectangle(corner[0], 0, 0);
    for (int i = 1; i < 4; ++i)
        bounds.Include(corner[i]);
}

bool OBB::ContainsPoint(const glm::dvec2& p) const
{
    for (int i = 0; i < 2; ++i) {
        double t = glm::dot(p, axis[i]);
        // The edges count as inside. The negated form also rejects NaN, which a zero-length edge
        // puts into its axis.
        if (!(origin[i] <= t && t <= origin[i] + 1))
            return false;
    }
    return true;
}

bool OBB::Contains(const OBB& other) const
{
    // The box is convex, so having all four corners inside means the whole other box is inside.
    for (const glm::dvec2& c : other.corner) {
        if (!ContainsPoint(c))
            return false;
    }
    return true;
}

bool OBB::Overlaps(const OBB& other) const
{
    for (int i = 0; i < 2; ++i) {
        double tmin = glm::dot(other.corner[0], axis[i]);
        double tmax = tmin;
        for (int k = 1; k < 4; ++k) {
            double t = glm::dot(other.corner[k], axis[i]);
            tmin = std::min(tmin, t);
            tmax = std::max(tmax, t);
        }
        // A gap on one axis is enough to prove the boxes apart; boxes that merely touch do not
        // count as separated.
        if (tmin > origin[i] + 1 || tmax < origin[i])
            return false;
    }
    return true;
}

void OBB::ToPoints(glm::dvec2* out) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = corner[i];
}

} // namespace kevra
