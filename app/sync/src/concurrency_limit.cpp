/*
 * Hands out a fixed number of running places and queues further starts in arrival order. A start
 * is called outside the lock, by acquire() or by the release() that hands it a place, and each
 * start that was called needs one release().
 */
#include <app/sync/concurrency_limit.h>

#include <platform/base/assert.h>

#include <algorithm>

std::shared_ptr<QVConcurrencyLimit> QVConcurrencyLimit::create(std::size_t maximum)
{
    KEVRA_ASSERT(maximum > 0, "maximum > 0");
    return std::shared_ptr<QVConcurrencyLimit>(new QVConcurrencyLimit(maximum));
}

std::uint64_t QVConcurrencyLimit::acquire(Start start)
{
    std::uint64_t ticket = 0;
    {
        std::lock_guard guard(m_lock);
        ticket = ++m_nextTicket;
        if (m_running >= m_maximum) {
            m_waiting.emplace_back(ticket, std::move(start));
            return ticket;
        }
        ++m_running;
    }
    start();
    return ticket;
}

void QVConcurrencyLimit::withdraw(std::uint64_t ticket)
{
    std::lock_guard guard(m_lock);
    auto found = std::find_if(m_waiting.begin(), m_waiting.end(), [ticket](const auto& waiting) { return waiting.first == ticket; });
    if (found != m_waiting.end())
        m_waiting.erase(found);
}

void QVConcurrencyLimit::release()
{
    Start next;
    {
        std::lock_guard guard(m_lock);
        if (m_waiting.empty()) {
            if (m_running > 0)
                --m_running;
            return;
        }
        // The place passes straight to the oldest waiter, so m_running stays as it is: 3 before, 3
        // after.
        next = std::move(m_waiting.front().second);
        m_waiting.pop_front();
    }
    next();
}
