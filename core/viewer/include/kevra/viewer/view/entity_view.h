#pragma once

#include <kevra/foundation/rectangle.h>
#include <kevra/renderer/fill_style.h>

#include <glm/vec2.hpp>

#include <memory>

namespace kevra::render {
class DrawingInterface;
class Entity;
class Scene;
class ShapeModel;
} // namespace kevra::render

namespace kevra::viewer {

class AssetManager;
class SceneEntity;
class ZObject;
struct HasBorderComponent;
struct HasFillComponent;

// The base of the view that draws one scene entity through one render entity, kept in step
// with the entity. Constructing a view makes it the entity's view; the entity must outlive
// it. The render scene owns the render entity.
class EntityView {
public:
    explicit EntityView(SceneEntity& entity);
    EntityView(const EntityView&) = delete;
    EntityView& operator=(const EntityView&) = delete;
    virtual ~EntityView() = default;

    // Applies a changed transform, then the alpha.
    virtual void Update();
    // The drawn content's bounds; without a render entity, the entity's model bounds.
    virtual Rectangle GetLocalBounds() const;
    virtual Rectangle GetWorldBounds() const;
    virtual render::Entity* GetRenderEntity() const { return m_renderEntity; }
    // Views without media have nothing to load.
    virtual void Load(AssetManager&) {}
    // The point in local coordinates, edges included.
    virtual bool HitTest(const glm::dvec2& point) const;
    virtual void UpdateTransform();
    virtual void UpdateAlpha();

    // The shape passes to a new canvas entity of the scene.
    void InitWithShape(std::unique_ptr<render::DrawingInterface> shape, std::shared_ptr<render::Scene>& scene);
    void InitWithModel(render::ShapeModel* model, std::shared_ptr<render::Scene>& scene);
    void SetRenderEntity(render::Entity* entity);
    void UpdateEnabledness();

    SceneEntity& GetSceneEntity() { return m_entity; }
    const SceneEntity& GetSceneEntity() const { return m_entity; }
    // Only for views of canvas objects.
    ZObject& GetZObject();
    const ZObject& GetZObject() const;

private:
    render::Entity* m_renderEntity = nullptr;
    SceneEntity& m_entity;
};

// The corner radius scale of a rectangle of this size.
double GetRectangleRatio(double width, double height);
// A negative (or NaN) thickness leaves the line style as it is.
void SetBorderStrokeStyle(render::DrawingInterface& drawing, const HasBorderComponent& border);
render::FillStyle CreateFillStyle(const HasFillComponent& fill);

} // namespace kevra::viewer
