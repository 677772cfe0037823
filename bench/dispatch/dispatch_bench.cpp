#include <platform/dispatch/queue.h>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace platform::dispatch;

// One block hops to a serial queue and back to the main queue; the main thread pumps.
static void BM_HopSerialAndBackToMain(benchmark::State& state)
{
    auto main = mainQueue();
    main->bindToCurrentThread();
    auto serial = SerialQueue::create("bench.serial");
    for (auto _ : state) {
        bool done = false;
        serial->async([&] { main->async([&] { done = true; }); });
        main->runUntil([&] { return done; }, seconds(5));
    }
}
BENCHMARK(BM_HopSerialAndBackToMain)->Name("hop to a serial queue and back/ours");

// The reference: the same round trip as a bare mutex + condition-variable hand-off to a
// worker thread and back.
static void BM_HopMutexConditionVariable(benchmark::State& state)
{
    state.counters["goal"] = 1.5; // the largest ratio of our time to this one's
    std::mutex lock;
    std::condition_variable toWorker, toMain;
    int phase = 0; // 0 idle, 1 worker's turn, 2 main's turn, -1 stop
    std::thread worker([&] {
        std::unique_lock l(lock);
        for (;;) {
            toWorker.wait(l, [&] { return phase == 1 || phase == -1; });
            if (phase == -1)
                return;
            phase = 2;
            toMain.notify_one();
        }
    });
    for (auto _ : state) {
        std::unique_lock l(lock);
        phase = 1;
        toWorker.notify_one();
        toMain.wait(l, [&] { return phase == 2; });
        phase = 0;
    }
    {
        std::lock_guard l(lock);
        phase = -1;
    }
    toWorker.notify_one();
    worker.join();
}
BENCHMARK(BM_HopMutexConditionVariable)->Name("hop to a serial queue and back/reference:mutex + condition variable");

BENCHMARK_MAIN();
