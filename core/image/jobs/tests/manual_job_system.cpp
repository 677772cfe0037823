/*
 * Takes a job holder from a waiting queue through Execute to the finished list, and from there
 * through OnComplete to its end. The queues and the finished list own the holders, while
 * m_registry keeps plain pointers to find them by id, so an entry is erased before its holder is
 * destroyed.
 */
#include "manual_job_system.h"

#include <algorithm>

namespace imagetest {

int32_t ManualJobSystem::Add(std::unique_ptr<kevra::detail::JobHolderBase> holder, int32_t)
{
    // A priority outside 0 to 2 would index past m_queues. A refused holder uses up no id.
    if (!holder || holder->priority < 0 || holder->priority > 2)
        return -1;
    holder->id = m_nextId++;
    m_registry[holder->id] = holder.get();
    // The id is copied first because holder is null after the move.
    int32_t id = holder->id;
    m_queues[holder->priority].push_back(std::move(holder));
    return id;
}

void ManualJobSystem::Cancel(int32_t id)
{
    auto it = m_registry.find(id);
    // Only sets a flag. The holder stays where it is until RunNextJob or Frame drops it, so a job
    // that has already run can still lose its completion.
    if (it != m_registry.end())
        it->second->cancelled = true;
}

bool ManualJobSystem::IsCancelled(int32_t id) const
{
    auto it = m_registry.find(id);
    return it != m_registry.end() && it->second->cancelled;
}

void ManualJobSystem::MoveToFront(int32_t id)
{
    for (auto& queue : m_queues) {
        auto it = std::find_if(queue.begin(), queue.end(), [&](const Holder& h) { return h->id == id; });
        if (it != queue.end()) {
            // Moved out before the erase, which destroys the element and invalidates the iterator.
            Holder job = std::move(*it);
            queue.erase(it);
            queue.push_front(std::move(job));
            return;
        }
    }
}

bool ManualJobSystem::RunNextJob()
{
    for (auto& queue : m_queues) {
        while (!queue.empty()) {
            Holder job = std::move(queue.front());
            queue.pop_front();
            if (job->cancelled) {
                m_registry.erase(job->id);
                continue;
            }
            job->Execute();
            m_finished.push_back(std::move(job));
            return true;
        }
    }
    return false;
}

int32_t ManualJobSystem::Frame(double)
{
    int32_t completed = 0;
    while (!m_finished.empty()) {
        Holder job = std::move(m_finished.front());
        m_finished.pop_front();
        if (!job->cancelled) {
            job->OnComplete();
            ++completed;
        }
        m_registry.erase(job->id);
    }
    return completed;
}

int32_t ManualJobSystem::NumWaitingJobs() const
{
    return int32_t(m_queues[0].size() + m_queues[1].size() + m_queues[2].size());
}

int ManualJobSystem::RunUntilIdle()
{
    int completions = 0;
    for (;;) {
        bool ran = RunNextJob();
        completions += Frame(0);
        // A completion may add new jobs, so the queues are checked again after Frame.
        if (!ran && m_finished.empty() && NumWaitingJobs() == 0)
            return completions;
    }
}

std::vector<int32_t> ManualJobSystem::GetQueuedJobs(int priority) const
{
    std::vector<int32_t> ids;
    for (const Holder& job : m_queues[std::clamp(priority, 0, 2)])
        ids.push_back(job->id);
    return ids;
}

} // namespace imagetest
