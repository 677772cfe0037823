/*
 * Walks the object tree and picks zoom targets for a camera. The tree helpers follow child lists
 * downwards or parent pointers upwards, while the candidate searches compare the widths of world
 * bounds stretched to the camera's aspect ratio.
 */
#include <kevra/viewer/scene/z_object_utils.h>

#include <kevra/viewer/scene/camera.h>
#include <kevra/viewer/scene/z_object.h>

namespace kevra::viewer {

// The object itself is left out. If A holds C and B holds D, children A and B give A, B, D, C, as
// the last one pushed is expanded first.
std::vector<ZObject*> GetDescendants(const ZObject& object)
{
    std::vector<ZObject*> result;
    std::vector<const ZObject*> stack { &object };
    while (!stack.empty()) {
        const ZObject* next = stack.back();
        stack.pop_back();
        for (ZObject* child : next->GetChildren()) {
            stack.push_back(child);
            result.push_back(child);
        }
    }
    return result;
}

// An object is 0 steps from itself and 1 from its parent. If ancestor is not on the chain, the
// count includes the step past the root.
int GetParentChildDistance(const ZObject& ancestor, const ZObject& descendant)
{
    int steps = 0;
    const ZObject* current = &descendant;
    while (current != &ancestor) {
        ++steps;
        current = current->GetParent();
        if (!current)
            break;
    }
    return steps;
}

bool IsAncestor(const ZObject* ancestor, const ZObject* object)
{
    if (!object)
        return false;
    for (const ZObject* parent = object->GetParent();; parent = parent->GetParent()) {
        if (parent == ancestor)
            return true;
        if (!parent)
            return false;
    }
}

namespace {

double StretchedWidth(const Camera& camera, const ZObject& object)
{
    Rectangle bounds = object.GetWorldBounds();
    return StretchToTargetAspect(bounds.Size(), camera.GetSize()).x;
}

} // namespace

// Picks the narrowest width above the camera's: for a camera 100 wide and widths 80, 150 and 300
// it takes 150. Ties keep the earlier object; no match gives null.
ZObject* GetLargerZoomAreaCandidate(const Camera& camera, const std::vector<ZObject*>& objects)
{
    ZObject* best = nullptr;
    double bestWidth = 0;
    for (ZObject* object : objects) {
        double w = StretchedWidth(camera, *object);
        if (w > camera.GetSize().x && (!best || w < bestWidth)) {
            best = object;
            bestWidth = w;
        }
    }
    return best;
}

// The mirror case, the widest that still fits; a width equal to the camera's counts here.
ZObject* GetSmallerZoomAreaCandidate(const Camera& camera, const std::vector<ZObject*>& objects)
{
    ZObject* best = nullptr;
    double bestWidth = 0;
    for (ZObject* object : objects) {
        double w = StretchedWidth(camera, *object);
        if (w <= camera.GetSize().x && (!best || w > bestWidth)) {
            best = object;
            bestWidth = w;
        }
    }
    return best;
}

} // namespace kevra::viewer
