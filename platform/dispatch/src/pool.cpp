#include <platform/dispatch/pool.h>

#include "pool_internal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::dispatch {

namespace {

// The processors the process may use: its affinity mask (taskset, a cpuset cgroup), cut by a
// cgroup v2 quota (cpu.max), whichever is smaller.
unsigned usableProcessors()
{
    unsigned count = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        count = static_cast<unsigned>(CPU_COUNT(&set));
    if (count == 0)
        count = std::max(1u, std::thread::hardware_concurrency());
    std::ifstream cgroup("/proc/self/cgroup");
    std::string line;
    while (std::getline(cgroup, line)) {
        if (line.rfind("0::", 0) != 0)
            continue;
        std::ifstream max("/sys/fs/cgroup" + line.substr(3) + "/cpu.max");
        std::string quota;
        double period = 0;
        if (max >> quota >> period && quota != "max" && period > 0) {
            double cpus = std::ceil(std::stod(quota) / period);
            if (cpus >= 1 && cpus < count)
                count = static_cast<unsigned>(cpus);
        }
    }
    return count;
}

constexpr int kSpins = 2000;
// A worker that slept at least this long before its latest wake-up was woken by a lone post
// (a timer's tick, one answer): it sleeps again at once instead of spinning, which would cost
// each such post about as much as the post's own work.
constexpr auto kBusySleep = std::chrono::milliseconds(2);
constexpr auto kWatchPeriod = std::chrono::milliseconds(10);

inline void pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

pid_t threadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// One worker's state, read by the watcher; guarded by the pool's lock.
struct Worker {
    pid_t tid = 0;
    bool busy = false; // running a task
    int marked = 0; // depth of BlockingScopes open on it
    bool presumedWaiting = false; // the watcher saw it asleep in a task
    std::uint64_t turn = 0; // which task it runs, to tell one long task from several
};

thread_local Worker* t_worker = nullptr;

struct Task {
    std::shared_ptr<detail::Job> job;
    Block block;
    bool barrier;
};

// The workers take tasks in the order they were posted. At most `width` of them run tasks at
// once, not counting those waiting (marked by a BlockingScope, or seen asleep by the watcher);
// for each waiting one the pool may start another thread, up to `bound` threads in all. A
// thread beyond the width ends once it finds nothing to do.
class Pool {
public:
    Pool()
        : m_width(std::max(2u, usableProcessors()))
        , m_bound(std::max(4 * m_width, m_width + 48))
    {
    }

    unsigned width() const { return m_width; }
    unsigned bound() const { return m_bound; }

    std::size_t threadCount()
    {
        std::lock_guard guard(m_lock);
        return m_threads;
    }

    void post(Task task)
    {
        std::unique_lock lock(m_lock);
        m_tasks.push_back(std::move(task));
        m_queued.store(m_tasks.size(), std::memory_order_relaxed);
        bool wake = false;
        if (m_tasks.size() > coming()) {
            if (m_active + coming() < m_width)
                wake = wakeOrStartLocked();
            else
                watchLocked();
        }
        lock.unlock();
        if (wake)
            m_wake.notify_one();
    }

    void beginWait()
    {
        std::unique_lock lock(m_lock);
        auto* worker = t_worker;
        bool wake = false;
        if (worker->marked++ == 0 && !worker->presumedWaiting) {
            --m_active;
            if (m_tasks.size() > coming() && m_active + coming() < m_width)
                wake = wakeOrStartLocked();
        }
        lock.unlock();
        if (wake)
            m_wake.notify_one();
    }

    void endWait()
    {
        std::lock_guard guard(m_lock);
        auto* worker = t_worker;
        if (--worker->marked == 0 && !worker->presumedWaiting)
            ++m_active;
    }

private:
    // Workers on their way to the tasks: woken, starting, or still looking before they sleep.
    unsigned coming() const { return m_signalled + m_starting + m_spinning; }

