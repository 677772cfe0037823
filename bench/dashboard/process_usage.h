#pragma once

#include <chrono>
#include <cstdint>

// What a figure of the participants' poll rests on: this whole process's processor time and
// voluntary switches (each one a wake-up after a sleep), its threads that ended included.
namespace participants_poll {

struct ProcessUsage {
    std::int64_t cpuNanoseconds = 0;
    std::int64_t voluntarySwitches = 0;
    std::chrono::steady_clock::time_point at;

    static ProcessUsage now();
};

struct UsagePerSecond {
    double cpuMilliseconds = 0;
    double wakeUps = 0;
};

UsagePerSecond perSecond(const ProcessUsage& from, const ProcessUsage& to);

} // namespace participants_poll
