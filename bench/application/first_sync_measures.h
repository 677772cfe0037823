#pragma once

// What bench_first_sync's figures rest on besides the clock: the CPU a process has used, and
// the writes its plain libcurl reference makes as the program's store makes them.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace first_sync {

// The CPU time a process has used so far, in seconds, its ended threads' time included: the
// kernel's sum for the whole process, the figure /proc/<pid>/stat's utime + stime round to
// clock ticks, in nanoseconds. nullopt when there is no such process.
std::optional<double> processCPUSeconds(pid_t pid);

// How the program's store keeps a file it writes.
enum class Keeping {
    // A hidden temporary file beside it, flushed, renamed over it, then its folder flushed:
    // what a user would lose (a kevra's descriptor, states, document, media and previews).
    Durable,
    // The same temporary file and rename without a flush: what can be fetched again (the
    // card thumbnails' cache).
    Renamed,
};

// Writes `bytes` at `path` as `keeping` says, the folder already there. A reader sees the old
// file or the new one, never a part. False when a step fails, the temporary file removed.
bool writeKept(const std::filesystem::path& path, std::string_view bytes, Keeping keeping);

} // namespace first_sync
