// Tessellating 2,000 glyph-like shapes (an outer and an inner ring of quadratic curves each,
// flattened at level 2) through the Tessellator, which finds the filled region's boundary
// and then triangulates it into 16-bit shape meshes, against the GLU tessellator fed the
// same flattened contours directly for triangles, in the same run.

#include <kevra/renderer/lod_util.h>
#include <kevra/renderer/shape2d/path_flattener.h>
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/shape2d/tessellator.h>

#include <GL/glu.h>
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <vector>

namespace kr = kevra::render;

namespace {

constexpr int kShapes = 2000;
constexpr int kLevel = 2;

// Approximates an ellipse with one quadratic curve per step. Each control point sits at the middle
// angle, pushed out by 1 / cos(pi / steps) to where the tangents at both ends meet. With 8 steps
// the factor is about 1.082; for radii 400 and 600 around the origin the first curve has its
// control point near (400, 248.5) and ends near (282.8, 424.3). It needs at least 3 steps, as the
// cosine reaches zero at 2.
void Ring(kr::Shape2D& shape, double cx, double cy, double rx, double ry, int steps)
{
    const double pi = 3.141592653589793;
    shape.MoveTo(cx + rx, cy);
    for (int i = 1; i <= steps; ++i) {
        double a0 = 2 * pi * (i - 0.5) / steps, a1 = 2 * pi * i / steps;
        double k = 1 / std::cos(pi / steps);
        shape.QuadraticCurveTo(cx + rx * k * std::cos(a0), cy + ry * k * std::sin(a0), cx + rx * std::cos(a1), cy + ry * std::sin(a1));
    }
}

// Keeps every shape in two forms: the curves that Ours tessellates and the flattened contours for
// Reference. The reference's flattening happens here, outside its timed part, whereas Ours passes
// curves and tolerances to the tessellator.
struct Glyphs {
    Glyphs()
    {
        const kr::LODUtil::Limits& limits = kr::LODUtil::GetLimits(kLevel);
        for (int i = 0; i < kShapes; ++i) {
            kr::Shape2D shape;
            shape.BeginPath(kr::FillStyle(kevra::Color { 0, 0, 0, 1 }));
            // The two remainders give 35 different sizes; shape 9, for example, gets 460 by 760.
            double w = 400 + (i % 7) * 30, h = 600 + (i % 5) * 40;
            Ring(shape, 0, 0, w, h, 8);
            Ring(shape, 0, 0, w * 0.6, h * 0.7, 8);
            shape.EndPath();
            kr::PathFlattener flattener(shape.GetPaths()[0], 1.0, limits.angle_tolerance);
            contours.push_back(flattener.GetContours());
            // The move comes last because the flattener reads the shape's path.
            shapes.push_back(std::move(shape));
        }
    }
    std::vector<kr::Shape2D> shapes;
    std::vector<std::vector<kr::PathFlattener::Contour>> contours;
};

const Glyphs& Shared()
{
    static Glyphs shared;
    return shared;
}

// One tessellator serves all shapes. The summed mesh count gives the caller a result to hold on
// to, so the work can't be optimized away.
std::size_t Ours(const Glyphs& g)
{
    const kr::LODUtil::Limits& limits = kr::LODUtil::GetLimits(kLevel);
    std::size_t meshes = 0;
    kr::Tessellator tessellator;
    for (const kr::Shape2D& shape : g.shapes)
        meshes += tessellator.TessellateShape(shape, limits.approximation_scale, limits.angle_tolerance).size();
    return meshes;
}

// user is the pointer passed to gluTessBeginPolygon, here the running vertex total.
void GLAPIENTRY CountVertex(void*, void* user)
{
    ++*static_cast<std::size_t*>(user);
}
// Does nothing, but registering an edge flag callback makes GLU emit separate triangles instead of
// fans and strips, so the vertex total is three times the triangle count.
void GLAPIENTRY NoEdgeFlag(GLboolean) {}
void GLAPIENTRY Begin(GLenum) {}
void GLAPIENTRY End() {}

std::size_t Reference(const Glyphs& g)
{
    std::size_t vertices = 0;
    GLUtesselator* tess = gluNewTess();
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&CountVertex));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG, reinterpret_cast<_GLUfuncptr>(&NoEdgeFlag));
    gluTessCallback(tess, GLU_TESS_BEGIN, reinterpret_cast<_GLUfuncptr>(&Begin));
    gluTessCallback(tess, GLU_TESS_END, reinterpret_cast<_GLUfuncptr>(&End));
    // Both rings run in the same direction, so the inside of the inner one has winding number 2.
    // The odd rule leaves it as a hole; a nonzero rule would fill it.
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    // Giving the normal spares GLU from working out the plane of the points.
    gluTessNormal(tess, 0, 0, 1);
    std::vector<std::array<double, 3>> points;
    // All points of a shape are stored before the first one is passed on, because GLU keeps the
    // pointers until the polygon ends and a growing vector would move them. The rings don't cross;
    // shapes with crossing contours would also need a combine callback.
    for (const auto& contours : g.contours) {
        points.clear();
        for (const auto& contour : contours)
            for (const glm::dvec2& p : contour)
                points.push_back({ p.x, p.y, 0 });
        gluTessBeginPolygon(tess, &vertices);
        std::size_t at = 0;
        for (const auto& contour : contours) {
            gluTessBeginContour(tess);
            // at runs on across contours: if the first has 40 points, the second starts at
            // points[40].
            for (std::size_t i = 0; i < contour.size(); ++i, ++at)
                gluTessVertex(tess, points[at].data(), points[at].data());
            gluTessEndContour(tess);
        }
        gluTessEndPolygon(tess);
    }
    gluDeleteTess(tess);
    return vertices;
}

void BM_Tessellator(benchmark::State& state)
{
    const Glyphs& g = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(Ours(g));
}
BENCHMARK(BM_Tessellator)->Name("tessellation of 2,000 glyph-like shapes/ours:Tessellator")->Unit(benchmark::kMillisecond);

void BM_Glu(benchmark::State& state)
{
    state.counters["goal"] = 1.3; // the largest ratio of our time to this one's
    const Glyphs& g = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(Reference(g));
}
BENCHMARK(BM_Glu)->Name("tessellation of 2,000 glyph-like shapes/reference:GLU triangles")->Unit(benchmark::kMillisecond);

// Runs both sides in every iteration, so changes in machine load affect them alike. Totals of 12
// and 10 seconds would give a ratio of 1.2, within the goal of 1.3.
void BM_TessellatorOverGlu(benchmark::State& state)
{
    const Glyphs& g = Shared();
    double ours = 0, reference = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Ours(g));
        auto middle = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Reference(g));
        auto end = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(middle - start).count();
        reference += std::chrono::duration<double>(end - middle).count();
    }
    // The check avoids dividing by zero when no reference time was recorded.
    state.counters["time_ratio"] = reference > 0 ? ours / reference : 0;
    state.counters["goal"] = 1.3;
}
BENCHMARK(BM_TessellatorOverGlu)->Name("tessellation of 2,000 glyph-like shapes/ratio")->Unit(benchmark::kMillisecond);

} // namespace
