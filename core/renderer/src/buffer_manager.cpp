/*
 * Hands out pieces of large GPU buffer objects so that small vertex and index buffers need not
 * have an object each. A BufferAllocator links its pieces into two lists through nodes inside the
 * entries: m_all holds every piece, with those of one object side by side in offset order, and
 * m_free holds the unused ones. Alloc cuts from the front of a free piece, and Free joins a piece
 * with its free neighbours and gives the object back once it is empty. BufferManager picks the
 * allocator by buffer type and usage and finds it again through the entry's owner. Merging and
 * teardown both depend on the order of m_all.
 */
#include <kevra/renderer/buffer_manager.h>

#include <kevra/foundation/log.h>
#include <kevra/renderer/renderer.h>

#include <climits>
#include <cstddef>

namespace kevra::render {

namespace {

// The entry a list node belongs to; the node's place inside an entry is measured once on
// a real entry.
template <ListNode BufferAllocatorEntry::*member>
BufferAllocatorEntry* EntryOf(const ListNode* node)
{
    // Measured once per link member, because each instantiation has its own static. The result is
    // meaningful only for nodes inside an entry: a list head has no entry around it, so callers
    // compare with the head first.
    static const std::ptrdiff_t offset = [] {
        BufferAllocatorEntry probe;
        return reinterpret_cast<const char*>(&(probe.*member)) - reinterpret_cast<const char*>(&probe);
    }();
    return reinterpret_cast<BufferAllocatorEntry*>(const_cast<char*>(reinterpret_cast<const char*>(node)) - offset);
}

BufferAllocatorEntry* FromAll(const ListNode* node) { return EntryOf<&BufferAllocatorEntry::all_link>(node); }
BufferAllocatorEntry* FromFree(const ListNode* node) { return EntryOf<&BufferAllocatorEntry::free_link>(node); }

// Links `node` first in the list headed by `head`.
void PushFront(ListNode& head, ListNode& node) { node.InsertBefore(head.next); }

} // namespace

BufferAllocator::BufferAllocator(BufferType type, bool dynamic)
    : m_type(type)
    , m_dynamic(dynamic)
{
}

BufferAllocator::~BufferAllocator()
{
    const BufferObject* previous = nullptr;
    while (m_all.IsLinked()) {
        BufferAllocatorEntry* entry = FromAll(m_all.next);
        // Entries of one object are neighbours in m_all, so it is enough to free the object when
        // the pointer changes. `previous` is compared but not dereferenced after that. Entries
        // still handed out are deleted too, so handles do not outlive the allocator.
        if (entry->buffer != previous) {
            previous = entry->buffer;
            FreeBufferObject(entry->buffer);
        }
        DeleteEntry(entry);
    }
    m_buffers.clear();
}

RenderBackend* BufferAllocator::GetBackend() const
{
    // A backend set on the allocator wins over the renderer's global one.
    return m_backend ? m_backend : GetRenderBackend();
}

BufferAllocatorEntry* BufferAllocator::NewEntry(BufferObject* buffer, uint32_t offset, uint32_t size, int32_t state)
{
    // The entry is not linked yet; the caller decides its place in the lists.
    auto* entry = new BufferAllocatorEntry();
    entry->buffer = buffer;
    entry->offset = offset;
    entry->size = size;
    entry->state = state;
    entry->owner = this;
    return entry;
}

BufferObject* BufferAllocator::AllocBufferObject(uint32_t size)
{
    RenderBackend* backend = GetBackend();
    // Buffer objects take their size as an int, so larger requests fail here instead of turning
    // negative in the cast below.
    if (!backend || size > static_cast<uint32_t>(INT_MAX))
        return nullptr;
    std::unique_ptr<BufferObject> buffer = backend->CreateBufferObject(m_type);
    if (!buffer)
        return nullptr;
    buffer->Allocate(static_cast<int>(size), m_dynamic);
    m_stats.buffer_objects += 1;
    m_stats.buffer_bytes += size;
    m_buffers.push_back(std::move(buffer));
    // m_buffers owns the object. The raw pointer stays valid when the vector grows or is
    // reordered, because only the unique_ptr moves.
    return m_buffers.back().get();
}

void BufferAllocator::FreeBufferObject(BufferObject* buffer)
{
    for (std::size_t i = 0; i < m_buffers.size(); ++i) {
        if (m_buffers[i].get() != buffer)
            continue;
        m_stats.buffer_objects -= 1;
        // The size must be read before pop_back destroys the object. The order of m_buffers
        // carries no meaning, so swapping with the last one avoids shifting the rest.
        m_stats.buffer_bytes -= static_cast<uint64_t>(buffer->GetSize());
        std::swap(m_buffers[i], m_buffers.back());
        m_buffers.pop_back();
        return;
    }
}

BufferAllocatorEntry* BufferAllocator::AddFreeBufferObject()
{
    BufferObject* buffer = AllocBufferObject(kBlockSize);
    if (!buffer)
        return nullptr;
    // A new block starts as one free piece covering all of it.
    BufferAllocatorEntry* entry = NewEntry(buffer, 0, kBlockSize, BufferAllocatorEntry::kFree);
    PushFront(m_all, entry->all_link);
    PushFront(m_free, entry->free_link);
    return entry;
}

BufferAllocatorEntry* BufferAllocator::AddCustomBufferObject(const void* data, uint32_t size)
{
    BufferObject* buffer = AllocBufferObject(size);
    if (!buffer)
        return nullptr;
    if (data)
        buffer->Upload(0, static_cast<int>(size), data);
    // A custom entry fills its object alone and stays off the free list, so it is not searched or
    // merged.
    BufferAllocatorEntry* entry = NewEntry(buffer, 0, size, BufferAllocatorEntry::kCustom);
    entry->all_link.InsertBefore(&m_all);
    return entry;
}

BufferAllocatorEntry* BufferAllocator::AllocInto(BufferAllocatorEntry* freeEntry, const void* data, uint32_t size)
{
    BufferAllocatorEntry* entry = NewEntry(freeEntry->buffer, freeEntry->offset, size, BufferAllocatorEntry::kAllocated);
    if (data && size > 0)
        entry->buffer->Upload(static_cast<int>(entry->offset), static_cast<int>(size), data);
    // The new piece takes the front of the free range and is linked just before what remains,
    // which keeps m_all in offset order. Cutting 100 from a free piece at offset 0 with size 1000
    // leaves a free piece at 100 with size 900. An exact fit leaves nothing, and the free entry is
    // deleted.
    entry->all_link.InsertBefore(&freeEntry->all_link);
    freeEntry->offset += size;
    freeEntry->size -= size;
    if (freeEntry->size == 0)
        DeleteEntry(freeEntry);
    return entry;
}

BufferAllocatorEntry* BufferAllocator::Alloc(const void* data, uint32_t size)
{
    // Requests above the block size cannot be cut from a block and get their own object; a request
    // of exactly kBlockSize still uses a block.
    if (size > kBlockSize) {
        BufferAllocatorEntry* custom = AddCustomBufferObject(data, size);
        if (!custom) {
            LogError("BufferAllocator: no buffer object for %u bytes", size);
            return nullptr;
        }
        m_stats.allocated_bytes += size;
        m_stats.allocations += 1;
        return custom;
    }
    BufferAllocatorEntry* found = nullptr;
    for (ListNode* node = m_free.next; node != &m_free; node = node->next) {
        BufferAllocatorEntry* candidate = FromFree(node);
        if (candidate->size >= size) {
            found = candidate;
            break;
        }
    }
    // The list is circular, so moving its head rotates it: with pieces A, B, C and a fit at C, the
    // order becomes C, A, B. Nothing needs moving if the first piece fits.
    if (found && m_free.next != &found->free_link) {
        // Next fit: the entries before the one found move to the tail, so the next search
        // starts where this one succeeded.
        m_free.InsertBefore(&found->free_link);
    }
    if (!found)
        found = AddFreeBufferObject();
    if (!found) {
        LogError("BufferAllocator: no buffer object for %u bytes", size);
        return nullptr;
    }
    // Counted only once a piece is certain, so a failed request leaves the statistics alone.
    m_stats.allocated_bytes += size;
    m_stats.allocations += 1;
    return AllocInto(found, data, size);
}

void BufferAllocator::MakeFree(BufferAllocatorEntry* entry)
{
    entry->state = BufferAllocatorEntry::kFree;
    // Looks along m_all for the next free piece and links in front of it, so pieces close together
    // in a buffer stay close in the free list. The entry must already be in m_all. The walk can
    // cost time linear in the number of entries.
    for (ListNode* node = entry->all_link.next; node != &m_all; node = node->next) {
        BufferAllocatorEntry* following = FromAll(node);
        if (following->state == BufferAllocatorEntry::kFree) {
            entry->free_link.InsertBefore(&following->free_link);
            return;
        }
    }
    entry->free_link.InsertBefore(&m_free);
}

bool BufferAllocator::IsSingleEntryInBufferObject(const BufferAllocatorEntry* entry) const
{
    // Looking at the two neighbours is enough because pieces of one object are adjacent. The head
    // is ruled out before FromAll, as it is not part of an entry.
    const ListNode* prev = entry->all_link.prev;
    const ListNode* next = entry->all_link.next;
    bool prevShares = prev != &m_all && FromAll(prev)->buffer == entry->buffer;
    bool nextShares = next != &m_all && FromAll(next)->buffer == entry->buffer;
    return !prevShares && !nextShares;
}

void BufferAllocator::DeleteEntry(BufferAllocatorEntry* entry)
{
    entry->all_link.Unlink();
    // Pieces in use are not on the free list, so Unlink has to accept a node that is not linked.
    entry->free_link.Unlink();
    delete entry;
}

void BufferAllocator::Free(BufferAllocatorEntry* entry)
{
    if (!entry)
        return;
    // Must come before the merging below, which enlarges entry->size beyond what was allocated.
    m_stats.allocated_bytes -= entry->size;
    m_stats.allocations -= 1;
    if (entry->state == BufferAllocatorEntry::kCustom) {
        FreeBufferObject(entry->buffer);
        DeleteEntry(entry);
        return;
    }
    if (entry->all_link.prev != &m_all) {
        BufferAllocatorEntry* previous = FromAll(entry->all_link.prev);
        // Neighbours in the list may belong to different objects, whose offsets are unrelated,
        // hence the buffer check. Freeing 50 bytes at 100 between free pieces at 0 (size 100) and
        // 150 (size 50) gives one piece at 0 of size 200.
        if (previous->state == BufferAllocatorEntry::kFree && previous->buffer == entry->buffer) {
            entry->offset = previous->offset;
            entry->size += previous->size;
            DeleteEntry(previous);
        }
    }
    if (entry->all_link.next != &m_all) {
        BufferAllocatorEntry* next = FromAll(entry->all_link.next);
        if (next->state == BufferAllocatorEntry::kFree && next->buffer == entry->buffer) {
            entry->size += next->size;
            DeleteEntry(next);
        }
    }
    MakeFree(entry);
    // After merging, a lone entry spans the whole block, so the block goes back to the backend.
    // The object is freed first because the entry holds the pointer to it.
    if (IsSingleEntryInBufferObject(entry)) {
        FreeBufferObject(entry->buffer);
        DeleteEntry(entry);
    }
}

std::vector<const BufferAllocatorEntry*> BufferAllocator::GetEntries() const
{
    std::vector<const BufferAllocatorEntry*> entries;
    for (const ListNode* node = m_all.next; node != &m_all; node = node->next)
        entries.push_back(FromAll(node));
    return entries;
}

std::vector<const BufferAllocatorEntry*> BufferAllocator::GetFreeEntries() const
{
    std::vector<const BufferAllocatorEntry*> entries;
    // Yields the pieces in the order the next search will try them.
    for (const ListNode* node = m_free.next; node != &m_free; node = node->next)
        entries.push_back(FromFree(node));
    return entries;
}

BufferManager::BufferManager()
    : m_staticVertices(kVertexBuffer, false)
    , m_dynamicVertices(kVertexBuffer, true)
    , m_indices(kIndexBuffer, false)
{
}

BufferAllocator* BufferManager::DetermineAllocator(BufferType type, bool dynamic)
{
    // Vertex buffers are separated by usage; for index buffers the dynamic flag is ignored. Any
    // other type has no allocator, and Alloc then returns null.
    if (type == kVertexBuffer)
        return dynamic ? &m_dynamicVertices : &m_staticVertices;
    if (type == kIndexBuffer)
        return &m_indices;
    return nullptr;
}

GPUBuffer* BufferManager::Alloc(BufferType type, const void* data, uint32_t size, bool dynamic)
{
    BufferAllocator* allocator = DetermineAllocator(type, dynamic);
    return allocator ? allocator->Alloc(data, size) : nullptr;
}

void BufferManager::Free(GPUBuffer* buffer)
{
    if (!buffer)
        return;
    // The cast relies on the handle having come from one of these allocators.
    auto* entry = static_cast<BufferAllocatorEntry*>(buffer);
    entry->owner->Free(entry);
}

void BufferManager::SetBackend(RenderBackend* backend)
{
    m_staticVertices.SetBackend(backend);
    m_dynamicVertices.SetBackend(backend);
    m_indices.SetBackend(backend);
}

const BufferAllocatorStats& BufferManager::GetStats(BufferType type, bool dynamic)
{
    // Static, so that the returned reference stays valid for a type without an allocator.
    static const BufferAllocatorStats kNone;
    BufferAllocator* allocator = DetermineAllocator(type, dynamic);
    return allocator ? allocator->GetStats() : kNone;
}

} // namespace kevra::render
