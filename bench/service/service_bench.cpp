// kevra-service's kept library against the library in memory: the same 1,000 renames of a
// kevra, each a PUT over one kept-alive HTTPS connection answered once the service is done with
// it. The kept library commits each rename to its database before the answer; the other only
// changes its listing. The client, the TLS, the routes and the desks are the same on both sides.
#include <testing/service/kevra_service.h>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

struct Library {
    std::filesystem::path folder;
    std::unique_ptr<testing::service::KevraService> service;
    ~Library()
    {
        service.reset();
        std::filesystem::remove_all(folder);
    }
};

Library& library(bool kept)
{
    auto start = [](bool keeps) {
        auto held = std::make_unique<Library>();
        held->folder = std::filesystem::temp_directory_path()
            / ("kevra-bench-service-" + std::to_string(getpid()) + (keeps ? "-kept" : "-memory"));
        std::filesystem::remove_all(held->folder);
        testing::service::KevraServiceSettings settings;
        settings.folder = held->folder;
        settings.keepsLibrary = keeps;
        held->service = testing::service::KevraService::start(settings);
        return held;
    };
    static auto keptLibrary = start(true);
    static auto memoryLibrary = start(false);
    return kept ? *keptLibrary : *memoryLibrary;
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

void renames(benchmark::State& state, bool kept)
{
    auto& held = library(kept);
    CURL* curl = curl_easy_init();
    const auto url = held.service->server->baseURL() + "/api/v4/presentation/demo2/";
    const auto ca = held.service->server->caFile().string();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            const auto body = "{\"title\":\"Renamed " + std::to_string(++n) + "\"}";
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
            long status = 0;
            if (curl_easy_perform(curl) != CURLE_OK || curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
                state.SkipWithError("a rename failed");
                break;
            }
        }
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (!kept)
        state.counters["goal"] = 3; // the largest ratio of our time to this one's
}

void keptLibrary(benchmark::State& state) { renames(state, true); }
void libraryInMemory(benchmark::State& state) { renames(state, false); }

} // namespace

BENCHMARK(keptLibrary)->Name("1,000 kevra renames/ours:kept library")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libraryInMemory)->Name("1,000 kevra renames/reference:library in memory")->Unit(benchmark::kMillisecond)->UseRealTime();
