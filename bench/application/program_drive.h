#pragma once

// What the benchmarks that drive the real program share: the display they run it on, finding
// its processes and windows, and the login window's and toolbar's fields as a user sees them.
// Header only: each benchmark program holds one copy.

#include "first_sync_measures.h"

#include <testing/e2e/program_run.h>
#include <testing/e2e/x_session.h>
#include <testing/support/virtual_display.h>

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace program_drive {

namespace fs = std::filesystem;

inline std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// KEVRA_BENCH_DISPLAY, else an Xvfb of this program's own, started at the first call.
inline const std::string& display()
{
    static std::unique_ptr<testing::support::VirtualDisplay> own;
    static const std::string name = [] {
        const char* given = std::getenv("KEVRA_BENCH_DISPLAY");
        if (given && *given)
            return std::string(given);
        own = std::make_unique<testing::support::VirtualDisplay>("1600x1000x24");
        return own->Name();
    }();
    return name;
}

inline fs::path sourceFolder()
{
    // build/dev/bin/<this program>
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path().parent_path();
}

// The process named `comm` whose environment holds `variable` ("NAME=value"); 0 when none.
inline pid_t processWith(const std::string& comm, const std::string& variable)
{
    std::error_code error;
    for (auto it = fs::directory_iterator("/proc", error); !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || readAll(it->path() / "comm") != comm + "\n")
            continue;
        const std::string environment = readAll(it->path() / "environ");
        std::size_t at = 0;
        for (std::size_t end; (end = environment.find('\0', at)) != std::string::npos; at = end + 1)
            if (environment.compare(at, end - at, variable) == 0)
                return static_cast<pid_t>(std::stoi(name));
    }
    return 0;
}

