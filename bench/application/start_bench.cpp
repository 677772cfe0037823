// The application's start: from the exec of build/dev/bin/kevra to its login window mapped on
// the display, against the floor it stands on, a bare program that starts the same Chromium
// and maps one SDL window (start-floor), from its exec to its window mapped. Both run with a
// fresh home folder each time, on the same display; kevra-service is started once beforehand
// and the application's service hosts point at it, as scripts/run-app does. Each process and
// whatever it started is ended, and waited for, outside the timing.
//
// KEVRA_BENCH_DISPLAY names a display to use; without it the benchmark starts an Xvfb.

#include <testing/support/temp_dir.h>
#include <testing/support/virtual_display.h>

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The login window's content size, for the floor's one window.
constexpr int kWidth = 330;
constexpr int kHeight = 492;

fs::path binaryFolder()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

std::string environment(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

pid_t spawnInGroup(const std::vector<std::string>& arguments, const std::vector<std::string>& variables, const fs::path& log)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& variable : variables)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that the end reaches the browser it starts and nothing else.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
        pid = 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Ends a process group as a session's end does and waits until every process of it is gone.
void endGroup(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(-pid, SIGTERM);
    auto deadline = Clock::now() + std::chrono::seconds(30);
    bool reaped = false;
    while (Clock::now() < deadline) {
        if (!reaped && ::waitpid(pid, nullptr, WNOHANG) == pid)
            reaped = true;
        if (reaped && ::kill(-pid, 0) != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid, SIGKILL);
    if (!reaped)
        ::waitpid(pid, nullptr, 0);
    while (::kill(-pid, 0) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

struct Setting {
    std::unique_ptr<testing::support::VirtualDisplay> ownDisplay;
    std::string display;
    testing::support::TempDir serviceHome;
    pid_t service = 0;
    std::vector<std::string> serviceVariables;
    std::string failure;

    Setting()
    {
        display = environment("KEVRA_BENCH_DISPLAY", "");
        if (display.empty()) {
            ownDisplay = std::make_unique<testing::support::VirtualDisplay>("1600x1000x24");
            display = ownDisplay->Name();
        }
        if (display.empty()) {
            failure = "no display";
            return;
        }
        auto folder = serviceHome / "kevra-service";
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        auto log = serviceHome / "kevra-service.log";
        service = spawnInGroup({ (binaryFolder() / "kevra-service").string() },
            { "PATH=" + environment("PATH", "/usr/bin:/bin"), "HOME=" + serviceHome.path().string(), "KEVRA_SERVICE_FOLDER=" + folder.string() },
            log);
        std::smatch url, certificate;
        const std::regex urlLine("kevra-service: (https://[^ \n]*)\n"), certificateLine("kevra-service: certificate ([^\n]*)\n");
        for (int i = 0; i < 300; ++i) {
            auto text = readAll(log);
            if (std::regex_search(text, url, urlLine) && std::regex_search(text, certificate, certificateLine)) {
                for (const char* name : { "KEVRA_KEVRA_COM_HOST", "KEVRA_CONTACTS_SERVICE_HOST", "KEVRA_GROUP_SERVICE_HOST",
                         "KEVRA_MEETING_SERVICE_HOST", "KEVRA_DESKTOP_ASSETS_HOST" })
                    serviceVariables.push_back(std::string(name) + "=" + url[1].str());
                serviceVariables.push_back("KEVRA_LOCAL_SERVICE_CERTIFICATE_FILE=" + certificate[1].str());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        failure = "kevra-service did not report its address";
    }
    ~Setting() { endGroup(service); }
};

Setting& setting()
{
    static Setting made;
    return made;
}

// One start of a program with a fresh home: the seconds from its exec to the first top-level
// window mapped on the display, or nothing when none was mapped within a minute.
std::optional<double> timeStart(const std::vector<std::string>& arguments, bool withService)
{
    auto& s = setting();
    testing::support::TempDir home;
    const fs::path folders[] { home / ".config", home / ".local" / "share", home / ".cache", home / ".local" / "state", home / ".runtime" };
    for (const auto& folder : folders) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    }
    std::vector<std::string> variables { "PATH=" + environment("PATH", "/usr/local/bin:/usr/bin:/bin"), "HOME=" + home.path().string(),
        "USER=" + environment("USER", "root"), "LANG=C.UTF-8", "DISPLAY=" + s.display, "XDG_CONFIG_HOME=" + (home / ".config").string(),
        "XDG_DATA_HOME=" + (home / ".local" / "share").string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
        "XDG_STATE_HOME=" + (home / ".local" / "state").string(), "XDG_RUNTIME_DIR=" + (home / ".runtime").string() };
    if (withService)
        variables.insert(variables.end(), s.serviceVariables.begin(), s.serviceVariables.end());

    Display* x = XOpenDisplay(s.display.c_str());
    if (!x)
        return std::nullopt;
    Window root = DefaultRootWindow(x);
    XSelectInput(x, root, SubstructureNotifyMask);
    XSync(x, False);
    while (XPending(x) > 0) {
        XEvent stale;
        XNextEvent(x, &stale);
    }
    auto start = Clock::now();
    pid_t pid = spawnInGroup(arguments, variables, home / "run.log");
    std::optional<double> seconds;
    auto deadline = start + std::chrono::seconds(60);
    while (pid > 0 && !seconds && Clock::now() < deadline) {
        while (XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == MapNotify && event.xmap.event == root && !event.xmap.override_redirect) {
                seconds = std::chrono::duration<double>(Clock::now() - start).count();
                break;
            }
        }
        if (seconds)
            break;
        pollfd ready { ConnectionNumber(x), POLLIN, 0 };
        ::poll(&ready, 1, 100);
    }
    XCloseDisplay(x);
    endGroup(pid);
    if (!seconds)
        std::fprintf(stderr, "start bench: no window from %s\n%s\n", arguments[0].c_str(), readAll(home / "run.log").c_str());
    return seconds;
}

std::vector<std::string> application()
{
    return { (binaryFolder() / "kevra").string() };
}

std::vector<std::string> floorProgram()
{
    return { (binaryFolder() / "start-floor").string(), std::to_string(kWidth), std::to_string(kHeight) };
}

void run(benchmark::State& state, const std::vector<std::string>& arguments, bool withService)
{
    if (!setting().failure.empty()) {
        state.SkipWithError(setting().failure.c_str());
        return;
    }
    for (auto _ : state) {
        auto seconds = timeStart(arguments, withService);
        if (!seconds) {
            state.SkipWithError("no window was mapped");
            return;
        }
        state.SetIterationTime(*seconds);
    }
}

void BM_ApplicationStart(benchmark::State& state)
{
    run(state, application(), true);
}
BENCHMARK(BM_ApplicationStart)->Name("application start to the login window mapped/ours")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_FloorStart(benchmark::State& state)
{
    state.counters["goal"] = 1.5; // the largest ratio of our time to this one's
    run(state, floorProgram(), false);
}
BENCHMARK(BM_FloorStart)
    ->Name("application start to the login window mapped/reference:Chromium and one SDL window")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// Both in turn, the order swapped every pair: the medians of each side and their ratio.
void BM_StartInTurn(benchmark::State& state)
{
    if (!setting().failure.empty()) {
        state.SkipWithError(setting().failure.c_str());
        return;
    }
    std::vector<double> ours, floor;
    bool oursFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            bool isOurs = (side == 0) == oursFirst;
            auto seconds = isOurs ? timeStart(application(), true) : timeStart(floorProgram(), false);
            if (!seconds) {
                state.SkipWithError("no window was mapped");
                return;
            }
            (isOurs ? ours : floor).push_back(*seconds);
        }
        oursFirst = !oursFirst;
        state.SetIterationTime(ours.back() + floor.back());
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["ours_ms"] = median(ours) * 1000;
    state.counters["floor_ms"] = median(floor) * 1000;
    state.counters["time_ratio"] = median(floor) > 0 ? median(ours) / median(floor) : 0;
    state.counters["goal"] = 1.5;
}
BENCHMARK(BM_StartInTurn)->Name("application start to the login window mapped/in turn")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

} // namespace
