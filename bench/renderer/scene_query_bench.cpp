// Taking the entities a view covers from the scene's quad tree, against testing every
// entity's world bounds against the view, over one scene of 50,000 entities spread across
// 10,000 units.

#include <kevra/renderer/scene_impl.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace kr = kevra::render;

namespace {

constexpr int kEntities = 50000;
constexpr double kExtent = 10000;
// A view covers 0.04 × 0.04 = 0.16% of the area, so about 80 of the 50,000 entities, plus those
// reaching in over its edges.
constexpr double kViewSide = 400;

struct SpreadScene {
    SpreadScene()
    {
        // The fixed seed gives the same sequence of random numbers on every run.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> place(0, kExtent), size(1, 20);
        for (int i = 0; i < kEntities; ++i) {
            double side = size(random);
            scene.CreateCanvasEntity()->SetTransform(glm::dvec2(place(random), place(random)), glm::dvec2(side, side), 0.0);
        }
        // Must follow the transforms: both queries work from the bounds and tree as they stand
        // after this update.
        scene.Update();
        // The corner stops at 9,600, which keeps the whole view inside the populated area.
        std::uniform_real_distribution<double> corner(0, kExtent - kViewSide);
        for (int i = 0; i < 64; ++i) {
            glm::dvec2 c(corner(random), corner(random));
            views.emplace_back(c, c + glm::dvec2(kViewSide));
        }
    }
    kr::SceneImpl scene;
    std::vector<kevra::TBounds2D<double>> views;
};

// Built on the first call and then shared, so both benchmarks query identical entities and views.
// They call it before their timed loops, which keeps the construction out of the measurement.
SpreadScene& Shared()
{
    static SpreadScene shared;
    return shared;
}

void BM_QuadTreeQuery(benchmark::State& state)
{
    SpreadScene& s = Shared();
    std::vector<kr::EntityImpl*> out;
    std::size_t view = 0;
    for (auto _ : state) {
        // clear keeps the capacity, so later iterations seldom need to allocate.
        out.clear();
        s.scene.AddViewEntities(s.views[view++ % s.views.size()], out);
        benchmark::DoNotOptimize(out.data());
    }
    // This is the count for the last view queried, not an average over the 64.
    state.counters["entities"] = static_cast<double>(out.size());
}
BENCHMARK(BM_QuadTreeQuery)->Name("view entities of a 50,000-entity scene/ours:quad tree")->Unit(benchmark::kMicrosecond);

void BM_LinearScan(benchmark::State& state)
{
    SpreadScene& s = Shared();
    std::vector<kr::EntityImpl*> out;
    std::size_t view = 0;
    for (auto _ : state) {
        out.clear();
        const kevra::TBounds2D<double>& v = s.views[view++ % s.views.size()];
        for (const auto& entity : s.scene.GetEntities()) {
            const kevra::TBounds2D<double>& b = entity->GetWorldBounds();
            // The boxes must overlap on both axes, and touching counts: an entity ending at x =
            // 400 is taken by a view that starts there.
            if (b.Mins().x <= v.Maxs().x && v.Mins().x <= b.Maxs().x && b.Mins().y <= v.Maxs().y && v.Mins().y <= b.Maxs().y)
                out.push_back(entity.get());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["entities"] = static_cast<double>(out.size());
    state.counters["goal"] = 0.2; // the largest ratio of our time to this one's
}
BENCHMARK(BM_LinearScan)->Name("view entities of a 50,000-entity scene/reference:linear scan of world bounds")->Unit(benchmark::kMicrosecond);

} // namespace
