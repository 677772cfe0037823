#include "support/list_fakes.h"

#include <app/dashboard/list/list_view_model.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

constexpr int kShown = 5000;
constexpr int kChanges = 100;

double threadCPUSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Spent {
    double wall = 0;
    double mainThread = 0;
};

// A library of 5,000 kevras shown; then 100 of them change sync state one after another. The
// library publishes each change from a thread of its own, a copy of every kevra each time as
// the library manager does, while the main thread takes the list's rebuilds as they come.
Spent changeStatesOneAfterAnother()
{
    platform::dispatch::mainQueue()->bindToCurrentThread();
    testing::support::TempDir dir;
    FactoryRig rig;
    auto parts = makeListViewModel(rig, dir.path(), std::make_shared<NoOnboarding>(), std::make_shared<FakeFeatures>(),
        std::make_shared<NoTemplateUpdates>(), std::make_shared<QVURLOpener>("https://127.0.0.1"));
    QVKevraSet kevras;
    for (int i = 0; i < kShown; ++i)
        kevras.push_back(makeKevra({ .localID = "k" + std::to_string(i), .title = "Title " + std::to_string(i),
            .thumbnailURL = "https://127.0.0.1/t/" + std::to_string(i) + ".png" }));
    rig.kevraManager->total.setValue(kShown);
    rig.kevraManager->kevraSet.setValue(kevras);
    testing::support::drainMain();

    std::atomic<int> rebuilt { 0 };
    auto counting = parts.model->listItems().changes().subscribe([&](const QVListViewModel::Items&) { ++rebuilt; });
    auto start = std::chrono::steady_clock::now();
    double cpuBefore = threadCPUSeconds();
    std::thread library([&] {
        QVKevraSet current = kevras;
        for (int i = 0; i < kChanges; ++i) {
            QVKevraSet snapshot;
            snapshot.reserve(current.size());
            for (const auto& kevra : current)
                snapshot.push_back(kevra->copy());
            auto changed = current[static_cast<std::size_t>(i)]->copy();
            changed->setSyncState(QVKevraSyncStateScheduled);
            snapshot[static_cast<std::size_t>(i)] = changed;
            current = snapshot;
            rig.kevraManager->kevraSet.setValue(snapshot);
        }
    });
    testing::support::runMainUntil([&] { return rebuilt.load() >= kChanges; }, platform::dispatch::seconds(120));
    Spent spent;
    spent.mainThread = threadCPUSeconds() - cpuBefore;
    spent.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    library.join();
    testing::support::drainMain();
    counting.dispose();
    return spent;
}

void stateChanges_ours(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(changeStatesOneAfterAnother().mainThread);
}
BENCHMARK(stateChanges_ours)
    ->Name("100 state changes in a 5,000-kevra list/ours:main thread")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void stateChanges_reference(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(changeStatesOneAfterAnother().wall);
    state.counters["goal"] = 0.1;
}
BENCHMARK(stateChanges_reference)
    ->Name("100 state changes in a 5,000-kevra list/reference:their wall time")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
