// The first sync of a library of 300 kevras by the real program: scripts/run-app starts
// kevra-service with `KEVRA_DEMO_KEVRAS=300` and the application on a display of its own; the
// demo account is typed into the login window through XTest and the clock runs from the Return
// that signs in to the last kevra the sync stores whole under the run's home (the sync downloads
// the first 50 listed by itself, the rest when they are opened). The reference signs in and
// fetches the same 50 kevras' documents (through their read tokens) and pictures with plain
// libcurl, at most three transfers at once as the sync engine runs them, and writes each
// document, inflated, and each picture to disk. Starting and ending the programs is outside the
// timing.
//
// KEVRA_BENCH_DISPLAY names a display to use; without it the benchmark starts an Xvfb.

#include <testing/e2e/program_run.h>
#include <testing/e2e/x_session.h>
#include <testing/support/temp_dir.h>
#include <testing/support/virtual_display.h>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <json/json.h>
#include <zlib.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kLibrary = 300;
constexpr int kPrefetched = 50;
constexpr long kTransfers = 3;

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string& display()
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

fs::path sourceFolder()
{
    // build/dev/bin/<this program>
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path().parent_path();
}

// Stored kevras whose document and every medium are whole.
int wholeKevras(const fs::path& library)
{
    int whole = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(library, error); !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().filename() != "content.xml")
            continue;
        const std::string xml = readAll(it->path());
        const auto end = xml.find_last_not_of(" \n\r\t");
        if (end == std::string::npos || !xml.substr(0, end + 1).ends_with("</zuikevra>"))
            continue;
        int media = 0;
        bool broken = false;
        std::error_code inner;
        for (auto file = fs::recursive_directory_iterator(it->path().parent_path() / "repos", inner); !inner && file != fs::recursive_directory_iterator();
             file.increment(inner)) {
            if (!file->is_regular_file(inner) || file->path().filename().string().front() == '.')
                continue;
            const std::string bytes = readAll(file->path());
            broken = broken || !bytes.ends_with(std::string("IEND\xae\x42\x60\x82", 8));
            ++media;
        }
        whole += media > 0 && !broken ? 1 : 0;
    }
    return whole;
}

// The process named `comm` whose environment holds `variable` ("NAME=value"); 0 when none.
pid_t processWith(const std::string& comm, const std::string& variable)
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || readAll(entry.path() / "comm") != comm + "\n")
            continue;
        const std::string environment = readAll(entry.path() / "environ");
        std::size_t at = 0;
        for (std::size_t end; (end = environment.find('\0', at)) != std::string::npos; at = end + 1)
            if (environment.compare(at, end - at, variable) == 0)
                return static_cast<pid_t>(std::stoi(name));
    }
    return 0;
}

// A process's CPU time so far (utime + stime), in seconds.
double cpuSeconds(pid_t pid)
{
    const std::string stat = readAll(fs::path("/proc") / std::to_string(pid) / "stat");
    if (pid <= 0 || stat.empty())
        return 0;
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index)
        if (index >= 14)
            ticks += std::stoll(field);
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

// CPU seconds the application and the service spent in the last timed sync.
double gApplicationCPU = 0, gServiceCPU = 0;

// The login window's e-mail and password fields: white boxes of about 250 x 30, one above the other.
std::vector<testing::e2e::Rect> loginFields(testing::e2e::XSession& x)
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

// One run of the program: the seconds from the Return that signs in to the 50th kevra stored whole.
std::optional<double> programFirstSync(std::string& failure)
{
    testing::support::TempDir logs;
    testing::e2e::XSession x(display());
    testing::e2e::ProgramRun run(sourceFolder(), display(), logs / "run.log", {}, { "KEVRA_DEMO_KEVRAS=" + std::to_string(kLibrary) });
    if (!run.started()) {
        failure = run.failure();
        return std::nullopt;
    }
    std::vector<testing::e2e::Rect> fields;
    if (!testing::e2e::waitFor([&] { return (fields = loginFields(x)).size() == 2; }, 90s)) {
        failure = "no login window";
        return std::nullopt;
    }
    testing::e2e::pauseFor(1500ms); // the window settles into its place
    fields = loginFields(x);
    if (fields.size() != 2) {
        failure = "the login window moved";
        return std::nullopt;
    }
    x.click(fields[0].midX(), fields[0].midY());
    testing::e2e::pauseFor(700ms);
    x.type(run.demoUsername());
    x.click(fields[1].midX(), fields[1].midY());
    testing::e2e::pauseFor(700ms);
    x.type(run.demoPassword());
    const fs::path library = run.dataHome() / "com.kevra.Kevra";
    const pid_t application = processWith("kevra", "HOME=" + run.home().string());
    const pid_t service = processWith("kevra-service", "KEVRA_SERVICE_FOLDER=" + run.serviceFolder().string());
    const double applicationBefore = cpuSeconds(application), serviceBefore = cpuSeconds(service);
    const auto start = Clock::now();
    x.press("Return");
    std::optional<double> seconds;
    testing::e2e::waitFor(
        [&] {
            if (wholeKevras(library) < kPrefetched)
                return false;
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            return true;
        },
        300s);
    gApplicationCPU = cpuSeconds(application) - applicationBefore;
    gServiceCPU = cpuSeconds(service) - serviceBefore;
    if (!seconds)
        failure = "the program stored " + std::to_string(wholeKevras(library)) + " kevras whole, not " + std::to_string(kPrefetched);
    run.stop();
    return seconds;
}

