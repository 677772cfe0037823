// 1,000 calls of the base router for a path that only its last route matches, against
// calling that route's handler directly with the variables the match gives, in the same
// run. Goal: at most 2x.
#include <app/editor/services/rest_base_router_service.h>

#include <platform/foundation/user_defaults.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace pf = platform::foundation;

namespace {

// The profile picture service, answering at once: only the routing is measured.
class InstantService final : public QVRESTService {
public:
    std::string serviceName() const override { return "coedit_service"; }

protected:
    QVRESTDispatchTable makeDispatchTable() override
    {
        // The pattern puts no condition on the path and captures it as url. The handler never
        // reads the request, so its cost is that of making one empty response and a signal for it.
        return QVRESTDispatchTable({ { { "^(?P<url>.*)", [](const QVRESTRequest&) {
                                           return platform::reactive::Signal<QVRESTResponse>::just(QVRESTResponse::emptyResponse());
                                       } } } });
    }
};

class Window final : public QVRESTServiceContextDelegate {
public:
    std::shared_ptr<QVRESTService> restServiceForName(const std::string& name) override
    {
        // Every target answers like the profile picture service; only the last route is used.
        auto& service = services[name];
        // The lookup above has already inserted a null pointer for a new name, and service refers
        // to that slot in the map. Assigning through it therefore stores the instance, and later
        // calls with the same name get it back without building another.
        if (!service)
            service = std::make_shared<InstantService>();
        return service;
    }
    std::optional<std::string> authKeyForServiceTokens() override { return std::nullopt; }
    bool isGuestKevra() override { return false; }
    bool isInCoeditModeForCurrentKevra() override { return false; }
    void handleServiceEvent(std::shared_ptr<const QVRESTServiceEvent>) override {}
    std::shared_ptr<QVHTTPRequestUtils> httpRequestUtils() override { return nullptr; }
    std::shared_ptr<QVKevra> kevra() override { return nullptr; }

    // Keyed by the name that was asked for, not by serviceName(), which is the same for every
    // InstantService.
    std::map<std::string, std::shared_ptr<QVRESTService>> services;
};

struct Fixture {
    Fixture()
    {
        auto defaults = pf::UserDefaults::create(std::filesystem::temp_directory_path() / "kevra-bench-router-defaults.json");
        router = QVRESTBaseRouterService::init(QVBaseRouterHosts::fromDefaults(*defaults));
        router->setContextDelegate(window);
        // The host comes from the router itself, so the path follows whatever the defaults yield
        // for "WEB". The scheme is not part of this suffix; it travels in parameters as urlScheme.
        path = router->hosts()["WEB"] + "/assets/meeting/img/avatars/user-1234.png";
    }
    // Default member initializers run before the constructor body, so the window exists when it is
    // set as delegate. Declared before router, it also gives up its reference after router does.
    std::shared_ptr<Window> window = std::make_shared<Window>();
    std::shared_ptr<QVRESTBaseRouterService> router;
    std::string path;
    const QVRESTStringDictionary parameters { { "urlScheme", "https://" } };
};

void BM_RouterDispatch(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state) {
        int answered = 0;
        for (int i = 0; i < 1000; ++i)
            QVRESTService::restServiceHandleRequest(*f.router, QVRequestMethodGET, f.path, f.parameters, {}, {})
                .subscribe([&](const QVRESTResponse&) { ++answered; }, [](const Error&) {});
        // The count is read right after the subscriptions, so it relies on answers that arrive
        // during subscribe. An error or a missing answer leaves it below 1000, and the run is then
        // reported as failed.
        if (answered != 1000)
            state.SkipWithError("the last route did not answer");
        benchmark::DoNotOptimize(answered);
    }
    // Time is shown per batch of 1,000 calls but items count single calls: 2 ms an iteration means
    // 2 µs a call, or 500,000 items a second.
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_ReferenceLastRouteHandler(benchmark::State& state)
{
    Fixture f;
    const auto& last = f.router->dispatchTable().entries().back();
    QVRESTStringDictionary variables;
    // Matching happens once, before the timed loop. The call is made for the variables it fills
    // in, and the handler it returns is only tested for being there.
    if (!QVRESTService::restServiceRequestHandlerForPath(*f.router, f.path, &variables))
        state.SkipWithError("no route");
    for (auto _ : state) {
        int answered = 0;
        for (int i = 0; i < 1000; ++i) {
            // Building the request stays inside the loop, so the reference time is request plus
            // handler, without the search for a route.
            auto request = QVRESTRequest::initWithMethod(QVRequestMethodGET, variables, f.parameters, {}, {});
            last.requestHandler()(request).subscribe([&](const QVRESTResponse&) { ++answered; }, [](const Error&) {});
        }
        benchmark::DoNotOptimize(answered);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

} // namespace

BENCHMARK(BM_RouterDispatch)->Name("1,000 base router calls to its last route/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceLastRouteHandler)->Name("1,000 base router calls to its last route/reference handler called directly")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
