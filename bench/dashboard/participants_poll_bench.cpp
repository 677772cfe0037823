// The live participants' poll of a 5,000- and a 10,000-kevra library alone: the real participants
// manager over the real participants service, network session and HTTP session to kevra-service
// (a process of its own, over HTTPS with its certificate trusted beside the system's roots, as
// run-app sets the program up), watching the library at the designed interval of 10 s and batch
// of 50, so 100 or 200 requests a fetch. The figure is this process's processor time a second over three
// whole periods, from the end of one fetch to the end of the third after it (the first fetch,
// which opens the connections, left out), reported as the benchmark's time (milliseconds of
// processor a second of polling); wake-ups a second beside it. The reference sends the same
// requests (the same URLs and header fields, as the HTTP session builds them) through
// plain libcurl on one multi handle with the program's limit of connections to a host, kept
// alive between rounds, one round 10 s after the previous ended. The health check, the other
// periodic cost a Part fixes, has rows of its own at the end.
#include "process_usage.h"

#include <app/dashboard/list/participants_manager.h>

#include <app/foundation/environment/host.h>
#include <app/foundation/services/connection_manager.h>
#include <app/foundation/net/http_session_manager.h>
#include <app/foundation/net/network_session.h>
#include <app/sharing/participants_service.h>

#include <platform/dispatch/queue.h>

#include <testing/foundation/switched_connection.h>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using participants_poll::perSecond;
using participants_poll::ProcessUsage;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kBatch = 50;
constexpr double kInterval = 10.0;
constexpr int kMeasuredPeriods = 3;
// The program's HTTP session: connections a host, request time-out.
constexpr long kConnectionsPerHost = 20;
constexpr double kRequestTimeout = 120.0;
constexpr long kKeptConnections = 32;
const char* const kUserAgent = "Kevra/bench";

