/*
 * Moves a tessellation request and its resulting meshes through a byte stream, with the
 * tessellation itself in between. A request is two floats followed by the shape in the codec's
 * form; a result is a mesh count, then for each mesh its types and counts, two length-prefixed
 * blocks and its submeshes. Each Create must mirror its GetData field by field. Loops over counts
 * from the stream also stop when the stream runs out.
 */
#include <kevra/renderer/jobs/jobs_codec.h>
#include <kevra/renderer/jobs/tessellator_job.h>

#include <algorithm>

namespace kevra::render {

namespace {
// A failed read yields 0, so a missing count reads as an empty list.
int32_t ReadInt(Stream& stream)
{
    int32_t value = 0;
    stream.ReadInt(value);
    return value;
}

// A negative length is treated as unknown and never counts as exhausted; then the counts alone end
// the loops.
bool Exhausted(Stream& stream)
{
    int64_t length = stream.Length();
    return length >= 0 && stream.Position() >= length;
}

// A block of `count` bytes, no more than the stream holds.
std::vector<uint8_t> ReadBlock(Stream& stream, int32_t count)
{
    if (count <= 0)
        return {};
    int64_t left = stream.Length() - stream.Position();
    // The minimum cannot exceed the original count, so narrowing it back to 32 bits loses nothing.
    if (left >= 0)
        count = static_cast<int32_t>(std::min<int64_t>(count, left));
    std::vector<uint8_t> bytes(static_cast<std::size_t>(count));
    int read = stream.Read(bytes.data(), count);
    bytes.resize(static_cast<std::size_t>(std::max(read, 0)));
    return bytes;
}
} // namespace

bool TessJobData::GetData(Stream& stream) const
{
    stream.WriteFloat(approximation_scale);
    stream.WriteFloat(angle_tolerance);
    jobs::WriteShape(stream, shape);
    return true;
}

TessJobData TessJobData::Create(Stream& stream, int)
{
    TessJobData data;
    // Passing the fields directly lets a short read keep their defaults, 1 and 0.
    stream.ReadFloat(data.approximation_scale);
    stream.ReadFloat(data.angle_tolerance);
    data.shape = jobs::ReadShape(stream);
    return data;
}

bool TessJobResult::GetData(Stream& stream) const
{
    stream.WriteInt(static_cast<int32_t>(meshes.size()));
    for (const ShapeMesh& shapeMesh : meshes) {
        const Mesh& mesh = shapeMesh.mesh;
        stream.WriteInt(mesh.GetVertexType());
        stream.WriteInt(mesh.GetVertexCount());
        stream.WriteInt(mesh.GetIndexType());
        stream.WriteInt(mesh.GetIndexCount());
        // Vertex bytes come first, then index bytes. Each block carries its own length besides the
        // element counts above, which lets the reader compare the two.
        for (const std::vector<uint8_t>* block : { &mesh.GetVertexBytes(), &mesh.GetIndexBytes() }) {
            stream.WriteInt(static_cast<int32_t>(block->size()));
            if (!block->empty())
                stream.Write(block->data(), static_cast<int>(block->size()));
        }
        stream.WriteInt(static_cast<int32_t>(shapeMesh.submeshes.size()));
        for (const ShapeSubmesh& sub : shapeMesh.submeshes) {
            stream.WriteInt(sub.topology);
            stream.WriteInt(sub.base_vertex);
            stream.WriteInt(sub.first_index);
            stream.WriteInt(sub.index_count);
            stream.WriteInt(sub.material_index);
            // Five integers and four floats make a submesh 36 bytes.
            jobs::WriteBounds2D(stream, sub.bounds);
        }
    }
    return true;
}

TessJobResult TessJobResult::Create(Stream& stream, int)
{
    TessJobResult result;
    int32_t count = ReadInt(stream);
    for (int32_t m = 0; m < count; ++m) {
        auto vertexType = static_cast<VertexType>(ReadInt(stream));
        int32_t vertices = ReadInt(stream);
        auto indexType = static_cast<IndexType>(ReadInt(stream));
        int32_t indices = ReadInt(stream);
        ShapeMesh shapeMesh(vertexType, indexType);
        // Separate statements keep the vertex block ahead of the index block in the stream.
        std::vector<uint8_t> vertexBytes = ReadBlock(stream, ReadInt(stream));
        std::vector<uint8_t> indexBytes = ReadBlock(stream, ReadInt(stream));
        // The counts follow from the blocks actually read, so the mesh never claims more than it holds.
        Mesh& mesh = shapeMesh.mesh;
        int vertexSize = mesh.GetVertexSize();
        // Protects the division from a vertex type of size zero; such a mesh keeps no vertices.
        if (vertexSize > 0) {
            // Whole vertices only: 100 bytes at 24 bytes each hold 4, and the last 4 bytes are
            // dropped. Resizing has to precede the copy, which writes into the mesh's own storage.
            int held = static_cast<int>(vertexBytes.size()) / vertexSize;
            mesh.ResizeVertex(std::min(vertices, held));
            std::copy_n(vertexBytes.begin(), static_cast<std::size_t>(mesh.GetVertexCount() * vertexSize), mesh.MapVertex(0));
        }
        int held = static_cast<int>(indexBytes.size()) / mesh.GetIndexSize();
        mesh.ResizeIndex(std::min(indices, held));
        if (mesh.GetIndexCount() > 0)
            std::copy_n(indexBytes.begin(), static_cast<std::size_t>(mesh.GetIndexCount() * mesh.GetIndexSize()),
                reinterpret_cast<uint8_t*>(mesh.MapIndex(0)));
        int32_t submeshes = ReadInt(stream);
        // The count is not cut beforehand; a huge one simply ends with the stream.
        for (int32_t s = 0; s < submeshes && !Exhausted(stream); ++s) {
            ShapeSubmesh sub;
            sub.topology = static_cast<PrimitiveTopology>(ReadInt(stream));
            sub.base_vertex = ReadInt(stream);
            sub.first_index = ReadInt(stream);
            sub.index_count = ReadInt(stream);
            sub.material_index = ReadInt(stream);
            sub.bounds = jobs::ReadBounds2D(stream);
            shapeMesh.submeshes.push_back(sub);
        }
        result.meshes.push_back(std::move(shapeMesh));
        // Tested after the push, so a mesh that ends exactly at the end of the stream is kept.
        if (Exhausted(stream))
            break;
    }
    return result;
}

TessJobResult TessellatorJob::Execute(int32_t, TessJobData data)
{
    // Each call makes its own tessellator, so a job carries no tessellator state over from an
    // earlier one.
    Tessellator tessellator;
    return TessJobResult(tessellator.TessellateShape(data.shape, data.approximation_scale, data.angle_tolerance));
}

} // namespace kevra::render
