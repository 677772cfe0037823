/*
 * Checks meshes in main memory and the manager that places them in shared GPU buffers. A Mesh
 * keeps raw vertex and index bytes, and the functions that append to it check their input first,
 * so a refused call leaves the destination as it was. MeshManager gives each mesh ranges inside
 * blocks of a BufferManager, counts their bytes against a budget and evicts the least recently
 * used cached meshes, but no static ones. The owner of a cached mesh hands in a slot that the
 * manager empties when the mesh goes. The last test follows the renderer's own static meshes from
 * a new context to its loss.
 */
#include "renderer_fixture.h"

#include <kevra/renderer/mesh.h>
#include <kevra/renderer/mesh_manager.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kr = kevra::render;

namespace {

// Copies the indices out for comparison. It reads them as 16-bit values, so it fits only kIndex16
// meshes; Indices32 is for the others.
std::vector<uint16_t> Indices16(const kr::Mesh& mesh)
{
    return std::vector<uint16_t>(mesh.MapIndex(0), mesh.MapIndex(0) + mesh.GetIndexCount());
}

std::vector<uint32_t> Indices32(const kr::Mesh& mesh)
{
    return std::vector<uint32_t>(mesh.MapIndex32(0), mesh.MapIndex32(0) + mesh.GetIndexCount());
}

// A type-0 mesh of `count` vertices at (i, 10 i).
kr::Mesh Points(int count, kr::IndexType indexType = kr::kIndex16)
{
    // Starts with no vertices and appends them one by one. It adds no indices, and the index type
    // still matters, because meshes that differ in it can't be joined.
    kr::Mesh mesh(kr::kVertexP, 0, 0, indexType);
    for (int i = 0; i < count; ++i) {
        kr::VertexP v { float(i), float(10 * i) };
        kr::AddVertices(mesh, &v, 1);
    }
    return mesh;
}

TEST(Mesh, SizesFollowTheLayoutAndIndexType)
{
    kr::Mesh mesh(kr::kVertexPTC, 4, 6, kr::kIndex16);
    // Sizes are count times element size: 4 × 20 bytes here, 2 × 28 for the wide mesh. Its three
    // 32-bit indices take the same 12 bytes as six 16-bit ones.
    EXPECT_EQ(mesh.GetVertexBytes().size(), 80u);
    EXPECT_EQ(mesh.GetIndexBytes().size(), 12u);
    EXPECT_EQ(mesh.GetVertexCount(), 4);
    EXPECT_EQ(mesh.GetIndexCount(), 6);
    kr::Mesh wide(kr::kVertexPTTS, 2, 3, kr::kIndex32);
    EXPECT_EQ(wide.GetVertexBytes().size(), 56u);
    EXPECT_EQ(wide.GetIndexBytes().size(), 12u);

    for (int i = 0; i < 6; ++i)
        *mesh.MapIndex(i) = static_cast<uint16_t>(i + 1);
    mesh.ResizeIndex(3);
    EXPECT_EQ(Indices16(mesh), (std::vector<uint16_t> { 1, 2, 3 }));
    // Growing after a shrink gives zeros, not the 4 and 5 that stood there before, so stale
    // indices can't come back.
    mesh.ResizeIndex(5);
    EXPECT_EQ(Indices16(mesh), (std::vector<uint16_t> { 1, 2, 3, 0, 0 }));

    LogCapture log;
    // A type outside the known ones has no vertex size, so the mesh stays empty and a message is
    // logged.
    kr::Mesh unknown(static_cast<kr::VertexType>(6), 4, 0, kr::kIndex16);
    EXPECT_EQ(unknown.GetVertexCount(), 0);
    EXPECT_TRUE(log.Contains("unknown vertex type 6"));
}

TEST(Mesh, InstancedUnitQuadsNumberTheirSquares)
{
    kr::Mesh mesh = kr::GenerateInstancedUnitQuads(2);
    EXPECT_EQ(mesh.GetVertexType(), kr::kVertexPI);
    EXPECT_EQ(mesh.GetVertexCount(), 8);
    // Each square has 4 vertices and 6 indices, and the second square's indices are the first's
    // plus 4.
    EXPECT_EQ(Indices16(mesh), (std::vector<uint16_t> { 0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6 }));
    for (int i = 0; i < 8; ++i) {
        kr::VertexPI v;
        // The mesh holds untyped bytes, so a vertex is copied out instead of being read through a
        // cast pointer.
        std::memcpy(&v, mesh.MapVertex(i), sizeof(v));
        EXPECT_EQ(v.instance, i < 4 ? 0.0f : 1.0f);
    }
    // 65536 index values at 4 vertices a square give 16384 squares. A larger request is cut to
    // that, so callers can't assume they got the number they asked for.
    EXPECT_EQ(kr::GenerateInstancedUnitQuads(20000).GetVertexCount(), 4 * 16384) << "16-bit indices end there";
}

TEST(Mesh, FixedQuadsHaveTheirLayouts)
{
    EXPECT_EQ(kr::GenerateQuad().GetVertexType(), kr::kVertexP);
    EXPECT_EQ(kr::GenerateTexturedQuad().GetVertexType(), kr::kVertexPT);
    kr::Mesh unit = kr::GenerateUnitQuadPTC();
    EXPECT_EQ(unit.GetVertexType(), kr::kVertexPTC);
    EXPECT_EQ(Indices16(unit), (std::vector<uint16_t> { 0, 1, 3, 3, 1, 2 }));
    kr::VertexPTC corner;
    std::memcpy(&corner, unit.MapVertex(2), sizeof(corner));
    EXPECT_EQ(corner.x, 1.0f);
    EXPECT_EQ(corner.v, 1.0f);
    EXPECT_EQ(corner.color, 0xFFFFFFFFu);
    kevra::Bounds2Df bounds = kr::ComputeBoundsForVertexRange(kr::GenerateQuad(), 0, 4);
    EXPECT_EQ(bounds, kevra::Bounds2Df({ -1, -1 }, { 1, 1 }));
    // An empty range yields cleared bounds, which is different from a box of zero size at some
    // point.
    EXPECT_TRUE(kr::ComputeBoundsForVertexRange(kr::GenerateQuad(), 1, 0).IsCleared());
    // The arguments are the first vertex and a count, so this covers vertices 2 and 3.
    EXPECT_EQ(kr::ComputeBoundsForVertexRange(Points(5), 2, 2), kevra::Bounds2Df({ 2, 20 }, { 3, 30 }));
}

TEST(Mesh, AppendingWithABaseVertexShiftsTheIndices)
{
    kr::Mesh source = Points(3);
    const uint16_t triangle[3] = { 0, 1, 2 };
    kr::AddIndices(source, triangle, 3);
    kr::Mesh destination = Points(10);
    // The base equals the destination's vertex count before the call, which makes the shifted
    // indices name the vertices appended with them.
    ASSERT_TRUE(kr::AddMeshWithBaseVertex(destination, source, 10));
    EXPECT_EQ(destination.GetVertexCount(), 13);
    EXPECT_EQ(Indices16(destination), (std::vector<uint16_t> { 10, 11, 12 }));
    // AddMesh copies the indices unshifted: 0, 1, 2 still name the destination's first vertices,
    // not the ones just added.
    ASSERT_TRUE(kr::AddMesh(destination, source));
    EXPECT_EQ(Indices16(destination), (std::vector<uint16_t> { 10, 11, 12, 0, 1, 2 }));
    EXPECT_EQ(destination.GetVertexCount(), 16);
}

// 16-bit indices end at 65,535: a base vertex that would carry one past it is refused
// instead of wrapping onto vertex 0.
TEST(Mesh, BaseVertexIndicesStayInTheSixteenBitRange)
{
    LogCapture log;
    // The larger index decides: 65500 + 35 = 65535 just fits, and 65501 + 35 = 65536 doesn't.
    const uint16_t indices[2] = { 0, 35 };
    kr::Mesh mesh = Points(0);
    EXPECT_TRUE(kr::AddIndicesWithBaseVertex(mesh, indices, 2, 65500));
    EXPECT_EQ(Indices16(mesh), (std::vector<uint16_t> { 65500, 65535 }));
    EXPECT_FALSE(kr::AddIndicesWithBaseVertex(mesh, indices, 2, 65501));
    EXPECT_FALSE(kr::AddIndicesWithBaseVertex(mesh, indices, 2, -1));
    EXPECT_EQ(mesh.GetIndexCount(), 2) << "a refused call appends nothing";
    EXPECT_TRUE(log.Contains("outside 0 … 65535"));

    // The source gets 36 vertices so that its index 35 names a real one and only the base vertex
    // can be the reason for a refusal.
    kr::Mesh source = Points(36);
    kr::AddIndices(source, indices, 2);
    kr::Mesh destination = Points(0);
    EXPECT_FALSE(kr::AddMeshWithBaseVertex(destination, source, 65501));
    EXPECT_EQ(destination.GetVertexCount(), 0) << "neither vertices nor indices were appended";
    // The destination is empty, yet a base of 65500 is accepted: only the index range is checked,
    // and choosing a base that matches the vertices is up to the caller.
    EXPECT_TRUE(kr::AddMeshWithBaseVertex(destination, source, 65500));
}

TEST(Mesh, AppendingRefusesMeshesOfAnotherLayout)
{
    LogCapture log;
    kr::Mesh points = Points(2);
    kr::Mesh quad = kr::GenerateTexturedQuad();
    // The first pair differs in vertex type and the second only in index type; either is enough
    // for a refusal.
    EXPECT_FALSE(kr::AddMesh(points, quad));
    EXPECT_FALSE(kr::AddMeshWithBaseVertex(points, Points(2, kr::kIndex32), 0));
    EXPECT_EQ(points.GetVertexCount(), 2);
    EXPECT_TRUE(log.Contains("different vertex or index types"));
}

TEST(Mesh, CopySubmesh32AppendsFreshVerticesWithSequentialIndices)
{
    kr::Mesh source = Points(6, kr::kIndex32);
    const uint32_t indices[3] = { 1, 5, 2 };
    kr::AddIndices(source, indices, 3);
    kr::Mesh destination = Points(3, kr::kIndex32);
    // The range counts indices, not vertices: index positions 1 and 2 hold 5 and 2, so those
    // vertices are copied. They are numbered on from the destination's 3 vertices, as 3 and 4.
    ASSERT_TRUE(kr::CopySubmesh32(destination, source, 1, 2));
    EXPECT_EQ(destination.GetVertexCount(), 5);
    EXPECT_EQ(Indices32(destination), (std::vector<uint32_t> { 3, 4 }));
    kr::VertexP copied[2];
    std::memcpy(copied, destination.MapVertex(3), sizeof(copied));
    EXPECT_EQ(copied[0].x, 5.0f);
    EXPECT_EQ(copied[1].x, 2.0f);

    LogCapture log;
    // Positions 2 and 3 are asked for, but the source has only three indices, 0 to 2.
    EXPECT_FALSE(kr::CopySubmesh32(destination, source, 2, 2)) << "past the source's indices";
    // The source's vertices are 0 to 5. AddIndices takes the 6 without checking it against them,
    // so the copy has to catch it.
    const uint32_t stray = 6;
    kr::AddIndices(source, &stray, 1);
    EXPECT_FALSE(kr::CopySubmesh32(destination, source, 3, 1)) << "an index naming no vertex";
    EXPECT_EQ(destination.GetVertexCount(), 5);
}

// A mesh manager over its own buffers and a recording back end.
class MeshManagerTest : public ::testing::Test {
protected:
    // The buffer manager needs its back end before a test allocates the first mesh.
    MeshManagerTest() { buffers.SetBackend(&backend); }
    ~MeshManagerTest() override { meshes.Clear(); }

