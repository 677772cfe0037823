// The outline of a 10,000-point polyline of width 4 with round joins and caps through
// PathStroker (double contour in, conversion to integers, offset, doubles out), against
// ClipperOffset on the same integer path with the same settings, in the same run.

#include <kevra/renderer/shape2d/path_stroker.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace kr = kevra::render;

namespace {

constexpr int kPoints = 10000;
constexpr double kPrecision = 80; // level 1's approximation scale

struct Polyline {
    Polyline()
    {
        style.width = 4;
        style.join = kr::kJoinRound;
        style.start_cap = style.end_cap = kr::kCapRound;
        style.miter_limit = 3;
        kr::PathStroker::Contour line;
        for (int i = 0; i < kPoints; ++i)
            line.emplace_back(i * 3.0, 20 * std::sin(i * 0.05));
        contours.push_back(line);
        double k = kr::PathStroker(kPrecision).GetNormalizedScale(style);
        ClipperLib::Path path;
        for (const glm::dvec2& p : line)
            path.emplace_back(static_cast<ClipperLib::cInt>(p.x * k), static_cast<ClipperLib::cInt>(p.y * k));
        integer.push_back(path);
        delta = style.width * 0.5 * k;
    }
    kr::LineStyle style;
    kr::PathStroker::Contours contours;
    ClipperLib::Paths integer;
    double delta = 0;
};

const Polyline& Shared()
{
    static Polyline shared;
    return shared;
}

std::size_t Stroke(const Polyline& p)
{
    return kr::PathStroker(kPrecision).GetStroke(p.contours, p.style).size();
}

std::size_t Offset(const Polyline& p)
{
    ClipperLib::ClipperOffset offset(p.style.miter_limit, 0.25);
    offset.AddPaths(p.integer, ClipperLib::jtRound, ClipperLib::etOpenRound);
    ClipperLib::Paths solution;
    offset.Execute(solution, p.delta);
    return solution.size();
}

void BM_PathStroker(benchmark::State& state)
{
    const Polyline& p = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(Stroke(p));
}
BENCHMARK(BM_PathStroker)->Name("outline of a 10,000-point polyline/ours:PathStroker")->Unit(benchmark::kMillisecond);

void BM_ClipperOffset(benchmark::State& state)
{
    state.counters["goal"] = 1.2; // the largest ratio of our time to this one's
    const Polyline& p = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(Offset(p));
}
BENCHMARK(BM_ClipperOffset)->Name("outline of a 10,000-point polyline/reference:ClipperOffset")->Unit(benchmark::kMillisecond);

// Both in one loop, so the ratio compares them under the same machine load.
void BM_StrokerOverOffset(benchmark::State& state)
{
    const Polyline& p = Shared();
    double ours = 0, reference = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Stroke(p));
        auto middle = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Offset(p));
        auto end = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(middle - start).count();
        reference += std::chrono::duration<double>(end - middle).count();
    }
    state.counters["time_ratio"] = reference > 0 ? ours / reference : 0;
    state.counters["goal"] = 1.2;
}
BENCHMARK(BM_StrokerOverOffset)->Name("outline of a 10,000-point polyline/ratio")->Unit(benchmark::kMillisecond);

} // namespace
