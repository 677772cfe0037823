#include <kevra/foundation/allocator.h>

#include <cstddef>
#include <cstdlib>
#include <limits>

namespace kevra {

namespace {
// Lies just in front of every block handed out; the size sits in the last 8 bytes, right
// behind the caller's address, the system block's start before it.
struct Header {
    void* block;
    uint64_t size;
};
static_assert(sizeof(Header) == 16);

constexpr uint64_t SYSTEM_ALIGNMENT = alignof(std::max_align_t);

Header* HeaderOf(void* memory)
{
    return reinterpret_cast<Header*>(static_cast<unsigned char*>(memory) - sizeof(Header));
}

bool IsPowerOfTwo(uint64_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}
} // namespace

void* Allocator::AllocateArray(uint64_t count, uint64_t size, uint64_t alignment)
{
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes))
        return nullptr;
    return Allocate(bytes, alignment);
}

void* StdAllocator::Allocate(uint64_t size, uint64_t alignment)
{
    if (alignment == 0)
        alignment = 8;
    if (!IsPowerOfTwo(alignment))
        return nullptr;
    // The system gives max_align_t alignment; larger ones need room to move the start.
    uint64_t slack = alignment > SYSTEM_ALIGNMENT ? alignment - 1 : 0;
    uint64_t total = 0;
    if (__builtin_add_overflow(size, sizeof(Header) + slack, &total) || total > std::numeric_limits<std::size_t>::max())
        return nullptr;
    void* block = std::malloc(static_cast<std::size_t>(total));
    if (!block)
        return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(block) + sizeof(Header);
    uintptr_t aligned = (start + slack) & ~static_cast<uintptr_t>(alignment > SYSTEM_ALIGNMENT ? alignment - 1 : 0);
    void* memory = reinterpret_cast<void*>(aligned);
    Header* header = HeaderOf(memory);
    header->block = block;
    header->size = size;
    m_total += size;
    return memory;
}

void StdAllocator::Free(void* memory)
{
    if (!memory)
        return;
    Header* header = HeaderOf(memory);
    m_total -= header->size;
    std::free(header->block);
}

uint64_t StdAllocator::Size(void* memory)
{
    return memory ? HeaderOf(memory)->size : 0;
}

} // namespace kevra
