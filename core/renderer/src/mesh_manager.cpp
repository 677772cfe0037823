/*
 * Keeps meshes in GPU buffers and holds their total size to a budget by dropping cached ones.
 * Static meshes stay until deleted, while cached ones sit in a list with the most recently used in
 * front, and GetCachedMesh moves an entry there. AllocMesh evicts from the back, and DeleteMesh
 * nulls the owner's slot, which is how an owner learns that its mesh is gone. The BufferManager
 * must outlive this object, whose destructor gives the ranges back.
 */
#include <kevra/renderer/mesh_manager.h>

#include <kevra/foundation/log.h>

#include <cstddef>

namespace kevra::render {

namespace {

// Steps back from a link to the entry that contains it, so it must not be given a list head. The
// offset is measured once on a real entry.
MeshManagerEntry* EntryOf(const ListNode* node)
{
    static const std::ptrdiff_t offset = [] {
        MeshManagerEntry probe;
        return reinterpret_cast<const char*>(&probe.link) - reinterpret_cast<const char*>(&probe);
    }();
    return reinterpret_cast<MeshManagerEntry*>(const_cast<char*>(reinterpret_cast<const char*>(node)) - offset);
}

} // namespace

MeshManager::MeshManager(BufferManager& buffers)
    : m_buffers(buffers)
{
}

MeshManager::~MeshManager()
{
    Clear();
}

MeshManagerEntry* MeshManager::AllocMesh(VertexType type, const void* vertices, uint32_t vertexBytes, const void* indices,
    uint32_t indexBytes, bool dynamic)
{
    if (GetVertexSize(type) == 0) {
        LogError("MeshManager: unknown vertex type %d", static_cast<int>(type));
        return nullptr;
    }
    GPUBuffer* vertexRange = m_buffers.Alloc(kVertexBuffer, vertices, vertexBytes, dynamic);
    // Indices are allocated only once the vertices have their range; if this step fails, the
    // vertex range is given back.
    GPUBuffer* indexRange = vertexRange ? m_buffers.Alloc(kIndexBuffer, indices, indexBytes, false) : nullptr;
    if (!indexRange) {
        m_buffers.Free(vertexRange);
        return nullptr;
    }
    auto* entry = new MeshManagerEntry();
    entry->vertices = *vertexRange;
    entry->indices = *indexRange;
    entry->vertex_type = type;
    entry->vertex_range = vertexRange;
    entry->index_range = indexRange;
    // DeleteMesh subtracts the sizes stored in the entry, so these must equal the bytes added here
    // for the total to return to zero.
    m_bytesInUse += uint64_t(vertexBytes) + indexBytes;
    m_meshes += 1;
    Evict();
    return entry;
}

void MeshManager::Evict()
{
    // The mesh just made is in no list yet; static meshes count but never go.
    while (m_bytesInUse > m_budget && m_cached.IsLinked())
        DeleteMesh(EntryOf(m_cached.prev));
}

GPUMesh* MeshManager::AllocStaticMesh(VertexType type, const void* vertices, uint32_t vertexBytes, const void* indices,
    uint32_t indexBytes, bool dynamic)
{
    MeshManagerEntry* entry = AllocMesh(type, vertices, vertexBytes, indices, indexBytes, dynamic);
    if (entry)
        entry->link.InsertBefore(m_static.next);
    return entry;
}

GPUMesh* MeshManager::AllocStaticMesh(const Mesh& mesh, bool dynamic)
{
    return AllocStaticMesh(mesh.GetVertexType(), mesh.GetVertexBytes().data(), static_cast<uint32_t>(mesh.GetVertexBytes().size()),
        mesh.GetIndexBytes().data(), static_cast<uint32_t>(mesh.GetIndexBytes().size()), dynamic);
}

// The slot must stay valid as long as the mesh lives, because deleting the mesh writes null
// through it.
MeshManagerEntry* MeshManager::AllocCachedMesh(VertexType type, const void* vertices, uint32_t vertexBytes, const void* indices,
    uint32_t indexBytes, MeshManagerEntry** ownerSlot, bool dynamic)
{
    MeshManagerEntry* entry = AllocMesh(type, vertices, vertexBytes, indices, indexBytes, dynamic);
    // Written after AllocMesh, whose eviction may have nulled this same slot. On failure the slot
    // gets null.
    if (ownerSlot)
        *ownerSlot = entry;
    if (entry) {
        entry->owner_slot = ownerSlot;
        entry->cached = true;
        entry->link.InsertBefore(m_cached.next);
    }
    return entry;
}

MeshManagerEntry* MeshManager::AllocCachedMesh(const Mesh& mesh, MeshManagerEntry** ownerSlot, bool dynamic)
{
    return AllocCachedMesh(mesh.GetVertexType(), mesh.GetVertexBytes().data(), static_cast<uint32_t>(mesh.GetVertexBytes().size()),
        mesh.GetIndexBytes().data(), static_cast<uint32_t>(mesh.GetIndexBytes().size()), ownerSlot, dynamic);
}

MeshManagerEntry* MeshManager::GetCachedMesh(MeshManagerEntry* entry)
{
    // Counted before the null check, so that an evicted mesh shows up as a lookup without a hit.
    m_lookups += 1;
    if (!entry)
        return nullptr;
    // A static mesh never joins the cache; the most recent one is already in front, and
    // moving a node before itself would cut it out of the list.
    if (entry->cached && m_cached.next != &entry->link)
        entry->link.InsertBefore(m_cached.next);
    m_hits += 1;
    return entry;
}

void MeshManager::DeleteMesh(MeshManagerEntry* entry)
{
    if (!entry)
        return;
    m_bytesInUse -= uint64_t(entry->vertices.size) + entry->indices.size;
    m_meshes -= 1;
    m_buffers.Free(entry->vertex_range);
    m_buffers.Free(entry->index_range);
    if (entry->owner_slot)
        *entry->owner_slot = nullptr;
    // The link leaves its list before the entry is freed; otherwise its neighbours would point at
    // freed memory.
    entry->link.Unlink();
    delete entry;
}

bool MeshManager::UpdateVertices(GPUMesh* mesh, uint32_t offset, uint32_t bytes, const void* data)
{
    if (!mesh || !mesh->vertices.buffer)
        return false;
    // Comparing with the space left avoids a wrap in offset + bytes. Of 100 bytes, 50 at offset 60
    // are refused because only 40 remain.
    if (offset > mesh->vertices.size || bytes > mesh->vertices.size - offset) {
        LogError("MeshManager::UpdateVertices: %u bytes at %u leave the mesh's %u", bytes, offset, mesh->vertices.size);
        return false;
    }
    // A mesh is a range within a buffer, so its own start is added to the offset.
    mesh->vertices.buffer->Upload(static_cast<int>(mesh->vertices.offset + offset), static_cast<int>(bytes), data);
    return true;
}

void MeshManager::ClearList(ListNode& list)
{
    // DeleteMesh unlinks the entry, which brings the next one to the front and ends the loop.
    while (list.IsLinked())
        DeleteMesh(EntryOf(list.next));
}

void MeshManager::Clear()
{
    ClearList(m_cached);
    ClearList(m_static);
    m_lookups = 0;
    m_hits = 0;
}

MeshManagerStats MeshManager::GetStats() const
{
    MeshManagerStats stats;
    // The cast through uint32_t keeps the low 32 bits of the 64-bit value.
    stats.budget = static_cast<int32_t>(static_cast<uint32_t>(m_budget));
    stats.bytes_in_use = static_cast<int32_t>(static_cast<uint32_t>(m_bytesInUse));
    stats.meshes = static_cast<int32_t>(m_meshes);
    stats.lookups = static_cast<int32_t>(m_lookups);
    stats.hits = static_cast<int32_t>(m_hits);
    return stats;
}

} // namespace kevra::render