    // Gets one more worker onto the queue of tasks: a sleeping one (true: the caller wakes it
    // once it let go of the lock), or a new thread.
    bool wakeOrStartLocked()
    {
        if (m_idle > m_signalled) {
            ++m_signalled;
            return true;
        }
        if (m_threads >= m_bound)
            return false;
        // The lowest number no living worker has: threads come and go beyond the width, and
        // their count would hand one number to several of them.
        unsigned index = 0;
        while (index < m_numbers.size() && m_numbers[index])
            ++index;
        try {
            std::thread([this, index] { work(index); }).detach();
            if (index == m_numbers.size())
                m_numbers.push_back(true);
            else
                m_numbers[index] = true;
            ++m_threads;
            ++m_starting;
        } catch (const std::system_error&) {
            // Out of threads: the workers there are take the task in turn.
        }
        return false;
    }

    // Every worker counted is running: the watcher looks for those that in fact sleep.
    void watchLocked()
    {
        if (!m_watching) {
            try {
                std::thread([this] { watch(); }).detach();
                m_watching = true;
            } catch (const std::system_error&) {
            }
        }
        m_watchWake.notify_one();
    }

    void work(unsigned index)
    {
        Worker self;
        self.tid = threadId();
        t_worker = &self;
        char name[16];
        std::snprintf(name, sizeof name, "dispatch-%u", index % 1000);
        pthread_setname_np(pthread_self(), name);
        std::unique_lock lock(m_lock);
        --m_starting;
        m_workers.push_back(&self);
        // Whether work came close after work: a new thread, or one whose last sleep was short.
        bool busyPeriod = true;
        for (;;) {
            if (!m_tasks.empty() && m_active < m_width) {
                auto task = std::move(m_tasks.front());
                m_tasks.pop_front();
                m_queued.store(m_tasks.size(), std::memory_order_relaxed);
                ++m_active;
                ++m_started;
                self.busy = true;
                ++self.turn;
                lock.unlock();
                task.job->runTurn(task.block, task.barrier);
                task = {};
                lock.lock();
                self.busy = false;
                if (self.presumedWaiting)
                    self.presumedWaiting = false; // it was not counted while it slept
                else
                    --m_active;
                continue;
            }
            if (m_threads > m_width) {
                // Started for a waiting worker, which is back or gone: not needed any more.
                // It gives up its name with its number: the thread lingers a moment in /proc
                // after it returns, and the next worker started may take the number at once.
                pthread_setname_np(pthread_self(), "dispatch-ended");
                --m_threads;
                m_numbers[index] = false;
                std::erase(m_workers, &self);
                t_worker = nullptr;
                return;
            }
            if (m_tasks.empty() && busyPeriod) {
                // Work often comes right back in a burst: look for a moment before sleeping,
                // which spares the poster a wake-up and this thread a trip through the scheduler.
                ++m_spinning;
                lock.unlock();
                bool seen = false;
                for (int i = 0; i < kSpins && !seen; ++i) {
                    seen = m_queued.load(std::memory_order_relaxed) != 0;
                    pause();
                }
                lock.lock();
                --m_spinning;
                if (!m_tasks.empty())
                    continue;
            }
            ++m_idle;
            const auto asleep = std::chrono::steady_clock::now();
            m_wake.wait(lock);
            busyPeriod = std::chrono::steady_clock::now() - asleep < kBusySleep;
            --m_idle;
            if (m_signalled > 0)
                --m_signalled;
        }
    }

