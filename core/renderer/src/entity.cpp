/*
 * Implements scene entities and groups as facades over implementation objects, together with the
 * lazy bounds that go with them. A transform change calculates nothing: it sets dirty flags that
 * climb from an entity through its parent groups, and the boxes are worked out when a getter asks.
 * A group links its children in one intrusive list and those with changed bounds in a second, so
 * it can extend its box without visiting every child. Masks are a separate one-to-one pairing
 * whose two ends are updated together.
 */
#include <kevra/foundation/transform2d.h>
#include <kevra/renderer/entity_impl.h>
#include <kevra/renderer/scene_impl.h>
#include <kevra/renderer/transform.h>

#include <glm/ext/matrix_transform.hpp>
#include <glm/trigonometric.hpp>

#include <cmath>
#include <ostream>

namespace kevra::render {

namespace {
EntityImpl* Impl(Entity* entity)
{
    return EntityImpl::GetImplForEntity(entity);
}
Entity* Interface(EntityImpl* impl)
{
    return impl ? impl->GetInterface() : nullptr;
}
// The downcast holds only if the parent's facade really is an EntityGroup, which the group
// constructors have to ensure.
EntityGroup* GroupInterface(EntityGroupImpl* impl)
{
    return impl ? static_cast<EntityGroup*>(impl->GetInterface()) : nullptr;
}

// Out of line: g++ 12 at -O2 vectorises a pair of inline double → float → double round
// trips into plain copies, keeping the double values.
[[gnu::noinline]] double ToSingle(double v)
{
    // The cast rounds to single precision and the return widens again, so 0.1 comes back as about
    // 0.100000001.
    return static_cast<float>(v);
}
} // namespace

const TBounds2D<float> EntityImpl::kDefaultLocalBounds(glm::vec2(0, 0), glm::vec2(1, 1));

// ---- facades ----

glm::dvec3 Entity::GetPosition() const { return m_impl->GetPosition(); }
const glm::dmat4& Entity::GetTransform() const { return m_impl->GetTransform(); }
const ColorTransform* Entity::GetColorTransform() const { return m_impl->GetColorTransform(); }
float Entity::GetAlpha() const { return m_impl->GetAlpha(); }
bool Entity::IsDisabled() const { return m_impl->IsDisabled(); }
Entity::Type Entity::GetType() const { return m_impl->GetType(); }
TBounds2D<float> Entity::GetBounds() const { return m_impl->GetBounds(); }
TBounds2D<double> Entity::GetWorldBounds() const { return m_impl->GetWorldBounds(); }
double Entity::GetWorldRadius() const { return m_impl->GetWorldRadius(); }
void Entity::SetPosition(const glm::dvec3& position) { m_impl->SetPosition(position); }
void Entity::SetTransform(const Transform2D& transform) { m_impl->SetTransform(transform); }
void Entity::SetTransform(const glm::dvec2& position, const glm::dvec2& scale, double angle) { m_impl->SetTransform(position, scale, angle); }
void Entity::SetTransform(const glm::dmat4& transform) { m_impl->SetTransform(transform); }
void Entity::SetColorTransform(const ColorTransform& transform) { m_impl->SetColorTransform(transform); }
void Entity::ClearColorTransform() { m_impl->ClearColorTransform(); }
void Entity::SetAlpha(float alpha) { m_impl->SetAlpha(alpha); }
void Entity::SetDisabled(bool disabled) { m_impl->SetDisabled(disabled); }
void Entity::SetMask(Entity* mask) { m_impl->SetMask(Impl(mask)); }
Entity* Entity::GetMask() const { return Interface(m_impl->GetMask()); }
bool Entity::IsMask() const { return m_impl->IsMask(); }
Entity* Entity::GetMaskedEntity() const { return Interface(m_impl->GetMaskedEntity()); }
EntityGroup* Entity::GetParent() const { return GroupInterface(m_impl->GetParent()); }

std::ostream& operator<<(std::ostream& out, Entity::Type type)
{
    switch (type) {
    case Entity::kGroup: return out << "group";
    case Entity::kImage: return out << "image";
    case Entity::kCanvas: return out << "canvas";
    case Entity::kText: return out << "text";
    case Entity::kXVG: return out << "xvg";
    case Entity::kSWF: return out << "swf";
    }
    // A value outside the enumerators writes nothing and leaves the stream unchanged.
    return out;
}

template <typename E, typename List>
E& BasicGroupChildIterator<E, List>::operator*() const
{
    // The iterator holds a list link, and FromNode gets back from it to the entity that embeds it.
    // The end position is the list head, which belongs to no entity and must not be dereferenced.
    return *m_list->FromNode(m_node)->GetInterface();
}
// The operator's body is in a source file, so other translation units link against these two
// instantiations.
template class BasicGroupChildIterator<Entity, const EntityChildList>;
template class BasicGroupChildIterator<const Entity, const EntityChildList>;

namespace {
const EntityChildList* ChildListOf(const EntityGroup& group)
{
    return &static_cast<const EntityGroupImpl*>(EntityImpl::GetImplForEntity(group))->GetChildren();
}
} // namespace

GroupChildRange::GroupChildRange(EntityGroup& group) : m_list(ChildListOf(group)) {}
// The list is circular around its head: iteration starts after the head and stops on reaching it
// again. In an empty list the head follows itself, so begin equals end.
GroupChildRange::iterator GroupChildRange::begin() const { return iterator(m_list, m_list->Head()->next); }
GroupChildRange::iterator GroupChildRange::end() const { return iterator(m_list, m_list->Head()); }
ConstGroupChildRange::ConstGroupChildRange(const EntityGroup& group) : m_list(ChildListOf(group)) {}
ConstGroupChildRange::iterator ConstGroupChildRange::begin() const { return iterator(m_list, m_list->Head()->next); }
ConstGroupChildRange::iterator ConstGroupChildRange::end() const { return iterator(m_list, m_list->Head()); }

namespace {
EntityGroupImpl* GroupImpl(EntityGroup* group)
{
    return static_cast<EntityGroupImpl*>(EntityImpl::GetImplForEntity(group));
}
} // namespace

void EntityGroup::AddChild(Entity* child)
{
    if (child)
        GroupImpl(this)->AddChild(Impl(child));
}
void EntityGroup::AddChildAfter(Entity* reference, Entity* child)
{
    // A null reference does not fall back to appending; the call does nothing.
    if (reference && child)
        GroupImpl(this)->AddChildAfter(Impl(reference), Impl(child));
}
void EntityGroup::AddChildBefore(Entity* reference, Entity* child)
{
    if (reference && child)
        GroupImpl(this)->AddChildBefore(Impl(reference), Impl(child));
}

// ---- masks ----

MaskNode::~MaskNode()
{
    // Partners hold plain pointers to each other, so both must forget this entity before it goes
    // away.
    if (m_mask)
        m_mask->m_maskNode.m_masked = nullptr;
    if (m_masked)
        m_masked->m_maskNode.m_mask = nullptr;
    m_mask = m_masked = nullptr;
}

// Keeps the pairing one-to-one. If M masks A and B then takes M, A loses its mask and M points to
// B. This node's own m_masked is untouched, so an entity that serves as a mask can have a mask
// itself.
void MaskNode::SetMaskEntity(EntityImpl* mask)
{
    if (m_mask)
        m_mask->m_maskNode.m_masked = nullptr;
    if (!mask) {
        m_mask = nullptr;
        return;
    }
    MaskNode& other = mask->m_maskNode;
    if (other.m_masked)
        other.m_masked->m_maskNode.m_mask = nullptr;
    m_mask = mask;
    other.m_masked = m_owner;
}

// ---- entities ----

EntityImpl::EntityImpl(SceneImpl& scene, Entity::Type type, Entity& facade) : m_scene(scene), m_facade(facade), m_type(type) {}

EntityImpl::~EntityImpl() = default;

void EntityImpl::SetTransform(const glm::dmat4& transform)
{
    m_transform = transform;
    InvalidateWorldBounds();
}

void EntityImpl::InvalidateWorldBounds()
{
    // Both flags are set before the parent and the scene are told, so a bounds query made from
    // either call recalculates instead of returning the old box. The parent repeats this for
    // itself, up to the topmost group.
    m_worldBoundsDirty = true;
    m_worldRadiusDirty = true;
    if (m_parent)
        m_parent->InvalidateChildBounds(this);
    m_scene.UpdateSceneArea(this);
}

void EntityImpl::SetPosition(const glm::dvec3& position)
{
    glm::dmat4 m = m_transform;
    // Column 3 of a glm matrix is the translation, so rotation and scale stay as they are.
    m[3] = glm::dvec4(ToSingle(position.x), ToSingle(position.y), ToSingle(position.z), 1.0);
    SetTransform(m);
}

// Builds translate * rotate * scale, so scale acts first, and z is kept from the current
// transform. The angle is in radians. With scale 2, a quarter turn and position (10, 0), local (1,
// 0) goes to (2, 0), then (0, 2), then (10, 2).
void EntityImpl::SetTransform(const glm::dvec2& position, const glm::dvec2& scale, double angle)
{
    constexpr double kDegreesPerRadian = 57.29577951308232;
    glm::dmat4 m = glm::translate(glm::dmat4(1.0), glm::dvec3(position, m_transform[3][2]));
    m = glm::rotate(m, glm::radians(angle * kDegreesPerRadian), glm::dvec3(0, 0, 1));
    m = glm::scale(m, glm::dvec3(scale, 1.0));
    SetTransform(m);
}

void EntityImpl::SetTransform(const Transform2D& transform)
{
    SetTransform(transform.Translation(), glm::dvec2(transform.scale), transform.rotation);
}

// The entity's transform takes local coordinates straight to world; no parent transform is
// multiplied in. For a group, GetBounds may first ask children for their world bounds, so one call
// can work down through dirty levels. The returned reference shows later recalculations too.
const TBounds2D<double>& EntityImpl::GetWorldBounds()
{
    if (m_worldBoundsDirty) {
        m_worldBounds = transform::LocalBoundsToGlobal(m_transform, GetBounds());
        m_worldBoundsDirty = false;
    }
    return m_worldBounds;
}

double EntityImpl::GetWorldRadius()
{
    // The radius needs its own flag because GetWorldBounds clears only the box's flag.
    if (!m_worldRadiusDirty)
        return m_worldRadius;
    const TBounds2D<double>& bounds = GetWorldBounds();
    // Half the diagonal of the box: a box from (0, 0) to (6, 8) gives half (3, 4) and radius 5.
    glm::dvec2 half = bounds.Maxs() - bounds.GetCenter();
    m_worldRadius = std::sqrt(half.x * half.x + half.y * half.y);
    m_worldRadiusDirty = false;
    return m_worldRadius;
}

// ---- groups ----

EntityGroupImpl::EntityGroupImpl(SceneImpl& scene) : EntityImpl(scene, Entity::kGroup, m_groupFacade) {}

// For derived group types that bring their own facade.
EntityGroupImpl::EntityGroupImpl(SceneImpl& scene, Entity::Type type, Entity& facade) : EntityImpl(scene, type, facade) {}

EntityGroupImpl::~EntityGroupImpl()
{
    // Children can outlive the group, and a stale m_parent would make their next invalidation call
    // into a destroyed object. Their embedded links must leave both lists for the same reason.
    m_children.ForEach([](EntityImpl* child) { child->m_parent = nullptr; });
    m_children.UnlinkAll();
    m_dirtyChildren.UnlinkAll();
}

void EntityGroupImpl::SetTransform(const glm::dmat4& transform)
{
    // The local box is the children's world box seen through this transform, so a new transform
    // makes it wrong as a whole and an incremental update cannot mend it. The second invalidation
    // also drops any box calculated between the two calls.
    EntityImpl::SetTransform(transform);
    InvalidateFullBounds();
}

TBounds2D<float> EntityGroupImpl::GetBounds()
{
    RecalculateBounds();
    return m_localBounds;
}

void EntityGroupImpl::InvalidateChildBounds(EntityImpl* child)
{
    // The dirty list uses a link of its own, so a child can be in both lists at once.
    m_dirtyChildren.PushBack(child, &child->m_dirtyChildLink);
    InvalidateWorldBounds();
}

void EntityGroupImpl::InvalidateFullBounds()
{
    m_fullRecalculation = true;
    InvalidateWorldBounds();
}

void EntityGroupImpl::AdoptChild(EntityImpl* child)
{
    // A move within the same group changes only the order, which the bounds do not depend on.
    if (child->m_parent == this)
        return;
    child->m_parent = this;
    InvalidateChildBounds(child);
}

void EntityGroupImpl::AddChild(EntityImpl* child)
{
    // The child is linked before the group is invalidated, so a full recalculation set off by that
    // already finds it.
    m_children.PushBack(child, &child->m_childLink);
    AdoptChild(child);
}

// The position comes from the reference's link alone, while the parent becomes this group, so the
// reference must already be a child here. With children A, B, C, placing C after A gives A, C, B.
void EntityGroupImpl::AddChildAfter(EntityImpl* reference, EntityImpl* child)
{
    if (child == reference || reference->m_childLink.next == &child->m_childLink)
        return;
    EntityChildList::MoveAfter(&reference->m_childLink, &child->m_childLink);
    AdoptChild(child);
}

void EntityGroupImpl::AddChildBefore(EntityImpl* reference, EntityImpl* child)
{
    if (child == reference || reference->m_childLink.prev == &child->m_childLink)
        return;
    EntityChildList::MoveBefore(&reference->m_childLink, &child->m_childLink);
    AdoptChild(child);
}

void EntityGroupImpl::RecalculateBounds()
{
    // A full pass visits every child and so covers the dirty ones as well. The dirty list is
    // emptied only after the calculation, since the incremental pass walks it.
    if (m_fullRecalculation) {
        m_localBounds = CalculateFullBounds();
        m_fullRecalculation = false;
        m_dirtyChildren.UnlinkAll();
    } else if (!m_dirtyChildren.IsEmpty()) {
        m_localBounds = CalculateIncrementalBounds();
        m_dirtyChildren.UnlinkAll();
    }
}

TBounds2D<float> EntityGroupImpl::CalculateFullBounds()
{
    TBounds2D<double> world;
    // The union is formed in world space in double precision and converted to the group's local
    // space once, at the end.
    m_children.ForEach([&](EntityImpl* child) { world.AddBounds(child->GetWorldBounds()); });
    if (world.IsCleared())
        return kDefaultLocalBounds;
    return transform::GlobalBoundsToLocal(GetTransform(), world);
}

// Joins the changed children's boxes to the cached one, so the result can grow but not shrink.
// Under an identity transform, with a cached x range of 0 to 10, a child moving to 12 to 14 gives
// 0 to 14, while one moving to 2 to 4 leaves 0 to 10. Only a full pass makes the box smaller.
TBounds2D<float> EntityGroupImpl::CalculateIncrementalBounds()
{
    TBounds2D<double> world;
    m_dirtyChildren.ForEach([&](EntityImpl* child) { world.AddBounds(child->GetWorldBounds()); });
    if (world.IsCleared())
        return m_localBounds;
    TBounds2D<float> local = transform::GlobalBoundsToLocal(GetTransform(), world);
    local.AddBounds(m_localBounds);
    return local;
}

} // namespace kevra::render
