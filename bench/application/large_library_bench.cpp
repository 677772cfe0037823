// A large library by the real program, against the same program with 300 kevras in the same run:
// scripts/run-app starts kevra-service with `KEVRA_DEMO_KEVRAS` and the application on a display
// of its own, on processors 0-3; the demo account signs in through XTest and the first sync runs
// until every card's thumbnail is in the disk cache, as bench_first_sync's idle row has it. The
// program is then quit (the run stopped as a session's end stops it) and started again on the
// same home: a returning start, signed in, its cards' thumbnails on disk. Over its first 15 s,
// from the kernel's start of its process: its processor time (utime + stime), when the first
// row of cards is drawn (thumbnail and title inked in each place, read from screenshots as the
// walks read the grid), and the main window's answers to a ping every 20 ms from the moment
// it is mapped. Then idle, its resident size as after the first sync. At 10,000 the grid is
// then scrolled with the wheel to its bottom and back to its top, the window pinged throughout,
// the resident size read before and after. A row without a reference in kind (a time the
// program must stay within) has the limit as its reference, at a goal of 1.
//
// KEVRA_BENCH_DISPLAY names a display to use; without it the benchmark starts an Xvfb.

#include "first_sync_measures.h"
#include "program_drive.h"

#include <testing/e2e/card_grid.h>
#include <testing/e2e/program_run.h>
#include <testing/e2e/window_ping.h>
#include <testing/e2e/x_session.h>
#include <testing/support/temp_dir.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using program_drive::display;
using program_drive::mainWindow;
using program_drive::OnFourProcessors;
using program_drive::processWith;
using program_drive::residentMegabytes;
using program_drive::searchField;
using program_drive::settleTheDisk;
using program_drive::sourceFolder;

namespace {

constexpr int kSmall = 300;
constexpr int kLarge = 10000;
constexpr double kStartSpan = 15; // seconds from the process's start
// Wheel clicks sent at a time while scrolling, 2 ms apart, and the pause between the turns: a
// wheel spun freely, through about a hundred of the grid's rows a second.
constexpr int kClicksATurn = 10;
constexpr auto kBetweenClicks = 2ms;
constexpr auto kTurnPause = 10ms;

double milliseconds(std::chrono::microseconds time) { return double(time.count()) / 1000.0; }

// What one library's walk measured; a figure below 0 was not taken.
struct Walk {
    double firstSyncResident = -1, returningResident = -1; // MB, idle
    double startCPU = -1;                                   // seconds in the first 15 s
    double redatedStartCPU = -1;                            // the same, every kevra changed
    double firstCards = -1;                                 // seconds from the start
    testing::e2e::PingFigures startPings;
    double scrollStartResident = -1, scrollEndResident = -1; // MB
    double scrollSeconds = -1;
    int scrollTurns = 0;
    testing::e2e::PingFigures scrollPings;
};

// The grid of the main window as it is now, none before the dashboard shows.
std::optional<testing::e2e::Rect> gridOf(testing::e2e::XSession& x, const testing::e2e::TopWindow& window)
{
    const auto field = searchField(x, window.frame);
    return field ? testing::e2e::gridArea(x.shot(window.frame), window.frame, *field) : std::nullopt;
}

// Whether every place of the grid's first row holds a card.
bool firstRowDrawn(testing::e2e::XSession& x, const testing::e2e::Rect& grid, int library)
{
    const auto picture = x.shot(grid);
    const int columns = std::min(library, grid.width / testing::e2e::kCellWidth);
    for (int index = 0; index < columns; ++index) {
        const auto place = testing::e2e::cardPlace(grid, index);
        if (!place || !testing::e2e::holdsCard(picture, *place))
            return false;
    }
    return columns > 0;
}

// Turns the wheel over the grid's left margin (no card under the pointer, so none hovers) by
// `clicks` a turn until a turn no longer moves the grid's picture: its end; the turns taken.
int scrollToTheEnd(testing::e2e::XSession& x, const testing::e2e::Rect& grid, int clicks, std::chrono::seconds limit)
{
    const int px = grid.x + 6, py = grid.midY();
    x.moveTo(px, py);
    int turns = 0;
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        for (int turn = 0; turn < 100; ++turn, ++turns) {
            x.wheel(px, py, clicks, kBetweenClicks);
            testing::e2e::pauseFor(kTurnPause);
        }
        // At the end, a further turn leaves the picture as it was once what was drawn last has
        // settled (the thumbnails of the rows come in as they are shown).
        testing::e2e::pauseFor(500ms);
        const auto before = x.shot(grid);
        x.wheel(px, py, clicks, kBetweenClicks);
        ++turns;
        testing::e2e::pauseFor(500ms);
        if (x.shot(grid).differingShare(before, grid, 0) == 0)
            break;
    }
    return turns;
}

