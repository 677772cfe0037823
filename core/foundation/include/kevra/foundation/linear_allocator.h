#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kevra {

// A bump allocator over one caller-supplied buffer: no per-block release, Reset frees all.
class LinearAllocator final {
public:
    LinearAllocator(void* buffer, std::size_t size);

    // Null when the block does not fit or the alignment is 0 or not a power of two.
    void* Allocate(std::size_t size, std::size_t alignment);
    void Reset() { m_current = m_start; }
    // Bytes used, alignment gaps included.
    std::size_t GetAllocatedSize() const { return m_current - m_start; }

private:
    uintptr_t m_start;
    uintptr_t m_end;
    uintptr_t m_current;
};

// Chains fixed-size blocks of bump allocation. Blocks are kept after Reset and reused in
// order, so a per-frame pattern settles into the same memory after the first frames.
class DynamicLinearAllocator final {
public:
    explicit DynamicLinearAllocator(std::size_t blockSize);

    // Null for a request that cannot fit any block (size + alignment above the block size).
    void* Allocate(std::size_t size, std::size_t alignment);
    void Reset();
    std::size_t GetAllocatedSize() const;
    std::size_t Capacity() const { return m_blocks.size() * m_blockSize; }

    struct Block {
        explicit Block(std::size_t size);
        std::unique_ptr<unsigned char[]> data;
        LinearAllocator allocator;
    };

private:
    std::size_t m_blockSize;
    std::size_t m_current = 0;
    std::vector<std::unique_ptr<Block>> m_blocks;
};

} // namespace kevra
