#pragma once

#include <platform/base/expected.h>

#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::system {

// The running process's arguments as the system started it, the executable's path (as
// given) first. Read once; the same list for the whole run.
const std::vector<std::string>& processArguments();
pid_t processIdentifier();

enum class ChildReaping {
    // Nobody waits: a background thread collects the child's exit so no zombie stays.
    background,
    // The caller collects the exit through waitForProcess.
    caller,
};

inline constexpr const char* kProcessErrorDomain = "ProcessErrorDomain";
inline constexpr long kProcessErrorSpawn = -1;
inline constexpr long kProcessErrorWait = -2;

// Starts `program` with exactly `arguments` after its own path, straight from an argument
// vector: no shell sees any of it, so nothing in an argument can become a command. A
// program without a folder is looked up on PATH. The child starts with no blocked signals
// and default signal handling, whatever this process has set. Does not wait for it.
Expected<pid_t> spawnProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
    ChildReaping reaping = ChildReaping::background);
// Sets `attributes` so that a child starts with no blocked signals and default handling of
// the signals this process may catch or ignore; returns the posix_spawn flags that takes.
short clearChildSignals(posix_spawnattr_t& attributes);
// Waits for a child started with ChildReaping::caller; its exit status, or 128 + the signal
// that ended it.
Expected<int> waitForProcess(pid_t pid);

// Calls `handler` with the signal number, on a thread of its own, each time the process
// receives SIGINT or SIGTERM; neither then ends the process by itself. A later call
// replaces the handler.
void handleTerminationSignals(std::function<void(int)> handler);

} // namespace platform::system
