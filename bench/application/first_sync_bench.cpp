// The first sync of a library of 300 kevras by the real program: scripts/run-app starts
// kevra-service with `KEVRA_DEMO_KEVRAS=300` and the application on a display of its own, on
// processors 0-3 as the endurance walk runs it; the demo account is typed into the login window
// through XTest and the clock runs from the Return that signs in to the 50th kevra the sync stores
// whole under the run's home, and to the last (the sync downloads the first 50 listed by itself,
// the rest when they are opened): its descriptor, document, previews and media all in place, as
// the kernel tells a probe watching the run's data folder (first_sync_measures.h's StoreProbe).
// The same runs again, ended at the 50th, with 1,000, 2,000 and 5,000 kevras listed beside 300, to hold
// the 50th kevra's time against the library's size. All the while a second probe pings the main window every 20 ms and
// times its answers: the longest is the longest the main thread was busy, through the sync and
// then while the grid of 300 is scrolled with the wheel and searched. Three references sign in
// and fetch with plain libcurl, three transfers at once as the sync engine runs them, written to
// disk: the oldest the same 50 kevras' documents (through their read tokens) and pictures; the
// next everything the program fetches for them as well (each one's four previews) and the card
// thumbnails of all 300, with plain streams; the last the same stored as the program's store
// keeps it and in the program's order (the thumbnails of the cards on screen, the kevras, then
// the other cards' thumbnails), its clock stopped where the program's is, by the same probe on
// its folder. Starting and ending the programs is
// outside the timing.
//
// KEVRA_BENCH_DISPLAY names a display to use; without it the benchmark starts an Xvfb.

#include "first_sync_measures.h"
#include "program_drive.h"

#include <testing/e2e/program_run.h>
#include <testing/e2e/window_ping.h>
#include <testing/e2e/x_session.h>
#include <testing/support/temp_dir.h>
#include <testing/support/virtual_display.h>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <json/json.h>
#include <zlib.h>

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using program_drive::display;
using program_drive::loginFields;
using program_drive::mainWindow;
using program_drive::OnFourProcessors;
using program_drive::processWith;
using program_drive::readAll;
using program_drive::searchField;
using program_drive::settleTheDisk;
using program_drive::sourceFolder;
using program_drive::typeTheDemoAccount;

constexpr int kLibrary = 300;
using program_drive::kPrefetched;
constexpr long kTransfers = 3;
// About as many cards as the program's grid shows in the main window at its first size: their
// thumbnails are fetched before the kevras, the others' after them.
constexpr std::ptrdiff_t kThumbnailsOnScreen = 6;

// A process's CPU time so far, in seconds; 0 once it has ended.
double cpuSeconds(pid_t pid)
{
    return first_sync::processCPUSeconds(pid).value_or(0);
}

// The service draws the library's pictures ahead at the lowest priority from its start, and a
// picture asked for before it is drawn waits for its drawing; at 5,000 kevras the drawing can
// outlast the program's start. Each side starts once its service is idle (a quarter second
// with under 10 ms of its CPU), so that neither waits on the drawing.
void waitUntilIdle(pid_t service)
{
    for (const auto until = Clock::now() + 60s; Clock::now() < until;) {
        const double before = cpuSeconds(service);
        testing::e2e::pauseFor(250ms);
        if (cpuSeconds(service) - before < 0.01)
            break;
    }
}

// The CPU time (nanoseconds, each thread's schedstat) and voluntary context switches (wake-ups)
// of a process's threads, summed over those present now. A thread that ends takes its figures
// with it, so over a span this misses the work of threads that ended in it: the CPU is read
// for the whole process instead (first_sync::processCPUSeconds), this sum kept beside it for
// comparison; the kernel keeps no whole-process count of wake-ups.
struct ThreadTimes {
    double cpuNanoseconds = 0;
    long long wakeUps = 0;
};

ThreadTimes threadTimes(pid_t pid)
{
    ThreadTimes times;
    std::error_code error;
    for (auto it = fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        std::istringstream schedstat(readAll(it->path() / "schedstat"));
        double onCPU = 0;
        if (schedstat >> onCPU)
            times.cpuNanoseconds += onCPU;
        std::istringstream status(readAll(it->path() / "status"));
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("voluntary_ctxt_switches:"))
                times.wakeUps += std::stoll(line.substr(line.find(':') + 1));
    }
    return times;
}

// What the last run of the program measured.
struct Sync {
    double applicationCPU = 0, serviceCPU = 0; // CPU seconds within the timed span
    double to50th = 0, toLast = 0;            // seconds from the Return
    double idleCPUPerSecond = 0, idleWakeUpsPerSecond = 0; // at the home screen afterwards
    double idleLiveThreadsCPUPerSecond = 0; // the same CPU summed over the threads alive at each reading
    testing::e2e::PingFigures duringSync, whileScrollingAndSearching;
};
Sync gSync;
double gServiceCPU = 0; // the reference's service

