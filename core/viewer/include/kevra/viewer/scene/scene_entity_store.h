#pragma once

#include <kevra/foundation/log.h>
#include <kevra/viewer/scene/z_object.h>

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kevra::viewer {

// Owns every viewer object of a scene in creation order and finds them by string id. The
// first object created with an id keeps it; objects with an empty id are owned but not
// indexed. Objects go all at once, the last created first.
//
// A document makes tens of thousands of objects that all go together, so they are built in
// large blocks of the store's own instead of one allocation each, and the index holds no copy
// of their ids: both the build and the release touch far less memory.
class SceneEntityStore final {
public:
    SceneEntityStore() = default;
    SceneEntityStore(const SceneEntityStore&) = delete;
    SceneEntityStore& operator=(const SceneEntityStore&) = delete;
    ~SceneEntityStore() { Clear(); }

    template <class T, class... Args>
    T& CreateObject(Args&&... args)
    {
        static_assert(alignof(T) <= alignof(std::max_align_t), "the store's blocks are aligned for ordinary objects only");
        T* object = new (Allocate(sizeof(T))) T(std::forward<Args>(args)...);
        Adopt(object);
        return *object;
    }

    // Room for that many objects, so a build does not grow the lists as it goes.
    void Reserve(std::size_t count);
    ZObject* GetObject(const std::string& id) const;
    std::vector<SceneEntity*> GetEntities();
    std::vector<const SceneEntity*> GetEntities() const;
    void Clear();

private:
    // Objects by id, open-addressed; the ids are the objects' own.
    class Index final {
    public:
        // False when the id is already taken.
        bool Insert(ZObject* object);
        ZObject* Find(std::string_view id) const;
        void Reserve(std::size_t count);
        void Clear();

    private:
        struct Slot {
            std::size_t hash = 0;
            ZObject* object = nullptr;
        };
        void Rehash(std::size_t slots);

        std::vector<Slot> m_slots; // a power of two of them, at most three quarters used
        std::size_t m_count = 0;
    };

    void* Allocate(std::size_t size);
    void Adopt(ZObject* object);

    std::vector<SceneEntity*> m_entities;
    Index m_index;
    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    std::size_t m_blockSize = 0;
    std::size_t m_blockUsed = 0;
    std::size_t m_allocated = 0; // bytes in all blocks
};

} // namespace kevra::viewer