// The demo account's server ids, so each request's query is as long as the program's.
std::vector<std::string> listedOids(int listed)
{
    std::vector<std::string> oids;
    for (int i = 1; i <= listed; ++i)
        oids.push_back("demo" + std::to_string(i));
    return oids;
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// kevra-service in a process of its own, so that what it spends answering stays out of this
// process's figures; beside this program in the build's bin folder.
class ServiceProcess {
public:
    ServiceProcess()
    {
        m_folder = fs::temp_directory_path() / ("kevra-bench-participants-" + std::to_string(::getpid()));
        fs::create_directories(m_folder / "service");
        fs::permissions(m_folder / "service", fs::perms::owner_all, fs::perm_options::replace);
        const auto program = fs::read_symlink("/proc/self/exe").parent_path() / "kevra-service";
        const auto log = m_folder / "service.log";
        const std::string command = "KEVRA_SERVICE_FOLDER='" + (m_folder / "service").string() + "' KEVRA_DEMO_KEVRAS=3 exec '"
            + program.string() + "' >'" + log.string() + "' 2>&1";
        if (FILE* started = ::popen(("(" + command + ") & echo $!").c_str(), "r")) {
            if (std::fscanf(started, "%d", &m_pid) != 1)
                m_pid = 0;
            ::pclose(started);
        }
        for (const auto until = std::chrono::steady_clock::now() + 60s; m_pid > 0 && std::chrono::steady_clock::now() < until;) {
            const std::string text = readAll(log);
            const auto at = text.find("kevra-service: https://");
            const auto certificate = text.find("kevra-service: certificate ");
            if (at != std::string::npos && certificate != std::string::npos && text.find("demo account") != std::string::npos) {
                m_baseURL = text.substr(at + 15, text.find('\n', at) - at - 15);
                m_certificate = text.substr(certificate + 27, text.find('\n', certificate) - certificate - 27);
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    ~ServiceProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    bool started() const { return !m_baseURL.empty(); }
    const std::string& baseURL() const { return m_baseURL; }
    const std::string& certificate() const { return m_certificate; }

private:
    fs::path m_folder;
    int m_pid = 0;
    std::string m_baseURL, m_certificate;
};

ServiceProcess& service()
{
    static ServiceProcess process;
    return process;
}

std::shared_ptr<QVHTTPSessionManager> programHTTPSession()
{
    return QVHTTPSessionManager::create(nullptr, nullptr, kConnectionsPerHost, kRequestTimeout, kUserAgent,
        { {}, {}, service().certificate() });
}

bool serviceStarted(benchmark::State& state)
{
    if (!service().started())
        state.SkipWithError("kevra-service did not start");
    return service().started();
}

void reportPeriods(benchmark::State& state, const ProcessUsage& from, const ProcessUsage& to, int periods = kMeasuredPeriods)
{
    const auto rate = perSecond(from, to);
    state.SetIterationTime(rate.cpuMilliseconds / 1e3);
    state.counters["cpu_ms_per_s"] = rate.cpuMilliseconds;
    state.counters["wake_ups_per_s"] = rate.wakeUps;
    state.counters["period_s"] = std::chrono::duration<double>(to.at - from.at).count() / periods;
}

void BM_Poll_ParticipantsManager(benchmark::State& state, int listed)
{
    if (!serviceStarted(state))
        return;
    platform::dispatch::mainQueue()->bindToCurrentThread();
    for (auto _ : state) {
        auto http = programHTTPSession();
        auto session = QVNetworkSession::create(http, nullptr, *URL::parse(service().baseURL()));
        auto participants = QVParticipantsService::create(session, *QVHost::hostWithString(service().baseURL()));
        // Reachable throughout: the health check's own cost is not the poll's.
        auto connection = std::make_shared<SwitchedConnection>();
        connection->reachable->sendNext(true);
        auto manager = QVParticipantsManager::create(participants, connection, kInterval, kBatch);
        int fetchesEnded = 0;
        bool wasFetching = false;
        std::vector<ProcessUsage> ends;
        auto watching = manager->fetchParticipantsCommand()->executing().subscribe([&](const bool& fetching) {
            if (wasFetching && !fetching) {
                ++fetchesEnded;
                ends.push_back(ProcessUsage::now());
            }
            wasFetching = fetching;
        });
        manager->pollParticipantsForKevraOids(listedOids(listed));
        // Woken only by the blocks it runs: a loop that looked at its predicate every few
        // milliseconds would be most of what it measures.
        platform::dispatch::mainQueue()->runNestedUntil([&] { return fetchesEnded > kMeasuredPeriods; },
            platform::dispatch::seconds((kMeasuredPeriods + 2) * (kInterval + 30)));
        watching.dispose();
        manager->reset();
        if (fetchesEnded <= kMeasuredPeriods) {
            state.SkipWithError("the poll did not fetch as often as asked");
            return;
        }
        reportPeriods(state, ends[0], ends[kMeasuredPeriods]);
    }
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*)
{
    return size * count;
}

void BM_Poll_PlainLibcurl(benchmark::State& state, int listed)
{
    if (!serviceStarted(state))
        return;
    // The requests as the participants service asks the HTTP session for them.
    auto http = programHTTPSession();
    std::vector<platform::net::URLRequest> requests;
    const auto oids = listedOids(listed);
    for (std::size_t at = 0; at < oids.size(); at += kBatch) {
        std::string joined;
        for (std::size_t i = at; i < std::min(oids.size(), at + kBatch); ++i)
            joined += (joined.empty() ? "" : ";") + oids[i];
        auto request = QVRequest::create();
        request->baseURL = *URL::parse(service().baseURL());
        request->endpoint = "/api/v1/follow/participants";
        request->method = QVRequestMethodGET;
        request->parameters = PropertyDictionary { { "oids", joined } };
        request->headers["Accept"] = "application/json";
        requests.push_back(*http->urlRequestWithRequest(*request));
    }
    http.reset();
    for (auto _ : state) {
        CURLM* multi = curl_multi_init();
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kConnectionsPerHost);
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kKeptConnections);
        std::vector<CURL*> handles;
        std::vector<curl_slist*> headerLists;
        for (const auto& request : requests) {
            CURL* easy = curl_easy_init();
            curl_slist* headers = nullptr;
            for (const auto& [name, value] : request.headers.all())
                headers = curl_slist_append(headers, (name + ": " + value).c_str());
            curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
            curl_easy_setopt(easy, CURLOPT_CAINFO, service().certificate().c_str());
            curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
            handles.push_back(easy);
            headerLists.push_back(headers);
        }
        auto round = [&] {
            for (CURL* easy : handles)
                curl_multi_add_handle(multi, easy);
            int running = 1;
            while (running) {
                curl_multi_perform(multi, &running);
                if (running)
                    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
            }
            int left = 0;
            while (curl_multi_info_read(multi, &left)) { }
            for (CURL* easy : handles)
                curl_multi_remove_handle(multi, easy);
        };
        std::vector<ProcessUsage> ends;
        for (int period = 0; period <= kMeasuredPeriods; ++period) {
            std::this_thread::sleep_for(std::chrono::duration<double>(kInterval));
            round();
            ends.push_back(ProcessUsage::now());
        }
        reportPeriods(state, ends[0], ends[kMeasuredPeriods]);
        for (CURL* easy : handles)
            curl_easy_cleanup(easy);
        for (curl_slist* headers : headerLists)
            curl_slist_free_all(headers);
        curl_multi_cleanup(multi);
    }
}

// The other periodic cost of an idle program, the health check, alone: the real connection
// manager made as the application's globals make it (its own HTTP session, whose transport's
// thread keeps its timer and takes its answers, one check a second), against one plain libcurl
// handle sending the same HEAD a second, its connection kept alive. Measured over kHealthChecks checks after the first one's answer.
constexpr int kHealthChecks = 30;

std::string healthCheckURL()
{
    return service().baseURL() + "/healthcheck/v1";
}

void BM_HealthCheck_ConnectionManager(benchmark::State& state)
{
    if (!serviceStarted(state))
        return;
    platform::dispatch::mainQueue()->bindToCurrentThread();
    for (auto _ : state) {
        auto http = QVHTTPSessionManager::create(nullptr, nullptr, kConnectionsPerHost, kRequestTimeout, kUserAgent,
            { {}, {}, service().certificate(), true });
        std::atomic<int> answers = 0, reachable = 0;
        std::vector<ProcessUsage> marks;
        std::mutex marksLock;
        auto manager = QVConnectionManager::create(http, *URL::parse(healthCheckURL()), 1.0, QVConnectionManager::kDefaultProbeTimeout,
            http->transportQueue(), http->transportClock());
        auto watching = manager->isReachableSignal().subscribe([&](const bool& up) {
            reachable += up ? 1 : 0;
            const int answered = ++answers;
            if (answered == 1 || answered == 1 + kHealthChecks) {
                std::lock_guard guard(marksLock);
                marks.push_back(ProcessUsage::now());
            }
            // Wakes the waiting thread once, at the end, not at every answer.
            if (answered == 1 + kHealthChecks)
                platform::dispatch::mainQueue()->async([] { });
        });
        platform::dispatch::mainQueue()->runNestedUntil([&] { return answers.load() > kHealthChecks; },
            platform::dispatch::seconds(kHealthChecks + 30));
        watching.dispose();
        manager.reset();
        if (answers.load() <= kHealthChecks || reachable.load() < answers.load()) {
            state.SkipWithError("the health check did not answer reachable every second");
            return;
        }
        std::lock_guard guard(marksLock);
        reportPeriods(state, marks[0], marks[1], kHealthChecks);
    }
}

void BM_HealthCheck_PlainLibcurl(benchmark::State& state)
{
    if (!serviceStarted(state))
        return;
    for (auto _ : state) {
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, healthCheckURL().c_str());
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(easy, CURLOPT_CAINFO, service().certificate().c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
        std::vector<ProcessUsage> marks;
        bool allReachable = true;
        for (int check = 0; check <= kHealthChecks; ++check) {
            if (check > 0)
                std::this_thread::sleep_for(1s);
            long status = 0;
            allReachable = curl_easy_perform(easy) == CURLE_OK && curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK
                && status == 200 && allReachable;
            if (check == 0 || check == kHealthChecks)
                marks.push_back(ProcessUsage::now());
        }
        curl_easy_cleanup(easy);
        if (!allReachable) {
            state.SkipWithError("the health check did not answer 200 every second");
            return;
        }
        reportPeriods(state, marks[0], marks[1], kHealthChecks);
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_Poll_ParticipantsManager, 5000, 5000)
    ->Name("participants' poll of 5,000 listed kevras, CPU a second/ours:QVParticipantsManager")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Poll_PlainLibcurl, 5000, 5000)
    ->Name("participants' poll of 5,000 listed kevras, CPU a second/reference:plain libcurl, same requests")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Poll_ParticipantsManager, 10000, 10000)
    ->Name("participants' poll of 10,000 listed kevras, CPU a second/ours:QVParticipantsManager")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Poll_PlainLibcurl, 10000, 10000)
    ->Name("participants' poll of 10,000 listed kevras, CPU a second/reference:plain libcurl, same requests")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_HealthCheck_ConnectionManager)
    ->Name("health check once a second, CPU a second/ours:QVConnectionManager")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_HealthCheck_PlainLibcurl)
    ->Name("health check once a second, CPU a second/reference:plain libcurl, the same HEAD on one kept connection")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