// One run of the program with a library of `library` kevras: from the Return that signs in to
// the 50th kevra stored whole and, when `thenTheGrid`, to the last (the count holds still for
// 10 s), then the grid scrolled and searched and the program idle; the main window pinged
// throughout.
bool programFirstSync(int library, bool thenTheGrid, std::string& failure)
{
    gSync = {};
    settleTheDisk();
    testing::support::TempDir logs;
    testing::e2e::XSession x(display());
    std::unique_ptr<testing::e2e::ProgramRun> started;
    {
        OnFourProcessors four;
        started = std::make_unique<testing::e2e::ProgramRun>(
            sourceFolder(), display(), logs / "run.log", fs::path(), std::vector<std::string> { "KEVRA_DEMO_KEVRAS=" + std::to_string(library) });
    }
    auto& run = *started;
    if (!run.started()) {
        failure = run.failure();
        return false;
    }
    std::vector<testing::e2e::Rect> fields;
    if (!testing::e2e::waitFor([&] { return (fields = loginFields(x)).size() == 2; }, 90s)) {
        failure = "no login window";
        return false;
    }
    testing::e2e::pauseFor(1500ms); // the window settles into its place
    fields = loginFields(x);
    const auto window = mainWindow(x);
    if (fields.size() != 2 || !window) {
        failure = "the login window moved";
        return false;
    }
    testing::e2e::WindowPing ping(display(), window->id);
    if (!ping.answers()) {
        failure = "the main window does not list _NET_WM_PING in its WM_PROTOCOLS";
        return false;
    }
    typeTheDemoAccount(x, run, fields);
    // Every file the program puts in place under its data folder, as it arrives.
    first_sync::StoreProbe probe(run.dataHome());
    const pid_t application = processWith("kevra", "HOME=" + run.home().string());
    const pid_t service = processWith("kevra-service", "KEVRA_SERVICE_FOLDER=" + run.serviceFolder().string());
    waitUntilIdle(service);
    const double applicationBefore = cpuSeconds(application), serviceBefore = cpuSeconds(service);
    ping.restart();
    const auto start = Clock::now();
    x.press("Return");
    auto since = [&](Clock::time_point at) { return std::chrono::duration<double>(at - start).count(); };
    probe.waitForWhole(kPrefetched, start + 300s);
    // The last: once the count holds still for 10 s (the list prefetches 50, the rest wait to
    // be opened).
    for (std::size_t whole = probe.wholeKevras().size(); thenTheGrid && whole >= std::size_t(kPrefetched) && whole < std::size_t(library);) {
        if (!probe.waitForWhole(whole + 1, std::min(probe.wholeKevras().back() + 10s, start + 300s)))
            break;
        whole = probe.wholeKevras().size();
    }
    gSync.duringSync = ping.figures();
    gSync.applicationCPU = cpuSeconds(application) - applicationBefore;
    gSync.serviceCPU = cpuSeconds(service) - serviceBefore;
    const auto whole = probe.wholeKevras();
    if (!probe.watching()) {
        failure = "the probe lost sight of the program's files";
        run.stop();
        return false;
    }
    if (whole.size() < std::size_t(kPrefetched)) {
        failure = "the program stored " + std::to_string(whole.size()) + " kevras whole, not " + std::to_string(kPrefetched);
        run.stop();
        return false;
    }
    gSync.to50th = since(whole[kPrefetched - 1]);
    gSync.toLast = since(whole.back());
    if (!thenTheGrid) {
        run.stop();
        return true;
    }

    // The grid of 300: down a hundred rows with the wheel and back, then a search typed into
    // the toolbar's field and cleared.
    x.press("Escape"); // the first run's terms sheet
    testing::e2e::pauseFor(1500ms);
    const auto shown = mainWindow(x);
    const auto field = shown ? searchField(x, shown->frame) : std::nullopt;
    if (!shown || !field) {
        failure = "the dashboard shows no search field";
        run.stop();
        return false;
    }
    ping.restart();
    const int gridX = shown->frame.x + 250 + (shown->frame.width - 250) / 2, gridY = shown->frame.midY();
    for (int turn = 0; turn < 2 * 50; ++turn) {
        x.wheel(gridX, gridY, turn < 50 ? 2 : -2);
        testing::e2e::pauseFor(50ms);
    }
    x.click(field->x + 20, field->midY());
    testing::e2e::pauseFor(700ms);
    x.type("Harbour plan 4");
    testing::e2e::pauseFor(2s);
    x.press("Escape");
    testing::e2e::pauseFor(2s);
    gSync.whileScrollingAndSearching = ping.figures();

    // Then idle at the home screen with the library shown: the pings stopped (each one wakes
    // the program), the field left with Tab so that no caret blinks, the pointer off the window;
    // 30 s to settle, then 30 s measured, three of the participants' polls (one every 10 s).
    ping.stop();
    x.press("Tab");
    x.moveTo(shown->frame.x + shown->frame.width + 40, shown->frame.y + shown->frame.height + 40);
    testing::e2e::pauseFor(30s);
    const auto idleBefore = threadTimes(application);
    const auto idleProcessBefore = first_sync::processCPUSeconds(application);
    const auto idleFrom = Clock::now();
    testing::e2e::pauseFor(30s);
    const auto idleAfter = threadTimes(application);
    const auto idleProcessAfter = first_sync::processCPUSeconds(application);
    const double idleSeconds = std::chrono::duration<double>(Clock::now() - idleFrom).count();
    if (!idleProcessBefore || !idleProcessAfter) {
        failure = "the program ended while idle";
        run.stop();
        return false;
    }
    gSync.idleCPUPerSecond = (*idleProcessAfter - *idleProcessBefore) * 1e3 / idleSeconds;
    gSync.idleLiveThreadsCPUPerSecond = (idleAfter.cpuNanoseconds - idleBefore.cpuNanoseconds) / 1e6 / idleSeconds;
    gSync.idleWakeUpsPerSecond = double(idleAfter.wakeUps - idleBefore.wakeUps) / idleSeconds;
    run.stop();
    return true;
}

