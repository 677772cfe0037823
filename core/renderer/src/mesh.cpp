/*
 * Builds and joins meshes kept as raw vertex and index bytes, whose element sizes follow from the
 * mesh's vertex and index types. The generators make quads, and the Add functions append to an
 * existing mesh. Functions that can refuse their input check it before they grow the destination,
 * so a false result leaves it unchanged.
 */
#include <kevra/renderer/mesh.h>

#include <kevra/foundation/log.h>

#include <algorithm>
#include <cstring>

namespace kevra::render {

namespace {

// Two triangles that share the edge between corners 1 and 3, both wound the same way.
constexpr uint16_t kQuadIndices[6] = { 0, 1, 3, 3, 1, 2 };
constexpr VertexP kQuadVertsP[4] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
constexpr VertexPT kQuadVertsPT[4] = { { -1, -1, 0, 0 }, { 1, -1, 1, 0 }, { 1, 1, 1, 1 }, { -1, 1, 0, 1 } };
// These corners run 0,0 to 0,1 to 1,1, the opposite way round from the -1 … 1 quads, so their
// triangles have the opposite winding.
constexpr VertexPTC kUnitQuadVertsPTC[4] = {
    { 0, 0, 0, 0, 0xFFFFFFFFu },
    { 0, 1, 0, 1, 0xFFFFFFFFu },
    { 1, 1, 1, 1, 0xFFFFFFFFu },
    { 1, 0, 1, 0, 0xFFFFFFFFu },
};
// The most quads that 16-bit indices can reach: 4 * 16384 is 65536 vertices, the last of them
// 65535.
constexpr int kMaxInstancedQuads = 16384;

template <typename Vertex>
Mesh QuadMesh(VertexType type, const Vertex (&vertices)[4])
{
    // Starts empty because the Add functions append; a count given here would leave zeroed
    // vertices in front. The type has to match Vertex, as its size sets how many bytes are copied.
    Mesh mesh(type, 0, 0, kIndex16);
    AddVertices(mesh, vertices, 4);
    AddIndices(mesh, kQuadIndices, 6);
    return mesh;
}

bool SameLayout(const Mesh& a, const Mesh& b, const char* caller)
{
    if (a.GetVertexType() == b.GetVertexType() && a.GetIndexSize() == b.GetIndexSize())
        return true;
    LogError("%s: meshes of different vertex or index types", caller);
    return false;
}

// Tells whether the indices still fit 16 bits after baseVertex is added. Indices 0 … 3 fit with a
// base of 65532, not with 65533; a negative base is fine while the lowest index stays at 0 or
// above.
bool Fits16Bit(const uint16_t* indices, int count, int baseVertex, const char* caller)
{
    // With no indices there is no minimum or maximum to read.
    if (count <= 0)
        return true;
    auto [low, high] = std::minmax_element(indices, indices + count);
    // The sums use 64 bits so that a large base cannot overflow an int.
    int64_t lowest = int64_t(*low) + baseVertex;
    int64_t highest = int64_t(*high) + baseVertex;
    if (lowest >= 0 && highest <= 65535)
        return true;
    LogError("%s: base vertex %d takes indices outside 0 … 65535", caller, baseVertex);
    return false;
}

} // namespace

Mesh::Mesh(VertexType vertexType, int vertexCount, int indexCount, IndexType indexType)
    : m_vertexType(vertexType)
    , m_vertexSize(render::GetVertexSize(vertexType))
    , m_indexType(indexType)
    , m_indexSize(indexType == kIndex16 ? 2 : 4)
{
    // An unknown type is logged but still gives a mesh; its vertex size is 0, so it holds no
    // vertices.
    if (m_vertexSize == 0)
        LogError("Mesh: unknown vertex type %d", static_cast<int>(vertexType));
    ResizeVertex(vertexCount);
    ResizeIndex(indexCount);
}

int Mesh::GetVertexCount() const
{
    // The size is 0 for an unknown vertex type, which must not be divided by.
    return m_vertexSize == 0 ? 0 : static_cast<int>(m_vertices.size()) / m_vertexSize;
}

// Added vertices are zeroed and a negative count means none. Growing may move the bytes, so
// pointers from an earlier MapVertex must not be kept.
void Mesh::ResizeVertex(int count)
{
    m_vertices.resize(static_cast<std::size_t>(std::max(count, 0)) * static_cast<std::size_t>(m_vertexSize), 0);
}

void Mesh::ResizeIndex(int count)
{
    m_indices.resize(static_cast<std::size_t>(std::max(count, 0)) * static_cast<std::size_t>(m_indexSize), 0);
}

Mesh GenerateQuad()
{
    return QuadMesh(kVertexP, kQuadVertsP);
}

Mesh GenerateTexturedQuad()
{
    return QuadMesh(kVertexPT, kQuadVertsPT);
}

Mesh GenerateUnitQuadPTC()
{
    return QuadMesh(kVertexPTC, kUnitQuadVertsPTC);
}

Mesh GenerateInstancedUnitQuads(int count)
{
    count = std::clamp(count, 0, kMaxInstancedQuads);
    Mesh mesh(kVertexPI, 4 * count, 6 * count, kIndex16);
    for (int k = 0; k < count; ++k) {
        float instance = static_cast<float>(k);
        const VertexPI corners[4] = { { 0, 0, 0, instance }, { 0, 1, 0, instance }, { 1, 1, 0, instance }, { 1, 0, 0, instance } };
        std::memcpy(mesh.MapVertex(4 * k), corners, sizeof(corners));
        for (int i = 0; i < 6; ++i)
            *mesh.MapIndex(6 * k + i) = static_cast<uint16_t>(4 * k + kQuadIndices[i]);
    }
    return mesh;
}

// Treats the first two floats of each vertex as its position. The range is cut to the mesh: first
// -2 with count 5 covers at most vertices 0 to 2, and an empty range gives the default bounds.
Bounds2Df ComputeBoundsForVertexRange(const Mesh& mesh, int first, int count)
{
    Bounds2Df bounds;
    int last = std::min(first + count, mesh.GetVertexCount());
    for (int i = std::max(first, 0); i < last; ++i) {
        float position[2];
        // Copied out because the vertex bytes are not float objects to be read through a cast
        // pointer.
        std::memcpy(position, mesh.MapVertex(i), sizeof(position));
        bounds.AddPoint({ position[0], position[1] });
    }
    return bounds;
}

// The bytes must not lie in the mesh itself, since the resize may move its store before the copy.
void AddVertices(Mesh& mesh, const void* bytes, int count)
{
    if (count <= 0)
        return;
    int old = mesh.GetVertexCount();
    mesh.ResizeVertex(old + count);
    std::memcpy(mesh.MapVertex(old), bytes, static_cast<std::size_t>(count) * static_cast<std::size_t>(mesh.GetVertexSize()));
}

void AddIndices(Mesh& mesh, const void* bytes, int count)
{
    if (count <= 0)
        return;
    int old = mesh.GetIndexCount();
    mesh.ResizeIndex(old + count);
    // The offset is counted in bytes, so that it suits both index sizes: after 6 indices of 4
    // bytes, writing starts at byte 24.
    auto* target = reinterpret_cast<uint8_t*>(mesh.MapIndex(0)) + static_cast<std::size_t>(old) * static_cast<std::size_t>(mesh.GetIndexSize());
    std::memcpy(target, bytes, static_cast<std::size_t>(count) * static_cast<std::size_t>(mesh.GetIndexSize()));
}

bool AddIndicesWithBaseVertex(Mesh& mesh, const uint16_t* indices, int count, int baseVertex)
{
    if (mesh.GetIndexType() != kIndex16) {
        LogError("AddIndicesWithBaseVertex: the mesh has 32-bit indices");
        return false;
    }
    if (!Fits16Bit(indices, count, baseVertex, "AddIndicesWithBaseVertex"))
        return false;
    if (count <= 0)
        return true;
    int old = mesh.GetIndexCount();
    mesh.ResizeIndex(old + count);
    for (int i = 0; i < count; ++i)
        *mesh.MapIndex(old + i) = static_cast<uint16_t>(indices[i] + baseVertex);
    return true;
}

// Copies the indices unchanged, so they keep counting from the destination's first vertex;
// AddMeshWithBaseVertex shifts them instead.
bool AddMesh(Mesh& destination, const Mesh& source)
{
    if (!SameLayout(destination, source, "AddMesh"))
        return false;
    AddVertices(destination, source.GetVertexBytes().data(), source.GetVertexCount());
    AddIndices(destination, source.GetIndexBytes().data(), source.GetIndexCount());
    return true;
}

bool AddMeshWithBaseVertex(Mesh& destination, const Mesh& source, int baseVertex)
{
    if (!SameLayout(destination, source, "AddMeshWithBaseVertex"))
        return false;
    if (source.GetIndexType() != kIndex16) {
        LogError("AddMeshWithBaseVertex: the meshes have 32-bit indices");
        return false;
    }
    // Checked before the vertices go in, because a refusal by AddIndicesWithBaseVertex would come
    // too late. With base 4, indices 0, 1, 3 become 4, 5, 7.
    if (!Fits16Bit(source.MapIndex(0), source.GetIndexCount(), baseVertex, "AddMeshWithBaseVertex"))
        return false;
    AddVertices(destination, source.GetVertexBytes().data(), source.GetVertexCount());
    return AddIndicesWithBaseVertex(destination, source.MapIndex(0), source.GetIndexCount(), baseVertex);
}

// Gives each copied index a vertex of its own, so shared vertices are duplicated. Indices 2, 0, 2
// added to a mesh of 10 vertices append copies of vertices 2, 0 and 2 as 10, 11 and 12.
bool CopySubmesh32(Mesh& destination, const Mesh& source, int first, int count)
{
    if (!SameLayout(destination, source, "CopySubmesh32"))
        return false;
    if (source.GetIndexType() == kIndex16) {
        LogError("CopySubmesh32: the meshes have 16-bit indices");
        return false;
    }
    if (count <= 0)
        return true;
    int vertices = source.GetVertexCount();
    // Subtracting count avoids the overflow that first + count could have. The loop reads an index
    // only while the range holds.
    bool inRange = first >= 0 && first <= source.GetIndexCount() - count;
    for (int k = 0; inRange && k < count; ++k)
        inRange = *source.MapIndex32(first + k) < static_cast<uint32_t>(vertices);
    if (!inRange) {
        LogError("CopySubmesh32: indices %d … %d name no vertex of the source", first, first + count - 1);
        return false;
    }
    int base = destination.GetVertexCount();
    destination.ResizeVertex(base + count);
    int oldIndices = destination.GetIndexCount();
    destination.ResizeIndex(oldIndices + count);
    for (int k = 0; k < count; ++k) {
        uint32_t index = *source.MapIndex32(first + k);
        std::memcpy(destination.MapVertex(base + k), source.MapVertex(static_cast<int>(index)),
            static_cast<std::size_t>(source.GetVertexSize()));
        *destination.MapIndex32(oldIndices + k) = static_cast<uint32_t>(base + k);
    }
    return true;
}

} // namespace kevra::render
