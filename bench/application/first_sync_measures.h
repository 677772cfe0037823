#pragma once

// What bench_first_sync's figures rest on besides the clock: the CPU a process has used, the
// writes its plain libcurl reference makes as the program's store makes them, and the probe
// that tells when each side has stored a kevra whole.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace first_sync {

// The CPU time a process has used so far, in seconds, its ended threads' time included: the
// kernel's sum for the whole process, the figure /proc/<pid>/stat's utime + stime round to
// clock ticks, in nanoseconds. nullopt when there is no such process.
std::optional<double> processCPUSeconds(pid_t pid);

// Seconds on the boot clock (CLOCK_BOOTTIME), the clock the kernel keeps a process's start on.
double bootClockSeconds();

// When a process was made, in seconds on the boot clock, to the kernel's clock tick (/proc's
// starttime): for a program a shell runs, its exec follows within a moment. nullopt when there
// is no such process.
std::optional<double> processStartSeconds(pid_t pid);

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

using Clock = std::chrono::steady_clock;

// A file put in place under a watched folder (closed after writing, or renamed or moved into
// its place), and when the probe saw it arrive.
struct ArrivedFile {
    std::filesystem::path path;
    Clock::time_point at;
    // For a kevra's document: how many media it names (its "<resource>" elements), read as it
    // arrived; -1 for any other file.
    int documentMedia = -1;
};

// When each kevra became whole, first to last: the arrival of the file that completed it. A
// kevra is the folder holding a "kevra" folder, as the program's store lays one out, and it is
// whole once that folder holds its descriptor ("descriptor.json"), its document
// ("content.xml"), its four previews ("preview_0.png" to "preview_3.png") and as many media
// under "repos" as its document names (at least one). Hidden files (the writers' temporary
// files) are not counted; a file that arrives again does not count twice.
class WholeKevras {
public:
    // Takes the next file to arrive; true when it made its kevra whole.
    bool add(const ArrivedFile& file);
    const std::vector<Clock::time_point>& times() const { return m_times; }

private:
    struct Kevra {
        std::set<std::string> named;
        std::set<std::filesystem::path> media;
        int documentMedia = -1;
        bool whole = false;
    };
    std::map<std::filesystem::path, Kevra> m_kevras;
    std::vector<Clock::time_point> m_times;
};

// The same for files that arrived in the order given.
std::vector<Clock::time_point> wholeKevraTimes(const std::vector<ArrivedFile>& files);

// Watches a folder and every folder that appears below it (inotify: a file closed after
// writing or moved into place), and notes each file as it arrives, on a thread of its own that
// waits on the kernel's notice: no poll, so a file's time is when it was put in place. A folder
// made or moved in is watched at once and what it holds already is noted as arriving then.
class StoreProbe {
public:
    // `root` must exist.
    explicit StoreProbe(std::filesystem::path root);
    ~StoreProbe();
    StoreProbe(const StoreProbe&) = delete;
    StoreProbe& operator=(const StoreProbe&) = delete;

    // False when the probe could not watch everything (no inotify, too many folders, notices
    // lost): its figures are not to be trusted.
    bool watching() const;
    std::vector<ArrivedFile> arrived() const;
    // When each kevra under the folder became whole, first to last.
    std::vector<Clock::time_point> wholeKevras() const;
    // Wait until `count` files have arrived, or `count` kevras are whole, or until `deadline`;
    // whether they have.
    bool waitForArrivals(std::size_t count, Clock::time_point deadline) const;
    bool waitForWhole(std::size_t count, Clock::time_point deadline) const;

private:
    void run();
    void watch(const std::filesystem::path& folder, Clock::time_point at);
    void note(const std::filesystem::path& file, Clock::time_point at);

    std::filesystem::path m_root;
    int m_notices = -1;
    int m_stop = -1;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_arrival;
    std::vector<ArrivedFile> m_arrived;
    WholeKevras m_whole;
    std::set<std::filesystem::path> m_seen;
    std::map<int, std::filesystem::path> m_folders;
    bool m_watching = true;
    std::thread m_thread;
};

} // namespace first_sync
