/*
 * Checks how a buffer allocator carves ranges out of fixed-size blocks, merges them again when
 * freed and hands empty blocks back, and how a manager picks an allocator from buffer type and
 * dynamic flag. The fixture joins one allocator to a recording back end, whose call log shows what
 * reached the graphics layer and how many resources are still live. Tests allocate from a shared
 * data array, compare the entry and free lists as plain values, then free and look at the
 * statistics. A back end has to be set before the first allocation, because without one a request
 * returns null.
 */
#include <kevra/renderer/buffer_manager.h>
#include <kevra/renderer/testing/recording_backend.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kr = kevra::render;

namespace {

// This is 4194304 bytes, the size seen in the recorded Allocate calls; the literal sizes in the
// tests below are worked out from it.
constexpr uint32_t kBlock = kr::BufferAllocator::kBlockSize;

// One allocator over a recording back end of its own.
class BufferAllocatorTest : public ::testing::Test {
protected:
    BufferAllocatorTest() { allocator.SetBackend(&backend); }

    struct Range {
        // In the expected lists 1 stands for an allocated range and 0 for a free one.
        int32_t state;
        uint32_t offset;
        uint32_t size;
        bool operator==(const Range&) const = default;
    };
    // Copies the entries out as values, so that a whole block layout can be compared in one
    // expectation, in list order.
    std::vector<Range> Entries() const
    {
        std::vector<Range> ranges;
        for (const kr::BufferAllocatorEntry* entry : allocator.GetEntries())
            ranges.push_back({ entry->state, entry->offset, entry->size });
        return ranges;
    }
    std::vector<uint32_t> FreeOffsets() const
    {
        std::vector<uint32_t> offsets;
        for (const kr::BufferAllocatorEntry* entry : allocator.GetFreeEntries())
            offsets.push_back(entry->offset);
        return offsets;
    }

