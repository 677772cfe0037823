#pragma once

#include <kevra/foundation/rectangle.h>

namespace kevra::viewer {

class SceneEntity;

// The base of the view that draws one scene entity. Constructing a view makes it the
// entity's view; the entity must outlive it.
class EntityView {
public:
    explicit EntityView(SceneEntity& entity);
    EntityView(const EntityView&) = delete;
    EntityView& operator=(const EntityView&) = delete;
    virtual ~EntityView() = default;

    // Without drawn content, the entity's model bounds.
    virtual Rectangle GetLocalBounds() const;

    SceneEntity& GetSceneEntity() const { return m_entity; }

private:
    SceneEntity& m_entity;
};

} // namespace kevra::viewer
