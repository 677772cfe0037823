/*
 * Reads the wall time of the current dispatch clock and converts it to a Date.
 */
#include <app/foundation/values/date_provider.h>

#include <platform/dispatch/clock.h>

platform::foundation::Date DateProvider::currentDate() const
{
    return platform::foundation::Date::fromSystemTime(platform::dispatch::Clock::current()->wallNow());
}
