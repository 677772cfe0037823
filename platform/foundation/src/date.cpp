/*
 * Converts between Date's seconds since 1970 and the system clock's time points; now() takes the
 * wall time from the current dispatch Clock.
 */
#include <platform/foundation/date.h>

#include <platform/dispatch/clock.h>

namespace platform::foundation {

Date Date::fromSystemTime(std::chrono::system_clock::time_point time)
{
    return fromTimeIntervalSince1970(std::chrono::duration<double>(time.time_since_epoch()).count());
}

Date Date::now()
{
    return fromSystemTime(platform::dispatch::Clock::current()->wallNow());
}

std::chrono::system_clock::time_point Date::systemTime() const
{
    auto since1970 = std::chrono::duration<double>(timeIntervalSince1970());
    // The cast truncates toward zero to whole clock ticks.
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since1970));
}

} // namespace platform::foundation
