#pragma once

#include <vector>

namespace kevra::viewer {

class Camera;
class ZObject;

// Every object below `object`, children before grandchildren, the last child's line first.
std::vector<ZObject*> GetDescendants(const ZObject& object);
// Steps up from the descendant to the ancestor; when the chain ends first, the steps taken
// with the failing one included.
int GetParentChildDistance(const ZObject& ancestor, const ZObject& descendant);
// The object itself does not count; a null ancestor is the top of every chain.
bool IsAncestor(const ZObject* ancestor, const ZObject* object);

// Among the objects whose bounds, stretched to the camera's aspect, are wider than the
// camera: the narrowest. Null when none is.
ZObject* GetLargerZoomAreaCandidate(const Camera& camera, const std::vector<ZObject*>& objects);
// Among those no wider than the camera: the widest.
ZObject* GetSmallerZoomAreaCandidate(const Camera& camera, const std::vector<ZObject*>& objects);

} // namespace kevra::viewer