// The program a start on `home` runs and the boot clock's second its process started; none,
// with `failure` said ("... started <when>"), when none started or it ended at once.
std::optional<std::pair<pid_t, double>> startedProgram(const fs::path& home, const std::string& when, std::string& failure)
{
    pid_t application = 0;
    if (!testing::e2e::waitFor([&] { return (application = processWith("kevra", "HOME=" + home.string())) != 0; }, 60s)) {
        failure = "no program started " + when;
        return std::nullopt;
    }
    const auto started = first_sync::processStartSeconds(application);
    if (!started) {
        failure = "the program ended as it started " + when;
        return std::nullopt;
    }
    return std::pair(application, *started);
}

// A further returning start after kevra-service has dated its library anew: every record of
// the start's fetch changed, as after a day of edits to every kevra elsewhere. Its processor
// time in the first 15 s into `figures`.
template <class Start>
bool redatedStart(Start& start, const fs::path& home, const fs::path& serviceFolder, Walk& figures, std::string& failure)
{
    // Every kevra of the service's kept library modified now, while no service holds it.
    sqlite3* library = nullptr;
    const bool redated = sqlite3_open_v2((serviceFolder / "library.db").c_str(), &library, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
        && sqlite3_busy_timeout(library, 5000) == SQLITE_OK
        && sqlite3_exec(library, "UPDATE kevras SET modified_at = strftime('%Y-%m-%dT%H:%M:%S', 'now')",
               nullptr, nullptr, nullptr) == SQLITE_OK;
    const std::string why = library ? sqlite3_errmsg(library) : "out of memory";
    sqlite3_close(library);
    if (!redated) {
        failure = "the service's library could not be dated anew: " + why;
        return false;
    }
    settleTheDisk();
    const auto run = start("redated.log");
    if (!run)
        return false;
    const auto program = startedProgram(home, "after the library was dated anew", failure);
    if (!program)
        return false;
    const pid_t application = program->first;
    const double started = program->second;
    while (first_sync::bootClockSeconds() < started + kStartSpan)
        testing::e2e::pauseFor(100ms);
    const auto cpu = first_sync::processCPUSeconds(application);
    run->stop();
    if (!cpu) {
        failure = "the program ended in its start after the library was dated anew";
        return false;
    }
    figures.redatedStartCPU = *cpu;
    return true;
}

// One library's walk: the first sync, a quit, a returning start, idle; at `scroll` the grid
// scrolled to its end and back; then a returning start after the library was dated anew.
bool walk(int library, bool scroll, Walk& figures, std::string& failure)
{
    figures = {};
    settleTheDisk();
    testing::support::TempDir logs, home;
    testing::e2e::XSession x(display());
    const std::vector<std::string> environment { "KEVRA_DEMO_KEVRAS=" + std::to_string(library) };
    // The program started on the walk's home, on four processors as the first sync's rows start it;
    // none, with `failure` said, when it does not start.
    auto start = [&](const char* log) -> std::unique_ptr<testing::e2e::ProgramRun> {
        std::unique_ptr<testing::e2e::ProgramRun> run;
        {
            OnFourProcessors four;
            run = std::make_unique<testing::e2e::ProgramRun>(sourceFolder(), display(), logs / log, home.path(), environment);
        }
        if (!run->started()) {
            failure = run->failure();
            return nullptr;
        }
        return run;
    };
    {
        const auto first = start("first.log");
        if (!first)
            return false;
        const pid_t application = program_drive::signInAndFillTheCache(x, *first, library, failure);
        if (application == 0)
            return false;
        const auto resident = program_drive::idleResidentMegabytes(application);
        first->stop();
        if (!resident) {
            failure = "the program ended while idle after the first sync";
            return false;
        }
        figures.firstSyncResident = *resident;
    }

    // The returning start, on the same home.
    settleTheDisk();
    const auto again = start("again.log");
    if (!again)
        return false;
    const auto program = startedProgram(home.path(), "again", failure);
    if (!program)
        return false;
    const pid_t application = program->first;
    const double started = program->second;
    const double end = started + kStartSpan;
    std::unique_ptr<testing::e2e::WindowPing> ping;
    while (first_sync::bootClockSeconds() < end) {
        const auto window = mainWindow(x);
        if (window && !ping)
            ping = std::make_unique<testing::e2e::WindowPing>(display(), window->id);
        if (window && figures.firstCards < 0) {
            const auto grid = gridOf(x, *window);
            if (grid && firstRowDrawn(x, *grid, library))
                figures.firstCards = first_sync::bootClockSeconds() - started;
        }
        testing::e2e::pauseFor(figures.firstCards < 0 ? 5ms : 100ms);
    }
    const auto cpu = first_sync::processCPUSeconds(application);
    if (!cpu || !ping || !ping->answers()) {
        failure = !cpu ? "the program ended in its start" : "the main window does not answer pings";
        again->stop();
        return false;
    }
    ping->stop();
    figures.startCPU = *cpu;
    figures.startPings = ping->figures();
    ping.reset();

    const auto window = mainWindow(x);
    if (window)
        x.moveTo(window->frame.x + window->frame.width + 40, window->frame.y + window->frame.height + 40);
    const auto resident = program_drive::idleResidentMegabytes(application);
    if (!resident || !window) {
        failure = "the program ended while idle after its start";
        again->stop();
        return false;
    }
    figures.returningResident = *resident;
    if (!scroll) {
        again->stop();
        return redatedStart(start, home.path(), again->serviceFolder(), figures, failure);
    }

    const auto grid = gridOf(x, *window);
    if (!grid) {
        failure = "the dashboard shows no grid";
        again->stop();
        return false;
    }
    testing::e2e::WindowPing scrolling(display(), window->id);
    figures.scrollStartResident = residentMegabytes(application).value_or(-1);
    const auto from = std::chrono::steady_clock::now();
    figures.scrollTurns = scrollToTheEnd(x, *grid, kClicksATurn, 240s);
    figures.scrollTurns += scrollToTheEnd(x, *grid, -kClicksATurn, 240s);
    figures.scrollSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    scrolling.stop();
    figures.scrollPings = scrolling.figures();
    figures.scrollEndResident = residentMegabytes(application).value_or(-1);
    again->stop();
    if (figures.scrollEndResident < 0) {
        failure = "the program ended while scrolling";
        return false;
    }
    return redatedStart(start, home.path(), again->serviceFolder(), figures, failure);
}

// Each library walked once, the first row to run walks both, the others read them.
std::map<int, Walk> gWalks;
std::string gFailure;

const Walk* walked(int library)
{
    if (gWalks.empty() && gFailure.empty())
        for (const int size : { kSmall, kLarge }) {
            Walk figures;
            std::string failure;
            // A start that fails on the loaded machine (no login window in time) is outside
            // the figures: once, the walk starts again.
            if (!walk(size, size == kLarge, figures, failure)) {
                std::fprintf(stderr, "large library walk at %d kevras: %s; started again\n", size, failure.c_str());
                failure.clear();
                if (!walk(size, size == kLarge, figures, failure)) {
                    gFailure = "at " + std::to_string(size) + " kevras: " + failure;
                    break;
                }
            }
            gWalks[size] = figures;
            std::fprintf(stderr,
                "large library walk at %d kevras: idle after the first sync %.0f MB, after the returning start %.0f MB; the "
                "start: %.2f CPU s in %.0f s (%.2f s with every kevra changed), first cards at %.2f s, pings worst %.0f ms, %d over 100 ms of %d",
                size, figures.firstSyncResident, figures.returningResident, figures.startCPU, kStartSpan, figures.redatedStartCPU,
                figures.firstCards, milliseconds(figures.startPings.worst), figures.startPings.over100ms, figures.startPings.sent);
            if (figures.scrollSeconds >= 0)
                std::fprintf(stderr, "; scrolled down and back in %.0f s (%d turns of %d clicks), pings worst %.0f ms, %d over 50 ms of %d, %.0f MB then %.0f MB",
                    figures.scrollSeconds, figures.scrollTurns, kClicksATurn, milliseconds(figures.scrollPings.worst),
                    figures.scrollPings.over50ms, figures.scrollPings.sent, figures.scrollStartResident, figures.scrollEndResident);
            std::fprintf(stderr, "\n");
        }
    if (!gFailure.empty())
        return nullptr;
    return &gWalks[library];
}

// A row's side: `figure` of the library's walk as the iteration's time (seconds, or MB with
// `unit`); a figure not taken skips the row.
template <class Figure>
void side(benchmark::State& state, int library, Figure figure, const char* unit = nullptr)
{
    const Walk* figures = walked(library);
    if (!figures) {
        state.SkipWithError(gFailure.c_str());
        return;
    }
    const double value = figure(*figures);
    if (value < 0) {
        state.SkipWithError("not taken");
        return;
    }
    if (unit)
        state.SetLabel(unit);
    for (auto _ : state)
        state.SetIterationTime(value);
}

// A limit the program must stay within, as a row's reference.
void limit(benchmark::State& state, double seconds)
{
    state.counters["goal"] = 1;
    for (auto _ : state)
        state.SetIterationTime(seconds);
}

void BM_ReturningResident(benchmark::State& state, int library)
{
    if (library == kSmall)
        state.counters["goal"] = 1.3;
    side(state, library, [](const Walk& w) { return w.returningResident; }, "MB");
    // The same after the first sync, before the quit.
    if (const Walk* figures = walked(library))
        state.counters["first_sync_resident_MB"] = figures->firstSyncResident;
}

void BM_StartCPU(benchmark::State& state, int library)
{
    if (library == kSmall)
        state.counters["goal"] = 2;
    side(state, library, [](const Walk& w) { return w.startCPU; });
}

void BM_RedatedStartCPU(benchmark::State& state, int library)
{
    side(state, library, [](const Walk& w) { return w.redatedStartCPU; });
}

void BM_FirstCards(benchmark::State& state, int library)
{
    side(state, library, [](const Walk& w) { return w.firstCards; });
}

void BM_StartPing(benchmark::State& state, int library)
{
    side(state, library, [](const Walk& w) { return milliseconds(w.startPings.worst) / 1000.0; });
    if (const Walk* figures = walked(library)) {
        state.counters["pings"] = figures->startPings.sent;
        state.counters["pings_over_100ms"] = figures->startPings.over100ms;
    }
}

void BM_ScrollPing(benchmark::State& state)
{
    side(state, kLarge, [](const Walk& w) { return w.scrollSeconds < 0 ? -1 : milliseconds(w.scrollPings.worst) / 1000.0; });
    if (const Walk* figures = walked(kLarge)) {
        state.counters["pings"] = figures->scrollPings.sent;
        state.counters["pings_over_50ms"] = figures->scrollPings.over50ms;
        state.counters["scroll_s"] = figures->scrollSeconds;
        state.counters["wheel_turns"] = figures->scrollTurns;
    }
}

void BM_ScrollResident(benchmark::State& state, bool atTheEnd)
{
    if (!atTheEnd)
        state.counters["goal"] = 1.1;
    side(state, kLarge, [atTheEnd](const Walk& w) { return atTheEnd ? w.scrollEndResident : w.scrollStartResident; }, "MB");
}

} // namespace

