/*
 * Answers whether a point lies on a vector shape, either from tessellated meshes or from flattened
 * outlines. Mesh targets hold no geometry themselves: they store it in the service's TargetCache
 * under their own address, look it up at each test and make it again after an eviction. One kind
 * tessellates on the spot, the other queues a job and answers from the bounds until the meshes
 * arrive. Outline targets build their rings in the constructor and do without the cache. Mesh
 * targets use the service even in their destructors, so the service must outlive them.
 */
#include <kevra/engine/job_system.h>
#include <kevra/foundation/log.h>
#include <kevra/renderer/hittest/geometry_hit_test.h>
#include <kevra/renderer/jobs/tessellator_job.h>
#include <kevra/renderer/lod_util.h>
#include <kevra/renderer/shape2d/path_flattener.h>
#include <kevra/renderer/shape2d/path_stroker.h>
#include <kevra/renderer/shape_model.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kevra::render::hittest {

namespace {
int ClampLevel(int level)
{
    return std::clamp(level, 0, LODUtil::kNumLevels - 1);
}

TessJobData JobData(const ShapeModelLocal& model, int level)
{
    const LODUtil::Limits& limits = LODUtil::GetLimits(level);
    return TessJobData(model.GetShape2D(), static_cast<float>(limits.approximation_scale), static_cast<float>(limits.angle_tolerance));
}

// Copies the first two floats of a vertex, so it suits only layouts that begin with the position.
// The mesh-list HitTest lets just kVertexP through for that reason.
glm::vec2 Position(const Mesh& mesh, int vertex)
{
    glm::vec2 p;
    std::memcpy(&p, mesh.MapVertex(vertex), sizeof(p));
    return p;
}

class CachedTarget final : public IGeometryHitTest::Target {
public:
    CachedTarget(GeometryHitTest& service, const ShapeModelLocal& model, int level)
        : m_service(service)
        , m_model(model)
        , m_level(ClampLevel(level))
    {
    }
    // The cache key is this object's address, so the entry has to go with it: a later target at
    // the same address would otherwise find these meshes.
    ~CachedTarget() override { m_service.GetCache().Remove(this); }

    bool Create() const { return m_service.GetCache().Insert(this, TessellatorJob::Execute(0, JobData(m_model, m_level)).meshes); }

    // A target made without meshes, or whose meshes were evicted, gets them here on the calling
    // thread. That path counts two lookups in the cache, a miss and then a hit.
    int HitTest(const glm::vec2& point, float tolerance) const override
    {
        const TargetCache::Meshes* meshes = m_service.GetCache().Find(this);
        if (!meshes) {
            if (!Create()) {
                LogError("GeometryHitTest CachedTarget creation failed");
                return 0;
            }
            meshes = m_service.GetCache().Find(this);
        }
        return meshes && hittest::HitTest(point, *meshes, tolerance) ? 1 : 0;
    }

private:
    GeometryHitTest& m_service;
    const ShapeModelLocal& m_model;
    int m_level;
};

class CachedAsyncTarget final : public IGeometryHitTest::AsyncTarget {
public:
    CachedAsyncTarget(GeometryHitTest& service, const ShapeModelLocal& model, int level)
        : m_service(service)
        , m_model(model)
        , m_level(ClampLevel(level))
    {
        GenerateLODAsync();
    }
    // The job's callback captures this, so a job still pending is cancelled before the members go
    // away.
    ~CachedAsyncTarget() override
    {
        if (m_pendingJob != 0)
            GetJobSystem()->Cancel(m_pendingJob);
        m_service.GetCache().Remove(this);
    }

    int HitTest(const glm::vec2& point, float tolerance) const override
    {
        if (const TargetCache::Meshes* meshes = m_service.GetCache().Find(this))
            return hittest::HitTest(point, *meshes, tolerance) ? 2 : 0;
        GenerateLODAsync();
        // Until the meshes come the bounds stand in for the shape: their edges count as inside,
        // holes do too, and the tolerance plays no part.
        Rectangle b = m_model.GetShape2D().GetBounds();
        double x = point.x, y = point.y;
        return b.x <= x && x <= b.x + b.width && b.y <= y && y <= b.y + b.height ? 1 : 0;
    }

private:
    // Keeps at most one job pending per target, with 0 for none. The callback clears the id even
    // when the cache refuses the meshes, so the next hit test that finds none queues another job.
    void GenerateLODAsync() const
    {
        if (m_pendingJob != 0)
            return;
        m_pendingJob = GetJobSystem()->Add<TessellatorJob>(IJobSystem::kPriorityHigh, JobData(m_model, m_level),
            [this](int32_t, const TessJobResult& result) {
                if (!m_service.GetCache().Insert(this, result.meshes))
                    LogError("GeometryHitTest CachedAsyncTarget creation failed");
                m_pendingJob = 0;
            });
    }

