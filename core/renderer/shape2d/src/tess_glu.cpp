/*
 * Runs the GLU tessellator behind a small C-style interface: contours are gathered, tessellated in
 * one call and read back through getters. GLU reports through callbacks, which get the tessellator
 * object as user data and collect vertex ids in it; tessTesselate then turns those ids into packed
 * coordinates and indices. A tessellation uses up its input whether it succeeds or not. Its output
 * stays until the next one starts or the object is deleted, and pointers from the getters last no
 * longer than that.
 */
#include <kevra/renderer/shape2d/tess.h>

#include <GL/glu.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kevra::render {

struct TESStesselator {
    GLUtesselator* glu = nullptr;
    // Input vertices, then the ones GLU makes where edges cross. GLU copies the coordinates it
    // is given and keeps only the ids, so the table may move as it grows. It keeps its storage
    // from one tessellation to the next, as do the lists below.
    std::vector<std::array<double, 3>> vertices;
    // Where each contour begins in the vertex table; it ends where the next begins. Contours of 4
    // and 3 points give starts 0 and 4.
    std::vector<std::size_t> contourStarts;
    // During a tessellation: the vertex ids of the current primitive or loop.
    std::vector<int> current;
    std::vector<std::vector<int>> loops;
    std::vector<int> triangles;
    GLenum type = 0;
    bool boundary = false;
    bool failed = false;
    // The result.
    std::vector<TESSreal> outVertices;
    // Three vertex numbers per triangle, or, for boundaries, a first vertex and a count per loop.
    std::vector<TESSindex> outElements;
    int elementCount = 0;
    // Each vertex's number in the output, or −1.
    std::vector<int> remap;
};

namespace {
using Callback = _GLUfuncptr;

void* IdToData(int id)
{
    // The id travels as an integer inside the pointer, shifted by one so that vertex 0 is not a
    // null pointer; DataToId takes the one off again.
    return reinterpret_cast<void*>(static_cast<intptr_t>(id) + 1);
}

int DataToId(void* data)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(data) - 1);
}

void GLAPIENTRY OnBegin(GLenum type, void* user)
{
    auto* t = static_cast<TESStesselator*>(user);
    t->type = type;
    t->current.clear();
}

void GLAPIENTRY OnVertex(void* data, void* user)
{
    auto* t = static_cast<TESStesselator*>(user);
    int id = DataToId(data);
    // Loops must be kept apart, so they are gathered in current first. Separate triangles can run
    // on in one list, as each three ids make one.
    if (t->boundary) {
        t->current.push_back(id);
    } else if (t->type == GL_TRIANGLES) {
        t->triangles.push_back(id);
    }
}

void GLAPIENTRY OnEnd(void* user)
{
    auto* t = static_cast<TESStesselator*>(user);
    if (t->boundary && !t->current.empty())
        t->loops.push_back(t->current);
    t->current.clear();
}

// Its presence makes GLU give plain triangles, never fans or strips.
void GLAPIENTRY OnEdgeFlag(GLboolean, void*) {}

void GLAPIENTRY OnCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* user)
{
    auto* t = static_cast<TESStesselator*>(user);
    // The crossing point becomes a new row of the table, and its row number is the id later
    // callbacks see. The weights can be ignored because a vertex has nothing but its position.
    t->vertices.push_back({ coords[0], coords[1], 0.0 });
    *out = IdToData(static_cast<int>(t->vertices.size() - 1));
}

void GLAPIENTRY OnError(GLenum, void* user)
{
    // A callback cannot return a result, so the error is noted here and read by tessTesselate once
    // the polygon is finished.
    static_cast<TESStesselator*>(user)->failed = true;
}

GLdouble GluWinding(int rule)
{
    switch (rule) {
    case TESS_WINDING_NONZERO:
        return GLU_TESS_WINDING_NONZERO;
    case TESS_WINDING_POSITIVE:
        return GLU_TESS_WINDING_POSITIVE;
    case TESS_WINDING_NEGATIVE:
        return GLU_TESS_WINDING_NEGATIVE;
    default:
        return GLU_TESS_WINDING_ODD;
    }
}
} // namespace

TESStesselator* tessNewTess(TESSalloc*)
{
    GLUtesselator* glu = gluNewTess();
    if (!glu)
        return nullptr;
    auto* t = new TESStesselator;
    t->glu = glu;
    // The _DATA callbacks receive the pointer given to gluTessBeginPolygon, which is how these
    // free functions find their tessellator. The edge flag callback is set for each tessellation
    // instead, as it depends on the element type.
    gluTessCallback(glu, GLU_TESS_BEGIN_DATA, reinterpret_cast<Callback>(&OnBegin));
    gluTessCallback(glu, GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(&OnVertex));
    gluTessCallback(glu, GLU_TESS_END_DATA, reinterpret_cast<Callback>(&OnEnd));
    gluTessCallback(glu, GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(&OnCombine));
    gluTessCallback(glu, GLU_TESS_ERROR_DATA, reinterpret_cast<Callback>(&OnError));
    return t;
}

