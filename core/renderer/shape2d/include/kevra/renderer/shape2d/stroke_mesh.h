#pragma once

#include <kevra/renderer/mesh.h>
#include <kevra/renderer/shape2d/shape2d.h>

#include <glm/vec2.hpp>

#include <vector>

namespace kevra::render {

// Strokes that cannot be filled outlines, one centre line at a time. A line that collapses
// to fewer than 2 distinct points gives an empty mesh.
//
// Non-scaling: four vertices per point with its two unit tangents; the stroke program
// pushes them out to the pixel width at draw time. The style is not read.
Mesh BuildNonScalingStroke(const std::vector<glm::dvec2>& points, const LineStyle& style, bool closed);
// Dashed: the outline in drawing units, u running along the line, so the dash pattern can
// repeat along it; only the inner wedge of a joint is filled.
Mesh BuildDashedStroke(const std::vector<glm::dvec2>& points, const LineStyle& style, bool closed);

// Drops points within 1e-4 of the one before, and a closed line's repeats of its start.
std::vector<glm::vec2> EliminateDuplicatePoints(const std::vector<glm::dvec2>& points, bool closed);
// The six joint vertices of point i from out[0], at distance u along the line.
void AddJointVerts(VertexPT* out, const std::vector<glm::vec2>& points, int i, float halfWidth, float u, bool closed);

} // namespace kevra::render
