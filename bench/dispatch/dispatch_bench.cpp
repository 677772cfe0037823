#include <platform/dispatch/pool.h>
#include <platform/dispatch/queue.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

namespace {

constexpr int kBlocks = 10000;
constexpr int kSerialQueues = 50;
constexpr int kConcurrentQueues = 5;

// A block's own work: about a microsecond of arithmetic, the size of a small bookkeeping step.
std::uint64_t work(std::uint64_t seed)
{
    for (int i = 0; i < 400; ++i)
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed;
}

// Counts the blocks done and wakes the submitting thread after the last one.
struct Finish {
    std::atomic<int> left { 0 };
    std::atomic<std::uint64_t> sink { 0 };
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    void start(int count)
    {
        left = count;
        finished = false;
    }
    void blockDone(std::uint64_t value)
    {
        sink.fetch_add(value, std::memory_order_relaxed);
        if (left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard guard(lock);
            finished = true;
            done.notify_one();
        }
    }
    void wait()
    {
        std::unique_lock guard(lock);
        done.wait(guard, [&] { return finished; });
    }
};

} // namespace

// 10,000 blocks dealt in turn to 50 serial and 5 concurrent queues, from one thread, until all ran.
static void BM_BlocksOverManyQueues(benchmark::State& state)
{
    std::vector<std::shared_ptr<Queue>> queues;
    for (int i = 0; i < kSerialQueues; ++i)
        queues.push_back(SerialQueue::create("bench.serial." + std::to_string(i)));
    for (int i = 0; i < kConcurrentQueues; ++i)
        queues.push_back(ConcurrentQueue::create("bench.concurrent." + std::to_string(i)));
    Finish finish;
    for (auto _ : state) {
        finish.start(kBlocks);
        for (int b = 0; b < kBlocks; ++b)
            queues[static_cast<std::size_t>(b) % queues.size()]->async([&finish, b] { finish.blockDone(work(static_cast<std::uint64_t>(b))); });
        finish.wait();
    }
    state.counters["threads"] = static_cast<double>(poolWidth());
}
BENCHMARK(BM_BlocksOverManyQueues)->Name("10,000 blocks over 50 serial and 5 concurrent queues/ours")->UseRealTime();

namespace {

// The reference's pool: as many plain threads as the queues' pool is wide, each with a queue of
// its own behind a mutex. A serial queue's blocks all go to one thread, so they stay in order and
// one at a time; a concurrent queue's go to the threads in turn.
class PlainPool {
public:
    explicit PlainPool(unsigned width) : m_workers(width)
    {
        for (auto& worker : m_workers)
            worker.thread = std::thread([&worker] { worker.run(); });
    }
    ~PlainPool()
    {
        for (auto& worker : m_workers) {
            {
                std::lock_guard guard(worker.lock);
                worker.stop = true;
            }
            worker.wake.notify_one();
            worker.thread.join();
        }
    }
    std::size_t width() const { return m_workers.size(); }
    void post(std::size_t worker, std::function<void()> block) { m_workers[worker % m_workers.size()].post(std::move(block)); }

private:
    struct Worker {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::function<void()>> blocks;
        bool stop = false;
        std::thread thread;
        void post(std::function<void()> block)
        {
            {
                std::lock_guard guard(lock);
                blocks.push_back(std::move(block));
            }
            wake.notify_one();
        }
        void run()
        {
            std::unique_lock guard(lock);
            for (;;) {
                wake.wait(guard, [&] { return stop || !blocks.empty(); });
                if (blocks.empty())
                    return;
                auto block = std::move(blocks.front());
                blocks.pop_front();
                guard.unlock();
                block();
                block = nullptr;
                guard.lock();
            }
        }
    };
    std::vector<Worker> m_workers;
};

} // namespace

static void BM_BlocksOverPlainThreads(benchmark::State& state)
{
    state.counters["goal"] = 1.2; // the largest ratio of our time to this one's
    PlainPool pool(poolWidth());
    Finish finish;
    std::size_t nextConcurrent = 0;
    for (auto _ : state) {
        finish.start(kBlocks);
        for (int b = 0; b < kBlocks; ++b) {
            const auto queue = static_cast<std::size_t>(b) % (kSerialQueues + kConcurrentQueues);
            const auto worker = queue < kSerialQueues ? queue : nextConcurrent++;
            pool.post(worker, [&finish, b] { finish.blockDone(work(static_cast<std::uint64_t>(b))); });
        }
        finish.wait();
    }
}
BENCHMARK(BM_BlocksOverPlainThreads)
    ->Name("10,000 blocks over 50 serial and 5 concurrent queues/reference:plain threads, a mutex-protected queue each")
    ->UseRealTime();

BENCHMARK_MAIN();
