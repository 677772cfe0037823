#pragma once

#include <kevra/renderer/shape2d/tessellator.h>

#include <glm/vec2.hpp>

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kevra::render {
class ShapeModelLocal;
}

// Whether a point lies on a vector shape, in the shape's own coordinates.
namespace kevra::render::hittest {

class IGeometryHitTest {
public:
    class Target {
    public:
        virtual ~Target() = default;
        // 0: no hit. Contour and cached targets answer 1 for a hit; a background target 2 for
        // a hit on its meshes and 1 inside the shape's bounds while they are being made.
        virtual int HitTest(const glm::vec2& point, float tolerance) const = 0;
        // Any kind of hit.
        bool Hits(const glm::vec2& point, float tolerance) const { return HitTest(point, tolerance) != 0; }
    };
    class AsyncTarget : public Target {};

    static std::unique_ptr<IGeometryHitTest> CreateInstance();
    virtual ~IGeometryHitTest() = default;
    // The model must outlive its targets.
    virtual std::unique_ptr<Target> CreateCachedTarget(const ShapeModelLocal& model, bool createNow, int level) = 0;
    virtual std::unique_ptr<AsyncTarget> CreateAsyncCachedTarget(const ShapeModelLocal& model, int level) = 0;
    virtual std::unique_ptr<Target> CreateContourBasedTarget(const ShapeModelLocal& model, int level) = 0;
};

// Meshes by owner, least recently used out first, within a byte capacity.
class TargetCache final {
public:
    using Meshes = std::vector<ShapeMesh>;

    explicit TargetCache(uint64_t capacity = 1048576) : m_capacity(capacity) {}
    // False when the key is held already or the meshes cannot fit even in an empty cache.
    bool Insert(const void* key, Meshes meshes);
    const Meshes* Find(const void* key);
    void Remove(const void* key);
    void Evict();
    uint64_t GetSize() const { return m_size; }
    uint64_t GetCapacity() const { return m_capacity; }
    void SetCapacity(uint64_t capacity) { m_capacity = capacity; }
    int32_t GetHits() const { return m_hits; }
    int32_t GetLookups() const { return m_lookups; }

private:
    struct Entry {
        Meshes meshes;
        uint64_t size;
        std::list<const void*>::iterator place;
    };
    uint64_t m_size = 0;
    uint64_t m_capacity;
    std::list<const void*> m_recency; // most recent first
    std::unordered_map<const void*, Entry> m_entries;
    int32_t m_hits = 0;
    int32_t m_lookups = 0;
};

class GeometryHitTest final : public IGeometryHitTest {
public:
    std::unique_ptr<Target> CreateCachedTarget(const ShapeModelLocal& model, bool createNow, int level) override;
    std::unique_ptr<AsyncTarget> CreateAsyncCachedTarget(const ShapeModelLocal& model, int level) override;
    std::unique_ptr<Target> CreateContourBasedTarget(const ShapeModelLocal& model, int level) override;
    TargetCache& GetCache() { return m_cache; }

private:
    TargetCache m_cache;
};

// Vertex, index and submesh bytes (36 per submesh).
uint64_t GetGeometrySize(const std::vector<ShapeMesh>& meshes);
// Within the rectangle that reaches `tolerance` to either side of the edge and beyond its
// ends; `offset` is the point less the edge's start. A zero-length edge never hits.
bool CircleEdgeIntersect(const glm::vec2& edge, const glm::vec2& offset, float tolerance);
// On the edge's non-negative side, or near it.
bool Eval(const glm::vec2& edge, const glm::vec2& offset, float tolerance);
// Triangle submeshes contain the point; line submeshes (hairlines) pass within the tolerance.
bool HitTest(const glm::vec2& point, const ShapeMesh& mesh, float tolerance);
// Position-only meshes only: stroke meshes of other layouts are drawn at draw time's width.
bool HitTest(const glm::vec2& point, const std::vector<ShapeMesh>& meshes, float tolerance);

} // namespace kevra::render::hittest
