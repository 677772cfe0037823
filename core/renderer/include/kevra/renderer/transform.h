#pragma once

#include <kevra/foundation/bounds.h>
#include <kevra/renderer/viewport.h>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

// Moving points, vectors, sizes and bounds between local, world, device and window
// coordinates. Entities are 2D: of a 4×4 transform only the linear part [0][0], [0][1],
// [1][0], [1][1] and the translation [3][0], [3][1] are read. Nothing checks its input.
namespace kevra::render::transform {

glm::mat4 Mat3ToMat4(const glm::mat3& m);
void LocalPointsToGlobal(const glm::dmat4& m, int count, const glm::vec2* points, glm::dvec2* out);
void GlobalPointsToLocal(const glm::dmat4& m, int count, const glm::dvec2* points, glm::vec2* out);
TBounds2D<double> LocalBoundsToGlobal(const glm::dmat4& m, const TBounds2D<float>& bounds);
TBounds2D<float> GlobalBoundsToLocal(const glm::dmat4& m, const TBounds2D<double>& bounds);
TBounds2D<float> TransformBounds(const TBounds2D<float>& bounds, const glm::mat3& m);
// Exact for orthographic views: the product is not divided by w.
glm::vec3 WindowPointToWorld(const glm::vec2& point, const glm::dmat4& viewProjection, const Viewport& viewport);
glm::vec3 ClipToDevice(const glm::vec4& clip);
glm::vec2 DeviceToWindow(const glm::vec3& device, const Viewport& viewport);
glm::vec2 WindowToDevice(const glm::ivec2& point, const Viewport& viewport);
glm::vec2 WorldPointToWindow(const glm::dvec3& point, const glm::dmat4& viewProjection, const Viewport& viewport);
// A vector through the linear part and the perspective of a model-view-projection matrix,
// in window pixels (y down), without translation or viewport offset.
glm::vec2 LocalVectorToWindow(const glm::vec2& vector, const glm::mat4& mvp, const Viewport& viewport);
glm::vec2 LocalSizeToWindow(const glm::vec2& size, const glm::mat4& mvp, const Viewport& viewport);
float LocalSizeToWindowArea(const glm::vec2& size, const glm::mat4& mvp, const Viewport& viewport);

} // namespace kevra::render::transform
