/*
 * Runs jobs from three priority queues, either on one worker thread or step by step on the
 * caller's thread, and delivers their completions from Update. A job passes from its queue through
 * TakeNext, Execute and Finish into m_finished, where it waits until Update is called. m_mutex
 * guards the queues, counters and identifier maps, and is released while a job executes or
 * completes, so jobs can call back into the system. The same file holds the process-wide job
 * system that GetJobSystem creates on demand.
 */
#include <kevra/image/threaded_job_system.h>

#include <kevra/foundation/chrono.h>

#include <algorithm>

namespace kevra {

ThreadedJobSystem::ThreadedJobSystem(Mode mode, Clock clock)
    : m_mode(mode)
    , m_clock(clock ? std::move(clock) : Clock(&Chrono::Now))
{
    // Starting from the current time keeps queues 1 and 2 from counting as overdue at once.
    double now = m_clock();
    for (double& t : m_lastServed)
        t = now;
    // Started last, because Run reads the clock and the service times set above.
    if (m_mode == Mode::Threaded)
        m_thread = std::thread([this] { Run(); });
}

// Waits for a job that is already executing, but jobs still queued are discarded and finished ones
// get no completion.
ThreadedJobSystem::~ThreadedJobSystem()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// Queue 0 is the most urgent; priorities outside 0 to 2 are clamped, so 7 lands in queue 2. The
// identifier is set before the job is queued, as Cancel and MoveToFront search by it.
int ThreadedJobSystem::AddJob(int priority, std::unique_ptr<detail::JobHolderBase> job)
{
    int queue = std::clamp(priority, 0, 2);
    int id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = m_nextId++;
        job->SetId(id);
        m_live[id] = job.get();
        m_queues[queue].push_back(std::move(job));
    }
    m_wake.notify_one();
    return id;
}

// Call with m_mutex held. The lowest-numbered queue normally wins, but queue 2 goes first after
// 2000 clock units without service and queue 1 after 100, so steady urgent work cannot starve
// them. The time counts from the last job taken, not from arrival: a job entering a long-unused
// queue 2 goes ahead at once.
ThreadedJobSystem::Holder ThreadedJobSystem::TakeNext()
{
    double now = m_clock();
    int queue = -1;
    if (!m_queues[2].empty() && now - m_lastServed[2] >= 2000.0)
        queue = 2;
    else if (!m_queues[1].empty() && now - m_lastServed[1] >= 100.0)
        queue = 1;
    else {
        for (int q = 0; q < 3 && queue < 0; ++q) {
            if (!m_queues[q].empty())
                queue = q;
        }
    }
    if (queue < 0)
        return nullptr;
    m_lastServed[queue] = now;
    Holder job = std::move(m_queues[queue].front());
    m_queues[queue].pop_front();
    // Raised under the same lock that empties the queue, so IsIdle cannot miss a job between the
    // two.
    ++m_running;
    return job;
}

// Lowers m_running and stores the job in one locked step, so a job is visible as either running or
// finished.
void ThreadedJobSystem::Finish(Holder job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_running;
    m_finished.push_back(std::move(job));
    m_idle.notify_all();
}

void ThreadedJobSystem::Run()
{
    for (;;) {
        Holder job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [&] {
                return m_stopping || !m_queues[0].empty() || !m_queues[1].empty() || !m_queues[2].empty();
            });
            if (m_stopping)
                return;
            job = TakeNext();
        }
        if (job) {
            job->Execute();
            Finish(std::move(job));
        }
    }
}

bool ThreadedJobSystem::RunNextJob()
{
    if (m_mode != Mode::Manual)
        return false;
    Holder job;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        job = TakeNext();
    }
    if (!job)
        return false;
    job->Execute();
    Finish(std::move(job));
    return true;
}

// Completions run on the calling thread, in the order the jobs finished. The return value leaves
// out cancelled jobs.
int ThreadedJobSystem::Update()
{
    std::vector<Holder> finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taking the list out first lets OnComplete add or cancel jobs without deadlock; jobs that
        // finish meanwhile wait for the next call.
        finished.swap(m_finished);
    }
    int count = 0;
    for (Holder& job : finished) {
        if (!job)
            continue;
        // Cancelled jobs may still have run; their completion never does.
        if (!job->IsCancelled()) {
            job->OnComplete();
            ++count;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_live holds raw pointers, so the entry must go before the vector destroys the job.
        m_live.erase(job->GetId());
    }
    return count;
}