// The program's resident size once idle after the first sync of a library of `library`
// kevras: signed in as the first sync does it, the 50 prefetched kevras stored whole and every
// card's thumbnail in the disk cache, the terms sheet closed, the pointer off the window, then
// 30 s to settle; the last of three readings 10 s apart.
std::optional<double> idleResidentSize(int library, std::string& failure)
{
    settleTheDisk();
    testing::support::TempDir logs;
    testing::e2e::XSession x(display());
    std::unique_ptr<testing::e2e::ProgramRun> started;
    {
        OnFourProcessors four;
        started = std::make_unique<testing::e2e::ProgramRun>(
            sourceFolder(), display(), logs / "run.log", fs::path(), std::vector<std::string> { "KEVRA_DEMO_KEVRAS=" + std::to_string(library) });
    }
    auto& run = *started;
    if (!run.started()) {
        failure = run.failure();
        return std::nullopt;
    }
    const pid_t application = program_drive::signInAndFillTheCache(x, run, library, failure);
    if (application == 0)
        return std::nullopt;
    const auto resident = program_drive::idleResidentMegabytes(application);
    run.stop();
    if (!resident)
        failure = "the program ended while idle";
    return resident;
}

std::size_t toString(char* data, std::size_t size, std::size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Runs what it is given in turn on a thread of its own: the stored reference's writes, one
// writer per transfer, so that a kevra's files keep their order while the flushes of three
// kevras overlap, as they do on the program's workers. Ends once all it was given has run.
class Writer {
public:
    Writer()
        : m_thread([this] { run(); })
    {
    }
    ~Writer()
    {
        {
            std::lock_guard guard(m_lock);
            m_ending = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void post(std::function<void()> job)
    {
        {
            std::lock_guard guard(m_lock);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        std::unique_lock guard(m_lock);
        for (;;) {
            m_wake.wait(guard, [&] { return m_ending || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            guard.unlock();
            job();
            guard.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_ending = false;
    std::thread m_thread;
};

// What a reference fetches and how it stores it.
enum class Fetching {
    // The 50 kevras' documents and pictures, written with plain streams.
    DocumentsAndPictures,
    // Everything the program fetches for the first sync (each kevra's four previews too, and
    // the card thumbnails of all 300), written with plain streams, the clock stopped at the
    // last thumbnail.
    Everything,
    // The same, fetched in the program's order and stored as the program's store keeps it
    // (each of a kevra's files through a temporary file renamed into place, flushed where the
    // program flushes it), and the clock stopped where the program's is: at the last kevra
    // stored whole.
    EverythingStored,
    // The same, its kevras started no sooner than the program may start them: 0.4 s after the
    // list is in, the wait the program keeps after every fetch before it resumes the transfers.
    EverythingStoredAfterTheWait,
};

// The same kevras fetched with plain libcurl: sign in, the list, then for each of the first 50
// listed its read token, its document and its picture, each kevra's in turn and three transfers
// at once; every document is written inflated and every picture as served. The fuller
// references fetch each one's four previews after its picture, as the sync does, and the card
// thumbnail of every listed kevra, as the grid shows them.
struct Reference {
    std::string base, certificate;
    fs::path folder;
    Fetching fetching = Fetching::DocumentsAndPictures;
    bool fair = false; // previews and thumbnails fetched too

    // A kevra's chain: 0 token, 1 document, 2 picture, 3-6 the previews of types 0-3; a
    // thumbnail's chain is its one transfer.
    static constexpr int kThumbnail = 10;
    struct Chain {
        std::string oid, thumbnail;
    };
    struct Transfer {
        CURL* easy = nullptr;
        std::string body;
        int stage = 0;
        Chain chain;
        std::string preview;
        std::string document; // held until the kevra's media and previews are stored
        curl_slist* headers = nullptr;
    };

    CURL* request(Transfer& transfer, const std::string& url)
    {
        transfer.body.clear();
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_CAINFO, certificate.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, toString);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer.body);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
        transfer.easy = easy;
        return easy;
    }

    // "…/<oid>_0_0.png" as listed, with another type.
    static std::string previewOfType(const std::string& first, int type)
    {
        const std::string ending = "_0_0.png";
        if (!first.ends_with(ending))
            return {};
        return first.substr(0, first.size() - ending.size()) + "_" + std::to_string(type) + "_0.png";
    }

    std::optional<double> fetch(std::string& failure)
    {
        const bool stored = fetching == Fetching::EverythingStored || fetching == Fetching::EverythingStoredAfterTheWait;
        fair = fetching != Fetching::DocumentsAndPictures;
        std::atomic<bool> keptAll = true;
        auto lastKevra = Clock::now();
        std::vector<std::unique_ptr<Writer>> writers;
        // Stores a file on the writer of the transfer that fetched it.
        auto keep = [&](std::size_t writer, const fs::path& path, std::string bytes, first_sync::Keeping keeping) {
            writers[writer]->post([&, path, bytes = std::move(bytes), keeping] {
                if (!first_sync::writeKept(path, bytes, keeping))
                    keptAll = false;
            });
        };
        // The stored reference's clock stops as the program's does: when the probe sees the
        // 50th kevra's files all in place.
        fs::create_directories(folder);
        std::optional<first_sync::StoreProbe> probe;
        if (stored)
            probe.emplace(folder);
        const auto start = Clock::now();
        if (stored)
            for (long i = 0; i < kTransfers; ++i)
                writers.push_back(std::make_unique<Writer>());
        CURLSH* share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        auto simple = [&](const std::string& url, const std::string& form) {
            Transfer t;
            CURL* easy = request(t, url);
            curl_easy_setopt(easy, CURLOPT_SHARE, share);
            if (!form.empty())
                curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, form.c_str());
            curl_easy_perform(easy);
            curl_easy_cleanup(easy);
            return t.body;
        };
        simple(base + "/api/v2/auth/login/", "username=demo%40kevra.localhost&password=kevra-demo");
        Json::Value list;
        Json::Reader().parse(simple(base + "/api/v4/presentation/", ""), list);
        std::deque<Chain> chains, thumbnails;
        std::map<std::string, std::string> firstPreview, descriptors;
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            const std::string oid = list[i]["oid"].asString(), preview = list[i]["preview_urls"]["overview"].asString();
            firstPreview[oid] = preview;
            if (stored)
                descriptors[oid] = Json::writeString(Json::StreamWriterBuilder(), list[i]);
            if (chains.size() < std::size_t(kPrefetched))
                chains.push_back({ oid, {} });
            if (fair)
                thumbnails.push_back({ oid, previewOfType(preview, 3) + "?fallback_with_redirect=false" });
        }
        if (chains.size() != std::size_t(kPrefetched) || (fair && thumbnails.size() != std::size_t(kLibrary))) {
            failure = "the list holds " + std::to_string(list.size()) + " kevras";
            curl_share_cleanup(share);
            return std::nullopt;
        }
        // The program fetches the thumbnails of the cards on screen as the list arrives, then
        // the kevras, and the other cards' thumbnails once the kevras' transfers have ended;
        // the older references fetch every thumbnail after the kevras.
        if (stored) {
            const auto shown = thumbnails.begin() + std::min<std::ptrdiff_t>(kThumbnailsOnScreen, std::ssize(thumbnails));
            chains.insert(chains.begin(), thumbnails.begin(), shown);
            chains.insert(chains.end(), shown, thumbnails.end());
        } else {
            chains.insert(chains.end(), thumbnails.begin(), thumbnails.end());
        }
        if (stored)
            fs::create_directories(folder / "thumbnails");
        // The thumbnails on screen go at once; the wait holds the kevras' transfers only.
        const auto resumeAt = Clock::now() + (fetching == Fetching::EverythingStoredAfterTheWait ? 400ms : 0ms);

        CURLM* multi = curl_multi_init();
        curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, kTransfers);
        std::vector<Transfer> transfers(kTransfers);
        auto begin = [&](Transfer& t, const std::string& url) {
            CURL* easy = request(t, url);
            curl_easy_setopt(easy, CURLOPT_SHARE, share);
            if (t.headers)
                curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers);
            curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
            curl_multi_add_handle(multi, easy);
        };
        auto next = [&](Transfer& t) {
            if (chains.empty())
                return false;
            t.chain = chains.front();
            chains.pop_front();
            if (!t.chain.thumbnail.empty()) {
                t.stage = kThumbnail;
                begin(t, t.chain.thumbnail);
            } else {
                // By then the few thumbnails ahead of the kevras are in, so the sleep holds up
                // nothing else.
                std::this_thread::sleep_until(resumeAt);
                t.stage = 0;
                begin(t, base + "/api/v3/presentation/token/storage/" + t.chain.oid + "/read/");
            }
            return true;
        };
        int running = 0;
        for (auto& t : transfers)
            running += next(t) ? 1 : 0;
        int kevras = 0, thumbnailsFetched = 0;
        while (running > 0) {
            int still = 0;
            curl_multi_perform(multi, &still);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                Transfer* t = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
                curl_multi_remove_handle(multi, message->easy_handle);
                curl_easy_cleanup(message->easy_handle);
                const fs::path kevra = folder / t->chain.oid;
                if (t->stage == 0) {
                    Json::Value token;
                    Json::Reader().parse(t->body, token);
                    curl_slist_free_all(t->headers);
                    t->headers = curl_slist_append(nullptr, ("Authorization: " + token["header"].asString()).c_str());
                    t->stage = 1;
                    begin(*t, token["url"].asString());
                } else if (t->stage == 1) {
                    std::string xml(1 << 20, '\0');
                    uLongf size = xml.size();
                    if (t->body.size() > 4
                        && uncompress(reinterpret_cast<Bytef*>(xml.data()), &size, reinterpret_cast<const Bytef*>(t->body.data()) + 4, t->body.size() - 4) == Z_OK)
                        xml.resize(size);
                    else
                        xml.clear();
                    if (stored) {
                        fs::create_directories(kevra / "kevra" / "repos" / t->chain.oid.substr(0, 2));
                        t->document = xml;
                    } else {
                        fs::create_directories(kevra);
                        std::ofstream(kevra / "content.xml", std::ios::binary) << xml;
                    }
                    const auto at = xml.find("<resource><id>");
                    const auto open = at == std::string::npos ? at : xml.find("<url>", at);
                    curl_slist_free_all(t->headers);
                    t->headers = nullptr;
                    t->stage = 2;
                    if (open == std::string::npos) {
                        failure = t->chain.oid + ": no picture in its document";
                        running -= next(*t) ? 0 : 1;
                    } else {
                        begin(*t, xml.substr(open + 5, xml.find("</url>", open) - open - 5));
                    }
                } else if (t->stage == kThumbnail) {
                    fs::create_directories(folder / "thumbnails");
                    if (stored)
                        keep(t - transfers.data(), folder / "thumbnails" / (t->chain.oid + ".png"), t->body,
                            first_sync::Keeping::Renamed);
                    else
                        std::ofstream(folder / "thumbnails" / (t->chain.oid + ".png"), std::ios::binary) << t->body;
                    ++thumbnailsFetched;
                    running -= next(*t) ? 0 : 1;
                } else {
                    if (stored) {
                        keep(t - transfers.data(),
                            t->stage == 2 ? kevra / "kevra" / "repos" / t->chain.oid.substr(0, 2) / "picture"
                                          : kevra / "kevra" / ("preview_" + std::to_string(t->stage - 3) + ".png"),
                            t->body, first_sync::Keeping::Durable);
                        // The card's preview goes to the thumbnails' cache too.
                        if (t->stage == 6)
                            keep(t - transfers.data(), folder / "thumbnails" / (t->chain.oid + "-preview.png"), t->body,
                                first_sync::Keeping::Renamed);
                    } else
                        std::ofstream(kevra
                                / (t->stage == 2 ? std::string("picture.png")
                                                 : "preview-" + std::to_string(t->stage - 3) + ".png"),
                            std::ios::binary)
                            << t->body;
                    if (fair && t->stage < 6) {
                        ++t->stage;
                        begin(*t, previewOfType(firstPreview[t->chain.oid], t->stage - 3));
                        continue;
                    }
                    if (stored) {
                        // Last, as the sync stores them: the document, then the descriptor (the
                        // demo's kevras carry no coediting state to store).
                        keep(t - transfers.data(), kevra / "kevra" / "content.xml", std::move(t->document),
                            first_sync::Keeping::Durable);
                        keep(t - transfers.data(), kevra / "kevra" / "descriptor.json", descriptors[t->chain.oid],
                            first_sync::Keeping::Durable);
                        t->document.clear();
                    }
                    ++kevras;
                    running -= next(*t) ? 0 : 1;
                }
            }
            if (running > 0)
                curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        curl_multi_cleanup(multi);
        curl_share_cleanup(share);
        writers.clear(); // the last writes done
        if (stored) {
            probe->waitForWhole(kPrefetched, Clock::now() + 60s);
            const auto whole = probe->wholeKevras();
            if (!probe->watching() || whole.size() != std::size_t(kPrefetched)) {
                failure = "the probe saw " + std::to_string(whole.size()) + " of the reference's kevras stored whole";
                return std::nullopt;
            }
            lastKevra = whole.back();
        } else {
            lastKevra = Clock::now();
        }
        if (kevras != kPrefetched || thumbnailsFetched != (fair ? kLibrary : 0) || !keptAll) {
            failure = "the reference fetched " + std::to_string(kevras) + " kevras and "
                + std::to_string(thumbnailsFetched) + " thumbnails" + (keptAll ? "" : ", and failed to store some");
            return std::nullopt;
        }
        return std::chrono::duration<double>(lastKevra - start).count();
    }
};

// The reference against a service of its own with the same library, on a data folder of its own.
std::optional<double> referenceFirstSync(Fetching fetching, std::string& failure)
{
    settleTheDisk();
    testing::support::TempDir home;
    const fs::path service = home / "kevra-service";
    fs::create_directories(service);
    fs::permissions(service, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path log = home / "service.log";
    const std::string program = (sourceFolder() / "build" / "dev" / "bin" / "kevra-service").string();
    const std::string command = "KEVRA_SERVICE_FOLDER='" + service.string() + "' KEVRA_DEMO_KEVRAS=" + std::to_string(kLibrary) + " exec '" + program + "' >'"
        + log.string() + "' 2>&1";
    int pid = 0;
    {
        OnFourProcessors four;
        FILE* started = popen(("(" + command + ") & echo $!").c_str(), "r");
        if (!started || std::fscanf(started, "%d", &pid) != 1)
            pid = 0;
        if (started)
            pclose(started);
    }
    Reference reference;
    reference.fetching = fetching;
    testing::e2e::waitFor(
        [&] {
            const std::string text = readAll(log);
            const auto at = text.find("kevra-service: https://");
            const auto certificate = text.find("kevra-service: certificate ");
            if (at == std::string::npos || certificate == std::string::npos || text.find("demo account") == std::string::npos)
                return false;
            reference.base = text.substr(at + 15, text.find('\n', at) - at - 15);
            reference.certificate = text.substr(certificate + 27, text.find('\n', certificate) - certificate - 27);
            return true;
        },
        60s);
    std::optional<double> seconds;
    if (reference.base.empty()) {
        failure = "kevra-service did not start: " + readAll(log);
    } else {
        reference.folder = home / "fetched";
        waitUntilIdle(pid);
        const double serviceBefore = cpuSeconds(pid);
        {
            OnFourProcessors four;
            seconds = reference.fetch(failure);
        }
        gServiceCPU = cpuSeconds(pid) - serviceBefore;
    }
    if (pid > 0) {
        kill(pid, SIGTERM);
        testing::e2e::waitFor([&] { return kill(pid, 0) != 0; }, 30s);
    }
    return seconds;
}

double milliseconds(std::chrono::microseconds time) { return double(time.count()) / 1000.0; }

void BM_FirstSyncOurs(benchmark::State& state)
{
    Sync sum;
    double to50thWorst = 0, pingWorst = 0, scrollWorst = 0, idleCPUWorst = 0;
    for (auto _ : state) {
        std::string failure;
        if (!programFirstSync(kLibrary, true, failure)) {
            state.SkipWithError(failure.c_str());
            return;
        }
        state.SetIterationTime(gSync.toLast);
        sum.applicationCPU += gSync.applicationCPU;
        sum.serviceCPU += gSync.serviceCPU;
        sum.to50th += gSync.to50th;
        to50thWorst = std::max(to50thWorst, gSync.to50th);
        pingWorst = std::max(pingWorst, milliseconds(gSync.duringSync.worst));
        scrollWorst = std::max(scrollWorst, milliseconds(gSync.whileScrollingAndSearching.worst));
        sum.duringSync.over50ms += gSync.duringSync.over50ms;
        sum.duringSync.over100ms += gSync.duringSync.over100ms;
        sum.whileScrollingAndSearching.over50ms += gSync.whileScrollingAndSearching.over50ms;
        sum.whileScrollingAndSearching.over100ms += gSync.whileScrollingAndSearching.over100ms;
        sum.idleCPUPerSecond += gSync.idleCPUPerSecond;
        sum.idleWakeUpsPerSecond += gSync.idleWakeUpsPerSecond;
        sum.idleLiveThreadsCPUPerSecond += gSync.idleLiveThreadsCPUPerSecond;
        idleCPUWorst = std::max(idleCPUWorst, gSync.idleCPUPerSecond);
        std::fprintf(stderr,
            "first sync: 50th kevra %.2f s, last %.2f s; pings in the sync: worst %.0f ms, %d over 50 ms, %d over 100 "
            "ms of %d; "
            "scrolling and searching: worst %.0f ms, %d over 50 ms, %d over 100 ms of %d; idle: %.2f ms of CPU (%.2f "
            "in the threads alive "
            "throughout) and %.1f wake-ups a second\n",
            gSync.to50th, gSync.toLast, milliseconds(gSync.duringSync.worst), gSync.duringSync.over50ms,
            gSync.duringSync.over100ms, gSync.duringSync.sent, milliseconds(gSync.whileScrollingAndSearching.worst),
            gSync.whileScrollingAndSearching.over50ms, gSync.whileScrollingAndSearching.over100ms,
            gSync.whileScrollingAndSearching.sent, gSync.idleCPUPerSecond, gSync.idleLiveThreadsCPUPerSecond,
            gSync.idleWakeUpsPerSecond);
    }
    using benchmark::Counter;
    // Where the time goes: the application's and the service's CPU seconds in each sync.
    state.counters["application_cpu_s"] = Counter(sum.applicationCPU, Counter::kAvgIterations);
    state.counters["service_cpu_s"] = Counter(sum.serviceCPU, Counter::kAvgIterations);
    // The 50th kevra stored (goal 1.5 s), on average and at worst.
    state.counters["to_50th_s"] = Counter(sum.to50th, Counter::kAvgIterations);
    state.counters["to_50th_worst_s"] = to50thWorst;
    // The main thread's longest stretches, by the pings: the worst answer in any run, and the
    // answers over 50 and 100 ms a run.
    state.counters["sync_ping_worst_ms"] = pingWorst;
    state.counters["sync_pings_over_50ms"] = Counter(sum.duringSync.over50ms, Counter::kAvgIterations);
    state.counters["sync_pings_over_100ms"] = Counter(sum.duringSync.over100ms, Counter::kAvgIterations);
    state.counters["scroll_search_ping_worst_ms"] = scrollWorst;
    state.counters["scroll_search_pings_over_50ms"] = Counter(sum.whileScrollingAndSearching.over50ms, Counter::kAvgIterations);
    state.counters["scroll_search_pings_over_100ms"] = Counter(sum.whileScrollingAndSearching.over100ms, Counter::kAvgIterations);
    // Idle at the home screen with the 300 shown (goal: at most 2 ms of CPU and 20 wake-ups a second).
    state.counters["idle_cpu_ms_per_s"] = Counter(sum.idleCPUPerSecond, Counter::kAvgIterations);
    state.counters["idle_cpu_worst_ms_per_s"] = idleCPUWorst;
    state.counters["idle_wake_ups_per_s"] = Counter(sum.idleWakeUpsPerSecond, Counter::kAvgIterations);
    // The CPU as it was read before, summed over the threads alive at each reading.
    state.counters["idle_live_threads_cpu_ms_per_s"]
        = Counter(sum.idleLiveThreadsCPUPerSecond, Counter::kAvgIterations);
}
BENCHMARK(BM_FirstSyncOurs)
    ->Name("first sync of a 300-kevra library, sign-in to the last kevra stored/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// The 50th kevra stored whole against the size of the library: the same sign-in and sync, ended
// there, with 300, 1,000, 2,000 and 5,000 kevras listed. The 300 stand for the reference: the 50th
// at 2,000 and at 5,000 may take at most 1.2 times as long. The sizes take turns, round after round, so that a
// change in the shared machine's load falls on all of them alike; the first of their rows to run
// runs every round, and each row reports its own size's runs.
constexpr int kSizes[] { 300, 1000, 2000, 5000 };
constexpr int kRounds = 3;
std::map<int, std::vector<Sync>> gRounds;
std::string gRoundsFailure;

void BM_FiftiethKevraOfALibrary(benchmark::State& state, int library)
{
    if (library == kLibrary)
        state.counters["goal"] = 1.2;
    if (gRounds.empty() && gRoundsFailure.empty())
        for (int round = 0; round < kRounds && gRoundsFailure.empty(); ++round)
            for (const int size : kSizes) {
                // A start that fails on the loaded machine (no login window in time) is outside
                // the timing: once, the run starts again.
                std::string failure;
                if (!programFirstSync(size, false, failure)) {
                    std::fprintf(stderr, "first sync of a %d-kevra library, round %d: %s; started again\n", size, round + 1, failure.c_str());
                    if (!programFirstSync(size, false, gRoundsFailure))
                        break;
                }
                gRounds[size].push_back(gSync);
                std::fprintf(stderr,
                    "first sync of a %d-kevra library, round %d: 50th kevra %.2f s, application %.2f CPU s, service %.2f CPU s; "
                    "pings in the sync: worst %.0f ms, %d over 100 ms of %d\n",
                    size, round + 1, gSync.to50th, gSync.applicationCPU, gSync.serviceCPU, double(gSync.duringSync.worst.count()) / 1000.0,
                    gSync.duringSync.over100ms, gSync.duringSync.sent);
            }
    if (!gRoundsFailure.empty()) {
        state.SkipWithError(gRoundsFailure.c_str());
        return;
    }
    const auto& runs = gRounds[library];
    double application = 0, service = 0, worstPing = 0, over100ms = 0;
    std::size_t run = 0;
    for (auto _ : state) {
        const Sync& sync = runs[run++ % runs.size()];
        state.SetIterationTime(sync.to50th);
        application += sync.applicationCPU;
        service += sync.serviceCPU;
        worstPing = std::max(worstPing, double(sync.duringSync.worst.count()) / 1000.0);
        over100ms += sync.duringSync.over100ms;
    }
    state.counters["application_cpu_s"] = benchmark::Counter(application, benchmark::Counter::kAvgIterations);
    state.counters["service_cpu_s"] = benchmark::Counter(service, benchmark::Counter::kAvgIterations);
    // The window's slowest answer to a ping through the sync, over the rounds; and the answers past 100 ms in a round.
    state.counters["sync_ping_worst_ms"] = worstPing;
    state.counters["sync_pings_over_100ms"] = benchmark::Counter(over100ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_FiftiethKevraOfALibrary, 300, 300)
    ->Name("first sync, sign-in to the 50th kevra stored, 300 to 5,000 kevras listed/reference:300 kevras")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_FiftiethKevraOfALibrary, 1000, 1000)
    ->Name("first sync, sign-in to the 50th kevra stored, 300 to 5,000 kevras listed/ours:1,000 kevras")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_FiftiethKevraOfALibrary, 2000, 2000)
    ->Name("first sync, sign-in to the 50th kevra stored, 300 to 5,000 kevras listed/ours:2,000 kevras")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_FiftiethKevraOfALibrary, 5000, 5000)
    ->Name("first sync, sign-in to the 50th kevra stored, 300 to 5,000 kevras listed/ours:5,000 kevras")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kRounds);

void referenceSide(benchmark::State& state, Fetching fetching)
{
    // The goal is the one's that does what the program does: the others leave out how the
    // program stores what it fetches, or most of what it fetches, and their clock ends elsewhere.
    if (fetching == Fetching::EverythingStored)
        state.counters["goal"] = 3; // the largest ratio of our time to this one's
    // Against the one that also waits, the ratio is what the program spends beyond that wait.
    double service = 0;
    for (auto _ : state) {
        std::string failure;
        const auto seconds = referenceFirstSync(fetching, failure);
        if (!seconds) {
            state.SkipWithError(failure.c_str());
            return;
        }
        state.SetIterationTime(*seconds);
        service += gServiceCPU;
    }
    state.counters["service_cpu_s"] = benchmark::Counter(service, benchmark::Counter::kAvgIterations);
}

void BM_FirstSyncReference(benchmark::State& state)
{
    referenceSide(state, Fetching::DocumentsAndPictures);
}
BENCHMARK(BM_FirstSyncReference)
    ->Name("first sync of a 300-kevra library, sign-in to the last kevra stored/reference:plain libcurl, three transfers at once, written to disk")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void BM_FirstSyncFairReference(benchmark::State& state)
{
    referenceSide(state, Fetching::Everything);
}
BENCHMARK(BM_FirstSyncFairReference)
    ->Name("first sync of a 300-kevra library, sign-in to the last kevra stored/reference:plain libcurl, the same with the previews and 300 thumbnails")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void BM_FirstSyncStoredReference(benchmark::State& state)
{
    referenceSide(state, Fetching::EverythingStored);
}
BENCHMARK(BM_FirstSyncStoredReference)
    ->Name("first sync of a 300-kevra library, sign-in to the last kevra stored/reference:plain libcurl, the same "
           "stored as the program stores it, to the last kevra")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void BM_FirstSyncStoredReferenceAfterTheWait(benchmark::State& state)
{
    referenceSide(state, Fetching::EverythingStoredAfterTheWait);
}
BENCHMARK(BM_FirstSyncStoredReferenceAfterTheWait)
    ->Name("first sync of a 300-kevra library, sign-in to the last kevra stored/reference:plain libcurl, the same "
           "stored as the program stores it, its kevras started 0.4 s after the list as the program's are")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace

// The idle program's resident size, in MB, read as the row's time: a library of 10,000 kevras
// against the same program with 300, both taken in this run. What a kevra costs off screen is
// its listing, so the larger library should cost little more.
void BM_IdleResidentSize(benchmark::State& state, int library)
{
    if (library == 300)
        state.counters["goal"] = 1.3;
    std::string failure;
    auto megabytes = idleResidentSize(library, failure);
    if (!megabytes) {
        std::fprintf(stderr, "idle resident size at %d kevras: %s; started again\n", library, failure.c_str());
        failure.clear();
        megabytes = idleResidentSize(library, failure);
    }
    if (!megabytes) {
        state.SkipWithError(failure.c_str());
        return;
    }
    std::fprintf(stderr, "idle resident size at %d kevras: %.0f MB\n", library, *megabytes);
    state.SetLabel("MB");
    for (auto _ : state)
        state.SetIterationTime(*megabytes);
    state.counters["resident_MB"] = *megabytes;
}
BENCHMARK_CAPTURE(BM_IdleResidentSize, 300, 300)
    ->Name("idle resident size after the first sync, in MB, 10,000 kevras against 300/reference:300 kevras")
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_IdleResidentSize, 10000, 10000)
    ->Name("idle resident size after the first sync, in MB, 10,000 kevras against 300/ours:10,000 kevras")
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);