    // Members are built in this order and destroyed in reverse: the log must exist before the back
    // end takes it, and the allocator must go before the back end it holds a pointer to, since its
    // destructor still releases buffers there.
    std::shared_ptr<kr::testing::CallLog> calls = std::make_shared<kr::testing::CallLog>();
    kr::testing::RecordingBackend backend { calls };
    kr::BufferAllocator allocator { kr::kVertexBuffer, false };
    // One byte longer than a block, so that the largest request, kBlock + 1, still has that many
    // bytes to read.
    std::vector<char> data = std::vector<char>(kBlock + 1, 'x');
};

TEST_F(BufferAllocatorTest, FirstAllocationCarvesANewBlock)
{
    kr::BufferAllocatorEntry* entry = allocator.Alloc(data.data(), 100);
    ASSERT_NE(entry, nullptr);
    const kr::BufferAllocatorStats& stats = allocator.GetStats();
    EXPECT_EQ(stats.buffer_objects, 1);
    EXPECT_EQ(stats.buffer_bytes, kBlock);
    EXPECT_EQ(stats.allocations, 1);
    EXPECT_EQ(stats.allocated_bytes, 100u);
    // The block is split in two: 100 bytes in use, and a free remainder of 4194304 - 100 = 4194204
    // starting right behind them.
    EXPECT_EQ(Entries(), (std::vector<Range> { { 1, 0, 100 }, { 0, 100, 4194204 } }));
    EXPECT_EQ(calls->Matching("Allocate("), std::vector<std::string> { "Allocate(buffer 1, 4194304, static)" });
    EXPECT_EQ(calls->Matching("Upload("), std::vector<std::string> { "Upload(buffer 1, 0, 100)" });

    kr::BufferAllocatorEntry* second = allocator.Alloc(data.data(), 200);
    EXPECT_EQ(second->buffer, entry->buffer);
    // The second range begins where the first ends, with no gap, and needs no new buffer object.
    EXPECT_EQ(second->offset, 100u);
    EXPECT_EQ(allocator.GetStats().buffer_objects, 1);
    allocator.Free(entry);
    allocator.Free(second);
}

TEST_F(BufferAllocatorTest, OnlyDataLargerThanABlockGetsABufferOfItsOwn)
{
    // A request of exactly one block still counts as a normal one. The limit is crossed only at
    // kBlock + 1.
    kr::BufferAllocatorEntry* whole = allocator.Alloc(data.data(), kBlock);
    EXPECT_EQ(whole->state, kr::BufferAllocatorEntry::kAllocated);
    EXPECT_TRUE(allocator.GetFreeEntries().empty()) << "the whole free entry is consumed";
    kr::BufferAllocatorEntry* custom = allocator.Alloc(data.data(), kBlock + 1);
    EXPECT_EQ(custom->state, kr::BufferAllocatorEntry::kCustom);
    EXPECT_EQ(custom->offset, 0u);
    EXPECT_EQ(custom->buffer->GetSize(), static_cast<int>(kBlock + 1));
    EXPECT_EQ(allocator.GetStats().buffer_objects, 2);
    // One block plus the custom buffer: 4194304 + 4194305 = 8388609 bytes.
    EXPECT_EQ(allocator.GetStats().buffer_bytes, uint64_t(kBlock) * 2 + 1);
    EXPECT_EQ(allocator.GetEntries().back(), custom) << "custom buffers go to the tail";
    // A custom buffer holds a single entry, so freeing it releases the buffer object at once,
    // while the block stays because its own range is still in use.
    allocator.Free(custom);
    EXPECT_EQ(allocator.GetStats().buffer_objects, 1);
    EXPECT_EQ(allocator.GetStats().allocated_bytes, kBlock);
    allocator.Free(whole);
    EXPECT_EQ(allocator.GetStats().buffer_objects, 0);
    EXPECT_EQ(calls->live_resources, 0);
}

TEST_F(BufferAllocatorTest, FreeingLeavesAHoleThenMergesThenReleasesTheBlock)
{
    kr::BufferAllocatorEntry* first = allocator.Alloc(data.data(), 100);
    kr::BufferAllocatorEntry* second = allocator.Alloc(data.data(), 200);
    kr::BufferAllocatorEntry* third = allocator.Alloc(data.data(), 300);
    allocator.Free(second);
    // Both neighbours of the freed range are in use, so it stays a separate hole of 200 bytes. The
    // tail starts at 100 + 200 + 300 = 600.
    EXPECT_EQ(Entries(), (std::vector<Range> { { 1, 0, 100 }, { 0, 100, 200 }, { 1, 300, 300 }, { 0, 600, kBlock - 600 } }));
    EXPECT_EQ(FreeOffsets(), (std::vector<uint32_t> { 100, 600 })) << "the free list keeps block order";
    // The range 0 to 100 now touches the hole 100 to 300, and the two become one of 300 bytes. The
    // third range keeps that hole apart from the tail.
    allocator.Free(first);
    EXPECT_EQ(Entries(), (std::vector<Range> { { 0, 0, 300 }, { 1, 300, 300 }, { 0, 600, kBlock - 600 } }));
    EXPECT_EQ(allocator.GetStats().buffer_objects, 1);
    // This range has free neighbours on both sides: 0 to 300, 300 to 600 and 600 to the end join
    // into one free range covering the block, which is what lets it be released.
    allocator.Free(third);
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(allocator.GetStats().buffer_objects, 0);
    EXPECT_EQ(allocator.GetStats().buffer_bytes, 0u);
    EXPECT_EQ(allocator.GetStats().allocations, 0);
    EXPECT_EQ(allocator.GetStats().allocated_bytes, 0u);
    EXPECT_EQ(calls->live_resources, 0) << "the empty block went back at once";
}

TEST_F(BufferAllocatorTest, ARequestNoFreeRangeHoldsTakesANewBlock)
{
    // Two holes of 3 MiB and 1 MiB - 100 in one block: 4 MiB free, but no range of 3.5 MiB.
    kr::BufferAllocatorEntry* a = allocator.Alloc(data.data(), 3145728);
    // This entry sits at offset 3145728 and keeps the hole left by the first one from merging with
    // the tail. Without it the block would be empty after the Free below and would go back to the
    // back end.
    kr::BufferAllocatorEntry* b = allocator.Alloc(data.data(), 100);
    allocator.Free(a);
    kr::BufferAllocatorEntry* c = allocator.Alloc(data.data(), 3670016);
    EXPECT_NE(c->buffer, b->buffer);
    EXPECT_EQ(allocator.GetStats().buffer_objects, 2);
    EXPECT_EQ(allocator.GetEntries().front(), c) << "a new block goes to the head";
}

TEST_F(BufferAllocatorTest, SearchResumesWhereTheLastOneSucceeded)
{
    // Holes at 0 (100 bytes) and 200 (100 bytes), then the block's tail.
    kr::BufferAllocatorEntry* a = allocator.Alloc(data.data(), 100);
    // The two kept entries separate the holes: this one lies between 0 and 200, the other between
    // 200 and the tail at 400. Without them the freed ranges would merge.
    kr::BufferAllocatorEntry* keep1 = allocator.Alloc(data.data(), 100);
    kr::BufferAllocatorEntry* b = allocator.Alloc(data.data(), 100);
    kr::BufferAllocatorEntry* keep2 = allocator.Alloc(data.data(), 100);
    allocator.Free(a);
    allocator.Free(b);
    ASSERT_EQ(FreeOffsets(), (std::vector<uint32_t> { 0, 200, 400 }));
    // 150 bytes fit only the tail: the two holes before it rotate behind it.
    kr::BufferAllocatorEntry* big = allocator.Alloc(data.data(), 150);
    EXPECT_EQ(big->offset, 400u);
    // The tail shrank from offset 400 to 400 + 150 = 550 and now heads the list.
    EXPECT_EQ(FreeOffsets(), (std::vector<uint32_t> { 550, 0, 200 }));
    // The next small request is served from the tail, where the search now starts.
    kr::BufferAllocatorEntry* small = allocator.Alloc(data.data(), 50);
    // The hole at 0 has 100 bytes and could hold these 50, so offset 550 shows that the search
    // does not start again from the lowest offset.
    EXPECT_EQ(small->offset, 550u);
    for (kr::BufferAllocatorEntry* entry : { keep1, keep2, big, small })
        allocator.Free(entry);
    EXPECT_EQ(allocator.GetStats().buffer_objects, 0);
}

TEST_F(BufferAllocatorTest, DestructionReleasesEveryBufferObject)
{
    {
        // Uses the fixture's back end but not its allocator, which has allocated nothing here, so
        // the live count belongs to this allocator alone.
        kr::BufferAllocator other(kr::kIndexBuffer, true);
        other.SetBackend(&backend);
        other.Alloc(data.data(), 10);
        other.Alloc(data.data(), kBlock);
        other.Alloc(data.data(), kBlock + 1);
        // Three buffers: the 10 bytes open a block, a full block no longer fits in the 4194294
        // bytes left and opens a second, and kBlock + 1 gets a custom one. None of the entries is
        // freed, so the destructor has to release them.
        EXPECT_EQ(calls->live_resources, 3);
        EXPECT_EQ(calls->Count("Allocate(buffer 1, 4194304, dynamic)"), 1);
    }
    EXPECT_EQ(calls->live_resources, 0);
}

TEST_F(BufferAllocatorTest, WithoutABackEndNothingIsAllocated)
{
    kr::BufferAllocator orphan(kr::kVertexBuffer, false); // the renderer has no back end in this test
    EXPECT_EQ(orphan.Alloc(data.data(), 10), nullptr);
    EXPECT_EQ(orphan.GetStats().allocations, 0);
}

TEST(BufferManager, RoutesByTypeAndDynamicFlag)
{
    auto calls = std::make_shared<kr::testing::CallLog>();
    kr::testing::RecordingBackend backend(calls);
    kr::BufferManager manager;
    manager.SetBackend(&backend);
    struct Case {
        kr::BufferType type;
        bool dynamic;
        kr::BufferAllocator* expected;
    };
    // The index row asks with the dynamic flag set but expects the allocator of the request
    // without it. The last row uses a type value that has no allocator.
    const Case cases[] = {
        { kr::kVertexBuffer, false, manager.DetermineAllocator(kr::kVertexBuffer, false) },
        { kr::kVertexBuffer, true, manager.DetermineAllocator(kr::kVertexBuffer, true) },
        { kr::kIndexBuffer, true, manager.DetermineAllocator(kr::kIndexBuffer, false) },
        { static_cast<kr::BufferType>(7), false, nullptr },
    };
    EXPECT_TRUE(cases[1].expected->IsDynamic());
    EXPECT_FALSE(cases[2].expected->IsDynamic()) << "index data is never dynamic";
    EXPECT_NE(cases[0].expected, cases[1].expected);
    char bytes[16] = {};
    // The counts below are absolute, so each allocator must be empty when its row starts: one
    // allocation, and one whole block even though only 16 bytes are asked for.
    for (const Case& c : cases) {
        EXPECT_EQ(manager.DetermineAllocator(c.type, c.dynamic), c.expected);
        kr::GPUBuffer* buffer = manager.Alloc(c.type, bytes, 16, c.dynamic);
        EXPECT_EQ(buffer != nullptr, c.expected != nullptr);
        const kr::BufferAllocatorStats& stats = manager.GetStats(c.type, c.dynamic);
        EXPECT_EQ(stats.allocations, c.expected ? 1 : 0);
        EXPECT_EQ(stats.buffer_bytes, c.expected ? kBlock : 0u);
        // In the row without an allocator the buffer is null, so Free has to accept null here as
        // well as in the direct call after the loop.
        manager.Free(buffer);
        EXPECT_EQ(manager.GetStats(c.type, c.dynamic).allocations, 0);
    }
    manager.Free(nullptr);
    EXPECT_EQ(calls->live_resources, 0);
}

} // namespace
