#pragma once

#include <kevra/foundation/log.h>
#include <kevra/viewer/scene/z_object.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kevra::viewer {

// Owns every viewer object of a scene in creation order and finds them by string id. The
// first object created with an id keeps it; objects with an empty id are owned but not
// indexed. Objects go all at once, the last created first.
class SceneEntityStore final {
public:
    SceneEntityStore() = default;
    SceneEntityStore(const SceneEntityStore&) = delete;
    SceneEntityStore& operator=(const SceneEntityStore&) = delete;
    ~SceneEntityStore() { Clear(); }

    template <class T, class... Args>
    T& CreateObject(Args&&... args)
    {
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T& object = *owned;
        m_entities.push_back(std::move(owned));
        const std::string& id = object.GetStringId();
        if (!id.empty() && !m_index.emplace(id, &object).second)
            LogWarn("Duplicate entity id \"%s\" in SceneEntityStore", id.c_str());
        return object;
    }

    // Room for that many objects, so a build does not grow the lists as it goes.
    void Reserve(std::size_t count)
    {
        m_entities.reserve(count);
        m_index.reserve(count);
    }
    ZObject* GetObject(const std::string& id) const;
    std::vector<SceneEntity*> GetEntities();
    std::vector<const SceneEntity*> GetEntities() const;
    void Clear();

private:
    std::vector<std::unique_ptr<SceneEntity>> m_entities;
    std::unordered_map<std::string, ZObject*> m_index;
};

} // namespace kevra::viewer