    // While tasks wait and every counted worker is busy, checks every few milliseconds whether
    // the tasks still move; when they do not, a busy worker asleep in the kernel twice in a row
    // (a read, a wait on something outside the queues) stops counting until its task ends.
    void watch()
    {
        pthread_setname_np(pthread_self(), "dispatch-watch");
        std::unique_lock lock(m_lock);
        std::vector<std::pair<Worker*, std::uint64_t>> asleep;
        std::uint64_t lastStarted = m_started;
        for (;;) {
            // Asleep while nothing waits; a worker taking the last free place posts nothing,
            // so with tasks waiting it looks again every few milliseconds.
            m_watchWake.wait(lock, [&] { return !m_tasks.empty(); });
            lastStarted = m_started;
            // A whole period between two looks, however many posts wake it meanwhile: a burst of
            // posts must not turn a brief wait into "asleep twice".
            const auto next = std::chrono::steady_clock::now() + kWatchPeriod;
            while (m_watchWake.wait_until(lock, next) != std::cv_status::timeout) {
            }
            if (m_tasks.empty() || m_active < m_width || m_started != lastStarted) {
                asleep.clear();
                continue;
            }
            std::vector<std::pair<Worker*, pid_t>> busy;
            for (auto* worker : m_workers)
                if (worker->busy && worker->marked == 0 && !worker->presumedWaiting)
                    busy.emplace_back(worker, worker->tid);
            lock.unlock();
            std::vector<Worker*> sleeping;
            for (auto& [worker, tid] : busy)
                if (sleepsInKernel(tid))
                    sleeping.push_back(worker);
            lock.lock();
            std::vector<std::pair<Worker*, std::uint64_t>> seen;
            for (auto* worker : sleeping) {
                if (std::find(m_workers.begin(), m_workers.end(), worker) == m_workers.end() || !worker->busy)
                    continue;
                bool before = std::find(asleep.begin(), asleep.end(), std::make_pair(worker, worker->turn)) != asleep.end();
                if (before && worker->marked == 0 && !worker->presumedWaiting) {
                    worker->presumedWaiting = true;
                    --m_active;
                    if (wakeOrStartLocked())
                        m_wake.notify_one();
                } else {
                    seen.emplace_back(worker, worker->turn);
                }
            }
            asleep = std::move(seen);
        }
    }

    static bool sleepsInKernel(pid_t tid)
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
        std::FILE* file = std::fopen(path, "r");
        if (!file)
            return false;
        char text[512];
        std::size_t length = std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        text[length] = '\0';
        // "tid (name) S …": the name may hold spaces and parentheses, the state follows the last ')'.
        const char* close = std::strrchr(text, ')');
        return close && close[1] == ' ' && (close[2] == 'S' || close[2] == 'D');
    }

    const unsigned m_width;
    const unsigned m_bound;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_watchWake;
    std::deque<Task> m_tasks;
    std::vector<Worker*> m_workers;
    unsigned m_threads = 0;
    std::vector<bool> m_numbers; // the workers' numbers in use, for their names
    unsigned m_idle = 0;
    unsigned m_signalled = 0; // idle workers woken that have not yet looked
    unsigned m_starting = 0; // threads started that have not yet looked
    unsigned m_spinning = 0; // idle workers looking for tasks before they sleep
    std::atomic<std::size_t> m_queued { 0 }; // m_tasks.size(), for the spinning workers
    unsigned m_active = 0; // workers running a task that are not known to wait
    std::uint64_t m_started = 0;
    bool m_watching = false;
};

Pool& pool()
{
    // Never destroyed: its workers run to the end of the process, through static destruction,
    // and a block may still post then.
    static Pool* shared = new Pool;
    return *shared;
}

} // namespace

unsigned poolWidth() { return pool().width(); }
unsigned poolThreadBound() { return pool().bound(); }
std::size_t poolThreadCount() { return pool().threadCount(); }

BlockingScope::BlockingScope() : m_marked(t_worker != nullptr)
{
    if (m_marked)
        pool().beginWait();
}

BlockingScope::~BlockingScope()
{
    if (m_marked)
        pool().endWait();
}

namespace detail {

void post(std::shared_ptr<Job> job, Block block, bool barrier)
{
    pool().post(Task { std::move(job), std::move(block), barrier });
}

} // namespace detail

} // namespace platform::dispatch
