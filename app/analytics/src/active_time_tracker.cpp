#include <app/analytics/active_time_tracker.h>

#include <platform/dispatch/queue.h>

std::shared_ptr<ActiveTimeTracker> ActiveTimeTracker::create(std::shared_ptr<DateProviderProtocol> dateProvider, Block block,
    platform::dispatch::Duration interval)
{
    std::shared_ptr<ActiveTimeTracker> tracker(new ActiveTimeTracker(std::move(dateProvider), std::move(block)));
    if (interval > platform::dispatch::Duration::zero()) {
        std::weak_ptr<ActiveTimeTracker> weak = tracker;
        tracker->m_timer = platform::dispatch::Timer::scheduled(platform::dispatch::mainQueue(), interval, true, [weak] {
            if (auto self = weak.lock())
                self->reportActiveTime();
        });
    }
    return tracker;
}

ActiveTimeTracker::ActiveTimeTracker(std::shared_ptr<DateProviderProtocol> dateProvider, Block block)
    : m_dateProvider(std::move(dateProvider))
    , m_block(std::move(block))
    , m_lastActivityDate(m_dateProvider->currentDate())
{
}

ActiveTimeTracker::~ActiveTimeTracker()
{
    if (m_timer)
        m_timer->invalidate();
}

void ActiveTimeTracker::reportActivity()
{
    auto now = m_dateProvider->currentDate();
    double gap = now.timeIntervalSince(m_lastActivityDate);
    if (gap < kMaximumActivityGap)
        m_activeTime += gap;
    m_lastActivityDate = now;
}

void ActiveTimeTracker::reportActiveTime()
{
    if (m_block)
        m_block(m_activeTime);
    startNewPeriod();
}

void ActiveTimeTracker::stop()
{
    if (m_timer) {
        m_timer->invalidate();
        m_timer.reset();
    }
    reportActiveTime();
}

void ActiveTimeTracker::startNewPeriod()
{
    m_activeTime = 0;
    m_lastActivityDate = m_dateProvider->currentDate();
}
