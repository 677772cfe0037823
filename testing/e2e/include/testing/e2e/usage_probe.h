#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing::e2e {

// A whole process's usage since its start, every thread's that ever ran (getrusage's
// RUSAGE_SELF, read inside the process).
struct ProcessUsage {
    long long wakeUps = 0;     // voluntary context switches: one for each sleep that something ended
    long long preemptions = 0; // involuntary ones, which follow how busy the machine is
    double cpuMilliseconds = 0;
    std::chrono::steady_clock::time_point taken; // when the process read them
};

// Reads a program's whole-process usage from outside. /proc has no such count of context
// switches: each thread's file goes with it when it ends, and the process's own status counts
// its main thread only, so a thread that wakes and ends between two readings of /proc is never
// seen. A program started with `environment()` carries a small library (LD_PRELOAD) that, at
// the probe's signal, writes the kernel's process totals to a file in `folder`; only the
// process whose name (comm) is `program` answers, the others it starts carry it inert.
class UsageProbe final {
public:
    UsageProbe(std::string program, std::filesystem::path folder);

    // The variables to start the program with, beside its own.
    std::vector<std::string> environment() const;
    // The usage of `pid` now; nothing when it does not answer within a few seconds (it was
    // not started with the probe, or it has ended).
    std::optional<ProcessUsage> sample(pid_t pid) const;

private:
    std::string m_program;
    std::filesystem::path m_file;
};

} // namespace testing::e2e
