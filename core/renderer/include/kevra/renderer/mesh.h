#pragma once

#include <kevra/foundation/bounds.h>
#include <kevra/renderer/render_backend.h>
#include <kevra/renderer/vertex_types.h>

#include <cstdint>
#include <vector>

namespace kevra::render {

// Geometry in main memory: raw vertices of one layout and 16- or 32-bit indices.
class Mesh final {
public:
    // A vertex type outside the known layouts is refused with a log: the mesh has no
    // vertex size and no vertices.
    Mesh(VertexType vertexType, int vertexCount, int indexCount, IndexType indexType);

    VertexType GetVertexType() const { return m_vertexType; }
    int GetVertexSize() const { return m_vertexSize; }
    IndexType GetIndexType() const { return m_indexType; }
    int GetIndexSize() const { return m_indexSize; }
    int GetVertexCount() const;
    int GetIndexCount() const { return static_cast<int>(m_indices.size()) / m_indexSize; }

    uint16_t* MapIndex(int i) { return reinterpret_cast<uint16_t*>(m_indices.data()) + i; }
    const uint16_t* MapIndex(int i) const { return reinterpret_cast<const uint16_t*>(m_indices.data()) + i; }
    uint32_t* MapIndex32(int i) { return reinterpret_cast<uint32_t*>(m_indices.data()) + i; }
    const uint32_t* MapIndex32(int i) const { return reinterpret_cast<const uint32_t*>(m_indices.data()) + i; }
    uint8_t* MapVertex(int i) { return m_vertices.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(m_vertexSize); }
    const uint8_t* MapVertex(int i) const
    {
        return m_vertices.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(m_vertexSize);
    }

    // New bytes are zero; existing bytes are kept.
    void ResizeVertex(int count);
    void ResizeIndex(int count);

    const std::vector<uint8_t>& GetVertexBytes() const { return m_vertices; }
    const std::vector<uint8_t>& GetIndexBytes() const { return m_indices; }

private:
    std::vector<uint8_t> m_vertices;
    std::vector<uint8_t> m_indices;
    VertexType m_vertexType;
    int32_t m_vertexSize;
    IndexType m_indexType;
    int32_t m_indexSize;
};

// The renderer's fixed meshes, drawn as two triangles of 6 indices.
Mesh GenerateQuad();
Mesh GenerateTexturedQuad();
Mesh GenerateUnitQuadPTC();
// `count` unit squares whose vertices carry their square's number; 16-bit indices reach
// 16,384 squares, so larger counts are cut there.
Mesh GenerateInstancedUnitQuads(int count);

// The positions of vertices first … first + count − 1; cleared for none.
Bounds2Df ComputeBoundsForVertexRange(const Mesh& mesh, int first, int count);

void AddVertices(Mesh& mesh, const void* bytes, int count);
void AddIndices(Mesh& mesh, const void* bytes, int count);
// The helpers below refuse with a log and change nothing when the meshes' layouts or index
// types differ, when an index would leave the 16-bit range, or when a source index names
// no vertex.
bool AddIndicesWithBaseVertex(Mesh& mesh, const uint16_t* indices, int count, int baseVertex);
bool AddMesh(Mesh& destination, const Mesh& source);
bool AddMeshWithBaseVertex(Mesh& destination, const Mesh& source, int baseVertex);
// Appends fresh copies of the source vertices that 32-bit indices first … first + count − 1
// name, with sequential indices.
bool CopySubmesh32(Mesh& destination, const Mesh& source, int first, int count);

} // namespace kevra::render
