#include <kevra/viewer/scene/scene_entity_store.h>

namespace kevra::viewer {

ZObject* SceneEntityStore::GetObject(const std::string& id) const
{
    auto found = m_index.find(id);
    return found == m_index.end() ? nullptr : found->second;
}

std::vector<SceneEntity*> SceneEntityStore::GetEntities()
{
    std::vector<SceneEntity*> entities;
    entities.reserve(m_entities.size());
    for (const auto& entity : m_entities)
        entities.push_back(entity.get());
    return entities;
}

std::vector<const SceneEntity*> SceneEntityStore::GetEntities() const
{
    std::vector<const SceneEntity*> entities;
    entities.reserve(m_entities.size());
    for (const auto& entity : m_entities)
        entities.push_back(entity.get());
    return entities;
}

void SceneEntityStore::Clear()
{
    m_index.clear();
    while (!m_entities.empty())
        m_entities.pop_back();
}

} // namespace kevra::viewer
