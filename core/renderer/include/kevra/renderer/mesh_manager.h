#pragma once

#include <kevra/foundation/list.h>
#include <kevra/renderer/buffer_manager.h>
#include <kevra/renderer/gpu_mesh.h>
#include <kevra/renderer/mesh.h>

#include <cstdint>

namespace kevra::render {

// A GPU mesh the mesh manager keeps, static or cached.
struct MeshManagerEntry : GPUMesh {
    ListNode link; // in the static or the cached list
    // For a cached mesh, the owner's pointer to it, cleared when the mesh goes.
    MeshManagerEntry** owner_slot = nullptr;
    GPUBuffer* vertex_range = nullptr; // the allocations behind `vertices` and `indices`
    GPUBuffer* index_range = nullptr;
    bool cached = false;
};

// Budget and bytes in use are cut to their low 32 bits.
struct MeshManagerStats {
    int32_t budget = 0;
    int32_t bytes_in_use = 0;
    int32_t meshes = 0;
    int32_t lookups = 0;
    int32_t hits = 0;
};

// Turns meshes into GPU meshes in ranges of shared buffer objects. Static meshes live
// until deleted; cached ones sit in a least-recently-used list under a byte budget, and
// an evicted mesh's owner finds its slot empty and builds the mesh again. Main thread only.
class MeshManager final {
public:
    explicit MeshManager(BufferManager& buffers);
    ~MeshManager();
    MeshManager(const MeshManager&) = delete;
    MeshManager& operator=(const MeshManager&) = delete;

    void Init(uint64_t budgetBytes) { m_budget = budgetBytes; }

    // None when the graphics buffers cannot be had.
    GPUMesh* AllocStaticMesh(const Mesh& mesh, bool dynamic);
    GPUMesh* AllocStaticMesh(VertexType type, const void* vertices, uint32_t vertexBytes, const void* indices, uint32_t indexBytes,
        bool dynamic);
    // Stores the mesh in `*ownerSlot` too; the slot keeps its address while the mesh lives.
    MeshManagerEntry* AllocCachedMesh(const Mesh& mesh, MeshManagerEntry** ownerSlot, bool dynamic);
    MeshManagerEntry* AllocCachedMesh(VertexType type, const void* vertices, uint32_t vertexBytes, const void* indices,
        uint32_t indexBytes, MeshManagerEntry** ownerSlot, bool dynamic);
    MeshManagerEntry* AllocMesh(VertexType type, const void* vertices, uint32_t vertexBytes, const void* indices, uint32_t indexBytes,
        bool dynamic);

    // Counts a lookup; a live mesh becomes the most recently used and counts a hit.
    MeshManagerEntry* GetCachedMesh(MeshManagerEntry* entry);
    // None is ignored.
    void DeleteCachedMesh(MeshManagerEntry* entry) { DeleteMesh(entry); }
    void DeleteStaticMesh(GPUMesh* mesh) { DeleteMesh(static_cast<MeshManagerEntry*>(mesh)); }
    void DeleteMesh(MeshManagerEntry* entry);

    // Writes into the mesh's vertex range; a write past its end is refused with a log.
    bool UpdateVertices(GPUMesh* mesh, uint32_t offset, uint32_t bytes, const void* data);

    // Every cached mesh, then every static one; the lookup counters restart.
    void Clear();
    MeshManagerStats GetStats() const;
    uint64_t GetBudget() const { return m_budget; }
    uint64_t GetBytesInUse() const { return m_bytesInUse; }

private:
    void ClearList(ListNode& list);
    void Evict();

    ListNode m_static; // newest first
    ListNode m_cached; // most recently used first
    BufferManager& m_buffers;
    uint64_t m_budget = 0;
    uint64_t m_bytesInUse = 0;
    uint32_t m_lookups = 0;
    uint32_t m_hits = 0;
    uint32_t m_meshes = 0;
};

} // namespace kevra::render