// A process's resident size (VmRSS) in MB; none once it has ended.
inline std::optional<double> residentMegabytes(pid_t pid)
{
    std::istringstream status(readAll(fs::path("/proc") / std::to_string(pid) / "status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stod(line.substr(6)) / 1024.0;
    return std::nullopt;
}

// The login window's e-mail and password fields: white boxes of about 250 x 30, one above the other.
inline std::vector<testing::e2e::Rect> loginFields(testing::e2e::XSession& x)
{
    const auto screen = x.screen();
    std::vector<testing::e2e::Rect> boxes;
    for (const auto& blob : x.shot(screen).blobsOf(screen, testing::e2e::Colour::fromRGB(0xFFFFFF), 2, 10))
        if (blob.width >= 230 && blob.width <= 262 && blob.height >= 22 && blob.height <= 36)
            boxes.push_back(blob);
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
            if (std::abs(boxes[i].x - boxes[j].x) <= 2 && boxes[j].y - boxes[i].y >= 25 && boxes[j].y - boxes[i].y <= 60)
                return { boxes[i], boxes[j] };
    return {};
}

// The application's one main window, which holds the login screen and then the dashboard.
inline std::optional<testing::e2e::TopWindow> mainWindow(testing::e2e::XSession& x)
{
    std::optional<testing::e2e::TopWindow> found;
    for (const auto& window : x.windows())
        if ((window.title == "Kevra" || window.title.starts_with("Kevra ["))
            && (!found || window.frame.width * window.frame.height > found->frame.width * found->frame.height))
            found = window;
    return found;
}

// The toolbar's search field: the rightmost of the white boxes on the top row of the window's toolbar.
inline std::optional<testing::e2e::Rect> searchField(testing::e2e::XSession& x, const testing::e2e::Rect& window)
{
    const testing::e2e::Rect band { window.x, window.y, window.width, 110 };
    std::vector<testing::e2e::Rect> boxes;
    for (const auto& blob : x.shot(band).blobsOf(band, testing::e2e::Colour::fromRGB(0xFFFFFF), 2, 10))
        if (blob.width >= 160 && blob.width <= 260 && blob.height >= 16 && blob.height <= 30)
            boxes.push_back(blob);
    std::optional<testing::e2e::Rect> found;
    for (const auto& box : boxes)
        if (std::abs(box.midY() - boxes.front().midY()) <= 6 && (!found || box.x > found->x))
            found = box;
    return found;
}

// Starts what it runs on processors 0-3, as `taskset -c 0-3` would, and gives this thread its
// processors back after.
class OnFourProcessors {
public:
    OnFourProcessors()
    {
        CPU_ZERO(&m_all);
        sched_getaffinity(0, sizeof m_all, &m_all);
        cpu_set_t four;
        CPU_ZERO(&four);
        for (int cpu = 0; cpu < 4; ++cpu)
            CPU_SET(cpu, &four);
        sched_setaffinity(0, sizeof four, &four);
    }
    ~OnFourProcessors() { sched_setaffinity(0, sizeof m_all, &m_all); }

private:
    cpu_set_t m_all;
};

// What an earlier run left to write back (its files, and their removal with its home) is
// written before the next run starts, outside the timing: a run stopped just after its 50th
// kevra left much of it, and the next run's flushes would wait behind it.
inline void settleTheDisk()
{
    ::sync();
}

using namespace std::chrono_literals;

// The kevras the first sync stores whole by itself.
constexpr int kPrefetched = 50;

// Types the demo account into the login window's two fields, as a user clicks into each; the
// Return is the caller's, whose clocks start at it.
inline void typeTheDemoAccount(testing::e2e::XSession& x, testing::e2e::ProgramRun& run, const std::vector<testing::e2e::Rect>& fields)
{
    x.click(fields[0].midX(), fields[0].midY());
    testing::e2e::pauseFor(700ms);
    x.type(run.demoUsername());
    x.click(fields[1].midX(), fields[1].midY());
    testing::e2e::pauseFor(700ms);
    x.type(run.demoPassword());
}

// Signs the demo account in on `run`'s login window, as the first sync does it, and waits until
// the sync has stored the 50 prefetched kevras whole and every one of the `library` cards'
// thumbnails is in the disk cache; then closes the first run's terms sheet and moves the
// pointer off the window. The application's process, or 0 with `failure` said (the run stopped).
inline pid_t signInAndFillTheCache(testing::e2e::XSession& x, testing::e2e::ProgramRun& run, int library, std::string& failure)
{
    std::vector<testing::e2e::Rect> fields;
    if (!testing::e2e::waitFor([&] { return (fields = loginFields(x)).size() == 2; }, 90s)) {
        failure = "no login window";
        return 0;
    }
    testing::e2e::pauseFor(1500ms); // the window settles into its place
    fields = loginFields(x);
    if (fields.size() != 2) {
        failure = "the login window moved";
        return 0;
    }
    typeTheDemoAccount(x, run, fields);
    first_sync::StoreProbe probe(run.dataHome());
    const pid_t application = processWith("kevra", "HOME=" + run.home().string());
    x.press("Return");
    if (!probe.waitForWhole(kPrefetched, std::chrono::steady_clock::now() + 300s)) {
        failure = "the program stored fewer than " + std::to_string(kPrefetched) + " kevras whole";
        run.stop();
        return 0;
    }
    const fs::path thumbnails = run.home() / ".cache" / "com.kevra.Kevra" / "thumbnails";
    auto cached = [&] {
        std::error_code error;
        long count = 0;
        for (auto it = fs::recursive_directory_iterator(thumbnails, error); !error && it != fs::recursive_directory_iterator(); it.increment(error))
            count += it->is_regular_file(error) ? 1 : 0;
        return count;
    };
    if (!testing::e2e::waitFor([&] { return cached() >= library; }, 600s)) {
        failure = "the disk cache holds " + std::to_string(cached()) + " thumbnails, not " + std::to_string(library);
        run.stop();
        return 0;
    }
    x.press("Escape"); // the first run's terms sheet
    testing::e2e::pauseFor(1500ms);
    if (const auto shown = mainWindow(x))
        x.moveTo(shown->frame.x + shown->frame.width + 40, shown->frame.y + shown->frame.height + 40);
    return application;
}

// The idle program's resident size: 30 s to settle, then the last of three readings 10 s apart;
// none when the program ended.
inline std::optional<double> idleResidentMegabytes(pid_t application)
{
    testing::e2e::pauseFor(30s);
    std::optional<double> resident;
    for (int reading = 0; reading < 3; ++reading) {
        testing::e2e::pauseFor(10s);
        resident = residentMegabytes(application);
    }
    return resident;
}

} // namespace program_drive