void tessDeleteTess(TESStesselator* tess)
{
    if (!tess)
        return;
    gluDeleteTess(tess->glu);
    delete tess;
}

// Copies x and y as doubles from each stride, so the source memory is not needed after the call.
// Contours add up until tessTesselate consumes them.
void tessAddContour(TESStesselator* tess, int size, const void* pointer, int stride, int count)
{
    if (!tess || count <= 0)
        return;
    tess->contourStarts.push_back(tess->vertices.size());
    const auto* bytes = static_cast<const unsigned char*>(pointer);
    for (int i = 0; i < count; ++i) {
        double xy[2];
        std::memcpy(xy, bytes + static_cast<std::ptrdiff_t>(i) * stride, sizeof(xy));
        (void)size;
        tess->vertices.push_back({ xy[0], xy[1], 0.0 });
    }
}

// Returns 1 on success. After a GLU error it returns 0 with the output empty and the element count
// 0. The unnamed parameters have no effect.
int tessTesselate(TESStesselator* tess, int windingRule, int elementType, int, int, const TESSreal*)
{
    if (!tess)
        return 0;
    tess->outVertices.clear();
    tess->outElements.clear();
    tess->elementCount = 0;
    tess->loops.clear();
    tess->triangles.clear();
    tess->failed = false;
    tess->boundary = elementType == TESS_BOUNDARY_CONTOURS;
    gluTessProperty(tess->glu, GLU_TESS_WINDING_RULE, GluWinding(windingRule));
    gluTessProperty(tess->glu, GLU_TESS_BOUNDARY_ONLY, tess->boundary ? GL_TRUE : GL_FALSE);
    gluTessCallback(tess->glu, GLU_TESS_EDGE_FLAG_DATA, tess->boundary ? nullptr : reinterpret_cast<Callback>(&OnEdgeFlag));
    // A fixed normal keeps GLU from working one out from the points, which could flip the sign of
    // the winding numbers that the positive and negative rules test.
    gluTessNormal(tess->glu, 0, 0, 1);

    // Taken before GLU runs, because OnCombine appends to the same table.
    std::size_t inputs = tess->vertices.size();
    gluTessBeginPolygon(tess->glu, tess);
    for (std::size_t c = 0; c < tess->contourStarts.size(); ++c) {
        std::size_t end = c + 1 < tess->contourStarts.size() ? tess->contourStarts[c + 1] : inputs;
        gluTessBeginContour(tess->glu);
        for (std::size_t i = tess->contourStarts[c]; i < end; ++i)
            gluTessVertex(tess->glu, tess->vertices[i].data(), IdToData(static_cast<int>(i)));
        gluTessEndContour(tess->glu);
    }
    gluTessEndPolygon(tess->glu);
    tess->contourStarts.clear();

    bool ok = !tess->failed;
    if (ok && tess->boundary) {
        for (const std::vector<int>& loop : tess->loops) {
            // Loops of 4 and 3 vertices give the pairs 0, 4 and 4, 3.
            tess->outElements.push_back(static_cast<TESSindex>(tess->outVertices.size() / 2));
            tess->outElements.push_back(static_cast<TESSindex>(loop.size()));
            for (int id : loop) {
                tess->outVertices.push_back(tess->vertices[static_cast<std::size_t>(id)][0]);
                tess->outVertices.push_back(tess->vertices[static_cast<std::size_t>(id)][1]);
            }
        }
        tess->elementCount = static_cast<int>(tess->loops.size());
    } else if (ok) {
        // Only the vertices the triangles use, numbered in first use.
        std::vector<int>& remap = tess->remap;
        remap.assign(tess->vertices.size(), -1);
        for (int id : tess->triangles) {
            // Triangles 7, 2, 9 and 2, 7, 5 come out as 0, 1, 2 and 1, 0, 3 over four output
            // vertices.
            int& slot = remap[static_cast<std::size_t>(id)];
            if (slot < 0) {
                slot = static_cast<int>(tess->outVertices.size() / 2);
                tess->outVertices.push_back(tess->vertices[static_cast<std::size_t>(id)][0]);
                tess->outVertices.push_back(tess->vertices[static_cast<std::size_t>(id)][1]);
            }
            tess->outElements.push_back(slot);
        }
        tess->elementCount = static_cast<int>(tess->triangles.size() / 3);
    }
    // Cleared last, because the code above looks coordinates up by id, and after a failure too, so
    // that the next tessellation does not start with old points.
    tess->vertices.clear();
    return ok ? 1 : 0;
}

const TESSreal* tessGetVertices(TESStesselator* tess)
{
    return tess->outVertices.data();
}

int tessGetVertexCount(TESStesselator* tess)
{
    return static_cast<int>(tess->outVertices.size() / 2);
}

const TESSindex* tessGetElements(TESStesselator* tess)
{
    return tess->outElements.data();
}

int tessGetElementCount(TESStesselator* tess)
{
    return tess->elementCount;
}

} // namespace kevra::render
