#include <platform/reactive/signal.h>
#include <platform/reactive/subject.h>

#include <benchmark/benchmark.h>

#include <functional>

using namespace platform::reactive;

namespace {

constexpr int kValues = 1000;

int triple(int v) { return v * 3; }
bool isEven(int v) { return v % 2 == 0; }

} // namespace

// A cold signal sends kValues values through map -> filter -> subscribe; one subscription per
// iteration, so its set-up is part of the cost per value.
static void BM_SignalMapFilterSubscribe(benchmark::State& state)
{
    auto source = Signal<int>::create([](SubscriberPtr<int> subscriber) {
        for (int i = 0; i < kValues; ++i)
            subscriber->sendNext(i);
        subscriber->sendCompleted();
    });
    auto chain = source.map(triple).filter(isEven);
    long sum = 0;
    for (auto _ : state) {
        chain.subscribe([&sum](const int& v) { sum += v; });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_SignalMapFilterSubscribe)->Name("1000 values through map → filter → subscribe/ours:cold signal");

// The reference: the same work as three plain std::function calls per value.
static void BM_StdFunctionMapFilter(benchmark::State& state)
{
    state.counters["goal"] = 2.5; // the largest ratio of our time to this one's
    std::function<int(int)> map = triple;
    std::function<bool(int)> filter = isEven;
    long sum = 0;
    std::function<void(int)> sink = [&sum](int v) { sum += v; };
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i) {
            int mapped = map(i);
            if (filter(mapped))
                sink(mapped);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_StdFunctionMapFilter)->Name("1000 values through map → filter → subscribe/reference:three std::function calls");

// For comparison: a hot source, the chain subscribed once and values sent into a subject.
static void BM_SubjectMapFilterSubscribe(benchmark::State& state)
{
    auto subject = Subject<int>::create();
    long sum = 0;
    auto subscription = subject->signal().map(triple).filter(isEven).subscribe([&sum](const int& v) { sum += v; });
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i)
            subject->sendNext(i);
        benchmark::DoNotOptimize(sum);
    }
    subscription.dispose();
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_SubjectMapFilterSubscribe);

BENCHMARK_MAIN();