int ThreadedJobSystem::RunUntilIdle()
{
    int completions = 0;
    for (;;) {
        if (m_mode == Mode::Manual) {
            while (RunNextJob()) {
            }
        } else {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_idle.wait(lock, [&] {
                return m_running == 0 && m_queues[0].empty() && m_queues[1].empty() && m_queues[2].empty();
            });
        }
        int ran = Update();
        completions += ran;
        // A completion may have queued new work, so the loop ends only after a round without
        // completions.
        if (ran == 0 && IsIdle())
            return completions;
    }
}

bool ThreadedJobSystem::IsIdle() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running == 0 && m_finished.empty() && m_queues[0].empty() && m_queues[1].empty() && m_queues[2].empty();
}

void ThreadedJobSystem::Cancel(int id)
{
    if (id < 1)
        return;
    // Declared before the lock so that it is destroyed after the unlock: the job's destructor then
    // runs without the mutex.
    Holder dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_live.find(id);
    if (found == m_live.end())
        return;
    // A job that is running or finished is only marked; it stays in m_live until Update removes
    // it.
    found->second->MarkCancelled();
    for (auto& queue : m_queues) {
        auto waiting = std::find_if(queue.begin(), queue.end(), [&](const Holder& job) { return job->GetId() == id; });
        if (waiting != queue.end()) {
            dropped = std::move(*waiting);
            queue.erase(waiting);
            m_live.erase(found);
            // Only recent identifiers are worth remembering: long jobs ask about themselves.
            if (m_droppedCancelled.size() >= 4096) {
                // With m_nextId at 10000, identifiers below 5904 are forgotten, and IsCancelled
                // answers false for them from then on.
                for (auto it = m_droppedCancelled.begin(); it != m_droppedCancelled.end();)
                    it = *it < m_nextId - 4096 ? m_droppedCancelled.erase(it) : std::next(it);
            }
            m_droppedCancelled.insert(id);
            break;
        }
    }
}

bool ThreadedJobSystem::IsCancelled(int id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_live.find(id);
    if (found != m_live.end())
        return found->second->IsCancelled();
    return m_droppedCancelled.count(id) != 0;
}

// Reorders a waiting job within its own priority queue; one that is running, finished or unknown
// is left alone.
void ThreadedJobSystem::MoveToFront(int id)
{
    if (id < 1)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& queue : m_queues) {
        auto waiting = std::find_if(queue.begin(), queue.end(), [&](const Holder& job) { return job->GetId() == id; });
        if (waiting != queue.end()) {
            Holder job = std::move(*waiting);
            queue.erase(waiting);
            queue.push_front(std::move(job));
            return;
        }
    }
}

std::vector<int> ThreadedJobSystem::GetQueuedJobs(int priority) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int> ids;
    for (const Holder& job : m_queues[std::clamp(priority, 0, 2)])
        ids.push_back(job->GetId());
    return ids;
}

namespace {

struct JobSystemSlot {
    std::mutex mutex;
    std::unique_ptr<IJobSystem> jobSystem;
};

// A function-local static is built on first use, so other static initialisers can call in early.
JobSystemSlot& Slot()
{
    static JobSystemSlot slot;
    return slot;
}

} // namespace

IJobSystem& GetJobSystem()
{
    JobSystemSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.jobSystem)
        slot.jobSystem = std::make_unique<ThreadedJobSystem>();
    return *slot.jobSystem;
}

// Hands the previous system, possibly null, to the caller, whose ownership decides how long
// references from GetJobSystem stay valid. After setting null, the next GetJobSystem creates a
// default one.
std::unique_ptr<IJobSystem> SetJobSystem(std::unique_ptr<IJobSystem> jobSystem)
{
    JobSystemSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    std::swap(slot.jobSystem, jobSystem);
    return jobSystem;
}

} // namespace kevra
