#pragma once

#include <kevra/foundation/bounds.h>
#include <kevra/foundation/list.h>
#include <kevra/foundation/quad_tree.h>
#include <kevra/renderer/entity_impl.h>
#include <kevra/renderer/text_entity_impl.h>

#include <memory>
#include <vector>

namespace kevra::render {

// One render scene: it owns every entity, keeps the root group under which new entities
// start, and files the entities' world bounds in a quad tree from which the renderer
// takes what a 2D view covers. Main thread only.
class SceneImpl final {
public:
    static constexpr int kQuadTreeDepth = 7;
    using EntityTree = QuadTree<EntityImpl>;

    SceneImpl();
    SceneImpl(const SceneImpl&) = delete;
    SceneImpl& operator=(const SceneImpl&) = delete;
    ~SceneImpl();

    EntityGroupImpl* CreateEntityGroup() { return CreateEntity<EntityGroupImpl>(); }
    ImageEntityImpl* CreateImageEntity() { return CreateEntity<ImageEntityImpl>(); }
    CanvasEntityImpl* CreateCanvasEntity() { return CreateEntity<CanvasEntityImpl>(); }
    TextEntityImpl* CreateTextEntity() { return CreateEntity<TextEntityImpl>(); }

    // Every kind is made here: registered, filed when the tree exists, and appended to
    // the root group's children when there is a root.
    template <typename T>
    T* CreateEntity()
    {
        auto owned = std::make_unique<T>(*this);
        T* entity = owned.get();
        entity->SetIndex(static_cast<int>(m_entities.size()));
        m_entities.push_back(std::move(owned));
        if (m_quadTree)
            m_quadTree->Insert(entity);
        if (m_root)
            m_root->AddChild(entity);
        return entity;
    }

    // Null after Clear.
    EntityGroupImpl* GetRootEntity() const { return m_root; }
    // Constant time: the last entity takes the deleted one's index. Entities the scene
    // does not hold, and deletions while the scene clears, are ignored.
    void DeleteEntity(EntityImpl* entity);
    void Clear();

    // Brings the quad tree up to date; called before the entities of each view are taken.
    void Update();
    void UpdateEntityAreas();
    // Queues an entity whose world bounds changed, once, at the end.
    void UpdateSceneArea(EntityImpl* entity) { m_changedAreas.PushBack(entity); }
    void AddViewEntities(const TBounds2D<double>& bounds, std::vector<EntityImpl*>& out) const;
    void AddAllEntities(std::vector<EntityImpl*>& out) const;
    void BuildQuadTree();
    // Cleared while there is no tree.
    TBounds2D<double> GetQuadtreeBounds() const;
    const EntityTree* GetQuadTree() const { return m_quadTree.get(); }

    std::size_t GetNumEntities() const { return m_entities.size(); }
    const std::vector<std::unique_ptr<EntityImpl>>& GetEntities() const { return m_entities; }
    bool IsChangedAreaQueued(const EntityImpl* entity) const { return entity->m_sceneAreaLink.IsLinked(); }
    const EntityImpl* GetLastChangedArea() const { return m_changedAreas.Back(); }

    bool IsReady() const { return m_ready; }
    void Ready() { m_ready = true; }

    // Tells every entity of every live scene that all models were released.
    static void ForgetAllModels();

private:
    void DestroyEntities();

    bool m_clearing = false;
    std::vector<std::unique_ptr<EntityImpl>> m_entities;
    LinkedList<EntityImpl, &EntityImpl::m_sceneAreaLink> m_changedAreas;
    bool m_ready = false;
    EntityGroupImpl* m_root = nullptr;
    std::unique_ptr<EntityTree> m_quadTree;
};

} // namespace kevra::render
