#pragma once

#include <kevra/foundation/bounds.h>
#include <kevra/foundation/color.h>
#include <kevra/foundation/list.h>
#include <kevra/foundation/path.h>
#include <kevra/renderer/entity.h>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kevra::render {

class SceneImpl;
class EntityImpl;
class EntityGroupImpl;
class DrawingInterface;
class ImageModel;
class ShapeModelLocal;
class View;

// An intrusive list of entities through one of their links; it owns none of them.
class EntityChildList final : public LinkedListBase<EntityImpl> {
public:
    // Appends, moving the node out of any list; nothing when it is already last.
    void PushBack(EntityImpl* entity, ListNode* node) { PushBackNode(entity, node); }
    // Moves `node` right after, respectively before, `reference`'s node, which is in this list.
    static void MoveAfter(ListNode* reference, ListNode* node) { node->InsertBefore(reference->next); }
    static void MoveBefore(ListNode* reference, ListNode* node) { node->InsertBefore(reference); }
    void UnlinkAll()
    {
        while (m_head.IsLinked())
            m_head.prev->Unlink();
    }
    const ListNode* Head() const { return &m_head; }
    EntityImpl* FromNode(const ListNode* node) const { return LinkedListBase::FromNode(const_cast<ListNode*>(node)); }
    template <typename F>
    void ForEach(F&& f) const
    {
        for (const ListNode* node = m_head.next; node != &m_head;) {
            const ListNode* next = node->next; // f may move the entity
            f(FromNode(node));
            node = next;
        }
    }
};

// Pairs an entity with the entity that masks it; the pairing is one to one both ways.
class MaskNode final {
public:
    explicit MaskNode(EntityImpl* owner) : m_owner(owner) {}
    MaskNode(const MaskNode&) = delete;
    MaskNode& operator=(const MaskNode&) = delete;
    ~MaskNode();

    void SetMaskEntity(EntityImpl* mask);
    EntityImpl* GetMaskEntity() const { return m_mask; }
    EntityImpl* GetMaskedEntity() const { return m_masked; }

private:
    EntityImpl* m_owner;
    EntityImpl* m_mask = nullptr;
    EntityImpl* m_masked = nullptr;
};

// The state behind every entity facade. The transform maps local space straight to
// world space: groups do not pass theirs on to their children.
class EntityImpl {
public:
    static const TBounds2D<float> kDefaultLocalBounds;

    EntityImpl(SceneImpl& scene, Entity::Type type, Entity& facade);
    EntityImpl(const EntityImpl&) = delete;
    EntityImpl& operator=(const EntityImpl&) = delete;
    virtual ~EntityImpl();

    virtual void SetTransform(const glm::dmat4& transform);
    virtual void SetAlpha(float alpha) { m_alpha = alpha; }
    virtual void SetDisabled(bool disabled) { m_disabled = disabled; }
    virtual TBounds2D<float> GetBounds() = 0;
    virtual void SetDepthKey(uint64_t key) { m_depthKey = key; }
    // Every model the model manager held was released: drop the pointers to them without
    // touching what they point to. The entity draws nothing of them from then on.
    virtual void ForgetModels() {}

    static EntityImpl* GetImplForEntity(Entity* entity) { return entity ? entity->m_impl : nullptr; }
    static const EntityImpl* GetImplForEntity(const Entity* entity) { return entity ? entity->m_impl : nullptr; }
    static EntityImpl* GetImplForEntity(Entity& entity) { return entity.m_impl; }
    static const EntityImpl* GetImplForEntity(const Entity& entity) { return entity.m_impl; }
    Entity* GetInterface() { return &m_facade; }
    const Entity* GetInterface() const { return &m_facade; }

    SceneImpl& GetScene() const { return m_scene; }
    const glm::dmat4& GetTransform() const { return m_transform; }
    glm::dvec3 GetPosition() const { return glm::dvec3(m_transform[3]); }
    const ColorTransform* GetColorTransform() const { return m_colorTransform.get(); }
    float GetAlpha() const { return m_alpha; }
    bool IsDisabled() const { return m_disabled; }
    Entity::Type GetType() const { return m_type; }
    bool IsGroup() const { return (m_type & Entity::kGroup) != 0; }
    EntityGroupImpl* GetParent() const { return m_parent; }
    int GetIndex() const { return m_index; }
    void SetIndex(int index) { m_index = index; }
    uint64_t GetDepthKey() const { return m_depthKey; }
    uint32_t GetRelativeDepth() const { return static_cast<uint32_t>(m_depthKey); }
    void SetDepth(uint32_t depth) { SetDepthKey(uint64_t(depth) << 32); }
    void SetDepthRelativeTo(const EntityImpl& other, uint64_t delta) { SetDepthKey(other.GetDepthKey() + delta); }

    void SetPosition(const glm::dvec3& position);
    void SetTransform(const glm::dvec2& position, const glm::dvec2& scale, double angle);
    void SetTransform(const Transform2D& transform);
    void SetColorTransform(const ColorTransform& transform) { m_colorTransform = std::make_unique<ColorTransform>(transform); }
    void ClearColorTransform() { m_colorTransform.reset(); }

    void SetMask(EntityImpl* mask) { m_maskNode.SetMaskEntity(mask); }
    EntityImpl* GetMask() const { return m_maskNode.GetMaskEntity(); }
    EntityImpl* GetMaskedEntity() const { return m_maskNode.GetMaskedEntity(); }
    bool IsMask() const { return m_maskNode.GetMaskedEntity() != nullptr; }

    // Marks the cached world box and radius stale, tells the parent and queues the entity
    // for the scene's spatial index.
    void InvalidateWorldBounds();
    const TBounds2D<double>& GetWorldBounds();
    double GetWorldRadius();

