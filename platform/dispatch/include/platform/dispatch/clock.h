#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::dispatch {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;
using WallTime = std::chrono::system_clock::time_point;
using ClockToken = std::uint64_t;

constexpr Duration seconds(double s) { return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s)); }
constexpr double toSeconds(Duration d) { return std::chrono::duration<double>(d).count(); }

// The source of time for every timer and delay. The system clock fires callbacks from a
// timer thread of its own; the virtual clock fires them only when a test advances it.
// Callbacks must be short: they usually post a block to a queue.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual WallTime wallNow() const = 0;
    virtual ClockToken scheduleAt(TimePoint deadline, std::function<void()> callback) = 0;
    virtual void cancel(ClockToken token) = 0;

    ClockToken scheduleAfter(Duration delay, std::function<void()> callback) { return scheduleAt(now() + delay, std::move(callback)); }

    static std::shared_ptr<Clock> system();
    // The clock new timers use: the system clock unless a test installed another.
    static std::shared_ptr<Clock> current();
    static void setCurrent(std::shared_ptr<Clock> clock);
};

class VirtualClock final : public Clock {
public:
    // Wall time starts at 2026-01-01T00:00:00Z unless given.
    static std::shared_ptr<VirtualClock> create(WallTime wallStart = WallTime(std::chrono::seconds(1767225600)));

    TimePoint now() const override;
    WallTime wallNow() const override;
    ClockToken scheduleAt(TimePoint deadline, std::function<void()> callback) override;
    void cancel(ClockToken token) override;

    // Moves time forward, firing every callback due on the way in deadline order, with
    // now() equal to each one's deadline while it runs. Callbacks scheduled meanwhile
    // fire too if they fall within the advance.
    void advance(Duration by);
    void advanceTo(TimePoint when);
    // Fires the callbacks of the earliest deadline not after `limit`, moving time there.
    // False when none was due.
    bool fireNext(TimePoint limit);
    std::size_t pendingCount() const;

    ~VirtualClock() override;

private:
    explicit VirtualClock(WallTime wallStart);
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform::dispatch
