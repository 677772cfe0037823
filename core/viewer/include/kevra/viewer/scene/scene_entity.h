#pragma once

#include <kevra/foundation/list.h>
#include <kevra/foundation/rectangle.h>
#include <kevra/foundation/transform2d.h>

#include <atomic>
#include <cstdint>

namespace kevra::viewer {

class EntityView;
struct TransformedComponent;

// Entity kinds: what a query result or a load list holds.
enum : uint32_t { ENTITY_KIND_OBJECT = 0, ENTITY_KIND_BACKGROUND_LAYER = 1 };

// Everything placed on the canvas: the viewer objects and the background layers. The view,
// when there is one, decides the entity's size; fades write the alpha directly.
class SceneEntity {
public:
    SceneEntity() = default;
    explicit SceneEntity(uint32_t entityKind) : m_entityKind(entityKind) {}
    SceneEntity(const SceneEntity&) = delete;
    SceneEntity& operator=(const SceneEntity&) = delete;
    virtual ~SceneEntity() = default;

    virtual Rectangle GetModelBounds() const = 0;
    virtual bool HasTransformedComponent() const { return false; }
    virtual TransformedComponent& GetTransformedComponent() = 0;
    virtual const TransformedComponent& GetTransformedComponent() const = 0;
    virtual bool IsFlipped() const { return false; }
    virtual const Transform2D& GetTransform() const;
    // A NaN alpha counts as visible.
    virtual bool IsVisible() const { return !(m_alpha == 0.0f) && m_drawingEnabled; }

    // The view's local bounds when there is a view, else the model bounds.
    Rectangle GetBounds() const;
    // The axis-aligned box around the local bounds under the transform.
    Rectangle GetWorldBounds() const;
    static Rectangle WorldBounds(const Rectangle& local, const Transform2D& transform);

    uint32_t GetEntityKind() const { return m_entityKind; }
    int32_t GetZOrder() const { return m_zOrder; }
    void SetZOrder(int32_t key) { m_zOrder = key; }
    float GetAlpha() const { return m_alpha; }
    void SetAlpha(float alpha) { m_alpha = alpha; }
    void SetDrawingEnabled(bool enabled) { m_drawingEnabled = enabled; }
    bool IsDrawingEnabled() const { return m_drawingEnabled; }
    // Raised by a view whose content changed size; the scene's Update files it again.
    bool IsBoundsChanged() const { return m_boundsChanged; }
    void SetBoundsChanged(bool changed)
    {
        m_boundsChanged = changed;
        if (changed)
            BoundsMayHaveChanged();
    }
    EntityView* GetView() const { return m_view; }
    void SetView(EntityView* view)
    {
        m_view = view;
        BoundsMayHaveChanged();
    }

    // Bounds that are sums of other entities' bounds (a group's) are kept until any size,
    // place, view or child list changes; this counts those changes.
    static void BoundsMayHaveChanged() { s_boundsGeneration.fetch_add(1, std::memory_order_relaxed); }
    static uint64_t BoundsGeneration() { return s_boundsGeneration.load(std::memory_order_relaxed); }

    // Link of the scene's media-asset load list; unlinked on destruction.
    ListNode media_asset_load_node_;

private:
    static inline std::atomic<uint64_t> s_boundsGeneration { 1 };

    uint32_t m_entityKind = ENTITY_KIND_OBJECT;
    int32_t m_zOrder = -1;
    float m_alpha = 1.0f;
    bool m_drawingEnabled = true;
    bool m_boundsChanged = false;
    EntityView* m_view = nullptr;
};

} // namespace kevra::viewer