    // A mesh of 400 data bytes: 48 vertices of type 0 and 8 16-bit indices.
    kr::MeshManagerEntry* Cached(kr::MeshManagerEntry** slot)
    {
        std::vector<uint8_t> vertices(384), indices(16);
        // The manager writes the new entry into the slot and remembers the slot, so that it can
        // set it to null when the mesh is evicted or deleted.
        return meshes.AllocCachedMesh(kr::kVertexP, vertices.data(), 384, indices.data(), 16, slot, false);
    }

    // The owners' slots outlive the manager's last clear, which empties them.
    kr::MeshManagerEntry *first = nullptr, *second = nullptr, *third = nullptr;
    std::shared_ptr<kr::testing::CallLog> calls = std::make_shared<kr::testing::CallLog>();
    kr::testing::RecordingBackend backend { calls };
    kr::BufferManager buffers;
    // Each of these members uses the one declared before it, and reverse destruction takes the
    // users down first, so the order has to stay.
    kr::MeshManager meshes { buffers };
};

TEST_F(MeshManagerTest, TheLeastRecentlyUsedCachedMeshIsEvictedOverBudget)
{
    meshes.Init(1000);
    Cached(&first);
    Cached(&second);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(meshes.GetStats().bytes_in_use, 800);
    // The budget holds two meshes of 400 bytes. The third brings the total to 1200, and dropping
    // the oldest returns it to 800.
    Cached(&third);
    EXPECT_EQ(first, nullptr) << "the evicted owner's slot reads empty";
    EXPECT_NE(second, nullptr);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(meshes.GetStats().meshes, 2);
    EXPECT_EQ(meshes.GetStats().bytes_in_use, 800);
}

TEST_F(MeshManagerTest, ALookupMakesAMeshTheMostRecentlyUsed)
{
    meshes.Init(1000);
    Cached(&first);
    Cached(&second);
    // The lookup moves the first mesh ahead of the second, so the next allocation evicts the
    // second instead.
    EXPECT_EQ(meshes.GetCachedMesh(first), first);
    Cached(&third);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    // The slot is null after the eviction, and looking up null is allowed and returns null, so
    // owners need no check of their own before asking.
    EXPECT_EQ(meshes.GetCachedMesh(second), nullptr);
    kr::MeshManagerStats stats = meshes.GetStats();
    EXPECT_EQ(stats.lookups, 2) << "a lookup of none counts";
    EXPECT_EQ(stats.hits, 1) << "but is no hit";
    EXPECT_EQ(stats.budget, 1000);
}

TEST_F(MeshManagerTest, LookingUpTheMostRecentMeshKeepsTheCacheIntact)
{
    meshes.Init(1000);
    Cached(&first);
    Cached(&second);
    // Moving an entry to the front when it is already there must not cut the rest off the list, or
    // eviction would no longer find the first mesh.
    EXPECT_EQ(meshes.GetCachedMesh(second), second); // already in front
    EXPECT_EQ(meshes.GetCachedMesh(second), second);
    Cached(&third); // the list still reaches the least recently used one
    EXPECT_EQ(first, nullptr);
    EXPECT_NE(second, nullptr);
    meshes.DeleteCachedMesh(second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(meshes.GetStats().meshes, 1);
}

TEST_F(MeshManagerTest, StaticMeshesCountTowardsTheBudgetButAreNeverEvicted)
{
    meshes.Init(1000);
    kr::GPUMesh* quad = meshes.AllocStaticMesh(kr::GenerateQuad(), false);
    std::vector<uint8_t> big(1200);
    // With 1200 + 12 bytes here and 32 + 12 for the quad, the static meshes alone exceed the
    // budget of 1000.
    kr::GPUMesh* large = meshes.AllocStaticMesh(kr::kVertexP, big.data(), 1200, big.data(), 12, false);
    ASSERT_NE(quad, nullptr);
    ASSERT_NE(large, nullptr);
    // These slots are locals, unlike the fixture's. Both entries are gone before the test returns,
    // so the final clear in the destructor doesn't write to dead variables.
    kr::MeshManagerEntry* cached = nullptr;
    Cached(&cached);
    EXPECT_NE(cached, nullptr) << "a mesh is never evicted by its own allocation";
    kr::MeshManagerEntry* next = nullptr;
    // Still over budget, the manager evicts the one cached mesh it may touch, leaving the two
    // static ones and the new one.
    Cached(&next);
    EXPECT_EQ(cached, nullptr);
    EXPECT_EQ(meshes.GetCachedMesh(static_cast<kr::MeshManagerEntry*>(quad)), quad);
    EXPECT_EQ(meshes.GetStats().meshes, 3) << "both static meshes stay, over budget";
    meshes.DeleteStaticMesh(large);
    meshes.DeleteCachedMesh(next);
    EXPECT_EQ(next, nullptr) << "deleting clears the owner's slot";
    // Null is accepted and changes nothing: the bytes left are those of the quad alone.
    meshes.DeleteMesh(nullptr);
    EXPECT_EQ(meshes.GetStats().bytes_in_use, 32 + 12);
    meshes.Clear();
    EXPECT_EQ(meshes.GetStats().meshes, 0);
    EXPECT_EQ(meshes.GetStats().lookups, 0);
    // Clearing gives the buffer blocks back to the back end as well, beyond forgetting the meshes.
    EXPECT_EQ(calls->live_resources, 0);
}

TEST_F(MeshManagerTest, MeshesShareBlocksAndVertexUpdatesStayInTheirRange)
{
    kr::GPUMesh* a = meshes.AllocStaticMesh(kr::GenerateQuad(), false);
    // Its vertices are dynamic but its indices aren't, so the vertices go to another block while
    // the indices follow the first quad's 12 bytes.
    kr::GPUMesh* b = meshes.AllocStaticMesh(kr::GenerateTexturedQuad(), true);
    kr::GPUMesh* c = meshes.AllocStaticMesh(kr::GenerateUnitQuadPTC(), false);
    EXPECT_EQ(a->vertices.buffer, c->vertices.buffer);
    // The first quad's vertices take 4 × 8 = 32 bytes of the shared block.
    EXPECT_EQ(c->vertices.offset, 32u);
    EXPECT_NE(a->vertices.buffer, b->vertices.buffer) << "dynamic vertices have their own blocks";
    EXPECT_EQ(a->indices.buffer, b->indices.buffer);
    EXPECT_EQ(b->indices.offset, 12u);
    EXPECT_EQ(c->vertex_type, kr::kVertexPTC);

    calls->Clear();
    char bytes[20] = {};
    // The offset counts from the mesh's own 80 bytes: 60 + 20 just fits, and the upload lands at
    // 32 + 60 = 92 in the block.
    EXPECT_TRUE(meshes.UpdateVertices(c, 60, 20, bytes));
    EXPECT_EQ(calls->Matching("Upload("), std::vector<std::string> { "Upload(buffer 1, 92, 20)" });
    LogCapture log;
    EXPECT_FALSE(meshes.UpdateVertices(c, 61, 20, bytes));
    // 0xFFFFFFF0 + 20 wraps to 4 in 32 bits, so a plain sum would seem to fit. The range check
    // must not be fooled by that, or the write would hit a neighbour's bytes.
    EXPECT_FALSE(meshes.UpdateVertices(c, 0xFFFFFFF0u, 20, bytes));
    EXPECT_EQ(calls->Count("Upload("), 1);
}

using RendererMeshTest = RendererFixture;

TEST_F(RendererMeshTest, StaticMeshesLiveInTheMeshManagerWhileTheBackEndIsUp)
{
    // Has to be set before Init. The mesh budget becomes a quarter of it, 988 / 4 = 247 MiB.
    kevra::RendererConfig::Get().video_memory_size = 988;
    renderer.Init();
    renderer.OnNewContext();
    kr::MeshManager* meshes = kr::GetMeshManager();
    EXPECT_EQ(meshes->GetBudget(), 247u * 1048576);
    EXPECT_EQ(meshes->GetStats().meshes, 4);
    // Vertex and index bytes of the quad, the textured quad, eight instanced squares and
    // the coloured unit quad.
    EXPECT_EQ(meshes->GetBytesInUse(), (32u + 12) + (64 + 12) + (512 + 96) + (80 + 12));
    // The mesh named unit quad is the instanced one: eight squares of 4 vertices at 16 bytes, 512
    // in all.
    EXPECT_EQ(renderer.GetUnitQuadMesh()->vertex_type, kr::kVertexPI);
    EXPECT_EQ(renderer.GetUnitQuadMesh()->vertices.size, 8u * 64);
    EXPECT_EQ(renderer.GetTexturedQuadMesh()->vertices.offset, 32u) << "static meshes share one block";
    EXPECT_EQ(kr::GetBufferManager()->GetStats(kr::kVertexBuffer, false).buffer_objects, 1);
    // Losing the context frees the meshes and their blocks and makes the renderer's mesh pointers
    // null, so a pointer fetched earlier must not be used again.
    renderer.OnContextLoss();
    EXPECT_EQ(meshes->GetStats().meshes, 0);
    EXPECT_EQ(renderer.GetQuadMesh(), nullptr);
    EXPECT_EQ(kr::GetBufferManager()->GetStats(kr::kIndexBuffer, false).buffer_objects, 0);
}

} // namespace
