#include <testing/support/main_queue_pump.h>

namespace testing::support {

using namespace platform::dispatch;

bool runMainUntil(const std::function<bool()>& predicate, Duration timeout)
{
    return mainQueue()->runUntil(predicate, timeout);
}

std::size_t drainMain()
{
    return mainQueue()->drain();
}

void VirtualClockTest::SetUp()
{
    m_clock = VirtualClock::create();
    Clock::setCurrent(m_clock);
}

void VirtualClockTest::TearDown()
{
    drainMain();
    Clock::setCurrent(nullptr);
}

void VirtualClockTest::advance(Duration by)
{
    auto target = m_clock->now() + by;
    drainMain();
    // One deadline at a time, so the blocks each one posts run at their own time.
    while (m_clock->fireNext(target))
        drainMain();
    m_clock->advanceTo(target);
    drainMain();
}

} // namespace testing::support
