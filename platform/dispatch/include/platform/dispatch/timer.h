#pragma once

#include <platform/dispatch/queue.h>

#include <atomic>
#include <memory>

namespace platform::dispatch {

// A one-shot or repeating timer whose block runs on a queue. A valid timer keeps itself
// alive (as a scheduled run-loop timer does); `invalidate` stops it, and a block already
// posted but not yet run is dropped.
class Timer final : public std::enable_shared_from_this<Timer> {
public:
    static std::shared_ptr<Timer> scheduled(std::shared_ptr<Queue> queue, Duration interval, bool repeats, Block block,
        std::shared_ptr<Clock> clock = Clock::current());
    ~Timer();

    void invalidate();
    bool isValid() const { return m_valid.load(); }
    // Runs the block now on the timer's queue without changing the schedule.
    void fire();
    Duration interval() const { return m_interval; }
    bool repeats() const { return m_repeats; }
    TimePoint fireDate() const;

private:
    Timer(std::shared_ptr<Queue> queue, Duration interval, bool repeats, Block block, std::shared_ptr<Clock> clock);
    void arm(TimePoint deadline);
    void deliver();

    std::shared_ptr<Queue> m_queue;
    Duration m_interval;
    bool m_repeats;
    Block m_block;
    std::shared_ptr<Clock> m_clock;
    std::atomic<bool> m_valid { true };
    mutable std::mutex m_lock;
    ClockToken m_token = 0;
    TimePoint m_fireDate;
};

} // namespace platform::dispatch
