/*
 * Runs jobs on one background thread and hands their completion back to the thread that calls
 * Frame. Add registers a job and puts it in one of three waiting queues; the background thread
 * picks a queue, executes the job and moves it to the finished queue, from which Frame calls
 * OnComplete. The queues own the jobs, while the registry holds plain pointers by id, so a job
 * must leave the registry before it is destroyed or be destroyed under the registry lock.
 */
#include <kevra/engine/job_system.h>

#include <kevra/foundation/chrono.h>

#include <chrono>
#include <pthread.h>

namespace kevra {

// State 1 means free and 0 held. A failed exchange stores the value it saw in expected, so it must
// go back to 1; left at 0 it would match a held lock and let two threads in.
void SpinLock::lock()
{
    int32_t expected = 1;
    while (!m_state.compare_exchange_weak(expected, 0, std::memory_order_acquire)) {
        expected = 1;
        std::this_thread::yield();
    }
}

void JobQueue::Add(std::unique_ptr<detail::JobHolderBase> holder)
{
    std::lock_guard guard(m_lock);
    int32_t id = holder->id;
    m_jobs.push_back(std::move(holder));
    m_index[id] = &m_jobs.back();
}

detail::JobHolderBase* JobQueue::Peek() const
{
    std::lock_guard guard(m_lock);
    return m_jobs.empty() ? nullptr : m_jobs.front().get();
}

int32_t JobQueue::Size() const
{
    std::lock_guard guard(m_lock);
    return static_cast<int32_t>(m_jobs.size());
}

std::unique_ptr<detail::JobHolderBase> JobQueue::Pop()
{
    std::lock_guard guard(m_lock);
    if (m_jobs.empty())
        return nullptr;
    std::unique_ptr<detail::JobHolderBase> holder = std::move(m_jobs.front());
    m_jobs.pop_front();
    if (holder)
        m_index.erase(holder->id);
    return holder;
}

void JobQueue::Clear()
{
    std::lock_guard guard(m_lock);
    m_index.clear();
    m_jobs.clear();
}

// Moves the job into a new front slot and leaves its old slot empty rather than closing the gap.
// Jobs 1, 2, 3 become 3, 1, 2, empty after MoveToFront(3). Pop returns null for the empty slot,
// and BackgroundThread skips it.
void JobQueue::MoveToFront(int32_t id)
{
    std::lock_guard guard(m_lock);
    auto it = m_index.find(id);
    if (it == m_index.end() || !*it->second || (*it->second)->cancelled)
        return;
    m_jobs.push_front(std::move(*it->second));
    it->second = &m_jobs.front();
}

JobSystem& JobSystem::Get()
{
    static JobSystem system;
    return system;
}

JobSystem::JobSystem(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(&Chrono::Now))
{
}

JobSystem::~JobSystem()
{
    Stop();
}

int32_t JobSystem::Add(std::unique_ptr<detail::JobHolderBase> holder, int32_t)
{
    if (!holder)
        return -1;
    if (holder->priority < kPriorityHigh || holder->priority > kPriorityLow) {
        LogError("JobSystem::Add: priority %d is not 0, 1 or 2", holder->priority);
        return -1;
    }
    int32_t id = m_nextId++;
    holder->id = id;
    {
        // Registered before it is queued: once queued, the job thread may run and destroy it at
        // any moment.
        std::lock_guard guard(m_registryLock);
        m_registry[id] = holder.get();
    }
    m_waiting[static_cast<std::size_t>(holder->priority)].Add(std::move(holder));
    WakeUpBackgroundThread();
    return id;
}

void JobSystem::Start(const InitParams&)
{
    if (m_thread) {
        LogError("JobSystem::Start: already running");
        return;
    }
    double now = m_clock();
    for (auto& queue : m_waiting)
        queue.SetLastRunTime(now);
    m_keepRunning = true;
    m_thread = std::make_unique<std::thread>([this] {
        pthread_setname_np(pthread_self(), "engine-jobs");
        BackgroundThread();
    });
}

void JobSystem::Stop()
{
    if (!m_thread)
        return;
    m_keepRunning = false;
    WakeUpBackgroundThread();
    {
        std::lock_guard guard(m_registryLock);
        // Lets a job that checks its cancelled flag end early, since join waits for it.
        if (detail::JobHolderBase* running = m_running.load())
            running->cancelled = true;
    }
    m_thread->join();
    m_thread.reset();
}

void JobSystem::Cancel(int32_t id)
{
    if (id < 1)
        return;
    // Marked under the registry lock, so the job thread cannot destroy it in between.
    std::lock_guard guard(m_registryLock);
    auto it = m_registry.find(id);
    if (it != m_registry.end())
        it->second->cancelled = true;
}

bool JobSystem::IsCancelled(int32_t id) const
{
    if (id < 1)
        return false;
    std::lock_guard guard(m_registryLock);
    auto it = m_registry.find(id);
    return it != m_registry.end() && it->second->cancelled;
}

void JobSystem::MoveToFront(int32_t id)
{
    if (id < 1)
        return;
    int32_t priority = -1;
    {
        std::lock_guard guard(m_registryLock);
        auto it = m_registry.find(id);
        if (it == m_registry.end())
            return;
        priority = it->second->priority;
    }
    m_waiting[static_cast<std::size_t>(priority)].MoveToFront(id);
}

// Checks the budget after each job, so one waiting job is handled even at zero. With a budget of 5
// and callbacks of 3, two run: 3 is below 5, 6 is not. Cancelled jobs are dropped without a
// callback and aren't counted.
int32_t JobSystem::Frame(double budget)
{
    double start = m_clock();
    int32_t completed = 0;
    do {
        std::unique_ptr<detail::JobHolderBase> holder = m_finished.Pop();
        if (!holder)
            break;
        if (!holder->cancelled) {
            holder->OnComplete();
            ++completed;
        }
        Unregister(holder->id);
    } while (budget > m_clock() - start);
    return completed;
}

int32_t JobSystem::NumWaitingJobs() const
{
    return m_waiting[0].Size() + m_waiting[1].Size() + m_waiting[2].Size();
}

int32_t JobSystem::NumToBeCompletedJobs() const
{
    return m_finished.Size();
}

detail::JobHolderBase* JobSystem::Get(int32_t id) const
{
    std::lock_guard guard(m_registryLock);
    auto it = m_registry.find(id);
    return it == m_registry.end() ? nullptr : it->second;
}

void JobSystem::WakeUpBackgroundThread()
{
    m_wake.notify_all();
}

void JobSystem::ClearQueues()
{
    for (auto& queue : m_waiting)
        queue.Clear();
    m_finished.Clear();
}

// Picks by priority, except that a low queue not run for 2000 ms, or a middle queue not run for
// 100 ms, goes first if it has work. At 5000, a low queue last run at 2900 wins over waiting
// high-priority jobs. Returns -1 when nothing waits.
int32_t JobSystem::SelectQueueToRun(double now) const
{
    if (now - m_waiting[2].GetLastRunTime() >= 2000 && m_waiting[2].Size() > 0)
        return 2;
    if (now - m_waiting[1].GetLastRunTime() >= 100 && m_waiting[1].Size() > 0)
        return 1;
    for (int32_t queue = 0; queue < 3; ++queue) {
        if (m_waiting[static_cast<std::size_t>(queue)].Size() > 0)
            return queue;
    }
    return -1;
}

void JobSystem::ExecuteJob(std::unique_ptr<detail::JobHolderBase> holder)
{
    if (!holder->cancelled) {
        m_running = holder.get();
        holder->Execute();
        // Cleared before the job reaches the finished queue, where Frame may destroy it while Stop
        // looks at m_running.
        m_running = nullptr;
    }
    // Checked again because Cancel or Stop can mark the job while it executes.
    if (!holder->cancelled) {
        m_finished.Add(std::move(holder));
        return;
    }
    // Out of the registry before it is destroyed, so nobody finds it half gone.
    Unregister(holder->id);
}

void JobSystem::Unregister(int32_t id)
{
    std::lock_guard guard(m_registryLock);
    m_registry.erase(id);
}

void JobSystem::BackgroundThread()
{
    while (m_keepRunning) {
        std::unique_lock lock(m_mutex);
        int32_t queue = SelectQueueToRun(m_clock());
        if (queue < 0) {
            // The timeout bounds the delay to about 100 ms when a notification comes just before
            // the wait begins.
            m_wake.wait_for(lock, std::chrono::milliseconds(100));
            continue;
        }
        lock.unlock();
        auto& chosen = m_waiting[static_cast<std::size_t>(queue)];
        if (std::unique_ptr<detail::JobHolderBase> holder = chosen.Pop())
            ExecuteJob(std::move(holder));
        chosen.SetLastRunTime(m_clock());
    }
    // Waiting and finished jobs go without their callbacks; ids start again at 1. Under the
    // registry lock, so Stop, marking the job that just ran, never reaches one being destroyed.
    {
        std::lock_guard guard(m_registryLock);
        ClearQueues();
        m_registry.clear();
    }
    m_nextId = 1;
}

namespace {
IJobSystem*& CurrentJobSystem()
{
    static IJobSystem* current = &JobSystem::Get();
    return current;
}
} // namespace

IJobSystem* GetJobSystem()
{
    return CurrentJobSystem();
}

// Returns the previous system so the caller can put it back. GetJobSystem hands the pointer out
// unchecked and the engine uses it directly, so null must not stay installed while the engine
// runs.
IJobSystem* SwapJobSystem(IJobSystem* system)
{
    IJobSystem* previous = CurrentJobSystem();
    CurrentJobSystem() = system;
    return previous;
}

} // namespace kevra
