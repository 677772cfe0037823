#pragma once

#include <kevra/renderer/vertex_types.h>

#include <cstdint>

namespace kevra::render {

class BufferObject;

// A byte range of a graphics buffer object.
struct GPUBuffer {
    BufferObject* buffer = nullptr; // not owned
    uint32_t offset = 0;
    uint32_t size = 0;
};

// Geometry on the GPU: vertex and index ranges of buffer objects, and the vertex layout.
struct GPUMesh {
    GPUBuffer vertices;
    GPUBuffer indices;
    VertexType vertex_type = kVertexP;
};

} // namespace kevra::render
