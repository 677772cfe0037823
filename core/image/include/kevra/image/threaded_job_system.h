#pragma once

#include <kevra/image/job_system.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kevra {

// The job system: one job thread serving three FIFO queues. The thread takes from queue 2
// when it has not been served for 2000 ms, else from queue 1 when it has not been served
// for 100 ms, else from the first non-empty queue. In manual mode there is no thread and
// RunNextJob runs jobs on the caller, for tests that must see the queues.
class ThreadedJobSystem final : public IJobSystem {
public:
    enum class Mode { Threaded, Manual };
    using Clock = std::function<double()>;

    explicit ThreadedJobSystem(Mode mode = Mode::Threaded, Clock clock = {});
    // Stops the thread after the job it runs; waiting jobs are dropped.
    ~ThreadedJobSystem() override;

    void Cancel(int id) override;
    bool IsCancelled(int id) const override;
    void MoveToFront(int id) override;
    int Update() override;

    // Manual mode: runs the job the thread would take next; false when none waits.
    bool RunNextJob();
    // Runs jobs (manual mode) and completions until neither is left; in threaded mode it
    // waits for the thread. The completions run.
    int RunUntilIdle();
    // The identifiers waiting in a queue, front first.
    std::vector<int> GetQueuedJobs(int priority) const;
    bool IsIdle() const;

protected:
    int AddJob(int priority, std::unique_ptr<detail::JobHolderBase> job) override;

private:
    using Holder = std::unique_ptr<detail::JobHolderBase>;
    Holder TakeNext(); // with the lock held
    void Run();
    void Finish(Holder job);

    Mode m_mode;
    Clock m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Holder> m_queues[3];
    double m_lastServed[3] = {};
    std::vector<Holder> m_finished;
    std::unordered_map<int, detail::JobHolderBase*> m_live;
    // Jobs cancelled while they waited: gone, but still cancelled to whoever asks.
    std::unordered_set<int> m_droppedCancelled;
    int m_running = 0;
    int m_nextId = 1;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace kevra
