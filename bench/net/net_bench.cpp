#include <platform/net/session.h>
#include <testing/service/service_double.h>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <filesystem>

using namespace platform;

net::HeaderFields applicationHeaders(); // app_session_bench.cpp

namespace {

testing::service::ServiceDouble& service()
{
    static auto double_ = testing::service::ServiceDouble::start({}, { testing::service::coreRoutes() });
    return *double_;
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

size_t toFile(char* data, size_t size, size_t count, void* file)
{
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

// Runs `count` transfers through the session at once and pumps the main queue until all are in.
void throughSession(int count, const std::string& path, bool download)
{
    static auto session = net::Session::create({});
    // The same request on the wire as the application's layer and the reference send.
    static const auto headers = applicationHeaders();
    int done = 0;
    auto folder = std::filesystem::temp_directory_path();
    for (int i = 0; i < count; ++i) {
        net::URLRequest request;
        request.url = service().baseURL() + path;
        request.headers = headers;
        if (download)
            session->downloadTask(request, folder / ("kevra-bench-" + std::to_string(i)), [&](auto&, auto&, auto&) { ++done; })->resume();
        else
            session->dataTask(request, [&](auto&, std::string, auto&) { ++done; })->resume();
    }
    dispatch::mainQueue()->runUntil([&] { return done == count; }, dispatch::seconds(120));
}

// The same transfers as plain easy handles on one multi handle, as a libcurl user would drive
// them: six in flight (the connection limit), the next added as one completes. They send the
// request the sessions send: curl's own Accept-Encoding, and the application's language and
// user agent (without them the reference's request was 63 bytes against 155).
void throughCurl(int count, const std::string& path, bool download)
{
    constexpr int kInFlight = 6;
    static curl_slist* const fields = [] {
        curl_slist* list = nullptr;
        auto application = applicationHeaders();
        for (const auto& [name, value] : application.all())
            list = curl_slist_append(list, (name + ": " + value).c_str());
        return list;
    }();
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(kInFlight));
    std::vector<std::FILE*> files;
    std::string url = service().baseURL() + path;
    int added = 0;
    auto add = [&] {
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, fields);
        if (download) {
            auto* file = std::fopen((std::filesystem::temp_directory_path() / ("kevra-bench-curl-" + std::to_string(added))).c_str(), "wb");
            files.push_back(file);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, toFile);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, file);
        } else {
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
        }
        curl_multi_add_handle(multi, easy);
        ++added;
    };
    while (added < count && added < kInFlight)
        add();
    int running = 1;
    while (running) {
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL* easy = message->easy_handle;
            curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
            if (added < count) {
                add();
                running = 1;
            }
        }
        if (running)
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (auto* file : files)
        std::fclose(file);
    curl_multi_cleanup(multi);
}

void BM_SmallGets_Session(benchmark::State& state)
{
    dispatch::mainQueue()->bindToCurrentThread();
    for (auto _ : state)
        throughSession(1000, "/bytes/512", false);
}
void BM_SmallGets_PlainCurl(benchmark::State& state)
{
    state.counters["goal"] = 1.11; // the largest ratio of our time to this one's
    for (auto _ : state)
        throughCurl(1000, "/bytes/512", false);
}
void BM_Downloads50MB_Session(benchmark::State& state)
{
    dispatch::mainQueue()->bindToCurrentThread();
    for (auto _ : state)
        throughSession(10, "/bytes/52428800", true);
    state.SetBytesProcessed(state.iterations() * 10 * 52428800LL);
}
void BM_Downloads50MB_PlainCurl(benchmark::State& state)
{
    state.counters["goal"] = 1.2; // the largest ratio of our time to this one's
    for (auto _ : state)
        throughCurl(10, "/bytes/52428800", true);
    state.SetBytesProcessed(state.iterations() * 10 * 52428800LL);
}

} // namespace

BENCHMARK(BM_SmallGets_Session)->Name("1,000 GETs of 512 bytes/ours:Session")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallGets_PlainCurl)->Name("1,000 GETs of 512 bytes/reference:plain libcurl")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Downloads50MB_Session)->Name("10 downloads of 50 MB/ours:Session")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Downloads50MB_PlainCurl)->Name("10 downloads of 50 MB/reference:plain libcurl")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

BENCHMARK_MAIN();