std::size_t toString(char* data, std::size_t size, std::size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The same kevras' documents and pictures fetched with plain libcurl: sign in, the list, then for
// each of the first 50 listed its read token, its document and its picture, each kevra's three in
// turn and three transfers at once; every document is written inflated and every picture as served.
struct Reference {
    std::string base, certificate;
    fs::path folder;

    struct Transfer {
        CURL* easy = nullptr;
        std::string body;
        int stage = 0; // 0 token, 1 document, 2 picture
        std::string oid;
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

    std::optional<double> fetch(std::string& failure)
    {
        const auto start = Clock::now();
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
        std::deque<std::string> oids;
        for (Json::ArrayIndex i = 0; i < list.size() && oids.size() < std::size_t(kPrefetched); ++i)
            oids.push_back(list[i]["oid"].asString());
        if (oids.size() != std::size_t(kPrefetched)) {
            failure = "the list holds " + std::to_string(oids.size()) + " kevras";
            curl_share_cleanup(share);
            return std::nullopt;
        }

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
            if (oids.empty())
                return false;
            t.oid = oids.front();
            oids.pop_front();
            t.stage = 0;
            begin(t, base + "/api/v3/presentation/token/storage/" + t.oid + "/read/");
            return true;
        };
        int running = 0;
        for (auto& t : transfers)
            running += next(t) ? 1 : 0;
        int done = 0;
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
                const fs::path kevra = folder / t->oid;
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
                    fs::create_directories(kevra);
                    std::ofstream(kevra / "content.xml", std::ios::binary) << xml;
                    const auto at = xml.find("<resource><id>");
                    const auto open = at == std::string::npos ? at : xml.find("<url>", at);
                    curl_slist_free_all(t->headers);
                    t->headers = nullptr;
                    t->stage = 2;
                    if (open == std::string::npos) {
                        failure = t->oid + ": no picture in its document";
                        running -= next(*t) ? 0 : 1;
                    } else {
                        begin(*t, xml.substr(open + 5, xml.find("</url>", open) - open - 5));
                    }
                } else {
                    std::ofstream(kevra / "picture.png", std::ios::binary) << t->body;
                    ++done;
                    running -= next(*t) ? 0 : 1;
                }
            }
            if (running > 0)
                curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        curl_multi_cleanup(multi);
        curl_share_cleanup(share);
        if (done != kPrefetched) {
            failure = "the reference fetched " + std::to_string(done) + " kevras";
            return std::nullopt;
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

// The reference against a service of its own with the same library, on a data folder of its own.
std::optional<double> referenceFirstSync(std::string& failure)
{
    testing::support::TempDir home;
    const fs::path service = home / "kevra-service";
    fs::create_directories(service);
    fs::permissions(service, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path log = home / "service.log";
    const std::string program = (sourceFolder() / "build" / "dev" / "bin" / "kevra-service").string();
    const std::string command = "KEVRA_SERVICE_FOLDER='" + service.string() + "' KEVRA_DEMO_KEVRAS=" + std::to_string(kLibrary) + " exec '" + program + "' >'"
        + log.string() + "' 2>&1";
    FILE* started = popen(("(" + command + ") & echo $!").c_str(), "r");
    int pid = 0;
    if (!started || std::fscanf(started, "%d", &pid) != 1)
        pid = 0;
    if (started)
        pclose(started);
    Reference reference;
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
        const double serviceBefore = cpuSeconds(pid);
        seconds = reference.fetch(failure);
        gServiceCPU = cpuSeconds(pid) - serviceBefore;
    }
    if (pid > 0) {
        kill(pid, SIGTERM);
        testing::e2e::waitFor([&] { return kill(pid, 0) != 0; }, 30s);
    }
    return seconds;
}

void BM_FirstSyncOurs(benchmark::State& state)
{
    double application = 0, service = 0;
    for (auto _ : state) {
        std::string failure;
        const auto seconds = programFirstSync(failure);
        if (!seconds) {
            state.SkipWithError(failure.c_str());
            return;
        }
        state.SetIterationTime(*seconds);
        application += gApplicationCPU;
        service += gServiceCPU;
    }
    // Where the time goes: the application's and the service's CPU seconds in each sync.
    state.counters["application_cpu_s"] = benchmark::Counter(application, benchmark::Counter::kAvgIterations);
    state.counters["service_cpu_s"] = benchmark::Counter(service, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstSyncOurs)
    ->Name("first sync of a 300-kevra library, sign-in to the last kevra stored/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void BM_FirstSyncReference(benchmark::State& state)
{
    state.counters["goal"] = 3; // the largest ratio of our time to this one's
    double service = 0;
    for (auto _ : state) {
        std::string failure;
        const auto seconds = referenceFirstSync(failure);
        if (!seconds) {
            state.SkipWithError(failure.c_str());
            return;
        }
        state.SetIterationTime(*seconds);
        service += gServiceCPU;
    }
    state.counters["service_cpu_s"] = benchmark::Counter(service, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstSyncReference)
    ->Name("first sync of a 300-kevra library, sign-in to the last kevra stored/reference:plain libcurl, three transfers at once, written to disk")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace
