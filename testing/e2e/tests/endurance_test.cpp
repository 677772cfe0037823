#include "walk_fixture.h"

#include <testing/e2e/service_listing.h>
#include <testing/e2e/usage_probe.h>
#include <testing/e2e/window_ping.h>

namespace {

constexpr int kLibrarySize = 300;
// How many of the listed kevras a sync downloads by itself, first listed first; the others are
// downloaded when they are opened.
constexpr int kPrefetched = 50;
constexpr int kRounds = 10;
// The first sync of the whole library, on a machine busy with the rest of the suite.
constexpr auto kFirstSync = 300s;
// The idle spell before the resident memory is read, after the first sync and after the rounds.
constexpr auto kIdle = 30s;
// The idle span measured at the home screen, its CPU goal and the bounds the walk fails beyond,
// both the whole process's (threads that ended within the span too): after the rounds the
// program reads 8.7 to 10.4 wake-ups and 1.4 to 4 ms of CPU a second beside the suite's other
// walks, fuzzers and builds, and with a thread added that wakes five times a second, 14.3
// wake-ups. So 13 wake-ups fail such a wake-up while a loaded machine's spread passes, as
// ThreadCount's do; the CPU bound is where the loaded machine's readings pass.
constexpr auto kIdleSpan = 30s;
constexpr double kIdleCPUGoal = 2, kIdleCPUBound = 4.5, kIdleWakeUpBound = 13;

// A medium read whole: a PNG file up to its end chunk.
bool wholePNG(const std::string& bytes)
{
    static const std::string signature = "\x89PNG\r\n\x1a\n";
    static const std::string end = std::string("IEND\xae\x42\x60\x82", 8);
    return bytes.size() > signature.size() + end.size() && bytes.starts_with(signature) && bytes.ends_with(end);
}

bool wholeKevraDocument(const std::string& xml)
{
    const auto end = xml.find_last_not_of(" \n\r\t");
    return xml.find("<zuikevra") != std::string::npos && end != std::string::npos && xml.substr(0, end + 1).ends_with("</zuikevra>");
}

// A figure of /proc/<pid>/status ("VmRSS", in kB).
long statusFigure(pid_t pid, const std::string& key)
{
    std::istringstream lines(readAll(fs::path("/proc") / std::to_string(pid) / "status"));
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(key + ":"))
            return std::stol(line.substr(key.size() + 1));
    return -1;
}

// The lowest resident size (kB) over an idle span, read once a second from outside the
// process. Right after work the heap still holds what was freed and not yet handed back, by
// tens of megabytes from one moment to the next; the level the idle program settles to is what
// a leak raises.
long lowestResidentOver(pid_t pid, std::chrono::seconds span)
{
    long lowest = statusFigure(pid, "VmRSS");
    for (const auto end = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < end;) {
        testing::e2e::pauseFor(1s);
        const long now = statusFigure(pid, "VmRSS");
        if (now >= 0 && (lowest < 0 || now < lowest))
            lowest = now;
    }
    return lowest;
}

// Every present thread's voluntary context switches (wake-ups), by thread id: what the idle
// figures show thread by thread. They miss what threads that ended spent (their files go with
// them); the bounds are the whole process's, from testing::e2e::UsageProbe.
std::map<long, long long> voluntarySwitches(pid_t pid)
{
    std::map<long, long long> byThread;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error)) {
        std::istringstream lines(readAll(task.path() / "status"));
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("voluntary_ctxt_switches:"))
                byThread[std::stol(task.path().filename().string())] = std::stoll(line.substr(24));
    }
    return byThread;
}

// Every present thread's name and time on a processor in milliseconds (schedstat's
// nanoseconds), by thread id: what the idle figures show thread by thread.
std::map<long, std::pair<std::string, double>> threadTimes(pid_t pid)
{
    std::map<long, std::pair<std::string, double>> byThread;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error)) {
        std::string name = readAll(task.path() / "comm");
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        std::istringstream schedstat(readAll(task.path() / "schedstat"));
        double nanoseconds = 0;
        schedstat >> nanoseconds;
        byThread[std::stol(task.path().filename().string())] = { name, nanoseconds / 1e6 };
    }
    return byThread;
}

// The longest the main thread may be busy through the sign-in and the first sync: a window
// manager offers to end a program that leaves its ping unanswered for a few seconds.
constexpr auto kLongestPingAnswer = 1s;

// The real program in long use: a library of 300 kevras synced, then ten rounds of editing,
// renaming, copying, moving and deleting through the screen, on four processors under a window
// manager; afterwards it holds no more threads and memory than it needs and sleeps when idle,
// and the service holds what the library shows as synced.
class Endurance : public Walk {
protected:
    Endurance() { m_output = kOutputs / "endurance"; }

    // As Walk's, with the service's library of 300, and the program on processors 0-3 as
    // `taskset -c 0-3` starts it: what this thread starts inherits its affinity.
    void SetUp() override
    {
        fs::remove_all(m_output);
        fs::create_directories(m_output);
        ASSERT_FALSE(m_display.Name().empty()) << "Xvfb did not start";
        m_windowManager = std::make_unique<testing::support::WindowManager>(m_display.Name());
        ASSERT_TRUE(m_windowManager->running()) << "openbox did not start on " << m_display.Name();
        m_x = std::make_unique<XSession>(m_display.Name());
        ASSERT_TRUE(m_x->connected()) << "no XTest on " << m_display.Name();
        cpu_set_t all, four;
        CPU_ZERO(&all);
        CPU_ZERO(&four);
        ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
        for (int cpu = 0; cpu < 4; ++cpu)
            CPU_SET(cpu, &four);
        ASSERT_EQ(sched_setaffinity(0, sizeof four, &four), 0) << "processors 0-3 are not all this process's";
        m_programStarted = std::chrono::steady_clock::now();
        m_signedIn = m_programStarted;
        std::vector<std::string> environment = m_usage.environment();
        environment.push_back("KEVRA_DEMO_KEVRAS=" + std::to_string(kLibrarySize));
        m_run = std::make_unique<ProgramRun>(KEVRA_SOURCE_DIR, m_display.Name(), m_output / "run.log", fs::path(), environment);
        ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
        ASSERT_TRUE(m_run->started()) << m_run->failure();
    }

    // The stored kevras that hold a whole document and whole media, by oid; `problems` lists
    // the others and any oid stored twice.
    std::map<std::string, int> syncedKevrasStored(std::string& problems) const
    {
        std::map<std::string, int> byOid;
        problems.clear();
        for (const auto& descriptorFile : storedKevras([](const Json::Value& d) { return d.isMember("oid") && !d["oid"].asString().empty(); })) {
            Json::Value descriptor;
            Json::Reader().parse(readAll(descriptorFile), descriptor);
            const std::string oid = descriptor["oid"].asString();
            const fs::path folder = descriptorFile.parent_path();
            const bool document = wholeKevraDocument(readAll(folder / "content.xml"));
            int media = 0, broken = 0;
            std::error_code error;
            for (auto it = fs::recursive_directory_iterator(folder / "repos", error); !error && it != fs::recursive_directory_iterator(); it.increment(error))
                if (it->is_regular_file(error) && it->path().filename().string().front() != '.')
                    ++(wholePNG(readAll(it->path())) ? media : broken);
            if (!document || media == 0 || broken > 0) {
                problems += " " + oid + (document ? "" : " (document not whole)") + (media == 0 ? " (no medium)" : "") + (broken ? " (a medium not whole)" : "");
                continue;
            }
            ++byOid[oid];
        }
        for (const auto& [oid, count] : byOid)
            if (count > 1)
                problems += " " + oid + " stored " + std::to_string(count) + " times";
        return byOid;
    }

    // Every stored revision on the service, by oid.
    std::map<std::string, std::string> serviceRevisions() const
    {
        std::map<std::string, std::string> revisions;
        std::error_code error;
        for (auto it = fs::directory_iterator(m_run->serviceFolder() / "kevras", error); !error && it != fs::directory_iterator(); it.increment(error))
            revisions[it->path().filename().string()] = readAll(it->path() / "revision");
        return revisions;
    }

    std::optional<TopWindow> editorWindow() const
    {
        return windowWhere([](const TopWindow& w) { return !w.title.empty() && !isMainWindowTitle(w.title) && w.type == "NORMAL"; });
    }

    // Presses the list's sync button, as a user does to have a change uploaded now, and waits
    // for `done`.
    bool syncedWhen(const std::function<bool()>& done)
    {
        pauseUntilStill();
        if (const auto button = syncButton())
            m_x->click(button->midX(), button->midY());
        return waitFor(done, kAnswer);
    }

    // The list's first card, with the grid scrolled to its top, and whether a second is drawn
    // beside it; nothing while the grid shows no card.
    std::optional<Rect> firstCard(bool* second = nullptr)
    {
        const auto grid = gridArea(m_x->shot(mainArea()));
        if (!grid)
            return std::nullopt;
        scrollGridHome(*grid);
        const auto first = cardPlace(*grid, 0), next = cardPlace(*grid, 1);
        const Picture now = m_x->shot(*grid);
        if (second)
            *second = next && next->bottom() <= grid->bottom() && holdsCard(now, *next);
        return first && first->bottom() <= grid->bottom() && holdsCard(now, *first) ? first : std::nullopt;
    }

    // Whether `card` carries its notice strip (a band of dark blue at four fifths over the top 48
    // rows of its thumbnail, for a transfer scheduled, running or failed, a conflict, a kevra not
    // downloaded yet); a card in sync shows none.
    bool showsNoticeStrip(const Rect& card) const
    {
        const Rect band { card.x + 4, card.y + 4, card.width - 8, 40 };
        // 0x142134 at 0.8 over anything from black to white.
        const auto dimmed = [](Colour c) { return c.r >= 10 && c.r <= 73 && c.g >= 20 && c.g <= 83 && c.b >= 35 && c.b <= 99; };
        return m_x->shot(band).count(band, dimmed) > band.width * band.height / 3;
    }

    void figure(const std::string& what, double value, const std::string& unit, double limit)
    {
        std::printf("[ figure ] %s: %.1f %s (at most %.1f)\n", what.c_str(), value, unit.c_str(), limit);
        std::fflush(stdout);
        EXPECT_LE(value, limit) << what;
    }

    void round(int number);

    // The dashboard refreshes the whole library by itself every 300 s, its timer started between
    // the program's start and the sign-in. What a card's menu does while that refresh of 300
    // kevras runs is not what the rounds walk, and the idle figures are the program's between
    // such refreshes: a step whose next `span` would reach from 15 s before one to 40 s after it
    // waits until it is over.
    void keepClearOfTheAutoSync(std::chrono::seconds span = 0s) const
    {
        constexpr auto kPeriod = 300s, kBefore = 15s, kAfter = 40s;
        const auto now = std::chrono::steady_clock::now();
        for (int k = 1; m_programStarted + k * kPeriod - kBefore <= now + span; ++k) {
            const auto from = m_programStarted + k * kPeriod - kBefore;
            const auto until = m_signedIn + k * kPeriod + kAfter;
            if (now + span >= from && now < until) {
                std::printf("[ wait ] %.0f s for the dashboard's own refresh\n", std::chrono::duration<double>(until - now).count());
                std::fflush(stdout);
                std::this_thread::sleep_until(until);
                return;
            }
        }
    }

    std::chrono::steady_clock::time_point m_programStarted, m_signedIn;
    testing::e2e::UsageProbe m_usage { "kevra", kOutputs / "endurance" };
};

void Endurance::round(int number)
{
    const std::string name = "round " + std::to_string(number);
    step(name + ": open a kevra, type, Ctrl+W; the upload changes its revision", [&] {
        keepClearOfTheAutoSync();
        const auto before = serviceRevisions();
        std::optional<Rect> first;
        ASSERT_TRUE(waitFor([&] { return (first = firstCard()).has_value(); }, kAnswer)) << "the synced kevras show no card (" << layoutSeen() << ")";
        const Rect thumbnail = thumbnailOf(*first);
        m_x->doubleClick(thumbnail.x + 60, thumbnail.y + 40);
        std::optional<TopWindow> editor;
        ASSERT_TRUE(waitFor([&] { return (editor = editorWindow()).has_value(); }, kStart)) << "double-clicking the first card opened no editor window";
        const std::string title = editor->title;
        const Rect page = editor->frame;
        ASSERT_TRUE(waitFor([&] { return showsEditorPage(page); }, kStart)) << "the editor window shows no editor page";
        pauseUntilStill(page);
        const Picture loaded = m_x->shot(page);
        m_x->click(page.midX(), page.y + page.height * 2 / 3);
        m_x->type(" Round " + std::to_string(number));
        ASSERT_TRUE(waitFor([&] { return m_x->shot(page).differingShare(loaded, page) > 0.0005; }, kAnswer)) << "typing into the editor page changed nothing on it";
        pauseUntilStill(page);
        testing::e2e::pauseFor(1500ms);
        m_x->press("w", { "ctrl" });
        ASSERT_TRUE(waitFor([&] { return !windowWhere([&](const TopWindow& w) { return w.title == title; }).has_value(); }, kStart))
            << "Ctrl+W did not close the editor window";
        EXPECT_TRUE(syncedWhen([&] {
            const auto now = serviceRevisions();
            for (const auto& [oid, revision] : now)
                if (before.count(oid) && before.at(oid) != revision && !revision.empty())
                    return true;
            return false;
        })) << "no revision on the service changed after the edit of \"" << title << "\"";
    });

    std::optional<Rect> local;
    step(name + ": make a copy of a synced kevra", [&] {
        keepClearOfTheAutoSync();
        const auto storedBefore = storedDescriptors().size();
        std::optional<Rect> first;
        ASSERT_TRUE(waitFor([&] { return (first = firstCard()).has_value(); }, kAnswer)) << "the synced kevras show no card (" << layoutSeen() << ")";
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*first, "Make a copy"));
        // The list moves to "Local kevras", where the copy, the newest, is the first card (the
        // only one while every earlier round's copy moved on).
        ASSERT_TRUE(waitFor([&] { return storedDescriptorHolding("Copy of ").has_value() && (local = firstCard()).has_value(); }, kAnswer))
            << "\"Make a copy\" did not show the copy under \"Local kevras\"";
        EXPECT_EQ(storedDescriptors().size(), storedBefore + 1);
    });

    const std::string renamed = "Endurance round " + std::to_string(number);
    step(name + ": rename the copy", [&] {
        keepClearOfTheAutoSync();
        ASSERT_TRUE(local);
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*local, "Rename"));
        testing::e2e::pauseFor(500ms);
        m_x->press("a", { "ctrl" });
        m_x->type(renamed);
        m_x->press("Return");
        EXPECT_TRUE(waitFor([&] { return storedDescriptorHolding(renamed).has_value() && !storedDescriptorHolding("Copy of "); }, kAnswer))
            << "no stored kevra holds the new title \"" << renamed << "\"";
        pauseUntilStill();
    });

    step(name + ": move the copy to the synced kevras; the service holds it", [&] {
        keepClearOfTheAutoSync();
        ASSERT_TRUE(local);
        const auto serviceBefore = serviceKevraCount();
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*local, "Move to synced kevras"));
        auto moved = [&] {
            const auto descriptor = storedDescriptorHolding(renamed);
            return serviceKevraCount() == serviceBefore + 1 && descriptor && descriptor->find("\"local\"") == std::string::npos;
        };
        // The move uploads the kevra by itself; the sync button is the user's second try.
        const bool reached = waitFor(moved, 15s) || syncedWhen(moved);
        if (!reached)
            m_x->shot().writePNG(m_output / ("round-" + std::to_string(number) + "-not-moved.png"));
        EXPECT_TRUE(reached) << "the moved copy did not reach the service (" << serviceKevraCount() << " kevras there, " << serviceBefore
                             << " before); the stored copy: " << storedDescriptorHolding(renamed).value_or("none");
        ASSERT_NO_FATAL_FAILURE(chooseSidebarRow(true));
        ASSERT_TRUE(waitFor([&] { return firstCard().has_value(); }, kAnswer)) << "the synced kevras did not come back";
        if (!reached)
            return;
        // Among the synced kevras its card is in sync: no conflict, no failed transfer left on it.
        const auto field = searchField();
        ASSERT_TRUE(field) << "no search field in the toolbar";
        m_x->click(field->x + 20, field->midY());
        testing::e2e::pauseFor(700ms);
        m_x->type(renamed);
        std::vector<Rect> found;
        // Its card, then the search placeholder card.
        EXPECT_TRUE(waitFor([&] { return !(found = drawnCards()).empty() && found.size() <= 2; }, kAnswer))
            << "searching for \"" << renamed << "\" shows " << found.size() << " cards";
        if (!found.empty()) {
            const auto card = shown(found.front());
            ASSERT_TRUE(card) << "the moved copy's card is not on the screen";
            const bool inSync = waitFor([&] { return !showsNoticeStrip(*card); }, kAnswer);
            if (!inSync)
                m_x->shot().writePNG(m_output / ("round-" + std::to_string(number) + "-moved-copy-not-in-sync.png"));
            EXPECT_TRUE(inSync) << "the moved copy's card still shows its notice strip (a conflict or a failed transfer)";
        }
        m_x->press("Escape");
        ASSERT_TRUE(waitFor([&] { return firstCard().has_value(); }, kAnswer)) << "clearing the search did not bring the cards back";
    });

    step(name + ": delete a synced kevra through its confirmation", [&] {
        keepClearOfTheAutoSync();
        const auto storedBefore = storedDescriptors().size();
        std::optional<Rect> first;
        ASSERT_TRUE(waitFor([&] { return (first = firstCard()).has_value(); }, kAnswer)) << "the synced kevras show no card (" << layoutSeen() << ")";
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*first, "Delete…"));
        ASSERT_TRUE(waitFor([&] { return screenChangedFrom(m_afterMenu, 0.01); }, kAnswer)) << "no confirmation appeared";
        pauseUntilStill();
        m_x->press("Return");
        EXPECT_TRUE(waitFor([&] { return storedDescriptors().size() == storedBefore - 1; }, kAnswer))
            << storedDescriptors().size() << " kevras are stored after the delete, " << storedBefore << " before";
        pauseUntilStill();
    });
}

TEST_P(Endurance, ThreeHundredKevrasAndTenRoundsLeaveNoThreadsMemoryOrWakeUpsBehind)
{
    const auto started = std::chrono::steady_clock::now();
    bool listed = false;
    long rssAfterSync = -1;
    step("sign in; the first sync lists all 300 kevras and stores the first 50, each once and whole", [&] {
        ASSERT_TRUE(waitFor([&] { return mainWindow().has_value() && loginFields().size() == 2; }, kStart)) << "no login window";
        // The main window answers pings from its event loop all through the sign-in and the sync.
        testing::e2e::WindowPing ping(m_display.Name(), mainWindow()->id);
        ASSERT_TRUE(ping.answers()) << "the main window does not list _NET_WM_PING in its WM_PROTOCOLS";
        auto pingsAnsweredInTime = [&] {
            const auto pings = ping.figures();
            std::printf("[ figure ] main window pings through the sign-in and the first sync: %d sent, worst answer %.0f ms, %d over 50 ms, %d over 100 ms\n",
                pings.sent, double(pings.worst.count()) / 1000.0, pings.over50ms, pings.over100ms);
            std::fflush(stdout);
            EXPECT_GT(pings.answered, 0) << "the main window answered no ping";
            EXPECT_LE(pings.worst, std::chrono::microseconds(kLongestPingAnswer)) << "the main thread did not answer a ping for "
                                                                                  << pings.worst.count() / 1000 << " ms";
        };
        ASSERT_NO_FATAL_FAILURE(signIn());
        const auto signedIn = std::chrono::steady_clock::now();
        m_signedIn = signedIn;
        ASSERT_TRUE(waitFor([&] { return !loginFields().empty() ? false : screenChangedFrom(m_loginScreen); }, kStart))
            << "the login window stayed after signing in";
        pauseUntilStill();
        m_x->press("Escape"); // the first run's terms sheet
        std::string problems;
        std::map<std::string, int> stored;
        const bool whole = waitFor([&] { return (stored = syncedKevrasStored(problems)).size() == std::size_t(kPrefetched) && problems.empty(); }, kFirstSync);
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - signedIn).count();
        std::printf("[ figure ] first sync: %zu kevras stored whole in %.1f s after signing in\n", stored.size(), took);
        std::fflush(stdout);
        ping.stop();
        pingsAnsweredInTime();
        ASSERT_TRUE(whole) << stored.size() << " kevras stored whole, not " << kPrefetched << ";" << problems;
        const auto service = serviceRevisions();
        EXPECT_EQ(service.size(), std::size_t(kLibrarySize));
        for (const auto& [oid, count] : stored)
            EXPECT_TRUE(service.count(oid)) << oid << " is stored but not on the service";
        bool second = false;
        ASSERT_TRUE(waitFor([&] { return firstCard(&second).has_value() && second; }, kAnswer)) << "the synced kevras show no cards (" << layoutSeen() << ")";
        pauseUntilStill();
        // The list holds the whole library: the oldest kevra, never downloaded, is found by its title.
        const std::string document = readAll(m_run->serviceFolder() / "kevras" / ("demo" + std::to_string(kLibrarySize)) / "document.xml");
        const auto at = document.find("<p>");
        ASSERT_NE(at, std::string::npos) << "the service holds no document of the library's last kevra";
        const std::string lastTitle = document.substr(at + 3, document.find("</p>", at) - at - 3);
        const auto field = searchField();
        ASSERT_TRUE(field) << "no search field in the toolbar";
        m_x->click(field->x + 20, field->midY());
        testing::e2e::pauseFor(700ms);
        m_x->type(lastTitle);
        std::vector<Rect> found;
        // Its card, then the search placeholder card.
        EXPECT_TRUE(waitFor([&] { return !(found = drawnCards()).empty() && found.size() <= 2; }, kAnswer))
            << "searching for \"" << lastTitle << "\" shows " << found.size() << " cards";
        m_x->press("Escape");
        ASSERT_TRUE(waitFor([&] { return firstCard(&second).has_value() && second; }, kAnswer)) << "clearing the search did not bring the cards back";
        EXPECT_EQ(syncedKevrasStored(problems).size(), std::size_t(kPrefetched)) << "the sync stored more than it prefetches";
        pauseUntilStill();
        listed = true;
        // Read over the same idle as the figure it is weighed against, so the heap's trims and
        // what the idle program frees count on both sides.
        rssAfterSync = lowestResidentOver(applicationProcess(), kIdle);
        std::printf("[ figure ] resident memory after the first sync, lowest over %lld s idle: %.1f MB\n", (long long)kIdle.count(), rssAfterSync / 1024.0);
        std::fflush(stdout);
    });
    if (!listed)
        return;

    for (int number = 1; number <= kRounds; ++number)
        round(number);

    step("after 30 s idle: threads, memory and wake-ups are bounded; the service holds every synced kevra", [&] {
        keepClearOfTheAutoSync(std::chrono::duration_cast<std::chrono::seconds>(kIdle + kIdleSpan));
        const pid_t pid = applicationProcess();
        ASSERT_NE(pid, 0) << "no process \"kevra\" of this run";
        const long rss = lowestResidentOver(pid, kIdle);
        const auto names = ownThreads(pid);
        std::map<std::string, int> byName;
        for (const auto& threadName : names)
            ++byName[threadName];
        std::string list;
        int dispatch = 0;
        for (const auto& [threadName, count] : byName) {
            list += " " + threadName + " x" + std::to_string(count);
            // The pool's workers are "dispatch-<n>"; its watcher and clock are named apart.
            if (threadName.starts_with("dispatch-") && threadName.size() > 9
                && std::all_of(threadName.begin() + 9, threadName.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                dispatch += count;
        }
        std::printf("[ threads ] after the rounds: %zu:%s\n", names.size(), list.c_str());
        figure("pool threads (\"dispatch-N\")", dispatch, "threads", 4);
        figure("own threads", double(names.size()), "threads", 4 + 16);
        figure("resident memory growth since the first sync", (rss - rssAfterSync) / 1024.0, "MB", 60);

        // At the home screen with the library of 300 shown, nothing to do. Over 30 s, three of
        // the participants' polls (one every 10 s) fall in the span whatever its phase, and
        // the CPU time's clock ticks weigh a third of what they weigh over 10 s.
        const auto switchesBefore = voluntarySwitches(pid);
        const auto timesBefore = threadTimes(pid);
        const auto before = m_usage.sample(pid);
        ASSERT_TRUE(before) << "the usage probe did not answer in the application";
        testing::e2e::pauseFor(kIdleSpan);
        const auto switchesAfter = voluntarySwitches(pid);
        const auto timesAfter = threadTimes(pid);
        const auto after = m_usage.sample(pid);
        ASSERT_TRUE(after) << "the usage probe did not answer in the application (has it ended?)";
        const double seconds = std::chrono::duration<double>(after->taken - before->taken).count();
        int ended = 0;
        for (const auto& [thread, count] : switchesBefore)
            ended += switchesAfter.count(thread) ? 0 : 1;
        if (ended > 0)
            std::printf("[ figure ] %d threads ended while idle; the whole process's figures hold what they spent\n", ended);
        // Thread by thread, so a figure past its bound says who is awake.
        for (const auto& [thread, now] : timesAfter) {
            const auto earlier = timesBefore.find(thread);
            const auto switches = switchesAfter.find(thread);
            const auto switchesEarlier = switchesBefore.find(thread);
            const long long woke = (switches == switchesAfter.end() ? 0 : switches->second)
                - (switchesEarlier == switchesBefore.end() ? 0 : switchesEarlier->second);
            const double spent = now.second - (earlier == timesBefore.end() ? 0 : earlier->second.second);
            if (woke > 0 || spent > 0.01 * seconds)
                std::printf("[ idle ] %-16s %6.1f wake-ups %7.2f ms a second\n", now.first.c_str(), double(woke) / seconds, spent / seconds);
        }
        std::printf("[ figure ] idle preemptions: %.1f a second (not bounded: they follow how busy the machine is)\n",
            double(after->preemptions - before->preemptions) / seconds);
        figure("idle wake-ups", double(after->wakeUps - before->wakeUps) / seconds, "a second", kIdleWakeUpBound);
        // The goal, 2 ms a second, is bench_first_sync's, read on a quiet machine; the bound is the walk's.
        const double cpu = (after->cpuMilliseconds - before->cpuMilliseconds) / seconds;
        std::printf("[ figure ] idle CPU time: %.2f ms a second (goal %.1f, in bench_first_sync)\n", cpu, kIdleCPUGoal);
        figure("idle CPU time", cpu, "ms a second", kIdleCPUBound);

        std::string problems;
        const auto stored = syncedKevrasStored(problems);
        // The service's list of the account's kevras: its data folder keeps a deleted kevra's folder.
        const auto listed = testing::e2e::listedKevras(m_run->serviceURL(), m_run->serviceFolder() / "certificate.pem", m_run->demoUsername(), m_run->demoPassword());
        ASSERT_TRUE(listed) << "the service did not list the account's kevras at " << m_run->serviceURL();
        std::map<std::string, int> service;
        for (const auto& oid : *listed)
            ++service[oid];
        std::size_t missing = 0;
        for (const auto& [oid, count] : stored) {
            EXPECT_EQ(count, 1) << oid;
            const auto there = service.find(oid);
            if (there == service.end()) {
                ++missing;
                ADD_FAILURE() << oid << " shows as synced but is not on the service";
            } else {
                EXPECT_EQ(there->second, 1) << oid << " is listed " << there->second << " times on the service";
            }
        }
        std::printf("[ figure ] synced kevras in the library: %zu, listed on the service: %zu, missing there: %zu\n", stored.size(), listed->size(), missing);
        EXPECT_TRUE(problems.empty()) << problems;
    });
    std::printf("[ figure ] the walk took %.0f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    std::fflush(stdout);
}

INSTANTIATE_TEST_SUITE_P(, Endurance, ::testing::Values(true), [](const ::testing::TestParamInfo<bool>&) { return "UnderOpenbox"; });

} // namespace