    GeometryHitTest& m_service;
    const ShapeModelLocal& m_model;
    int m_level;
    mutable int32_t m_pendingJob = 0;
};

class ContourBasedTarget final : public IGeometryHitTest::Target {
public:
    ContourBasedTarget(const ShapeModelLocal& model, int level)
    {
        const LODUtil::Limits& limits = LODUtil::GetLimits(ClampLevel(level));
        const Shape2D& shape = model.GetShape2D();
        for (const Path2D& path : shape.GetPaths()) {
            PathFlattener flattener(path, 1.0, limits.angle_tolerance);
            const std::vector<PathFlattener::Contour>& contours = flattener.GetContours();
            // Only a closed path with a fill style has an area to hit; index 0 means no style,
            // here and for lines below.
            if (path.IsClosed() && path.GetFillStyleIndex() != 0)
                AppendContours(contours);
            if (path.GetLineStyleIndex() != 0) {
                LineStyle style = shape.GetLineStyle(path.GetLineStyleIndex());
                // A non-scaling stroke has no fixed width in the shape's coordinates, so it adds
                // no outline, and neither does one of zero width.
                if (!style.non_scaling && style.width != 0)
                    AppendContours(PathStroker(limits.approximation_scale).GetStroke(contours, style));
            }
        }
    }

    int HitTest(const glm::vec2& p, float t) const override
    {
        // Each list is judged by itself and one hit is enough, so a stroke that runs over a hole
        // hits although the fill's list does not.
        for (const std::vector<glm::vec2>& list : m_outlines) {
            if (t > 0) {
                for (std::size_t i = 0; i + 1 < list.size(); ++i) {
                    if (CircleEdgeIntersect(list[i + 1] - list[i], p - list[i], t))
                        return 1;
                }
            }
            bool inside = false;
            // Even-odd count of the edges at or left of the point. For a square from 0 to 10 with
            // a hole from 3 to 7, (5, 5) passes x = 0 and x = 3, an even count, so it is outside.
            // Requiring exactly one end above p.y skips horizontal edges, which keeps the divisor
            // from zero, and counts a vertex shared by two rising edges once.
            for (std::size_t i = 0; i + 1 < list.size(); ++i) {
                const glm::vec2& a = list[i];
                const glm::vec2& b = list[i + 1];
                if ((a.y > p.y) != (b.y > p.y) && p.x >= (p.y - a.y) * (b.x - a.x) / (b.y - a.y) + a.x)
                    inside = !inside;
            }
            if (inside)
                return 1;
        }
        return 0;
    }

private:
    void AppendContours(const std::vector<PathFlattener::Contour>& contours)
    {
        // Rings share one list so that holes cancel out, and NaN keeps them from being joined: an
        // edge to or from it fails the length check in CircleEdgeIntersect and the x comparison in
        // the crossing count.
        constexpr float kSeparator = std::numeric_limits<float>::quiet_NaN();
        std::vector<glm::vec2> list;
        for (const PathFlattener::Contour& contour : contours) {
            if (contour.empty() || Path2D::IsCollinear(contour))
                continue;
            for (const glm::dvec2& p : contour)
                list.emplace_back(p);
            // Repeats the first point, compared in float as the list stores it, so that walking
            // neighbouring pairs also covers the closing edge.
            if (list.back() != glm::vec2(contour.front()))
                list.emplace_back(contour.front());
            list.emplace_back(kSeparator, kSeparator);
        }
        if (!list.empty())
            m_outlines.push_back(std::move(list));
    }

    std::vector<std::vector<glm::vec2>> m_outlines;
};
} // namespace

std::unique_ptr<IGeometryHitTest> IGeometryHitTest::CreateInstance()
{
    return std::make_unique<GeometryHitTest>();
}

std::unique_ptr<IGeometryHitTest::Target> GeometryHitTest::CreateCachedTarget(const ShapeModelLocal& model, bool createNow, int level)
{
    auto target = std::make_unique<CachedTarget>(*this, model, level);
    if (createNow)
        target->Create(); // a failure shows at the first hit test
    return target;
}

std::unique_ptr<IGeometryHitTest::AsyncTarget> GeometryHitTest::CreateAsyncCachedTarget(const ShapeModelLocal& model, int level)
{
    return std::make_unique<CachedAsyncTarget>(*this, model, level);
}

std::unique_ptr<IGeometryHitTest::Target> GeometryHitTest::CreateContourBasedTarget(const ShapeModelLocal& model, int level)
{
    return std::make_unique<ContourBasedTarget>(model, level);
}

// TargetCache

