/*
 * Pins down what callers may rely on from the allocators: reported sizes and totals, alignment,
 * refusal with a null pointer, and reuse after a reset. The mem tests work on process-wide state,
 * so the first one ends by shutting it down; the others build their own allocators. Blocks are
 * freed before the final total is checked, which makes a total of 0 show that the accounting
 * balances.
 */
#include <kevra/foundation/allocator.h>
#include <kevra/foundation/linear_allocator.h>
#include <kevra/foundation/memory.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace kevra;

TEST(Mem, InitAndShutdownAreIdempotent)
{
    mem::Init();
    Allocator* first = mem::DefaultAllocator();
    ASSERT_NE(first, nullptr);
    mem::Init();
    // A second Init must keep the existing allocator, because blocks handed out earlier have to go
    // back to it.
    EXPECT_EQ(mem::DefaultAllocator(), first);
    EXPECT_TRUE(mem::IsInitialized());
    void* block = first->Allocate(24, 0);
    EXPECT_EQ(first->Size(block), 24u);
    first->Free(block);
    mem::Shutdown();
    // The repeated Shutdown must do no harm, and the default allocator then reads as null, the
    // case TransferBuffer's fallback in the zip code handles.
    mem::Shutdown();
    EXPECT_FALSE(mem::IsInitialized());
    EXPECT_EQ(mem::DefaultAllocator(), nullptr);
}

TEST(Mem, StatsStayZero)
{
    mem::ClearFrameStats();
    EXPECT_EQ(mem::GetStats().allocations, 0u);
    EXPECT_EQ(mem::GetFrameStats().bytesAllocated, 0u);
    void* plain = mem::Allocate(16);
    EXPECT_NE(plain, nullptr);
    mem::Free(plain);
}

TEST(StdAllocator, CountsTheBytesHandedOut)
{
    StdAllocator allocator("test");
    void* a = allocator.Allocate(10, 8);
    void* b = allocator.Allocate(20, 8);
    // Totals count the requested bytes, 10 + 20 = 30, without padding or bookkeeping.
    EXPECT_EQ(allocator.TotalAllocated(), 30u);
    EXPECT_EQ(allocator.Size(a), 10u);
    allocator.Free(a);
    EXPECT_EQ(allocator.TotalAllocated(), 20u);
    // Freeing null is allowed and must leave the total at 20.
    allocator.Free(nullptr);
    EXPECT_EQ(allocator.Size(nullptr), 0u);
    allocator.Free(b);
    EXPECT_EQ(allocator.TotalAllocated(), 0u);
}

TEST(StdAllocator, HonoursEveryPowerOfTwoAlignment)
{
    StdAllocator allocator("aligned");
    for (uint64_t alignment : { 0u, 1u, 8u, 16u, 32u, 64u, 256u, 4096u }) {
        void* block = allocator.Allocate(100, alignment);
        ASSERT_NE(block, nullptr) << alignment;
        // Alignment 0 asks for the default, which must be at least 8.
        uint64_t expected = alignment == 0 ? 8 : alignment;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % expected, 0u) << alignment;
        EXPECT_EQ(allocator.Size(block), 100u);
        // Filling the whole block exposes bookkeeping that overlaps it, since Free and the final
        // total would then go wrong.
        std::memset(block, 0xAB, 100);
        allocator.Free(block);
    }
    EXPECT_EQ(allocator.TotalAllocated(), 0u);
}

TEST(StdAllocator, RefusesImpossibleRequestsWithoutCountingThem)
{
    StdAllocator allocator("refusing");
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    // Three kinds of refusal: a size 4 below the 64-bit maximum, an alignment of 24 that is not a
    // power of two, and an array whose byte count does not fit in 64 bits.
    EXPECT_EQ(allocator.Allocate(max - 4, 8), nullptr);
    EXPECT_EQ(allocator.Allocate(16, 24), nullptr);
    EXPECT_EQ(allocator.AllocateArray(max / 2, 3, 8), nullptr);
    EXPECT_EQ(allocator.TotalAllocated(), 0u);
    void* array = allocator.AllocateArray(4, 8, 8);
    EXPECT_EQ(allocator.Size(array), 32u);
    allocator.Free(array);
}

TEST(HeapAllocator, ReportsItsParentsTotals)
{
    StdAllocator parent("parent");
    HeapAllocator heap(parent, "child");
    void* direct = parent.Allocate(5, 8);
    void* viaHeap = heap.Allocate(7, 8);
    // The heap reports its parent's total, so the 5 bytes allocated directly count too: 5 + 7 =
    // 12.
    EXPECT_EQ(heap.TotalAllocated(), 12u);
    EXPECT_EQ(heap.Size(viaHeap), 7u);
    heap.Free(viaHeap);
    parent.Free(direct);
    EXPECT_EQ(heap.TotalAllocated(), 0u);
    EXPECT_EQ(heap.GetName(), "child");
}

TEST(LinearAllocator, BumpsWithAlignmentAndRefusesWhatDoesNotFit)
{
    // The buffer's own alignment of 16 makes the expected offsets below exact.
    alignas(16) unsigned char buffer[16];
    LinearAllocator allocator(buffer, 16);
    EXPECT_EQ(allocator.Allocate(3, 1), buffer);
    // Offset 3 is rounded up to 4, and 4 more bytes bring the used size to 8, padding included.
    EXPECT_EQ(allocator.Allocate(4, 4), buffer + 4);
    EXPECT_EQ(allocator.GetAllocatedSize(), 8u);
    // Refused calls must not move the offset; the 8-byte request further down still gets the
    // second half of the buffer.
    EXPECT_EQ(allocator.Allocate(9, 1), nullptr);
    EXPECT_EQ(allocator.Allocate(1, 0), nullptr);
    EXPECT_EQ(allocator.Allocate(1, 3), nullptr);
    // 8 bytes remain, but alignment 16 would need a gap of 8 first.
    EXPECT_EQ(allocator.Allocate(1, 16), nullptr);
    EXPECT_EQ(allocator.Allocate(8, 8), buffer + 8);
    allocator.Reset();
    EXPECT_EQ(allocator.GetAllocatedSize(), 0u);
    EXPECT_EQ(allocator.Allocate(16, 16), buffer);
}

TEST(DynamicLinearAllocator, ChainsBlocksAndReusesThemAfterReset)
{
    DynamicLinearAllocator allocator(1024);
    EXPECT_EQ(allocator.Capacity(), 1024u);
    void* first = allocator.Allocate(600, 4);
    // Only 424 of 1024 bytes are left after the first request, so a second block is chained and
    // the capacity doubles.
    void* second = allocator.Allocate(600, 4);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(allocator.Capacity(), 2048u);
    // Refused although a block has 1024 bytes, and no block is added for it: the capacity is still
    // 2048 below.
    EXPECT_EQ(allocator.Allocate(1021, 4), nullptr);
    EXPECT_EQ(allocator.GetAllocatedSize(), 1200u);
    // 400 bytes fit behind a 600-byte request, since 1000 is within 1024.
    void* third = allocator.Allocate(400, 4);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(allocator.Capacity(), 2048u);

    allocator.Reset();
    EXPECT_EQ(allocator.GetAllocatedSize(), 0u);
    // Reset keeps the blocks and their order, so the same requests return the same addresses
    // without new capacity.
    EXPECT_EQ(allocator.Allocate(600, 4), first);
    EXPECT_EQ(allocator.Allocate(600, 4), second);
    EXPECT_EQ(allocator.Capacity(), 2048u);
    EXPECT_EQ(allocator.GetAllocatedSize(), 1200u);
}
