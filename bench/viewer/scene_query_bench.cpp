// Point and rectangle queries over a scene of 20,000 objects spread across 100,000 units,
// through the scene's spatial index, against a linear scan of the same world bounds in the
// same run.

#include <kevra/viewer/scene/document.h>
#include <kevra/viewer/scene/scene.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace kv = kevra::viewer;

namespace {

// Four benchmarks share one fixture, built on first use from a fixed seed: the scene, a flat copy
// of its objects' world bounds, and 256 points and rectangles to ask for. Each index query has a
// linear scan as its partner, and both step through the same queries in the same order. The scans
// read only the copied bounds, so the scene must not change once the fixture is built.
constexpr int kObjects = 20000;
constexpr double kExtent = 100000;
constexpr int kQueries = 256;

struct Fixture {
    Fixture()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> position(0, kExtent);
        std::uniform_real_distribution<double> size(10, 200);
        tinykdom2::Kevra model;
        model.SetKevraType(tinykdom2::KevraType::kConvertedFromCore);
        std::vector<std::unique_ptr<tinykdom2::ZObject>> objects;
        for (int i = 0; i < kObjects; ++i) {
            auto square = std::make_unique<tinykdom2::ZSquare>();
            square->SetId("o" + std::to_string(i));
            square->SetLocalToWorld(tinykdom2::Transform(position(random), position(random), 1, 0));
            square->SetWidth(size(random));
            square->SetHeight(size(random));
            objects.push_back(std::move(square));
        }
        model.SetZObjects(std::move(objects));
        document = std::make_unique<kv::Document>(std::move(model));
        // The scene is initialised from the document by reference; the document is declared ahead
        // of it and so is destroyed after it.
        scene.Init(*document, {});
        scene.EntityBoundsChanged();
        for (const kv::ZObject* object : scene.GetZObjects())
            bounds.push_back(object->GetWorldBounds());
        for (int i = 0; i < kQueries; ++i) {
            points.push_back({ position(random), position(random) });
            // A rectangle covers a hundredth of the extent each way, so about 20,000 / 100 / 100 =
            // 2 objects have their position inside it.
            rects.emplace_back(position(random), position(random), 1000, 1000);
        }
    }

    std::unique_ptr<kv::Document> document;
    kv::Scene scene;
    std::vector<kevra::Rectangle> bounds;
    std::vector<glm::dvec2> points;
    std::vector<kevra::Rectangle> rects;
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

std::size_t LinearScan(const std::vector<kevra::Rectangle>& bounds, const kevra::Rectangle& q)
{
    std::size_t hits = 0;
    // Boxes that only touch count as hits: a query from 0 to 10 meets a box that starts at 10. The
    // comparison adds 0 or 1 and the loop never stops early, so a scan costs the same 20,000 tests
    // wherever the query lies.
    for (const kevra::Rectangle& b : bounds)
        hits += q.x <= b.x + b.width && b.x <= q.x + q.width && q.y <= b.y + b.height && b.y <= q.y + q.height;
    return hits;
}

void BM_ScenePointQuery(benchmark::State& state)
{
    Fixture& f = Shared();
    std::size_t i = 0;
    // The index wraps after 256 queries, so a long run repeats the same set instead of needing
    // more.
    for (auto _ : state)
        benchmark::DoNotOptimize(f.scene.GetEntitiesAtPoint(f.points[i++ % kQueries]));
}

void BM_LinearPointScan(benchmark::State& state)
{
    Fixture& f = Shared();
    std::size_t i = 0;
    for (auto _ : state) {
        const glm::dvec2& p = f.points[i++ % kQueries];
        // The scan has no point form; a box of 1 x 1 unit at the point stands in for it.
        benchmark::DoNotOptimize(LinearScan(f.bounds, kevra::Rectangle(p.x, p.y, 1, 1)));
    }
}

void BM_SceneRectQuery(benchmark::State& state)
{
    Fixture& f = Shared();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.scene.GetEntitiesInRect(f.rects[i++ % kQueries]));
}

void BM_LinearRectScan(benchmark::State& state)
{
    Fixture& f = Shared();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(LinearScan(f.bounds, f.rects[i++ % kQueries]));
}

BENCHMARK(BM_ScenePointQuery);
BENCHMARK(BM_LinearPointScan);
BENCHMARK(BM_SceneRectQuery);
BENCHMARK(BM_LinearRectScan);

} // namespace

BENCHMARK_MAIN();
