#pragma once

#include <cstdint>
#include <string>

namespace kevra {

// Where the viewer core takes memory from. Alignment 0 means the default (8 bytes); an
// alignment that is not a power of two is refused with null.
class Allocator {
public:
    virtual ~Allocator() = default;
    virtual void* Allocate(uint64_t size, uint64_t alignment) = 0;
    virtual void Free(void* memory) = 0;
    virtual uint64_t Size(void* memory) = 0;
    virtual uint64_t TotalAllocated() = 0;

    // `count` elements of `size` bytes; null when the product does not fit 64 bits.
    void* AllocateArray(uint64_t count, uint64_t size, uint64_t alignment);
};

// The system heap with a size header in front of every block and a running total of the
// bytes handed out. Blocks still outstanding at destruction are neither freed nor reported.
class StdAllocator final : public Allocator {
public:
    explicit StdAllocator(std::string name) : m_name(std::move(name)) {}

    void* Allocate(uint64_t size, uint64_t alignment) override;
    void Free(void* memory) override;
    uint64_t Size(void* memory) override;
    uint64_t TotalAllocated() override { return m_total; }
    const std::string& GetName() const { return m_name; }

private:
    uint64_t m_total = 0;
    std::string m_name;
};

// A named allocator that forwards every request to its parent.
class HeapAllocator final : public Allocator {
public:
    HeapAllocator(Allocator& parent, std::string name) : m_parent(parent), m_name(std::move(name)) {}

    void* Allocate(uint64_t size, uint64_t alignment) override { return m_parent.Allocate(size, alignment); }
    void Free(void* memory) override { m_parent.Free(memory); }
    uint64_t Size(void* memory) override { return m_parent.Size(memory); }
    uint64_t TotalAllocated() override { return m_parent.TotalAllocated(); }
    const std::string& GetName() const { return m_name; }

private:
    Allocator& m_parent;
    std::string m_name;
};

} // namespace kevra
