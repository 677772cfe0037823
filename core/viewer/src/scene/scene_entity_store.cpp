/*
 * Keeps scene entities in large memory blocks and finds them by id. Allocate hands out raw space,
 * and Adopt records an object built there, both in the list that fixes the order of destruction
 * and in a hash index. The index reads ids from the objects themselves, so an indexed object has
 * to stay alive and keep its id. Clear therefore empties the index first, then runs the
 * destructors, and frees the blocks last.
 */
#include <kevra/viewer/scene/scene_entity_store.h>

#include <algorithm>
#include <functional>

namespace kevra::viewer {

namespace {

constexpr std::size_t kMinBlockSize = 64 * 1024;

std::size_t IdHash(std::string_view id) { return std::hash<std::string_view> {}(id); }

} // namespace

// ---- the id index ----------------------------------------------------------------------------

void SceneEntityStore::Index::Rehash(std::size_t slots)
{
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(slots, Slot {});
    std::size_t mask = slots - 1;
    for (const Slot& slot : old) {
        // Uses the stored hashes, so no id is hashed again, and needs no check for duplicates
        // since Insert has refused them.
        if (!slot.object)
            continue;
        std::size_t i = slot.hash & mask;
        while (m_slots[i].object)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

void SceneEntityStore::Index::Reserve(std::size_t count)
{
    // The slot count starts at 16 and doubles, so it stays a power of two, as the masks require.
    // At most three quarters may be filled: 100 ids need 256 slots, because 128 would hold only
    // 96.
    std::size_t slots = m_slots.empty() ? 16 : m_slots.size();
    while ((m_count + count) * 4 > slots * 3)
        slots *= 2;
    if (slots != m_slots.size())
        Rehash(slots);
}

bool SceneEntityStore::Index::Insert(ZObject* object)
{
    // Growing first leaves an empty slot at all times, without which the probing loops here and in
    // Find might not end.
    if ((m_count + 1) * 4 > m_slots.size() * 3)
        Rehash(m_slots.empty() ? 16 : m_slots.size() * 2);
    const std::string& id = object->GetStringId();
    std::size_t hash = IdHash(id);
    std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (!slot.object) {
            slot = Slot { hash, object };
            ++m_count;
            return true;
        }
        // The first object with an id keeps it; a later one is refused.
        if (slot.hash == hash && slot.object->GetStringId() == id)
            return false;
    }
}

ZObject* SceneEntityStore::Index::Find(std::string_view id) const
{
    // With no slots the mask below would wrap round to the largest value.
    if (m_slots.empty())
        return nullptr;
    std::size_t hash = IdHash(id);
    std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (!slot.object)
            return nullptr;
        if (slot.hash == hash && slot.object->GetStringId() == id)
            return slot.object;
    }
}

void SceneEntityStore::Index::Clear()
{
    m_slots.clear();
    m_count = 0;
}

// ---- the store -------------------------------------------------------------------------------

void* SceneEntityStore::Allocate(std::size_t size)
{
    constexpr std::size_t align = alignof(std::max_align_t);
    // Rounds up to the next multiple of align: with an align of 16, 20 used bytes give offset 32.
    std::size_t offset = (m_blockUsed + align - 1) & ~(align - 1);
    if (m_blocks.empty() || offset + size > m_blockSize) {
        // Each block as large as all before it: a few blocks for any document.
        m_blockSize = std::max({ kMinBlockSize, size, m_allocated });
        m_blocks.emplace_back(new std::byte[m_blockSize]);
        m_allocated += m_blockSize;
        offset = 0;
    }
    m_blockUsed = offset + size;
    return m_blocks.back().get() + offset;
}

void SceneEntityStore::Adopt(ZObject* object)
{
    try {
        m_entities.push_back(object);
    } catch (...) {
        // The object isn't in the list yet, so Clear would never reach it; it has to be destroyed
        // here.
        static_cast<SceneEntity*>(object)->~SceneEntity();
        throw;
    }
    const std::string& id = object->GetStringId();
    // Objects with an empty or duplicate id stay in the list and are destroyed like the others,
    // but GetObject won't return them.
    if (!id.empty() && !m_index.Insert(object))
        LogWarn("Duplicate entity id \"%s\" in SceneEntityStore", id.c_str());
}

void SceneEntityStore::Reserve(std::size_t count)
{
    m_entities.reserve(count);
    m_index.Reserve(count);
}

ZObject* SceneEntityStore::GetObject(const std::string& id) const { return m_index.Find(id); }

std::vector<SceneEntity*> SceneEntityStore::GetEntities() { return m_entities; }

std::vector<const SceneEntity*> SceneEntityStore::GetEntities() const
{
    return std::vector<const SceneEntity*>(m_entities.begin(), m_entities.end());
}

void SceneEntityStore::Clear()
{
    m_index.Clear();
    // Destroys the newest entity first. The destructors are called by hand because the blocks are
    // plain bytes and freeing them runs none.
    while (!m_entities.empty()) {
        SceneEntity* entity = m_entities.back();
        m_entities.pop_back();
        entity->~SceneEntity();
    }
    m_blocks.clear();
    m_blockSize = 0;
    m_blockUsed = 0;
    m_allocated = 0;
}

} // namespace kevra::viewer