    int GetRenderStamp() const { return m_renderStamp; }
    void SetRenderStamp(int stamp) { m_renderStamp = stamp; }

    ListNode m_childLink;
    ListNode m_dirtyChildLink;
    ListNode m_sceneAreaLink;

private:
    friend class EntityGroupImpl;
    friend class MaskNode;

    SceneImpl& m_scene;
    glm::dmat4 m_transform { 1.0 };
    float m_alpha = 1.0f;
    uint64_t m_depthKey = 0;
    std::unique_ptr<ColorTransform> m_colorTransform;
    bool m_disabled = false;
    Entity& m_facade;
    int m_index = -1;
    Entity::Type m_type;
    TBounds2D<double> m_worldBounds;
    bool m_worldBoundsDirty = true;
    double m_worldRadius = 0;
    bool m_worldRadiusDirty = true;
    EntityGroupImpl* m_parent = nullptr;
    MaskNode m_maskNode { this };
    int m_renderStamp = 0;
};

// An ordered list of children and bounds that cover them, recomputed in full after the
// group's own transform changes and otherwise grown from the children that changed.
class EntityGroupImpl : public EntityImpl {
public:
    explicit EntityGroupImpl(SceneImpl& scene);
    ~EntityGroupImpl() override;

    void SetTransform(const glm::dmat4& transform) override;
    using EntityImpl::SetTransform;
    TBounds2D<float> GetBounds() override;
    virtual void InvalidateChildBounds(EntityImpl* child);
    virtual void InvalidateFullBounds();

    void AddChild(EntityImpl* child);
    void AddChildAfter(EntityImpl* reference, EntityImpl* child);
    void AddChildBefore(EntityImpl* reference, EntityImpl* child);
    const EntityChildList& GetChildren() const { return m_children; }

protected:
    // For kinds that are groups under another facade and type.
    EntityGroupImpl(SceneImpl& scene, Entity::Type type, Entity& facade);

private:
    void AdoptChild(EntityImpl* child);
    void RecalculateBounds();
    TBounds2D<float> CalculateFullBounds();
    TBounds2D<float> CalculateIncrementalBounds();

    EntityGroup m_groupFacade { this };
    EntityChildList m_children;
    EntityChildList m_dirtyChildren;
    TBounds2D<float> m_localBounds;
    bool m_fullRecalculation = true;
};

// A list of vector shapes drawn in insertion order. Models it made itself, and private
// copies of models whose tessellation follows the entity's transform, are its own to release.
class CanvasEntityImpl : public EntityImpl {
public:
    explicit CanvasEntityImpl(SceneImpl& scene) : EntityImpl(scene, Entity::kCanvas, m_canvasFacade) {}
    ~CanvasEntityImpl() override;

    // A new model of the drawing, owned by the entity; false when the drawing is no vector shape.
    bool Insert(const std::shared_ptr<DrawingInterface>& drawing);
    // The caller keeps the model; a transform-dependent one is copied for this entity.
    void Insert(ShapeModelLocal* model);
    void SetTransform(const glm::dmat4& transform) override;
    using EntityImpl::SetTransform;
    // The transform of the shapes' bitmap fills.
    void SetFillTransform(const glm::mat3& transform);
    const std::vector<ShapeModelLocal*>& GetShapes() const { return m_shapes; }
    // Tessellates level 1 of every shape at once, for the first passes after loading.
    void Precache();
    void ForgetModels() override;
    TBounds2D<float> GetBounds() override;
    // The larger side, in window pixels, of the local bounds as the view shows them.
    float GetWindowScale(const View& view);

private:
    CanvasEntity m_canvasFacade { this };
    std::vector<ShapeModelLocal*> m_shapes;
    std::vector<ShapeModelLocal*> m_ownedModels;
    TBounds2D<float> m_localBounds;
    bool m_boundsDirty = true;
};

// A rectangle of an image model, the clip rectangle in normalized image coordinates, shown
// at the entity's size and centred on its origin.
class ImageEntityImpl : public EntityImpl {
public:
    using LoadCallback = std::function<void(ImageEntity&, bool)>;

    explicit ImageEntityImpl(SceneImpl& scene);
    ~ImageEntityImpl() override;

    // Replaces the model; the callback hears when the new one has loaded.
    void SetModel(ImageModel* model, const LoadCallback& loaded = {});
    // The model, else the image manager's default one.
    ImageModel* GetModel() const;
    Path GetImageFile() const;
    glm::ivec2 GetImageResolution() const;
    void SetSize(float width, float height);
    // Clipped to the image.
    void SetClipRect(float x, float y, float width, float height);
    void SetTransform(const glm::dmat4& transform) override;
    using EntityImpl::SetTransform;
    TBounds2D<float> GetBounds() override;
    const glm::vec2& GetSize() const { return m_size; }
    const TBounds2D<float>& GetClipRect() const { return m_clip; }
    // Normalized image coordinates to world space.
    const glm::dmat4& GetModelMatrix() const { return m_modelMatrix; }
    // Images load as passes ask for their levels: nothing to do ahead.
    void Preload() {}
    void ForgetModels() override;

private:
    void UpdateModelMatrix();
    void RemoveLoadCallback();

    ImageEntity m_imageFacade { this };
    ImageModel* m_model = nullptr;
    glm::vec2 m_size { 1, 1 };
    TBounds2D<float> m_clip { glm::vec2(0, 0), glm::vec2(1, 1) };
    glm::dmat4 m_modelMatrix { 1.0 };
    int32_t m_callbackId = 0;
    ImageModel* m_callbackModel = nullptr;
};

} // namespace kevra::render
