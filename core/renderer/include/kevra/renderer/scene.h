#pragma once

#include <kevra/renderer/entity.h>

#include <memory>

namespace kevra::render {

class SceneImpl;

// What clients build to have drawn: a tree of entities under one root group. The
// renderer receives scenes as shared pointers.
class Scene final {
public:
    Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene();

    // Deletes every entity, the root included; a cleared scene draws nothing.
    void Clear();
    EntityGroup* CreateEntityGroup();
    CanvasEntity* CreateCanvasEntity();
    ImageEntity* CreateImageEntity();
    // With the model set and no load callback.
    ImageEntity* CreateImageEntity(ImageModel* model);
    TextEntity* CreateTextEntity();
    EntityGroup* GetRootEntity();
    // Null is ignored. The children of a deleted group stay in the scene without a parent.
    void DeleteEntity(Entity* entity);

    SceneImpl& GetImpl() { return *m_impl; }

private:
    std::unique_ptr<SceneImpl> m_impl;
};

} // namespace kevra::render
