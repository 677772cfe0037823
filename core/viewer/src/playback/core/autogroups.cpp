/*
 * Works out which shapes on the board visually hold which other objects, and uses that to turn a
 * point into the object that should take the focus. BuildAutogroups compares world bounds and adds
 * an edge from the holding frame to the held object. SelectFocusTargetAtPoint reads those edges
 * backwards, from an object to its holders, so a hit inside a small frame can focus the frame. The
 * graph is a snapshot and has to be built again when bounds change.
 */
#include <kevra/viewer/playback/core/autogroups.h>

#include <kevra/viewer/scene/camera.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_object.h>
#include <kevra/viewer/view/entity_view.h>

#include <algorithm>
#include <array>

namespace kevra::viewer::core {

namespace {

// Borders count as inside, so a box holds its own corners and two equal boxes hold each other.
bool Inside(const Rectangle& b, const glm::dvec2& p)
{
    return b.x <= p.x && p.x <= b.x + b.width && b.y <= p.y && p.y <= b.y + b.height;
}

// The corners run round the perimeter: i and i + 1 share an edge, while 0 and 2 are opposite.
// IsVisuallyHeld relies on this order.
std::array<glm::dvec2, 4> Corners(const Rectangle& r)
{
    return { glm::dvec2(r.x, r.y), glm::dvec2(r.x + r.width, r.y), glm::dvec2(r.x + r.width, r.y + r.height),
        glm::dvec2(r.x, r.y + r.height) };
}

Rectangle ShrunkAboutCenter(const Rectangle& r, double factor)
{
    double w = r.width * factor;
    double h = r.height * factor;
    return { r.x + (r.width - w) / 2, r.y + (r.height - h) / 2, w, h };
}

// One whole edge of `r` in `b` together with the far half of its middle, or its core.
bool IsVisuallyHeld(const Rectangle& b, const Rectangle& r)
{
    // A factor of 0.75 lets an eighth of the size stick out on every side: for a box from 0 to 100
    // the core runs from 12.5 to 87.5. Two opposite corners are enough because both boxes are
    // axis-aligned.
    Rectangle core = ShrunkAboutCenter(r, 0.75);
    if (Inside(b, Corners(core)[0]) && Inside(b, Corners(core)[2]))
        return true;
    auto outer = Corners(r);
    auto middle = Corners(ShrunkAboutCenter(r, 0.5));
    // Each pass takes one edge as the fully held one. For a 100 by 100 box at the origin and i =
    // 0, the edge y = 0 must be inside along with (75, 75) and (25, 75), so up to a quarter of the
    // height may stick out on the far side.
    for (int i = 0; i < 4; ++i) {
        if (Inside(b, outer[i]) && Inside(b, outer[(i + 1) % 4]) && Inside(b, middle[(i + 2) % 4])
            && Inside(b, middle[(i + 3) % 4]))
            return true;
    }
    return false;
}

glm::dvec2 ScaledSize(const ZObject& o)
{
    // Scale is applied but rotation is not, so this measures the object's own box and not the
    // wider world bounds of a turned object.
    return o.GetBounds().Size() * o.GetTransform().scale;
}

double Area(const ZObject& o)
{
    glm::dvec2 s = ScaledSize(o);
    return s.x * s.y;
}

double Longest(const ZObject& o)
{
    glm::dvec2 s = ScaledSize(o);
    return std::max(s.x, s.y);
}

// The largest frame below the threshold whose autogroup holds `o`, or `o` itself.
ZObject* GetBiggestLockedParent(const Autogroups& graph, ZObject* o, double threshold)
{
    ZObject* biggest = nullptr;
    for (ZObject* frame : graph.GetIncoming(o)) {
        // Area decides whether a frame qualifies, but the longer side ranks those that do: a 400
        // by 10 frame beats a 100 by 100 one. On a tie the first one found stays.
        if (Area(*frame) < threshold && (!biggest || Longest(*frame) > Longest(*biggest)))
            biggest = frame;
    }
    return biggest ? biggest : o;
}

// Whether the oriented box of `outer` holds that of `inner`.
bool BoxContains(const ZObject& outer, const ZObject& inner)
{
    // Each corner goes from the inner object's space to the world and then into the outer object's
    // space, so either box may be rotated. A box is convex, so holding the four corners means
    // holding the whole.
    Rectangle bounds = outer.GetBounds();
    for (const glm::dvec2& corner : Corners(inner.GetBounds())) {
        glm::dvec2 world = inner.GetTransform().TransformPoint(corner);
        if (!Inside(bounds, outer.GetTransform().InverseTransformPoint(world)))
            return false;
    }
    return true;
}

// Keeps the smaller of the two.
ZObject* Smaller(ZObject* best, ZObject* candidate)
{
    // A null best gives way to the candidate, and so does a best of equal area.
    if (best && Area(*best) < Area(*candidate))
        return best;
    return candidate;
}

} // namespace

// Lists the types that can act as a holder. Being held is not limited to these types.
bool IsAutogroupable(const ZObject& object)
{
    switch (object.GetObjectType()) {
    case ObjectType::BracketFrame:
    case ObjectType::RectangleFrame:
    case ObjectType::CircleFrame:
    case ObjectType::InvisibleFrame:
    case ObjectType::Square:
    case ObjectType::Circle:
    case ObjectType::Triangle:
        return true;
    default:
        return false;
    }
}

Autogroups BuildAutogroups(const Scene& scene)
{
    Autogroups graph;
    for (ZObject* frame : scene.GetZObjects()) {
        if (!frame || !IsAutogroupable(*frame))
            continue;
        Rectangle b = frame->GetWorldBounds();
        for (SceneEntity* entity : scene.GetEntitiesInRect(b)) {
            if (entity->GetEntityKind() != ENTITY_KIND_OBJECT)
                continue;
            auto* e = static_cast<ZObject*>(entity);
            // An object with a parent gets no incoming edge. Lookups for such an object therefore
            // have to start from its parent.
            if (e == frame || e->HasParent())
                continue;
            Rectangle r = e->GetWorldBounds();
            glm::dvec2 center(r.x + r.width / 2, r.y + r.height / 2);
            // The centre must be inside as well, and the held object may not be larger by
            // world-bounds area. Equal areas pass, so two matching shapes could hold each other,
            // which the connection check below prevents.
            if (!Inside(b, center) || !IsVisuallyHeld(b, r) || r.width * r.height > b.width * b.height)
                continue;
            // Of two objects that would hold each other, the one seen first keeps its edge.
            if (!graph.AreConnected(e, frame))
                graph.AddConnection(frame, e);
        }
    }
    return graph;
}

ZObject* SelectFocusTargetAtPoint(const glm::dvec2& point, const std::vector<ZObject*>& objects,
    const Autogroups& autogroups, const Camera& camera, ZObject* current)
{
    // A fifth of the visible area: frames smaller than that are focused as a whole.
    const double threshold = 0.2 * camera.GetSize().x * camera.GetSize().y;
    // With a visible area of 1000 by 500 the threshold is 100000: a 300 by 300 frame is below it,
    // a 400 by 300 one is not.
    ZObject* best = nullptr;
    for (ZObject* o : objects) {
        glm::dvec2 local = o->GetTransform().InverseTransformPoint(point);
        if (!Inside(o->GetBounds(), local))
            continue;
        if (o->GetObjectType() == ObjectType::Group) {
            // A group counts by its bounds alone, without a hit test, and a nested one is
            // represented by its parent.
            best = Smaller(best, o->HasParent() ? o->GetParent() : o);
        } else if (o->IsVisible() && o->GetView() && o->GetView()->HitTest(local)) {
            ZObject* locked = GetBiggestLockedParent(autogroups, o->HasParent() ? o->GetParent() : o, threshold);
            // A real hit ends the walk, unless its target encloses a different candidate found
            // earlier. In that case the inner candidate stays and the walk goes on.
            if (locked == best || !best || !BoxContains(*locked, *best)) {
                best = locked;
                break;
            }
        } else if (IsAutogroupable(*o)) {
            // Reached when the point is within the frame's bounds but hit nothing visible of it. A
            // large frame has to compete by area, while a small one, or its biggest small holder,
            // replaces the candidate outright.
            best = Area(*o) >= threshold ? Smaller(best, o) : GetBiggestLockedParent(autogroups, o, threshold);
        }
    }
    if (!best || best != current)
        return best;
    // A click on the focused object steps out to the smallest frame that holds it.
    ZObject* smallest = nullptr;
    // The threshold plays no part here, so stepping out can also reach a large frame. Without any
    // holder the focus stays where it is.
    for (ZObject* frame : autogroups.GetIncoming(current)) {
        if (!smallest || Longest(*frame) < Longest(*smallest))
            smallest = frame;
    }
    return smallest ? smallest : current;
}

} // namespace kevra::viewer::core
