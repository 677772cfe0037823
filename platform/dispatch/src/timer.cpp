/*
 * Runs a block on a queue at a deadline, once or repeatedly. The clock's callback only re-arms and
 * posts. Validity is checked again on the queue, so invalidating also stops a delivery still
 * waiting there.
 */
#include <platform/dispatch/timer.h>

namespace platform::dispatch {

std::shared_ptr<Timer> Timer::scheduled(std::shared_ptr<Queue> queue, Duration interval, bool repeats, Block block,
    std::shared_ptr<Clock> clock)
{
    std::shared_ptr<Timer> timer(new Timer(std::move(queue), interval, repeats, std::move(block), std::move(clock)));
    // Not done in the constructor: shared_from_this() needs a shared_ptr that already owns the
    // timer.
    timer->arm(timer->m_clock->now() + interval);
    return timer;
}

Timer::Timer(std::shared_ptr<Queue> queue, Duration interval, bool repeats, Block block, std::shared_ptr<Clock> clock)
    : m_queue(std::move(queue))
    , m_interval(interval)
    , m_repeats(repeats)
    , m_block(std::move(block))
    , m_clock(std::move(clock))
{
}

Timer::~Timer() = default;

void Timer::arm(TimePoint deadline)
{
    std::lock_guard guard(m_lock);
    m_fireDate = deadline;
    // The clock's callback holds the timer: a valid timer stays alive until it is invalidated.
    m_token = m_clock->scheduleAt(deadline, [self = shared_from_this(), deadline] {
        if (!self->isValid())
            return;
        // Counts from the planned deadline, so lateness does not add up: deadline 10 and interval
        // 2 give 12 even at 11. Duration(1) keeps a zero interval moving forward.
        if (self->m_repeats)
            self->arm(deadline + std::max(self->m_interval, Duration(1)));
        self->m_queue->async([self] { self->deliver(); });
    });
}

void Timer::deliver()
{
    if (!isValid())
        return;
    if (!m_repeats)
        m_valid = false;
    m_block();
}

void Timer::fire()
{
    // Leaves schedule and validity alone: a one-shot timer fired early still runs at its deadline.
    m_queue->async([self = shared_from_this()] {
        if (self->isValid())
            self->m_block();
    });
}

void Timer::invalidate()
{
    m_valid = false;
    ClockToken token;
    {
        std::lock_guard guard(m_lock);
        token = m_token;
        m_token = 0;
    }
    if (token)
        m_clock->cancel(token);
}

TimePoint Timer::fireDate() const
{
    std::lock_guard guard(m_lock);
    return m_fireDate;
}

} // namespace platform::dispatch
