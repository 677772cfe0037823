#pragma once

#include <kevra/foundation/bounds.h>
#include <kevra/foundation/rectangle.h>
#include <kevra/renderer/viewport.h>
#include <kevra/viewer/scene/camera.h>
#include <kevra/viewer/scene/components.h>
#include <kevra/viewer/scene/transformed_bounds.h>

// How large an object or the whole document is for the camera. A padding is a scale about
// the centre; 0 means none.
namespace kevra::viewer {

class Scene;
class ZObject;

TBounds2D<double> ToDBounds2D(const Rectangle& rectangle);
void AddPaddingToBounds(Rectangle& bounds, const HasPaddingComponent& padding);
void AddPaddingToBounds(TransformedBounds2Dd& bounds, const HasPaddingComponent& padding);

// The scene's bounds, grown over the 16 × 9 box of the overview's minimum scale.
Rectangle ZoomBoundsForOverview(const Scene& scene);
// A topic's focus box; otherwise the local bounds under the object's transform, empty for
// a transform of scale 0.
TransformedBounds2Dd ComputeTransformedWorldBounds(const ZObject& object);
TransformedBounds2Dd ZoomBoundsForObject(const ZObject& object);
// The padded bounds stretched about their centre to the viewport's aspect.
TransformedBounds2Dd ViewBoundsForZObject(const ZObject& object, const render::IntRect& viewport);
// A default camera when the object has no usable bounds; `usable` tells which.
Camera CameraForObject(const ZObject& object, const render::IntRect& viewport, bool* usable = nullptr);

} // namespace kevra::viewer
