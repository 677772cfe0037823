#include <testing/e2e/usage_probe.h>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>

namespace testing::e2e {

namespace {

// Whether `pid` handles the probe's signal, whose default action would end it.
bool catchesProbeSignal(pid_t pid)
{
    std::ifstream status(std::filesystem::path("/proc") / std::to_string(pid) / "status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigCgt:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGRTMAX - 1)) & 1;
    return false;
}

} // namespace

UsageProbe::UsageProbe(std::string program, std::filesystem::path folder)
    : m_program(std::move(program)), m_file(std::move(folder) / ("usage-" + m_program))
{
    std::error_code error;
    std::filesystem::remove(m_file, error);
}

std::vector<std::string> UsageProbe::environment() const
{
    return { "LD_PRELOAD=" KEVRA_USAGE_PROBE_LIBRARY, "KEVRA_USAGE_PROBE_PROGRAM=" + m_program, "KEVRA_USAGE_PROBE_FILE=" + m_file.string() };
}

std::optional<ProcessUsage> UsageProbe::sample(pid_t pid) const
{
    // The answer comes whole (renamed into place) when the signalled thread runs, with the
    // time it was read at on the monotonic clock, which is steady_clock's.
    std::error_code error;
    std::filesystem::remove(m_file, error);
    const auto asked = std::chrono::steady_clock::now();
    if (pid <= 0 || !catchesProbeSignal(pid) || ::kill(pid, SIGRTMAX) != 0)
        return std::nullopt;
    for (const auto until = asked + std::chrono::seconds(5); std::chrono::steady_clock::now() < until;) {
        std::ifstream in(m_file);
        long long wakeUps = 0, preemptions = 0, userMicroseconds = 0, systemMicroseconds = 0, nanoseconds = 0;
        if (in >> wakeUps >> preemptions >> userMicroseconds >> systemMicroseconds >> nanoseconds)
            return ProcessUsage { wakeUps, preemptions, double(userMicroseconds + systemMicroseconds) / 1000.0,
                std::chrono::steady_clock::time_point(std::chrono::nanoseconds(nanoseconds)) };
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

} // namespace testing::e2e
