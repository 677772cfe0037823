#include <platform/dispatch/clock.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <pthread.h>

namespace platform::dispatch {

namespace {

// One timer thread for the process; callbacks run on it, outside the lock. It sleeps until the
// earliest deadline and wakes for nothing else. Made once and kept for the whole process.
class SystemClock final : public Clock {
public:
    SystemClock() = default;
    ~SystemClock() override
    {
        {
            std::lock_guard guard(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    TimePoint now() const override { return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now()); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }

    ClockToken scheduleAt(TimePoint deadline, std::function<void()> callback) override
    {
        std::lock_guard guard(m_lock);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { loop(); });
        auto token = m_next++;
        auto entry = m_byDeadline.emplace(std::make_pair(deadline, token), std::move(callback)).first;
        // The timer thread sleeps until the earliest deadline: only a new earliest one changes
        // its wait. Waking it for any other would cost a wake-up for nothing.
        if (entry == m_byDeadline.begin())
            m_wake.notify_all();
        return token;
    }

    void cancel(ClockToken token) override
    {
        std::lock_guard guard(m_lock);
        for (auto it = m_byDeadline.begin(); it != m_byDeadline.end(); ++it) {
            if (it->first.second == token) {
                m_byDeadline.erase(it);
                return;
            }
        }
    }

private:
    void loop()
    {
        pthread_setname_np(pthread_self(), "dispatch-clock");
        std::unique_lock lock(m_lock);
        while (!m_stop) {
            if (m_byDeadline.empty()) {
                m_wake.wait(lock);
                continue;
            }
            auto first = m_byDeadline.begin();
            // A copy: cancel() may erase the entry while we wait without the lock.
            const TimePoint deadline = first->first.first;
            if (deadline > now()) {
                m_wake.wait_until(lock, deadline);
                continue;
            }
            auto callback = std::move(first->second);
            m_byDeadline.erase(first);
            lock.unlock();
            callback();
            lock.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::map<std::pair<TimePoint, ClockToken>, std::function<void()>> m_byDeadline;
    ClockToken m_next = 1;
    bool m_stop = false;
    std::thread m_thread;
};

struct CurrentClock {
    std::mutex lock;
    std::shared_ptr<Clock> clock;
};

CurrentClock& currentClock()
{
    static auto* c = new CurrentClock; // read by workers and timer callbacks during exit
    return *c;
}

} // namespace

std::shared_ptr<Clock> Clock::system()
{
    // Never destroyed: its thread fires timers to the end of the process, and timers are still
    // scheduled while the process's statics are torn down.
    static const auto* clock = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
    return *clock;
}

std::shared_ptr<Clock> Clock::current()
{
    auto& c = currentClock();
    std::lock_guard guard(c.lock);
    return c.clock ? c.clock : system();
}

void Clock::setCurrent(std::shared_ptr<Clock> clock)
{
    auto& c = currentClock();
    std::lock_guard guard(c.lock);
    c.clock = std::move(clock);
}

struct VirtualClock::State {
    mutable std::mutex lock;
    TimePoint now {};
    WallTime wallStart;
    std::map<std::pair<TimePoint, ClockToken>, std::function<void()>> byDeadline;
    ClockToken next = 1;
};

std::shared_ptr<VirtualClock> VirtualClock::create(WallTime wallStart)
{
    return std::shared_ptr<VirtualClock>(new VirtualClock(wallStart));
}

VirtualClock::VirtualClock(WallTime wallStart) : m_state(std::make_unique<State>())
{
    m_state->wallStart = wallStart;
}

VirtualClock::~VirtualClock() = default;

TimePoint VirtualClock::now() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->now;
}

WallTime VirtualClock::wallNow() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->wallStart + std::chrono::duration_cast<WallTime::duration>(m_state->now.time_since_epoch());
}

ClockToken VirtualClock::scheduleAt(TimePoint deadline, std::function<void()> callback)
{
    std::lock_guard guard(m_state->lock);
    auto token = m_state->next++;
    m_state->byDeadline.emplace(std::make_pair(deadline, token), std::move(callback));
    return token;
}

void VirtualClock::cancel(ClockToken token)
{
    std::lock_guard guard(m_state->lock);
    for (auto it = m_state->byDeadline.begin(); it != m_state->byDeadline.end(); ++it) {
        if (it->first.second == token) {
            m_state->byDeadline.erase(it);
            return;
        }
    }
}

void VirtualClock::advance(Duration by)
{
    advanceTo(now() + by);
}

void VirtualClock::advanceTo(TimePoint when)
{
    for (;;) {
        std::function<void()> callback;
        {
            std::lock_guard guard(m_state->lock);
            auto first = m_state->byDeadline.begin();
            if (first == m_state->byDeadline.end() || first->first.first > when)
                break;
            if (first->first.first > m_state->now)
                m_state->now = first->first.first;
            callback = std::move(first->second);
            m_state->byDeadline.erase(first);
        }
        callback();
    }
    std::lock_guard guard(m_state->lock);
    if (when > m_state->now)
        m_state->now = when;
}

bool VirtualClock::fireNext(TimePoint limit)
{
    TimePoint deadline;
    {
        std::lock_guard guard(m_state->lock);
        auto first = m_state->byDeadline.begin();
        if (first == m_state->byDeadline.end() || first->first.first > limit)
            return false;
        deadline = first->first.first;
    }
    // Everything due at exactly that deadline, including callbacks it schedules for then.
    advanceTo(std::max(deadline, now()));
    return true;
}

std::size_t VirtualClock::pendingCount() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->byDeadline.size();
}

} // namespace platform::dispatch
