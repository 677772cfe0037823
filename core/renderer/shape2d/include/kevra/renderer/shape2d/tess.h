#pragma once

// A small polygon tessellator interface over the GLU tessellator: contours go in, then one
// tessellation gives either triangles or the boundary contours of the filled region.
// Coordinates are doubles. GLU takes no custom allocator, so the allocator argument of
// tessNewTess is accepted and not used.
namespace kevra::render {

using TESSreal = double;
using TESSindex = int;
struct TESStesselator;

enum TessWindingRule { TESS_WINDING_ODD = 0, TESS_WINDING_NONZERO = 1, TESS_WINDING_POSITIVE = 2, TESS_WINDING_NEGATIVE = 3 };
enum TessElementType { TESS_POLYGONS = 0, TESS_CONNECTED_POLYGONS = 1, TESS_BOUNDARY_CONTOURS = 2 };

struct TESSalloc {
    void* (*memalloc)(void* userData, unsigned int size) = nullptr;
    void* (*memrealloc)(void* userData, void* ptr, unsigned int size) = nullptr;
    void (*memfree)(void* userData, void* ptr) = nullptr;
    void* userData = nullptr;
    int meshEdgeBucketSize = 0;
    int meshVertexBucketSize = 0;
    int meshFaceBucketSize = 0;
    int dictNodeBucketSize = 0;
    int regionBucketSize = 0;
    int extraVertices = 0;
};

// Null when GLU cannot make a tessellator.
TESStesselator* tessNewTess(TESSalloc* alloc);
void tessDeleteTess(TESStesselator* tess);
// `size` coordinates per vertex (2 or 3; z is ignored), `stride` bytes apart.
void tessAddContour(TESStesselator* tess, int size, const void* pointer, int stride, int count);
// Consumes the contours added since the last call. Polygons come out as triangles
// (`polySize` 3); boundary contours as (first vertex, vertex count) elements. Any other
// winding rule is even-odd. 1 on success, 0 when GLU reports an error.
int tessTesselate(TESStesselator* tess, int windingRule, int elementType, int polySize, int vertexSize, const TESSreal* normal);
const TESSreal* tessGetVertices(TESStesselator* tess);
int tessGetVertexCount(TESStesselator* tess);
const TESSindex* tessGetElements(TESStesselator* tess);
int tessGetElementCount(TESStesselator* tess);

} // namespace kevra::render
