/*
 * Samples the process's processor clock, its voluntary switches and the steady clock one after
 * another, and turns two such samples into rates per second.
 */
#include "process_usage.h"

#include <sys/resource.h>

#include <ctime>

namespace participants_poll {

ProcessUsage ProcessUsage::now()
{
    ProcessUsage usage;
    timespec cpu {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    usage.cpuNanoseconds = std::int64_t(cpu.tv_sec) * 1'000'000'000 + cpu.tv_nsec;
    rusage self {};
    getrusage(RUSAGE_SELF, &self);
    usage.voluntarySwitches = self.ru_nvcsw;
    usage.at = std::chrono::steady_clock::now();
    return usage;
}

UsagePerSecond perSecond(const ProcessUsage& from, const ProcessUsage& to)
{
    const double seconds = std::chrono::duration<double>(to.at - from.at).count();
    // Readings with no time between them, or given in reverse order, yield zero rates instead of a
    // division by zero.
    if (seconds <= 0)
        return {};
    return { double(to.cpuNanoseconds - from.cpuNanoseconds) / 1e6 / seconds, double(to.voluntarySwitches - from.voluntarySwitches) / seconds };
}

} // namespace participants_poll
