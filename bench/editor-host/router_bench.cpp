/*
 * Times the resource router on two kinds of request, a file of the editor package and a route of a
 * REST service, each against the same work done without the router. A single Package holds the
 * files, the resource map, the service and the router, and all four benchmarks draw on it. The
 * router side goes through ask(), which returns the size of the answer; a size other than the
 * expected one ends the process, so a rule that stops matching cannot pass for a fast result.
 */
#include <app/editor/host/canvas_resource_context.h>

#include <platform/foundation/files.h>
#include <platform/foundation/property_list.h>

#include <testing/support/temp_dir.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

namespace pf = platform::foundation;
using platform::reactive::Signal;

// Calls in one iteration, so a reported time is for a thousand answers. The benchmark names state
// this number as text and have to change with it.
constexpr int kCalls = 1000;
constexpr std::size_t kFileSize = 64 * 1024;

// Claims no URL as a font, so font handling takes no request away from the package rules.
class NoFonts final : public QVFontSourceProtocol {
public:
    bool isFontURL(const URL&) override { return false; }
    Signal<std::filesystem::path> urlForFontFileNamed(const std::string&) override { return Signal<std::filesystem::path>::empty(); }
};

class NoMedia final : public QVMediaStorageUtilsProtocol {
public:
    bool mediaExistsForURL(const URL&) override { return false; }
    std::optional<URL> fileURLForMediaWithURL(const URL&) override { return std::nullopt; }
    bool persistMediaContentsForURL(const pf::Data&, const URL&) override { return false; }
};

class EmptyService final : public QVRESTService {
public:
    // The same name stands after the @ in the resource map and as the key under which the router
    // receives the service.
    std::string serviceName() const override { return "interop_service"; }

protected:
    QVRESTDispatchTable makeDispatchTable() override
    {
        return QVRESTDispatchTable({ { { "^api/v1/empty$", [](const QVRESTRequest&) { return Signal<QVRESTResponse>::just(QVRESTResponse::emptyJSONResponse()); } } } });
    }
};

// An editor package of one 64 KiB file and a resource map with a rule for it and one for the service.
struct Package {
    testing::support::TempDir temp;
    // Built from temp, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::filesystem::path folder = temp.path() / "editor.bundle";
    std::shared_ptr<EmptyService> service = std::make_shared<EmptyService>();
    std::shared_ptr<QVCanvasResourceContext> router;
    std::shared_ptr<QVCEFClient> client = QVCEFClient::create();

    Package()
    {
        // Creates the package folder along with its subfolder. The files and the map are all
        // written before the router is constructed, so it finds a complete package whenever it
        // reads them.
        std::filesystem::create_directories(folder / "assets");
        if (!pf::writeFileAtomically(folder / "assets" / "big.swf", std::string_view(std::string(kFileSize, 'x'))))
            std::abort();
        // With {WEB} standing for web.kevra.invalid, the URL //web.kevra.invalid/k/edit/big.swf
        // captures "big" and leads to assets/big.swf. The second rule captures the whole path, so
        // its target becomes @interop_service/api/v1/empty.
        pf::PropertyArray rulesets { pf::PropertyDictionary { { "//{WEB}/k/edit/(\\w+)\\.swf", "assets/$1.swf" } },
            pf::PropertyDictionary { { "//{WEB}/(api/v1/empty)", "@interop_service/$1" } } };
        if (!pf::writePropertyList(pf::PropertyDictionary { { "Rulesets", rulesets } }, folder / "ResourceMap.plist"))
            std::abort();
        QVCanvasHosts hosts;
        hosts.tokens = { { "WEB", "web.kevra.invalid" } };
        router = std::make_shared<QVCanvasResourceContext>(folder, std::make_shared<NoFonts>(), QVHTTPRequestUtils::create(),
            std::make_shared<NoMedia>(), pf::PropertyDictionary {}, QVCanvasResourceContext::RESTServices { { "interop_service", service } }, hosts);
    }
};

Package& package()
{
    // Built on first use and kept until the process ends, so every benchmark works with the same
    // router and the same files.
    static Package instance;
    return instance;
}

// The URL as the resource handler passes it: already parsed, optional.
std::size_t ask(const std::optional<URL>& url)
{
    // Stays 0 when no answer comes, which matches neither expected size. It is read straight after
    // subscribing, so the answer has to arrive during the subscribe call.
    std::size_t size = 0;
    package().router->cefClientHttpURLResponseAndDataForRequestWithMethod(*package().client, "GET", url,
        [] { return std::map<std::string, std::string> {}; }, [] { return std::optional<std::vector<QVRequestBodyPart>>(); })
        .subscribe([&](const QVHTTPAnswer& answer) { size = answer.second.size(); });
    return size;
}

void BM_PackageFile_Router(benchmark::State& state)
{
    // Parsed once, outside the timed loop, so the time holds routing and reading but no URL
    // parsing.
    std::optional<URL> url = *URL::parse("https://web.kevra.invalid/k/edit/big.swf");
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i)
            if (ask(url) != kFileSize)
                std::abort();
}

void BM_PackageFile_MappedRead(benchmark::State& state)
{
    auto file = package().folder / "assets" / "big.swf";
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i) {
            // Opened anew for each call, as a cost of every answer. The copy gives the reference
            // bytes of its own that outlive the mapping, and DoNotOptimize keeps the compiler from
            // dropping it.
            auto mapped = pf::MappedFile::open(file);
            std::string data(reinterpret_cast<const char*>(mapped->data()), mapped->size());
            benchmark::DoNotOptimize(data.data());
        }
    state.counters["goal"] = 1.5; // the largest ratio of our time to this one's
}

void BM_EmptyJSON_Router(benchmark::State& state)
{
    std::optional<URL> url = *URL::parse("https://web.kevra.invalid/api/v1/empty");
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i)
            if (ask(url) != 2)
                std::abort();
}

void BM_EmptyJSON_Dispatcher(benchmark::State& state)
{
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i) {
            std::size_t size = 0;
            // Calls the same service object that the router has, with the path given directly.
            // What the router side takes beyond this is the price of finding the rule and handing
            // the request on.
            QVRESTService::restServiceHandleRequest(*package().service, QVRequestMethodGET, "/api/v1/empty", { { "urlScheme", "https://" } }, {}, {})
                .subscribe([&](const QVRESTResponse& response) { size = response.data().size(); });
            if (size != 2)
                std::abort();
        }
    state.counters["goal"] = 1.5; // the largest ratio of our time to this one's
}

} // namespace

BENCHMARK(BM_PackageFile_Router)->Name("1,000 router answers of a 64 KiB package file/ours:QVCanvasResourceContext")->Unit(benchmark::kMillisecond);
// The text before the slash is the same as on the line above and the text after it names the side;
// the two pairs below and above follow this form.
BENCHMARK(BM_PackageFile_MappedRead)->Name("1,000 router answers of a 64 KiB package file/reference:mapped reads of the file")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyJSON_Router)->Name("1,000 router answers of an empty JSON service route/ours:QVCanvasResourceContext")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyJSON_Dispatcher)->Name("1,000 router answers of an empty JSON service route/reference:bare dispatcher calls")->Unit(benchmark::kMillisecond);