#define KEVRA_ROW(name) ->Name(name)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1)

BENCHMARK_CAPTURE(BM_ReturningResident, 300, kSmall)
KEVRA_ROW("idle resident size after a quit and a returning start, in MB, 10,000 kevras against 300/reference:300 kevras");
BENCHMARK_CAPTURE(BM_ReturningResident, 10000, kLarge)
KEVRA_ROW("idle resident size after a quit and a returning start, in MB, 10,000 kevras against 300/ours:10,000 kevras");
BENCHMARK_CAPTURE(BM_StartCPU, 300, kSmall)
KEVRA_ROW("a returning start's processor time in its first 15 s, 10,000 kevras against 300/reference:300 kevras");
BENCHMARK_CAPTURE(BM_StartCPU, 10000, kLarge)
KEVRA_ROW("a returning start's processor time in its first 15 s, 10,000 kevras against 300/ours:10,000 kevras");
BENCHMARK_CAPTURE(BM_RedatedStartCPU, 300, kSmall)
KEVRA_ROW("a returning start's processor time in its first 15 s, every kevra changed on the service, 10,000 kevras against 300/reference:300 kevras");
BENCHMARK_CAPTURE(BM_RedatedStartCPU, 10000, kLarge)
KEVRA_ROW("a returning start's processor time in its first 15 s, every kevra changed on the service, 10,000 kevras against 300/ours:10,000 kevras");
BENCHMARK_CAPTURE(BM_FirstCards, 300, kSmall)
KEVRA_ROW("a returning start to its first row of cards drawn/ours:300 kevras");
BENCHMARK_CAPTURE(BM_FirstCards, 10000, kLarge)
KEVRA_ROW("a returning start to its first row of cards drawn/ours:10,000 kevras");
BENCHMARK_CAPTURE(limit, 500ms, 0.5)
KEVRA_ROW("a returning start to its first row of cards drawn/reference:the limit, 0.5 s");
BENCHMARK_CAPTURE(BM_StartPing, 300, kSmall)
KEVRA_ROW("a returning start's slowest answer to a ping in its first 15 s/ours:300 kevras");
BENCHMARK_CAPTURE(BM_StartPing, 10000, kLarge)
KEVRA_ROW("a returning start's slowest answer to a ping in its first 15 s/ours:10,000 kevras");
BENCHMARK_CAPTURE(limit, 100ms, 0.1)
KEVRA_ROW("a returning start's slowest answer to a ping in its first 15 s/reference:the limit, 100 ms");
BENCHMARK(BM_ScrollPing)
KEVRA_ROW("10,000 cards scrolled to the bottom with the wheel and back, the slowest answer to a ping/ours:10,000 kevras");
BENCHMARK_CAPTURE(limit, 50ms, 0.05)
KEVRA_ROW("10,000 cards scrolled to the bottom with the wheel and back, the slowest answer to a ping/reference:the limit, 50 ms");
BENCHMARK_CAPTURE(BM_ScrollResident, end, true)
KEVRA_ROW("10,000 cards scrolled to the bottom with the wheel and back, resident size in MB/ours:at the end");
BENCHMARK_CAPTURE(BM_ScrollResident, start, false)
KEVRA_ROW("10,000 cards scrolled to the bottom with the wheel and back, resident size in MB/reference:at the start");
