/*
 * Works out which part of the world to show for an object or a whole scene, and turns it into a
 * camera. For an object the steps build on each other: world bounds with their transform, then
 * padding, then widening to the viewport's aspect, then the camera. Bounds stay in the object's
 * local coordinates throughout, so its rotation and scale travel in the transform beside them.
 */
#include <kevra/viewer/scene/bounds_utils.h>

#include <kevra/viewer/scene/kdom_utils.h>
#include <kevra/viewer/scene/overview.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_objects.h>

namespace kevra::viewer {

TBounds2D<double> ToDBounds2D(const Rectangle& r) { return TBounds2D<double>({ r.x, r.y }, { r.x + r.width, r.y + r.height }); }

// Padding is a scale factor about the centre, not a margin, and 0 means none. With x = 0, width =
// 10 and a padding of 1.2, the centre stays at 5, x becomes -1 and the width 12.
void AddPaddingToBounds(Rectangle& r, const HasPaddingComponent& padding)
{
    double p = padding.padding;
    if (p == 0)
        return;
    double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    r = Rectangle((r.x - cx) * p + cx, (r.y - cy) * p + cy, r.width * p, r.height * p);
}

void AddPaddingToBounds(TransformedBounds2Dd& bounds, const HasPaddingComponent& padding)
{
    if (padding.padding != 0)
        bounds = bounds.ScaleAroundCenter(padding.padding);
}

Rectangle ZoomBoundsForOverview(const Scene& scene)
{
    Rectangle r = scene.GetBounds();
    const Overview* overview = scene.GetOverview();
    // Takes in a 16 by 9 rectangle placed by the minimum scale, so a small scene is not framed
    // tighter than that.
    if (overview && overview->GetMinimumScale())
        r.Include(Rectangle(*overview->GetMinimumScale(), 16, 9));
    return r;
}

TransformedBounds2Dd ComputeTransformedWorldBounds(const ZObject& object)
{
    if (IsTopic(&object))
        return static_cast<const ZTopicContainer&>(object).GetTopic().ComputeTransformedWorldBounds();
    const Transform2D& transform = object.GetTransform();
    if (transform.scale == 0)
        return TransformedBounds2Dd();
    return TransformedBounds2Dd(transform, ToDBounds2D(object.GetBounds()));
}

TransformedBounds2Dd ZoomBoundsForObject(const ZObject& object)
{
    TransformedBounds2Dd bounds = ComputeTransformedWorldBounds(object);
    AddPaddingToBounds(bounds, object);
    return bounds;
}

TransformedBounds2Dd ViewBoundsForZObject(const ZObject& object, const render::IntRect& viewport)
{
    TransformedBounds2Dd b = ZoomBoundsForObject(object);
    if (b.IsCleared())
        return b;
    glm::dvec2 c = b.GetBounds().GetCenter();
    // Widening happens in local space around the centre: a 160 by 90 object in a 100 by 100
    // viewport gets a 160 by 160 view.
    glm::dvec2 s = StretchToTargetAspect(b.GetBounds().GetSize(), glm::dvec2(viewport.width, viewport.height));
    return TransformedBounds2Dd(b.GetTransform(), TBounds2D<double>(c - s / 2.0, c + s / 2.0));
}

Camera CameraForObject(const ZObject& object, const render::IntRect& viewport, bool* usable)
{
    TransformedBounds2Dd v = ViewBoundsForZObject(object, viewport);
    bool ok = v.GetTransform().scale != 0 && !v.GetBounds().IsCleared();
    // The flag may be null. Callers who pass it can tell the default camera returned on failure
    // from a real one.
    if (usable)
        *usable = ok;
    if (!ok)
        return Camera();
    return CameraForTransformedBounds(v.GetTransform(), Rectangle(v.GetBounds()));
}

Overview::Overview(const tinykdom2::Overview& overview, const tinykdom2::CalculatedStyleBlock& style, const ZComponentFlags& flags)
    : m_border(style, flags)
{
    if (overview.GetMinimumScale())
        m_minimumScale = FromKdomType(*overview.GetMinimumScale());
}

} // namespace kevra::viewer
