#pragma once

// How often threads of this process went to sleep, from /proc: a voluntary context switch is a
// sleep that something then ended, so over an idle stretch it counts the thread's wake-ups.
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace testing::support {

inline pid_t currentThreadID()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The thread of this process named `name` (its comm), if one runs.
inline std::optional<pid_t> threadNamed(const std::string& name)
{
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string shown;
        std::getline(comm, shown);
        if (shown == name)
            return static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
    }
    return std::nullopt;
}

// The thread's voluntary context switches so far; -1 when it has ended.
inline long long sleepsOf(pid_t thread)
{
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("voluntary_ctxt_switches:"))
            return std::atoll(line.c_str() + sizeof "voluntary_ctxt_switches:" - 1);
    return -1;
}

} // namespace testing::support
