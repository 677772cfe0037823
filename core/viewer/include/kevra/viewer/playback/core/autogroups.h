#pragma once

#include <kevra/viewer/playback/directed_graph.h>

#include <glm/vec2.hpp>

#include <vector>

namespace kevra::viewer {
class Camera;
class Scene;
class ZObject;
} // namespace kevra::viewer

namespace kevra::viewer::core {

// Edges run from a frame or shape to each top-level object it visually holds.
using Autogroups = DirectedGraph<ZObject>;

// Frames and the square, circle and triangle shapes.
bool IsAutogroupable(const ZObject& object);
Autogroups BuildAutogroups(const Scene& scene);

// What a click at the world point focuses, given the objects there (front-most first), the
// camera that shows them and the current focus; null for the overview.
ZObject* SelectFocusTargetAtPoint(const glm::dvec2& point, const std::vector<ZObject*>& objects,
    const Autogroups& autogroups, const Camera& camera, ZObject* current);

} // namespace kevra::viewer::core
