#include <kevra/foundation/linear_allocator.h>

namespace kevra {

LinearAllocator::LinearAllocator(void* buffer, std::size_t size)
    : m_start(reinterpret_cast<uintptr_t>(buffer))
    , m_end(m_start + size)
    , m_current(m_start)
{
}

void* LinearAllocator::Allocate(std::size_t size, std::size_t alignment)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    std::size_t free = m_end - m_current;
    if (free < size)
        return nullptr;
    uintptr_t aligned = (m_current + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
    if (aligned == 0 || aligned < m_current || aligned - m_current > free - size)
        return nullptr;
    m_current = aligned + size;
    return reinterpret_cast<void*>(aligned);
}

DynamicLinearAllocator::Block::Block(std::size_t size)
    : data(std::make_unique_for_overwrite<unsigned char[]>(size))
    , allocator(data.get(), size)
{
}

DynamicLinearAllocator::DynamicLinearAllocator(std::size_t blockSize)
    : m_blockSize(blockSize)
{
    m_blocks.reserve(8);
    m_blocks.push_back(std::make_unique<Block>(m_blockSize));
}

void* DynamicLinearAllocator::Allocate(std::size_t size, std::size_t alignment)
{
    if (void* memory = m_blocks[m_current]->allocator.Allocate(size, alignment))
        return memory;
    if (size > m_blockSize || alignment > m_blockSize - size)
        return nullptr;
    ++m_current;
    if (m_current < m_blocks.size())
        m_blocks[m_current]->allocator.Reset();
    else
        m_blocks.push_back(std::make_unique<Block>(m_blockSize));
    return m_blocks[m_current]->allocator.Allocate(size, alignment);
}

void DynamicLinearAllocator::Reset()
{
    m_current = 0;
    m_blocks[0]->allocator.Reset();
}

std::size_t DynamicLinearAllocator::GetAllocatedSize() const
{
    std::size_t total = 0;
    for (std::size_t i = 0; i <= m_current && i < m_blocks.size(); ++i)
        total += m_blocks[i]->allocator.GetAllocatedSize();
    return total;
}

} // namespace kevra
