/*
 * Owns a scene's entities and keeps a quad tree over them, so that a view can ask for those in a
 * rectangle. Entities live in one vector and know their index in it; those whose area changed wait
 * in a list until Update refiles them or rebuilds the tree, so Update has to run before a view
 * query. The public Scene class forwards to SceneImpl and translates between implementation
 * objects and their interfaces.
 */
#include <kevra/foundation/rectangle.h>
#include <kevra/renderer/scene.h>
#include <kevra/renderer/scene_impl.h>

#include <algorithm>
#include <mutex>

namespace kevra::render {

namespace {
Rectangle GetEntityWorldBounds(const EntityImpl* entity)
{
    return Rectangle(const_cast<EntityImpl*>(entity)->GetWorldBounds());
}

// A margin around the root's bounds keeps small movements from forcing a rebuild.
constexpr float kQuadTreeMargin = 1.2f;
} // namespace

namespace {
// The live scenes, so that a release of every model reaches the entities that use them.
std::mutex g_scenesLock;
std::vector<SceneImpl*> g_scenes;
} // namespace

SceneImpl::SceneImpl()
{
    m_root = CreateEntity<EntityGroupImpl>();
    std::lock_guard guard(g_scenesLock);
    g_scenes.push_back(this);
}

// The lock is held throughout and is not recursive, so ForgetModels must not create or destroy a
// scene.
void SceneImpl::ForgetAllModels()
{
    std::lock_guard guard(g_scenesLock);
    for (SceneImpl* scene : g_scenes)
        for (auto& entity : scene->m_entities)
            entity->ForgetModels();
}

SceneImpl::~SceneImpl()
{
    {
        // Leaving the list first keeps ForgetAllModels from reaching entities that are being
        // destroyed.
        std::lock_guard guard(g_scenesLock);
        g_scenes.erase(std::remove(g_scenes.begin(), g_scenes.end(), this), g_scenes.end());
    }
    // Turns DeleteEntity into a no-op, so a call made while the entities are destroyed cannot
    // disturb the vector.
    m_clearing = true;
    m_quadTree.reset();
    while (!m_changedAreas.IsEmpty())
        decltype(m_changedAreas)::Remove(m_changedAreas.Front());
    DestroyEntities();
}

void SceneImpl::DestroyEntities()
{
    while (!m_entities.empty())
        m_entities.pop_back();
}

void SceneImpl::DeleteEntity(EntityImpl* entity)
{
    if (m_clearing || !entity)
        return;
    // A negative index turns into a huge one and fails the range check; the pointer comparison
    // rejects an entity of another scene.
    auto index = static_cast<std::size_t>(static_cast<unsigned>(entity->GetIndex()));
    if (index >= m_entities.size() || m_entities[index].get() != entity)
        return;
    if (m_quadTree)
        m_quadTree->Remove(entity);
    // The last entity fills the gap and takes over its index, so removal shifts nothing. Deleting
    // index 1 of five moves entity 4 to slot 1.
    if (index + 1 != m_entities.size()) {
        std::swap(m_entities[index], m_entities.back());
        m_entities[index]->SetIndex(static_cast<int>(index));
    }
    // Held locally so that the destructor runs at the end of the function, when the vector and
    // m_root are consistent again.
    std::unique_ptr<EntityImpl> doomed = std::move(m_entities.back());
    m_entities.pop_back();
    if (doomed.get() == m_root)
        m_root = nullptr;
}

// Leaves the scene without a root, so no quad tree is built afterwards while m_root stays null.
void SceneImpl::Clear()
{
    m_quadTree.reset();
    while (!m_changedAreas.IsEmpty())
        decltype(m_changedAreas)::Remove(m_changedAreas.Front());
    m_clearing = true;
    m_root = nullptr;
    DestroyEntities();
    m_clearing = false;
}

void SceneImpl::Update()
{
    UpdateEntityAreas();
    while (!m_changedAreas.IsEmpty())
        decltype(m_changedAreas)::Remove(m_changedAreas.Front());
}

void SceneImpl::UpdateEntityAreas()
{
    if (!m_quadTree) {
        BuildQuadTree();
        return;
    }
    if (m_changedAreas.IsEmpty())
        return;
    // One box around all changes decides: a single entity outside the tree's root rectangle forces
    // a full rebuild.
    TBounds2D<double> changed;
    for (EntityImpl* e = m_changedAreas.Front(); e; e = m_changedAreas.Next(e))
        changed.AddBounds(e->GetWorldBounds());
    const Rectangle& root = m_quadTree->Root();
    bool inside = changed.IsCleared()
        || (root.y <= changed.Mins().y && changed.Maxs().y <= root.y + root.height && root.x <= changed.Mins().x
            && changed.Maxs().x <= root.x + root.width);
    if (!inside) {
        BuildQuadTree();
        return;
    }
    for (EntityImpl* e = m_changedAreas.Front(); e; e = m_changedAreas.Next(e))
        m_quadTree->Refile(e);
}

void SceneImpl::BuildQuadTree()
{
    // A cleared scene has nothing to measure the tree by.
    if (!m_root)
        return;
    // Root bounds from 0 to 100 give a tree from -10 to 110, so a move to 108 is refiled and one
    // to 112 rebuilds.
    TBounds2D<double> bounds = m_root->GetWorldBounds().ScaleAroundCenter(static_cast<double>(kQuadTreeMargin));
    auto tree = std::make_unique<EntityTree>(Rectangle(bounds), kQuadTreeDepth, &GetEntityWorldBounds);
    m_quadTree = std::move(tree);
    for (const auto& entity : m_entities)
        m_quadTree->Insert(entity.get());
}

// Appends to the output, and adds nothing while there is no tree.
void SceneImpl::AddViewEntities(const TBounds2D<double>& bounds, std::vector<EntityImpl*>& out) const
{
    if (m_quadTree)
        m_quadTree->QueryRect(Rectangle(bounds), out);
}

void SceneImpl::AddAllEntities(std::vector<EntityImpl*>& out) const
{
    if (out.capacity() < m_entities.size())
        out.reserve(m_entities.size());
    for (const auto& entity : m_entities)
        out.push_back(entity.get());
}

TBounds2D<double> SceneImpl::GetQuadtreeBounds() const
{
    if (!m_quadTree)
        return {};
    const Rectangle& r = m_quadTree->Root();
    return TBounds2D<double>(glm::dvec2(r.x, r.y), glm::dvec2(r.x + r.width, r.y + r.height));
}

// ---- facade ----

namespace {
// The cast is unchecked, so F must match the kind of entity behind impl.
template <typename F>
F* Facade(EntityImpl* impl)
{
    return impl ? static_cast<F*>(impl->GetInterface()) : nullptr;
}
} // namespace

Scene::Scene() : m_impl(std::make_unique<SceneImpl>()) {}
Scene::~Scene() = default;
void Scene::Clear() { m_impl->Clear(); }
EntityGroup* Scene::CreateEntityGroup() { return Facade<EntityGroup>(m_impl->CreateEntityGroup()); }
CanvasEntity* Scene::CreateCanvasEntity() { return Facade<CanvasEntity>(m_impl->CreateCanvasEntity()); }
ImageEntity* Scene::CreateImageEntity() { return Facade<ImageEntity>(m_impl->CreateImageEntity()); }
ImageEntity* Scene::CreateImageEntity(ImageModel* model)
{
    ImageEntity* entity = CreateImageEntity();
    entity->SetModel(model);
    return entity;
}
TextEntity* Scene::CreateTextEntity() { return Facade<TextEntity>(m_impl->CreateTextEntity()); }
EntityGroup* Scene::GetRootEntity() { return Facade<EntityGroup>(m_impl->GetRootEntity()); }
void Scene::DeleteEntity(Entity* entity)
{
    m_impl->DeleteEntity(EntityImpl::GetImplForEntity(entity));
}

} // namespace kevra::render