bool TargetCache::Insert(const void* key, Meshes meshes)
{
    if (m_capacity == 0 || m_entries.count(key))
        return false;
    uint64_t size = GetGeometrySize(meshes);
    // Drops the oldest entries until the new one fits or none are left.
    while (m_size + size > m_capacity && !m_entries.empty())
        Evict();
    if (m_size + size > m_capacity)
        return false;
    // The key goes in front first because the entry stores begin() as its place. List iterators
    // survive a splice, so Find can move the node without updating the entry.
    m_recency.push_front(key);
    m_entries.emplace(key, Entry { std::move(meshes), size, m_recency.begin() });
    m_size += size;
    return true;
}

// The pointer holds until the entry is removed, which an Insert for another target can cause by
// evicting it.
const TargetCache::Meshes* TargetCache::Find(const void* key)
{
    ++m_lookups;
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return nullptr;
    ++m_hits;
    m_recency.splice(m_recency.begin(), m_recency, it->second.place);
    return &it->second.meshes;
}

void TargetCache::Remove(const void* key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    m_size -= it->second.size;
    m_recency.erase(it->second.place);
    m_entries.erase(it);
}

void TargetCache::Evict()
{
    if (m_recency.empty())
        return;
    // Remove takes the key by value, so it outlives the list node it was read from.
    Remove(m_recency.back());
}

// Tests

uint64_t GetGeometrySize(const std::vector<ShapeMesh>& meshes)
{
    uint64_t size = 0;
    for (const ShapeMesh& mesh : meshes)
        size += mesh.mesh.GetVertexBytes().size() + mesh.mesh.GetIndexBytes().size() + 36 * mesh.submeshes.size();
    return size;
}

bool CircleEdgeIntersect(const glm::vec2& e, const glm::vec2& r, float t)
{
    float len = std::sqrt(e.x * e.x + e.y * e.y);
    // Written this way round so that NaN is turned away along with zero; the separators in the
    // outline lists depend on it.
    if (!(len > 0))
        return false;
    glm::vec2 n = e / len;
    float proj = r.x * n.x + r.y * n.y;
    if (proj < -t || len + t < proj)
        return false;
    glm::vec2 d = r - n * proj;
    return std::sqrt(d.x * d.x + d.y * d.y) <= t;
}

bool Eval(const glm::vec2& e, const glm::vec2& r, float t)
{
    // The cross product is positive to the left of the edge when y points up: edge (10, 0) and
    // offset (5, 3) give 30.
    if (e.x * r.y - e.y * r.x >= 0)
        return true;
    return CircleEdgeIntersect(e, r, t);
}

bool HitTest(const glm::vec2& p, const ShapeMesh& shapeMesh, float t)
{
    const Mesh& mesh = shapeMesh.mesh;
    int vertices = mesh.GetVertexCount();
    int indices = mesh.GetIndexCount();
    // Finds a vertex through its index slot plus the submesh's base vertex. A slot or vertex out
    // of range gives false, and the caller passes over that line or triangle.
    auto vertexAt = [&](const ShapeSubmesh& sub, int slot, glm::vec2& out) {
        if (slot < 0 || slot >= indices)
            return false;
        int v = sub.base_vertex + *mesh.MapIndex(slot);
        if (v < 0 || v >= vertices)
            return false;
        out = Position(mesh, v);
        return true;
    };
    for (const ShapeSubmesh& sub : shapeMesh.submeshes) {
        int end = sub.first_index + sub.index_count;
        if (sub.topology == kTopologyLines) {
            // Hairlines have no area: a hit is a pass within the tolerance.
            for (int i = sub.first_index; i + 1 < end; i += 2) {
                glm::vec2 a, b;
                if (vertexAt(sub, i, a) && vertexAt(sub, i + 1, b) && CircleEdgeIntersect(b - a, p - a, t))
                    return true;
            }
            continue;
        }
        // Stops before an incomplete last triple: seven indices starting at 0 give triangles at 0
        // and 3 only.
        for (int i = sub.first_index; i < end - 2; i += 3) {
            glm::vec2 a, b, c;
            if (!vertexAt(sub, i, a) || !vertexAt(sub, i + 1, b) || !vertexAt(sub, i + 2, c))
                continue;
            // Expects triangles wound so that the inside is on the non-negative side of all three
            // edges. For (0, 0), (10, 0), (0, 10) and the point (2, 2) the cross products are 20,
            // 60 and 20, a hit.
            if (Eval(b - a, p - a, t) && Eval(c - b, p - b, t) && Eval(a - c, p - c, t))
                return true;
        }
    }
    return false;
}

bool HitTest(const glm::vec2& p, const std::vector<ShapeMesh>& meshes, float t)
{
    for (const ShapeMesh& mesh : meshes) {
        if (mesh.mesh.GetVertexType() == kVertexP && HitTest(p, mesh, t))
            return true;
    }
    return false;
}

} // namespace kevra::render::hittest
