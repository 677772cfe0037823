#include <app/foundation/net/network_session.h>
#include <testing/service/service_double.h>

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace platform;

namespace {

testing::service::ServiceDouble& appService()
{
    static auto double_ = testing::service::ServiceDouble::start({}, { testing::service::coreRoutes() });
    return *double_;
}

// The application's own path: requests built by the HTTP session manager (form encoding, user
// agent, headers, answer decoding) and started by the network session; six connections per host
// as the plain libcurl reference has.
std::shared_ptr<QVHTTPSessionManager> appManager()
{
    static auto manager = QVHTTPSessionManager::create(nullptr, nullptr, 6, 120, "Kevra/bench", {});
    return manager;
}

void throughNetworkSession(int count, const std::string& path, bool download)
{
    static auto session = QVNetworkSession::create(appManager(), nullptr, *URL::parse(appService().baseURL()));
    int done = 0;
    auto folder = std::filesystem::temp_directory_path();
    for (int i = 0; i < count; ++i) {
        auto request = QVRequest::create();
        request->baseURL = *URL::parse(appService().baseURL() + path);
        request->sslPolicy = QVRequestSSLPolicyKeep;
        request->output = download ? QVResponseOutput::outputToFileAtPath(folder / ("kevra-bench-app-" + std::to_string(i)))
                                   : QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::Data);
        request->onSuccess = [&](const QVHTTPResponse&, const QVRequestResult&) { ++done; };
        request->onError = [&](const QVHTTPResponse&, const Error&) { ++done; };
        Error error;
        session->enqueueRequest(request, &error);
    }
    dispatch::mainQueue()->runUntil([&] { return done == count; }, dispatch::seconds(120));
}

void BM_SmallGets_NetworkSession(benchmark::State& state)
{
    dispatch::mainQueue()->bindToCurrentThread();
    for (auto _ : state)
        throughNetworkSession(1000, "/bytes/512", false);
}
void BM_Downloads50MB_NetworkSession(benchmark::State& state)
{
    dispatch::mainQueue()->bindToCurrentThread();
    for (auto _ : state)
        throughNetworkSession(10, "/bytes/52428800", true);
    state.SetBytesProcessed(state.iterations() * 10 * 52428800LL);
}

} // namespace

// The header fields the application's layer adds to a plain GET (language, user agent), for
// the other sides of the comparison to send the same request.
net::HeaderFields applicationHeaders()
{
    auto request = QVRequest::create();
    request->baseURL = *URL::parse("http://127.0.0.1/");
    request->sslPolicy = QVRequestSSLPolicyKeep;
    return appManager()->urlRequestWithRequest(*request)->headers;
}

BENCHMARK(BM_SmallGets_NetworkSession)->Name("1,000 GETs of 512 bytes/ours:QVNetworkSession")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Downloads50MB_NetworkSession)->Name("10 downloads of 50 MB/ours:QVNetworkSession")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
