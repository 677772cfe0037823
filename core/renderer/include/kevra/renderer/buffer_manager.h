#pragma once

#include <kevra/foundation/list.h>
#include <kevra/renderer/gpu_mesh.h>
#include <kevra/renderer/render_backend.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kevra::render {

class BufferAllocator;

// One range of an allocator: free, allocated inside a shared block, or a buffer object of
// its own for data larger than a block.
struct BufferAllocatorEntry : GPUBuffer {
    enum State : int32_t { kFree = 0, kAllocated = 1, kCustom = 2 };
    int32_t state = kFree;
    ListNode all_link;  // in the allocator's list of all entries
    ListNode free_link; // in its list of free entries, while free
    BufferAllocator* owner = nullptr;
};

struct BufferAllocatorStats {
    int32_t buffer_objects = 0;
    int32_t allocations = 0;
    uint64_t buffer_bytes = 0;
    uint64_t allocated_bytes = 0;
};

// Packs the data of many meshes into shared 4 MiB buffer objects and hands out ranges;
// only data larger than a block gets a buffer object of its own. Main thread only.
class BufferAllocator final {
public:
    static constexpr uint32_t kBlockSize = 4194304;

    BufferAllocator(BufferType type, bool dynamic);
    ~BufferAllocator();
    BufferAllocator(const BufferAllocator&) = delete;
    BufferAllocator& operator=(const BufferAllocator&) = delete;

    // A range of `size` bytes holding a copy of `data` (left as it is without data); none
    // when no buffer object can be made.
    BufferAllocatorEntry* Alloc(const void* data, uint32_t size);
    // Each entry this allocator made is freed once; none is ignored.
    void Free(BufferAllocatorEntry* entry);

    BufferAllocatorEntry* AddFreeBufferObject();
    BufferAllocatorEntry* AddCustomBufferObject(const void* data, uint32_t size);
    BufferAllocatorEntry* AllocInto(BufferAllocatorEntry* freeEntry, const void* data, uint32_t size);
    BufferObject* AllocBufferObject(uint32_t size);
    void FreeBufferObject(BufferObject* buffer);
    void MakeFree(BufferAllocatorEntry* entry);
    bool IsSingleEntryInBufferObject(const BufferAllocatorEntry* entry) const;
    void DeleteEntry(BufferAllocatorEntry* entry);

    // The back end buffer objects come from: the one set, else the renderer's current one.
    RenderBackend* GetBackend() const;
    void SetBackend(RenderBackend* backend) { m_backend = backend; }

    BufferType GetType() const { return m_type; }
    bool IsDynamic() const { return m_dynamic; }
    const BufferAllocatorStats& GetStats() const { return m_stats; }
    // The entries in list order, for inspection.
    std::vector<const BufferAllocatorEntry*> GetEntries() const;
    std::vector<const BufferAllocatorEntry*> GetFreeEntries() const;

private:
    BufferAllocatorEntry* NewEntry(BufferObject* buffer, uint32_t offset, uint32_t size, int32_t state);

    BufferType m_type;
    bool m_dynamic;
    // Few enough to search linearly.
    std::vector<std::unique_ptr<BufferObject>> m_buffers;
    ListNode m_all;
    ListNode m_free;
    BufferAllocatorStats m_stats;
    RenderBackend* m_backend = nullptr;
};

// The three allocators of mesh data: static vertices, dynamic vertices and indices.
class BufferManager final {
public:
    BufferManager();

    // Vertex data by its dynamic flag; index data always to the index allocator; none for
    // any other type.
    GPUBuffer* Alloc(BufferType type, const void* data, uint32_t size, bool dynamic);
    // Hands the range back to the allocator that made it; none is ignored.
    void Free(GPUBuffer* buffer);
    BufferAllocator* DetermineAllocator(BufferType type, bool dynamic);
    void SetBackend(RenderBackend* backend);
    // An all-zero record for a type no allocator serves.
    const BufferAllocatorStats& GetStats(BufferType type, bool dynamic);

private:
    BufferAllocator m_staticVertices;
    BufferAllocator m_dynamicVertices;
    BufferAllocator m_indices;
};

} // namespace kevra::render
