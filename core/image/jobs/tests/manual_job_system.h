#pragma once

#include <kevra/engine/job_system.h>

#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

namespace imagetest {

// A job system without a thread, for tests that must see the queues: jobs run on the
// caller, one RunNextJob at a time, in the engine's order (queue 0, then 1, then 2, each
// first in first out), and complete in Frame. Cancelled jobs are skipped, as the engine
// skips them.
class ManualJobSystem final : public kevra::IJobSystem {
public:
    using IJobSystem::Add;

    void Start(const InitParams&) override {}
    void Stop() override {}
    int32_t Add(std::unique_ptr<kevra::detail::JobHolderBase> holder, int32_t typeId) override;
    void Cancel(int32_t id) override;
    bool IsCancelled(int32_t id) const override;
    void MoveToFront(int32_t id) override;
    int32_t Frame(double budget) override;
    int32_t NumWaitingJobs() const override;
    int32_t NumToBeCompletedJobs() const override { return int32_t(m_finished.size()); }

    bool RunNextJob();
    // Jobs and completions until neither is left; the completions that ran.
    int RunUntilIdle();
    std::vector<int32_t> GetQueuedJobs(int priority) const;

private:
    using Holder = std::unique_ptr<kevra::detail::JobHolderBase>;
    std::deque<Holder> m_queues[3];
    std::deque<Holder> m_finished;
    std::unordered_map<int32_t, kevra::detail::JobHolderBase*> m_registry;
    int32_t m_nextId = 1;
};

// Swaps a job system in for one scope.
class ScopedJobSystem final {
public:
    explicit ScopedJobSystem(kevra::IJobSystem* system) : m_previous(kevra::SwapJobSystem(system)) {}
    ~ScopedJobSystem() { kevra::SwapJobSystem(m_previous); }
    ScopedJobSystem(const ScopedJobSystem&) = delete;
    ScopedJobSystem& operator=(const ScopedJobSystem&) = delete;

private:
    kevra::IJobSystem* m_previous;
};

} // namespace imagetest
